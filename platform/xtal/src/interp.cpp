// interp.cpp - the interpreter's object work: classes and member lookup,
// conversion of values to text, errors and backtraces, the general calls
// (closures, natives with their argument checks, instantiation, code
// objects), closures and classes made from their definitions, and the
// operators. Script exceptions travel as the C++ exception ScriptThrow (the
// object is VM::thrown) from C++ code; the machine (run.cpp) catches them at
// its own tries.
#include "vm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xtal::detail {

// ---------------------------------------------------------------------------
// Classes and members

Class* VM::newClass(const std::string& name, std::vector<Class*> bases, bool singleton) {
    Class* c = alloc<Class>();
    c->name = name;
    c->bases = std::move(bases);
    c->singleton = singleton;
    return c;
}

const std::vector<Class*>& VM::mro(Class* c) {
    if (c->mroValid) return c->mro;
    // c, then each base's own order, a class kept at its first place: a
    // depth-first walk over the bases, the last listed first, visiting each
    // class once. The bases' orders are not built for it, so a long chain of
    // classes costs in proportion to what is asked, not to its square.
    static uint32_t epoch = 0;
    ++epoch;
    c->mro.clear();
    std::vector<Class*> pending{c};
    while (!pending.empty()) {
        Class* k = pending.back();
        pending.pop_back();
        if (k->mroMark == epoch) continue;
        k->mroMark = epoch;
        c->mro.push_back(k);
        // The last listed base wins a name conflict, so it is searched
        // first: pushed last, it is taken next.
        for (Class* b : k->bases)
            if (b->mroMark != epoch) pending.push_back(b);
    }
    // Instance variables are laid out in the order the bases are listed,
    // each base's as in its own layout, so a base inherited later adds its
    // variables at the end: the same walk with the bases taken left to
    // right, each class placed once.
    ++epoch;
    c->ivOffsets.clear();
    int off = 0;
    pending.assign(1, c);
    while (!pending.empty()) {
        Class* k = pending.back();
        pending.pop_back();
        if (k->mroMark == epoch) continue;
        k->mroMark = epoch;
        c->ivOffsets.emplace_back(k, off);
        off += int(k->ivarNames.size());
        for (auto b = k->bases.rbegin(); b != k->bases.rend(); ++b)
            if ((*b)->mroMark != epoch) pending.push_back(*b);
    }
    c->ivCount = off;
    c->mroValid = true;
    return c->mro;
}

bool VM::inherits(Class* c, Class* base) {
    if (c == base || base == cAny) return true;
    for (Class* k : mro(c)) if (k == base) return true;
    return false;
}

Class* VM::classOf(Value v) {
    switch (v.tag()) {
    case Value::TagNull: return cNull;
    case Value::TagUndefined: return cUndefined;
    case Value::TagTrue: case Value::TagFalse: return cBool;
    case Value::TagInt: return cInt;
    case Value::TagFloat: return cFloat;
    default: break;
    }
    Obj* o = O(v);
    switch (o->kind) {
    case ObjKind::String: return cString;
    case ObjKind::Array: return cArray;
    case ObjKind::Map: return cMap;
    case ObjKind::Values: return cValues;
    case ObjKind::Closure: {
        FunKind k = static_cast<Closure*>(o)->def->kind;
        return k == FunKind::Method ? cMethod : k == FunKind::Lambda ? cLambda : cFun;
    }
    case ObjKind::Native: return cFun;
    case ObjKind::Class: { Class* c = static_cast<Class*>(o); return c->singleton ? c : cClass; }
    case ObjKind::Instance: return static_cast<Instance*>(o)->cls;
    case ObjKind::NativeObj: {
        auto* nb = static_cast<NativeObjBox*>(o);
        return nb->sym->classObject.isObject() ? static_cast<Class*>(O(nb->sym->classObject)) : cAny;
    }
    case ObjKind::Args: return cArguments;
    case ObjKind::Range: {
        auto* r = static_cast<RangeObj*>(o);
        if (isKind(r->left, ObjKind::String)) return cChRange;
        return r->left.isInt() && r->right.isInt() ? cIntRange : cFloatRange;
    }
    case ObjKind::Iter: { Class* k = static_cast<IterObj*>(o)->cls; return k ? k : cIterator; }
    case ObjKind::Fiber: return cFiber;
    default: return cAny;
    }
}

bool VM::isA(Value v, Class* c) {
    Class* k = classOf(v);
    if (k == c || c == cAny) return true;
    if (k->singleton && k->bk == BuiltinKind::Code) return c == cCode || c == cClass;
    return inherits(k, c);
}

Member* VM::findOwn(Class* c, uint32_t sym, Value key) {
    if (UNLIKELY(isKind(key, ObjKind::String))) {
        // A string key no member was defined with matches nothing.
        auto k = keyStrings.find(S(key)->s);
        if (k == keyStrings.end()) return nullptr;
        key = k->second;
    }
    auto it = c->members.find(MemberKey{sym, key.bits});
    return it == c->members.end() ? nullptr : &it->second;
}

Member* VM::findMember(Class* c, uint32_t sym, Value key, Class** definer) {
    if (key.isObject() && O(key)->kind == ObjKind::Class) {
        Class* kc = static_cast<Class*>(O(key));
        std::vector<Class*> keys = mro(kc);
        keys.push_back(cAny);
        for (Class* k : keys) {
            Value kv = Value::object(k);
            for (Class* x : mro(c)) if (Member* m = findOwn(x, sym, kv)) { if (definer) *definer = x; return m; }
            if (Member* m = findOwn(cAny, sym, kv)) { if (definer) *definer = cAny; return m; }
        }
        return nullptr;
    }
    for (Class* x : mro(c))
        if (Member* m = findOwn(x, sym, key)) { if (definer) *definer = x; return m; }
    if (c != cAny)
        if (Member* m = findOwn(cAny, sym, key)) { if (definer) *definer = cAny; return m; }
    return nullptr;
}

// Lookup through a code object: its slots and members, inherited classes,
// builtin (and global), then Code, Class and Any.
Value VM::codeLookup(Code* code, uint32_t sym, bool* found) {
    *found = true;
    auto it = code->slotIndex.find(sym);
    if (it != code->slotIndex.end()) return code->slots[size_t(it->second)];
    if (Member* m = findOwn(code, sym, Value::undefined())) return m->v;
    for (auto i = code->inherits.rbegin(); i != code->inherits.rend(); ++i) {
        Class* k = *i;
        if (k->bk == BuiltinKind::Code) {
            bool f = false;
            Value v = codeLookup(static_cast<Code*>(k), sym, &f);
            if (f) return v;
            continue;
        }
        if (Member* m = findMember(k, sym, Value::undefined(), nullptr)) return m->v;
    }
    if (Member* m = findOwn(builtin, sym, Value::undefined())) return m->v;
    if (Member* m = findOwn(global, sym, Value::undefined())) return m->v;
    for (Class* k : {cCode, cClass, cAny})
        if (Member* m = findOwn(k, sym, Value::undefined())) return m->v;
    *found = false;
    return Value::undefined();
}

// Secondary keys match by value, like map keys: a string key stands for
// the one string of its content kept in keyStrings (rooted), so a member
// defined with n#"k" is found with any other "k".
Value VM::memberKeyOf(Value key) {
    if (!isKind(key, ObjKind::String)) return key;
    auto k = keyStrings.find(S(key)->s);
    if (k != keyStrings.end()) return k->second;
    keyStrings.emplace(S(key)->s, key);
    roots.push_back(key);
    return key;
}

