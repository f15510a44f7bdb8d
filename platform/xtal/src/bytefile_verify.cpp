// bytefile_verify.cpp - the check of a prototype read from a byte-code file
// before anything runs it: the dispatch loop trusts every operand, so each
// instruction's registers, constants, name caches, nested functions and
// classes, call shapes, switch tables, file slots, caches and assert texts
// must lie in range, every jump must land on an instruction, no path may
// run off the end of the code, and along every path the try handlers and
// class bodies must open and close in order (none left open at a return).
#include "bytefile.h"

#include <algorithm>

namespace xtal::detail {

namespace {

// Instructions followed by one more word (not an instruction).
bool hasExt(Op op) {
    switch (op) {
    case Op::Send: case Op::Fetch: case Op::FetchX: case Op::DefMember: case Op::ClassMember: case Op::TryBegin:
    case Op::SwitchAdd: case Op::AssertFail: return true;
    default: return false;
    }
}

// Instructions whose next instruction is the Jmp they take or skip.
bool takesNextJump(Op op) {
    switch (op) {
    case Op::JLt: case Op::JLe: case Op::JEq: case Op::JId: case Op::JLtI: case Op::JLeI: case Op::JGtI: case Op::JGeI:
    case Op::JEqI: case Op::JLtK: case Op::JLeK: case Op::JGtK: case Op::JGeK: case Op::JEqK:
    case Op::Test: case Op::IfMissing: case Op::IterNext: case Op::IterCatch: case Op::OnceGet:
    case Op::AssertOn: return true;
    default: return false;
    }
}

// What holds along every path at an instruction: the handlers this frame
// opened (where each one's catch code starts and the register it
// receives), the registers of the class bodies being defined (innermost
// last), and what some registers are known to hold where an instruction
// relies on it (the list being extended by ArrayPush or MapPut, the table
// a switch is building, a block statement's source and kind, the class
// context a class body restores). Any other write to such a register
// forgets what it held.
enum : uint8_t { kTagArray, kTagMap, kTagSwitchMap, kTagIterSource, kTagIterKind, kTagClassCtx };
struct Tag {
    uint8_t reg, kind;
    uint16_t aux;   // the switch table; the block statement's first register
    bool operator==(const Tag& o) const { return reg == o.reg && kind == o.kind && aux == o.aux; }
};
struct Flow {
    // The handlers and class bodies open, innermost last: they close in
    // the order they opened (a handler's class context is the class body
    // around it, which must still be open when it catches).
    struct Open {
        bool isClass;
        uint8_t reg;        // a handler's exception register, a class body's first register
        uint32_t target;    // a handler's catch code
        bool operator==(const Open& o) const { return isClass == o.isClass && reg == o.reg && target == o.target; }
    };
    std::vector<Open> open;
    std::vector<Tag> tags;   // by register, at most one each
    bool sameNesting(const Flow& o) const { return open == o.open; }
    const Open* innermostHandler() const {
        for (size_t i = open.size(); i-- > 0;)
            if (!open[i].isClass) return &open[i];
        return nullptr;
    }
    bool has(int reg, uint8_t kind, int aux) const {
        for (const Tag& t : tags)
            if (t.reg == reg) return t.kind == kind && t.aux == aux;
        return false;
    }
    void forget(int from, int count) {
        tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.reg >= from && t.reg < from + count; }),
                   tags.end());
    }
    // False when too much would be relied on at once (more than any
    // compiled function needs: the check stays linear in the code).
    bool set(int reg, uint8_t kind, int aux) {
        forget(reg, 1);
        if (tags.size() >= kMaxTags) return false;
        Tag t{uint8_t(reg), kind, uint16_t(aux)};
        tags.insert(std::lower_bound(tags.begin(), tags.end(), t, [](const Tag& x, const Tag& y) { return x.reg < y.reg; }), t);
        return true;
    }
    // Keeps only what both know (both sorted by register); true when
    // something was dropped.
    bool meet(const std::vector<Tag>& other) {
        size_t before = tags.size(), k = 0, j = 0;
        for (size_t i = 0; i < tags.size(); ++i) {
            while (j < other.size() && other[j].reg < tags[i].reg) ++j;
            if (j < other.size() && other[j] == tags[i]) tags[k++] = tags[i];
        }
        tags.resize(k);
        return k != before;
    }
    static constexpr size_t kMaxTags = 64;
};

struct Checker {
    const Proto& p;
    const VerifyLimits& lim;
    size_t n;
    std::vector<uint8_t> start;   // 1: an instruction begins at this word

    bool reg(int r) const { return r >= 0 && r < p.nregs; }
    bool regs(int first, int count) const { return first >= 0 && count >= 0 && first + count <= p.nregs; }
    bool target(long t) const { return t >= 0 && size_t(t) < n && start[size_t(t)]; }

