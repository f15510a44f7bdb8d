// internal.h - object model, interpreter state and syntax tree of the Xtal
// runtime. Private to platform/xtal.
//
// Memory: every heap object derives from Obj and is linked into one list
// owned by the VM. The collector is a tracing mark-sweep that runs only at
// safe points where no C++ frame holds an unrooted Value: at gc()/fullGc()
// from the host, and when a script asks for it, deferred until no script is
// running. Host Handles count references in Obj::hostRefs; such objects are
// roots. Each object type lists its references in traceObj().
#pragma once

#include "xtal.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace xtal::detail {

enum class OK : uint8_t {
    String, Array, Map, Values, Closure, Native, Class, Instance, Cell, NativeObj, Args, IntRange, Exc, Iter, Fiber
};

struct Class;
struct Obj {
    OK kind;
    bool marked = false;
    uint32_t hostRefs = 0;
    Obj* next = nullptr;
    explicit Obj(OK k) : kind(k) {}
    virtual ~Obj() = default;
};

inline Obj* O(Value v) { return static_cast<Obj*>(v.asObject()); }
inline bool isKind(Value v, OK k) { return v.isObject() && O(v)->kind == k; }

struct StrObj : Obj {
    std::string s;
    size_t hash = 0;
    explicit StrObj(std::string x) : Obj(OK::String), s(std::move(x)) { hash = std::hash<std::string>()(s); }
};
struct ArrObj : Obj {
    std::vector<Value> v;
    ArrObj() : Obj(OK::Array) {}
};
struct ValuesObj : Obj {
    std::vector<Value> v;
    ValuesObj() : Obj(OK::Values) {}
};
struct CellObj : Obj {
    Value v;
    CellObj() : Obj(OK::Cell) {}
};

// Map keys: Int != Float, strings by content, everything else by identity.
struct KeyHash {
    size_t operator()(const Value& v) const {
        if (isKind(v, OK::String)) return static_cast<StrObj*>(O(v))->hash;
        return std::hash<uint64_t>()(v.bits);
    }
};
struct KeyEq {
    bool operator()(const Value& a, const Value& b) const {
        if (a.bits == b.bits) return true;
        if (isKind(a, OK::String) && isKind(b, OK::String)) {
            auto* x = static_cast<StrObj*>(O(a));
            auto* y = static_cast<StrObj*>(O(b));
            return x->hash == y->hash && x->s == y->s;
        }
        return false;
    }
};
// Insertion-ordered map: entries in order, plus an open-addressing table of
// entry indices (linear probing, power-of-two size, -1 = empty).
struct MapObj : Obj {
    std::vector<std::pair<Value, Value>> entries;
    std::vector<int32_t> table;
    size_t mask = 0;              // table.size() - 1 (kept by rebuild and clear)
    Value defaultValue = Value::undefined();
    MapObj() : Obj(OK::Map) {}

    static size_t hashOf(Value v) {
        if (isKind(v, OK::String)) return static_cast<StrObj*>(O(v))->hash;
        uint64_t x = v.bits;
        x ^= x >> 33; x *= 0xff51afd7ed558ccdULL; x ^= x >> 33;
        return size_t(x);
    }
    // Position in table of key k, or of the empty slot where it would go.
    size_t probe(Value k) const {
        size_t pos = hashOf(k) & mask;
        KeyEq eq;
        for (;;) {
            int32_t i = table[pos];
            if (i < 0 || eq(entries[size_t(i)].first, k)) return pos;
            pos = (pos + 1) & mask;
        }
    }
    void rebuild(size_t cap) {
        table.assign(cap, -1);
        mask = cap - 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            size_t pos = hashOf(entries[i].first) & mask;
            while (table[pos] >= 0) pos = (pos + 1) & mask;
            table[pos] = int32_t(i);
        }
    }
    Value* find(Value k) {
        if (entries.empty()) return nullptr;
        int32_t i = table[probe(k)];
        return i < 0 ? nullptr : &entries[size_t(i)].second;
    }
    // Overwrites the value of a key that is present (the usual update) and
    // returns true; false when the key is new.
    bool update(Value k, Value v) {
        if (table.empty()) return false;
        int32_t i = table[probe(k)];
        if (i < 0) return false;
        entries[size_t(i)].second = v;
        return true;
    }
    void set(Value k, Value v) {
        if (table.empty()) rebuild(8);
        size_t pos = probe(k);
        if (table[pos] >= 0) { entries[size_t(table[pos])].second = v; return; }
        entries.emplace_back(k, v);
        if (entries.size() * 2 > table.size()) rebuild(table.size() * 2);
        else table[pos] = int32_t(entries.size() - 1);
    }
    bool erase(Value k) {
        if (entries.empty()) return false;
        int32_t i = table[probe(k)];
        if (i < 0) return false;
        entries.erase(entries.begin() + i);
        rebuild(table.size());
        return true;
    }
    void clear() { entries.clear(); table.clear(); mask = 0; }
};
struct ArgsObj : Obj {
    std::vector<Value> ordered;
    std::vector<std::pair<Value, Value>> named;   // (String name, value)
    ArgsObj() : Obj(OK::Args) {}
};
struct RangeObj : Obj {
    Value left, right;
    int rkind = 0;
    RangeObj() : Obj(OK::IntRange) {}
};

