// CActor: one live actor, a running instance of an actor type. At every
// moment it runs one motion of its type from a position in that motion's
// command list; it has a position, a facing, a picture with its anchor,
// scale, rotation and blend, motion values, 21 hit boxes, three reaction
// functions, three map-contact flags and a script Map of free variables.
//
// Actors exist only inside the actor manager (actor_manager.h), which builds
// them in blocks of its pool, runs their update and drawing, and destroys
// them when they end. The per-frame update is in actor_update.cpp, movement
// in actor_move.cpp, drawing in actor_render.cpp, the script methods in
// actor_bind.cpp and the commands' effects in script_apply.cpp.
//
// Facing: a turned actor holds every horizontal quantity negated (constant
// move, gravity, velocity and its bound, picture anchor, hit-box x edges).
//
// Scripts reach an actor through one reference object of its own
// (scriptValue()), made the first time the actor is handed to a script and
// cached for its life, so the same actor is always the same script value.
// When the actor is destroyed it clears that object's pointer: every method
// called later through a reference a script kept raises a script error
// instead of touching memory that the pool may have handed to another actor.
//
// Main thread only; nothing here is locked.
#pragma once

#include <array>
#include <boost/intrusive/list_hook.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "actor/script.h"
#include "engine/binding.h"
#include "platform/xtal/xtal.h"

struct actorPreset;

// One hit box, relative to the actor position (y grows downwards).
struct hitBox {
  bool active = false;
  int32_t x1 = 0;            // left
  int32_t y1 = 0;            // top
  int32_t x2 = 0;            // right
  int32_t y2 = 0;            // bottom
  int32_t target_group = 0;  // the box of other actors this one is tested against
};

class CActor : public boost::intrusive::list_base_hook<> {
 public:
  static constexpr int kHitBoxes = 21;
  static constexpr int kReactions = 3;  // 0 landing, 1 wall, 2 ceiling
  // More commands than this in one update without a wait is a motion that
  // loops on itself: the update stops and reports it.
  static constexpr int kMaxCommandsPerUpdate = 10000;

  // The start values; the manager's add then sets the type, the motion and
  // the priority.
  CActor();
  // Releases the filtered copy (when one is held), the script values and the
  // script reference; not `graph`.
  virtual ~CActor();
  CActor(const CActor&) = delete;
  CActor& operator=(const CActor&) = delete;

  // Applies a pending motion change: the new motion from its pending step,
  // wait 0, every hit box switched off. False when nothing was pending.
  bool applyTransition();
  // Calls reaction index (0 to 2) with the actor; a null entry is skipped.
  // A script error is left pending for the next report.
  void react(int index);

  // One frame: the type's "passive", a pending transition, the command loop,
  // movement, the per-frame changes.
  void update();
  // One frame's displacement, resolved against the current map's walls and
  // floors through hit box 0 (free movement without a map or with box 0 off).
  void move();
  // Draws the current picture through the camera (or in screen pixels at
  // priority -1000 and below, or untransformed with a render limit).
  void render() const;

  // Requests a change to the type's motion `name` at position `step`. On a
  // name the type lacks or a step outside the motion, nothing changes and
  // *error says why. Shared by the go-to-motion command and `transition`.
  bool requestTransition(std::string_view name, int32_t step, std::string* error);

  // The actor's type and motion names, for messages.
  std::string_view typeName() const { return type_name ? std::string_view(*type_name) : std::string_view(); }
  std::string_view motionName() const { return motion_name ? std::string_view(*motion_name) : std::string_view(); }

  // The script value that stands for this actor (see the file comment).
  xtal::Value scriptValue();
  // The actor a script value refers to; null when it is none, or when the
  // actor it referred to has been removed.
  static CActor* fromScript(xtal::Value v);

  // The filter callable of setFilterHSB: the kit's HSB filter over the whole
  // source into the destination.
  static void applyFilterHSB(int32_t a, int32_t b, int32_t c, int32_t d, int32_t source, int32_t destination);

