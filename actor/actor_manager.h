// CActorManager: owns every live actor. It creates actors from their type and
// a starting motion in blocks of its pool, runs them once per frame (the
// scene manager's actor-update slot), draws them in priority order (the
// actor-drawing slot), lists them for scripts, answers hit tests and clears
// them all on init.
//
// The list of live actors is intrusive (linked through each actor's own
// hook, so linking allocates nothing) and keeps its count in constant time.
// Its order is the order of updates, hit tests and listings; a sorting draw
// rearranges it.
//
// init during the update pass (from an actor's "passive", a reaction or a
// function a motion calls): every actor is unlinked and destroyed at once,
// except the one whose update is running, which is only marked detached;
// its update stops at its next step, the pass ends without touching any
// other actor, and only then is that actor destroyed and its pool freed.
//
// Main thread only; nothing is locked.
#pragma once

#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "actor/actor.h"
#include "actor/actor_pool.h"
#include "platform/xtal/xtal.h"

class CActorManager {
 public:
  using actorList = boost::intrusive::list<CActor, boost::intrusive::constant_time_size<true>>;

  // An empty list and a fresh pool.
  CActorManager();
  // Destroys every actor (as init does), then the pool.
  ~CActorManager();
  CActorManager(const CActorManager&) = delete;
  CActorManager& operator=(const CActorManager&) = delete;

  // The one manager, made on first use.
  static CActorManager& instance();

  // Creates an actor of the named type running the named motion at the given
  // priority and appends it to the list; its position is (0, 0). When the
  // library has no such type, the type no such motion, or no memory is left,
  // answers null with the reason in *error and creates nothing.
  CActor* add(std::string_view type, std::string_view motion, int32_t priority, std::string* error);

  // The update pass: every actor in list order (actors appended meanwhile
  // included), sleeping ones only counted down; exited ones removed.
  void update();
  // The draw pass: optionally sorted by priority (descending, stable), then
  // from the first actor not above upper while priorities are at least lower.
  void render(bool sort, int32_t upper, int32_t lower);
  // Destroys every actor and starts a new pool.
  void init();
  // A new Array of every live actor, in list order.
  xtal::Handle GetAllActor();

  // The hit tests of asking's box index (which must be an active box, 0 to
  // 20) against the box of its target group of every other actor: an Array
  // of the actors, or of HitResult objects with the overlap's centre.
  xtal::Handle getHitActor(CActor& asking, int32_t index);
  xtal::Handle getHitResult(CActor& asking, int32_t index);

  const actorList& list() const { return actors; }
  const actorPool& currentPool() const { return *pool; }

  static void bind(xtal::Value cls);

 private:
  template <class Found>
  void forEachHit(CActor& asking, int32_t index, Found found);
  // Destroys every actor of the list, as init and the destructor do.
  void destroyAll();

  std::unique_ptr<actorPool> pool;
  actorList actors;
  // The actor whose update runs now, and the pool its block came from when
  // an init during that update replaced it.
  CActor* current_ = nullptr;
  std::unique_ptr<actorPool> retiredPool_;
  // False while the list is known to be in descending priority order (a
  // stable sort would then leave it as it is).
  bool maybeUnsorted_ = false;
};

// The C++ getter, named after the script function that returns the manager.
CActorManager& getActorManager();

template <>
xtal::ClassSymbol& classSymbol<CActorManager>();

// The script global getActorManager: the manager, as a non-owning reference.
xtal::Value getActorManagerEntry(xtal::NativeCall& call);