// Members: the pair (name, secondary key). The secondary key is undefined
// for plain members.
struct MemberKey {
    uint32_t sym;
    uint64_t key;
    bool operator==(const MemberKey& o) const { return sym == o.sym && key == o.key; }
};
struct MemberKeyHash {
    size_t operator()(const MemberKey& k) const { return std::hash<uint64_t>()(k.key * 31 + k.sym); }
};
enum Vis : uint8_t { VisPublic, VisProtected, VisPrivate };
struct Member {
    Value v;
    Vis vis = VisPublic;
};

struct FunDef;
struct ClassDef;
struct Code;

// Builtin type of a class, used for final checks and for the class of
// immediates.
enum class BK : uint8_t { None, Any, Null, Undefined, Bool, Int, Float, String, Array, Map, Values, Fun, Class,
                          Code, Exception, Arguments, Range, Native };

struct Class : Obj {
    std::string name;
    std::vector<Class*> bases;
    std::unordered_map<MemberKey, Member, MemberKeyHash> members;
    std::vector<uint32_t> memberOrder;        // definition order (names) for members()
    std::vector<Class*> mro;                  // linearised ancestry incl. this, without Any
    bool mroValid = false;
    bool singleton = false;
    bool isFinal = false;
    BK bk = BK::None;
    ClassSymbol* sym = nullptr;               // native class
    // Instance variables declared in this class body, and their initializers
    // (each a method-like closure evaluated with this = the new instance).
    std::vector<uint32_t> ivarNames;
    std::vector<Value> ivarInits;             // undefined or a Closure
    std::vector<Value> singletonIvars;        // storage when singleton
    std::vector<std::pair<Class*, int>> ivOffsets;   // layout of instances (valid with mro)
    int ivCount = 0;
    Code* ownerCode = nullptr;
    Class() : Obj(OK::Class) {}
    explicit Class(OK k) : Obj(k) {}
};

struct Instance : Obj {
    Class* cls;
    std::vector<Value> iv;
    // Offset of each ancestor class's instance variables in iv, in mro order.
    // Exception instances: message and backtrace lines.
    Value message = Value::undefined();
    std::vector<std::string> backtrace;
    explicit Instance(Class* c) : Obj(OK::Instance), cls(c) {}
};

struct ExcObj : Obj {   // an instance of an exception class
    Class* cls;
    Value message;
    std::vector<std::string> backtrace;
    std::vector<Value> iv;
    explicit ExcObj(Class* c) : Obj(OK::Exc), cls(c) {}
};

struct NativeObjBox : Obj {
    void* p;
    ClassSymbol* sym;
    NativeHooks hooks;
    bool owned;
    NativeObjBox(void* pp, ClassSymbol* s, NativeHooks h, bool o) : Obj(OK::NativeObj), p(pp), sym(s), hooks(h), owned(o) {}
    ~NativeObjBox() override {
        if (owned) {
            if (hooks.destroy) hooks.destroy(p);
            if (hooks.free) hooks.free(p);
        }
    }
};

struct VM;
struct Frame;
// Internal native: receiver, positional args; named args as (sym, value).
struct NamedV { uint32_t sym; Value v; };
using BuiltinFn = Value (*)(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn);

struct NativeFun : Obj {
    std::string name;
    BuiltinFn fn = nullptr;       // builtin
    int minArgs = 0, maxArgs = -1; // builtin arity (-1 = any)
    bool isMethodLike = true;
    // Set for methods of a class: the receiver must be one of its instances
    // (a method fetched with Cls::name can be called on anything).
    Class* receiverClass = nullptr;
    MethodRecord rec;             // host native (when fn == nullptr)
    std::vector<uint32_t> namedSyms;
    std::vector<Value> namedDefaults;
    Value bound = Value::undefined();   // bound receiver (e.g. iterator helpers)
    Class* ivClass = nullptr;           // generated accessor: class and ivar index
    int ivIndex = -1;
    bool ivSetter = false;
    NativeFun() : Obj(OK::Native) {}
};

enum class FK : uint8_t { Fun, Method, Lambda, Fiber };

struct Closure : Obj {
    FunDef* def;
    Value thisv = Value::undefined();
    Class* owner = nullptr;
    Code* code = nullptr;
    std::vector<CellObj*> up;
    std::string name;
    Closure() : Obj(OK::Closure) {}
};

