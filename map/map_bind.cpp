// The script classes CMap (no methods: scripts can hold a map and pass it
// back) and CMapManager ("set", "get", "reset"), and the global function
// getMapManager.
//
// "set" is the one method that can fail: a map that does not load becomes a
// script error in the calling script, naming the file and the reason, and
// the previous map stays current.
#include "map/map_bind.h"

#include "engine/binding.h"
#include "map/map_manager.h"

template <>
xtal::ClassSymbol& classSymbol<CMap>() {
  static xtal::ClassSymbol symbol{"CMap", nullptr};
  return symbol;
}

template <>
xtal::ClassSymbol& classSymbol<CMapManager>() {
  static xtal::ClassSymbol symbol{"CMapManager", &CMapManager::bind};
  return symbol;
}

namespace {

xtal::Value setEntry(xtal::NativeCall& call) {
  auto* manager = static_cast<CMapManager*>(xtal::nativePointer(call.self, &classSymbol<CMapManager>()));
  if (!manager) return xtal::Value::undefined();  // the receiver check already raised
  try {
    manager->set(std::string(xtal::stringView(call.arg(0))));
  } catch (const std::exception& e) {
    xtal::raise(xtal::str(e.what()));
  }
  return xtal::Value::undefined();
}

}  // namespace

void CMapManager::bind(xtal::Value cls) {
  xtal::MethodRecord set;
  set.entry = &setEntry;
  set.classes = {xtal::ParamClass(classSymbol<CMapManager>()), xtal::ParamClass(xtal::ParamClass::String)};
  set.paramCount = 1;
  xtal::defineNative(cls, "set", set);
  binding::method<&CMapManager::get>(cls, "get");
  binding::method<&CMapManager::reset>(cls, "reset");
}

xtal::Value getMapManagerEntry(xtal::NativeCall&) { return binding::reference(&getMapManager()); }
