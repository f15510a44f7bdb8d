// run.cpp - the register machine's dispatch loop. Script-to-script calls
// push a frame record and go on in the same loop; a call into C++ (a
// native, a class, a fiber) returns here when done, and C++ enters the loop
// through VM::execute with an entry frame. Every value the loop works on
// sits in the frame's registers, which lie on the VM's value stack.
#include "vm.h"

#include <climits>

namespace xtal::detail {

namespace {

// Kept out of line and marked cold so that the depth and room checks in the call path cost no more
// than a branch. It does not return, so roomFor needs no value after calling it.
[[noreturn, gnu::noinline, gnu::cold]] void tooDeep(VM& vm) {
    vm.raiseMsg(vm.cRuntimeError, "stack overflow: calls nested too deeply");
}

// The values of a multiple definition: only the last expression expands a
// multiple value; surplus values go to the last target, missing ones are
// undefined.
void spreadValues(VM& vm, Value* r, size_t exprs, size_t count) {
    // The results are gathered in a separate vector because r is both source and target: writing
    // in place would overwrite expressions not yet read when a multiple value expands.
    std::vector<Value> out;
    out.reserve(count);
    for (size_t i = 0; i < exprs; ++i) {
        Value v = r[i];
        // The test for a free target keeps room at 1 or more, so room - 1 below cannot wrap. A
        // multiple value that comes after all targets are filled is pushed whole and joins the
        // surplus.
        if (i + 1 == exprs && isKind(v, ObjKind::Values) && out.size() < count) {
            auto& vs = static_cast<ValuesObj*>(O(v))->v;
            size_t room = count - out.size();
            if (vs.size() <= room) {
                out.insert(out.end(), vs.begin(), vs.end());
            } else {
                // For one expression holding the values 1, 2, 3 and count 2, room is 2: the first
                // range gives 1, and 2 and 3 go together into a new Values object, so r[0] is 1
                // and r[1] holds the other two.
                out.insert(out.end(), vs.begin(), vs.begin() + long(room - 1));
                out.push_back(vm.newValues(std::vector<Value>(vs.begin() + long(room - 1), vs.end())));
            }
        } else {
            out.push_back(v);
        }
    }
    // Surplus expressions are folded the same way: with three values a, b, c and count 2, the tail
    // takes b and c, out shrinks to a, and one Values object follows it. The test of count keeps
    // count - 1 from wrapping at zero.
    if (out.size() > count && count > 0) {
        std::vector<Value> tail(out.begin() + long(count - 1), out.end());
        out.resize(count - 1);
        out.push_back(vm.newValues(std::move(tail)));
    }
    while (out.size() < count) out.push_back(Value::undefined());
    for (size_t i = 0; i < count; ++i) r[i] = out[i];
}

// The arguments of a call shape (r[0] the callee or receiver): each
// positional one, spread when marked (an Arguments object gives its
// ordered and named values, an array its elements), then the named ones.
template <class Positional, class Named>
void forShapedArgs(VM& vm, const CallShape& sh, const Value* r, Positional positional, Named named) {
    // A send keeps r[1] for a computed name and r[2] for a key, whether used or not, so its
    // arguments start at r[3]; a plain call's start right after the callee.
    size_t first = sh.isSend ? 3 : 1;
    size_t np = sh.spread.size();
    for (size_t i = 0; i < np; ++i) {
        Value v = r[first + i];
        if (!sh.spread[i]) {
            positional(v);
        } else if (isKind(v, ObjKind::Args)) {
            auto* ar = static_cast<ArgsObj*>(O(v));
            for (Value x : ar->ordered) positional(x);
            // The key is interned because named arguments are matched by symbol number, as those
            // written out in the call are.
            for (auto& [k, x] : ar->named) named(NamedV{vm.intern(S(k)->s), x});
        } else if (isKind(v, ObjKind::Array)) {
            for (size_t k = 0; k < A(v)->v.size(); ++k) positional(A(v)->v[k]);
        } else {
            positional(v);
        }
    }
    // Named values lie after the positional registers, counted as written and not as spread. A
    // call with two positional arguments and one named one finds the named value at r[1 + 2 + 0],
    // that is r[3], even if a spread array gave ten values.
    for (size_t j = 0; j < sh.named.size(); ++j) named(NamedV{sh.named[j], r[first + np + j]});
}

// A call shape's arguments gathered aside for a call the loop makes
// itself (trivially destructible: the loop's jumps leave its scope).
struct ShapedArgs {
    // The limit holds for positional and named arguments separately. One too many of either clears
    // fits, and op_CallX then drops what was gathered and lets callShaped walk the registers
    // again.
    static constexpr int kMax = 32;
    Value v[kMax];
    NamedV named[kMax];
    int n = 0, nn = 0;
    bool fits = true;
};

// A call's arguments copied aside, since the callee's registers start
// where they lie. Trivially destructible: the loop's jumps leave its scope.
struct ArgCopy {
    // The constructor does not check n, so a caller must compare it with kMax first, as op_Call
    // and op_Send do before they build one.
    static constexpr int kMax = 32;
    Value v[kMax];
    ArgCopy(const Value* a, int n) { std::copy(a, a + n, v); }
    const Value* data() const { return v; }
};

// A class context in force wins over the class that owns the running function. The result is null
// when there is neither, and users of it must allow for that.
inline Class* ownerClass(VM& vm, Frame* f) { return vm.classCtx ? vm.classCtx : f->fn ? f->fn->owner : nullptr; }

}  // namespace

// A call at nb needs nregs registers and, on a fiber, room for C++ calls
// above them: the fiber's stack grows (its frames move) where it may;
// else the call must at least fit. The new nb.
Value* VM::roomFor(Frame* entry, Frame* fr, Value* nb, int nregs) {
    // Coming here is not yet an error: ENTER_FRAME calls this as soon as the spare room for C++
    // calls is touched, and a call that still fits goes on. The depth limit is tested first
    // because more stack would not help it.
    if (depth >= kMaxCallDepth) tooDeep(*this);
    // The position is kept as an offset from the frame's base, since growing may move the stack
    // and leave nb pointing into the old one. After growth the base is read again; the caller must
    // reload R from it as well.
    size_t at = size_t(nb - fr->base);
    // Only the part that reaches past sp is asked for: registers ending 6 values above sp give a
    // need of 6, and a call that ends at or below sp gives 0.
    size_t need = nb + nregs > sp ? size_t(nb + nregs - sp) : 0;
    if (curFiber && growFiberStack(entry, need)) return fr->base + at;
    if (nb + nregs + 8 >= stackEnd) tooDeep(*this);
    return nb;
}

// Runs stepOut with machineSafePoint set according to whether native calls are in progress. The
// flag is cleared by a destructor so that it also goes down when stepOut leaves by an exception.
void VM::machineStepOut() {
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{machineSafePoint};
    machineSafePoint = nativeDepth == 0;
    stepOut();
}

// A call or send with a call shape: r[0] the callee or receiver. The
// arguments go on the value stack above the frame's registers (rooted
// while the callee runs).
Value VM::callShaped(const CallShape& sh, Value* r, std::vector<NameCache>& names) {
    // The arguments start at sp, which the loop keeps at the end of the running frame's registers.
    // sp is left raised on return, so op_CallX has to set it back; on an exception, LOAD_FRAME
    // does so for the frame that catches it.
    Value* args = sp;
    std::vector<NamedV> named;
    forShapedArgs(*this, sh, r, [&](Value v) {
        if (sp + 1 >= stackEnd) raiseMsg(cRuntimeError, "stack overflow");
        *sp++ = v;
    }, [&](NamedV nv) { named.push_back(nv); });
    int n = int(sp - args);
    if (!sh.isSend) return call(r[0], frame->thisv, args, n, named.data(), int(named.size()));
    // A name fixed in the source comes from the frame's name table, which also holds its cache; a
    // computed one is turned into a string and interned at each call.
    uint32_t sym = sh.computedName ? intern(toS(r[1])) : names[size_t(sh.name)].sym;
    if (sh.setter && sh.computedName) sym = intern("set_" + symName(sym));
    // By now the arguments are already on the stack, spread or not; a quiet send to null just
    // leaves them unused and gives undefined.
    if (sh.quiet && r[0].isNull()) return Value::undefined();
    // The cache entry is passed only for a fixed name. With a computed name the symbol can differ
    // from one run to the next, so there is no entry that belongs to it.
    return send(r[0], sym, args, n, named.data(), int(named.size()), sh.quiet, sh.hasKey ? r[2] : Value::undefined(),
                sh.computedName ? nullptr : &names[size_t(sh.name)]);
}

// Runs frames until the entry frame returns or its fiber yields. With top null it starts at the
// entry frame; with top given it goes on in the innermost frame of a suspended fiber, while entry
// still marks the frame at which the loop must leave.
Value VM::execute(Frame* entry, Frame* top) {
    // The table is built from the same opcode list as the labels and is indexed by the low byte of
    // an instruction, so its order follows the list by itself. An opcode added to the list needs
    // an op_ label in this function.
    static const void* const kDispatch[] = {
#define XTAL_OP_LABEL(n) &&op_##n,
        XTAL_OPCODES(XTAL_OP_LABEL)
#undef XTAL_OP_LABEL
    };
    // While debug hooks are on, every instruction passes op_hook first.
    static const void* const kHooked[] = {
#define XTAL_OP_HOOK(n) &&op_hook,
        XTAL_OPCODES(XTAL_OP_HOOK)
#undef XTAL_OP_HOOK
    };
    // RETURN_VALUE reads this mark to tell a return to C++ from a return to a calling script
    // frame. Frames pushed by ENTER_FRAME have it false.
    entry->entry = true;
    Frame* fr = top ? top : entry;
    Proto* P = fr->proto;
    const Instr* code0 = P->code.data();
    // A null pc means the frame has not run yet and starts at its first instruction; a saved one
    // points at the instruction after the last that was run, which is where a resumed fiber goes
    // on.
    const Instr* pc = fr->pc ? fr->pc : code0;
    const Instr* ip = pc;
    Value* R = fr->base;
    Instr ins = 0;
    const void* const* disp = debugHooksActive ? kHooked : kDispatch;
    // The fill level of the frame pool at entry, to which the unwinding for foreign C++ exceptions
    // cuts it back.
    size_t poolMark = framePool->used;

// The line of the instruction running, for backtraces and hooks, and where
// the frame goes on: before anything that may raise or call out.
#define SAVE() (fr->line = P->lines[size_t(ip - code0)], fr->pc = pc)
// ip stays on the instruction running while pc moves past it. SAVE needs both: the line is looked
// up by ip, the place to go on is pc.
#define NEXT() do { ip = pc; ins = *pc++; goto *disp[uint8_t(ins)]; } while (0)
// After a call out: hooks may have been switched on or off.
#define AFTER_CALL() (disp = debugHooksActive ? kHooked : kDispatch)
#define RA R[argA(ins)]
#define RB R[argB(ins)]
#define RC R[argC(ins)]
// Counts one step down. The slow path is taken when the subtraction overflows the counter's type,
// so the usual cost is a subtraction and one flag test. SAVE comes first so that whatever
// machineStepOut does sees the right line and pc.
#define STEP() do { if (UNLIKELY(__builtin_sub_overflow(stepsLeft, int64_t(1), &stepsLeft))) { SAVE(); machineStepOut(); } } while (0)
// Enter frame nf (its registers from nb, arguments in place).
#define LOAD_FRAME() (P = fr->proto, code0 = P->code.data(), R = fr->base, sp = R + P->nregs)
// A script call: closure c with proto np, its n arguments from R[A+1],
// becomes the running frame; the result goes to R[A] when it returns.
#define PUSH_FRAME(c, np, thisv, n) ENTER_FRAME(c, np, thisv, n, (void)0)
// The same for any closure: registers from the first undefined, then the
// arguments (copied aside in `args`) bound as the function declares them.
#define PUSH_BOUND(c, np, thisv, args, n, named, nn) ENTER_FRAME(c, np, thisv, 0, bindArgs(c, nb, args, n, named, nn))
// The callee's registers start one above R[A], so its base[-1] is the caller's R[A], where
// RETURN_VALUE puts the result. With A = 4 and two arguments, the caller's R[5] and R[6] become
// the callee's R[0] and R[1]. Registers from `first` on are cleared, as they may hold old values.
// BIND runs last, when the new frame is current, so an error in binding is traced from the callee;
// by then R is the callee's, so its operands must not name the caller's registers.
#define ENTER_FRAME(c, np, thisv, first, BIND)                                           \
    do {                                                                                 \
        SAVE();                                                                          \
        STEP();                                                                          \
        Value* nb = &RA + 1;                                                             \
        if (UNLIKELY(depth >= kMaxCallDepth || nb + (np)->nregs + kFiberCallOutRoom >= stackEnd)) \
            nb = roomFor(entry, fr, nb, (np)->nregs), R = fr->base;                      \
        for (int i = (first); i < (np)->nregs; ++i) nb[i] = Value::undefined();          \
        Frame* nf = framePool->push();                                                   \
        nf->base = nb;                                                                   \
        nf->fn = (c);                                                                    \
        nf->thisv = (thisv);                                                             \
        nf->line = (c)->def->line;                                                       \
        nf->prev = fr;                                                                   \
        nf->code = (c)->code;                                                            \
        nf->proto = (np);                                                                \
        nf->pc = nullptr;                                                                \
        nf->entry = false;                                                               \
        frame = fr = nf;                                                                 \
        ++depth;                                                                         \
        LOAD_FRAME();                                                                    \
        pc = code0;                                                                      \
        BIND;                                                                            \
        NEXT();                                                                          \
    } while (0)
// Frame fr returns r: to the C++ caller of an entry frame, else into the
// calling frame's callee register.
#define RETURN_VALUE(r)                 \
    do {                                \
        if (fr->entry) return (r);      \
        Frame* done = fr;               \
        fr = fr->prev;                  \
        framePool->pop();               \
        frame = fr;                     \
        --depth;                        \
        done->base[-1] = (r);           \
        LOAD_FRAME();                   \
        pc = fr->pc;                    \
        NEXT();                         \
    } while (0)

    // A fiber resumed: every try of its stack is this loop's.
    size_t handlerMark = top ? 0 : framePool->handlers.size();
    // A caught script exception ends the try block, so the outer loop exists to enter it again:
    // the handler code below sets fr, pc and R and continues here. Instructions themselves stay
    // inside the try and do not pass this line.
    for (;;) {
    try {
        NEXT();

    op_hook: {
        size_t at = size_t(ip - code0);
        int ln = P->lines[at];
        // The event is sent when a statement begins on a line other than the frame's last one, so
        // several statements on one line give one event. The hooks flag is tested again because
        // disp is refreshed only after certain calls and may still be the hooked table.
        if (at < P->stmtStart.size() && P->stmtStart[at] && ln != fr->line && debugHooksActive) {
            fr->line = ln;
            fr->pc = pc;
            fireDebugHook(DebugEvent::Line, Value::undefined());
            AFTER_CALL();
        }
        // The jump goes through kDispatch and not disp: disp may still be kHooked, which would
        // lead straight back to op_hook.
        goto *kDispatch[uint8_t(ins)];
    }

    op_Move: RA = RB; NEXT();
    op_LoadK: RA = P->consts[size_t(argBx(ins))]; NEXT();
    op_LoadI: RA = Value::integer(argSBx(ins)); NEXT();
    op_LoadNull: RA = Value::null(); NEXT();
    op_LoadUndef: RA = Value::undefined(); NEXT();
    op_LoadTrue: RA = Value::boolean(true); NEXT();
    op_LoadFalse: RA = Value::boolean(false); NEXT();
    op_This: RA = fr->thisv; NEXT();
    op_Callee: RA = fr->fn ? Value::object(fr->fn) : Value::undefined(); NEXT();
    op_Filelocal: RA = fr->code ? Value::object(fr->code) : Value::undefined(); NEXT();
    op_GetCell: {
        // A register may hold a cell, which closures share, or a plain value; the plain one passes
        // through unchanged, so the instruction works for either.
        Value v = RB;
        RA = isKind(v, ObjKind::Cell) ? static_cast<CellObj*>(O(v))->v : v;
        NEXT();
    }
    op_SetCell: {
        Value& slot = RA;
        if (isKind(slot, ObjKind::Cell)) {
            // The store goes into the cell and leaves the register alone, so closures that hold
            // the same cell see the new value. Replacing the register would cut them off from it.
            static_cast<CellObj*>(O(slot))->v = RB;
            writeBarrier(O(slot), RB);
        } else {
            slot = RB;
        }
        NEXT();
    }
    op_NewCell: {
        SAVE();
        CellObj* cell = alloc<CellObj>();
        cell->v = RB;
        RA = Value::object(cell);
        NEXT();
    }
    op_GetUp: RA = fr->fn->up[size_t(argB(ins))]->v; NEXT();
    op_SetUp: {
        // A is an index into the closure's captured cells here, not a register.
        CellObj* cell = fr->fn->up[size_t(argA(ins))];
        cell->v = RB;
        writeBarrier(cell, RB);
        NEXT();
    }
    op_GetSlot: {
        Code* c = fr->code;
        size_t i = size_t(argBx(ins));
        // Whether a slot is defined is kept apart from its value, so a slot that was set to
        // undefined reads as undefined and does not raise.
        if (UNLIKELY(!c->slotDefined[i])) {
            SAVE();
            raiseKey("XRE1021", {{"object", newString(symName(c->slotNames[i]))}, {"pick", newString(symName(c->slotNames[i]))}});
        }
        RA = c->slots[i];
        NEXT();
    }
    op_SetSlot: {
        Code* c = fr->code;
        size_t i = size_t(argBx(ins));
        c->slots[i] = RA;
        c->slotDefined[i] = 1;
        writeBarrier(c, RA);
        NEXT();
    }
    op_GetGlobal: {
        // The cache holds the value itself, not a place to find it, so it counts only while both
        // the global version and the running code are the same as when it was filled. Anything
        // that changes what a name resolves to has to change version.
        NameCache& nc = P->names[size_t(argBx(ins))];
        if (LIKELY(nc.ver == version && nc.cls == fr->code)) { RA = nc.val; NEXT(); }
        SAVE();
        bool found = false;
        Value v = codeLookup(fr->code, nc.sym, &found);
        if (!found) undefinedName(nc.sym);
        nc.ver = version;
        nc.cls = fr->code;
        nc.val = v;
        RA = v;
        NEXT();
    }
    op_GetMember: {
        NameCache& nc = P->names[size_t(argBx(ins))];
        SAVE();
        Value v;
        Member* m = nullptr;
        // Members of the owning class hide names of the code. The lookup is made each time and the
        // name cache is left alone, as the owner depends on the class context and can differ
        // between runs of the same instruction.
        if (Class* owner = ownerClass(*this, fr)) m = findMember(owner, nc.sym, Value::undefined(), nullptr);
        if (m) {
            v = m->v;
        } else {
            bool found = false;
            v = codeLookup(fr->code, nc.sym, &found);
            if (!found) undefinedName(nc.sym);
        }
        RA = v;
        NEXT();
    }
    op_GetIvar: {
        Class* owner = ownerClass(*this, fr);
        Value self = fr->thisv;
        // The index is counted for the owner class, so it may be used directly only if the
        // instance is of exactly that class and already has that many variables. An instance of a
        // subclass, among others, goes through ivarSlot.
        if (LIKELY(isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner &&
                   size_t(argBx(ins)) < static_cast<Instance*>(O(self))->iv.size())) {
            RA = static_cast<Instance*>(O(self))->iv[size_t(argBx(ins))];
            NEXT();
        }
        SAVE();
        RA = *ivarSlot(self, owner, argBx(ins));
        NEXT();
    }
    op_SetIvar: {
        Class* owner = ownerClass(*this, fr);
        Value self = fr->thisv;
        if (LIKELY(isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == owner &&
                   size_t(argBx(ins)) < static_cast<Instance*>(O(self))->iv.size())) {
            static_cast<Instance*>(O(self))->iv[size_t(argBx(ins))] = RA;
            writeBarrier(O(self), RA);
            NEXT();
        }
        SAVE();
        *ivarSlot(self, owner, argBx(ins)) = RA;
        writeBarrier(O(self), RA);
        NEXT();
    }

// R[A] = R[B] op y: two Ints inline, Int and Float inline, the rest binop.
#define ARITH_BODY(OPC, Y)                                                        \
    {                                                                             \
        Value x = RB, y = Y;                                                      \
        if (LIKELY(x.isInt() && y.isInt())) {                                     \
            Value r = intArith(OPC, x.asInt(), y.asInt());                        \
            if (LIKELY(!r.isUndefined())) { RA = r; NEXT(); }                     \
        } else {                                                                  \
            Value r = floatArith(OPC, x, y);                                      \
            if (!r.isUndefined()) { RA = r; NEXT(); }                             \
        }                                                                         \
        SAVE();                                                                   \
        Value r = binop(OPC, x, y, 0);                                            \
        RA = r;                                                                   \
        AFTER_CALL();                                                             \
        NEXT();                                                                   \
    }
// Undefined from intArith or floatArith means that the inline path gives no result, and binop
// takes over with the untouched operands. x and y are copies, so R[A] may be the same register as
// B or C.
#define ARITH(NAME, OPC) op_##NAME: ARITH_BODY(OPC, RC)
#define ARITHI(NAME, OPC) op_##NAME: ARITH_BODY(OPC, Value::integer(argSC(ins)))
    ARITH(Add, OpAdd) ARITH(Sub, OpSub) ARITH(Cat, OpCat) ARITH(Mul, OpMul) ARITH(Div, OpDiv) ARITH(Mod, OpMod)
    ARITH(BAnd, OpAnd) ARITH(BOr, OpOr) ARITH(BXor, OpXor) ARITH(Shl, OpShl) ARITH(Shr, OpShr) ARITH(UShr, OpUshr)
    ARITH(Eq, OpEq) ARITH(Ne, OpNe) ARITH(Lt, OpLt) ARITH(Gt, OpGt) ARITH(Le, OpLe) ARITH(Ge, OpGe)
    ARITH(Id, OpId) ARITH(Nid, OpNid)
    ARITHI(AddI, OpAdd) ARITHI(SubI, OpSub) ARITHI(MulI, OpMul) ARITHI(ModI, OpMod) ARITHI(BAndI, OpAnd)
    ARITHI(ShlI, OpShl) ARITHI(ShrI, OpShr)
    ARITHI(EqI, OpEq) ARITHI(NeI, OpNe) ARITHI(LtI, OpLt) ARITHI(GtI, OpGt) ARITHI(LeI, OpLe) ARITHI(GeI, OpGe)

// Compare and jump: the next instruction is a Jmp, taken unless the
// comparison's truth is C.
#define TAKE_JUMP_UNLESS(truth)                                       \
    do {                                                              \
        if ((truth) == bool(argC(ins))) {                             \
            ++pc;                                                     \
        } else {                                                      \
            int off = jumpOffset(*pc);                                \
            if (off < 0) STEP();   /* a loop's test: a safe point */  \
            pc += off + 1;                                            \
        }                                                             \
        NEXT();                                                       \
    } while (0)
#define CMPJ_BODY(OPC, Y, INTTEST)                                                \
    {                                                                             \
        Value x = RA, y = Y;                                                      \
        if (LIKELY(x.isInt() && y.isInt())) {                                     \
            int32_t a = x.asInt(), b = y.asInt();                                 \
            TAKE_JUMP_UNLESS(INTTEST);                                            \
        }                                                                         \
        Value r = floatArith(OPC, x, y);                                          \
        if (r.isUndefined()) {                                                    \
            SAVE();                                                               \
            r = binop(OPC, x, y, 0);                                              \
            AFTER_CALL();                                                         \
        }                                                                         \
        TAKE_JUMP_UNLESS(r.truthy());                                             \
    }
    op_JLt: CMPJ_BODY(OpLt, RB, a < b)
    op_JLe: CMPJ_BODY(OpLe, RB, a <= b)
    op_JEq: CMPJ_BODY(OpEq, RB, a == b)
    op_JId: CMPJ_BODY(OpId, RB, a == b)
    op_JLtI: CMPJ_BODY(OpLt, Value::integer(argSB(ins)), a < b)
    op_JLeI: CMPJ_BODY(OpLe, Value::integer(argSB(ins)), a <= b)
    op_JGtI: CMPJ_BODY(OpGt, Value::integer(argSB(ins)), a > b)
    op_JGeI: CMPJ_BODY(OpGe, Value::integer(argSB(ins)), a >= b)
    op_JEqI: CMPJ_BODY(OpEq, Value::integer(argSB(ins)), a == b)
    op_JLtK: CMPJ_BODY(OpLt, P->consts[size_t(argB(ins))], a < b)
    op_JLeK: CMPJ_BODY(OpLe, P->consts[size_t(argB(ins))], a <= b)
    op_JGtK: CMPJ_BODY(OpGt, P->consts[size_t(argB(ins))], a > b)
    op_JGeK: CMPJ_BODY(OpGe, P->consts[size_t(argB(ins))], a >= b)
    op_JEqK: CMPJ_BODY(OpEq, P->consts[size_t(argB(ins))], a == b)
    op_Test: TAKE_JUMP_UNLESS(RA.truthy());
    // Offsets count from the instruction after the jump, since pc has already moved on: a Jmp at
    // index 10 with offset 3 goes to 14. Instructions that read a following Jmp themselves add off
    // + 1 to land in the same place. So JLt with C = 1 on 3 and 5 finds the test true and skips
    // its Jmp; on 5 and 3 it takes it.
    op_Jmp: pc += jumpOffset(ins); NEXT();
    op_Loop:
        // A plain Jmp counts no step, so a loop closed by this instruction relies on it to reach a
        // safe point even when its body makes no calls.
        STEP();
        pc += jumpOffset(ins);
        NEXT();
    op_Not: RA = Value::boolean(!RB.truthy()); NEXT();
    op_Unary: {
        Value a = RB;
        // Negating as unsigned gives a defined result for the smallest Int: -2147483648 wraps to
        // itself, where signed negation would overflow.
        if (a.isInt() && argC(ins) == UNeg) { RA = Value::integer(int32_t(0u - uint32_t(a.asInt()))); NEXT(); }
        SAVE();
        Value r = unary(argC(ins), a);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Index: {
        Value o = RB, i = RC;
        if (o.isObject()) {
            Obj* ob = O(o);
            if (ob->kind == ObjKind::Array && i.isInt()) {
                auto& v = static_cast<ArrObj*>(ob)->v;
                // The cast folds two range tests into one: index -1 becomes 4294967295 and fails
                // the comparison with the size, so negative and too large indexes both go on to
                // indexGet.
                uint32_t k = uint32_t(i.asInt());
                if (k < v.size()) { RA = v[k]; NEXT(); }
            } else if (ob->kind == ObjKind::Map) {
                auto* m = static_cast<MapObj*>(ob);
                Value* p = m->find(i);
                // A key that is not in the map gives the map's default value, and reading it adds
                // no entry.
                RA = p ? *p : m->defaultValue;
                NEXT();
            }
        }
        SAVE();
        Value r = indexGet(o, i);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_SetIndex: {
        Value o = RA, i = RB, x = RC;
        if (o.isObject()) {
            Obj* ob = O(o);
            if (ob->kind == ObjKind::Array && i.isInt()) {
                auto& v = static_cast<ArrObj*>(ob)->v;
                uint32_t k = uint32_t(i.asInt());
                // Only an element that exists is replaced inline. A store at or past the end, or
                // at a negative index, is left to indexSet.
                if (k < v.size()) { v[k] = x; writeBarrier(ob, x); NEXT(); }
            } else if (ob->kind == ObjKind::Map) {
                auto* m = static_cast<MapObj*>(ob);
                // Where update has stored the value, only the value needs a barrier. Otherwise set
                // adds the pair, so the key is new to the map too and gets a barrier of its own,
                // and the line is saved because set may allocate.
                if (!m->update(i, x)) {
                    SAVE();
                    m->set(i, x);
                    writeBarrier(ob, i);
                }
                writeBarrier(ob, x);
                NEXT();
            }
        }
        SAVE();
        indexSet(o, i, x);
        AFTER_CALL();
        NEXT();
    }
    op_NewArray: {
        SAVE();
        ArrObj* a = alloc<ArrObj>();
        // The elements are read from their registers after the allocation, so the frame still
        // holds them while it runs.
        a->v.assign(&RB, &RB + argC(ins));
        RA = Value::object(a);
        NEXT();
    }
    op_NewMap: {
        SAVE();
        MapObj* m = alloc<MapObj>();
        Value mv = Value::object(m);
        Value* kv = &RB;
        int n = argC(ins);
        // The map goes into its register before it is filled, so the frame holds it while set
        // runs.
        RA = mv;   // the pairs lie above A, so they stay
        for (int i = 0; i < n; ++i) m->set(kv[2 * i], kv[2 * i + 1]);
        NEXT();
    }
    op_NewValues: {
        SAVE();
        Value v = newValues(std::vector<Value>(&RB, &RB + argC(ins)));
        RA = v;
        NEXT();
    }
    op_Closure: {
        SAVE();
        const Proto::Nested& f = P->funs[size_t(argBx(ins))];
        // A name register of 0 or more means the name is worked out at run time and converted
        // here; that may run script code, hence the AFTER_CALL below.
        Value c = makeClosure(f.fun, f.nameReg >= 0 ? toS(R[f.nameReg]) : f.name);
        RA = c;
        AFTER_CALL();
        NEXT();
    }
    op_ArrayPush: {
        SAVE();
        ArrObj* a = A(RA);
        // The growth is checked before the insert, so a refused push leaves the array as it was.
        checkGrowth(a->v.size(), size_t(argC(ins)), false);
        a->v.insert(a->v.end(), &RB, &RB + argC(ins));
        // Several values may have come in at once, so the barrier is given the array as a whole
        // and not one call for each value. op_MapPut does the same.
        writeBarrier(a);
        NEXT();
    }
    op_MapPut: {
        SAVE();
        MapObj* m = M(RA);
        Value* kv = &RB;
        // C counts pairs, not registers: with C = 3, six registers are read from B on, each key
        // followed by its value.
        for (int i = 0; i < argC(ins); ++i) m->set(kv[2 * i], kv[2 * i + 1]);
        writeBarrier(m);
        NEXT();
    }
    op_IfMissing:
        // kNotGiven marks a parameter for which no argument came, compared bit for bit. If it is
        // there, the Jmp that follows is skipped and the code after it runs; if not, the jump is
        // taken.
        if (RA.bits == kNotGiven.bits) ++pc;
        else pc += jumpOffset(*pc) + 1;
        NEXT();
    op_SetIvarOf: {
        SAVE();
        *ivarSlot(fr->thisv, fr->fn->owner, argBx(ins)) = RA;
        // The receiver may be a value that is not an object, which has no header for the barrier
        // to work on, so it is tested first.
        if (fr->thisv.isObject()) writeBarrier(O(fr->thisv), RA);
        NEXT();
    }
    op_ClassNew: {
        SAVE();
        const Proto::Nested& k = P->classes[size_t(argBx(ins))];
        classNew(k.cls, k.nameReg >= 0 ? toS(R[k.nameReg]) : k.name, &RA);
        AFTER_CALL();
        NEXT();
    }
    op_ClassMember: {
        // The second word is taken before SAVE, so that the saved pc points at the next
        // instruction and not at this operand. The other two-word instructions keep the same
        // order.
        Instr ext = *pc++;
        SAVE();
        defineMember(classCtx, P->names[ext].sym, RA, R[argA(ins) + 1], Vis(argB(ins)), true);
        NEXT();
    }
    op_ClassEnd: classEnd(&RA); NEXT();

    op_Call: {
        Value f = RA;
        int n = argB(ins);
        if (f.isObject() && O(f)->kind == ObjKind::Closure) {
            Closure* c = static_cast<Closure*>(O(f));
            FunDef* d = c->def;
            // With as many arguments as the function simply takes, they already lie where the
            // callee's first registers will be, so nothing is copied or bound. While debug hooks
            // are on, the loop leaves calls to VM::call.
            if (d->simpleArity == n && LIKELY(!debugHooksActive)) {
                // A function without a proto is handed to protoFor, unless that was tried before
                // without success: compileTried then gives null at once, so the attempt is not
                // repeated on each call.
                Proto* np = d->proto ? d->proto.get() : d->compileTried ? nullptr : protoFor(d, c->code);
                if (np) {
                    // A method called by plain call runs on the caller's own receiver; any other
                    // closure keeps the one it was made with.
                    Value thisv = d->kind == FunKind::Method ? fr->thisv : c->thisv;
                    PUSH_FRAME(c, np, thisv, n);
                }
            }
        }
        if (f.isObject() && O(f)->kind == ObjKind::Closure && n <= ArgCopy::kMax && LIKELY(!debugHooksActive)) {
            // Any other closure binds its arguments on the way in.
            SAVE();
            Closure* c = static_cast<Closure*>(O(f));
            Proto* np = protoOf(c);
            Value thisv = c->def->kind == FunKind::Method ? fr->thisv : c->thisv;
            // The copy is needed because PUSH_BOUND clears the callee's registers from the first
            // one, and those are the very registers the arguments lie in.
            ArgCopy args(&RA + 1, n);
            PUSH_BOUND(c, np, thisv, args.data(), n, nullptr, 0);
        }
        SAVE();
        // What is left for VM::call: callees that are not closures, calls with more than 32
        // arguments, and calls made while debug hooks are on.
        Value r = call(f, fr->thisv, &RA + 1, n);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Send: {
        Instr ext = *pc++;
        NameCache& nc = P->names[ext & kExtIndex];
        // The top bit of the second word marks a quiet send; the name's index is masked out of the
        // same word.
        bool quiet = ext >> 31;
        Value obj = RA;
        int n = argB(ins);
        if (quiet && obj.isNull()) { RA = Value::undefined(); NEXT(); }
        Class* cls = isKind(obj, ObjKind::Instance) ? static_cast<Instance*>(O(obj))->cls : classOf(obj);
        // A cached target counts for one class and one version, as in op_GetGlobal. It is used
        // directly only if it is a closure of matching arity; anything else goes through
        // sendTarget, which gets the same cache entry.
        if (LIKELY(nc.cls == cls && nc.ver == version) && nc.val.isObject() && O(nc.val)->kind == ObjKind::Closure) {
            Closure* c = static_cast<Closure*>(O(nc.val));
            FunDef* d = c->def;
            if (d->simpleArity == n && LIKELY(!debugHooksActive)) {
                Proto* np = d->proto ? d->proto.get() : d->compileTried ? nullptr : protoFor(d, c->code);
                if (np) {
                    Value thisv = d->kind == FunKind::Method ? obj : c->thisv;
                    PUSH_FRAME(c, np, thisv, n);
                }
            }
        }
        SAVE();
        bool missing;
        Value f = sendTarget(obj, nc.sym, Value::undefined(), quiet, &nc, &missing);
        // A quiet send that finds no target gives undefined and makes no call.
        if (missing) { RA = Value::undefined(); NEXT(); }
        if (f.isObject() && O(f)->kind == ObjKind::Closure && n <= ArgCopy::kMax && LIKELY(!debugHooksActive)) {
            // A closure: called by the loop itself.
            Closure* c = static_cast<Closure*>(O(f));
            Proto* np = protoOf(c);
            // Unlike op_Call, a method gets the object the message was sent to, not the caller's
            // receiver.
            Value thisv = c->def->kind == FunKind::Method ? obj : c->thisv;
            ArgCopy args(&RA + 1, n);
            PUSH_BOUND(c, np, thisv, args.data(), n, nullptr, 0);
        }
        Value r = f.isObject() && O(f)->kind == ObjKind::Native ? callNative(static_cast<NativeFun*>(O(f)), obj, &RA + 1, n, nullptr, 0)
                                                                 : call(f, obj, &RA + 1, n);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Fetch: {
        Instr ext = *pc++;
        SAVE();
        Value r = fetch(RB, P->names[ext].sym, Value::undefined(), argC(ins) != 0, fr->line);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Range: {
        SAVE();
        Value r = makeRange(RB, R[argB(ins) + 1], argC(ins));
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Is: {
        SAVE();
        RA = Value::boolean(isInstance(RB, RC));
        NEXT();
    }
    op_In: {
        SAVE();
        // The operands change places: B is the value looked for and C is what is searched.
        bool r = contains(RC, RB);
        RA = Value::boolean(r);
        AFTER_CALL();
        NEXT();
    }
    op_CompoundOp: {
        Value cur = RA, b = RB;
        // Only two Ints are done inline here; floats and the rest, and Int cases for which
        // intArith gives no result, go to compoundValue with the operator number in C.
        if (LIKELY(cur.isInt() && b.isInt())) {
            Value r = intArith(argC(ins), cur.asInt(), b.asInt());
            if (LIKELY(!r.isUndefined())) { RA = r; NEXT(); }
        }
        SAVE();
        Value r = compoundValue(argC(ins), cur, b, fr->line);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
// R[A] op= y for + and -: Ints inline, the rest as compound assignment.
#define ADD_TO(OPC, Y)                                                            \
    {                                                                             \
        Value cur = RA, b = Y;                                                    \
        if (LIKELY(cur.isInt() && b.isInt())) { RA = intArith(OPC, cur.asInt(), b.asInt()); NEXT(); } \
        if (cur.isNumber() && b.isNumber()) { RA = floatArith(OPC, cur, b); NEXT(); } \
        SAVE();                                                                   \
        Value r = compoundValue(OPC, cur, b, fr->line);                           \
        RA = r;                                                                   \
        AFTER_CALL();                                                             \
        NEXT();                                                                   \
    }
    // ADD_TO stores the inline result without the test for undefined that ARITH_BODY makes, so
    // intArith must give a value for any two Ints under + and -, and floatArith for any two
    // numbers.
    op_AddTo: ADD_TO(OpAdd, RB)
    op_SubTo: ADD_TO(OpSub, RB)
    op_AddToI: ADD_TO(OpAdd, Value::integer(argSB(ins)))
    op_SubToI: ADD_TO(OpSub, Value::integer(argSB(ins)))
    op_Inc: {
        Value cur = RA;
        bool up = argC(ins) == 0;
        // Going down is an addition of -1, so both directions share the Int overflow rule of
        // intArith.
        if (LIKELY(cur.isInt())) { RA = intArith(OpAdd, cur.asInt(), up ? 1 : -1); NEXT(); }
        if (cur.isFloat()) { RA = Value::floating(cur.asFloat() + (up ? 1.0f : -1.0f)); NEXT(); }
        SAVE();
        // Any other value is sent op_inc or op_dec, and what that returns replaces the value in
        // the register.
        Value r = send(cur, intern(up ? "op_inc" : "op_dec"), nullptr, 0);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_Spread: {
        SAVE();
        spreadValues(*this, &RA, size_t(argB(ins)), size_t(argC(ins)));
        NEXT();
    }
    op_Yield: {
        SAVE();
        FiberObj* f = curFiber;
        if (!f || f->state != FiberState::Running) raiseKey("XRE1012");
        // A fiber can be suspended only from the loop that was entered with its bottom frame. If a
        // native function was called in between and entered a loop of its own, entry is a
        // different frame, and the native's C++ frames could not be set aside.
        if (f->bottom != entry || framePool != f->frames) raiseMsg(cYieldError, "yield across a native function call");
        f->transfer = newValues(std::vector<Value>(&RA, &RA + argB(ins)));
        // Suspended: the resumer goes on; a resume writes R[A] and goes on
        // from the next instruction.
        f->savedFrame = fr;
        // The frame, sp and depth are what the resumer needs to enter the loop again with this
        // frame as top; the pc was stored by SAVE. The frame records themselves stay in the
        // fiber's pool.
        f->savedSp = sp;
        f->savedDepth = depth;
        f->state = FiberState::Suspended;
        // Its registers changed while it ran: the collector looks at the
        // fiber again.
        writeBarrier(f);
        // This undefined is not the yielded result: the yielded values were put in transfer.
        return Value::undefined();
    }
    op_Throw: {
        SAVE();
        Value v = RA;
        // A thrown value that is not an instance of an exception class is wrapped in a runtime
        // error with its text as the message; a value that is not truthy gives the message "null".
        if (!(isKind(v, ObjKind::Instance) && inherits(static_cast<Instance*>(O(v))->cls, cException)))
            v = makeException(cRuntimeError, v.truthy() ? toS(v) : "null");
        raise(v);
    }
    op_CallX: {
        SAVE();
        const CallShape& sh = P->calls[size_t(argBx(ins))];
        if (!sh.isSend && isKind(RA, ObjKind::Closure) && LIKELY(!debugHooksActive)) {
            // A closure: called by the loop itself, like any other.
            ShapedArgs sa;
            // Gathering only reads the registers, so when the arguments do not fit, callShaped can
            // start over from the same ones.
            forShapedArgs(*this, sh, &RA, [&](Value v) {
                if (sa.n < ShapedArgs::kMax) sa.v[sa.n++] = v;
                else sa.fits = false;
            }, [&](NamedV nv) {
                if (sa.nn < ShapedArgs::kMax) sa.named[sa.nn++] = nv;
                else sa.fits = false;
            });
            if (sa.fits) {
                Closure* c = static_cast<Closure*>(O(RA));
                Proto* np = protoOf(c);
                Value thisv = c->def->kind == FunKind::Method ? fr->thisv : c->thisv;
                PUSH_BOUND(c, np, thisv, sa.v, sa.n, sa.named, sa.nn);
            }
        }
        Value r = callShaped(sh, &RA, P->names);
        // callShaped left its arguments above the frame; this drops them.
        sp = R + P->nregs;
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_FetchX: {
        Instr ext = *pc++;
        SAVE();
        // The registers from B have fixed places: the object, a computed name, a key. The flags in
        // the second word tell which of the last two are in use, so an unused one is not read.
        Value* b = &RB;
        uint32_t sym = ext & kExtComputed ? intern(toS(b[1])) : P->names[ext & kExtIndex].sym;
        Value r = fetch(b[0], sym, ext & kExtKey ? b[2] : Value::undefined(), ext & kExtQuiet, fr->line);
        RA = r;
        AFTER_CALL();
        NEXT();
    }
    op_DefMember: {
        Instr ext = *pc++;
        SAVE();
        Value* a = &RA;
        uint32_t sym = ext & kExtComputed ? intern(toS(a[1])) : P->names[ext & kExtIndex].sym;
        Value key = ext & kExtKey ? a[2] : Value::undefined();
        // The test comes before the cast below it; a target that is not a class is reported with
        // its class name and the member's name.
        if (!isKind(a[0], ObjKind::Class)) raiseKey("XRE1015", {{"object", newString(className(classOf(a[0])) + "::" + symName(sym))}});
        defineMember(static_cast<Class*>(O(a[0])), sym, key, a[3]);
        AFTER_CALL();
        NEXT();
    }
    op_Switch: {
        const SwitchTable& t = P->switches[size_t(argBx(ins))];
        Value cache = fr->code->caches[size_t(t.cache)];
        // The jump table is built on first use. The new map goes to R[A+1] and control goes to the
        // build code, whose SwitchAdd instructions fill it and then publish it in the cache.
        if (UNLIKELY(!isKind(cache, ObjKind::Map))) {
            SAVE();
            R[argA(ins) + 1] = newMap();
            pc = code0 + t.build;
            NEXT();
        }
        // The map gives a case number, which indexes the jump targets: a hit of 2 goes to
        // cases[2]. No hit goes to otherwise, and so does a negative number, which is huge once
        // cast to size_t.
        Value* hit = M(cache)->find(RA);
        // The case numbers come from SwitchAdd; checked all the same, as a
        // table built by byte code is only as sound as its SwitchAdds.
        pc = code0 + (hit && hit->isInt() && size_t(hit->asInt()) < t.cases.size() ? t.cases[size_t(hit->asInt())] : t.otherwise);
        NEXT();
    }
    op_SwitchAdd: {
        const SwitchTable& t = P->switches[*pc++];
        MapObj* m = M(RB);
        // 255 ends the build and so cannot be a case number. Storing the map only now means a
        // build cut short by an exception leaves no half-filled table in the cache.
        if (argC(ins) == 255) {
            fr->code->caches[size_t(t.cache)] = RB;
            writeBarrier(fr->code, RB);
        } else if (!m->find(RA)) {
            // The key is set only if it is new, so of two equal cases the first one wins.
            SAVE();
            m->set(RA, Value::integer(argC(ins)));
        }
        NEXT();
    }
    op_OnceGet: {
        Value slot = fr->code->caches[size_t(argBx(ins))];
        // The value is wrapped in a cell, so one that is itself undefined still counts as
        // computed. Until op_OnceSet has stored the cell, the jump is skipped and the code after
        // it runs.
        if (isKind(slot, ObjKind::Cell)) {
            RA = static_cast<CellObj*>(O(slot))->v;
            pc += jumpOffset(*pc) + 1;
        } else {
            ++pc;
        }
        NEXT();
    }
    op_OnceSet: {
        SAVE();
        CellObj* cell = alloc<CellObj>();
        cell->v = RA;
        fr->code->caches[size_t(argBx(ins))] = Value::object(cell);
        writeBarrier(fr->code, Value::object(cell));
        NEXT();
    }
    op_AssertOn:
        // With debugging off the jump goes past the check, so its operands are not evaluated.
        if (debugEnabled) ++pc;
        else pc += jumpOffset(*pc) + 1;
        NEXT();
    op_AssertFail: {
        Instr text = *pc++;
        SAVE();
        // Indexed by operator number, so the order must follow the numbering. With C = 12 and the
        // operands 1 and 2 the message gets " : ![1 == 2]"; C = 255 means there is no comparison
        // to show.
        static const char* opText[] = {"+", "-", "~", "*", "/", "%", "&", "|", "^", "<<", ">>", ">>>", "==", "!=", "<", ">", "<=", ">=", "===", "!=="};
        Value* a = &RA;
        std::string msg = fr->code->assertTexts[text];
        if (argC(ins) != 255) msg += " : ![" + toS(a[0]) + " " + opText[argC(ins)] + " " + toS(a[1]) + "]";
        msg += " : ";
        if (argB(ins)) msg += toS(a[2]);
        raiseMsg(cAssertionFailed, msg);
    }
    op_TryBegin: {
        int off = int32_t(*pc++);
        // The offset counts from after the offset word, as pc has already passed it. The class
        // context is kept because the exception may come out of code that has changed it.
        framePool->handlers.push_back(Handler{fr, pc + off, classCtx, uint8_t(argA(ins)), argB(ins) != 0});
        NEXT();
    }
    // Code that leaves a try in the normal way must pass here before its frame returns; otherwise
    // the handler would stay on top and name a frame that is gone.
    op_TryEnd: framePool->handlers.pop_back(); NEXT();
    op_Rethrow:
        // The frame keeps the line where the exception was raised.
        fr->pc = pc;
        // With B set, the value goes back on its way directly, without passing through raise
        // again.
        if (argB(ins)) {
            thrown = RA;
            throw ScriptThrow{};
        }
        raise(RA);
    op_IterPrep: {
        SAVE();
        iterPrep(&RA);
        AFTER_CALL();
        NEXT();
    }
    op_IterNext: {
        Value* st = &RA;
        Value* out = &RB;
        int np = argC(ins);
        // The registers from A hold the loop's state: the source in st[0], its kind in st[2], the
        // position in st[3] and, for a range, the number of elements left in st[4]. A Jmp follows:
        // it is skipped when there is an element and taken when there is none.
        int32_t kind = st[2].asInt();
        if (LIKELY(kind == kIterArray)) {
            auto& v = A(st[0])->v;
            uint32_t i = uint32_t(st[3].asInt());
            // The size is read on each pass, so elements added during the loop are visited too,
            // and an array that shrinks ends it early without reading past its end.
            if (i < v.size()) {
                st[3] = Value::integer(int32_t(i + 1));
                if (np > 0) {
                    out[0] = v[i];
                    for (int k = 1; k < np; ++k) out[k] = Value::undefined();
                }
                ++pc;
                NEXT();
            }
        } else if (kind == kIterRange) {
            // The end is found by counting what is left, not by comparing with the last value. A
            // range of 2147483646 and 2147483647 starts with 2 left, gives both and stops; the
            // position then wraps, through unsigned arithmetic, but is not used again.
            uint32_t left = uint32_t(st[4].asInt());
            if (left > 0) {
                int32_t i = st[3].asInt();
                st[3] = Value::integer(int32_t(uint32_t(i) + 1));
                st[4] = Value::integer(int32_t(left - 1));
                if (np > 0) {
                    out[0] = Value::integer(i);
                    for (int k = 1; k < np; ++k) out[k] = Value::undefined();
                }
                ++pc;
                NEXT();
            }
        } else {
            SAVE();
            bool more = iterNext(st, out, np);
            AFTER_CALL();
            if (more) { ++pc; NEXT(); }
        }
        pc += jumpOffset(*pc) + 1;
        NEXT();
    }
    op_IterBreak: {
        SAVE();
        iterBreak(&RA);
        AFTER_CALL();
        NEXT();
    }
    op_IterCatch: {
        // Only pc is stored, so the frame keeps the line at which the exception was raised, as in
        // op_Rethrow.
        fr->pc = pc;
        bool took = iterCatch(&RA, RB);
        AFTER_CALL();
        // If iterCatch took the exception, the jump is followed; otherwise it is skipped and the
        // code after it goes on.
        if (took) pc += jumpOffset(*pc) + 1;
        else ++pc;
        NEXT();
    }
    op_Return: {
        int n = argB(ins);
        // One value is returned as it is, and only two or more are wrapped in a Values object. The
        // empty Value is replaced just below.
        Value r = n == 0 ? Value::undefined() : n == 1 ? RA : Value();
        if (n > 1) {
            SAVE();
            r = newValues(std::vector<Value>(&RA, &RA + n));
        }
        fr->line = P->lines[size_t(ip - code0)];
        // The result goes through the base of the record just popped, so no frame may be pushed in
        // between. LOAD_FRAME then brings sp back to the end of the caller's registers, which
        // drops the callee's.
        RETURN_VALUE(r);
    }
    } catch (ScriptThrow&) {
    } catch (std::bad_alloc&) {
        // The interpreter's own memory ran out: the script error.
        try {
            // The call raises the script error, and its throw is caught at once, so a C++
            // allocation failure joins the same unwinding below as any script exception.
            outOfMemory();
        } catch (ScriptThrow&) {
        }
    } catch (...) {
        // A fiber being ended unwinds through here: only the records go.
        while (fr != entry) {
            // No backtrace is written and no script handler is run; the depth count, pool and
            // handler stack go back to what they were at entry, and the exception travels on
            // through the C++ callers.
            fr = fr->prev;
            --depth;
        }
        framePool->used = poolMark;
        framePool->settle();
        framePool->handlers.resize(handlerMark);
        frame = entry;
        throw;
    }
    // A script exception (VM::thrown) is on its way: to the innermost try of
    // this loop's frames, else out of the entry frame. Each frame it leaves
    // adds its backtrace line; the entry frame's caller adds the entry's.
    FramePool& fp = *framePool;
    // Handlers below the mark belong to loops further out on the C++ stack and must not be used
    // here; the exception reaches them through the throw at the end.
    if (fp.handlers.size() > handlerMark) {
        Handler h = fp.handlers.back();
        // The handler goes before its code runs, so an exception raised inside the catch block
        // finds the next try outward and not the same one again.
        fp.handlers.pop_back();
        // If a try in one function calls a second, which calls a third that raises, the third and
        // second are traced and popped, depth falls by 2, and fr is the first again.
        while (fr != h.frame) {
            traceFrame(fr->fn, fr->line);
            fr = fr->prev;
            fp.pop();
            --depth;
        }
        frame = fr;
        classCtx = h.classCtx;
        LOAD_FRAME();
        if (h.noteLine) traceFrame(fr->fn, fr->line);
        // Written after LOAD_FRAME, since R pointed at the registers of the frame that raised
        // until then.
        R[h.reg] = thrown;
        pc = h.target;
        AFTER_CALL();
        continue;
    }
    while (fr != entry) {
        traceFrame(fr->fn, fr->line);
        fr = fr->prev;
        fp.pop();
        --depth;
    }
    // VM::thrown still holds the value, so the throw itself carries nothing. frame is set to the
    // entry frame so that the C++ caller finds the state it had when it entered the loop.
    frame = entry;
    throw ScriptThrow{};
    }
#undef SAVE
#undef NEXT
#undef AFTER_CALL
#undef RA
#undef RB
#undef RC
#undef STEP
#undef LOAD_FRAME
#undef PUSH_FRAME
#undef PUSH_BOUND
#undef ENTER_FRAME
#undef RETURN_VALUE
}

}  // namespace xtal::detail