  // ---- the script interface (actor_bind.cpp), in the binder's order --------
  double getX() const { return x; }
  double getY() const { return y; }
  void setPos(double x, double y, bool collision);
  void setTexture(int32_t graph, int32_t wait);
  void setMove(bool set_x, bool set_y, double move_x, double move_y);
  void setVectorMove(double angle, double speed);
  void setDirection(double angle);
  void setBlend(int32_t type, int32_t factor, int32_t dynamic_factor);
  void setScale(bool set_x, bool set_y, bool set_dx, bool set_dy, double x, double y, double dx, double dy);
  void setRotation(bool set_z, bool set_dz, double z, double dz);
  void setFilterHSB(int32_t a, int32_t b, int32_t c, int32_t d);
  void clearFilter();
  // Methods that check their arguments raise a script error naming the
  // method and the value, and change nothing, when one is out of range.
  void transition(std::string_view motion, int32_t step, bool keep);
  CActor* call(std::string_view type, std::string_view motion, double dx, double dy, int32_t priority, int32_t turn);
  bool getCommand(std::string_view name, int32_t pad);
  void turn();
  bool isTurn() const { return turned; }
  xtal::Handle hitDetect(int32_t index, bool pos);
  void setReact(std::string_view name, int32_t index);
  bool isHitMap(int32_t index) const;
  void setRenderLimit(int32_t w, int32_t h);
  void playSE(std::string_view name);
  void sleep(int32_t frames) { sleep_frames = frames; }
  // `vars` and `set_vars` are the script member's getter and setter; the
  // field itself is `vars` below.
  xtal::Value set_vars(xtal::Value map);

  static void bind(xtal::Value cls);

  // ---- fields, in the data model's order ------------------------------------
  const actorPreset* type = nullptr;     // not owned
  const motionScript* motion = nullptr;  // a motion of `type`, not owned
  int32_t step = 0;                      // next command; the motion's size at its end
  int32_t wait = 0;                      // the command loop runs while below 1
  double x = 0, y = 0;
  double pending_x = 0, pending_y = 0;  // added once by the next movement
  int32_t priority = 0;                 // higher drawn first; -1000 and below: no camera; set only by add
  bool turned = false;
  bool exited = false;
  int32_t sleep_frames = 0;
  int32_t graph = -1;            // kit image, not owned; -1 draws nothing
  int32_t img_x = 0, img_y = 0;  // anchor: middle of the picture's bottom edge
  int32_t img_offset_x = 0;      // half the drawn width
  int32_t img_offset_y = 0;      // the drawn height
  int32_t render_limit_w = -1, render_limit_h = -1;
  double move_x = 0, move_y = 0;
  double grav_x = 0, grav_y = 0;
  bool grav_x_limit_on = false;
  double grav_x_limit = 0;  // above 0 an upper bound of vel_x, else a lower one
  bool grav_y_limit_on = false;
  double grav_y_limit = 0;
  double vel_x = 0, vel_y = 0;
  double vector_angle = 0;  // radians, 0 is +x, positive turns towards +y
  double vector_speed = 0;
  double scale_x = 1.0, scale_y = 1.0;
  double dynamic_scale_x = 0, dynamic_scale_y = 0;
  double rotation = 0;  // degrees
  double dynamic_rotation = 0;
  std::array<hitBox, kHitBoxes> hit_boxes{};
  int32_t blend_mode = 0;
  int32_t blend_factor = 255;
  int32_t dynamic_blend_factor = 0;
  int32_t filtered_graph = -1;  // owned; -1 none
  std::function<void(CActor&, int32_t, int32_t)> filter;
  const motionScript* pending_motion = nullptr;
  int32_t pending_step = 0;
  std::array<xtal::Handle, kReactions> reacts;
  std::array<bool, 3> hit_map{};  // 0 ground, 1 wall, 2 ceiling
  xtal::Handle vars;

  // ---- bookkeeping of this engine --------------------------------------------
  // Keys of the library's and the type's maps (node based, so they stay put).
  const std::string* type_name = nullptr;
  const std::string* motion_name = nullptr;
  const std::string* pending_motion_name = nullptr;
  // Set when the manager's init took the actor out of the list while its own
  // update was running: the update stops at its next step, and the manager
  // destroys the actor when the update returns.
  bool detached = false;

 private:
  struct scriptRef;
  scriptRef* ref_ = nullptr;  // owned by the runtime; kept alive by refHandle_
  xtal::Handle refHandle_;
};

template <>
xtal::ClassSymbol& classSymbol<CActor>();

// Results of type CActor* reach scripts as the actor's own reference.
namespace binding {
template <>
xtal::Value reference<CActor>(CActor* actor);
}  // namespace binding

// -v for the mirrored x parts; -INT32_MIN stays INT32_MIN instead of overflowing.
inline int32_t mirrored(int32_t v) { return int32_t(0u - uint32_t(v)); }

// Raises a script error with `text` (inside a native entry it is thrown into
// the calling script; elsewhere it becomes the pending error).
void raiseScriptError(const std::string& text);
