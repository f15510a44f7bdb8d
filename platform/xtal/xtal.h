// xtal.h - the embedding interface of our Xtal runtime.
//
// This is the whole public surface of the interpreter: a host (the engine's
// script host, the command-line runner, the tests) initialises the runtime,
// registers native classes and functions, compiles and runs script files,
// looks up and calls script members, and takes pending script errors.
//
// Threading: the runtime is single-threaded. Every function here, and every
// Handle copy or destruction, must run on the thread that called initialize()
// (the main thread). Nothing is thread-safe.
//
// There is one runtime per process (the engine hosts exactly one); it lives
// from initialize() until process exit and is never shut down.
//
// Values and lifetime
// -------------------
// `Value` is an 8-byte, trivially copyable word: null, undefined, a Bool, an
// Int (int32), a Float (IEEE single), or a reference to a heap object (String,
// Array, Map, function, class, instance, native object, ...). A plain Value
// does NOT keep its object alive. Heap objects are reclaimed by the collector,
// which runs only at safe points: gc(), fullGc(), and inside script execution
// (so any call into script code may collect). An object is kept alive while it
// is reachable from
//   - a Handle (the host's counted reference),
//   - the library (`lib`, `builtin`, registered classes),
//   - a running script frame (arguments of a native entry included),
//   - another live object (including values a script-owned native object
//     reports through its visit callback).
// So: keep a Handle for anything you hold across a call into the runtime;
// raw Values are fine for the duration of a native entry or between two
// runtime calls that do not run script code.
//
// Errors
// ------
// Script exceptions never cross this interface as C++ exceptions. A failing
// operation leaves the exception *pending*; takePendingException() takes and
// clears it. Operations that run script code while an exception is already
// pending first keep the older one (a newer error raised meanwhile replaces
// it only if the older one was taken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xtal {

// ---------------------------------------------------------------------------
// Value: the 8-byte script value.
//
// Encoding: the upper 16 bits are a tag; for immediates the low 32 bits hold
// the payload, for objects the low 48 bits hold the pointer. Tag 0 with a
// non-zero pointer is an object; this keeps object tests a single compare.
struct Value {
    uint64_t bits;

    enum Tag : uint64_t {
        TagObject = 0,
        TagNull = 1,
        TagUndefined = 2,
        TagFalse = 3,
        TagTrue = 4,
        TagInt = 5,
        TagFloat = 6,
    };
    static constexpr int TagShift = 48;
    static constexpr uint64_t PayloadMask = (uint64_t(1) << TagShift) - 1;

    constexpr Value() : bits(uint64_t(TagUndefined) << TagShift) {}
    static constexpr Value fromBits(uint64_t b) { Value v; v.bits = b; return v; }
    static constexpr Value null() { return fromBits(uint64_t(TagNull) << TagShift); }
    static constexpr Value undefined() { return fromBits(uint64_t(TagUndefined) << TagShift); }
    static constexpr Value boolean(bool b) { return fromBits(uint64_t(b ? TagTrue : TagFalse) << TagShift); }
    static constexpr Value integer(int32_t i) { return fromBits((uint64_t(TagInt) << TagShift) | uint32_t(i)); }
    static Value floating(float f) {
        uint32_t u; std::memcpy(&u, &f, 4);
        return fromBits((uint64_t(TagFloat) << TagShift) | u);
    }
    static Value object(void* p) { return fromBits(reinterpret_cast<uintptr_t>(p) & PayloadMask); }

    constexpr uint64_t tag() const { return bits >> TagShift; }
    constexpr bool isNull() const { return tag() == TagNull; }
    constexpr bool isUndefined() const { return tag() == TagUndefined; }
    constexpr bool isBool() const { return tag() == TagTrue || tag() == TagFalse; }
    constexpr bool isInt() const { return tag() == TagInt; }
    constexpr bool isFloat() const { return tag() == TagFloat; }
    // Int inherits Float in the language; isNumber() is true for both.
    constexpr bool isNumber() const { return tag() == TagInt || tag() == TagFloat; }
    constexpr bool isObject() const { return tag() == TagObject; }
    // Only null, undefined and false are false.
    constexpr bool truthy() const { return tag() > TagFalse || tag() == TagObject; }

