// compile.cpp - the compiler from a function's syntax tree to the register
// machine's code (bytecode.h): expressions into registers, statements into
// jumps, with constants, name caches and nested functions in the proto.
// Registers: the parser's local slots first, then temporaries allocated as a
// stack above them, so every register above a call's arguments is free.
#include "vm.h"

#include <algorithm>

namespace xtal::detail {

namespace {

// Thrown from any depth of the recursive compilation and caught in protoFor, which then drops the
// half-built proto. It also covers targets and nodes that have no case here.
struct TooLarge {};   // the function needs more registers or jump room than instructions can name

// Compiles one function body into one Proto. The methods that take registers save freeReg and put
// it back when their temporaries are dead, so registers behave as a stack. Nested functions are
// only recorded here; each gets a compilation of its own.
struct Compiler {
    VM& vm;
    FunDef* def;
    Proto* p;
    Code* code;
    // The next unused register. Everything below it is a local or a live temporary, and code that
    // needs a temporary to survive must keep freeReg above it.
    int freeReg;
    // The source line that emit notes for each instruction; expr and stmt set it and put it back.
    int line;

    struct Loop {
        std::vector<size_t> breaks;      // Jmp instructions to patch to the loop's end
        std::vector<size_t> continues;   // ... to its continue point
    };
    // The loops open around the code being compiled, innermost last. Break and continue jumps are
    // collected here because their targets are not known until the body has been emitted.
    std::vector<Loop> loops;

    // The tries around the code being compiled, innermost last: how many
    // handlers are active for it (TryEnd each on a jump out) and the
    // finally to run on the way out, and how many loops were open at the
    // try (a break of an outer loop leaves it).
    struct Try {
        int handlers;
        Node* finally;
        size_t loopsOutside;
        Node* block = nullptr;   // a block statement: leaving it breaks its iterator
        // The first register of the block statement's iterator state, which leaveTries hands to
        // IterBreak.
        int blockState = 0;
    };
    std::vector<Try> tries;

    // The parser's locals take registers 0 to nlocals - 1, so the first temporary is nlocals. A
    // function with too many locals is refused before any code is emitted.
    Compiler(VM& v, FunDef* d, Proto* pr, Code* c) : vm(v), def(d), p(pr), code(c), freeReg(d->nlocals), line(d->line) {
        if (freeReg > kMaxRegisters) throw TooLarge{};
        p->nregs = freeReg;
        p->line = d->line;
    }

    // code and lines grow together, so the same index finds an instruction and its line; extension
    // words go through here too for that reason. The returned index is what the patch functions
    // take.
    size_t emit(Instr i) {
        p->code.push_back(i);
        p->lines.push_back(line);
        return p->code.size() - 1;
    }
    size_t emitABC(Op op, int a, int b, int c) { return emit(encodeABC(op, a, b, c)); }
    // The wide operand has 16 bits: 65535 is the last index that fits, and a larger or negative
    // one gives up on the function instead of being cut short.
    size_t emitABx(Op op, int a, int bx) {
        if (bx < 0 || bx > 0xFFFF) throw TooLarge{};
        return emit(encodeABx(op, a, bx));
    }
    size_t here() const { return p->code.size(); }
    size_t emitJump(Op op = Op::Jmp) { return emit(encodeJump(op, 0)); }
    // Offsets count from the instruction after the jump: a jump at 10 to target 15 gets 4, and one
    // at 10 back to 5 gets -6. The opcode already there is kept, so this serves Jmp and Loop
    // alike. The offset must fit in 24 signed bits.
    void patch(size_t at, size_t target) {
        long off = long(target) - long(at) - 1;
        if (off < -(1L << 23) || off >= (1L << 23)) throw TooLarge{};
        p->code[at] = encodeJump(opOf(p->code[at]), int(off));
    }
    void patchHere(size_t at) { patch(at, here()); }
    void loopBack(size_t target) { patch(emitJump(Op::Loop), target); }

    // nregs keeps the highest use seen, since freeReg falls again when temporaries are released
    // but the frame must hold them all.
    int alloc() {
        if (freeReg >= kMaxRegisters) throw TooLarge{};
        int r = freeReg++;
        p->nregs = std::max(p->nregs, freeReg);
        return r;
    }
    // The registers are consecutive because alloc hands them out in order; many instructions take
    // just the first one and a count.
    int allocN(int n) {
        int r = freeReg;
        for (int i = 0; i < n; ++i) alloc();
        return r;
    }

    // Equal bits share one entry, and the comparison is of the raw representation, not the
    // language's own equality. The search is linear in the number of constants.
    int constant(Value v) {
        for (size_t i = 0; i < p->consts.size(); ++i)
            if (p->consts[i].bits == v.bits) return int(i);
        p->consts.push_back(v);
        return int(p->consts.size() - 1);
    }
    // Makes a new entry at every call, even for a symbol seen before, so each place in the code
    // has a cache of its own.
    int nameCache(uint32_t sym) {
        NameCache c;
        c.sym = sym;
        p->names.push_back(c);
        return int(p->names.size() - 1);
    }

    // --- expressions --------------------------------------------------------
    static bool isPlainLocal(Node* n) {
        // An uncaptured local's value lies in its register. A captured one's register holds a
        // cell, so it must go through GetCell and SetCell.
        return n->k == NodeKind::Local && !n->var->captured;
    }
    static int localSlot(Node* n) { return n->var->slot; }
    // The default range is what fits in a signed 8-bit operand. Callers store it with & 0xFF, so
    // -1 is written as 255.
    static bool smallInt(Node* n, int lo = -128, int hi = 127) {
        return n->k == NodeKind::Lit && n->v.isInt() && n->v.asInt() >= lo && n->v.asInt() <= hi;
    }

    // A register holding n's value: a plain local's own, else a new temporary.
    int operand(Node* n) {
        // The result may be the variable's own register, so a caller must not use it as scratch
        // space. A temporary made here stays taken until the caller restores freeReg.
        if (isPlainLocal(n)) return localSlot(n);
        int r = alloc();
        expr(n, r);
        return r;
    }

    void loadValue(Value v, int dst) {
        // Ints of 16 signed bits travel in the instruction: -1 becomes 65535 in the operand, while
        // 32768 is out of range and goes to the constants.
        if (v.isInt() && v.asInt() >= -32768 && v.asInt() <= 32767) { emitABx(Op::LoadI, dst, int(uint16_t(int16_t(v.asInt())))); return; }
        if (v.isNull()) { emitABC(Op::LoadNull, dst, 0, 0); return; }
        if (v.isUndefined()) { emitABC(Op::LoadUndef, dst, 0, 0); return; }
        if (v.isBool()) { emitABC(v.asBool() ? Op::LoadTrue : Op::LoadFalse, dst, 0, 0); return; }
        emitABx(Op::LoadK, dst, constant(v));
    }

