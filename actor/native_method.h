// Defining a hand-written native method of an actor class: the receiver's
// class first, then one declared class per parameter.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/xtal/xtal.h"

inline xtal::Value defineNativeMethod(xtal::Value cls, xtal::ClassSymbol& receiver, std::string_view name,
                                      xtal::NativeEntry entry, std::initializer_list<xtal::ParamClass> params) {
  xtal::MethodRecord record;
  record.entry = entry;
  record.classes.push_back(xtal::ParamClass(receiver));
  record.classes.insert(record.classes.end(), params.begin(), params.end());
  record.paramCount = int(params.size());
  return xtal::defineNative(cls, name, record);
}
