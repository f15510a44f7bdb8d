// Reading a map file into its document: the bytes come whole from the kit's
// archive-aware files and go to boost.property_tree's JSON parser.
//
// The document is property_tree's tree, with one difference that keeps big
// maps fast: the elements of every array stored under the key "data" (the
// tile layers' cells, a million of them in a 500 x 500 map with four layers)
// are not made into tree nodes, which cost several allocations each, but are
// converted to integers while they are parsed, as the tree's own integer
// conversion would convert them. The array's node stays in the tree, with no
// children; dataArray() gives its elements.
//
// The parser recurses once per nesting level, so before it runs the bytes
// are checked against limits no real map comes near: a deeply nested or
// oversized file is a load error, never a stack overflow or an exhausted
// memory.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Limits of a map file. A 500 x 500 map with four tile layers is about
// 4 MB and 1.25 million values; each limit leaves ample room above that.
inline constexpr int64_t kMaxMapFileBytes = int64_t(256) << 20;
inline constexpr int kMaxMapNesting = 64;
// Elements of "data" arrays take 8 bytes each here, and a tile of a tile
// layer 52 bytes in the map.
inline constexpr int64_t kMaxMapDataElements = int64_t(8) << 20;
// Every other value becomes a tree node of about two hundred bytes.
inline constexpr int64_t kMaxMapNodes = int64_t(1) << 20;

// The elements of one "data" array, in file order.
struct dataArray {
  // Each element as an integer; an element that is no integer (a fraction,
  // text, a boolean, null, an array or an object) holds 0.
  std::vector<int64_t> values;
  // The first element that is no integer: its index (-1 when every element
  // is one) and its text as the tree would hold it ("" for a container).
  int64_t firstNonInteger = -1;
  std::string nonIntegerText;
};

struct mapDocument {
  boost::property_tree::ptree tree;
  // Keyed by the node of the array in `tree`.
  std::unordered_map<const boost::property_tree::ptree*, dataArray> dataArrays;

  // The elements of `node` when it is a "data" array, else null.
  const dataArray* data(const boost::property_tree::ptree& node) const {
    auto found = dataArrays.find(&node);
    return found == dataArrays.end() ? nullptr : &found->second;
  }
};

// The tree's integer conversion of a value's text (what get_value<int64_t>
// accepts): optional white space, an optional sign, decimal digits, optional
// white space, nothing else, and a value that fits.
bool toInteger(const std::string& text, int64_t& out);
bool toInteger(const char* text, const char* end, int64_t& out);

// Reads the document of the file at `path`. False when the kit finds no such
// file (neither on disk nor in an archive). Throws mapLoadError when the file
// cannot be read, breaks a limit above, or is not JSON.
bool readMapDocument(const std::string& path, mapDocument& document);

// The same for bytes already in memory (the file's whole contents).
void parseMapDocument(const std::string& bytes, mapDocument& document);