    // Relies on the binary opcodes following Op::Add in the same order as the parser's operator
    // numbers. An operator inserted in one enumeration must be inserted at the same place in the
    // other.
    static Op binaryOp(int op) { return Op(int(Op::Add) + op); }
    // The Int-immediate form of op, or Count when there is none.
    static Op immediateOp(int op) {
        // Count serves as the mark for "no such form". The literal is looked for on the right side
        // only, so 1 + x takes the register form.
        switch (op) {
        case OpAdd: return Op::AddI;
        case OpSub: return Op::SubI;
        case OpMul: return Op::MulI;
        case OpMod: return Op::ModI;
        case OpAnd: return Op::BAndI;
        case OpShl: return Op::ShlI;
        case OpShr: return Op::ShrI;
        case OpEq: return Op::EqI;
        case OpNe: return Op::NeI;
        case OpLt: return Op::LtI;
        case OpGt: return Op::GtI;
        case OpLe: return Op::LeI;
        case OpGe: return Op::GeI;
        default: return Op::Count;
        }
    }
    static bool isBinary(Node* n) {
        return n->k == NodeKind::Binary;
    }

    // dst is written by the last instruction alone, after both operands have been read, so it may
    // be the register of one of them: x = x + 1 becomes a single AddI on x's slot.
    void binary(Node* n, int dst) {
        int save = freeReg;
        Op imm = immediateOp(n->op);
        if (imm != Op::Count && smallInt(n->b)) {
            int ra = operand(n->a);
            emitABC(imm, dst, ra, n->b->v.asInt() & 0xFF);
        } else {
            int ra = operand(n->a);
            int rb = operand(n->b);
            emitABC(binaryOp(n->op), dst, ra, rb);
        }
        freeReg = save;
    }

    // Arguments of a call in consecutive registers from `first`: false when
    // they are not plain positional ones.
    static bool plainArgs(Node* n) {
        // Spread and named arguments need a CallShape, so they go to callX. So does a call with
        // 201 arguments, and callX then throws TooLarge.
        if (!n->list2.empty()) return false;
        for (Node* a : n->list) if (a->k == NodeKind::Spread) return false;
        return n->list.size() <= 200;
    }
    // Argument i must end in first + i. The register is taken before its expression is compiled,
    // so the temporaries of a later argument cannot land on an earlier one.
    void args(Node* n, int first) {
        for (size_t i = 0; i < n->list.size(); ++i) {
            int r = first + int(i);
            if (r >= freeReg) alloc();
            expr(n->list[i], r);
        }
    }

    // The callee and its arguments lie side by side and the result replaces the callee. With
    // freeReg at 5, f(1, 2) puts f in 5, the arguments in 6 and 7, emits Call 5 with count 2, and
    // moves register 5 to dst.
    void call(Node* n, int dst) {
        int save = freeReg;
        int f = alloc();
        expr(n->a, f);
        args(n, f + 1);
        line = n->line;
        emitABC(Op::Call, f, int(n->list.size()), 0);
        if (dst != f) emitABC(Op::Move, dst, f, 0);
        freeReg = save;
    }

    // Same layout as call, with the receiver in place of the callee.
    void send(Node* n, int dst, uint32_t sym, bool quiet) {
        int save = freeReg;
        int o = alloc();
        expr(n->a, o);
        args(n, o + 1);
        line = n->line;
        emitABC(Op::Send, o, int(n->list.size()), 0);
        // The second word of the Send: the name cache's index, with the top bit set for a quiet
        // send. It must directly follow the instruction it belongs to.
        emit(Instr(nameCache(sym)) | (quiet ? 0x80000000u : 0u));
        if (dst != o) emitABC(Op::Move, dst, o, 0);
        freeReg = save;
    }

    // The ext word of a send, fetch or member definition: its name cache
    // (the static name; a computed one is in a register) and flags.
    Instr nameExt(Node* n, bool quiet) {
        // The index and the flags share one word, so the flag bits must stay clear of any index.
        Instr ext = Instr(nameCache(uint32_t(n->i)));
        if (quiet) ext |= kExtQuiet;
        if (n->b) ext |= kExtComputed;
        if (n->c) ext |= kExtKey;
        return ext;
    }

    // A call or send with spread or named arguments, a computed name or a
    // secondary key.
    void callX(Node* n, int dst, bool isSend) {
        // Registers from a: the receiver or callee, for a send the name and the key, then
        // positional values, then named ones. What each register means is told by the CallShape,
        // not by the instruction.
        int save = freeReg;
        int a = alloc();
        expr(n->a, a);
        CallShape sh;
        sh.isSend = isSend;
        if (isSend) {
            // Both registers are taken even if one goes unused, so a send's arguments start at a +
            // 3 whatever its form; placeSend builds the same layout by hand.
            int name = alloc(), key = alloc();
            if (n->b) { sh.computedName = true; expr(n->b, name); }
            if (n->c) { sh.hasKey = true; expr(n->c, key); }
            sh.name = nameCache(uint32_t(n->i));
            sh.quiet = n->flag;
        }
        if (n->list.size() + n->list2.size() > 200) throw TooLarge{};
        for (Node* x : n->list) {
            int r = alloc();
            // A spread argument is compiled as the list behind it and takes one register like any
            // other; the flag in the shape marks it for expansion at run time.
            bool spread = x->k == NodeKind::Spread;
            expr(spread ? x->a : x, r);
            sh.spread.push_back(spread ? 1 : 0);
        }
        for (Node* x : n->list2) {
            int r = alloc();
            expr(x->a, r);
            sh.named.push_back(uint32_t(x->i));
        }
        // Added once the arguments are compiled: a nested callX among them adds its own shape
        // first, so an index taken earlier would name the wrong one.
        p->calls.push_back(std::move(sh));
        line = n->line;
        emitABx(Op::CallX, a, int(p->calls.size() - 1));
        if (dst != a) emitABC(Op::Move, dst, a, 0);
        freeReg = save;
    }

    // A node without a line keeps the line of the code around it. The old line comes back
    // afterwards, so the rest of the enclosing expression is noted at its own line.
    void expr(Node* n, int dst) {
        int saved = line;
        if (n->line) line = n->line;
        exprAt(n, dst);
        line = saved;
    }

