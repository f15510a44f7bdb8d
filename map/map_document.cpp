// The map file's bytes, checked, then parsed by property_tree's JSON parser
// into the document: the tree as property_tree's own reader builds it, except
// for the elements of "data" arrays, which are converted as they are parsed.
//
// The parser is property_tree's (its grammar, its UTF-8 checks, its errors
// with their line numbers); only the callbacks that build the tree are ours.
// They follow property_tree's standard callbacks step by step, so the tree
// they build is the one read_json builds.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS  // the parser still uses boost::bind's global placeholders
#include "map/map_document.h"

#include <boost/property_tree/json_parser.hpp>
#include <charconv>

#include "map/map.h"
#include "platform/kit.h"

namespace pt = boost::property_tree;

namespace {

// Nesting deeper than kMaxMapNesting, found in one pass over the bytes as
// JSON's lexical structure sees them (strings, with their escapes, skipped).
void checkNesting(const std::string& bytes) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxMapNesting)
        throw mapLoadError("values nested more than " + std::to_string(kMaxMapNesting) + " levels deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool toInteger(const std::string& text, int64_t& out) { return toInteger(text.data(), text.data() + text.size(), out); }

bool toInteger(const char* p, const char* end, int64_t& out) {
  while (p != end && isSpace(*p)) ++p;
  if (p != end && *p == '+') {
    ++p;
    if (p == end || !isDigit(*p)) return false;
  }
  auto [next, error] = std::from_chars(p, end, out);
  if (error != std::errc() || next == p) return false;
  while (next != end && isSpace(*next)) ++next;
  return next == end;
}

namespace {

// property_tree's standard callbacks, with "data" arrays kept compact.
class documentBuilder {
 public:
  using char_type = char;

  explicit documentBuilder(mapDocument& document) : document_(document) {}

  void on_null() {
    value().assign("null");
    endScalar();
  }
  void on_boolean(bool b) {
    value().assign(b ? "true" : "false");
    endScalar();
  }
  template <class Range>
  void on_number(Range units) {
    if (compactDepth_ == 1) {  // most of a map's values: converted straight from the bytes
      addElement(&*units.begin(), &*units.begin() + (units.end() - units.begin()));
      return;
    }
    value().assign(units.begin(), units.end());
    endScalar();
  }
  void on_begin_number() { value(); }
  void on_digit(char c) { current() += c; }
  void on_end_number() { endScalar(); }
  void on_begin_string() { value(); }
  template <class Range>
  void on_code_units(Range units) {
    current().append(units.begin(), units.end());
  }
  void on_code_unit(char c) { current() += c; }
  void on_end_string() { endScalar(); }

  void on_begin_array() { beginContainer(array); }
  void on_end_array() { endContainer(); }
  void on_begin_object() { beginContainer(object); }
  void on_end_object() { endContainer(); }

 private:
  enum kind { array, object, key, leaf };
  struct layer {
    kind k;
    pt::ptree* t;
  };

  // ---- inside a "data" array ----
  // compactDepth_ is 1 directly inside the array, more inside a container
  // element; scalars are gathered in element_ and end in endScalar.
  bool compact() const { return compactDepth_ > 0; }

  void beginContainer(kind k) {
    if (compact()) {
      if (compactDepth_ == 1) addElement(nullptr, nullptr);  // a container is no integer
      ++compactDepth_;
      return;
    }
    const bool isData = !stack_.empty() && stack_.back().k == key && keyBuffer_ == "data" && k == array;
    pt::ptree& node = newTree();
    stack_.back().k = k;
    if (isData) {
      compactArray_ = &document_.dataArrays[&node];
      compactDepth_ = 1;
    }
  }

  void endContainer() {
    if (compact()) {
      if (--compactDepth_ > 0) return;
      compactArray_ = nullptr;
      stack_.pop_back();  // the array's own layer: its elements took none
      return;
    }
    if (stack_.back().k == leaf) stack_.pop_back();
    stack_.pop_back();
  }

  void endScalar() {
    if (compactDepth_ == 1) addElement(element_.data(), element_.data() + element_.size());
  }

  // One element, from its text as the tree would hold it.
  void addElement(const char* text, const char* end) {
    if (++dataElements_ > kMaxMapDataElements)
      throw mapLoadError("more than " + std::to_string(kMaxMapDataElements) + " \"data\" elements");
    int64_t v = 0;
    if (!toInteger(text, end, v)) {
      v = 0;
      if (compactArray_->firstNonInteger < 0) {
        compactArray_->firstNonInteger = int64_t(compactArray_->values.size());
        compactArray_->nonIntegerText.assign(text, end);
      }
    }
    compactArray_->values.push_back(v);
  }

  // ---- the tree, as the standard callbacks build it ----
  std::string& current() {
    if (compact()) return element_;
    layer& l = stack_.back();
    return l.k == key ? keyBuffer_ : l.t->data();
  }

  std::string& value() {
    if (compact()) {
      element_.clear();
      return element_;
    }
    if (stack_.empty()) return newTree().data();
    layer& l = stack_.back();
    switch (l.k) {
      case leaf: stack_.pop_back(); return value();
      case object:
        l.k = key;
        keyBuffer_.clear();
        return keyBuffer_;
      default: return newTree().data();
    }
  }

  pt::ptree& newTree() {
    if (stack_.empty()) {
      stack_.push_back({leaf, &document_.tree});
      return document_.tree;
    }
    if (++nodes_ > kMaxMapNodes) throw mapLoadError("more than " + std::to_string(kMaxMapNodes) + " values");
    layer& l = stack_.back();
    switch (l.k) {
      case array: {
        l.t->push_back(std::make_pair(std::string(), pt::ptree()));
        stack_.push_back({leaf, &l.t->back().second});
        return *stack_.back().t;
      }
      case leaf:
        stack_.pop_back();
        --nodes_;
        return newTree();
      default: {  // key (an object's member after its name)
        l.t->push_back(std::make_pair(keyBuffer_, pt::ptree()));
        l.k = object;
        stack_.push_back({leaf, &l.t->back().second});
        return *stack_.back().t;
      }
    }
  }

  mapDocument& document_;
  std::vector<layer> stack_;
  std::string keyBuffer_;
  std::string element_;
  int compactDepth_ = 0;
  dataArray* compactArray_ = nullptr;
  int64_t dataElements_ = 0;
  int64_t nodes_ = 0;
};

std::string tooBig(int64_t size) {
  return "the file has " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxMapFileBytes) +
         " a map may have";
}

}  // namespace

void parseMapDocument(const std::string& bytes, mapDocument& document) {
  if (int64_t(bytes.size()) > kMaxMapFileBytes) throw mapLoadError(tooBig(int64_t(bytes.size())));
  checkNesting(bytes);
  documentBuilder builder(document);
  pt::json_parser::detail::encoding<char> encoding;
  try {
    pt::json_parser::detail::read_json_internal(bytes.data(), bytes.data() + bytes.size(), encoding, builder, "");
  } catch (const pt::json_parser_error& e) {
    throw mapLoadError("not JSON: line " + std::to_string(e.line()) + ": " + e.message());
  }
}

bool readMapDocument(const std::string& path, mapDocument& document) {
  const int64_t size = kit::fileSize(path);
  if (size == -1) return false;
  if (size > kMaxMapFileBytes) throw mapLoadError(tooBig(size));
  std::string bytes(size_t(size), '\0');
  const int handle = kit::fileOpen(path);
  if (handle == 0) throw mapLoadError("the file cannot be opened");
  const int64_t read = kit::fileRead(bytes.data(), size, handle);
  kit::fileClose(handle);
  if (read != size) throw mapLoadError("the file cannot be read whole");
  parseMapDocument(bytes, document);
  return true;
}
