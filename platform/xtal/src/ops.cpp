// ops.cpp - the register machine's operations beyond its inline fast
// paths: unary operators, ranges, `is` and `in`, indexing, compound
// assignment, and the error for an undefined name.
#include "near_name.h"
#include "vm.h"

#include <algorithm>

namespace xtal::detail {

[[noreturn]] void VM::undefinedName(uint32_t sym) {
    VM& vm = *this;
    const std::string& name = vm.symName(sym);
    // The suggestion compares the name with every candidate: work the step
    // budget should see (a loop of failing lookups is slow), a step for
    // every 64 character pairs and candidate.
    size_t work = 0;
    if (vm.frame && vm.frame->code)
        for (uint32_t s : vm.frame->code->slotNames) work += (vm.symName(s).size() + 8) * (name.size() + 8);
    for (auto& [k, m] : vm.builtin->members) work += (vm.symName(k.sym).size() + 8) * (name.size() + 8);
    vm.spendWork(work, 6);
    NearestName near{vm, name};
    if (vm.frame && vm.frame->code)
        for (uint32_t s : vm.frame->code->slotNames) near.consider(s);
    for (auto& [k, m] : vm.builtin->members) near.consider(k.sym);
    if (near.best.empty() || near.distance > std::max<size_t>(name.size(), 3)) vm.raiseKey("XRE1015", {{"object", vm.newString(name)}});
    vm.raiseKey("XRE1021", {{"object", vm.newString(name)}, {"pick", vm.newString(near.best)}});
}

size_t arrayPosition(VM& vm, Value array, int32_t k, bool allowEnd) {
    const auto& v = A(array)->v;
    if (k < 0) k += int32_t(v.size()) + (allowEnd ? 1 : 0);
    if (k < 0 || size_t(k) > v.size() || (!allowEnd && size_t(k) == v.size())) vm.raiseKey("XRE1020");
    return size_t(k);
}

Value VM::indexGet(Value o, Value i) {
    VM& vm = *this;
    if (isKind(o, ObjKind::Array) && i.isInt()) return A(o)->v[arrayPosition(vm, o, i.asInt(), false)];
    if (isKind(o, ObjKind::Map)) {
        Value* p = M(o)->find(i);
        return p ? *p : M(o)->defaultValue;
    }
    return vm.send(o, vm.intern("op_at"), &i, 1);
}

void VM::indexSet(Value o, Value i, Value x) {
    VM& vm = *this;
    if (isKind(o, ObjKind::Array) && i.isInt()) {
        A(o)->v[arrayPosition(vm, o, i.asInt(), false)] = x;
        vm.writeBarrier(O(o), x);
        return;
    }
    if (isKind(o, ObjKind::Map)) {
        M(o)->set(i, x);
        vm.writeBarrier(O(o), i);
        vm.writeBarrier(O(o), x);
        return;
    }
    Value a[2] = {i, x};
    vm.send(o, vm.intern("op_set_at"), a, 2);
}

// The new value of `cur op= b`, the one meaning of a compound assignment
// (the evaluator's fast paths come here for anything but two Ints):
// numbers compute, `~=` makes a new string and appends to an array or map
// in place, and anything else is cur.op_xxx_assign(b), with no fallback to
// op_xxx.
Value VM::compoundValue(int op, Value cur, Value b, int line) {
    if (cur.isNumber() && b.isNumber()) return binop(op, cur, b, line);
    if (op == OpCat && isKind(cur, ObjKind::String) && isKind(b, ObjKind::String)) {
        checkGrowth(S(cur)->s.size(), S(b)->s.size(), true);
        return newString(S(cur)->s + S(b)->s);
    }
    if (op == OpCat && isKind(cur, ObjKind::Array) && isKind(b, ObjKind::Array)) {
        checkGrowth(A(cur)->v.size(), A(b)->v.size(), false);
        auto add = A(b)->v;
        A(cur)->v.insert(A(cur)->v.end(), add.begin(), add.end());
        writeBarrier(O(cur));
        return cur;
    }
    if (op == OpCat && isKind(cur, ObjKind::Map) && isKind(b, ObjKind::Map)) {
        mergeMap(M(cur), M(b));
        return cur;
    }
    static const char* names[] = {"op_add_assign", "op_sub_assign", "op_cat_assign", "op_mul_assign", "op_div_assign",
                                  "op_mod_assign", "op_and_assign", "op_or_assign", "op_xor_assign", "op_shl_assign",
                                  "op_shr_assign", "op_ushr_assign"};
    return send(cur, intern(names[op]), &b, 1);
}


Value VM::unary(int op, Value a) {
    if (a.isInt()) {
        if (op == UNeg) return Value::integer(int32_t(0u - uint32_t(a.asInt())));
        if (op == UPos) return a;
        return Value::integer(~a.asInt());
    }
    if (a.isFloat() && op != UCom) return op == UNeg ? Value::floating(-a.asFloat()) : a;
    static const char* names[] = {"op_pos", "op_neg", "op_com"};
    return send(a, intern(names[op]), nullptr, 0);
}

// a .. b of the given kind (0 closed ... 3 open): numbers and one-character
// strings make a range, anything else is a.op_range(b, kind).
Value VM::makeRange(Value a, Value b, int kind) {
    if (a.isNumber() && b.isNumber()) {
        RangeObj* r = alloc<RangeObj>();
        r->left = a;
        r->right = b;
        r->rkind = kind;
        return Value::object(r);
    }
    if (isKind(a, ObjKind::String) && isKind(b, ObjKind::String)) {
        auto len = [&](const std::string& x) {
            if (x.size() == 1) return 1;
            unsigned char c = x.empty() ? 0 : (unsigned char)x[0];
            return (x.size() == 2 && sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) ? 1 : 2;
        };
        if (len(S(a)->s) != 1 || len(S(b)->s) != 1) raiseKey("XRE1023");
        if (kind != 0) raiseKey("XRE1025");
        RangeObj* r = alloc<RangeObj>();
        r->left = a;
        r->right = b;
        return Value::object(r);
    }
    Value args[2] = {b, Value::integer(kind)};
    return send(a, intern("op_range"), args, 2);
}

bool VM::isInstance(Value a, Value cls) { return isKind(cls, ObjKind::Class) && isA(a, static_cast<Class*>(O(cls))); }

// a in b.
bool VM::contains(Value b, Value a) {
    if (isKind(b, ObjKind::Array)) {
        for (Value x : A(b)->v) if (x.bits == a.bits || equals(x, a)) return true;
        return false;
    }
    if (isKind(b, ObjKind::Range) && isKind(static_cast<RangeObj*>(O(b))->left, ObjKind::String)) {
        auto* rg = static_cast<RangeObj*>(O(b));
        return isKind(a, ObjKind::String) && !stringLess(S(a)->s, S(rg->left)->s) && !stringLess(S(rg->right)->s, S(a)->s);
    }
    if (isKind(b, ObjKind::Range) && a.isNumber()) {
        auto* rg = static_cast<RangeObj*>(O(b));
        double x = a.isInt() ? a.asInt() : a.asFloat();
        double lo = rg->left.isInt() ? rg->left.asInt() : rg->left.asFloat();
        double hi = rg->right.isInt() ? rg->right.asInt() : rg->right.asFloat();
        bool lopen = rg->rkind & 2, ropen = rg->rkind & 1;
        return (lopen ? x > lo : x >= lo) && (ropen ? x < hi : x <= hi);
    }
    return send(a, intern("op_in"), &b, 1).truthy();
}

}  // namespace xtal::detail
