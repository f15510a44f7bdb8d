// collector.cpp - what the collector sees: the references each kind of
// object holds (forEachRef), the roots (the permanent roots, objects with
// host Handles, what natives keep while they call script, the value stack
// and frames, the errors in flight and the debug hooks), the estimate of what an object weighs, and the stress
// mode's check of the marks. The cycle is in
// collector_incremental.cpp. The collector never looks at the C stack.
#include "vm.h"

#include <algorithm>
#include <cstdlib>

namespace xtal::detail {

namespace {
// Calls f(Value) for every reference o holds; the number of them.
template <class F>
size_t forEachRef(Obj* o, F&& f) {
    size_t n = 0;
    auto mv = [&](Value v) { ++n; f(v); };
    auto mo = [&](Obj* p) { if (p) mv(Value::object(p)); };
    switch (o->kind) {
    case ObjKind::Array: for (Value v : static_cast<ArrObj*>(o)->v) mv(v); break;
    case ObjKind::Values: for (Value v : static_cast<ValuesObj*>(o)->v) mv(v); break;
    case ObjKind::Iter: for (Value v : static_cast<IterObj*>(o)->items) mv(v); break;
    case ObjKind::Cell: mv(static_cast<CellObj*>(o)->v); break;
    case ObjKind::Map: {
        auto* m = static_cast<MapObj*>(o);
        for (auto& [k, v] : m->entries) { mv(k); mv(v); }
        mv(m->defaultValue);
        break;
    }
    case ObjKind::Args: {
        auto* a = static_cast<ArgsObj*>(o);
        for (Value v : a->ordered) mv(v);
        for (auto& [k, v] : a->named) { mv(k); mv(v); }
        break;
    }
    case ObjKind::Range: mv(static_cast<RangeObj*>(o)->left); mv(static_cast<RangeObj*>(o)->right); break;
    case ObjKind::Closure: {
        auto* c = static_cast<Closure*>(o);
        for (CellObj* u : c->up) mo(u);
        mv(c->thisv);
        mo(c->owner);
        mo(c->code);
        break;
    }
    case ObjKind::Native: {
        auto* f = static_cast<NativeFun*>(o);
        for (Value v : f->namedDefaults) mv(v);
        mv(f->bound);
        mo(f->ivClass);
        mo(f->receiverClass);
        break;
    }
    case ObjKind::Instance: {
        auto* in = static_cast<Instance*>(o);
        mo(in->cls);
        for (Value v : in->iv) mv(v);
        mv(in->message);
        break;
    }
    case ObjKind::NativeObj: {
        auto* nb = static_cast<NativeObjBox*>(o);
        mv(nb->sym->classObject);
        if (nb->hooks.visit) {
            nb->hooks.visit(nb->p, [](Value v, void* ctx) { (*static_cast<decltype(mv)*>(ctx))(v); }, &mv);
        }
        break;
    }
    case ObjKind::Fiber: {
        auto* fb = static_cast<FiberObj*>(o);
        mo(fb->fn);
        mv(fb->transfer);
        if (fb->state == FiberState::Suspended) {
            for (Value* p = fb->vstack.data(), *top = VM::stackTop(fb->savedSp, fb->savedFrame); p < top; ++p) mv(*p);
            for (Frame* fr = fb->savedFrame; fr; fr = fr->prev) {
                mo(fr->fn);
                mv(fr->thisv);
                mo(fr->code);
            }
            // What natives suspended in its frames hold.
            VM& vm = xtal::detail::vm();
            for (auto& k : vm.keptVectors) if (k.owner == fb) for (Value v : *k.p) mv(v);
            for (auto& k : vm.keptValues) if (k.owner == fb) mv(*k.p);
        }
        break;
    }
    case ObjKind::Class: {
        auto* c = static_cast<Class*>(o);
        for (Class* b : c->bases) mo(b);
        for (auto& [k, m] : c->members) { mv(m.v); mv(Value::fromBits(k.key)); }
        for (Value v : c->ivarInits) mv(v);
        for (Value v : c->singletonIvars) mv(v);
        mo(c->ownerCode);
        if (c->bk == BuiltinKind::Code) {
            auto* code = static_cast<Code*>(c);
            for (Value v : code->slots) mv(v);
            for (Value v : code->consts) mv(v);
            for (Value v : code->caches) mv(v);
            for (Class* k : code->inherits) mo(k);
        }
        break;
    }
    default: break;
    }
    return n;
}
}  // namespace

size_t VM::trace(Obj* o) { return forEachRef(o, [this](Value v) { markValue(v); }); }

// The end of the live part of a value stack whose top is sp and whose
// frames start at `frames`: a frame's registers are live up to its own
// top even while a callee with fewer registers runs above them (registers
// beyond sp may still hold what they held before the call: they must be
// seen, or they would keep pointers to freed objects).
Value* VM::stackTop(Value* sp, Frame* frames) {
    Value* top = sp;
    for (Frame* f = frames; f; f = f->prev)
        if (f->proto && f->base + f->proto->nregs > top) top = f->base + f->proto->nregs;
    return top;
}

void VM::markRoots() {
    for (Value v : roots) markValue(v);
    for (Obj* o : hostRooted) if (o->hostRefs) shade(o);
    auto running = [](FiberObj* f) { return !f || f->state == FiberState::Running; };
    for (auto& k : keptVectors) if (running(k.owner)) for (Value v : *k.p) markValue(v);
    for (auto& k : keptValues) if (running(k.owner)) markValue(*k.p);
    // The value stack in use: the main one, or a running fiber's.
    Value* base = curFiber && curFiber->state == FiberState::Running && !curFiber->vstack.empty()
                      ? curFiber->vstack.data() : stack.data();
    for (Value* p = base, *top = stackTop(sp, frame); p && p < top; ++p) markValue(*p);
    auto frames = [this](Frame* top) {
        for (Frame* f = top; f; f = f->prev) {
            if (f->fn) shade(f->fn);
            markValue(f->thisv);
            if (f->code) shade(f->code);
        }
    };
    frames(frame);
    // The stacks of the fibers' resumers, down to the main one.
    for (FiberObj* f = curFiber; f && f->state == FiberState::Running; f = f->resumer) {
        FiberObj* r = f->resumer;
        Value* bottom = r && !r->vstack.empty() ? r->vstack.data() : stack.data();
        for (Value* p = bottom, *top = stackTop(f->resumerSp, f->resumerFrame); p && p < top; ++p) markValue(*p);
        frames(f->resumerFrame);
    }
    if (curFiber) shade(curFiber);
    markValue(thrown);
    markValue(pending);
    markValue(nativeRaised);
    for (Value v : debugHooks) markValue(v);
}

// Back to the state between light collections after a full marking is
// dropped: the old objects black, the young ones young (C++ code may still
// be filling one, without a barrier), and gray the old ones that reference
// a young one, as the barrier would have left them.
void VM::restoreGenerations() {
    gray.clear();
    rescan.clear();
    oldNatives.clear();
    for (Obj* o = objects; o; o = o->next) o->mark = kYoung;
    for (Obj* o = oldObjects; o; o = o->next) {
        o->mark = gcBlack;
        if (o->kind == ObjKind::NativeObj) oldNatives.push_back(o);
    }
    for (Obj* o = oldObjects; o; o = o->next) {
        bool young = false;
        forEachRef(o, [&](Value v) { young = young || (v.isObject() && O(v) && O(v)->mark == kYoung); });
        if (young) barrierBack(o);
    }
}

// The stress mode's check of the marks: a black object that references a
// white one is a store the barrier missed (the white object would be freed
// while referenced: nothing gray leads to it). Reported and the process ends,
// so that a test run fails at the fault, not at a later use of freed
// memory. Native objects break the rule until the finish traces them again
// (`natives` false: not checked).
void VM::verifyMarks(bool natives) {
    forEachObject([&](Obj* o) {
        if (!isBlack(o) || (!natives && o->kind == ObjKind::NativeObj)) return;
        forEachRef(o, [&](Value v) {
            if (!v.isObject() || !O(v) || !isWhite(O(v))) return;
            std::fprintf(stderr, "xtal collector: a black object (kind %d) references a white one (kind %d): "
                                 "a store without its write barrier\n",
                         int(o->kind), int(O(v)->kind));
            std::abort();
        });
    });
}

namespace {
// A light collection waits for this many new objects or bytes, so that its
// cost stays in proportion to what the scripts make: a frame that makes a
// few large things (a long list, a fiber's stacks) is weighed by their
// size, not their number. A full one waits until the old objects (or
// their bytes) have grown by half since the last full one: while it marks,
// the young garbage waits too.
constexpr size_t kLightObjects = 10000;
constexpr size_t kLightBytes = size_t(4) << 20;
constexpr size_t kMinFullObjects = 20000;
constexpr size_t kMinFullBytes = size_t(8) << 20;

size_t stringBytes(const std::string& s) { return sizeof(std::string) + (s.capacity() > 15 ? s.capacity() : 0); }
}  // namespace

size_t VM::objectBytes(const Obj* o) {
    switch (o->kind) {
    case ObjKind::String: return sizeof(StrObj) + stringBytes(static_cast<const StrObj*>(o)->s);
    case ObjKind::Array: return sizeof(ArrObj) + static_cast<const ArrObj*>(o)->v.capacity() * sizeof(Value);
    case ObjKind::Values: return sizeof(ValuesObj) + static_cast<const ValuesObj*>(o)->v.capacity() * sizeof(Value);
    case ObjKind::Iter: return sizeof(IterObj) + static_cast<const IterObj*>(o)->items.capacity() * sizeof(Value);
    case ObjKind::Map: {
        auto* m = static_cast<const MapObj*>(o);
        return sizeof(MapObj) + m->entries.capacity() * sizeof(m->entries[0]) + m->table.capacity() * sizeof(int32_t);
    }
    case ObjKind::Args: {
        auto* a = static_cast<const ArgsObj*>(o);
        return sizeof(ArgsObj) + a->ordered.capacity() * sizeof(Value) + a->named.capacity() * sizeof(a->named[0]);
    }
    case ObjKind::Instance: {
        auto* in = static_cast<const Instance*>(o);
        size_t n = sizeof(Instance) + in->iv.capacity() * sizeof(Value);
        for (const std::string& line : in->backtrace) n += stringBytes(line);
        return n;
    }
    case ObjKind::Closure: return sizeof(Closure) + static_cast<const Closure*>(o)->up.capacity() * sizeof(CellObj*);
    case ObjKind::Fiber: {
        auto* f = static_cast<const FiberObj*>(o);
        return sizeof(FiberObj) + f->vstack.capacity() * sizeof(Value) +
               (f->frames ? sizeof(FramePool) + f->frames->capacity() * sizeof(Frame) : 0);
    }
    case ObjKind::Class: {
        auto* c = static_cast<const Class*>(o);
        size_t n = sizeof(Class) + c->members.size() * (sizeof(MemberKey) + sizeof(Member) + 16);
        if (c->bk == BuiltinKind::Code) {
            auto* code = static_cast<const Code*>(c);
            n += code->source.capacity() + code->nodes.size() * sizeof(Node) + code->slots.capacity() * sizeof(Value);
        }
        return n;
    }
    case ObjKind::Native: return sizeof(NativeFun);
    case ObjKind::NativeObj: return sizeof(NativeObjBox);
    case ObjKind::Cell: return sizeof(CellObj);
    case ObjKind::Range: return sizeof(RangeObj);
    }
    return sizeof(Obj);
}

bool VM::lightCollectionDue() const { return sinceGc >= kLightObjects || sinceGcBytes >= kLightBytes; }

bool VM::fullCollectionDue() const {
    // Before the first collection nothing is old: the first one is full
    // (it alone finds the objects Handles hold).
    if (!gcBarrier) return lightCollectionDue();
    return oldCount > oldCountAtFull + oldCountAtFull / 2 + kMinFullObjects ||
           oldBytes > oldBytesAtFull + oldBytesAtFull / 2 + kMinFullBytes;
}

}  // namespace xtal::detail
