// run_iter.cpp - block statements (`a{ |x| ... }`) on the register machine:
// arrays, maps and Int ranges step in place, a bare Int counts down, and
// anything else goes through the block protocol (block_first, block_next,
// block_catch, block_break). No pass allocates unless the block receives a
// key and value pair as one parameter.
//
// State registers st[0 ... 4]: the source (for the protocol: the current
// iterator), the hidden `iterator` variable's value, the kind, the position
// (next index or number), what is left (Int ranges).
#include "vm.h"

namespace xtal::detail {

namespace {
// The values of a protocol step: the iterator first, then what the block
// receives; one parameter receives several values as one multiple value.
void unpack(VM& vm, Value r, Value& iter, Value* out, int np) {
    size_t have = 0;
    const Value* vals = nullptr;
    if (isKind(r, ObjKind::Values)) {
        auto& vs = static_cast<ValuesObj*>(O(r))->v;
        iter = vs[0];
        vals = vs.data() + 1;
        have = vs.size() - 1;
    } else {
        iter = r;
    }
    if (np == 1 && have > 1) {
        out[0] = vm.newValues(std::vector<Value>(vals, vals + have));
        return;
    }
    for (int k = 0; k < np; ++k) out[k] = size_t(k) < have ? vals[k] : Value::undefined();
}
}  // namespace

void VM::iterPrep(Value* st) {
    Value src = st[0];
    st[1] = src;
    st[3] = Value::integer(0);
    st[4] = Value::integer(0);
    if (isKind(src, ObjKind::Array)) { st[2] = Value::integer(kIterArray); return; }
    if (isKind(src, ObjKind::Map)) { st[2] = Value::integer(kIterMap); return; }
    if (isKind(src, ObjKind::Range) && static_cast<RangeObj*>(O(src))->left.isInt() && static_cast<RangeObj*>(O(src))->right.isInt()) {
        auto* rg = static_cast<RangeObj*>(O(src));
        int64_t lo = rg->left.asInt(), hi = rg->right.asInt();
        if (rg->rkind & 2) ++lo;
        if (!(rg->rkind & 1)) ++hi;
        int64_t count = hi > lo ? hi - lo : 0;
        if (count > int64_t(UINT32_MAX)) count = UINT32_MAX;
        st[3] = Value::integer(int32_t(lo));
        st[4] = Value::integer(int32_t(uint32_t(count)));
        st[2] = Value::integer(kIterRange);
        return;
    }
    if (src.isInt()) {
        st[3] = src;
        st[2] = Value::integer(kIterCountDown);
        return;
    }
    // A list iterator or a counting fiber (Int#times) whose protocol is
    // the library's own: stepped in place, as that protocol would.
    if ((isIter(src) && !It(src)->cls) || (isKind(src, ObjKind::Fiber) && static_cast<FiberObj*>(O(src))->countTo >= 0)) {
        bool list = isIter(src);
        Class* c = list ? cIterator : cFiber;
        Member* first = findMember(c, intern("block_first"), Value::undefined(), nullptr);
        Member* next = findMember(c, intern("block_next"), Value::undefined(), nullptr);
        const Value* own = list ? listProtocol : fiberProtocol;
        if (first && next && first->v.bits == own[0].bits && next->v.bits == own[1].bits) {
            st[2] = Value::integer(list ? kIterList : kIterCounting);
            return;
        }
    }
    Value first = send(src, intern("block_first"), nullptr, 0);
    st[3] = first;
    Value iter;
    Value none[2];
    unpack(*this, first, iter, none, 0);
    st[0] = iter;
    st[2] = Value::integer(kIterFirst);
}

bool VM::iterNext(Value* st, Value* out, int np) {
    switch (st[2].asInt()) {
    case kIterMap: {
        auto& e = M(st[0])->entries;
        size_t i = size_t(st[3].asInt());
        if (i >= e.size()) return false;
        st[3] = Value::integer(int32_t(i + 1));
        Value k = e[i].first, v = e[i].second;
        if (np == 1) {
            out[0] = newValues({k, v});
        } else if (np > 1) {
            out[0] = k;
            out[1] = v;
            for (int j = 2; j < np; ++j) out[j] = Value::undefined();
        }
        return true;
    }
    case kIterCountDown: {
        int32_t i = st[3].asInt();
        if (i <= 0) return false;
        st[3] = Value::integer(i - 1);
        st[1] = Value::integer(i);
        if (np > 0) {
            out[0] = Value::integer(i);
            for (int j = 1; j < np; ++j) out[j] = Value::undefined();
        }
        return true;
    }
    case kIterFirst: case kIterProtocol: {
        Value iter = st[0];
        if (st[2].asInt() == kIterFirst) {
            st[2] = Value::integer(kIterProtocol);
            unpack(*this, st[3], iter, out, np);
            st[3] = Value::undefined();
        } else {
            Value r = send(iter, intern("block_next"), nullptr, 0);
            unpack(*this, r, iter, out, np);
            st[0] = iter;
        }
        if (!iter.truthy()) return false;
        st[1] = iter;
        return true;
    }
    case kIterList: {
        Value v;
        if (!It(st[0])->step(v)) return false;
        // As a protocol step (iterator, values...) would bind.
        if (isKind(v, ObjKind::Values) && np != 1) {
            auto& vs = static_cast<ValuesObj*>(O(v))->v;
            for (int j = 0; j < np; ++j) out[j] = size_t(j) < vs.size() ? vs[size_t(j)] : Value::undefined();
        } else if (np > 0) {
            out[0] = v;
            for (int j = 1; j < np; ++j) out[j] = Value::undefined();
        }
        return true;
    }
    case kIterCounting: {
        auto* f = static_cast<FiberObj*>(O(st[0]));
        if (f->state == FiberState::Dead) return false;
        if (f->state == FiberState::Fresh) f->countAt = 0;
        if (f->countAt >= f->countTo) { f->state = FiberState::Dead; return false; }
        f->state = FiberState::Suspended;
        step();
        if (np > 0) {
            out[0] = Value::integer(f->countAt++);
            for (int j = 1; j < np; ++j) out[j] = Value::undefined();
        } else {
            ++f->countAt;
        }
        return true;
    }
    default: return false;   // arrays and ranges at their end
    }
}

void VM::iterBreak(Value* st) {
    int32_t kind = st[2].asInt();
    Value iter = st[0];
    if ((kind != kIterFirst && kind != kIterProtocol && kind != kIterList && kind != kIterCounting) || !iter.truthy()) return;
    if (Member* m = findMember(classOf(iter), intern("block_break"), Value::undefined(), nullptr)) call(m->v, iter, nullptr, 0);
}

bool VM::iterCatch(Value* st, Value exc) {
    int32_t kind = st[2].isInt() ? st[2].asInt() : -1;
    Value iter = st[0];
    if ((kind == kIterFirst || kind == kIterProtocol || kind == kIterList || kind == kIterCounting) && iter.truthy()) {
        if (Member* m = findMember(classOf(iter), intern("block_catch"), Value::undefined(), nullptr))
            if (call(m->v, iter, &exc, 1).truthy()) return true;
        if (Member* m = findMember(classOf(iter), intern("block_break"), Value::undefined(), nullptr)) call(m->v, iter, nullptr, 0);
    }
    thrown = exc;
    return false;
}

}  // namespace xtal::detail
