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
    case Op::JEqI: case Op::Test: case Op::IfMissing: case Op::IterNext: case Op::IterCatch: case Op::OnceGet:
    case Op::AssertOn: return true;
    default: return false;
    }
}

// What must hold along every path at an instruction: the handlers opened by
// this frame, and the registers of the class bodies being defined
// (innermost last).
struct Nesting {
    int handlers = 0;
    std::vector<uint8_t> classes;
    bool operator==(const Nesting& o) const { return handlers == o.handlers && classes == o.classes; }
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
        case Op::CompoundOp: return reg(a) && reg(b) && c < OpCount;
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

    // The nesting along every path (one pass over the reachable code: each
    // instruction is entered with one nesting whichever way it is reached).
    bool paths() const {
        std::vector<Nesting> at(n);
        std::vector<uint8_t> seen(n, 0);
        std::vector<std::pair<size_t, Nesting>> work{{0, Nesting{}}};
        while (!work.empty()) {
            auto [i, st] = std::move(work.back());
            work.pop_back();
            if (i >= n || !start[i]) return false;
            if (seen[i]) {
                if (!(at[i] == st)) return false;
                continue;
            }
            seen[i] = 1;
            at[i] = st;
            Instr ins = p.code[i];
            Op op = opOf(ins);
            size_t next = i + (hasExt(op) ? 2 : 1);
            auto go = [&](size_t t, Nesting s) { work.emplace_back(t, std::move(s)); };
            switch (op) {
            case Op::Jmp: case Op::Loop: go(size_t(long(i) + 1 + jumpOffset(ins)), st); break;
            case Op::Return:
                if (st.handlers != 0 || !st.classes.empty()) return false;
                break;
            case Op::Throw: case Op::Rethrow: case Op::AssertFail: break;
            case Op::Switch: {
                const SwitchTable& t = p.switches[size_t(argBx(ins))];
                for (int32_t k : t.cases) go(size_t(k), st);
                go(size_t(t.otherwise), st);
                go(size_t(t.build), st);
                break;
            }
            case Op::TryBegin: {
                go(size_t(long(i) + 2 + int32_t(p.code[i + 1])), st);
                Nesting inner = st;
                ++inner.handlers;
                go(next, inner);
                break;
            }
            case Op::TryEnd:
                if (st.handlers == 0) return false;
                --st.handlers;
                go(next, st);
                break;
            case Op::ClassNew:
                st.classes.push_back(uint8_t(argA(ins)));
                go(next, st);
                break;
            case Op::ClassEnd:
                if (st.classes.empty() || st.classes.back() != argA(ins)) return false;
                st.classes.pop_back();
                go(next, st);
                break;
            case Op::ClassMember:
                if (st.classes.empty()) return false;
                go(next, st);
                break;
            default:
                if (takesNextJump(op)) {
                    // The Jmp that follows, or the instruction after it.
                    if (next >= n || opOf(p.code[next]) != Op::Jmp) return false;
                    go(next + 1, st);
                }
                go(next, st);
                break;
            }
        }
        return true;
    }
};

}  // namespace

bool verifyProto(const Proto& p, const VerifyLimits& lim) {
    size_t n = p.code.size();
    if (n == 0 || p.lines.size() != n || p.nregs < 0 || p.nregs > kMaxRegisters) return false;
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
