// ops.cpp - operators on evaluated values shared by the register machine
// and the tree evaluator: unary operators, ranges, `is` and `in`.
#include "vm.h"

namespace xtal::detail {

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
