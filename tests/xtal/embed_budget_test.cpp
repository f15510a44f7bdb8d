// The step budget seen from the host: a script that never ends must stop with
// a pending "step budget exhausted" error, whatever it does to escape (catch,
// finally, recursion, fibers), and the runtime must work normally afterwards.
#include "embed_support.h"

#include <string>

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;

namespace {

constexpr int64_t kBudget = 20000;

struct EndlessCase {
    const char* what;
    const char* source;   // a top level that never ends on its own
};

const EndlessCase kEndless[] = {
    {"empty endless loop", "while(true){}\n"},
    {"counted loop without end", "for(i: 0; i >= 0; i += 0){}\n"},
    {"block statement over a fiber that never ends",
     "f: fiber{ while(true){ yield 1; } };\n"
     "f{ |x| }\n"},
    {"endless recursion caught in a loop",
     "fun dive(n){ return dive(n + 1) + 1; }\n"
     "while(true){ try{ dive(0); } catch(e){} }\n"},
    {"the budget error itself caught in a loop",
     "while(true){ try{ while(true){} } catch(e){} }\n"},
    {"a finally that loops again",
     "while(true){ try{ while(true){} } finally{ while(true){} } }\n"},
    {"a catch expression in a loop",
     "fun spin(){ while(true){} }\n"
     "while(true){ x: spin() catch(e) 1; }\n"},
    {"a fiber resumed forever",
     "f: fiber{ while(true){ yield 1; } };\n"
     "while(true){ f(); }\n"},
    {"a fiber that never yields",
     "f: fiber{ while(true){ try{ while(true){} } catch(e){} } };\n"
     "while(true){ try{ f(); } catch(e){} }\n"},
    {"method recursion",
     "class A{ m(){ return this.m(); } }\n"
     "while(true){ try{ A().m(); } catch(e){} }\n"},
};

TEST_F(XtalEmbed, EndlessScriptsStopWhenTheBudgetRunsOut) {
    Handle helper = run("fun ok(x){ s: 0; for(i: 0; i < x; ++i){ s += i; } return s; }\n", "ok.xtal");
    ASSERT_EQ(takeError(), "");
    for (const EndlessCase& c : kEndless) {
        SCOPED_TRACE(c.what);
        xtal::setStepBudget(kBudget);
        run(c.source, "endless.xtal");
        std::string error = takeError();
        EXPECT_NE(error.find("step budget exhausted"), std::string::npos) << error;
        // Still exhausted: the next script call raises at once.
        Handle still = xtal::call(xtal::member(helper, "ok"), {Value::integer(10)});
        EXPECT_NE(takeError().find("step budget exhausted"), std::string::npos);
        // Unlimited again: depth, stacks and fibers were put back.
        xtal::setStepBudget(0);
        Handle later = xtal::call(xtal::member(helper, "ok"), {Value::integer(100)});
        EXPECT_EQ(takeError(), "");
        ASSERT_TRUE(later->isInt());
        EXPECT_EQ(later->asInt(), 4950);
    }
}

TEST_F(XtalEmbed, ABudgetLargeEnoughLetsAScriptFinishAndANewBudgetStartsAfresh) {
    Handle code = run(
        "fun sum(n){ s: 0; for(i: 0; i < n; ++i){ s += i; } return s; }\n"
        "fun each(n){ s: 0; n.times{ |i| s += i; } return s; }\n",
        "finite.xtal");
    ASSERT_EQ(takeError(), "");
    for (const char* fn : {"sum", "each"}) {
        SCOPED_TRACE(fn);
        // A thousand steps or a few more each (loop iterations, block calls,
        // objects made): a budget of 5000 holds some such calls, not ten.
        xtal::setStepBudget(5000);
        int finished = 0;
        for (int k = 0; k < 10; ++k) {
            Handle r = xtal::call(xtal::member(code, fn), {Value::integer(1000)});
            std::string error = takeError();
            if (error.empty()) {
                ASSERT_TRUE(r->isInt());
                EXPECT_EQ(r->asInt(), 499500);
                ++finished;
            } else {
                EXPECT_NE(error.find("step budget exhausted"), std::string::npos) << error;
            }
        }
        EXPECT_GE(finished, 1);
        EXPECT_LE(finished, 5);
        xtal::setStepBudget(5000);
        Handle again = xtal::call(xtal::member(code, fn), {Value::integer(1000)});
        EXPECT_EQ(takeError(), "");
        xtal::setStepBudget(0);
    }
}

// Growing collections is work: a few steps that double an array a million
// elements large must not fit in a budget of a thousand steps.
TEST_F(XtalEmbed, GrowingCollectionsSpendsTheBudget) {
    Handle code = run(
        "fun grow(){ a: [1]; s: \"x\"; for(i: 0; i < 20; ++i){ a ~= a; s ~= s; } return a.size + s.data_size; }\n",
        "grow.xtal");
    ASSERT_EQ(takeError(), "");
    xtal::setStepBudget(1000);
    Handle r = xtal::call(xtal::member(code, "grow"));
    std::string error = takeError();
    EXPECT_NE(error.find("step budget exhausted"), std::string::npos) << error;
    xtal::setStepBudget(0);
    Handle full = xtal::call(xtal::member(code, "grow"));
    EXPECT_EQ(takeError(), "");
    ASSERT_TRUE(full->isInt());
    EXPECT_EQ(full->asInt(), 2 << 20);
}

}  // namespace