    // Emits code that leaves n's value in dst. dst must be a register the caller owns; temporaries
    // are taken above freeReg and released before returning.
    void exprAt(Node* n, int dst) {
        switch (n->k) {
        case NodeKind::Lit: loadValue(n->v, dst); return;
        case NodeKind::This: emitABC(Op::This, dst, 0, 0); return;
        case NodeKind::Callee: emitABC(Op::Callee, dst, 0, 0); return;
        case NodeKind::Filelocal: emitABC(Op::Filelocal, dst, 0, 0); return;
        case NodeKind::Local:
            if (n->var->captured) { emitABC(Op::GetCell, dst, n->var->slot, 0); return; }
            if (dst != n->var->slot) emitABC(Op::Move, dst, n->var->slot, 0);
            return;
        case NodeKind::Upval: emitABC(Op::GetUp, dst, n->i, 0); return;
        case NodeKind::Slot: emitABx(Op::GetSlot, dst, n->i); return;
        case NodeKind::Global: emitABx(Op::GetGlobal, dst, nameCache(uint32_t(n->i))); return;
        case NodeKind::ClassMember: emitABx(Op::GetMember, dst, nameCache(uint32_t(n->i))); return;
        case NodeKind::Ivar: emitABx(Op::GetIvar, dst, n->i); return;
        case NodeKind::Binary: binary(n, dst); return;
        case NodeKind::And: case NodeKind::Or: {
            // Test steps over the jump after it when the truth of dst equals its last operand. For
            // `and` that operand is 1, so a true left side goes on to b and a false one jumps to
            // the end with its own value as the result; `or` is the mirror image.
            expr(n->a, dst);
            emitABC(Op::Test, dst, 0, n->k == NodeKind::And ? 1 : 0);
            size_t j = emitJump();
            expr(n->b, dst);
            patchHere(j);
            return;
        }
        case NodeKind::Not: {
            int save = freeReg;
            emitABC(Op::Not, dst, operand(n->a), 0);
            freeReg = save;
            return;
        }
        case NodeKind::Unary: {
            int save = freeReg;
            emitABC(Op::Unary, dst, operand(n->a), n->op);
            freeReg = save;
            return;
        }
        case NodeKind::Cond: {
            if (n->flag2) {   // if (v: e): a defines v, b reads it
                stmt(n->a);
                expr(n->b, dst);
                return;
            }
            // The jump is taken when the condition is false, so b follows directly and only one of
            // the two branches writes dst.
            size_t toElse = condJump(n->a, true);
            expr(n->b, dst);
            size_t toEnd = emitJump();
            patchHere(toElse);
            expr(n->c, dst);
            patchHere(toEnd);
            return;
        }
        case NodeKind::Index: {
            int save = freeReg;
            int ro = operand(n->a);
            int ri = operand(n->b);
            emitABC(Op::Index, dst, ro, ri);
            freeReg = save;
            return;
        }
        case NodeKind::ArrayLit: case NodeKind::MapLit: {
            // In chunks, so a long literal needs few registers.
            bool isMap = n->k == NodeKind::MapLit;
            size_t count = n->list.size();
            // A map entry takes two registers, so both limits come to 64 registers a round.
            const size_t chunk = isMap ? 32 : 64;
            int save = freeReg;
            int t = alloc();
            size_t done = 0;
            // The body runs at least once, so an empty literal still emits its NewArray or NewMap
            // with count 0. An array of 150 elements gives NewArray with 64, then ArrayPush with
            // 64 and with 22.
            do {
                size_t k = std::min(chunk, count - done);
                int first = allocN(int(isMap ? 2 * k : k));
                for (size_t i = 0; i < k; ++i) {
                    if (isMap) {
                        expr(n->list[done + i], first + 2 * int(i));
                        expr(n->list2[done + i], first + 2 * int(i) + 1);
                    } else {
                        expr(n->list[done + i], first + int(i));
                    }
                }
                Op op = done == 0 ? (isMap ? Op::NewMap : Op::NewArray) : (isMap ? Op::MapPut : Op::ArrayPush);
                emitABC(op, t, first, int(k));
                done += k;
                // Releases the chunk but keeps t, the collection being filled. It is moved to dst
                // only when complete, so elements that read dst's variable still see the old
                // value.
                freeReg = t + 1;
            } while (done < count);
            emitABC(Op::Move, dst, t, 0);
            freeReg = save;
            return;
        }
        case NodeKind::ValuesLit: {
            int save = freeReg;
            int first = allocN(int(n->list.size()));
            for (size_t i = 0; i < n->list.size(); ++i) expr(n->list[i], first + int(i));
            emitABC(Op::NewValues, dst, first, int(n->list.size()));
            freeReg = save;
            return;
        }
        case NodeKind::CatchExpr: {
            int save = freeReg;
            // e receives the exception. It stays allocated over the whole expression, so nothing
            // compiled for either side can overwrite it before define reads it.
            int e = alloc();
            size_t h = emitTryBegin(e, true);
            expr(n->a, dst);
            emitABC(Op::TryEnd, 0, 0, 0);
            size_t end = emitJump();
            // The handler starts here, after the jump of the normal path. It has no TryEnd: the
            // handler is already off when control arrives by an exception, as in tryStmt.
            patchTry(h, here());
            if (n->d) define(n->d, e);
            expr(n->b, dst);
            patchHere(end);
            freeReg = save;
            return;
        }
        case NodeKind::FunLit: closure(n, dst, ""); return;
        case NodeKind::ClassLit: makeClass(n, dst, ""); return;
        case NodeKind::Call:
            if (!plainArgs(n)) { callX(n, dst, false); return; }
            call(n, dst);
            return;
        case NodeKind::Send:
            if (!plainArgs(n) || n->b || n->c) { callX(n, dst, true); return; }
            send(n, dst, uint32_t(n->i), n->flag);
            return;
        case NodeKind::Fetch: {
            int save = freeReg;
            if (n->b || n->c) {
                // The computed form takes the object, the name and the key in three registers in a
                // row. A register whose expression is absent is left unset, and the flags from
                // nameExt tell which ones count.
                int b = allocN(3);
                expr(n->a, b);
                if (n->b) expr(n->b, b + 1);
                if (n->c) expr(n->c, b + 2);
                emitABC(Op::FetchX, dst, b, 0);
                emit(nameExt(n, n->flag));
            } else {
                int ro = operand(n->a);
                // The plain form carries the quiet flag in the instruction itself, so the word
                // after it is a bare cache index.
                emitABC(Op::Fetch, dst, ro, n->flag ? 1 : 0);
                emit(Instr(nameCache(uint32_t(n->i))));
            }
            freeReg = save;
            return;
        }
        case NodeKind::Once: {
            size_t skip = 0;
            emitABx(Op::OnceGet, dst, n->i);
            // OnceGet decides whether this jump is taken. Taken, it keeps the stored value in dst;
            // stepped over, it lets the expression run and OnceSet store the result for next time.
            skip = emitJump();
            expr(n->a, dst);
            emitABx(Op::OnceSet, dst, n->i);
            patchHere(skip);
            return;
        }
        case NodeKind::ToArray: case NodeKind::ToMap: {
            int save = freeReg;
            int o = alloc();
            expr(n->a, o);
            // The conversion is an ordinary send without arguments to a method with a fixed name,
            // so it uses the same two-word form as send.
            emitABC(Op::Send, o, 0, 0);
            emit(Instr(nameCache(vm.intern(n->k == NodeKind::ToArray ? "op_to_array" : "op_to_map"))));
            if (dst != o) emitABC(Op::Move, dst, o, 0);
            freeReg = save;
            return;
        }
        case NodeKind::Range: {
            int save = freeReg;
            int first = allocN(2);
            expr(n->a, first);
            expr(n->b, first + 1);
            emitABC(Op::Range, dst, first, n->op);
            freeReg = save;
            return;
        }
        case NodeKind::Is: case NodeKind::In: {
            int save = freeReg;
            int ra = operand(n->a);
            int rb = operand(n->b);
            emitABC(n->k == NodeKind::Is ? Op::Is : Op::In, dst, ra, rb);
            // There is no opcode for the negated tests, so the result is inverted in place.
            if (n->flag2) emitABC(Op::Not, dst, dst, 0);
            freeReg = save;
            return;
        }
        case NodeKind::Yield: {
            int save = freeReg;
            int first = allocN(int(n->list.size()));
            for (size_t i = 0; i < n->list.size(); ++i) expr(n->list[i], first + int(i));
            emitABC(Op::Yield, first, int(n->list.size()), 0);
            if (dst != first) emitABC(Op::Move, dst, first, 0);
            freeReg = save;
            return;
        }
        default: break;
        }
        throw TooLarge{};   // no other node is an expression
    }

