// core.cpp - the core library: Any, the numbers, Values and Arguments, the
// ranges' members, Fiber's control, Exception, the builtin functions
// (printing, text maps, compiling and loading, eval) and math.
#include "lib.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace xtal::detail {

namespace {

// Park-Miller minimal standard generator (seed 1): the next draw in [0, 1].
double nextRandom(VM& vm) {
    // The product is taken in 64 bits because state times 16807 overflows 32 bits. The modulus is
    // prime, so a state from 1 to 2147483646 stays in that range, while a state of 0 would stay 0
    // and make every draw 0. From 1 the next state is 16807, a draw of about 0.0000078.
    vm.randomState = uint32_t((uint64_t(vm.randomState) * 16807u) % 2147483647u);
    return double(vm.randomState) / 2147483647.0;
}

// A math function's numeric argument i, as a float.
float numArg(VM& vm, const Value* a, int i, const char* fname) {
    // Script errors count arguments from one, hence i + 1. The full name is built here so that
    // callers pass just the short function name.
    if (!a[i].isNumber()) argTypeError(vm, std::string("lib::builtin::math::") + fname, i + 1, "lib::builtin::Float", a[i]);
    return a[i].toFloat();
}

// math: single-precision functions that always return a Float.
void bindMath(VM& vm) {
    // The singleton goes into vm.roots as well as builtin, since defineBuiltin itself roots
    // nothing.
    Class* math = vm.newClass("lib::builtin::math", {}, true);
    vm.roots.push_back(Value::object(math));
    defineBuiltin(vm, "math", Value::object(math));
// NAME serves both as the member's name and in the type error's text. EXPR is expanded inside the
// function body, so it must use the local x, a float, which picks the float overloads of the std
// functions. A result outside the domain is not raised as an error: sqrt(-1) gives NaN.
#define MATH1(NAME, EXPR) vm.defNative(math, NAME, NF { UNUSED; float x = numArg(vm, a, 0, NAME); return Value::floating(EXPR); }, 1, 1)
    MATH1("sqrt", std::sqrt(x));
    MATH1("sin", std::sin(x));
    MATH1("cos", std::cos(x));
    MATH1("tan", std::tan(x));
    MATH1("asin", std::asin(x));
    MATH1("acos", std::acos(x));
    MATH1("atan", std::atan(x));
    MATH1("exp", std::exp(x));
    MATH1("log", std::log(x));
    MATH1("floor", std::floor(x));
    MATH1("ceil", std::ceil(x));
#undef MATH1
    // The declarators run left to right, so a bad first argument is reported before a bad second
    // one. Int arguments are converted first: pow(2, 3) gives the Float 8.0.
    vm.defNative(math, "pow", NF { UNUSED; float x = numArg(vm, a, 0, "pow"), y = numArg(vm, a, 1, "pow"); return Value::floating(std::pow(x, y)); }, 2, 2);
    // The script passes y first and then x, the same order as the C function.
    vm.defNative(math, "atan2", NF { UNUSED; float y = numArg(vm, a, 0, "atan2"), x = numArg(vm, a, 1, "atan2"); return Value::floating(std::atan2(y, x)); }, 2, 2);
    // The argument's number type is kept: abs(-3) is the Int 3 and abs(-3.0) the Float 3.0.
    // INT32_MIN has no positive counterpart in 32 bits and std::abs on it would overflow, so it
    // comes back unchanged. A value that is no number gives 0 and raises nothing.
    vm.defNative(math, "abs", NF {
        UNUSED;
        if (a[0].isInt()) return a[0].asInt() == INT32_MIN ? a[0] : Value::integer(std::abs(a[0].asInt()));
        if (a[0].isFloat()) return a[0].asFloat() < 0 ? Value::floating(-a[0].asFloat()) : a[0];   // abs(-0.0) is -0
        return Value::integer(0);
    }, 1, 1);
    // The chosen argument is returned as it came, so an Int stays an Int. A non-number on either
    // side gives null, unlike the functions above, which raise. When neither is less, the first
    // argument wins.
    vm.defNative(math, "max", NF {
        UNUSED;
        if (!a[0].isNumber() || !a[1].isNumber()) return Value::null();
        return vm.lessThan(a[0], a[1]) ? a[1] : a[0];
    }, 2, 2);
    // The mirror of max, except on a tie: lessThan is then false and the second argument is
    // returned, so min(1, 1.0) gives the Float.
    vm.defNative(math, "min", NF {
        UNUSED;
        if (!a[0].isNumber() || !a[1].isNumber()) return Value::null();
        return vm.lessThan(a[0], a[1]) ? a[0] : a[1];
    }, 2, 2);
    // Narrowing the draw to a float can round the largest ones up to exactly 1.0, so callers that
    // scale the result to an index must allow for 1.0.
    vm.defNative(math, "random", NF { UNUSED; return Value::floating(float(nextRandom(vm))); }, 0, 0);
    // Scales one draw linearly: a draw of 0.5 with bounds 10 and 20 gives 15. The sum is done in
    // double and narrowed once at the end. Bounds in reverse order also work, as hi - lo is then
    // negative.
    vm.defNative(math, "random_range", NF {
        UNUSED;
        double r = nextRandom(vm);
        double lo = a[0].toFloat(), hi = a[1].toFloat();
        return Value::floating(float(r * (hi - lo) + lo));
    }, 2, 2);
    // Constants are values, not natives, so they are written straight into the member table, with
    // undefined in the key's second half just as defineBuiltin does.
    math->members[MemberKey{vm.intern("PI"), Value::undefined().bits}] = Member{Value::floating(3.14159265358979f), VisPublic};
    math->members[MemberKey{vm.intern("E"), Value::undefined().bits}] = Member{Value::floating(2.71828182845905f), VisPublic};
}

}  // namespace

