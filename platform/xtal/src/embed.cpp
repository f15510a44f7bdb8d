// embed.cpp - the embedding interface of xtal.h over the one interpreter:
// set-up, handles, values and containers, registration of natives, loading
// and running, calls, errors and collection. Every operation that runs the
// compiler or scripts goes through `guarded`, so nothing thrown inside
// reaches the host.
#include "bytefile.h"
#include "lib.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace xtal::detail {

namespace {
VM* g_vm = nullptr;
}
VM& vm() { return *g_vm; }

}  // namespace xtal::detail

namespace xtal {

using namespace detail;

namespace {
bool hostSafePoint() { return g_vm && g_vm->frame == nullptr && g_vm->nativeDepth == 0; }

// Collects what a script asked for (or, in the stress mode, after any
// allocation) once the host call has ended.
void afterHostCall() {
    VM& vm = *g_vm;
    if ((vm.gcWanted || (vm.gcStress && vm.sinceGc != vm.stressAllocs)) && hostSafePoint()) vm.collect();
}

void keepPending(Value e) {
    if (!g_vm->pending.truthy()) g_vm->pending = e;
}

// Runs one host operation. Nothing thrown inside may reach the host: a
// script error becomes the pending exception; anything else (out of memory,
// a fault of the runtime itself) unwinds the interpreter to where this call
// found it and is reported as a RuntimeError.
template <class F>
Value guarded(F f) {
    VM& vm = *g_vm;
    Frame* frame = vm.frame;
    int depth = vm.depth;
    Value* sp = vm.sp;
    int nativeDepth = vm.nativeDepth;
    Class* classCtx = vm.classCtx;
    auto restore = [&] {
        vm.frame = frame;
        vm.depth = depth;
        vm.sp = sp;
        vm.nativeDepth = nativeDepth;
        vm.classCtx = classCtx;
        vm.thrown = Value::undefined();
    };
    auto unwind = [&](const char* what) {
        restore();
        try {
            keepPending(vm.makeException(vm.cRuntimeError, what));
        } catch (...) {
            // Not even the error could be made: leave what is pending.
        }
        return Value::undefined();
    };
    try {
        Value r = f();
        return r;
    } catch (ScriptThrow&) {
        // The class body the error left (if any) is no longer the context.
        vm.classCtx = classCtx;
        keepPending(vm.thrown);
        vm.thrown = Value::undefined();
        return Value::undefined();
    } catch (std::bad_alloc&) {
        // The reserve goes (or the error made at start-up is used): an
        // out-of-memory is never dropped.
        restore();
        try { vm.outOfMemory(); } catch (ScriptThrow&) { keepPending(vm.thrown); }
        vm.thrown = Value::undefined();
        return Value::undefined();
    } catch (std::exception& e) {
        return unwind((std::string("internal error: ") + e.what()).c_str());
    } catch (...) {
        return unwind("internal error");
    }
}

Obj* objOf(Value v) { return v.isObject() ? O(v) : nullptr; }
}  // namespace

// An object a Handle refers to is listed for the collector (VM::hostRooted).
Handle::Handle(Value v) : v_(v) { if (Obj* o = objOf(v_)) { ++o->hostRefs; g_vm->handleMade(o); } }
Handle::Handle(const Handle& o) : v_(o.v_) { if (Obj* p = objOf(v_)) ++p->hostRefs; }
Handle& Handle::operator=(const Handle& o) {
    if (this != &o) {
        if (Obj* p = objOf(o.v_)) ++p->hostRefs;
        if (Obj* p = objOf(v_)) --p->hostRefs;
        v_ = o.v_;
    }
    return *this;
}
Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        if (Obj* p = objOf(v_)) --p->hostRefs;
        v_ = o.v_;
        o.v_ = Value::undefined();
    }
    return *this;
}
Handle::~Handle() { if (Obj* p = objOf(v_)) --p->hostRefs; }

Setting defaultSetting() {
    Setting s;
    s.streams.writeOut = [](const char* d, size_t n) { std::fwrite(d, 1, n, stdout); };
    s.streams.writeErr = [](const char* d, size_t n) { std::fflush(stdout); std::fwrite(d, 1, n, stderr); };
    s.streams.flushOut = [] { std::fflush(stdout); };
    s.filesystem.readFile = [](const std::string& path, std::string& bytes) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return false;
        std::ostringstream ss;
        ss << f.rdbuf();
        bytes = ss.str();
        return true;
    };
    defaultStreamHooks(s);
    return s;
}

