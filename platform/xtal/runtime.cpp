// runtime.cpp - the VM's construction, the standard library, the collector
// and the embedding interface of xtal.h.
#include "lib.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace xtal::detail {

// Builds the single VM of the process with its built-in classes, compiles and runs source or
// container bytes, frees unreachable objects and gives the host plain functions over all of this.
// initialize() creates the VM behind g_vm and has to run before host functions that use it. Host
// calls that compile code or call script functions go through guarded(), which turns a thrown
// script error into vm.pending, and then afterHostCall(), where a requested collection can run.
// Iteration methods share iterate(), which copies the elements into a vector. Objects stay alive
// through roots, the value stack, frames or a Handle's hostRefs count.
static VM* g_vm = nullptr;
VM& vm() { return *g_vm; }

// Names are compared as interned symbol ids, not as text. The scan stops at the first match, so an
// argument passed twice under one name yields its first value.
Value namedArg(VM& vm, const NamedV* named, int nn, const char* name, Value def) {
    uint32_t s = vm.intern(name);
    for (int i = 0; i < nn; ++i) if (named[i].sym == s) return named[i].v;
    return def;
}
// A positional argument wins: when i < n the named arguments are not looked at, so f(1, sep: 2)
// reads 1 for position 0. The default is used if both are missing.
Value argOr(const Value* a, int n, int i, VM& vm, const NamedV* named, int nn, const char* name, Value def) {
    if (i < n) return a[i];
    return namedArg(vm, named, nn, name, def);
}
std::string str(VM& vm, Value v) { return isKind(v, OK::String) ? S(v)->s : vm.toS(v); }

// Characters of a byte string (Shift-JIS aware).
std::vector<std::string> chars(VM& vm, const std::string& s) {
    // The work is charged before the loop, because the cost of splitting grows with the number of
    // bytes and not with the number of characters found.
    vm.spendWork(s.size(), 4);
    std::vector<std::string> r;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        // A lead byte takes the next byte with it, whatever that byte is. A lead byte that ends
        // the string has no partner and becomes a character of its own. With sjis set, the bytes
        // 82 A0 41 give two characters, and without it three.
        if (vm.sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < s.size()) { r.push_back(s.substr(i, 2)); ++i; }
        else r.push_back(s.substr(i, 1));
    }
    return r;
}


// Formatting: "%d"(x), "%(name)s", "%(1)s".
static Value formatString(VM& vm, const std::string& f, const Value* a, int n, const NamedV* named, int nn) {
    std::string r;
    // Index of the next positional argument for specs without parentheses. "%(1)s" does not
    // advance it, so in "%(1)s %d" the %d also reads the first argument.
    int next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        unsigned char c = (unsigned char)f[i];
        // Both bytes are copied at once so the second is not examined on its own. In the pair 83
        // 83 the second byte would otherwise count as a new lead byte and swallow the character
        // after it, even a '%'.
        if (vm.sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < f.size()) { r += f[i]; r += f[i + 1]; ++i; continue; }
        if (c != '%') { r += f[i]; continue; }
        if (i + 1 < f.size() && f[i + 1] == '%') { r += '%'; ++i; continue; }
        size_t j = i + 1;
        Value arg = Value::undefined();
        bool haveArg = false;
        if (j < f.size() && f[j] == '(') {
            size_t close = f.find(')', j);
            // Without a closing parenthesis there is no name to read, so the rest of the string is
            // output unchanged from the '%' on and formatting ends.
            if (close == std::string::npos) { r += f.substr(i); break; }
            std::string nm = f.substr(j + 1, close - j - 1);
            bool digits = !nm.empty() && std::all_of(nm.begin(), nm.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            // Numbers in parentheses count from 1: "%(2)s" gives k = 1 and reads a[1]. A number
            // outside the arguments leaves arg undefined and raises nothing.
            if (digits) { int k = std::atoi(nm.c_str()) - 1; if (k >= 0 && k < n) arg = a[k]; }
            else arg = namedArg(vm, named, nn, nm.c_str(), Value::undefined());
            haveArg = true;
            j = close + 1;
        }
        std::string spec = "%";
        while (j < f.size() && std::strchr("-+0 #", f[j])) spec += f[j++];
        // Width and precision: at most kMaxCollect each (the result is
        // limited to that anyway), read as numbers so no digit string can
        // overflow the C library's int.
        auto number = [&] {
            int64_t v = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
                v = v * 10 + (f[j++] - '0');
                // Checked after each digit, so a long run of digits stops as soon as the value
                // passes the limit.
                if (v > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "format width too large");
            }
            return v;
        };
        if (j < f.size() && f[j] >= '0' && f[j] <= '9') spec += std::to_string(number());
        // A dot with no digits after it makes number() return 0, so "%.f" becomes "%.0f", which
        // means the same to printf.
        if (j < f.size() && f[j] == '.') { ++j; spec += "." + std::to_string(number()); }
        // The string ended before a conversion letter. The unfinished spec is output as it was
        // written, starting at its '%', and no argument is used up.
        if (j >= f.size()) { r += f.substr(i); break; }
        char t = f[j];
        // The index advances even when the arguments have run out. Each further spec then formats
        // undefined instead of failing.
        if (!haveArg) { arg = next < n ? a[next] : Value::undefined(); ++next; }
        std::string piece;
        auto put = [&](auto x) {
            // The first snprintf call writes nothing and only measures. The second fills a buffer
            // with one extra byte for the terminator, which pop_back() then removes. A negative
            // length means the result could not be formed and is raised as an error.
            int len = std::snprintf(nullptr, 0, spec.c_str(), x);
            if (len < 0) vm.raiseMsg(vm.cRuntimeError, "format width too large");
            piece.resize(size_t(len) + 1);
            std::snprintf(piece.data(), piece.size(), spec.c_str(), x);
            piece.pop_back();
        };
        if (std::strchr("dixX", t)) {
            spec += t;
            // toInt yields a 32-bit int, which is what these conversions expect when the spec has
            // no length modifier.
            put(vm.toInt(arg));
        } else if (std::strchr("eEfgG", t)) {
            spec += t;
            put(double(vm.toFlt(arg)));
        } else {
            // Any other letter formats the argument as a string, and a letter that is not 's' is
            // then kept as text. "%5q" with "ab" uses the spec "%5s" and gives "   abq".
            spec += 's';
            // The text needs a named variable because put() reads through its c_str() pointer
            // twice. As a C string it ends at its first NUL byte.
            std::string s = vm.toS(arg);
            put(s.c_str());
            if (t != 's') piece += t;
        }
        // The growth check comes before the append, so an oversized result is stopped before r is
        // enlarged.
        vm.checkGrowth(r.size(), piece.size(), true);
        r += piece;
        i = j;
    }
    return vm.newString(r);
}

Value iterFromList(VM& vm, std::vector<Value> items) { return vm.newIter(std::move(items)); }