    // Records the function and emits an instruction that names it by index; the body is not
    // compiled here. nameReg is the register of a name computed at run time, or -1 when name holds
    // it.
    void closure(Node* n, int dst, const std::string& name, int nameReg = -1) {
        Proto::Nested f;
        f.fun = n->fn;
        f.name = name;
        f.nameReg = nameReg;
        p->funs.push_back(std::move(f));
        emitABx(Op::Closure, dst, int(p->funs.size() - 1));
    }
    // class (bases) { members }: the bases, the class with its instance
    // variables, then each member; the class body is a try so that its
    // context is put back however it ends.
    void makeClass(Node* n, int dst, const std::string& name, int nameReg = -1) {
        ClassDef* cd = n->cls;
        int save = freeReg;
        int c = allocN(3);   // the class, then the frame's this and the class context outside it
        int nb = int(cd->bases.size());
        // The limits are checked before anything is emitted for the bases or the members.
        if (nb > 100 || cd->members.size() > 60000) throw TooLarge{};
        int first = allocN(nb);
        for (int i = 0; i < nb; ++i) expr(cd->bases[size_t(i)], first + i);
        Proto::Nested k;
        k.cls = cd;
        k.name = name;
        k.nameReg = nameReg;
        p->classes.push_back(std::move(k));
        int saved = line;
        // ClassNew is noted at the class's own line if it has one, not at that of the last base.
        line = cd->line ? cd->line : line;
        emitABx(Op::ClassNew, c, int(p->classes.size() - 1));
        line = saved;
        // The bases are used up by ClassNew, so their registers are released. The class and the
        // two saved context registers stay, because ClassEnd needs them on both ways out.
        freeReg = c + 3;
        int e = alloc();
        size_t h = emitTryBegin(e, false);
        for (auto& md : cd->members) {
            int r = allocN(2);
            if (md.keyExpr) expr(md.keyExpr, r);
            else emitABC(Op::LoadUndef, r, 0, 0);
            if (md.value->k == NodeKind::FunLit) closure(md.value, r + 1, vm.symName(md.sym));
            else if (md.value->k == NodeKind::ClassLit) makeClass(md.value, r + 1, vm.symName(md.sym));
            else expr(md.value, r + 1);
            emitABC(Op::ClassMember, r, md.vis, 0);
            emit(Instr(nameCache(md.sym)));
            freeReg = e + 1;
        }
        // The body ends in two copies of ClassEnd, one for the normal way and one for the handler,
        // which then throws the exception on. Without the second, an error in a member's
        // expression would leave the class context in place.
        emitABC(Op::TryEnd, 0, 0, 0);
        emitABC(Op::ClassEnd, c, 0, 0);
        size_t end = emitJump();
        patchTry(h, here());
        emitABC(Op::ClassEnd, c, 0, 0);
        emitABC(Op::Rethrow, e, 1, 0);
        patchHere(end);
        if (dst != c) emitABC(Op::Move, dst, c, 0);
        freeReg = save;
    }

    // --- conditions ---------------------------------------------------------
    // Code that falls through when n's truth is `when` and jumps otherwise:
    // the Jmp to patch. Comparisons fuse with their jump.
    size_t condJump(Node* n, bool when) {
        int save = freeReg;
        int saved = line;
        if (n->line) line = n->line;
        size_t j;
        if (isBinary(n) && (n->op == OpLt || n->op == OpLe || n->op == OpGt || n->op == OpGe || n->op == OpEq || n->op == OpNe ||
                            n->op == OpId || n->op == OpNid)) {
            // Lt/Le with the operands swapped give Gt/Ge; Ne/Nid are Eq/Id
            // with the sense flipped.
            bool flip = n->op == OpNe || n->op == OpNid;
            // The comparison steps over the jump when its result equals expect. For a != b with
            // when true, flip makes expect 0, so JEq falls through exactly when the two are not
            // equal.
            int expect = (when != flip) ? 1 : 0;
            bool intLit = n->b->k == NodeKind::Lit && n->b->v.isInt() && n->op != OpId && n->op != OpNid;
            // Ints outside -128..127 get a constant; -1 stands for "not needed" and passes the k <
            // 256 test below. So x < 10 becomes JLtI, x < 1000 becomes JLtK, and if the constant's
            // index is 256 or more the register form is used.
            int k = intLit && !smallInt(n->b) ? constant(n->b->v) : -1;
            if (intLit && (smallInt(n->b) || k < 256)) {
                // Against an Int literal: its value in the instruction, or
                // its constant's index.
                int ra = operand(n->a);
                bool imm = smallInt(n->b);
                Op op = n->op == OpLt ? (imm ? Op::JLtI : Op::JLtK) : n->op == OpLe ? (imm ? Op::JLeI : Op::JLeK)
                      : n->op == OpGt ? (imm ? Op::JGtI : Op::JGtK) : n->op == OpGe ? (imm ? Op::JGeI : Op::JGeK)
                      : (imm ? Op::JEqI : Op::JEqK);
                emitABC(op, ra, imm ? n->b->v.asInt() & 0xFF : k, expect);
            } else {
                int ra = operand(n->a);
                int rb = operand(n->b);
                switch (n->op) {
                case OpLt: emitABC(Op::JLt, ra, rb, expect); break;
                case OpLe: emitABC(Op::JLe, ra, rb, expect); break;
                // Only the registers trade places. The operands were already evaluated left to
                // right above, so side effects keep their source order.
                case OpGt: emitABC(Op::JLt, rb, ra, expect); break;
                case OpGe: emitABC(Op::JLe, rb, ra, expect); break;
                case OpEq: case OpNe: emitABC(Op::JEq, ra, rb, expect); break;
                default: emitABC(Op::JId, ra, rb, expect); break;
                }
            }
            j = emitJump();
        } else if (n->k == NodeKind::Not) {
            // The negation costs no instruction: the inner condition is compiled with the opposite
            // sense, and a double negation turns it back.
            freeReg = save;
            line = saved;
            return condJump(n->a, !when);
        } else {
            int r = operand(n);
            emitABC(Op::Test, r, 0, when ? 1 : 0);
            j = emitJump();
        }
        freeReg = save;
        line = saved;
        return j;
    }

    // --- assignment ---------------------------------------------------------
    // Stores register v into a target that exists (an assignment).
    bool store(Node* t, int v) {
        // Writes into the variable that is there: a captured local keeps its cell, so closures
        // that share it see the new value. For any other node it emits nothing and returns false,
        // which is why callers test simpleTarget first or handle those kinds themselves.
        switch (t->k) {
        case NodeKind::Local:
            if (t->var->captured) emitABC(Op::SetCell, t->var->slot, v, 0);
            else if (v != t->var->slot) emitABC(Op::Move, t->var->slot, v, 0);
            return true;
        case NodeKind::Upval: emitABC(Op::SetUp, t->i, v, 0); return true;
        case NodeKind::Slot: emitABx(Op::SetSlot, v, t->i); return true;
        case NodeKind::Ivar: emitABx(Op::SetIvar, v, t->i); return true;
        default: return false;
        }
    }
    // Stores register v into a target being defined.
    bool define(Node* t, int v) {
        // A definition gives a captured local a new cell instead of writing to the old one, so
        // closures made in an earlier pass of a loop keep the value they captured.
        if (t->k == NodeKind::Local && t->var->captured) { emitABC(Op::NewCell, t->var->slot, v, 0); return true; }
        return store(t, v);
    }
    // Must list the same kinds as store.
    static bool simpleTarget(Node* t) {
        switch (t->k) {
        case NodeKind::Local: case NodeKind::Upval: case NodeKind::Slot: case NodeKind::Ivar: return true;
        default: return false;
        }
    }
    std::string targetName(Node* t) {
        // The name is taken from the variable, or for a slot from the code's table when there is
        // one and the index is inside it. Other targets give an empty name.
        if (t->var) return vm.symName(t->var->sym);
        if (t->k == NodeKind::Slot && code && size_t(t->i) < code->slotNames.size()) return vm.symName(code->slotNames[size_t(t->i)]);
        return "";
    }

