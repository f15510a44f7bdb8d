// The map file's bytes, checked, then parsed by property_tree's JSON reader.
#include "map/map_document.h"

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "map/map.h"
#include "platform/kit.h"

namespace pt = boost::property_tree;

namespace {

// Walks the bytes once as JSON's lexical structure sees them (strings with
// their escapes skipped) and rejects nesting beyond kMaxMapNesting and more
// values than kMaxMapValues. The count is an upper bound of the tree's nodes:
// every value but the first follows a comma or opens a container.
void checkShape(const std::string& bytes) {
  int depth = 0;
  int64_t values = 1;
  bool inString = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxMapNesting)
          throw mapLoadError("values nested more than " + std::to_string(kMaxMapNesting) + " levels deep");
        ++values;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case ',':
        if (++values > kMaxMapValues)
          throw mapLoadError("more than " + std::to_string(kMaxMapValues) + " values");
        break;
      default:
        break;
    }
  }
}

}  // namespace

pt::ptree parseMapDocument(const std::string& bytes) {
  if (int64_t(bytes.size()) > kMaxMapFileBytes)
    throw mapLoadError("the file has " + std::to_string(bytes.size()) + " bytes, more than " +
                       std::to_string(kMaxMapFileBytes) + " a map may have");
  checkShape(bytes);
  std::istringstream stream(bytes);
  pt::ptree document;
  try {
    pt::read_json(stream, document);
  } catch (const pt::json_parser_error& e) {
    throw mapLoadError("not JSON: line " + std::to_string(e.line()) + ": " + e.message());
  }
  return document;
}

boost::optional<pt::ptree> readMapDocument(const std::string& path) {
  const int64_t size = kit::fileSize(path);
  if (size == -1) return boost::none;
  if (size > kMaxMapFileBytes)
    throw mapLoadError("the file has " + std::to_string(size) + " bytes, more than " +
                       std::to_string(kMaxMapFileBytes) + " a map may have");
  std::string bytes(size_t(size), '\0');
  const int handle = kit::fileOpen(path);
  if (handle == 0) throw mapLoadError("the file cannot be opened");
  const int64_t read = kit::fileRead(bytes.data(), size, handle);
  kit::fileClose(handle);
  if (read != size) throw mapLoadError("the file cannot be read whole");
  return parseMapDocument(bytes);
}