    constexpr bool asBool() const { return tag() == TagTrue; }
    constexpr int32_t asInt() const { return int32_t(uint32_t(bits)); }
    float asFloat() const { uint32_t u = uint32_t(bits); float f; std::memcpy(&f, &u, 4); return f; }
    // Int or Float as a float (Int converted); 0 for anything else.
    float toFloat() const { return isInt() ? float(asInt()) : isFloat() ? asFloat() : 0.0f; }
    void* asObject() const { return reinterpret_cast<void*>(uintptr_t(bits & PayloadMask)); }

    // Identity (the script's ===, without the Int/Float value comparison).
    constexpr bool operator==(const Value& o) const { return bits == o.bits; }
};
static_assert(sizeof(Value) == 8);

// ---------------------------------------------------------------------------
// Handle: the host's counted reference to a value.
//
// Construction from a Value adds one host reference to its object (nothing for
// immediates); copy adds another; destruction and reassignment release. While
// an object has host references it is a collector root. Main thread only.
class Handle {
public:
    Handle() = default;
    Handle(Value v);                       // counted: retains v's object
    Handle(const Handle& o);
    Handle(Handle&& o) noexcept : v_(o.v_) { o.v_ = Value::undefined(); }
    Handle& operator=(const Handle& o);
    Handle& operator=(Handle&& o) noexcept;
    ~Handle();

    Value get() const { return v_; }
    operator Value() const { return v_; }
    const Value* operator->() const { return &v_; }
    void reset() { *this = Handle(); }

private:
    Value v_ = Value::undefined();
};

// ---------------------------------------------------------------------------
// Set-up.

// Host library for the standard streams. Each callback receives raw bytes
// (Shift-JIS text). Defaults write to the process's stdout/stderr.
struct StdStreamLib {
    std::function<void(const char* data, size_t size)> writeOut;
    std::function<void(const char* data, size_t size)> writeErr;
    std::function<void()> flushOut;
    // The script's stdin: reads at most `size` bytes into data and returns
    // how many (0 at the end). Empty: stdin is always at its end.
    std::function<size_t(char* data, size_t size)> readIn;
};

// An open file of the host (what FilesystemLib::openFile returns): bytes
// read and written at a position. Destruction closes it.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual size_t read(char* data, size_t size) = 0;   // bytes read, fewer at the end
    virtual bool write(const char* data, size_t size) = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t tell() = 0;
    virtual uint64_t size() = 0;
    virtual bool flush() = 0;
};

// Host library for the file system: how compileFile() and `load` read a
// script file. readFile returns false when the file cannot be read. The
// default reads the path with the C library.
struct FilesystemLib {
    std::function<bool(const std::string& path, std::string& bytes)> readFile;
    // The file streams of scripts (FileStream, open, filesystem). An empty
    // hook refuses every request ("XRE1032"). openFile opens `path` for
    // reading ('r'), writing from empty ('w') or appending ('a'), always as
    // bytes; null when it cannot. listEntries fills the names in a directory
    // (without "." and ".."); false when it cannot be listed.
    std::function<std::unique_ptr<FileHandle>(const std::string& path, char mode)> openFile;
    std::function<bool(const std::string& path, std::vector<std::string>& names)> listEntries;
    std::function<bool(const std::string& path)> isDirectory;
};

// Host library for threads. The runtime itself never starts threads (the
// language's Thread class is compiled out, as in the scripts' original
// runtime); the field exists so a host can hand its library over.
struct ThreadLib {
    void* host = nullptr;
};

// Character code of script text. Only Shift-JIS (lead bytes 0x81-0x9F and
// 0xE0-0xFC start a 2-byte character) and plain single-byte text exist.
enum class ChCode { ShiftJIS, SingleByte };

