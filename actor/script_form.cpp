// The type-erased shapes of the command classes, for the form check.
#include "actor/script_form.h"

#include <array>
#include <iterator>
#include <type_traits>

namespace script_form {
namespace {

// CScriptExit counts 1, for the placeholder entry that its at() never includes.
template <class C>
constexpr std::size_t fieldCount() {
  if constexpr (std::is_pointer_v<decltype(layout<C>::fields)>) {
    return 0;
  } else {
    return std::size(layout<C>::fields);
  }
}

// The tables are static, so the pointers kept in shape stay valid for the whole run.
template <class C>
struct erased {
  static constexpr std::size_t count = fieldCount<C>();
  static constexpr std::array<const char*, count> names = [] {
    std::array<const char*, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = layout<C>::fields[i].name;
    return out;
  }();
  static constexpr std::array<valueKind, count> kinds = [] {
    std::array<valueKind, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = layout<C>::fields[i].kind();
    return out;
  }();
  // No field count goes along: the result of at() bounds the index, so version 1 of CScriptMove
  // uses 8 of its 12 entries.
  static constexpr commandShape shape{layout<C>::key, &layout<C>::at, names.data(), kinds.data()};
};

}  // namespace

// Compares whole keys, case included, and returns null when none of the ten matches.
const commandShape* shapeOf(std::string_view key) {
  const commandShape* found = nullptr;
  forEachCommand([&]<class C>() {
    if (key == erased<C>::shape.key) found = &erased<C>::shape;
  });
  return found;
}

}  // namespace script_form
