// lib.h - what the standard library's files share: the signature of native
// entries, the small helpers they all use, and the bind function of each
// library, which init.cpp calls in one list. Private to platform/xtal.
#pragma once

#include "vm.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace xtal::detail {

// A native entry: `NF { UNUSED; ... return v; }` is a BuiltinFn.
#define NF [](VM & vm, Value self, const Value* a, int n, const NamedV* named, int nn) -> Value
#define UNUSED (void)vm; (void)self; (void)a; (void)n; (void)named; (void)nn

// Collecting more elements than this into one list is refused (a runaway
// range would otherwise exhaust memory): the growth limit of every
// collection.
inline constexpr int64_t kMaxCollect = int64_t(kMaxGrowth);

// --- init.cpp
// The named argument `name`, or `def` when the caller did not pass it.
Value namedArg(VM& vm, const NamedV* named, int nn, const char* name, Value def);
// Positional argument i, else the named argument `name`, else `def`.
Value argOr(const Value* a, int n, int i, VM& vm, const NamedV* named, int nn, const char* name, Value def);
// A string's bytes, or any other value's to_s.
std::string str(VM& vm, Value v);
// Makes `name` a public member of builtin (visible to every script).
void defineBuiltin(VM& vm, const char* name, Value v);
// A final class lib::builtin::<name> of kind bk (a permanent root), made a
// member of builtin.
Class* defineLibraryClass(VM& vm, const char* name, BuiltinKind bk);
// Defines one native under each of several names (separate function
// objects, the same entry).
void defineAliases(VM& vm, Class* c, std::initializer_list<const char*> names, BuiltinFn fn, int minA, int maxA);
// Raises XRE1001: argument `no` of `object` is not a `required`.
[[noreturn]] void argTypeError(VM& vm, const std::string& object, int no, const char* required, Value got);

// --- string.cpp
// The characters of a byte string (Shift-JIS aware when the VM is).
std::vector<std::string> chars(VM& vm, const std::string& s);
// f formatted with the arguments: "%d"(x), "%(name)s", "%(1)s".
Value formatString(VM& vm, const std::string& f, const Value* a, int n, const NamedV* named, int nn);

// --- iter.cpp
// Everything an iterable yields, collected (pairs as Values).
std::vector<Value> iterate(VM& vm, Value v);
Value iterFromList(VM& vm, std::vector<Value> items);
// What an iterator's block_first/block_next return for element v:
// (iterator, v), or (iterator, the values of v) when v is multiple values.
Value blockStepResult(VM& vm, Value self, Value v);
// Calls f with args; a single Values argument is spread into its elements.
Value callFn(VM& vm, Value f, std::vector<Value> args);
// A lazy iterator yields its elements into `out`, bounded by kMaxCollect;
// false when v is not one.
bool collectLazy(VM& vm, Value v, std::vector<Value>& out);

// --- stream.cpp: the C-library defaults of the stdin and file hooks.
void defaultStreamHooks(Setting& s);

// The libraries, in the order VM::setupBuiltins binds them.
void bindCore(VM& vm);        // core.cpp: Any, numbers, Values, Arguments, Exception, builtin functions, math
void bindString(VM& vm);      // string.cpp
void bindArray(VM& vm);       // array.cpp
void bindMap(VM& vm);         // map.cpp
void bindIterators(VM& vm);   // iter.cpp: eager and lazy iteration, Iterator, Fiber's block protocol
void bindClass(VM& vm);       // class.cpp: Class and Code, reflection, overwrite and reload, require
void bindSet(VM& vm);         // set.cpp: Set, `in`, the Range constants
void bindDebug(VM& vm);       // debug.cpp: the debug singleton and its hooks
void bindStreams(VM& vm);     // stream.cpp: streams, files, stdin/stdout/stderr
void bindSerializer(VM& vm);  // serialize.cpp: Stream's serialize and deserialize
void bindPatterns(VM& vm);    // xpeg.cpp: xpeg and String's pattern methods

}  // namespace xtal::detail