    // The value of a definition's right side into dst, named after the target.
    void namedValue(Node* t, Node* e, int dst) {
        if (e->k == NodeKind::FunLit) closure(e, dst, targetName(t));
        else if (e->k == NodeKind::ClassLit) makeClass(e, dst, targetName(t));
        else expr(e, dst);
    }

    bool defineStmt(Node* n) {
        // One target and one value is the common case and avoids the Spread that multiple needs.
        if (n->list.size() == 1 && n->list2.size() == 1) {
            Node* t = n->list[0];
            Node* e = n->list2[0];
            if (!simpleTarget(t)) throw TooLarge{};
            int save = freeReg;
            if (t->k == NodeKind::Local && t->var->captured && (e->k == NodeKind::FunLit || e->k == NodeKind::ClassLit)) {
                // fun f(){ ... f() ... }: the function captures its own cell.
                int u = alloc();
                // The cell must exist before the closure is made, or there would be nothing to
                // capture. The finished value is then put in with SetCell: define would make a
                // second cell, and the function would go on seeing undefined in the first.
                emitABC(Op::LoadUndef, u, 0, 0);
                emitABC(Op::NewCell, t->var->slot, u, 0);
                namedValue(t, e, u);
                emitABC(Op::SetCell, t->var->slot, u, 0);
            } else if (isPlainLocal(t) && e->k != NodeKind::FunLit && e->k != NodeKind::ClassLit) {
                expr(e, localSlot(t));
            } else {
                int v = alloc();
                namedValue(t, e, v);
                define(t, v);
            }
            freeReg = save;
            return true;
        }
        return multiple(n, true);
    }

    // A target of an assignment with its object (and index or computed
    // name) in registers: o[i], o.name, or a variable.
    struct Place {
        Node* t;
        // Registers of the target's parts, -1 for a part it does not have.
        int obj = -1, idx = -1, name = -1;
    };
    Place prepare(Node* t) {
        // Evaluates the parts of the target once. updateStmt loads and stores through the same
        // Place, so o[f()] += 1 calls f a single time.
        Place pl{t};
        if (t->k == NodeKind::Index) {
            pl.obj = operand(t->a);
            pl.idx = operand(t->b);
        } else if (t->k == NodeKind::Send) {
            pl.obj = alloc();
            expr(t->a, pl.obj);
            if (t->b) {
                pl.name = alloc();
                expr(t->b, pl.name);
            }
        } else if (!simpleTarget(t)) {
            throw TooLarge{};   // the parser makes no other target
        }
        return pl;
    }
    // o.name(...) or o.set_name(v) for a place that is a send.
    void placeSend(const Place& pl, int arg, bool setter, bool quiet) {
        Node* t = pl.t;
        // The layout of callX: receiver, name, key, then the value at a + 3. The receiver is
        // copied because the call overwrites register a with its result, and the place may be used
        // again. freeReg is left raised for the caller to restore.
        int a = allocN(arg >= 0 ? 4 : 3);
        emitABC(Op::Move, a, pl.obj, 0);
        if (pl.name >= 0) emitABC(Op::Move, a + 1, pl.name, 0);
        if (arg >= 0) emitABC(Op::Move, a + 3, arg, 0);
        CallShape sh;
        sh.isSend = true;
        sh.computedName = pl.name >= 0;
        sh.setter = setter;
        sh.quiet = quiet;
        // With a fixed name the setter's name is known now: o.size = 3 sends set_size. A computed
        // name is not, so the cache gets symbol 0 and the shape's setter flag tells the call what
        // is meant.
        sh.name = nameCache(pl.name >= 0 ? 0 : setter ? vm.intern("set_" + vm.symName(uint32_t(t->i))) : uint32_t(t->i));
        if (arg >= 0) sh.spread.push_back(0);
        p->calls.push_back(std::move(sh));
        emitABx(Op::CallX, a, int(p->calls.size() - 1));
    }
    void load(const Place& pl, int dst) {
        switch (pl.t->k) {
        case NodeKind::Index: emitABC(Op::Index, dst, pl.obj, pl.idx); return;
        case NodeKind::Send: {
            // placeSend allocates from freeReg, so the result of its call is in the register
            // remembered here.
            int save = freeReg;
            placeSend(pl, -1, false, pl.t->flag);
            emitABC(Op::Move, dst, save, 0);
            freeReg = save;
            return;
        }
        default: expr(pl.t, dst); return;
        }
    }
    void storePlace(const Place& pl, int v, bool quiet) {
        switch (pl.t->k) {
        case NodeKind::Index: emitABC(Op::SetIndex, pl.obj, pl.idx, v); return;
        case NodeKind::Send: {
            int save = freeReg;
            placeSend(pl, v, true, quiet);
            freeReg = save;
            return;
        }
        default: store(pl.t, v); return;
        }
    }

    // a, b: x, y (define) or a, b = x, y: the values spread over the targets.
    bool multiple(Node* n, bool isDefine) {
        size_t count = n->list.size(), exprs = n->list2.size();
        if (count > 100 || exprs > 100 || count == 0) throw TooLarge{};
        int save = freeReg;
        // Room for the larger of the two counts: the values go in, and Spread turns them into one
        // register per target, as in a, b = x where one value fills two.
        int first = allocN(int(std::max(count, exprs)));
        // All the values are computed before the first store, so a, b = b, a exchanges the two.
        for (size_t i = 0; i < exprs; ++i) expr(n->list2[i], first + int(i));
        emitABC(Op::Spread, first, int(exprs), int(count));
        for (size_t i = 0; i < count; ++i) {
            if (isDefine) {
                define(n->list[i], first + int(i));
                continue;
            }
            int mark = freeReg;
            // Each target is prepared after the ones before it were stored, so in i, a[i] = 1, 2
            // the index is the new i.
            Place pl = prepare(n->list[i]);
            storePlace(pl, first + int(i), n->list[i]->flag);
            freeReg = mark;
        }
        freeReg = save;
        return true;
    }

    bool assignStmt(Node* n) {
        if (n->list.size() != 1 || n->list2.size() != 1) return multiple(n, false);
        Node* t = n->list[0];
        Node* e = n->list2[0];
        int save = freeReg;
        if (isPlainLocal(t)) {
            expr(e, localSlot(t));
        } else if (simpleTarget(t)) {
            store(t, operand(e));
        } else {
            // The value first, then the target's object and index or name.
            int v = alloc();
            expr(e, v);
            Place pl = prepare(t);
            line = n->line;
            storePlace(pl, v, t->flag);
        }
        freeReg = save;
        return true;
    }

