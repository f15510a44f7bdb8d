// What each motion-script command does to a live actor: IScript::apply of the
// ten command classes. Every effect is an assignment made at once; a turned
// actor gets the command's x parts negated (the command keeps its own
// values). The command loop (actor_update.cpp) applies a transition that a
// command requests right after that command.
//
// A command whose values lie outside what the actor has (a hit box beyond
// 0 to 20, a motion the type lacks, a step outside the motion) changes
// nothing and prints a script error naming the type and the motion.
#include <string>

#include "actor/actor.h"
#include "actor/library.h"
#include "actor/preset.h"
#include "engine/script_host.h"
#include "platform/kit.h"

namespace {

// Prints a script error of the motion the actor is running, as the
// pending-error report prints script errors.
void reportCommandError(const CActor& actor, const std::string& problem) {
  reportPendingError();  // an older error first, so that neither is lost
  raiseScriptError("motion \"" + std::string(actor.motionName()) + "\" of the type \"" + std::string(actor.typeName()) +
                   "\": " + problem);
  reportPendingError();
}

bool isBoxIndex(int32_t index) { return index >= 0 && index < CActor::kHitBoxes; }

}  // namespace

void CScriptImg::apply(CActor& actor) const {
  if (const int32_t* texture = actor.type->texture(img_key)) actor.graph = *texture;
  actor.wait = img_wait;
  actor.img_x = actor.turned ? mirrored(img_x) : img_x;
  actor.img_y = img_y;
  actor.img_offset_x = img_offset_x;
  actor.img_offset_y = img_offset_y;
  if (!actor.filter) return;

  const int32_t width = int32_t(2 * int64_t(img_offset_x));
  if (actor.graph != -1 && actor.graph == actor.filtered_graph) {
    // The key named no texture, so the picture is still the held copy: it
    // is the filter's source, and is released only once the new copy is made.
    const int32_t old = actor.filtered_graph;
    actor.filtered_graph = kit::makeDrawableImage(width, img_offset_y);
    actor.filter(actor, old, actor.filtered_graph);
    kit::releaseImage(old);
  } else {
    if (actor.filtered_graph != -1) kit::releaseImage(actor.filtered_graph);
    actor.filtered_graph = kit::makeDrawableImage(width, img_offset_y);
    actor.filter(actor, actor.graph, actor.filtered_graph);
  }
  actor.graph = actor.filtered_graph;
}

void CScriptMove::apply(CActor& actor) const {
  const double mirror = actor.turned ? -1.0 : 1.0;
  if (!move_x_disable) actor.move_x = mirror * move_x;
  if (!move_y_disable) actor.move_y = move_y;
  if (!grav_x_disable) {
    actor.grav_x = mirror * grav_x;
    actor.grav_x_limit = mirror * grav_x_limit;
    actor.vel_x = 0;
    actor.grav_x_limit_on = !grav_x_limit_disable;
  }
  if (!grav_y_disable) {
    actor.grav_y = grav_y;
    actor.grav_y_limit = grav_y_limit;
    actor.vel_y = 0;
    actor.grav_y_limit_on = !grav_y_limit_disable;
  }
}

void CScriptHit::apply(CActor& actor) const {
  if (!isBoxIndex(group) || (!disable && !isBoxIndex(target_group))) {
    reportCommandError(actor, "hit-box command for box " + std::to_string(group) + " tested against box " +
                                  std::to_string(target_group) + ": boxes are 0 to 20");
    return;
  }
  hitBox& box = actor.hit_boxes[size_t(group)];
  if (disable) {
    box.active = false;
    return;
  }
  box.active = true;
  box.x1 = actor.turned ? mirrored(x2) : x1;
  box.x2 = actor.turned ? mirrored(x1) : x2;
  box.y1 = y1;
  box.y2 = y2;
  box.target_group = target_group;
}

void CScriptScaling::apply(CActor& actor) const {
  if (!x_disable) actor.scale_x = x;
  if (!y_disable) actor.scale_y = y;
  if (!dynamic_x_disable) actor.dynamic_scale_x = dynamic_x;
  if (!dynamic_y_disable) actor.dynamic_scale_y = dynamic_y;
}

void CScriptRotation::apply(CActor& actor) const {
  if (!z_disable) actor.rotation = z;
  if (!dynamic_z_disable) actor.dynamic_rotation = dynamic_z;
}

void CScriptBlend::apply(CActor& actor) const {
  actor.blend_mode = type;
  actor.blend_factor = factor;
  actor.dynamic_blend_factor = dynamic_factor;
}

void CScriptTransition::apply(CActor& actor) const {
  std::string error;
  if (!actor.requestTransition(motion, step, &error)) reportCommandError(actor, "go-to-motion command: " + error);
}

void CScriptSE::apply(CActor&) const { getActorLibrary().playSE(name); }

void CScriptXtal::apply(CActor& actor) const {
  // As for "passive": a type without code, or a name its code lacks, gives
  // the runtime's not-defined error, printed by the report.
  const xtal::Handle code = actor.type->xtal_code;
  callMember(code, function_name.c_str(), actor.scriptValue());
  reportPendingError();
}

void CScriptExit::apply(CActor& actor) const { actor.exited = true; }
