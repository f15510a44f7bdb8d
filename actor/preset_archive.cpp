// The preset reader: the serialization library's XML input archive over the
// file's bytes, behind the form check (preset_check.h). Here are the
// serialize functions of IScript's ten command classes and of actorPreset,
// the commands' class versions and export keys, and the collection types
// through which the motion map and the lists are read.
#include "actor/preset_archive.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <exception>
#include <istream>
#include <locale>
#include <streambuf>
#include <variant>

#include "actor/archive_collection.h"
#include "actor/preset_check.h"
#include "actor/script_form.h"

// ---- the command classes ------------------------------------------------------

namespace {

// Reads what the stored version carries (script_form.h): "script", the
// IScript part, then the leading fields in table order.
template <class Archive, class C>
void readStored(Archive& ar, C& command, const unsigned int stored) {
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

#define BRISEN_COMMAND_SERIALIZE(C)                                 \
  template <class Archive>                                          \
  void C::serialize(Archive& ar, const unsigned int stored) {       \
    readStored(ar, *this, stored);                                  \
  }
BRISEN_COMMAND_SERIALIZE(CScriptImg)
BRISEN_COMMAND_SERIALIZE(CScriptMove)
BRISEN_COMMAND_SERIALIZE(CScriptScaling)
BRISEN_COMMAND_SERIALIZE(CScriptRotation)
BRISEN_COMMAND_SERIALIZE(CScriptBlend)
BRISEN_COMMAND_SERIALIZE(CScriptTransition)
BRISEN_COMMAND_SERIALIZE(CScriptSE)
BRISEN_COMMAND_SERIALIZE(CScriptXtal)  // below version 2 function_name stays empty
BRISEN_COMMAND_SERIALIZE(CScriptExit)
#undef BRISEN_COMMAND_SERIALIZE

// Below version 2 a hit box carries no group: it is box 0, tested against
// box 1 of other actors.
template <class Archive>
void CScriptHit::serialize(Archive& ar, const unsigned int stored) {
  readStored(ar, *this, stored);
  if (stored < 2) {
    group = 0;
    target_group = 1;
  }
}

// Class versions and export keys (the class names). IScript keeps the
// library's version 0 and, being abstract, is never tracked: a file written
// from a concrete base has another form and fails the check. The keys are
// registered in the reader's own file, so that linking the reader links
// them.
#define BRISEN_COMMAND_EXPORT(C)                          \
  BOOST_CLASS_VERSION(C, script_form::layout<C>::version) \
  BOOST_CLASS_EXPORT_GUID(C, script_form::layout<C>::key)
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

// ---- the preset -----------------------------------------------------------------

namespace {

using archive_collection::sequence;
using preset_check::motionMapForm;

// One "item" of the motion map: "first" the name, "second" the motion.
struct motionItem {
  std::string name;
  motionScript commands;

  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    sequence<std::shared_ptr<IScript>> list{&commands};
    ar >> boost::serialization::make_nvp("first", name);
    ar >> boost::serialization::make_nvp("second", list);
  }
};

// The motion map in one of its three forms (preset_check.h), each its own
// type so that the library numbers the classes after it as the writer did.
// Reading clears the map; a name that occurs twice keeps the motion read
// first.
template <motionMapForm form>
struct motionMapOf {
  nameMap<motionScript>* map;

  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    map->clear();
    for (std::size_t n = archive_collection::loadCount(ar); n > 0; --n) {
      motionItem item;
      ar >> boost::serialization::make_nvp("item", item);
      map->emplace(std::move(item.name), std::move(item.commands));
    }
  }
};
using motionMapWithClass = motionMapOf<motionMapForm::withClass>;
using motionMapPlainNumbered = motionMapOf<motionMapForm::plainNumbered>;
using motionMapPlainUnnumbered = motionMapOf<motionMapForm::plainUnnumbered>;

// The form the check found, handed to actorPreset's serialize through the
// archive: a helper object that the archive makes on first use and owns,
// found by the address of checkedFormKey.
struct checkedForm {
  motionMapForm motionMap = motionMapForm::withClass;
};
int checkedFormKey;

template <class Map, class Archive>
void readMotionMap(Archive& ar, nameMap<motionScript>& map) {
  Map wrapper{&map};
  ar >> boost::serialization::make_nvp("motion_map", wrapper);
}

}  // namespace

BOOST_CLASS_IMPLEMENTATION(motionMapPlainNumbered, boost::serialization::object_serializable)
BOOST_CLASS_IMPLEMENTATION(motionMapPlainUnnumbered, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(motionMapPlainUnnumbered, boost::serialization::track_never)

// Version 2 added the passive flag.
BOOST_CLASS_VERSION(actorPreset, 2)

namespace boost::serialization {

// The file fields of a preset: motion_map, tex_scale, texture_list and,
// stored from version 2 on, xtal_passive (older types never call "passive").
template <class Archive>
void serialize(Archive& ar, actorPreset& preset, const unsigned int stored) {
  switch (ar.template get_helper<checkedForm>(&checkedFormKey).motionMap) {
    case motionMapForm::withClass: readMotionMap<motionMapWithClass>(ar, preset.motion_map); break;
    case motionMapForm::plainNumbered: readMotionMap<motionMapPlainNumbered>(ar, preset.motion_map); break;
    case motionMapForm::plainUnnumbered: readMotionMap<motionMapPlainUnnumbered>(ar, preset.motion_map); break;
  }
  ar >> make_nvp("tex_scale", preset.tex_scale);
  sequence<std::string> textures{&preset.texture_list};
  ar >> make_nvp("texture_list", textures);
  preset.xtal_passive = false;
  if (stored >= 2) ar >> make_nvp("xtal_passive", preset.xtal_passive);
}

}  // namespace boost::serialization

// ---- reading --------------------------------------------------------------------

namespace {

// The file's bytes as a stream, read in place.
class memoryBuffer : public std::streambuf {
 public:
  explicit memoryBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());  // only ever read
    setg(begin, begin, begin + bytes.size());
  }
};

}  // namespace

presetReadResult readPresetArchive(std::string_view bytes, actorPreset& preset) {
  presetReadResult result;
  motionMapForm form = motionMapForm::withClass;
  if (!preset_check::checkPreset(bytes, form, result.error)) return result;

  actorPreset file;
  try {
    memoryBuffer buffer(bytes);
    std::istream in(&buffer);
    // Numbers in the classic form whatever the global locale; the bytes
    // need no conversion (a memory buffer converts nothing), so the archive
    // is told not to install its own. The check has matched every end tag
    // to its element, so the archive need not compare them again.
    in.imbue(std::locale::classic());
    boost::archive::xml_iarchive ar(in, boost::archive::no_codecvt | boost::archive::no_xml_tag_checking);
    ar.get_helper<checkedForm>(&checkedFormKey).motionMap = form;
    ar >> boost::serialization::make_nvp("Preset", file);
  } catch (const std::bad_alloc&) {
    result.error = "out of memory";
    return result;
  } catch (const std::exception& e) {
    result.error = e.what();
    return result;
  }
  for (auto& [name, commands] : file.motion_map) {
    const auto held = std::erase(commands, nullptr);
    if (held)
      result.notes.push_back("motion \"" + name + "\": " + std::to_string(held) +
                             " list element(s) holding no command dropped");
  }
  preset.motion_map.swap(file.motion_map);
  preset.tex_scale = file.tex_scale;
  preset.texture_list.swap(file.texture_list);
  preset.xtal_passive = file.xtal_passive;
  result.ok = true;
  return result;
}
