// The script class CActorManager (init, add, GetAllActor) and the global
// getActorManager. The receiver is the one manager, as a non-owning
// reference.
#include <string>

#include "actor/actor_manager.h"
#include "actor/native_method.h"
#include "engine/binding.h"

template <>
xtal::ClassSymbol& classSymbol<CActorManager>() {
  static xtal::ClassSymbol symbol{"CActorManager", &CActorManager::bind};
  return symbol;
}

namespace {

CActorManager* receiver(xtal::NativeCall& call) {
  return static_cast<CActorManager*>(xtal::nativePointer(call.self, &classSymbol<CActorManager>()));
}

xtal::Value initEntry(xtal::NativeCall& call) {
  if (CActorManager* self = receiver(call)) self->init();
  return xtal::Value::undefined();
}

// add(type, motion, priority): the new actor; an unknown type or motion
// raises a script error and creates nothing.
xtal::Value addEntry(xtal::NativeCall& call) {
  CActorManager* self = receiver(call);
  if (!self) return xtal::Value::undefined();
  std::string error;
  CActor* actor = self->add(xtal::stringView(call.arg(0)), xtal::stringView(call.arg(1)), call.arg(2).asInt(), &error);
  if (!actor) {
    raiseScriptError("CActorManager.add: " + error);
    return xtal::Value::undefined();
  }
  return actor->scriptValue();
}

xtal::Value getAllActorEntry(xtal::NativeCall& call) {
  CActorManager* self = receiver(call);
  if (!self) return xtal::Value::undefined();
  const xtal::Handle all = self->GetAllActor();
  return all.get();
}

}  // namespace

void CActorManager::bind(xtal::Value cls) {
  xtal::ClassSymbol& self = classSymbol<CActorManager>();
  defineNativeMethod(cls, self, "init", &initEntry, {});
  defineNativeMethod(cls, self, "add", &addEntry,
                     {xtal::ParamClass::String, xtal::ParamClass::String, xtal::ParamClass::Int});
  defineNativeMethod(cls, self, "GetAllActor", &getAllActorEntry, {});
}

xtal::Value getActorManagerEntry(xtal::NativeCall&) { return binding::reference(&getActorManager()); }