bool VM::defineMember(Class* c, uint32_t sym, Value key, Value v, Vis vis, bool force) {
    ++version;
    key = memberKeyOf(key);
    if (c->bk == BuiltinKind::Code && key.isUndefined()) {
        Code* code = static_cast<Code*>(c);
        auto it = code->slotIndex.find(sym);
        if (it != code->slotIndex.end()) {
            if (!force && redefine == 0 && code->slotDefined[size_t(it->second)])
                raiseKey("XRE1011", {{"object", newString(className(c))}, {"name", newString(symName(sym))}});
            code->slots[size_t(it->second)] = v;
            code->slotDefined[size_t(it->second)] = 1;
            writeBarrier(code, v);
            return true;
        }
    }
    MemberKey k{sym, key.bits};
    auto it = c->members.find(k);
    if (it != c->members.end()) {
        if (!force && redefine == 0 && c != global)
            raiseKey("XRE1011", {{"object", newString(className(c))}, {"name", newString(symName(sym))}});
        it->second.v = v;
        it->second.vis = vis;
        writeBarrier(c, v);
        return true;
    }
    c->members.emplace(k, Member{v, vis});
    writeBarrier(c, v);
    c->memberOrder.push_back(sym);
    if (key.isObject()) roots.push_back(key);
    return true;
}

std::string VM::className(Class* c) {
    if (c->bk == BuiltinKind::Code) {
        Code* code = static_cast<Code*>(c);
        return code->libName.empty() ? "filelocal" : code->libName;
    }
    return c->name;
}

// C::name (fetch without calling).
Value VM::fetch(Value obj, uint32_t sym, Value key, bool quiet, int line) {
    (void)line;
    if (obj.isObject() && O(obj)->kind == ObjKind::Class) {
        Class* c = static_cast<Class*>(O(obj));
        if (c->bk == BuiltinKind::Code && key.isUndefined()) {
            bool found = false;
            Value v = codeLookup(static_cast<Code*>(c), sym, &found);
            if (found) return v;
        } else {
            if (Member* m = findMember(c, sym, key, nullptr)) return m->v;
            if (c == lib && key.isUndefined()) {
                bool found = false;
                Value v = loadLib(sym, &found);
                if (found) return v;
            }
            if (c == builtin)
                if (Member* m = findOwn(global, sym, key)) return m->v;
        }
        if (quiet) return Value::undefined();
        raiseKey("XRE1015", {{"object", newString(className(c) + "::" + symName(sym))}});
    }
    if (quiet) return Value::undefined();
    raiseKey("XRE1015", {{"object", newString(className(classOf(obj)) + "::" + symName(sym))}});
}

void VM::defNative(Class* c, const char* name, BuiltinFn fn, int minA, int maxA) {
    NativeFun* f = alloc<NativeFun>();
    f->name = name;
    f->fn = fn;
    f->minArgs = minA;
    f->maxArgs = maxA;
    // Constructors (`new`) are called on the class itself.
    if (!c->singleton && c != cAny && std::strcmp(name, "new") != 0) f->receiverClass = c;
    c->members[MemberKey{intern(name), Value::undefined().bits}] = Member{Value::object(f), VisPublic};
    writeBarrier(c, Value::object(f));
    c->memberOrder.push_back(intern(name));
}

// ---------------------------------------------------------------------------
// Values

Value VM::newValues(std::vector<Value> v) {
    if (v.empty()) return Value::undefined();
    if (v.size() == 1) return v[0];
    // Values nest rightwards: a trailing Values is flattened.
    while (isKind(v.back(), ObjKind::Values)) {
        Value last = v.back();
        v.pop_back();
        auto& inner = static_cast<ValuesObj*>(O(last))->v;
        v.insert(v.end(), inner.begin(), inner.end());
    }
    ValuesObj* o = alloc<ValuesObj>();
    o->v = std::move(v);
    return Value::object(o);
}

Value VM::newIter(std::vector<Value> items) {
    noteBytes(items.size() * sizeof(Value));
    IterObj* it = alloc<IterObj>();
    it->items = std::move(items);
    return Value::object(it);
}

Value VM::newCountingIter(int64_t from, int64_t to) {
    IterObj* it = alloc<IterObj>();
    it->counting = true;
    it->countAt = from;
    it->countEnd = to > from ? to : from;
    return Value::object(it);
}

int32_t VM::toInt(Value v) {
    if (v.isInt()) return v.asInt();
    if (v.isFloat()) {
        float f = v.asFloat();
        if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
        return int32_t(f);
    }
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (isKind(v, ObjKind::String)) {
        const std::string& s = S(v)->s;
        size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
        uint32_t acc = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) acc = acc * 10u + uint32_t(s[i] - '0');
        return int32_t(neg ? 0u - acc : acc);
    }
    return 0;
}

float VM::toFlt(Value v) {
    if (v.isFloat()) return v.asFloat();
    if (v.isInt()) return float(v.asInt());
    if (isKind(v, ObjKind::String)) {
        // Parsed properly (the old runtime folded the fraction digits in
        // reverse order).
        return std::strtof(S(v)->s.c_str(), nullptr);
    }
    return 0;
}

std::string VM::numToS(Value v) {
    char buf[64];
    if (v.isInt()) { std::snprintf(buf, sizeof buf, "%d", v.asInt()); return buf; }
    std::snprintf(buf, sizeof buf, "%g", double(v.asFloat()));
    return buf;
}

std::string VM::valueName(Value v) {
    if (v.isObject()) {
        Obj* o = O(v);
        if (o->kind == ObjKind::Class) return className(static_cast<Class*>(o));
        if (o->kind == ObjKind::Closure) {
            Closure* c = static_cast<Closure*>(o);
            if (!c->name.empty()) return c->name;
            return (c->code ? c->code->file : std::string()) + "(" + std::to_string(c->def->line) + ")";
        }
        if (o->kind == ObjKind::Native) return static_cast<NativeFun*>(o)->name;
        if (o->kind == ObjKind::Fiber) {
            Closure* fn = static_cast<FiberObj*>(o)->fn;
            return fn ? valueName(Value::object(fn)) : "lib::builtin::Int::times";
        }
    }
    return toS(v);
}

std::string VM::toS(Value v) {
    spendOne();   // containers convert each element: work the budget counts
    if (!v.isObject()) return toSImpl(v);
    // Containers may hold themselves: bound the nesting instead of the C++ stack.
    if (++printNest > 200) { printNest = 0; raiseMsg(cRuntimeError, "value nested too deeply to convert to text"); }
    struct Dec { int& d; ~Dec() { if (d > 0) --d; } } dec{printNest};
    return toSImpl(v);
}