// Turns an iterable value into a vector of its elements, which the iteration methods then loop
// over. Since the caller gets its own vector, a script callback that changes the array or map
// during the loop does not disturb it. Infinite sources cannot be handled this way, so the
// open-ended paths have a limit.
std::vector<Value> iterate(VM& vm, Value v) {
    if (isKind(v, OK::Array)) { vm.spendWork(A(v)->v.size(), 8); return A(v)->v; }
    // An iterator is used up by this. Items a, b, c with pos 1 give b and c, then pos moves to the
    // end, so a second call on the same iterator gives nothing.
    if (isIter(v)) { IterObj* it = It(v); std::vector<Value> r(it->items.begin() + long(it->pos), it->items.end()); it->pos = it->items.size(); return r; }
    if (isKind(v, OK::Map)) {
        std::vector<Value> r;
        // Each entry becomes a Values pair of key and value, which callFn() later spreads into two
        // arguments.
        for (auto& [k, x] : M(v)->entries) r.push_back(vm.newValues({k, x}));
        return r;
    }
    if (isKind(v, OK::Values)) return static_cast<ValuesObj*>(O(v))->v;
    if (isKind(v, OK::String)) {
        std::vector<Value> r;
        for (auto& c : chars(vm, S(v)->s)) r.push_back(vm.newString(c));
        return r;
    }
    if (isKind(v, OK::IntRange)) {
        auto* rg = static_cast<RangeObj*>(O(v));
        std::vector<Value> r;
        if (isKind(rg->left, OK::String)) {
            // Characters by code: one byte, or a Shift-JIS pair as a 16-bit code.
            auto code = [](const std::string& x) { return x.size() == 2 ? ((unsigned char)x[0] << 8) | (unsigned char)x[1] : (unsigned char)x[0]; };
            // A character range includes both ends; rkind is not consulted here. "a".."c" runs
            // over the codes 0x61 to 0x63 and gives three strings. If the left code is greater
            // than the right one, the result is empty.
            int lo = code(S(rg->left)->s), hi = code(S(rg->right)->s);
            for (int c = lo; c <= hi; ++c) {
                // Codes above 0xFF are written back as two bytes, high byte first, which reverses
                // what code() does.
                std::string ch = c > 0xFF ? std::string{char(c >> 8), char(c & 0xFF)} : std::string(1, char(c));
                r.push_back(vm.newString(ch));
            }
        } else if (rg->left.isInt() && rg->right.isInt()) {
            // The bounds are widened to 64 bits so that raising hi by one cannot overflow when the
            // range ends at the largest 32-bit integer.
            int64_t lo = rg->left.asInt(), hi = rg->right.asInt();
            // Bit 2 of rkind leaves out the left end and bit 1 takes in the right end, since the
            // loop below stops before hi. For 1 and 5, rkind 0 gives 1 to 4, rkind 1 gives 1 to 5
            // and rkind 3 gives 2 to 5.
            if (rg->rkind & 2) ++lo;
            if (!(rg->rkind & 1)) ++hi;
            if (hi - lo > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect");
            for (int64_t i = lo; i < hi; ++i) r.push_back(Value::integer(int32_t(i)));
        }
        return r;
    }
    if (isKind(v, OK::Args)) {
        auto* ar = static_cast<ArgsObj*>(O(v));
        std::vector<Value> r;
        // Ordered arguments come first as (index, value) pairs counted from 0, followed by the
        // named ones as (name, value), so both reach a callback in the same shape.
        for (size_t i = 0; i < ar->ordered.size(); ++i) r.push_back(vm.newValues({Value::integer(int32_t(i)), ar->ordered[i]}));
        for (auto& [k, x] : ar->named) r.push_back(vm.newValues({k, x}));
        return r;
    }
    // The block protocol on other objects.
    std::vector<Value> r;
    // collectLazy() gets the first chance at the value. If it returns true, r already holds the
    // elements and the block protocol is skipped.
    if (collectLazy(vm, v, r)) return r;
    // block_first and block_next each return the iterator followed by the elements of this step,
    // or a false value at the end. The next step is always sent to the iterator just returned and
    // not to v, so the iterator may be a different object.
    Value res = vm.send(v, vm.intern("block_first"), nullptr, 0);
    for (int64_t guard = 0;; ++guard) {
        // A script-defined iterator may never end, so the number of steps is capped. Without the
        // cap, r would grow until memory ran out.
        if (guard >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "iteration too long to collect");
        Value iter;
        std::vector<Value> vals;
        if (isKind(res, OK::Values)) {
            auto& vs = static_cast<ValuesObj*>(O(res))->v;
            iter = vs[0];
            // The elements are copied out here because res is replaced by the next step before the
            // loop comes round again.
            vals.assign(vs.begin() + 1, vs.end());
        } else iter = res;
        if (!iter.truthy()) break;
        r.push_back(vm.newValues(vals));
        res = vm.send(iter, vm.intern("block_next"), nullptr, 0);
    }
    return r;
}

// Builds the result of one protocol step with the iterator in front, as iterate() expects it. A
// Values element is flattened: self and (k, v) become (self, k, v), so a block over a map sees two
// separate values.
Value blockStepResult(VM& vm, Value self, Value v) {
    if (isKind(v, OK::Values)) {
        std::vector<Value> vs{self};
        auto& x = static_cast<ValuesObj*>(O(v))->v;
        vs.insert(vs.end(), x.begin(), x.end());
        return vm.newValues(std::move(vs));
    }
    return vm.newValues({self, v});
}

// Hands out one item and moves the position on. Null at the end is the false value that stops a
// loop over the protocol.
static Value iterStep(VM& vm, Value self) {
    IterObj* it = It(self);
    if (it->pos >= it->items.size()) return Value::null();
    return blockStepResult(vm, self, it->items[it->pos++]);
}

// The undefined half of the key marks a member without a key of its own, the same form that a
// lookup passing Value::undefined() searches for. The name also goes to memberOrder, which the map
// of members does not keep.
void defineBuiltin(VM& vm, const char* name, Value v) {
    uint32_t sym = vm.intern(name);
    vm.builtin->members[MemberKey{sym, Value::undefined().bits}] = Member{v, VisPublic};
    vm.builtin->memberOrder.push_back(sym);
}

// Only a Values that is the sole argument is spread. inject passes two arguments, so a map entry
// reaches its function as one Values in second place.
Value callFn(VM& vm, Value f, std::vector<Value> args) {
    // Functions passed to iterator helpers receive a pair as two arguments.
    if (args.size() == 1 && isKind(args[0], OK::Values)) args = static_cast<ValuesObj*>(O(args[0]))->v;
    return vm.call(f, Value::undefined(), args.data(), int(args.size()));
}

// Gives class c the common iteration methods. They all start from iterate(self), so they do their
// work at once and callbacks run before the method returns, not when the result is read. A class
// with its own version of a method defines it after this call.
static void defIterHelpers(VM& vm, Class* c) {
    vm.defNative(c, "each", NF { UNUSED; return iterFromList(vm, iterate(vm, self)); }, 0, 0);
    vm.defNative(c, "op_to_array", NF { UNUSED; Value r = vm.newArray(); A(r)->v = iterate(vm, self); return r; }, 0, 0);
    vm.defNative(c, "op_to_map", NF {
        UNUSED;
        Value r = vm.newMap();
        for (Value v : iterate(vm, self)) {
            // A pair supplies key and value, a Values with one element gets undefined as its
            // value, and a plain element becomes a key with undefined. A list of a and b therefore
            // gives a map with the keys a and b.
            if (isKind(v, OK::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; M(r)->set(x[0], x.size() > 1 ? x[1] : Value::undefined()); }
            else M(r)->set(v, Value::undefined());
        }
        return r;
    }, 0, 0);
    vm.defNative(c, "join", NF {
        UNUSED;
        std::string sep = str(vm, argOr(a, n, 0, vm, named, nn, "sep", vm.newString("")));
        std::string r;
        bool first = true;
        for (Value v : iterate(vm, self)) { if (!first) r += sep; first = false; r += vm.toS(v); }
        return vm.newString(r);
    }, 0, 1);
    vm.defNative(c, "take", NF {
        UNUSED;
        int32_t k = vm.toInt(a[0]);
        if (k <= 0) return Value::null();
        std::vector<Value> all;
        if (isIter(self)) {
            // An iterator gives up only the items taken. Over 1 to 5, take(2) returns 1 and 2, and
            // another take(2) on the same iterator returns 3 and 4. Going through iterate() would
            // use up the rest as well.
            IterObj* it = It(self);
            while (int32_t(all.size()) < k && it->pos < it->items.size()) all.push_back(it->items[it->pos++]);
        } else {
            all = iterate(vm, self);
            // Other sources are collected in full first and then cut. A source shorter than k is
            // returned whole, without padding.
            if (int32_t(all.size()) > k) all.resize(size_t(k));
        }
        return iterFromList(vm, all);
    }, 1, 1);
    vm.defNative(c, "map", NF {
        UNUSED;
        std::vector<Value> r;
        for (Value v : iterate(vm, self)) r.push_back(callFn(vm, a[0], {v}));
        return iterFromList(vm, r);
    }, 1, 1);
    vm.defNative(c, "collect", NF {
        UNUSED;
        std::vector<Value> r;
        for (Value v : iterate(vm, self)) r.push_back(callFn(vm, a[0], {v}));
        return iterFromList(vm, r);
    }, 1, 1);
    auto sel = NF {
        UNUSED;
        std::vector<Value> r;
        for (Value v : iterate(vm, self)) if (callFn(vm, a[0], {v}).truthy()) r.push_back(v);
        return iterFromList(vm, r);
    };
    vm.defNative(c, "select", sel, 1, 1);
    vm.defNative(c, "filter", sel, 1, 1);
    vm.defNative(c, "inject", NF {
        UNUSED;
        Value acc = a[0];
        for (Value v : iterate(vm, self)) acc = callFn(vm, a[1], {acc, v});
        return acc;
    }, 2, 2);
    vm.defNative(c, "with_index", NF {
        UNUSED;
        int32_t i = n > 0 ? vm.toInt(a[0]) : 0;
        std::vector<Value> r;
        for (Value v : iterate(vm, self)) r.push_back(vm.newValues({Value::integer(i++), v}));
        return iterFromList(vm, r);
    }, 0, 1);
    vm.defNative(c, "find", NF {
        UNUSED;
        for (Value v : iterate(vm, self)) if (callFn(vm, a[0], {v}).truthy()) return v;
        return Value::undefined();
    }, 1, 1);
    // Shared by max_element and min_element. The predicate means "first is less than second", and
    // wantMax only swaps the order of its arguments. The comparison is strict, so the earliest of
    // equal elements wins: for the maximum of 3, 5, 5 the first 5 replaces 3 and the second does
    // not replace it. An empty source gives undefined.
    auto extreme = [](VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn, bool wantMax) -> Value {
        Value pred = argOr(a, n, 0, vm, named, nn, "pred", Value::null());
        Value best = Value::undefined();
        bool have = false;
        for (Value v : iterate(vm, self)) {
            if (!have) { best = v; have = true; continue; }
            bool better;
            if (pred.truthy()) better = callFn(vm, pred, wantMax ? std::vector<Value>{best, v} : std::vector<Value>{v, best}).truthy();
            else better = wantMax ? vm.lessThan(best, v) : vm.lessThan(v, best);
            if (better) best = v;
        }
        return best;
    };
    // A static can be named inside the NF bodies below without being captured. It is set on the
    // first call and can be reused for every class, as the lambda holds no state.
    static decltype(extreme) s_extreme = extreme;
    vm.defNative(c, "max_element", NF { return s_extreme(vm, self, a, n, named, nn, true); }, 0, 1);
    vm.defNative(c, "min_element", NF { return s_extreme(vm, self, a, n, named, nn, false); }, 0, 1);
    vm.defNative(c, "break_if", NF {
        UNUSED;
        std::vector<Value> r;
        for (Value v : iterate(vm, self)) { if (callFn(vm, a[0], {v}).truthy()) break; r.push_back(v); }
        return iterFromList(vm, r);
    }, 1, 1);
    vm.defNative(c, "with_prev", NF {
        UNUSED;
        std::vector<Value> r;
        Value prev = Value::undefined();
        for (Value v : iterate(vm, self)) { r.push_back(vm.newValues({prev, v})); prev = v; }
        return iterFromList(vm, r);
    }, 0, 0);
    vm.defNative(c, "block_first", NF {
        UNUSED;
        Value it = isIter(self) ? self : iterFromList(vm, iterate(vm, self));
        return iterStep(vm, it);
    }, 0, 0);
}

VM::VM() {
    stack.resize(1 << 18);
    // sp and stackEnd are plain pointers into the vector's storage. The vector must keep this size
    // from now on, since a resize could move the storage and leave them dangling.
    sp = stack.data();
    stackEnd = stack.data() + stack.size();
    setupBuiltins();
}

void VM::setupBuiltins() {
    // Creates a built-in class, sets its kind and roots it so that the collector keeps it even if
    // no script refers to it. Classes are final unless told otherwise, and inherit() refuses a
    // final base. Only Any, Class and the exception classes are left open here.
    auto mk = [&](const char* name, std::vector<Class*> bases, BK bk, bool final = true) {
        Class* c = newClass(std::string("lib::builtin::") + name, std::move(bases));
        c->bk = bk;
        c->isFinal = final;
        roots.push_back(Value::object(c));
        return c;
    };
    cAny = mk("Any", {}, BK::Any, false);
    cNull = mk("Null", {}, BK::Null);
    cUndefined = mk("Undefined", {}, BK::Undefined);
    cBool = mk("Bool", {}, BK::Bool);
    cFloat = mk("Float", {}, BK::Float);
    // Int has Float as its base, so it gets f and F from there and needs its own definitions only
    // where the result differs, such as to_i returning self.
    cInt = mk("Int", {cFloat}, BK::Int);
    cString = mk("String", {}, BK::String);
    cArray = mk("Array", {}, BK::Array);
    cMap = mk("Map", {}, BK::Map);
    cValues = mk("Values", {}, BK::Values);
    cFun = mk("Fun", {}, BK::Fun);
    cMethod = mk("Method", {cFun}, BK::Fun);
    // The name no longer starts with "lib::builtin::", so this class must stay out of the list
    // registered below: cutting the prefix off with substr() would throw on a name this short.
    cMethod->name = "<?>";
    cClass = mk("Class", {}, BK::Class, false);
    cCode = mk("Code", {cClass}, BK::Class);  // BK::Code marks actual Code objects
    cArguments = mk("Arguments", {}, BK::Arguments);
    cIntRange = mk("IntRange", {}, BK::Range);
    cChRange = mk("ChRange", {}, BK::Range);
    cFloatRange = mk("FloatRange", {}, BK::Range);
    cIterator = mk("Iterator", {}, BK::Range);
    cFiber = mk("Fiber", {cFun}, BK::Fun);
    // Exceptions are created as not final so that scripts can derive their own. A base must be
    // made before the classes that name it, which fixes the order of the lines below.
    auto ex = [&](const char* name, Class* base) { Class* c = mk(name, base ? std::vector<Class*>{base} : std::vector<Class*>{}, BK::Exception, false); return c; };
    cException = ex("Exception", nullptr);
    cStandardError = ex("StandardError", cException);
    cRuntimeError = ex("RuntimeError", cStandardError);
    cIOError = ex("IOError", cRuntimeError);
    cEOSError = ex("EOSError", cRuntimeError);
    cLogicError = ex("LogicError", cRuntimeError);
    cCastError = ex("CastError", cRuntimeError);
    cArgumentError = ex("ArgumentError", cStandardError);
    cYieldError = ex("YieldError", cRuntimeError);
    cInstanceVariableError = ex("InstanceVariableError", cStandardError);
    cUnsupportedError = ex("UnsupportedError", cStandardError);
    cRedefinedError = ex("RedefinedError", cStandardError);
    cAccessibilityError = ex("AccessibilityError", cStandardError);
    cCompileError = ex("CompileError", cStandardError);
    // The base is Exception itself, so a failed assertion is not a StandardError like the other
    // errors here.
    cAssertionFailed = ex("AssertionFailed", cException);

    builtin = newClass("lib::builtin", {}, true);
    global = newClass("global", {}, true);
    lib = newClass("lib", {}, true);
    debugObj = newClass("lib::builtin::debug", {}, true);
    for (Class* c : {builtin, global, lib, debugObj}) roots.push_back(Value::object(c));

    auto put = [&](const char* name, Value v) { builtin->members[MemberKey{intern(name), Value::undefined().bits}] = Member{v, VisPublic}; builtin->memberOrder.push_back(intern(name)); };
    // Registers the classes in builtin under their short names by cutting the common prefix from
    // the full one: "lib::builtin::Int" becomes "Int".
    for (Class* c : {cAny, cNull, cUndefined, cBool, cFloat, cInt, cString, cArray, cMap, cValues, cFun, cClass, cCode,
                     cArguments, cIntRange, cChRange, cFloatRange, cIterator, cFiber, cException, cStandardError, cRuntimeError, cIOError, cEOSError,
                     cLogicError, cCastError, cArgumentError, cYieldError, cInstanceVariableError, cUnsupportedError,
                     cRedefinedError, cAccessibilityError, cCompileError, cAssertionFailed})
        put(c->name.substr(std::strlen("lib::builtin::")).c_str(), Value::object(c));
    put("builtin", Value::object(builtin));
    put("global", Value::object(global));
    put("lib", Value::object(lib));
    put("debug", Value::object(debugObj));

    // --- Any
    defNative(cAny, "class", NF { UNUSED; return Value::object(vm.classOf(self)); }, 0, 0);
    defNative(cAny, "get_class", NF { UNUSED; return Value::object(vm.classOf(self)); }, 0, 0);
    defNative(cAny, "to_s", NF { UNUSED; return vm.newString(vm.toS(self)); }, 0, 0);
    defNative(cAny, "p", NF { UNUSED; vm.writeOut(vm.toS(self) + "\n"); return self; }, 0, 0);
    defNative(cAny, "op_eq", NF { UNUSED; return Value::boolean(vm.equals(self, a[0])); }, 1, 1);
    defNative(cAny, "object_name", NF { UNUSED; return vm.newString(vm.valueName(self)); }, 0, 0);

    // --- numbers
    defNative(cFloat, "to_i", NF { UNUSED; return Value::integer(vm.toInt(self)); }, 0, 0);
    auto tof = NF { UNUSED; return Value::floating(vm.toFlt(self)); };
    defNative(cFloat, "to_f", tof, 0, 0);
    defNative(cFloat, "f", tof, 0, 0);
    defNative(cFloat, "F", tof, 0, 0);
    defNative(cFloat, "to_s", NF { UNUSED; return vm.newString(vm.numToS(self)); }, 0, 0);
    defNative(cInt, "to_i", NF { UNUSED; return self; }, 0, 0);
    defNative(cInt, "to_f", tof, 0, 0);
    defNative(cInt, "to_s", NF { UNUSED; return vm.newString(vm.numToS(self)); }, 0, 0);
    defNative(cInt, "times", NF {
        UNUSED;
        std::vector<Value> r;
        if (self.asInt() > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect");
        for (int32_t i = 0; i < self.asInt(); ++i) r.push_back(Value::integer(i));
        return iterFromList(vm, r);
    }, 0, 0);

    // --- String
    auto slen = NF { UNUSED; return Value::integer(int32_t(chars(vm, S(self)->s).size())); };
    defNative(cString, "length", slen, 0, 0);
    defNative(cString, "size", slen, 0, 0);
    defNative(cString, "data_size", NF { UNUSED; return Value::integer(int32_t(S(self)->s.size())); }, 0, 0);
    defNative(cString, "to_s", NF { UNUSED; return self; }, 0, 0);
    defNative(cString, "intern", NF { UNUSED; return self; }, 0, 0);
    // Returning self is enough for a clone, as the String methods defined here build a new string
    // and do not change the one they are called on.
    defNative(cString, "clone", NF { UNUSED; return self; }, 0, 0);
    defNative(cString, "to_i", NF { UNUSED; return Value::integer(vm.toInt(self)); }, 0, 0);
    defNative(cString, "to_f", NF { UNUSED; return Value::floating(vm.toFlt(self)); }, 0, 0);
    defNative(cString, "is_ch", NF { UNUSED; return Value::boolean(chars(vm, S(self)->s).size() == 1); }, 0, 0);
    defNative(cString, "ascii", NF {
        UNUSED;
        const std::string& s = S(self)->s;
        if (s.empty()) return Value::integer(-1);
        unsigned char c = (unsigned char)s[0];
        return Value::integer(c >= 0x80 ? 255 : c);
    }, 0, 0);
    auto scat = NF {
        UNUSED;
        if (!isKind(a[0], OK::String)) vm.raiseKey("XRE1015", {{"object", vm.newString("String::op_cat#" + vm.className(vm.classOf(a[0])))}});
        vm.checkGrowth(S(self)->s.size(), S(a[0])->s.size(), true);
        return vm.newString(S(self)->s + S(a[0])->s);
    };
    defNative(cString, "op_cat", scat, 1, 1);
    defNative(cString, "cat", scat, 1, 1);
    // Comparing with something other than a string is simply false, whereas op_lt below raises an
    // error for it. Both compare bytes, so the order is that of byte values.
    defNative(cString, "op_eq", NF { UNUSED; return Value::boolean(isKind(a[0], OK::String) && S(a[0])->s == S(self)->s); }, 1, 1);
    defNative(cString, "op_lt", NF {
        UNUSED;
        if (!isKind(a[0], OK::String)) vm.raiseKey("XRE1015", {{"object", vm.newString("String::op_lt#" + vm.className(vm.classOf(a[0])))}});
        return Value::boolean(S(self)->s < S(a[0])->s);
    }, 1, 1);
    defNative(cString, "op_call", NF { UNUSED; return formatString(vm, S(self)->s, a, n, named, nn); });
    // split, scan, match, gsub and sub take patterns: bindPatterns (lib_xpeg.cpp).
    defIterHelpers(*this, cString);

    // --- Array
    defNative(cArray, "new", NF {
        UNUSED;
        Value r = vm.newArray();
        int32_t size = vm.toInt(argOr(a, n, 0, vm, named, nn, "size", Value::integer(0)));
        if (size > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large");
        if (size > 0) A(r)->v.assign(size_t(size), Value::undefined());
        return r;
    }, 0, 1);
    auto asize = NF { UNUSED; return Value::integer(int32_t(A(self)->v.size())); };
    defNative(cArray, "size", asize, 0, 0);
    defNative(cArray, "length", asize, 0, 0);
    auto aempty = NF { UNUSED; return Value::boolean(A(self)->v.empty()); };
    defNative(cArray, "is_empty", aempty, 0, 0);
    defNative(cArray, "empty", aempty, 0, 0);
    defNative(cArray, "push_back", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); A(self)->v.push_back(a[0]); return self; }, 1, 1);
    // Inserting at the front shifts every element, so work is charged by the array's size.
    // push_back does not shift and is only checked for growth.
    defNative(cArray, "push_front", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); A(self)->v.insert(A(self)->v.begin(), a[0]); return self; }, 1, 1);
    defNative(cArray, "pop_back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) return Value::undefined(); Value r = v.back(); v.pop_back(); return r; }, 0, 0);
    defNative(cArray, "pop_front", NF { UNUSED; auto& v = A(self)->v; vm.spendWork(v.size(), 8); if (v.empty()) return Value::undefined(); Value r = v.front(); v.erase(v.begin()); return r; }, 0, 0);
    // front and back raise XRE1020 on an empty array, while pop_front and pop_back return
    // undefined. A loop can therefore drain an array by popping, but has to test before peeking.
    defNative(cArray, "front", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.front(); }, 0, 0);
    defNative(cArray, "back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.back(); }, 0, 0);
    defNative(cArray, "clear", NF { UNUSED; A(self)->v.clear(); return self; }, 0, 0);
    defNative(cArray, "resize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k < 0) k = 0; if (k > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large"); A(self)->v.resize(size_t(k)); return self; }, 1, 1);
    // Adds k elements to the current size. Zero or a negative count changes nothing, which also
    // keeps the conversion to size_t from producing a huge number.
    defNative(cArray, "upsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k > 0) vm.checkGrowth(A(self)->v.size(), size_t(k), false); if (k > 0) A(self)->v.resize(A(self)->v.size() + size_t(k)); return self; }, 1, 1);
    defNative(cArray, "downsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); auto& v = A(self)->v; v.resize(k > 0 && size_t(k) < v.size() ? v.size() - size_t(k) : 0); return self; }, 1, 1);
    // Turns a script index into a checked position. Negative values count from the end: with 3
    // elements, -1 becomes 2. With allowEnd the position after the last element is valid too, so
    // -1 becomes 3 and an insert there appends. Anything outside raises XRE1020, so callers can
    // use the result without a test.
    auto normIdx = [](VM& vm, Value self, Value i, bool allowEnd) -> size_t {
        auto& v = A(self)->v;
        int32_t k = vm.toInt(i);
        if (k < 0) k += int32_t(v.size()) + (allowEnd ? 1 : 0);
        if (k < 0 || size_t(k) > v.size() || (!allowEnd && size_t(k) == v.size())) vm.raiseKey("XRE1020");
        return size_t(k);
    };
    static decltype(normIdx) s_norm = normIdx;
    // The end of the range of `n` elements (the named or second argument,
    // default 1) that starts at index k, clipped to the array.
    static auto s_rangeEnd = [](VM& vm, Value self, size_t k, const Value* a, int n, const NamedV* named, int nn) {
        int32_t cnt = vm.toInt(argOr(a, n, 1, vm, named, nn, "n", Value::integer(1)));
        // A negative count is treated as 0, and k is at most the size, so the result is never
        // below k and the ranges built from it are valid. With 5 elements and k = 3, a count of 10
        // ends at 5.
        return std::min(A(self)->v.size(), k + size_t(std::max(cnt, 0)));
    };
    defNative(cArray, "insert", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); size_t k = s_norm(vm, self, a[0], true); A(self)->v.insert(A(self)->v.begin() + long(k), a[1]); return self; }, 2, 2);
    defNative(cArray, "erase", NF {
        UNUSED;
        size_t k = s_norm(vm, self, a[0], false);
        auto& v = A(self)->v;
        size_t e = s_rangeEnd(vm, self, k, a, n, named, nn);
        vm.spendWork(v.size(), 8);
        v.erase(v.begin() + long(k), v.begin() + long(e));
        return self;
    }, 1, 2);
    defNative(cArray, "slice", NF {
        UNUSED;
        size_t k = s_norm(vm, self, a[0], true);
        auto& v = A(self)->v;
        size_t e = s_rangeEnd(vm, self, k, a, n, named, nn);
        vm.spendWork(e - k, 8);
        Value r = vm.newArray();
        A(r)->v.assign(v.begin() + long(k), v.begin() + long(e));
        return r;
    }, 1, 2);
    defNative(cArray, "splice", NF {
        UNUSED;
        size_t k = s_norm(vm, self, a[0], true);
        auto& v = A(self)->v;
        size_t e = s_rangeEnd(vm, self, k, a, n, named, nn);
        vm.spendWork(v.size(), 8);
        Value r = vm.newArray();
        A(r)->v.assign(v.begin() + long(k), v.begin() + long(e));
        v.erase(v.begin() + long(k), v.begin() + long(e));
        return r;
    }, 1, 2);
    defNative(cArray, "clone", NF { UNUSED; vm.spendWork(A(self)->v.size(), 8); Value r = vm.newArray(); A(r)->v = A(self)->v; return r; }, 0, 0);
    // The reversal is done on a copy and returned as an iterator, so the array keeps its order.
    defNative(cArray, "reverse", NF { UNUSED; auto v = A(self)->v; std::reverse(v.begin(), v.end()); return iterFromList(vm, v); }, 0, 0);
    defNative(cArray, "assign", NF { UNUSED; A(self)->v = iterate(vm, a[0]); return self; }, 1, 1);
    // iterate() returns a separate vector, so appending an array to itself works: the insertion
    // does not read from the storage it is enlarging.
    defNative(cArray, "append", NF { UNUSED; auto x = iterate(vm, a[0]); vm.checkGrowth(A(self)->v.size(), x.size(), false); A(self)->v.insert(A(self)->v.end(), x.begin(), x.end()); return self; }, 1, 1);
    defNative(cArray, "op_at", NF { UNUSED; return A(self)->v[s_norm(vm, self, a[0], false)]; }, 1, 1);
    defNative(cArray, "op_call", NF { UNUSED; return A(self)->v[s_norm(vm, self, a[0], false)]; }, 1, 1);
    defNative(cArray, "op_set_at", NF { UNUSED; A(self)->v[s_norm(vm, self, a[0], false)] = a[1]; return a[1]; }, 2, 2);
    defNative(cArray, "op_cat", NF {
        UNUSED;
        if (!isKind(a[0], OK::Array)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_cat#" + vm.className(vm.classOf(a[0])))}});
        return vm.binop(OpCat, self, a[0], 0);
    }, 1, 1);
    defNative(cArray, "op_eq", NF { UNUSED; return Value::boolean(vm.equals(self, a[0])); }, 1, 1);
    defIterHelpers(*this, cArray);

    // --- Map
    defNative(cMap, "new", NF { UNUSED; return vm.newMap(); }, 0, 0);
    auto msize = NF { UNUSED; return Value::integer(int32_t(M(self)->entries.size())); };
    defNative(cMap, "size", msize, 0, 0);
    defNative(cMap, "length", msize, 0, 0);
    auto mempty = NF { UNUSED; return Value::boolean(M(self)->entries.empty()); };
    defNative(cMap, "is_empty", mempty, 0, 0);
    defNative(cMap, "empty", mempty, 0, 0);
    // A missing key returns the map's default value and does not add an entry, so reading leaves
    // the size unchanged.
    auto mat = NF { UNUSED; Value* p = M(self)->find(a[0]); return p ? *p : M(self)->defaultValue; };
    defNative(cMap, "op_at", mat, 1, 1);
    defNative(cMap, "op_call", mat, 1, 1);
    auto mset = NF { UNUSED; M(self)->set(a[0], a[1]); return self; };
    defNative(cMap, "op_set_at", mset, 2, 2);
    defNative(cMap, "insert", mset, 2, 2);
    defNative(cMap, "erase", NF { UNUSED; M(self)->erase(a[0]); return self; }, 1, 1);
    defNative(cMap, "clear", NF { UNUSED; M(self)->clear(); return self; }, 0, 0);
    // The copy is shallow: keys and values are the same objects in both maps. The default value is
    // not an entry and has to be copied separately.
    defNative(cMap, "clone", NF { UNUSED; vm.spendWork(M(self)->entries.size(), 4); Value r = vm.newMap(); for (auto& [k, v] : M(self)->entries) M(r)->set(k, v); M(r)->defaultValue = M(self)->defaultValue; return r; }, 0, 0);
    defNative(cMap, "keys", NF { UNUSED; std::vector<Value> r; for (auto& e : M(self)->entries) r.push_back(e.first); return iterFromList(vm, r); }, 0, 0);
    defNative(cMap, "values", NF { UNUSED; std::vector<Value> r; for (auto& e : M(self)->entries) r.push_back(e.second); return iterFromList(vm, r); }, 0, 0);
    defNative(cMap, "pairs", NF { UNUSED; return iterFromList(vm, iterate(vm, self)); }, 0, 0);
    defNative(cMap, "default_value", NF { UNUSED; return M(self)->defaultValue; }, 0, 0);
    defNative(cMap, "set_default_value", NF { UNUSED; M(self)->defaultValue = a[0]; return self; }, 1, 1);
    defNative(cMap, "op_cat", NF {
        UNUSED;
        if (!isKind(a[0], OK::Map)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_cat#" + vm.className(vm.classOf(a[0])))}});
        return vm.binop(OpCat, self, a[0], 0);
    }, 1, 1);
    defNative(cMap, "assign", NF {
        UNUSED;
        M(self)->clear();
        for (Value v : iterate(vm, a[0])) if (isKind(v, OK::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; M(self)->set(x[0], x[1]); }
        return self;
    }, 1, 1);
    defNative(cMap, "append", NF {
        UNUSED;
        if (isKind(a[0], OK::Map)) { vm.mergeMap(M(self), M(a[0])); return self; }
        for (Value v : iterate(vm, a[0]))
            if (isKind(v, OK::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; vm.checkGrowth(M(self)->entries.size(), 1, false); M(self)->set(x[0], x[1]); }
        return self;
    }, 1, 1);
    defIterHelpers(*this, cMap);

    // --- Values, Arguments, ranges, iterators
    defNative(cValues, "size", NF { UNUSED; return Value::integer(int32_t(static_cast<ValuesObj*>(O(self))->v.size())); }, 0, 0);
    defNative(cValues, "op_at", NF {
        UNUSED;
        auto& v = static_cast<ValuesObj*>(O(self))->v;
        int32_t k = vm.toInt(a[0]);
        if (k < 0 || size_t(k) >= v.size()) return Value::undefined();
        return v[size_t(k)];
    }, 1, 1);
    defIterHelpers(*this, cValues);
    defNative(cArguments, "new", NF {
        UNUSED;
        ArgsObj* ar = vm.alloc<ArgsObj>();
        Value ord = argOr(a, n, 0, vm, named, nn, "ordered", Value::null());
        Value nam = argOr(a, n, 1, vm, named, nn, "named", Value::null());
        if (ord.truthy()) ar->ordered = iterate(vm, ord);
        if (isKind(nam, OK::Map)) for (auto& [k, v] : M(nam)->entries) ar->named.emplace_back(k, v);
        return Value::object(ar);
    }, 0, 2);
    // Only ordered arguments are counted, so a loop from 0 to size reaches them through op_at but
    // not the named ones.
    auto argsize = NF { UNUSED; return Value::integer(int32_t(static_cast<ArgsObj*>(O(self))->ordered.size())); };
    defNative(cArguments, "size", argsize, 0, 0);
    defNative(cArguments, "length", argsize, 0, 0);
    defNative(cArguments, "op_at", NF {
        UNUSED;
        auto* ar = static_cast<ArgsObj*>(O(self));
        if (a[0].isInt()) { int32_t k = a[0].asInt(); return k >= 0 && size_t(k) < ar->ordered.size() ? ar->ordered[size_t(k)] : Value::undefined(); }
        std::string key = str(vm, a[0]);
        for (auto& [k, v] : ar->named) if (S(k)->s == key) return v;
        return Value::undefined();
    }, 1, 1);
    defNative(cArguments, "ordered_arguments", NF { UNUSED; return iterFromList(vm, static_cast<ArgsObj*>(O(self))->ordered); }, 0, 0);
    defNative(cArguments, "named_arguments", NF {
        UNUSED;
        std::vector<Value> r;
        for (auto& [k, v] : static_cast<ArgsObj*>(O(self))->named) r.push_back(vm.newValues({k, v}));
        return iterFromList(vm, r);
    }, 0, 0);
    defIterHelpers(*this, cArguments);
    defNative(cIntRange, "left", NF { UNUSED; return static_cast<RangeObj*>(O(self))->left; }, 0, 0);
    defNative(cIntRange, "right", NF { UNUSED; return static_cast<RangeObj*>(O(self))->right; }, 0, 0);
    defNative(cIntRange, "kind", NF { UNUSED; return Value::integer(static_cast<RangeObj*>(O(self))->rkind); }, 0, 0);
    defIterHelpers(*this, cIntRange);
    defIterHelpers(*this, cChRange);
    // FloatRange gets the accessors but not the iteration helpers, because there is no list of
    // elements between two floats.
    for (Class* rc : {cChRange, cFloatRange}) {
        defNative(rc, "left", NF { UNUSED; return static_cast<RangeObj*>(O(self))->left; }, 0, 0);
        defNative(rc, "right", NF { UNUSED; return static_cast<RangeObj*>(O(self))->right; }, 0, 0);
        defNative(rc, "kind", NF { UNUSED; return Value::integer(static_cast<RangeObj*>(O(self))->rkind); }, 0, 0);
    }
    defIterHelpers(*this, cIterator);
    // This takes the place of the helper's each, which would move the remaining items into a new
    // iterator. Returning self keeps the one position shared.
    defNative(cIterator, "each", NF { UNUSED; return self; }, 0, 0);
    defNative(cIterator, "block_first", NF { UNUSED; return iterStep(vm, self); }, 0, 0);
    defNative(cIterator, "block_next", NF { UNUSED; return iterStep(vm, self); }, 0, 0);

    // --- Fiber: resumable, and an iterator over what it yields.
    defNative(cFiber, "is_alive", NF { UNUSED; return Value::boolean(static_cast<FiberObj*>(O(self))->state != FiberState::Dead); }, 0, 0);
    defNative(cFiber, "reset", NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        if (f->state == FiberState::Running) vm.raiseKey("XRE1035");
        vm.resetFiber(f);
        return self;
    }, 0, 0);
    defNative(cFiber, "halt", NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        if (f->state == FiberState::Running) vm.raiseKey("XRE1035");
        vm.unwindFiber(f);
        f->state = FiberState::Dead;
        return self;
    }, 0, 0);
    defNative(cFiber, "to_fiber", NF { UNUSED; return self; }, 0, 0);
    // Serves as both block_first and block_next, since each step is just another resume. The state
    // is tested after resuming: if this run ended the fiber, null stops the loop and the
    // function's return value is dropped, so only yielded values are iterated.
    auto fstep = NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        Value r = vm.resume(f, nullptr, 0);
        if (f->state == FiberState::Dead) return Value::null();
        if (isKind(r, OK::Values)) {
            std::vector<Value> vs{self};
            auto& x = static_cast<ValuesObj*>(O(r))->v;
            vs.insert(vs.end(), x.begin(), x.end());
            return vm.newValues(std::move(vs));
        }
        return vm.newValues({self, r});
    };
    // The helpers come first and the fiber's own block_first and each after them. In the other
    // order the helper's block_first would collect all yielded values before the first step.
    defIterHelpers(*this, cFiber);
    defNative(cFiber, "block_first", fstep, 0, 0);
    defNative(cFiber, "block_next", fstep, 0, 0);
    defNative(cFiber, "each", NF { UNUSED; return self; }, 0, 0);

    // --- Class and Code
    defNative(cClass, "inherited_classes", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, OK::Class)) for (Class* b : static_cast<Class*>(O(self))->bases) r.push_back(Value::object(b));
        return iterFromList(vm, r);
    }, 0, 0);
    defNative(cClass, "is_inherited", NF {
        UNUSED;
        return Value::boolean(isKind(self, OK::Class) && isKind(a[0], OK::Class) && vm.inherits(static_cast<Class*>(O(self)), static_cast<Class*>(O(a[0]))));
    }, 1, 1);
    defNative(cClass, "inherit", NF {
        UNUSED;
        if (!isKind(self, OK::Class) || !isKind(a[0], OK::Class)) return Value::undefined();
        Class* c = static_cast<Class*>(O(self));
        Class* b = static_cast<Class*>(O(a[0]));
        if (b->sym && c->bk != BK::Code) vm.raiseKey("XRE1029", {{"name", vm.newString(vm.className(b))}});
        if (b->isFinal && c->bk != BK::Code) vm.raiseKey("XRE1028", {{"name", vm.newString(vm.className(b))}});
        if (c->bk == BK::Code) static_cast<Code*>(c)->inherits.push_back(b);
        else c->bases.push_back(b);
        for (Obj* o = vm.objects; o; o = o->next) if (o->kind == OK::Class) static_cast<Class*>(o)->mroValid = false;
        ++vm.version;
        return Value::undefined();
    }, 1, 1);
    defNative(cClass, "members", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, OK::Class)) {
            Class* c = static_cast<Class*>(O(self));
            if (c->bk == BK::Code) {
                Code* code = static_cast<Code*>(c);
                // Each entry is a triple of name, key and value. The slots of a Code object are
                // listed first, with undefined as key, and after them the public members of the
                // class.
                for (size_t i = 0; i < code->slots.size(); ++i) r.push_back(vm.newValues({vm.newString(vm.symName(code->slotNames[i])), Value::undefined(), code->slots[i]}));
            }
            for (auto& [k, m] : c->members) if (m.vis == VisPublic) r.push_back(vm.newValues({vm.newString(vm.symName(k.sym)), Value::fromBits(k.key), m.v}));
        }
        return iterFromList(vm, r);
    }, 0, 0);
    defNative(cCode, "check_implicit_lookup", NF { UNUSED; return Value::undefined(); }, 0, -1);

    // --- Exception
    defNative(cException, "initialize", NF {
        UNUSED;
        if (isKind(self, OK::Instance)) static_cast<Instance*>(O(self))->message = vm.newString(vm.toS(argOr(a, n, 0, vm, named, nn, "message", vm.newString(""))));
        return Value::undefined();
    }, 0, 1);
    defNative(cException, "message", NF { UNUSED; return isKind(self, OK::Instance) ? static_cast<Instance*>(O(self))->message : Value::undefined(); }, 0, 0);
    defNative(cException, "backtrace", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, OK::Instance)) for (auto& l : static_cast<Instance*>(O(self))->backtrace) r.push_back(vm.newString(l));
        return iterFromList(vm, r);
    }, 0, 0);
    defNative(cException, "append_backtrace", NF {
        UNUSED;
        if (isKind(self, OK::Instance)) {
            // The name is the third argument or the named one. The arguments "a.x", 12 and "f"
            // produce the line "a.x:12: in f".
            std::string nm = n > 2 ? vm.toS(a[2]) : str(vm, namedArg(vm, named, nn, "name", vm.newString("")));
            static_cast<Instance*>(O(self))->backtrace.push_back(vm.toS(a[0]) + ":" + vm.toS(a[1]) + ": in " + nm);
        }
        return self;
    }, 2, 3);
    defNative(cException, "to_s", NF { UNUSED; return vm.newString(vm.exceptionText(self)); }, 0, 0);
    defNative(cCompileError, "initialize", NF {
        UNUSED;
        std::string msg = vm.toS(argOr(a, n, 0, vm, named, nn, "message", vm.newString("")));
        Value errs = argOr(a, n, 1, vm, named, nn, "errors", Value::null());
        if (errs.truthy()) {
            std::string joined;
            bool first = true;
            // The errors are separated by a tab and a newline, the same form compileText() uses,
            // so messages built by a script and by the compiler look alike.
            for (Value e : iterate(vm, errs)) { if (!first) joined += "\t\n"; first = false; joined += vm.toS(e); }
            msg += "\n" + joined;
        }
        if (isKind(self, OK::Instance)) static_cast<Instance*>(O(self))->message = vm.newString(msg);
        return Value::undefined();
    }, 0, 2);

    // --- builtin functions
    auto fn = [&](Class* c, const char* name, BuiltinFn f, int mi, int ma) { defNative(c, name, f, mi, ma); };
    fn(builtin, "println", NF { UNUSED; vm.writeOut(vm.toS(a[0]) + "\n"); return Value::undefined(); }, 1, 1);
    fn(builtin, "print", NF { UNUSED; vm.writeOut(vm.toS(a[0])); return Value::undefined(); }, 1, 1);
    // The first argument is the format, so the remaining ones are passed from a + 1 and "%(1)s"
    // refers to the second argument of printf.
    fn(builtin, "printf", NF { UNUSED; vm.writeOut(S(formatString(vm, str(vm, a[0]), a + 1, n - 1, named, nn))->s); return Value::undefined(); }, 1, -1);
    // The string itself is returned because calling a string formats it: format("%d")(3) goes
    // through String's op_call.
    fn(builtin, "format", NF { UNUSED; return a[0]; }, 1, 1);
    fn(builtin, "text", NF {
        UNUSED;
        // A Text: the host text map's entry for the string, or the string itself.
        auto it = vm.messages.find(str(vm, a[0]));
        return it == vm.messages.end() ? a[0] : vm.newString(it->second);
    }, 1, 1);
    // Only a request is recorded. The calling script and its native functions are still active and
    // may hold values in C++ variables that the collector cannot see. afterHostCall() acts on the
    // flag once none of them is running.
    fn(builtin, "gc", NF { UNUSED; vm.gcWanted = true; return Value::undefined(); }, 0, 0);
    fn(builtin, "full_gc", NF { UNUSED; vm.gcWanted = true; return Value::undefined(); }, 0, 0);
    fn(builtin, "enable_gc", NF { UNUSED; return Value::undefined(); }, 0, 0);
    fn(builtin, "disable_gc", NF { UNUSED; return Value::undefined(); }, 0, 0);
    auto textmap = NF {
        UNUSED;
        if (isKind(a[0], OK::Map)) for (auto& [k, v] : M(a[0])->entries) vm.messages[vm.toS(k)] = vm.toS(v);
        return Value::undefined();
    };
    fn(builtin, "append_text_map", textmap, 1, 1);
    // The table is cleared first, even if the argument is not a Map. installMessages() fills the
    // same table, so its entries go as well.
    fn(builtin, "assign_text_map", NF { UNUSED; vm.messages.clear(); if (isKind(a[0], OK::Map)) for (auto& [k, v] : M(a[0])->entries) vm.messages[vm.toS(k)] = vm.toS(v); return Value::undefined(); }, 1, 1);
    fn(builtin, "compile", NF {
        UNUSED;
        std::string name = str(vm, argOr(a, n, 1, vm, named, nn, "source_name", vm.newString("")));
        return vm.compileText(str(vm, a[0]), name);
    }, 1, 2);
    auto compFile = NF {
        UNUSED;
        std::string path = str(vm, a[0]);
        std::string bytes;
        bool ok = vm.setting.filesystem.readFile && vm.setting.filesystem.readFile(path, bytes);
        if (!ok) vm.raiseKey("XRE1032", {{"name", vm.newString(path)}});
        return vm.compileText(bytes, path);
    };
    fn(builtin, "compile_file", compFile, 1, 1);
    fn(builtin, "load", NF {
        UNUSED;
        std::string path = str(vm, a[0]);
        std::string bytes;
        bool ok = vm.setting.filesystem.readFile && vm.setting.filesystem.readFile(path, bytes);
        if (!ok) vm.raiseKey("XRE1032", {{"name", vm.newString(path)}});
        Value code = vm.compileText(bytes, path);
        return vm.runCode(static_cast<Code*>(O(code)), a + 1, n - 1);
    }, 1, -1);
    // eval(src): run source text; its top-level definitions become members
    // of the calling file's code object.
    fn(builtin, "eval", NF {
        UNUSED;
        std::string src = str(vm, a[0]);
        Code* caller = vm.frame ? vm.frame->code : nullptr;
        Value cv;
        try {
            cv = vm.compileText(src, caller ? caller->file : "");
        } catch (ScriptThrow&) {
            // Compile errors of eval are XRE1002.
            Value e = vm.thrown;
            if (isKind(e, OK::Instance)) {
                std::string m = vm.toS(static_cast<Instance*>(O(e))->message);
                size_t nl = m.find('\n');
                // The heading is replaced and the details are kept. The compile message consists
                // of a heading, a newline and the errors, so everything from the first newline on
                // is appended to the XRE1002 text.
                static_cast<Instance*>(O(e))->message = vm.newString(vm.formatMessage("XRE1002", {}) + (nl == std::string::npos ? "" : m.substr(nl)));
            }
            vm.raise(e);
        }
        Code* code = static_cast<Code*>(O(cv));
        if (caller) code->inherits.push_back(caller);
        vm.roots.push_back(cv);
        Value r;
        try { r = vm.runCode(code); } catch (ScriptThrow&) { vm.unroot(cv); throw; }
        vm.unroot(cv);
        if (caller)
            for (size_t i = 0; i < code->slots.size(); ++i)
                if (code->slotDefined[i]) vm.defineMember(caller, code->slotNames[i], Value::undefined(), code->slots[i], VisPublic, true);
        return r.bits == cv.bits ? Value::undefined() : r;
    }, 1, 1);
    fn(builtin, "zip", NF {
        UNUSED;
        std::vector<std::vector<Value>> lists;
        for (int i = 0; i < n; ++i) lists.push_back(iterate(vm, a[i]));
        std::vector<Value> r;
        for (size_t k = 0;; ++k) {
            std::vector<Value> tuple;
            // The first list to run out ends the whole loop and drops the tuple begun. The lists
            // 1, 2, 3 and a, b give (1, a) and (2, b).
            for (auto& l : lists) { if (k >= l.size()) return iterFromList(vm, r); tuple.push_back(l[k]); }
            if (lists.empty()) break;
            r.push_back(vm.newValues(tuple));
        }
        return iterFromList(vm, r);
    }, 1, -1);
    fn(builtin, "chain", NF {
        UNUSED;
        std::vector<Value> r;
        for (int i = 0; i < n; ++i) { auto x = iterate(vm, a[i]); r.insert(r.end(), x.begin(), x.end()); }
        return iterFromList(vm, r);
    }, 0, -1);
    fn(builtin, "range", NF {
        UNUSED;
        int32_t lo = vm.toInt(a[0]), hi = vm.toInt(a[1]), step = n > 2 ? vm.toInt(a[2]) : vm.toInt(namedArg(vm, named, nn, "step", Value::integer(1)));
        std::vector<Value> r;
        if (step > 0) for (int64_t i = lo; i < hi; i += step) { if (int64_t(r.size()) >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect"); r.push_back(Value::integer(int32_t(i))); }
        else if (step < 0) for (int64_t i = lo; i > hi; i += step) { if (int64_t(r.size()) >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect"); r.push_back(Value::integer(int32_t(i))); }
        return iterFromList(vm, r);
    }, 2, 3);
    // math: single-precision functions that always return a Float.
    Class* math = newClass("lib::builtin::math", {}, true);
    roots.push_back(Value::object(math));
    put("math", Value::object(math));
    // Raises XRE1001 for anything but a number. The position in the message counts from 1, so
    // index 0 is reported as argument 1.
    auto numArg = [](VM& vm, const Value* a, int i, const char* fname) -> float {
        if (!a[i].isNumber())
            vm.raiseKey("XRE1001", {{"object", vm.newString(std::string("lib::builtin::math::") + fname)}, {"no", Value::integer(i + 1)},
                                    {"required", vm.newString("lib::builtin::Float")}, {"type", vm.newString(vm.className(vm.classOf(a[i])))}});
        return a[i].toFloat();
    };
    static decltype(numArg) s_num = numArg;
// The argument is bound to x, which EXPR then uses. Input outside a function's domain is not an
// error: sqrt of a negative number returns NaN.
#define MATH1(NAME, EXPR) defNative(math, NAME, NF { UNUSED; float x = s_num(vm, a, 0, NAME); return Value::floating(EXPR); }, 1, 1)
    MATH1("sqrt", std::sqrt(x));
    MATH1("sin", std::sin(x));
    MATH1("cos", std::cos(x));
    MATH1("tan", std::tan(x));
    MATH1("asin", std::asin(x));
    MATH1("acos", std::acos(x));
    MATH1("atan", std::atan(x));
    MATH1("exp", std::exp(x));
    MATH1("log", std::log(x));
    MATH1("floor", std::floor(x));
    MATH1("ceil", std::ceil(x));
#undef MATH1
    defNative(math, "pow", NF { UNUSED; float x = s_num(vm, a, 0, "pow"), y = s_num(vm, a, 1, "pow"); return Value::floating(std::pow(x, y)); }, 2, 2);
    defNative(math, "atan2", NF { UNUSED; float y = s_num(vm, a, 0, "atan2"), x = s_num(vm, a, 1, "atan2"); return Value::floating(std::atan2(y, x)); }, 2, 2);
    defNative(math, "abs", NF {
        UNUSED;
        if (a[0].isInt()) return a[0].asInt() == INT32_MIN ? a[0] : Value::integer(std::abs(a[0].asInt()));
        if (a[0].isFloat()) return Value::floating(std::fabs(a[0].asFloat()));
        return Value::integer(0);
    }, 1, 1);
    defNative(math, "max", NF {
        UNUSED;
        if (!a[0].isNumber() || !a[1].isNumber()) return Value::null();
        return vm.lessThan(a[0], a[1]) ? a[1] : a[0];
    }, 2, 2);
    defNative(math, "min", NF {
        UNUSED;
        if (!a[0].isNumber() || !a[1].isNumber()) return Value::null();
        return vm.lessThan(a[0], a[1]) ? a[0] : a[1];
    }, 2, 2);
    // Park-Miller minimal standard generator, seed 1.
    defNative(math, "random", NF {
        UNUSED;
        vm.randomState = uint32_t((uint64_t(vm.randomState) * 16807u) % 2147483647u);
        return Value::floating(float(double(vm.randomState) / 2147483647.0));
    }, 0, 0);
    defNative(math, "random_range", NF {
        UNUSED;
        vm.randomState = uint32_t((uint64_t(vm.randomState) * 16807u) % 2147483647u);
        double r = double(vm.randomState) / 2147483647.0;
        double lo = a[0].toFloat(), hi = a[1].toFloat();
        return Value::floating(float(r * (hi - lo) + lo));
    }, 2, 2);
    math->members[MemberKey{intern("PI"), Value::undefined().bits}] = Member{Value::floating(3.14159265358979f), VisPublic};
    math->members[MemberKey{intern("E"), Value::undefined().bits}] = Member{Value::floating(2.71828182845905f), VisPublic};

    // stdin, stdout and stderr are made by bindStreams.

    fn(lib, "append_load_path", NF { UNUSED; vm.loadPath.push_back(str(vm, a[0])); return Value::undefined(); }, 1, 1);
    // Code objects: inherit(cls) at top level.
    Member* inh = findOwn(cClass, intern("inherit"), Value::undefined());
    cCode->members[MemberKey{intern("inherit"), Value::undefined().bits}] = *inh;

    // The library parts that live in files of their own.
    bindPatterns(*this);
    bindStreams(*this);
    bindClassLibrary(*this);
}

// ---------------------------------------------------------------------------
// Loading

static uint32_t checksum(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) { h ^= c; h *= 16777619u; }
    return h;
}
// Writes the highest byte first, so 258 is stored as 00 00 01 02. getU32() reads in the same
// order, independent of the machine's own byte order.
static void putU32(std::string& o, uint32_t v) { for (int i = 3; i >= 0; --i) o += char((v >> (i * 8)) & 0xFF); }
static bool getU32(const std::string& s, size_t& p, uint32_t& v) {
    // With fewer than four bytes left nothing is read and neither p nor v changes.
    if (p + 4 > s.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (unsigned char)s[p++];
    return true;
}

// Accepts both plain source and the container that writeByteCode() produces, told apart by the
// first four bytes. The container holds source text, so it is compiled here too. Returns the Code
// object without running it, and raises a CompileError if there were errors.
Value VM::compileText(const std::string& bytes, const std::string& name) {
    std::string src = bytes;
    std::string file = name;
    if (bytes.size() >= 4 && bytes.compare(0, 4, "xtal") == 0) {
        // Our byte-code container: "xtal" 2 0 0 0, name, source, checksum.
        size_t p = 8;
        uint32_t nl = 0, sl = 0, sum = 0;
        bool ok = bytes.size() >= 8 && bytes[4] == 2 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0;
        // Each step runs only if all earlier ones succeeded, because p and the lengths are
        // meaningless after a failure. The lengths are checked against the size before anything is
        // cut out.
        ok = ok && getU32(bytes, p, nl) && p + nl <= bytes.size();
        std::string storedName = ok ? bytes.substr(p, nl) : "";
        if (ok) p += nl;
        ok = ok && getU32(bytes, p, sl) && p + sl <= bytes.size();
        if (ok) { src = bytes.substr(p, sl); p += sl; }
        // The position must be exactly at the end, so extra bytes are rejected as well. The
        // checksum covers name and source together.
        ok = ok && getU32(bytes, p, sum) && p == bytes.size() && sum == checksum(storedName + src);
        if (!ok) raiseKey("XRE1009");
        // A name passed by the caller takes precedence; the stored one is used only when none was
        // given.
        if (file.empty()) file = storedName;
    }
    Code* code = alloc<Code>();
    code->file = file;
    code->name = "filelocal";
    code->source = src;
    Value cv = Value::object(code);
    // Nothing else refers to the new code object while it is being compiled, so it is rooted for
    // that time.
    roots.push_back(cv);
    std::vector<std::string> errs = compileSource(*this, code, src);
    unroot(cv);
    if (!errs.empty()) {
        std::string msg = formatMessage("XRE1016", {{"name", newString(file)}}) + "\n";
        for (size_t i = 0; i < errs.size(); ++i) { if (i) msg += "\t\n"; msg += errs[i]; }
        raise(makeException(cCompileError, msg));
    }
    return cv;
}

// Finds and runs the library file for a symbol. Each directory is tried with the plain name and
// then with ".xtal" before the next directory, so the order of loadPath decides between files of
// the same name. If no file can be read, found stays false; a script error from the file is passed
// on.
Value VM::loadLib(uint32_t sym, bool* found) {
    *found = false;
    const std::string& name = symName(sym);
    if (!setting.filesystem.readFile) return Value::undefined();
    for (const std::string& dir : loadPath) {
        for (const std::string& cand : {name, name + ".xtal"}) {
            std::string path = dir.empty() ? cand : dir + "/" + cand;
            std::string bytes;
            if (!setting.filesystem.readFile(path, bytes)) continue;
            Value cv = compileText(bytes, path);
            Code* code = static_cast<Code*>(O(cv));
            code->libName = "lib::" + name;
            roots.push_back(cv);
            Value r;
            try { r = runCode(code); } catch (ScriptThrow&) { unroot(cv); throw; }
            unroot(cv);
            // The value the file returned is stored as a member of lib, so later lookups find it
            // there. If running the file failed, this line is not reached and a later lookup tries
            // the file again.
            lib->members[MemberKey{sym, Value::undefined().bits}] = Member{r, VisPublic};
            lib->memberOrder.push_back(sym);
            ++version;
            *found = true;
            return r;
        }
    }
    return Value::undefined();
}

// ---------------------------------------------------------------------------
// Collector

void VM::markValue(Value v, std::vector<Obj*>& gray) {
    if (!v.isObject()) return;
    Obj* o = O(v);
    if (!o || o->marked) return;
    o->marked = true;
    gray.push_back(o);
}

// Queues every object that o refers to directly. A new field that holds a Value or an object
// pointer has to be added here, or the collector may free its target while it is still in use.
void VM::trace(Obj* o, std::vector<Obj*>& gray) {
    auto mv = [&](Value v) { markValue(v, gray); };
    auto mo = [&](Obj* p) { if (p) mv(Value::object(p)); };
    switch (o->kind) {
    case OK::Array: for (Value v : static_cast<ArrObj*>(o)->v) mv(v); break;
    case OK::Values: for (Value v : static_cast<ValuesObj*>(o)->v) mv(v); break;
    case OK::Iter: for (Value v : static_cast<IterObj*>(o)->items) mv(v); break;
    case OK::Cell: mv(static_cast<CellObj*>(o)->v); break;
    case OK::Map: {
        auto* m = static_cast<MapObj*>(o);
        for (auto& [k, v] : m->entries) { mv(k); mv(v); }
        mv(m->defaultValue);
        break;
    }
    case OK::Args: {
        auto* a = static_cast<ArgsObj*>(o);
        for (Value v : a->ordered) mv(v);
        for (auto& [k, v] : a->named) { mv(k); mv(v); }
        break;
    }
    case OK::IntRange: mv(static_cast<RangeObj*>(o)->left); mv(static_cast<RangeObj*>(o)->right); break;
    case OK::Closure: {
        auto* c = static_cast<Closure*>(o);
        for (CellObj* u : c->up) mo(u);
        mv(c->thisv);
        mo(c->owner);
        mo(c->code);
        break;
    }
    case OK::Native: {
        auto* f = static_cast<NativeFun*>(o);
        for (Value v : f->namedDefaults) mv(v);
        mv(f->bound);
        mo(f->ivClass);
        break;
    }
    case OK::Instance: {
        auto* in = static_cast<Instance*>(o);
        mo(in->cls);
        for (Value v : in->iv) mv(v);
        mv(in->message);
        break;
    }
    case OK::NativeObj: {
        auto* nb = static_cast<NativeObjBox*>(o);
        mv(nb->sym->classObject);
        // The host object reports the values it holds through this callback, since the collector
        // cannot look inside it. The callback captures nothing, so the VM and the list travel
        // through ctx. That pair is a temporary that lives until visit returns, so the hook must
        // not keep the pointer.
        if (nb->hooks.visit) nb->hooks.visit(nb->p, [](Value v, void* ctx) {
            auto* pair = static_cast<std::pair<VM*, std::vector<Obj*>*>*>(ctx);
            pair->first->markValue(v, *pair->second);
        }, &*std::make_unique<std::pair<VM*, std::vector<Obj*>*>>(this, &gray));
        break;
    }
    case OK::Fiber: {
        auto* f = static_cast<FiberObj*>(o);
        mo(f->fn);
        mv(f->transfer);
        // Only a suspended fiber is searched through its saved pointers. The stack is read up to
        // savedSp, since slots above it are leftovers and could keep dead objects alive.
        if (f->state == FiberState::Suspended) {
            for (Value* p = f->vstack.data(); p < f->savedSp; ++p) mv(*p);
            for (Frame* fr = f->savedFrame; fr; fr = fr->prev) {
                if (fr->fn) mo(fr->fn);
                mv(fr->thisv);
                mo(fr->code);
            }
        }
        break;
    }
    case OK::Class: {
        auto* c = static_cast<Class*>(o);
        for (Class* b : c->bases) mo(b);
        // A member's key may itself be an object, so it is rebuilt from its bits and marked along
        // with the value.
        for (auto& [k, m] : c->members) { mv(m.v); mv(Value::fromBits(k.key)); }
        for (Value v : c->ivarInits) mv(v);
        for (Value v : c->singletonIvars) mv(v);
        mo(c->ownerCode);
        if (c->bk == BK::Code) {
            auto* code = static_cast<Code*>(c);
            for (Value v : code->slots) mv(v);
            for (Value v : code->consts) mv(v);
            for (Value v : code->caches) mv(v);
            for (Class* k : code->inherits) mo(k);
        }
        break;
    }
    default: break;
    }
}

// Marks everything reachable and then deletes the rest. Values held only in C++ variables are not
// found, so this must run when no script or native function is active, or when such values are
// rooted.
void VM::collect() {
    std::vector<Obj*> gray;
    for (Value v : roots) markValue(v, gray);
    // Objects held by a host Handle count as roots. They are in no separate list, so all objects
    // are checked for a count above zero.
    for (Obj* o = objects; o; o = o->next) if (o->hostRefs) markValue(Value::object(o), gray);
    for (Value* p = stack.data(); p < sp; ++p) markValue(*p, gray);
    for (Frame* f = frame; f; f = f->prev) {
        if (f->fn) markValue(Value::object(f->fn), gray);
        markValue(f->thisv, gray);
        if (f->code) markValue(Value::object(f->code), gray);
    }
    // An exception in flight and a return value may exist only in these fields, so they are
    // treated as roots.
    markValue(thrown, gray);
    markValue(pending, gray);
    markValue(nativeRaised, gray);
    markValue(retVal, gray);
    for (Value v : debugHooks) markValue(v, gray);
    while (!gray.empty()) {
        Obj* o = gray.back();
        gray.pop_back();
        trace(o, gray);
    }
    // link points to the pointer that leads to the current object, so the first object can be
    // unlinked like any other. Surviving objects lose their mark here, ready for the next
    // collection.
    Obj** link = &objects;
    while (Obj* o = *link) {
        if (o->marked) { o->marked = false; link = &o->next; continue; }
        *link = o->next;
        delete o;
        --live;
    }
    sinceGc = 0;
    gcWanted = false;
    ++version;   // inline caches may point at freed members
}

}  // namespace xtal::detail

// ===========================================================================
// The embedding interface.

namespace xtal {

using namespace detail;

namespace {
// True when neither a script frame nor a native function is active. Only then can no C++ variable
// of the interpreter hold an object the collector does not know.
bool hostSafePoint() { return g_vm && g_vm->frame == nullptr && g_vm->nativeDepth == 0; }

// Has to come after the result has been put into a Handle. With just a bare Value, the collection
// started here could free the object about to be returned.
void afterHostCall() {
    if (g_vm->gcWanted && hostSafePoint()) g_vm->collect();
}

// The first error is kept until the host takes it; later ones are dropped. They are often only
// consequences of the first.
void keepPending(Value e) {
    if (!g_vm->pending.truthy()) g_vm->pending = e;
}

// Runs one host operation. Nothing thrown inside may reach the host: a
// script error becomes the pending exception; anything else (out of memory,
// a fault of the runtime itself) unwinds the interpreter to where this call
// found it and is reported as a RuntimeError.
template <class F>
Value guarded(F f) {
    VM& vm = *g_vm;
    // The interpreter's position is saved before the call. After an exception that is not a script
    // error, its frames have not been taken down in the normal way, so unwind() puts these values
    // back.
    Frame* frame = vm.frame;
    int depth = vm.depth;
    Value* sp = vm.sp;
    int nativeDepth = vm.nativeDepth;
    auto unwind = [&](const char* what) {
        vm.frame = frame;
        vm.depth = depth;
        vm.sp = sp;
        vm.nativeDepth = nativeDepth;
        vm.ctl = CNone;
        vm.thrown = Value::undefined();
        try {
            keepPending(vm.makeException(vm.cRuntimeError, what));
        } catch (...) {
            // Not even the error could be made: leave what is pending.
        }
        return Value::undefined();
    };
    try {
        Value r = f();
        return r;
    } catch (ScriptThrow&) {
        // ScriptThrow carries no value; the exception object is in vm.thrown. It moves to pending,
        // and thrown is cleared so that the error is not seen as still in flight.
        keepPending(vm.thrown);
        vm.thrown = Value::undefined();
        vm.ctl = CNone;
        return Value::undefined();
    } catch (FiberUnwind&) {
        throw;   // a suspended fiber being ended: its entry catches this
    } catch (std::bad_alloc&) {
        return unwind("out of memory");
    } catch (std::exception& e) {
        return unwind((std::string("internal error: ") + e.what()).c_str());
    } catch (...) {
        return unwind("internal error");
    }
}

Obj* objOf(Value v) { return v.isObject() ? O(v) : nullptr; }
}  // namespace

// Counts host references per object. Values such as integers have no object behind them and need
// no count.
Handle::Handle(Value v) : v_(v) { if (Obj* o = objOf(v_)) ++o->hostRefs; }
Handle::Handle(const Handle& o) : v_(o.v_) { if (Obj* p = objOf(v_)) ++p->hostRefs; }
Handle& Handle::operator=(const Handle& o) {
    if (this != &o) {
        // The new object is counted before the old one is released, so the count does not touch
        // zero if both handles refer to the same object.
        if (Obj* p = objOf(o.v_)) ++p->hostRefs;
        if (Obj* p = objOf(v_)) --p->hostRefs;
        v_ = o.v_;
    }
    return *this;
}
Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        if (Obj* p = objOf(v_)) --p->hostRefs;
        v_ = o.v_;
        // The count passes from o to this handle. Clearing o keeps its destructor from lowering
        // the same count a second time.
        o.v_ = Value::undefined();
    }
    return *this;
}
// A count of zero frees nothing at once. The object merely stops being a root, and the next
// collection deletes it if nothing else refers to it.
Handle::~Handle() { if (Obj* p = objOf(v_)) --p->hostRefs; }

Setting defaultSetting() {
    Setting s;
    s.streams.writeOut = [](const char* d, size_t n) { std::fwrite(d, 1, n, stdout); };
    // Pending normal output is flushed first, so an error message appears after the text printed
    // before it.
    s.streams.writeErr = [](const char* d, size_t n) { std::fflush(stdout); std::fwrite(d, 1, n, stderr); };
    s.streams.flushOut = [] { std::fflush(stdout); };
    // The file is read whole and in binary mode, so containers and Shift-JIS text arrive
    // unchanged. False is returned if it cannot be opened.
    s.filesystem.readFile = [](const std::string& path, std::string& bytes) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return false;
        std::ostringstream ss;
        ss << f.rdbuf();
        bytes = ss.str();
        return true;
    };
    defaultStreamHooks(s);
    return s;
}

