// Motion-script commands: the ten small, immutable records that make up an
// actor type's motions (show an image, motion values, a hit box, scaling,
// rotation, blending, go to another motion, a sound effect, a call into the
// type's script, the end of the actor), all derived from the abstract IScript.
//
// Commands are created while a preset file is read, by the serialization
// library through their serialize members (defined with the reader in
// preset_archive.cpp, the one place that instantiates them), and never change
// afterwards: apply only reads them, so one command object can stand at
// several places of one or several motions and serve every actor of the type
// at once. A motion owns its commands through shared pointers; actors
// refer to motions and commands without owning them.
//
// Field names are the element names of the preset file (script_form.h: which
// stored class versions carry which fields). A command is created with empty
// strings, zero numbers, every "disable" flag set and the plain blend at full
// factor, so a part that the stored version does not carry changes nothing of
// the actor where the command has a flag for it; a hit box stored below
// version 2 is box 0 tested against box 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CActor;
namespace boost::serialization {
class access;
}

class IScript {
 public:
  virtual ~IScript() = default;
  // Runs the command on one actor (effects: script_apply.cpp).
  virtual void apply(CActor& actor) const = 0;

 private:
  friend class boost::serialization::access;
  // The IScript part of a command in a file: nothing to read.
  template <class Archive>
  void serialize(Archive&, const unsigned int) {}
};

// A motion: its commands in the order in which they run.
using motionScript = std::vector<std::shared_ptr<IScript>>;

// Shows one of the type's pictures and holds it for img_wait frames.
class CScriptImg : public IScript {
 public:
  void apply(CActor& actor) const override;

  std::string img_key;       // a texture name of the type
  int32_t img_wait = 0;      // frames before the next command; below 1: same frame
  int32_t img_x = 0;         // bottom-middle anchor relative to the actor (mirrored)
  int32_t img_y = 0;
  int32_t img_offset_x = 0;  // half the drawn width
  int32_t img_offset_y = 0;  // the drawn height

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Motion values; a true flag leaves that part of the actor unchanged.
class CScriptMove : public IScript {
 public:
  void apply(CActor& actor) const override;

  double move_x = 0;  // constant displacement per frame (mirrored)
  bool move_x_disable = true;
  double move_y = 0;
  bool move_y_disable = true;
  double grav_x = 0;  // acceleration per frame (mirrored)
  bool grav_x_disable = true;
  double grav_y = 0;
  bool grav_y_disable = true;
  double grav_x_limit = 0;  // velocity bound (mirrored): above 0 caps from above, else from below
  bool grav_x_limit_disable = true;
  double grav_y_limit = 0;
  bool grav_y_limit_disable = true;

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Sets or clears one of the actor's 21 hit boxes.
class CScriptHit : public IScript {
 public:
  void apply(CActor& actor) const override;

  bool disable = true;  // true: the box is switched off, the rest unused
  int32_t x1 = 0;       // left edge (mirrored together with x2)
  int32_t y1 = 0;       // top edge
  int32_t x2 = 0;       // right edge
  int32_t y2 = 0;       // bottom edge
  int32_t group = 0;         // which box, 0 to 20; box 0 is the map body
  int32_t target_group = 1;  // the box of other actors it is tested against

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Scaling; a true flag leaves that part unchanged.
class CScriptScaling : public IScript {
 public:
  void apply(CActor& actor) const override;

  double x = 0;  // 1.0 is the type's own size
  bool x_disable = true;
  double y = 0;
  bool y_disable = true;
  double dynamic_x = 0;  // change per frame
  bool dynamic_x_disable = true;
  double dynamic_y = 0;
  bool dynamic_y_disable = true;

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Rotation about the actor position, in degrees; never mirrored.
class CScriptRotation : public IScript {
 public:
  void apply(CActor& actor) const override;

  double z = 0;
  bool z_disable = true;
  double dynamic_z = 0;  // change per frame
  bool dynamic_z_disable = true;

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// How the picture is blended: the kit's own mode number, used unchanged.
class CScriptBlend : public IScript {
 public:
  void apply(CActor& actor) const override;

  int32_t type = 0;    // kit blend mode (0: none)
  int32_t factor = 255;  // the mode's parameter, 0 to 255
  int32_t dynamic_factor = 0;  // change of the parameter per frame

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Goes on at position step of the type's motion named motion.
class CScriptTransition : public IScript {
 public:
  void apply(CActor& actor) const override;

  std::string motion;
  int32_t step = 0;  // 0: the motion's first command

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Plays a sound effect by its key in the sound-effect table.
class CScriptSE : public IScript {
 public:
  void apply(CActor& actor) const override;

  std::string name;

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Calls a member of the type's compiled script with the actor.
class CScriptXtal : public IScript {
 public:
  void apply(CActor& actor) const override;

  std::string function_name;  // empty for files stored below version 2

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};

// Ends the actor.
class CScriptExit : public IScript {
 public:
  void apply(CActor& actor) const override;

 private:
  friend class boost::serialization::access;
  // Reads the elements that the stored class version carries.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int stored);
};
