// eval.cpp - evaluation of expression and statement nodes: the hot kinds
// in eval/exec (and ev, cond in vm.h), the rest in evalSlow/execSlow; the
// calls that run inline (runSimple, callFast, sendFast) and the loops.
#include "near_name.h"
#include "vm.h"

#include <algorithm>
#include <climits>

namespace xtal::detail {

namespace {
// The slot of a captured variable holds a CellObj shared with the closures over it, so the
// reference leads to the value inside the cell. For a plain variable, or a captured one whose slot
// holds no cell yet, it is the slot itself. The reference points into the frame or the cell, so it
// is for immediate use only.
inline Value& localRef(VM& vm, VarInfo* var) {
    Value& v = vm.frame->base[var->slot];
    if (var->captured && isKind(v, ObjKind::Cell)) return static_cast<CellObj*>(O(v))->v;
    return v;
}

}  // namespace

// Raises the error for a name that no lookup found, with the nearest known name if one is close
// enough. Both ways out raise, and callers depend on that: the Global case of evalSlow would
// otherwise go on to cache a value that was never found.
void VM::undefinedName(uint32_t sym) {
    VM& vm = *this;
    const std::string& name = vm.symName(sym);
    // The suggestion compares the name with every candidate: work the step
    // budget should see (a loop of failing lookups is slow), a step for
    // every 64 character pairs and candidate.
    size_t work = 0;
    // The cost is added up before the search and charged first, so a script near its budget stops
    // before the comparisons are made. A name of 4 characters against a candidate of 8 adds (8 +
    // 8) * (4 + 8) = 192, and shifted right by 6 that is 3 steps.
    if (vm.frame && vm.frame->code)
        for (uint32_t s : vm.frame->code->slotNames) work += (vm.symName(s).size() + 8) * (name.size() + 8);
    for (auto& [k, m] : vm.builtin->members) work += (vm.symName(k.sym).size() + 8) * (name.size() + 8);
    vm.spendWork(work, 6);
    NearestName near{vm, name};
    if (vm.frame && vm.frame->code)
        for (uint32_t s : vm.frame->code->slotNames) near.consider(s);
    for (auto& [k, m] : vm.builtin->members) near.consider(k.sym);
    // A guess farther away than the name is long is no help, but short names are allowed a
    // distance of up to 3. For a name of 2 characters a candidate at distance 3 is still offered
    // through XRE1021, while one at distance 4 gives the plain XRE1015.
    if (near.best.empty() || near.distance > std::max<size_t>(name.size(), 3)) vm.raiseKey("XRE1015", {{"object", vm.newString(name)}});
    vm.raiseKey("XRE1021", {{"object", vm.newString(name)}, {"pick", vm.newString(near.best)}});
}

// The general way to collect arguments, used when a call has a spread or named arguments.
// Positional values go to `args` from left to right. Named values from a spread are appended first
// and those written in the call after them; a name given twice stays in the list twice, as nothing
// is merged here.
void VM::evalArgs(Node* n, std::vector<Value>& args, std::vector<NamedV>& named) {
    for (Node* a : n->list) {
        if (a->k == NodeKind::Spread) {
            Value s = eval(a->a);
            // A spread Args object hands on both of its parts, the ordered values and the named
            // ones, whose string keys become symbols again. A spread array gives positional values
            // only: 1 followed by a spread [2, 3] yields the three arguments 1, 2, 3. Anything
            // else that is spread counts as one ordinary argument.
            if (isKind(s, ObjKind::Args)) {
                auto* ar = static_cast<ArgsObj*>(O(s));
                args.insert(args.end(), ar->ordered.begin(), ar->ordered.end());
                for (auto& [k, v] : ar->named) named.push_back(NamedV{intern(S(k)->s), v});
            } else if (isKind(s, ObjKind::Array)) {
                args.insert(args.end(), A(s)->v.begin(), A(s)->v.end());
            } else {
                args.push_back(s);
            }
        } else {
            args.push_back(eval(a));
        }
    }
    // In a named argument `i` is the symbol of the name and `a` the expression. These run after
    // all the positional ones, wherever they have side effects.
    for (Node* a : n->list2) named.push_back(NamedV{uint32_t(a->i), eval(a->a)});
}

// Small argument buffers live on the VM stack so no allocation happens for
// ordinary calls; they are rooted while the callee runs.
struct ArgBuf {
    VM& vm;
    Value* base;
    int n = 0;
    // Both vectors stay empty on the plain path of evalCallArgs, so they cost no allocation there;
    // only spread or named arguments fill them.
    std::vector<NamedV> named;
    std::vector<Value> extra;
    // Remembers where the arguments will begin, so it must be built after the callee or receiver
    // was evaluated and before the first argument is pushed.
    explicit ArgBuf(VM& v) : vm(v), base(v.sp) {}
    // Drops the arguments however the call ends, an exception included, so sp is back where the
    // call site found it.
    ~ArgBuf() { vm.sp = base; }
};

// Leaves the positional arguments side by side on the VM stack from ab.base on and sets `count`;
// named ones end up in ab.named. The pointer returned is valid until `ab` is destroyed.
static inline const Value* evalCallArgs(VM& vm, Node* n, ArgBuf& ab, int& count) {
    // The shape of the call is worked out once and kept in the node: 0 means not looked at yet, 1
    // only plain positional arguments, 2 a spread or a named argument somewhere. eval reads the
    // same mark to choose callFast or sendFast directly.
    if (n->j == 0) {
        bool simple = n->list2.empty();
        for (Node* a : n->list) if (a->k == NodeKind::Spread) simple = false;
        n->j = simple ? 1 : 2;
    }
    if (n->j == 1) {
        size_t cnt = n->list.size();
        // Room for all the arguments is checked before the loop, because the pushes inside it do
        // not check. The arguments lie next to each other only because evaluating an expression
        // leaves sp where it was.
        if (vm.sp + cnt + 1 >= vm.stackEnd) vm.raiseMsg(vm.cRuntimeError, "stack overflow: calls nested too deeply");
        for (size_t i = 0; i < cnt; ++i) {
            Value v = vm.eval(n->list[i]);
            *vm.sp++ = v;
        }
        count = int(cnt);
        return ab.base;
    }
    // With a spread the number of arguments is known only after everything was evaluated, so the
    // values are gathered in a vector first and then copied to the stack, with a check for every
    // push.
    vm.evalArgs(n, ab.extra, ab.named);
    for (Value v : ab.extra) {
        if (vm.sp + 1 >= vm.stackEnd) vm.raiseMsg(vm.cRuntimeError, "stack overflow");
        *vm.sp++ = v;
    }
    count = int(ab.extra.size());
    return ab.base;
}

Value VM::indexGet(Value o, Value i) {
    VM& vm = *this;
    if (isKind(o, ObjKind::Array) && i.isInt()) {
        auto& v = A(o)->v;
        int32_t k = i.asInt();
        // A negative index counts from the end, and only one length is added. With 3 elements, -1
        // becomes 2 and reads the last one; -4 becomes -1, still out of range, and raises XRE1020,
        // as index 3 does.
        if (k < 0) k += int32_t(v.size());
        if (k < 0 || size_t(k) >= v.size()) vm.raiseKey("XRE1020");
        return v[size_t(k)];
    }
    if (isKind(o, ObjKind::Map)) {
        // A missing key is not an error: the map's own default value is the answer, and the key is
        // not added.
        Value* p = M(o)->find(i);
        return p ? *p : M(o)->defaultValue;
    }
    // Whatever is not an array with an Int index or a map answers through its op_at method. That
    // includes an array indexed by something other than an Int, such as a range.
    return vm.send(o, vm.intern("op_at"), &i, 1);
}

// The counterpart of indexGet, with the same rule for negative indexes. An array never grows here:
// with 3 elements, writing index 3 raises XRE1020 instead of appending. Writing a new key to a map
// does add it.
void VM::indexSet(Value o, Value i, Value x) {
    VM& vm = *this;
    if (isKind(o, ObjKind::Array) && i.isInt()) {
        auto& v = A(o)->v;
        int32_t k = i.asInt();
        if (k < 0) k += int32_t(v.size());
        if (k < 0 || size_t(k) >= v.size()) vm.raiseKey("XRE1020");
        v[size_t(k)] = x;
        vm.writeBarrier(O(o), x);
        return;
    }
    if (isKind(o, ObjKind::Map)) {
        M(o)->set(i, x);
        // The key is stored in the map as well as the value, so the collector has to be told about
        // both.
        vm.writeBarrier(O(o), i);
        vm.writeBarrier(O(o), x);
        return;
    }
    Value a[2] = {i, x};
    vm.send(o, vm.intern("op_set_at"), a, 2);
}

// The symbol of the member a node names: fixed in the node, or computed by an expression and
// turned into text. The computed form can run script code, so a caller that needs the symbol twice
// has to keep the result, as the compound assignment in execSlow does.
static uint32_t memberSym(VM& vm, Node* n) {
    if (n->b) {
        Value s = vm.eval(n->b);
        return vm.intern(vm.toS(s));
    }
    return uint32_t(n->i);
}

// Covers every expression kind, including those eval treats itself, because eval comes here
// whenever its quick test fails. Several cases rewrite the node on the way (a specialised kind, a
// call shape, a cached lookup), so later evaluations of the same node take a shorter path.
[[gnu::noinline]] Value VM::evalSlow(Node* n) {
    switch (n->k) {
    case NodeKind::Lit: return n->v;
    case NodeKind::This: return frame->thisv;
    case NodeKind::Callee: return frame->fn ? Value::object(frame->fn) : Value::undefined();
    case NodeKind::Filelocal: return frame->code ? Value::object(frame->code) : Value::undefined();
    case NodeKind::Local:
        // Parsing is over, so the capture flag is final: specialise the node.
        if (!n->var->captured) { n->k = NodeKind::LocalFast; n->i = n->var->slot; return frame->base[n->i]; }
        return localRef(*this, n->var);
    case NodeKind::LocalFast: return frame->base[n->i];
    case NodeKind::Upval: return frame->fn->up[size_t(n->i)]->v;
    case NodeKind::Slot: {
        Code* c = frame->code;
        size_t i = size_t(n->i);
        // A file-level variable has a slot before its definition has run. slotDefined tells "not
        // defined yet" from "defined as undefined"; reading too early raises XRE1021 with the name
        // itself as the suggestion.
        if (!c->slotDefined[i]) {
            raiseKey("XRE1021", {{"object", newString(symName(c->slotNames[i]))}, {"pick", newString(symName(c->slotNames[i]))}});
        }
        return c->slots[i];
    }
    case NodeKind::Global: {
        // The cached value holds as long as `version` and the code object are those it was found
        // under; a change of either sends the node back to codeLookup. A failed lookup is not
        // cached, since undefinedName raises before the cache is filled.
        if (n->ic.ver == version && n->ic.cls == frame->code) return n->ic.val;
        bool found = false;
        Value v = codeLookup(frame->code, uint32_t(n->i), &found);
        if (!found) undefinedName(uint32_t(n->i));
        n->ic.ver = version;
        n->ic.cls = frame->code;
        n->ic.val = v;
        return v;
    }
    case NodeKind::ClassMember: {
        // While a class body runs, classCtx is the class being built and goes before the owner of
        // the running function. Only when that class has no such member is the name looked up in
        // the code object.
        Class* owner = frame->fn ? frame->fn->owner : nullptr;
        if (classCtx) owner = classCtx;
        if (owner)
            if (Member* m = findMember(owner, uint32_t(n->i), Value::undefined(), nullptr)) return m->v;
        bool found = false;
        Value v = codeLookup(frame->code, uint32_t(n->i), &found);
        if (!found) undefinedName(uint32_t(n->i));
        return v;
    }
    case NodeKind::Ivar: {
        // Needs either a class context or a running function, since the owner is read from
        // frame->fn without a test. The index in the node is relative to the owner class: it can
        // be used on iv directly only if the receiver's class is exactly that owner, and ivarSlot
        // finds the place in the other cases.
        Class* owner = classCtx ? classCtx : frame->fn->owner;
        Value self = frame->thisv;
        if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner) return static_cast<Instance*>(O(self))->iv[size_t(n->i)];
        return *ivarSlot(self, owner, n->i);
    }
    case NodeKind::ArrayLit: {
        ArrObj* a = alloc<ArrObj>();
        Value r = Value::object(a);
        a->v.reserve(n->list.size());
        for (Node* x : n->list) { Value v = eval(x); a->v.push_back(v); }
        return r;
    }
    case NodeKind::MapLit: {
        MapObj* m = alloc<MapObj>();
        Value r = Value::object(m);
        for (size_t i = 0; i < n->list.size(); ++i) {
            Value k = eval(n->list[i]);
            Value v = eval(n->list2[i]);
            // Pairs are added in source order, so a key that occurs twice keeps the value written
            // last.
            m->set(k, v);
        }
        return r;
    }
    case NodeKind::ValuesLit: {
        std::vector<Value> vs;
        for (Node* x : n->list) vs.push_back(eval(x));
        return newValues(std::move(vs));
    }
    case NodeKind::FunLit: return makeClosure(n->fn, "");
    case NodeKind::ClassLit: return makeClass(n->cls, "");
    case NodeKind::Unary: return unary(n->op, eval(n->a));
    case NodeKind::Binary: {
        Value a = eval(n->a);
        Value b = eval(n->b);
        if (a.isInt() && b.isInt()) {
            // intArith answers undefined when it leaves an operation to the general code. The
            // result therefore has to be tested before use, and binop then takes the same two
            // operands, already evaluated.
            Value r = intArith(n->op, a.asInt(), b.asInt());
            if (!r.isUndefined()) return r;
        }
        return binop(n->op, a, b, n->line);
    }
    case NodeKind::And: { Value a = eval(n->a); return a.truthy() ? eval(n->b) : a; }
    case NodeKind::Or: { Value a = eval(n->a); return a.truthy() ? a : eval(n->b); }
    case NodeKind::Not: return Value::boolean(!eval(n->a).truthy());
    case NodeKind::Cond:
        // With flag2 the node is not a condition at all: `a` is run as a statement for its effects
        // and `b` gives the value.
        if (n->flag2) { exec(n->a); return eval(n->b); }
        return eval(n->a).truthy() ? eval(n->b) : eval(n->c);
    case NodeKind::CatchExpr: {
        Frame* f = frame;
        Value* s = sp;
        try {
            return evalCatchingMemory(n->a);
        } catch (ScriptThrow&) {
            // The exception may have come from deep inside nested calls, so the frame and stack
            // top of this expression are put back first. noteCatch and defineTarget both work on
            // the current frame and would otherwise touch the wrong one.
            frame = f;
            sp = s;
            noteCatch();
            defineTarget(n->d, thrown);
            return eval(n->b);
        }
    }
    case NodeKind::Once: {
        Code* c = frame->code;
        Value& slot = c->caches[size_t(n->i)];
        // The cell marks the expression as done, which lets even undefined or null count as a
        // cached result. It is stored only after the evaluation succeeded, so an expression that
        // throws is tried again next time.
        if (isKind(slot, ObjKind::Cell)) return static_cast<CellObj*>(O(slot))->v;
        Value v = eval(n->a);
        CellObj* cell = alloc<CellObj>();
        cell->v = v;
        c->caches[size_t(n->i)] = Value::object(cell);
        writeBarrier(c, Value::object(cell));
        return v;
    }
    case NodeKind::Call: {
        if (n->j == 0) {
            bool simple = n->list2.empty();
            for (Node* a : n->list) if (a->k == NodeKind::Spread) simple = false;
            n->j = simple ? 1 : 2;
            // The first evaluation decides the shape and already takes the quick path; later ones
            // are sent to callFast by eval and do not come here.
            if (simple) return callFast(n);
        }
        Value f = eval(n->a);
        ArgBuf ab(*this);
        int cnt = 0;
        const Value* args = evalCallArgs(*this, n, ab, cnt);
        // Set after the arguments ran, since calls or statements inside them can have moved the
        // line. Backtraces then show the line of this call.
        frame->line = n->line;
        if (isKind(f, ObjKind::Closure)) return callClosure(static_cast<Closure*>(O(f)), frame->thisv, args, cnt, ab.named.data(), int(ab.named.size()));
        return call(f, frame->thisv, args, cnt, ab.named.data(), int(ab.named.size()));
    }
    case NodeKind::Send: {
        if (n->j == 0) {
            bool simple = n->list2.empty();
            for (Node* a : n->list) if (a->k == NodeKind::Spread) simple = false;
            n->j = simple ? 1 : 2;
            if (simple && !n->b && !n->c && !n->flag) return sendFast(n);
        }
        Value obj = eval(n->a);
        uint32_t s = memberSym(*this, n);
        Value key = n->c ? eval(n->c) : Value::undefined();
        ArgBuf ab(*this);
        int cnt = 0;
        const Value* args = evalCallArgs(*this, n, ab, cnt);
        frame->line = n->line;
        // A null-tolerant send gives undefined for a null receiver, but only at this point: the
        // member name, the key and the arguments have been evaluated by then and their side
        // effects have happened.
        if (n->flag && obj.isNull()) return Value::undefined();
        // The inline cache belongs to the node and assumes one fixed name, so it is withheld when
        // the name is computed on each evaluation.
        return send(obj, s, args, cnt, ab.named.data(), int(ab.named.size()), n->flag, key, n->b ? nullptr : &n->ic);
    }
    case NodeKind::Fetch: {
        Value obj = eval(n->a);
        uint32_t s = memberSym(*this, n);
        Value key = n->c ? eval(n->c) : Value::undefined();
        return fetch(obj, s, key, n->flag, n->line);
    }
    case NodeKind::Index: {
        Value o = eval(n->a);
        Value i = eval(n->b);
        return indexGet(o, i);
    }
    case NodeKind::ToArray: {
        Value o = eval(n->a);
        return send(o, intern("op_to_array"), nullptr, 0);
    }
    case NodeKind::ToMap: {
        Value o = eval(n->a);
        return send(o, intern("op_to_map"), nullptr, 0);
    }
    case NodeKind::Range: {
        Value a = eval(n->a);
        Value b = eval(n->b);
        return makeRange(a, b, n->op);
    }
    case NodeKind::Is: {
        Value a = eval(n->a);
        Value b = eval(n->b);
        bool r = isInstance(a, b);
        return Value::boolean(n->flag2 ? !r : r);
    }
    case NodeKind::In: {
        Value a = eval(n->a);
        Value b = eval(n->b);
        // The operands are evaluated left to right as written, then handed over swapped: contains
        // takes the container first. flag2 negates the answer.
        bool r = contains(b, a);
        return Value::boolean(n->flag2 ? !r : r);
    }
    case NodeKind::Yield: {
        std::vector<Value> vs;
        for (Node* x : n->list) vs.push_back(eval(x));
        return yieldValues(newValues(std::move(vs)));
    }
    default: break;
    }
    raiseMsg(cRuntimeError, "internal: bad expression node");
}