void initialize(const Setting& setting) {
    if (!g_vm) {
        g_vm = new VM();
        // Scripts run on this thread's stack: leave a safety margin below
        // the current position within the stack size limit.
        struct rlimit rl;
        size_t size = 8u << 20;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = size_t(rl.rlim_cur);
        if (size > (64u << 20)) size = 64u << 20;
        char here;
        size_t margin = std::max<size_t>(size / 4, 512u << 10);
        g_vm->stackLimit = size > margin + (1u << 20) ? &here - (size - margin) : nullptr;
    }
    g_vm->setting = setting;
    // The stress mode (tests): a collection at every safe point after an
    // allocation.
    if (const char* stress = std::getenv("XTAL_GC_STRESS"); stress && *stress && *stress != '0') g_vm->gcStress = true;
    // Allocation asks the machine for a safe point once enough was made.
    g_vm->scheduleSafePoint();
    g_vm->sjis = setting.chcode == ChCode::ShiftJIS;
}
bool isInitialized() { return g_vm != nullptr; }

void installMessages(std::span<const std::pair<std::string, std::string>> table) {
    for (auto& [k, v] : table) g_vm->messages[k] = v;
}

void installJapaneseMessages() {
    static const std::pair<std::string, std::string> table[] = {
#define XTAL_MESSAGE(key, text) {#key, text},
#include "messages_ja.inc"
#undef XTAL_MESSAGE
    };
    installMessages(table);
}

Handle str(std::string_view bytes) { return Handle(g_vm->newString(std::string(bytes))); }
bool isString(Value v) { return isKind(v, ObjKind::String); }
std::string_view stringView(Value v) { return isKind(v, ObjKind::String) ? std::string_view(S(v)->s) : std::string_view(); }

int32_t toInteger(Value v) { return g_vm->toInt(v); }
std::string toText(Value v) {
    std::string r;
    guarded([&] { r = g_vm->toS(v); return Value::undefined(); });
    afterHostCall();
    return r;
}

Handle newArray() { return Handle(g_vm->newArray()); }
bool isArray(Value v) { return isKind(v, ObjKind::Array); }
void arrayPushBack(Value array, Value v) {
    if (!isKind(array, ObjKind::Array)) return;
    A(array)->v.push_back(v);
    g_vm->writeBarrier(O(array), v);
}
size_t arraySize(Value array) { return isKind(array, ObjKind::Array) ? A(array)->v.size() : 0; }
Value arrayAt(Value array, size_t i) { return isKind(array, ObjKind::Array) && i < A(array)->v.size() ? A(array)->v[i] : Value::undefined(); }

Handle newMap() { return Handle(g_vm->newMap()); }
bool isMap(Value v) { return isKind(v, ObjKind::Map); }
void mapSet(Value map, Value key, Value v) {
    if (!isKind(map, ObjKind::Map)) return;
    M(map)->set(key, v);
    g_vm->writeBarrier(O(map), key);
    g_vm->writeBarrier(O(map), v);
}
Value mapGet(Value map, Value key) {
    if (!isKind(map, ObjKind::Map)) return Value::undefined();
    Value* p = M(map)->find(key);
    return p ? *p : Value::undefined();
}
size_t mapSize(Value map) { return isKind(map, ObjKind::Map) ? M(map)->entries.size() : 0; }

Value lib() { return Value::object(g_vm->lib); }
Value builtin() { return Value::object(g_vm->builtin); }

bool defineMember(Value target, std::string_view name, Value v) {
    if (!isKind(target, ObjKind::Class)) return false;
    bool ok = true;
    Value r = guarded([&] {
        if (isKind(v, ObjKind::Closure) && static_cast<Closure*>(O(v))->name.empty()) static_cast<Closure*>(O(v))->name = std::string(name);
        g_vm->defineMember(static_cast<Class*>(O(target)), g_vm->intern(name), Value::undefined(), v);
        return Value::boolean(true);
    });
    ok = r.truthy();
    return ok;
}

Value classOf(ClassSymbol& sym) {
    if (sym.classObject.isObject()) return sym.classObject;
    Class* c = g_vm->newClass(sym.name ? sym.name : "", {});
    c->sym = &sym;
    c->bk = BuiltinKind::Native;
    sym.classObject = Value::object(c);
    g_vm->roots.push_back(sym.classObject);
    if (sym.bind) sym.bind(sym.classObject);
    return sym.classObject;
}

