// serialize.cpp - stream.serialize(v) and stream.deserialize().
//
// The format: one tag byte per value, then its payload; all numbers are
// big-endian u32 unless noted.
//
//   0 null   1 undefined   2 false   3 true
//   4 Int (4 bytes)   5 Float (4 bytes, IEEE single)
//   6 String: length, bytes
//   7 Array: count, the elements
//   8 Map: count, the key/value pairs, then the default value
//   9 multiple values: count (at least 2), the elements
//  10 back-reference: the index of an object already written
//  11 named object: segment count, then each segment as length + bytes; the
//     first segment is lib, builtin or global, each next one a public member
//     (or a top-level definition of a code object) of the one before
//  12 instance: its class (a value, normally named), then what serial_save
//     returned; restored by serial_load on a new instance
//
// Every object written (tags 6-9, 11, 12) takes the next index, in the order
// of the tags, so back-references keep sharing and cycles. Reading trusts
// nothing: a count larger than the bytes left, an unknown tag, a bad index
// or nesting deeper than kMaxDepth is a RuntimeError; too few bytes is
// "XRE1033"; a name that does not resolve is "XRE1008".
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace xtal::detail {

namespace {

enum Tag : uint8_t { TNull, TUndefined, TFalse, TTrue, TInt, TFloat, TString, TArray, TMap, TValues, TRef, TNamed, TInstance };
constexpr int kMaxDepth = 200;
constexpr uint32_t kMaxPath = 64;

// A class member other than Any's, so that a class can tell it defines one.
bool hasOwnMethod(VM& vm, Class* c, const char* name) {
    Class* def = nullptr;
    return vm.findMember(c, vm.intern(name), Value::undefined(), &def) && def != vm.cAny;
}

struct Writer {
    VM& vm;
    std::string out;
    std::unordered_map<Obj*, uint32_t> seen;
    std::unordered_map<Obj*, std::vector<uint32_t>> names;   // name paths, built on first need
    bool namesBuilt = false;
    int depth = 0;
    // What serial_save methods returned: kept while the rest is written
    // (script runs meanwhile), so that no object in `seen` is freed and its
    // address taken by another.
    std::vector<Value> saved = {};

    void u8(uint8_t b) { out += char(b); }
    void u32(uint32_t v) { for (int i = 3; i >= 0; --i) out += char((v >> (i * 8)) & 0xFF); }
    void bytes(const std::string& s) {
        if (out.size() + s.size() > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "serialize: data too large");
        u32(uint32_t(s.size()));
        out += s;
    }
    void remember(Obj* o) { seen.emplace(o, uint32_t(seen.size())); }

    // Every object reachable by public members from builtin, lib and global
    // (breadth first, so the shortest path wins), except the containers,
    // which are written by value.
    void buildNames() {
        namesBuilt = true;
        std::vector<std::pair<Class*, std::vector<uint32_t>>> queue;
        auto add = [&](Value v, const std::vector<uint32_t>& path) {
            if (!v.isObject()) return;
            Obj* o = O(v);
            if (!o || o->kind == ObjKind::String || o->kind == ObjKind::Array || o->kind == ObjKind::Map || o->kind == ObjKind::Values) return;
            if (!names.emplace(o, path).second) return;
            if (o->kind == ObjKind::Class && path.size() < kMaxPath) queue.emplace_back(static_cast<Class*>(o), path);
        };
        add(Value::object(vm.builtin), {vm.intern("builtin")});
        add(Value::object(vm.lib), {vm.intern("lib")});
        add(Value::object(vm.global), {vm.intern("global")});
        for (size_t i = 0; i < queue.size(); ++i) {
            Class* c = queue[i].first;
            std::vector<uint32_t> path = queue[i].second;
            path.push_back(0);
            for (uint32_t sym : c->memberOrder) {
                Member* m = vm.findOwn(c, sym, Value::undefined());
                if (!m || m->vis != VisPublic) continue;
                path.back() = sym;
                add(m->v, path);
            }
            if (c->bk == BuiltinKind::Code) {
                Code* code = static_cast<Code*>(c);
                for (size_t k = 0; k < code->slots.size() && k < code->slotNames.size(); ++k) {
                    if (!code->slotDefined[k]) continue;
                    path.back() = code->slotNames[k];
                    add(code->slots[k], path);
                }
            }
        }
    }

    bool writeNamed(Obj* o) {
        if (!namesBuilt) buildNames();
        auto it = names.find(o);
        if (it == names.end()) return false;
        remember(o);
        u8(TNamed);
        u32(uint32_t(it->second.size()));
        for (uint32_t sym : it->second) bytes(vm.symName(sym));
        return true;
    }

    void value(Value v) {
        switch (v.tag()) {
        case Value::TagNull: u8(TNull); return;
        case Value::TagUndefined: u8(TUndefined); return;
        case Value::TagFalse: u8(TFalse); return;
        case Value::TagTrue: u8(TTrue); return;
        case Value::TagInt: u8(TInt); u32(uint32_t(v.asInt())); return;
        case Value::TagFloat: u8(TFloat); u32(uint32_t(v.bits)); return;
        default: break;
        }
        Obj* o = O(v);
        auto it = seen.find(o);
        if (it != seen.end()) { u8(TRef); u32(it->second); return; }
        if (out.size() > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "serialize: data too large");
        if (depth >= kMaxDepth) vm.raiseMsg(vm.cRuntimeError, "serialize: value nested too deeply");
        ++depth;
        struct Dec { int& d; ~Dec() { --d; } } dec{depth};
        switch (o->kind) {
        case ObjKind::String: remember(o); u8(TString); bytes(S(v)->s); return;
        case ObjKind::Array: case ObjKind::Values: {
            // A copy: serial_save may change the array while it is written,
            // so the copy is what keeps the elements alive meanwhile.
            std::vector<Value> items = o->kind == ObjKind::Array ? A(v)->v : static_cast<ValuesObj*>(o)->v;
            KeepValues keepItems(vm, items);
            remember(o);
            u8(o->kind == ObjKind::Array ? TArray : TValues);
            u32(uint32_t(items.size()));
            for (Value x : items) value(x);
            return;
        }
        case ObjKind::Map: {
            // Keys and values in turn, copied and kept as the array's are.
            std::vector<Value> pairs;
            pairs.reserve(M(v)->entries.size() * 2 + 1);
            for (auto& [k, x] : M(v)->entries) { pairs.push_back(k); pairs.push_back(x); }
            pairs.push_back(M(v)->defaultValue);
            KeepValues keepPairs(vm, pairs);
            remember(o);
            u8(TMap);
            u32(uint32_t(pairs.size() / 2));
            for (size_t i = 0; i + 1 < pairs.size(); i += 2) { value(pairs[i]); value(pairs[i + 1]); }
            value(pairs.back());
            return;
        }
        case ObjKind::Instance: {
            Class* c = static_cast<Instance*>(o)->cls;
            if (!hasOwnMethod(vm, c, "serial_save")) break;
            remember(o);
            u8(TInstance);
            value(Value::object(c));
            saved.push_back(vm.send(v, vm.intern("serial_save"), nullptr, 0));
            value(saved.back());
            return;
        }
        default: break;
        }
        if (!writeNamed(o)) vm.raiseKey("XRE1008", {{"object", vm.newString(vm.valueName(v))}});
    }
};

struct Reader {
    VM& vm;
    StreamImpl* s;
    std::vector<Value> table;
    int depth = 0;

    [[noreturn]] void bad(const std::string& what) { vm.raiseMsg(vm.cRuntimeError, "deserialize: " + what); }
    uint8_t u8() {
        unsigned char b;
        readExact(vm, s, reinterpret_cast<char*>(&b), 1);
        return b;
    }
    uint32_t u32() {
        unsigned char b[4];
        readExact(vm, s, reinterpret_cast<char*>(b), 4);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    // A count of items of at least `each` bytes: never more than the bytes
    // left (when the stream knows) nor kMaxCollect.
    uint32_t count(uint32_t each) {
        uint32_t c = u32();
        if (c > uint32_t(kMaxCollect)) bad("count too large");
        int64_t rem = s->remaining(vm);
        if (rem >= 0 && uint64_t(c) * each > uint64_t(rem)) bad("count larger than the data left");
        return c;
    }
    std::string bytes() {
        uint32_t n = count(1);
        std::string r;
        if (s->remaining(vm) >= 0) {
            r.resize(n);
            readExact(vm, s, r.data(), n);
            return r;
        }
        // A stream of unknown length: grow with what actually arrives.
        char chunk[4096];
        while (r.size() < n) {
            size_t k = std::min<size_t>(sizeof chunk, n - r.size());
            readExact(vm, s, chunk, k);
            r.append(chunk, k);
        }
        return r;
    }
    size_t slot(Value v) {
        if (table.size() >= size_t(kMaxCollect)) bad("too many objects");
        table.push_back(v);
        return table.size() - 1;
    }

    Value member(Value cur, const std::string& name) {
        if (!isKind(cur, ObjKind::Class)) return Value::undefined();
        Class* c = static_cast<Class*>(O(cur));
        // Only names that exist: deserialize never loads a lib module (the
        // data would otherwise choose which files run).
        auto it = vm.syms.find(name);
        if (it == vm.syms.end()) return Value::undefined();
        uint32_t sym = it->second;
        if (c->bk == BuiltinKind::Code) {
            Code* code = static_cast<Code*>(c);
            auto si = code->slotIndex.find(sym);
            if (si != code->slotIndex.end() && size_t(si->second) < code->slotDefined.size() && code->slotDefined[size_t(si->second)])
                return code->slots[size_t(si->second)];
        }
        Member* m = vm.findOwn(c, sym, Value::undefined());
        if (m && m->vis == VisPublic) return m->v;
        return Value::undefined();
    }

    Value named() {
        uint32_t n = u32();
        if (n == 0 || n > kMaxPath) bad("bad name path");
        std::string path;
        Value cur = Value::undefined();
        for (uint32_t i = 0; i < n; ++i) {
            std::string seg = bytes();
            if (i == 0) {
                cur = seg == "builtin" ? Value::object(vm.builtin) : seg == "lib" ? Value::object(vm.lib)
                    : seg == "global" ? Value::object(vm.global) : Value::undefined();
            } else if (!cur.isUndefined()) {
                cur = member(cur, seg);
            }
            path += (i ? "::" : "") + seg;
        }
        if (cur.isUndefined()) vm.raiseKey("XRE1008", {{"object", vm.newString(path)}});
        return cur;
    }

    // A new instance of c with its instance variables initialised but
    // without initialize: serial_load fills it.
    Value blankInstance(Value cv) {
        Class* c = isKind(cv, ObjKind::Class) ? static_cast<Class*>(O(cv)) : nullptr;
        bool ok = c && !c->singleton && c->bk == BuiltinKind::None && hasOwnMethod(vm, c, "serial_load");
        if (ok)
            for (Class* k : vm.mro(c)) if (k->bk != BuiltinKind::None) ok = false;
        if (!ok) vm.raiseKey("XRE1008", {{"object", vm.newString(vm.valueName(cv))}});
        Instance* in = vm.alloc<Instance>(c);
        const auto& order = vm.mro(c);
        in->iv.assign(size_t(c->ivCount), Value::undefined());
        Value self = Value::object(in);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Class* k = *it;
            int off = 0;
            for (auto& [kk, o] : c->ivOffsets) if (kk == k) off = o;
            for (size_t i = 0; i < k->ivarInits.size(); ++i)
                if (k->ivarInits[i].isObject() && size_t(off) + i < in->iv.size())
                {
                    Value v = vm.callClosure(static_cast<Closure*>(O(k->ivarInits[i])), self, nullptr, 0, nullptr, 0);
                    in->iv[size_t(off) + i] = v;
                    vm.writeBarrier(in, v);
                }
        }
        return self;
    }

    Value value() {
        uint8_t tag = u8();
        if (tag < TString) {
            switch (tag) {
            case TNull: return Value::null();
            case TUndefined: return Value::undefined();
            case TFalse: return Value::boolean(false);
            case TTrue: return Value::boolean(true);
            case TInt: return Value::integer(int32_t(u32()));
            default: return Value::fromBits((uint64_t(Value::TagFloat) << Value::TagShift) | u32());
            }
        }
        if (tag == TRef) {
            uint32_t i = u32();
            if (i >= table.size()) bad("back-reference out of range");
            return table[i];
        }
        if (depth >= kMaxDepth) bad("data nested too deeply");
        ++depth;
        struct Dec { int& d; ~Dec() { --d; } } dec{depth};
        switch (tag) {
        case TString: {
            Value v = vm.newString(bytes());
            slot(v);
            return v;
        }
        case TArray: {
            uint32_t n = count(1);
            Value v = vm.newArray();
            slot(v);
            A(v)->v.reserve(n);
            for (uint32_t i = 0; i < n; ++i) { Value x = value(); A(v)->v.push_back(x); vm.writeBarrier(O(v), x); }
            return v;
        }
        case TMap: {
            uint32_t n = count(2);
            Value v = vm.newMap();
            slot(v);
            for (uint32_t i = 0; i < n; ++i) {
                Value k = value();
                Value x = value();
                M(v)->set(k, x);
                vm.writeBarrier(O(v), k);
                vm.writeBarrier(O(v), x);
            }
            Value def = value();
            M(v)->defaultValue = def;
            vm.writeBarrier(O(v), def);
            return v;
        }
        case TValues: {
            uint32_t n = count(1);
            if (n < 2) bad("multiple values of fewer than two");
            ValuesObj* o = vm.alloc<ValuesObj>();
            Value v = Value::object(o);
            slot(v);
            o->v.reserve(n);
            for (uint32_t i = 0; i < n; ++i) { Value x = value(); o->v.push_back(x); vm.writeBarrier(o, x); }
            if (isKind(o->v.back(), ObjKind::Values)) bad("multiple values ending in multiple values");
            return v;
        }
        case TNamed: {
            Value v = named();
            slot(v);
            return v;
        }
        case TInstance: {
            size_t at = slot(Value::undefined());
            Value self = blankInstance(value());
            table[at] = self;
            Value saved = value();
            vm.send(self, vm.intern("serial_load"), &saved, 1);
            return self;
        }
        default: bad("unknown tag " + std::to_string(tag));
        }
    }
};

}  // namespace

void bindSerializer(VM& vm) {
    Class* cStream = streamBaseClass(vm);
    defFull(vm, cStream, "serialize", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        if (!s->writable()) vm.raiseMsg(vm.cIOError, "this stream cannot be written");
        Writer w{vm, {}, {}, {}, false, 0};
        KeepValues keep(vm, w.saved);
        w.value(a[0]);
        writeBytes(vm, openStream(vm, self, 0), w.out.data(), w.out.size());
        return Value::undefined();
    }, 1, 1);
    defFull(vm, cStream, "deserialize", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        if (!s->readable()) vm.raiseMsg(vm.cIOError, "this stream cannot be read");
        Reader r{vm, s, {}, 0};
        KeepValues keep(vm, r.table);   // serial_load and initializers run script
        return r.value();
    }, 0, 0);
}

}  // namespace xtal::detail
