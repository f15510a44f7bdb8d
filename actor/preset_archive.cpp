// The preset reader: one strict walk over the file in the order in which the
// library's writer wrote it, numbering classes and tracked objects as the
// library does, building the preset as it goes.
//
// The library's numbering: every class whose objects carry class information
// gets the next class number on its first element, which bears class_id,
// tracking_level and version (later elements of the class bear none). A
// command's class gets its number on the first pointer to one of its
// objects, which also names its export key; the abstract IScript part
// ("script") gets one on its first element, inside the first command read. A
// map type without class information of its own takes a number without
// showing it, unless it is never tracked; which of the two a file has shows
// in the next class number. A tracked object gets the next object number
// ("_0", "_1", ...) where it is read; a pointer naming an earlier number is a
// further owner of that object.
#include "actor/preset_archive.h"

#include <boost/archive/basic_archive.hpp>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "actor/archive_xml.h"
#include "actor/script_form.h"

namespace {

using archive_xml::attributes;
using archive_xml::shown;

// The classes of the file that carry class information, in the reader's
// terms.
enum class fileClass { preset, motionMap, motionItem, motionList, commandPointer, commandBase, textureList, count };

class presetWalk;
using commandReader = std::shared_ptr<IScript> (*)(presetWalk&, unsigned stored);

struct pointerClass {
  commandReader read = nullptr;
  uint32_t id = 0;
  bool tracked = false;
  unsigned version = 0;
};

class presetWalk {
 public:
  presetWalk(std::string_view bytes, presetReadResult& result) : in_(bytes), result_(result) {}

  void run(actorPreset& file) {
    prolog();
    const unsigned presetVersion = classElement("Preset", fileClass::preset);
    motionMap(file.motion_map);
    number("tex_scale", file.tex_scale);
    classElement("texture_list", fileClass::textureList);
    for (std::size_t n = count(); n > 0; --n) text("item", file.texture_list.emplace_back());
    in_.endTag("texture_list");
    // Version 2 added the passive flag; older types never call "passive".
    if (presetVersion >= 2) flag("xtal_passive", file.xtal_passive);
    in_.endTag("Preset");
    in_.endTag("boost_serialization");
    in_.space();
    if (!in_.atEnd()) in_.fail("text after the archive's closing tag");
  }

  // The values of a command's fields.
  void value(const char* name, int32_t& out) {
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseInt32(v, out))
      in_.fail("<" + std::string(name) + "> is not a 32-bit integer: \"" + shown(v) + "\"");
  }
  void value(const char* name, double& out) { number(name, out); }
  void value(const char* name, bool& out) { flag(name, out); }
  void value(const char* name, std::string& out) { text(name, out); }

  // The command's IScript part: an element with no children.
  void commandBase() {
    classElement("script", fileClass::commandBase);
    in_.endTag("script");
  }