// The first call creates the VM and measures the stack of the calling thread. Further calls keep
// the VM with all its objects and only replace the settings.
void initialize(const Setting& setting) {
    if (!g_vm) {
        g_vm = new VM();
        // Scripts run on this thread's stack: leave a safety margin below
        // the current position within the stack size limit.
        struct rlimit rl;
        // 8 MB is assumed if the limit is unknown or unlimited, and a larger limit counts as 64 MB
        // at most.
        size_t size = 8u << 20;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = size_t(rl.rlim_cur);
        if (size > (64u << 20)) size = 64u << 20;
        char here;
        size_t margin = std::max<size_t>(size / 4, 512u << 10);
        // The stack grows downwards, so the limit lies below the current position. For 8 MB the
        // margin is a quarter, 2 MB, which leaves 6 MB for scripts. For 1 MB the margin is 512 KB,
        // and as less than 1 MB would remain, no limit is set.
        g_vm->stackLimit = size > margin + (1u << 20) ? &here - (size - margin) : nullptr;
    }
    g_vm->setting = setting;
    g_vm->sjis = setting.chcode == ChCode::ShiftJIS;
}
bool isInitialized() { return g_vm != nullptr; }

void installMessages(std::span<const std::pair<std::string, std::string>> table) {
    // An entry whose key exists already replaces the old text, so a table installed later
    // overrides an earlier one.
    for (auto& [k, v] : table) g_vm->messages[k] = v;
}

