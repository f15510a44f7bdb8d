// The preset form check: one strict walk over the file in the order in which
// the library's writer wrote it and its reader will read it, numbering
// classes and tracked objects as the library does.
//
// The library's numbering: every class whose objects carry class information
// gets the next class number on its first element, which bears class_id,
// tracking_level and version (later elements of the class bear none). A
// command's class gets its number on the first pointer to one of its
// objects, which also names its export key; the abstract IScript part
// ("script") gets one on its first element, inside the first command that
// carries it. A map type without class information of its own takes a
// number without showing it, unless it is never tracked; which of the two a
// file has shows in the next class number. A tracked object gets the next
// object number ("_0", "_1", ...) where it is read; a pointer naming an
// earlier number is a further owner of that object.
#include "actor/preset_check.h"

#include <boost/archive/basic_archive.hpp>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "actor/archive_xml.h"
#include "actor/script_form.h"

namespace preset_check {
namespace {

using archive_xml::attributes;
using archive_xml::shown;

// The classes of the file that carry class information, in the reader's
// terms.
enum class fileClass { preset, motionMap, motionItem, motionList, commandPointer, commandBase, textureList, count };

// What one command class's stored version carries (script_form.h), with the
// kind of each field it reads.
struct commandShape {
  const char* key;
  script_form::carried (*at)(unsigned stored);
  const char* const* fieldNames;
  const script_form::valueKind* fieldKinds;
};

template <class C>
struct shapeOf {
  using form = script_form::layout<C>;
  static constexpr std::size_t count = std::size(form::fields);
  static constexpr auto names = [] {
    std::array<const char*, count> n{};
    for (std::size_t i = 0; i < count; ++i) n[i] = form::fields[i].name;
    return n;
  }();
  static constexpr auto kinds = [] {
    std::array<script_form::valueKind, count> k{};
    for (std::size_t i = 0; i < count; ++i) k[i] = form::fields[i].kind();
    return k;
  }();
  static constexpr commandShape shape{form::key, &form::at, names.data(), kinds.data()};
};

const commandShape* commandOf(std::string_view key) {
  const commandShape* found = nullptr;
  script_form::forEachCommand([&]<class C>() {
    if (key == script_form::layout<C>::key) found = &shapeOf<C>::shape;
  });
  return found;
}

struct pointerClass {
  const commandShape* shape = nullptr;
  uint32_t id = 0;
  bool tracked = false;
  unsigned version = 0;
};

class presetWalk {
 public:
  explicit presetWalk(std::string_view bytes) : in_(bytes) { pointerClasses_.reserve(10); }

  motionMapForm run() {
    prolog();
    const unsigned presetVersion = classElement("Preset", fileClass::preset);
    motionMap();
    number("tex_scale");
    classElement("texture_list", fileClass::textureList);
    for (std::size_t n = count(); n > 0; --n) in_.leaf("item");
    in_.endTag("texture_list");
    if (presetVersion >= 2) flag("xtal_passive");
    in_.endTag("Preset");
    in_.endTag("boost_serialization");
    in_.space();
    if (!in_.atEnd()) in_.fail("text after the archive's closing tag");
    return form_;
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
    uint32_t v = 0;
    if (!archive_xml::parseAttributeNumber(value, v)) in_.fail("bad " + std::string(what) + " \"" + shown(value) + "\"");
    return v;
  }