struct Setting {
    StdStreamLib streams;
    FilesystemLib filesystem;
    ThreadLib threads;
    ChCode chcode = ChCode::ShiftJIS;
};

// The default setting: process streams, C-library files, Shift-JIS.
Setting defaultSetting();

// Initialise the runtime. Call once before anything else; later calls only
// replace the host libraries.
void initialize(const Setting& setting = defaultSetting());
bool isInitialized();

// Install a message table (key -> text). Each text is a format string with
// named parameters "%(name)s" and should begin with "KEY:". Entries are
// merged into the current table (same key: replaced).
void installMessages(std::span<const std::pair<std::string, std::string>> table);
// Install the runtime's own Japanese (Shift-JIS) table for every XCE/XRE key.
void installJapaneseMessages();

// ---------------------------------------------------------------------------
// Values.

Handle str(std::string_view bytes);   // a new String (byte string, copied)
bool isString(Value v);
// The bytes of a String (empty for anything else). The view is valid while
// the String object lives.
std::string_view stringView(Value v);

// to integer: Int as is, Float truncated (out of range -> INT32_MIN), Bool 1/0,
// String parsed by the script's `to_i`, everything else 0.
int32_t toInteger(Value v);
// to text: the script's `to_s` of the value (called dynamically, so user
// classes' to_s runs). An error inside to_s is left pending; the result is
// then the empty string.
std::string toText(Value v);

Handle newArray();
bool isArray(Value v);
void arrayPushBack(Value array, Value v);
size_t arraySize(Value array);              // 0 for a non-Array
Value arrayAt(Value array, size_t index);   // undefined when out of range

Handle newMap();
bool isMap(Value v);
void mapSet(Value map, Value key, Value v);
Value mapGet(Value map, Value key);         // undefined when absent
size_t mapSize(Value map);

// ---------------------------------------------------------------------------
// The library object and member definition.

// `lib`: where scripts find the engine's classes and functions.
Value lib();
// `builtin`: the standard library object.
Value builtin();

// Define `name` as a member of `target` (lib, a class, a code object).
// If the member exists and the current call is not running under a code
// object with the redefinition flag, raises "XRE1011" (pending) and returns
// false; otherwise replaces it.
bool defineMember(Value target, std::string_view name, Value v);

// ---------------------------------------------------------------------------
// Native classes and functions.

// A process-wide record for one script-visible native class. `name` is the
// class's script name; `bind` (may be null) defines its methods and is run
// exactly once, when the class object is first requested. The record must
// outlive the runtime (make it a static).
struct ClassSymbol {
    const char* name;
    void (*bind)(Value classObject);
    Value classObject = Value::undefined();   // filled by classOf(); do not touch
};

// The class object of `sym`, created (and bound) on first request. It is a
// collector root for the life of the runtime.
Value classOf(ClassSymbol& sym);

// Declared class of one parameter (or of the receiver) of a native entry.
struct ParamClass {
    enum Kind : uint8_t { Any, Int, Float, Bool, String, Array, Map, Fun, Native };
    Kind kind = Any;
    ClassSymbol* native = nullptr;   // for Kind::Native
    constexpr ParamClass() = default;
    constexpr ParamClass(Kind k) : kind(k) {}
    constexpr ParamClass(ClassSymbol& s) : kind(Native), native(&s) {}
};

// What a native entry receives. `self` is the receiver (for a function
// defined in lib: lib), `args` the positional arguments after the count check,
// named parameters filled in from their names or defaults. Declared Float
// arguments arrive as Float (an Int converted), declared Bool as Bool (by
// truth), every other declared class unchanged. The values are valid for the
// duration of the call.
struct NativeCall {
    Value self;
    const Value* args;
    int argc;
    void* data;                       // MethodRecord::data
    Value arg(int i) const { return i < argc ? args[i] : Value::undefined(); }
};

// A native entry returns its result (undefined for "no result"). To raise a
// script exception it calls raise()/raiseKey() and returns anything; the
// runtime unwinds when the entry returns.
using NativeEntry = Value (*)(NativeCall& call);

