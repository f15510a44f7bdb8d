// xpeg elements and match executors are native objects that hold other
// values (child elements, the matched subject). They must keep those alive
// through a full collection, and be reclaimed once unreachable.
#include "embed_support.h"

namespace {

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;

TEST_F(XtalEmbed, PatternsAndExecutorsKeepTheirPartsThroughCollection) {
    // The literals and ranges inside the pattern are converted elements that
    // only the pattern tree references; the subject only the executor.
    Handle code = run(
        "fun make(){ return xpeg::cap(k: (\"a\"..\"z\") * 1) >> (\"=\" | \":\") >> xpeg::cap(v: xpeg::digit * 1); }\n"
        "lib::pat: make();\n"
        "lib::ex: (\"key\" ~ \"=\" ~ \"42\" ~ \"!\").match(lib::pat);\n"
        "fun use(){ return [\"x:7\".match(lib::pat)[\"k\"], lib::ex[\"v\"], lib::ex.suffix, \"a=1,b:2\".scan(lib::pat)[]].to_s; }\n");
    ASSERT_EQ(takeError(), "");
    xtal::fullGc();
    Handle r = xtal::call(xtal::member(code, "use"), {});
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(r), "[x, 42, !, [a=1, b:2]]");
}

TEST_F(XtalEmbed, UnreachablePatternsAreReclaimed) {
    Handle code = run(
        "fun churn(n){ for(i: 0; i < n; ++i){ p: (\"a\" >> xpeg::any) * 1 | xpeg::cap(c: \"b\"); \"abab\".match(p); } return n; }\n");
    ASSERT_EQ(takeError(), "");
    Value churn = xtal::member(code, "churn");
    xtal::call(churn, {Value::integer(10)});
    xtal::fullGc();
    size_t base = xtal::liveObjectCount();
    xtal::call(churn, {Value::integer(5000)});
    ASSERT_EQ(takeError(), "");
    xtal::fullGc();
    EXPECT_LT(xtal::liveObjectCount(), base + 100);
}

}  // namespace