std::string VM::toSImpl(Value v) {
    switch (v.tag()) {
    case Value::TagNull: return "null";
    case Value::TagUndefined: return "undefined";
    case Value::TagTrue: return "true";
    case Value::TagFalse: return "false";
    case Value::TagInt: case Value::TagFloat: return numToS(v);
    default: break;
    }
    Obj* o = O(v);
    switch (o->kind) {
    case ObjKind::String: return S(v)->s;
    case ObjKind::Array: {
        std::string r = "[";
        auto& a = A(v)->v;
        for (size_t i = 0; i < a.size(); ++i) { if (i) r += ", "; r += toS(a[i]); }
        return r + "]";
    }
    case ObjKind::Values: {
        std::string r = "(";
        auto& a = static_cast<ValuesObj*>(o)->v;
        for (size_t i = 0; i < a.size(); ++i) { if (i) r += ", "; r += toS(a[i]); }
        return r + ")";
    }
    case ObjKind::Map: {
        auto& e = M(v)->entries;
        if (e.empty()) return "[:]";
        std::string r = "[";
        for (size_t i = 0; i < e.size(); ++i) { if (i) r += ", "; r += toS(e[i].first) + ":" + toS(e[i].second); }
        return r + "]";
    }
    case ObjKind::Args: {
        auto* a = static_cast<ArgsObj*>(o);
        std::string r = "(";
        bool first = true;
        for (size_t i = 0; i < a->ordered.size(); ++i) { if (!first) r += ", "; first = false; r += std::to_string(i) + ":" + toS(a->ordered[i]); }
        for (auto& [k, x] : a->named) { if (!first) r += ", "; first = false; r += toS(k) + ":" + toS(x); }
        return r + ")";
    }
    case ObjKind::Class: return "<" + className(static_cast<Class*>(o)) + ">";
    case ObjKind::Closure: case ObjKind::Native: case ObjKind::Fiber: return "<" + valueName(v) + ">";
    case ObjKind::Instance: case ObjKind::NativeObj: {
        Class* c = classOf(v);
        Class* def = nullptr;
        Member* m = findMember(c, intern("to_s"), Value::undefined(), &def);
        if (m && def != cAny) {
            Value r = call(m->v, v, nullptr, 0);
            return isKind(r, ObjKind::String) ? S(r)->s : toS(r);
        }
        if (o->kind == ObjKind::Instance && inherits(c, cException)) return exceptionText(v);
        return "<(instance of " + className(c) + ")>";
    }
    // Ranges and iterators have no to_s of their own.
    case ObjKind::Range: case ObjKind::Iter: return "<(instance of " + className(classOf(v)) + ")>";
    default: return "<?>";
    }
}

// ---------------------------------------------------------------------------
// Errors

Class* VM::keyClass(const std::string& key) {
    if (key.rfind("XCE", 0) == 0) return cCompileError;
    static const std::unordered_map<std::string, int> table = {
        {"XRE1001", 1}, {"XRE1005", 1}, {"XRE1006", 1}, {"XRE1007", 1}, {"XRE1036", 1},
        {"XRE1002", 2}, {"XRE1016", 2}, {"XRE1010", 2},
        {"XRE1011", 3}, {"XRE1012", 4}, {"XRE1015", 5}, {"XRE1021", 5}, {"XRE1017", 6}, {"XRE1033", 7}};
    auto it = table.find(key);
    if (it == table.end()) return cRuntimeError;
    switch (it->second) {
    case 1: return cArgumentError;
    case 2: return cCompileError;
    case 3: return cRedefinedError;
    case 4: return cYieldError;
    case 5: return cUnsupportedError;
    case 6: return cAccessibilityError;
    case 7: return cEOSError;
    }
    return cRuntimeError;
}

std::string VM::formatMessage(const std::string& key, const std::vector<std::pair<std::string, Value>>& params) {
    auto it = messages.find(key);
    if (it == messages.end()) return key;
    const std::string& f = it->second;
    std::string r;
    for (size_t i = 0; i < f.size(); ++i) {
        unsigned char c = (unsigned char)f[i];
        if (sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < f.size()) {
            r += f[i]; r += f[i + 1]; ++i; continue;
        }
        if (c == '%' && i + 1 < f.size() && f[i + 1] == '%') { r += '%'; ++i; continue; }
        if (c == '%' && i + 1 < f.size() && f[i + 1] == '(') {
            size_t close = f.find(')', i);
            if (close != std::string::npos && close + 1 < f.size()) {
                std::string name = f.substr(i + 2, close - i - 2);
                std::string val = "undefined";
                for (auto& [k, v] : params) if (k == name) val = toS(v);
                r += val;
                i = close + 1;   // skip the conversion letter
                continue;
            }
        }
        r += f[i];
    }
    return r;
}

Value VM::makeException(Class* cls, const std::string& msg) {
    Instance* in = alloc<Instance>(cls);
    in->iv.resize(size_t(mro(cls).empty() ? 0 : cls->ivCount));
    in->message = newString(msg);
    return Value::object(in);
}

void VM::raise(Value exc) {
    if (UNLIKELY(debugHooksActive)) {
        // Not for errors raised while the hook itself runs (an exhausted
        // step budget would raise again at each call of the hook).
        static bool firing = false;
        if (!firing && frame) {
            firing = true;
            try {
                fireDebugHook(DebugEvent::Throw, exc);
            } catch (...) {
                firing = false;
                throw;
            }
            firing = false;
        }
    }
    thrown = exc;
    throw ScriptThrow{};
}
namespace {
constexpr size_t kMemoryReserve = size_t(4) << 20;
}

void VM::keepMemoryReserve() {
    if (!memoryReserve) memoryReserve = std::malloc(kMemoryReserve);
}

void VM::outOfMemory() {
    std::free(memoryReserve);
    memoryReserve = nullptr;
    // Making the error may itself run out of memory; that nested failure
    // must not try again (it would recurse until the stack is gone), so it
    // takes the error made at start-up.
    static bool making = false;
    Value e;
    if (!making) {
        making = true;
        try {
            e = makeException(cRuntimeError, "out of memory");
        } catch (...) {
        }
        making = false;
    }
    if (e.isUndefined() || !e.isObject()) {
        e = spareMemoryError;
        static_cast<Instance*>(O(e))->backtrace.clear();
    }
    // Thrown without the Throw hook: no script code runs on the way out.
    thrown = e;
    throw ScriptThrow{};
}

void VM::frameOutOfMemory(Closure* c, int line, Value* callerSp, Frame* callerFrame) {
    try {
        outOfMemory();
    } catch (ScriptThrow&) {
    }
    traceFrame(c, line);
    sp = callerSp;
    frame = callerFrame;
    --depth;
    throw ScriptThrow{};
}

void VM::raiseMsg(Class* cls, const std::string& msg) { raise(makeException(cls, msg)); }
void VM::raiseKey(const std::string& key, std::vector<std::pair<std::string, Value>> params) {
    raise(makeException(keyClass(key), formatMessage(key, params)));
}

std::string backtraceLine(const std::string& file, int line, const std::string& name) {
    return file + ":" + std::to_string(line) + ": in " + name;
}

void VM::traceFrame(Closure* c, int line) {
    // The line is work the budget counts, spent without raising (the frame
    // is being unwound).
    if (budgetSet) {
        int64_t& left = budgetCounter();
        left = left > INT64_MIN + 16 ? left - 16 : INT64_MIN;
    }
    if (!isKind(thrown, ObjKind::Instance)) return;
    std::string name = c->def->isTop ? "toplevel" : valueName(Value::object(c));
    auto& trace = static_cast<Instance*>(O(thrown))->backtrace;
    trace.push_back(backtraceLine(c->code ? c->code->file : "", line, name));
    noteBytes(sizeof(std::string) + trace.back().size());
}

