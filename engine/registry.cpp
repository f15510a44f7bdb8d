#include "engine/registry.h"

#include <boost/filesystem.hpp>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "engine/bgm.h"
#include "engine/binding.h"
#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/globals.h"
#include "engine/scene_manager.h"
#include "platform/kit.h"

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

xtal::Handle loadTexture(const std::string& file, int xnum, int ynum, int w, int h) {
  std::string path = boost::filesystem::current_path().string() + "/data/" + file;
  // The source handle is kept nowhere: the engine never releases it, and the
  // cells share its pixels until the kit shuts down.
  int source = kit::loadImage(path);
  xtal::Handle cells = xtal::newArray();
  for (int64_t y = 0; y < ynum; ++y) {
    for (int64_t x = 0; x < xnum; ++x) {
      // Corners beyond the int range lie outside any image.
      int64_t left = x * w, top = y * h;
      bool representable = left >= std::numeric_limits<int>::min() && left <= std::numeric_limits<int>::max() &&
                           top >= std::numeric_limits<int>::min() && top <= std::numeric_limits<int>::max();
      int cell = representable ? kit::cutImage(int(left), int(top), w, h, source) : -1;
      xtal::arrayPushBack(cells, xtal::Value::integer(cell));
    }
  }
  return cells;
}
