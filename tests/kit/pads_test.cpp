// SDL game controllers as pads, through SDL's virtual joystick on the SDL
// backend.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kit.h"
#include "tests/support/kit_fixtures.h"

namespace {

class PadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_fixtures::useOffscreenSdl();
    kit::setGraphicsMode(32, 32, 32, 60);
    kit::setWindowed(true);
    kit::setRunWhileInactive(true);   // the offscreen window never has the focus
    ASSERT_EQ(kit::init(), 0);
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    index_ = index;
    stick_ = SDL_JoystickOpen(index);
    ASSERT_NE(stick_, nullptr);
    // Triggers of the virtual controller rest at the low end of the axis.
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    kit::processMessages();   // the kit takes the new controller as pad 1
  }
  void TearDown() override {
    if (stick_) SDL_JoystickClose(stick_);
    SDL_JoystickDetachVirtual(index_);
    kit::shutdown();
  }
  int read() {
    kit::processMessages();
    return kit::getPadState(1);
  }
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(stick_, b, down); }
  void axis(SDL_GameControllerAxis a, int v) { SDL_JoystickSetVirtualAxis(stick_, a, static_cast<Sint16>(v)); }
  SDL_Joystick* stick_ = nullptr;
  int index_ = -1;
};

TEST_F(PadsTest, ButtonsDpadAndStickGiveTheInputWord) {
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(kit::getPadState(2), 0);   // no second controller
  struct { SDL_GameControllerButton b; int bit; } buttons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x1}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x2},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x4}, {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x8},
      {SDL_CONTROLLER_BUTTON_A, 0x10}, {SDL_CONTROLLER_BUTTON_B, 0x20},
      {SDL_CONTROLLER_BUTTON_X, 0x40}, {SDL_CONTROLLER_BUTTON_Y, 0x80},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
      {SDL_CONTROLLER_BUTTON_BACK, 0x400}, {SDL_CONTROLLER_BUTTON_START, 0x800},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x1000}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x2000},
      {SDL_CONTROLLER_BUTTON_GUIDE, 0x10000},
  };
  for (auto c : buttons) {
    SCOPED_TRACE(c.bit);
    button(c.b, true);
    EXPECT_EQ(read(), c.bit);
    button(c.b, false);
  }
  EXPECT_EQ(read(), 0);

  struct { SDL_GameControllerAxis a; int v; int bits; int rest; } axes[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 32767, 0x4, 0}, {SDL_CONTROLLER_AXIS_LEFTX, -32768, 0x2, 0},
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, 0x1, 0}, {SDL_CONTROLLER_AXIS_LEFTY, -32768, 0x8, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0, 0},     // inside the dead zone
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0, 0},   // the right stick gives no direction
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0x4000, -32768},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 0x8000, -32768},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -16000, 0, -32768},   // a quarter pressed
  };
  for (auto c : axes) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.v);
    axis(c.a, c.v);
    EXPECT_EQ(read(), c.bits);
    axis(c.a, c.rest);
  }

  // The merge flag adds the keyboard keys; the controller's bits stay.
  button(SDL_CONTROLLER_BUTTON_A, true);
  kit::processMessages();
  EXPECT_EQ(kit::getPadState(1 | kit::kPadMergeKeys), 0x10);
}

}  // namespace
