// map.cpp - Map: construction, size, lookup with a default value, insertion
// and removal, keys/values/pairs, merging and assignment.
#include "lib.h"

namespace xtal::detail {

// Binds the natives of Map. The mutators return self so that calls chain, and each one that stores
// a key, a value or a default also issues a write barrier for the map.
void bindMap(VM& vm) {
    vm.defNative(vm.cMap, "new", NF { UNUSED; return vm.newMap(); }, 0, 0);
    defineAliases(vm, vm.cMap, {"size", "length"}, NF { UNUSED; return Value::integer(int32_t(M(self)->entries.size())); }, 0, 0);
    defineAliases(vm, vm.cMap, {"is_empty", "empty"}, NF { UNUSED; return Value::boolean(M(self)->entries.empty()); }, 0, 0);
    // A missing key gives the default value and is not inserted. A key stored with null still
    // gives null, since the test is on the entry's pointer and not on its value.
    defineAliases(vm, vm.cMap, {"op_at", "op_call"}, NF { UNUSED; Value* p = M(self)->find(a[0]); return p ? *p : M(self)->defaultValue; }, 1, 1);
    defineAliases(vm, vm.cMap, {"op_set_at", "insert"}, NF { UNUSED; M(self)->set(a[0], a[1]); vm.writeBarrier(O(self), a[0]); vm.writeBarrier(O(self), a[1]); return self; }, 2, 2);
    vm.defNative(vm.cMap, "erase", NF { UNUSED; M(self)->erase(a[0]); vm.writeBarrier(O(self)); return self; }, 1, 1);
    vm.defNative(vm.cMap, "clear", NF { UNUSED; M(self)->clear(); return self; }, 0, 0);
    // The copy is shallow: keys and values are shared with the source. The work is charged from
    // the entry count before copying starts, and the default value needs its own line because the
    // loop carries over entries only.
    vm.defNative(vm.cMap, "clone", NF { UNUSED; vm.spendWork(M(self)->entries.size(), 4); Value r = vm.newMap(); for (auto& [k, v] : M(self)->entries) M(r)->set(k, v); M(r)->defaultValue = M(self)->defaultValue; return r; }, 0, 0);
    // The keys are gathered into a separate list first, so changing the map while walking the
    // result does not disturb the walk.
    vm.defNative(vm.cMap, "keys", NF { UNUSED; std::vector<Value> r; for (auto& e : M(self)->entries) r.push_back(e.first); return iterFromList(vm, r); }, 0, 0);
    vm.defNative(vm.cMap, "values", NF { UNUSED; std::vector<Value> r; for (auto& e : M(self)->entries) r.push_back(e.second); return iterFromList(vm, r); }, 0, 0);
    vm.defNative(vm.cMap, "pairs", NF { UNUSED; return iterFromList(vm, iterate(vm, self)); }, 0, 0);
    vm.defNative(vm.cMap, "default_value", NF { UNUSED; return M(self)->defaultValue; }, 0, 0);
    vm.defNative(vm.cMap, "set_default_value", NF { UNUSED; M(self)->defaultValue = a[0]; vm.writeBarrier(O(self), a[0]); return self; }, 1, 1);
    vm.defNative(vm.cMap, "op_cat", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::Map)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_cat#" + vm.className(vm.classOf(a[0])))}});
        return vm.binop(OpCat, self, a[0], 0);
    }, 1, 1);
    // Items that are not multiple values are skipped without an error, and only the first two
    // elements of one are used. Yielding (1, "a"), 7, (1, "b") leaves the single entry 1 -> "b".
    vm.defNative(vm.cMap, "assign", NF {
        UNUSED;
        M(self)->clear();
        vm.writeBarrier(O(self));   // the stores below reach no safe point
        for (Value v : iterate(vm, a[0])) if (isKind(v, ObjKind::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; M(self)->set(x[0], x[1]); }
        return self;
    }, 1, 1);
    // A Map argument is merged by vm.mergeMap. Anything else is collected in full before the
    // barrier, so that only the stores follow it. Growth is checked per entry, so entries set
    // before a failing check stay in the map.
    vm.defNative(vm.cMap, "append", NF {
        UNUSED;
        if (isKind(a[0], ObjKind::Map)) { vm.mergeMap(M(self), M(a[0])); return self; }
        std::vector<Value> items = iterate(vm, a[0]);
        vm.writeBarrier(O(self));   // the stores below reach no safe point
        for (Value v : items)
            if (isKind(v, ObjKind::Values)) { auto& x = static_cast<ValuesObj*>(O(v))->v; vm.checkGrowth(M(self)->entries.size(), 1, false); M(self)->set(x[0], x[1]); }
        return self;
    }, 1, 1);
}

}  // namespace xtal::detail
