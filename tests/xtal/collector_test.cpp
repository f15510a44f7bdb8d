// Tests of the collector's collections driven step by step through the
// interpreter's own interface (vm.h): a store into an object already black
// while a marking runs, and a store into an old object between light
// collections, must keep the stored object; a container changed while a
// sweep runs is not freed; an object made while a marking
// runs and held only by a Handle survives it; what a library method holds
// in C++ stays alive while a fiber is suspended inside it; light passes
// alone keep the heap bounded while old objects keep turning into garbage.
#include "embed_support.h"
#include "vm.h"

namespace {

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;
using xtal::detail::VM;

class Collector : public XtalEmbed {
protected:
    static VM& vm() { return xtal::detail::vm(); }
    // Runs the light pass until no collection is under way.
    static void lightPassesUntilIdle() {
        for (int i = 0; i < 100000 && (i == 0 || vm().gcPhase != VM::GcPhase::Idle); ++i) vm().lightPass();
        ASSERT_EQ(vm().gcPhase, VM::GcPhase::Idle);
    }
};

// Each kind of store puts a fresh object into an existing one; fetch(kind)
// reads it back as text. "[<kind>, 42]" means the object was kept intact.
constexpr const char* kStores =
    "class Box{ + _v; _w; set_w(x){ _w = x; } w(){ return _w; } }\n"
    "box: Box();\n"
    "arr: [0];\n"
    "map: [:];\n"
    "slot: 0;\n"
    "cellSet: null; cellGet: null;\n"
    "{ c: 0; cellSet = fun(x){ c = x; }; cellGet = fun(){ return c; }; }\n"
    "fiberIn: fiber{ v: yield 0; yield 1; yield v; };\n"
    "fiberIn();\n"
    "inserted: [1, 2];\n"
    "fun fresh(kind){ return [kind, 42]; }\n"
    "fun store(kind){\n"
    "  switch(kind){\n"
    "  case(0){ arr[0] = fresh(kind); }\n"
    "  case(1){ map[\"k\"] = fresh(kind); }\n"
    "  case(2){ box.v = fresh(kind); }\n"
    "  case(3){ box.set_w(fresh(kind)); }\n"
    "  case(4){ slot = fresh(kind); }\n"
    "  case(5){ cellSet(fresh(kind)); }\n"
    "  case(6){ arr.push_back(fresh(kind)); }\n"
    "  case(7){ inserted.insert(0, fresh(kind)); }\n"
    "  case(8){ fiberIn(fresh(kind)); }\n"
    "  }\n"
    "}\n"
    "fun fetch(kind){\n"
    "  switch(kind){\n"
    "  case(0){ return arr[0].to_s; }\n"
    "  case(1){ return map[\"k\"].to_s; }\n"
    "  case(2){ return box.v.to_s; }\n"
    "  case(3){ return box.w.to_s; }\n"
    "  case(4){ return slot.to_s; }\n"
    "  case(5){ return cellGet().to_s; }\n"
    "  case(6){ return arr[arr.size - 1].to_s; }\n"
    "  case(7){ return inserted[0].to_s; }\n"
    "  case(8){ return fiberIn().to_s; }\n"
    "  }\n"
    "}\n";
constexpr int kStoreKinds = 9;

std::string expected(int kind) { return "[" + std::to_string(kind) + ", 42]"; }

TEST_F(Collector, AStoreIntoABlackObjectWhileAFullMarkingRunsKeepsTheStoredObject) {
    for (int kind = 0; kind < kStoreKinds; ++kind) {
        SCOPED_TRACE(kind);
        Handle code = run(kStores, "stores.xtal");
        ASSERT_EQ(takeError(), "");
        xtal::fullGc();
        // Everything reachable is black once the marking has run its course;
        // the store then makes an object only the black container holds.
        vm().startFull();
        vm().markSome(SIZE_MAX);
        ASSERT_TRUE(vm().gray.empty());
        xtal::call(xtal::member(code, "store"), {Value::integer(kind)});
        ASSERT_EQ(takeError(), "");
        vm().finishMark();
        vm().sweepSome(SIZE_MAX);
        Handle text = xtal::call(xtal::member(code, "fetch"), {Value::integer(kind)});
        ASSERT_EQ(takeError(), "");
        EXPECT_EQ(xtal::toText(text), expected(kind));
    }
}

TEST_F(Collector, AStoreIntoAnOldObjectSurvivesTheLightCollections) {
    for (int kind = 0; kind < kStoreKinds; ++kind) {
        SCOPED_TRACE(kind);
        Handle code = run(kStores, "stores.xtal");
        ASSERT_EQ(takeError(), "");
        xtal::fullGc();   // every container is old now
        xtal::call(xtal::member(code, "store"), {Value::integer(kind)});
        ASSERT_EQ(takeError(), "");
        // Enough new garbage that a light collection is due.
        Handle junk = run("fun junk(){ for(i: 0; i < 30000; ++i){ t: [i]; } }\n", "junk.xtal");
        xtal::call(xtal::member(junk, "junk"));
        lightPassesUntilIdle();
        Handle text = xtal::call(xtal::member(code, "fetch"), {Value::integer(kind)});
        ASSERT_EQ(takeError(), "");
        EXPECT_EQ(xtal::toText(text), expected(kind));
    }
}

TEST_F(Collector, AContainerChangedWhileASweepRunsIsNotFreed) {
    // A light and a full sweep: the marking is over and the objects still
    // to be swept include live black ones; moving the elements of one of
    // them re-grays it, and the sweep must keep it.
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        Handle code = run("keep: null;\n"
                          "fun make(){ keep = [[1], [2]]; }\n"
                          "fun touch(){ keep.push_front([0]); }\n"
                          "fun text(){ return keep.to_s; }\n",
                          "sweep.xtal");
        ASSERT_EQ(takeError(), "");
        xtal::fullGc();
        xtal::call(xtal::member(code, "make"));
        if (full) {
            vm().startFull();
            vm().markSome(SIZE_MAX);
            vm().finishMark();
        } else {
            vm().markYoung();
            vm().startSweep(false);
        }
        xtal::call(xtal::member(code, "touch"));
        ASSERT_EQ(takeError(), "");
        vm().sweepSome(SIZE_MAX);
        Handle junk = run("fun junk(){ for(i: 0; i < 20000; ++i){ t: [i, i]; } }\n", "junk.xtal");
        xtal::call(xtal::member(junk, "junk"));   // takes the memory of anything freed
        Handle text = xtal::call(xtal::member(code, "text"));
        ASSERT_EQ(takeError(), "");
        EXPECT_EQ(xtal::toText(text), "[[0], [1], [2]]");
    }
}

