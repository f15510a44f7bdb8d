// vm.h - the interpreter state and the operations shared by the parser,
// the evaluator, the standard library and the embedding interface.
#pragma once

#include "internal.h"

#include <cstdint>
#include <string_view>

#ifndef UNLIKELY
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#endif

namespace xtal::detail {

// Strings (bytes) and collections (elements) never grow past this; the
// library's kMaxCollect (lib.h) is the same limit.
inline constexpr size_t kMaxGrowth = size_t(1) << 24;

// A script exception in flight; the exception object is VM::thrown.
struct ScriptThrow {};
// Thrown at a suspended fiber's yield to unwind its C++ frames when it is
// reset, halted or collected; only the fiber's entry catches it.
struct FiberUnwind {};

enum Ctl : uint8_t { CNone, CBreak, CContinue, CReturn };

struct IterObj : Obj {   // a single-pass iterator over a materialised list
    std::vector<Value> items;
    size_t pos = 0;
    IterObj() : Obj(OK::Iter) {}
};

// A fiber: a closure run on its own C stack and value stack, suspended at
// each yield (ucontext switching). While suspended, savedFrame/savedSp
// describe its frames for the collector.
enum class FiberState : uint8_t { Fresh, Running, Suspended, Dead };
struct FiberObj : Obj {
    Closure* fn = nullptr;
    FiberState state = FiberState::Fresh;
    void* cstack = nullptr;
    size_t cstackSize = 0;
    void* ctx = nullptr;          // ucontext_t of the fiber
    void* callerCtx = nullptr;    // ucontext_t of whoever resumed it
    std::vector<Value> vstack;
    struct Frame* savedFrame = nullptr;
    Value* savedSp = nullptr;
    int savedDepth = 0;
    Value transfer = Value::undefined();   // resume arguments in, yielded values out
    bool threw = false;
    bool unwinding = false;       // resumed only to unwind its C++ frames (VM::unwindFiber)
    FiberObj* resumer = nullptr;
    const void* callerBottom = nullptr;   // resumer's stack (sanitizer bookkeeping)
    size_t callerSize = 0;
    FiberObj() : Obj(OK::Fiber) {}
    ~FiberObj() override;
};

struct Frame {
    Value* base;
    Closure* fn;
    Value thisv;
    int line;
    Frame* prev;
    Code* code;
    Value args = Value::undefined();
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
    Obj* objects = nullptr;
    size_t live = 0;
    size_t sinceGc = 0;
    bool gcWanted = false;
    template <class T, class... A>
    T* alloc(A&&... a) {
        spendOne();   // making an object is work the step budget counts
        T* o = new T(std::forward<A>(a)...);
        o->next = objects;
        objects = o;
        ++live;
        ++sinceGc;
        return o;
    }
    Value newString(std::string s) {
        spendWork(s.size(), 8);
        return Value::object(alloc<StrObj>(std::move(s)));
    }
    std::vector<Value> roots;   // permanent roots (classes, lib, ...)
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
    Ctl ctl = CNone;
    int ctlSkip = 0;           // labelled break/continue: loops still to leave
    Value retVal = Value::undefined();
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
    // flag the interpreter tests; fireDebugHook (lib_class.cpp) does the rest.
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
    bool defineMember(Class* c, uint32_t sym, Value key, Value v, Vis vis = VisPublic, bool force = false);
    Value fetch(Value obj, uint32_t sym, Value key, bool quiet, int line);
    Value codeLookup(Code* code, uint32_t sym, bool* found);
    void defNative(Class* c, const char* name, BuiltinFn fn, int minA = 0, int maxA = -1);
    std::string className(Class* c);

    // calls
    Value call(Value f, Value thisv, const Value* a, int n, const NamedV* named = nullptr, int nn = 0);
    Value callClosure(Closure* c, Value thisv, const Value* a, int n, const NamedV* named, int nn);
    Value callSimple(Closure* c, Value thisv, const Value* a, int n, bool argsOnTop = false);
    Value callNative(NativeFun* f, Value thisv, const Value* a, int n, const NamedV* named, int nn);
    Value send(Value obj, uint32_t sym, const Value* a, int n, const NamedV* named = nullptr, int nn = 0,
               bool quiet = false, Value key = Value::undefined(), Node* cacheNode = nullptr);
    Value instantiate(Class* c, const Value* a, int n, const NamedV* named, int nn);
    Value runCode(Code* c, const Value* a = nullptr, int n = 0);
    Class* callerOwner() const { return frame && frame->fn ? frame->fn->owner : nullptr; }