void installJapaneseMessages() {
    // The included list calls XTAL_MESSAGE once per message, and the macro turns each call into a
    // table row with the key as a string. Being static, the table is built only on the first call.
    static const std::pair<std::string, std::string> table[] = {
#define XTAL_MESSAGE(key, text) {#key, text},
#include "messages_ja.inc"
#undef XTAL_MESSAGE
    };
    installMessages(table);
}

Handle str(std::string_view bytes) { return Handle(g_vm->newString(std::string(bytes))); }
bool isString(Value v) { return isKind(v, OK::String); }
// The view points into the string object itself, so the caller has to keep that object alive, for
// example with a Handle. Other kinds give an empty view.
std::string_view stringView(Value v) { return isKind(v, OK::String) ? std::string_view(S(v)->s) : std::string_view(); }

int32_t toInteger(Value v) { return g_vm->toInt(v); }
std::string toText(Value v) {
    std::string r;
    // If the conversion raises a script error, r stays empty and the error is left pending, so an
    // empty result may be worth checking with hasPendingException().
    guarded([&] { r = g_vm->toS(v); return Value::undefined(); });
    afterHostCall();
    return r;
}

Handle newArray() { return Handle(g_vm->newArray()); }
bool isArray(Value v) { return isKind(v, OK::Array); }
void arrayPushBack(Value array, Value v) { if (isKind(array, OK::Array)) A(array)->v.push_back(v); }
size_t arraySize(Value array) { return isKind(array, OK::Array) ? A(array)->v.size() : 0; }
// An index past the end or a value that is not an array gives undefined and raises nothing.
// Negative script indices have no counterpart here.
Value arrayAt(Value array, size_t i) { return isKind(array, OK::Array) && i < A(array)->v.size() ? A(array)->v[i] : Value::undefined(); }

