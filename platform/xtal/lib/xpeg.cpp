// xpeg.cpp - xpeg patterns and the pattern methods of String.
//
// A pattern is a tree of elements run by a small PEG engine over the byte
// string: sequences, ordered choices, greedy repetition that never gives
// characters back, lookahead, character sets and ranges, named captures.
// "One character" is one byte, or two when a Shift-JIS lead byte starts it
// and the VM reads Shift-JIS. Elements are native objects of the class
// lib::builtin::xpeg::Element; a String (a literal) or a ChRange converts to
// an element wherever one is expected.
//
// Bounds: nesting is capped at kMaxDepth (the matcher recurses once per
// level), sequences and choices built pairwise flatten up to kFlatten
// items, and every String operation has a step budget, so no pattern can
// overflow the C stack or run without end.
#include "lib.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace xtal::detail {
namespace {

enum class PK : uint8_t { Lit, Any, Bos, Eos, Bol, Eol, Set, Range, Seq, Alt, Rep, Not, Ahead, Cap };

struct Pat {
    PK k;
    bool nullable = false;          // can match without consuming a character
    int depth = 1;
    std::string text;               // Lit: the bytes; Cap: the name
    std::bitset<256> bytes;         // Set: one-byte members
    std::vector<uint32_t> wide;     // Set: two-byte members (lead << 8 | trail), sorted
    uint32_t lo = 0, hi = 0;        // Range: inclusive character codes
    int32_t min = 0, max = -1;      // Rep: counts (max -1 = no limit)
    std::vector<Value> kids;        // child elements, reported to the collector
    std::vector<const Pat*> sub;    // the same, for the matcher
    explicit Pat(PK kk) : k(kk) {}
};

constexpr int kMaxDepth = 200;
constexpr size_t kFlatten = 64;
constexpr size_t kMaxCaps = size_t(1) << 20;

ClassSymbol gElemSym{"lib::builtin::xpeg::Element", nullptr};
ClassSymbol gExecSym{"lib::builtin::xpeg::Executor", nullptr};

bool isLead(const VM& vm, unsigned char c) { return vm.sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)); }

// --- elements as objects

const NativeHooks kElemHooks = [] {
    NativeHooks h;
    h.destroy = [](void* p) { delete static_cast<Pat*>(p); };
    h.visit = [](void* p, Visitor f, void* ctx) { for (Value v : static_cast<Pat*>(p)->kids) f(v, ctx); };
    return h;
}();

Pat* elemOf(Value v) {
    if (!isKind(v, ObjKind::NativeObj)) return nullptr;
    auto* nb = static_cast<NativeObjBox*>(O(v));
    return nb->sym == &gElemSym ? static_cast<Pat*>(nb->p) : nullptr;
}

Value wrap(VM& vm, std::unique_ptr<Pat> p) {
    Value v = Value::object(vm.alloc<NativeObjBox>(p.get(), &gElemSym, kElemHooks, true));
    p.release();
    return v;
}

// Code of the character at pos (of length len).
uint32_t charCode(const std::string& s, size_t pos, size_t len) {
    return len == 2 ? uint32_t((unsigned char)s[pos]) << 8 | (unsigned char)s[pos + 1] : (unsigned char)s[pos];
}

// Fills a Range from a ChRange, or returns false when v is not one.
bool rangeFrom(VM& vm, Value v, Pat& p) {
    if (!isKind(v, ObjKind::Range)) return false;
    auto* r = static_cast<RangeObj*>(O(v));
    if (!isKind(r->left, ObjKind::String) || !isKind(r->right, ObjKind::String)) return false;
    auto one = [&](const std::string& c, uint32_t& code) {
        size_t len = c.size() == 2 && isLead(vm, (unsigned char)c[0]) ? 2 : 1;
        if (c.size() != len) vm.raiseKey("XRE1023");
        code = charCode(c, 0, len);
    };
    if (r->rkind != 0) vm.raiseKey("XRE1025");
    p.k = PK::Range;
    one(S(r->left)->s, p.lo);
    one(S(r->right)->s, p.hi);
    return true;
}

