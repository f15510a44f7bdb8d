// The preset form check: a strict walk over the file in the order in which
// the reader will read it, numbering classes and tracked objects as the
// serialization library does.
#include "actor/archive_check.h"

#include <boost/archive/basic_archive.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "actor/script_form.h"

namespace archive_check {
namespace {

// Thrown by fail at any depth of the walk and turned into a false answer by checkPreset, so the
// methods between them need no error returns.
struct formError {
  std::string message;
};

// Both views point into the file's bytes, so they hold only while the buffer given to checkPreset
// does.
struct attribute {
  std::string_view name;
  std::string_view value;
};

// A cursor over the file's bytes with the few pieces of XML the library
// writes: start tags with double-quoted attributes, end tags, text, and
// white space between tags.
class xmlCursor {
 public:
  explicit xmlCursor(std::string_view bytes) : bytes_(bytes) {}

  // The line is the one the cursor has reached. A leaf's value is judged after its end tag has
  // been read, so such an error names the line of the end tag.
  [[noreturn]] void fail(const std::string& what) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < bytes_.size(); ++i) line += bytes_[i] == '\n';
    throw formError{"line " + std::to_string(line) + ": " + what};
  }

  void space() {
    while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
  }
  bool atEnd() const { return at_ == bytes_.size(); }
  bool startsWith(std::string_view s) const { return bytes_.substr(at_).starts_with(s); }

  void expect(std::string_view s) {
    if (!startsWith(s)) fail("expected \"" + std::string(s) + "\"");
    at_ += s.size();
  }

  // "<name" attributes ">" (white space first); the attributes in file
  // order.
  std::vector<attribute> startTag(std::string_view name) {
    space();
    if (!startsWith("<") || startsWith("</")) fail("expected <" + std::string(name) + ">");
    ++at_;
    const std::string_view found = tagName();
    if (found != name) fail("expected <" + std::string(name) + ">, found <" + shown(found) + ">");
    std::vector<attribute> attributes;
    for (;;) {
      const std::size_t before = at_;
      space();
      if (startsWith(">")) {
        ++at_;
        return attributes;
      }
      // Each attribute needs white space before it. In a="1"b="2" the cursor has not moved since
      // the closing quote when b is met, so the tag is refused; <px/> fails here too.
      if (at_ == before) fail("malformed start tag <" + std::string(name) + ">");
      attribute a;
      a.name = tagName();
      expect("=\"");
      const std::size_t begin = at_;
      while (at_ < bytes_.size() && bytes_[at_] != '"') {
        const char c = bytes_[at_];
        // Refusing '&' means that a value's raw bytes are the value itself, so later comparisons
        // need no entity decoding.
        if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20)
          fail("malformed attribute " + std::string(a.name));
        ++at_;
      }
      if (atEnd()) fail("unterminated attribute " + std::string(a.name));
      a.value = bytes_.substr(begin, at_ - begin);
      ++at_;
      attributes.push_back(a);
    }
  }

  // "<?xml " and printable characters up to "?>".
  void declaration() {
    expect("<?xml ");
    while (!startsWith("?>")) {
      // Bytes from 0x80 up are refused whether char is signed (they are negative, so below 0x20)
      // or unsigned (they are above 0x7e). A line break inside the declaration is refused as well.
      if (atEnd() || bytes_[at_] < 0x20 || bytes_[at_] > 0x7e) fail("malformed XML declaration");
      ++at_;
    }
    at_ += 2;
  }

  // "</name" [space] ">" (white space first).
  void endTag(std::string_view name) {
    space();
    if (!startsWith("</")) fail("expected </" + std::string(name) + ">");
    at_ += 2;
    const std::string_view found = tagName();
    if (found != name) fail("expected </" + std::string(name) + ">, found </" + shown(found) + ">");
    space();
    expect(">");
  }

  // The text up to the next "<": only the five entities the library writes,
  // no control characters but white space.
  std::string_view text() {
    // The view comes back raw, with its entities still encoded. Reaching the end of the file is no
    // error here; the endTag call that follows in leaf reports it.
    const std::size_t begin = at_;
    while (at_ < bytes_.size() && bytes_[at_] != '<') {
      const unsigned char c = static_cast<unsigned char>(bytes_[at_]);
      if (c == '&') {
        static constexpr std::string_view entities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
        bool known = false;
        for (std::string_view e : entities) known = known || startsWith(e);
        if (!known) fail("unknown character reference in text");
      } else if (c < 0x20 && !isSpace(char(c))) {
        fail("control character in text");
      }
      // After a known entity this passes only the '&'; the rest of it goes through the loop as
      // ordinary characters.
      ++at_;
    }
    return bytes_.substr(begin, at_ - begin);
  }

 private:
  // A name from the file as a message shows it: at most 40 bytes.
  static std::string shown(std::string_view name) {
    return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "...";
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  }

  std::string_view tagName() {
    const std::size_t begin = at_;
    while (at_ < bytes_.size() && isNameChar(bytes_[at_])) ++at_;
    // An empty name is refused here, so <!x> or a stray '/' after white space in a start tag ends
    // the walk.
    if (at_ == begin) fail("expected an element or attribute name");
    return bytes_.substr(begin, at_ - begin);
  }

  std::string_view bytes_;
  // Never exceeds bytes_.size(): every advance follows a bounds test or a successful startsWith.
  // startsWith depends on this, because substr throws for a start beyond the end.
  std::size_t at_ = 0;
};