    // evaluation
    Value eval(Node* n);
    void exec(Node* n);
    Value evalOps(Node* n);
    Value evalIndex(Node* n);
    Value evalIndexAny(Node* n);
    Value evalSlow(Node* n);
    // Operands that are plain locals or literals are read without dispatch.
    // A comparison of a local with an Int literal or local, evaluated inline.
    // The Int operators that the fused nodes compute inline; false for the
    // rest (and for a modulus that is not positive).
    static __attribute__((always_inline)) bool intOp(int op, uint32_t p, uint32_t q, Value& out) {
        switch (op) {
        case OpAdd: out = Value::integer(int32_t(p + q)); return true;
        case OpSub: out = Value::integer(int32_t(p - q)); return true;
        case OpAnd: out = Value::integer(int32_t(p & q)); return true;
        case OpXor: out = Value::integer(int32_t(p ^ q)); return true;
        case OpOr: out = Value::integer(int32_t(p | q)); return true;
        case OpMod: if (int32_t(q) > 0) { out = Value::integer(int32_t(p) % int32_t(q)); return true; } return false;
        default: return false;
        }
    }
    // BinLI / BinLL over two Ints.
    __attribute__((always_inline)) bool fusedInt(Node* x, Value& out) {
        Value a = frame->base[x->a->i];
        Value b = x->k == NK::BinLI ? x->b->v : frame->base[x->b->i];
        return a.isInt() && b.isInt() && intOp(x->op, uint32_t(a.asInt()), uint32_t(b.asInt()), out);
    }
    bool cond(Node* x) {
        if ((x->k == NK::BinLI || x->k == NK::BinLL) && x->flag) {
            Value a = frame->base[x->a->i];
            Value b = x->k == NK::BinLL ? frame->base[x->b->i] : x->b->v;
            if (a.isInt() && b.isInt()) {
                int32_t p = a.asInt(), q = b.asInt();
                switch (x->op) {
                case OpLt: return p < q;
                case OpGt: return p > q;
                case OpLe: return p <= q;
                case OpGe: return p >= q;
                case OpEq: return p == q;
                case OpNe: return p != q;
                default: break;
                }
            }
        }
        return eval(x).truthy();
    }
    __attribute__((always_inline)) Value ev(Node* x) {
        if (x->k == NK::LocalFast) return frame->base[x->i];
        if (x->k == NK::Lit) return x->v;
        if (x->k == NK::BinLI || x->k == NK::BinLL) {
            Value a = frame->base[x->a->i];
            Value b = x->k == NK::BinLI ? x->b->v : frame->base[x->b->i];
            if (a.isInt() && b.isInt()) {
                uint32_t p = uint32_t(a.asInt()), q = uint32_t(b.asInt());
                switch (x->op) {
                case OpAdd: return Value::integer(int32_t(p + q));
                case OpSub: return Value::integer(int32_t(p - q));
                case OpAnd: return Value::integer(int32_t(p & q));
                case OpXor: return Value::integer(int32_t(p ^ q));
                case OpOr: return Value::integer(int32_t(p | q));
                case OpMod: if (int32_t(q) > 0) return Value::integer(int32_t(p) % int32_t(q)); break;
                default: break;
                }
            }
        }
        if (x->k == NK::Call && x->j == 1) return callFast(x);
        if (x->k >= NK::BinAI && x->k <= NK::Not) return evalOps(x);
        if (x->k == NK::Index) return evalIndex(x);
        return eval(x);
    }
    Value callFast(Node* n);
    Value sendFast(Node* n);
    void execSlow(Node* n);
    void execBlock(Node* n);
    Value binop(int op, Value a, Value b, int line);
    bool equals(Value a, Value b);
    bool lessThan(Value a, Value b);
    void assign(Node* target, Value v);
    void defineTarget(Node* target, Value v);
    Value makeClosure(FunDef* def, const std::string& name);
    Value makeClass(ClassDef* cd, const std::string& name);
    Value* ivarSlot(Value self, Class* owner, int idx);
    void evalArgs(Node* n, std::vector<Value>& args, std::vector<NamedV>& named);
    void blockIter(Node* n);
    void noteCatch();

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
    Value resume(FiberObj* f, const Value* a, int n);
    Value yieldValues(Value v);
    void resetFiber(FiberObj* f);
    void unwindFiber(FiberObj* f);
    std::string numToS(Value v);
    Value newArray() { return Value::object(alloc<ArrObj>()); }
    Value newMap() { return Value::object(alloc<MapObj>()); }
    Value newValues(std::vector<Value> v);
    Value newIter(std::vector<Value> items);
    int32_t toInt(Value v);
    float toFlt(Value v);

