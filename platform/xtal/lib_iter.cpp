// lib_iter.cpp - lazy iterators: forever(), cycle, and lazy take/map/select/
// zip/chain over them (the list iterators of runtime.cpp collect eagerly,
// which an endless source cannot allow), plus ip, scan and to_fiber.
#include "lib.h"

#include <algorithm>
#include <climits>

namespace xtal::detail {

namespace {

// A lazy iterator is an instance of LazyIterator (a subclass of Iterator)
// whose slots hold its state; next() computes one element at a time.
enum LazyOp : int32_t { LForever, LCycle, LTake, LMap, LSelect, LBreakIf, LWithIndex, LWithPrev, LZip, LChain, LPeek };
enum Slot : size_t { kOp, kSrc, kFn, kCount, kBuf, kDone, kDepth, kSlots };
// Wrappers nest (each pulls from the one below on the C++ stack), so a
// script building them in a loop must hit a limit, not the stack's end.
constexpr int kMaxLazyDepth = 200;
// select and find on an endless source give up after this many elements
// without a match (an error, instead of a hang).
constexpr int64_t kMaxSearch = 1 << 20;

Class* g_lazy = nullptr;

bool isLazy(Value v) { return isKind(v, OK::Instance) && static_cast<Instance*>(O(v))->cls == g_lazy; }
Instance* L(Value v) { return static_cast<Instance*>(O(v)); }

[[noreturn]] void wrongReceiver(VM& vm, Value self) {
    vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::" + vm.curNative->name)}});
}
// The receiver of a lazy method: a lazy iterator or a fiber.
void lazySelf(VM& vm, Value self) {
    if (!isLazy(self) && !isKind(self, OK::Fiber)) wrongReceiver(vm, self);
}

int depthOf(Value v) { return isLazy(v) ? L(v)->iv[kDepth].asInt() : 0; }

// Something next() can pull from: a lazy iterator, a list iterator or a
// fiber as it is; anything else is collected into a list iterator.
Value source(VM& vm, Value v) {
    if (isLazy(v) || isIter(v) || isKind(v, OK::Fiber)) return v;
    return vm.newIter(iterate(vm, v));
}

Value makeLazy(VM& vm, LazyOp op, Value src, Value fn = Value::undefined(), int32_t count = 0, int depth = 0) {
    if (depth > kMaxLazyDepth) vm.raiseMsg(vm.cRuntimeError, "iterators nested too deeply");
    Instance* in = vm.alloc<Instance>(g_lazy);
    in->iv.assign(kSlots, Value::undefined());
    in->iv[kOp] = Value::integer(op);
    in->iv[kSrc] = src;
    in->iv[kFn] = fn;
    in->iv[kCount] = Value::integer(count);
    in->iv[kDone] = Value::boolean(false);
    in->iv[kDepth] = Value::integer(depth);
    return Value::object(in);
}

Value wrap(VM& vm, LazyOp op, Value self, Value fn = Value::undefined(), int32_t count = 0) {
    Value src = source(vm, self);
    return makeLazy(vm, op, src, fn, count, depthOf(src) + 1);
}

bool next(VM& vm, Value it, Value& out);

bool pull(VM& vm, Value src, Value& out) {
    if (isLazy(src)) return next(vm, src, out);
    if (isIter(src)) {
        IterObj* p = It(src);
        if (p->pos >= p->items.size()) return false;
        out = p->items[p->pos++];
        return true;
    }
    if (isKind(src, OK::Fiber)) {
        auto* f = static_cast<FiberObj*>(O(src));
        if (f->state == FiberState::Dead) return false;
        Value r = vm.resume(f, nullptr, 0);
        if (f->state == FiberState::Dead) return false;
        out = r;
        return true;
    }
    return false;
}

// One element of lazy iterator `it` into out; false at its end. Pulling
// may run scripts that use this iterator again, so no reference into its
// slots is held across a pull or a call.
bool next(VM& vm, Value it, Value& out) {
    auto& iv = L(it)->iv;
    if (iv[kDone].truthy()) return false;
    auto finish = [&] { L(it)->iv[kDone] = Value::boolean(true); return false; };
    auto count = [&] { return L(it)->iv[kCount].asInt(); };
    auto setCount = [&](int32_t c) { L(it)->iv[kCount] = Value::integer(c); };
    Value v;
    switch (LazyOp(iv[kOp].asInt())) {
    case LForever: {
        int32_t c = count();
        if (c == INT32_MAX) return finish();
        out = Value::integer(c);
        setCount(c + 1);
        return true;
    }
    case LCycle: {
        // First pass: pass elements through and remember them; then replay.
        if (count() < 0) {
            if (pull(vm, L(it)->iv[kSrc], v)) {
                auto& buf = A(L(it)->iv[kBuf])->v;
                if (buf.size() >= size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "cycle: source too long to repeat");
                buf.push_back(v);
                out = v;
                return true;
            }
            setCount(0);
        }
        auto& buf = A(L(it)->iv[kBuf])->v;
        if (buf.empty()) return finish();
        size_t pos = size_t(count()) % buf.size();
        out = buf[pos];
        setCount(int32_t((pos + 1) % buf.size()));
        return true;
    }
    case LTake:
        if (count() <= 0) return finish();
        setCount(count() - 1);
        if (!pull(vm, L(it)->iv[kSrc], out)) return finish();
        return true;
    case LMap:
        if (!pull(vm, L(it)->iv[kSrc], v)) return finish();
        out = callFn(vm, L(it)->iv[kFn], {v});
        return true;
    case LSelect:
        for (int64_t guard = 0; guard < kMaxSearch; ++guard) {
            if (!pull(vm, L(it)->iv[kSrc], v)) return finish();
            if (callFn(vm, L(it)->iv[kFn], {v}).truthy()) { out = v; return true; }
        }
        vm.raiseMsg(vm.cRuntimeError, "select: searched too long without a match");
    case LBreakIf:
        if (!pull(vm, L(it)->iv[kSrc], v)) return finish();
        if (callFn(vm, L(it)->iv[kFn], {v}).truthy()) return finish();
        out = v;
        return true;
    case LWithIndex: {
        if (!pull(vm, L(it)->iv[kSrc], v)) return finish();
        int32_t c = count();
        setCount(int32_t(uint32_t(c) + 1));
        out = vm.newValues({Value::integer(c), v});
        return true;
    }
    case LWithPrev: {
        if (!pull(vm, L(it)->iv[kSrc], v)) return finish();
        Value prev = L(it)->iv[kFn];
        L(it)->iv[kFn] = v;
        out = vm.newValues({prev, v});
        return true;
    }
    case LZip: {
        Value srcs = L(it)->iv[kSrc];
        std::vector<Value> tuple;
        for (size_t i = 0; i < A(srcs)->v.size(); ++i) {
            if (!pull(vm, A(srcs)->v[i], v)) return finish();
            tuple.push_back(v);
        }
        if (tuple.empty()) return finish();
        out = vm.newValues(std::move(tuple));
        return true;
    }
    case LChain: {
        Value srcs = L(it)->iv[kSrc];
        while (size_t(count()) < A(srcs)->v.size()) {
            if (pull(vm, A(srcs)->v[size_t(count())], out)) return true;
            setCount(count() + 1);
        }
        return finish();
    }
    case LPeek: {
        // Elements taken out for a look come first, then the rest.
        auto& buf = A(L(it)->iv[kBuf])->v;
        size_t pos = size_t(count());
        if (pos < buf.size()) { out = buf[pos]; setCount(count() + 1); return true; }
        if (!pull(vm, L(it)->iv[kSrc], out)) return finish();
        return true;
    }
    }
    return finish();
}

// The block protocol's step: (iterator, values...) or null at the end.
Value step(VM& vm, Value self) {
    Value v;
    if (!next(vm, self, v)) return Value::null();
    return blockStepResult(vm, self, v);
}

Value callableArg(VM& vm, const Value* a, int i, const char* method) {
    Value f = a[i];
    if (!(isKind(f, OK::Closure) || isKind(f, OK::Native) || isKind(f, OK::Fiber) || isKind(f, OK::Class) ||
          isKind(f, OK::Instance) || isKind(f, OK::String)))
        argTypeError(vm, std::string("lib::builtin::Iterator::") + method, i + 1, "lib::builtin::Fun", f);
    return f;
}

// zip/chain: self (when given) followed by the arguments.
Value multi(VM& vm, LazyOp op, const Value* self, const Value* a, int n) {
    Value srcs = vm.newArray();
    int depth = 0;
    auto add = [&](Value v) {
        Value s = source(vm, v);
        depth = std::max(depth, depthOf(s));
        A(srcs)->v.push_back(s);
    };
    if (self) add(*self);
    for (int i = 0; i < n; ++i) add(a[i]);
    return makeLazy(vm, op, srcs, Value::undefined(), 0, depth + 1);
}

// to_fiber runs a small script function: a fiber that yields each element.
Value fiberMaker(VM& vm) {
    static Value maker = Value::undefined();
    if (maker.isUndefined()) {
        Value code = vm.compileText("return fun(src){ return fiber{ src{ |v| yield v; } }; };", "to_fiber");
        vm.roots.push_back(code);
        maker = vm.runCode(static_cast<Code*>(O(code)));
        vm.roots.push_back(maker);
    }
    return maker;
}

}  // namespace

bool collectLazy(VM& vm, Value v, std::vector<Value>& out) {
    if (!isLazy(v)) return false;
    Value x;
    while (next(vm, v, x)) {
        if (out.size() >= size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "iteration too long to collect");
        out.push_back(x);
    }
    return true;
}

void bindIterLibrary(VM& vm) {
    Class* cLazy = vm.newClass("lib::builtin::LazyIterator", {vm.cIterator});
    cLazy->bk = BK::Range;
    cLazy->isFinal = true;
    g_lazy = cLazy;
    vm.roots.push_back(Value::object(cLazy));

    vm.defNative(vm.builtin, "forever", NF { UNUSED; return makeLazy(vm, LForever, Value::undefined()); }, 0, 0);
    // zip and chain become lazy, so they accept endless sources.
    for (const char* name : {"zip", "chain"}) vm.builtin->members.erase(MemberKey{vm.intern(name), Value::undefined().bits});
    auto& order = vm.builtin->memberOrder;
    order.erase(std::remove_if(order.begin(), order.end(), [&](uint32_t s) { return s == vm.intern("zip") || s == vm.intern("chain"); }), order.end());
    vm.defNative(vm.builtin, "zip", NF { UNUSED; return multi(vm, LZip, nullptr, a, n); }, 1, -1);
    vm.defNative(vm.builtin, "chain", NF { UNUSED; return multi(vm, LChain, nullptr, a, n); }, 0, -1);

    // The lazy versions of the list iterator's methods.
    vm.defNative(cLazy, "each", NF { UNUSED; if (!isLazy(self)) wrongReceiver(vm, self); return self; }, 0, 0);
    auto stepFn = NF { UNUSED; if (!isLazy(self)) wrongReceiver(vm, self); return step(vm, self); };
    vm.defNative(cLazy, "block_first", stepFn, 0, 0);
    vm.defNative(cLazy, "block_next", stepFn, 0, 0);
    vm.defNative(cLazy, "to_s", NF { UNUSED; return vm.newString("<(instance of lib::builtin::Iterator)>"); }, 0, 0);
    // Lazy on lazy iterators and on fibers (which may be endless too).
    for (Class* c : {cLazy, vm.cFiber}) {
        vm.defNative(c, "take", NF {
            UNUSED;
            lazySelf(vm, self);
            if (!a[0].isInt()) argTypeError(vm, "lib::builtin::Iterator::take", 1, "lib::builtin::Int", a[0]);
            if (a[0].asInt() <= 0) return Value::null();
            return wrap(vm, LTake, self, Value::undefined(), a[0].asInt());
        }, 1, 1);
        auto mapFn = NF { UNUSED; lazySelf(vm, self); return wrap(vm, LMap, self, callableArg(vm, a, 0, "map")); };
        vm.defNative(c, "map", mapFn, 1, 1);
        vm.defNative(c, "collect", mapFn, 1, 1);
        auto selFn = NF { UNUSED; lazySelf(vm, self); return wrap(vm, LSelect, self, callableArg(vm, a, 0, "select")); };
        vm.defNative(c, "select", selFn, 1, 1);
        vm.defNative(c, "filter", selFn, 1, 1);
        vm.defNative(c, "break_if", NF { UNUSED; lazySelf(vm, self); return wrap(vm, LBreakIf, self, callableArg(vm, a, 0, "break_if")); }, 1, 1);
        vm.defNative(c, "with_index", NF {
            UNUSED;
            lazySelf(vm, self);
            Value start = argOr(a, n, 0, vm, named, nn, "start", Value::integer(0));
            if (!start.isInt()) argTypeError(vm, "lib::builtin::Iterator::with_index", 1, "lib::builtin::Int", start);
            return wrap(vm, LWithIndex, self, Value::undefined(), start.asInt());
        }, 0, 1);
        vm.defNative(c, "with_prev", NF { UNUSED; lazySelf(vm, self); return wrap(vm, LWithPrev, self); }, 0, 0);
        vm.defNative(c, "find", NF {
            UNUSED;
            lazySelf(vm, self);
            Value pred = callableArg(vm, a, 0, "find");
            Value v;
            for (int64_t guard = 0; guard < kMaxSearch; ++guard) {
                if (!pull(vm, self, v)) return Value::undefined();
                if (callFn(vm, pred, {v}).truthy()) return v;
            }
            vm.raiseMsg(vm.cRuntimeError, "find: searched too long without a match");
        }, 1, 1);
    }

    // New methods of every iterable (through its elements).
    for (Class* c : {vm.cIterator, vm.cArray, vm.cMap, vm.cString, vm.cIntRange, vm.cChRange, vm.cValues, vm.cArguments, vm.cFiber}) {
        vm.defNative(c, "cycle", NF {
            UNUSED;
            Value r = wrap(vm, LCycle, self, Value::undefined(), -1);
            L(r)->iv[kBuf] = vm.newArray();
            return r;
        }, 0, 0);
        vm.defNative(c, "zip", NF { UNUSED; return multi(vm, LZip, &self, a, n); }, 0, -1);
        vm.defNative(c, "chain", NF { UNUSED; return multi(vm, LChain, &self, a, n); }, 0, -1);
        // ip(n: 3): prints the first n elements (", ..." when more follow)
        // and returns an iterator that still yields all of them.
        vm.defNative(c, "ip", NF {
            UNUSED;
            Value cnt = argOr(a, n, 0, vm, named, nn, "n", Value::integer(3));
            if (!cnt.isInt()) argTypeError(vm, "lib::builtin::Iterator::ip", 1, "lib::builtin::Int", cnt);
            int64_t k = std::max<int32_t>(cnt.asInt(), 0);
            if (k >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "ip: count too large");
            Value r = wrap(vm, LPeek, self);
            Value buf = vm.newArray();
            L(r)->iv[kBuf] = buf;
            Value src = L(r)->iv[kSrc];
            Value v;
            bool more = false;
            while (int64_t(A(buf)->v.size()) <= k) {
                if (!pull(vm, src, v)) break;
                A(buf)->v.push_back(v);
            }
            if (int64_t(A(buf)->v.size()) > k) more = true;
            std::string text = "[";
            for (int64_t i = 0; i < k && i < int64_t(A(buf)->v.size()); ++i) { if (i) text += ", "; text += vm.toS(A(buf)->v[size_t(i)]); }
            if (more) text += k ? ", ..." : "...";
            vm.writeOut(text + "]\n");
            return r;
        }, 0, 1);
        // scan(pattern): the elements joined into one string, scanned as a
        // string (String has its own scan).
        if (c != vm.cString)
        vm.defNative(c, "scan", NF {
            UNUSED;
            std::string s;
            for (Value v : iterate(vm, self)) {
                s += str(vm, v);
                if (s.size() > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "scan: text too long");
            }
            return vm.send(vm.newString(std::move(s)), vm.intern("scan"), a, n, named, nn);
        }, 1, 1);
        if (c != vm.cFiber)
            vm.defNative(c, "to_fiber", NF {
                UNUSED;
                Value src = source(vm, self);
                return vm.call(fiberMaker(vm), Value::undefined(), &src, 1);
            }, 0, 0);
    }
}

}  // namespace xtal::detail
