// bytefile.h - the byte-code file: a compiled file written out without its
// source and read back into the same runtime structures (Code, FunDef,
// ClassDef, Proto) without parsing.
//
// Layout: "xtal", the format version (kByteFileVersion) and three zero
// bytes; the payload; the FNV-1a checksum (32 bits, little-endian) of every
// byte before it. Numbers in the payload are LEB128 varints (signed ones
// zigzag-coded), instructions 4 bytes little-endian, strings a varint
// length and their bytes. Symbols are written once, as text, in a table
// near the start; everything else names them by their index there.
#pragma once

#include "vm.h"

#include <string>

namespace xtal::detail {

inline constexpr uint8_t kByteFileVersion = 3;
inline constexpr size_t kByteFileHeader = 8;   // "xtal", version, 3 zero bytes
// Functions and classes nested deeper than this are neither written nor
// read (the parser's own bound on expressions keeps real files far below;
// a deeper file would only cost C stack to read).
inline constexpr int kByteFileNesting = 400;

// The tags of constants in a prototype's table.
enum : uint8_t { kConstNull, kConstUndefined, kConstFalse, kConstTrue, kConstInt, kConstFloat, kConstString };

// The checksum at the end of a file: FNV-1a (32 bits) of the n bytes before it.
inline uint32_t byteFileChecksum(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) { h ^= uint8_t(s[i]); h *= 16777619u; }
    return h;
}

// The byte code of a compiled file: every function compiled first. False
// (and `out` untouched) when something in it cannot be written (a
// constant of a kind byte code does not hold).
bool writeByteFile(VM& vm, Code* code, std::string& out);

// The code object of a byte-code file, built without the source; raises
// XRE1009 for anything damaged, truncated, foreign or of another version,
// and for code whose operands do not fit the function they are in.
// `name` replaces the stored file name unless it is empty.
Value readByteFile(VM& vm, const std::string& bytes, const std::string& name);

// Checks every instruction of p against the function it belongs to (see
// bytefile_verify.cpp); false when any operand or jump is out of range or
// the handlers and class bodies do not nest.
struct VerifyLimits {
    size_t slots = 0, caches = 0, asserts = 0, ivars = 0, upvals = 0;
};
bool verifyProto(const Proto& p, const VerifyLimits& lim);

}  // namespace xtal::detail
