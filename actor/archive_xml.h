// The XML text of the serialization library's archives, as far as the
// preset check (preset_check.cpp) needs it: a strict cursor over start tags
// with double-quoted attributes, end tags, text and the white space between
// tags, and the value forms that the library writes and its reader takes
// (decimal integers and doubles, 0 or 1, text with the five named entities).
// Whatever the library does not write is refused, and so is every form that
// its reader would take otherwise than the cursor does.
//
// Errors are thrown as archive_xml::formError with the line they are on; the
// check catches them and reports the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace archive_xml {

struct formError {
  std::string message;
};

struct attribute {
  std::string_view name;
  std::string_view value;
};

// The attributes of one start tag; the library writes at most five.
struct attributes {
  static constexpr std::size_t kMost = 6;
  attribute items[kMost];
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  const attribute& operator[](std::size_t i) const { return items[i]; }
};

class cursor {
 public:
  explicit cursor(std::string_view bytes) : bytes_(bytes) {}

  // Throws formError with the current line and `what`.
  [[noreturn]] void fail(const std::string& what) const;

  void space();
  bool atEnd() const { return at_ == bytes_.size(); }
  void expect(std::string_view s);

  // "<?xml version="1.0"" and printable characters up to "?>".
  void declaration();
  // "<name" attributes ">", white space before it.
  attributes startTag(std::string_view name);
  // "</name" [space] ">", white space before it.
  void endTag(std::string_view name);
  // The raw text up to the next "<", checked: only the five named entities,
  // no control characters but white space.
  std::string_view text();

  // A leaf element: a start tag without attributes, its text, its end tag.
  std::string_view leaf(std::string_view name);

 private:
  bool startsWith(std::string_view s) const { return bytes_.size() - at_ >= s.size() && bytes_.compare(at_, s.size(), s) == 0; }
  std::string_view tagName();

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A name or value from a file as a message shows it: at most 40 bytes.
std::string shown(std::string_view text);

// Attribute numbers (class and object numbers, versions): decimal digits
// only, as the library's reader parses them, at most 2^32 - 1.
bool parseAttributeNumber(std::string_view text, uint32_t& out);

// Element values. A value may have white space after it (the reader takes
// that as part of the end tag) but none before it, where the reader stops;
// an integer or double may have a "+" sign.
bool parseInt32(std::string_view text, int32_t& out);
bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& out);
bool parseDouble(std::string_view text, double& out);
bool parseFlag(std::string_view text, bool& out);

}  // namespace archive_xml