// The element for v: itself, or a new one for a String or a ChRange.
Value toElem(VM& vm, Value v) {
    if (elemOf(v)) return v;
    if (isKind(v, ObjKind::String)) {
        auto p = std::make_unique<Pat>(PK::Lit);
        p->text = S(v)->s;
        p->nullable = p->text.empty();
        return wrap(vm, std::move(p));
    }
    auto p = std::make_unique<Pat>(PK::Range);
    if (rangeFrom(vm, v, *p)) return wrap(vm, std::move(p));
    vm.raiseKey("XRE1026");
}

// The pattern to run for v, without allocating for a String or a ChRange
// (tmp holds it then).
const Pat* patternOf(VM& vm, Value v, Pat& tmp) {
    if (Pat* p = elemOf(v)) return p;
    if (isKind(v, ObjKind::String)) {
        tmp.k = PK::Lit;
        tmp.text = S(v)->s;
        tmp.nullable = tmp.text.empty();
        return &tmp;
    }
    if (rangeFrom(vm, v, tmp)) return &tmp;
    vm.raiseKey("XRE1026");
}

void addKid(VM& vm, Pat& p, Value e) {
    Pat* k = elemOf(e);
    p.kids.push_back(e);
    p.sub.push_back(k);
    if (k->depth + 1 > p.depth) p.depth = k->depth + 1;
    if (p.depth > kMaxDepth) vm.raiseMsg(vm.cRuntimeError, "xpeg pattern nested too deeply");
}

// a >> b or a | b: the items of a same-kind operand are taken over while
// the result stays small, so a pattern built item by item stays shallow.
Value combine(VM& vm, PK kind, Value a, Value b) {
    Value ea = toElem(vm, a), eb = toElem(vm, b);
    auto p = std::make_unique<Pat>(kind);
    for (Value e : {ea, eb}) {
        Pat* k = elemOf(e);
        if (k->k == kind && k->sub.size() + p->sub.size() + 1 <= kFlatten) {
            for (Value x : k->kids) addKid(vm, *p, x);
        } else {
            addKid(vm, *p, e);
        }
    }
    bool all = true, any = false;
    for (const Pat* k : p->sub) { all = all && k->nullable; any = any || k->nullable; }
    p->nullable = kind == PK::Seq ? all : any;
    return wrap(vm, std::move(p));
}

// e repeated min..max times (max -1 = no limit).
Value repeat(VM& vm, Value e, int32_t min, int32_t max) {
    Value el = toElem(vm, e);
    Pat* k = elemOf(el);
    // An unbounded repetition of something that can match nothing would
    // never end; bounded ones stop at the first empty round.
    if (max < 0 && k->nullable) vm.raiseKey("XRE1034");
    auto p = std::make_unique<Pat>(PK::Rep);
    p->min = min;
    p->max = max;
    addKid(vm, *p, el);
    p->nullable = min == 0 || k->nullable;
    return wrap(vm, std::move(p));
}

// A zero-width wrapper (not, ahead) or a capture around e.
Value wrap1(VM& vm, PK kind, Value e, std::string name = {}) {
    Value el = toElem(vm, e);
    auto p = std::make_unique<Pat>(kind);
    addKid(vm, *p, el);
    p->text = std::move(name);
    p->nullable = kind == PK::Cap ? elemOf(el)->nullable : true;
    return wrap(vm, std::move(p));
}

Value charClass(VM& vm, bool (*in)(int)) {
    auto p = std::make_unique<Pat>(PK::Set);
    for (int c = 0; c < 128; ++c) if (in(c)) p->bytes.set(size_t(c));
    return wrap(vm, std::move(p));
}

Value zeroWidth(VM& vm, PK kind) {
    auto p = std::make_unique<Pat>(kind);
    p->nullable = kind != PK::Any;
    return wrap(vm, std::move(p));
}

[[noreturn]] void badArg(VM& vm, const char* fname, int no, const char* required, Value v) {
    vm.raiseKey("XRE1001", {{"object", vm.newString(std::string("lib::builtin::xpeg::") + fname)}, {"no", Value::integer(no)},
                            {"required", vm.newString(required)}, {"type", vm.newString(vm.className(vm.classOf(v)))}});
}

int32_t intArg(VM& vm, const char* fname, const Value* a, int i) {
    if (!a[i].isInt()) badArg(vm, fname, i + 1, "lib::builtin::Int", a[i]);
    return a[i].asInt();
}

