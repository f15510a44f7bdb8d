// The script class CActor: every method in the binder's order with its
// declared types and named parameters, and the effects that belong only to
// the script interface (setPos, setTexture, turn, call, getCommand, ...).
//
// Each method's adapter reaches the actor through the receiver's reference
// object; when the actor has been removed since the script took the
// reference, the adapter raises "CActor.<method>: the actor has been
// removed" and runs nothing. Arguments and results cross as the engine's
// binding conventions say (engine/binding.h).
#include <string>
#include <string_view>

#include "actor/actor.h"
#include "actor/actor_manager.h"
#include "actor/command_matcher.h"
#include "actor/library.h"
#include "actor/preset.h"
#include "engine/globals.h"
#include "engine/input.h"
#include "platform/kit.h"

namespace binding {
// Names are read in place (no copy) for the duration of the call.
template <>
struct argument<std::string_view> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::String;
  static std::string_view from(xtal::Value v) { return xtal::stringView(v); }
};
}  // namespace binding

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// The script's method name travels in the method record's data.
const char* methodName(const xtal::NativeCall& call) { return static_cast<const char*>(call.data); }

CActor* receiver(xtal::NativeCall& call) {
  CActor* self = CActor::fromScript(call.self);
  if (!self) raiseScriptError(std::string("CActor.") + methodName(call) + ": the actor has been removed");
  return self;
}

template <auto Method>
xtal::Value adapter(xtal::NativeCall& call) {
  using traits = binding::methodTraits<Method>;
  CActor* self = receiver(call);
  if (!self) return xtal::Value::undefined();
  return traits::template invoke<Method>(self, call, std::make_index_sequence<traits::arity>());
}

xtal::Value varsAdapter(xtal::NativeCall& call) {
  CActor* self = receiver(call);
  return self ? self->vars.get() : xtal::Value::undefined();
}

// Defines `name` with the record's declared classes; the record carries the
// name for the adapter's messages. Returns the function object, for named
// parameters.
xtal::Value define(xtal::Value cls, const char* name, xtal::NativeEntry entry, xtal::MethodRecord record) {
  record.entry = entry;
  record.data = const_cast<char*>(name);
  return xtal::defineNative(cls, name, record);
}

// A method whose declared classes are those of the member function's
// parameters (engine/binding.h).
template <auto Method>
xtal::Value method(xtal::Value cls, const char* name) {
  using traits = binding::methodTraits<Method>;
  xtal::MethodRecord record;
  traits::classes(record);
  record.paramCount = traits::arity;
  return define(cls, name, &adapter<Method>, record);
}

void indexError(const char* method, const char* what, int32_t index, int last) {
  raiseScriptError(std::string("CActor.") + method + ": " + what + " " + std::to_string(index) + " lies outside 0 to " +
                   std::to_string(last));
}

}  // namespace

void CActor::bind(xtal::Value cls) {
  method<&CActor::getX>(cls, "getX");
  method<&CActor::getY>(cls, "getY");
  binding::named(method<&CActor::setPos>(cls, "setPos"), "collision", xtal::Value::boolean(false));
  method<&CActor::setTexture>(cls, "setTexture");
  method<&CActor::setMove>(cls, "setMove");
  method<&CActor::setVectorMove>(cls, "setVectorMove");
  method<&CActor::setDirection>(cls, "setDirection");
  method<&CActor::setBlend>(cls, "setBlend");
  method<&CActor::setScale>(cls, "setScale");
  method<&CActor::setRotation>(cls, "setRotation");
  method<&CActor::setFilterHSB>(cls, "setFilterHSB");
  method<&CActor::clearFilter>(cls, "clearFilter");
  method<&CActor::transition>(cls, "transition");
  binding::named(method<&CActor::call>(cls, "call"), "turn", xtal::Value::integer(0));
  binding::named(method<&CActor::getCommand>(cls, "getCommand"), "pad", xtal::Value::integer(0));
  method<&CActor::turn>(cls, "turn");
  method<&CActor::isTurn>(cls, "isTurn");
  binding::named(method<&CActor::hitDetect>(cls, "hitDetect"), "pos", xtal::Value::boolean(false));
  method<&CActor::setReact>(cls, "setReact");
  method<&CActor::isHitMap>(cls, "isHitMap");
  method<&CActor::setRenderLimit>(cls, "setRenderLimit");
  method<&CActor::playSE>(cls, "playSE");
  method<&CActor::sleep>(cls, "sleep");
  xtal::MethodRecord getter;
  getter.classes = {xtal::ParamClass(classSymbol<CActor>())};
  define(cls, "vars", &varsAdapter, getter);
  xtal::MethodRecord setter;
  setter.classes = {xtal::ParamClass(classSymbol<CActor>()), xtal::ParamClass(xtal::ParamClass::Map)};
  setter.paramCount = 1;
  define(cls, "set_vars", &adapter<&CActor::set_vars>, setter);
}

// ---- the methods' effects ----------------------------------------------------

void CActor::setPos(double newX, double newY, bool collision) {
  if (collision) {
    pending_x = newX - x;
    pending_y = newY - y;
  } else {
    x = newX;
    y = newY;
  }
}