// A compiled file. It is a singleton class: its members are the file's
// top-level definitions (as slots) plus members added at run time.
struct Node;
struct Code : Class {
    std::string file;
    std::string source;
    std::vector<Value> slots;
    std::vector<uint8_t> slotDefined;
    std::unordered_map<uint32_t, int> slotIndex;
    std::vector<uint32_t> slotNames;
    std::vector<Value> consts;     // literal strings etc. (rooted here)
    std::vector<Value> caches;     // once values and switch tables
    std::vector<Class*> inherits;  // inherit(cls), newest last
    FunDef* top = nullptr;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<FunDef>> funs;
    std::vector<std::unique_ptr<ClassDef>> classes;
    int redefine = 0;              // the host's flag
    std::string libName;           // "lib::name" when loaded through lib
    Code() : Class(OK::Class) { singleton = true; bk = BK::Code; }
};

// ---------------------------------------------------------------------------
// Syntax tree.

enum class NK : uint8_t {
    // expressions
    Lit, This, Callee, Filelocal, Local, LocalFast, LocalCell, BinLI, BinLL,
    BinAI, Binary, And, Or, Not,   // VM::evalOps, in this order (VM::ev tests the range)
    Index,
    Upval, Slot, Global, ClassMember, Ivar,
    ArrayLit, MapLit, ValuesLit, FunLit, ClassLit, Unary, Cond, CatchExpr, Once,
    Call, Send, Fetch, ToArray, ToMap, Range, Is, In, Dofun, Yield, Args, Spread, Named, Lib,
    // statements
    Block, ExprStmt, Define, Assign, OpAssign, Inc, If, While, For, BlockIter, Switch, Break, Continue,
    Return, Throw, Try, Assert, MemberDef, Nop, Stop
};

enum BinOp : uint8_t {
    OpAdd, OpSub, OpCat, OpMul, OpDiv, OpMod, OpAnd, OpOr, OpXor, OpShl, OpShr, OpUshr,
    OpEq, OpNe, OpLt, OpGt, OpLe, OpGe, OpId, OpNid, OpCount
};
enum UnOp : uint8_t { UPos, UNeg, UCom };

struct VarInfo {
    uint32_t sym;
    int slot = -1;          // local slot in its function
    bool captured = false;
    int fnDepth = 0;
    bool isCodeSlot = false;
    bool used = false;
};

struct Node {
    NK k;
    uint8_t op = 0;
    bool flag = false;      // various: ?-forms, isCompare, ...
    bool flag2 = false;
    int line = 0;
    int32_t i = 0;          // slot / index / symbol
    int32_t j = 0;
    Value v = Value::undefined();
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
    Node* d = nullptr;
    std::vector<Node*> list;
    std::vector<Node*> list2;
    FunDef* fn = nullptr;
    ClassDef* cls = nullptr;
    VarInfo* var = nullptr;
    std::string text;       // assert source, labels
    // inline cache for Send
    Class* icClass = nullptr;
    uint32_t icVer = 0;
    Value icVal = Value::undefined();
    Class* icOwner = nullptr;
    Value* slotPtr = nullptr;   // Slot: the file slot it names (slots never move once compiled)
    explicit Node(NK kk, int l) : k(kk), line(l) {}
};

struct Param {
    uint32_t sym;
    Node* def = nullptr;      // default expression, or null
    bool hasDefault = false;
    int slot = 0;
    bool captured = false;
    int ivar = -1;            // method parameter _x: store into ivar index
};

struct FunDef {
    FK kind = FK::Fun;
    std::string name;
    int line = 0;
    std::vector<Param> params;
    bool varargs = false;
    int varargSlot = -1;
    bool varargCaptured = false;
    int nlocals = 0;
    Node* body = nullptr;
    std::vector<std::pair<bool, int>> upvals;   // (fromParentLocal, index)
    std::vector<VarInfo*> vars;
    std::vector<std::unique_ptr<VarInfo>> ownedVars;
    bool isTop = false;
    int nPositionalMin = -1;   // computed on first call
    ClassDef* ivarClass = nullptr;  // class whose ivars the body may use
    bool hasIvarParam = false;
    bool anyParamCaptured = false;
    bool simpleCall = false;      // params are slots 0..n-1, plain (see callSimple)
    int simpleArity = -1;         // params.size() when simpleCall, else -1 (one test at call sites)
};

struct ClassMemberDef {
    uint32_t sym;
    Value key = Value::undefined();
    Node* keyExpr = nullptr;
    Vis vis = VisPublic;
    Node* value = nullptr;        // expression (fun literal for methods)
};
struct ClassDef {
    std::string name;
    bool singleton = false;
    std::vector<Node*> bases;
    std::vector<ClassMemberDef> members;
    std::vector<uint32_t> ivars;
    std::vector<Vis> ivarVis;
    std::vector<Node*> ivarInit;     // FunLit nodes or null
    std::vector<bool> accessor;
    int line = 0;
};

}  // namespace xtal::detail
