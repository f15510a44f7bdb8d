// preset_writer: writes actor preset archives with the serialization
// library's own XML writer, from classes that mirror the preset file form
// (an abstract command base, the ten exported command classes, a standard
// map of motions). The engine only reads presets; this tool makes files that
// its reader is checked against, and the benchmark's game folders.
//
//   preset_writer fixtures DIR       the fixture archives (see writeFixtures)
//   preset_writer game DIR TYPES MOTIONS
//                                    DIR/data/actor/typeN/code/preset.act for
//                                    TYPES types of MOTIONS motions each
//
// The mirror classes are not the engine's: a process holds one class per
// export key for reading, and this one only writes.
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using boost::serialization::base_object;
using boost::serialization::make_nvp;

#define FIELD(name) ar& make_nvp(#name, name)
#define BASE(Base) ar& make_nvp("script", base_object<Base>(*this))

// ---- the current form: an abstract base and the ten commands ---------------

struct IScript {
  virtual ~IScript() = default;
  virtual void apply() = 0;
  template <class A>
  void serialize(A&, unsigned) {}
};

struct CScriptImg : IScript {
  void apply() override {}
  std::string img_key;
  int img_wait = 0, img_x = 0, img_y = 0, img_offset_x = 0, img_offset_y = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(img_key); FIELD(img_wait); FIELD(img_x); FIELD(img_y); FIELD(img_offset_x); FIELD(img_offset_y);
  }
};

struct CScriptMove : IScript {
  void apply() override {}
  double move_x = 0, move_y = 0, grav_x = 0, grav_y = 0, grav_x_limit = 0, grav_y_limit = 0;
  bool move_x_disable = false, move_y_disable = false, grav_x_disable = false, grav_y_disable = false,
       grav_x_limit_disable = false, grav_y_limit_disable = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(move_x); FIELD(move_x_disable); FIELD(move_y); FIELD(move_y_disable);
    FIELD(grav_x); FIELD(grav_x_disable); FIELD(grav_y); FIELD(grav_y_disable);
    FIELD(grav_x_limit); FIELD(grav_x_limit_disable); FIELD(grav_y_limit); FIELD(grav_y_limit_disable);
  }
};

struct CScriptHit : IScript {
  void apply() override {}
  bool disable = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0, group = 0, target_group = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(disable); FIELD(x1); FIELD(y1); FIELD(x2); FIELD(y2); FIELD(group); FIELD(target_group);
  }
};

struct CScriptScaling : IScript {
  void apply() override {}
  double x = 1, y = 1, dynamic_x = 0, dynamic_y = 0;
  bool x_disable = false, y_disable = false, dynamic_x_disable = false, dynamic_y_disable = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(x); FIELD(x_disable); FIELD(y); FIELD(y_disable);
    FIELD(dynamic_x); FIELD(dynamic_x_disable); FIELD(dynamic_y); FIELD(dynamic_y_disable);
  }
};

struct CScriptRotation : IScript {
  void apply() override {}
  double z = 0, dynamic_z = 0;
  bool z_disable = false, dynamic_z_disable = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(z); FIELD(z_disable); FIELD(dynamic_z); FIELD(dynamic_z_disable);
  }
};

struct CScriptBlend : IScript {
  void apply() override {}
  int type = 0, factor = 0, dynamic_factor = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(type); FIELD(factor); FIELD(dynamic_factor);
  }
};

struct CScriptTransition : IScript {
  void apply() override {}
  std::string motion;
  int step = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(motion); FIELD(step);
  }
};

struct CScriptSE : IScript {
  void apply() override {}
  std::string name;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(name);
  }
};

struct CScriptXtal : IScript {
  void apply() override {}
  std::string function_name;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
    FIELD(function_name);
  }
};

struct CScriptExit : IScript {
  void apply() override {}
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
  }
};

using motion = std::vector<std::shared_ptr<IScript>>;

struct actorPreset {
  std::map<std::string, motion> motion_map;
  double tex_scale = 1;
  std::vector<std::string> texture_list;
  bool xtal_passive = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    FIELD(motion_map); FIELD(tex_scale); FIELD(texture_list); FIELD(xtal_passive);
  }
};

