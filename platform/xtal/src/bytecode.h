// bytecode.h - the register machine's instruction set and compiled
// function prototypes: plain data, with no pointer into the syntax tree, so
// that a prototype can be written out and read back without the source.
//
// An instruction is 32 bits:
//
//     31       24 23      16 15       8 7        0
//     +---------+----------+----------+----------+
//     |    C    |    B     |    A     |    op    |     ABC form
//     +---------+----------+----------+----------+
//     |        Bx (or sBx) |    A     |    op    |     ABx form
//     +--------------------+----------+----------+
//
// Jmp and Loop take a 24-bit offset sJ in place of A and Bx.
//
// Registers are slots of the frame: the function's locals first (the
// parser's slot numbers), then the temporaries of the expressions. A jump's
// sBx is relative to the instruction after it. Instructions marked "+ext"
// are followed by one more word (an index into a side table of the proto).
//
// A parameter with a default that the call did not give holds kNotGiven (no
// script value has these bits) until the function's first instructions
// compute the default. It is an undefined with a payload, so a default that
// reads its own parameter (or byte code that reads one early) sees an
// undefined value, never a null object pointer.
#pragma once

#include "object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xtal::detail {

// X(name): the opcodes, in dispatch-table order.
#define XTAL_OPCODES(X) \
    X(Move)      /* R[A] = R[B] */ \
    X(LoadK)     /* R[A] = K[Bx] */ \
    X(LoadI)     /* R[A] = Int sBx */ \
    X(LoadNull)  /* R[A] = null */ \
    X(LoadUndef) /* R[A] = undefined */ \
    X(LoadTrue)  /* R[A] = true */ \
    X(LoadFalse) /* R[A] = false */ \
    X(This)      /* R[A] = this */ \
    X(Callee)    /* R[A] = the running closure */ \
    X(Filelocal) /* R[A] = the file's code object */ \
    X(GetCell)   /* R[A] = R[B] read through its cell (a captured local) */ \
    X(SetCell)   /* R[A]'s cell (made if missing) = R[B] */ \
    X(NewCell)   /* R[A] = a new cell holding R[B] (a captured local's definition) */ \
    X(GetUp)     /* R[A] = upvalue B */ \
    X(SetUp)     /* upvalue A = R[B] */ \
    X(GetSlot)   /* R[A] = file slot Bx (raises while undefined) */ \
    X(SetSlot)   /* file slot Bx = R[A] */ \
    X(GetGlobal) /* R[A] = the name of cache Bx, looked up through the file */ \
    X(GetMember) /* R[A] = class member of cache Bx (a name of the class body) */ \
    X(GetIvar)   /* R[A] = this's instance variable B of the method's class */ \
    X(SetIvar)   /* this's instance variable B = R[A] */ \
    X(Add) X(Sub) X(Cat) X(Mul) X(Div) X(Mod) X(BAnd) X(BOr) X(BXor) X(Shl) X(Shr) X(UShr) \
    X(Eq) X(Ne) X(Lt) X(Gt) X(Le) X(Ge) X(Id) X(Nid)   /* R[A] = R[B] op R[C] */ \
    X(AddI) X(SubI) X(MulI) X(ModI) X(BAndI) X(ShlI) X(ShrI) /* R[A] = R[B] op Int sC */ \
    X(EqI) X(NeI) X(LtI) X(GtI) X(LeI) X(GeI)          /* R[A] = R[B] op Int sC */ \
    X(JLt) X(JLe) X(JEq) X(JId)  /* if ((R[A] op R[B]) != C) skip the next (a Jmp) */ \
    X(JLtI) X(JLeI) X(JGtI) X(JGeI) X(JEqI) /* the same with Int sB */ \
    X(JLtK) X(JLeK) X(JGtK) X(JGeK) X(JEqK) /* the same with constant B */ \
    X(Test)      /* if (truthy(R[A]) != C) skip the next (a Jmp) */ \
    X(Jmp)       /* pc += sJ */ \
    X(Loop)      /* pc += sJ (backward: a step of the budget, a safe point) */ \
    X(Not)       /* R[A] = !R[B] */ \
    X(Unary)     /* R[A] = unary operator C on R[B] */ \
    X(Index)     /* R[A] = R[B][R[C]] */ \
    X(SetIndex)  /* R[A][R[B]] = R[C] */ \
    X(NewArray)  /* R[A] = [R[B] ... R[B+C-1]] */ \
    X(NewMap)    /* R[A] = [R[B]:R[B+1], ...] over C pairs */ \
    X(NewValues) /* R[A] = (R[B] ... R[B+C-1]) */ \
    X(Closure)   /* R[A] = closure of nested function Bx (named by its use) */ \
    X(ArrayPush) /* R[A] ~= [R[B] ... R[B+C-1]] (a long array literal) */ \
    X(MapPut)    /* R[A] ~= [R[B]:R[B+1], ...] over C pairs (a long map literal) */ \
    X(IfMissing) /* take the Jmp that follows unless parameter R[A] was not given (its default follows) */ \
    X(SetIvarOf) /* this's instance variable B of the function's own class = R[A] (an _x parameter) */ \
    X(ClassNew)  /* R[A] = new class of definition Bx, bases from R[A+3]; R[A+1], R[A+2] keep this and the class context; its body follows */ \
    X(ClassMember) /* the class being defined gets member ext: value R[A+1], key R[A] (visibility B) */ \
    X(ClassEnd)  /* the class body of R[A] is over (also when it raised) */ \
    X(Call)      /* R[A] = R[A](R[A+1] ... R[A+B]) */ \
    X(Send)      /* R[A] = R[A].name(R[A+1] ... R[A+B]) +ext: send cache */ \
    X(Fetch)     /* R[A] = R[B]::name +ext: send cache (C: quiet) */ \
    X(Range)     /* R[A] = R[B] .. R[B+1], kind C */ \
    X(Is)        /* R[A] = R[B] is R[C] */ \
    X(In)        /* R[A] = R[B] in R[C] */ \
    X(CompoundOp) /* R[A] = R[A] op= R[B], operator C */ \
    X(AddTo) X(SubTo)   /* R[A] += R[B], R[A] -= R[B] (compound assignment) */ \
    X(AddToI) X(SubToI) /* R[A] += Int sB, R[A] -= Int sB */ \
    X(Inc)       /* R[A] = R[A] + 1 (C: 0) or - 1 (C: 1), for ++ / -- */ \
    X(Spread)    /* R[A ... A+C-1] = B values of R[A ...] spread as a multiple definition */ \
    X(Yield)     /* R[A] = yield R[A] ... R[A+B-1] */ \
    X(Throw)     /* throw R[A] */ \
    X(TryBegin)  /* a handler: an exception goes to R[A] and pc+ext; B: the catching frame notes its line */ \
    X(TryEnd)    /* the innermost handler goes */ \
    X(Rethrow)   /* throw R[A] again (B: without the throw hook) */ \
    X(IterPrep)  /* block statement over R[A]: its state in R[A+1 ... A+4] (see run_iter.cpp) */ \
    X(IterNext)  /* the next pass into R[B ... B+C-1], else take the Jmp that follows */ \
    X(IterBreak) /* a block statement over R[A] is left early: its block_break */ \
    X(IterCatch) /* R[B] raised in the passes over R[A]: block_catch; the Jmp that follows if it took it */ \
    X(CallX)     /* R[A] = R[A](...) or R[A].name(...) with spread or named arguments: call shape Bx */ \
    X(FetchX)    /* R[A] = R[B]::name#key: R[B+1] the computed name, R[B+2] the key; +ext: send cache | flags */ \
    X(DefMember) /* R[A]::name#R[A+2] = R[A+3] (R[A+1]: a computed name) +ext: send cache | flags */ \
    X(Switch)    /* jump to the case of R[A] in switch table Bx (built by its code first) */ \
    X(SwitchAdd) /* switch table Bx: R[A] selects case C unless already taken */ \
    X(OnceGet)   /* R[A] = once value Bx and take the Jmp that follows, if it is made */ \
    X(OnceSet)   /* once value Bx = R[A] */ \
    X(AssertOn)  /* take the Jmp that follows unless debug mode is on */ \
    X(AssertFail) /* raise the failed assert: text ext, C the comparison (255: none) of R[A], R[A+1]; B: message R[A+2] */ \
    X(Return)    /* return R[A] ... R[A+B-1] (none: undefined) */