std::string VM::exceptionText(Value e) {
    if (!(isKind(e, ObjKind::Instance))) return toS(e);
    Instance* in = static_cast<Instance*>(O(e));
    std::string r = className(in->cls) + ": " + toS(in->message) + "\n";
    for (size_t i = 0; i < in->backtrace.size(); ++i) {
        if (i) r += "\n";
        r += "\t" + in->backtrace[i];
    }
    return r;
}

// ---------------------------------------------------------------------------
// Calls

void VM::tooLarge(bool text) { raiseMsg(cRuntimeError, text ? "string too long" : "collection too large"); }

// Adds b's entries to m, refusing to grow m past kMaxGrowth (b may be m).
void VM::mergeMap(MapObj* m, MapObj* b) {
    writeBarrier(m);   // before the stores: nothing below reaches a safe point, and a raise leaves some made
    for (size_t i = 0; i < b->entries.size(); ++i) {
        auto e = b->entries[i];
        m->set(e.first, e.second);
        if (m->entries.size() > kMaxGrowth) { m->entries.pop_back(); m->rebuild(m->table.size()); tooLarge(false); }
    }
}

// The budget ran out (or, with no budget, the counter did after 2^64 steps:
// start again). stepsLeft stays at INT64_MIN so the next step raises too.
void VM::workOut() {
    // Natives spend work in the middle of what they do, which is no safe
    // point: an interrupt waits for the next step().
    if (gcInterrupt && takeInterrupt()) { wantSafePoint(); return; }
    if (!frame) { stepsLeft = budgetSet ? INT64_MIN : INT64_MAX; return; }
    stepOut();
}

bool VM::takeInterrupt() {
    uint64_t spent = uint64_t(INT64_MIN) - uint64_t(stepsLeft);   // taken off the edge, wrapping
    gcInterrupt = false;
    stepsLeft = stepsKept;
    return !__builtin_sub_overflow(stepsLeft, int64_t(spent), &stepsLeft);
}

// A step found the budget at its edge: a safe point was asked for (the
// collector runs, and the budget may still be exhausted too), or the
// budget ran out.
void VM::stepOut() {
    if (gcInterrupt) {
        bool left = takeInterrupt();
        collectAtSafePoint();
        if (left) return;
    }
    if (!budgetSet) { stepsLeft = INT64_MAX; return; }
    stepsLeft = INT64_MIN;
    // Making the error spends steps too (an allocation): that must not
    // raise again while this one is being made.
    static bool raising = false;
    if (raising) return;
    raising = true;
    Value e;
    try {
        e = makeException(cRuntimeError, "step budget exhausted");
    } catch (...) {
        raising = false;
        stepsLeft = INT64_MIN;
        throw;
    }
    raising = false;
    stepsLeft = INT64_MIN;
    raise(e);
}

static void argCountError(VM& vm, const std::string& name, int min, int max, int n) {
    if (max == 0) vm.raiseKey("XRE1007", {{"object", vm.newString(name)}, {"value", Value::integer(n)}});
    if (max < 0) vm.raiseKey("XRE1005", {{"object", vm.newString(name)}, {"min", Value::integer(min)}, {"value", Value::integer(n)}});
    vm.raiseKey("XRE1006", {{"object", vm.newString(name)}, {"min", Value::integer(min)}, {"max", Value::integer(max)},
                            {"value", Value::integer(n)}});
}

Value VM::call(Value f, Value thisv, const Value* a, int n, const NamedV* named, int nn) {
    if (f.isObject()) {
        Obj* o = O(f);
        switch (o->kind) {
        case ObjKind::Closure: return callClosure(static_cast<Closure*>(o), thisv, a, n, named, nn);
        case ObjKind::Native: return callNative(static_cast<NativeFun*>(o), thisv, a, n, named, nn);
        case ObjKind::Class: {
            Class* c = static_cast<Class*>(o);
            if (c->bk == BuiltinKind::Code) return runCode(static_cast<Code*>(c), a, n);
            return instantiate(c, a, n, named, nn);
        }
        case ObjKind::Fiber: return resume(static_cast<FiberObj*>(o), a, n);
        case ObjKind::String: {
            Value fmt = findMember(cString, intern("op_call"), Value::undefined(), nullptr)->v;
            return callNative(static_cast<NativeFun*>(O(fmt)), f, a, n, named, nn);
        }
        default: break;
        }
        Class* c = classOf(f);
        if (Member* m = findMember(c, intern("op_call"), Value::undefined(), nullptr))
            return call(m->v, f, a, n, named, nn);
        raiseKey("XRE1015", {{"object", newString(className(c) + "::op_call")}});
    }
    if (f.isUndefined()) raiseKey("XRE1015", {{"object", newString("undefined")}});
    raiseKey("XRE1015", {{"object", newString(className(classOf(f)) + "::op_call")}});
}

namespace {
struct StackGuard {
    VM& vm;
    Value* sp;
    Frame* frame;
    int depth;
    explicit StackGuard(VM& v) : vm(v), sp(v.sp), frame(v.frame), depth(v.depth) {}
    void restore() { vm.sp = sp; vm.frame = frame; vm.depth = depth; }
};
}

[[noreturn, gnu::noinline, gnu::cold]] static void tooDeep(VM& vm) {
    vm.raiseMsg(vm.cRuntimeError, "stack overflow: calls nested too deeply");
}

// The proto of c's function, compiled on first use.
Proto* VM::protoOf(Closure* c) {
    FunDef* d = c->def;
    if (LIKELY(d->proto)) return d->proto.get();
    if (Proto* p = protoFor(d, c->code)) return p;
    raiseMsg(cRuntimeError, "function too large to compile: " + valueName(Value::object(c)));
}

// The common call from C++: exactly the positional parameters, none
// captured, no varargs or instance-variable parameters
// (FunDef::simpleCall). The arguments lie below sp; the new frame starts
// at sp.
Value VM::callSimple(Closure* c, Value thisv, const Value* args, int n) {
    FunDef* d = c->def;
    step();
    Proto* proto = protoOf(c);
    int nl = proto->nregs;
    if (UNLIKELY(depth >= kMaxCallDepth || uintptr_t(__builtin_frame_address(0)) < uintptr_t(stackLimit) || sp + nl + 8 >= stackEnd))
        tooDeep(*this);
    Value* savedSp = sp;
    Value* base = sp;
    for (int i = 0; i < n; ++i) base[i] = args[i];
    for (int i = n; i < nl; ++i) base[i] = Value::undefined();
    sp = base + nl;
    Frame fr{base, c, d->kind == FunKind::Method ? thisv : c->thisv, d->line, frame, c->code};
    fr.proto = proto;
    frame = &fr;
    ++depth;
    Value result;
    try {
        if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Call, Value::undefined());
        result = execute(&fr);
        if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Return, result);
    } catch (ScriptThrow&) {
        traceFrame(c, fr.line);
        sp = savedSp;
        frame = fr.prev;
        --depth;
        throw;
    } catch (std::bad_alloc&) {
        frameOutOfMemory(c, fr.line, savedSp, fr.prev);
    }
    sp = savedSp;
    frame = fr.prev;
    --depth;
    return result;
}

