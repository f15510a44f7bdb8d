// array.cpp - Array: construction, size, the ends, insertion and removal,
// slices, indexing (negative indices count from the end), concatenation and
// comparison. Growth stays within kMaxGrowth and is work for the step budget.
#include "lib.h"

#include <algorithm>

namespace xtal::detail {

namespace {

// Index i of the array (negative counts from the end; allowEnd admits the
// position after the last element), else "XRE1020".
size_t indexArg(VM& vm, Value self, Value i, bool allowEnd) { return arrayPosition(vm, self, vm.toInt(i), allowEnd); }

// The elements [begin, end) that erase, slice and splice take: from the
// index in the first argument, `n` of them (the named or second argument,
// default 1), clipped to the array.
struct Span {
    // Both are element positions, with begin <= end <= the array's size when spanArgs made them;
    // they go stale once the array changes length.
    size_t begin, end;
};
// The index is checked and raises when out of range, but the count is only clipped. With 5
// elements, index -2 and n 4: k is 3, 3 + 4 is cut to 5, and the span is [3, 5).
Span spanArgs(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn, bool allowEnd) {
    size_t k = indexArg(vm, self, a[0], allowEnd);
    int32_t cnt = vm.toInt(argOr(a, n, 1, vm, named, nn, "n", Value::integer(1)));
    // A negative count becomes 0 before the cast to size_t, where it would turn into a huge
    // number; the span is then empty.
    return {k, std::min(A(self)->v.size(), k + size_t(std::max(cnt, 0)))};
}

// The class of the iterator Array#reverse gives (an Iterator).
Class* g_arrayIter = nullptr;

// a[i], a(i) and a[i] = v take an Int index only (no conversion).
size_t indexAt(VM& vm, Value self, Value i) {
    // Checked before indexArg, whose toInt would accept other values by converting them. The
    // operators share this helper, so the message takes the method name from the native now
    // running.
    if (!i.isInt())
        vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.cArray) + "::" + vm.curNative->name + "#" + vm.className(vm.classOf(i)))}});
    return indexArg(vm, self, i, false);
}

}  // namespace

