// Native classes and functions seen from the host: lazy binding, argument
// checks, named parameters, non-owning references and script-owned objects.
#include "embed_support.h"

#include <stdexcept>
#include <vector>

using xtal::Handle;
using xtal::NativeCall;
using xtal::ParamClass;
using xtal::Value;
using xtal_test::Holder;
using xtal_test::defineHolderFactory;
using xtal_test::defineMethod;
using xtal_test::holderOf;
using xtal_test::holderSymbol;
using xtal_test::newHolder;

namespace {

// --- A host class bound on first request ------------------------------------

struct Gauge {
    int level = 0;
};

// Counts the runs of bindGauge in this process and is never reset. The first test expects 0 here,
// so nothing may request the Gauge class before it runs.
int gaugeBindRuns = 0;
xtal::ClassSymbol& gaugeSymbol();

// The receiver arrives in c.self and the arguments start at c.args[0]. The Int check declared in
// bindGauge runs before the entry, so asInt needs no test of its own here.
Value gaugeRaise(NativeCall& c) {
    auto* g = static_cast<Gauge*>(xtal::nativePointer(c.self, &gaugeSymbol()));
    g->level += c.args[0].asInt();
    return Value::integer(g->level);
}
Value gaugeLevel(NativeCall& c) {
    return Value::integer(static_cast<Gauge*>(xtal::nativePointer(c.self, &gaugeSymbol()))->level);
}

Value gaugeSetLevel(NativeCall& c) {
    auto* g = static_cast<Gauge*>(xtal::nativePointer(c.self, &gaugeSymbol()));
    g->level = c.args[0].asInt();
    return Value::integer(g->level);
}
// Works on its arguments alone. args[1] is filled in even when the caller leaves it out, so
// span(1) computes 1000 - 1 = 999.
Value gaugeSpan(NativeCall& c) {
    return Value::integer(c.args[1].asInt() - c.args[0].asInt());
}

void bindGauge(Value cls) {
    ++gaugeBindRuns;
    // A member variable offered as a getter and a "set_" setter.
    defineMethod(cls, "set_level", gaugeSetLevel, {ParamClass(gaugeSymbol()), ParamClass::Int}, 1);
    // A method whose last parameter is named, with a default.
    Value span = defineMethod(cls, "span", gaugeSpan, {ParamClass(gaugeSymbol()), ParamClass::Int, ParamClass::Int}, 2);
    xtal::declareNamed(span, "layer_end", Value::integer(1000));
    defineMethod(cls, "raise", gaugeRaise, {ParamClass(gaugeSymbol()), ParamClass::Int}, 1);
    defineMethod(cls, "level", gaugeLevel, {ParamClass(gaugeSymbol())}, 0);
}

// The local static gives one symbol for the whole process, built on the first call, so the
// binding, the references and the pointer checks all refer to the same object. That is also why a
// later test finds the class already bound.
xtal::ClassSymbol& gaugeSymbol() {
    static xtal::ClassSymbol sym{"Gauge", bindGauge};
    return sym;
}

// A second class, only to have a native value of the wrong class.
xtal::ClassSymbol& otherSymbol() {
    static xtal::ClassSymbol sym{"Other", nullptr};
    return sym;
}

using xtal_test::XtalEmbed;

TEST_F(XtalEmbed, NativeClassIsBoundOnceOnFirstRequest) {
    EXPECT_EQ(gaugeBindRuns, 0);
    Value cls = xtal::classOf(gaugeSymbol());
    EXPECT_EQ(gaugeBindRuns, 1);
    EXPECT_TRUE(cls.isObject());
    EXPECT_EQ(xtal::classOf(gaugeSymbol()), cls);
    EXPECT_EQ(gaugeBindRuns, 1);

    // The bound methods work on a reference, from the host and from script.
    ASSERT_TRUE(xtal::defineMember(xtal::lib(), "Gauge", cls));
    Gauge g;
    Handle ref = xtal::nativeRef(&g, gaugeSymbol());
    Handle r = xtal::callMethod(ref, "raise", std::vector<Value>{Value::integer(4)});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(r->asInt(), 4);

    // raise(3) starts from the 4 left by the host's call and gives 7. The two class tests check
    // that the script sees the reference as an instance of the very class object stored under lib.
    Handle code = run("fun use(g){ g.raise(3); return [g.level, g is lib::Gauge, g.class === lib::Gauge]; }");
    ASSERT_EQ(takeError(), "");
    Handle out = xtal::call(xtal::member(code, "use"), {ref.get()});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(text(out), "[7, true, true]");
    EXPECT_EQ(g.level, 7);
    EXPECT_EQ(gaugeBindRuns, 1);
}

TEST_F(XtalEmbed, NativeGetterAndSetterActAsAPropertyAndMethodsTakeNamedParameters) {
    Value cls = xtal::classOf(gaugeSymbol());
    xtal::defineMember(xtal::lib(), "Gauge", cls);
    takeError();  // already defined by an earlier test in this process
    Gauge g;
    Handle ref = xtal::nativeRef(&g, gaugeSymbol());
    // Assigning 9 goes to set_level; += 1 reads through level and writes 10 back through
    // set_level. The spans are 1000 - 1 = 999 with the default, 11 - 1 = 10 by name and 5 - 1 = 4
    // by position.
    Handle code = run(
        "fun drive(g){ g.level = 9; g.level += 1; return [g.level, g.span(1), g.span(1, layer_end: 11), g.span(1, 5)]; }");
    ASSERT_EQ(takeError(), "");
    Handle out = xtal::call(xtal::member(code, "drive"), {ref.get()});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(text(out), "[10, 999, 10, 4]");
    EXPECT_EQ(g.level, 10);

    // A method called on a value of another class never reaches the entry.
    Handle bad = run("lib::Gauge::span(1, 2);");
    // The receiver is checked against the first entry of classes just like an argument, hence the
    // key of a wrong argument type.
    EXPECT_EQ(takeErrorKey(), "lib::builtin::ArgumentError: XRE1001");
}

// --- Argument checks ----------------------------------------------------------

int checkedRuns = 0;
std::vector<Value> lastArgs;

// Returns the argument count, so a result such as 2 from check_two shows both that the entry ran
// and what it received.
Value recordArgs(NativeCall& c) {
    ++checkedRuns;
    // The copy is taken after the runtime's checks and conversions, so it shows the values as the
    // entry sees them, not as the caller passed them.
    lastArgs.assign(c.args, c.args + c.argc);
    return Value::integer(c.argc);
}

Value defineRecorder(std::string_view name, std::vector<ParamClass> classes, int count) {
    return defineMethod(xtal::lib(), name, recordArgs, std::move(classes), count);
}

TEST_F(XtalEmbed, ArgumentChecksRaiseTheirKeysBeforeTheEntryRuns) {
    Value two = defineRecorder("check_two", {ParamClass::Any, ParamClass::Int, ParamClass::String}, 2);
    Value none = defineRecorder("check_none", {ParamClass::Any}, 0);
    Value typed = defineRecorder("check_gauge", {ParamClass::Any, ParamClass(gaugeSymbol())}, 1);
    ASSERT_TRUE(two.isObject());
    Handle s = xtal::str("s");
    Gauge g;
    Handle gaugeRef = xtal::nativeRef(&g, gaugeSymbol());
    int otherThing = 0;
    Handle otherRef = xtal::nativeRef(&otherThing, otherSymbol());

    struct Case {
        const char* what;
        Value fn;
        std::vector<Value> args;
        const char* key;  // "" for a call that must reach the entry
    };
    // The table stores plain values, so the handles s, gaugeRef and otherRef must stay alive until
    // the loop is done.
    const std::vector<Case> cases = {
        {"both right", two, {Value::integer(1), s.get()}, ""},
        {"Int given a String", two, {s.get(), s.get()}, "lib::builtin::ArgumentError: XRE1001"},
        {"String given an Int", two, {Value::integer(1), Value::integer(2)}, "lib::builtin::ArgumentError: XRE1001"},
        {"Int given a Float", two, {Value::floating(1.5f), s.get()}, "lib::builtin::ArgumentError: XRE1001"},
        {"too few", two, {Value::integer(1)}, "lib::builtin::ArgumentError: XRE1006"},
        {"too many", two, {Value::integer(1), s.get(), s.get()}, "lib::builtin::ArgumentError: XRE1006"},
        {"none expected", none, {Value::integer(1)}, "lib::builtin::ArgumentError: XRE1007"},
        {"none given", none, {}, ""},
        {"native of its class", typed, {gaugeRef.get()}, ""},
        {"native of another class", typed, {otherRef.get()}, "lib::builtin::ArgumentError: XRE1001"},
        {"Int for a native class", typed, {Value::integer(3)}, "lib::builtin::ArgumentError: XRE1001"},
        {"null for a native class", typed, {Value::null()}, "lib::builtin::ArgumentError: XRE1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // checkedRuns keeps counting across tests, so each case compares the difference with its
        // own starting value.
        int before = checkedRuns;
        Handle r = xtal::call(c.fn, c.args);
        std::string key = takeErrorKey();
        EXPECT_EQ(key, c.key);
        // *c.key is the terminating zero for an empty key, which selects one expected run; with a
        // key the entry must not have run at all.
        EXPECT_EQ(checkedRuns - before, *c.key ? 0 : 1);
    }

    // The same checks apply to calls from script, where the error is catchable.
    Handle code = run(
        "r: [];\n"
        "try{ lib::check_two(1, 2); }catch(e){ r.push_back(e.class); }\n"
        "try{ lib::check_none(1); }catch(e){ r.push_back(e.class); }\n"
        "r.push_back(lib::check_two(5, \"x\"));\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(xtal::member(code, "r")),
              "[<lib::builtin::ArgumentError>, <lib::builtin::ArgumentError>, 2]");
}

// A record with more parameters than a call can carry is refused whole,
// never defined with its list cut short; the largest that fits works.
TEST_F(XtalEmbed, ARecordWithTooManyParametersIsRefused) {
    EXPECT_TRUE(defineRecorder("check_widest", {}, xtal::kMaxNativeParams).isObject());
    EXPECT_EQ(takeError(), "");
    std::vector<Value> args(size_t(xtal::kMaxNativeParams), Value::integer(7));
    Handle r = xtal::call(xtal::member(xtal::lib(), "check_widest"), args);
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(xtal::toInteger(r), xtal::kMaxNativeParams);
    EXPECT_EQ(lastArgs.size(), size_t(xtal::kMaxNativeParams));

    for (int count : {xtal::kMaxNativeParams + 1, -1}) {
        SCOPED_TRACE(count);
        EXPECT_TRUE(defineRecorder("check_too_wide", {}, count).isUndefined());
        EXPECT_EQ(takeErrorKey().substr(0, 27), "lib::builtin::ArgumentError");
        EXPECT_TRUE(xtal::member(xtal::lib(), "check_too_wide").isUndefined());
    }
}

TEST_F(XtalEmbed, DeclaredFloatAndBoolArgumentsAreConverted) {
    Value fn = defineRecorder("convert", {ParamClass::Any, ParamClass::Float, ParamClass::Bool, ParamClass::Bool}, 3);
    // A declared Float takes the Int 3 as 3.0 and a declared Bool takes the truth of a value, null
    // being false. This differs from a declared Int, which refuses 1.5 in the test above instead
    // of converting it.
    Handle r = xtal::call(fn, {Value::integer(3), Value::null(), Value::integer(0)});
    ASSERT_EQ(takeError(), "");
    ASSERT_EQ(lastArgs.size(), 3u);
    ASSERT_TRUE(lastArgs[0].isFloat());
    EXPECT_EQ(lastArgs[0].asFloat(), 3.0f);
    ASSERT_TRUE(lastArgs[1].isBool());
    EXPECT_FALSE(lastArgs[1].asBool());
    ASSERT_TRUE(lastArgs[2].isBool());
    EXPECT_TRUE(lastArgs[2].asBool());  // 0 is true in the language
}

// --- Host entries that throw C++ exceptions ------------------------------------

Value throwingEntry(NativeCall&) { throw std::runtime_error("disk on fire"); }
Value exhaustedEntry(NativeCall&) { throw std::bad_alloc(); }

TEST_F(XtalEmbed, AHostEntrysCppExceptionBecomesARuntimeErrorAndLeavesTheRuntimeSound) {
    Value fn = defineMethod(xtal::lib(), "explode", throwingEntry, {ParamClass::Any}, 0);
    ASSERT_TRUE(fn.isObject());

    // From the host: nothing escapes, the error is pending.
    Handle r = xtal::call(fn, {});
    std::string err = takeError();
    EXPECT_NE(err.find("RuntimeError"), std::string::npos) << err;
    EXPECT_NE(err.find("disk on fire"), std::string::npos) << err;

    // From script: catchable like any error.
    Handle code = run(
        "fun deep(n){ if(n == 0){ return lib::explode(); } return deep(n - 1); }\n"
        "caught: null;\n"
        "try{ deep(5); }catch(e){ caught = e.class; }\n"
        "fun depth(n){ if(n == 0){ return 0; } return depth(n - 1) + 1; }\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(xtal::member(code, "caught")), "<lib::builtin::RuntimeError>");

    // Many failures unwinding nested script frames leak no call depth or
    // stack: a deep recursion still fits afterwards.
    Value deep = xtal::member(code, "deep");
    for (int i = 0; i < 1000; ++i) {
        Handle f = xtal::call(deep, {Value::integer(20)});
        ASSERT_NE(takeError(), "");
    }
    Handle d = xtal::call(xtal::member(code, "depth"), {Value::integer(500)});
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::toInteger(d), 500);
}

// Memory that runs out is the script's "out of memory" error: catchable,
// with the interrupted frames unwound, and never lost on the way to the host
// (also again while the runtime's reserve is spent).
TEST_F(XtalEmbed, RunningOutOfMemoryIsACatchableErrorAndNeverLost) {
    defineMethod(xtal::lib(), "exhaust", exhaustedEntry, {ParamClass::Any}, 0);
    Handle code = run(
        "fun deep(n){ if(n == 0){ return lib::exhaust(); } return deep(n - 1) + 1; }\n"
        "fun guarded(){ try { deep(30); } catch(e) { return [e.class, e.message]; } }\n");
    ASSERT_EQ(takeError(), "");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(text(xtal::call(xtal::member(code, "guarded"), {})), "[<lib::builtin::RuntimeError>, out of memory]");
        EXPECT_EQ(takeError(), "");
        Handle lost = xtal::call(xtal::member(code, "deep"), {Value::integer(10)});
        std::string err = takeError();
        EXPECT_EQ(err.substr(0, 40), "lib::builtin::RuntimeError: out of memor") << err;
    }
    xtal::fullGc();   // takes the reserve again
    EXPECT_EQ(text(xtal::call(xtal::member(code, "guarded"), {})), "[<lib::builtin::RuntimeError>, out of memory]");
}

// --- Named parameters with defaults --------------------------------------------

Value placeEntry(NativeCall& c) {
    Handle a = xtal::newArray();
    for (int i = 0; i < c.argc; ++i) xtal::arrayPushBack(a, c.args[i]);
    return a.get();
}

TEST_F(XtalEmbed, NamedParametersTakeTheirDefaultsOrTheGivenValues) {
    Value fn = defineMethod(xtal::lib(), "place_native", placeEntry, {ParamClass::Any, ParamClass::Int, ParamClass::Int, ParamClass::Int}, 3);
    ASSERT_TRUE(fn.isObject());
    xtal::declareNamed(fn, "layer_begin", Value::integer(0));
    xtal::declareNamed(fn, "layer_end", Value::integer(1000));

    // From the host.
    Handle r = xtal::call(fn, {Value::integer(7)});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(text(r), "[7, 0, 1000]");
    std::vector<xtal::NamedArg> named = {{"layer_end", Value::integer(5)}};
    r = xtal::call(fn, std::vector<Value>{Value::integer(7)}, named);
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(text(r), "[7, 0, 5]");

    // From script: by name in any order, by position, or left out.
    Handle code = run(
        "r: [lib::place_native(1), lib::place_native(1, 2), lib::place_native(1, layer_end: 3),\n"
        "    lib::place_native(1, layer_end: 4, layer_begin: 5), lib::place_native(1, 2, 3)];\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(xtal::member(code, "r")), "[[1, 0, 1000], [1, 2, 1000], [1, 0, 3], [1, 5, 4], [1, 2, 3]]");

    struct Case {
        const char* source;
        const char* key;
    };
    const Case errors[] = {
        {"lib::place_native(1, depth: 3);", "lib::builtin::ArgumentError: XRE1036"},
        {"lib::place_native();", "lib::builtin::ArgumentError: XRE1006"},
        {"lib::place_native(1, 2, 3, 4);", "lib::builtin::ArgumentError: XRE1006"},
        {"lib::place_native(1, layer_end: \"far\");", "lib::builtin::ArgumentError: XRE1001"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.source);
        run(c.source);
        EXPECT_EQ(takeErrorKey(), c.key);
    }
}

// --- Non-owning references ------------------------------------------------------

TEST_F(XtalEmbed, NonOwningReferenceReachesTheHostObjectAndNeverFreesIt) {
    xtal::classOf(gaugeSymbol());
    Gauge g;
    g.level = 10;
    Handle ref = xtal::nativeRef(&g, gaugeSymbol());
    EXPECT_TRUE(xtal::isNativeObject(ref));
    // Without a symbol nativePointer gives the address whatever the object's class; with one it
    // gives null unless the class matches. A plain integer gives null too.
    EXPECT_EQ(xtal::nativePointer(ref), &g);
    EXPECT_EQ(xtal::nativePointer(ref, &gaugeSymbol()), &g);
    EXPECT_EQ(xtal::nativePointer(ref, &otherSymbol()), nullptr);
    EXPECT_EQ(xtal::nativePointer(Value::integer(1)), nullptr);

    // A script keeps the reference in a closure; the host object sees each call.
    Handle code = run("fun keep(g){ return fun(){ g.raise(1); return g.level; }; }");
    ASSERT_EQ(takeError(), "");
    Handle bump = xtal::call(xtal::member(code, "keep"), {ref.get()});
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::call(bump)->asInt(), 11);
    EXPECT_EQ(xtal::call(bump)->asInt(), 12);
    EXPECT_EQ(g.level, 12);

    // Dropping every reference and collecting leaves the host object alone
    // (it lives on the stack: freeing it would be caught by the sanitizers).
    ref.reset();
    // The closure in bump holds the reference as well, so resetting ref alone would leave it
    // reachable.
    bump.reset();
    code.reset();
    xtal::fullGc();
    EXPECT_EQ(g.level, 12);
}

// --- Script-owned native objects --------------------------------------------------

TEST_F(XtalEmbed, ScriptOwnedObjectKeepsWhatItVisitsAndIsFreedWhenUnreachable) {
    xtal::classOf(holderSymbol());
    Holder::alive = 0;

    Handle h = newHolder();
    ASSERT_EQ(Holder::alive, 1);
    Holder* holder = holderOf(h);
    ASSERT_NE(holder, nullptr);
    holder->held = xtal::str("kept only by the holder").get();  // the temporary handle is released here

    Holder::visits = 0;
    xtal::fullGc();
    EXPECT_GT(Holder::visits, 0);
    EXPECT_EQ(Holder::alive, 1);
    EXPECT_EQ(xtal::stringView(holder->held), "kept only by the holder");
    EXPECT_EQ(xtal::stringView(xtal::callMethod(h, "get")), "kept only by the holder");

    h.reset();
    xtal::fullGc();
    EXPECT_EQ(Holder::alive, 0);
}

TEST_F(XtalEmbed, CycleThroughANativeObjectIsCollectedByFullGc) {
    defineHolderFactory();

    auto makeCycles = [] {
        {
            // Host-made cycle: holder -> array -> holder.
            Handle h = newHolder();
            Handle a = xtal::newArray();
            xtal::arrayPushBack(a, h);
            Holder* holder = static_cast<Holder*>(xtal::nativePointer(h));
            ASSERT_NE(holder, nullptr);
            holder->held = a.get();
        }
        // Script-made cycles, many of them, through the native methods.
        Handle code = run(
            "fun churn(n){ for(i: 0; i < n; ++i){ h: lib::new_holder(); box: [h, i]; h.set(box); } return n; }\n"
            "churn(100);\n");
        EXPECT_EQ(takeError(), "");
    };

    // The first round may leave lasting runtime state (interned names,
    // caches); the second must leave nothing behind.
    Holder::alive = 0;
    makeCycles();
    xtal::fullGc();
    EXPECT_EQ(Holder::alive, 0);
    const size_t baseline = xtal::liveObjectCount();
    makeCycles();
    xtal::fullGc();
    EXPECT_EQ(Holder::alive, 0);
    EXPECT_EQ(xtal::liveObjectCount(), baseline);
}

}  // namespace
