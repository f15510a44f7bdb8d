// Reading a map file into its JSON document tree: the bytes come whole from
// the kit's archive-aware files and go to boost.property_tree's JSON reader.
//
// The reader recurses once per nesting level and keeps a tree node of about
// a hundred bytes per value, so before it runs the bytes are checked against
// limits no real map comes near: a deeply nested or oversized file is a load
// error, never a stack overflow or an exhausted memory.
#pragma once

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

// Limits of a map file. A 500 x 500 map with four tile layers is about
// 2 MB and a million values; each limit leaves ample room above that.
inline constexpr int64_t kMaxMapFileBytes = int64_t(64) << 20;
inline constexpr int kMaxMapNesting = 64;
inline constexpr int64_t kMaxMapValues = int64_t(8) << 20;

// The document of the file at `path`, or none when the kit finds no such
// file (neither on disk nor in an archive). Throws mapLoadError when the file
// cannot be read, breaks a limit above, or is not JSON.
boost::optional<boost::property_tree::ptree> readMapDocument(const std::string& path);

// The same for bytes already in memory (the file's whole contents).
boost::property_tree::ptree parseMapDocument(const std::string& bytes);