void bindArray(VM& vm) {
    g_arrayIter = vm.newClass("ArrayIter", {vm.cIterator});
    // Any kind but None makes isUserClass false, so Class#overwrite refuses this class.
    g_arrayIter->bk = BuiltinKind::Range;
    g_arrayIter->isFinal = true;
    // The collector cannot see a C++ global, so the class is rooted to keep it alive between calls
    // of reverse.
    vm.roots.push_back(Value::object(g_arrayIter));
    // A negative size gives an empty array; a size of exactly kMaxCollect is still accepted.
    vm.defNative(vm.cArray, "new", NF {
        UNUSED;
        Value r = vm.newArray();
        int32_t size = vm.toInt(argOr(a, n, 0, vm, named, nn, "size", Value::integer(0)));
        if (size > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large");
        if (size > 0) A(r)->v.assign(size_t(size), Value::undefined());
        return r;
    }, 0, 1);
    defineAliases(vm, vm.cArray, {"size", "length"}, NF { UNUSED; return Value::integer(int32_t(A(self)->v.size())); }, 0, 0);
    defineAliases(vm, vm.cArray, {"is_empty", "empty"}, NF { UNUSED; return Value::boolean(A(self)->v.empty()); }, 0, 0);
    // No other element moves, so the barrier needs only the new value.
    vm.defNative(vm.cArray, "push_back", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); A(self)->v.push_back(a[0]); vm.writeBarrier(O(self), a[0]); return self; }, 1, 1);
    // Every element shifts by one place, so the whole length is charged as work and the barrier
    // covers the whole array.
    vm.defNative(vm.cArray, "push_front", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); A(self)->v.insert(A(self)->v.begin(), a[0]); vm.writeBarrier(O(self)); return self; }, 1, 1);
    // An empty array gives undefined here and in pop_front, whereas front and back raise XRE1020.
    vm.defNative(vm.cArray, "pop_back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) return Value::undefined(); Value r = v.back(); v.pop_back(); return r; }, 0, 0);
    vm.defNative(vm.cArray, "pop_front", NF { UNUSED; auto& v = A(self)->v; vm.spendWork(v.size(), 8); if (v.empty()) return Value::undefined(); Value r = v.front(); v.erase(v.begin()); vm.writeBarrier(O(self)); return r; }, 0, 0);
    vm.defNative(vm.cArray, "front", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.front(); }, 0, 0);
    vm.defNative(vm.cArray, "back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.back(); }, 0, 0);
    vm.defNative(vm.cArray, "clear", NF { UNUSED; A(self)->v.clear(); return self; }, 0, 0);
    // A negative size counts as 0, since the cast to size_t would make it enormous.
    vm.defNative(vm.cArray, "resize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k < 0) k = 0; if (k > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large"); A(self)->v.resize(size_t(k)); return self; }, 1, 1);
    // Zero or a negative amount leaves the array as it is.
    vm.defNative(vm.cArray, "upsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k > 0) vm.checkGrowth(A(self)->v.size(), size_t(k), false); if (k > 0) A(self)->v.resize(A(self)->v.size() + size_t(k)); return self; }, 1, 1);
    // Taking away more than there is empties the array: 5 elements less 7 gives 0, not a wrapped
    // unsigned difference.
    vm.defNative(vm.cArray, "downsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); auto& v = A(self)->v; v.resize(k > 0 && size_t(k) < v.size() ? v.size() - size_t(k) : 0); return self; }, 1, 1);
    // The position after the last element is allowed, so inserting at size() appends.
    vm.defNative(vm.cArray, "insert", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); size_t k = indexArg(vm, self, a[0], true); A(self)->v.insert(A(self)->v.begin() + long(k), a[1]); vm.writeBarrier(O(self)); return self; }, 2, 2);
    // The index must name an existing element, so erasing at size() raises, while slice and splice
    // accept that position and give an empty array.
    vm.defNative(vm.cArray, "erase", NF {
        UNUSED;
        Span sp = spanArgs(vm, self, a, n, named, nn, false);
        auto& v = A(self)->v;
        vm.spendWork(v.size(), 8);
        v.erase(v.begin() + long(sp.begin), v.begin() + long(sp.end));
        vm.writeBarrier(O(self));   // elements moved: traced again
        return self;
    }, 1, 2);
    // Only the copied elements are charged, as the source array does not change.
    vm.defNative(vm.cArray, "slice", NF {
        UNUSED;
        Span sp = spanArgs(vm, self, a, n, named, nn, true);
        auto& v = A(self)->v;
        vm.spendWork(sp.end - sp.begin, 8);
        Value r = vm.newArray();
        A(r)->v.assign(v.begin() + long(sp.begin), v.begin() + long(sp.end));
        return r;
    }, 1, 2);
    // Removes the span and returns it: splice(1, 2) on [1, 2, 3, 4, 5] returns [2, 3] and leaves
    // [1, 4, 5]. The copy must come before the erase, which overwrites those places.
    vm.defNative(vm.cArray, "splice", NF {
        UNUSED;
        Span sp = spanArgs(vm, self, a, n, named, nn, true);
        auto& v = A(self)->v;
        vm.spendWork(v.size(), 8);
        Value r = vm.newArray();
        A(r)->v.assign(v.begin() + long(sp.begin), v.begin() + long(sp.end));
        v.erase(v.begin() + long(sp.begin), v.begin() + long(sp.end));
        vm.writeBarrier(O(self));
        return r;
    }, 1, 2);
    // A shallow copy: nested arrays and other objects are shared with the original.
    vm.defNative(vm.cArray, "clone", NF { UNUSED; vm.spendWork(A(self)->v.size(), 8); Value r = vm.newArray(); A(r)->v = A(self)->v; return r; }, 0, 0);
    // Reverses a copy, so the array keeps its order and later changes to it do not reach the
    // iterator. The result is an iterator, not an Array; its class is switched to ArrayIter
    // afterwards.
    vm.defNative(vm.cArray, "reverse", NF {
        UNUSED;
        auto v = A(self)->v;
        std::reverse(v.begin(), v.end());
        Value r = iterFromList(vm, std::move(v));
        It(r)->cls = g_arrayIter;
        return r;
    }, 0, 0);
    // The argument is collected in full before the old elements are replaced, so an array can be
    // assigned to itself, and an error while iterating leaves it unchanged.
    vm.defNative(vm.cArray, "assign", NF { UNUSED; A(self)->v = iterate(vm, a[0]); vm.writeBarrier(O(self)); return self; }, 1, 1);
    // Collecting into x first gives the length that checkGrowth needs, and lets an array be
    // appended to itself without inserting from the vector being grown.
    vm.defNative(vm.cArray, "append", NF { UNUSED; auto x = iterate(vm, a[0]); vm.checkGrowth(A(self)->v.size(), x.size(), false); A(self)->v.insert(A(self)->v.end(), x.begin(), x.end()); vm.writeBarrier(O(self)); return self; }, 1, 1);
    defineAliases(vm, vm.cArray, {"op_at", "op_call"}, NF { UNUSED; return A(self)->v[indexAt(vm, self, a[0])]; }, 1, 1);
    // Returns the assigned value rather than self, unlike the other methods that modify the array.
    vm.defNative(vm.cArray, "op_set_at", NF { UNUSED; A(self)->v[indexAt(vm, self, a[0])] = a[1]; vm.writeBarrier(O(self), a[1]); return a[1]; }, 2, 2);
    // Only another Array is accepted; other iterables can be added with append, which changes the
    // array in place.
    vm.defNative(vm.cArray, "op_cat", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::Array)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_cat#" + vm.className(vm.classOf(a[0])))}});
        return vm.binop(OpCat, self, a[0], 0);
    }, 1, 1);
    vm.defNative(vm.cArray, "op_eq", NF { UNUSED; return Value::boolean(vm.equals(self, a[0])); }, 1, 1);
}

}  // namespace xtal::detail
