// Tests of the check every prototype read from byte code passes before it
// runs (bytefile_verify.cpp), on prototypes built by hand: each case is a
// small program that is either sound or breaks exactly one thing the
// dispatch loop relies on. Whole files, written and read back, are covered
// by the probes (xtal_bytecode_*) and the embedding tests.
#include <gtest/gtest.h>

#include <vector>

#include "bytefile.h"

namespace {

using namespace xtal::detail;
using xtal::Value;

// Builds tiny programs word by word and compares the verdict of verifyProto with the one each
// table row expects. The three helpers encode single instructions, a Case holds a program with its
// verdict, and the loop at the end wraps each program in a fresh prototype with the same small
// tables. An index in a row is therefore in or out of range only in relation to what that loop
// puts into the prototype.
Instr abc(Op op, int a = 0, int b = 0, int c = 0) { return encodeABC(op, a, b, c); }
Instr abx(Op op, int a, int bx) { return encodeABx(op, a, bx); }
// The offset counts from the word after the jump. In the sound block statement, jmp(-3) at word 3
// goes to 3 + 1 - 3 = 1, the IterNext, and jmp(1) at word 2 leaves the loop for the return at word
// 4.
Instr jmp(int off, Op op = Op::Jmp) { return encodeJump(op, off); }

struct Case {
    const char* what;
    std::vector<Instr> code;
    bool sound;
    // With 4 registers the valid ones are 0 to 3, so a Move to register 4 is refused. The block
    // statement rows ask for 5; the sound one passes with that, so the other two are not refused
    // for lack of registers.
    int nregs = 4;
};

TEST(ByteFileVerify, RefusesEveryOperandOrPathTheLoopWouldTrust) {
    // Ends a path properly, so that a row is refused for its own fault and not for running off the
    // end.
    const Instr ret = abc(Op::Return);
    // Several refused rows have a sound neighbour that differs in little, which shows that the
    // check is not simply too strict. The word after TryBegin is the handler's offset, counted
    // from the word after it: in the sound try, 2 + 2 = 4 is the Rethrow.
    const Case cases[] = {
        {"a sound program", {abx(Op::LoadK, 0, 0), abc(Op::Add, 1, 0, 0), abc(Op::Return, 1, 1)}, true},
        {"a register past the frame", {abc(Op::Move, 4, 0), ret}, false},
        {"a register range past the frame", {abc(Op::NewArray, 0, 2, 3), ret}, false},
        {"a constant out of range", {abx(Op::LoadK, 0, 1), ret}, false},
        {"a comparison with a constant out of range", {abc(Op::JLtK, 0, 1, 1), jmp(0), ret}, false},
        {"a comparison with a constant", {abc(Op::JLtK, 0, 0, 1), jmp(0), ret}, true},
        {"a name cache out of range", {abx(Op::GetGlobal, 0, 1), ret}, false},
        {"a file slot out of range", {abx(Op::GetSlot, 0, 0), ret}, false},
        {"an upvalue out of range", {abc(Op::GetUp, 0, 0), ret}, false},
        {"a nested function out of range", {abx(Op::Closure, 0, 0), ret}, false},
        {"an unknown opcode", {Instr(uint8_t(Op::Count)), ret}, false},
        {"a unary operator out of range", {abc(Op::Unary, 0, 0, 3), ret}, false},
        {"a compound assignment by a comparison", {abc(Op::CompoundOp, 0, 1, OpEq), ret}, false},
        {"a compound assignment", {abc(Op::CompoundOp, 0, 1, OpUshr), ret}, true},
        {"running off the end", {abc(Op::LoadNull, 0)}, false},
        {"a jump off the end", {jmp(5), ret}, false},
        {"a jump before the start", {jmp(-3), ret}, false},
        {"a jump into an ext word", {jmp(1), abc(Op::Fetch, 0, 0), Instr(0), ret}, false},
        {"a test not followed by a jump", {abc(Op::Test, 0), ret, ret}, false},
        {"a test whose skip runs off the end", {abc(Op::Test, 0), jmp(-2)}, false},
        {"a sound test", {abc(Op::Test, 0), jmp(1), abc(Op::LoadTrue, 0), ret}, true},
        {"a handler ended that was never begun", {abc(Op::TryEnd), ret}, false},
        {"a return with a handler open", {abc(Op::TryBegin, 3), Instr(1), ret, abc(Op::Rethrow, 3)}, false},
        {"a sound try", {abc(Op::TryBegin, 3), Instr(2), abc(Op::TryEnd), ret, abc(Op::Rethrow, 3)}, true},
        {"paths meeting with different handlers open",
         {abc(Op::Test, 0), jmp(2), abc(Op::TryBegin, 3), Instr(2), abc(Op::LoadNull, 0), ret, abc(Op::Rethrow, 3)}, false},
        {"a list extended that was not just made", {abc(Op::LoadNull, 0), abc(Op::ArrayPush, 0, 1, 1), ret}, false},
        {"a list extended after it was replaced",
         {abc(Op::NewArray, 0, 1, 1), abc(Op::LoadNull, 0), abc(Op::ArrayPush, 0, 1, 1), ret}, false},
        {"a list extended as made", {abc(Op::NewArray, 0, 1, 1), abc(Op::ArrayPush, 0, 1, 1), ret}, true},
        {"a map extended as made", {abc(Op::NewMap, 0, 1, 1), abc(Op::MapPut, 0, 1, 1), ret}, true},
        {"a map extended that is a list", {abc(Op::NewArray, 0, 1, 1), abc(Op::MapPut, 0, 1, 1), ret}, false},
        {"a block statement stepped without being prepared", {abc(Op::IterNext, 0, 0, 0), jmp(0), ret}, false, 5},
        {"a block statement stepped after its kind was overwritten",
         {abc(Op::IterPrep, 0), abc(Op::LoadNull, 2), abc(Op::IterNext, 0, 0, 0), jmp(0), ret}, false, 5},
        {"a block statement as compiled",
         {abc(Op::IterPrep, 0), abc(Op::IterNext, 0, 0, 0), jmp(1), jmp(-3, Op::Loop), ret}, true, 5},
        {"a class body ended that was never begun", {abc(Op::ClassEnd, 0), ret}, false},
        {"a class member outside a class body", {abc(Op::ClassMember, 0), Instr(0), ret}, false},
        {"a class body as compiled",
         {abx(Op::ClassNew, 0, 0), abc(Op::TryBegin, 3), Instr(5), abc(Op::ClassMember, 0), Instr(0), abc(Op::TryEnd),
          abc(Op::ClassEnd, 0), ret, abc(Op::ClassEnd, 0), abc(Op::Rethrow, 3)}, true},
        {"a class body without its handler", {abx(Op::ClassNew, 0, 0), abc(Op::ClassMember, 0), Instr(0), abc(Op::ClassEnd, 0), ret}, false},
        {"a class body whose context was overwritten",
         {abx(Op::ClassNew, 0, 0), abc(Op::TryBegin, 3), Instr(4), abc(Op::LoadNull, 2), abc(Op::TryEnd), abc(Op::ClassEnd, 0), ret,
          abc(Op::ClassEnd, 0), abc(Op::Rethrow, 3)}, false},
        {"a class body ended inside a try of its own",
         {abx(Op::ClassNew, 0, 0), abc(Op::TryBegin, 3), Instr(3), abc(Op::ClassEnd, 0), abc(Op::TryEnd), ret, abc(Op::Rethrow, 3)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Upvalues and nested functions are never added, so even index 0 of either is out of
        // range.
        Proto p;
        p.code = c.code;
        // One line entry for each code word, ext words included.
        p.lines.assign(p.code.size(), 1);
        // A single constant makes index 0 valid and index 1 the first one out of range; the same
        // holds for the single name below.
        p.consts.push_back(Value::integer(1));
        p.names.resize(1);
        ClassDef cls;   // no bases
        Proto::Nested k;
        k.cls = &cls;
        // Gives ClassNew a valid index 0, so the class body rows are judged by their handlers and
        // registers.
        p.classes.push_back(k);
        p.nregs = c.nregs;
        EXPECT_EQ(verifyProto(p, VerifyLimits{}), c.sound);
    }
}

}  // namespace