BOOST_CLASS_VERSION(actorPreset, 2)
BOOST_CLASS_VERSION(CScriptImg, 1)
BOOST_CLASS_VERSION(CScriptMove, 2)
BOOST_CLASS_VERSION(CScriptHit, 2)
BOOST_CLASS_VERSION(CScriptScaling, 1)
BOOST_CLASS_VERSION(CScriptRotation, 1)
BOOST_CLASS_VERSION(CScriptBlend, 1)
BOOST_CLASS_VERSION(CScriptTransition, 1)
BOOST_CLASS_VERSION(CScriptSE, 0)
BOOST_CLASS_VERSION(CScriptXtal, 2)
BOOST_CLASS_VERSION(CScriptExit, 0)
BOOST_CLASS_EXPORT(CScriptImg)
BOOST_CLASS_EXPORT(CScriptMove)
BOOST_CLASS_EXPORT(CScriptHit)
BOOST_CLASS_EXPORT(CScriptScaling)
BOOST_CLASS_EXPORT(CScriptRotation)
BOOST_CLASS_EXPORT(CScriptBlend)
BOOST_CLASS_EXPORT(CScriptTransition)
BOOST_CLASS_EXPORT(CScriptSE)
BOOST_CLASS_EXPORT(CScriptXtal)
BOOST_CLASS_EXPORT(CScriptExit)

// ---- the other form: the same commands over a concrete base ----------------
// Its base is tracked, and the pointer to it takes a class number of its own;
// the engine must refuse such a file.

namespace concrete {
struct IScript {
  virtual ~IScript() = default;
  virtual void apply() {}
  template <class A>
  void serialize(A&, unsigned) {}
};
struct CScriptExit : IScript {
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(IScript);
  }
};
struct actorPreset {
  std::map<std::string, std::vector<std::shared_ptr<IScript>>> motion_map;
  double tex_scale = 1;
  std::vector<std::string> texture_list;
  bool xtal_passive = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    FIELD(motion_map); FIELD(tex_scale); FIELD(texture_list); FIELD(xtal_passive);
  }
};
}  // namespace concrete
BOOST_CLASS_VERSION(concrete::actorPreset, 2)
BOOST_CLASS_EXPORT_GUID(concrete::CScriptExit, "CScriptExit")

// ---- older class versions, each its own class under the same export key ---

namespace old {
struct CScriptHit : ::IScript {  // version 1: no group, no target group
  void apply() override {}
  bool disable = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(::IScript);
    FIELD(disable); FIELD(x1); FIELD(y1); FIELD(x2); FIELD(y2);
  }
};
struct CScriptMove : ::IScript {  // version 1: no velocity limits
  void apply() override {}
  double move_x = 0, move_y = 0, grav_x = 0, grav_y = 0;
  bool move_x_disable = false, move_y_disable = false, grav_x_disable = false, grav_y_disable = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(::IScript);
    FIELD(move_x); FIELD(move_x_disable); FIELD(move_y); FIELD(move_y_disable);
    FIELD(grav_x); FIELD(grav_x_disable); FIELD(grav_y); FIELD(grav_y_disable);
  }
};
struct CScriptXtal : ::IScript {  // version 1: no function name
  void apply() override {}
  template <class A>
  void serialize(A& ar, unsigned) {
    BASE(::IScript);
  }
};
struct actorPreset {  // version 1: no passive flag
  std::map<std::string, motion> motion_map;
  double tex_scale = 1;
  std::vector<std::string> texture_list;
  template <class A>
  void serialize(A& ar, unsigned) {
    FIELD(motion_map); FIELD(tex_scale); FIELD(texture_list);
  }
};
}  // namespace old
BOOST_CLASS_VERSION(old::CScriptHit, 1)
BOOST_CLASS_VERSION(old::CScriptMove, 1)
BOOST_CLASS_VERSION(old::CScriptXtal, 1)
BOOST_CLASS_VERSION(old::actorPreset, 1)
BOOST_CLASS_EXPORT_GUID(old::CScriptHit, "CScriptHit")
BOOST_CLASS_EXPORT_GUID(old::CScriptMove, "CScriptMove")
BOOST_CLASS_EXPORT_GUID(old::CScriptXtal, "CScriptXtal")