  // The number of a class met for the first time must be the next one.
  void newClassNumber(std::string_view value, std::string_view element) {
    const uint32_t id = unsignedAttribute(value, "class number");
    if (mapNumberOpen_) {
      mapNumberOpen_ = false;
      if (id == nextClass_ + 1) {  // the plain map took one
        form_ = motionMapForm::plainNumbered;
        ++nextClass_;
      }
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

  void motionMap() {
    // With class information, or none at all.
    const attributes a = in_.startTag("motion_map");
    if (a.empty()) {
      form_ = motionMapForm::plainUnnumbered;
      mapNumberOpen_ = true;
    } else {
      classInfo(a, "motion_map", fileClass::motionMap);
    }
    // Every count is trusted only as far as items follow.
    for (std::size_t n = count(); n > 0; --n) {
      classElement("item", fileClass::motionItem);
      in_.leaf("first");
      classElement("second", fileClass::motionList);
      for (std::size_t c = count(); c > 0; --c) {
        classElement("item", fileClass::commandPointer);
        pointer();
        in_.endTag("item");
      }
      in_.endTag("second");
      in_.endTag("item");
    }
    in_.endTag("motion_map");
  }

  // "px": the null pointer, a new object (of a new or a known class), or a
  // further owner of an object read before.
  void pointer() {
    const attributes a = in_.startTag("px");
    if (a.size() == 1 && a[0].name == "class_id" && a[0].value == "-1") {
      in_.endTag("px");
      return;
    }
    const pointerClass* cls = nullptr;
    std::size_t next = 0;  // the attribute after the class's
    if (a.size() >= 4 && a[0].name == "class_id") {
      // A class met for the first time: its export key and information.
      if (a[1].name != "class_name" || a[2].name != "tracking_level" || a[3].name != "version")
        in_.fail("unexpected attributes on <px>");
      newClassNumber(a[0].value, "px");
      const commandShape* shape = commandOf(a[1].value);
      if (!shape) in_.fail("\"" + shown(a[1].value) + "\" is not a motion-script command");
      for (const pointerClass& known : pointerClasses_)
        if (known.shape == shape) in_.fail("class \"" + shown(a[1].value) + "\" introduced twice");
      if (a[2].value != "0" && a[2].value != "1") in_.fail("bad tracking level on <px>");
      pointerClasses_.push_back({shape, nextClass_ - 1, a[2].value == "1", unsignedAttribute(a[3].value, "class version")});
      cls = &pointerClasses_.back();
      next = 4;
    } else if (!a.empty() && a[0].name == "class_id_reference") {
      const uint32_t id = unsignedAttribute(a[0].value, "class number");
      for (const pointerClass& known : pointerClasses_)
        if (known.id == id) cls = &known;
      if (!cls) in_.fail("<px> refers to class " + shown(a[0].value) + ", which is no command class read");
      next = 1;
    } else {
      in_.fail("unexpected attributes on <px>");
    }

    bool isNew = true;
    if (cls->tracked) {
      if (a.size() != next + 1) in_.fail("a tracked command needs its object number");
      const std::string_view number = a[next].value;
      if (!number.starts_with('_')) in_.fail("bad object number \"" + shown(number) + "\"");
      const uint32_t object = unsignedAttribute(number.substr(1), "object number");
      if (a[next].name == "object_id") {
        if (object != objects_.size())
          in_.fail("object number " + shown(number) + " out of sequence, expected _" + std::to_string(objects_.size()));
        objects_.push_back(cls->id);
      } else if (a[next].name == "object_id_reference") {
        if (object >= objects_.size() || objects_[object] != cls->id)
          in_.fail("<px> refers to object " + shown(number) + ", which is no command of that class read before");
        isNew = false;
      } else {
        in_.fail("unexpected attributes on <px>");
      }
    } else if (a.size() != next) {
      in_.fail("unexpected attributes on <px>");
    }
    if (isNew) command(*cls);
    in_.endTag("px");
  }

  // What the stored version carries: "script", then the leading fields.
  void command(const pointerClass& cls) {
    const script_form::carried part = cls.shape->at(cls.version);
    if (!part.script) return;
    classElement("script", fileClass::commandBase);
    in_.endTag("script");
    for (std::size_t i = 0; i < part.fields; ++i) {
      const char* name = cls.shape->fieldNames[i];
      switch (cls.shape->fieldKinds[i]) {
        case script_form::valueKind::integer: integer(name); break;
        case script_form::valueKind::number: number(name); break;
        case script_form::valueKind::flag: flag(name); break;
        case script_form::valueKind::text: in_.leaf(name); break;
      }
    }
  }

  // Values, parsed as the reader will parse them.
  void integer(const char* name) {
    int32_t out = 0;
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseInt32(v, out))
      in_.fail("<" + std::string(name) + "> is not a 32-bit integer: \"" + shown(v) + "\"");
  }
  void number(const char* name) {
    double out = 0;
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseDouble(v, out)) in_.fail("<" + std::string(name) + "> is not a number: \"" + shown(v) + "\"");
  }
  void flag(const char* name) {
    bool out = false;
    const std::string_view v = in_.leaf(name);
    if (!archive_xml::parseFlag(v, out)) in_.fail("<" + std::string(name) + "> is not 0 or 1: \"" + shown(v) + "\"");
  }

  archive_xml::cursor in_;
  motionMapForm form_ = motionMapForm::withClass;
  uint32_t library_ = 0;
  uint32_t nextClass_ = 0;
  bool mapNumberOpen_ = false;  // a plain map: whether it took a number not yet known
  std::optional<unsigned> versions_[std::size_t(fileClass::count)];
  std::vector<pointerClass> pointerClasses_;  // at most the ten command classes
  std::vector<uint32_t> objects_;             // the class number of each tracked object
};

}  // namespace

bool checkPreset(std::string_view bytes, motionMapForm& form, std::string& error) {
  try {
    form = presetWalk(bytes).run();
    return true;
  } catch (const archive_xml::formError& e) {
    error = e.message;
    return false;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

}  // namespace preset_check