// Assign to an already-defined target.
void VM::assign(Node* t, Value v) {
    switch (t->k) {
    case NodeKind::LocalFast: frame->base[t->i] = v; return;
    case NodeKind::Local: localRef(*this, t->var) = v; return;
    case NodeKind::Upval: {
        CellObj* cell = frame->fn->up[size_t(t->i)];
        cell->v = v;
        writeBarrier(cell, v);
        return;
    }
    case NodeKind::Slot: {
        Code* c = frame->code;
        c->slots[size_t(t->i)] = v;
        c->slotDefined[size_t(t->i)] = 1;
        writeBarrier(c, v);
        return;
    }
    case NodeKind::Ivar: {
        // The same exact-class test as for reading: iv is indexed directly when the receiver's
        // class is the owner, and ivarSlot handles the rest.
        Class* owner = classCtx ? classCtx : frame->fn->owner;
        Value self = frame->thisv;
        if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner) static_cast<Instance*>(O(self))->iv[size_t(t->i)] = v;
        else *ivarSlot(self, owner, t->i) = v;
        writeBarrier(O(self), v);
        return;
    }
    case NodeKind::Index: {
        // The object and the index of the target are evaluated here, after the value `v` was
        // computed. Side effects therefore run in the order value, object, index, and assignIndex
        // keeps to the same order.
        Value o = eval(t->a);
        Value i = eval(t->b);
        indexSet(o, i, v);
        return;
    }
    case NodeKind::Send: {
        Value o = eval(t->a);
        uint32_t s = memberSym(*this, t);
        if (t->flag && o.isNull()) return;
        // Assigning to a property is a call of its setter: `name` becomes set_name with the value
        // as the only argument. With the null-tolerant flag a null receiver makes the whole
        // assignment do nothing.
        send(o, intern("set_" + symName(s)), &v, 1, nullptr, 0, t->flag);
        return;
    }
    default: raiseMsg(cRuntimeError, "internal: bad assignment target");
    }
}

