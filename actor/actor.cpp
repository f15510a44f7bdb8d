// CActor's life: construction, destruction, the transition mechanism, the
// reaction call and the actor's script reference.
#include "actor/actor.h"

#include "actor/preset.h"
#include "platform/kit.h"

// The object behind an actor's script value: the runtime owns it, the actor
// clears its pointer when it is destroyed.
struct CActor::scriptRef {
  CActor* actor;
};

template <>
xtal::ClassSymbol& classSymbol<CActor>() {
  static xtal::ClassSymbol symbol{"CActor", &CActor::bind};
  return symbol;
}

namespace binding {
template <>
xtal::Value reference<CActor>(CActor* actor) {
  return actor ? actor->scriptValue() : xtal::Value::null();
}
}  // namespace binding

void raiseScriptError(const std::string& text) { xtal::raise(xtal::str(text)); }

CActor::CActor() : vars(xtal::newMap()) {
  for (xtal::Handle& r : reacts) r = xtal::Handle(xtal::Value::null());
}

CActor::~CActor() {
  if (filtered_graph != -1) kit::releaseImage(filtered_graph);
  if (ref_) ref_->actor = nullptr;
  // The Handles (vars, reactions, the reference) release themselves; the
  // filter and the boxes go with the object.
}

xtal::Value CActor::scriptValue() {
  if (!ref_) {
    xtal::NativeHooks hooks;
    hooks.destroy = [](void* p) { delete static_cast<scriptRef*>(p); };
    ref_ = new scriptRef{this};
    refHandle_ = xtal::adoptNative(ref_, classSymbol<CActor>(), hooks);
  }
  return refHandle_.get();
}

CActor* CActor::fromScript(xtal::Value v) {
  auto* ref = static_cast<scriptRef*>(xtal::nativePointer(v, &classSymbol<CActor>()));
  return ref ? ref->actor : nullptr;
}

bool CActor::requestTransition(std::string_view name, int32_t requestedStep, std::string* error) {
  const auto found = type->motion_map.find(name);
  if (found == type->motion_map.end()) {
    if (error) *error = "the type \"" + std::string(typeName()) + "\" has no motion \"" + std::string(name) + "\"";
    return false;
  }
  const int32_t size = int32_t(found->second.size());
  if (requestedStep < 0 || requestedStep > size) {
    if (error)
      *error = "step " + std::to_string(requestedStep) + " lies outside 0 to " + std::to_string(size) +
               " of motion \"" + std::string(name) + "\" of the type \"" + std::string(typeName()) + "\"";
    return false;
  }
  pending_motion = &found->second;
  pending_motion_name = &found->first;
  pending_step = requestedStep;
  return true;
}

bool CActor::applyTransition() {
  if (!pending_motion) return false;
  motion = pending_motion;
  motion_name = pending_motion_name;
  wait = 0;
  for (hitBox& box : hit_boxes) box.active = false;
  step = pending_step;
  pending_motion = nullptr;
  pending_motion_name = nullptr;
  return true;
}

void CActor::react(int index) {
  // A copy: the reaction may replace itself (setReact) while it runs.
  const xtal::Handle reaction = reacts[size_t(index)];
  if (reaction->isNull()) return;
  const xtal::Value args[1] = {scriptValue()};
  xtal::call(reaction, args);
}

void CActor::applyFilterHSB(int32_t a, int32_t b, int32_t c, int32_t d, int32_t source, int32_t destination) {
  kit::filterHSB(source, destination, a, b, c, d);
}