TEST_F(Collector, AnObjectMadeWhileAFullMarkingRunsSurvivesIt) {
    Handle code = run("fun make(){ return [\"made\", [1, 2]]; }\n", "made.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::fullGc();
    vm().startFull();
    vm().markSome(SIZE_MAX);
    // Made after the Handles were looked for: only its own Handle holds it.
    Handle made = xtal::call(xtal::member(code, "make"));
    ASSERT_EQ(takeError(), "");
    vm().finishMark();
    vm().sweepSome(SIZE_MAX);
    EXPECT_EQ(xtal::toText(made), "[made, [1, 2]]");
}

TEST_F(Collector, AYieldInsideALibraryMethodEndsTheFiberCleanly) {
    // Fibers are machine stacks: a yield from the block map runs is a
    // YieldError, and what the fiber and map held is collected normally.
    Handle code = run(
        "result: null;\n"
        "f: fiber{ result = [1, 2, 3].map(fun(x){ yield x; return [x, \"v\" ~ x.to_s]; })[]; };\n"
        "fun step(){ return f(); }\n"
        "fun junk(){ for(i: 0; i < 20000; ++i){ t: [i, \"w\" ~ i.to_s]; } }\n"
        "fun text(){ return [result, f.is_alive].to_s; }\n",
        "suspended.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::call(xtal::member(code, "step"));
    EXPECT_NE(takeError().find("yield across a native function call"), std::string::npos);
    xtal::fullGc();
    xtal::call(xtal::member(code, "junk"));
    ASSERT_EQ(takeError(), "");
    Handle text = xtal::call(xtal::member(code, "text"));
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::toText(text), "[null, false]");
}

TEST_F(Collector, LightPassesAloneKeepTheHeapBoundedWhileOldObjectsTurnToGarbage) {
    // Each frame replaces a thousand entries of an old list: what they held
    // was old, so only full collections, which the light pass starts once
    // the old objects have doubled, can free it.
    Handle code = run(
        "keep: [];\n"
        "fun fill(){ for(i: 0; i < 30000; ++i){ keep.push_back([i]); } }\n"
        "fun frame(k){ for(i: 0; i < 1000; ++i){ keep[(k * 1000 + i) % 30000] = [k, i]; } }\n",
        "frames.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::call(xtal::member(code, "fill"));
    xtal::fullGc();
    const size_t baseline = xtal::liveObjectCount();
    size_t peak = 0;
    // Slices bounded by their work alone, so that what is collected per
    // pass does not depend on the machine's speed.
    vm().gcSliceTimed = false;
    for (int k = 0; k < 600; ++k) {
        xtal::call(xtal::member(code, "frame"), {Value::integer(k)});
        ASSERT_EQ(takeError(), "");
        xtal::gc();
        peak = std::max(peak, xtal::liveObjectCount());
    }
    vm().gcSliceTimed = true;
    // 600000 entries were replaced; the full collections keep the heap
    // within a few times what is live.
    EXPECT_LT(peak, 4 * baseline + 40000) << "baseline " << baseline;
    xtal::fullGc();
    EXPECT_EQ(xtal::liveObjectCount(), baseline);
}

}  // namespace
