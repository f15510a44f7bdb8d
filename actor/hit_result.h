// HitResult: one answer of an actor's hit test with positions: the other
// actor and the centre of the overlap of the two boxes, in world pixels.
//
// The script runtime owns each HitResult (made through its native-object
// allocation) and frees it when no script value refers to it any more. The
// `actor` value is a plain script value that the object reports to the
// collector (visit), so it stays reachable as long as the result is.
#pragma once

#include "engine/binding.h"
#include "platform/xtal/xtal.h"

class HitResult {
 public:
  HitResult(xtal::Value other, double centreX, double centreY) : actor(other), x(centreX), y(centreY) {}

  // A new script-owned HitResult.
  static xtal::Handle make(xtal::Value other, double centreX, double centreY);

  // The script class: getters `actor`, `x`, `y` and setters `set_actor`,
  // `set_x`, `set_y`.
  static void bind(xtal::Value cls);

  xtal::Value actor = xtal::Value::null();
  double x = 0;
  double y = 0;
};

template <>
xtal::ClassSymbol& classSymbol<HitResult>();
