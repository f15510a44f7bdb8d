// class.cpp - Class and Code: their members (inherit, members, ...),
// reflection (ancestors, find_near_member, ...), the in-place class update
// behind Cls.overwrite and the host's reloadCode, require and
// current_context.
#include "lib.h"
#include "near_name.h"

#include <algorithm>
#include <climits>

namespace xtal::detail {

namespace {

Class* asClass(Value v) { return isKind(v, ObjKind::Class) ? static_cast<Class*>(O(v)) : nullptr; }
// A class written in a script (not builtin, native or a code object).
bool isUserClass(Class* c) { return c && c->bk == BuiltinKind::None && !c->sym; }

Class* selfClass(VM& vm, Value self, const char* method) {
    Class* c = asClass(self);
    if (!c) vm.raiseKey("XRE1015", {{"object", vm.newString(vm.className(vm.classOf(self)) + "::" + method)}});
    return c;
}

// ---------------------------------------------------------------------------
// The in-place update.

// A member value of `from` made to belong to `to`: methods and accessors
// are copied with their owner switched, so their instance-variable
// references resolve in `to` (the new class stays usable as it was).
Value reown(VM& vm, Value v, Class* from, Class* to) {
    if (isKind(v, ObjKind::Closure)) {
        auto* c = static_cast<Closure*>(O(v));
        if (c->owner != from && c->thisv.bits != Value::object(from).bits) return v;
        Closure* k = vm.alloc<Closure>();
        k->def = c->def;
        k->thisv = c->thisv.bits == Value::object(from).bits ? Value::object(to) : c->thisv;
        k->owner = c->owner == from ? to : c->owner;
        k->code = c->code;
        k->up = c->up;
        k->name = c->name;
        return Value::object(k);
    }
    if (isKind(v, ObjKind::Fiber)) {
        auto* f = static_cast<FiberObj*>(O(v));
        if (f->state != FiberState::Fresh || !f->fn || f->fn->owner != from) return v;
        FiberObj* k = vm.alloc<FiberObj>();
        k->fn = static_cast<Closure*>(O(reown(vm, Value::object(f->fn), from, to)));
        return Value::object(k);
    }
    if (isKind(v, ObjKind::Native)) {
        auto* f = static_cast<NativeFun*>(O(v));
        if (f->ivClass != from) return v;
        NativeFun* k = vm.alloc<NativeFun>();
        k->name = f->name;
        k->fn = f->fn;
        k->minArgs = f->minArgs;
        k->maxArgs = f->maxArgs;
        k->rec = f->rec;
        k->namedSyms = f->namedSyms;
        k->namedDefaults = f->namedDefaults;
        k->bound = f->bound;
        k->ivClass = to;
        k->ivIndex = f->ivIndex;
        k->ivSetter = f->ivSetter;
        return Value::object(k);
    }
    return v;
}

void invalidateLayouts(VM& vm) {
    vm.forEachObject([](Obj* o) {
        if (o->kind == ObjKind::Class) static_cast<Class*>(o)->mroValid = false;
    });
}

int indexOf(const std::vector<uint32_t>& v, uint32_t s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : int(it - v.begin());
}

// During a reload, the new classes that replace old ones: a new class's
// bases are taken through it, so a new subclass of a new base inherits the
// updated old base.
using ClassMap = std::vector<std::pair<Class*, Class*>>;   // (new, old)
Class* mapped(const ClassMap& map, Class* c) {
    for (auto& [n, o] : map) if (n == c) return o;
    return c;
}

// Replaces the definition of `old` by that of `nw` in place: members are
// replaced or added, the bases and instance variables become nw's, and
// every instance of old (or of a subclass) is migrated to the new layout,
// keeping the values of variables that survive by name; new variables get
// their initializers (or undefined). The instances are appended to
// `touched` so the caller can send them `reloaded` once all is settled.
void overwriteClass(VM& vm, Class* old, Class* nw, std::vector<Value>& touched, const ClassMap& map = {}) {
    if (old == nw) return;
    std::vector<Class*> bases;
    for (Class* b : nw->bases) bases.push_back(mapped(map, b));
    if (!isUserClass(old)) vm.raiseMsg(vm.cRuntimeError, "cannot overwrite builtin class " + vm.className(old));
    if (!isUserClass(nw)) vm.raiseMsg(vm.cRuntimeError, "cannot overwrite a class with builtin class " + vm.className(nw));
    if (old->singleton != nw->singleton)
        vm.raiseMsg(vm.cRuntimeError, "cannot overwrite " + vm.className(old) + ": a class and a singleton do not mix");
    for (Class* b : bases)
        if (vm.inherits(b, old)) vm.raiseMsg(vm.cRuntimeError, "cannot overwrite " + vm.className(old) + ": it would inherit itself");

    // The classes whose layout contains old, with their current layout.
    struct Affected { Class* c; std::vector<std::pair<Class*, int>> offsets; };
    std::vector<Affected> affected;
    vm.forEachObject([&](Obj* o) {
        if (o->kind != ObjKind::Class) return;
        Class* k = static_cast<Class*>(o);
        if (k->bk == BuiltinKind::Code || !vm.inherits(k, old) || k == vm.cAny) return;
        vm.mro(k);
        affected.push_back({k, k->ivOffsets});
    });
    auto layoutOf = [&](Class* k) -> const std::vector<std::pair<Class*, int>>* {
        for (auto& a : affected) if (a.c == k) return &a.offsets;
        return nullptr;
    };
    std::vector<Instance*> instances;
    vm.forEachObject([&](Obj* o) {
        if (o->kind == ObjKind::Instance && layoutOf(static_cast<Instance*>(o)->cls)) instances.push_back(static_cast<Instance*>(o));
    });
    // Newest first (the order of the object list before any collection).
    std::sort(instances.begin(), instances.end(), [](const Instance* a, const Instance* b) { return a->serial > b->serial; });

    // New variables of old: nw's, then old ones nw dropped. Those stay (as
    // undefined) so that a method of the old definition still held somewhere
    // cannot index past the end of an instance.
    std::vector<uint32_t> oldNames = old->ivarNames;
    std::vector<uint32_t> names = nw->ivarNames;
    std::vector<Value> inits;
    for (Value v : nw->ivarInits) inits.push_back(reown(vm, v, nw, old));
    for (uint32_t s : oldNames)
        if (indexOf(names, s) < 0) { names.push_back(s); inits.push_back(Value::undefined()); }
    auto namesOf = [&](Class* k, bool before) -> const std::vector<uint32_t>& {
        return k == old ? (before ? oldNames : names) : k->ivarNames;
    };

    if (old->singleton) {
        std::vector<Value> sv(names.size(), Value::undefined());
        for (size_t i = 0; i < names.size(); ++i) {
            int j = indexOf(oldNames, names[i]);
            int q = indexOf(nw->ivarNames, names[i]);
            if (j >= 0 && size_t(j) < old->singletonIvars.size()) sv[i] = old->singletonIvars[size_t(j)];
            else if (q >= 0 && size_t(q) < nw->singletonIvars.size()) sv[i] = nw->singletonIvars[size_t(q)];
        }
        old->singletonIvars = std::move(sv);
    }
    old->ivarNames = names;
    old->ivarInits = inits;
    old->bases = bases;
    // Methods of the old class body that the new body no longer has go
    // (a removed initialize must not linger); members added from outside
    // the body (`Cls::m: ...`, owned by no class) stay.
    for (auto it = old->members.begin(); it != old->members.end();) {
        Value v = it->second.v;
        bool own = (isKind(v, ObjKind::Closure) && static_cast<Closure*>(O(v))->owner == old) ||
                   (isKind(v, ObjKind::Fiber) && static_cast<FiberObj*>(O(v))->fn && static_cast<FiberObj*>(O(v))->fn->owner == old) ||
                   (isKind(v, ObjKind::Native) && static_cast<NativeFun*>(O(v))->ivClass == old);
        if (own && !nw->members.count(it->first)) {
            uint32_t sym = it->first.sym;
            it = old->members.erase(it);
            bool still = false;
            for (auto& [k, m] : old->members) still = still || k.sym == sym;
            if (!still) old->memberOrder.erase(std::remove(old->memberOrder.begin(), old->memberOrder.end(), sym), old->memberOrder.end());
        } else {
            ++it;
        }
    }
    for (auto& [key, m] : nw->members) {
        Value v = reown(vm, m.v, nw, old);
        auto it = old->members.find(key);
        if (it == old->members.end()) {
            old->members.emplace(key, Member{v, m.vis});
            old->memberOrder.push_back(key.sym);
            if (Value::fromBits(key.key).isObject()) vm.roots.push_back(Value::fromBits(key.key));
        } else {
            it->second = Member{v, m.vis};
        }
    }
    vm.writeBarrier(old);   // its members, variables and bases were replaced
    invalidateLayouts(vm);
    ++vm.version;

    // Migrate every instance, then run the initializers of the variables
    // that are new to it (all instances are consistent by then).
    struct Pending { Instance* in; Class* k; size_t i; };
    std::vector<Pending> pending;
    for (Instance* in : instances) {
        const auto& before = *layoutOf(in->cls);
        vm.mro(in->cls);
        std::vector<Value> iv(size_t(in->cls->ivCount), Value::undefined());
        for (auto& [k, off] : in->cls->ivOffsets) {
            const auto& now = namesOf(k, false);
            int oldOff = -1;
            for (auto& [bk, bo] : before) if (bk == k) oldOff = bo;
            for (size_t i = 0; i < now.size(); ++i) {
                int j = oldOff < 0 ? -1 : indexOf(namesOf(k, true), now[i]);
                if (j >= 0 && size_t(oldOff + j) < in->iv.size()) iv[size_t(off) + i] = in->iv[size_t(oldOff + j)];
                else if (i < k->ivarInits.size() && k->ivarInits[i].isObject()) pending.push_back({in, k, i});
            }
        }
        in->iv = std::move(iv);
        vm.writeBarrier(in);
        touched.push_back(Value::object(in));
    }
    for (auto& p : pending) {
        Value init = p.k->ivarInits[p.i];
        if (!isKind(init, ObjKind::Closure)) continue;
        Value v = vm.callClosure(static_cast<Closure*>(O(init)), Value::object(p.in), nullptr, 0, nullptr, 0);
        // The initializer may have changed the layout again (another overwrite).
        vm.mro(p.in->cls);
        for (auto& [k, off] : p.in->cls->ivOffsets)
            if (k == p.k && size_t(off) + p.i < p.in->iv.size()) {
                p.in->iv[size_t(off) + p.i] = v;
                vm.writeBarrier(p.in, v);
            }
    }
    if (old->singleton) touched.push_back(Value::object(old));
}

// Sends `reloaded` to each object that has it.
void sendReloaded(VM& vm, const std::vector<Value>& objs) {
    uint32_t sym = vm.intern("reloaded");
    for (Value v : objs)
        if (vm.findMember(vm.classOf(v), sym, Value::undefined(), nullptr)) vm.send(v, sym, nullptr, 0);
}

// The value of name s in a code object: its slot, else a run-time member.
bool codeValue(VM& vm, Code* c, uint32_t s, Value& out) {
    auto it = c->slotIndex.find(s);
    if (it != c->slotIndex.end()) {
        if (!c->slotDefined[size_t(it->second)]) return false;
        out = c->slots[size_t(it->second)];
        return true;
    }
    if (Member* m = vm.findOwn(c, s, Value::undefined())) { out = m->v; return true; }
    return false;
}

// Exchanges the programs (and top-level slots) of two code objects, and
// every reference of closures, classes and suspended fibers to either, so
// each closure keeps running against the slots its program was compiled for.
void swapPrograms(VM& vm, Code* a, Code* b) {
    std::swap(a->file, b->file);
    std::swap(a->source, b->source);
    std::swap(a->slots, b->slots);
    std::swap(a->slotDefined, b->slotDefined);
    std::swap(a->slotIndex, b->slotIndex);
    std::swap(a->slotNames, b->slotNames);
    std::swap(a->consts, b->consts);
    std::swap(a->caches, b->caches);
    std::swap(a->inherits, b->inherits);
    std::swap(a->top, b->top);
    std::swap(a->nodes, b->nodes);
    std::swap(a->assertTexts, b->assertTexts);
    std::swap(a->funs, b->funs);
    std::swap(a->classes, b->classes);
    auto flip = [&](Code*& c) { if (c == a) c = b; else if (c == b) c = a; };
    auto flipV = [&](Value& v) {
        if (v.bits == Value::object(a).bits) v = Value::object(b);
        else if (v.bits == Value::object(b).bits) v = Value::object(a);
    };
    vm.writeBarrier(a);
    vm.writeBarrier(b);
    vm.forEachObject([&](Obj* o) {
        if (o->kind == ObjKind::Closure || o->kind == ObjKind::Class || o->kind == ObjKind::Fiber) vm.writeBarrier(o);
        if (o->kind == ObjKind::Closure) {
            auto* c = static_cast<Closure*>(o);
            flip(c->code);
            flipV(c->thisv);
        } else if (o->kind == ObjKind::Class) {
            flip(static_cast<Class*>(o)->ownerCode);
        } else if (o->kind == ObjKind::Fiber) {
            auto* f = static_cast<FiberObj*>(o);
            if (f->state == FiberState::Suspended)
                for (Frame* fr = f->savedFrame; fr; fr = fr->prev) { flip(fr->code); flipV(fr->thisv); }
        }
    });
}

// Instances the new program made of its new classes become instances of
// the old (updated) ones, their variables carried over by class and name.
void reclassInstances(VM& vm, const ClassMap& map) {
    if (map.empty()) return;
    vm.forEachObject([&](Obj* o) {
        if (o->kind != ObjKind::Instance) return;
        auto* in = static_cast<Instance*>(o);
        Class* target = mapped(map, in->cls);
        if (target == in->cls) return;
        vm.mro(in->cls);
        std::vector<std::pair<Class*, int>> before = in->cls->ivOffsets;
        vm.mro(target);
        std::vector<Value> iv(size_t(target->ivCount), Value::undefined());
        for (auto& [k, off] : target->ivOffsets)
            for (auto& [bk, bo] : before) {
                if (mapped(map, bk) != k) continue;
                for (size_t i = 0; i < k->ivarNames.size(); ++i) {
                    int j = indexOf(bk->ivarNames, k->ivarNames[i]);
                    if (j >= 0 && size_t(bo + j) < in->iv.size()) iv[size_t(off) + i] = in->iv[size_t(bo + j)];
                }
            }
        in->cls = target;
        in->iv = std::move(iv);
        vm.writeBarrier(in);
    });
}

void reload(VM& vm, Code* old, Code* nw) {
    int saved = nw->redefine;
    nw->redefine = 1;
    try {
        vm.runCode(nw);
    } catch (ScriptThrow&) {
        nw->redefine = saved;
        throw;
    }
    nw->redefine = saved;

    std::vector<Value> touched;
    // Same-named classes are updated in place; the new program then refers
    // to the old (updated) class objects.
    ClassMap map;
    std::vector<size_t> slotsOfMap;
    for (size_t i = 0; i < nw->slotNames.size(); ++i) {
        Value ov;
        if (!nw->slotDefined[i] || !codeValue(vm, old, nw->slotNames[i], ov)) continue;
        Class* oc = asClass(ov);
        Class* nc = asClass(nw->slots[i]);
        // Only classes each program made itself (not ones taken from other
        // modules), each paired once.
        bool paired = false;
        for (auto& [n, o] : map) paired = paired || n == nc || o == oc;
        if (isUserClass(oc) && isUserClass(nc) && oc != nc && oc->singleton == nc->singleton && !paired &&
            oc->ownerCode == old && nc->ownerCode == nw) {
            map.emplace_back(nc, oc);
            slotsOfMap.push_back(i);
        }
    }
    for (size_t q = 0; q < map.size(); ++q) {
        overwriteClass(vm, map[q].second, map[q].first, touched, map);
        nw->slots[slotsOfMap[q]] = Value::object(map[q].second);
    }
    reclassInstances(vm, map);
    // Names the new program no longer defines stay reachable as members.
    for (size_t i = 0; i < old->slotNames.size(); ++i)
        if (old->slotDefined[i] && !nw->slotIndex.count(old->slotNames[i])) {
            MemberKey key{old->slotNames[i], Value::undefined().bits};
            if (!old->members.count(key)) old->memberOrder.push_back(key.sym);
            old->members[key] = Member{old->slots[i], VisPublic};
        }
    for (auto& [key, m] : nw->members) {
        auto it = old->members.find(key);
        if (it == old->members.end()) {
            old->members.emplace(key, m);
            old->memberOrder.push_back(key.sym);
        } else {
            it->second = m;
        }
    }
    swapPrograms(vm, old, nw);
    for (auto& [n, o] : map) o->ownerCode = old;   // they carry the new program now
    ++vm.version;
    sendReloaded(vm, touched);
}

}  // namespace

void bindClass(VM& vm) {
    vm.defNative(vm.cClass, "inherited_classes", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, ObjKind::Class)) for (Class* b : static_cast<Class*>(O(self))->bases) r.push_back(Value::object(b));
        return iterFromList(vm, r);
    }, 0, 0);
    vm.defNative(vm.cClass, "is_inherited", NF {
        UNUSED;
        return Value::boolean(isKind(self, ObjKind::Class) && isKind(a[0], ObjKind::Class) && vm.inherits(static_cast<Class*>(O(self)), static_cast<Class*>(O(a[0]))));
    }, 1, 1);
    vm.defNative(vm.cClass, "inherit", NF {
        UNUSED;
        if (!isKind(self, ObjKind::Class) || !isKind(a[0], ObjKind::Class)) return Value::undefined();
        Class* c = static_cast<Class*>(O(self));
        Class* b = static_cast<Class*>(O(a[0]));
        if (b->sym && c->bk != BuiltinKind::Code) vm.raiseKey("XRE1029", {{"name", vm.newString(vm.className(b))}});
        if (b->isFinal && c->bk != BuiltinKind::Code) vm.raiseKey("XRE1028", {{"name", vm.newString(vm.className(b))}});
        if (c->bk == BuiltinKind::Code) static_cast<Code*>(c)->inherits.push_back(b);
        else c->bases.push_back(b);
        invalidateLayouts(vm);
        ++vm.version;
        return Value::undefined();
    }, 1, 1);
    vm.defNative(vm.cClass, "members", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, ObjKind::Class)) {
            Class* c = static_cast<Class*>(O(self));
            if (c->bk == BuiltinKind::Code) {
                Code* code = static_cast<Code*>(c);
                for (size_t i = 0; i < code->slots.size(); ++i) r.push_back(vm.newValues({vm.newString(vm.symName(code->slotNames[i])), Value::undefined(), code->slots[i]}));
            }
            for (auto& [k, m] : c->members) if (m.vis == VisPublic) r.push_back(vm.newValues({vm.newString(vm.symName(k.sym)), Value::fromBits(k.key), m.v}));
        }
        return iterFromList(vm, r);
    }, 0, 0);
    vm.defNative(vm.cCode, "check_implicit_lookup", NF { UNUSED; return Value::undefined(); }, 0, -1);
    // Code objects: inherit(cls) at top level.
    Member* inh = vm.findOwn(vm.cClass, vm.intern("inherit"), Value::undefined());
    vm.cCode->members[MemberKey{vm.intern("inherit"), Value::undefined().bits}] = *inh;

    Class* cClass = vm.cClass;
    vm.defNative(cClass, "ancestors", NF {
        UNUSED;
        Class* c = selfClass(vm, self, "ancestors");
        // In the order the bases are listed (depth first), each once; the
        // lookup searches the last listed base first.
        std::vector<Class*> order;
        auto walk = [&](auto& self_, Class* k) -> void {
            if (k == vm.cAny || std::find(order.begin(), order.end(), k) != order.end()) return;
            order.push_back(k);
            for (Class* b : k->bases) self_(self_, b);
        };
        walk(walk, c);
        std::vector<Value> r;
        for (size_t i = 1; i < order.size(); ++i) r.push_back(Value::object(order[i]));
        if (c != vm.cAny) r.push_back(Value::object(vm.cAny));
        return iterFromList(vm, std::move(r));
    }, 0, 0);
    // The member name closest to `name` (undefined when none is near),
    // searched in the class, its ancestors and Any.
    vm.defNative(cClass, "find_near_member", NF {
        UNUSED;
        Class* c = selfClass(vm, self, "find_near_member");
        if (!isKind(a[0], ObjKind::String)) argTypeError(vm, "lib::builtin::Class::find_near_member", 1, "lib::builtin::String", a[0]);
        const std::string& name = S(a[0])->s;
        NearestName near{vm, name};
        std::vector<Class*> order = vm.mro(c);
        order.push_back(vm.cAny);
        for (Class* k : order) {
            for (auto& [key, m] : k->members) near.consider(key.sym);
            if (k->bk == BuiltinKind::Code) for (uint32_t s : static_cast<Code*>(k)->slotNames) near.consider(s);
        }
        // Closer than the "did you mean" of undefined names: a third of the
        // name (at least two edits), so an unrelated name is not offered.
        if (name.empty() || near.best.empty() || near.distance > std::max<size_t>(name.size() / 3, 2)) return Value::undefined();
        return vm.newString(near.best);
    }, 1, 2);
    vm.defNative(cClass, "overwrite", NF {
        UNUSED;
        Class* c = selfClass(vm, self, "overwrite");
        Class* nw = asClass(a[0]);
        if (!nw) argTypeError(vm, "lib::builtin::Class::overwrite", 1, "lib::builtin::Class", a[0]);
        std::vector<Value> touched;
        overwriteClass(vm, c, nw, touched);
        sendReloaded(vm, touched);
        return self;
    }, 1, 1);
    // The parts of the object's name: "lib::builtin::Int" -> ["lib", "builtin", "Int"].
    vm.defNative(vm.cAny, "object_name_list", NF {
        UNUSED;
        std::string name = vm.valueName(self);
        Value r = vm.newArray();
        size_t pos = 0;
        for (;;) {
            size_t k = name.find("::", pos);
            A(r)->v.push_back(vm.newString(name.substr(pos, k == std::string::npos ? std::string::npos : k - pos)));
            if (k == std::string::npos) break;
            pos = k + 2;
        }
        return r;
    }, 0, 0);

    // require(name): lib::name, loaded once through the load path.
    vm.defNative(vm.builtin, "require", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::String)) argTypeError(vm, "lib::builtin::require", 1, "lib::builtin::String", a[0]);
        uint32_t sym = vm.intern(S(a[0])->s);
        if (Member* m = vm.findOwn(vm.lib, sym, Value::undefined())) return m->v;
        bool found = false;
        Value r = S(a[0])->s.empty() ? Value::undefined() : vm.loadLib(sym, &found);
        if (!found) vm.raiseKey("XRE1032", {{"name", a[0]}});
        return r;
    }, 1, 1);
    // require_source(name): compiles and runs name.xtal (or name) from the
    // load path every time, uncached: a fresh copy of the module.
    vm.defNative(vm.builtin, "require_source", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::String)) argTypeError(vm, "lib::builtin::require_source", 1, "lib::builtin::String", a[0]);
        const std::string& name = S(a[0])->s;
        if (!name.empty() && vm.setting.filesystem.readFile)
            for (const std::string& dir : vm.loadPath)
                for (const std::string& cand : {name + ".xtal", name}) {
                    std::string path = dir.empty() ? cand : dir + "/" + cand;
                    std::string bytes;
                    if (!vm.setting.filesystem.readFile(path, bytes)) continue;
                    Value cv = vm.compileText(bytes, path);
                    vm.roots.push_back(cv);
                    Value r;
                    try { r = vm.runCode(static_cast<Code*>(O(cv))); } catch (ScriptThrow&) { vm.unroot(cv); throw; }
                    vm.unroot(cv);
                    return r;
                }
        vm.raiseKey("XRE1032", {{"name", a[0]}});
    }, 1, 1);
    // current_context(): the code object (filelocal) of the calling file.
    vm.defNative(vm.builtin, "current_context", NF {
        UNUSED;
        return vm.frame && vm.frame->code ? Value::object(vm.frame->code) : Value::undefined();
    }, 0, 0);
}

}  // namespace xtal::detail