    // The operands of the instruction at i (its ext word, if any, at i+1).
    bool operands(size_t i) const {
        Instr ins = p.code[i];
        Op op = opOf(ins);
        int a = argA(ins), b = argB(ins), c = argC(ins), bx = argBx(ins);
        Instr ext = hasExt(op) ? p.code[i + 1] : 0;
        switch (op) {
        case Op::Move: case Op::GetCell: case Op::SetCell: case Op::NewCell: case Op::Not:
            return reg(a) && reg(b);
        case Op::LoadK: return reg(a) && size_t(bx) < p.consts.size();
        case Op::LoadI: case Op::LoadNull: case Op::LoadUndef: case Op::LoadTrue: case Op::LoadFalse: case Op::This:
        case Op::Callee: case Op::Filelocal: case Op::Inc: case Op::Test: case Op::IfMissing: case Op::Throw:
        case Op::Rethrow:
            return reg(a);
        case Op::GetUp: return reg(a) && size_t(b) < lim.upvals;
        case Op::SetUp: return size_t(a) < lim.upvals && reg(b);
        case Op::GetSlot: case Op::SetSlot: return reg(a) && size_t(bx) < lim.slots;
        case Op::GetGlobal: case Op::GetMember: return reg(a) && size_t(bx) < p.names.size();
        case Op::GetIvar: case Op::SetIvar: case Op::SetIvarOf: return reg(a) && size_t(bx) < lim.ivars;
        case Op::Add: case Op::Sub: case Op::Cat: case Op::Mul: case Op::Div: case Op::Mod: case Op::BAnd: case Op::BOr:
        case Op::BXor: case Op::Shl: case Op::Shr: case Op::UShr: case Op::Eq: case Op::Ne: case Op::Lt: case Op::Gt:
        case Op::Le: case Op::Ge: case Op::Id: case Op::Nid: case Op::Index: case Op::SetIndex: case Op::Is: case Op::In:
            return reg(a) && reg(b) && reg(c);
        case Op::AddI: case Op::SubI: case Op::MulI: case Op::ModI: case Op::BAndI: case Op::ShlI: case Op::ShrI:
        case Op::EqI: case Op::NeI: case Op::LtI: case Op::GtI: case Op::LeI: case Op::GeI:
            return reg(a) && reg(b);
        case Op::JLt: case Op::JLe: case Op::JEq: case Op::JId: return reg(a) && reg(b);
        case Op::JLtI: case Op::JLeI: case Op::JGtI: case Op::JGeI: case Op::JEqI: return reg(a);
        case Op::JLtK: case Op::JLeK: case Op::JGtK: case Op::JGeK: case Op::JEqK: return reg(a) && size_t(b) < p.consts.size();
        case Op::AddTo: case Op::SubTo: return reg(a) && reg(b);
        case Op::AddToI: case Op::SubToI: return reg(a);
        case Op::Jmp: case Op::Loop: return target(long(i) + 1 + jumpOffset(ins));
        case Op::Unary: return reg(a) && reg(b) && c <= UCom;
        case Op::NewArray: case Op::NewValues: case Op::ArrayPush: return reg(a) && regs(b, c);
        case Op::NewMap: case Op::MapPut: return reg(a) && regs(b, 2 * c);
        case Op::Closure: return reg(a) && size_t(bx) < p.funs.size();
        case Op::ClassNew:
            return size_t(bx) < p.classes.size() && p.classes[size_t(bx)].cls &&
                   regs(a, 3 + int(p.classes[size_t(bx)].cls->bases.size()));
        case Op::ClassMember: return regs(a, 2) && b <= VisPrivate && ext < p.names.size();
        case Op::ClassEnd: return regs(a, 3);
        case Op::Call: return regs(a, b + 1);
        case Op::Send: return regs(a, b + 1) && (ext & ~kExtQuiet) < p.names.size();
        case Op::Fetch: return reg(a) && reg(b) && ext < p.names.size();
        case Op::Range: return reg(a) && regs(b, 2) && c <= 3;
        case Op::CompoundOp: return reg(a) && reg(b) && c <= OpUshr;   // the operators with an assignment form
        case Op::Spread: return regs(a, std::max(std::max(b, c), 1));
        case Op::Yield: return regs(a, std::max(b, 1));
        case Op::TryBegin: return reg(a) && target(long(i) + 2 + int32_t(ext));
        case Op::TryEnd: case Op::AssertOn: return true;
        case Op::IterPrep: case Op::IterBreak: return regs(a, 5);
        case Op::IterNext: return regs(a, 5) && regs(b, c);
        case Op::IterCatch: return regs(a, 5) && reg(b);
        case Op::CallX: {
            if (size_t(bx) >= p.calls.size()) return false;
            const CallShape& sh = p.calls[size_t(bx)];
            if (sh.isSend && size_t(sh.name) >= p.names.size()) return false;
            size_t count = (sh.isSend ? 3 : 1) + sh.spread.size() + sh.named.size();
            return count <= 255 && regs(a, int(count));
        }
        case Op::FetchX: return reg(a) && regs(b, 3) && (ext & kExtIndex) < p.names.size();
        case Op::DefMember: return regs(a, 4) && (ext & kExtIndex) < p.names.size();
        case Op::Switch: {
            if (!regs(a, 2) || size_t(bx) >= p.switches.size()) return false;
            const SwitchTable& t = p.switches[size_t(bx)];
            if (size_t(t.cache) >= lim.caches || !target(t.otherwise) || !target(t.build)) return false;
            for (int32_t k : t.cases) if (!target(k)) return false;
            return true;
        }
        case Op::SwitchAdd:
            return reg(a) && reg(b) && ext < p.switches.size() && (c == 255 || size_t(c) < p.switches[ext].cases.size()) &&
                   size_t(p.switches[ext].cache) < lim.caches;
        case Op::OnceGet: case Op::OnceSet: return reg(a) && size_t(bx) < lim.caches;
        case Op::AssertFail: return regs(a, 3) && ext < lim.asserts && (c == 255 || c < OpCount);
        case Op::Return: return b == 0 || regs(a, b);
        default: return false;
        }
    }