// Unlike assign, this starts a new variable: a captured local gets a fresh cell, so closures made
// over an earlier definition keep the old value. Kinds that need nothing special at definition go
// to assign.
void VM::defineTarget(Node* t, Value v) {
    switch (t->k) {
    case NodeKind::Local:
        if (t->var->captured) {
            CellObj* cell = alloc<CellObj>();
            cell->v = v;
            frame->base[t->var->slot] = Value::object(cell);
        } else {
            frame->base[t->var->slot] = v;
        }
        return;
    case NodeKind::Slot: {
        Code* c = frame->code;
        c->slots[size_t(t->i)] = v;
        c->slotDefined[size_t(t->i)] = 1;
        writeBarrier(c, v);
        return;
    }
    default: assign(t, v);
    }
}

// Evaluate the right-hand list of a definition or assignment into exactly
// `count` values: only the last expression expands a multiple value; surplus
// values go to the last target, missing ones are undefined.
static void spreadValues(VM& vm, const std::vector<Node*>& exprs, size_t count, std::vector<Value>& out) {
    for (size_t i = 0; i < exprs.size(); ++i) {
        Value v = vm.eval(exprs[i]);
        // Only as much is spread as there are targets left. With three targets and one expression
        // yielding (1, 2, 3, 4), room is 3: 1 and 2 go out singly and the third target receives
        // the multiple value (3, 4).
        if (i + 1 == exprs.size() && isKind(v, ObjKind::Values) && out.size() < count) {
            auto& vs = static_cast<ValuesObj*>(O(v))->v;
            size_t room = count - out.size();
            if (vs.size() <= room) out.insert(out.end(), vs.begin(), vs.end());
            else {
                out.insert(out.end(), vs.begin(), vs.begin() + long(room - 1));
                out.push_back(vm.newValues(std::vector<Value>(vs.begin() + long(room - 1), vs.end())));
            }
        } else {
            out.push_back(v);
        }
    }
    // More expressions than targets: the surplus is packed into the last one. Two targets and the
    // values 1, 2, 3 give 1 and the multiple value (2, 3). With no targets the list is left alone.
    if (out.size() > count && count > 0) {
        std::vector<Value> tail(out.begin() + long(count - 1), out.end());
        out.resize(count - 1);
        out.push_back(vm.newValues(std::move(tail)));
    }
    while (out.size() < count) out.push_back(Value::undefined());
}

// `a, b: x, y` (define) or `a, b = x, y`: the values spread over the targets.
static void multipleAssign(VM& vm, Node* n, bool define) {
    std::vector<Value> vals;
    // All values are computed before the first target is written, which is what makes `a, b = b,
    // a` a swap. The targets are then written in order, so an index expression in a later target
    // sees the assignments before it.
    spreadValues(vm, n->list2, n->list.size(), vals);
    for (size_t i = 0; i < n->list.size(); ++i) {
        if (define) vm.defineTarget(n->list[i], vals[i]);
        else vm.assign(n->list[i], vals[i]);
    }
}

static void assignIndex(VM& vm, Node* n, Node* t);

// The new value of `cur op= b`, the one meaning of a compound assignment
// (the evaluator's fast paths come here for anything but two Ints):
// numbers compute, `~=` makes a new string and appends to an array or map
// in place, and anything else is cur.op_xxx_assign(b), with no fallback to
// op_xxx.
Value VM::compoundValue(int op, Value cur, Value b, int line) {
    if (cur.isNumber() && b.isNumber()) return binop(op, cur, b, line);
    if (op == OpCat && isKind(cur, ObjKind::String) && isKind(b, ObjKind::String)) {
        // The growth check comes before the memory is taken. The result is a new string, so other
        // references to the old one do not change, in contrast to the array and map cases below.
        checkGrowth(S(cur)->s.size(), S(b)->s.size(), true);
        return newString(S(cur)->s + S(b)->s);
    }
    if (op == OpCat && isKind(cur, ObjKind::Array) && isKind(b, ObjKind::Array)) {
        checkGrowth(A(cur)->v.size(), A(b)->v.size(), false);
        // The copy is needed for `a ~= a`: inserting a vector's own range into itself would read
        // through iterators that the growth invalidates. The array is extended in place, so every
        // reference to it sees the new elements.
        auto add = A(b)->v;
        A(cur)->v.insert(A(cur)->v.end(), add.begin(), add.end());
        writeBarrier(O(cur));
        return cur;
    }
    if (op == OpCat && isKind(cur, ObjKind::Map) && isKind(b, ObjKind::Map)) {
        mergeMap(M(cur), M(b));
        return cur;
    }
    // Indexed by the operator, so the order has to follow the operator constants from OpAdd to
    // OpUshr; a new compound operator needs its name at the matching place.
    static const char* names[] = {"op_add_assign", "op_sub_assign", "op_cat_assign", "op_mul_assign", "op_div_assign",
                                  "op_mod_assign", "op_and_assign", "op_or_assign", "op_xor_assign", "op_shl_assign",
                                  "op_shr_assign", "op_ushr_assign"};
    return send(cur, intern(names[op]), &b, 1);
}

// A statement of a loop body: `local += expr` / `local -= expr` (the usual
// accumulation) and the definition of a plain local run here without
// dispatch, anything else through exec.
static inline __attribute__((always_inline)) void loopStmt(VM& vm, Node* s) {
    // The quick forms skip exec and with it the line hook, which is why each of them is off while
    // debug hooks are active.
    if (s->k == NodeKind::OpAssign && s->a->k == NodeKind::LocalFast && (s->op == OpAdd || s->op == OpSub) && !vm.debugHooksActive) {
        vm.frame->line = s->line;
        // `acc += (x op y) op k` over local Ints computes in place (evalOps
        // does the same, one call further).
        Node* e = s->b;
        Value b;
        // `b` stays undefined when the inner operation is not over Ints or intArith declines, and
        // the line below then evaluates the whole expression again. Doing so twice is harmless
        // because the operands are plain locals and literals.
        if (e->k == NodeKind::BinAI && (e->a->k == NodeKind::BinLI || e->a->k == NodeKind::BinLL)) {
            Value inner = vm.fusedInt(e->a);
            if (!inner.isUndefined()) b = intArith(e->op, inner.asInt(), e->b->v.asInt());
        }
        if (b.isUndefined()) b = vm.ev(e);
        // The local is looked up after the right-hand side ran, so the left operand is the value
        // it has then.
        Value& slot = vm.frame->base[s->a->i];
        // The operator is + or -: each branch is intArith with a constant
        // operator, the bare instruction. Anything but two Ints means what
        // the statement means everywhere (op_add_assign on an object).
        if (slot.isInt() && b.isInt())
            slot = s->op == OpAdd ? intArith(OpAdd, slot.asInt(), b.asInt()) : intArith(OpSub, slot.asInt(), b.asInt());
        else
            slot = vm.compoundValue(s->op, slot, b, s->line);   // the frame's slots do not move
        return;
    }
    // A plain local as the target is not handled here and goes on to exec, which has its own short
    // path for it.
    if (s->k == NodeKind::Assign && s->flag && !vm.debugHooksActive) {   // one target, one value (see exec)
        Node* t = s->list[0];
        if (t->k == NodeKind::Index) { assignIndex(vm, s, t); return; }
        if (t->k == NodeKind::Ivar) {
            vm.frame->line = s->line;
            Value v = vm.ev(s->list2[0]);
            Class* owner = vm.classCtx ? vm.classCtx : vm.frame->fn->owner;
            Value self = vm.frame->thisv;
            if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner) static_cast<Instance*>(O(self))->iv[size_t(t->i)] = v;
            else *vm.ivarSlot(self, owner, t->i) = v;
            vm.writeBarrier(O(self), v);
            return;
        }
    }
    // flag2 is set by execSlow the first time the definition runs, so the first pass of a loop
    // goes the long way and the later ones take this path.
    if (s->k == NodeKind::Define && s->flag2 && !vm.debugHooksActive) {   // a single plain local (see exec)
        vm.frame->line = s->line;
        Value v = vm.ev(s->list2[0]);
        vm.frame->base[s->list[0]->var->slot] = v;
        return;
    }
    vm.exec(s);
}

