// The one place where the subsystems linked above the engine library (actors,
// maps, the network link) plug into it.
//
// The engine never includes anything from actor/, map/ or net/. Instead it
// reads one engineExtension, filled before runEngine: each upper subsystem
// offers a single function that fills its own fields (plugInActors,
// plugInMaps, plugInNetwork, declared in each subsystem's plug_in.h), and the
// executable's entry calls all of them. Tests fill the fields they need.
//
// Every field may stay null: a null start-up step is skipped, a null slot
// operation adds a slot that does nothing, a null registry row is not
// registered (a script naming it gets the runtime's not-defined error), a
// null key link means no peer, and a null current map means actors move
// freely.
#pragma once

#include <boost/optional.hpp>
#include <cstdint>

#include "platform/xtal/xtal.h"

// The network link as the input update sees it. Each operation is one locked
// step on the link's side; the input update never holds the lock across a
// sleep or message processing, because it only calls these one at a time.
class IKeyLink {
 public:
  virtual ~IKeyLink() = default;

  // The link exchanges input words with a peer.
  virtual bool keySync() = 0;
  // The local player's index in the linked game, -1 when there is no peer.
  virtual int32_t playerIndex() = 0;
  // When keySync is true and playerIndex is not -1: store word as `local` of
  // the frame slot three frames ahead, send it to the peer for that slot and
  // answer true. Otherwise do nothing and answer false, so the caller reads
  // local input for this frame.
  virtual bool sendKey(uint32_t word) = 0;
  // When both words of the current frame slot are there: fill local and
  // remote, advance the slot and answer true.
  virtual bool getKey(uint32_t& local, uint32_t& remote) = 0;
};

// A loaded map's collision queries, as actor movement asks them. A box is
// left, bottom, right, top; the flag says the sweep runs towards smaller
// coordinates. Each answers the coordinate of the first record met, or none.
class ICollisionMap {
 public:
  virtual ~ICollisionMap() = default;
  virtual boost::optional<double> hitWall(bool towardsLess, double left, double bottom, double right,
                                          double top) const = 0;
  virtual boost::optional<double> hitFloor(bool towardsLess, double left, double bottom, double right, double top,
                                           double probeX) const = 0;
};

struct engineExtension {
  // ---- start-up steps -------------------------------------------------------
  // Right after registration, before the platform starts: make the actor
  // library exist.
  void (*createActorLibrary)() = nullptr;
  // After "data/system/global.xtal", before the scene "start": every actor
  // type, then their textures, then the sound effects.
  void (*loadActorTypes)() = nullptr;

  // ---- the scene manager's layer slots --------------------------------------
  // Runs when an actor slot is added (the actor manager is made on first use).
  void (*prepareActorManager)() = nullptr;
  void (*actorUpdate)() = nullptr;
  void (*actorRender)(bool sort, int upper, int lower) = nullptr;
  void (*mapRender)(int layerBegin, int layerEnd) = nullptr;

  // ---- script registry rows (registered at their fixed place in the table) --
  xtal::ClassSymbol* actorClass = nullptr;         // "CActor"
  xtal::ClassSymbol* hitResultClass = nullptr;     // "HitResult"
  xtal::ClassSymbol* mapClass = nullptr;           // "CMap"
  xtal::ClassSymbol* mapManagerClass = nullptr;    // "CMapManager"
  xtal::NativeEntry getMapManager = nullptr;       // "getMapManager"
  xtal::ClassSymbol* actorLibraryClass = nullptr;  // "CActorLibrary"
  xtal::NativeEntry getActorLibrary = nullptr;     // "getActorLibrary"
  xtal::ClassSymbol* actorManagerClass = nullptr;  // "CActorManager"
  xtal::NativeEntry getActorManager = nullptr;     // "getActorManager"
  xtal::ClassSymbol* networkClass = nullptr;       // "CP2P"
  xtal::NativeEntry getNetworkManager = nullptr;   // "getNetworkManager"

  // ---- the network link -----------------------------------------------------
  // The link, created by its first call (so its threads run from the first
  // frame's input update at the latest).
  IKeyLink* (*keyLink)() = nullptr;

  // ---- between actors and maps ----------------------------------------------
  // The current map's collision queries, null when no map is set. The map
  // subsystem fills it; actor movement reads it.
  const ICollisionMap* (*currentMap)() = nullptr;
};

// The process's one extension, filled before runEngine.
engineExtension& extension();
