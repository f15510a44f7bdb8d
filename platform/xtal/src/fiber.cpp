// fiber.cpp - fibers: each runs its closure on a C stack of its own, so a
// yield anywhere below it (also in a nested function) suspends the whole
// fiber. Script exceptions never cross a context switch: the fiber's entry
// catches them and the resumer rethrows.
#include "vm.h"

#include <cstdlib>
#include <ucontext.h>

// AddressSanitizer must be told about stack switches, or it reports false
// stack overflows when an exception unwinds inside a fiber.
#if defined(__SANITIZE_ADDRESS__)
#define XTAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XTAL_ASAN 1
#endif
#endif
#ifdef XTAL_ASAN
#include <dlfcn.h>
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
}
#endif

namespace xtal::detail {

namespace {
constexpr size_t kFiberCStack = 1 << 22;     // reserved lazily by the OS
constexpr size_t kFiberValues = 1 << 15;

FiberObj* g_starting = nullptr;

inline void startSwitch(void** fake, const void* bottom, size_t size) {
#ifdef XTAL_ASAN
    __sanitizer_start_switch_fiber(fake, bottom, size);
#else
    (void)fake; (void)bottom; (void)size;
#endif
}
// The C library's swapcontext. AddressSanitizer's own version clears the
// shadow of the stack switched to (we annotate the switches instead, and a
// fresh fiber's stack is unpoisoned when it starts) and prints a warning on
// standard error, which would become part of a script's output.
inline int switchContext(ucontext_t* from, ucontext_t* to) {
#ifdef XTAL_ASAN
    using Swap = int (*)(ucontext_t*, const ucontext_t*);
    static Swap libc = [] {
        void* h = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* f = h ? dlsym(h, "swapcontext") : nullptr;
        return f ? reinterpret_cast<Swap>(f) : &swapcontext;
    }();
    return libc(from, to);
#else
    return swapcontext(from, to);
#endif
}

inline void finishSwitch(void* fake, const void** bottom, size_t* size) {
#ifdef XTAL_ASAN
    __sanitizer_finish_switch_fiber(fake, bottom, size);
#else
    (void)fake; (void)bottom; (void)size;
#endif
}

void fiberEntry() {
    FiberObj* f = g_starting;
    finishSwitch(nullptr, &f->callerBottom, &f->callerSize);
    VM& v = vm();
    try {
        Value args = f->transfer;
        f->transfer = Value::undefined();
        std::vector<Value> a;
        if (isKind(args, ObjKind::Array)) a = A(args)->v;
        v.callClosure(f->fn, Value::undefined(), a.data(), int(a.size()), nullptr, 0);
        f->transfer = Value::undefined();
    } catch (ScriptThrow&) {
        f->threw = true;
        f->transfer = v.thrown;
        v.writeBarrier(f, f->transfer);
    } catch (FiberUnwind&) {
        f->unwinding = false;
    } catch (std::bad_alloc&) {
        f->threw = true;
        try { v.outOfMemory(); } catch (ScriptThrow&) { f->transfer = v.thrown; }
        v.writeBarrier(f, f->transfer);
    } catch (...) {
        // Nothing may unwind past the fiber's first frame (there is no
        // caller on this stack): anything else, such as running out of
        // memory, ends the fiber with a RuntimeError for the resumer.
        f->threw = true;
        try {
            f->transfer = v.makeException(v.cRuntimeError, "fiber ended by an internal error");
            v.writeBarrier(f, f->transfer);
        } catch (...) {
            f->transfer = Value::null();
        }
    }
    f->state = FiberState::Dead;
    // Returning ends the context; uc_link resumes the caller.
    startSwitch(nullptr, f->callerBottom, f->callerSize);
}
}  // namespace

FiberObj::~FiberObj() {
    // A suspended fiber's C++ frames own memory (vectors, strings): unwind them.
    if (state == FiberState::Suspended) vm().unwindFiber(this);
    std::free(cstack);
    delete frames;
    delete static_cast<ucontext_t*>(ctx);
    delete static_cast<ucontext_t*>(callerCtx);
}

namespace {
// The resumer's side of the interpreter, put back when the fiber switches
// back to it.
struct ResumerState {
    Frame* frame;
    Value* sp;
    Value* stackEnd;
    int depth;
    Class* classCtx;
    FiberObj* fiber;
    const char* stackLimit;
    FramePool* framePool;
    explicit ResumerState(const VM& vm)
        : frame(vm.frame), sp(vm.sp), stackEnd(vm.stackEnd), depth(vm.depth), classCtx(vm.classCtx),
          fiber(vm.curFiber), stackLimit(vm.stackLimit), framePool(vm.framePool) {}
    void restore(VM& vm) const {
        vm.framePool = framePool;
        vm.curFiber = fiber;
        vm.frame = frame;
        vm.sp = sp;
        vm.stackEnd = stackEnd;
        vm.depth = depth;
        vm.classCtx = classCtx;
        vm.stackLimit = stackLimit;
    }
};
}  // namespace

// Ends a suspended fiber: it is resumed once with FiberUnwind thrown at its
// yield, which runs the destructors of its C++ frames (no script code runs:
// only the fiber's entry catches it). The interpreter state is put back.
void VM::unwindFiber(FiberObj* f) {
    if (f->state != FiberState::Suspended || !f->ctx) return;   // a counting fiber has no frames
    const ResumerState mine(*this);
    frame = f->savedFrame;
    sp = f->savedSp;
    stackEnd = f->vstack.data() + f->vstack.size();
    stackLimit = static_cast<const char*>(f->cstack) + (256 << 10);
    if (f->frames) framePool = f->frames;
    f->unwinding = true;
    f->state = FiberState::Running;
    f->resumer = mine.fiber;
    curFiber = f;
    void* fake = nullptr;
    startSwitch(&fake, f->cstack, f->cstackSize);
    switchContext(static_cast<ucontext_t*>(f->callerCtx), static_cast<ucontext_t*>(f->ctx));
    finishSwitch(fake, nullptr, nullptr);
    mine.restore(*this);
    f->state = FiberState::Dead;
    f->threw = false;
    f->unwinding = false;
    f->transfer = Value::undefined();
}

void VM::resetFiber(FiberObj* f) {
    unwindFiber(f);
    f->state = FiberState::Fresh;
    f->savedFrame = nullptr;
    f->savedSp = nullptr;
    f->transfer = Value::undefined();
    f->threw = false;
    if (f->frames) {
        f->frames->used = 0;
        f->frames->handlers.clear();
    }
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
    if (!f->ctx) {
        f->ctx = new ucontext_t;
        f->callerCtx = new ucontext_t;
        f->vstack.assign(kFiberValues, Value::undefined());
        noteBytes(kFiberValues * sizeof(Value) + kFiberResidentStack);
    }
    const ResumerState mine(*this);
    const char* fiberLimit = nullptr;   // set once the fiber's C stack exists

    if (f->state == FiberState::Fresh) {
        if (!f->cstack) {
            f->cstack = std::malloc(kFiberCStack);
            if (!f->cstack) raiseMsg(cRuntimeError, "out of memory");
            f->cstackSize = kFiberCStack;
        }
        // A fiber without parameters drops its first call's arguments (a
        // scheduler may resume every fiber with the same ones).
        if (f->fn->def->params.empty() && !f->fn->def->varargs) n = 0;
        Value args = newArray();
        A(args)->v.assign(a, a + n);
        f->transfer = args;
        writeBarrier(f, args);
        auto* c = static_cast<ucontext_t*>(f->ctx);
        getcontext(c);
        c->uc_stack.ss_sp = f->cstack;
        c->uc_stack.ss_size = f->cstackSize;
        c->uc_link = static_cast<ucontext_t*>(f->callerCtx);
        makecontext(c, fiberEntry, 0);
#ifdef XTAL_ASAN
        __asan_unpoison_memory_region(f->cstack, f->cstackSize);   // frames of an earlier run
#endif
        g_starting = f;
        frame = nullptr;
        sp = f->vstack.data();
        stackEnd = f->vstack.data() + f->vstack.size();
        depth = kMaxCallDepth - kFiberCallDepth;   // the fiber's own stack allows fewer nested calls
        fiberLimit = static_cast<const char*>(f->cstack) + (256 << 10);
    } else {
        f->transfer = n == 0 ? Value::undefined() : n == 1 ? a[0] : newValues(std::vector<Value>(a, a + n));
        writeBarrier(f, f->transfer);
        frame = f->savedFrame;
        sp = f->savedSp;
        stackEnd = f->vstack.data() + f->vstack.size();
        depth = f->savedDepth;
        fiberLimit = static_cast<const char*>(f->cstack) + (256 << 10);
    }
    classCtx = nullptr;
    stackLimit = fiberLimit;
    if (!f->frames) f->frames = new FramePool;
    framePool = f->frames;
    f->state = FiberState::Running;
    f->resumer = mine.fiber;
    f->resumerSp = mine.sp;
    f->resumerFrame = mine.frame;
    curFiber = f;
    Value keep = Value::object(f);
    roots.push_back(keep);
    void* fake = nullptr;
    startSwitch(&fake, f->cstack, f->cstackSize);
    switchContext(static_cast<ucontext_t*>(f->callerCtx), static_cast<ucontext_t*>(f->ctx));
    finishSwitch(fake, nullptr, nullptr);
    unroot(keep);
    // Back from a yield or from the end of the body.
    mine.restore(*this);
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
    // Its stack and frames became part of the object again, changed.
    writeBarrier(f);
    Class* myCtx = classCtx;
    void* fake = nullptr;
    startSwitch(&fake, f->callerBottom, f->callerSize);
    switchContext(static_cast<ucontext_t*>(f->ctx), static_cast<ucontext_t*>(f->callerCtx));
    finishSwitch(fake, &f->callerBottom, &f->callerSize);
    // Resumed: resume() restored frame/sp for us.
    if (f->unwinding) throw FiberUnwind{};
    classCtx = myCtx;
    Value in = f->transfer;
    f->transfer = Value::undefined();
    return in;
}

}  // namespace xtal::detail
