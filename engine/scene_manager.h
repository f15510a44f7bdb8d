// CSceneManager: the current scene and the per-frame work of the game.
//
// A scene is a script file, "data/scene/<name>.xtal"; the code object that
// running it leaves is the scene. Every frame the main loop calls update(),
// which fires one signal: the layer slots first, in ascending layer order
// (the slots that scripts add: actor update, actor drawing, map drawing), then
// the one-shot notifications that network threads connect, in the order they
// were connected; then the scene's "passive" runs.
//
// Threads: everything here runs on the main thread, except connecting one-shot
// notifications (signal().connect_extended(slot, at_back)), which the network
// link does from its own threads. The signal's own mutex serialises
// connecting, disconnecting and taking the slot list for a firing. The slot
// table has no lock: only the main thread touches it.
#pragma once

#include <boost/signals2.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/xtal/xtal.h"

// How many scene changes may run inside one another (a scene's "init"
// changing the scene, whose "init" changes it again, ...).
inline constexpr int kMaxNestedSceneChanges = 32;

class CSceneManager {
 public:
  // Layer slots take no arguments; one-shot notifications are extended slots
  // that receive their own connection, so they can disconnect themselves.
  using signalType = boost::signals2::signal<void(), boost::signals2::optional_last_value<void>, int>;

  CSceneManager() = default;
  ~CSceneManager();
  CSceneManager(const CSceneManager&) = delete;
  CSceneManager& operator=(const CSceneManager&) = delete;

  // Once per frame: fire the signal, call the scene's "passive", then the
  // pending-error report.
  void update();

  // Release the scene, the host's last code, collect everything, run
  // "data/scene/<name>.xtal", call its "init", then the pending-error report.
  // A change made inside another (from a scene's "init" or top level) wins:
  // when the file's top level changed the scene, its scene stands and this
  // change calls no "init". At most kMaxNestedSceneChanges changes run
  // inside one another; one more raises a script error and changes nothing.
  void changeScene(const std::string& name);

  // The three layer-slot kinds call the slot operations of extension()
  // (engine/extension.h), read when the slot is added; a kind whose operation
  // is null adds a slot that does nothing.
  void addSlotActorUpdate(int layer);
  void addSlotActorRender(int layer, bool sort, int upper, int lower);
  void addSlotMapRender(int layer, int layerBegin, int layerEnd);
  void removeSlot(int layer);
  void clearSlot();

  // Adds (or replaces) the slot of `layer` with any call: the three kinds
  // above go through here.
  template <class F>
  void addLayerSlot(int layer, F&& call) {
    removeSlot(layer);
    slotTable_.emplace(layer, signal_.connect(layer, std::forward<F>(call), boost::signals2::at_back));
  }

  // The signal, open to the network link for its one-shot notifications.
  signalType& signal() { return signal_; }

  // The current scene: null before the first changeScene and after one whose
  // file was found nowhere.
  xtal::Value scene() const { return scene_.get(); }

  // Connects a one-shot notification: `work` runs once, on the main thread,
  // in the next update after every layer slot, and the slot then disconnects
  // itself. Safe from any thread. `work` must not copy or release script
  // values unless it runs on the main thread (it does, when called).
  void postOneShot(boost::function<void()> work);

  // The script class's methods, in the binder's order; in
  // engine/script_api.cpp.
  static void bind(xtal::Value classObject);

 private:
  // Calls the scene's member `name` with the manager; returns `name` when the
  // scene lacks it and the runtime's error for that is what is pending now.
  const char* callSceneMember(const xtal::Handle& scene, const char* name);
  // The start of the report of a missing member: the scene file and the member.
  std::string sceneNote(const char* member) const;

  // Member order fixes the destruction order: the slot table, then the scene
  // value, then the signal (which disconnects what is left without calling it).
  signalType signal_;
  xtal::Handle scene_{xtal::Value::null()};
  std::unordered_map<int, boost::signals2::connection> slotTable_;
  std::string sceneFile_;     // the file of the scene last entered, for reports
  int changeDepth_ = 0;       // changeScene calls running now, one inside the other
  uint64_t changeCount_ = 0;  // changeScene calls begun so far
};
