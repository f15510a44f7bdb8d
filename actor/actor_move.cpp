// CActor::move: one frame's displacement (gravity with its bounds, the
// vector move, the constant move and the pending displacement), resolved
// against the current map through hit box 0: first a horizontal sweep at the
// old y against the walls, then a vertical sweep from the corrected x against
// floors, ceilings and slopes. Without a current map, or with box 0 switched
// off, the actor moves freely and every contact flag is cleared.
//
// Reactions run in the middle of a sweep: they see the new position, but the
// contact flag and the velocity of that axis as they were before the contact.
#include <algorithm>

#include "actor/actor.h"
#include "engine/extension.h"
#include "engine/geometry.h"

namespace {

double bounded(double velocity, double limit) {
  // A bound above 0 caps from above; 0 or below caps from below.
  return limit > 0 ? std::min(velocity, limit) : std::max(velocity, limit);
}

}  // namespace

void CActor::move() {
  vel_x += grav_x;
  vel_y += grav_y;
  if (grav_x_limit_on) vel_x = bounded(vel_x, grav_x_limit);
  if (grav_y_limit_on) vel_y = bounded(vel_y, grav_y_limit);

  double vx = 0, vy = 0;
  if (vector_speed != 0) {
    const sinCosResult sc = fastSinCos(vector_angle);
    vx = vector_speed * sc.cosine;
    vy = vector_speed * sc.sine;
  }
  const double dx = move_x + vel_x + pending_x + vx;
  const double dy = move_y + vel_y + pending_y + vy;
  pending_x = 0;
  pending_y = 0;

  const auto currentMap = extension().currentMap;
  const ICollisionMap* map = currentMap ? currentMap() : nullptr;
  const hitBox& body = hit_boxes[0];
  if (!map || !body.active) {
    x += dx;
    y += dy;
    hit_map = {false, false, false};
    return;
  }

  // Walls, at the old y.
  const boost::optional<double> wall =
      dx < 0 ? map->hitWall(true, x + dx + body.x1, y + body.y2, x + body.x2, y + body.y1)
             : map->hitWall(false, x + body.x1, y + body.y2, x + dx + body.x2, y + body.y1);
  if (wall) {
    if (dx < 0) {
      x = *wall - body.x1;
      react(1);
    } else if (dx > 0) {
      x = *wall - body.x2;
      react(1);
    }
    if (detached) return;
    hit_map[1] = true;
    vel_x = 0;
  } else {
    hit_map[1] = false;
    x += dx;
  }

  // Floors and ceilings, from the position as it stands now (a wall reaction
  // may have moved or turned the actor; `body` refers to the box itself).
  const boost::optional<double> floor =
      dy < 0 ? map->hitFloor(true, x + body.x1, y + body.y2, x + body.x2, y + dy + body.y1, x)
             : map->hitFloor(false, x + body.x1, y + dy + body.y2, x + body.x2, y + body.y1, x);
  if (floor) {
    if (dy < 0) {
      y = *floor - body.y1;
      react(2);
      if (detached) return;
      hit_map[2] = true;
    } else if (dy > 0) {
      y = *floor - body.y2;
      react(0);
      if (detached) return;
      hit_map[0] = true;
    }
    vel_y = 0;
  } else {
    hit_map[0] = false;
    hit_map[2] = false;
    y += dy;
  }
}
