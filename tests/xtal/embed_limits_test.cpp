// The runtime's limits seen from the host: runaway recursion, collections
// grown past their size limit and reference cycles must end as a pending
// script error or as garbage that the collector frees, never as a crash, a
// hang or a leak. Leaks are measured with the live-object count: a round of
// work whose every Handle was dropped must leave the count where it was.
#include "embed_support.h"

#include <algorithm>
#include <string>

using xtal::Handle;
using xtal::NativeCall;
using xtal::ParamClass;
using xtal::Value;
using xtal_test::XtalEmbed;
using xtal_test::Holder;
using xtal_test::defineHolderFactory;

namespace {

constexpr int kCollectionLimit = 1 << 24;

// Every Handle of a round is gone when this returns; then fullGc() must
// bring the live count back to the level before the round. The first round
// is a warm-up: it may leave lasting runtime state (interned names, caches).
template <class Round>
void expectNoLeak(Round round) {
    round();
    xtal::fullGc();
    const size_t baseline = xtal::liveObjectCount();
    for (int i = 0; i < 3; ++i) round();
    xtal::fullGc();
    EXPECT_EQ(xtal::liveObjectCount(), baseline);
}

// --- Deep recursion ----------------------------------------------------------------

// A host entry that calls back into script: f(n). Recursion through it nests
// C++ frames of the host as well as script frames.
Value reenter(NativeCall& c) {
    Handle r = xtal::call(c.args[0], {c.args[1]});
    return r.get();
}

struct RecursionCase {
    const char* what;
    const char* entry;
};

TEST_F(XtalEmbed, EndlessRecursionIsAPendingErrorAndTheRuntimeStaysUsable) {
    xtal_test::defineMethod(xtal::lib(), "limits_reenter", reenter, {ParamClass::Any, ParamClass::Any, ParamClass::Any}, 2);
    Handle code = run(
        "fun dive(n){ return dive(n + 1) + 1; }\n"
        "class Diver{ _depth: 0; dive(n){ _depth = n; return this.dive(n + 1) + 1; } }\n"
        "fun in_method(n){ return Diver().dive(n); }\n"
        "fun in_closure(n){ f: null; f = fun(k){ return f(k + 1) + 1; }; return f(n); }\n"
        // Each level holds a fresh array, so the unwound frames leave garbage.
        "fun with_garbage(n){ keep: [n, [n]]; return with_garbage(n + 1) + keep.size; }\n"
        "fun through_host(n){ return lib::limits_reenter(through_host, n + 1); }\n"
        // Fibers run on their own C stack with their own depth limit.
        "fun in_fiber(n){ f: fiber(k){ yield k; return dive(k); }; f(n); return f(); }\n"
        "fun ok(x){ return x * 2; }\n",
        "recursion.xtal");
    ASSERT_EQ(takeError(), "");
    const RecursionCase cases[] = {
        {"plain function", "dive"},
        {"method", "in_method"},
        {"closure", "in_closure"},
        {"frames holding objects", "with_garbage"},
        {"through a host entry calling back", "through_host"},
        {"inside a fiber", "in_fiber"},
    };
    for (const RecursionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Value fn = xtal::member(code, c.entry);
        ASSERT_FALSE(fn.isUndefined());
        expectNoLeak([&] {
            Handle r = xtal::call(fn, {Value::integer(0)});
            EXPECT_TRUE(r->isUndefined());
            std::string error = takeError();
            EXPECT_NE(error.find("stack overflow"), std::string::npos) << error;
            // A later call runs normally: depth and stacks were put back.
            Handle later = xtal::call(xtal::member(code, "ok"), {Value::integer(21)});
            EXPECT_EQ(takeError(), "");
            ASSERT_TRUE(later->isInt());
            EXPECT_EQ(later->asInt(), 42);
        });
    }
}

// --- Collections grown past the limit ----------------------------------------------

struct GrowthCase {
    const char* what;
    const char* source;   // defines grow(), which records the size it reached in `reached`
};

// Each program doubles a collection (so the limit is reached in a few dozen
// steps) and, where the case needs it, then adds single elements. The loops
// are bounded past the limit: without a working limit grow() simply returns
// and the test fails instead of exhausting memory.
const GrowthCase kGrowthCases[] = {
    {"array doubled by ~=",
     "reached: 0;\n"
     "fun grow(){ a: [1]; for(i: 0; i < 25; ++i){ a ~= a; reached = a.size; } return a.size; }\n"},
    {"array doubled by op_cat",
     "reached: 0;\n"
     "fun grow(){ a: [1]; for(i: 0; i < 25; ++i){ a = a.op_cat(a); reached = a.size; } return a.size; }\n"},
    {"array push_back past the limit",
     "reached: 0;\n"
     "fun grow(){ a: [1];\n"
     "  for(i: 0; i < 24; ++i){ a ~= a; reached = a.size; }\n"
     "  for(i: 0; i < 4; ++i){ a.push_back(i); reached = a.size; }\n"
     "  return a.size; }\n"},
    {"string doubled by ~=",
     "reached: 0;\n"
     "fun grow(){ s: \"x\"; for(i: 0; i < 25; ++i){ s ~= s; reached = s.data_size; } return s.data_size; }\n"},
    {"string grown one piece at a time past the limit",
     "reached: 0;\n"
     "fun grow(){ s: \"x\";\n"
     "  for(i: 0; i < 24; ++i){ s ~= s; reached = s.data_size; }\n"
     "  for(i: 0; i < 4; ++i){ s = s ~ \"y\"; reached = s.data_size; }\n"
     "  return s.data_size; }\n"},
};

TEST_F(XtalEmbed, GrowingACollectionPastTheLimitIsAPendingError) {
    for (const GrowthCase& c : kGrowthCases) {
        SCOPED_TRACE(c.what);
        expectNoLeak([&] {
            Handle code = run(c.source, "growth.xtal");
            ASSERT_EQ(takeError(), "");
            Handle r = xtal::call(xtal::member(code, "grow"));
            EXPECT_TRUE(r->isUndefined()) << "grow() returned " << text(r);
            std::string error = takeError();
            EXPECT_NE(error, "");
            EXPECT_TRUE(error.find("too large") != std::string::npos || error.find("too long") != std::string::npos)
                << error;
            Value reached = xtal::member(code, "reached");
            ASSERT_TRUE(reached.isInt());
            EXPECT_LE(reached.asInt(), kCollectionLimit);
            EXPECT_GE(reached.asInt(), kCollectionLimit / 2);
        });
    }
}

// --- Reference cycles --------------------------------------------------------------

struct CycleCase {
    const char* what;
    const char* make;   // the body of make(i), which returns one member of the cycle
};

const CycleCase kCycleCases[] = {
    {"two instances referring to each other",
     "a: Node(i); b: Node(a); a.other = b; return a;"},
    {"a ring of instances",
     "first: Node(0); p: first; for(k: 0; k < 10; ++k){ p = Node(p); } first.other = p; return p;"},
    {"an instance referring to itself", "n: Node(i); n.other = n; return n;"},
    {"a closure capturing itself", "f: null; f = fun(){ return f; }; return f;"},
    {"closures capturing each other",
     "f: null; g: null; f = fun(){ return g; }; g = fun(){ return f; }; return [f];"},
    {"an array containing itself", "a: [i]; a.push_back(a); return a;"},
    {"a map containing itself", "m: [:]; m[\"self\"] = m; m[m] = i; return m;"},
    {"an array and a map through each other", "a: [i]; m: [\"a\": a]; a.push_back(m); return m;"},
    {"a native object holding itself", "c: lib::new_holder(); c.set(c); return c;"},
    {"a native object through an array", "c: lib::new_holder(); c.set([c, i]); return c;"},
    {"a native object through an instance",
     "c: lib::new_holder(); n: Node(c); c.set(n); return n;"},
    {"a native object through a closure",
     "c: lib::new_holder(); c.set(fun(){ return c; }); return c;"},
    {"two native objects holding each other",
     "c: lib::new_holder(); d: lib::new_holder(); c.set(d); d.set(c); return d;"},
};

TEST_F(XtalEmbed, FullGcFreesEveryCycle) {
    defineHolderFactory();
    for (const CycleCase& c : kCycleCases) {
        SCOPED_TRACE(c.what);
        std::string source = std::string("class Node{ + _other; initialize(_other){} }\n") +
                             "fun make(i){ " + c.make + " }\n";
        Holder::alive = 0;
        expectNoLeak([&] {
            Handle code = run(source, "cycles.xtal");
            ASSERT_EQ(takeError(), "");
            Value make = xtal::member(code, "make");
            xtal::fullGc();
            const size_t before = xtal::liveObjectCount();
            {
                Handle kept[20];
                for (int i = 0; i < 20; ++i) kept[i] = xtal::call(make, {Value::integer(i)});
                ASSERT_EQ(takeError(), "");
                // While the host holds them, the cycles survive a full pass.
                xtal::fullGc();
                EXPECT_GE(xtal::liveObjectCount(), before + 20);
                for (const Handle& h : kept) EXPECT_TRUE(h->isObject());
            }
        });
        EXPECT_EQ(Holder::alive, 0);
    }
}

// --- The per-frame light pass ------------------------------------------------------

TEST_F(XtalEmbed, LightGcEachFrameKeepsTheLiveCountBoundedUnderCyclicGarbage) {
    defineHolderFactory();
    Handle code = run(
        "class Node{ + _other; initialize(_other){} }\n"
        "fun frame(n){ for(k: 0; k < n; ++k){\n"
        "  a: Node(null); b: Node(a); a.other = b;\n"
        "  arr: [k]; arr.push_back(arr);\n"
        "  c: lib::new_holder(); c.set([c]);\n"
        "} }\n",
        "frames.xtal");
    ASSERT_EQ(takeError(), "");
    Value frame = xtal::member(code, "frame");
    xtal::fullGc();
    Holder::alive = 0;
    const size_t baseline = xtal::liveObjectCount();

    // About 1000 objects of garbage per frame, 400 frames: without collection
    // the count would grow by 400000.
    constexpr int kFrames = 400;
    size_t peak = 0;
    for (int f = 0; f < kFrames; ++f) {
        xtal::call(frame, {Value::integer(200)});
        ASSERT_EQ(takeError(), "") << "frame " << f;
        xtal::gc();
        peak = std::max(peak, xtal::liveObjectCount());
    }
    // The light pass collects once more than 20000 objects (and more than
    // half the live count) were made since the last pass.
    EXPECT_LT(peak, baseline + baseline / 2 + 20000 + 2000);
    xtal::fullGc();
    EXPECT_EQ(xtal::liveObjectCount(), baseline);
    EXPECT_EQ(Holder::alive, 0);
}

// Few objects a frame, but large ones: the light pass weighs what they hold
// (a long list, a deep backtrace), so it still runs, and
// the garbage stays well below what the frames made.
TEST_F(XtalEmbed, LightGcEachFrameWeighsWhatFewLargeObjectsHold) {
    struct Case {
        const char* what;
        const char* script;   // defines frame()
        int frames;
    };
    const Case cases[] = {
        {"a large list", "fun frame(){ r: 200000.times[]; return r.size; }", 300},
        {"a caught stack overflow", "fun dive(n){ return dive(n + 1) + 1; }\nfun frame(){ try { dive(0); } catch(e) { } }", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle code = run(c.script, "large.xtal");
        ASSERT_EQ(takeError(), "");
        Handle frame(xtal::member(code, "frame"));
        xtal::call(frame, {});   // first-use state (interned names, caches)
        xtal::fullGc();
        const size_t baseline = xtal::liveObjectCount();
        xtal::call(frame, {});
        ASSERT_EQ(takeError(), "");
        const size_t perFrame = xtal::liveObjectCount() - baseline;
        ASSERT_GT(perFrame, 0u);
        size_t peak = 0;
        for (int f = 0; f < c.frames; ++f) {
            xtal::call(frame, {});
            ASSERT_EQ(takeError(), "") << "frame " << f;
            xtal::gc();
            peak = std::max(peak, xtal::liveObjectCount());
        }
        EXPECT_LT(peak - baseline, perFrame * size_t(c.frames) / 2);
    }
}

}  // namespace

// Formatting widths and precisions are sizes too: a huge one is refused
// before any memory is spent; a long argument is not cut short.
TEST_F(XtalEmbed, FormattingRefusesHugeWidthsAndKeepsLongArguments) {
    const char* refused[] = {
        "\"%999999999d\"(1)",
        "\"%.999999999f\"(1.0)",
        "\"%99999999999999999999999s\"(\"x\")",
        "\"%16777000d%16777000d\"(1, 2)",
    };
    for (const char* expr : refused) {
        SCOPED_TRACE(expr);
        Handle code = run(std::string("fun f(){ return ") + expr + "; }\n", "format.xtal");
        ASSERT_EQ(takeError(), "");
        Handle r = xtal::call(xtal::member(code, "f"));
        std::string error = takeError();
        EXPECT_TRUE(error.find("too large") != std::string::npos || error.find("too long") != std::string::npos)
            << error;
    }
    Handle code = run("fun f(){ s: \"\"; 100.times{ s ~= \"0123456789\"; } return (\"[%s]\"(s)).data_size; }\n", "format.xtal");
    Handle r = xtal::call(xtal::member(code, "f"));
    EXPECT_EQ(takeError(), "");
    ASSERT_TRUE(r->isInt());
    EXPECT_EQ(r->asInt(), 1002);
}

// A fiber suspended inside frames that own memory (a multiple definition,
// a block call) and then reset, halted or dropped must free that memory:
// the sanitizer build's leak check sees what would be left.
TEST_F(XtalEmbed, SuspendedFibersThatEndEarlyFreeTheirFrames) {
    expectNoLeak([&] {
        Handle code = run(
            "f: fiber(s){ a, b: yield s; [a, b].p; }\n"
            "f(1); f.reset; f(2);\n"
            "g: fiber{ x: [1, 2]; x.each{ |v| yield v; } }\n"
            "g(); g.halt;\n"
            "h: fiber{ m: [\"k\": 1]; m.each{ |k, v| yield k; } }\n"
            "h();\n",
            "fibers.xtal");
        EXPECT_EQ(takeError(), "");
        EXPECT_EQ(xtal_test::capturedOut(), "");
    });
}