// ---- a motion map without class information of its own ----------------------
// A map type of the object-only level writes the same items with no class
// attributes on "motion_map"; it takes a class number all the same, unless it
// is never tracked.

namespace plain {
template <bool numbered>
struct motionMap {
  std::map<std::string, motion> motions;
  template <class A>
  void serialize(A& ar, unsigned) {
    const boost::serialization::collection_size_type count(motions.size());
    ar << BOOST_SERIALIZATION_NVP(count);
    const boost::serialization::item_version_type item_version(0);
    ar << BOOST_SERIALIZATION_NVP(item_version);
    for (const auto& entry : motions) {
      const std::pair<const std::string, motion>& item = entry;
      ar << BOOST_SERIALIZATION_NVP(item);
    }
  }
};
template <bool numbered>
struct actorPreset {
  motionMap<numbered> motion_map;
  double tex_scale = 1;
  std::vector<std::string> texture_list;
  bool xtal_passive = false;
  template <class A>
  void serialize(A& ar, unsigned) {
    FIELD(motion_map); FIELD(tex_scale); FIELD(texture_list); FIELD(xtal_passive);
  }
};
}  // namespace plain
BOOST_CLASS_VERSION(plain::actorPreset<true>, 2)
BOOST_CLASS_VERSION(plain::actorPreset<false>, 2)
BOOST_CLASS_IMPLEMENTATION(plain::motionMap<true>, boost::serialization::object_serializable)
BOOST_CLASS_IMPLEMENTATION(plain::motionMap<false>, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(plain::motionMap<false>, boost::serialization::track_never)

// ---- writing -------------------------------------------------------------------

template <class Preset>
void write(const std::filesystem::path& path, const Preset& preset) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  boost::archive::xml_oarchive ar(out);
  ar << make_nvp("Preset", preset);
}

template <class T>
std::shared_ptr<T> made(auto&&... set) {
  auto command = std::make_shared<T>();
  (set(*command), ...);
  return command;
}

// "初期化" in Shift-JIS: the motion an actor starts in.
const std::string kSpawn = "\x8f\x89\x8a\xfa\x89\xbb";
// "歩く" and "立ち.png".
const std::string kWalk = "\x95\xe0\x82\xad";
const std::string kStandTexture = "\x97\xa7\x82\xbf.png";

