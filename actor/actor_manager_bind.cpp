// The script class CActorManager (init, add, GetAllActor) and the global
// getActorManager. The receiver is the one manager, as a non-owning
// reference.
#include <string>

#include "actor/actor_manager.h"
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

void define(xtal::Value cls, std::string_view name, xtal::NativeEntry entry,
            std::initializer_list<xtal::ParamClass> params) {
  xtal::MethodRecord record;
  record.entry = entry;
  record.classes.push_back(xtal::ParamClass(classSymbol<CActorManager>()));
  record.classes.insert(record.classes.end(), params.begin(), params.end());
  record.paramCount = int(params.size());
  xtal::defineNative(cls, name, record);
}

}  // namespace

void CActorManager::bind(xtal::Value cls) {
  define(cls, "init", &initEntry, {});
  define(cls, "add", &addEntry, {xtal::ParamClass::String, xtal::ParamClass::String, xtal::ParamClass::Int});
  define(cls, "GetAllActor", &getAllActorEntry, {});
}

xtal::Value getActorManagerEntry(xtal::NativeCall&) { return binding::reference(&getActorManager()); }