// for(i...; i < k; ++i) while i and k are Ints: the test and the step run
// without dispatch. Returns false when the operands stop being Ints (the
// general loop goes on from there), true when the loop is over.
[[gnu::noinline]] static bool intFor(VM& vm, Node* cond, Node* step, Node* body, bool& ran, bool& broke) {
    Value* base = vm.frame->base;   // the frame's locals do not move while it runs
    const int vi = cond->a->i;
    const int op = cond->op;
    const bool lit = cond->k == NodeKind::BinLI;
    // The step only ever adds 1 or -1. It is applied to whatever the variable holds after the
    // body, so a body that changes the counter affects the next test.
    const int32_t delta = step->flag ? 1 : -1;
    Node* const* first = nullptr;
    Node* const* last = nullptr;
    if (body->k == NodeKind::Block) { first = body->list.data(); last = first + body->list.size(); }
    for (;;) {
        Value a = base[vi];
        // The limit is read again on each pass when it is a local, so a body that moves it, or
        // turns it into something other than an Int, is noticed before the next test.
        Value b = lit ? cond->b->v : base[cond->b->i];
        if (!a.isInt() || !b.isInt()) return false;
        if (op < OpEq || op > OpNid) __builtin_unreachable();   // a comparison (see the caller)
        if (!intArith(op, a.asInt(), b.asInt()).truthy()) return true;
        ran = true;
        vm.step();
        if (first) {
            for (Node* const* p = first; p != last; ++p) {
                loopStmt(vm, *p);
                if (vm.ctl != CNone) break;
            }
        } else {
            loopStmt(vm, body);
        }
        if (vm.ctl != CNone) {
            // ctlSkip counts the loops still to be left. For a value of 1 the inner loop lowers it
            // to 0 and ends with ctl still CBreak; the loop around it finds 0, clears ctl and
            // counts as broken. A `continue` aimed at an outer loop ends this one in the same way.
            if (vm.ctl == CBreak) { if (vm.ctlSkip > 0) --vm.ctlSkip; else { vm.ctl = CNone; broke = true; } return true; }
            if (vm.ctl != CContinue) return true;
            if (vm.ctlSkip > 0) { --vm.ctlSkip; return true; }
            vm.ctl = CNone;
        }
        Value& iv = base[vi];
        // If the body left something other than an Int in the counter, the step runs as an
        // ordinary statement, and the test at the top then hands the loop back.
        if (iv.isInt()) iv = intArith(OpAdd, iv.asInt(), delta);
        else vm.exec(step);
    }
}

// Runs one pass and settles what its `break`, `continue` or `return` means for this loop. On false
// the caller looks at ctl: CNone means this loop was broken, and anything else is still on its way
// to an outer loop or the function.
static inline bool loopBody(VM& vm, Node* body, bool& broke, Node* loop = nullptr, bool first = false) {
    // Returns false when the loop must stop.
    vm.step();
    // The optional variable that tells the body whether this is the first pass is defined anew
    // each time, so a closure that captures it keeps the value of its own pass.
    if (loop && !loop->list2.empty()) vm.defineTarget(loop->list2[0], Value::boolean(first));
    vm.exec(body);
    if (vm.ctl == CNone) return true;
    if (vm.ctl == CBreak) {
        if (vm.ctlSkip > 0) { --vm.ctlSkip; return false; }
        vm.ctl = CNone;
        broke = true;
        return false;
    }
    if (vm.ctl == CContinue) {
        if (vm.ctlSkip > 0) { --vm.ctlSkip; return false; }
        vm.ctl = CNone;
        return true;
    }
    return false;   // return
}

// A block statement. Its parameters (it included) and the hidden iterator
// are one set of variables for the whole statement: defined once, assigned
// on each pass, and the parameters are null once it has ended however it
// ended (a closure that captured one sees that).
void VM::blockIter(Node* n) {
    Value src = eval(n->a);
    bool broke = false;
    bool ran = false;
    for (Node* t : n->list) {
        // An uncaptured parameter is turned into a plain frame slot at once, so the assignment on
        // each pass is a bare store. A captured one gets its single cell here and is only assigned
        // afterwards, which is why closures from different passes share it.
        if (t->k == NodeKind::Local && !t->var->captured) { t->k = NodeKind::LocalFast; t->i = t->var->slot; }
        defineTarget(t, Value::undefined());
    }
    if (n->c->k == NodeKind::Local && !n->c->var->captured) { n->c->k = NodeKind::LocalFast; n->c->i = n->c->var->slot; }
    defineTarget(n->c, Value::undefined());
    Frame* home = frame;
    try {
        blockPasses(n, src, ran, broke);
    } catch (ScriptThrow&) {
        // The frame goes back first, because assign writes the parameters through the current
        // frame. After that the exception continues to the outside.
        frame = home;
        for (Node* t : n->list) assign(t, Value::null());
        throw;
    }
    for (Node* t : n->list) assign(t, Value::null());
    // The trailing clause is skipped after a break and while a return or an outer break is under
    // way. With `flag` set it runs only if there was no pass at all; otherwise it runs at any
    // normal end.
    if (n->d && ctl == CNone && !broke && (n->flag ? !ran : true)) exec(n->d);
}

