// The host side of the runtime as the engine's script host uses it: loading,
// member lookup, calls, pending errors, the redefinition flag, byte code,
// values and the error stream.
#include "embed_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;

namespace {

namespace fs = std::filesystem;
using namespace std::literals;

using xtal_test::readFile;
using xtal_test::scratchDir;
using xtal_test::writeFile;

// The last two lines declare names inside a bare block and inside an if body that does run, so a
// test can show that neither becomes a member of the code object. The byte code tests reuse the
// same source.
const char* kScene =
    "TITLE: \"Scene\";\n"
    "passive: false;\n"
    "fun init(n){ return n * 2; }\n"
    "{ nested_only: 1; }\n"
    "if(true){ also_nested: 2; }\n";

TEST_F(XtalEmbed, MembersOfACodeObjectAppearWhenTheTopLevelRuns) {
    Handle code = xtal::compile(kScene, "scene.xtal");
    ASSERT_EQ(takeError(), "");
    ASSERT_TRUE(xtal::isCode(code));
    // Compiling executes nothing, so even a plain constant such as TITLE is still undefined here.
    EXPECT_TRUE(xtal::member(code, "TITLE").isUndefined());

    xtal::runTopLevel(code);
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::stringView(xtal::member(code, "TITLE")), "Scene");
    Value passive = xtal::member(code, "passive");
    ASSERT_TRUE(passive.isBool());
    EXPECT_FALSE(passive.asBool());
    Handle r = xtal::call(xtal::member(code, "init"), {Value::integer(21)});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(r->asInt(), 42);

    // Both nested declarations have been executed by now, yet they stay local to their blocks. A
    // lookup that finds nothing, even on a null receiver, answers undefined and raises no error,
    // which the last check of this test confirms.
    EXPECT_TRUE(xtal::member(code, "nested_only").isUndefined());
    EXPECT_TRUE(xtal::member(code, "also_nested").isUndefined());
    EXPECT_TRUE(xtal::member(code, "never_defined").isUndefined());
    EXPECT_TRUE(xtal::member(Value::null(), "TITLE").isUndefined());
    EXPECT_FALSE(xtal::hasPendingException());
}

TEST_F(XtalEmbed, ShiftJisMemberNamesAreFoundByTheirBytes) {
    // The motion "初期化" (Shift-JIS 8F 89 8A FA 89 BB) and a name with the
    // trail byte 0x5C (表 = 95 5C), which must not act as a backslash.
    const std::string init = "\x8F\x89\x8A\xFA\x89\xBB";
    const std::string table = "\x95\x5C";
    // The table name is used both as an identifier and as string content. If its second byte 5C
    // were read as a backslash, it would escape the closing quote and the string would never end.
    Handle code = run("fun " + init + "(){ return 7; }\n" + table + ": \"" + table + "\";\n", "sjis.xtal");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::call(xtal::member(code, init))->asInt(), 7);
    EXPECT_EQ(xtal::stringView(xtal::member(code, table)), table);
}

TEST_F(XtalEmbed, CallingUndefinedRaisesXRE1015EachTime) {
    Handle code = run("TITLE: 1;");
    ASSERT_EQ(takeError(), "");
    // A scene without "passive": the engine calls the missing member every frame.
    for (int frame = 0; frame < 3; ++frame) {
        // The lookup itself succeeds quietly with undefined; the error comes from calling that
        // result. It has to be taken in each pass, because a pending error left in place would
        // hide whether the next pass raised its own.
        Handle r = xtal::call(xtal::member(code, "passive"));
        EXPECT_TRUE(r->isUndefined());
        EXPECT_EQ(takeErrorKey(), "lib::builtin::UnsupportedError: XRE1015");
    }
    Handle r = xtal::call(Value::undefined(), {Value::integer(1)});
    EXPECT_EQ(takeErrorKey(), "lib::builtin::UnsupportedError: XRE1015");
}