// The arguments of a call of c into its frame's registers from base
// (initialised, and apart from args): positional parameters, a lambda's
// multiple-definition binding, named arguments, varargs; a parameter with a
// default not given holds kNotGiven (the function's first instructions
// compute it). Raises on a wrong count or an unknown named argument.
void VM::bindArgs(Closure* c, Value* base, const Value* args, int n, const NamedV* named, int nn) {
    FunDef* d = c->def;
    size_t np = d->params.size();
    if (nn == 0 && n == int(np) && !d->varargs && !d->hasIvarParam && d->kind != FunKind::Lambda) {
        // The common case: exactly the positional parameters.
        for (size_t i = 0; i < np; ++i) base[d->params[i].slot] = args[i];
    } else if (d->kind == FunKind::Lambda) {
        // Lambdas bind like a multiple definition.
        std::vector<Value> spread;
        if (n == 1 && np > 1 && isKind(args[0], ObjKind::Values)) {
            spread = static_cast<ValuesObj*>(O(args[0]))->v;
            args = spread.data();
            n = int(spread.size());
        }
        for (size_t i = 0; i < np; ++i) {
            Value v = Value::undefined();
            if (i + 1 == np && n > int(np)) v = newValues(std::vector<Value>(args + i, args + n));
            else if (int(i) < n) v = args[i];
            base[d->params[i].slot] = v;
        }
    } else {
        int maxp = int(np);
        if (d->nPositionalMin < 0) {
            int mp = 0;
            for (size_t i = 0; i < np; ++i) if (!d->params[i].hasDefault) mp = int(i) + 1;
            d->nPositionalMin = mp;
        }
        int minp = d->nPositionalMin;
        if (n < minp || (n > maxp && !d->varargs)) argCountError(*this, valueName(Value::object(c)), minp, maxp, n);
        if (np > 64) raiseMsg(cArgumentError, "too many parameters");
        bool given[64];
        for (size_t i = 0; i < np; ++i) given[i] = false;
        for (int i = 0; i < n && i < maxp; ++i) { base[d->params[size_t(i)].slot] = args[i]; given[size_t(i)] = true; }
        ArgsObj* rest = nullptr;
        if (d->varargs) {
            rest = alloc<ArgsObj>();
            for (int i = maxp; i < n; ++i) rest->ordered.push_back(args[i]);
            base[d->varargSlot] = Value::object(rest);
        }
        // Only the named (defaulted) parameters take named arguments.
        // Others go to ...rest; without one they are an error where the
        // function declares named parameters, else ignored.
        bool declaresNamed = false;
        for (size_t i = 0; i < np; ++i) declaresNamed |= d->params[i].hasDefault;
        for (int k = 0; k < nn; ++k) {
            bool matched = false;
            for (size_t i = 0; i < np; ++i)
                if (d->params[i].hasDefault && d->params[i].sym == named[k].sym) {
                    base[d->params[i].slot] = named[k].v;
                    given[i] = true;
                    matched = true;
                    break;
                }
            if (!matched) {
                if (rest) rest->named.emplace_back(newString(symName(named[k].sym)), named[k].v);
                else if (declaresNamed) raiseKey("XRE1036", {{"object", newString(valueName(Value::object(c)))}, {"name", newString(symName(named[k].sym))}});
            }
        }
        // The defaults, the _x parameters' instance variables and the
        // cells of captured parameters are the function's own first
        // instructions.
        for (size_t i = 0; i < np; ++i)
            if (!given[i] && d->params[i].def) base[d->params[i].slot] = kNotGiven;
    }
}

Value VM::callClosure(Closure* c, Value thisv, const Value* a, int n, const NamedV* named, int nn) {
    FunDef* d = c->def;
    if (d->simpleArity == n && nn == 0) return callSimple(c, thisv, a, n);
    step();
    char probe;
    if (depth >= kMaxCallDepth || (stackLimit && &probe < stackLimit)) raiseMsg(cRuntimeError, "stack overflow: calls nested too deeply");
    Proto* proto = protoOf(c);
    int nl = proto->nregs;
    if (sp + nl + 8 >= stackEnd) raiseMsg(cRuntimeError, "stack overflow: calls nested too deeply");
    StackGuard g(*this);
    // Arguments always lie below sp (the caller's area), so the new frame
    // starting at sp cannot overwrite them.
    const Value* args = a;
    Value* base = sp;
    for (int i = 0; i < nl; ++i) base[i] = Value::undefined();
    sp += nl;
    Frame fr{base, c, d->kind == FunKind::Method ? thisv : c->thisv, d->line, frame, c->code};
    frame = &fr;
    ++depth;
    try {
        bindArgs(c, base, args, n, named, nn);
        Value result = Value::undefined();
        if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Call, Value::undefined());
        fr.proto = proto;
        result = execute(&fr);
        if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Return, result);
        g.restore();
        return result;
    } catch (ScriptThrow&) {
        traceFrame(c, fr.line);
        g.restore();
        throw;
    } catch (std::bad_alloc&) {
        frameOutOfMemory(c, fr.line, g.sp, g.frame);
    }
}

static const char* paramKindName(ParamClass::Kind k) {
    switch (k) {
    case ParamClass::Int: return "lib::builtin::Int";
    case ParamClass::Float: return "lib::builtin::Float";
    case ParamClass::Bool: return "lib::builtin::Bool";
    case ParamClass::String: return "lib::builtin::String";
    case ParamClass::Array: return "lib::builtin::Array";
    case ParamClass::Map: return "lib::builtin::Map";
    case ParamClass::Fun: return "lib::builtin::Fun";
    default: return "lib::builtin::Any";
    }
}

// A builtin method reads its receiver as its own kind of object, so one
// called on anything else (`f: Array::size; f()`) is an argument error.
void VM::checkReceiver(NativeFun* f, Value thisv) {
    Class* rc = f->receiverClass;
    bool fits = rc == cClass ? isKind(thisv, ObjKind::Class) : isA(thisv, rc);
    if (fits) return;
    std::string object = f->name.find("::") != std::string::npos ? f->name : className(rc) + "::" + f->name;
    raiseKey("XRE1001", {{"object", newString(object)}, {"no", Value::integer(0)},
                         {"required", newString(className(rc))}, {"type", newString(className(classOf(thisv)))}});
}

namespace {
// A native function's call, for as long as it runs: one native level deeper,
// and an error raised by a host entry (xtal::raise) kept apart from that of
// an outer entry. Both are put back however the call ends.
class NativeCallScope {
public:
    explicit NativeCallScope(VM& vm) : vm_(vm), outerRaised_(vm.nativeRaised) {
        ++vm.nativeDepth;
        vm.nativeRaised = Value::undefined();
    }
    ~NativeCallScope() {
        --vm_.nativeDepth;
        vm_.nativeRaised = outerRaised_;
        if (vm_.nativeDepth == 0 && UNLIKELY(vm_.gcDeferred)) {
            vm_.gcDeferred = false;
            vm_.wantSafePoint();
        }
    }
    NativeCallScope(const NativeCallScope&) = delete;
    NativeCallScope& operator=(const NativeCallScope&) = delete;
    // What this call's host entry raised so far (undefined when nothing).
    Value raised() const { return vm_.nativeRaised; }

private:
    VM& vm_;
    Value outerRaised_;
};
}  // namespace