// The passes of a block statement: the builtin containers directly, the
// rest through the block protocol.
void VM::blockPasses(Node* n, Value src, bool& ran, bool& broke) {
    size_t np = n->list.size();
    auto bind = [&](const Value* vals, size_t cnt) {
        // Parameters without a value become undefined on every pass, so nothing of the previous
        // pass remains in them; values beyond the last parameter are ignored.
        for (size_t i = 0; i < np; ++i) assign(n->list[i], i < cnt ? vals[i] : Value::undefined());
    };
    // Fast paths for the builtin containers.
    if (isKind(src, ObjKind::Array)) {
        assign(n->c, src);
        // The size is read again on each pass, so elements added by the body are visited too and a
        // shrinking array ends the loop early instead of being read past its end.
        for (size_t i = 0; i < A(src)->v.size(); ++i) {
            ran = true;
            Value v = A(src)->v[i];
            bind(&v, 1);
            if (!loopBody(*this, n->b, broke, n, i == 0)) break;
        }
    } else if (isKind(src, ObjKind::Map)) {
        assign(n->c, src);
        for (size_t i = 0; i < M(src)->entries.size(); ++i) {
            ran = true;
            Value kv[2] = {M(src)->entries[i].first, M(src)->entries[i].second};
            // With a single parameter the key and value arrive together as one multiple value;
            // with two or more parameters they are bound separately.
            if (np == 1) { Value pv = newValues({kv[0], kv[1]}); bind(&pv, 1); }
            else bind(kv, 2);
            if (!loopBody(*this, n->b, broke, n, i == 0)) break;
        }
    } else if (isKind(src, ObjKind::Range) && static_cast<RangeObj*>(O(src))->left.isInt() && static_cast<RangeObj*>(O(src))->right.isInt()) {
        // Integer ranges iterate without collecting their elements.
        auto* rg = static_cast<RangeObj*>(O(src));
        // Bit 2 of rkind excludes the left end and bit 1 the right end. For 1 and 3, rkind 0 gives
        // 1, 2, 3; rkind 1 gives 1, 2; rkind 2 gives 2, 3; rkind 3 only 2. The bounds are 64 bits
        // wide, so a right end at the largest Int can be raised by one without overflow.
        int64_t lo = rg->left.asInt(), hi = rg->right.asInt();
        if (rg->rkind & 2) ++lo;
        if (!(rg->rkind & 1)) ++hi;
        assign(n->c, src);
        for (int64_t i = lo; i < hi; ++i) {
            ran = true;
            Value v = Value::integer(int32_t(i));
            bind(&v, 1);
            if (!loopBody(*this, n->b, broke, n, i == lo)) break;
        }
    } else if (src.isInt()) {
        // A bare Int counts down.
        for (int32_t i = src.asInt(); i > 0; --i) {
            ran = true;
            Value v = Value::integer(i);
            assign(n->c, v);
            bind(&v, 1);
            if (!loopBody(*this, n->b, broke, n, i == src.asInt())) break;
        }
    } else {
        // The block protocol.
        Value first = send(src, intern("block_first"), nullptr, 0);
        // A step of the protocol answers either the iterator alone or a multiple value of the
        // iterator followed by the block values. From (it, 1, 2) two parameters get 1 and 2, while
        // a single parameter gets the multiple value (1, 2).
        auto unpack = [&](Value r, Value& iter, std::vector<Value>& vals) {
            vals.clear();
            if (isKind(r, ObjKind::Values)) {
                auto& vs = static_cast<ValuesObj*>(O(r))->v;
                iter = vs[0];
                vals.assign(vs.begin() + 1, vs.end());
            } else {
                iter = r;
            }
            if (np == 1 && vals.size() > 1) { Value pv = newValues(vals); vals.assign(1, pv); }
        };
        Value iter;
        std::vector<Value> vals;
        unpack(first, iter, vals);
        // The current iterator is kept in a slot of the VM stack while the body runs and is
        // replaced there after each block_next. Each way out sets sp back to this point.
        Value* keep = sp;
        *sp++ = iter;
        bool left = false;
        try {
            while (iter.truthy()) {
                bool first = !ran;
                ran = true;
                assign(n->c, iter);
                bind(vals.data(), vals.size());
                if (!loopBody(*this, n->b, broke, n, first)) { left = true; break; }
                Value r = send(iter, intern("block_next"), nullptr, 0);
                unpack(r, iter, vals);
                *keep = iter;
            }
        } catch (ScriptThrow&) {
            // Saved because the handlers called below are script code and may overwrite `thrown`;
            // it is put back before the rethrow.
            Value e = thrown;
            if (iter.truthy()) {
                if (Member* m = findMember(classOf(iter), intern("block_catch"), Value::undefined(), nullptr)) {
                    // A truthy answer from block_catch means that the iterator dealt with the
                    // exception: the loop ends quietly, without block_break. On a falsy answer, or
                    // without that member, block_break is called if present and the exception goes
                    // on.
                    if (call(m->v, iter, &e, 1).truthy()) { sp = keep; return; }
                }
                if (Member* m = findMember(classOf(iter), intern("block_break"), Value::undefined(), nullptr))
                    call(m->v, iter, nullptr, 0);
            }
            sp = keep;
            thrown = e;
            throw;
        }
        if (left && iter.truthy()) {
            // block_break is an ordinary call, and a call resets ctl and may use retVal. The
            // reason for leaving is saved around it: with `return 5` in the body, CReturn and 5
            // must still be there for the enclosing function.
            Ctl c = ctl;
            int sk = ctlSkip;
            Value rv = retVal;
            ctl = CNone;
            if (Member* m = findMember(classOf(iter), intern("block_break"), Value::undefined(), nullptr)) call(m->v, iter, nullptr, 0);
            ctl = c; ctlSkip = sk; retVal = rv;
        }
        sp = keep;
    }
}

// The frame that catches an exception adds its own backtrace line.
void VM::noteCatch() {
    // At the top level of a file there is no function, and no line is added.
    if (frame && frame->fn) traceFrame(frame->fn, frame->line);
}

// A script try: memory running out inside is its "out of memory" error.
Value VM::evalCatchingMemory(Node* n) {
    try {
        return eval(n);
    } catch (std::bad_alloc&) {
        // outOfMemory throws a ScriptThrow, so the script's own catch clause sees the failure like
        // any other exception.
        outOfMemory();
    }
}
void VM::execCatchingMemory(Node* n) {
    try {
        exec(n);
    } catch (std::bad_alloc&) {
        outOfMemory();
    }
}

void VM::execBlock(Node* n) {
    for (Node* s : n->list) {
        exec(s);
        if (ctl != CNone) return;
    }
}