    // The registers instruction i may write, forgotten in f (all of them,
    // whichever way it goes: also what it wrote before raising).
    void forgetWrites(size_t i, Flow& f) const {
        Instr ins = p.code[i];
        Op op = opOf(ins);
        int a = argA(ins), b = argB(ins), c = argC(ins);
        auto cells = [&](const FunDef* d) {   // a closure's captured locals become cells
            if (d) for (auto& [fromLocal, idx] : d->upvals) if (fromLocal) f.forget(idx, 1);
        };
        switch (op) {
        case Op::SetUp: case Op::SetSlot: case Op::SetIvar: case Op::SetIvarOf: case Op::SetIndex: case Op::ClassMember:
        case Op::ClassEnd: case Op::Throw: case Op::Rethrow: case Op::TryBegin: case Op::TryEnd: case Op::IterBreak:
        case Op::IterCatch: case Op::SwitchAdd: case Op::OnceSet: case Op::AssertOn: case Op::AssertFail: case Op::Return:
        case Op::Jmp: case Op::Loop: case Op::Test: case Op::IfMissing: case Op::DefMember:
        case Op::JLt: case Op::JLe: case Op::JEq: case Op::JId: case Op::JLtI: case Op::JLeI: case Op::JGtI: case Op::JGeI:
        case Op::JEqI: case Op::JLtK: case Op::JLeK: case Op::JGtK: case Op::JGeK: case Op::JEqK:
            return;
        case Op::Call: case Op::Send: f.forget(a, 256); return;   // the callee's frame lies above R[A]
        case Op::Spread: f.forget(a, c); return;
        case Op::IterPrep: f.forget(a, 5); return;
        case Op::IterNext:
            f.forget(a + 1, 1);
            f.forget(a + 3, 2);
            f.forget(b, c);
            return;
        case Op::Switch: f.forget(a + 1, 1); return;
        case Op::Closure: f.forget(a, 1); cells(p.funs[size_t(argBx(ins))].fun); return;
        case Op::ClassNew: {
            f.forget(a, 3);
            const ClassDef* cd = p.classes[size_t(argBx(ins))].cls;
            for (const Node* init : cd->ivarInit) if (init) cells(init->fn);
            return;
        }
        default: f.forget(a, 1); return;   // R[A] = ...
        }
    }