 private:
  void prolog() {
    in_.space();
    in_.declaration();
    in_.space();
    in_.expect("<!DOCTYPE boost_serialization>");
    const attributes header = in_.startTag("boost_serialization");
    std::optional<std::string_view> signature, version;
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i].name == "signature") signature = header[i].value;
      if (header[i].name == "version") version = header[i].value;
    }
    if (header.size() != 2 || !signature || !version || *signature != "serialization::archive")
      in_.fail("not an archive of the serialization library");
    library_ = unsignedAttribute(*version, "archive version");
    if (library_ == 0 || library_ > boost::archive::BOOST_ARCHIVE_VERSION())
      in_.fail("archive version " + shown(*version) + " is not one this reader knows");
  }

  uint32_t unsignedAttribute(std::string_view value, std::string_view what) {
    uint64_t v = 0;
    if (!archive_xml::parseUnsigned(value, std::numeric_limits<uint32_t>::max(), v))
      in_.fail("bad " + std::string(what) + " \"" + shown(value) + "\"");
    return uint32_t(v);
  }

  // The number of a class met for the first time must be the next one.
  void newClassNumber(std::string_view value, std::string_view element) {
    const uint32_t id = unsignedAttribute(value, "class number");
    if (mapNumberOpen_) {
      mapNumberOpen_ = false;
      if (id == nextClass_ + 1) ++nextClass_;  // the plain map took one
    }
    if (id != nextClass_)
      in_.fail("<" + std::string(element) + "> has class number " + shown(value) + ", expected " +
               std::to_string(nextClass_));
    ++nextClass_;
  }

  // A class's start tag; answers the stored class version.
  unsigned classElement(std::string_view name, fileClass c) { return classInfo(in_.startTag(name), name, c); }

  unsigned classInfo(const attributes& a, std::string_view name, fileClass c) {
    std::optional<unsigned>& version = versions_[std::size_t(c)];
    if (version) {
      if (!a.empty()) in_.fail("class information given again on <" + std::string(name) + ">");
      return *version;
    }
    if (a.size() != 3 || a[0].name != "class_id" || a[1].name != "tracking_level" || a[2].name != "version")
      in_.fail("<" + std::string(name) + "> needs its class information (class_id, tracking_level, version)");
    newClassNumber(a[0].value, name);
    if (a[1].value != "0") in_.fail("<" + std::string(name) + "> must not be tracked");
    version = unsignedAttribute(a[2].value, "class version");
    return *version;
  }

  // A collection's "count" and, above archive version 3, "item_version".
  std::size_t count() {
    uint64_t n = 0;
    const std::string_view v = in_.leaf("count");
    if (!archive_xml::parseUnsigned(v, std::numeric_limits<uint64_t>::max(), n))
      in_.fail("<count> is not a count: \"" + shown(v) + "\"");
    if (library_ > 3) {
      uint64_t ignored = 0;
      const std::string_view iv = in_.leaf("item_version");
      if (!archive_xml::parseUnsigned(iv, std::numeric_limits<uint32_t>::max(), ignored))
        in_.fail("<item_version> is not a count: \"" + shown(iv) + "\"");
    }
    return std::size_t(n);
  }

  void motionMap(nameMap<motionScript>& map) {
    // With class information, or none at all.
    const attributes a = in_.startTag("motion_map");
    if (a.empty()) {
      mapNumberOpen_ = true;
    } else {
      classInfo(a, "motion_map", fileClass::motionMap);
    }
    for (std::size_t n = count(); n > 0; --n) {
      classElement("item", fileClass::motionItem);
      std::string name;
      text("first", name);
      motionScript commands;
      classElement("second", fileClass::motionList);
      std::size_t dropped = 0;
      for (std::size_t c = count(); c > 0; --c) {
        classElement("item", fileClass::commandPointer);
        std::shared_ptr<IScript> command = pointer();
        if (command) {
          commands.push_back(std::move(command));
        } else {
          ++dropped;
        }
        in_.endTag("item");
      }
      in_.endTag("second");
      in_.endTag("item");
      if (dropped)
        result_.notes.push_back("motion \"" + name + "\": " + std::to_string(dropped) +
                                " list element(s) holding no command dropped");
      // A name that occurs twice keeps the motion read first.
      map.emplace(std::move(name), std::move(commands));
    }
    in_.endTag("motion_map");
  }

  // "px": the null pointer, a new object (of a new or a known class), or a
  // further owner of an object read before.
  std::shared_ptr<IScript> pointer();

  void number(const char* name, double& out) {
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseDouble(v, out)) in_.fail("<" + std::string(name) + "> is not a number: \"" + shown(v) + "\"");
  }
  void flag(const char* name, bool& out) {
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseFlag(v, out)) in_.fail("<" + std::string(name) + "> is not 0 or 1: \"" + shown(v) + "\"");
  }
  void text(const char* name, std::string& out) { archive_xml::decodeText(in_.leaf(name), out); }

  archive_xml::cursor in_;
  presetReadResult& result_;
  uint32_t library_ = 0;
  uint32_t nextClass_ = 0;
  bool mapNumberOpen_ = false;  // a plain map: whether it took a number not yet known
  std::optional<unsigned> versions_[std::size_t(fileClass::count)];
  std::map<std::string_view, pointerClass> pointerClasses_;  // by export key
  std::vector<const pointerClass*> byNumber_;
  struct trackedObject {
    uint32_t classNumber;
    std::shared_ptr<IScript> object;
  };
  std::vector<trackedObject> objects_;
};