// The complete set of statements, reached from exec for kinds or shapes it has no short path for.
// Like evalSlow it specialises nodes while running them, and it may do so because capture flags
// are final once parsing is over.
[[gnu::noinline]] void VM::execSlow(Node* n) {
    switch (n->k) {
    case NodeKind::Block: execBlock(n); return;
    case NodeKind::ExprStmt: frame->line = n->line; eval(n->a); return;
    case NodeKind::Nop: case NodeKind::Stop: return;
    case NodeKind::Define: {
        frame->line = n->line;
        if (n->list.size() == 1 && n->list2.size() == 1) {
            Node* t = n->list[0];
            if (t->k == NodeKind::Local && t->var->captured && (n->list2[0]->k == NodeKind::FunLit || n->list2[0]->k == NodeKind::ClassLit)) {
                // fun f(){ ... f() ... }: the function captures its own cell.
                CellObj* cell = alloc<CellObj>();
                // The cell has to be in the frame before the closure is made, because making it
                // captures what the slot holds. Creating the function first and defining the
                // variable afterwards would leave the function with a different cell from the one
                // that receives it.
                frame->base[t->var->slot] = Value::object(cell);
                Value v = n->list2[0]->k == NodeKind::FunLit ? makeClosure(n->list2[0]->fn, symName(t->var->sym))
                                                       : makeClass(n->list2[0]->cls, symName(t->var->sym));
                cell->v = v;
                return;
            }
            Node* e = n->list2[0];
            Value v;
            if (e->k == NodeKind::FunLit || e->k == NodeKind::ClassLit) {
                // A function or class literal takes its name from the variable it is defined as; a
                // target that is neither a variable nor a file slot leaves it unnamed.
                std::string name = t->var ? symName(t->var->sym) : (t->k == NodeKind::Slot ? symName(frame->code->slotNames[size_t(t->i)]) : "");
                v = e->k == NodeKind::FunLit ? makeClosure(e->fn, name) : makeClass(e->cls, name);
            } else {
                v = eval(e);
                // The mark lets exec and loopStmt store straight into the slot from now on. It is
                // not set for function and class literals, which must come through here to get
                // their names, nor for captured locals, which need a new cell on each definition.
                if (t->k == NodeKind::Local && !t->var->captured) { n->flag2 = true; frame->base[t->var->slot] = v; return; }
            }
            defineTarget(t, v);
            return;
        }
        multipleAssign(*this, n, true);
        return;
    }
    case NodeKind::Assign: {
        frame->line = n->line;
        if (n->list.size() == 1 && n->list2.size() == 1) {
            Node* t = n->list[0];
            if (t->k == NodeKind::Local && !t->var->captured) { t->k = NodeKind::LocalFast; t->i = t->var->slot; }
            Value v = eval(n->list2[0]);
            if (t->k == NodeKind::LocalFast) { frame->base[t->i] = v; return; }
            assign(t, v);
            return;
        }
        multipleAssign(*this, n, false);
        return;
    }
    case NodeKind::OpAssign: case NodeKind::Inc: {
        frame->line = n->line;
        Node* t = n->a;
        if (t->k == NodeKind::Local && !t->var->captured) { t->k = NodeKind::LocalFast; t->i = t->var->slot; }
        if (t->k == NodeKind::LocalFast) {
            Value& slot = frame->base[t->i];
            if (n->k == NodeKind::Inc && slot.isInt()) { slot = intArith(OpAdd, slot.asInt(), n->flag ? 1 : -1); return; }
            if (n->k == NodeKind::OpAssign && slot.isInt()) {
                Value b = eval(n->b);
                // Fetched again after the right-hand side ran, so the operation works on the value
                // the local has at that moment.
                Value& slot2 = frame->base[t->i];
                if (b.isInt() && slot2.isInt()) {
                    Value r = intArith(n->op, slot2.asInt(), b.asInt());
                    if (!r.isUndefined()) { slot2 = r; return; }
                }
                Value nv = compoundValue(n->op, slot2, b, n->line);
                frame->base[t->i] = nv;
                return;
            }
        }
        // The object, index and member symbol are evaluated once and used for both the read and
        // the write. With a call as the index, `a[f()] += 1` runs f a single time.
        Value obj, idx;
        uint32_t s = 0;
        Value cur;
        switch (t->k) {
        case NodeKind::Index: obj = eval(t->a); idx = eval(t->b); cur = indexGet(obj, idx); break;
        case NodeKind::Send: obj = eval(t->a); s = memberSym(*this, t); cur = send(obj, s, nullptr, 0, nullptr, 0, t->flag); break;
        default: cur = eval(t); break;
        }
        Value nv;
        if (n->k == NodeKind::Inc) {
            // Increment and decrement of numbers are computed here, Floats by 1.0; any other value
            // answers op_inc or op_dec, and the result of that call is what gets stored.
            if (cur.isInt()) nv = intArith(OpAdd, cur.asInt(), n->flag ? 1 : -1);
            else if (cur.isFloat()) nv = Value::floating(cur.asFloat() + (n->flag ? 1.0f : -1.0f));
            else nv = send(cur, intern(n->flag ? "op_inc" : "op_dec"), nullptr, 0);
        } else {
            Value b = eval(n->b);
            nv = compoundValue(n->op, cur, b, n->line);
        }
        switch (t->k) {
        case NodeKind::Index: indexSet(obj, idx, nv); break;
        case NodeKind::Send: send(obj, intern("set_" + symName(s)), &nv, 1); break;
        default: assign(t, nv); break;
        }
        return;
    }
    case NodeKind::If:
        frame->line = n->line;
        if (eval(n->a).truthy()) exec(n->b);
        else if (n->c) exec(n->c);
        return;
    case NodeKind::While: {
        frame->line = n->line;
        bool broke = false, ran = false;
        while (cond(n->a)) {
            bool first = !ran;
            ran = true;
            if (!loopBody(*this, n->b, broke, n, first)) break;
        }
        if (n->c && ctl == CNone && !broke && (n->flag ? !ran : true)) exec(n->c);
        return;
    }
    case NodeKind::For: {
        frame->line = n->line;
        if (n->d) exec(n->d);
        bool broke = false, ran = false;
        Node* step = n->list[0];
        Node* body = n->b;
        // A block with a single statement is replaced by that statement, which saves a level of
        // dispatch on each pass.
        if (body->k == NodeKind::Block && body->list.size() == 1) body = body->list[0];
        // for(i...; i < k; ++i) over Ints: test and step without dispatch.
        Node* cond = n->a;
        auto fast = [](Node* x) {
            if (x->k == NodeKind::Local && !x->var->captured) { x->k = NodeKind::LocalFast; x->i = x->var->slot; }
        };
        // The test is fused before its first evaluation, so that intFor can be chosen already on
        // the first run of the loop.
        if (cond && cond->k == NodeKind::Binary) {
            fast(cond->a);
            fast(cond->b);
            if (cond->a->k == NodeKind::LocalFast && (cond->b->k == NodeKind::LocalFast || (cond->b->k == NodeKind::Lit && cond->b->v.isInt())))
                cond->k = cond->b->k == NodeKind::Lit ? NodeKind::BinLI : NodeKind::BinLL;
        }
        if (step && step->k == NodeKind::Inc) fast(step->a);
        // intFor is chosen only if the step changes the very local being tested and the loop has
        // no first-pass variable, which intFor would not define.
        if (cond && step && n->list2.empty() && (cond->k == NodeKind::BinLI || cond->k == NodeKind::BinLL) &&
            (cond->op == OpLt || cond->op == OpLe || cond->op == OpGt || cond->op == OpGe || cond->op == OpNe) &&
            step->k == NodeKind::Inc && step->a->k == NodeKind::LocalFast && step->a->i == cond->a->i) {
            // A false answer means that the operands stopped being Ints. The loop below goes on
            // with `ran` as it stands, so the trailing clause still knows that passes took place.
            if (intFor(*this, cond, step, body, ran, broke)) goto forDone;
        }
        while (!n->a || this->cond(n->a)) {
            bool first = !ran;
            ran = true;
            if (!loopBody(*this, body, broke, n, first)) break;
            if (step) exec(step);
        }
    forDone:
        if (n->c && ctl == CNone && !broke && (n->flag ? !ran : true)) exec(n->c);
        return;
    }
    case NodeKind::BlockIter: frame->line = n->line; blockIter(n); return;
    case NodeKind::Switch: {
        frame->line = n->line;
        Value v = eval(n->a);
        Code* c = frame->code;
        Value& cache = c->caches[size_t(n->i)];
        // The case labels are evaluated once, the first time the switch runs, and kept in the code
        // object as a map from label to case number. Labels that depend on variables therefore
        // keep their first values.
        if (!isKind(cache, ObjKind::Map)) {
            Value m = newMap();
            for (size_t i = 0; i < n->list.size(); ++i)
                for (Node* e : n->list[i]->list2) {
                    Value k = eval(e);
                    // The first case wins if a label occurs twice. With labels 1 and 2 in the
                    // first case and 2 and 3 in the second, the map is 1 to 0, 2 to 0, 3 to 1, so
                    // the value 2 runs the first case.
                    if (!M(m)->find(k)) M(m)->set(k, Value::integer(int32_t(i)));
                }
            c->caches[size_t(n->i)] = m;
            writeBarrier(c, m);
        }
        Value* hit = M(c->caches[size_t(n->i)])->find(v);
        if (hit) exec(n->list[size_t(hit->asInt())]->a);
        else if (n->b) exec(n->b);
        return;
    }
    // Nothing is unwound here: ctl is set, each block stops at it, and the loops count ctlSkip
    // down until the one that is meant clears it.
    case NodeKind::Break: ctl = CBreak; ctlSkip = n->i; return;
    case NodeKind::Continue: ctl = CContinue; ctlSkip = n->i; return;
    case NodeKind::Return: {
        frame->line = n->line;
        if (n->list.empty()) retVal = Value::undefined();
        else if (n->list.size() == 1) retVal = eval(n->list[0]);
        else {
            std::vector<Value> vs;
            for (Node* x : n->list) vs.push_back(eval(x));
            retVal = newValues(std::move(vs));
        }
        ctl = CReturn;
        return;
    }
    case NodeKind::Throw: {
        frame->line = n->line;
        Value v = eval(n->a);
        // Only instances of the exception class or a subclass travel as they are. Anything else is
        // wrapped in a RuntimeError with its text as the message, and a falsy value gives the text
        // "null".
        if (!(isKind(v, ObjKind::Instance) && inherits(static_cast<Instance*>(O(v))->cls, cException)))
            v = makeException(cRuntimeError, v.truthy() ? toS(v) : "null");
        raise(v);
    }
    case NodeKind::Try: {
        frame->line = n->line;
        Frame* f = frame;
        Value* s = sp;
        Class* cc = classCtx;
        bool threw = false;
        Value exc;
        try {
            execCatchingMemory(n->a);
        } catch (ScriptThrow&) {
            threw = true;
            frame = f; sp = s; classCtx = cc;
            // The backtrace line is added only when there is a catch clause; with just a final
            // clause the exception is raised again below.
            if (n->b) noteCatch();
            exc = thrown;
        }
        if (threw && n->b) {
            threw = false;
            try {
                // Binding the exception lies inside the inner try together with the clause, so if
                // either throws, the new exception replaces the old one and the final clause still
                // runs.
                defineTarget(n->d, exc);
                execCatchingMemory(n->b);
            } catch (ScriptThrow&) {
                threw = true;
                exc = thrown;
                frame = f; sp = s; classCtx = cc;
            }
        }
        if (n->c) {
            // The final clause has to start with ctl clear, or its block would stop after the
            // first statement because of a pending return or break. If it ends normally the saved
            // state returns, so `return 1` in the body still returns 1. If it leaves by its own
            // return or break, that wins and a pending exception is dropped.
            Ctl sc = ctl;
            int sk = ctlSkip;
            Value rv = retVal;
            ctl = CNone;
            *sp++ = rv;
            *sp++ = exc;
            exec(n->c);
            sp -= 2;
            if (ctl == CNone) { ctl = sc; ctlSkip = sk; retVal = rv; }
            else threw = false;
        }
        if (threw) raise(exc);
        return;
    }
    case NodeKind::Assert: {
        frame->line = n->line;
        // With debugging off neither the condition nor the message is evaluated, so side effects
        // in them do not happen.
        if (!debugEnabled) return;
        Node* e = n->a;
        Value l, r;
        bool ok;
        bool cmp = (e->k == NodeKind::Binary || e->k == NodeKind::BinLI || e->k == NodeKind::BinLL || e->k == NodeKind::BinAI) && e->flag;
        // The two sides are evaluated separately, once each, so the failure text can show their
        // values. Comparing 1 with 2 by == adds " : ![1 == 2]" after the source text of the
        // assertion.
        if (cmp) {
            l = eval(e->a);
            r = eval(e->b);
            ok = binop(e->op, l, r, e->line).truthy();
        } else {
            ok = eval(e).truthy();
        }
        if (ok) return;
        // Indexed by the operator, so it has to follow the order of the operator constants,
        // comparisons after the arithmetic ones.
        static const char* opText[] = {"+", "-", "~", "*", "/", "%", "&", "|", "^", "<<", ">>", ">>>", "==", "!=", "<", ">", "<=", ">=", "===", "!=="};
        std::string msg = frame->code->assertTexts[size_t(n->i)];
        if (cmp) msg += " : ![" + toS(l) + " " + opText[e->op] + " " + toS(r) + "]";
        msg += " : ";
        if (n->b) msg += toS(eval(n->b));
        raiseMsg(cAssertionFailed, msg);
    }
    case NodeKind::MemberDef: {
        frame->line = n->line;
        Value obj = eval(n->a);
        // A computed member name is turned into text and interned; the name also goes to a
        // function or class literal defined here. The key, if there is one, is evaluated after the
        // name and before the value.
        uint32_t s = n->c ? intern(toS(eval(n->c))) : uint32_t(n->i);
        Value key = n->d ? eval(n->d) : Value::undefined();
        Value v;
        if (n->b->k == NodeKind::FunLit) v = makeClosure(n->b->fn, symName(s));
        else if (n->b->k == NodeKind::ClassLit) v = makeClass(n->b->cls, symName(s));
        else v = eval(n->b);
        if (!isKind(obj, ObjKind::Class)) raiseKey("XRE1015", {{"object", newString(className(classOf(obj)) + "::" + symName(s))}});
        defineMember(static_cast<Class*>(O(obj)), s, key, v);
        return;
    }
    default:
        frame->line = n->line;
        evalSlow(n);
        return;
    }
}

}  // namespace xtal::detail

