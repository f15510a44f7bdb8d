// object.h - the object model of the Xtal runtime: every kind of heap
// object a Value can point at, and the accessors that test and cast them.
//
// Memory: every heap object derives from Obj and is linked into one list
// owned by the VM (young ones, then those an earlier collection kept). The
// collector (collector*.cpp) is a generational, incremental tri-colour
// mark-sweep: Obj::mark is its mark, and every store of a Value into an
// existing object goes through VM::writeBarrier. Host Handles count
// references in Obj::hostRefs; such objects are roots.
#pragma once

#include "xtal.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace xtal::detail {

// What an Obj is; each kind is one struct below (Class also for Code).
enum class ObjKind : uint8_t {
    String, Array, Map, Values, Closure, Native, Class, Instance, Cell, NativeObj, Args, Range, Iter, Fiber
};

// The collector's marks: kYoung for an object made since the last
// collection, kGray for one reached whose references are still to be
// traced, and 1 or 2 for black (reached and traced, or kept by an earlier
// collection): VM::gcBlack says which of the two is black, the other is
// white like kYoung. A collection of everything swaps the two.
inline constexpr uint8_t kYoung = 0, kGray = 3;

struct Class;
struct Frame;
struct Obj {
    ObjKind kind;
    uint8_t mark = kYoung;
    uint8_t hostListed = 0;   // in VM::hostRooted
    uint32_t hostRefs = 0;
    Obj* next = nullptr;
    explicit Obj(ObjKind k) : kind(k) {}
    virtual ~Obj() = default;
};

inline Obj* O(Value v) { return static_cast<Obj*>(v.asObject()); }
inline bool isKind(Value v, ObjKind k) { return v.isObject() && O(v)->kind == k; }

struct StrObj : Obj {
    std::string s;
    size_t hash = 0;
    explicit StrObj(std::string x) : Obj(ObjKind::String), s(std::move(x)) { hash = std::hash<std::string>()(s); }
};
struct ArrObj : Obj {
    std::vector<Value> v;
    ArrObj() : Obj(ObjKind::Array) {}
};
struct ValuesObj : Obj {
    std::vector<Value> v;
    ValuesObj() : Obj(ObjKind::Values) {}
};
struct CellObj : Obj {
    Value v;
    CellObj() : Obj(ObjKind::Cell) {}
};