void writeFixtures(const std::filesystem::path& dir) {
  // Every class at its current version; one image command shared by two
  // motions and twice within one; a null pointer; Shift-JIS names.
  actorPreset preset;
  auto stand = made<CScriptImg>([](CScriptImg& c) {
    c.img_key = kStandTexture; c.img_wait = 4; c.img_x = -3; c.img_y = 2; c.img_offset_x = 16; c.img_offset_y = 48;
  });
  preset.motion_map[kSpawn] = {
      stand,
      made<CScriptMove>([](CScriptMove& c) {
        c.move_x = 1.5; c.move_y = -2; c.move_y_disable = true; c.grav_x = 0.25; c.grav_x_disable = true;
        c.grav_y = 0.5; c.grav_x_limit = -4; c.grav_x_limit_disable = true; c.grav_y_limit = 8;
      }),
      made<CScriptHit>([](CScriptHit& c) {
        c.x1 = -4; c.y1 = -30; c.x2 = 10; c.y2 = 0; c.group = 3; c.target_group = 7;
      }),
      made<CScriptScaling>([](CScriptScaling& c) {
        c.x = 2; c.y = 0.5; c.y_disable = true; c.dynamic_x = 0.125; c.dynamic_y_disable = true;
      }),
      made<CScriptRotation>([](CScriptRotation& c) { c.z = 90; c.dynamic_z = -1.5; c.dynamic_z_disable = true; }),
      made<CScriptBlend>([](CScriptBlend& c) { c.type = 11; c.factor = 128; c.dynamic_factor = -2; }),
      made<CScriptSE>([](CScriptSE& c) { c.name = "jump <&> \"one\""; }),
      made<CScriptXtal>([](CScriptXtal& c) { c.function_name = "onSpawn"; }),
      nullptr,
      stand,
      made<CScriptTransition>([](CScriptTransition& c) { c.motion = kWalk; c.step = 1; }),
  };
  preset.motion_map[kWalk] = {stand, made<CScriptExit>()};
  preset.tex_scale = 1.5;
  preset.texture_list = {kStandTexture, "walk.png"};
  preset.xtal_passive = true;
  write(dir / "written_current.act", preset);

  // No motions and no textures: the collections' classes are never met.
  write(dir / "written_empty.act", actorPreset{});

  old::actorPreset older;
  auto oldHit = std::make_shared<old::CScriptHit>();
  oldHit->x1 = -6; oldHit->y1 = -20; oldHit->x2 = 6; oldHit->y2 = -1;
  auto oldMove = std::make_shared<old::CScriptMove>();
  oldMove->move_x = 3; oldMove->grav_y = 0.75; oldMove->grav_x_disable = true;
  older.motion_map[kSpawn] = {oldHit, oldMove, std::make_shared<old::CScriptXtal>(), oldHit};
  older.tex_scale = 0.5;
  write(dir / "written_old_versions.act", older);

  plain::actorPreset<true> flat;
  flat.motion_map.motions[kSpawn] = {stand, made<CScriptExit>()};
  flat.motion_map.motions["idle"] = {stand};
  flat.texture_list = {"a.png"};
  write(dir / "written_plain_map.act", flat);
  plain::actorPreset<false> untracked;
  untracked.motion_map.motions = flat.motion_map.motions;
  untracked.texture_list = flat.texture_list;
  write(dir / "written_plain_untracked_map.act", untracked);

  concrete::actorPreset other;
  other.motion_map["exit"] = {std::make_shared<concrete::CScriptExit>()};
  write(dir / "written_concrete_base.act", other);
}

// A game folder for the loading benchmark: every type alike, each motion a
// realistic run of commands (a picture held, motion values, a hit box, a
// sound, a script call, then back to the first motion).
void writeGame(const std::filesystem::path& dir, int types, int motions) {
  actorPreset preset;
  for (int m = 0; m < motions; ++m) {
    motion& commands = preset.motion_map["motion" + std::to_string(m)];
    for (int frame = 0; frame < 4; ++frame)
      commands.push_back(made<CScriptImg>([&](CScriptImg& c) {
        c.img_key = "frame" + std::to_string(frame) + ".png"; c.img_wait = 3; c.img_offset_x = 16; c.img_offset_y = 32;
      }));
    commands.push_back(made<CScriptMove>([](CScriptMove& c) { c.move_x = 2; c.grav_y = 0.5; c.grav_y_limit = 8; }));
    commands.push_back(made<CScriptHit>([](CScriptHit& c) { c.x1 = -8; c.y1 = -32; c.x2 = 8; c.target_group = 1; }));
    commands.push_back(made<CScriptSE>([](CScriptSE& c) { c.name = "step"; }));
    commands.push_back(made<CScriptXtal>([](CScriptXtal& c) { c.function_name = "onStep"; }));
    commands.push_back(made<CScriptTransition>([](CScriptTransition& c) { c.motion = "motion0"; }));
  }
  preset.texture_list = {"frame0.png", "frame1.png", "frame2.png", "frame3.png"};
  for (int t = 0; t < types; ++t)
    write(dir / "data" / "actor" / ("type" + std::to_string(t)) / "code" / "preset.act", preset);
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fixtures" && argc == 3) {
    writeFixtures(argv[2]);
    return 0;
  }
  if (mode == "game" && argc == 5) {
    writeGame(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    return 0;
  }
  std::cerr << "usage: preset_writer fixtures DIR | preset_writer game DIR TYPES MOTIONS\n";
  return 2;
}