namespace xtal::detail {

// The hot node kinds, kept in a small function so its frame stays cheap;
// everything else goes to evalSlow/execSlow.
Value VM::eval(Node* n) {
    // Leaves only: no calls but tail calls, so this needs no stack frame.
    switch (n->k) {
    case NodeKind::Lit: return n->v;
    case NodeKind::LocalFast: return frame->base[n->i];
    case NodeKind::Upval: return frame->fn->up[size_t(n->i)]->v;
    case NodeKind::This: return frame->thisv;
    case NodeKind::Slot: {
        Code* c = frame->code;
        size_t i = size_t(n->i);
        // A slot that is not defined yet goes on to evalSlow, which raises the error with the
        // name.
        if (c->slotDefined[i]) return c->slots[i];
        break;
    }
    case NodeKind::BinLI: case NodeKind::BinLL: {
        Value a = frame->base[n->a->i];
        Value b = n->k == NodeKind::BinLL ? frame->base[n->b->i] : n->b->v;
        if (a.isInt() && b.isInt()) {
            Value r = intArith(n->op, a.asInt(), b.asInt());
            if (!r.isUndefined()) return r;
        }
        return binop(n->op, a, b, n->line);
    }
    case NodeKind::Ivar: {
        Class* owner = classCtx ? classCtx : frame->fn->owner;
        Value self = frame->thisv;
        if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner) return static_cast<Instance*>(O(self))->iv[size_t(n->i)];
        break;
    }
    case NodeKind::Global:
        if (n->ic.ver == version && n->ic.cls == frame->code) return n->ic.val;
        break;
    case NodeKind::Call: if (n->j == 1) return callFast(n); break;
    case NodeKind::Send: if (n->j == 1 && !n->b && !n->c && !n->flag) return sendFast(n); break;
    default: return evalOps(n);
    }
    // evalSlow starts the node from the beginning. A case above may therefore break only as long
    // as it has evaluated nothing with side effects; otherwise those would happen twice.
    return evalSlow(n);
}

// o[i], with arrays and maps read inline (apart from evalOps, whose other
// cases then need fewer registers).
// o[i] where o is a plain local and i a local, a literal or an Int
// operation over locals: no calls on the way to an element, so this stays a
// leaf (evalIndexAny does the rest, reading those locals again).
[[gnu::noinline]] Value VM::evalIndex(Node* n) {
    Node* x = n->b;
    if (n->a->k == NodeKind::LocalFast) {
        Value o = frame->base[n->a->i];
        Value i;
        if (x->k == NodeKind::LocalFast) i = frame->base[x->i];
        else if (x->k == NodeKind::Lit) i = x->v;
        else if (x->k != NodeKind::BinLI && x->k != NodeKind::BinLL) return evalIndexAny(n);
        else if ((i = fusedInt(x)).isUndefined()) return evalIndexAny(n);
        if (o.isObject()) {
            Obj* ob = O(o);
            if (ob->kind == ObjKind::Map) {
                auto* m = static_cast<MapObj*>(ob);
                // An empty map answers at once, without probing its table. Otherwise the table
                // gives a position in `entries`, and a negative one means that the key is absent.
                if (m->entries.empty()) return m->defaultValue;
                int32_t e = m->table[m->probe(i)];
                return e < 0 ? m->defaultValue : m->entries[size_t(e)].second;
            }
            if (ob->kind == ObjKind::Array && i.isInt()) {
                auto& v = static_cast<ArrObj*>(ob)->v;
                int32_t k = i.asInt();
                // Negative and too large indexes are left to indexGet, which counts from the end
                // or raises.
                if (k >= 0 && size_t(k) < v.size()) return v[size_t(k)];
            }
        }
    }
    return evalIndexAny(n);
}

[[gnu::noinline]] Value VM::evalIndexAny(Node* n) {
        Value o = ev(n->a);
        Value i = ev(n->b);
        if (o.isObject()) {
            Obj* ob = O(o);
            if (ob->kind == ObjKind::Array && i.isInt()) {
                auto& v = static_cast<ArrObj*>(ob)->v;
                int32_t k = i.asInt();
                if (k >= 0 && size_t(k) < v.size()) return v[size_t(k)];
            } else if (ob->kind == ObjKind::Map) {
                Value* p = static_cast<MapObj*>(ob)->find(i);
                return p ? *p : static_cast<MapObj*>(ob)->defaultValue;
            }
        }
        return indexGet(o, i);
}

// The hot operators over evaluated operands.
Value VM::evalOps(Node* n) {
    Value a, b;
    switch (n->k) {
    case NodeKind::BinAI:
        // (x op y) op k with x, y plain locals: ev computes the inner
        // operation without dispatch too.
        a = ev(n->a);
        b = n->b->v;
        break;
    case NodeKind::Binary:
        // Evaluating the operands first matters for the fusion below: it turns an uncaptured Local
        // into LocalFast. For `x + 1` the first evaluation computes normally and rewrites the node
        // to BinLI, which eval then handles by itself the next time.
        a = ev(n->a);
        b = ev(n->b);
        // Operands that are plain locals and literals: fuse into one node.
        if (n->a->k == NodeKind::LocalFast && (n->b->k == NodeKind::LocalFast || (n->b->k == NodeKind::Lit && n->b->v.isInt())))
            n->k = n->b->k == NodeKind::Lit ? NodeKind::BinLI : NodeKind::BinLL;
        else if (n->b->k == NodeKind::Lit && n->b->v.isInt())
            n->k = NodeKind::BinAI;
        break;
    case NodeKind::Index: return evalIndex(n);
    case NodeKind::And: a = ev(n->a); return a.truthy() ? ev(n->b) : a;
    case NodeKind::Or: a = ev(n->a); return a.truthy() ? a : ev(n->b);
    case NodeKind::Not: return Value::boolean(!ev(n->a).truthy());
    default: return evalSlow(n);
    }
    if (a.isInt() && b.isInt()) {
        Value r = intArith(n->op, a.asInt(), b.asInt());
        if (!r.isUndefined()) return r;
    }
    return binop(n->op, a, b, n->line);
}

[[noreturn, gnu::noinline, gnu::cold]] static void tooDeep(VM& vm) {
    vm.raiseMsg(vm.cRuntimeError, "stack overflow: calls nested too deeply");
}

// The common call: exactly the positional parameters, none captured, no
// varargs or instance-variable parameters (FunDef::simpleCall). Inlined into
// the call sites of the evaluator; callSimple is the same for the rest.
static inline __attribute__((always_inline)) Value runSimple(VM& vm, Closure* c, Value thisv, const Value* args, int n,
                                                             bool argsOnTop, bool lent = false) {
    FunDef* d = c->def;
    vm.step();
    // A function is compiled on its first call. Once compileTried is set without a result, it is
    // not attempted again and the body runs from its nodes.
    Proto* proto = d->proto ? d->proto.get() : d->compileTried ? nullptr : vm.protoFor(d, c->code);
    int nl = proto ? proto->nregs : d->nlocals;
    // Three limits are tested: nested script calls, the machine stack of the thread, and the VM
    // stack with some slots to spare. The test comes before the frame is linked in, so an error
    // raised here has nothing to undo.
    if (UNLIKELY(vm.depth >= kMaxCallDepth || uintptr_t(__builtin_frame_address(0)) < uintptr_t(vm.stackLimit) ||
                 vm.sp + nl + 8 >= vm.stackEnd))
        tooDeep(vm);
    // A call site that pushed its arguments right below sp and drops them
    // after the call (argsOnTop) lends them as the first locals of the new
    // frame: no copy. The callee may assign its parameters, so that is only
    // for callers that do not read the arguments afterwards. lent: the
    // caller knows that its arguments end at sp.
    Value* savedSp = vm.sp;
    // With two arguments lent to a function of five locals, base is two slots below the caller's
    // sp, slots 2 to 4 are set to undefined, and sp becomes base + 5. On return sp is the caller's
    // again, just above the arguments, and the call site drops those itself.
    Value* base = lent || (argsOnTop && args + n == savedSp) ? const_cast<Value*>(args) : savedSp;
    if (base != args) for (int i = 0; i < n; ++i) base[i] = args[i];
    for (int i = n; i < nl; ++i) base[i] = Value::undefined();
    vm.sp = base + nl;
    // Only a method takes the receiver of the call; other functions keep the one their closure was
    // created with.
    Frame fr{base, c, d->kind == FunKind::Method ? thisv : c->thisv, d->line, vm.frame, c->code};
    vm.frame = &fr;
    ++vm.depth;
    Value result = Value::undefined();
    try {
        if (UNLIKELY(vm.debugHooksActive)) vm.fireDebugHook(VM::DebugEvent::Call, Value::undefined());
        Node* body = d->body;
        if (proto) {
            fr.proto = proto;
            result = vm.execute(&fr);
            goto returned;
        }
        if (body->k == NodeKind::Block) {
            for (Node* st : body->list) {
                // `return e;` and `if (c) { return e; }` at the top of the
                // body: the value goes straight to the result, with no exec
                // dispatch and no trip through ctl/retVal.
                if (!vm.debugHooksActive) {
                    Node* r = st;
                    if (st->k == NodeKind::If) {
                        vm.frame->line = st->line;
                        Node* b = vm.cond(st->a) ? st->b : st->c;
                        // A false condition without an else branch: nothing to run, on to the next
                        // statement.
                        if (!b) continue;
                        if (b->k == NodeKind::Block && b->list.size() == 1) b = b->list[0];
                        r = b;
                        // The chosen branch is more than a single return of one value, so it runs
                        // as a normal statement. The condition has been evaluated and must not be
                        // evaluated again through exec(st).
                        if (r->k != NodeKind::Return || r->list.size() != 1) {
                            vm.exec(b);
                            if (vm.ctl != CNone) break;
                            continue;
                        }
                    }
                    if (r->k == NodeKind::Return && r->list.size() == 1) {
                        vm.frame->line = r->line;
                        result = vm.ev(r->list[0]);
                        goto returned;
                    }
                }
                vm.exec(st);
                if (vm.ctl != CNone) break;
            }
        } else {
            vm.exec(body);
        }
        if (vm.ctl == CReturn) { result = vm.retVal; vm.retVal = Value::undefined(); }
    returned:
        // Control flow ends at the function boundary: a state left over here would make the
        // caller's blocks and loops stop.
        vm.ctl = CNone;
        if (UNLIKELY(vm.debugHooksActive)) vm.fireDebugHook(VM::DebugEvent::Return, result);
    } catch (ScriptThrow&) {
        // Each frame the exception passes adds its backtrace line, then unlinks itself. `fr` lives
        // on the machine stack, so vm.frame must not point to it after this function is left.
        vm.traceFrame(c, fr.line);
        vm.ctl = CNone;
        vm.sp = savedSp;
        vm.frame = fr.prev;
        --vm.depth;
        throw;
    } catch (std::bad_alloc&) {
        vm.frameOutOfMemory(c, fr.line, savedSp, fr.prev);
    }
    vm.sp = savedSp;
    vm.frame = fr.prev;
    --vm.depth;
    return result;
}

