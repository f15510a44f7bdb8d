// iter.cpp - iteration. Eagerly: the helpers every iterable answers by
// collecting its elements into a list first (each, map, select, inject, ...),
// the list iterator, Fiber's block protocol and `range`. Lazily: forever(),
// cycle, and lazy take/map/select/zip/chain over endless sources (which the
// eager helpers cannot allow), plus ip, scan and to_fiber.
#include "lib.h"

#include <algorithm>
#include <climits>

namespace xtal::detail {

// ---------------------------------------------------------------------------
// Eager iteration: what every iterable (Array, Map, String, Values,
// Arguments, the ranges, Iterator, Fiber) answers by collecting its
// elements into a list first.

Value iterFromList(VM& vm, std::vector<Value> items) { return vm.newIter(std::move(items)); }

std::vector<Value> iterate(VM& vm, Value v) {
    if (isKind(v, ObjKind::Array)) { vm.spendWork(A(v)->v.size(), 8); return A(v)->v; }
    if (isIter(v)) {
        IterObj* it = It(v);
        if (it->counting) {
            if (it->remaining() > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "range too large to collect");
            vm.spendWork(it->remaining(), 8);
        }
        std::vector<Value> r;
        r.reserve(it->remaining());
        for (Value x; it->step(x);) r.push_back(x);
        return r;
    }
    if (isKind(v, ObjKind::Map)) {
        std::vector<Value> r;
        for (auto& [k, x] : M(v)->entries) r.push_back(vm.newValues({k, x}));
        return r;
    }
    if (isKind(v, ObjKind::Values)) return static_cast<ValuesObj*>(O(v))->v;
    if (isKind(v, ObjKind::String)) {
        std::vector<Value> r;
        for (auto& c : chars(vm, S(v)->s)) r.push_back(vm.newString(c));
        return r;
    }
    if (isKind(v, ObjKind::Range)) {
        auto* rg = static_cast<RangeObj*>(O(v));
        std::vector<Value> r;
        if (isKind(rg->left, ObjKind::String)) {
            // Characters by code: one byte, or a Shift-JIS pair as a 16-bit code.
            auto code = [](const std::string& x) { return x.size() == 2 ? ((unsigned char)x[0] << 8) | (unsigned char)x[1] : (unsigned char)x[0]; };
            int lo = code(S(rg->left)->s), hi = code(S(rg->right)->s);
            for (int c = lo; c <= hi; ++c) {
                std::string ch = c > 0xFF ? std::string{char(c >> 8), char(c & 0xFF)} : std::string(1, char(c));
                r.push_back(vm.newString(ch));
            }
        } else if (rg->left.isInt() && rg->right.isInt()) {
            int64_t lo = rg->left.asInt(), hi = rg->right.asInt();
            if (rg->rkind & 2) ++lo;
            if (!(rg->rkind & 1)) ++hi;
            if (hi - lo > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect");
            for (int64_t i = lo; i < hi; ++i) r.push_back(Value::integer(int32_t(i)));
        }
        return r;
    }
    if (isKind(v, ObjKind::Args)) {
        auto* ar = static_cast<ArgsObj*>(O(v));
        std::vector<Value> r;
        for (size_t i = 0; i < ar->ordered.size(); ++i) r.push_back(vm.newValues({Value::integer(int32_t(i)), ar->ordered[i]}));
        for (auto& [k, x] : ar->named) r.push_back(vm.newValues({k, x}));
        return r;
    }
    // A counting fiber (Int#times) runs no code: the numbers it has still to
    // yield, at once, and it ends as stepping it through would have ended it.
    if (isKind(v, ObjKind::Fiber)) {
        auto* f = static_cast<FiberObj*>(O(v));
        if (f->countTo >= 0 && f->state != FiberState::Running) {
            int32_t from = f->state == FiberState::Fresh ? 0 : f->state == FiberState::Dead ? f->countTo : f->countAt;
            if (int64_t(f->countTo) - from > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "iteration too long to collect");
            vm.spendWork(size_t(f->countTo - from), 0);
            vm.noteBytes(size_t(f->countTo - from) * sizeof(Value));   // what the collector weighs
            std::vector<Value> r;
            r.reserve(size_t(f->countTo - from));
            for (int32_t i = from; i < f->countTo; ++i) r.push_back(Value::integer(i));
            f->countAt = f->countTo;
            f->state = FiberState::Dead;
            return r;
        }
    }
    // The block protocol on other objects (script runs meanwhile).
    std::vector<Value> r;
    KeepValues keep(vm, r);
    if (collectLazy(vm, v, r)) return r;
    Value res = vm.send(v, vm.intern("block_first"), nullptr, 0);
    KeepValue keepRes(vm, res);
    for (int64_t guard = 0;; ++guard) {
        if (guard >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "iteration too long to collect");
        Value iter;
        std::vector<Value> vals;
        if (isKind(res, ObjKind::Values)) {
            auto& vs = static_cast<ValuesObj*>(O(res))->v;
            iter = vs[0];
            vals.assign(vs.begin() + 1, vs.end());
        } else iter = res;
        if (!iter.truthy()) break;
        r.push_back(vm.newValues(vals));
        res = vm.send(iter, vm.intern("block_next"), nullptr, 0);
    }
    return r;
}

Value blockStepResult(VM& vm, Value self, Value v) {
    if (isKind(v, ObjKind::Values)) {
        std::vector<Value> vs{self};
        auto& x = static_cast<ValuesObj*>(O(v))->v;
        vs.insert(vs.end(), x.begin(), x.end());
        return vm.newValues(std::move(vs));
    }
    return vm.newValues({self, v});
}

static Value findOwn(VM& vm, Class* c, const char* name) {
    Member* m = vm.findOwn(c, vm.intern(name), Value::undefined());
    return m ? m->v : Value::undefined();
}

static Value iterStep(VM& vm, Value self) {
    Value v;
    if (!It(self)->step(v)) return Value::null();
    return blockStepResult(vm, self, v);
}

Value callFn(VM& vm, Value f, std::vector<Value> args) {
    // Functions passed to iterator helpers receive a pair as two arguments.
    if (args.size() == 1 && isKind(args[0], ObjKind::Values)) args = static_cast<ValuesObj*>(O(args[0]))->v;
    return vm.call(f, Value::undefined(), args.data(), int(args.size()));
}

static void defIterHelpers(VM& vm, Class* c) {
    vm.defNative(c, "each", NF {
        UNUSED;
        // An Int range counts as it goes; everything else is collected first.
        if (isKind(self, ObjKind::Range)) {
            auto* rg = static_cast<RangeObj*>(O(self));
            if (rg->left.isInt() && rg->right.isInt()) {
                int64_t lo = rg->left.asInt(), hi = rg->right.asInt();
                if (rg->rkind & 2) ++lo;
                if (!(rg->rkind & 1)) ++hi;
                return vm.newCountingIter(lo, hi);
            }
        }
        return iterFromList(vm, iterate(vm, self));
    }, 0, 0);
    vm.defNative(c, "op_to_array", NF { UNUSED; Value r = vm.newArray(); A(r)->v = iterate(vm, self); return r; }, 0, 0);
    vm.defNative(c, "op_to_map", NF {
        UNUSED;
        Value r = vm.newMap();
        for (Value v : iterate(vm, self)) {
            if (isKind(v, ObjKind::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; M(r)->set(x[0], x.size() > 1 ? x[1] : Value::undefined()); }
            else M(r)->set(v, Value::undefined());
        }
        return r;
    }, 0, 0);
    vm.defNative(c, "join", NF {
        UNUSED;
        std::string sep = str(vm, argOr(a, n, 0, vm, named, nn, "sep", vm.newString("")));
        std::string r;
        bool first = true;
        std::vector<Value> items = iterate(vm, self);
        KeepValues keep(vm, items);   // to_s may run script
        for (Value v : items) { if (!first) r += sep; first = false; r += vm.toS(v); }
        return vm.newString(r);
    }, 0, 1);
    vm.defNative(c, "take", NF {
        UNUSED;
        int32_t k = vm.toInt(a[0]);
        if (k <= 0) return Value::null();
        std::vector<Value> all;
        if (isIter(self)) {
            IterObj* it = It(self);
            for (Value x; int32_t(all.size()) < k && it->step(x);) all.push_back(x);
        } else {
            all = iterate(vm, self);
            if (int32_t(all.size()) > k) all.resize(size_t(k));
        }
        return iterFromList(vm, all);
    }, 1, 1);
    auto mapFn = NF {
        UNUSED;
        std::vector<Value> items = iterate(vm, self), r;
        KeepValues keepItems(vm, items), keepResults(vm, r);
        for (Value v : items) r.push_back(callFn(vm, a[0], {v}));
        return iterFromList(vm, r);
    };
    vm.defNative(c, "map", mapFn, 1, 1);
    vm.defNative(c, "collect", mapFn, 1, 1);
    auto sel = NF {
        UNUSED;
        std::vector<Value> items = iterate(vm, self), r;
        KeepValues keepItems(vm, items), keepResults(vm, r);
        for (Value v : items) if (callFn(vm, a[0], {v}).truthy()) r.push_back(v);
        return iterFromList(vm, r);
    };
    vm.defNative(c, "select", sel, 1, 1);
    vm.defNative(c, "filter", sel, 1, 1);
    vm.defNative(c, "inject", NF {
        UNUSED;
        Value acc = a[0];
        std::vector<Value> items = iterate(vm, self);
        KeepValues keepItems(vm, items);
        KeepValue keepAcc(vm, acc);
        for (Value v : items) acc = callFn(vm, a[1], {acc, v});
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
        std::vector<Value> items = iterate(vm, self);
        KeepValues keepItems(vm, items);
        for (Value v : items) if (callFn(vm, a[0], {v}).truthy()) return v;
        return Value::undefined();
    }, 1, 1);
    // pred(a, b) true means a is the better one, for max and min alike;
    // without pred the larger (smaller) one is. Nothing to compare: null.
    auto extreme = [](VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn, bool wantMax) -> Value {
        Value pred = argOr(a, n, 0, vm, named, nn, "pred", Value::null());
        Value best = Value::null();
        bool have = false;
        std::vector<Value> items = iterate(vm, self);
        KeepValues keepItems(vm, items);   // the predicate or op_lt may run script
        KeepValue keepBest(vm, best);
        for (Value v : items) {
            if (!have) { best = v; have = true; continue; }
            bool better;
            if (pred.truthy()) better = callFn(vm, pred, {v, best}).truthy();
            else better = wantMax ? vm.lessThan(best, v) : vm.lessThan(v, best);
            if (better) best = v;
        }
        return best;
    };
    static decltype(extreme) s_extreme = extreme;
    vm.defNative(c, "max_element", NF { return s_extreme(vm, self, a, n, named, nn, true); }, 0, 1);
    vm.defNative(c, "min_element", NF { return s_extreme(vm, self, a, n, named, nn, false); }, 0, 1);
    vm.defNative(c, "break_if", NF {
        UNUSED;
        std::vector<Value> items = iterate(vm, self), r;
        KeepValues keepItems(vm, items), keepResults(vm, r);
        for (Value v : items) { if (callFn(vm, a[0], {v}).truthy()) break; r.push_back(v); }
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

// The eager helpers on every iterable, the list iterator, Fiber's block
// protocol and `range`.
static void bindEagerIterators(VM& vm) {
    for (Class* c : {vm.cString, vm.cArray, vm.cMap, vm.cValues, vm.cArguments, vm.cIntRange, vm.cChRange, vm.cIterator, vm.cFiber})
        defIterHelpers(vm, c);
    vm.defNative(vm.cIterator, "each", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.cIterator, "block_first", NF { UNUSED; return iterStep(vm, self); }, 0, 0);
    vm.defNative(vm.cIterator, "block_next", NF { UNUSED; return iterStep(vm, self); }, 0, 0);
    // A fiber iterates over what it yields.
    auto fstep = NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        Value r = vm.resume(f, nullptr, 0);
        if (f->state == FiberState::Dead) return Value::null();
        return blockStepResult(vm, self, r);
    };
    vm.defNative(vm.cFiber, "block_first", fstep, 0, 0);
    vm.defNative(vm.cFiber, "block_next", fstep, 0, 0);
    // Block statements step these two in place while they are the
    // protocol (VM::iterPrep).
    vm.listProtocol[0] = findOwn(vm, vm.cIterator, "block_first");
    vm.listProtocol[1] = findOwn(vm, vm.cIterator, "block_next");
    vm.fiberProtocol[0] = findOwn(vm, vm.cFiber, "block_first");
    vm.fiberProtocol[1] = findOwn(vm, vm.cFiber, "block_next");
    vm.defNative(vm.cFiber, "each", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.builtin, "range", NF {
        UNUSED;
        int32_t lo = vm.toInt(a[0]), hi = vm.toInt(a[1]), step = n > 2 ? vm.toInt(a[2]) : vm.toInt(namedArg(vm, named, nn, "step", Value::integer(1)));
        std::vector<Value> r;
        if (step > 0) for (int64_t i = lo; i < hi; i += step) { if (int64_t(r.size()) >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect"); r.push_back(Value::integer(int32_t(i))); }
        else if (step < 0) for (int64_t i = lo; i > hi; i += step) { if (int64_t(r.size()) >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect"); r.push_back(Value::integer(int32_t(i))); }
        return iterFromList(vm, r);
    }, 2, 3);
}

// ---------------------------------------------------------------------------
// Lazy iteration.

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

bool isLazy(Value v) { return isKind(v, ObjKind::Instance) && static_cast<Instance*>(O(v))->cls == g_lazy; }
Instance* L(Value v) { return static_cast<Instance*>(O(v)); }

[[noreturn]] void wrongReceiver(VM& vm, Value self) {
    vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::" + vm.curNative->name)}});
}
// The receiver of a lazy method: a lazy iterator or a fiber.
void lazySelf(VM& vm, Value self) {
    if (!isLazy(self) && !isKind(self, ObjKind::Fiber)) wrongReceiver(vm, self);
}

int depthOf(Value v) { return isLazy(v) ? L(v)->iv[kDepth].asInt() : 0; }

// Something next() can pull from: a lazy iterator, a list iterator or a
// fiber as it is; anything else is collected into a list iterator.
Value source(VM& vm, Value v) {
    if (isLazy(v) || isIter(v) || isKind(v, ObjKind::Fiber)) return v;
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
        return It(src)->step(out);
    }
    if (isKind(src, ObjKind::Fiber)) {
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
                vm.writeBarrier(O(L(it)->iv[kBuf]), v);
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
        vm.writeBarrier(L(it), v);
        out = vm.newValues({prev, v});
        return true;
    }
    case LZip: {
        Value srcs = L(it)->iv[kSrc];
        std::vector<Value> tuple;
        KeepValues keep(vm, tuple);   // pulling may run script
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
    if (!(isKind(f, ObjKind::Closure) || isKind(f, ObjKind::Native) || isKind(f, ObjKind::Fiber) || isKind(f, ObjKind::Class) ||
          isKind(f, ObjKind::Instance) || isKind(f, ObjKind::String)))
        argTypeError(vm, std::string("lib::builtin::Iterator::") + method, i + 1, "lib::builtin::Fun", f);
    return f;
}

// zip/chain: self (when given) followed by the arguments.
Value multi(VM& vm, LazyOp op, const Value* self, const Value* a, int n) {
    Value srcs = vm.newArray();
    KeepValue keep(vm, srcs);   // iterating a source may run script
    int depth = 0;
    auto add = [&](Value v) {
        Value s = source(vm, v);
        depth = std::max(depth, depthOf(s));
        A(srcs)->v.push_back(s);
        vm.writeBarrier(O(srcs), s);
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

namespace {

void bindLazyIterators(VM& vm) {
    Class* cLazy = vm.newClass("lib::builtin::LazyIterator", {vm.cIterator});
    cLazy->bk = BuiltinKind::Range;
    cLazy->isFinal = true;
    g_lazy = cLazy;
    vm.roots.push_back(Value::object(cLazy));

    vm.defNative(vm.builtin, "forever", NF { UNUSED; return makeLazy(vm, LForever, Value::undefined()); }, 0, 0);
    // zip and chain are lazy, so they accept endless sources.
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
            vm.writeBarrier(L(r), L(r)->iv[kBuf]);
            return r;
        }, 0, 0);
        vm.defNative(c, "zip", NF { UNUSED; return multi(vm, LZip, &self, a, n); }, 0, -1);
        vm.defNative(c, "chain", NF { UNUSED; return multi(vm, LChain, &self, a, n); }, 0, -1);
        // ip(n: 3): prints the first n elements as <[1,2,3]> (<[1,2 ...]>
        // when more follow) and returns an iterator that still yields all
        // of them.
        vm.defNative(c, "ip", NF {
            UNUSED;
            Value cnt = argOr(a, n, 0, vm, named, nn, "n", Value::integer(3));
            if (!cnt.isInt()) argTypeError(vm, "lib::builtin::Iterator::ip", 1, "lib::builtin::Int", cnt);
            int64_t k = std::max<int32_t>(cnt.asInt(), 0);
            if (k >= kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "ip: count too large");
            Value r = wrap(vm, LPeek, self);
            KeepValue keep(vm, r);   // pulling runs script
            Value buf = vm.newArray();
            L(r)->iv[kBuf] = buf;
            vm.writeBarrier(L(r), buf);
            Value src = L(r)->iv[kSrc];
            Value v;
            bool more = false;
            while (int64_t(A(buf)->v.size()) <= k) {
                if (!pull(vm, src, v)) break;
                A(buf)->v.push_back(v);
                vm.writeBarrier(O(buf), v);
            }
            if (int64_t(A(buf)->v.size()) > k) more = true;
            std::string text = "<[";
            for (int64_t i = 0; i < k && i < int64_t(A(buf)->v.size()); ++i) { if (i) text += ","; text += vm.toS(A(buf)->v[size_t(i)]); }
            if (more) text += " ...";
            vm.writeOut(text + "]>\n");
            return r;
        }, 0, 1);
        // scan(pattern): the elements joined into one string, scanned as a
        // string (String has its own scan).
        if (c != vm.cString)
        vm.defNative(c, "scan", NF {
            UNUSED;
            std::string s;
            std::vector<Value> items = iterate(vm, self);
            KeepValues keep(vm, items);   // to_s may run script
            for (Value v : items) {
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

}  // namespace

void bindIterators(VM& vm) {
    bindEagerIterators(vm);
    bindLazyIterators(vm);
}

}  // namespace xtal::detail
