// debug.cpp - the debug singleton: debug mode, the hooks and
// debug::scope, and VM::fireDebugHook, which the interpreter calls.
//
// A hook is called as hook(kind, file, line, name, payload): kind is
// "call", "return", "throw" or "line"; file, line and name (the function,
// "toplevel" for a file's top level) describe the current frame; payload is
// the exception for "throw", the returned value for "return", else
// undefined. Hooks fire only in debug mode, never while a hook runs, and an
// error a hook raises propagates like any script error.
#include "lib.h"

namespace xtal::detail {

namespace {

using DE = VM::DebugEvent;

void refreshHooks(VM& vm) {
    bool any = false;
    for (Value h : vm.debugHooks) any = any || h.truthy();
    vm.debugHooksActive = vm.debugEnabled && any;
}

const char* kHookNames[] = {"call", "return", "throw", "line"};

Class* g_scopeAct = nullptr;   // one activation of debug::scope

}  // namespace

void VM::fireDebugHook(DebugEvent e, Value payload) {
    if (!debugHooksActive || debugHookRunning || e >= DebugEvent::Count) return;
    Value hook = debugHooks[size_t(e)];
    if (!hook.truthy()) return;
    debugHookRunning = true;
    struct Reset { bool& f; ~Reset() { f = false; } } reset{debugHookRunning};
    Value args[5];
    args[0] = newString(kHookNames[size_t(e)]);
    args[1] = newString(frame && frame->code ? frame->code->file : "");
    args[2] = Value::integer(frame ? frame->line : 0);
    std::string name;
    if (frame && frame->fn) name = frame->fn->def && frame->fn->def->isTop ? "toplevel" : valueName(Value::object(frame->fn));
    args[3] = newString(name);
    args[4] = payload;
    // The event may come while an error is on its way (or in a class
    // body): the hook runs as a plain call and then the interpreter carries
    // on exactly where it was.
    Value savedThrown = thrown;
    TempRoot keepThrown(*this, savedThrown);   // the hook may collect
    Class* savedClass = classCtx;
    NativeFun* savedNative = curNative;
    classCtx = nullptr;
    try {
        call(hook, Value::undefined(), args, 5);
    } catch (ScriptThrow&) {
        classCtx = savedClass;
        curNative = savedNative;
        throw;
    }
    thrown = savedThrown;
    classCtx = savedClass;
    curNative = savedNative;
}

void bindDebug(VM& vm) {
    Class* d = vm.debugObj;
    vm.defNative(d, "enable", NF { UNUSED; vm.debugEnabled = true; refreshHooks(vm); return Value::undefined(); }, 0, 0);
    vm.defNative(d, "disable", NF { UNUSED; vm.debugEnabled = false; refreshHooks(vm); return Value::undefined(); }, 0, 0);
    vm.defNative(d, "is_enabled", NF { UNUSED; return Value::boolean(vm.debugEnabled); }, 0, 0);

    // set_<kind>_hook(fn or null) and <kind>_hook() for each event.
    for (size_t e = 0; e < size_t(DE::Count); ++e) {
        std::string kind = kHookNames[e];
        vm.defNative(d, ("set_" + kind + "_hook").c_str(), NF {
            UNUSED;
            Value f = a[0];
            if (!(f.isNull() || f.isUndefined() || isKind(f, ObjKind::Closure) || isKind(f, ObjKind::Native) || isKind(f, ObjKind::Instance) ||
                  (isKind(f, ObjKind::Class) && static_cast<Class*>(O(f))->bk != BuiltinKind::Code)))
                argTypeError(vm, "lib::builtin::debug::" + vm.curNative->name, 1, "lib::builtin::Fun", f);
            vm.debugHooks[size_t(vm.curNative->ivIndex)] = f.isNull() ? Value::undefined() : f;
            refreshHooks(vm);
            return Value::undefined();
        }, 1, 1);
        vm.defNative(d, (kind + "_hook").c_str(), NF {
            UNUSED;
            Value h = vm.debugHooks[size_t(vm.curNative->ivIndex)];
            return h.isUndefined() ? Value::null() : h;
        }, 0, 0);
        // The event each native serves (ivIndex is otherwise unused here).
        for (const std::string& nm : {"set_" + kind + "_hook", kind + "_hook"})
            static_cast<NativeFun*>(O(vm.findOwn(d, vm.intern(nm), Value::undefined())->v))->ivIndex = int(e);
    }

    // debug::scope{ ... }: debug mode for the block, restored afterwards,
    // also when the block breaks, returns or throws. debug::scope(f) calls
    // f in the same way.
    Class* scope = vm.newClass("lib::builtin::debug::scope", {}, true);
    vm.roots.push_back(Value::object(scope));
    vm.defineMember(d, vm.intern("scope"), Value::undefined(), Value::object(scope), VisPublic, true);
    g_scopeAct = vm.newClass("lib::builtin::debug::ScopeActivation");
    g_scopeAct->bk = BuiltinKind::Native;
    vm.roots.push_back(Value::object(g_scopeAct));
    vm.defNative(scope, "block_first", NF {
        UNUSED;
        Instance* act = vm.alloc<Instance>(g_scopeAct);
        act->iv.assign(2, Value::boolean(vm.debugEnabled));   // saved mode, then "still open"
        act->iv[1] = Value::boolean(true);
        vm.debugEnabled = true;
        refreshHooks(vm);
        return Value::object(act);
    }, 0, 0);
    auto close = NF {
        UNUSED;
        if (isKind(self, ObjKind::Instance) && static_cast<Instance*>(O(self))->cls == g_scopeAct) {
            auto& iv = static_cast<Instance*>(O(self))->iv;
            if (iv[1].truthy()) {
                vm.debugEnabled = iv[0].truthy();
                iv[1] = Value::boolean(false);
                refreshHooks(vm);
            }
        }
        return Value::null();
    };
    vm.defNative(g_scopeAct, "block_next", close, 0, 0);
    vm.defNative(g_scopeAct, "block_break", close, 0, 0);
    vm.defNative(scope, "op_call", NF {
        UNUSED;
        bool saved = vm.debugEnabled;
        vm.debugEnabled = true;
        refreshHooks(vm);
        Value r;
        try {
            r = vm.call(a[0], Value::undefined(), a + 1, n - 1, named, nn);
        } catch (ScriptThrow&) {
            vm.debugEnabled = saved;
            refreshHooks(vm);
            throw;
        }
        vm.debugEnabled = saved;
        refreshHooks(vm);
        return r;
    }, 1, -1);
}

}  // namespace xtal::detail
