// The hit tests of actors and the HitResult script class.
//
// Actor A asks with its box i: every other actor B of the manager's list
// whose box g (A's box i's target group) is active and strictly overlaps A's
// box is an answer, in list order. Only A's box i and B's box g are read, so
// the test is one-sided.
#include "actor/hit_result.h"

#include "actor/actor.h"
#include "actor/actor_manager.h"
#include "actor/native_method.h"
#include "engine/geometry.h"

template <>
xtal::ClassSymbol& classSymbol<HitResult>() {
  static xtal::ClassSymbol symbol{"HitResult", &HitResult::bind};
  return symbol;
}

namespace {

struct worldBox {
  double left, top, right, bottom;
};

worldBox inWorld(const CActor& actor, const hitBox& box) {
  return {actor.x + box.x1, actor.y + box.y1, actor.x + box.x2, actor.y + box.y2};
}

void visitHitResult(void* p, xtal::Visitor visitor, void* ctx) { visitor(static_cast<HitResult*>(p)->actor, ctx); }

HitResult* receiver(xtal::NativeCall& call) {
  return static_cast<HitResult*>(xtal::nativePointer(call.self, &classSymbol<HitResult>()));
}

xtal::Value getActor(xtal::NativeCall& call) {
  HitResult* self = receiver(call);
  return self ? self->actor : xtal::Value::undefined();
}
xtal::Value setActor(xtal::NativeCall& call) {
  HitResult* self = receiver(call);
  if (!self) return xtal::Value::undefined();
  self->actor = call.arg(0);
  return self->actor;
}
template <double HitResult::*Field>
xtal::Value getCoordinate(xtal::NativeCall& call) {
  HitResult* self = receiver(call);
  return self ? binding::result(self->*Field) : xtal::Value::undefined();
}
template <double HitResult::*Field>
xtal::Value setCoordinate(xtal::NativeCall& call) {
  HitResult* self = receiver(call);
  if (!self) return xtal::Value::undefined();
  self->*Field = double(call.arg(0).toFloat());
  return binding::result(self->*Field);
}

}  // namespace

xtal::Handle HitResult::make(xtal::Value other, double centreX, double centreY) {
  return xtal::makeNative<HitResult>(classSymbol<HitResult>(), &visitHitResult, other, centreX, centreY);
}

void HitResult::bind(xtal::Value cls) {
  xtal::ClassSymbol& self = classSymbol<HitResult>();
  defineNativeMethod(cls, self, "actor", &getActor, {});
  defineNativeMethod(cls, self, "set_actor", &setActor, {xtal::ParamClass(classSymbol<CActor>())});
  defineNativeMethod(cls, self, "x", &getCoordinate<&HitResult::x>, {});
  defineNativeMethod(cls, self, "set_x", &setCoordinate<&HitResult::x>, {xtal::ParamClass::Float});
  defineNativeMethod(cls, self, "y", &getCoordinate<&HitResult::y>, {});
  defineNativeMethod(cls, self, "set_y", &setCoordinate<&HitResult::y>, {xtal::ParamClass::Float});
}

template <class Found>
void CActorManager::forEachHit(CActor& asking, int32_t index, Found found) {
  const hitBox& box = asking.hit_boxes[size_t(index)];
  const worldBox a = inWorld(asking, box);
  const size_t group = size_t(box.target_group);  // 0 to 20: the hit-box command checks it
  for (CActor& other : actors) {
    const hitBox& target = other.hit_boxes[group];
    if (&other == &asking || !target.active) continue;
    const worldBox b = inWorld(other, target);
    const rectOverlapResult overlap = rectOverlap(a.left, a.bottom, a.right, a.top, b.left, b.bottom, b.right, b.top);
    if (overlap.hit) found(other, overlap);
  }
}

xtal::Handle CActorManager::getHitActor(CActor& asking, int32_t index) {
  xtal::Handle hits = xtal::newArray();
  forEachHit(asking, index,
             [&](CActor& other, const rectOverlapResult&) { xtal::arrayPushBack(hits, other.scriptValue()); });
  return hits;
}

xtal::Handle CActorManager::getHitResult(CActor& asking, int32_t index) {
  xtal::Handle hits = xtal::newArray();
  forEachHit(asking, index, [&](CActor& other, const rectOverlapResult& overlap) {
    const xtal::Handle result = HitResult::make(other.scriptValue(), overlap.x, overlap.y);
    xtal::arrayPushBack(hits, result);
  });
  return hits;
}