Value defineNative(Value target, std::string_view name, const MethodRecord& record) {
    if (!isKind(target, ObjKind::Class)) return Value::undefined();
    if (record.paramCount < 0 || record.paramCount > kMaxNativeParams) {
        // A call could not carry the arguments: refuse rather than cut the
        // parameter list short.
        guarded([&] {
            g_vm->raiseMsg(g_vm->cArgumentError, "native function " + std::string(name) + ": " +
                                                     std::to_string(record.paramCount) + " parameters (0 to " +
                                                     std::to_string(kMaxNativeParams) + " allowed)");
            return Value::undefined();
        });
        return Value::undefined();
    }
    NativeFun* f = g_vm->alloc<NativeFun>();
    f->name = std::string(name);
    f->rec = record;
    Value fv = Value::object(f);
    Value r = guarded([&] {
        g_vm->defineMember(static_cast<Class*>(O(target)), g_vm->intern(name), Value::undefined(), fv);
        return fv;
    });
    return r;
}

void declareNamed(Value fn, std::string_view name, Value defaultValue) {
    if (!isKind(fn, ObjKind::Native)) return;
    auto* f = static_cast<NativeFun*>(O(fn));
    f->namedSyms.push_back(g_vm->intern(name));
    f->namedDefaults.push_back(defaultValue);
    g_vm->writeBarrier(f, defaultValue);
}

bool nativeSignature(Value fn, NativeSignature& out) {
    if (!isKind(fn, ObjKind::Native)) return false;
    const auto* f = static_cast<const NativeFun*>(O(fn));
    if (f->fn || !f->rec.entry) return false;   // the standard library's own functions
    out.paramCount = f->rec.paramCount;
    out.classes = f->rec.classes;
    out.named.clear();
    for (size_t i = 0; i < f->namedSyms.size(); ++i)
        out.named.emplace_back(g_vm->symName(f->namedSyms[i]), f->namedDefaults[i]);
    return true;
}

Handle nativeRef(void* pointer, ClassSymbol& cls) {
    classOf(cls);
    return Handle(Value::object(g_vm->alloc<NativeObjBox>(pointer, &cls, NativeHooks{}, false)));
}

Handle adoptNative(void* pointer, ClassSymbol& cls, const NativeHooks& hooks) {
    classOf(cls);
    return Handle(Value::object(g_vm->alloc<NativeObjBox>(pointer, &cls, hooks, true)));
}

void* nativePointer(Value v, ClassSymbol* cls) {
    if (!isKind(v, ObjKind::NativeObj)) return nullptr;
    auto* nb = static_cast<NativeObjBox*>(O(v));
    if (cls && nb->sym != cls) {
        if (!cls->classObject.isObject() || !nb->sym->classObject.isObject()) return nullptr;
        if (!g_vm->inherits(static_cast<Class*>(O(nb->sym->classObject)), static_cast<Class*>(O(cls->classObject)))) return nullptr;
    }
    return nb->p;
}
bool isNativeObject(Value v) { return isKind(v, ObjKind::NativeObj); }

Handle compileFile(std::string_view path) {
    Value r = guarded([&] {
        std::string p(path);
        return g_vm->compileText(g_vm->readScript(p), p);
    });
    Handle h(r.isUndefined() ? Value::null() : r);
    afterHostCall();
    return h;
}

Handle compile(std::string_view bytes, std::string_view sourceName) {
    Value r = guarded([&] { return g_vm->compileText(std::string(bytes), std::string(sourceName)); });
    Handle h(r.isUndefined() ? Value::null() : r);
    afterHostCall();
    return h;
}

bool writeByteCode(Value code, std::string& out) {
    if (!isCode(code)) return false;
    return writeByteFile(*g_vm, static_cast<Code*>(O(code)), out);
}

std::string compileWarning(Value code) {
    if (!isCode(code)) return "";
    const Code* c = static_cast<const Code*>(O(code));
    if (c->ignoredFromLine == 0) return "";
    return "warning: " + c->file + ":" + std::to_string(c->ignoredFromLine) + ": the rest of the file is ignored (" +
           (c->ignoredAtNul ? "a NUL byte ends the source" : "it cannot begin a statement") + ")";
}

bool isCode(Value v) { return isKind(v, ObjKind::Class) && static_cast<Class*>(O(v))->bk == BuiltinKind::Code && O(v) != g_vm->cCode; }

void runTopLevel(Value code) {
    if (!isCode(code)) return;
    guarded([&] { return g_vm->runCode(static_cast<Code*>(O(code))); });
    afterHostCall();
}

void setRedefinable(Value code, bool enable) {
    if (isCode(code)) static_cast<Code*>(O(code))->redefine = enable ? 1 : 0;
}