Value VM::callNative(NativeFun* f, Value thisv, const Value* a, int n, const NamedV* named, int nn) {
    // Natives may call natives (an operator method calling binop, ...)
    // without any script frame in between: guard the C stack here too.
    char probe;
    if (UNLIKELY(uintptr_t(&probe) < uintptr_t(stackLimit))) raiseMsg(cRuntimeError, "stack overflow: calls nested too deeply");
    if (!f->bound.isUndefined()) thisv = f->bound;
    if (f->receiverClass && UNLIKELY(classOf(thisv) != f->receiverClass)) checkReceiver(f, thisv);
    if (f->fn) {
        if (n < f->minArgs || (f->maxArgs >= 0 && n > f->maxArgs)) argCountError(*this, f->name, f->minArgs, f->maxArgs, n);
        try {
            NativeCallScope scope(*this);
            curNative = f;
            return f->fn(*this, thisv, a, n, named, nn);
        } catch (std::bad_alloc&) {
        }
        outOfMemory();
    }
    // Host native: count and class checks, named parameters, then the entry.
    const MethodRecord& r = f->rec;
    int P = r.paramCount;
    int k = int(f->namedSyms.size());
    if (k > P) k = P;
    int required = P - k;
    Value args[kMaxNativeParams];   // defineNative admits no more
    bool given[kMaxNativeParams] = {};
    if (n < required || n > P) argCountError(*this, f->name, required, P, n);
    for (int i = 0; i < n; ++i) { args[i] = a[i]; given[i] = true; }
    for (int j = 0; j < nn; ++j) {
        bool ok = false;
        for (int q = 0; q < k; ++q)
            if (f->namedSyms[size_t(q)] == named[j].sym) { args[required + q] = named[j].v; given[required + q] = true; ok = true; }
        if (!ok) raiseKey("XRE1036", {{"object", newString(f->name)}, {"name", newString(symName(named[j].sym))}});
    }
    for (int q = 0; q < k; ++q) if (!given[required + q]) args[required + q] = f->namedDefaults[size_t(q)];
    auto check = [&](Value& v, size_t ci, int no) {
        if (ci >= r.classes.size()) return;
        const ParamClass& pc = r.classes[ci];
        bool ok = true;
        switch (pc.kind) {
        case ParamClass::Any: break;
        case ParamClass::Int: ok = v.isInt(); break;
        case ParamClass::Float: ok = v.isNumber(); if (ok) v = Value::floating(v.toFloat()); break;
        case ParamClass::Bool: v = Value::boolean(v.truthy()); break;
        case ParamClass::String: ok = isKind(v, ObjKind::String); break;
        case ParamClass::Array: ok = isKind(v, ObjKind::Array); break;
        case ParamClass::Map: ok = isKind(v, ObjKind::Map); break;
        case ParamClass::Fun: ok = isKind(v, ObjKind::Closure) || isKind(v, ObjKind::Native); break;
        case ParamClass::Native: {
            ok = false;
            if (isKind(v, ObjKind::NativeObj) && pc.native) {
                auto* nb = static_cast<NativeObjBox*>(O(v));
                if (nb->sym == pc.native) ok = true;
                else if (nb->sym->classObject.isObject() && pc.native->classObject.isObject())
                    ok = inherits(static_cast<Class*>(O(nb->sym->classObject)), static_cast<Class*>(O(pc.native->classObject)));
            }
            break;
        }
        }
        if (!ok) {
            std::string req = pc.kind == ParamClass::Native && pc.native ? std::string(pc.native->name) : paramKindName(pc.kind);
            raiseKey("XRE1001", {{"object", newString(f->name)}, {"no", Value::integer(no)}, {"required", newString(req)},
                                 {"type", newString(className(classOf(v)))}});
        }
    };
    check(thisv, 0, 0);
    for (int i = 0; i < P; ++i) check(args[i], size_t(i) + 1, i + 1);
    NativeCall nc{thisv, args, P, r.data};
    Value result, raised;
    // A host entry's own C++ exception becomes a script error once the
    // scope is left, so the interpreter unwinds its frames as for any error
    // and a script can catch it.
    std::string failure;
    bool noMemory = false;
    {
        NativeCallScope scope(*this);
        try {
            result = r.entry(nc);
        } catch (ScriptThrow&) {
            throw;
        } catch (std::bad_alloc&) {
            noMemory = true;
        } catch (std::exception& ex) {
            failure = std::string("native function ") + f->name + " failed: " + ex.what();
        } catch (...) {
            failure = std::string("native function ") + f->name + " failed";
        }
        raised = scope.raised();
    }
    if (noMemory) outOfMemory();
    if (!failure.empty()) raiseMsg(cRuntimeError, failure);
    if (raised.truthy()) raise(raised);
    return result;
}

// What obj.sym#key calls: the member found (visibility checked; a public
// one noted in the cache), or *missing set (a quiet send: undefined).
Value VM::sendTarget(Value obj, uint32_t sym, Value key, bool quiet, NameCache* cache, bool* missing) {
    Class* c = classOf(obj);
    Value f;
    *missing = false;
    if (cache && cache->cls == c && cache->ver == version && key.isUndefined()) {
        f = cache->val;
    } else {
        Class* def = nullptr;
        Member* m = nullptr;
        bool found = false;
        if (c->bk == BuiltinKind::Code && obj.isObject() && O(obj) == c) {
            f = codeLookup(static_cast<Code*>(c), sym, &found);
            if (!found) {
                if (Member* mm = findMember(cCode, sym, key, &def)) { f = mm->v; found = true; }
            }
        } else {
            m = findMember(c, sym, key, &def);
            if (!m && c->singleton && c != cClass) m = findMember(cClass, sym, key, &def);
            if (m) {
                found = true;
                f = m->v;
                if (m->vis != VisPublic) {
                    // Protected and private members alike are for methods of
                    // the defining class and of its subclasses.
                    Class* owner = callerOwner();
                    bool ok = owner && inherits(owner, def);
                    if (!ok)
                        raiseKey("XRE1017", {{"object", newString(className(c))},
                                             {"primary_key", newString(symName(sym))},
                                             {"secondary_key", key},
                                             {"accessibility", newString(m->vis == VisPrivate ? "private" : "protected")}});
                } else if (cache && key.isUndefined()) {
                    cache->cls = c;
                    cache->ver = version;
                    cache->val = f;
                }
            }
        }
        if (!found) {
            if (quiet) {
                *missing = true;
                return Value::undefined();
            }
            std::string keyText;
            if (!key.isUndefined()) keyText = "#" + valueName(key);
            raiseKey("XRE1015", {{"object", newString(className(c) + "::" + symName(sym) + keyText)}});
        }
    }
    return f;
}

Value VM::send(Value obj, uint32_t sym, const Value* a, int n, const NamedV* named, int nn, bool quiet, Value key,
               NameCache* cache) {
    bool missing;
    Value f = sendTarget(obj, sym, key, quiet, cache, &missing);
    if (missing) return Value::undefined();
    if (f.isObject()) {
        ObjKind k = O(f)->kind;
        if (k == ObjKind::Closure) return callClosure(static_cast<Closure*>(O(f)), obj, a, n, named, nn);
        if (k == ObjKind::Native) return callNative(static_cast<NativeFun*>(O(f)), obj, a, n, named, nn);
    }
    return call(f, obj, a, n, named, nn);
}

