// The host's reload of a file (classes updated in place, the new program
// adopted) and the debug hooks as the interpreter fires them.
#include "embed_support.h"

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;
using xtal_test::capturedOut;

namespace {

const char* kOldEnemy =
    "class Enemy{\n"
    "  _hp: 10;\n"
    "  _name;\n"
    "  initialize(name){ _name = name; }\n"
    "  hp(){ return _hp; }\n"
    "  hit(){ _hp -= 3; }\n"
    "  speed(){ return 1; }\n"
    "}\n"
    "class Boss(Enemy){ _rage: 7; rage(){ return _rage; } }\n"
    "first: Enemy(\"a\");\n"
    "boss: Boss(\"b\");\n"
    "legacy: \"kept\";\n"
    "counter: 100;\n"
    "Int::doubled: method(){ return this * 2; };\n";

// The same file after an edit: a variable dropped (_name), one added with
// an initializer (_armor), one without (_tag), changed and new methods.
const char* kNewEnemy =
    "class Enemy{\n"
    "  _armor: [5];\n"
    "  _hp: 99;\n"
    "  _tag;\n"
    "  hp(){ return _hp; }\n"
    "  armor(){ return _armor; }\n"
    "  tag(){ return _tag; }\n"
    "  speed(){ return 2; }\n"
    "  reloaded(){ print(\"reloaded \" ~ _hp.to_s ~ \";\"); }\n"
    "}\n"
    "class Boss(Enemy){ _rage: 1; rage(){ return _rage * 10; } }\n"
    "fresh: \"new\";\n"
    "spawned: Boss();\n"
    "counter: 0;\n"
    "fun bump(){ counter += 1; return counter; }\n"
    "fun make(){ return Enemy(); }\n"
    "Int::doubled: method(){ return this * 20; };\n";

int toInt(Value v) { return xtal::toInteger(v); }

TEST_F(XtalEmbed, ReloadUpdatesLiveInstancesAndAdoptsTheNewProgram) {
    Handle old = run(kOldEnemy, "enemy.xtal");
    ASSERT_EQ(takeError(), "");
    Handle enemyClass(xtal::member(old, "Enemy"));
    Handle first(xtal::member(old, "first"));
    Handle boss(xtal::member(old, "boss"));
    xtal::callMethod(first, "hit");
    ASSERT_EQ(toInt(xtal::callMethod(first, "hp")), 7);

    Handle nw = xtal::compile(kNewEnemy, "enemy.xtal");
    ASSERT_TRUE(xtal::reloadCode(old, nw)) << takeError();
    EXPECT_EQ(takeError(), "");

    // The class object is the same one, updated: methods replaced or added,
    // surviving variables keep their values, new ones get initializers.
    EXPECT_EQ(xtal::member(old, "Enemy").bits, enemyClass->bits);
    EXPECT_EQ(toInt(xtal::callMethod(first, "speed")), 2);
    EXPECT_EQ(toInt(xtal::callMethod(first, "hp")), 7);
    EXPECT_EQ(text(xtal::callMethod(first, "armor")), "[5]");
    EXPECT_TRUE(xtal::callMethod(first, "tag")->isUndefined());
    // A subclass instance is migrated too (its own variable survives, its
    // methods are the new ones, inherited ones come from the new base).
    EXPECT_EQ(toInt(xtal::callMethod(boss, "rage")), 70);
    EXPECT_EQ(toInt(xtal::callMethod(boss, "speed")), 2);
    EXPECT_EQ(toInt(xtal::callMethod(boss, "hp")), 10);
    // Every live instance was told, after the update.
    EXPECT_NE(capturedOut().find("reloaded 7;"), std::string::npos) << capturedOut();
    EXPECT_NE(capturedOut().find("reloaded 10;"), std::string::npos) << capturedOut();

    // The old code object now runs the new program against its own slots.
    Handle made = xtal::call(xtal::member(old, "make"), {});
    EXPECT_EQ(xtal::callMethod(made, "class")->bits, enemyClass->bits);
    EXPECT_EQ(toInt(xtal::callMethod(made, "hp")), 99);
    EXPECT_EQ(toInt(xtal::call(xtal::member(old, "bump"), {})), 1);
    EXPECT_EQ(toInt(xtal::member(old, "counter")), 1);
    EXPECT_EQ(text(xtal::member(old, "fresh")), "new");
    EXPECT_EQ(text(xtal::member(old, "legacy")), "kept");
    // What the new top level made of its own classes now belongs to the old ones.
    Handle spawned(xtal::member(old, "spawned"));
    EXPECT_EQ(xtal::callMethod(spawned, "class")->bits, xtal::member(old, "Boss").bits);
    EXPECT_EQ(toInt(xtal::callMethod(spawned, "rage")), 10);
    EXPECT_EQ(toInt(xtal::callMethod(spawned, "hp")), 99);
    EXPECT_EQ(text(xtal::callMethod(spawned, "armor")), "[5]");
    // The new code ran under the redefinition flag: Int::doubled was replaced.
    Handle probe = xtal::call(xtal::compile("return 3.doubled;", "probe.xtal"), {});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(toInt(probe), 60);
    xtal::fullGc();
    EXPECT_EQ(toInt(xtal::callMethod(first, "speed")), 2);
}

TEST_F(XtalEmbed, EveryReloadUpdatesTheSameClassObjects) {
    Handle code = run("class Lamp{ _on: true; glow(){ return \"v1\"; } }\nlamp: Lamp();\n", "lamp.xtal");
    ASSERT_EQ(takeError(), "");
    Handle lamp(xtal::member(code, "lamp"));
    Handle cls(xtal::member(code, "Lamp"));
    for (const char* version : {"v2", "v3"}) {
        std::string src = std::string("class Lamp{ _on: false; glow(){ return \"") + version + "\" ~ _on.to_s; } }\nlamp: Lamp();\n";
        ASSERT_TRUE(xtal::reloadCode(code, xtal::compile(src, "lamp.xtal"))) << takeError();
        EXPECT_EQ(text(xtal::callMethod(lamp, "glow")), std::string(version) + "true");
        EXPECT_EQ(xtal::member(code, "Lamp").bits, cls->bits);
        EXPECT_EQ(xtal::callMethod(xtal::member(code, "lamp"), "class")->bits, cls->bits);
    }
    xtal::fullGc();
    EXPECT_EQ(text(xtal::callMethod(lamp, "glow")), "v3true");
}

TEST_F(XtalEmbed, AFailedReloadLeavesTheOldCodeAsItWas) {
    Handle old = run("class Door{ state(){ return \"old\"; } }\nd: Door();\n", "door.xtal");
    ASSERT_EQ(takeError(), "");
    Handle door(xtal::member(old, "d"));
    Handle nw = xtal::compile("class Door{ state(){ return \"new\"; } }\nthrow RuntimeError(\"broken edit\");\n", "door.xtal");
    ASSERT_EQ(takeError(), "");
    EXPECT_FALSE(xtal::reloadCode(old, nw));
    EXPECT_NE(takeError().find("broken edit"), std::string::npos);
    EXPECT_EQ(text(xtal::callMethod(door, "state")), "old");
}

TEST_F(XtalEmbed, ReloadRefusesWhatIsNotTwoCodeObjects) {
    Handle code = run("x: 1;", "one.xtal");
    ASSERT_EQ(takeError(), "");
    EXPECT_FALSE(xtal::reloadCode(code, code));
    EXPECT_EQ(takeErrorKey().substr(0, 27), "lib::builtin::ArgumentError");
    EXPECT_FALSE(xtal::reloadCode(code, Value::integer(3)));
    EXPECT_EQ(takeErrorKey().substr(0, 27), "lib::builtin::ArgumentError");
}

// The hooks as scripts meet them: never while a hook runs (a hook that
// calls a function does not see that call), kept alive by the runtime alone,
// leaving a return that is under way as it was, and an error a hook raises
// reaching the script like any other.
TEST_F(XtalEmbed, DebugHooksNeverNestAndLeaveTheInterruptedFlowAsItWas) {
    Handle code = run(
        "log: [];\n"
        "fun helper(){ return 1; }\n"
        "fun answer(){ try { return 42; } finally { log.push_back(\"finally\"); } }\n"
        "debug::set_call_hook(fun(kind, file, line, name, payload){ log.push_back(kind ~ \" \" ~ name); helper(); });\n"
        "debug::set_return_hook(fun(kind, file, line, name, payload){ log.push_back(\"return \" ~ payload.to_s); });\n"
        // After an error a hook raised, hooks fire again.
        "fun after_error(){\n"
        "  debug::set_return_hook(null);\n"
        "  debug::set_throw_hook(fun(kind, file, line, name, payload){ throw RuntimeError(\"from hook \" ~ payload.message); });\n"
        "  caught: \"\";\n"
        "  try { throw RuntimeError(\"boom\"); } catch(e) { caught = e.message; }\n"
        "  log.clear();\n"
        "  helper();\n"
        "  debug::set_call_hook(null); debug::set_throw_hook(null);\n"
        "  return [caught, debug::call_hook(), debug::throw_hook()];\n"
        "}\n",
        "hooks.xtal");
    ASSERT_EQ(takeError(), "");
    Handle log(xtal::member(code, "log"));
    Handle answer(xtal::member(code, "answer"));
    EXPECT_EQ(xtal::toInteger(xtal::call(answer, {})), 42);
    EXPECT_EQ(text(log), "[finally]");   // debug mode is off

    run("debug::enable();", "on.xtal");
    xtal::fullGc();   // nothing but the runtime holds the hook closures now
    xtal::callMethod(log, "clear");
    EXPECT_EQ(xtal::toInteger(xtal::call(answer, {})), 42);
    // The call hook's own call of helper fired nothing.
    EXPECT_EQ(text(log), "[call answer, finally, return 42]");

    // An error raised in a hook is the script's error.
    Handle outcome = xtal::call(xtal::member(code, "after_error"), {});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(text(outcome), "[from hook boom, null, null]");
    EXPECT_EQ(text(log), "[call helper]");
    run("debug::disable();", "off2.xtal");
}

}  // namespace
