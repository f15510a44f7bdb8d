// init.cpp - the library's set-up: the VM's construction, the core classes
// and the one list that binds every library in order (later binds may
// replace members earlier ones defined); and the helpers all library files
// share (lib.h).
#include "lib.h"

#include <cstring>

namespace xtal::detail {

// The name is interned once and compared by symbol id; the first match wins. The default is an
// ordinary argument, so the caller has built it even when it is not used.
Value namedArg(VM& vm, const NamedV* named, int nn, const char* name, Value def) {
    uint32_t s = vm.intern(name);
    for (int i = 0; i < nn; ++i) if (named[i].sym == s) return named[i].v;
    return def;
}
// Position wins over name. With n = 1 and i = 1 there is no second positional argument, so the
// named ones are searched. A null passed by position counts as given and does not fall back to the
// default.
Value argOr(const Value* a, int n, int i, VM& vm, const NamedV* named, int nn, const char* name, Value def) {
    if (i < n) return a[i];
    return namedArg(vm, named, nn, name, def);
}
// Strings are copied directly; other values go through toS, which may run script, so callers must
// be ready for side effects.
std::string str(VM& vm, Value v) { return isKind(v, ObjKind::String) ? S(v)->s : vm.toS(v); }

// Needs vm.builtin to exist already. Meant for a new name: a second call with the same one
// replaces the value but lists the symbol in memberOrder again. The value is not rooted here,
// which is left to the caller.
void defineBuiltin(VM& vm, const char* name, Value v) {
    uint32_t sym = vm.intern(name);
    vm.builtin->members[MemberKey{sym, Value::undefined().bits}] = Member{v, VisPublic};
    vm.builtin->memberOrder.push_back(sym);
}

// For classes that library files add after the core ones. The class is rooted on its own, so it
// stays alive even if its name in builtin is later bound to something else.
Class* defineLibraryClass(VM& vm, const char* name, BuiltinKind bk) {
    Class* c = vm.newClass(std::string("lib::builtin::") + name);
    c->bk = bk;
    c->isFinal = true;
    vm.roots.push_back(Value::object(c));
    defineBuiltin(vm, name, Value::object(c));
    return c;
}

// All names get the same function and the same arity range, so the aliases cannot drift apart.
void defineAliases(VM& vm, Class* c, std::initializer_list<const char*> names, BuiltinFn fn, int minA, int maxA) {
    for (const char* name : names) vm.defNative(c, name, fn, minA, maxA);
}

// Raises and does not come back, which callers rely on: numArg goes on to convert the value right
// after its check. The number is counted from one, and the type shown is the class name of the
// value received.
void argTypeError(VM& vm, const std::string& object, int no, const char* required, Value got) {
    vm.raiseKey("XRE1001", {{"object", vm.newString(object)}, {"no", Value::integer(no)},
                            {"required", vm.newString(required)}, {"type", vm.newString(vm.className(vm.classOf(got)))}});
}

namespace {

// The builtin classes, the singletons builtin, global, lib and debug, and
// their names in builtin.
void makeCoreClasses(VM& vm) {
    // Classes are final unless the caller says otherwise; Any, Class and the exceptions do. The
    // class is not entered in builtin here, because that singleton is made further down.
    auto mk = [&](const char* name, std::vector<Class*> bases, BuiltinKind bk, bool final = true) {
        Class* c = vm.newClass(std::string("lib::builtin::") + name, std::move(bases));
        c->bk = bk;
        c->isFinal = final;
        vm.roots.push_back(Value::object(c));
        return c;
    };
    vm.cAny = mk("Any", {}, BuiltinKind::Any, false);
    vm.cNull = mk("Null", {}, BuiltinKind::Null);
    vm.cUndefined = mk("Undefined", {}, BuiltinKind::Undefined);
    vm.cBool = mk("Bool", {}, BuiltinKind::Bool);
    vm.cFloat = mk("Float", {}, BuiltinKind::Float);
    // Bases are passed as pointers, so Float has to be made before Int. The same order holds for
    // Fun before Lambda, Method and Fiber, and for Class before Code.
    vm.cInt = mk("Int", {vm.cFloat}, BuiltinKind::Int);
    vm.cString = mk("String", {}, BuiltinKind::String);
    vm.cArray = mk("Array", {}, BuiltinKind::Array);
    vm.cMap = mk("Map", {}, BuiltinKind::Map);
    vm.cValues = mk("Values", {}, BuiltinKind::Values);
    vm.cFun = mk("Fun", {}, BuiltinKind::Fun);
    vm.cLambda = mk("Lambda", {vm.cFun}, BuiltinKind::Fun);
    // Method objects have an unnamed class: it prints as <?>.
    vm.cMethod = mk("Method", {vm.cFun}, BuiltinKind::Fun);
    // The new name lacks the usual prefix, so this class must stay out of the naming loop below:
    // substr past the end of a one-letter name would throw.
    vm.cMethod->name.assign(1, '?');
    vm.cClass = mk("Class", {}, BuiltinKind::Class, false);
    vm.cCode = mk("Code", {vm.cClass}, BuiltinKind::Class);  // BuiltinKind::Code marks actual Code objects
    vm.cArguments = mk("Arguments", {}, BuiltinKind::Arguments);
    vm.cIntRange = mk("IntRange", {}, BuiltinKind::Range);
    vm.cChRange = mk("ChRange", {}, BuiltinKind::Range);
    vm.cFloatRange = mk("FloatRange", {}, BuiltinKind::Range);
    vm.cIterator = mk("Iterator", {}, BuiltinKind::Range);
    vm.cFiber = mk("Fiber", {vm.cFun}, BuiltinKind::Fun);
    // A null base gives a class with no bases, used for the root, Exception. The base is read at
    // the call, so each parent has to be assigned before its children.
    auto ex = [&](const char* name, Class* base) { return mk(name, base ? std::vector<Class*>{base} : std::vector<Class*>{}, BuiltinKind::Exception, false); };
    vm.cException = ex("Exception", nullptr);
    vm.cStandardError = ex("StandardError", vm.cException);
    vm.cRuntimeError = ex("RuntimeError", vm.cStandardError);
    vm.cIOError = ex("IOError", vm.cRuntimeError);
    vm.cEOSError = ex("EOSError", vm.cRuntimeError);
    vm.cLogicError = ex("LogicError", vm.cRuntimeError);
    vm.cCastError = ex("CastError", vm.cRuntimeError);
    vm.cArgumentError = ex("ArgumentError", vm.cStandardError);
    vm.cYieldError = ex("YieldError", vm.cRuntimeError);
    vm.cInstanceVariableError = ex("InstanceVariableError", vm.cStandardError);
    vm.cUnsupportedError = ex("UnsupportedError", vm.cStandardError);
    vm.cRedefinedError = ex("RedefinedError", vm.cStandardError);
    vm.cAccessibilityError = ex("AccessibilityError", vm.cStandardError);
    vm.cCompileError = ex("CompileError", vm.cStandardError);
    // Derives from Exception directly, so it is not a StandardError like the other errors above.
    vm.cAssertionFailed = ex("AssertionFailed", vm.cException);

    vm.builtin = vm.newClass("lib::builtin", {}, true);
    vm.global = vm.newClass("global", {}, true);
    vm.lib = vm.newClass("lib", {}, true);
    vm.debugObj = vm.newClass("lib::builtin::debug", {}, true);
    for (Class* c : {vm.builtin, vm.global, vm.lib, vm.debugObj}) vm.roots.push_back(Value::object(c));

    // Strips the prefix that mk added, so "lib::builtin::Int" is entered as "Int". A new core
    // class needs a place in this list to be reachable by name.
    for (Class* c : {vm.cAny, vm.cNull, vm.cUndefined, vm.cBool, vm.cFloat, vm.cInt, vm.cString, vm.cArray, vm.cMap, vm.cValues, vm.cFun, vm.cLambda, vm.cClass, vm.cCode,
                     vm.cArguments, vm.cIntRange, vm.cChRange, vm.cFloatRange, vm.cIterator, vm.cFiber, vm.cException, vm.cStandardError, vm.cRuntimeError, vm.cIOError, vm.cEOSError,
                     vm.cLogicError, vm.cCastError, vm.cArgumentError, vm.cYieldError, vm.cInstanceVariableError, vm.cUnsupportedError,
                     vm.cRedefinedError, vm.cAccessibilityError, vm.cCompileError, vm.cAssertionFailed})
        defineBuiltin(vm, c->name.substr(std::strlen("lib::builtin::")).c_str(), Value::object(c));
    defineBuiltin(vm, "builtin", Value::object(vm.builtin));
    defineBuiltin(vm, "global", Value::object(vm.global));
    defineBuiltin(vm, "lib", Value::object(vm.lib));
    defineBuiltin(vm, "debug", Value::object(vm.debugObj));
}

}  // namespace

VM::VM() {
    // The stack gets its full 262144 slots at once. The two pointers set next point into the
    // vector, so resizing it later would leave them dangling.
    stack.resize(1 << 18);
    sp = stack.data();
    stackEnd = stack.data() + stack.size();
    setupBuiltins();
    // Built ahead of time, since there may be no memory left to make an exception when it is
    // needed. It must follow setupBuiltins, which creates cRuntimeError, and it is rooted because
    // it may wait unused for the VM's whole life.
    spareMemoryError = makeException(cRuntimeError, "out of memory");
    roots.push_back(spareMemoryError);
    keepMemoryReserve();
}

// makeCoreClasses has to come first, as the binds attach natives to the classes and singletons it
// creates; bindDebug, for one, fills debugObj. A new bind that replaces an earlier member belongs
// after the one it overrides.
void VM::setupBuiltins() {
    VM& vm = *this;
    makeCoreClasses(vm);
    bindCore(vm);
    bindString(vm);
    bindArray(vm);
    bindMap(vm);
    bindIterators(vm);
    bindClass(vm);
    bindSet(vm);
    bindDebug(vm);
    bindStreams(vm);
    bindSerializer(vm);
    bindPatterns(vm);
}

}  // namespace xtal::detail