Value* VM::ivarSlot(Value self, Class* owner, int idx) {
    if (owner && self.isObject()) {
        Obj* o = O(self);
        if (o->kind == ObjKind::Instance) {
            Instance* in = static_cast<Instance*>(o);
            // The index comes from the code that names the variable; it is
            // checked against the instance, not trusted (byte code may pair
            // a method with a class it was not compiled in).
            if (in->cls == owner && size_t(idx) < in->iv.size()) return &in->iv[size_t(idx)];
            mro(in->cls);
            for (auto& [k, off] : in->cls->ivOffsets)
                if (k == owner) {
                    // An instance made before its class inherited another
                    // base has no room for that base's variables yet.
                    size_t at = size_t(off + idx);
                    if (in->iv.size() <= at) in->iv.resize(size_t(in->cls->ivCount), Value::undefined());
                    if (at < in->iv.size()) return &in->iv[at];
                    break;
                }
        } else if (o->kind == ObjKind::Class) {
            // A singleton keeps its variables laid out like an instance's
            // (its own first, then its bases'), so a base's method run on a
            // singleton that inherits it finds the base's variables.
            Class* c = static_cast<Class*>(o);
            mro(c);
            for (auto& [k, off] : c->ivOffsets)
                if (k == owner) {
                    size_t at = size_t(off + idx);
                    if (c->singletonIvars.size() <= at) c->singletonIvars.resize(at + 1);
                    return &c->singletonIvars[at];
                }
        }
    }
    raiseMsg(cInstanceVariableError, "XRE1003");
}

Value VM::instantiate(Class* c, const Value* a, int n, const NamedV* named, int nn) {
    if (c->singleton) {
        if (Member* m = findMember(c, intern("op_call"), Value::undefined(), nullptr)) return call(m->v, Value::object(c), a, n, named, nn);
        raiseKey("XRE1013", {{"object", newString(className(c))}});
    }
    // Builtin classes with a constructor.
    for (Class* k : mro(c)) {
        if (k->bk == BuiltinKind::None || k->bk == BuiltinKind::Exception) continue;
        if (Member* m = findOwn(k, intern("new"), Value::undefined())) return call(m->v, Value::object(c), a, n, named, nn);
        raiseKey("XRE1013", {{"object", newString(className(c))}});
    }
    Instance* in = alloc<Instance>(c);
    const auto& order = mro(c);
    in->iv.assign(size_t(c->ivCount), Value::undefined());
    Value self = Value::object(in);
    if (inherits(c, cException)) in->message = newString("");
    // Base classes' initializers first; ivOffsets follows the order.
    for (size_t j = order.size(); j-- > 0;) {
        Class* k = order[j];
        int off = c->ivOffsets[j].second;
        for (size_t i = 0; i < k->ivarInits.size(); ++i)
            if (k->ivarInits[i].isObject()) {
                Value v = callClosure(static_cast<Closure*>(O(k->ivarInits[i])), self, nullptr, 0, nullptr, 0);
                in->iv[size_t(off) + i] = v;
                writeBarrier(in, v);
            }
    }
    // Without an initialize anywhere in the ancestry the arguments are ignored.
    if (Member* m = findMember(c, intern("initialize"), Value::undefined(), nullptr)) call(m->v, self, a, n, named, nn);
    return self;
}

Value VM::runCode(Code* code, const Value* a, int n) {
    Closure* c = alloc<Closure>();
    c->def = code->top;
    c->code = code;
    c->thisv = Value::object(code);
    c->name = "toplevel";
    if (n > 0) {
        ArgsObj* ar = alloc<ArgsObj>();
        ar->ordered.assign(a, a + n);
        defineMember(code, intern("arg"), Value::undefined(), Value::object(ar), VisPublic, true);
    }
    int flag = code->redefine ? 1 : 0;
    redefine += flag;
    Value r;
    Value cv = Value::object(c);
    try {
        roots.push_back(cv);
        r = callClosure(c, Value::object(code), nullptr, 0, nullptr, 0);
        unroot(cv);
    } catch (ScriptThrow&) {
        unroot(cv);
        redefine -= flag;
        throw;
    }
    redefine -= flag;
    // Without a top-level return value the call yields the code object.
    return r.isUndefined() ? Value::object(code) : r;
}

Value VM::makeClosure(FunDef* def, const std::string& name) {
    Closure* c = alloc<Closure>();
    c->def = def;
    c->name = name.empty() ? def->name : name;
    c->code = frame ? frame->code : nullptr;
    c->thisv = frame ? frame->thisv : Value::undefined();
    c->owner = classCtx ? classCtx : (frame && frame->fn ? frame->fn->owner : nullptr);
    c->up.reserve(def->upvals.size());
    for (auto& [fromLocal, idx] : def->upvals) {
        if (fromLocal) {
            Value& slot = frame->base[idx];
            if (!isKind(slot, ObjKind::Cell)) {
                CellObj* cell = alloc<CellObj>();
                cell->v = slot;
                slot = Value::object(cell);
            }
            c->up.push_back(static_cast<CellObj*>(O(slot)));
        } else {
            c->up.push_back(frame->fn->up[size_t(idx)]);
        }
    }
    if (def->kind == FunKind::Fiber) {
        FiberObj* f = alloc<FiberObj>();
        f->fn = c;
        return Value::object(f);
    }
    return Value::object(c);
}

// The start of a class definition: a new class of cd over the bases in
// r[3 ...], with its instance variables (their initializers, accessors, a
// singleton's values), made the class context and this of the running
// frame; r[1] and r[2] keep what they were, for VM::classEnd. The members
// follow (defined with defineMember by the machine).
Value VM::classNew(ClassDef* cd, const std::string& name, Value* r) {
    std::vector<Class*> bases;
    for (size_t i = 0; i < cd->bases.size(); ++i) {
        Value bv = r[3 + i];
        if (!isKind(bv, ObjKind::Class)) raiseKey("XRE1015", {{"object", newString(toS(bv))}});
        Class* bc = static_cast<Class*>(O(bv));
        if (bc->isFinal) raiseKey("XRE1028", {{"name", newString(className(bc))}});
        if (cd->singleton && !bc->singleton) raiseKey("XRE1031");
        bases.push_back(bc);
    }
    int natives = 0;
    for (Class* b : bases) natives += b->sym ? 1 : 0;
    if (natives > 1) raiseKey("XRE1019");
    Class* c = newClass(name.empty() ? (frame && frame->code ? frame->code->file : "") + "(" + std::to_string(cd->line) + ")" : name,
                        bases, cd->singleton);
    c->ownerCode = frame ? frame->code : nullptr;
    Value cv = Value::object(c);
    r[0] = cv;
    r[1] = frame->thisv;
    r[2] = classCtx ? Value::object(classCtx) : Value::null();
    classCtx = c;
    frame->thisv = cv;
    try {
        c->ivarNames = cd->ivars;
        c->ivarInits.assign(cd->ivars.size(), Value::undefined());
        for (size_t i = 0; i < cd->ivars.size(); ++i) {
            if (cd->ivarInit[i]) {
                c->ivarInits[i] = makeClosure(cd->ivarInit[i]->fn, "");
                writeBarrier(c, c->ivarInits[i]);
            }
            if (cd->accessor[i]) {
                std::string base = symName(cd->ivars[i]).substr(1);
                for (int setter = 0; setter < 2; ++setter) {
                    NativeFun* f = alloc<NativeFun>();
                    f->name = setter ? "set_" + base : base;
                    f->ivClass = c;
                    f->ivIndex = int(i);
                    f->ivSetter = setter == 1;
                    f->fn = setter ? [](VM& vm, Value self, const Value* a, int, const NamedV*, int) -> Value {
                        *vm.ivarSlot(self, vm.curNative->ivClass, vm.curNative->ivIndex) = a[0];
                        vm.writeBarrier(O(self), a[0]);
                        return a[0];
                    } : [](VM& vm, Value self, const Value*, int, const NamedV*, int) -> Value {
                        return *vm.ivarSlot(self, vm.curNative->ivClass, vm.curNative->ivIndex);
                    };
                    f->minArgs = f->maxArgs = setter;
                    c->members[MemberKey{intern(f->name), Value::undefined().bits}] = Member{Value::object(f), cd->ivarVis[i]};
                    writeBarrier(c, Value::object(f));
                    c->memberOrder.push_back(intern(f->name));
                }
            }
        }
        if (c->singleton) {
            c->singletonIvars.assign(cd->ivars.size(), Value::undefined());
            mro(c);
        }
        if (c->singleton)
            for (size_t i = 0; i < c->ivarInits.size(); ++i)
                if (c->ivarInits[i].isObject()) {
                    Value v = callClosure(static_cast<Closure*>(O(c->ivarInits[i])), cv, nullptr, 0, nullptr, 0);
                    c->singletonIvars[i] = v;
                    writeBarrier(c, v);
                }
    } catch (...) {
        classEnd(r);
        throw;
    }
    return cv;
}

