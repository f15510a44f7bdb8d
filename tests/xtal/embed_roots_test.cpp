// Temporary roots (a class being defined, a loaded file, a resumed fiber) and
// permanent ones (library objects made on first use) share one list; ending a
// temporary root must not drop a permanent one added after it.
#include "embed_support.h"

namespace {

using xtal_test::XtalEmbed;

class Roots : public XtalEmbed {};

TEST_F(Roots, LibraryObjectsMadeOnFirstUseInsideAClassBodySurviveCollection) {
    // The first to_fiber builds a helper and roots it for good; here that
    // happens while the class body's own temporary root is in place.
    xtal::Handle first = run("class A { it: [1, 2].to_fiber; }\n");
    ASSERT_EQ(takeError(), "");
    xtal::fullGc();
    xtal::Handle second = run("lib::r: [[3].to_fiber()(), [4].to_fiber()()];\n");
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(xtal::member(xtal::lib(), "r")), "[3, 4]");
}

TEST_F(Roots, AClassWithObjectKeyedMembersIsNotKeptForever) {
    // Defining a member under an object key roots the key permanently; the
    // class body around it must still end its own temporary root.
    const size_t before = [] { xtal::fullGc(); return xtal::liveObjectCount(); }();
    for (int i = 0; i < 3; ++i) {
        run("fun f(){ k: [1]; class B { m#k: 1; } return B; }\nf();\n");
        ASSERT_EQ(takeError(), "");
    }
    xtal::fullGc();
    const size_t after = xtal::liveObjectCount();
    // Each run keeps only its key arrays (permanent by design), not the classes.
    EXPECT_LE(after, before + 3 * 2) << "classes of finished runs stayed rooted";
}

}  // namespace