    // Every path from the start, with what holds at each instruction; an
    // instruction is entered again only when less is known there than
    // before, so this ends.
    bool paths() const {
        std::vector<Flow> at(n);
        std::vector<uint8_t> seen(n, 0);
        std::vector<size_t> work;
        bool ok = true;
        auto go = [&](size_t t, const Flow& f) {
            if (t >= n || !start[t]) { ok = false; return; }
            if (!seen[t]) {
                seen[t] = 1;
                at[t] = f;
                work.push_back(t);
            } else if (!at[t].sameNesting(f)) {
                ok = false;
            } else if (at[t].meet(f.tags)) {
                work.push_back(t);
            }
        };
        go(0, Flow{});
        while (ok && !work.empty()) {
            size_t i = work.back();
            work.pop_back();
            Flow st = at[i];
            Instr ins = p.code[i];
            Op op = opOf(ins);
            int a = argA(ins), b = argB(ins), c = argC(ins);
            size_t next = i + (hasExt(op) ? 2 : 1);
            // Directly inside a class body only its handler may begin (the
            // body's own code runs under it, so that an error ends the
            // body first) and the body end.
            if (!st.open.empty() && st.open.back().isClass && op != Op::TryBegin && op != Op::ClassEnd) return false;
            // What the instruction relies on.
            switch (op) {
            case Op::ArrayPush: if (!st.has(a, kTagArray, 0)) return false; break;
            case Op::MapPut: if (!st.has(a, kTagMap, 0)) return false; break;
            case Op::SwitchAdd: if (!st.has(b, kTagSwitchMap, int(p.code[i + 1]))) return false; break;
            case Op::IterNext: if (!st.has(a, kTagIterSource, a) || !st.has(a + 2, kTagIterKind, a)) return false; break;
            case Op::ClassEnd:
                if (st.open.empty() || !st.open.back().isClass || st.open.back().reg != a || !st.has(a + 2, kTagClassCtx, a))
                    return false;
                break;
            case Op::ClassMember:
                if (std::none_of(st.open.begin(), st.open.end(), [](const Flow::Open& o) { return o.isClass; })) return false;
                break;
            case Op::TryEnd: if (st.open.empty() || st.open.back().isClass) return false; break;
            case Op::Return: if (!st.open.empty()) return false; break;
            default: break;
            }
            Flow out = st;
            forgetWrites(i, out);
            // Raising here goes to the innermost handler, which receives
            // the exception in its register.
            if (const Flow::Open* h = st.innermostHandler()) {
                if (!seen[h->target]) return false;
                Flow caught = at[h->target];
                caught.tags = out.tags;
                caught.forget(h->reg, 1);
                go(h->target, caught);
            }
            switch (op) {
            case Op::NewArray: if (!out.set(a, kTagArray, 0)) return false; break;
            case Op::NewMap: if (!out.set(a, kTagMap, 0)) return false; break;
            case Op::IterPrep:
                if (!out.set(a, kTagIterSource, a) || !out.set(a + 2, kTagIterKind, a)) return false;
                break;
            case Op::ClassNew:
                if (!out.set(a + 2, kTagClassCtx, a)) return false;
                out.open.push_back({true, uint8_t(a), 0});
                break;
            case Op::ClassEnd: case Op::TryEnd: out.open.pop_back(); break;
            default: break;
            }
            switch (op) {
            case Op::Jmp: case Op::Loop: go(size_t(long(i) + 1 + jumpOffset(ins)), out); break;
            case Op::Return: case Op::Throw: case Op::Rethrow: case Op::AssertFail: break;
            case Op::Switch: {
                const SwitchTable& t = p.switches[size_t(argBx(ins))];
                for (int32_t k : t.cases) go(size_t(k), out);
                go(size_t(t.otherwise), out);
                Flow build = out;
                if (!build.set(a + 1, kTagSwitchMap, argBx(ins))) return false;
                go(size_t(t.build), build);
                break;
            }
            case Op::TryBegin: {
                Flow caught = out;
                caught.forget(a, 1);
                go(size_t(long(i) + 2 + int32_t(p.code[i + 1])), caught);
                out.open.push_back({false, uint8_t(a), uint32_t(long(i) + 2 + int32_t(p.code[i + 1]))});
                go(next, out);
                break;
            }
            default:
                if (takesNextJump(op)) {
                    // The Jmp that follows, or the instruction after it.
                    if (next >= n || opOf(p.code[next]) != Op::Jmp) return false;
                    go(next + 1, out);
                }
                go(next, out);
                break;
            }
            (void)c;
        }
        return ok;
    }
};

}  // namespace

bool verifyProto(const Proto& p, const VerifyLimits& lim) {
    size_t n = p.code.size();
    if (n == 0 || p.lines.size() != n || p.stmtStart.size() > n || p.nregs < 0 || p.nregs > kMaxRegisters) return false;
    Checker c{p, lim, n, std::vector<uint8_t>(n, 0)};
    for (size_t i = 0; i < n;) {
        Op op = opOf(p.code[i]);
        if (uint8_t(op) >= uint8_t(Op::Count)) return false;
        c.start[i] = 1;
        i += hasExt(op) ? 2 : 1;
        if (i > n) return false;
    }
    for (size_t i = 0; i < n; i += hasExt(opOf(p.code[i])) ? 2 : 1)
        if (!c.operands(i)) return false;
    for (const Proto::Nested& f : p.funs)
        if (!f.fun || f.nameReg < -1 || f.nameReg >= p.nregs) return false;
    for (const Proto::Nested& k : p.classes)
        if (!k.cls || k.nameReg < -1 || k.nameReg >= p.nregs) return false;
    return c.paths();
}

}  // namespace xtal::detail
