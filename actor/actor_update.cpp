// CActor::update: one frame of one actor, in a fixed order: the type
// script's "passive", a pending transition, the command loop, movement, then
// the per-frame changes of scale, blend, wait and rotation.
//
// Timing: a command that sets wait to N (N >= 1) in frame k is followed by
// movement in frames k to k+N-1 and the next command runs in frame k+N. A
// motion that has run out leaves the actor frozen (not even moved) until a
// script requests a transition.
#include <string>

#include "actor/actor.h"
#include "actor/preset.h"
#include "engine/script_host.h"

namespace {

void reportRunawayMotion(const CActor& actor) {
  raiseScriptError("motion \"" + std::string(actor.motionName()) + "\" of the type \"" + std::string(actor.typeName()) +
                   "\" ran " + std::to_string(CActor::kMaxCommandsPerUpdate) +
                   " commands in one frame without a wait; its update stops here");
  reportPendingError();
}

}  // namespace

void CActor::update() {
  if (type->xtal_passive) {
    // A type without script code behaves as code without "passive": the
    // call raises the runtime's not-defined error, which the report prints.
    const xtal::Handle code = type->xtal_code;
    callMember(code, "passive", scriptValue());
    reportPendingError();
    if (detached) return;
  }
  applyTransition();

  int commandsRun = 0;
  while (wait < 1) {
    if (size_t(step) >= motion->size()) return;  // at the motion's end: frozen
    if (++commandsRun > kMaxCommandsPerUpdate) {
      reportRunawayMotion(*this);
      return;
    }
    // A list element without a command (the archive's null pointer) does nothing.
    if (const IScript* command = (*motion)[size_t(step)].get()) command->apply(*this);
    if (detached) return;
    if (!applyTransition()) ++step;
    if (exited) return;
  }

  move();
  if (detached) return;

  scale_x += dynamic_scale_x;
  scale_y += dynamic_scale_y;
  if (scale_x < 0.0) scale_x = 0.0;
  if (scale_y < 0.0) scale_y = 0.0;
  // Unclamped, and wrapping rather than overflowing: the kit takes what it gets.
  blend_factor = int32_t(uint32_t(blend_factor) + uint32_t(dynamic_blend_factor));
  wait -= 1;
  rotation += dynamic_rotation;
}
