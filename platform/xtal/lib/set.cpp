// set.cpp - Set, membership (`in` through Any::op_in) and the Range
// constants and accessors.
#include "lib.h"

namespace xtal::detail {

namespace {

// A Set is an instance of Set holding a Map of its elements (element ->
// true), so elements compare like map keys: Int and Float differ, strings
// by content, everything else by identity; insertion order is kept.
Class* g_set = nullptr;

// The gate that Set's methods pass before touching the elements. The class must be exactly g_set,
// so an instance of a derived class is refused too, and the error names the class of self and the
// method given by the caller.
MapObj* setItems(VM& vm, Value self, const char* method) {
    if (!isKind(self, ObjKind::Instance) || static_cast<Instance*>(O(self))->cls != g_set)
        vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::" + method)}});
    // Instance variable 0 holds the element map; "new" and "clone" put it there before the
    // instance is returned.
    return M(static_cast<Instance*>(O(self))->iv[0]);
}

// The same test as in setItems without the raise, for operands that may be anything: op_eq and
// op_in answer or go on to another case when it fails.
bool isSet(Value v) { return isKind(v, ObjKind::Instance) && static_cast<Instance*>(O(v))->cls == g_set; }

void setAdd(VM& vm, MapObj* m, Value v) {
    // The limit stops growth only: in a full set, adding an element that is already present still
    // succeeds.
    if (m->entries.size() >= size_t(kMaxCollect) && !m->find(v)) vm.raiseMsg(vm.cRuntimeError, "set too large");
    m->set(v, Value::boolean(true));
    // Only the element needs the barrier, as the stored value true is not an object.
    vm.writeBarrier(m, v);
}

// Whether number or string x lies in a range.
bool inRange(RangeObj* rg, Value x) {
    // Bit 2 of rkind excludes the left end and bit 1 the right end. For 1<..4 rkind is 2, so 1
    // fails (1 > 1 is false) and 4 passes (4 <= 4).
    bool lopen = rg->rkind & 2, ropen = rg->rkind & 1;
    // A string left end makes this a string range; a value of another type is then simply outside
    // it, not an error.
    if (isKind(rg->left, ObjKind::String)) {
        if (!isKind(x, ObjKind::String) || !isKind(rg->right, ObjKind::String)) return false;
        const std::string& s = S(x)->s;
        const std::string& lo = S(rg->left)->s;
        const std::string& hi = S(rg->right)->s;
        // Both closed ends are built from stringLess by swapping the operands and negating: lo <=
        // s is !(s < lo). With "a" to "c", the string "c" is inside when the right end is closed
        // and outside when it is open.
        return (lopen ? stringLess(lo, s) : !stringLess(s, lo)) && (ropen ? stringLess(s, hi) : !stringLess(hi, s));
    }
    // Comparing as double lets Int and Float mix, and a 32-bit Int converts exactly. So 2.5 lies
    // in 1..4 although both ends are Int. A NaN fails every comparison and is in no range.
    if (!x.isNumber() || !rg->left.isNumber() || !rg->right.isNumber()) return false;
    double v = x.isInt() ? x.asInt() : x.asFloat();
    double lo = rg->left.isInt() ? rg->left.asInt() : rg->left.asFloat();
    double hi = rg->right.isInt() ? rg->right.asInt() : rg->right.asFloat();
    return (lopen ? v > lo : v >= lo) && (ropen ? v < hi : v <= hi);
}

// The check that "begin" and "end" make before they read both ends with asInt: self must be a
// range, and its class exactly IntRange.
RangeObj* intRange(VM& vm, Value self, const char* method) {
    if (!isKind(self, ObjKind::Range) || vm.classOf(self) != vm.cIntRange)
        vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::" + method)}});
    return static_cast<RangeObj*>(O(self));
}

}  // namespace

// Binds Set first, then op_in on Any, the Range base with its constants, and some natives of other
// built-in classes. g_set has to be assigned before a Set method runs: the native entries capture
// nothing and reach the class only through it.
void bindSet(VM& vm) {
    Class* cSet = defineLibraryClass(vm, "Set", BuiltinKind::Map);
    g_set = cSet;

    // Set(iterable: null): empty, or holding what the iterable yields.
    vm.defNative(cSet, "new", NF {
        UNUSED;
        Instance* in = vm.alloc<Instance>(g_set);
        in->iv.assign(1, vm.newMap());
        Value r = Value::object(in);
        if (n > 0 && a[0].truthy())
            for (Value v : iterate(vm, a[0])) setAdd(vm, M(in->iv[0]), v);
        return r;
    }, 0, 1);
    // One entry serves both add and insert, so a wrong self is reported as "add" under either
    // name. The same holds for size/length and is_empty/empty below.
    auto add = NF { UNUSED; setAdd(vm, setItems(vm, self, "add"), a[0]); return self; };
    vm.defNative(cSet, "add", add, 1, 1);
    vm.defNative(cSet, "insert", add, 1, 1);
    vm.defNative(cSet, "erase", NF { UNUSED; MapObj* m = setItems(vm, self, "erase"); m->erase(a[0]); vm.writeBarrier(m); return self; }, 1, 1);
    vm.defNative(cSet, "clear", NF { UNUSED; setItems(vm, self, "clear")->clear(); return self; }, 0, 0);
    auto size = NF { UNUSED; return Value::integer(int32_t(setItems(vm, self, "size")->entries.size())); };
    vm.defNative(cSet, "size", size, 0, 0);
    vm.defNative(cSet, "length", size, 0, 0);
    auto empty = NF { UNUSED; return Value::boolean(setItems(vm, self, "is_empty")->entries.empty()); };
    vm.defNative(cSet, "is_empty", empty, 0, 0);
    vm.defNative(cSet, "empty", empty, 0, 0);
    vm.defNative(cSet, "has", NF { UNUSED; return Value::boolean(setItems(vm, self, "has")->find(a[0]) != nullptr); }, 1, 1);
    // Gives the new instance its own map, so later additions to one set do not show in the other;
    // the elements themselves are shared. The copy sets entries directly, without the size check
    // of setAdd, as it holds no more than its source.
    vm.defNative(cSet, "clone", NF {
        UNUSED;
        MapObj* m = setItems(vm, self, "clone");
        Instance* in = vm.alloc<Instance>(g_set);
        in->iv.assign(1, vm.newMap());
        for (auto& e : m->entries) M(in->iv[0])->set(e.first, e.second);
        return Value::object(in);
    }, 0, 0);
    // Walks a list copied from the set, so the set may be changed during the iteration.
    vm.defNative(cSet, "each", NF {
        UNUSED;
        std::vector<Value> r;
        for (auto& e : setItems(vm, self, "each")->entries) r.push_back(e.first);
        return iterFromList(vm, std::move(r));
    }, 0, 0);
    // Hands the block over to an iterator on a copied list. The step result carries that iterator,
    // so the following steps go to it and Set needs no block_next of its own.
    vm.defNative(cSet, "block_first", NF {
        UNUSED;
        std::vector<Value> r;
        for (auto& e : setItems(vm, self, "block_first")->entries) r.push_back(e.first);
        return vm.send(iterFromList(vm, std::move(r)), vm.intern("block_first"), nullptr, 0);
    }, 0, 0);
    // Elements appear in insertion order: adding 2, 1 and 2 again gives "Set(2, 1)", and an empty
    // set gives "Set()".
    vm.defNative(cSet, "to_s", NF {
        UNUSED;
        std::string r = "Set(";
        bool first = true;
        for (auto& e : setItems(vm, self, "to_s")->entries) { if (!first) r += ", "; first = false; r += vm.toS(e.first); }
        return vm.newString(r + ")");
    }, 0, 0);
    // Order does not matter. With equal sizes and no duplicates, finding each element of one set
    // in the other is enough, so no second loop is needed: {1, 2} and {2, 3} differ as soon as 1
    // is not found. An operand that is not a Set gives false rather than an error.
    vm.defNative(cSet, "op_eq", NF {
        UNUSED;
        MapObj* m = setItems(vm, self, "op_eq");
        if (!isSet(a[0])) return Value::boolean(false);
        MapObj* o = M(static_cast<Instance*>(O(a[0]))->iv[0]);
        if (o->entries.size() != m->entries.size()) return Value::boolean(false);
        for (auto& e : m->entries) if (!o->find(e.first)) return Value::boolean(false);
        return Value::boolean(true);
    }, 1, 1);
    // The iterator methods work on the elements.
    for (const char* name : {"op_to_array", "join", "map", "collect", "select", "filter", "take", "with_index", "inject",
                             "find", "max_element", "min_element", "break_if", "with_prev", "zip", "chain", "cycle"}) {
        // All these names share one entry, which learns from vm.curNative which of them was called
        // and sends that name, with positional and named arguments unchanged, to an iterator over
        // the elements. The result is whatever the iterator returns; it is not turned back into a
        // Set.
        vm.defNative(cSet, name, NF {
            UNUSED;
            std::vector<Value> r;
            for (auto& e : setItems(vm, self, vm.curNative->name.c_str())->entries) r.push_back(e.first);
            return vm.send(iterFromList(vm, std::move(r)), vm.intern(vm.curNative->name), a, n, named, nn);
        });
    }

    // x in c: c is an Array (some element equal), a Set, or a range.
    vm.defNative(vm.cAny, "op_in", NF {
        UNUSED;
        Value c = a[0];
        if (isKind(c, ObjKind::Array)) {
            // Identical bits count as a match before vm.equals is asked, so a NaN is found in an
            // array holding the same NaN. The Set branch below goes by map key rules instead.
            for (Value x : A(c)->v) if (x.bits == self.bits || vm.equals(x, self)) return Value::boolean(true);
            return Value::boolean(false);
        }
        if (isSet(c)) return Value::boolean(M(static_cast<Instance*>(O(c))->iv[0])->find(self) != nullptr);
        if (isKind(c, ObjKind::Range)) return Value::boolean(inRange(static_cast<RangeObj*>(O(c)), self));
        vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_in#" + vm.className(vm.classOf(c)))}});
    }, 1, 1);

    // Ranges: the kinds as constants (the value of `kind`), on a common base.
    Class* cRange = defineLibraryClass(vm, "Range", BuiltinKind::Range);
    // The values are the rkind bits that inRange tests, so the short names are aliases: RIGHT_OPEN
    // is 1 like LEFT_CLOSED_RIGHT_OPEN, and OPEN is 3, both bits set.
    const std::pair<const char*, int> kinds[] = {{"CLOSED", 0}, {"LEFT_CLOSED_RIGHT_OPEN", 1}, {"LEFT_OPEN_RIGHT_CLOSED", 2},
                                                 {"OPEN", 3}, {"RIGHT_OPEN", 1}, {"LEFT_OPEN", 2}};
    for (auto& [name, k] : kinds) {
        cRange->members[MemberKey{vm.intern(name), Value::undefined().bits}] = Member{Value::integer(k), VisPublic};
        // The member table is written directly here, so the order list has to be extended by hand;
        // code that walks memberOrder, such as the serializer's name search, would otherwise miss
        // the constant.
        cRange->memberOrder.push_back(vm.intern(name));
    }
    // The base is added to classes that already exist, so their cached method resolution order is
    // marked stale; a cached one would lack Range and its methods.
    for (Class* rc : {vm.cIntRange, vm.cChRange, vm.cFloatRange}) { rc->bases.push_back(cRange); rc->mroValid = false; }
    // True for kinds 0 and 1, where bit 2 is clear.
    vm.defNative(cRange, "is_left_closed", NF {
        UNUSED;
        if (!isKind(self, ObjKind::Range)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::is_left_closed")}});
        return Value::boolean(!(static_cast<RangeObj*>(O(self))->rkind & 2));
    }, 0, 0);
    // True for kinds 0 and 2, where bit 1 is clear.
    vm.defNative(cRange, "is_right_closed", NF {
        UNUSED;
        if (!isKind(self, ObjKind::Range)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::is_right_closed")}});
        return Value::boolean(!(static_cast<RangeObj*>(O(self))->rkind & 1));
    }, 0, 0);
    // a.op_range(b, kind: CLOSED): what `a..b` and its variants build.
    vm.defNative(vm.cFloat, "op_range", NF {
        UNUSED;
        Value kind = argOr(a, n, 1, vm, named, nn, "kind", Value::integer(0));
        if (!self.isNumber()) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::op_range")}});
        if (!a[0].isNumber()) argTypeError(vm, "lib::builtin::Float::op_range", 1, "lib::builtin::Float", a[0]);
        if (!kind.isInt()) argTypeError(vm, "lib::builtin::Float::op_range", 2, "lib::builtin::Int", kind);
        if (kind.asInt() < 0 || kind.asInt() > 3) vm.raiseMsg(vm.cRuntimeError, "op_range: the kind is 0 to 3 (Range::CLOSED to Range::OPEN)");
        RangeObj* r = vm.alloc<RangeObj>();
        r->left = self;
        r->right = a[0];
        r->rkind = kind.asInt();
        return Value::object(r);
    }, 1, 2);
    // n.block_first: a block over an Int counts down from n to 1.
    vm.defNative(vm.cInt, "block_first", NF {
        UNUSED;
        if (!self.isInt()) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::block_first")}});
        if (self.asInt() > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "range too large to collect");
        std::vector<Value> r;
        for (int32_t i = self.asInt(); i > 0; --i) r.push_back(Value::integer(i));
        return vm.send(iterFromList(vm, std::move(r)), vm.intern("block_first"), nullptr, 0);
    }, 0, 0);
    vm.defNative(vm.cArguments, "pairs", NF {
        UNUSED;
        if (!isKind(self, ObjKind::Args)) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::pairs")}});
        return iterFromList(vm, iterate(vm, self));
    }, 0, 0);
    // Equal strings are interchangeable here (compared by content), so
    // every string counts as interned.
    vm.defNative(vm.cString, "is_interned", NF { UNUSED; return Value::boolean(isKind(self, ObjKind::String)); }, 0, 0);

    // IntRange as half-open [begin, end): (1<..4) gives 2 and 5. Like the
    // range's own storage, an end past 2147483647 wraps.
    vm.defNative(vm.cIntRange, "begin", NF {
        UNUSED;
        RangeObj* r = intRange(vm, self, "begin");
        return Value::integer(int32_t(uint32_t(r->left.asInt()) + ((r->rkind & 2) ? 1u : 0u)));
    }, 0, 0);
    // A closed right end moves up by one and an open one stays: 1..4 gives 5, while the same range
    // with its right end open gives 4. The sum is done unsigned because signed overflow would be
    // undefined; a closed end of 2147483647 comes out as -2147483648.
    vm.defNative(vm.cIntRange, "end", NF {
        UNUSED;
        RangeObj* r = intRange(vm, self, "end");
        return Value::integer(int32_t(uint32_t(r->right.asInt()) + ((r->rkind & 1) ? 0u : 1u)));
    }, 0, 0);
}

}  // namespace xtal::detail