Value VM::callSimple(Closure* c, Value thisv, const Value* args, int n, bool argsOnTop) {
    return runSimple(*this, c, thisv, args, n, argsOnTop);
}

// Calls whose arguments are plain positional expressions: the arguments go
// straight onto the VM stack.
Value VM::callFast(Node* n) {
    Node* fn = n->a;
    Value f;
    if (fn->k == NodeKind::Slot) {
        // An undefined slot holds undefined, so an object there is defined.
        Value* p = fn->slotPtr;
        // The address of the slot is kept in the node, which holds only while the code's slot
        // vector is not resized and the node runs for the same code object.
        if (UNLIKELY(!p)) fn->slotPtr = p = &frame->code->slots[size_t(fn->i)];
        f = *p;
        if (UNLIKELY(!f.isObject())) f = ev(fn);
    } else {
        f = ev(fn);
    }
    Value* base = sp;
    size_t cnt = n->list.size();
    // Checked once for all arguments, since the pushes in the loop below do not check.
    if (sp + cnt + 1 >= stackEnd) tooDeep(*this);
    for (size_t i = 0; i < cnt; ++i) {
        Value v = ev(n->list[i]);
        *sp++ = v;
    }
    frame->line = n->line;
    Value r;
    try {
        if (isKind(f, ObjKind::Closure)) {
            Closure* c = static_cast<Closure*>(O(f));
            // runSimple may take the arguments as the callee's first locals because they end at sp
            // and are not read again after the call. A different count or a more complex parameter
            // list goes through callClosure.
            if (c->def->simpleArity == int(cnt)) r = runSimple(*this, c, frame->thisv, base, int(cnt), true, true);
            else r = callClosure(c, frame->thisv, base, int(cnt), nullptr, 0);
        }
        else r = call(f, frame->thisv, base, int(cnt), nullptr, 0);
    } catch (ScriptThrow&) {
        sp = base;
        throw;
    }
    sp = base;
    return r;
}

// The receiver is evaluated before the arguments, and the node's inline cache goes along. Only
// sends with a fixed name, no key and no null tolerance come here, so send gets fixed values for
// those.
Value VM::sendFast(Node* n) {
    Value obj = ev(n->a);
    Value* base = sp;
    size_t cnt = n->list.size();
    if (sp + cnt + 1 >= stackEnd) raiseMsg(cRuntimeError, "stack overflow: calls nested too deeply");
    for (size_t i = 0; i < cnt; ++i) {
        Value v = ev(n->list[i]);
        *sp++ = v;
    }
    frame->line = n->line;
    Value r;
    try {
        r = send(obj, uint32_t(n->i), base, int(cnt), nullptr, 0, false, Value::undefined(), &n->ic);
    } catch (ScriptThrow&) {
        sp = base;
        throw;
    }
    sp = base;
    return r;
}

// m[k] = v for a new key (a present one is overwritten in place).
[[gnu::noinline]] static void mapInsert(MapObj* m, Value k, Value v) { m->set(k, v); }

// o[i] = v with one target and one value (VM::exec). Out of line so that
// exec itself stays small.
[[gnu::noinline]] static void assignIndex(VM& vm, Node* n, Node* t) {
    // The value is computed first and stays on the VM stack while the object and index expressions
    // run, as these may execute script code.
    vm.frame->line = n->line;
    Value v = vm.ev(n->list2[0]);
    Value* keep = vm.sp;
    *vm.sp++ = v;
    Value o = vm.ev(t->a);
    Value i = vm.ev(t->b);
    vm.sp = keep;
    if (isKind(o, ObjKind::Map)) {
        // update overwrites a present key and answers false if there is none; only then is the
        // slower insertion called.
        if (!M(o)->update(i, v)) mapInsert(M(o), i, v);
        vm.writeBarrier(O(o), i);
        vm.writeBarrier(O(o), v);
        return;
    }
    vm.indexSet(o, i, v);
}

// A statement on another line than the frame's current one (VM::exec).
[[gnu::noinline, gnu::cold]] static void lineHook(VM& vm, Node* n) {
    // Blocks have no line event of their own. The frame's line is moved before the hook fires, so
    // several statements on one line give a single event.
    if (n->k == NodeKind::Block || !vm.frame || n->line == vm.frame->line) return;
    vm.frame->line = n->line;
    vm.fireDebugHook(VM::DebugEvent::Line, Value::undefined());
}

void VM::exec(Node* n) {
    if (UNLIKELY(debugHooksActive)) lineHook(*this, n);
    switch (n->k) {
    case NodeKind::Block:
        for (Node* s : n->list) {
            exec(s);
            if (ctl != CNone) return;
        }
        return;
    case NodeKind::ExprStmt: frame->line = n->line; ev(n->a); return;
    case NodeKind::If:
        frame->line = n->line;
        if (cond(n->a)) exec(n->b);
        else if (n->c) exec(n->c);
        return;
    case NodeKind::Return:
        // A return of no value or of several goes to execSlow, which stores undefined or packs the
        // values into one.
        if (n->list.size() == 1) {
            frame->line = n->line;
            retVal = ev(n->list[0]);
            ctl = CReturn;
            return;
        }
        break;
    case NodeKind::Inc: {
        Node* t = n->a;
        if (t->k == NodeKind::LocalFast) {
            Value& slot = frame->base[t->i];
            if (slot.isInt()) { slot = intArith(OpAdd, slot.asInt(), n->flag ? 1 : -1); return; }
        }
        break;
    }
    case NodeKind::OpAssign: {
        Node* t = n->a;
        if (t->k == NodeKind::LocalFast && (n->op == OpAdd || n->op == OpSub)) {
            frame->line = n->line;
            Value b = ev(n->b);
            // Taken after the right-hand side was evaluated, for the same reason as in loopStmt.
            Value& slot = frame->base[t->i];
            if (slot.isInt() && b.isInt())
                slot = n->op == OpAdd ? intArith(OpAdd, slot.asInt(), b.asInt()) : intArith(OpSub, slot.asInt(), b.asInt());
            else
                slot = compoundValue(n->op, slot, b, n->line);
            return;
        }
        break;
    }
    case NodeKind::Define:
        if (n->flag2) {   // single plain local (marked by execSlow)
            frame->line = n->line;
            Value v = ev(n->list2[0]);
            frame->base[n->list[0]->var->slot] = v;
            return;
        }
        break;
    case NodeKind::Assign:
        if (n->flag) {   // one target, one value
            Node* t = n->list[0];
            if (t->k == NodeKind::LocalFast) {
                frame->line = n->line;
                Value v = ev(n->list2[0]);
                frame->base[t->i] = v;
                return;
            }
            if (t->k == NodeKind::Ivar) {
                frame->line = n->line;
                Value v = ev(n->list2[0]);
                Class* owner = classCtx ? classCtx : frame->fn->owner;
                Value self = frame->thisv;
                if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner) static_cast<Instance*>(O(self))->iv[size_t(t->i)] = v;
                else *ivarSlot(self, owner, t->i) = v;
                writeBarrier(O(self), v);
                return;
            }
            if (t->k == NodeKind::Index) { assignIndex(*this, n, t); return; }
        }
        break;
    default: break;
    }
    // As in eval, the slow version begins anew, so a case above may break only before it has
    // evaluated anything.
    execSlow(n);
}

}  // namespace xtal::detail