// The class definition of r[0] is over, however it ended: the frame's this
// and the class context are put back.
void VM::classEnd(Value* r) {
    frame->thisv = r[1];
    classCtx = r[2].isObject() ? static_cast<Class*>(O(r[2])) : nullptr;
    ++version;
}

// ---------------------------------------------------------------------------
// Operators

bool VM::equals(Value a, Value b) {
    if (a.isObject() && b.isObject() && (isKind(a, ObjKind::Array) || isKind(a, ObjKind::Values))) {
        if (++printNest > 200) { printNest = 0; raiseMsg(cRuntimeError, "value nested too deeply to compare"); }
        struct Dec { int& d; ~Dec() { if (d > 0) --d; } } dec{printNest};
        return equalsImpl(a, b);
    }
    return equalsImpl(a, b);
}

bool VM::equalsImpl(Value a, Value b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.isInt() && b.isInt()) return a.asInt() == b.asInt();
        return (a.isInt() ? double(a.asInt()) : double(a.asFloat())) == (b.isInt() ? double(b.asInt()) : double(b.asFloat()));
    }
    if (a.bits == b.bits) return true;
    if (!a.isObject()) return false;
    Obj* o = O(a);
    if (o->kind == ObjKind::String) return isKind(b, ObjKind::String) && S(a)->s == S(b)->s;
    if (o->kind == ObjKind::Array) {
        if (!isKind(b, ObjKind::Array)) return false;
        auto& x = A(a)->v;
        auto& y = A(b)->v;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) if (!equals(x[i], y[i])) return false;
        return true;
    }
    if (o->kind == ObjKind::Values) {
        if (!isKind(b, ObjKind::Values)) return false;
        auto& x = static_cast<ValuesObj*>(o)->v;
        auto& y = static_cast<ValuesObj*>(O(b))->v;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) if (!equals(x[i], y[i])) return false;
        return true;
    }
    if (o->kind == ObjKind::Instance || o->kind == ObjKind::NativeObj) {
        Class* def = nullptr;
        if (Member* m = findMember(classOf(a), intern("op_eq"), Value::undefined(), &def))
            if (def != cAny) return call(m->v, a, &b, 1).truthy();
    }
    return false;
}

bool VM::lessThan(Value a, Value b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.isInt() && b.isInt()) return a.asInt() < b.asInt();
        return (a.isInt() ? double(a.asInt()) : double(a.asFloat())) < (b.isInt() ? double(b.asInt()) : double(b.asFloat()));
    }
    if (isKind(a, ObjKind::String) && isKind(b, ObjKind::String)) return stringLess(S(a)->s, S(b)->s);
    return send(a, intern("op_lt"), &b, 1).truthy();
}

static const char* kOpNames[] = {"op_add", "op_sub", "op_cat", "op_mul", "op_div", "op_mod", "op_and", "op_or",
                                 "op_xor", "op_shl", "op_shr", "op_ushr", "op_eq", "op_eq", "op_lt", "op_lt",
                                 "op_lt", "op_lt", "", ""};

Value VM::binop(int op, Value a, Value b, int line) {
    (void)line;
    if (a.isInt() && b.isInt()) {
        Value r = intArith(op, a.asInt(), b.asInt());
        if (!r.isUndefined()) return r;
        if (op == OpDiv || op == OpMod) raiseKey("XRE1024");
    } else if (a.isNumber() && b.isNumber() && op != OpId && op != OpNid) {
        if (op == OpDiv || op == OpMod) {
            double x = a.isInt() ? double(a.asInt()) : double(a.asFloat());
            double y = b.isInt() ? double(b.asInt()) : double(b.asFloat());
            if (y == 0) raiseKey("XRE1024");
            return Value::floating(op == OpDiv ? float(x / y) : std::fmod(float(x), float(y)));
        }
        Value r = floatArith(op, a, b);
        if (!r.isUndefined()) return r;
    }
    switch (op) {
    case OpId: case OpNid: {
        bool same = a.bits == b.bits;
        if (!same && isKind(a, ObjKind::String) && isKind(b, ObjKind::String)) same = S(a)->s == S(b)->s;
        return Value::boolean(op == OpId ? same : !same);
    }
    case OpEq: return Value::boolean(equals(a, b));
    case OpNe: return Value::boolean(!equals(a, b));
    case OpLt: return Value::boolean(lessThan(a, b));
    case OpGt: return Value::boolean(lessThan(b, a));
    case OpLe: return Value::boolean(!lessThan(b, a));
    case OpGe: return Value::boolean(!lessThan(a, b));
    case OpCat:
        if (isKind(a, ObjKind::String) && isKind(b, ObjKind::String)) {
            checkGrowth(S(a)->s.size(), S(b)->s.size(), true);
            return newString(S(a)->s + S(b)->s);
        }
        if (isKind(a, ObjKind::Array) && isKind(b, ObjKind::Array)) {
            checkGrowth(A(a)->v.size(), A(b)->v.size(), false);
            Value r = newArray();
            A(r)->v = A(a)->v;
            A(r)->v.insert(A(r)->v.end(), A(b)->v.begin(), A(b)->v.end());
            return r;
        }
        if (isKind(a, ObjKind::Map) && isKind(b, ObjKind::Map)) {
            Value r = newMap();
            for (auto& [k, v] : M(a)->entries) M(r)->set(k, v);
            mergeMap(M(r), M(b));
            return r;
        }
        break;
    default: break;
    }
    // Method dispatch: the plain name, then op_xxx#<class of b>.
    uint32_t sym = intern(kOpNames[op]);
    Class* c = classOf(a);
    Class* def = nullptr;
    Member* m = findMember(c, sym, Value::undefined(), &def);
    if (!m) m = findMember(c, sym, Value::object(classOf(b)), &def);
    if (!m) raiseKey("XRE1015", {{"object", newString(className(c) + "::" + kOpNames[op] + "#" + className(classOf(b)))}});
    return call(m->v, a, &b, 1);
}

}  // namespace xtal::detail

namespace xtal {

void setStepBudget(int64_t steps) {
    detail::VM& vm = detail::vm();
    vm.budgetSet = steps > 0;
    vm.budgetCounter() = steps > 0 ? INT64_MIN + steps : INT64_MAX;
}

}  // namespace xtal