namespace xtal {

using namespace detail;

bool reloadCode(Value oldCode, Value newCode) {
    VM& vm = detail::vm();
    auto fail = [&](Value e) {
        if (!vm.pending.truthy()) vm.pending = e;
        return false;
    };
    if (!isCode(oldCode) || !isCode(newCode) || oldCode.bits == newCode.bits)
        return fail(vm.makeException(vm.cArgumentError, "reloadCode needs two different code objects"));
    // Between script calls only: a running frame would still use the old program.
    if (vm.frame || vm.nativeDepth)
        return fail(vm.makeException(vm.cRuntimeError, "reloadCode cannot run while a script is running"));
    // The reload walks and rewrites every object: no collection is under
    // way, and none starts until it is done.
    vm.abandonCycle();
    ++vm.gcPaused;
    struct Resume { VM& vm; ~Resume() { --vm.gcPaused; } } resume{vm};
    Value* sp = vm.sp;
    int depth = vm.depth;
    bool ok = true;
    try {
        reload(vm, static_cast<Code*>(O(oldCode)), static_cast<Code*>(O(newCode)));
    } catch (ScriptThrow&) {
        fail(vm.thrown);
        ok = false;
    } catch (std::bad_alloc&) {
        fail(vm.makeException(vm.cRuntimeError, "out of memory"));
        ok = false;
    } catch (std::exception& e) {
        fail(vm.makeException(vm.cRuntimeError, std::string("internal error: ") + e.what()));
        ok = false;
    }
    if (!ok) {
        vm.frame = nullptr;
        vm.sp = sp;
        vm.depth = depth;
        vm.thrown = Value::undefined();
    }
    if (vm.gcWanted) vm.collect();
    return ok;
}

}  // namespace xtal