// The most parameters a native entry can take.
inline constexpr int kMaxNativeParams = 32;

struct MethodRecord {
    NativeEntry entry = nullptr;
    // Receiver first, then one per parameter. Missing entries mean Any.
    std::vector<ParamClass> classes;
    int paramCount = 0;   // 0 to kMaxNativeParams
    void* data = nullptr;
};

// Define a native method (target is a class) or function (target is lib or
// any object) named `name`. The argument check runs before the entry:
// wrong class "XRE1001"; wrong count "XRE1005".."XRE1007". Returns the
// function object (kept alive by its owner), or undefined when the
// definition raised "XRE1011", or when the record's paramCount is outside
// 0 to kMaxNativeParams (an ArgumentError is pending then, nothing defined).
Value defineNative(Value target, std::string_view name, const MethodRecord& record);

// Declare trailing parameters of a native function named, in parameter
// order, each with its default value. After k calls the last k parameters
// are named (the first call names the first of them, and so on); callers may
// then omit them, pass them by name, or by position.
void declareNamed(Value nativeFunction, std::string_view name, Value defaultValue);

// What a function made by defineNative declares, for hosts that check or
// document what they registered: its record's parameter count and declared
// classes (receiver first, missing entries meaning Any), and its named
// parameters in declaration order with their defaults. False, with `out`
// unchanged, for any other value.
struct NativeSignature {
    int paramCount = 0;
    std::vector<ParamClass> classes;
    std::vector<std::pair<std::string, Value>> named;
};
bool nativeSignature(Value nativeFunction, NativeSignature& out);

// ---------------------------------------------------------------------------
// Native objects.

// A non-owning reference to a host object, typed with its class: scripts can
// call the class's methods on it; the runtime neither counts nor frees the
// pointee, which must outlive every script use. (The box itself is a small
// runtime object; boxing the same pointer twice gives two equal-by-identity
// references only if the host caches the Handle.)
Handle nativeRef(void* pointer, ClassSymbol& cls);

// Callbacks of a script-owned native object. When the collector finds the
// object unreachable it calls destroy(p) (run destructors; may be null) and
// then free(p) (release memory; may be null when the memory needs no release).
// visit(p, visitor, ctx) must call visitor(v, ctx) for every Value the object
// holds, so the collector sees them (and cycles through them). Values stored
// in a native object should be plain Values reported by visit, not Handles
// (a Handle is a root and would keep a cycle alive forever).
using Visitor = void (*)(Value v, void* ctx);
struct NativeHooks {
    void (*destroy)(void* p) = nullptr;
    void (*free)(void* p) = nullptr;
    void (*visit)(void* p, Visitor visitor, void* ctx) = nullptr;
};

// Hand a host-allocated object to the runtime, which owns it from now on.
Handle adoptNative(void* pointer, ClassSymbol& cls, const NativeHooks& hooks);

// Convenience: new T(args...) owned by the runtime (destroy = delete).
template <class T, class... A>
Handle makeNative(ClassSymbol& cls, void (*visit)(void*, Visitor, void*), A&&... args) {
    NativeHooks h;
    h.destroy = [](void* p) { delete static_cast<T*>(p); };
    h.visit = visit;
    return adoptNative(new T(std::forward<A>(args)...), cls, h);
}

// The host pointer of a native reference or script-owned native object, or
// null when v is neither (or, with `cls`, not of that class or a subclass).
void* nativePointer(Value v, ClassSymbol* cls = nullptr);
bool isNativeObject(Value v);

// ---------------------------------------------------------------------------
// Loading and running.

// Compile a file read through the file-system library: source text, or
// compiled byte code when it begins with "xtal". Returns the code object, or
// null with the error pending (a CompileError "XRE1016", "XRE1032" when the
// file cannot be read, "XRE1009" for corrupt byte code).
Handle compileFile(std::string_view path);
// The same over bytes in memory. `sourceName` is used in messages and
// backtraces (empty by default).
Handle compile(std::string_view bytes, std::string_view sourceName = "");

