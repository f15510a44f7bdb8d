// The file form of the ten motion-script commands: each class's export key
// (the class name that a preset file gives), its current class version, its
// field elements, and which stored class versions carry which fields. The
// commands' serialize functions (preset_archive.cpp) and the form check that
// runs before them (preset_check.cpp) both read these tables, so the two
// always agree on what a command holds.
//
// Every stored version is accepted. What a version carries is always
// "script" (the IScript part, no children) followed by a leading run of the
// class's fields, or nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "actor/script.h"

namespace script_form {

// The kinds of value a field holds, in the order of field::member's types.
enum class valueKind { integer, number, flag, text };

template <class C>
struct field {
  const char* name;
  std::variant<int32_t C::*, double C::*, bool C::*, std::string C::*> member;

  constexpr valueKind kind() const { return valueKind(member.index()); }
};

// What one stored version carries: "script" and the first `fields` fields.
struct carried {
  bool script;
  std::size_t fields;
};

template <class C>
struct layout;

template <>
struct layout<CScriptImg> {
  static constexpr const char* key = "CScriptImg";
  static constexpr unsigned version = 1;
  static constexpr field<CScriptImg> fields[] = {
      {"img_key", &CScriptImg::img_key},           {"img_wait", &CScriptImg::img_wait},
      {"img_x", &CScriptImg::img_x},               {"img_y", &CScriptImg::img_y},
      {"img_offset_x", &CScriptImg::img_offset_x}, {"img_offset_y", &CScriptImg::img_offset_y}};
  static constexpr carried at(unsigned stored) { return stored == 1 ? carried{true, 6} : carried{false, 0}; }
};

template <>
struct layout<CScriptMove> {
  static constexpr const char* key = "CScriptMove";
  static constexpr unsigned version = 2;
  static constexpr field<CScriptMove> fields[] = {
      {"move_x", &CScriptMove::move_x},
      {"move_x_disable", &CScriptMove::move_x_disable},
      {"move_y", &CScriptMove::move_y},
      {"move_y_disable", &CScriptMove::move_y_disable},
      {"grav_x", &CScriptMove::grav_x},
      {"grav_x_disable", &CScriptMove::grav_x_disable},
      {"grav_y", &CScriptMove::grav_y},
      {"grav_y_disable", &CScriptMove::grav_y_disable},
      {"grav_x_limit", &CScriptMove::grav_x_limit},
      {"grav_x_limit_disable", &CScriptMove::grav_x_limit_disable},
      {"grav_y_limit", &CScriptMove::grav_y_limit},
      {"grav_y_limit_disable", &CScriptMove::grav_y_limit_disable}};
  // Version 2 added the velocity limits; any other version from 1 on has
  // the first eight fields.
  static constexpr carried at(unsigned stored) {
    return stored == 0 ? carried{false, 0} : carried{true, stored == 2 ? 12u : 8u};
  }
};

template <>
struct layout<CScriptHit> {
  static constexpr const char* key = "CScriptHit";
  static constexpr unsigned version = 2;
  static constexpr field<CScriptHit> fields[] = {
      {"disable", &CScriptHit::disable}, {"x1", &CScriptHit::x1},       {"y1", &CScriptHit::y1},
      {"x2", &CScriptHit::x2},           {"y2", &CScriptHit::y2},       {"group", &CScriptHit::group},
      {"target_group", &CScriptHit::target_group}};
  // Below version 2 a box is box 0 tested against box 1 (set by the
  // class's serialize, preset_archive.cpp).
  static constexpr carried at(unsigned stored) { return carried{true, stored >= 2 ? 7u : 5u}; }
};

template <>
struct layout<CScriptScaling> {
  static constexpr const char* key = "CScriptScaling";
  static constexpr unsigned version = 1;
  static constexpr field<CScriptScaling> fields[] = {
      {"x", &CScriptScaling::x},
      {"x_disable", &CScriptScaling::x_disable},
      {"y", &CScriptScaling::y},
      {"y_disable", &CScriptScaling::y_disable},
      {"dynamic_x", &CScriptScaling::dynamic_x},
      {"dynamic_x_disable", &CScriptScaling::dynamic_x_disable},
      {"dynamic_y", &CScriptScaling::dynamic_y},
      {"dynamic_y_disable", &CScriptScaling::dynamic_y_disable}};
  static constexpr carried at(unsigned stored) { return stored == 1 ? carried{true, 8} : carried{false, 0}; }
};

template <>
struct layout<CScriptRotation> {
  static constexpr const char* key = "CScriptRotation";
  static constexpr unsigned version = 1;
  static constexpr field<CScriptRotation> fields[] = {{"z", &CScriptRotation::z},
                                                      {"z_disable", &CScriptRotation::z_disable},
                                                      {"dynamic_z", &CScriptRotation::dynamic_z},
                                                      {"dynamic_z_disable", &CScriptRotation::dynamic_z_disable}};
  static constexpr carried at(unsigned stored) { return stored == 1 ? carried{true, 4} : carried{false, 0}; }
};

template <>
struct layout<CScriptBlend> {
  static constexpr const char* key = "CScriptBlend";
  static constexpr unsigned version = 1;
  static constexpr field<CScriptBlend> fields[] = {{"type", &CScriptBlend::type},
                                                   {"factor", &CScriptBlend::factor},
                                                   {"dynamic_factor", &CScriptBlend::dynamic_factor}};
  static constexpr carried at(unsigned stored) { return stored == 1 ? carried{true, 3} : carried{false, 0}; }
};

template <>
struct layout<CScriptTransition> {
  static constexpr const char* key = "CScriptTransition";
  static constexpr unsigned version = 1;
  static constexpr field<CScriptTransition> fields[] = {{"motion", &CScriptTransition::motion},
                                                        {"step", &CScriptTransition::step}};
  static constexpr carried at(unsigned stored) { return stored == 1 ? carried{true, 2} : carried{false, 0}; }
};

template <>
struct layout<CScriptSE> {
  static constexpr const char* key = "CScriptSE";
  static constexpr unsigned version = 0;
  static constexpr field<CScriptSE> fields[] = {{"name", &CScriptSE::name}};
  static constexpr carried at(unsigned) { return carried{true, 1}; }
};

template <>
struct layout<CScriptXtal> {
  static constexpr const char* key = "CScriptXtal";
  static constexpr unsigned version = 2;
  static constexpr field<CScriptXtal> fields[] = {{"function_name", &CScriptXtal::function_name}};
  static constexpr carried at(unsigned stored) { return carried{true, stored == 2 ? 1u : 0u}; }
};

template <>
struct layout<CScriptExit> {
  static constexpr const char* key = "CScriptExit";
  static constexpr unsigned version = 0;
  // No fields (an array cannot be empty; at() never reaches it).
  static constexpr field<CScriptExit> fields[1] = {{"", {}}};
  static constexpr carried at(unsigned) { return carried{true, 0}; }
};

// Calls f.template operator()<C>() for each of the ten classes, in the order
// of the tables above.
template <class F>
void forEachCommand(F&& f) {
  f.template operator()<CScriptImg>();
  f.template operator()<CScriptMove>();
  f.template operator()<CScriptHit>();
  f.template operator()<CScriptScaling>();
  f.template operator()<CScriptRotation>();
  f.template operator()<CScriptBlend>();
  f.template operator()<CScriptTransition>();
  f.template operator()<CScriptSE>();
  f.template operator()<CScriptXtal>();
  f.template operator()<CScriptExit>();
}

}  // namespace script_form
