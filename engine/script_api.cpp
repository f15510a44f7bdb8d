// Everything the game scripts see of the engine, in one place: each engine
// class's script name and methods (its bind function), the global functions,
// and the registry table that puts them, together with the rows the upper
// subsystems fill through extension(), into the runtime in their fixed order.
// The binding conventions themselves are in engine/binding.h.
#include "engine/script_api.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/bgm.h"
#include "engine/binding.h"
#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/input.h"
#include "engine/load_texture.h"
#include "engine/random.h"
#include "engine/scene_manager.h"

// ---- class symbols of the engine's own classes -----------------------------

// Each class is tied to its script name and its bind function here; the
// runtime runs the bind function when the class object is first requested.
#define BRISEN_CLASS_SYMBOL(T)                           \
  template <>                                            \
  xtal::ClassSymbol& classSymbol<T>() {                  \
    static xtal::ClassSymbol symbol{#T, &T::bind};       \
    return symbol;                                       \
  }
BRISEN_CLASS_SYMBOL(CCamera)
BRISEN_CLASS_SYMBOL(CBGM)
BRISEN_CLASS_SYMBOL(CSceneManager)
BRISEN_CLASS_SYMBOL(CInput)
BRISEN_CLASS_SYMBOL(CRandom)
#undef BRISEN_CLASS_SYMBOL

// ---- the classes' methods ---------------------------------------------------

void CSceneManager::bind(xtal::Value cls) {
  binding::method<&CSceneManager::changeScene>(cls, "changeScene");
  binding::method<&CSceneManager::addSlotActorUpdate>(cls, "addSlotActorUpdate");
  binding::method<&CSceneManager::addSlotActorRender>(cls, "addSlotActorRender");
  xtal::Value mapRender = binding::method<&CSceneManager::addSlotMapRender>(cls, "addSlotMapRender");
  binding::named(mapRender, "layer_begin", xtal::Value::integer(0));
  binding::named(mapRender, "layer_end", xtal::Value::integer(1000));
  binding::method<&CSceneManager::removeSlot>(cls, "removeSlot");
  binding::method<&CSceneManager::clearSlot>(cls, "clearSlot");
}

// Script numbers are 32-bit floats: setters widen them to double, getters
// narrow the double back (engine/binding.h).
void CCamera::bind(xtal::Value cls) {
  binding::method<&CCamera::setScreenSize>(cls, "setScreenSize");
  binding::method<&CCamera::setPos>(cls, "setPos");
  binding::method<&CCamera::getX>(cls, "getX");
  binding::method<&CCamera::getY>(cls, "getY");
  binding::method<&CCamera::setProportion>(cls, "setProportion");
  binding::method<&CCamera::getProportion>(cls, "getProportion");
}

void CInput::bind(xtal::Value cls) {
  const xtal::Value single = binding::method<&CInput::getInputSingle>(cls, "getInputSingle");
  binding::named(single, "pad_only", xtal::Value::boolean(false));
  binding::method<&CInput::setKeyConfig>(cls, "setKeyConfig");
}

void CBGM::bind(xtal::Value cls) {
  binding::method<&CBGM::play>(cls, "play");
  binding::method<&CBGM::stop>(cls, "stop");
  binding::method<&CBGM::setVolume>(cls, "setVolume");
}

void CRandom::bind(xtal::Value cls) {
  binding::method<&CRandom::SetSeed>(cls, "SetSeed");
  binding::method<&CRandom::Get>(cls, "Get");
}

namespace {

// ---- global functions ------------------------------------------------------

template <class T, T& (*Getter)()>
xtal::Value getterEntry(xtal::NativeCall&) {
  return binding::reference(&Getter());
}

xtal::Value exitEntry(xtal::NativeCall&) { std::exit(0); }

// More cells than any image can hold cells of one pixel: a request this large
// is a script error, not an attempt to build an array that exhausts memory.
constexpr int64_t kMaxTextureCells = int64_t(1) << 24;

xtal::Value loadTextureEntry(xtal::NativeCall& call) {
  int64_t columns = std::max(0, call.arg(1).asInt()), rows = std::max(0, call.arg(2).asInt());
  if (columns * rows > kMaxTextureCells) {
    xtal::raise(xtal::str("loadTexture: xnum * ynum is " + std::to_string(columns * rows) + ", more than " +
                          std::to_string(kMaxTextureCells) + " cells"));
    return xtal::Value::undefined();
  }
  xtal::Handle cells = loadTexture(std::string(xtal::stringView(call.arg(0))), call.arg(1).asInt(),
                                   call.arg(2).asInt(), call.arg(3).asInt(), call.arg(4).asInt());
  return cells.get();
}

// ---- the table -------------------------------------------------------------

// A class row names a class symbol, a function row a native function; a row
// whose symbol or entry is null is not registered.
struct row {
  row(const char* n, xtal::ClassSymbol* s) : name(n), isClass(true), symbol(s) {}
  row(const char* n, xtal::MethodRecord r) : name(n), isClass(false), record(std::move(r)) {}
  const char* name;
  bool isClass;
  xtal::ClassSymbol* symbol = nullptr;
  xtal::MethodRecord record{};
};

xtal::MethodRecord functionRecord(xtal::NativeEntry entry, std::initializer_list<xtal::ParamClass> params = {}) {
  xtal::MethodRecord record;
  record.entry = entry;
  record.classes.push_back(xtal::ParamClass(xtal::ParamClass::Any));
  record.classes.insert(record.classes.end(), params.begin(), params.end());
  record.paramCount = int(params.size());
  return record;
}

constexpr int kRegistryRows = 23;

// Every name scripts find in lib, in registration order. The rows of the
// subsystems above the engine read what extension() holds when the table is
// made (at registration, after the executable's entry filled it).
std::array<row, kRegistryRows> table() {
  const engineExtension& ext = extension();
  return {{
      {"CActor", ext.actorClass},
      {"HitResult", ext.hitResultClass},
      {"CCamera", &classSymbol<CCamera>()},
      {"getCamera", functionRecord(&getterEntry<CCamera, getCamera>)},
      {"CMap", ext.mapClass},
      {"CMapManager", ext.mapManagerClass},
      {"getMapManager", functionRecord(ext.getMapManager)},
      {"CActorLibrary", ext.actorLibraryClass},
      {"getActorLibrary", functionRecord(ext.getActorLibrary)},
      {"CActorManager", ext.actorManagerClass},
      {"getActorManager", functionRecord(ext.getActorManager)},
      {"CBGM", &classSymbol<CBGM>()},
      {"getBGMManager", functionRecord(&getterEntry<CBGM, getBGMManager>)},
      {"CSceneManager", &classSymbol<CSceneManager>()},
      {"getSceneManager", functionRecord(&getterEntry<CSceneManager, getSceneManager>)},
      {"CP2P", ext.networkClass},
      {"getNetworkManager", functionRecord(ext.getNetworkManager)},
      {"CInput", &classSymbol<CInput>()},
      {"getInputManager", functionRecord(&getterEntry<CInput, getInputManager>)},
      {"CRandom", &classSymbol<CRandom>()},
      {"getRandomUtil", functionRecord(&getterEntry<CRandom, getRandomUtil>)},
      {"exit", functionRecord(&exitEntry)},
      {"loadTexture", functionRecord(&loadTextureEntry, {xtal::ParamClass::String, xtal::ParamClass::Int,
                                                         xtal::ParamClass::Int, xtal::ParamClass::Int,
                                                         xtal::ParamClass::Int})},
  }};
}

}  // namespace

void registerScriptClasses() {
  for (const row& r : table()) {
    xtal::Value value;
    if (r.isClass) {
      if (!r.symbol) continue;
      value = xtal::classOf(*r.symbol);
      xtal::defineMember(xtal::lib(), r.name, value);
    } else {
      if (!r.record.entry) continue;
      value = xtal::defineNative(xtal::lib(), r.name, r.record);
    }
    // Scripts call the engine's functions and name its classes unqualified
    // (getSceneManager(), not lib::getSceneManager()); our runtime resolves
    // plain names through builtin, not lib, so each entry is also made
    // visible there.
    xtal::defineMember(xtal::builtin(), r.name, value);
  }
}