Handle newMap() { return Handle(g_vm->newMap()); }
bool isMap(Value v) { return isKind(v, OK::Map); }
void mapSet(Value map, Value key, Value v) { if (isKind(map, OK::Map)) M(map)->set(key, v); }
Value mapGet(Value map, Value key) {
    if (!isKind(map, OK::Map)) return Value::undefined();
    Value* p = M(map)->find(key);
    // A missing key gives undefined, even if the map has a default value. Scripts that read the
    // same key through op_at would get the default.
    return p ? *p : Value::undefined();
}
size_t mapSize(Value map) { return isKind(map, OK::Map) ? M(map)->entries.size() : 0; }

Value lib() { return Value::object(g_vm->lib); }
Value builtin() { return Value::object(g_vm->builtin); }

bool defineMember(Value target, std::string_view name, Value v) {
    if (!isKind(target, OK::Class)) return false;
    bool ok = true;
    Value r = guarded([&] {
        // A function without a name takes the name of the member it is stored under. One that
        // already has a name keeps it, even if stored again elsewhere.
        if (isKind(v, OK::Closure) && static_cast<Closure*>(O(v))->name.empty()) static_cast<Closure*>(O(v))->name = std::string(name);
        g_vm->defineMember(static_cast<Class*>(O(target)), g_vm->intern(name), Value::undefined(), v);
        return Value::boolean(true);
    });
    ok = r.truthy();
    return ok;
}

