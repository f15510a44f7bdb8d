// Hit tests between actors and HitResult: strict overlap, one-sided target
// groups, never the asking actor itself, the centre of the overlap, list
// order after a sorting draw, and the HitResult script class.
#include <gtest/gtest.h>

#include "actor/hit_result.h"
#include "actor_fixture.h"

using namespace actortest;

namespace {

// Every test places actors of one type "t" with motion "m", so the tests differ only in positions,
// priorities and boxes.
class HitTest : public actorTest {
 protected:
  void SetUp() override {
    actorTest::SetUp();
    typeBuilder().motion("m", {img("p", 1000)}).install("t");
  }
  // Tests hold several of these references at once and compare their addresses with the answers,
  // so adding a later actor must not move an earlier one.
  CActor& at(double x, double y, int priority = 0) {
    CActor& a = add("t", "m", priority);
    a.x = x;
    a.y = y;
    return a;
  }
  // Corners are relative to the actor's position: 0 to 10 on an actor at x = 5 covers 5 to 15. The
  // target is the index of the box looked at on the other actors.
  static void box(CActor& a, int index, int x1, int y1, int x2, int y2, int target) {
    a.hit_boxes[size_t(index)] = {true, x1, y1, x2, y2, target};
  }
  // Keeps the order of the answer, so comparing the result checks order as well as membership.
  static std::vector<CActor*> actorsOf(const xtal::Handle& answer) {
    std::vector<CActor*> found;
    for (size_t i = 0; i < xtal::arraySize(answer); ++i) found.push_back(CActor::fromScript(xtal::arrayAt(answer, i)));
    return found;
  }
};

// Box 1 is off at the first call, which answers null. Once it is on, having nobody to hit answers
// an empty array, so a script can tell the two apart.
TEST_F(HitTest, InactiveBoxGivesNullAndNoOverlapAnEmptyArray) {
  CActor& a = at(0, 0);
  EXPECT_TRUE(a.hitDetect(1, false)->isNull());
  box(a, 1, 0, 0, 10, 10, 1);
  const xtal::Handle none = a.hitDetect(1, true);
  ASSERT_TRUE(xtal::isArray(none));
  EXPECT_EQ(xtal::arraySize(none), 0u);
}

// Along x, a covers 0 to 10, edge 10 to 20 and b 5 to 15. Edge shares only x = 10 with a, while b
// shares 5 to 10.
TEST_F(HitTest, SharedEdgeIsNoOverlapAndTheTestIsOneSided) {
  CActor& a = at(0, 0);
  CActor& edge = at(10, 0);
  CActor& b = at(5, 0);
  box(a, 1, 0, 0, 10, 10, 2);
  box(edge, 2, 0, 0, 10, 10, 1);  // A.right equal to its left
  box(b, 2, 0, 0, 10, 10, 7);     // targets another group; its box 1 is off
  EXPECT_EQ(actorsOf(a.hitDetect(1, false)), (std::vector<CActor*>{&b}));
  EXPECT_EQ(xtal::arraySize(b.hitDetect(2, false)), 0u);  // b's box 7 targets nothing active
}

// The box targets its own index, so without the exclusion it would match itself completely.
TEST_F(HitTest, AnActorNeverFindsItself) {
  CActor& a = at(0, 0);
  box(a, 3, 0, 0, 10, 10, 3);
  EXPECT_EQ(xtal::arraySize(a.hitDetect(3, false)), 0u);
}

TEST_F(HitTest, CentreOfTheOverlap) {
  struct centreCase {
    double bx, by;
    int x1, y1, x2, y2;
    double cx, cy;
  } cases[] = {
      {5, 5, 0, 0, 10, 10, 7.5, 7.5},    // the two 10 x 10 boxes at (0, 0) and (5, 5)
      {-20, -20, 0, 0, 100, 100, 5, 5},  // A's box inside B's: A's centre
      {0.5, 0, 0, 0, 10, 10, 5.25, 5},
  };
  // In the third case the overlap runs from 0.5 to 10 along x, so its centre is (0.5 + 10) / 2 =
  // 5.25. All the centres are exact in binary, which lets them be compared with EXPECT_EQ.
  for (const centreCase& c : cases) {
    // Drops the actors of the previous case, which would otherwise answer too and break the size
    // of one.
    getActorManager().init();
    CActor& a = at(0, 0);
    CActor& b = at(c.bx, c.by);
    box(a, 0, 0, 0, 10, 10, 0);
    box(b, 0, c.x1, c.y1, c.x2, c.y2, 0);
    const xtal::Handle results = a.hitDetect(0, true);
    ASSERT_EQ(xtal::arraySize(results), 1u);
    const auto* result =
        static_cast<HitResult*>(xtal::nativePointer(xtal::arrayAt(results, 0), &classSymbol<HitResult>()));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CActor::fromScript(result->actor), &b);
    EXPECT_EQ(result->x, c.cx);
    EXPECT_EQ(result->y, c.cy);
  }
}