// Reads what the stored version carries: "script", then the leading fields.
template <class C>
std::shared_ptr<IScript> readCommand(presetWalk& walk, unsigned stored) {
  using form = script_form::layout<C>;
  auto command = std::make_shared<C>();
  const script_form::carried part = form::at(stored);
  if (!part.script) return command;
  walk.commandBase();
  for (std::size_t i = 0; i < part.fields; ++i) {
    const auto& f = form::fields[i];
    std::visit([&](auto member) { walk.value(f.name, (*command).*member); }, f.member);
  }
  return command;
}

commandReader readerOf(std::string_view key) {
  commandReader found = nullptr;
  script_form::forEachCommand([&]<class C>() {
    if (key == script_form::layout<C>::key) found = &readCommand<C>;
  });
  return found;
}

std::shared_ptr<IScript> presetWalk::pointer() {
  const attributes a = in_.startTag("px");
  if (a.size() == 1 && a[0].name == "class_id" && a[0].value == "-1") {
    in_.endTag("px");
    return nullptr;
  }
  const pointerClass* cls = nullptr;
  std::size_t next = 0;  // the attribute after the class's
  if (a.size() >= 4 && a[0].name == "class_id") {
    // A class met for the first time: its export key and information.
    if (a[1].name != "class_name" || a[2].name != "tracking_level" || a[3].name != "version")
      in_.fail("unexpected attributes on <px>");
    newClassNumber(a[0].value, "px");
    const commandReader read = readerOf(a[1].value);
    if (!read) in_.fail("\"" + shown(a[1].value) + "\" is not a motion-script command");
    if (pointerClasses_.count(a[1].value)) in_.fail("class \"" + shown(a[1].value) + "\" introduced twice");
    if (a[2].value != "0" && a[2].value != "1") in_.fail("bad tracking level on <px>");
    pointerClass& made = pointerClasses_[a[1].value];
    made = {read, nextClass_ - 1, a[2].value == "1", unsignedAttribute(a[3].value, "class version")};
    byNumber_.push_back(&made);
    cls = &made;
    next = 4;
  } else if (!a.empty() && a[0].name == "class_id_reference") {
    const uint32_t id = unsignedAttribute(a[0].value, "class number");
    for (const pointerClass* known : byNumber_)
      if (known->id == id) cls = known;
    if (!cls) in_.fail("<px> refers to class " + shown(a[0].value) + ", which is no command class read");
    next = 1;
  } else {
    in_.fail("unexpected attributes on <px>");
  }

  std::shared_ptr<IScript> command;
  std::optional<std::size_t> newObject;
  if (cls->tracked) {
    if (a.size() != next + 1) in_.fail("a tracked command needs its object number");
    const std::string_view number = a[next].value;
    if (!number.starts_with('_')) in_.fail("bad object number \"" + shown(number) + "\"");
    const uint32_t object = unsignedAttribute(number.substr(1), "object number");
    if (a[next].name == "object_id") {
      if (object != objects_.size())
        in_.fail("object number " + shown(number) + " out of sequence, expected _" + std::to_string(objects_.size()));
      newObject = objects_.size();
      objects_.push_back({cls->id, nullptr});
    } else if (a[next].name == "object_id_reference") {
      if (object >= objects_.size() || objects_[object].classNumber != cls->id || !objects_[object].object)
        in_.fail("<px> refers to object " + shown(number) + ", which is no command of that class read before");
      command = objects_[object].object;
    } else {
      in_.fail("unexpected attributes on <px>");
    }
  } else if (a.size() != next) {
    in_.fail("unexpected attributes on <px>");
  }
  if (!command) command = cls->read(*this, cls->version);
  if (newObject) objects_[*newObject].object = command;
  in_.endTag("px");
  return command;
}

}  // namespace

presetReadResult readPresetArchive(std::string_view bytes, actorPreset& preset) {
  presetReadResult result;
  actorPreset file;
  file.tex_scale = 1.0;
  try {
    presetWalk(bytes, result).run(file);
  } catch (const archive_xml::formError& e) {
    result.error = e.message;
    result.notes.clear();
    return result;
  } catch (const std::bad_alloc&) {
    result.error = "out of memory";
    result.notes.clear();
    return result;
  }
  preset.motion_map.swap(file.motion_map);
  preset.tex_scale = file.tex_scale;
  preset.texture_list.swap(file.texture_list);
  preset.xtal_passive = file.xtal_passive;
  result.ok = true;
  return result;
}