Value member(Value obj, std::string_view name) {
    if (obj.isNull() || obj.isUndefined()) return Value::undefined();
    uint32_t s = g_vm->intern(name);
    if (isKind(obj, ObjKind::Class)) {
        Class* c = static_cast<Class*>(O(obj));
        if (c->bk == BuiltinKind::Code) {
            bool found = false;
            Value v = g_vm->codeLookup(static_cast<Code*>(c), s, &found);
            return found ? v : Value::undefined();
        }
        if (Member* m = g_vm->findMember(c, s, Value::undefined(), nullptr)) return m->v;
        return Value::undefined();
    }
    if (Member* m = g_vm->findMember(g_vm->classOf(obj), s, Value::undefined(), nullptr)) return m->v;
    return Value::undefined();
}

namespace {
// A call from the host: the arguments are copied to the VM stack, so the
// collector sees them, and `invoke(args, count, named, namedCount)` runs
// guarded; its result comes back held by a Handle.
template <class F>
Handle hostCall(std::span<const Value> args, std::span<const NamedArg> named, F invoke) {
    std::vector<NamedV> nv;
    for (auto& n : named) nv.push_back(NamedV{g_vm->intern(n.name), n.value});
    Value r = guarded([&] {
        Value* base = g_vm->sp;
        if (size_t(g_vm->stackEnd - base) <= args.size()) g_vm->raiseMsg(g_vm->cRuntimeError, "stack overflow: calls nested too deeply");
        for (Value v : args) *g_vm->sp++ = v;
        struct Pop { Value* b; ~Pop() { g_vm->sp = b; } } pop{base};
        return invoke(base, int(args.size()), nv.data(), int(nv.size()));
    });
    Handle h(r);
    afterHostCall();
    return h;
}
}  // namespace

Handle call(Value callee, std::span<const Value> args, std::span<const NamedArg> named) {
    return hostCall(args, named, [&](const Value* a, int n, const NamedV* nv, int nn) {
        // A native function defined in lib sees lib as its receiver.
        Value thisv = isKind(callee, ObjKind::Native) ? Value::object(g_vm->lib) : Value::undefined();
        return g_vm->call(callee, thisv, a, n, nv, nn);
    });
}

Handle call(Value callee, std::initializer_list<Value> args) {
    return call(callee, std::span<const Value>(args.begin(), args.size()));
}

Handle callMethod(Value obj, std::string_view name, std::span<const Value> args, std::span<const NamedArg> named) {
    return hostCall(args, named, [&](const Value* a, int n, const NamedV* nv, int nn) {
        return g_vm->send(obj, g_vm->intern(name), a, n, nv, nn);
    });
}

Handle takePendingException() {
    Value e = g_vm->pending;
    g_vm->pending = Value::undefined();
    if (!e.truthy()) return Handle(Value::undefined());
    return Handle(e);
}
bool hasPendingException() { return g_vm->pending.truthy(); }

// From inside a host entry the exception is thrown into the calling script
// when the entry returns; elsewhere it becomes the pending exception.
static void raiseFromHost(Value e) {
    if (g_vm->nativeDepth > 0) {
        if (!g_vm->nativeRaised.truthy()) g_vm->nativeRaised = e;
    } else {
        keepPending(e);
    }
}

void raise(Value exception) {
    Value e = exception;
    if (!(isKind(e, ObjKind::Instance) && g_vm->inherits(static_cast<Instance*>(O(e))->cls, g_vm->cException)))
        e = g_vm->makeException(g_vm->cRuntimeError, e.truthy() ? g_vm->toS(e) : "null");
    raiseFromHost(e);
}

void raiseKey(std::string_view key, std::initializer_list<std::pair<std::string_view, Value>> params) {
    std::vector<std::pair<std::string, Value>> ps;
    for (auto& [k, v] : params) ps.emplace_back(std::string(k), v);
    std::string k(key);
    raiseFromHost(g_vm->makeException(g_vm->keyClass(k), g_vm->formatMessage(k, ps)));
}

std::string exceptionText(Value exception) {
    std::string r;
    guarded([&] { r = g_vm->exceptionText(exception); return Value::undefined(); });
    return r;
}

void gc() {
    if (!hostSafePoint()) { g_vm->gcWanted = true; return; }
    g_vm->lightPass();
}
void fullGc() {
    if (!hostSafePoint()) { g_vm->gcWanted = true; return; }
    g_vm->collect();
}
size_t liveObjectCount() { return g_vm ? g_vm->live : 0; }

void printError(Value v) { g_vm->writeErr(toText(v)); }
void printOut(std::string_view bytes) { g_vm->writeOut(std::string(bytes)); }

}  // namespace xtal