// ---- values -------------------------------------------------------------------

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  // Text of nothing but white space becomes an empty view, which the integer, number, count and
  // flag checks all refuse.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reads a plain decimal of at most limit, with no sign or white space; leading zeros are accepted.
// The limit must be at least 9, or limit - digit would wrap around.
std::optional<uint64_t> unsignedValue(std::string_view s, uint64_t limit) {
  if (!isDigits(s)) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const uint64_t digit = uint64_t(c - '0');
    // Tests v * 10 + digit <= limit without overflowing. With limit 4294967295 and v 429496729,
    // digit 5 gives 4294967290 / 10 = 429496729 and passes, while digit 6 gives 4294967289 / 10 =
    // 429496728 and is refused.
    if (v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

bool isInt32(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  // The negative side reaches one further: -2147483648 passes and 2147483648 does not. A leading
  // '+' is refused.
  return unsignedValue(s, negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1).has_value();
}

// A decimal number as the library writes a double: sign, digits, point,
// digits, exponent.
bool isNumber(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t begin = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - begin;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass while "." and "-" do not.
  // Words such as "inf" or "nan" stop here too.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over, as in "1.5x", makes the value no number.
  return i == s.size();
}

// ---- the walk -------------------------------------------------------------------

// The classes of the file whose class information the reader reads, in the
// reader's terms. Each gets its number when it is first met.
enum class fileClass { preset, motionMap, motionItem, motionList, commandPointer, commandBase, textureList, count };

// What a <px> needs to know about a command class met earlier: its field layout, its class number,
// whether its objects are numbered, and the stored version that selects the fields.
struct pointerClass {
  const script_form::commandShape* shape;
  uint32_t id;
  bool tracked;
  unsigned version;
};

// Walks one file from start to end. The cursor and the numbering state only move forward, so an
// object serves for a single run, and the order of the calls is the order in which class numbers
// are handed out.
class presetWalk {
 public:
  explicit presetWalk(std::string_view bytes) : in_(bytes) {}

  presetForm run() {
    prolog();
    const unsigned presetVersion = classElement("Preset", fileClass::preset);
    motionMap();
    number("tex_scale");
    collection("texture_list", fileClass::textureList, [&] { text("item"); });
    // The element is expected only when the stored class version is 2 or above; in an older preset
    // its presence makes the next endTag fail.
    if (presetVersion >= 2) flag("xtal_passive");
    in_.endTag("Preset");
    in_.endTag("boost_serialization");
    in_.space();
    if (!in_.atEnd()) in_.fail("text after the archive's closing tag");
    // form_ is final only now, since the motion map's form can stay open until a later element
    // gives its class number.
    return form_;
  }

 private:
  static std::optional<std::string_view> find(const std::vector<attribute>& attributes, std::string_view name) {
    for (const attribute& a : attributes)
      if (a.name == name) return a.value;
    return std::nullopt;
  }

  // Attributes must be exactly `names`, in that order.
  void expectAttributes(const std::vector<attribute>& attributes, std::initializer_list<std::string_view> names,
                        std::string_view element) {
    bool same = attributes.size() == names.size();
    std::size_t i = 0;
    // When the sizes differ, same is false from the start and && skips the index, so attributes is
    // never read past its end.
    for (std::string_view n : names) same = same && attributes[i++].name == n;
    if (!same) in_.fail("unexpected attributes on <" + std::string(element) + ">");
  }

  uint32_t unsignedAttribute(std::string_view value, std::string_view what) {
    const auto v = unsignedValue(value, std::numeric_limits<uint32_t>::max());
    if (!v) in_.fail("bad " + std::string(what) + " \"" + std::string(value) + "\"");
    return uint32_t(*v);
  }

  void prolog() {
    in_.space();
    in_.declaration();
    in_.space();
    in_.expect("<!DOCTYPE boost_serialization>");
    const std::vector<attribute> header = in_.startTag("boost_serialization");
    const auto signature = find(header, "signature");
    const auto version = find(header, "version");
    // Two attributes with both names found leaves no room for a duplicate or an extra one; their
    // order does not matter.
    if (header.size() != 2 || !signature || !version || *signature != "serialization::archive")
      in_.fail("not an archive of the serialization library");
    library_ = unsignedAttribute(*version, "archive version");
    // The upper bound is the version of the library this program is built with. The number is kept
    // because count needs it to know whether item_version is present.
    if (library_ == 0 || library_ > boost::archive::BOOST_ARCHIVE_VERSION())
      in_.fail("archive version " + std::string(*version) + " is not one this reader knows");
  }

  // A class's start tag: its class information on the class's first
  // element, none on later ones. Answers the stored class version.
  unsigned classElement(std::string_view name, fileClass c) { return classInfo(in_.startTag(name), name, c); }

  unsigned classInfo(const std::vector<attribute>& attributes, std::string_view name, fileClass c) {
    // An empty slot means that the class has not been met. Its first element must then carry the
    // three attributes, and every later one must carry none and takes the stored version.
    std::optional<unsigned>& version = versions_[std::size_t(c)];
    if (version) {
      if (!attributes.empty()) in_.fail("class information given again on <" + std::string(name) + ">");
      return *version;
    }
    expectAttributes(attributes, {"class_id", "tracking_level", "version"}, name);
    newClassNumber(attributes[0].value, name);
    // Every class outside <px> must have level 0, so the object numbers in the file belong to
    // commands alone; pointer builds objects_ on this.
    if (attributes[1].value != "0") in_.fail("<" + std::string(name) + "> must not be tracked");
    version = unsignedAttribute(attributes[2].value, "class version");
    return *version;
  }

  // The number of a class met for the first time must be the next one.
  void newClassNumber(std::string_view value, std::string_view element) {
    const uint32_t id = unsignedAttribute(value, "class number");
    // Settles the question motionMap left open. Preset has number 0, so after a plain map
    // nextClass_ is 1. If the next class says 1, the map took no number; if it says 2, the map
    // took 1 and is skipped here. Any other number fails below. For an empty map, the texture
    // list's number decides it in the same way.
    if (mapNumberOpen_) {
      mapNumberOpen_ = false;
      if (id == nextClass_ + 1) {
        form_.motionMap = archive_check::motionMapForm::plainNumbered;
        ++nextClass_;
      }
    }
    if (id != nextClass_)
      in_.fail("<" + std::string(element) + "> has class number " + std::string(value) + ", expected " +
               std::to_string(nextClass_));
    ++nextClass_;
  }

  std::size_t count() {
    std::size_t n = std::size_t(leafUnsigned("count", std::numeric_limits<uint64_t>::max()));
    // The item version only has to be a well-formed 32-bit value; it is not used further.
    if (library_ > 3) leafUnsigned("item_version", std::numeric_limits<uint32_t>::max());
    return n;
  }

  template <class Item>
  void collection(std::string_view name, fileClass c, Item&& item) {
    classElement(name, c);
    items(name, item);
  }

  template <class Item>
  void items(std::string_view name, Item&& item) {
    // The count is trusted only as far as items follow.
    for (std::size_t n = count(); n > 0; --n) item();
    // Together with the loop this makes the count exact: with a count of 2, a single item fails in
    // the second item's start tag, and a third item fails here.
    in_.endTag(name);
  }

  void motionMap() {
    // With class information, or none at all; without, whether the map took
    // a class number shows in the next class number the file gives.
    const std::vector<attribute> attributes = in_.startTag("motion_map");
    if (attributes.empty()) {
      // Provisional: newClassNumber changes it to plainNumbered if the next class number shows a
      // gap of one.
      form_.motionMap = archive_check::motionMapForm::plainUnnumbered;
      mapNumberOpen_ = true;
    } else {
      classInfo(attributes, "motion_map", fileClass::motionMap);
    }
    items("motion_map", [&] {
      classElement("item", fileClass::motionItem);
      text("first");
      collection("second", fileClass::motionList, [&] {
        // This is the class of the pointer element, distinct from the command class inside <px>.
        // For a map with class information whose first motion holds a command, the numbers run:
        // Preset 0, map 1, item 2, second 3, this item 4, the command 5, and its script element,
        // if it has one, 6.
        classElement("item", fileClass::commandPointer);
        pointer();
        in_.endTag("item");
      });
      in_.endTag("item");
    });
  }

  // "px": the null pointer, a new object (of a new or a known class), or a
  // reference to an object read before.
  void pointer() {
    const std::vector<attribute> a = in_.startTag("px");
    const pointerClass* cls = nullptr;
    bool isNew = true;
    // The null pointer has to be recognised before the general class_id branch, where "-1" would
    // be refused as a class number. It has no object number and no body.
    if (a.size() == 1 && a[0].name == "class_id" && a[0].value == "-1") {
      in_.endTag("px");
      return;
    }
    // Counts the attributes used up by the class part, so that a[next] is where a tracked
    // command's object number must stand.
    std::size_t next = 0;
    if (!a.empty() && a[0].name == "class_id") {
      // A class met for the first time: its export key and information.
      if (a.size() < 4 || a[1].name != "class_name" || a[2].name != "tracking_level" || a[3].name != "version")
        in_.fail("unexpected attributes on <px>");
      // Command classes share one number sequence with the classes of classInfo. The call moves
      // nextClass_ on, which is why the id stored below is nextClass_ - 1.
      newClassNumber(a[0].value, "px");
      const script_form::commandShape* shape = script_form::shapeOf(a[1].value);
      if (!shape) in_.fail("\"" + std::string(a[1].value) + "\" is not a motion-script command");
      if (pointerClasses_.count(a[1].value)) in_.fail("class \"" + std::string(a[1].value) + "\" introduced twice");
      if (a[2].value != "0" && a[2].value != "1") in_.fail("bad tracking level on <px>");
      // Elements of a std::map do not move when others are added, so the address kept in byId_
      // stays valid for the rest of the walk.
      pointerClass& made = pointerClasses_[a[1].value];
      made = {shape, nextClass_ - 1, a[2].value == "1", unsignedAttribute(a[3].value, "class version")};
      byId_.push_back(&made);
      cls = &made;
      next = 4;
    } else if (!a.empty() && a[0].name == "class_id_reference") {
      const uint32_t id = unsignedAttribute(a[0].value, "class number");
      // Only command classes are in byId_, so a reference to the number of, say, the map or a list
      // finds nothing and is refused.
      for (const pointerClass* known : byId_)
        if (known->id == id) cls = known;
      if (!cls) in_.fail("<px> refers to class " + std::string(a[0].value) + ", which is no command class read");
      next = 1;
    } else {
      in_.fail("unexpected attributes on <px>");
    }
    if (cls->tracked) {
      // Must come before a[next] is read, since it proves that the attribute exists and is the
      // last one.
      if (a.size() != next + 1) in_.fail("a tracked command needs its object number");
      const std::string_view value = a[next].value;
      if (!value.starts_with('_')) in_.fail("bad object number \"" + std::string(value) + "\"");
      const uint32_t object = unsignedAttribute(value.substr(1), "object number");
      if (a[next].name == "object_id") {
        // New objects are numbered from _0 without gaps, so the next number is the count of
        // objects so far.
        if (object != objects_.size())
          in_.fail("object number " + std::string(value) + " out of sequence, expected _" +
                   std::to_string(objects_.size()));
        objects_.push_back(cls->id);
      } else if (a[next].name == "object_id_reference") {
        // The object must exist already and be of the class this <px> names. If objects_ holds {5,
        // 7}, then _1 under class 5 is refused. The range test comes first and guards the index.
        if (object >= objects_.size() || objects_[object] != cls->id)
          in_.fail("<px> refers to object " + std::string(value) + ", which is no command of that class read before");
        // The object's fields stand where it was first met; a reference has none, so the end tag
        // must follow at once.
        isNew = false;
      } else {
        in_.fail("unexpected attributes on <px>");
      }
    } else if (a.size() != next) {
      // A command that is not tracked has no object number and cannot be referred to, so each one
      // carries its own body.
      in_.fail("unexpected attributes on <px>");
    }
    if (isNew) commandBody(*cls);
    in_.endTag("px");
  }

  // Checks the content of a new command. The stored class version decides what is there: without a
  // script part <px> must be empty, otherwise the script element comes first and the fields
  // follow.
  void commandBody(const pointerClass& cls) {
    const script_form::carried part = cls.shape->at(cls.version);
    if (!part.script) return;
    classElement("script", fileClass::commandBase);
    in_.endTag("script");
    // A version holds the first part.fields entries of the shape's two parallel tables, so the
    // order of those tables is the order of the elements in the file.
    for (std::size_t i = 0; i < part.fields; ++i) {
      const char* name = cls.shape->fieldNames[i];
      switch (cls.shape->fieldKinds[i]) {
        case script_form::valueKind::integer: integer(name); break;
        case script_form::valueKind::number: number(name); break;
        case script_form::valueKind::flag: flag(name); break;
        case script_form::valueKind::text: text(name); break;
      }
    }
  }

  // Leaf elements: no attributes, a value, the end tag.
  std::string_view leaf(std::string_view name) {
    // An element with any attribute is refused here, so class or object information cannot appear
    // on a plain value.
    if (!in_.startTag(name).empty()) in_.fail("unexpected attributes on <" + std::string(name) + ">");
    const std::string_view value = in_.text();
    in_.endTag(name);
    return value;
  }
  uint64_t leafUnsigned(std::string_view name, uint64_t limit) {
    const std::string_view value = trimmed(leaf(name));
    const auto v = unsignedValue(value, limit);
    if (!v) in_.fail("<" + std::string(name) + "> is not a count: \"" + std::string(value) + "\"");
    return *v;
  }
  void integer(std::string_view name) {
    const std::string_view value = trimmed(leaf(name));
    if (!isInt32(value)) in_.fail("<" + std::string(name) + "> is not a 32-bit integer: \"" + std::string(value) + "\"");
  }
  void number(std::string_view name) {
    const std::string_view value = trimmed(leaf(name));
    if (!isNumber(value)) in_.fail("<" + std::string(name) + "> is not a number: \"" + std::string(value) + "\"");
  }
  void flag(std::string_view name) {
    const std::string_view value = trimmed(leaf(name));
    if (value != "0" && value != "1") in_.fail("<" + std::string(name) + "> is not 0 or 1: \"" + std::string(value) + "\"");
  }
  // Any content that passes the cursor's text check is accepted, including an empty string; the
  // value itself is dropped.
  void text(std::string_view name) { leaf(name); }

  xmlCursor in_;
  presetForm form_;
  // Set by prolog before the first call of count, which reads it.
  uint32_t library_ = 0;
  // The number that the next class met for the first time must carry; classes already met never
  // change it.
  uint32_t nextClass_ = 0;
  bool mapNumberOpen_ = false;  // a plain map: its class number not yet known
  // Indexed by fileClass; a slot is filled once, with the version from the class's first element.
  std::optional<unsigned> versions_[std::size_t(fileClass::count)];
  // Keyed by the class name as a view into the file's bytes, so the buffer must outlive the walk.
  std::map<std::string_view, pointerClass> pointerClasses_;
  std::vector<const pointerClass*> byId_;
  std::vector<uint32_t> objects_;  // the class number of each tracked object
};

}  // namespace

// form is written only on success and error only on failure. Only formError is caught, so running
// out of memory still reaches the caller as an exception. No view into bytes is kept after the
// return.
bool checkPreset(std::string_view bytes, presetForm& form, std::string& error) {
  try {
    form = presetWalk(bytes).run();
    return true;
  } catch (const formError& e) {
    error = e.message;
    return false;
  }
}

}  // namespace archive_check