// Creates the class object on first use and returns the same one afterwards. The sym pointer set
// here also marks the class as native, which is what inherit() tests.
Value classOf(ClassSymbol& sym) {
    if (sym.classObject.isObject()) return sym.classObject;
    Class* c = g_vm->newClass(sym.name ? sym.name : "", {});
    c->sym = &sym;
    c->bk = BK::Native;
    // Stored before bind runs, because bind may well lead back to classOf() for the same symbol.
    // That call then finds the object and does not create a second class.
    sym.classObject = Value::object(c);
    g_vm->roots.push_back(sym.classObject);
    if (sym.bind) sym.bind(sym.classObject);
    return sym.classObject;
}

Value defineNative(Value target, std::string_view name, const MethodRecord& record) {
    if (!isKind(target, OK::Class)) return Value::undefined();
    NativeFun* f = g_vm->alloc<NativeFun>();
    f->name = std::string(name);
    f->rec = record;
    Value fv = Value::object(f);
    Value r = guarded([&] {
        g_vm->defineMember(static_cast<Class*>(O(target)), g_vm->intern(name), Value::undefined(), fv);
        return fv;
    });
    return r;
}

void declareNamed(Value fn, std::string_view name, Value defaultValue) {
    if (!isKind(fn, OK::Native)) return;
    auto* f = static_cast<NativeFun*>(O(fn));
    // The two lists run in parallel: the default at index i belongs to the symbol at index i, so
    // both are always extended together.
    f->namedSyms.push_back(g_vm->intern(name));
    f->namedDefaults.push_back(defaultValue);
}

