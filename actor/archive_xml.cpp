// The strict XML cursor and the value forms of the library's archives. The
// cursor looks at each byte once or twice through a table of character
// classes; a message, with its line, is made only when a file fails.
#include "actor/archive_xml.h"

#include <array>
#include <charconv>

namespace archive_xml {
namespace {

enum : uint8_t { kSpace = 1, kName = 2, kTextStop = 4 };

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> c{};
  for (char s : {' ', '\t', '\r', '\n'}) c[uint8_t(s)] |= kSpace;
  for (int i = 0; i < 256; ++i) {
    if ((i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || (i >= '0' && i <= '9') || i == '_' || i == ':' ||
        i == '-' || i == '.')
      c[i] |= kName;
    // Text ends at "<"; "&" starts an entity; control characters other than
    // white space are refused.
    if (i == '<' || i == '&' || (i < 0x20 && !(c[i] & kSpace))) c[i] |= kTextStop;
  }
  return c;
}();

bool is(char c, uint8_t what) { return kClasses[uint8_t(c)] & what; }

constexpr std::string_view kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};

// The number without trailing white space and without the "+" that the
// reader accepts and from_chars does not; empty when it has leading white
// space or a second sign.
std::string_view numberText(std::string_view s) {
  while (!s.empty() && is(s.back(), kSpace)) s.remove_suffix(1);
  if (!s.starts_with('+')) return s;
  s.remove_prefix(1);
  return s.starts_with('-') || s.starts_with('+') ? std::string_view() : s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void cursor::fail(const std::string& what) const {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at_ && i < bytes_.size(); ++i) line += bytes_[i] == '\n';
  throw formError{"line " + std::to_string(line) + ": " + what};
}

void cursor::space() {
  while (at_ < bytes_.size() && is(bytes_[at_], kSpace)) ++at_;
}

void cursor::expect(std::string_view s) {
  if (!startsWith(s)) fail("expected \"" + std::string(s) + "\"");
  at_ += s.size();
}

void cursor::declaration() {
  // The reader takes version 1.0 only, and no "?" or ">" before the end.
  expect("<?xml version=\"1.0\"");
  while (at_ < bytes_.size() && bytes_[at_] != '?') {
    if (bytes_[at_] < 0x20 || bytes_[at_] > 0x7e || bytes_[at_] == '>') fail("malformed XML declaration");
    ++at_;
  }
  expect("?>");
}

attributes cursor::startTag(std::string_view name) {
  space();
  if (!startsWith("<") || startsWith("</")) fail("expected <" + std::string(name) + ">");
  ++at_;
  const std::string_view found = tagName();
  if (found != name) fail("expected <" + std::string(name) + ">, found <" + shown(found) + ">");
  attributes list;
  for (;;) {
    const std::size_t before = at_;
    space();
    if (startsWith(">")) {
      ++at_;
      return list;
    }
    if (at_ == before || list.count == attributes::kMost) fail("malformed start tag <" + std::string(name) + ">");
    attribute& a = list.items[list.count++];
    a.name = tagName();
    expect("=\"");
    const std::size_t begin = at_;
    while (at_ < bytes_.size() && bytes_[at_] != '"') {
      const char c = bytes_[at_];
      if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20)
        fail("malformed attribute " + shown(a.name));
      ++at_;
    }
    if (atEnd()) fail("unterminated attribute " + shown(a.name));
    a.value = bytes_.substr(begin, at_ - begin);
    ++at_;
  }
}

void cursor::endTag(std::string_view name) {
  space();
  // The form the library writes, "</name>", at once; anything else the long
  // way, which also names what is wrong.
  const std::size_t rest = bytes_.size() - at_;
  if (rest >= name.size() + 3 && bytes_[at_] == '<' && bytes_[at_ + 1] == '/' &&
      bytes_.compare(at_ + 2, name.size(), name) == 0 && bytes_[at_ + 2 + name.size()] == '>') {
    at_ += name.size() + 3;
    return;
  }
  if (!startsWith("</")) fail("expected </" + std::string(name) + ">");
  at_ += 2;
  const std::string_view found = tagName();
  if (found != name) fail("expected </" + std::string(name) + ">, found </" + shown(found) + ">");
  space();
  expect(">");
}

std::string_view cursor::text() {
  const std::size_t begin = at_;
  for (;;) {
    while (at_ < bytes_.size() && !is(bytes_[at_], kTextStop)) ++at_;
    if (at_ == bytes_.size() || bytes_[at_] == '<') break;
    if (bytes_[at_] != '&') fail("control character in text");
    bool known = false;
    for (std::string_view e : kEntities) known = known || startsWith(e);
    if (!known) fail("unknown character reference in text");
    ++at_;
  }
  return bytes_.substr(begin, at_ - begin);
}

std::string_view cursor::leaf(std::string_view name) {
  space();
  const std::size_t rest = bytes_.size() - at_;
  if (rest >= name.size() + 2 && bytes_[at_] == '<' && bytes_.compare(at_ + 1, name.size(), name) == 0 &&
      bytes_[at_ + 1 + name.size()] == '>') {
    at_ += name.size() + 2;
  } else if (!startTag(name).empty()) {
    fail("unexpected attributes on <" + std::string(name) + ">");
  }
  const std::string_view value = text();
  endTag(name);
  return value;
}

std::string_view cursor::tagName() {
  const std::size_t begin = at_;
  while (at_ < bytes_.size() && is(bytes_[at_], kName)) ++at_;
  if (at_ == begin) fail("expected an element or attribute name");
  return bytes_.substr(begin, at_ - begin);
}

std::string shown(std::string_view text) {
  return text.size() <= 40 ? std::string(text) : std::string(text.substr(0, 40)) + "...";
}

bool parseAttributeNumber(std::string_view text, uint32_t& out) {
  if (text.empty() || !isDigit(text[0])) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool parseInt32(std::string_view text, int32_t& out) {
  const std::string_view s = numberText(text);
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& out) {
  const std::string_view s = numberText(text);
  if (s.empty() || !isDigit(s[0])) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size() && out <= limit;
}

bool parseDouble(std::string_view text, double& out) {
  // Decimal forms only: from_chars would also take "inf", "nan" and hex.
  const std::string_view s = numberText(text);
  const std::size_t digits = s.starts_with('-') ? 1 : 0;
  if (s.size() <= digits || !(isDigit(s[digits]) || s[digits] == '.')) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return error == std::errc() && end == s.data() + s.size();
}

bool parseFlag(std::string_view text, bool& out) {
  std::string_view s = text;
  while (!s.empty() && is(s.back(), kSpace)) s.remove_suffix(1);
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
}

}  // namespace archive_xml
