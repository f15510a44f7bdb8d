// array.cpp - Array: construction, size, the ends, insertion and removal,
// slices, indexing (negative indices count from the end), concatenation and
// comparison. Growth stays within kMaxGrowth and is work for the step budget.
#include "lib.h"

#include <algorithm>

namespace xtal::detail {

void bindArray(VM& vm) {
    vm.defNative(vm.cArray, "new", NF {
        UNUSED;
        Value r = vm.newArray();
        int32_t size = vm.toInt(argOr(a, n, 0, vm, named, nn, "size", Value::integer(0)));
        if (size > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large");
        if (size > 0) A(r)->v.assign(size_t(size), Value::undefined());
        return r;
    }, 0, 1);
    auto asize = NF { UNUSED; return Value::integer(int32_t(A(self)->v.size())); };
    vm.defNative(vm.cArray, "size", asize, 0, 0);
    vm.defNative(vm.cArray, "length", asize, 0, 0);
    auto aempty = NF { UNUSED; return Value::boolean(A(self)->v.empty()); };
    vm.defNative(vm.cArray, "is_empty", aempty, 0, 0);
    vm.defNative(vm.cArray, "empty", aempty, 0, 0);
    vm.defNative(vm.cArray, "push_back", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); A(self)->v.push_back(a[0]); return self; }, 1, 1);
    vm.defNative(vm.cArray, "push_front", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); A(self)->v.insert(A(self)->v.begin(), a[0]); return self; }, 1, 1);
    vm.defNative(vm.cArray, "pop_back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) return Value::undefined(); Value r = v.back(); v.pop_back(); return r; }, 0, 0);
    vm.defNative(vm.cArray, "pop_front", NF { UNUSED; auto& v = A(self)->v; vm.spendWork(v.size(), 8); if (v.empty()) return Value::undefined(); Value r = v.front(); v.erase(v.begin()); return r; }, 0, 0);
    vm.defNative(vm.cArray, "front", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.front(); }, 0, 0);
    vm.defNative(vm.cArray, "back", NF { UNUSED; auto& v = A(self)->v; if (v.empty()) vm.raiseKey("XRE1020"); return v.back(); }, 0, 0);
    vm.defNative(vm.cArray, "clear", NF { UNUSED; A(self)->v.clear(); return self; }, 0, 0);
    vm.defNative(vm.cArray, "resize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k < 0) k = 0; if (k > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "array size too large"); A(self)->v.resize(size_t(k)); return self; }, 1, 1);
    vm.defNative(vm.cArray, "upsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); if (k > 0) vm.checkGrowth(A(self)->v.size(), size_t(k), false); if (k > 0) A(self)->v.resize(A(self)->v.size() + size_t(k)); return self; }, 1, 1);
    vm.defNative(vm.cArray, "downsize", NF { UNUSED; int32_t k = vm.toInt(a[0]); auto& v = A(self)->v; v.resize(k > 0 && size_t(k) < v.size() ? v.size() - size_t(k) : 0); return self; }, 1, 1);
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
        return std::min(A(self)->v.size(), k + size_t(std::max(cnt, 0)));
    };
    vm.defNative(vm.cArray, "insert", NF { UNUSED; vm.checkGrowth(A(self)->v.size(), 1, false); vm.spendWork(A(self)->v.size(), 8); size_t k = s_norm(vm, self, a[0], true); A(self)->v.insert(A(self)->v.begin() + long(k), a[1]); return self; }, 2, 2);
    vm.defNative(vm.cArray, "erase", NF {
        UNUSED;
        size_t k = s_norm(vm, self, a[0], false);
        auto& v = A(self)->v;
        size_t e = s_rangeEnd(vm, self, k, a, n, named, nn);
        vm.spendWork(v.size(), 8);
        v.erase(v.begin() + long(k), v.begin() + long(e));
        return self;
    }, 1, 2);
    vm.defNative(vm.cArray, "slice", NF {
        UNUSED;
        size_t k = s_norm(vm, self, a[0], true);
        auto& v = A(self)->v;
        size_t e = s_rangeEnd(vm, self, k, a, n, named, nn);
        vm.spendWork(e - k, 8);
        Value r = vm.newArray();
        A(r)->v.assign(v.begin() + long(k), v.begin() + long(e));
        return r;
    }, 1, 2);
    vm.defNative(vm.cArray, "splice", NF {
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
    vm.defNative(vm.cArray, "clone", NF { UNUSED; vm.spendWork(A(self)->v.size(), 8); Value r = vm.newArray(); A(r)->v = A(self)->v; return r; }, 0, 0);
    vm.defNative(vm.cArray, "reverse", NF { UNUSED; auto v = A(self)->v; std::reverse(v.begin(), v.end()); return iterFromList(vm, v); }, 0, 0);
    vm.defNative(vm.cArray, "assign", NF { UNUSED; A(self)->v = iterate(vm, a[0]); return self; }, 1, 1);
    vm.defNative(vm.cArray, "append", NF { UNUSED; auto x = iterate(vm, a[0]); vm.checkGrowth(A(self)->v.size(), x.size(), false); A(self)->v.insert(A(self)->v.end(), x.begin(), x.end()); return self; }, 1, 1);
    vm.defNative(vm.cArray, "op_at", NF { UNUSED; return A(self)->v[s_norm(vm, self, a[0], false)]; }, 1, 1);
    vm.defNative(vm.cArray, "op_call", NF { UNUSED; return A(self)->v[s_norm(vm, self, a[0], false)]; }, 1, 1);
    vm.defNative(vm.cArray, "op_set_at", NF { UNUSED; A(self)->v[s_norm(vm, self, a[0], false)] = a[1]; return a[1]; }, 2, 2);
    vm.defNative(vm.cArray, "op_cat", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::Array)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_cat#" + vm.className(vm.classOf(a[0])))}});
        return vm.binop(OpCat, self, a[0], 0);
    }, 1, 1);
    vm.defNative(vm.cArray, "op_eq", NF { UNUSED; return Value::boolean(vm.equals(self, a[0])); }, 1, 1);
}

}  // namespace xtal::detail