    // x op= e and x++ / x--: the current value, the operator, the store.
    bool updateStmt(Node* n) {
        Node* t = n->a;
        bool inc = n->k == NodeKind::Inc;
        int save = freeReg;
        // Works on cur in place. For a plain local that is the variable's own register, so no load
        // or store is needed; otherwise it is a temporary that is stored back afterwards.
        auto apply = [&](int cur) {
            if (inc) { emitABC(Op::Inc, cur, 0, n->flag ? 0 : 1); return; }
            bool addSub = n->op == OpAdd || n->op == OpSub;
            // Small steps are put in the instruction: x += 5 becomes AddToI with 5 and x -= -3
            // becomes SubToI with 253, while x += 200 first loads 200 into a register.
            if (addSub && smallInt(n->b)) {
                emitABC(n->op == OpAdd ? Op::AddToI : Op::SubToI, cur, n->b->v.asInt() & 0xFF, 0);
                return;
            }
            int rb = operand(n->b);
            if (addSub) emitABC(n->op == OpAdd ? Op::AddTo : Op::SubTo, cur, rb, 0);
            else emitABC(Op::CompoundOp, cur, rb, n->op);
        };
        if (isPlainLocal(t)) {
            apply(localSlot(t));
        } else {
            Place pl = prepare(t);
            int cur = alloc();
            load(pl, cur);
            apply(cur);
            storePlace(pl, cur, false);
        }
        freeReg = save;
        return true;
    }

    // --- tries --------------------------------------------------------------
    // A jump out to a point where `loopsOpen` loops are open: the tries
    // entered since end their handlers and run their finally parts. Each
    // finally is compiled as if outside its try.
    void leaveTries(size_t loopsOpen) {
        // The entries are removed while the way out is compiled and put back at the end, since the
        // code after the jump is still inside those tries. Without the removal, a return inside a
        // finally would compile that same finally again without end.
        std::vector<Try> saved = tries;
        // With two loops open, a break of the inner one passes 2. A try begun inside it has
        // loopsOutside 2 and is left, while one around it has 1 and stays active. A return passes
        // 0 and leaves them all.
        while (!tries.empty() && tries.back().loopsOutside >= loopsOpen) {
            Try t = tries.back();
            tries.pop_back();
            // The handlers end before the finally is run, so an exception thrown in the finally
            // goes to the tries outside.
            for (int i = 0; i < t.handlers; ++i) emitABC(Op::TryEnd, 0, 0, 0);
            if (t.finally) stmt(t.finally);
            if (t.block) {
                emitABC(Op::IterBreak, t.blockState, 0, 0);
                clearBlockParams(t.block);
            }
        }
        tries = std::move(saved);
    }
    size_t emitTryBegin(int reg, bool noteLine) {
        // TryBegin is followed by a word for the handler's place. The index of that word is
        // returned, and patchTry must fill it in.
        emitABC(Op::TryBegin, reg, noteLine ? 1 : 0, 0);
        return emit(0);
    }
    // The whole word is a signed offset counted from the word after it. patch would not do here,
    // because it would put an opcode into the top bits.
    void patchTry(size_t ext, size_t target) { p->code[ext] = Instr(int32_t(long(target) - long(ext) - 1)); }

    // try a catch(d) b finally c.
    void tryStmt(Node* n) {
        int save = freeReg;
        int e = alloc();
        // The one entry serves both a and b when there is a finally: each runs under a single
        // active handler and owes the same finally on the way out.
        tries.push_back(Try{1, n->c, loops.size()});
        size_t h1 = emitTryBegin(e, n->b != nullptr);
        stmt(n->a);
        emitABC(Op::TryEnd, 0, 0, 0);
        size_t toFinally = emitJump();
        // Holds either ordinary jumps or the handler word h1; the loop below tells them apart, as
        // the two are patched differently.
        std::vector<size_t> toFinallyOnError;
        if (n->b) {
            patchTry(h1, here());
            size_t h2 = 0;
            // An exception in b must still run the finally, so b gets a handler of its own that
            // leads to the error copy of it.
            if (n->c) h2 = emitTryBegin(e, false);
            else tries.pop_back();   // b runs unprotected and with no finally
            if (n->d) define(n->d, e);
            stmt(n->b);
            if (n->c) {
                emitABC(Op::TryEnd, 0, 0, 0);
                tries.pop_back();
                size_t done = emitJump();
                patchTry(h2, here());
                toFinallyOnError.push_back(emitJump());
                patchHere(done);
            }
        } else {
            tries.pop_back();
            toFinallyOnError.push_back(h1);   // patched below, as a handler
        }
        patchHere(toFinally);
        if (n->c) {
            // The finally is compiled twice here, once for the normal end and once for an
            // exception that is thrown on afterwards, and again by leaveTries for each jump out.
            stmt(n->c);
            size_t end = emitJump();
            size_t onError = here();
            for (size_t j : toFinallyOnError) {
                if (j == h1) patchTry(h1, onError);
                else patch(j, onError);
            }
            stmt(n->c);
            // e has been kept allocated since the start, so the temporaries of the finally cannot
            // have replaced the exception.
            emitABC(Op::Rethrow, e, 0, 0);
            patchHere(end);
        }
        freeReg = save;
    }

    // --- block statements ---------------------------------------------------
    // Its parameters are null once the statement has ended, however it ended.
    void clearBlockParams(Node* n) {
        if (n->list.empty()) return;
        int save = freeReg;
        int r = alloc();
        emitABC(Op::LoadNull, r, 0, 0);
        // A store and not a definition: for a captured parameter the null goes into the cell that
        // closures share.
        for (Node* t : n->list) store(t, r);
        freeReg = save;
    }

    // a{ |x, y| body } (else/nobreak in d): the passes step the source
    // without materialising it; the parameters and the hidden iterator
    // variable are one set of variables for the whole statement.
    bool blockIter(Node* n) {
        for (Node* t : n->list) if (!simpleTarget(t)) throw TooLarge{};
        if (!simpleTarget(n->c) || !firstStepOk(n) || n->list.size() > 100) throw TooLarge{};
        int save = freeReg;
        // Five registers of iterator state. The source is in the first, and the second is what is
        // stored into the hidden iterator variable n->c.
        int st = allocN(5);
        expr(n->a, st);
        {
            int u = alloc();
            emitABC(Op::LoadUndef, u, 0, 0);
            // The cells of captured variables are made once, before the loop; the passes only
            // store into them, so closures from different passes share one variable.
            for (Node* t : n->list) define(t, u);
            define(n->c, u);
            freeReg = u;
        }
        int np = int(n->list.size());
        // If the parameters are uncaptured and lie in consecutive slots, IterNext writes them
        // directly. Slots 4 and 5 qualify; slots 4 and 6 go through temporaries and a store each.
        bool direct = np > 0;
        for (int i = 0; i < np && direct; ++i)
            direct = isPlainLocal(n->list[size_t(i)]) && localSlot(n->list[size_t(i)]) == localSlot(n->list[0]) + i;
        int dst = np == 0 ? 0 : direct ? localSlot(n->list[0]) : allocN(np);
        LoopShape s;
        // Does what loopStart does, but the else part of this node is in d, as c holds the
        // iterator variable.
        if (n->d && n->flag) { s.ranReg = alloc(); emitABC(Op::LoadFalse, s.ranReg, 0, 0); }
        if (!n->list2.empty()) { s.firstReg = alloc(); emitABC(Op::LoadTrue, s.firstReg, 0, 0); }
        int e = alloc();
        emitABx(Op::LoadI, st + 2, int(uint16_t(int16_t(-1))));
        // Pushed before the loop is opened, so its loopsOutside equals the loop's own index: a
        // break of this statement leaves the entry alone and ends the handler at its own label
        // below, while a break of an outer loop or a return does it through leaveTries.
        tries.push_back(Try{1, nullptr, loops.size(), n, st});
        size_t h = emitTryBegin(e, false);
        emitABC(Op::IterPrep, st, np, 0);
        size_t top = here();
        emitABC(Op::IterNext, st, dst, np);
        // Taken when the source has no more elements; with an element IterNext steps over it.
        size_t exit = emitJump();
        if (!direct) for (int i = 0; i < np; ++i) store(n->list[size_t(i)], dst + i);
        if (n->c->var && (n->c->var->used || n->c->var->captured)) store(n->c, st + 1);
        loopPass(n, s);
        loops.emplace_back();
        stmt(n->b);
        Loop l = std::move(loops.back());
        loops.pop_back();
        tries.pop_back();
        // A continue goes straight to the next IterNext, with the handler still active.
        for (size_t c : l.continues) patch(c, top);
        loopBack(top);
        patchHere(exit);
        emitABC(Op::TryEnd, 0, 0, 0);
        // The normal tail, behind the TryEnd: the handler path also jumps here and has no handler
        // left to end.
        size_t afterTry = here();
        clearBlockParams(n);
        if (n->d) {
            size_t skip = 0;
            if (s.ranReg >= 0) {
                emitABC(Op::Test, s.ranReg, 0, 0);
                skip = emitJump();
            }
            stmt(n->d);
            if (s.ranReg >= 0) patchHere(skip);
        }
        std::vector<size_t> ends{emitJump()};
        // Breaks land behind the else part and so skip it. They end the handler and the iterator
        // here.
        for (size_t b : l.breaks) patchHere(b);
        emitABC(Op::TryEnd, 0, 0, 0);
        emitABC(Op::IterBreak, st, 0, 0);
        clearBlockParams(n);
        ends.push_back(emitJump());
        patchTry(h, here());
        // IterCatch decides whether the exception belongs to the iteration. If so the jump after
        // it continues at the normal tail; if not, the parameters are cleared and the exception is
        // thrown on.
        emitABC(Op::IterCatch, st, e, 0);
        patch(emitJump(), afterTry);
        clearBlockParams(n);
        emitABC(Op::Rethrow, e, 1, 0);
        for (size_t j : ends) patchHere(j);
        freeReg = save;
        return true;
    }

