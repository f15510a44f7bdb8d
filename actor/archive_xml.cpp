// The strict XML cursor and the value forms of the library's archives.
#include "actor/archive_xml.h"

#include <charconv>

namespace archive_xml {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.';
}

constexpr std::string_view kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
constexpr char kEntityChars[] = {'<', '>', '&', '"', '\''};

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The number without the leading "+" that the library's reader accepts and
// from_chars does not; empty when a sign follows it.
std::string_view withoutPlus(std::string_view s) {
  if (!s.starts_with('+')) return s;
  s.remove_prefix(1);
  return s.starts_with('-') || s.starts_with('+') ? std::string_view() : s;
}

}  // namespace

void cursor::fail(const std::string& what) const {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at_ && i < bytes_.size(); ++i) line += bytes_[i] == '\n';
  throw formError{"line " + std::to_string(line) + ": " + what};
}

void cursor::space() {
  while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
}

void cursor::expect(std::string_view s) {
  if (!startsWith(s)) fail("expected \"" + std::string(s) + "\"");
  at_ += s.size();
}

void cursor::declaration() {
  expect("<?xml ");
  while (!startsWith("?>")) {
    if (atEnd() || bytes_[at_] < 0x20 || bytes_[at_] > 0x7e) fail("malformed XML declaration");
    ++at_;
  }
  at_ += 2;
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
  if (!startsWith("</")) fail("expected </" + std::string(name) + ">");
  at_ += 2;
  const std::string_view found = tagName();
  if (found != name) fail("expected </" + std::string(name) + ">, found </" + shown(found) + ">");
  space();
  expect(">");
}

std::string_view cursor::text() {
  const std::size_t begin = at_;
  while (at_ < bytes_.size() && bytes_[at_] != '<') {
    const unsigned char c = static_cast<unsigned char>(bytes_[at_]);
    if (c == '&') {
      bool known = false;
      for (std::string_view e : kEntities) known = known || startsWith(e);
      if (!known) fail("unknown character reference in text");
    } else if (c < 0x20 && !isSpace(char(c))) {
      fail("control character in text");
    }
    ++at_;
  }
  return bytes_.substr(begin, at_ - begin);
}

std::string_view cursor::leaf(std::string_view name) {
  if (!startTag(name).empty()) fail("unexpected attributes on <" + std::string(name) + ">");
  const std::string_view value = text();
  endTag(name);
  return value;
}

std::string_view cursor::tagName() {
  const std::size_t begin = at_;
  while (at_ < bytes_.size() && isNameChar(bytes_[at_])) ++at_;
  if (at_ == begin) fail("expected an element or attribute name");
  return bytes_.substr(begin, at_ - begin);
}

std::string shown(std::string_view text) {
  return text.size() <= 40 ? std::string(text) : std::string(text.substr(0, 40)) + "...";
}

bool parseInt32(std::string_view text, int32_t& out) {
  const std::string_view s = withoutPlus(trimmed(text));
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& out) {
  const std::string_view s = withoutPlus(trimmed(text));
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size() && out <= limit;
}

bool parseDouble(std::string_view text, double& out) {
  // Decimal forms only: from_chars would also take "inf", "nan" and hex.
  const std::string_view s = withoutPlus(trimmed(text));
  const std::size_t digits = s.starts_with('-') ? 1 : 0;
  if (s.size() <= digits || !((s[digits] >= '0' && s[digits] <= '9') || s[digits] == '.')) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return error == std::errc() && end == s.data() + s.size();
}

bool parseFlag(std::string_view text, bool& out) {
  const std::string_view s = trimmed(text);
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
}

void decodeText(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t amp = text.find('&', i);
    out.append(text.substr(i, amp - i));
    if (amp == std::string_view::npos) return;
    std::size_t e = 0;
    while (e < std::size(kEntities) && !text.substr(amp).starts_with(kEntities[e])) ++e;
    if (e == std::size(kEntities)) {  // text() refuses these; kept as they are
      out += '&';
      i = amp + 1;
    } else {
      out += kEntityChars[e];
      i = amp + kEntities[e].size();
    }
  }
}

}  // namespace archive_xml