enum class Op : uint8_t {
#define XTAL_OP_ENUM(n) n,
    XTAL_OPCODES(XTAL_OP_ENUM)
#undef XTAL_OP_ENUM
        Count
};

using Instr = uint32_t;

// Flags of the ext word of a send, fetch or member definition, above its
// name cache's index.
inline constexpr Instr kExtQuiet = 0x80000000u, kExtComputed = 0x40000000u, kExtKey = 0x20000000u, kExtIndex = 0x0FFFFFFFu;

inline constexpr Instr encodeABC(Op op, int a, int b, int c) {
    return Instr(uint8_t(op)) | Instr(uint8_t(a)) << 8 | Instr(uint8_t(b)) << 16 | Instr(uint8_t(c)) << 24;
}
inline constexpr Instr encodeABx(Op op, int a, int bx) {
    return Instr(uint8_t(op)) | Instr(uint8_t(a)) << 8 | Instr(uint16_t(bx)) << 16;
}
inline constexpr Op opOf(Instr i) { return Op(i & 0xFF); }
inline constexpr int argA(Instr i) { return int((i >> 8) & 0xFF); }
inline constexpr int argB(Instr i) { return int((i >> 16) & 0xFF); }
inline constexpr int argC(Instr i) { return int(i >> 24); }
inline constexpr int argSB(Instr i) { return int(int8_t(uint8_t(i >> 16))); }
inline constexpr int argSC(Instr i) { return int(int8_t(uint8_t(i >> 24))); }
inline constexpr int argBx(Instr i) { return int(i >> 16); }
inline constexpr int argSBx(Instr i) { return int(int16_t(uint16_t(i >> 16))); }
inline constexpr Instr encodeJump(Op op, int off) { return Instr(uint8_t(op)) | Instr(uint32_t(off) << 8); }
inline constexpr int jumpOffset(Instr i) { return int32_t(i) >> 8; }