// --- matching

struct Capture { const Pat* p; uint32_t b, e; };

struct Matcher {
    VM& vm;
    const std::string& s;
    bool sjis;
    int64_t budget;
    std::vector<Capture> caps;

    Matcher(VM& v, const std::string& str)
        : vm(v), s(str), sjis(v.sjis), budget((int64_t(1) << 26) + 16 * int64_t(str.size())) {}

    size_t clen(size_t pos) const { return pos + 1 < s.size() && isLead(vm, (unsigned char)s[pos]) ? 2 : 1; }

    bool run(const Pat* p, size_t& pos) {
        if (--budget < 0) vm.raiseMsg(vm.cRuntimeError, "xpeg pattern too complex: matching took too many steps");
        const size_t n = s.size();
        switch (p->k) {
        case PK::Lit:
            if (s.compare(pos, p->text.size(), p->text) != 0) return false;
            pos += p->text.size();
            return true;
        case PK::Any:
            if (pos >= n) return false;
            pos += clen(pos);
            return true;
        case PK::Bos: return pos == 0;
        case PK::Eos: return pos == n;
        case PK::Bol: return pos == 0 || s[pos - 1] == '\n';
        case PK::Eol: return pos == n || s[pos] == '\n' || s[pos] == '\r';
        case PK::Set: {
            if (pos >= n) return false;
            size_t l = clen(pos);
            bool in = l == 1 ? p->bytes[(unsigned char)s[pos]] : std::binary_search(p->wide.begin(), p->wide.end(), charCode(s, pos, 2));
            if (in) pos += l;
            return in;
        }
        case PK::Range: {
            if (pos >= n) return false;
            size_t l = clen(pos);
            uint32_t c = charCode(s, pos, l);
            if (c < p->lo || c > p->hi) return false;
            pos += l;
            return true;
        }
        case PK::Seq: {
            size_t q = pos, mark = caps.size();
            for (const Pat* k : p->sub)
                if (!run(k, q)) { caps.resize(mark); return false; }
            pos = q;
            return true;
        }
        case PK::Alt: {
            size_t mark = caps.size();
            for (const Pat* k : p->sub) {
                size_t q = pos;
                if (run(k, q)) { pos = q; return true; }
                caps.resize(mark);
            }
            return false;
        }
        case PK::Rep: {
            size_t q = pos, mark = caps.size();
            int32_t count = 0;
            while (p->max < 0 || count < p->max) {
                size_t r = q, m = caps.size();
                if (!run(p->sub[0], r)) { caps.resize(m); break; }
                if (r == q) { count = INT32_MAX; break; }   // an empty round: every further one is the same
                ++count;
                q = r;
            }
            if (count < p->min) { caps.resize(mark); return false; }
            pos = q;
            return true;
        }
        case PK::Not:
        case PK::Ahead: {
            size_t q = pos, mark = caps.size();
            bool ok = run(p->sub[0], q);
            caps.resize(mark);   // lookahead captures nothing
            return p->k == PK::Ahead ? ok : !ok;
        }
        case PK::Cap: {
            size_t q = pos;
            if (!run(p->sub[0], q)) return false;
            if (caps.size() >= kMaxCaps) vm.raiseMsg(vm.cRuntimeError, "xpeg: too many captures in one match (too large)");
            caps.push_back(Capture{p, uint32_t(pos), uint32_t(q)});
            pos = q;
            return true;
        }
        }
        return false;
    }

    // The first match starting at a character boundary at or after from.
    bool find(const Pat* p, size_t from, size_t& b, size_t& e) {
        const size_t n = s.size();
        // A leading literal lets the search jump between its occurrences.
        const Pat* first = p->k == PK::Seq && !p->sub.empty() ? p->sub[0] : p;
        const std::string* lit = first->k == PK::Lit && !first->text.empty() ? &first->text : nullptr;
        for (size_t st = from; st <= n;) {
            if (lit) {
                size_t k = s.find(*lit, st);
                if (k == std::string::npos) return false;
                if (!sjis) st = k;
                else while (st < k) st += clen(st);
                if (st != k) continue;
            }
            caps.clear();
            size_t q = st;
            if (--budget < 0) vm.raiseMsg(vm.cRuntimeError, "xpeg pattern too complex: matching took too many steps");
            if (run(p, q)) { b = st; e = q; return true; }
            if (st == n) break;
            st += clen(st);
        }
        return false;
    }