void CActor::setTexture(int32_t newGraph, int32_t newWait) {
  wait = newWait;
  graph = newGraph;
  img_x = 0;
  img_y = 0;
  int width = 0, height = 0;
  if (kit::getImageSize(newGraph, &width, &height) != 0) width = height = 0;
  img_offset_x = width / 2;
  img_offset_y = height;
}

void CActor::setMove(bool set_x, bool set_y, double newMoveX, double newMoveY) {
  if (set_x) move_x = turned ? -newMoveX : newMoveX;
  if (set_y) move_y = newMoveY;
}

void CActor::setVectorMove(double angle, double speed) {
  vector_angle = angle * kDegreesToRadians;
  vector_speed = speed;
}

void CActor::setDirection(double angle) { vector_angle = angle * kDegreesToRadians; }

void CActor::setBlend(int32_t blendType, int32_t factor, int32_t dynamic_factor) {
  // The script's blend index 0 to 7 and the kit's mode numbers.
  static constexpr int32_t kModes[8] = {0, 1, 2, 3, 11, 10, 12, 13};
  if (blendType >= 0 && blendType < 8) blend_mode = kModes[blendType];
  blend_factor = factor;
  dynamic_blend_factor = dynamic_factor;
}

void CActor::setScale(bool set_x, bool set_y, bool set_dx, bool set_dy, double sx, double sy, double dx, double dy) {
  if (set_x) scale_x = sx;
  if (set_y) scale_y = sy;
  if (set_dx) dynamic_scale_x = dx;
  if (set_dy) dynamic_scale_y = dy;
}

void CActor::setRotation(bool set_z, bool set_dz, double z, double dz) {
  if (set_z) rotation = z;
  if (set_dz) dynamic_rotation = dz;
}

void CActor::setFilterHSB(int32_t a, int32_t b, int32_t c, int32_t d) {
  filter = [a, b, c, d](CActor&, int32_t source, int32_t destination) {
    applyFilterHSB(a, b, c, d, source, destination);
  };
}

void CActor::clearFilter() { filter = nullptr; }

void CActor::transition(std::string_view name, int32_t requestedStep, bool keep) {
  const auto found = type->motion_map.find(name);
  if (found == type->motion_map.end()) {
    raiseScriptError("CActor.transition: the type \"" + std::string(typeName()) + "\" has no motion \"" +
                     std::string(name) + "\"");
    return;
  }
  if (keep && &found->second == motion) {
    pending_motion = nullptr;  // also cancels a change requested earlier
    pending_motion_name = nullptr;
    return;
  }
  std::string error;
  if (!requestTransition(name, requestedStep, &error)) raiseScriptError("CActor.transition: " + error);
}

CActor* CActor::call(std::string_view typeKey, std::string_view motionKey, double dx, double dy, int32_t newPriority,
                     int32_t turnMode) {
  std::string error;
  CActor* made = getActorManager().add(typeKey, motionKey, newPriority, &error);
  if (!made) {
    raiseScriptError("CActor.call: " + error);
    return nullptr;
  }
  const bool madeTurned = turnMode == 0 ? turned : turnMode == 2;
  made->x = madeTurned ? x - dx : x + dx;
  made->y = y + dy;
  if (madeTurned) made->turn();
  return made;
}

bool CActor::getCommand(std::string_view name, int32_t pad) {
  return matchCommand(getInputManager(), name, type->command_table, pad, turned);
}

void CActor::turn() {
  turned = !turned;
  move_x = -move_x;
  grav_x = -grav_x;
  vel_x = -vel_x;
  grav_x_limit = -grav_x_limit;
  img_x = mirrored(img_x);
  for (hitBox& box : hit_boxes) {
    if (!box.active) continue;
    const int32_t left = box.x1;
    box.x1 = mirrored(box.x2);
    box.x2 = mirrored(left);
  }
}

xtal::Handle CActor::hitDetect(int32_t index, bool pos) {
  if (index < 0 || index >= kHitBoxes) {
    indexError("hitDetect", "hit box", index, kHitBoxes - 1);
    return xtal::Handle(xtal::Value::undefined());
  }
  if (!hit_boxes[size_t(index)].active) return xtal::Handle(xtal::Value::null());
  CActorManager& manager = getActorManager();
  return pos ? manager.getHitResult(*this, index) : manager.getHitActor(*this, index);
}

void CActor::setReact(std::string_view name, int32_t index) {
  if (index < 0 || index >= kReactions) {
    indexError("setReact", "reaction", index, kReactions - 1);
    return;
  }
  // A name the code lacks (or a type without code) stores undefined, which
  // the movement's call turns into the runtime's not-defined error.
  reacts[size_t(index)] = xtal::Handle(xtal::member(type->xtal_code, name));
}

bool CActor::isHitMap(int32_t index) const {
  if (index < 0 || index >= 3) {
    indexError("isHitMap", "contact flag", index, 2);
    return false;
  }
  return hit_map[size_t(index)];
}

void CActor::setRenderLimit(int32_t w, int32_t h) {
  render_limit_w = w;
  render_limit_h = h;
}

void CActor::playSE(std::string_view name) { getActorLibrary().playSE(name); }

xtal::Value CActor::set_vars(xtal::Value map) {
  vars = xtal::Handle(map);
  return vars.get();
}