    // a::name#key: value (a computed name in c, the key in d).
    bool memberDef(Node* n) {
        int save = freeReg;
        // The object, the name, the key and the value, in this order. The name and key registers
        // are filled only if given, and the flags in the extension word say which are.
        int a = allocN(4);
        expr(n->a, a);
        if (n->c) expr(n->c, a + 1);
        if (n->d) expr(n->d, a + 2);
        std::string name = n->c ? std::string() : vm.symName(uint32_t(n->i));
        // A function or class defined under a computed name takes its own name from the register
        // at run time.
        int nameReg = n->c ? a + 1 : -1;
        if (n->b->k == NodeKind::FunLit) closure(n->b, a + 3, name, nameReg);
        else if (n->b->k == NodeKind::ClassLit) makeClass(n->b, a + 3, name, nameReg);
        else expr(n->b, a + 3);
        emitABC(Op::DefMember, a, 0, 0);
        Instr ext = Instr(nameCache(uint32_t(n->i)));
        if (n->c) ext |= kExtComputed;
        if (n->d) ext |= kExtKey;
        emit(ext);
        freeReg = save;
        return true;
    }

    // switch (a) { case (values) ... default ... }: the table of values is
    // built on the first run, by code that follows the jump.
    void switchStmt(Node* n) {
        int save = freeReg;
        // The value switched on and, beside it, the table while it is being built. Both stay
        // reserved until the end, so case values are computed above them.
        int v = allocN(2);
        expr(n->a, v);
        SwitchTable t;
        t.cache = n->i;
        size_t idx = p->switches.size();
        p->switches.push_back(t);
        size_t at = emitABx(Op::Switch, v, int(idx));
        std::vector<int32_t> cases;
        std::vector<size_t> ends;
        int32_t build = int32_t(here());
        for (size_t i = 0; i < n->list.size(); ++i) {
            // Case numbers run up to 254 because 255 marks the end of the table below, so 255
            // cases are the most that fit.
            if (i > 254) throw TooLarge{};
            for (Node* e : n->list[i]->list2) {
                int r = alloc();
                expr(e, r);
                emitABC(Op::SwitchAdd, r, v + 1, int(i));
                emit(Instr(idx));
                freeReg = v + 2;
            }
        }
        emitABC(Op::SwitchAdd, v + 1, v + 1, 255);
        emit(Instr(idx));
        // Back to the Switch itself, which now finds its table ready and can choose a case.
        patch(emitJump(), at);
        for (size_t i = 0; i < n->list.size(); ++i) {
            // Cases are kept as instruction indexes, not as offsets. Each body ends with a jump to
            // the end, so there is no falling through into the next case.
            cases.push_back(int32_t(here()));
            stmt(n->list[i]->a);
            ends.push_back(emitJump());
        }
        int32_t otherwise = int32_t(here());
        if (n->b) stmt(n->b);
        for (size_t j : ends) patchHere(j);
        // Looked up again by index: a switch nested in a case adds to the same vector and may have
        // moved its elements.
        SwitchTable& tt = p->switches[idx];
        tt.cases = std::move(cases);
        tt.otherwise = otherwise;
        tt.build = build;
        freeReg = save;
    }

    // assert e, message: only in debug mode; a comparison shows its operands.
    void assertStmt(Node* n) {
        int save = freeReg;
        emitABC(Op::AssertOn, 0, 0, 0);
        // Taken when assertions are off, past the whole statement, so the expression has no side
        // effects then.
        size_t off = emitJump();
        Node* e = n->a;
        bool cmp = isBinary(e) && e->flag;
        // The two operands, the message and the result. A comparison's operands are kept so that
        // AssertFail can show them without evaluating them a second time.
        int a = allocN(4);
        if (cmp) {
            expr(e->a, a);
            expr(e->b, a + 1);
            emitABC(binaryOp(e->op), a + 3, a, a + 1);
        } else {
            expr(e, a + 3);
        }
        emitABC(Op::Test, a + 3, 0, 0);
        size_t ok = emitJump();
        // Reached only on failure, so building the message costs nothing while assertions hold.
        if (n->b) expr(n->b, a + 2);
        emitABC(Op::AssertFail, a, n->b ? 1 : 0, cmp ? e->op : 255);
        emit(Instr(n->i));
        patchHere(ok);
        patchHere(off);
        freeReg = save;
    }

    // The defaults of the parameters a call did not give, the _x parameters'
    // instance variables, and a cell for each captured parameter.
    void prologue() {
        line = def->line;
        for (const Param& pm : def->params) {
            if (pm.def) {
                // The jump is taken when the argument was given, and then the default is not
                // evaluated.
                emitABC(Op::IfMissing, pm.slot, 0, 0);
                size_t skip = emitJump();
                expr(pm.def, pm.slot);
                patchHere(skip);
            }
            if (pm.ivar >= 0) emitABx(Op::SetIvarOf, pm.slot, pm.ivar);
        }
        for (const Param& pm : def->params)
            if (pm.captured) emitABC(Op::NewCell, pm.slot, pm.slot, 0);
        if (def->varargs && def->varargCaptured) emitABC(Op::NewCell, def->varargSlot, def->varargSlot, 0);
    }