// A handler of a try: the frame it belongs to, where its catch code
// starts, the register that receives the exception, the class body being
// defined at the try.
struct Handler {
    Frame* frame;
    const Instr* target;
    Class* classCtx;
    uint8_t reg;
    bool noteLine;
};

inline constexpr Value kNotGiven = Value::fromBits((uint64_t(Value::TagUndefined) << Value::TagShift) | 1);

// Registers a frame may have (A, B and C are 8 bits).
inline constexpr int kMaxRegisters = 250;

// The cache of one send, fetch, global or class-member name: the name, and
// the receiver's class (for a global: the code object), the member version
// and the value last found there.
struct NameCache {
    uint32_t sym = 0;
    Class* cls = nullptr;
    uint32_t ver = 0;
    Value val = Value::undefined();
};

// The arguments of a call with spread or named arguments: from R[A+1] (a
// send: R[A+1] a computed name, R[A+2] the secondary key, arguments from
// R[A+3]), `positional` values, each spread when its flag says so, then one
// value per named argument.
struct CallShape {
    std::vector<uint8_t> spread;     // per positional argument
    std::vector<uint32_t> named;     // symbols of the named arguments
    bool isSend = false;
    bool computedName = false;
    bool hasKey = false;
    bool quiet = false;
    bool setter = false;             // the name is set_ and the (computed) name
    int name = 0;                    // send cache (Proto::names)
};

// A switch: where each case starts, the default (or the end), the code
// that builds the table of case values on the first run; the table itself
// is the file's cache `cache` (a map from value to case).
struct SwitchTable {
    int cache = 0;
    std::vector<int32_t> cases;
    int32_t otherwise = 0;
    int32_t build = 0;
};

// A compiled function.
struct Proto {
    std::vector<Instr> code;
    std::vector<int32_t> lines;     // source line of each instruction
    std::vector<uint8_t> stmtStart; // 1 where a statement starts (line hooks); shorter: 0 beyond
    std::vector<Value> consts;      // literals (the file's Code roots them)
    std::vector<NameCache> names;   // one per instruction that names a member or global
    // Nested functions and classes (Closure's and ClassNew's Bx), with the
    // name their definition gives them ("" for a literal) or the register
    // holding a computed one (nameReg >= 0).
    struct Nested {
        FunDef* fun = nullptr;
        ClassDef* cls = nullptr;
        std::string name;
        int nameReg = -1;
    };
    std::vector<Nested> funs;
    std::vector<Nested> classes;
    std::vector<CallShape> calls;
    std::vector<SwitchTable> switches;
    int nregs = 0;                  // locals and temporaries
    int line = 0;
};

}  // namespace xtal::detail
