// Int and Float arithmetic in script code must not touch the heap: the
// engine runs every actor's script every frame. Global operator new is
// counted in this test executable (and only here), and a loop is run with a
// small and a large trip count; any difference is allocation per iteration.
#include "embed_support.h"


#include "tests/support/allocation_counter.h"

namespace {

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;

long allocationsOf(Value fn, int n) {
    long before = allocation_counter::allocations();
    Handle r = xtal::call(fn, {Value::integer(n)});
    long after = allocation_counter::allocations();
    EXPECT_FALSE(xtal::hasPendingException()) << n;
    return after - before;
}

TEST_F(XtalEmbed, IntAndFloatArithmeticAllocatesNothingPerIteration) {
    Handle code = run(
        "fun ints(n){ x: 0; for(i: 0; i < n; ++i){ x += i * 3 - (i >> 1) + i % 7; x = x & 0xffff; } return x; }\n"
        "fun floats(n){ f: 0.5; for(i: 0; i < n; ++i){ f = f * 0.999 + i / 1000.0 - 0.25; } return f; }\n"
        "fun mixed(n){ s: 0.0; for(i: 0; i < n; ++i){ s += i; if(s > 1000.0){ s -= 1000; } } return s; }\n");
    ASSERT_EQ(takeError(), "");
    for (const char* name : {"ints", "floats", "mixed"}) {
        SCOPED_TRACE(name);
        Value fn = xtal::member(code, name);
        allocationsOf(fn, 10);  // warm up: caches, frame storage
        long small = allocationsOf(fn, 10);
        long large = allocationsOf(fn, 100000);
        EXPECT_EQ(large - small, 0);
    }
}

}  // namespace
