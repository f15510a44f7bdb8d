// CActorManager: adding, the update and draw passes, init and the listing.
#include "actor/actor_manager.h"

#include <iterator>
#include <new>

#include "actor/library.h"
#include "actor/preset.h"
#include "engine/globals.h"

CActorManager& CActorManager::instance() {
  static trackedObject<CActorManager> manager("CActorManager");
  return manager.object;
}

CActorManager& getActorManager() { return CActorManager::instance(); }

CActorManager::CActorManager() : pool(std::make_unique<actorPool>()) {}

CActorManager::~CActorManager() { destroyAll(); }

CActor* CActorManager::add(std::string_view type, std::string_view motion, int32_t priority, std::string* error) {
  CActorLibrary& library = getActorLibrary();
  const auto foundType = library.types.find(type);
  if (foundType == library.types.end()) {
    if (error) *error = "the actor library has no type \"" + std::string(type) + "\"";
    return nullptr;
  }
  const actorPreset& preset = foundType->second;
  const auto foundMotion = preset.motion_map.find(motion);
  if (foundMotion == preset.motion_map.end()) {
    if (error) *error = "the type \"" + std::string(type) + "\" has no motion \"" + std::string(motion) + "\"";
    return nullptr;
  }
  void* block = pool->take();
  if (!block) {
    if (error) *error = "no memory is left for another actor";
    return nullptr;
  }
  CActor* actor = ::new (block) CActor();
  actor->type = &preset;
  actor->type_name = &foundType->first;
  actor->motion = &foundMotion->second;
  actor->motion_name = &foundMotion->first;
  actor->step = 0;
  actor->wait = 0;
  for (hitBox& box : actor->hit_boxes) box.active = false;
  actor->priority = priority;
  // Priorities never change after add, so a sorted list stays sorted until
  // an actor of a higher priority than the last one is appended.
  if (!actors.empty() && actors.back().priority < priority) maybeUnsorted_ = true;
  actors.push_back(*actor);
  return actor;
}

namespace {

// Asks for the next actor's memory while the current one runs: each actor
// spans many cache lines, and its own script call evicts them in between.
void prefetchActor(const CActor* next) {
  const char* bytes = reinterpret_cast<const char*>(next);
  for (size_t offset = 0; offset < sizeof(CActor); offset += 64) __builtin_prefetch(bytes + offset);
}

}  // namespace

void CActorManager::update() {
  for (auto it = actors.begin(); it != actors.end();) {
    CActor& actor = *it;
    if (auto next = std::next(it); next != actors.end()) prefetchActor(&*next);
    if (actor.sleep_frames > 0) {
      --actor.sleep_frames;
      ++it;
      continue;
    }
    current_ = &actor;
    actor.update();
    current_ = nullptr;
    if (actor.detached) {
      // init ran during this update: the list is a new one, and this actor
      // is the only one of the old that is left.
      actor.~CActor();
      (retiredPool_ ? *retiredPool_ : *pool).push(&actor);
      retiredPool_.reset();
      return;
    }
    if (actor.exited) {
      it = actors.erase(it);
      actor.~CActor();
      pool->push(&actor);
    } else {
      ++it;
    }
  }
}

void CActorManager::render(bool sort, int32_t upper, int32_t lower) {
  if (sort && maybeUnsorted_) {
    actors.sort([](const CActor& a, const CActor& b) { return a.priority > b.priority; });
    maybeUnsorted_ = false;
  }
  auto it = actors.begin();
  while (it != actors.end() && it->priority > upper) ++it;
  for (; it != actors.end() && it->priority >= lower; ++it) {
    if (auto next = std::next(it); next != actors.end()) prefetchActor(&*next);
    it->render();
  }
}

void CActorManager::destroyAll() {
  while (!actors.empty()) {
    CActor& actor = actors.front();
    actors.pop_front();
    if (&actor == current_) {
      // Its update is still running: it is destroyed when that returns.
      actor.detached = true;
      continue;
    }
    actor.~CActor();
    pool->push(&actor);
  }
}

void CActorManager::init() {
  const bool runningActorWasListed = current_ && current_->is_linked();
  destroyAll();
  std::unique_ptr<actorPool> old = std::move(pool);
  pool = std::make_unique<actorPool>();
  // The pool that holds the running actor's block lives until that actor is
  // destroyed; any other old pool goes now, with every block it holds.
  if (runningActorWasListed) retiredPool_ = std::move(old);
}

xtal::Handle CActorManager::GetAllActor() {
  xtal::Handle all = xtal::newArray();
  for (CActor& actor : actors) xtal::arrayPushBack(all, actor.scriptValue());
  return all;
}
