// The serialization library's reading of presets and of the ten command
// classes, behind the form check.
#include "actor/preset_archive.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "actor/archive_check.h"
#include "actor/archive_collection.h"
#include "actor/script_form.h"

// ---- the command classes ----------------------------------------------------

namespace {

// Reads what the stored version carries: "script", then the leading fields.
template <class Archive, class C>
void loadCommand(Archive& ar, C& command, unsigned int stored) {
  using form = script_form::layout<C>;
  const script_form::carried part = form::at(stored);
  if (!part.script) return;
  ar >> boost::serialization::make_nvp("script", boost::serialization::base_object<IScript>(command));
  for (std::size_t i = 0; i < part.fields; ++i) {
    const auto& f = form::fields[i];
    std::visit([&](auto member) { ar >> boost::serialization::make_nvp(f.name, command.*member); }, f.member);
  }
}

}  // namespace

namespace boost::serialization {

template <class Archive>
void serialize(Archive&, IScript&, const unsigned int) {}

#define BRISEN_COMMAND_FORM(C)                                              \
  template <class Archive>                                                  \
  void serialize(Archive& ar, C& command, const unsigned int stored) {      \
    loadCommand(ar, command, stored);                                       \
  }
BRISEN_COMMAND_FORM(CScriptImg)
BRISEN_COMMAND_FORM(CScriptMove)
BRISEN_COMMAND_FORM(CScriptHit)
BRISEN_COMMAND_FORM(CScriptScaling)
BRISEN_COMMAND_FORM(CScriptRotation)
BRISEN_COMMAND_FORM(CScriptBlend)
BRISEN_COMMAND_FORM(CScriptTransition)
BRISEN_COMMAND_FORM(CScriptSE)
BRISEN_COMMAND_FORM(CScriptXtal)
BRISEN_COMMAND_FORM(CScriptExit)
#undef BRISEN_COMMAND_FORM

}  // namespace boost::serialization

// Class versions and export keys. The keys are registered here, in the
// reader's own file, so that linking the reader links them.
BOOST_CLASS_VERSION(IScript, 0)
#define BRISEN_COMMAND_EXPORT(C)                              \
  BOOST_CLASS_VERSION(C, script_form::layout<C>::version)     \
  BOOST_CLASS_EXPORT_GUID(C, #C)
BRISEN_COMMAND_EXPORT(CScriptImg)
BRISEN_COMMAND_EXPORT(CScriptMove)
BRISEN_COMMAND_EXPORT(CScriptHit)
BRISEN_COMMAND_EXPORT(CScriptScaling)
BRISEN_COMMAND_EXPORT(CScriptRotation)
BRISEN_COMMAND_EXPORT(CScriptBlend)
BRISEN_COMMAND_EXPORT(CScriptTransition)
BRISEN_COMMAND_EXPORT(CScriptSE)
BRISEN_COMMAND_EXPORT(CScriptXtal)
BRISEN_COMMAND_EXPORT(CScriptExit)
#undef BRISEN_COMMAND_EXPORT

// ---- the preset ---------------------------------------------------------------

namespace {

// One "item" of the motion map: "first" the name, "second" the motion.
struct motionItem {
  std::string name;
  motionScript commands;

  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    archive_form::sequence<std::shared_ptr<IScript>> list{&commands};
    ar >> boost::serialization::make_nvp("first", name);
    ar >> boost::serialization::make_nvp("second", list);
  }
};

// The motion map; a name that occurs twice keeps the motion read first.
template <class Archive>
void loadMotionMap(Archive& ar, nameMap<motionScript>& map) {
  map.clear();
  const std::size_t count = archive_form::loadCount(ar);
  for (std::size_t i = 0; i < count; ++i) {
    motionItem item;
    ar >> boost::serialization::make_nvp("item", item);
    map.emplace(std::move(item.name), std::move(item.commands));
  }
}

// Files hold the motion map in one of three forms (archive_check.h). Each
// form is its own type here, so that the library numbers the classes after
// it as the writer did.
template <int form>
struct motionMapOf {
  nameMap<motionScript>* map;
  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    loadMotionMap(ar, *map);
  }
};
using motionMapWithClass = motionMapOf<0>;
using motionMapPlainNumbered = motionMapOf<1>;
using motionMapPlainUnnumbered = motionMapOf<2>;

// The fields of actorPreset that the file holds.
struct presetFile {
  nameMap<motionScript> motion_map;
  double tex_scale = 1.0;
  std::vector<std::string> texture_list;
  bool xtal_passive = false;
  archive_check::motionMapForm mapForm = archive_check::motionMapForm::withClass;

  template <class Map, class Archive>
  void loadMap(Archive& ar) {
    Map map{&motion_map};
    ar >> boost::serialization::make_nvp("motion_map", map);
  }

  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored) {
    switch (mapForm) {
      case archive_check::motionMapForm::withClass: loadMap<motionMapWithClass>(ar); break;
      case archive_check::motionMapForm::plainNumbered: loadMap<motionMapPlainNumbered>(ar); break;
      case archive_check::motionMapForm::plainUnnumbered: loadMap<motionMapPlainUnnumbered>(ar); break;
    }
    ar >> boost::serialization::make_nvp("tex_scale", tex_scale);
    archive_form::sequence<std::string> textures{&texture_list};
    ar >> boost::serialization::make_nvp("texture_list", textures);
    // Version 2 added the passive flag; older types never call "passive".
    if (stored >= 2) ar >> boost::serialization::make_nvp("xtal_passive", xtal_passive);
  }
};

}  // namespace

BOOST_CLASS_VERSION(presetFile, 2)
BOOST_CLASS_IMPLEMENTATION(motionMapPlainNumbered, boost::serialization::object_serializable)
BOOST_CLASS_IMPLEMENTATION(motionMapPlainUnnumbered, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(motionMapPlainUnnumbered, boost::serialization::track_never)

presetReadResult readPresetArchive(std::string_view bytes, actorPreset& preset) {
  presetReadResult result;
  archive_check::presetForm form;
  if (!archive_check::checkPreset(bytes, form, result.error)) return result;
  presetFile file;
  file.mapForm = form.motionMap;
  try {
    std::istringstream in{std::string(bytes)};
    boost::archive::xml_iarchive ar(in);
    ar >> boost::serialization::make_nvp("Preset", file);
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  for (auto& [name, commands] : file.motion_map) {
    const auto held = std::erase(commands, nullptr);
    if (held) result.notes.push_back("motion \"" + name + "\": " + std::to_string(held) +
                                     " list element(s) holding no command dropped");
  }
  preset.motion_map.swap(file.motion_map);
  preset.tex_scale = file.tex_scale;
  preset.texture_list.swap(file.texture_list);
  preset.xtal_passive = file.xtal_passive;
  result.ok = true;
  return result;
}