// Needs the classes and singletons of makeCoreClasses, so it must run after that. The natives
// capture nothing: each works from self, the arguments and the VM it is handed.
void bindCore(VM& vm) {
    vm.defNative(vm.cAny, "class", NF { UNUSED; return Value::object(vm.classOf(self)); }, 0, 0);
    vm.defNative(vm.cAny, "get_class", NF { UNUSED; return Value::object(vm.classOf(self)); }, 0, 0);
    vm.defNative(vm.cAny, "to_s", NF { UNUSED; return vm.newString(vm.toS(self)); }, 0, 0);
    // Printing shows null and undefined; their to_s is a name in brackets.
    vm.defNative(vm.cNull, "to_s", NF { UNUSED; return vm.newString("<null>"); }, 0, 0);
    vm.defNative(vm.cUndefined, "to_s", NF { UNUSED; return vm.newString("<undefined>"); }, 0, 0);
    // null collects to nothing (take(0) gives null).
    vm.defNative(vm.cNull, "op_to_array", NF { UNUSED; return vm.newArray(); }, 0, 0);
    vm.defNative(vm.cNull, "op_to_map", NF { UNUSED; return vm.newMap(); }, 0, 0);
    // Returns self after writing, so the call can be put into the middle of a chain without
    // changing its result.
    vm.defNative(vm.cAny, "p", NF { UNUSED; vm.writeOut(vm.toS(self) + "\n"); return self; }, 0, 0);
    vm.defNative(vm.cAny, "op_eq", NF { UNUSED; return Value::boolean(vm.equals(self, a[0])); }, 1, 1);
    vm.defNative(vm.cAny, "object_name", NF { UNUSED; return vm.newString(vm.valueName(self)); }, 0, 0);

    // --- numbers
    vm.defNative(vm.cFloat, "to_i", NF { UNUSED; return Value::integer(vm.toInt(self)); }, 0, 0);
    // One function serves Float's three names and Int's to_f; toFlt takes either kind of number.
    auto tof = NF { UNUSED; return Value::floating(vm.toFlt(self)); };
    vm.defNative(vm.cFloat, "to_f", tof, 0, 0);
    vm.defNative(vm.cFloat, "f", tof, 0, 0);
    vm.defNative(vm.cFloat, "F", tof, 0, 0);
    vm.defNative(vm.cFloat, "to_s", NF { UNUSED; return vm.newString(vm.numToS(self)); }, 0, 0);
    // Replaces the to_i that Int would inherit from Float, as the value needs no conversion. The
    // names f and F are not bound again here because Int has Float as its base.
    vm.defNative(vm.cInt, "to_i", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.cInt, "to_f", tof, 0, 0);
    vm.defNative(vm.cInt, "to_s", NF { UNUSED; return vm.newString(vm.numToS(self)); }, 0, 0);
    // n.times: a fiber yielding 0 ... n-1 (a counting one: no stacks).
    vm.defNative(vm.cInt, "times", NF {
        UNUSED;
        FiberObj* f = vm.alloc<FiberObj>();
        f->countTo = std::max(self.asInt(), 0);
        return Value::object(f);
    }, 0, 0);

    // --- Values, Arguments, ranges
    vm.defNative(vm.cValues, "size", NF { UNUSED; return Value::integer(int32_t(static_cast<ValuesObj*>(O(self))->v.size())); }, 0, 0);
    // An index outside the list gives undefined and no error. Negative indexes do not count from
    // the end: with three values both 3 and -1 give undefined. The sign is tested before the cast,
    // which would turn -1 into a huge number.
    vm.defNative(vm.cValues, "op_at", NF {
        UNUSED;
        auto& v = static_cast<ValuesObj*>(O(self))->v;
        int32_t k = vm.toInt(a[0]);
        if (k < 0 || size_t(k) >= v.size()) return Value::undefined();
        return v[size_t(k)];
    }, 1, 1);
    // Both parts may come by position or by name, and either may be left out. The ordered part can
    // be whatever iterate accepts. The named part is read from a Map, and any other value there is
    // ignored, leaving no named arguments.
    vm.defNative(vm.cArguments, "new", NF {
        UNUSED;
        Value ord = argOr(a, n, 0, vm, named, nn, "ordered", Value::null());
        Value nam = argOr(a, n, 1, vm, named, nn, "named", Value::null());
        std::vector<Value> ordered;
        if (ord.truthy()) ordered = iterate(vm, ord);   // may run script: the object is made after
        ArgsObj* ar = vm.alloc<ArgsObj>();
        ar->ordered = std::move(ordered);
        if (isKind(nam, ObjKind::Map)) for (auto& [k, v] : M(nam)->entries) ar->named.emplace_back(k, v);
        return Value::object(ar);
    }, 0, 2);
    // Counts the ordered arguments alone; named ones do not add to size or length.
    auto argsize = NF { UNUSED; return Value::integer(int32_t(static_cast<ArgsObj*>(O(self))->ordered.size())); };
    vm.defNative(vm.cArguments, "size", argsize, 0, 0);
    vm.defNative(vm.cArguments, "length", argsize, 0, 0);
    // An Int picks an ordered argument, with undefined when it is out of range. Any other key is
    // turned into text and looked for among the named ones, so even the Float 1.0 is a name here
    // and not a position. The search is linear and the first match wins.
    vm.defNative(vm.cArguments, "op_at", NF {
        UNUSED;
        auto* ar = static_cast<ArgsObj*>(O(self));
        if (a[0].isInt()) { int32_t k = a[0].asInt(); return k >= 0 && size_t(k) < ar->ordered.size() ? ar->ordered[size_t(k)] : Value::undefined(); }
        std::string key = str(vm, a[0]);
        for (auto& [k, v] : ar->named) if (S(k)->s == key) return v;
        return Value::undefined();
    }, 1, 1);
    vm.defNative(vm.cArguments, "ordered_arguments", NF { UNUSED; return iterFromList(vm, static_cast<ArgsObj*>(O(self))->ordered); }, 0, 0);
    // Each named argument becomes a Values pair of name and value, in stored order, so a loop can
    // take both at once.
    vm.defNative(vm.cArguments, "named_arguments", NF {
        UNUSED;
        std::vector<Value> r;
        for (auto& [k, v] : static_cast<ArgsObj*>(O(self))->named) r.push_back(vm.newValues({k, v}));
        return iterFromList(vm, r);
    }, 0, 0);
    // The three range classes share the RangeObj layout, so the same accessors are bound to each
    // of them.
    for (Class* rc : {vm.cIntRange, vm.cChRange, vm.cFloatRange}) {
        vm.defNative(rc, "left", NF { UNUSED; return static_cast<RangeObj*>(O(self))->left; }, 0, 0);
        vm.defNative(rc, "right", NF { UNUSED; return static_cast<RangeObj*>(O(self))->right; }, 0, 0);
        vm.defNative(rc, "kind", NF { UNUSED; return Value::integer(static_cast<RangeObj*>(O(self))->rkind); }, 0, 0);
    }

    // --- Fiber (its iteration is with the iterators)
    vm.defNative(vm.cFiber, "is_alive", NF { UNUSED; return Value::boolean(static_cast<FiberObj*>(O(self))->state != FiberState::Dead); }, 0, 0);
    // A running fiber cannot be reset from under itself, so that case raises before anything is
    // touched. Returning self allows chaining.
    vm.defNative(vm.cFiber, "reset", NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        if (f->state == FiberState::Running) vm.raiseKey("XRE1035");
        vm.resetFiber(f);
        return self;
    }, 0, 0);
    // Differs from reset in where the fiber ends up: its frames are unwound and it is marked Dead,
    // after which is_alive is false. As in reset, a running fiber is refused first.
    vm.defNative(vm.cFiber, "halt", NF {
        UNUSED;
        auto* f = static_cast<FiberObj*>(O(self));
        if (f->state == FiberState::Running) vm.raiseKey("XRE1035");
        vm.unwindFiber(f);
        f->state = FiberState::Dead;
        return self;
    }, 0, 0);
    vm.defNative(vm.cFiber, "to_fiber", NF { UNUSED; return self; }, 0, 0);

    // --- Exception
    vm.defNative(vm.cException, "initialize", NF {
        UNUSED;
        if (isKind(self, ObjKind::Instance)) {
            // The message may be positional or named and defaults to empty text. Whatever is
            // passed is stored as a string, so message gives text and not the original object.
            static_cast<Instance*>(O(self))->message = vm.newString(vm.toS(argOr(a, n, 0, vm, named, nn, "message", vm.newString(""))));
            // The instance existed before this string, so the collector has to be told of the new
            // reference once it is stored.
            vm.writeBarrier(O(self), static_cast<Instance*>(O(self))->message);
        }
        return Value::undefined();
    }, 0, 1);
    vm.defNative(vm.cException, "message", NF { UNUSED; return isKind(self, ObjKind::Instance) ? static_cast<Instance*>(O(self))->message : Value::undefined(); }, 0, 0);
    // The lines are held as plain C++ strings and become script strings anew on each call, so
    // changing the result does not change the exception.
    vm.defNative(vm.cException, "backtrace", NF {
        UNUSED;
        std::vector<Value> r;
        if (isKind(self, ObjKind::Instance)) for (auto& l : static_cast<Instance*>(O(self))->backtrace) r.push_back(vm.newString(l));
        return iterFromList(vm, r);
    }, 0, 0);
    // Adds one line made of file, line and function name: ("a.x", 12, "f") gives "a.x:12: in f".
    // The name may be the third argument or the named one, and is empty if absent.
    vm.defNative(vm.cException, "append_backtrace", NF {
        UNUSED;
        if (isKind(self, ObjKind::Instance)) {
            std::string nm = n > 2 ? vm.toS(a[2]) : str(vm, namedArg(vm, named, nn, "name", vm.newString("")));
            static_cast<Instance*>(O(self))->backtrace.push_back(vm.toS(a[0]) + ":" + vm.toS(a[1]) + ": in " + nm);
        }
        return self;
    }, 2, 3);
    vm.defNative(vm.cException, "to_s", NF { UNUSED; return vm.newString(vm.exceptionText(self)); }, 0, 0);
    // Replaces Exception's initialize to take a list of errors too. Message "bad" with errors "e1"
    // and "e2" becomes "bad", a newline, "e1", a tab and newline, then "e2". With null errors the
    // message stays as given.
    vm.defNative(vm.cCompileError, "initialize", NF {
        UNUSED;
        std::string msg = vm.toS(argOr(a, n, 0, vm, named, nn, "message", vm.newString("")));
        Value errs = argOr(a, n, 1, vm, named, nn, "errors", Value::null());
        if (errs.truthy()) {
            std::string joined;
            bool first = true;
            std::vector<Value> items = iterate(vm, errs);
            // The items sit in a C++ vector, so they must be kept alive for the whole loop below.
            KeepValues keep(vm, items);   // to_s may run script
            for (Value e : items) { if (!first) joined += "\t\n"; first = false; joined += vm.toS(e); }
            msg += "\n" + joined;
        }
        if (isKind(self, ObjKind::Instance)) {
            static_cast<Instance*>(O(self))->message = vm.newString(msg);
            vm.writeBarrier(O(self), static_cast<Instance*>(O(self))->message);
        }
        return Value::undefined();
    }, 0, 2);

    // --- builtin functions
    vm.defNative(vm.builtin, "println", NF { UNUSED; vm.writeOut(vm.toS(a[0]) + "\n"); return Value::undefined(); }, 1, 1);
    vm.defNative(vm.builtin, "print", NF { UNUSED; vm.writeOut(vm.toS(a[0])); return Value::undefined(); }, 1, 1);
    // The arity minimum of 1 guarantees a[0], so n - 1 cannot go negative. The rest of the
    // arguments, positional and named, go to formatString, whose result is a String.
    vm.defNative(vm.builtin, "printf", NF { UNUSED; vm.writeOut(S(formatString(vm, str(vm, a[0]), a + 1, n - 1, named, nn))->s); return Value::undefined(); }, 1, -1);
    vm.defNative(vm.builtin, "format", NF { UNUSED; return a[0]; }, 1, 1);
    // Both act at the next safe point (where the interpreter has precise
    // ones, the next instruction; else when the host call ends).
    vm.defNative(vm.builtin, "gc", NF { UNUSED; vm.gcWanted = true; if (vm.safePointsPrecise) vm.wantSafePoint(); return Value::undefined(); }, 0, 0);
    // Sets the ordinary request as well as the full one, and does not collect during this call.
    vm.defNative(vm.builtin, "full_gc", NF {
        UNUSED;
        vm.gcWanted = vm.gcFullWanted = true;
        if (vm.safePointsPrecise) vm.wantSafePoint();
        return Value::undefined();
    }, 0, 0);
    // Accepted but without effect: neither touches a collector flag, so collections go on after
    // disable_gc.
    vm.defNative(vm.builtin, "enable_gc", NF { UNUSED; return Value::undefined(); }, 0, 0);
    vm.defNative(vm.builtin, "disable_gc", NF { UNUSED; return Value::undefined(); }, 0, 0);
    // Merges into the message table: keys already there are overwritten and the others stay. An
    // argument that is no Map changes nothing.
    auto textmap = NF {
        UNUSED;
        if (isKind(a[0], ObjKind::Map)) for (auto& [k, v] : M(a[0])->entries) vm.messages[vm.toS(k)] = vm.toS(v);
        return Value::undefined();
    };
    vm.defNative(vm.builtin, "append_text_map", textmap, 1, 1);
    // Clears the table before looking at the argument, so anything but a Map leaves it empty.
    vm.defNative(vm.builtin, "assign_text_map", NF { UNUSED; vm.messages.clear(); if (isKind(a[0], ObjKind::Map)) for (auto& [k, v] : M(a[0])->entries) vm.messages[vm.toS(k)] = vm.toS(v); return Value::undefined(); }, 1, 1);
    // Gives back the compiled code without running it; source_name defaults to empty text.
    vm.defNative(vm.builtin, "compile", NF {
        UNUSED;
        std::string name = str(vm, argOr(a, n, 1, vm, named, nn, "source_name", vm.newString("")));
        return vm.compileText(str(vm, a[0]), name);
    }, 1, 2);
    // The host supplies readFile and may leave it unset, so it is tested before the call. No
    // reader and a failed read raise the same error with the path. The path also serves as the
    // source name.
    auto compFile = NF {
        UNUSED;
        std::string path = str(vm, a[0]);
        std::string bytes;
        bool ok = vm.setting.filesystem.readFile && vm.setting.filesystem.readFile(path, bytes);
        if (!ok) vm.raiseKey("XRE1032", {{"name", vm.newString(path)}});
        return vm.compileText(bytes, path);
    };
    vm.defNative(vm.builtin, "compile_file", compFile, 1, 1);
    // Reads and compiles like compile_file, then runs the code with the arguments after the path
    // and returns its result. Nothing is cached here, so each call compiles and runs the file
    // again.
    vm.defNative(vm.builtin, "load", NF {
        UNUSED;
        std::string path = str(vm, a[0]);
        std::string bytes;
        bool ok = vm.setting.filesystem.readFile && vm.setting.filesystem.readFile(path, bytes);
        if (!ok) vm.raiseKey("XRE1032", {{"name", vm.newString(path)}});
        Value code = vm.compileText(bytes, path);
        return vm.runCode(static_cast<Code*>(O(code)), a + 1, n - 1);
    }, 1, -1);
    // eval(src): run source text; its top-level definitions become members
    // of the calling file's code object.
    vm.defNative(vm.builtin, "eval", NF {
        UNUSED;
        std::string src = str(vm, a[0]);
        Code* caller = vm.frame ? vm.frame->code : nullptr;
        Value cv;
        try {
            // The text is compiled under the caller's file name. Without a script frame there is
            // no caller and the name is empty.
            cv = vm.compileText(src, caller ? caller->file : "");
        } catch (ScriptThrow&) {
            // Compile errors of eval are XRE1002.
            Value e = vm.thrown;
            // Everything before the first newline of the message is replaced by the XRE1002 text,
            // and the part from that newline on, the list of errors, is kept. A message of one
            // line is replaced whole.
            if (isKind(e, ObjKind::Instance)) {
                std::string m = vm.toS(static_cast<Instance*>(O(e))->message);
                size_t nl = m.find('\n');
                static_cast<Instance*>(O(e))->message = vm.newString(vm.formatMessage("XRE1002", {}) + (nl == std::string::npos ? "" : m.substr(nl)));
            }
            // Raises the same exception object again, so its class is kept and just the message
            // differs.
            vm.raise(e);
        }
        Code* code = static_cast<Code*>(O(cv));
        if (caller) code->inherits.push_back(caller);
        vm.roots.push_back(cv);
        Value r;
        try { r = vm.runCode(code); } catch (ScriptThrow&) { vm.unroot(cv); throw; }
        vm.unroot(cv);
        if (caller)
            for (size_t i = 0; i < code->slots.size(); ++i)
                if (code->slotDefined[i]) vm.defineMember(caller, code->slotNames[i], Value::undefined(), code->slots[i], VisPublic, true);
        return r.bits == cv.bits ? Value::undefined() : r;
    }, 1, 1);
    // Adds to the end of the list without looking for duplicates, so earlier paths keep their
    // place.
    vm.defNative(vm.lib, "append_load_path", NF { UNUSED; vm.loadPath.push_back(str(vm, a[0])); return Value::undefined(); }, 1, 1);
    bindMath(vm);
}

}  // namespace xtal::detail