// Map keys: Int != Float, strings by content, everything else by identity.
struct KeyHash {
    size_t operator()(const Value& v) const {
        if (isKind(v, ObjKind::String)) return static_cast<StrObj*>(O(v))->hash;
        return std::hash<uint64_t>()(v.bits);
    }
};
struct KeyEq {
    bool operator()(const Value& a, const Value& b) const {
        if (a.bits == b.bits) return true;
        if (isKind(a, ObjKind::String) && isKind(b, ObjKind::String)) {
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
    MapObj() : Obj(ObjKind::Map) {}

    static size_t hashOf(Value v) {
        if (isKind(v, ObjKind::String)) return static_cast<StrObj*>(O(v))->hash;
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
    ArgsObj() : Obj(ObjKind::Args) {}
};
struct RangeObj : Obj {
    Value left, right;
    int rkind = 0;
    RangeObj() : Obj(ObjKind::Range) {}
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
enum class BuiltinKind : uint8_t { None, Any, Null, Undefined, Bool, Int, Float, String, Array, Map, Values, Fun, Class,
                          Code, Exception, Arguments, Range, Native };

struct Class : Obj {
    std::string name;
    std::vector<Class*> bases;
    std::unordered_map<MemberKey, Member, MemberKeyHash> members;
    std::vector<uint32_t> memberOrder;        // definition order (names) for members()
    std::vector<Class*> mro;                  // linearised ancestry incl. this, without Any
    bool mroValid = false;
    uint32_t mroMark = 0;                     // VM::mro's visit mark
    bool singleton = false;
    bool isFinal = false;
    BuiltinKind bk = BuiltinKind::None;
    ClassSymbol* sym = nullptr;               // native class
    // Instance variables declared in this class body, and their initializers
    // (each a method-like closure evaluated with this = the new instance).
    std::vector<uint32_t> ivarNames;
    std::vector<Value> ivarInits;             // undefined or a Closure
    std::vector<Value> singletonIvars;        // storage when singleton
    std::vector<std::pair<Class*, int>> ivOffsets;   // layout of instances (valid with mro)
    int ivCount = 0;
    Code* ownerCode = nullptr;
    Class() : Obj(ObjKind::Class) {}
};

// Instances are numbered as they are made, so that a walk over them can
// follow that order whatever the collector did to the object lists.
inline uint32_t nextInstanceSerial() {
    static uint32_t made = 0;
    return ++made;
}

struct Instance : Obj {
    Class* cls;
    uint32_t serial = nextInstanceSerial();
    std::vector<Value> iv;     // laid out as cls->ivOffsets says
    // Exception instances: message and backtrace lines.
    Value message = Value::undefined();
    std::vector<std::string> backtrace;
    explicit Instance(Class* c) : Obj(ObjKind::Instance), cls(c) {}
};

struct NativeObjBox : Obj {
    void* p;
    ClassSymbol* sym;
    NativeHooks hooks;
    bool owned;
    NativeObjBox(void* pp, ClassSymbol* s, NativeHooks h, bool o) : Obj(ObjKind::NativeObj), p(pp), sym(s), hooks(h), owned(o) {}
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
    NativeFun() : Obj(ObjKind::Native) {}
};

// What a script function was written as: `fun`, `method` (this is the
// receiver), `|x| ...` (binds its arguments like a multiple definition) or
// `fiber`.
enum class FunKind : uint8_t { Fun, Method, Lambda, Fiber };

struct Closure : Obj {
    FunDef* def;
    Value thisv = Value::undefined();
    Class* owner = nullptr;
    Code* code = nullptr;
    std::vector<CellObj*> up;
    std::string name;
    Closure() : Obj(ObjKind::Closure) {}
};

// The syntax-tree nodes of one file: made in chunks, never moved (the tree
// points at them) and freed with the file. Out of line (loader.cpp), where
// a node is complete.
struct Node;
enum class NodeKind : uint8_t;
class NodeArena {
public:
    NodeArena();
    ~NodeArena();
    NodeArena(NodeArena&& o) noexcept;
    NodeArena& operator=(NodeArena&& o) noexcept;
    Node* make(NodeKind k, int line);
    size_t size() const { return count_; }

private:
    std::vector<std::unique_ptr<Node[]>> chunks_;
    size_t count_ = 0;
};

// A compiled file. It is a singleton class: its members are the file's
// top-level definitions (as slots) plus members added at run time.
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
    NodeArena nodes;
    std::vector<std::string> assertTexts;   // the source of each assert (Node::i)
    std::vector<std::unique_ptr<FunDef>> funs;
    std::vector<std::unique_ptr<ClassDef>> classes;
    int redefine = 0;              // the host's flag
    std::string libName;           // "lib::name" when loaded through lib
    // The line from which the file was not read (0: it was read to its end):
    // the top level met something that cannot begin a statement, or a NUL
    // byte ended the source (ignoredAtNul).
    int ignoredFromLine = 0;
    bool ignoredAtNul = false;
    Code() { singleton = true; bk = BuiltinKind::Code; }
    ~Code() override;   // loader.cpp, where the syntax tree is complete
};

// A single-pass iterator: over a materialised list, or (an Int range's
// each) counting from countAt up to countEnd without a list.
struct IterObj : Obj {
    std::vector<Value> items;
    size_t pos = 0;
    Class* cls = nullptr;   // a subclass of Iterator it is an instance of (permanent), else null
    bool counting = false;
    int64_t countAt = 0, countEnd = 0;
    IterObj() : Obj(ObjKind::Iter) {}
    // The next element into out, or false at the end.
    bool step(Value& out) {
        if (counting) {
            if (countAt >= countEnd) return false;
            out = Value::integer(int32_t(countAt++));
            return true;
        }
        if (pos >= items.size()) return false;
        out = items[pos++];
        return true;
    }
    size_t remaining() const { return counting ? size_t(countEnd - countAt) : items.size() - pos; }
};

// A fiber: a closure run by the machine on a value stack of its own
// (fiber.cpp). While suspended, savedFrame/savedSp say where it yielded
// (its registers and frame records are all there is of it).
enum class FiberState : uint8_t { Fresh, Running, Suspended, Dead };
struct FiberObj : Obj {
    Closure* fn = nullptr;
    // A counting fiber (Int#times) has no closure and no stacks: it yields
    // 0 ... countTo-1 (countAt is the next one) and then ends.
    int32_t countTo = -1;
    int32_t countAt = 0;
    FiberState state = FiberState::Fresh;
    std::vector<Value> vstack;
    struct FramePool* frames = nullptr;   // the machine's frame records on this fiber (owned)
    struct Frame* bottom = nullptr;       // the record of the fiber's function
    struct Frame* savedFrame = nullptr;
    Value* savedSp = nullptr;
    int savedDepth = 0;
    Value transfer = Value::undefined();   // yielded values out
    bool threw = false;
    FiberObj* resumer = nullptr;
    // While it runs: where the resumer's value stack and frames stood (the
    // collector scans them as roots).
    Value* resumerSp = nullptr;
    struct Frame* resumerFrame = nullptr;
    FiberObj() : Obj(ObjKind::Fiber) {}
    ~FiberObj() override;
};

inline StrObj* S(Value v) { return static_cast<StrObj*>(O(v)); }
inline ArrObj* A(Value v) { return static_cast<ArrObj*>(O(v)); }
inline MapObj* M(Value v) { return static_cast<MapObj*>(O(v)); }
inline bool isIter(Value v) { return isKind(v, ObjKind::Iter); }
inline IterObj* It(Value v) { return static_cast<IterObj*>(O(v)); }

}  // namespace xtal::detail
