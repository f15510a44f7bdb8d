// fiber.cpp - fibers as machine stacks: a fiber owns a small value stack
// and its frame records; resuming it runs the machine on that stack (a
// nested VM::execute from its bottom frame, or from where it yielded), and
// a yield saves where it stands and returns to the resumer. No C stack is
// kept per fiber: a suspended fiber is its registers and frame records.
// A yield is possible only where nothing but the machine's own frames lie
// between the fiber's bottom frame and the yield; from inside a native
// function called by the fiber (a sort's predicate, an iterator's block
// run by a library method) it raises a YieldError.
#include "vm.h"

namespace xtal::detail {

namespace {
// A fiber's stack starts this small and doubles when a call needs more.
constexpr size_t kFiberStackStart = 32;

// The resumer's side of the interpreter, put back when the fiber yields or
// ends.
struct ResumerState {
    Frame* frame;
    Value* sp;
    Value* stackEnd;
    int depth;
    Class* classCtx;
    FiberObj* fiber;
    FramePool* framePool;
    explicit ResumerState(const VM& vm)
        : frame(vm.frame), sp(vm.sp), stackEnd(vm.stackEnd), depth(vm.depth), classCtx(vm.classCtx), fiber(vm.curFiber),
          framePool(vm.framePool) {}
    void restore(VM& vm) const {
        vm.framePool = framePool;
        vm.curFiber = fiber;
        vm.frame = frame;
        vm.sp = sp;
        vm.stackEnd = stackEnd;
        vm.depth = depth;
        vm.classCtx = classCtx;
    }
};
}  // namespace

FiberObj::~FiberObj() { delete frames; }

// Forgets a fiber's frames: it starts afresh (reset) or stays ended (halt).
void VM::unwindFiber(FiberObj* f) {
    if (f->frames) f->frames->reset();
    f->savedFrame = nullptr;
    f->savedSp = nullptr;
    f->bottom = nullptr;
    f->transfer = Value::undefined();
    f->threw = false;
    std::vector<Value>().swap(f->vstack);
}

void VM::resetFiber(FiberObj* f) {
    unwindFiber(f);
    f->state = FiberState::Fresh;
}

// Room for `need` more values above sp on the running fiber's stack, which
// moves: the fiber's frame records are rebased. Only from the fiber's own
// bottom loop (`entry`), where no C++ frame points into the stack.
bool VM::growFiberStack(Frame* entry, size_t need) {
    FiberObj* f = curFiber;
    if (!f || f->bottom != entry || framePool != f->frames) return false;
    size_t used = size_t(sp - f->vstack.data());
    size_t size = std::max(f->vstack.size() * 2, used + need + kFiberCallOutRoom);
    if (size > kFiberStackMax) {
        if (used + need + 8 > kFiberStackMax) return false;
        size = kFiberStackMax;
    }
    std::vector<Value> bigger(size, Value::undefined());
    std::copy(f->vstack.data(), f->vstack.data() + used, bigger.data());
    noteBytes((size - f->vstack.size()) * sizeof(Value));
    ptrdiff_t delta = bigger.data() - f->vstack.data();
    for (size_t i = 0; i < f->frames->used; ++i) f->frames->at(i).base += delta;
    sp += delta;
    stackEnd = bigger.data() + size;
    f->vstack.swap(bigger);
    return true;
}

Value VM::resume(FiberObj* f, const Value* a, int n) {
    step();
    if (f->state == FiberState::Dead) return Value::undefined();
    if (f->state == FiberState::Running) raiseKey("XRE1035");
    if (f->countTo >= 0) {
        // A counting fiber: the next number, or the end after the last.
        if (f->state == FiberState::Fresh) f->countAt = 0;
        if (f->countAt >= f->countTo) { f->state = FiberState::Dead; return Value::undefined(); }
        f->state = FiberState::Suspended;
        return Value::integer(f->countAt++);
    }
    if (!f->frames) f->frames = new FramePool;
    const ResumerState mine(*this);
    Value keep = Value::object(f);
    TempRoot rooted(*this, keep);
    Frame* top;
    if (f->state == FiberState::Fresh) {
        Closure* c = f->fn;
        Proto* proto = protoOf(c);
        // A fiber without parameters drops its first call's arguments (a
        // scheduler may resume every fiber with the same ones).
        if (c->def->params.empty() && !c->def->varargs) n = 0;
        size_t need = size_t(proto->nregs) + kFiberCallOutRoom;
        if (f->vstack.size() < need) {
            f->vstack.assign(std::max(kFiberStackStart, need), Value::undefined());
            noteBytes(f->vstack.size() * sizeof(Value));
        }
        Frame* fr = f->frames->push();
        *fr = Frame{f->vstack.data(), c, c->thisv, c->def->line, nullptr, c->code};
        fr->proto = proto;
        fr->entry = true;
        f->bottom = fr;
        top = fr;
        for (int i = 0; i < proto->nregs; ++i) fr->base[i] = Value::undefined();
        sp = fr->base + proto->nregs;
        frame = fr;
        depth = kMaxCallDepth - kFiberCallDepth;   // a fiber's calls count from here
    } else {
        top = f->savedFrame;
        // The values of the resume are what the yield gives.
        Value in = n == 0 ? Value::undefined() : n == 1 ? a[0] : newValues(std::vector<Value>(a, a + n));
        top->base[argA(top->pc[-1])] = in;
        writeBarrier(f, in);
        sp = f->savedSp;
        frame = top;
        depth = f->savedDepth;
    }
    stackEnd = f->vstack.data() + f->vstack.size();
    framePool = f->frames;
    classCtx = nullptr;
    f->state = FiberState::Running;
    f->resumer = mine.fiber;
    f->resumerSp = mine.sp;
    f->resumerFrame = mine.frame;
    curFiber = f;
    Value out;
    try {
        if (f->savedFrame == nullptr) {
            bindArgs(f->fn, f->bottom->base, a, n, nullptr, 0);
            if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Call, Value::undefined());
        }
        f->savedFrame = nullptr;
        out = execute(f->bottom, top);
    } catch (ScriptThrow&) {
        // The fiber's frames added their lines; its bottom frame adds its own.
        Frame* b = f->bottom;
        if (b) traceFrame(b->fn, b->line);
        Value e = thrown;
        unwindFiber(f);
        f->state = FiberState::Dead;
        mine.restore(*this);
        raise(e);
    } catch (...) {
        unwindFiber(f);
        f->state = FiberState::Dead;
        mine.restore(*this);
        throw;
    }
    mine.restore(*this);
    if (f->state == FiberState::Suspended) {
        out = f->transfer;
        f->transfer = Value::undefined();
        return out;
    }
    // The body returned: the fiber is over.
    if (UNLIKELY(debugHooksActive)) fireDebugHook(DebugEvent::Return, out);
    unwindFiber(f);
    f->state = FiberState::Dead;
    return Value::undefined();
}

}  // namespace xtal::detail
