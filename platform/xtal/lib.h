// lib.h - what the standard library's source files share: the signature of
// native entries and the small helpers they all use. Private to platform/xtal.
#pragma once

#include "vm.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xtal::detail {

// A native entry: `NF { UNUSED; ... return v; }` is a BuiltinFn.
#define NF [](VM & vm, Value self, const Value* a, int n, const NamedV* named, int nn) -> Value
#define UNUSED (void)vm; (void)self; (void)a; (void)n; (void)named; (void)nn

// Collecting more elements than this into one list is refused (a runaway
// range would otherwise exhaust memory).
inline constexpr int64_t kMaxCollect = 1 << 24;

// The named argument `name`, or `def` when the caller did not pass it.
Value namedArg(VM& vm, const NamedV* named, int nn, const char* name, Value def);
// Positional argument i, else the named argument `name`, else `def`.
Value argOr(const Value* a, int n, int i, VM& vm, const NamedV* named, int nn, const char* name, Value def);
// A string's bytes, or any other value's to_s.
std::string str(VM& vm, Value v);
// The characters of a byte string (Shift-JIS aware when the VM is).
std::vector<std::string> chars(VM& vm, const std::string& s);
// Everything an iterable yields, collected (pairs as Values).
std::vector<Value> iterate(VM& vm, Value v);
Value iterFromList(VM& vm, std::vector<Value> items);
// What an iterator's block_first/block_next return for element v:
// (iterator, v), or (iterator, the values of v) when v is multiple values.
Value blockStepResult(VM& vm, Value self, Value v);
// Calls f with args; a single Values argument is spread into its elements.
Value callFn(VM& vm, Value f, std::vector<Value> args);

// Edit distance of two names, for "did you mean" suggestions.
size_t nameDistance(const std::string& a, const std::string& b);
// The closest to `name` of the names offered, for "did you mean" hints.
// Hidden names (empty, or starting with \x02) are skipped; of equally close
// names the first in byte order wins, so the hint does not depend on the
// order the candidates come in.
struct NearestName {
    VM& vm;
    const std::string& name;
    std::string best;
    size_t distance = SIZE_MAX;
    NearestName(VM& vm, const std::string& name) : vm(vm), name(name) {}
    void consider(uint32_t sym) {
        const std::string& n = vm.symName(sym);
        if (n.empty() || n[0] == '\x02') return;
        size_t d = nameDistance(name, n);
        if (d < distance || (d == distance && n < best)) { distance = d; best = n; }
    }
};
// Raises XRE1001: argument `no` of `object` is not a `required`.
[[noreturn]] void argTypeError(VM& vm, const std::string& object, int no, const char* required, Value got);
// A lazy iterator (lib_iter.cpp) yields its elements into `out`, bounded
// by kMaxCollect; false when v is not one.
bool collectLazy(VM& vm, Value v, std::vector<Value>& out);

// Makes `name` a public member of builtin (visible to every script).
void defineBuiltin(VM& vm, const char* name, Value v);

// The parts of the library kept in files of their own; setupBuiltins calls
// each once, after the core classes exist.
void bindPatterns(VM& vm);      // lib_xpeg.cpp: xpeg and String's pattern methods
void bindStreams(VM& vm);       // lib_stream.cpp: streams, files, serialization
void bindClassLibrary(VM& vm);  // lib_class.cpp: Class reflection, Set, debug, the rest
// lib_stream.cpp: the C-library defaults of the stdin and file hooks.
void defaultStreamHooks(Setting& s);

}  // namespace xtal::detail