TEST_F(HitTest, AnswersFollowTheListOrderWhichASortingDrawChanges) {
  CActor& a = at(0, 0, 0);
  CActor& low = at(1, 1, 1);
  CActor& high = at(2, 2, 5);
  box(a, 0, 0, 0, 10, 10, 0);
  box(low, 0, 0, 0, 10, 10, 0);
  box(high, 0, 0, 0, 10, 10, 0);
  EXPECT_EQ(actorsOf(a.hitDetect(0, false)), (std::vector<CActor*>{&low, &high}));
  // The draw reorders the actor list itself, so the next hit test gives priority 5 before priority
  // 1.
  getActorManager().render(true, 100, -100);
  EXPECT_EQ(actorsOf(a.hitDetect(0, false)), (std::vector<CActor*>{&high, &low}));
}

TEST_F(HitTest, SleepingActorsTakePart) {
  CActor& a = at(0, 0);
  CActor& b = at(1, 1);
  b.sleep_frames = 5;
  box(a, 0, 0, 0, 10, 10, 0);
  box(b, 0, 0, 0, 10, 10, 0);
  EXPECT_EQ(xtal::arraySize(a.hitDetect(0, false)), 1u);
}

TEST_F(HitTest, HitResultScriptClass) {
  CActor& a = at(0, 0);
  CActor& b = at(5, 5);
  box(a, 0, 0, 0, 10, 10, 0);
  box(b, 0, 0, 0, 10, 10, 0);
  // The setters are probed through their results as well: set_x answers the new value, and after
  // set_actor(a) the actor's x is a's 0 instead of b's 5.
  xtal::Handle code =
      run("fun probe(a) { r: a.hitDetect(0, pos: true)[0];"
          "  out: [r.x, r.y, r.actor.getX()];"
          "  out.push_back(r.set_x(1.25)); out.push_back(r.x); r.set_actor(a); out.push_back(r.actor.getX());"
          "  return out; }");
  const xtal::Value args[1] = {a.scriptValue()};
  const xtal::Handle out = xtal::call(xtal::member(code, "probe"), args);
  // Checked before the array, so that a script error shows its own text.
  ASSERT_EQ(takeError(), "");
  ASSERT_EQ(xtal::arraySize(out), 6u);
  EXPECT_TRUE(xtal::arrayAt(out, 0).isFloat());
  EXPECT_EQ(xtal::arrayAt(out, 0).asFloat(), 7.5f);
  EXPECT_EQ(xtal::arrayAt(out, 1).asFloat(), 7.5f);
  EXPECT_EQ(xtal::arrayAt(out, 2).asFloat(), 5.0f);
  EXPECT_EQ(xtal::arrayAt(out, 3).asFloat(), 1.25f);
  EXPECT_EQ(xtal::arrayAt(out, 4).asFloat(), 1.25f);
  EXPECT_EQ(xtal::arrayAt(out, 5).asFloat(), 0.0f);
}

TEST_F(HitTest, HitResultKeepsItsActorValueReachable) {
  CActor& a = at(0, 0);
  CActor& b = at(5, 5);
  box(a, 0, 0, 0, 10, 10, 0);
  box(b, 0, 0, 0, 10, 10, 0);
  xtal::Handle result = xtal::arrayAt(a.hitDetect(0, true), 0);
  xtal::fullGc();
  // The flag only marks the actor and update() carries out the removal, so b is not used after
  // that. From then on the result alone keeps the script value alive through the second
  // collection.
  b.exited = true;
  getActorManager().update();  // b's own reference to its script value is gone
  xtal::fullGc();
  const xtal::Handle actor = xtal::callMethod(result, "actor");
  EXPECT_EQ(CActor::fromScript(actor), nullptr);  // reachable, and safely says removed
  xtal::callMethod(actor, "getY");
  EXPECT_NE(takeError().find("the actor has been removed"), std::string::npos);
}

}  // namespace