// The warning for a file the compiler did not read to its end, which the
// language allows without an error: at the top level something that cannot
// begin a statement (a stray byte, a closing bracket, ...) or a NUL byte
// ends the file there. "warning: <file>:<line>: the rest of the file is
// ignored (<why>)", or "" when the whole file was read. Hosts print it.
std::string compileWarning(Value code);

// Serialize a code object to our byte code: the compiled program without its
// source (begins with "xtal" and the format version 3, ends with a
// checksum). Returns false for a non-code value.
bool writeByteCode(Value code, std::string& out);

bool isCode(Value v);
// Run the code object's top level; the result is dropped, an error is left
// pending.
void runTopLevel(Value code);
// The per-code redefinition flag: while a code object with the flag is
// running (its whole dynamic extent), defining an existing member replaces
// it instead of raising "XRE1011".
void setRedefinable(Value code, bool enable);

// Reloads a file: runs newCode under the redefinition flag, merges its
// top-level names into oldCode (a class defined in both is updated in place,
// so live instances get the new methods and instance variables, then each
// receives `reloaded`) and moves the new program into oldCode. newCode is
// left holding the old program. False, with the error pending, on failure.
bool reloadCode(Value oldCode, Value newCode);

// ---------------------------------------------------------------------------
// Lookup and calls.

// Member `name` of `obj`, found as the script's `obj::?name` for class-like
// objects (code objects, classes, lib) and as the method lookup of `obj.?name`
// for instances. Undefined when absent; a null receiver has no members.
Value member(Value obj, std::string_view name);

struct NamedArg {
    std::string_view name;
    Value value;
};

// Call `callee` (function, method, class, callable object) with arguments.
// The result is returned (undefined when the call raised; the exception is
// pending). Calling undefined raises "XRE1015".
Handle call(Value callee, std::span<const Value> args = {}, std::span<const NamedArg> named = {});
Handle call(Value callee, std::initializer_list<Value> args);
// obj.name(args): a method call with `this` = obj.
Handle callMethod(Value obj, std::string_view name, std::span<const Value> args = {},
                  std::span<const NamedArg> named = {});

// Exceptions.
// Take and clear the pending exception; undefined when none. A thrown null,
// undefined or false counts as none.
Handle takePendingException();
bool hasPendingException();
// Raise a script exception: a value that is not an Exception is wrapped as
// RuntimeError(value.to_s). Inside a native entry the exception is thrown
// into the calling script when the entry returns (the first raise of the
// entry wins; an older pending error is left alone); outside any entry it
// becomes the pending exception.
void raise(Value exception);
// Raise the error of key `key` ("XRE1020", ...) with its class and message
// (formatted from the message table with the named parameters).
void raiseKey(std::string_view key, std::initializer_list<std::pair<std::string_view, Value>> params = {});
// An exception's to_s: "<class name>: <message>\n" then one line per
// backtrace entry, "\t<file>:<line>: in <name>" each followed by "\n" except
// the last.
std::string exceptionText(Value exception);

// ---------------------------------------------------------------------------
// Collection.

// A light pass (call once per frame): a bounded slice of collection work
// (well under a millisecond), done only when enough was made since the last
// collection or one is under way. Inside script code the request is
// deferred to the end of the host call.
void gc();
// Collect everything unreachable, cycles included.
void fullGc();
// Number of live heap objects (for tests).
size_t liveObjectCount();

// ---------------------------------------------------------------------------
// Step budget.

// Limits how long scripts may run: while a budget is set, every script call,
// every loop iteration and every fiber resume spends one step. When the
// budget runs out, a RuntimeError "step budget exhausted" is raised, and it
// stays exhausted (every further step raises again) until this is called
// again. 0 (the default) or a negative count means unlimited.
void setStepBudget(int64_t steps);

// The error stream: print a value's text (to_s) on standard error, no line
// break added.
void printError(Value v);
// Write bytes to the runtime's standard output stream.
void printOut(std::string_view bytes);

}  // namespace xtal