Handle nativeRef(void* pointer, ClassSymbol& cls) {
    // The class object must exist before the box, because the collector reads it through the
    // symbol and nativePointer() compares it. The box has no hooks, so script values held by the
    // host object are not reported to the collector.
    classOf(cls);
    return Handle(Value::object(g_vm->alloc<NativeObjBox>(pointer, &cls, NativeHooks{}, false)));
}

Handle adoptNative(void* pointer, ClassSymbol& cls, const NativeHooks& hooks) {
    classOf(cls);
    return Handle(Value::object(g_vm->alloc<NativeObjBox>(pointer, &cls, hooks, true)));
}

// Returns the stored pointer if v is a native object of class cls or of one derived from it,
// otherwise null. Passing null for cls skips the class test. The pointer is returned exactly as it
// was stored.
void* nativePointer(Value v, ClassSymbol* cls) {
    if (!isKind(v, OK::NativeObj)) return nullptr;
    auto* nb = static_cast<NativeObjBox*>(O(v));
    if (cls && nb->sym != cls) {
        // A class whose object was never created cannot be in an inheritance relation yet, so
        // anything but an exact match fails here.
        if (!cls->classObject.isObject() || !nb->sym->classObject.isObject()) return nullptr;
        if (!g_vm->inherits(static_cast<Class*>(O(nb->sym->classObject)), static_cast<Class*>(O(cls->classObject)))) return nullptr;
    }
    return nb->p;
}
bool isNativeObject(Value v) { return isKind(v, OK::NativeObj); }