    // Growing a string or collection of `have` by `add` must stay within
    // kMaxGrowth: else a RuntimeError "string too long" / "... too large".
    // Growth is work too: every 256 elements or bytes spend a step, so that
    // under a step budget a script cannot pile up memory in few steps.
    void checkGrowth(size_t have, size_t add, bool text) {
        if (UNLIKELY(have + add > kMaxGrowth)) tooLarge(text);
        spendWork(add, 8);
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

    // loading
    Value compileText(const std::string& bytes, const std::string& name);   // throws on error
    Value loadLib(uint32_t sym, bool* found);

    // gc
    void collect();
    void markValue(Value v, std::vector<Obj*>& gray);
    void trace(Obj* o, std::vector<Obj*>& gray);

    void writeOut(const std::string& s) {
        if (setting.streams.writeOut) setting.streams.writeOut(s.data(), s.size());
        else fwrite(s.data(), 1, s.size(), stdout);
    }
    void writeErr(const std::string& s) {
        if (setting.streams.writeErr) setting.streams.writeErr(s.data(), s.size());
        else { fflush(stdout); fwrite(s.data(), 1, s.size(), stderr); }
    }
};

VM& vm();
std::vector<std::string> compileSource(VM& vm, Code* code, const std::string& src);

inline StrObj* S(Value v) { return static_cast<StrObj*>(O(v)); }
inline ArrObj* A(Value v) { return static_cast<ArrObj*>(O(v)); }
inline MapObj* M(Value v) { return static_cast<MapObj*>(O(v)); }
inline bool isIter(Value v) { return isKind(v, OK::Iter); }
inline IterObj* It(Value v) { return static_cast<IterObj*>(O(v)); }

// The Int-by-Int operators that cannot raise, for the evaluator's fast
// paths: true with the result in `out`; false when VM::binop must run (a
// division, a modulo by zero or a negative number, an operator on objects).
inline bool intFastBinop(int op, int32_t x, int32_t y, Value& out) {
    switch (op) {
    case OpAdd: out = Value::integer(int32_t(uint32_t(x) + uint32_t(y))); return true;
    case OpSub: out = Value::integer(int32_t(uint32_t(x) - uint32_t(y))); return true;
    case OpMul: out = Value::integer(int32_t(uint32_t(x) * uint32_t(y))); return true;
    case OpAnd: out = Value::integer(x & y); return true;
    case OpOr: out = Value::integer(x | y); return true;
    case OpXor: out = Value::integer(x ^ y); return true;
    case OpShl: out = Value::integer(int32_t(uint32_t(x) << (uint32_t(y) & 31))); return true;
    case OpShr: out = Value::integer(x >> (uint32_t(y) & 31)); return true;
    case OpMod: if (y <= 0) return false; out = Value::integer(x % y); return true;
    case OpLt: out = Value::boolean(x < y); return true;
    case OpGt: out = Value::boolean(x > y); return true;
    case OpLe: out = Value::boolean(x <= y); return true;
    case OpGe: out = Value::boolean(x >= y); return true;
    case OpEq: out = Value::boolean(x == y); return true;
    case OpNe: out = Value::boolean(x != y); return true;
    default: return false;
    }
}

}  // namespace xtal::detail
