// The binding conventions every script-visible engine class follows, as
// templates that write the trampoline of a member function:
//
// - a method is defined under the member function's own name, with the
//   declared classes taken from its C++ parameter types: int32_t -> Int,
//   double or float -> Float, bool -> Bool, std::string -> String,
//   xtal::Value -> Any (the receiver is the class itself);
// - arguments: Int as a 32-bit integer, Float widened to double, Bool by the
//   script's truth, String as its bytes, anything else as the script value;
// - results: none for void, Bool, Int, a double narrowed to Float, script
//   values (Value or Handle) as they are, an engine object reference (T& or
//   T*) as a non-owning native reference of its class;
// - optional trailing parameters are declared named right after the method
//   (named(...)).
//
// classSymbol<T>() is the process-wide class symbol of an engine class; the
// engine's script interface (engine/script_api.cpp) and each upper
// subsystem's library define the specialisations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/xtal/xtal.h"

template <class T>
xtal::ClassSymbol& classSymbol();

namespace binding {

template <class A>
struct argument;

template <>
struct argument<int32_t> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Int;
  static int32_t from(xtal::Value v) { return v.asInt(); }
};
template <>
struct argument<double> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Float;
  static double from(xtal::Value v) { return double(v.toFloat()); }
};
template <>
struct argument<float> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Float;
  static float from(xtal::Value v) { return v.toFloat(); }
};
template <>
struct argument<bool> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Bool;
  static bool from(xtal::Value v) { return v.truthy(); }
};
template <>
struct argument<std::string> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::String;
  static std::string from(xtal::Value v) { return std::string(xtal::stringView(v)); }
};
template <>
struct argument<xtal::Value> {
  static constexpr xtal::ParamClass::Kind kind = xtal::ParamClass::Any;
  static xtal::Value from(xtal::Value v) { return v; }
};

template <class A>
using bare = std::remove_cvref_t<A>;

// A non-owning reference to an engine object, cached per object so that
// handing the same object to scripts again allocates nothing. The cache keeps
// one box per object for the life of the process.
template <class T>
xtal::Value reference(T* object) {
  if (!object) return xtal::Value::null();
  static T* cachedObject = nullptr;
  static xtal::Handle* cachedRef = nullptr;
  if (cachedObject != object || !cachedRef) {
    // Engine-wide objects exist once; other objects (actors) get a new box.
    if (!cachedRef) cachedRef = new xtal::Handle();
    *cachedRef = xtal::nativeRef(object, classSymbol<T>());
    cachedObject = object;
  }
  return cachedRef->get();
}

template <class R>
xtal::Value result(R&& r) {
  using B = bare<R>;
  if constexpr (std::is_same_v<B, bool>) {
    return xtal::Value::boolean(r);
  } else if constexpr (std::is_integral_v<B>) {
    return xtal::Value::integer(int32_t(r));
  } else if constexpr (std::is_floating_point_v<B>) {
    return xtal::Value::floating(float(r));
  } else if constexpr (std::is_same_v<B, xtal::Value>) {
    return r;
  } else if constexpr (std::is_same_v<B, xtal::Handle>) {
    return r.get();
  } else if constexpr (std::is_pointer_v<B>) {
    return reference(r);
  } else if constexpr (std::is_lvalue_reference_v<R>) {
    return reference(&r);
  } else {
    static_assert(sizeof(B) == 0, "no script form for this result type");
  }
}

// What a member function's type tells the binding: its class, result and
// parameters. Const and non-const member functions share it.
template <class T, class R, class... A>
struct memberTraits {
  using object = T;
  using ret = R;
  static constexpr int arity = sizeof...(A);
  template <auto M, size_t... I>
  static xtal::Value invoke(T* self, xtal::NativeCall& call, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      (self->*M)(argument<bare<A>>::from(call.arg(int(I)))...);
      return xtal::Value::undefined();
    } else {
      return result<R>((self->*M)(argument<bare<A>>::from(call.arg(int(I)))...));
    }
  }
  static void classes(xtal::MethodRecord& record) {
    record.classes = {xtal::ParamClass(classSymbol<T>()), xtal::ParamClass(argument<bare<A>>::kind)...};
  }
};

template <auto Method>
struct methodTraits;
template <class T, class R, class... A, R (T::*M)(A...)>
struct methodTraits<M> : memberTraits<T, R, A...> {};
template <class T, class R, class... A, R (T::*M)(A...) const>
struct methodTraits<M> : memberTraits<T, R, A...> {};

template <auto Method>
xtal::Value trampoline(xtal::NativeCall& call) {
  using traits = methodTraits<Method>;
  auto* self = static_cast<typename traits::object*>(
      xtal::nativePointer(call.self, &classSymbol<typename traits::object>()));
  if (!self) return xtal::Value::undefined();  // the receiver check already raised
  return traits::template invoke<Method>(self, call, std::make_index_sequence<traits::arity>());
}

// Defines `name` on the class object `cls` as the member function Method.
// Returns the function object, for named().
template <auto Method>
xtal::Value method(xtal::Value cls, std::string_view name) {
  using traits = methodTraits<Method>;
  xtal::MethodRecord record;
  record.entry = &trampoline<Method>;
  traits::classes(record);
  record.paramCount = traits::arity;
  return xtal::defineNative(cls, name, record);
}

// Declares the next trailing parameter of `function` named, with a default.
inline void named(xtal::Value function, std::string_view name, xtal::Value defaultValue) {
  xtal::declareNamed(function, name, defaultValue);
}

}  // namespace binding
