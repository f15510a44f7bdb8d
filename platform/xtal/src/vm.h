// vm.h - the interpreter state and the operations shared by the parser,
// the evaluator, the standard library and the embedding interface; the
// limits every part keeps to; and intArith, the one computation of the
// Int-by-Int operators that the evaluator's fast paths and VM::binop share.
#pragma once

#include "syntax.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#ifndef UNLIKELY
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#endif
#ifndef LIKELY
#define LIKELY(x) __builtin_expect(!!(x), 1)
#endif

namespace xtal::detail {

// Strings (bytes) and collections (elements) never grow past this; the
// library's kMaxCollect (lib.h) is the same limit.
inline constexpr size_t kMaxGrowth = size_t(1) << 24;

// Script calls nested deeper than this raise "stack overflow: calls nested
// too deeply" (the C stack has a guard of its own). A fiber's smaller stack
// allows kFiberCallDepth of them: its calls start counting at the difference.
inline constexpr int kMaxCallDepth = 600;
inline constexpr int kFiberCallDepth = 400;
// A frame on a fiber has this much room above its registers for the calls
// C++ makes from it (a native's callback runs there; the stack cannot grow
// while C++ frames point into it), and a fiber's stack never passes
// kFiberStackMax values.
inline constexpr size_t kFiberCallOutRoom = 256;
inline constexpr size_t kFiberStackMax = size_t(1) << 15;

// The Int-by-Int operators: the result, or undefined (which no operator on
// Ints gives) where VM::binop has more to do (a division or modulo by zero
// raises; `~` on Ints dispatches to a method). By value, so the callers'
// hot paths take no local's address. Arithmetic wraps around; INT_MIN / -1 is
// INT_MIN and INT_MIN % -1 is 0; shifts take the count modulo 32.
__attribute__((always_inline)) inline Value intArith(int op, int32_t x, int32_t y) {
    switch (op) {
    case OpAdd: return Value::integer(int32_t(uint32_t(x) + uint32_t(y)));
    case OpSub: return Value::integer(int32_t(uint32_t(x) - uint32_t(y)));
    case OpMul: return Value::integer(int32_t(uint32_t(x) * uint32_t(y)));
    // A positive divisor (the usual one) first; -1 would trap on INT_MIN.
    case OpDiv:
        if (y > 0) { return Value::integer(x / y); }
        if (y == 0) return Value();
        return Value::integer(y == -1 ? int32_t(0u - uint32_t(x)) : x / y);
    case OpMod:
        if (y > 0) { return Value::integer(x % y); }
        if (y == 0) return Value();
        return Value::integer(y == -1 ? 0 : x % y);
    case OpAnd: return Value::integer(x & y);
    case OpOr: return Value::integer(x | y);
    case OpXor: return Value::integer(x ^ y);
    case OpShl: return Value::integer(int32_t(uint32_t(x) << (uint32_t(y) & 31)));
    case OpShr: return Value::integer(x >> (uint32_t(y) & 31));
    case OpUshr: return Value::integer(int32_t(uint32_t(x) >> (uint32_t(y) & 31)));
    case OpEq: case OpId: return Value::boolean(x == y);
    case OpNe: case OpNid: return Value::boolean(x != y);
    case OpLt: return Value::boolean(x < y);
    case OpGt: return Value::boolean(x > y);
    case OpLe: return Value::boolean(x <= y);
    case OpGe: return Value::boolean(x >= y);
    default: return Value();
    }
}

// Int and Float operands that are not both Int: the operators on numbers
// that need no check (not / and %, which raise on zero); undefined for the
// others, which VM::binop handles. The machine's inline paths and binop
// share it.
__attribute__((always_inline)) inline Value floatArith(int op, Value a, Value b) {
    if (!a.isNumber() || !b.isNumber()) return Value();
    double x = a.isInt() ? double(a.asInt()) : double(a.asFloat());
    double y = b.isInt() ? double(b.asInt()) : double(b.asFloat());
    switch (op) {
    case OpAdd: return Value::floating(float(x + y));
    case OpSub: return Value::floating(float(x - y));
    case OpMul: return Value::floating(float(x * y));
    case OpEq: return Value::boolean(x == y);
    case OpNe: return Value::boolean(x != y);
    case OpLt: return Value::boolean(x < y);
    case OpGt: return Value::boolean(x > y);
    case OpLe: return Value::boolean(x <= y);
    case OpGe: return Value::boolean(x >= y);
    default: return Value();
    }
}

// Strings order by length first, then byte by byte ("b" < "abc"), in
// every comparison.
inline bool stringLess(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A script exception in flight; the exception object is VM::thrown.
struct ScriptThrow {};


struct Frame {
    Value* base;
    Closure* fn;
    Value thisv;
    int line;
    Frame* prev;
    Code* code;
    // A frame the register machine runs: its proto and, while it calls
    // out, the instruction after the call. `entry`: entered from C++ (the
    // machine returns to its caller when this frame returns).
    Proto* proto = nullptr;
    const Instr* pc = nullptr;
    bool entry = false;
};

// What a block statement steps through (VM::iterPrep).
enum : int32_t { kIterArray, kIterMap, kIterRange, kIterCountDown, kIterFirst, kIterProtocol, kIterList, kIterCounting };

// The machine's frame records of one stack (the main one or a fiber's):
// pushed and popped in call order; a record never moves while in use.
struct FramePool {
    static constexpr size_t kChunk = 32;
    std::vector<std::unique_ptr<Frame[]>> chunks;   // records never move: chunks of kChunk
    Frame* next = nullptr;     // the record push gives, while inside the current chunk
    Frame* chunkBegin = nullptr;
    Frame* chunkEnd = nullptr;
    size_t used = 0;
    std::vector<Handler> handlers;   // the active tries of the stack's frames, innermost last
    __attribute__((always_inline)) Frame* push() {
        if (LIKELY(next != chunkEnd)) {
            ++used;
            return next++;
        }
        return pushSlow();
    }
    __attribute__((always_inline)) void pop() {
        --used;
        if (LIKELY(next != chunkBegin)) --next;
        else settle();
    }
    Frame& at(size_t i) { return chunks[i / kChunk][i % kChunk]; }
    size_t capacity() const { return chunks.size() * kChunk; }
    // Points next at record `used` (after a pop across a chunk or a reset).
    void settle() {
        size_t c = used / kChunk;
        if (c < chunks.size()) {
            chunkBegin = &chunks[c][0];
            next = chunkBegin + used % kChunk;
            chunkEnd = chunkBegin + kChunk;
        } else {
            next = chunkBegin = chunkEnd = nullptr;
        }
    }
    void reset() {
        used = 0;
        handlers.clear();
        settle();
    }

private:
    Frame* pushSlow() {
        if (used / kChunk >= chunks.size()) chunks.emplace_back(new Frame[kChunk]);
        settle();
        ++used;
        return next++;
    }
};

struct VM {
    bool sjis = true;
    Setting setting;

    // symbols
    std::vector<std::string> symNames;
    std::unordered_map<std::string, uint32_t> syms;
    uint32_t intern(std::string_view s) {
        auto it = syms.find(std::string(s));
        if (it != syms.end()) return it->second;
        uint32_t id = uint32_t(symNames.size());
        symNames.emplace_back(s);
        syms.emplace(std::string(s), id);
        return id;
    }
    const std::string& symName(uint32_t s) const { return symNames[s]; }

    // heap
    Obj* objects = nullptr;      // the young objects (the old: oldObjects)
    size_t live = 0;
    size_t sinceGc = 0;
    // Memory made since the last collection, in bytes (an estimate: objects
    // and what they hold; noted where it is made). The light pass weighs it
    // as well as the object count, so a few large objects (a long list, a
    // fiber's stacks) are not garbage it overlooks.
    size_t sinceGcBytes = 0;
    bool gcWanted = false;       // a script's gc()/full_gc(), put off to a safe point
    bool gcFullWanted = false;   // ... and it was full_gc()
    void noteBytes(size_t n) { sinceGcBytes += n; }
    // Running out of memory: the script error "out of memory" (a
    // RuntimeError scripts can catch). A reserve kept from start-up is let go
    // first, so that the error can be made and a catch can run; the
    // collector takes it again. If even that is not enough, the error made
    // at start-up (spareMemoryError) is thrown.
    void* memoryReserve = nullptr;
    Value spareMemoryError = Value::undefined();
    [[noreturn]] void outOfMemory();
    // The interpreter's own memory ran out in the frame of c (a call's
    // catch of std::bad_alloc): the error, this frame's backtrace line, the
    // caller's stack and frame back, and the error thrown on. Out of line, so
    // the call paths keep small frames.
    [[noreturn, gnu::noinline, gnu::cold]] void frameOutOfMemory(Closure* c, int line, Value* callerSp, Frame* callerFrame);
    void keepMemoryReserve();
    template <class T, class... A>
    T* alloc(A&&... a) {
        spendOne();   // making an object is work the step budget counts
        T* o;
        try {
            o = new T(std::forward<A>(a)...);
        } catch (std::bad_alloc&) {
            outOfMemory();
        }
        o->next = objects;
        objects = o;
        ++live;
        ++sinceGc;
        sinceGcBytes += sizeof(T);
        // Never collects here (the caller holds fresh objects unrooted):
        // only asks for a safe point once enough was made.
        if (UNLIKELY(sinceGcBytes >= gcStepAt)) wantSafePoint();
        return o;
    }
    Value newString(std::string s) {
        spendWork(s.size(), 8);
        noteBytes(s.size());
        return Value::object(alloc<StrObj>(std::move(s)));
    }
    std::vector<Value> roots;   // permanent roots (classes, lib, ...)
    // Values natives hold in C++ while they call script (KeepValues,
    // KeepValue below), with the fiber whose frames hold them (null: the
    // main stack's): roots while their fiber runs; while it is suspended
    // the fiber object references them.
    template <class P>
    struct Kept { P p; FiberObj* owner; };
    std::vector<Kept<const std::vector<Value>*>> keptVectors;
    std::vector<Kept<const Value*>> keptValues;
    // Ends a temporary root made with roots.push_back(v). Permanent roots may
    // have been added after it meanwhile (a class bound on first use, a key
    // object), so the last occurrence of v is removed, not simply the back.
    void unroot(Value v) {
        for (size_t i = roots.size(); i-- > 0;)
            if (roots[i].bits == v.bits) { roots.erase(roots.begin() + long(i)); return; }
    }

    // execution
    std::vector<Value> stack;
    Value* sp = nullptr;
    Value* stackEnd = nullptr;
    Frame* frame = nullptr;
    int depth = 0;
    int nativeDepth = 0;
    Value thrown = Value::undefined();
    Value pending = Value::undefined();
    Value nativeRaised = Value::undefined();   // raised by a host entry, thrown when it returns
    uint32_t version = 1;      // bumped on every member change (inline caches)
    int redefine = 0;
    // Step budget (setStepBudget): counted down by step() until it would go
    // below INT64_MIN, so a budget of k steps starts at INT64_MIN + k (the
    // test is the subtraction's overflow flag: one instruction and a branch).
    // Without a budget it starts at INT64_MAX and never gets there; when
    // exhausted it stays at INT64_MIN, so every later step raises again.
    int64_t stepsLeft = INT64_MAX;
    bool budgetSet = false;
    // A safe point is asked for (allocation debt, a script's gc(), the
    // stress mode) by forcing stepsLeft to the edge, so the next step()
    // lands in stepOut, which calls collectAtSafePoint and then goes on
    // with the real budget, kept in stepsKept meanwhile (budgetCounter() is
    // whichever holds it). Work spent by natives (workOut) is no safe point:
    // it keeps the request for the next step(). So an interpreter loop that
    // calls step() only where every live value is in its stacks gets its
    // collections there for the cost of the step counter alone.
    bool gcInterrupt = false;
    int64_t stepsKept = 0;
    int64_t& budgetCounter() { return gcInterrupt ? stepsKept : stepsLeft; }
    void wantSafePoint() {
        if (gcInterrupt) return;
        stepsKept = stepsLeft;
        stepsLeft = INT64_MIN;
        gcInterrupt = true;
    }
    // The interrupt fired after `spent` steps were taken off the edge: the
    // budget comes back with them taken off it; false when that exhausts it.
    bool takeInterrupt();
    void step() {
#if defined(__x86_64__)
        // A decrement in memory and a branch on its overflow flag.
        asm goto("subq $1, %0\n\tjo %l[out]" : "+m"(stepsLeft) : : "cc" : out);
        return;
    out:
        stepOut();
#else
        if (UNLIKELY(__builtin_sub_overflow(stepsLeft, 1, &stepsLeft))) stepOut();
#endif
    }
    void stepOut();
    bool debugEnabled = false;
    // Debug hooks: script functions called at these events while debug mode
    // is on. debugHooksActive (debug mode on and some hook set) is the one
    // flag the interpreter tests; fireDebugHook (lib/debug.cpp) does the rest.
    enum class DebugEvent : uint8_t { Call, Return, Throw, Line, Count };
    Value debugHooks[size_t(DebugEvent::Count)] = {Value::undefined(), Value::undefined(), Value::undefined(), Value::undefined()};
    bool debugHooksActive = false;
    bool debugHookRunning = false;   // no hook fires while one runs
    // Called by the interpreter at event e in the current frame; `payload` is
    // the exception for Throw, the returned value for Return, else undefined.
    void fireDebugHook(DebugEvent e, Value payload);
    Class* classCtx = nullptr;       // class whose body is being evaluated
    NativeFun* curNative = nullptr;  // builtin being called (accessors read it)
    std::vector<std::string> loadPath{"", "."};

    // classes
    Class *cAny, *cNull, *cUndefined, *cBool, *cInt, *cFloat, *cString, *cArray, *cMap, *cValues, *cFun, *cMethod,
        *cClass, *cCode, *cArguments, *cIntRange, *cChRange, *cFloatRange, *cIterator, *cException, *cStandardError, *cRuntimeError,
        *cArgumentError, *cUnsupportedError, *cRedefinedError, *cAccessibilityError, *cCompileError,
        *cAssertionFailed, *cYieldError, *cIOError, *cEOSError, *cLogicError, *cCastError, *cInstanceVariableError;
    Class *lib, *builtin, *global, *debugObj;
    std::unordered_map<std::string, std::string> messages;

    VM();
    void setupBuiltins();

    // classes and members
    Class* newClass(const std::string& name, std::vector<Class*> bases = {}, bool singleton = false);
    const std::vector<Class*>& mro(Class* c);
    Class* classOf(Value v);
    bool isA(Value v, Class* c);
    bool inherits(Class* c, Class* base);
    void checkReceiver(NativeFun* f, Value thisv);
    Member* findMember(Class* c, uint32_t sym, Value key, Class** definer);
    Member* findMemberChain(Class* c, uint32_t sym, Value key, Class** definer);
    Member* findOwn(Class* c, uint32_t sym, Value key);
    std::unordered_map<std::string, Value> keyStrings;   // secondary keys that are strings, one per content
    Value memberKeyOf(Value key);
    bool defineMember(Class* c, uint32_t sym, Value key, Value v, Vis vis = VisPublic, bool force = false);
    Value fetch(Value obj, uint32_t sym, Value key, bool quiet, int line);
    Value codeLookup(Code* code, uint32_t sym, bool* found);
    void defNative(Class* c, const char* name, BuiltinFn fn, int minA = 0, int maxA = -1);
    std::string className(Class* c);

    // calls
    Value call(Value f, Value thisv, const Value* a, int n, const NamedV* named = nullptr, int nn = 0);
    Value callClosure(Closure* c, Value thisv, const Value* a, int n, const NamedV* named, int nn);
    void bindArgs(Closure* c, Value* base, const Value* args, int n, const NamedV* named, int nn);
    Value callSimple(Closure* c, Value thisv, const Value* a, int n);
    Proto* protoOf(Closure* c);
    // The register machine (compile.cpp, run.cpp): a function's proto, and
    // the loop running frame f (set up by the caller, registers from
    // f->base) until it returns.
    Proto* protoFor(FunDef* d, Code* code);
    // From `top` (a fiber resumed where it yielded) or f itself.
    Value execute(Frame* f, Frame* top = nullptr);
    bool growFiberStack(Frame* entry, size_t need);
    Value* roomFor(Frame* entry, Frame* fr, Value* nb, int nregs);
    // The machine's step found the counter at its edge: a safe point (the
    // collection asked for) and the step budget (run.cpp).
    [[gnu::noinline]] void machineStepOut();
    Value callShaped(const CallShape& sh, Value* r, std::vector<NameCache>& names);
    // Block statements (run_iter.cpp): the state of one lies in five
    // registers from st (source or iterator, the hidden iterator
    // variable's value, kind, position, what is left).
    void iterPrep(Value* st);
    // The library's block protocol of Iterator (a list) and Fiber: a block
    // statement steps them in place while these are their members.
    Value listProtocol[2] = {Value::undefined(), Value::undefined()};
    Value fiberProtocol[2] = {Value::undefined(), Value::undefined()};
    bool iterNext(Value* st, Value* out, int np);
    void iterBreak(Value* st);
    bool iterCatch(Value* st, Value exc);
    FramePool mainFrames;
    FramePool* framePool = &mainFrames;
    Value callNative(NativeFun* f, Value thisv, const Value* a, int n, const NamedV* named, int nn);
    Value send(Value obj, uint32_t sym, const Value* a, int n, const NamedV* named = nullptr, int nn = 0,
               bool quiet = false, Value key = Value::undefined(), NameCache* cache = nullptr);
    Value sendTarget(Value obj, uint32_t sym, Value key, bool quiet, NameCache* cache, bool* missing);
    Value instantiate(Class* c, const Value* a, int n, const NamedV* named, int nn);
    Value runCode(Code* c, const Value* a = nullptr, int n = 0);
    Class* callerOwner() const { return frame && frame->fn ? frame->fn->owner : nullptr; }

    // operators (interp.cpp, ops.cpp)
    Value compoundValue(int op, Value cur, Value b, int line);
    bool equals(Value a, Value b);
    bool lessThan(Value a, Value b);
    Value makeClosure(FunDef* def, const std::string& name);
    Value classNew(ClassDef* cd, const std::string& name, Value* r);
    void classEnd(Value* r);
    Value* ivarSlot(Value self, Class* owner, int idx);
    Value binop(int op, Value a, Value b, int line);
    Value unary(int op, Value a);
    Value makeRange(Value a, Value b, int kind);
    bool isInstance(Value a, Value cls);
    bool contains(Value b, Value a);
    Value indexGet(Value o, Value i);
    void indexSet(Value o, Value i, Value x);
    [[noreturn]] void undefinedName(uint32_t sym);

    // values
    std::string toS(Value v);
    std::string toSImpl(Value v);
    bool equalsImpl(Value a, Value b);
    int printNest = 0;
    uint32_t randomState = 1;
    Value stdoutObj, stderrObj;
    FiberObj* curFiber = nullptr;
    // Lowest address the C stack may reach before calls are refused (the
    // main thread's is set at start-up; a fiber sets its own).
    const char* stackLimit = nullptr;
    Class* cFiber = nullptr;
    Class* cLambda = nullptr;   // the class of |...| lambdas, a Fun
    Value resume(FiberObj* f, const Value* a, int n);
    Value yieldValues(Value v);
    void resetFiber(FiberObj* f);
    void unwindFiber(FiberObj* f);
    std::string numToS(Value v);
    Value newArray() { return Value::object(alloc<ArrObj>()); }
    Value newMap() { return Value::object(alloc<MapObj>()); }
    Value newValues(std::vector<Value> v);
    Value newIter(std::vector<Value> items);
    Value newCountingIter(int64_t from, int64_t to);   // yields from ... to-1
    int32_t toInt(Value v);
    float toFlt(Value v);

    // Growing a string or collection of `have` by `add` must stay within
    // kMaxGrowth: else a RuntimeError "string too long" / "... too large".
    // Growth is work too: every 256 elements or bytes spend a step, so that
    // under a step budget a script cannot pile up memory in few steps.
    void checkGrowth(size_t have, size_t add, bool text) {
        if (UNLIKELY(have + add > kMaxGrowth)) tooLarge(text);
        spendWork(add, 8);
        noteBytes(text ? add : add * sizeof(Value));
    }
    // Native work over n elements or bytes spends n >> shift steps, so that
    // a step budget also bounds what one native call may cost.
    void spendWork(size_t n, int shift) {
        if (UNLIKELY(n >> shift) && __builtin_sub_overflow(stepsLeft, int64_t(n >> shift), &stepsLeft)) workOut();
    }
    // One step of work (making an object, converting a value to text).
    void spendOne() { if (UNLIKELY(__builtin_sub_overflow(stepsLeft, 1, &stepsLeft))) workOut(); }
    // Work ran out of budget: raise as stepOut does while a script runs;
    // the host's own conversions and allocations (no frame) go on.
    void workOut();
    [[noreturn]] void tooLarge(bool text);
    void mergeMap(MapObj* m, MapObj* b);

    // errors
    [[noreturn]] void raise(Value exc);
    [[noreturn]] void raiseKey(const std::string& key, std::vector<std::pair<std::string, Value>> params = {});
    [[noreturn]] void raiseMsg(Class* cls, const std::string& msg);
    Value makeException(Class* cls, const std::string& msg);
    Class* keyClass(const std::string& key);
    std::string formatMessage(const std::string& key, const std::vector<std::pair<std::string, Value>>& params);
    std::string exceptionText(Value e);
    std::string valueName(Value v);
    // The frame of c, at `line`, adds its backtrace line to the exception
    // in flight (a step of work for the budget, never refused).
    void traceFrame(Closure* c, int line);

    // loading (loader.cpp)
    Value compileText(const std::string& bytes, const std::string& name);   // throws on error
    Value loadLib(uint32_t sym, bool* found);
    // The bytes of a script file through the filesystem hook, else "XRE1032".
    std::string readScript(const std::string& path);

    // gc (collector.cpp: what each object references and weighs, the
    // roots; collector_incremental.cpp: the collections, their slices, the
    // barrier)
    //
    // Generational: objects a collection keeps stay black (old, in
    // oldObjects) and VM::objects holds the young ones made since. A light
    // collection traces from the roots and from the old objects the barrier
    // noted (gray) and sweeps only the young; a collection of everything
    // (when the old ones have grown by half, or full_gc) swaps the black mark, so
    // every object is white again, marks in slices and sweeps every list.
    // Both end marking with an atomic finish that marks the roots and the
    // value stacks again, so they must run where every live value is in a
    // root or a value stack (a safe point). Slices of marking and sweeping
    // may run anywhere outside an allocation.
    enum class GcPhase : uint8_t { Idle, Mark, Sweep };
    GcPhase gcPhase = GcPhase::Idle;
    bool gcBarrier = false;          // some object is black: the one flag the barrier tests first
    uint8_t gcBlack = 1;             // the mark that is black (1 or 2)
    // The tree-walking evaluator holds values in C++ frames, so a safe
    // point inside a script call is not one: only with this on (a loop
    // whose every live value is in the value stacks) does
    // collectAtSafePoint collect there.
    bool safePointsPrecise = true;
    void setSafePointsPrecise(bool on) {
        safePointsPrecise = on;
        scheduleSafePoint();
    }
    // Set while the register machine stops at a safe point of its own (a
    // backward jump or a call) with no native function below it: only
    // there does collectAtSafePoint collect (natives still hold values in
    // C++ locals).
    bool machineSafePoint = false;
    bool gcDeferred = false;   // a safe point was wanted below a native: asked again when it returns
    bool gcStress = false;           // XTAL_GC_STRESS: collect at every safe point after an allocation
    bool gcSliceTimed = true;        // slices stop after a time limit (off: their work alone bounds them)
    size_t gcStepAt = SIZE_MAX;      // sinceGcBytes at which alloc asks for a safe point
    struct GrayItem { Obj* o; uint32_t from; };   // from: next element of a long vector
    std::vector<GrayItem> gray;
    Obj* oldObjects = nullptr;       // kept by a collection: black
    size_t oldCount = 0, oldBytes = 0;
    size_t oldCountAtFull = 0, oldBytesAtFull = 0;   // what the last full collection kept
    // Objects that host Handles have referred to since the last sweep
    // began: those whose count is not 0 are roots.
    std::vector<Obj*> hostRooted;
    std::vector<Obj*> oldNatives;    // old native objects: traced again by every collection
    std::vector<Obj*> rescan;        // native objects traced by the marking in progress
    // What markings judged, being swept (each list's head is the next to
    // sweep): a light collection's young objects first, then a full one's
    // young and old objects.
    enum SweepSlot { SweepLight, SweepFullYoung, SweepFullOld, SweepSlots };
    Obj* sweepList[SweepSlots] = {nullptr, nullptr, nullptr};
    bool sweepingFull = false;
    bool sweptClass = false;         // a class was freed by the sweep in progress
    size_t sliceObjects = 0, sliceBytes = 0;   // sinceGc/sinceGcBytes at the last slice
    size_t stressAllocs = 0;         // sinceGc at the last stress collection
    uint32_t stressSteps = 0;        // safe points since the stress mode last acted
    uint32_t stressRounds = 0;
    bool stressRoundDue();

    bool isBlack(const Obj* o) const { return o->mark == gcBlack; }
    bool isWhite(const Obj* o) const { return o->mark != gcBlack && o->mark != kGray; }
    // The write barrier: call after storing a Value into an existing heap
    // object (new objects need none until they are stored somewhere). Before
    // the first collection it is one flag test, after it one more test of
    // the container's mark. The form with the stored value shades it when
    // the container is black; the container form re-grays a black container
    // (for changes that move or replace many elements).
    void writeBarrier(Obj* container) {
        if (UNLIKELY(gcBarrier) && isBlack(container)) barrierBack(container);
    }
    void writeBarrier(Obj* container, Value stored) {
        if (UNLIKELY(gcBarrier) && isBlack(container) && stored.isObject()) barrierForward(O(stored));
    }
    // A host Handle now refers to o (its count was raised from 0).
    void handleMade(Obj* o) {
        if (o->hostListed) return;
        o->hostListed = 1;
        hostRooted.push_back(o);
    }
    [[gnu::noinline]] void barrierBack(Obj* container);
    [[gnu::noinline]] void barrierForward(Obj* stored);
    void shade(Obj* o) {
        if (!isWhite(o)) return;
        o->mark = kGray;
        gray.push_back({o, 0});
    }
    void markValue(Value v) { if (v.isObject() && O(v)) shade(O(v)); }
    // Calls f(Obj*) for every object; while a sweep is under way also for
    // the dead it has not freed yet (code that could make one reachable
    // again calls abandonCycle first).
    template <class F>
    void forEachObject(F&& f) {
        for (Obj* list : {objects, oldObjects, sweepList[0], sweepList[1], sweepList[2]})
            for (Obj* o = list; o; o = o->next) f(o);
    }
    // While positive (a reload rewrites objects between script calls), no
    // collection starts.
    int gcPaused = 0;

    // Collects everything unreachable now (a collection in progress is
    // ended first). Only at a safe point.
    void collect();
    // The frame loop's light pass: a slice of the collection in progress,
    // else a light collection or a full one when due. At a safe point (it
    // may finish a marking).
    void lightPass();
    // Where the dispatch loop stops at an instruction boundary with every
    // live value in the value stacks, when stepOut reports an interrupt:
    // the collection a script asked for, a stress collection, or the light
    // pass allocation has paid for. Collects nothing unless
    // safePointsPrecise (a stress run marks and checks there).
    void collectAtSafePoint();
    // Ends the collection in progress without collecting what it found:
    // a marking is dropped (the young and old objects are as before it), a
    // sweep is completed. Afterwards forEachObject may walk every object.
    void abandonCycle();
    // Sets gcStepAt: when alloc next asks for a safe point.
    void scheduleSafePoint();
    // Whether a light collection is due (enough made since the last one),
    // and whether a full one is (the old objects have grown by half).
    bool lightCollectionDue() const;
    bool fullCollectionDue() const;
    // What o holds, in bytes (an estimate).
    static size_t objectBytes(const Obj* o);
    // Shades what o references; the number of references.
    size_t trace(Obj* o);
    void markRoots();
    static Value* stackTop(Value* sp, Frame* frames);
    void markYoung();
    void startFull();
    void startSweep(bool full);
    // Up to `work` units of the collection in progress (also bounded in
    // time); the finish of a full marking only when `mayFinish`.
    void gcSlice(size_t work, bool mayFinish);
    size_t markSome(size_t work);
    void finishMark();
    size_t sweepSome(size_t work);
    void verifyMarks(bool natives);
    void restoreGenerations();

    void writeOut(const std::string& s) {
        if (setting.streams.writeOut) setting.streams.writeOut(s.data(), s.size());
        else fwrite(s.data(), 1, s.size(), stdout);
    }
    void writeErr(const std::string& s) {
        if (setting.streams.writeErr) setting.streams.writeErr(s.data(), s.size());
        else { fflush(stdout); fwrite(s.data(), 1, s.size(), stderr); }
    }
};

// Keeps a value a collector root for as long as it lives.
class TempRoot {
public:
    TempRoot(VM& vm, Value v) : vm_(vm), v_(v) { vm.roots.push_back(v); }
    ~TempRoot() { vm_.unroot(v_); }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

private:
    VM& vm_;
    Value v_;
};

// Registers a vector of values a native holds in C++ while it may call
// script (results gathered so far, the elements it goes through): a root
// while this lives. A fiber suspended inside such a native keeps it
// registered until it is resumed or unwound, so what the native holds
// stays visible. Not copyable; the vector must outlive it.
class KeepValues {
public:
    KeepValues(VM& vm, const std::vector<Value>& v) : vm_(vm), v_(&v) { vm.keptVectors.push_back({v_, vm.curFiber}); }
    ~KeepValues() { release(vm_.keptVectors, v_); }
    KeepValues(const KeepValues&) = delete;
    KeepValues& operator=(const KeepValues&) = delete;

    // Removes the last registration of p (registrations of suspended
    // fibers' natives may lie above it).
    template <class P>
    static void release(std::vector<VM::Kept<P>>& list, P p) {
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].p == p) { list.erase(list.begin() + long(i)); return; }
    }

private:
    VM& vm_;
    const std::vector<Value>* v_;
};

// One value a native holds in C++ across a call into script, likewise
// (the variable, so what it holds when the collector looks is what counts).
class KeepValue {
public:
    KeepValue(VM& vm, const Value& v) : vm_(vm), v_(&v) { vm.keptValues.push_back({v_, vm.curFiber}); }
    ~KeepValue() { KeepValues::release(vm_.keptValues, v_); }
    KeepValue(const KeepValue&) = delete;
    KeepValue& operator=(const KeepValue&) = delete;

private:
    VM& vm_;
    const Value* v_;
};

// The position in array `array` of index k (negative counts from the end;
// with allowEnd, the position after the last element too), else the error
// "XRE1020" (ops.cpp).
size_t arrayPosition(VM& vm, Value array, int32_t k, bool allowEnd);
// The one interpreter (embed.cpp).
VM& vm();
// Compiles source text into `code` (parser.cpp): the error lines, formatted
// "source:line:MESSAGE", empty on success.
std::vector<std::string> compileSource(VM& vm, Code* code, const std::string& src);
// A backtrace line: "file:line: in name".
std::string backtraceLine(const std::string& file, int line, const std::string& name);

}  // namespace xtal::detail