    // --- statements ---------------------------------------------------------
    void stmt(Node* n) {
        int saved = line;
        if (n->line) line = n->line;
        size_t start = here();
        stmtAt(n);
        // Where a statement starts, the line hook may fire (not for a block).
        if (here() > start && n->k != NodeKind::Block) {
            // The array grows with the code and a statement that emitted nothing is not marked,
            // since its index belongs to whatever follows. It can end before the code does: the
            // final Return of protoFor is emitted after the last resize.
            p->stmtStart.resize(here());
            p->stmtStart[start] = 1;
        }
        line = saved;
    }

    // The loop tail shared by while and for: the else/nobreak part.
    struct LoopShape {
        int ranReg = -1;      // set once the body ran (for `else`)
        int firstReg = -1;    // true on the first pass (first_step)
    };
    void loopStart(Node* n, LoopShape& s) {
        // With the flag set, c runs only if the body never ran, which needs a register to
        // remember; without it c runs at every exit that is not a break.
        if (n->c && n->flag) { s.ranReg = alloc(); emitABC(Op::LoadFalse, s.ranReg, 0, 0); }
        if (!n->list2.empty()) { s.firstReg = alloc(); emitABC(Op::LoadTrue, s.firstReg, 0, 0); }
    }
    // At the top of each pass.
    void loopPass(Node* n, const LoopShape& s) {
        if (s.ranReg >= 0) emitABC(Op::LoadTrue, s.ranReg, 0, 0);
        if (s.firstReg >= 0) {
            // Defined anew on every pass, so a captured first-step variable gets a cell for each
            // pass. The hidden register is cleared right after, and the next pass reads false.
            define(n->list2[0], s.firstReg);
            emitABC(Op::LoadFalse, s.firstReg, 0, 0);
        }
    }
    // After the loop: the normal exit reaches here, breaks jump past it.
    void loopEnd(Node* n, const LoopShape& s, Loop& l) {
        if (n->c) {
            size_t skip = 0;
            bool guarded = s.ranReg >= 0;
            if (guarded) {
                // Steps over the jump when ranReg is still false, that is, when no pass was made.
                emitABC(Op::Test, s.ranReg, 0, 0);
                skip = emitJump();
            }
            stmt(n->c);
            if (guarded) patchHere(skip);
        }
        for (size_t b : l.breaks) patchHere(b);
    }
    bool firstStepOk(Node* n) { return n->list2.empty() || simpleTarget(n->list2[0]); }

    void stmtAt(Node* n) {
        switch (n->k) {
        case NodeKind::Block:
            for (Node* s : n->list) stmt(s);
            return;
        case NodeKind::Nop: case NodeKind::Stop: return;
        case NodeKind::ExprStmt: {
            int save = freeReg;
            Node* e = n->a;
            // Reading a plain local has no effect, so the statement emits nothing.
            if (isPlainLocal(e)) return;
            expr(e, alloc());
            freeReg = save;
            return;
        }
        case NodeKind::Define: if (defineStmt(n)) return; break;
        case NodeKind::Assign: if (assignStmt(n)) return; break;
        case NodeKind::OpAssign: case NodeKind::Inc: if (updateStmt(n)) return; break;
        case NodeKind::If: {
            size_t toElse = condJump(n->a, true);
            stmt(n->b);
            if (n->c) {
                size_t toEnd = emitJump();
                patchHere(toElse);
                stmt(n->c);
                patchHere(toEnd);
            } else {
                patchHere(toElse);
            }
            return;
        }
        case NodeKind::While: case NodeKind::For: {
            // The test at the bottom: one jump a pass, backward (a safe
            // point) while the condition holds.
            if (!firstStepOk(n)) break;
            bool isFor = n->k == NodeKind::For;
            int save = freeReg;
            if (isFor && n->d) stmt(n->d);
            LoopShape s;
            loopStart(n, s);
            Node* cond = n->a;
            size_t toCond = cond ? emitJump() : 0;
            size_t top = here();
            loopPass(n, s);
            loops.emplace_back();
            stmt(n->b);
            Loop l = std::move(loops.back());
            loops.pop_back();
            // A continue lands ahead of the step of a for, so the step still runs, and then the
            // condition.
            for (size_t c : l.continues) patchHere(c);
            if (isFor && !n->list.empty() && n->list[0]) stmt(n->list[0]);
            if (cond) {
                patchHere(toCond);
                // Compiled with the sense reversed: it falls out of the loop when the condition is
                // false, and the jump it returns leads back to the top when it is true.
                patch(condJump(cond, false), top);
            } else {
                loopBack(top);
            }
            loopEnd(n, s, l);
            freeReg = save;
            return;
        }
        case NodeKind::Break: case NodeKind::Continue: {
            if (size_t(n->i) >= loops.size()) break;
            // n->i counts outward from the innermost loop: with three loops open, 1 means the
            // middle one, index 1. A count that reaches past the outermost loop ends in TooLarge.
            size_t target = loops.size() - 1 - size_t(n->i);
            leaveTries(target + 1);
            // The reference is taken after leaveTries, because a finally compiled there may
            // contain loops of its own, and these can move the vector's elements.
            Loop& l = loops[target];
            (n->k == NodeKind::Break ? l.breaks : l.continues).push_back(emitJump());
            return;
        }
        case NodeKind::Return: {
            int save = freeReg;
            if (n->list.size() > 200) break;
            int count = int(n->list.size());
            int first;
            // With no try around it nothing runs between reading the value and the Return, so a
            // plain local can be returned from its own register.
            if (count == 1 && tries.empty()) {
                first = operand(n->list[0]);
            } else {
                // Into temporaries: a finally on the way out may change
                // the locals the values came from.
                first = allocN(count);
                for (int i = 0; i < count; ++i) expr(n->list[size_t(i)], first + i);
            }
            // The return values are still allocated here, so the finally parts work in the
            // registers above them.
            leaveTries(0);
            emitABC(Op::Return, count ? first : 0, count, 0);
            freeReg = save;
            return;
        }
        case NodeKind::Try: tryStmt(n); return;
        case NodeKind::BlockIter: if (blockIter(n)) return; break;
        case NodeKind::MemberDef: if (memberDef(n)) return; break;
        case NodeKind::Switch: switchStmt(n); return;
        case NodeKind::Assert: assertStmt(n); return;
        case NodeKind::Throw: {
            int save = freeReg;
            emitABC(Op::Throw, operand(n->a), 0, 0);
            freeReg = save;
            return;
        }
        default: break;
        }
        throw TooLarge{};   // no other node is a statement
    }
};

}  // namespace

// The proto of d, compiled on first use; null when d is too large for the
// instruction formats (the tree evaluator runs it).
Proto* VM::protoFor(FunDef* d, Code* code) {
    // A function that failed once has compileTried set and no proto, so later calls return null at
    // once instead of compiling again.
    if (d->proto || d->compileTried) return d->proto.get();
    d->compileTried = true;
    auto p = std::make_unique<Proto>();
    try {
        Compiler c(*this, d, p.get(), code);
        c.prologue();
        c.stmt(d->body);
        // Ends a body that runs off its end, with no values. It is emitted even after an explicit
        // return, as jumps may lead here.
        c.emitABC(Op::Return, 0, 0, 0);
    } catch (TooLarge&) {
        return nullptr;
    }
    // Handed over only when complete; until then p owns it, and an exception frees the partial
    // code.
    d->proto = std::move(p);
    return d->proto.get();
}

}  // namespace xtal::detail