TEST_F(XtalEmbed, PendingExceptionIsTakenOnceWithItsTextAndBacktrace) {
    // The script fails while it runs, and the error is deliberately left pending for the direct
    // host calls below.
    Handle code = run(
        "fun inner(){\n"
        "  throw \"boom\";\n"
        "}\n"
        "fun outer(){ inner(); }\n"
        "outer();\n",
        "err.xtal");
    EXPECT_TRUE(xtal::hasPendingException());
    Handle e = xtal::takePendingException();
    ASSERT_TRUE(e->truthy());
    EXPECT_EQ(xtal::exceptionText(e),
              "lib::builtin::RuntimeError: boom\n"
              "\terr.xtal:2: in inner\n"
              "\terr.xtal:4: in outer\n"
              "\terr.xtal:5: in toplevel");
    // Taken means cleared.
    EXPECT_FALSE(xtal::hasPendingException());
    // With nothing pending, taking gives a falsy value rather than an error, so a host can take
    // first and test the result.
    EXPECT_FALSE(xtal::takePendingException()->truthy());

    // An exception without a backtrace: the text ends right after the message line.
    xtal::raiseKey("XRE1020");
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1020");
    xtal::raise(xtal::str("plain"));
    EXPECT_EQ(takeError(), "lib::builtin::RuntimeError: plain\n");

    // A failing call returns undefined and leaves the error for the report;
    // the next call runs normally.
    Handle fns = run("fun fails(){ return 1 / 0; }\nfun works(){ return 3; }\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_TRUE(xtal::call(xtal::member(fns, "fails"))->isUndefined());
    // The division error from fails is still pending during this call. It is taken only
    // afterwards, which shows that a pending error neither blocks a later call nor is cleared by
    // one that succeeds.
    Handle ok = xtal::call(xtal::member(fns, "works"));
    EXPECT_EQ(ok->asInt(), 3);
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1024");
}

TEST_F(XtalEmbed, OlderPendingErrorIsKeptUntilTaken) {
    Handle fns = run("fun first(){ throw \"first\"; }\nfun second(){ throw \"second\"; }\n");
    ASSERT_EQ(takeError(), "");
    xtal::call(xtal::member(fns, "first"));
    // No error is taken between the two calls, so the second throw meets one that is already
    // pending.
    xtal::call(xtal::member(fns, "second"));
    std::string text = takeError();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that ignores the backtrace. The empty result afterwards shows that the second error was
    // dropped, not queued.
    EXPECT_EQ(text.rfind("lib::builtin::RuntimeError: first\n", 0), 0u) << text;
    EXPECT_EQ(takeError(), "");
}

TEST_F(XtalEmbed, RedefinitionFlagDecidesBetweenReplaceAndXRE1011) {
    Handle code = xtal::compile("lib::redef_probe: \"v1\";", "defs.xtal");
    ASSERT_EQ(takeError(), "");
    // The first run creates the member on lib, so it needs no permission. Only the repeat below
    // meets an existing name.
    xtal::runTopLevel(code);
    ASSERT_EQ(takeError(), "");

    // Without the flag, running again redefines an existing member of lib.
    xtal::runTopLevel(code);
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RedefinedError: XRE1011");

    // The member redef_probe already exists from the other code object, so even the first run of
    // this one needs the flag. Permission belongs to the code being run, not to the code that
    // first defined the member.
    Handle second = xtal::compile("lib::redef_probe: \"v2\";\nclass Shared{}\nlib::Shared_class: Shared;\n", "defs2.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::setRedefinable(second, true);
    xtal::runTopLevel(second);
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(xtal::stringView(xtal::member(xtal::lib(), "redef_probe")), "v2");
    xtal::runTopLevel(second);  // and again: still allowed
    EXPECT_EQ(takeError(), "");

    // The flag can be withdrawn again. The next run then fails on its redef_probe line, although
    // the same code passed twice before.
    xtal::setRedefinable(second, false);
    xtal::runTopLevel(second);
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RedefinedError: XRE1011");

    // The permission covers the whole dynamic extent of the flagged run,
    // including functions of other code objects it calls, and ends with it.
    Handle helper = run("fun redo(){ lib::redef_probe: \"from helper\"; }\nlib::redo_probe: redo;\n", "helper.xtal");
    ASSERT_EQ(takeError(), "");
    Handle caller = xtal::compile("lib::redo_probe();", "caller.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::setRedefinable(caller, true);
    xtal::runTopLevel(caller);
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(xtal::stringView(xtal::member(xtal::lib(), "redef_probe")), "from helper");
    // This is the same function that has just succeeded, now called straight from the host with no
    // flagged run around it, so the redefinition is refused.
    xtal::call(xtal::member(helper, "redo"));
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RedefinedError: XRE1011");

    // The same rule for the host's own definitions.
    EXPECT_TRUE(xtal::defineMember(xtal::lib(), "host_defined_probe", Value::integer(1)));
    // A refused definition returns false, leaves the error pending and keeps the old value, so the
    // member still reads 1.
    EXPECT_FALSE(xtal::defineMember(xtal::lib(), "host_defined_probe", Value::integer(2)));
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RedefinedError: XRE1011");
    EXPECT_EQ(xtal::member(xtal::lib(), "host_defined_probe").asInt(), 1);
}

TEST_F(XtalEmbed, CompileErrorsGiveNullWithTheErrorPending) {
    struct Case {
        std::string_view source;
        const char* start;   // beginning of the exception text
        const char* entry;   // an error entry it must contain ("" for none)
    };
    const Case cases[] = {
        {"ghost = 1;", "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:1:XCE1009:"},
        {"a: 1;\nb: \"never closed", "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:2:XCE1011:"},
        {"x: 1;\nx: 2;\n", "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:2:XCE1026:"},
        {"/* open comment", "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:1:XCE1021:"},
        {"xtal", "lib::builtin::RuntimeError: XRE1009:", ""},
        {"xtal\x02\x00\x00\x00garbage"sv, "lib::builtin::RuntimeError: XRE1009:", ""},
        {"xtal\x03\x00\x00\x00garbage"sv, "lib::builtin::RuntimeError: XRE1009:", ""},
        // A NUL byte ends the source: inside a literal or comment it is named.
        {"x: \"ab\0cd\";"sv, "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:1:XCE1002:"},
        {"x: \"ab\\\0\";"sv, "lib::builtin::CompileError: XRE1016:", "<NUL byte>"},
        {"x: 'ab\0';"sv, "lib::builtin::CompileError: XRE1016:", "<NUL byte>"},
        {"/* a\0 */"sv, "lib::builtin::CompileError: XRE1016:", "\nbad.xtal:1:XCE1002:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Handle code = xtal::compile(c.source, "bad.xtal");
        EXPECT_TRUE(code->isNull());
        std::string text = takeError();
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        if (*c.entry) {
            EXPECT_NE(text.find(c.entry), std::string::npos) << text;
        }
    }

    // compileFile: unreadable file, and a file with a syntax error.
    Handle missing = xtal::compileFile((scratchDir() / "no_such_file.xtal").string());
    EXPECT_TRUE(missing->isNull());
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1032");
    fs::path broken = scratchDir() / "broken.xtal";
    writeFile(broken, "ok: 1;\nghost = 2;\n");
    Handle bad = xtal::compileFile(broken.string());
    EXPECT_TRUE(bad->isNull());
    std::string text = takeError();
    EXPECT_EQ(text.rfind("lib::builtin::CompileError: XRE1016:", 0), 0u) << text;
    EXPECT_NE(text.find(":2:XCE1009:"), std::string::npos) << text;
}

// A byte that cannot begin a statement at the top level (or a NUL byte
// between tokens) ends the file without an error, as the language has it;
// the host gets a warning naming the file and the line.
TEST_F(XtalEmbed, AFileEndedEarlyCompilesWithAWarning) {
    struct Case {
        std::string_view source;
        const char* warning;   // "" when the whole file is read
    };
    const char* cannot = "warning: early.xtal:2: the rest of the file is ignored (it cannot begin a statement)";
    const Case cases[] = {
        {"a: 1;\n\x1A b: 2;"sv, cannot},
        {"a: 1;\n\x7F b: 2;"sv, cannot},
        {"a: 1;\n\x80 b: 2;"sv, cannot},
        {"a: 1;\n\xFF b: 2;"sv, cannot},
        {"a: 1;\n} b: 2;", cannot},
        {"a: 1;\n\0 b: 2;"sv, "warning: early.xtal:2: the rest of the file is ignored (a NUL byte ends the source)"},
        {"a: 1;\n// note\0 b: 2;"sv, "warning: early.xtal:2: the rest of the file is ignored (a NUL byte ends the source)"},
        {"a: 1;\n\0\0"sv, ""},   // padding at the end: nothing is lost
        {"a: 1;\nb: 2;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Handle code = run(c.source, "early.xtal");
        ASSERT_EQ(takeError(), "");
        EXPECT_EQ(xtal::compileWarning(code), c.warning);
        EXPECT_EQ(xtal::toInteger(xtal::member(code, "a")), 1);
        if (*c.warning) {
            EXPECT_TRUE(xtal::member(code, "b").isUndefined());
        }
    }
    EXPECT_EQ(xtal::compileWarning(Value::integer(1)), "");
}

TEST_F(XtalEmbed, TruncatedOrCorruptByteCodeIsXRE1009) {
    Handle code = xtal::compile(kScene, "scene.xtal");
    ASSERT_EQ(takeError(), "");
    std::string bytes;
    ASSERT_TRUE(xtal::writeByteCode(code, bytes));
    ASSERT_GT(bytes.size(), 8u);
    ASSERT_EQ(bytes.substr(0, 4), "xtal");
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[5], 0);

    // Every cut short of the whole file is rejected without a crash.
    for (size_t cut = 4; cut < bytes.size(); cut += (cut < 64 ? 1 : 7)) {
        SCOPED_TRACE(cut);
        Handle c = xtal::compile(std::string_view(bytes).substr(0, cut));
        EXPECT_TRUE(c->isNull());
        EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1009");
    }
    // A wrong version.
    std::string wrong = bytes;
    wrong[4] = 9;
    EXPECT_TRUE(xtal::compile(wrong)->isNull());
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1009");
    // Flipped bytes in the body either still load (a changed constant, say)
    // or fail with XRE1009, never anything else.
    for (size_t at = 8; at < bytes.size(); at += 3) {
        SCOPED_TRACE(at);
        std::string flipped = bytes;
        flipped[at] = char(flipped[at] ^ 0xA5);
        Handle c = xtal::compile(flipped);
        if (!c->truthy()) {
            EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1009");
        }
    }
}

// Byte code whose checksum is made right again after a change reaches the
// reader and the check of every prototype: each changed file is refused
// with XRE1009 or loads and runs (under a step budget) to a result or a
// script error, never a crash. The program has a class, a block
// statement, a switch, a try and a long list literal, so that the changes
// land in the instructions those rely on.
TEST_F(XtalEmbed, ResealedChangesToByteCodeAreRefusedOrRunSafely) {
    std::string longList;   // long enough to be built in pieces
    for (int i = 0; i < 70; ++i) longList += std::to_string(i) + ",";
    Handle code = xtal::compile(
        "class P { _x: 1; method step(d){ _x += d; return _x; } }\n"
        "fun sum(a){ t: 0; a{ |v| t += v; } return t; }\n"
        "fun pick(k){ switch(k){ case(1){ return \"one\"; } default{ return \"other\"; } } }\n"
        "fun safe(){ try{ throw \"x\"; } catch(e){ return e; } }\n"
        "r: [P().step(2), sum([" + longList + "]), pick(1), safe()];\n",
        "mutated.xtal");
    ASSERT_EQ(takeError(), "");
    std::string bytes;
    ASSERT_TRUE(xtal::writeByteCode(code, bytes));
    auto reseal = [](std::string& b) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i + 4 < b.size(); ++i) { h ^= uint8_t(b[i]); h *= 16777619u; }
        for (size_t i = 0; i < 4; ++i) b[b.size() - 4 + i] = char((h >> (8 * i)) & 0xFF);
    };
    int refused = 0, ran = 0;
    for (size_t at = 8; at + 4 < bytes.size(); ++at) {
        for (uint8_t change : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            std::string b = bytes;
            b[at] = char(uint8_t(b[at]) ^ change);
            reseal(b);
            Handle c = xtal::compile(b);
            if (!c->truthy()) {
                EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1009") << at;
                ++refused;
                continue;
            }
            xtal::setStepBudget(100000);
            xtal::runTopLevel(c);
            xtal::setStepBudget(0);
            (void)takeError();
            ++ran;
        }
    }
    // Both outcomes occur: the sweep reached the reader and the code.
    EXPECT_GT(refused, 0);
    EXPECT_GT(ran, 0);
}

TEST_F(XtalEmbed, ByteCodeRoundTripBehavesLikeTheSource) {
    Handle code = xtal::compile(kScene, "scene.xtal");
    ASSERT_EQ(takeError(), "");
    std::string bytes;
    ASSERT_TRUE(xtal::writeByteCode(code, bytes));
    // The same compile call takes source and byte code. The loaded object starts without its
    // members, just like a freshly compiled one, so the top level has to run before the lookups.
    Handle loaded = xtal::compile(bytes);
    ASSERT_EQ(takeError(), "");
    ASSERT_TRUE(xtal::isCode(loaded));
    xtal::runTopLevel(loaded);
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::stringView(xtal::member(loaded, "TITLE")), "Scene");
    EXPECT_EQ(xtal::call(xtal::member(loaded, "init"), {Value::integer(5)})->asInt(), 10);
}

TEST_F(XtalEmbed, ByteCodeWrittenByTheRunnerLoadsWithCompile) {
#ifndef XTAL_RUNNER
    GTEST_SKIP() << "the xtal runner is not built";
#else
    fs::path src = scratchDir() / "actor.xtal";
    fs::path out = scratchDir() / "code.byte";
    writeFile(src,
              "TITLE: \"compiled\";\n"
              "fun react(x){\n"
              "  if(x < 0){ throw \"negative\"; }\n"
              "  return x + 1;\n"
              "}\n");
    // The single quotes keep the shell from splitting a path that contains spaces.
    std::string cmd = std::string("'") + XTAL_RUNNER + "' -c '" + src.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bytes = readFile(out);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "xtal");

    // Both ways in, from memory and from disk, must give the same results for the same bytes.
    for (int from_file = 0; from_file < 2; ++from_file) {
        SCOPED_TRACE(from_file ? "compileFile" : "compile");
        Handle code = from_file ? xtal::compileFile(out.string()) : xtal::compile(bytes);
        ASSERT_EQ(takeError(), "");
        ASSERT_TRUE(xtal::isCode(code));
        xtal::runTopLevel(code);
        ASSERT_EQ(takeError(), "");
        EXPECT_EQ(xtal::stringView(xtal::member(code, "TITLE")), "compiled");
        EXPECT_EQ(xtal::call(xtal::member(code, "react"), {Value::integer(41)})->asInt(), 42);
        // Errors in loaded byte code still name the source line.
        xtal::call(xtal::member(code, "react"), {Value::integer(-1)});
        std::string text = takeError();
        EXPECT_EQ(text.rfind("lib::builtin::RuntimeError: negative\n", 0), 0u) << text;
        EXPECT_NE(text.find(":3: in react"), std::string::npos) << text;
    }

    // The runner refuses a source with a compile error and writes nothing.
    fs::path bad = scratchDir() / "bad_actor.xtal";
    fs::path badOut = scratchDir() / "bad.byte";
    writeFile(bad, "ghost = 1;\n");
    std::string badCmd = std::string("'") + XTAL_RUNNER + "' -c '" + bad.string() + "' '" + badOut.string() + "' 2>/dev/null";
    // The failure has to show in the exit status, since the error output is discarded to keep the
    // test log quiet.
    EXPECT_NE(std::system(badCmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(badOut));
#endif
}

TEST_F(XtalEmbed, ValuesCrossTheInterface) {
    Handle s = xtal::str("a\0b"sv);
    EXPECT_TRUE(xtal::isString(s));
    EXPECT_EQ(xtal::stringView(s), "a\0b"sv);

    EXPECT_EQ(xtal::toInteger(Value::integer(-5)), -5);
    EXPECT_EQ(xtal::toInteger(Value::floating(3.9f)), 3);
    EXPECT_EQ(xtal::toInteger(Value::floating(-3.9f)), -3);
    EXPECT_EQ(xtal::toInteger(Value::floating(1.0e10f)), INT32_MIN);
    EXPECT_EQ(xtal::toInteger(xtal::str("42")), 42);

    Handle a = xtal::newArray();
    xtal::arrayPushBack(a, Value::integer(1));
    xtal::arrayPushBack(a, xtal::str("two"));
    xtal::arrayPushBack(a, Value::null());
    EXPECT_EQ(xtal::arraySize(a), 3u);
    EXPECT_EQ(xtal::arrayAt(a, 0).asInt(), 1);
    EXPECT_TRUE(xtal::arrayAt(a, 3).isUndefined());
    EXPECT_EQ(text(a), "[1, two, null]");

    Handle m = xtal::newMap();
    Handle key = xtal::str("hp");
    xtal::mapSet(m, key, Value::integer(10));
    xtal::mapSet(m, Value::integer(1), xtal::str("int key"));
    xtal::mapSet(m, Value::floating(1.0f), xtal::str("float key"));
    EXPECT_EQ(xtal::mapSize(m), 3u);
    EXPECT_EQ(xtal::mapGet(m, xtal::str("hp")).asInt(), 10);  // strings by content
    EXPECT_EQ(xtal::stringView(xtal::mapGet(m, Value::integer(1))), "int key");
    EXPECT_TRUE(xtal::mapGet(m, xtal::str("absent")).isUndefined());
    EXPECT_EQ(text(m), "[hp:10, 1:int key, 1:float key]");

    // Values made by the host reach a script and back; to_s is called dynamically.
    Handle code = run(
        "class Named{ to_s(){ return \"named!\"; } }\n"
        "fun sum(arr, map){ return arr[0] + map[\"hp\"]; }\n"
        "obj: Named();\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(xtal::call(xtal::member(code, "sum"), {a.get(), m.get()})->asInt(), 11);
    EXPECT_EQ(text(xtal::member(code, "obj")), "named!");
    EXPECT_EQ(text(Value::integer(-7)), "-7");
    EXPECT_EQ(text(Value::boolean(true)), "true");
    EXPECT_EQ(text(Value::undefined()), "undefined");
}

TEST_F(XtalEmbed, PerFrameGcKeepsGarbageBoundedAndRootsAlive) {
    // Each loop pass makes two arrays, and pushing junk into its own inner array closes a cycle.
    // With n = 500 that is 1000 dead objects per frame. The second line stores an array that only
    // lib refers to, to test that lib counts as a root.
    Handle code = run(
        "fun frame(n){ for(i: 0; i < n; ++i){ junk: [i, [i]]; junk[1].push_back(junk); } return n; }\n"
        "lib::kept_only_by_lib: [\"still here\"];\n");
    ASSERT_EQ(takeError(), "");
    // This is a plain Value, not a Handle. The function stays alive as a member of code, which is
    // held by a Handle for the whole test.
    Value frame = xtal::member(code, "frame");
    size_t most = 0;
    for (int f = 0; f < 1000; ++f) {
        xtal::call(frame, {Value::integer(500)});
        xtal::gc();
        // The count is read after the light pass, so it measures what each pass leaves behind, not
        // the peak inside a frame.
        most = std::max(most, xtal::liveObjectCount());
    }
    EXPECT_EQ(takeError(), "");
    // 1000 frames make a million garbage objects (cyclic ones included); the
    // light pass must reclaim them as the game goes on.
    EXPECT_LT(most, 500000u);

    xtal::fullGc();
    EXPECT_EQ(text(xtal::member(xtal::lib(), "kept_only_by_lib")), "[still here]");
    EXPECT_EQ(xtal::call(frame, {Value::integer(1)})->asInt(), 1);
}

TEST_F(XtalEmbed, ErrorStreamAndScriptOutputGoThroughTheHostStreams) {
    Handle code = run("\"to stdout\".p;\nprint(5);\n");
    ASSERT_EQ(takeError(), "");
    // The p member ends its output with a newline and print does not, hence the single line break
    // in the middle.
    EXPECT_EQ(xtal_test::capturedOut(), "to stdout\n5");

    xtal::printError(xtal::str("plain text"));
    EXPECT_EQ(xtal_test::capturedErr(), "plain text");
    // The captured text accumulates, so it is emptied here to let the last check compare the
    // exception output alone.
    xtal_test::capturedErr().clear();

    run("throw \"shown\";", "shown.xtal");
    Handle e = xtal::takePendingException();
    ASSERT_TRUE(e->truthy());
    xtal::printError(e);
    // For an exception, printError writes exactly what exceptionText returns, backtrace included.
    EXPECT_EQ(xtal_test::capturedErr(), xtal::exceptionText(e));
}

}  // namespace