    // Calls f(b, e) for each match, left to right; f returns false to stop.
    // After an empty match the search resumes one character further on.
    template <class F>
    void each(const Pat* p, F f) {
        size_t pos = 0, b = 0, e = 0;
        while (pos <= s.size() && find(p, pos, b, e)) {
            if (!f(b, e)) return;
            if (e > b) pos = e;
            else if (b >= s.size()) return;
            else pos = b + clen(b);
        }
    }
};

// --- the executor: the result of String::match

struct Exec {
    Value subject;
    uint32_t b = 0, e = 0;
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> caps;   // name, span; last one per name
};

const NativeHooks kExecHooks = [] {
    NativeHooks h;
    h.destroy = [](void* p) { delete static_cast<Exec*>(p); };
    h.visit = [](void* p, Visitor f, void* ctx) { f(static_cast<Exec*>(p)->subject, ctx); };
    return h;
}();

Exec& execOf(VM& vm, Value self) {
    if (isKind(self, ObjKind::NativeObj)) {
        auto* nb = static_cast<NativeObjBox*>(O(self));
        if (nb->sym == &gExecSym) return *static_cast<Exec*>(nb->p);
    }
    vm.raiseKey("XRE1001", {{"object", vm.newString("lib::builtin::xpeg::Executor")}, {"no", Value::integer(0)},
                            {"required", vm.newString("lib::builtin::xpeg::Executor")}, {"type", vm.newString(vm.className(vm.classOf(self)))}});
}

Value span(VM& vm, const Exec& x, size_t b, size_t e) { return vm.newString(S(x.subject)->s.substr(b, e - b)); }

Class* nativeClass(VM& vm, ClassSymbol& sym) {
    Class* c = vm.newClass(sym.name);
    c->sym = &sym;
    c->bk = BuiltinKind::Native;
    c->isFinal = true;
    sym.classObject = Value::object(c);
    vm.roots.push_back(sym.classObject);
    return c;
}

// --- String methods

// The receiver's bytes (a String method may be called with another this).
const std::string& subject(VM& vm, Value self) {
    if (!isKind(self, ObjKind::String)) argTypeError(vm, "lib::builtin::String", 0, "lib::builtin::String", self);
    return S(self)->s;
}

// A String method's search: the receiver's bytes, the pattern argument (a
// String or ChRange made an element on the fly) and a matcher over them.
struct PatternSearch {
    const std::string& s;
    Pat tmp{PK::Lit};
    const Pat* p;
    Matcher m;
    PatternSearch(VM& vm, Value self, Value pattern) : s(subject(vm, self)), p(patternOf(vm, pattern, tmp)), m(vm, s) {}
    PatternSearch(const PatternSearch&) = delete;
    PatternSearch& operator=(const PatternSearch&) = delete;
};

void pushCapped(VM& vm, std::vector<Value>& r, Value v) {
    if (int64_t(r.size()) >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "result too large to collect");
    r.push_back(v);
}

Value substitute(VM& vm, Value self, const Value* a, bool all) {
    PatternSearch ps(vm, self, a[0]);
    const std::string& s = ps.s;
    std::string out;
    size_t last = 0;
    ps.m.each(ps.p, [&](size_t b, size_t e) {
        out.append(s, last, b - last);
        if (isKind(a[1], ObjKind::String)) {
            out += S(a[1])->s;
        } else {
            Value match = vm.newString(s.substr(b, e - b));
            out += str(vm, vm.call(a[1], Value::undefined(), &match, 1));
        }
        if (int64_t(out.size()) > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "string too long");
        last = e;
        return all;
    });
    if (last == 0 && out.empty()) return self;
    out.append(s, last, std::string::npos);
    if (int64_t(out.size()) > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "string too long");
    return vm.newString(std::move(out));
}

}  // namespace

