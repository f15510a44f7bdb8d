// fiber.cpp - fibers: each runs its closure on a C stack of its own, so a
// yield anywhere below it (also in a nested function) suspends the whole
// fiber. Script exceptions never cross a context switch: the fiber's entry
// catches them and the resumer rethrows.
#include "vm.h"

#include <cstdlib>
#include <ucontext.h>

namespace xtal::detail {

namespace {
constexpr size_t kFiberCStack = 1 << 21;     // reserved lazily by the OS
constexpr size_t kFiberValues = 1 << 15;
constexpr int kFiberMaxDepth = 400;

FiberObj* g_starting = nullptr;

void fiberEntry() {
    FiberObj* f = g_starting;
    VM& v = vm();
    try {
        Value args = f->transfer;
        f->transfer = Value::undefined();
        std::vector<Value> a;
        if (isKind(args, OK::Array)) a = A(args)->v;
        v.callClosure(f->fn, Value::undefined(), a.data(), int(a.size()), nullptr, 0);
        f->transfer = Value::undefined();
    } catch (ScriptThrow&) {
        f->threw = true;
        f->transfer = v.thrown;
    }
    f->state = FiberState::Dead;
    // Returning ends the context; uc_link resumes the caller.
}
}  // namespace

FiberObj::~FiberObj() {
    // A suspended fiber's C++ frames are abandoned, not unwound.
    std::free(cstack);
    delete static_cast<ucontext_t*>(ctx);
    delete static_cast<ucontext_t*>(callerCtx);
}

void VM::resetFiber(FiberObj* f) {
    f->state = FiberState::Fresh;
    f->savedFrame = nullptr;
    f->savedSp = nullptr;
    f->transfer = Value::undefined();
    f->threw = false;
}

Value VM::resume(FiberObj* f, const Value* a, int n) {
    if (f->state == FiberState::Dead) return Value::undefined();
    if (f->state == FiberState::Running) raiseKey("XRE1035");
    if (!f->ctx) {
        f->ctx = new ucontext_t;
        f->callerCtx = new ucontext_t;
        f->vstack.assign(kFiberValues, Value::undefined());
    }
    // The resumer's interpreter state.
    Frame* myFrame = frame;
    Value* mySp = sp;
    Value* myEnd = stackEnd;
    int myDepth = depth;
    Class* myCtx = classCtx;
    FiberObj* outer = curFiber;

    if (f->state == FiberState::Fresh) {
        if (!f->cstack) {
            f->cstack = std::malloc(kFiberCStack);
            if (!f->cstack) raiseMsg(cRuntimeError, "out of memory");
            f->cstackSize = kFiberCStack;
        }
        Value args = newArray();
        A(args)->v.assign(a, a + n);
        f->transfer = args;
        auto* c = static_cast<ucontext_t*>(f->ctx);
        getcontext(c);
        c->uc_stack.ss_sp = f->cstack;
        c->uc_stack.ss_size = f->cstackSize;
        c->uc_link = static_cast<ucontext_t*>(f->callerCtx);
        makecontext(c, fiberEntry, 0);
        g_starting = f;
        frame = nullptr;
        sp = f->vstack.data();
        stackEnd = f->vstack.data() + f->vstack.size();
        depth = 600 - kFiberMaxDepth;   // the fiber's own stack allows fewer nested calls
    } else {
        f->transfer = n == 0 ? Value::undefined() : n == 1 ? a[0] : newValues(std::vector<Value>(a, a + n));
        frame = f->savedFrame;
        sp = f->savedSp;
        stackEnd = f->vstack.data() + f->vstack.size();
        depth = f->savedDepth;
    }
    classCtx = nullptr;
    f->state = FiberState::Running;
    f->resumer = outer;
    curFiber = f;
    Value keep = Value::object(f);
    roots.push_back(keep);
    swapcontext(static_cast<ucontext_t*>(f->callerCtx), static_cast<ucontext_t*>(f->ctx));
    roots.pop_back();
    // Back from a yield or from the end of the body.
    curFiber = outer;
    frame = myFrame;
    sp = mySp;
    stackEnd = myEnd;
    depth = myDepth;
    classCtx = myCtx;
    ctl = CNone;
    Value out = f->transfer;
    f->transfer = Value::undefined();
    if (f->threw) {
        f->threw = false;
        raise(out);
    }
    return f->state == FiberState::Dead ? Value::undefined() : out;
}

Value VM::yieldValues(Value v) {
    FiberObj* f = curFiber;
    if (!f || f->state != FiberState::Running) raiseKey("XRE1012");
    f->savedFrame = frame;
    f->savedSp = sp;
    f->savedDepth = depth;
    f->transfer = v;
    f->state = FiberState::Suspended;
    Class* myCtx = classCtx;
    swapcontext(static_cast<ucontext_t*>(f->ctx), static_cast<ucontext_t*>(f->callerCtx));
    // Resumed: resume() restored frame/sp for us.
    classCtx = myCtx;
    Value in = f->transfer;
    f->transfer = Value::undefined();
    return in;
}

}  // namespace xtal::detail