Handle compileFile(std::string_view path) {
    Value r = guarded([&] {
        std::string p(path), bytes;
        bool ok = g_vm->setting.filesystem.readFile && g_vm->setting.filesystem.readFile(p, bytes);
        if (!ok) g_vm->raiseKey("XRE1032", {{"name", g_vm->newString(p)}});
        return g_vm->compileText(bytes, p);
    });
    // A failure comes out of guarded() as undefined and is passed to the host as null. The reason
    // is in the pending exception.
    Handle h(r.isUndefined() ? Value::null() : r);
    afterHostCall();
    return h;
}

Handle compile(std::string_view bytes, std::string_view sourceName) {
    Value r = guarded([&] { return g_vm->compileText(std::string(bytes), std::string(sourceName)); });
    Handle h(r.isUndefined() ? Value::null() : r);
    afterHostCall();
    return h;
}

bool writeByteCode(Value code, std::string& out) {
    if (!isCode(code)) return false;
    Code* c = static_cast<Code*>(O(code));
    // The length is given explicitly because the header contains zero bytes, where a C string
    // would end. compileText() reads the same layout: with a 3-byte name and 10 bytes of source
    // the result is 8 + 4 + 3 + 4 + 10 + 4 = 33 bytes.
    out.assign("xtal\x02\x00\x00\x00", 8);
    putU32(out, uint32_t(c->file.size()));
    out += c->file;
    putU32(out, uint32_t(c->source.size()));
    out += c->source;
    putU32(out, checksum(c->file + c->source));
    return true;
}

// The casts to Code in this interface depend on this test. The built-in class named Code is an
// ordinary Class, not a Code object, and is excluded.
bool isCode(Value v) { return isKind(v, OK::Class) && static_cast<Class*>(O(v))->bk == BK::Code && O(v) != g_vm->cCode; }

void runTopLevel(Value code) {
    if (!isCode(code)) return;
    guarded([&] { return g_vm->runCode(static_cast<Code*>(O(code))); });
    afterHostCall();
}

void setRedefinable(Value code, bool enable) {
    if (isCode(code)) static_cast<Code*>(O(code))->redefine = enable ? 1 : 0;
}

// Only looks the member up and does not call it. Code objects are searched by codeLookup(),
// classes through their own members and bases, and any other value through its class. Instance
// variables are therefore not found this way.
Value member(Value obj, std::string_view name) {
    if (obj.isNull() || obj.isUndefined()) return Value::undefined();
    uint32_t s = g_vm->intern(name);
    if (isKind(obj, OK::Class)) {
        Class* c = static_cast<Class*>(O(obj));
        if (c->bk == BK::Code) {
            bool found = false;
            Value v = g_vm->codeLookup(static_cast<Code*>(c), s, &found);
            return found ? v : Value::undefined();
        }
        if (Member* m = g_vm->findMember(c, s, Value::undefined(), nullptr)) return m->v;
        return Value::undefined();
    }
    if (Member* m = g_vm->findMember(g_vm->classOf(obj), s, Value::undefined(), nullptr)) return m->v;
    return Value::undefined();
}

Handle call(Value callee, std::span<const Value> args, std::span<const NamedArg> named) {
    std::vector<NamedV> nv;
    for (auto& n : named) nv.push_back(NamedV{g_vm->intern(n.name), n.value});
    // Arguments are copied to the VM stack so the collector sees them.
    Value r = guarded([&] {
        Value* base = g_vm->sp;
        for (Value v : args) *g_vm->sp++ = v;
        // The destructor takes the arguments off the stack again, also when the call leaves
        // through an exception. Without it each failed call would leave its arguments behind.
        struct Pop { Value* b; ~Pop() { g_vm->sp = b; } } pop{base};
        Value thisv = Value::undefined();
        // A native function called directly gets the lib object as its self; for other callees it
        // stays undefined.
        if (isKind(callee, OK::Native)) thisv = Value::object(g_vm->lib);
        return g_vm->call(callee, thisv, base, int(args.size()), nv.data(), int(nv.size()));
    });
    Handle h(r);
    afterHostCall();
    return h;
}

Handle call(Value callee, std::initializer_list<Value> args) {
    return call(callee, std::span<const Value>(args.begin(), args.size()));
}

Handle callMethod(Value obj, std::string_view name, std::span<const Value> args, std::span<const NamedArg> named) {
    std::vector<NamedV> nv;
    for (auto& n : named) nv.push_back(NamedV{g_vm->intern(n.name), n.value});
    Value r = guarded([&] {
        Value* base = g_vm->sp;
        for (Value v : args) *g_vm->sp++ = v;
        struct Pop { Value* b; ~Pop() { g_vm->sp = b; } } pop{base};
        return g_vm->send(obj, g_vm->intern(name), base, int(args.size()), nv.data(), int(nv.size()));
    });
    Handle h(r);
    afterHostCall();
    return h;
}

Handle takePendingException() {
    Value e = g_vm->pending;
    // Cleared before returning, so each error is delivered once and the next one can be recorded.
    // From here on only the returned Handle keeps the exception alive.
    g_vm->pending = Value::undefined();
    if (!e.truthy()) return Handle(Value::undefined());
    return Handle(e);
}
bool hasPendingException() { return g_vm->pending.truthy(); }

// From inside a host entry the exception is thrown into the calling script
// when the entry returns; elsewhere it becomes the pending exception.
static void raiseFromHost(Value e) {
    if (g_vm->nativeDepth > 0) {
        // As with the pending exception, the first error raised during a native call is kept and
        // later ones are ignored.
        if (!g_vm->nativeRaised.truthy()) g_vm->nativeRaised = e;
    } else {
        keepPending(e);
    }
}

void raise(Value exception) {
    Value e = exception;
    // Only an instance of a class derived from Exception is raised as it is. Any other value
    // becomes the text of a new RuntimeError, with "null" standing for a false value.
    if (!(isKind(e, OK::Instance) && g_vm->inherits(static_cast<Instance*>(O(e))->cls, g_vm->cException)))
        e = g_vm->makeException(g_vm->cRuntimeError, e.truthy() ? g_vm->toS(e) : "null");
    raiseFromHost(e);
}

void raiseKey(std::string_view key, std::initializer_list<std::pair<std::string_view, Value>> params) {
    std::vector<std::pair<std::string, Value>> ps;
    for (auto& [k, v] : params) ps.emplace_back(std::string(k), v);
    std::string k(key);
    // The key selects both the exception class and the message text, so the host does not have to
    // name a class itself.
    raiseFromHost(g_vm->makeException(g_vm->keyClass(k), g_vm->formatMessage(k, ps)));
}

std::string exceptionText(Value exception) {
    std::string r;
    guarded([&] { r = g_vm->exceptionText(exception); return Value::undefined(); });
    return r;
}

void gc() {
    if (!hostSafePoint()) { g_vm->gcWanted = true; return; }
    // Light pass: collect only once enough objects were made since the last one.
    if (g_vm->sinceGc > 20000 && g_vm->sinceGc > g_vm->live / 2) g_vm->collect();
}
void fullGc() {
    // Inside a script or native call the request is only noted, and afterHostCall() carries it out
    // when the outermost host call ends.
    if (!hostSafePoint()) { g_vm->gcWanted = true; return; }
    g_vm->collect();
}
size_t liveObjectCount() { return g_vm ? g_vm->live : 0; }

void printError(Value v) { g_vm->writeErr(toText(v)); }
void printOut(std::string_view bytes) { g_vm->writeOut(std::string(bytes)); }

}  // namespace xtal