void bindPatterns(VM& vm) {
    Class* cElem = nativeClass(vm, gElemSym);
    Class* cExec = nativeClass(vm, gExecSym);
    Class* xpeg = vm.newClass("lib::builtin::xpeg", {}, true);
    vm.roots.push_back(Value::object(xpeg));
    defineBuiltin(vm, "xpeg", Value::object(xpeg));
    auto constant = [&](const char* name, Value v) {
        uint32_t sym = vm.intern(name);
        xpeg->members[MemberKey{sym, Value::undefined().bits}] = Member{v, VisPublic};
        xpeg->memberOrder.push_back(sym);
    };

    // Positions and classes of one character.
    constant("any", zeroWidth(vm, PK::Any));
    constant("bos", zeroWidth(vm, PK::Bos));
    constant("eos", zeroWidth(vm, PK::Eos));
    constant("bol", zeroWidth(vm, PK::Bol));
    constant("eol", zeroWidth(vm, PK::Eol));
    constant("digit", charClass(vm, [](int c) { return c >= '0' && c <= '9'; }));
    constant("lower", charClass(vm, [](int c) { return c >= 'a' && c <= 'z'; }));
    constant("upper", charClass(vm, [](int c) { return c >= 'A' && c <= 'Z'; }));
    constant("alpha", charClass(vm, [](int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }));
    constant("alnum", charClass(vm, [](int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }));
    constant("word", charClass(vm, [](int c) { return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }));
    constant("space", charClass(vm, [](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }));
    constant("ascii", charClass(vm, [](int) { return true; }));

    vm.defNative(xpeg, "set", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::String)) badArg(vm, "set", 1, "lib::builtin::String", a[0]);
        auto p = std::make_unique<Pat>(PK::Set);
        for (const std::string& c : chars(vm, S(a[0])->s)) {
            if (c.size() == 1) p->bytes.set((unsigned char)c[0]);
            else p->wide.push_back(charCode(c, 0, 2));
        }
        std::sort(p->wide.begin(), p->wide.end());
        return wrap(vm, std::move(p));
    }, 1, 1);
    vm.defNative(xpeg, "elem", NF { UNUSED; return toElem(vm, a[0]); }, 1, 1);
    vm.defNative(xpeg, "cap", NF {
        UNUSED;
        if (n != 0 || nn != 1) vm.raiseKey("XRE1027");
        return wrap1(vm, PK::Cap, named[0].v, vm.symName(named[0].sym));
    }, 0, -1);
    vm.defNative(xpeg, "not", NF { UNUSED; return wrap1(vm, PK::Not, a[0]); }, 1, 1);
    vm.defNative(xpeg, "ahead", NF { UNUSED; return wrap1(vm, PK::Ahead, a[0]); }, 1, 1);
    vm.defNative(xpeg, "more0", NF { UNUSED; return repeat(vm, a[0], 0, -1); }, 1, 1);
    vm.defNative(xpeg, "more1", NF { UNUSED; return repeat(vm, a[0], 1, -1); }, 1, 1);
    vm.defNative(xpeg, "opt", NF { UNUSED; return repeat(vm, a[0], 0, 1); }, 1, 1);
    vm.defNative(xpeg, "rep", NF {
        UNUSED;
        int32_t lo = intArg(vm, "rep", a, 1), hi = n > 2 ? intArg(vm, "rep", a, 2) : -1;
        if (lo < 0) badArg(vm, "rep", 2, "a count >= 0", a[1]);
        if (hi < -1 || (hi >= 0 && hi < lo)) badArg(vm, "rep", 3, "-1 or a count >= the minimum", a[2]);
        return repeat(vm, a[0], lo, hi);
    }, 2, 3);

    // Operators of elements; String and ChRange share them (the receiver
    // converts like any other operand).
    auto seq = NF { UNUSED; return combine(vm, PK::Seq, self, a[0]); };
    auto alt = NF { UNUSED; return combine(vm, PK::Alt, self, a[0]); };
    auto mul = NF {
        UNUSED;
        if (!a[0].isInt()) vm.raiseKey("XRE1001", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_mul")}, {"no", Value::integer(1)},
                                                   {"required", vm.newString("lib::builtin::Int")}, {"type", vm.newString(vm.className(vm.classOf(a[0])))}});
        int32_t k = a[0].asInt();
        return k >= 0 ? repeat(vm, self, k, -1) : repeat(vm, self, 0, k == INT32_MIN ? INT32_MAX : -k);
    };
    for (Class* c : {cElem, vm.cString, vm.cChRange}) {
        vm.defNative(c, "op_shr", seq, 1, 1);
        vm.defNative(c, "op_or", alt, 1, 1);
        vm.defNative(c, "op_mul", mul, 1, 1);
    }
    vm.defNative(cElem, "op_com", NF { UNUSED; return wrap1(vm, PK::Not, self); }, 0, 0);

    // The executor: matched text, the text around it, named captures.
    vm.defNative(cExec, "to_s", NF { UNUSED; Exec& x = execOf(vm, self); return span(vm, x, x.b, x.e); }, 0, 0);
    vm.defNative(cExec, "prefix", NF { UNUSED; Exec& x = execOf(vm, self); return span(vm, x, 0, x.b); }, 0, 0);
    vm.defNative(cExec, "suffix", NF { UNUSED; Exec& x = execOf(vm, self); return span(vm, x, x.e, S(x.subject)->s.size()); }, 0, 0);
    vm.defNative(cExec, "op_at", NF {
        UNUSED;
        Exec& x = execOf(vm, self);
        if (a[0].isInt() && a[0].asInt() == 0) return span(vm, x, x.b, x.e);
        if (isKind(a[0], ObjKind::String))
            for (auto& [name, sp] : x.caps)
                if (name == S(a[0])->s) return span(vm, x, sp.first, sp.second);
        return Value::undefined();
    }, 1, 1);
    vm.defNative(cExec, "captures", NF {
        UNUSED;
        Exec& x = execOf(vm, self);
        Value m = vm.newMap();
        for (auto& [name, sp] : x.caps) M(m)->set(vm.newString(name), span(vm, x, sp.first, sp.second));
        return m;
    }, 0, 0);

    // String methods taking a pattern.
    Class* cs = vm.cString;
    vm.defNative(cs, "split", NF {
        UNUSED;
        const std::string& s = subject(vm, self);
        std::vector<Value> r;
        if (isKind(a[0], ObjKind::String) && S(a[0])->s.empty()) {   // "" splits into characters
            for (auto& c : chars(vm, s)) pushCapped(vm, r, vm.newString(c));
            return iterFromList(vm, std::move(r));
        }
        PatternSearch ps(vm, self, a[0]);
        size_t field = 0;
        // Empty matches split only inside a field, never at its start or at the end.
        ps.m.each(ps.p, [&](size_t b, size_t e) {
            if (e == b && (b == field || b >= s.size())) return true;
            pushCapped(vm, r, vm.newString(s.substr(field, b - field)));
            field = e;
            return true;
        });
        pushCapped(vm, r, vm.newString(s.substr(field)));
        return iterFromList(vm, std::move(r));
    }, 1, 1);
    vm.defNative(cs, "scan", NF {
        UNUSED;
        PatternSearch ps(vm, self, a[0]);
        std::vector<Value> r;
        ps.m.each(ps.p, [&](size_t b, size_t e) { pushCapped(vm, r, vm.newString(ps.s.substr(b, e - b))); return true; });
        return iterFromList(vm, std::move(r));
    }, 1, 1);
    vm.defNative(cs, "match", NF {
        UNUSED;
        PatternSearch ps(vm, self, a[0]);
        size_t b = 0, e = 0;
        if (!ps.m.find(ps.p, 0, b, e)) return Value::null();
        auto x = std::make_unique<Exec>();
        x->subject = self;
        x->b = uint32_t(b);
        x->e = uint32_t(e);
        std::unordered_map<std::string_view, size_t> slot;   // name -> index in x->caps
        for (const Capture& c : ps.m.caps) {
            auto [it, fresh] = slot.emplace(c.p->text, x->caps.size());
            if (fresh) x->caps.push_back({c.p->text, {c.b, c.e}});
            else x->caps[it->second].second = {c.b, c.e};
        }
        Value v = Value::object(vm.alloc<NativeObjBox>(x.get(), &gExecSym, kExecHooks, true));
        x.release();
        return v;
    }, 1, 1);
    vm.defNative(cs, "gsub", NF { UNUSED; return substitute(vm, self, a, true); }, 2, 2);
    vm.defNative(cs, "sub", NF { UNUSED; return substitute(vm, self, a, false); }, 2, 2);
}

}  // namespace xtal::detail
