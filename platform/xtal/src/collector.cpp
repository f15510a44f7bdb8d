// collector.cpp - the collector: a tracing mark-and-sweep over the VM's one
// object list. Roots are the permanent roots, objects with host Handles, the
// value stack and frames, the errors in flight and the debug hooks; each
// object kind lists its references in VM::trace. It runs only at safe
// points where no C++ frame holds an unrooted value (embed.cpp decides
// when), so it never looks at the C stack.
#include "vm.h"

#include <algorithm>

namespace xtal::detail {

void VM::markValue(Value v, std::vector<Obj*>& gray) {
    if (!v.isObject()) return;
    Obj* o = O(v);
    if (!o || o->marked) return;
    o->marked = true;
    gray.push_back(o);
}

void VM::trace(Obj* o, std::vector<Obj*>& gray) {
    auto mv = [&](Value v) { markValue(v, gray); };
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
            std::pair<VM*, std::vector<Obj*>*> marker{this, &gray};
            nb->hooks.visit(nb->p, [](Value v, void* ctx) {
                auto* m = static_cast<std::pair<VM*, std::vector<Obj*>*>*>(ctx);
                m->first->markValue(v, *m->second);
            }, &marker);
        }
        break;
    }
    case ObjKind::Fiber: {
        auto* f = static_cast<FiberObj*>(o);
        mo(f->fn);
        mv(f->transfer);
        if (f->state == FiberState::Suspended) {
            for (Value* p = f->vstack.data(); p < f->savedSp; ++p) mv(*p);
            for (Frame* fr = f->savedFrame; fr; fr = fr->prev) {
                if (fr->fn) mo(fr->fn);
                mv(fr->thisv);
                mo(fr->code);
            }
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
}

namespace {
// The light pass waits at least for this much new memory, and for half of
// what the last pass kept, so that its cost stays in proportion to what the
// scripts make: a frame that makes a few large things (a long list, a
// fiber's stacks) is weighed by their size, not their number.
constexpr size_t kMinLightBytes = size_t(8) << 20;
constexpr size_t kMinLightObjects = 20000;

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
        return sizeof(FiberObj) + f->vstack.capacity() * sizeof(Value) + (f->cstack ? kFiberResidentStack : 0);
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

bool VM::lightCollectionDue() const {
    if (sinceGc > kMinLightObjects && sinceGc > live / 2) return true;
    return sinceGcBytes > std::max(kMinLightBytes, liveBytes / 2);
}

void VM::collect() {
    std::vector<Obj*> gray;
    for (Value v : roots) markValue(v, gray);
    for (Obj* o = objects; o; o = o->next) if (o->hostRefs) markValue(Value::object(o), gray);
    for (Value* p = stack.data(); p < sp; ++p) markValue(*p, gray);
    for (Frame* f = frame; f; f = f->prev) {
        if (f->fn) markValue(Value::object(f->fn), gray);
        markValue(f->thisv, gray);
        if (f->code) markValue(Value::object(f->code), gray);
    }
    markValue(thrown, gray);
    markValue(pending, gray);
    markValue(nativeRaised, gray);
    markValue(retVal, gray);
    for (Value v : debugHooks) markValue(v, gray);
    while (!gray.empty()) {
        Obj* o = gray.back();
        gray.pop_back();
        trace(o, gray);
    }
    Obj** link = &objects;
    size_t kept = 0;
    while (Obj* o = *link) {
        if (o->marked) {
            o->marked = false;
            kept += objectBytes(o);
            link = &o->next;
            continue;
        }
        *link = o->next;
        delete o;
        --live;
    }
    liveBytes = kept;
    keepMemoryReserve();
    sinceGc = 0;
    sinceGcBytes = 0;
    gcWanted = false;
    ++version;   // inline caches may point at freed members
}

}  // namespace xtal::detail
