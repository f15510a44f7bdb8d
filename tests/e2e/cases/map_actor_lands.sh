#!/usr/bin/env bash
# A map read from its file spawns an actor of its object group, in the
# motion "初期化" of its type's preset file: gravity 1 (at most 8 a frame) and
# 2 pixels right a frame, box 0 from (-4, -16) to (4, 0). The map's
# collision grid (20 x 10 cells of 16 pixels) has its floor at y 128 and a
# wall whose left face is at x 192. The actor falls, lands on the floor and
# walks into the wall; the scene prints its position and contact flags
# whenever they change and exits after 110 frames.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Map" 320 240
spawn=$'\x8f\x89\x8a\xfa\x89\xbb'  # 初期化 in Shift-JIS
mkdir -p "$game/data/actor/faller/code" "$game/data/map/room"
{
  cat <<'PRESET'
<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<!DOCTYPE boost_serialization>
<boost_serialization signature="serialization::archive" version="3">
<Preset class_id="0" tracking_level="0" version="2">
<motion_map class_id="1" tracking_level="0" version="0">
<count>1</count>
<item class_id="2" tracking_level="0" version="0">
PRESET
  printf '<first>%s</first>\n' "$spawn"
  cat <<'PRESET'
<second class_id="3" tracking_level="0" version="0">
<count>3</count>
<item class_id="4" tracking_level="0" version="1">
<px class_id="5" class_name="CScriptHit" tracking_level="1" version="2" object_id="_0">
<script class_id="6" tracking_level="0" version="0"></script>
<disable>0</disable>
<x1>-4</x1>
<y1>-16</y1>
<x2>4</x2>
<y2>0</y2>
<group>0</group>
<target_group>1</target_group>
</px>
</item>
<item>
<px class_id="7" class_name="CScriptMove" tracking_level="1" version="2" object_id="_1">
<script></script>
<move_x>2</move_x>
<move_x_disable>0</move_x_disable>
<move_y>0</move_y>
<move_y_disable>1</move_y_disable>
<grav_x>0</grav_x>
<grav_x_disable>1</grav_x_disable>
<grav_y>1</grav_y>
<grav_y_disable>0</grav_y_disable>
<grav_x_limit>0</grav_x_limit>
<grav_x_limit_disable>1</grav_x_limit_disable>
<grav_y_limit>8</grav_y_limit>
<grav_y_limit_disable>0</grav_y_limit_disable>
</px>
</item>
<item>
<px class_id="8" class_name="CScriptImg" tracking_level="1" version="1" object_id="_2">
<script></script>
<img_key>none.png</img_key>
<img_wait>100000</img_wait>
<img_x>0</img_x>
<img_y>0</img_y>
<img_offset_x>4</img_offset_x>
<img_offset_y>16</img_offset_y>
</px>
</item>
</second>
</item>
</motion_map>
<tex_scale>1</tex_scale>
<texture_list class_id="9" tracking_level="0" version="0">
<count>0</count>
</texture_list>
<xtal_passive>0</xtal_passive>
</Preset>
</boost_serialization>
PRESET
} >"$game/data/actor/faller/code/preset.act"

# Row 8 solid (its top at y 128); column 12 solid above it (its left face at x 192).
cells=""
for r in $(seq 0 9); do
  for c in $(seq 0 19); do
    cell=0
    { [ "$r" -eq 8 ] || { [ "$c" -eq 12 ] && [ "$r" -lt 8 ]; }; } && cell=1
    cells+="${cells:+,}$cell"
  done
done
cat >"$game/data/map/room/map.json" <<MAP
{"tilewidth": 16, "tileheight": 16, "width": 20, "height": 10, "properties": {},
 "tilesets": [],
 "layers": [
  {"type": "tilelayer", "name": "collision", "visible": false, "data": [$cells]},
  {"type": "objectgroup", "name": "spawns", "objects": [{"type": "faller", "x": 40, "y": 20, "properties": {"z": 5}}]}
 ]}
MAP

cat >"$game/data/scene/start.xtal" <<'SCENE'
frames: 0;
last: "";
fun say(text) {
  println(text);
  stdout.flush();
}
fun init(sm) {
  sm.addSlotActorUpdate(0);
  sm.addSlotMapRender(1);
  sm.addSlotActorRender(2, true, 1000, -1000);
  getMapManager().set("room");
  say("actors " ~ getActorManager().GetAllActor().size.to_s);
}
fun passive(sm) {
  frames = frames + 1;
  a: getActorManager().GetAllActor()[0];
  now: "at " ~ a.getX().to_i.to_s ~ " " ~ a.getY().to_i.to_s ~ " ground " ~ a.isHitMap(0).to_s ~ " wall " ~ a.isHitMap(1).to_s;
  if (now != last) {
    say(now);
    last = now;
  }
  if (frames == 110) {
    exit();
  }
}
SCENE

body() { wait_exit; }
run_game body
expect_exit_zero
out_text=$(cat "$work/out")
echo "$out_text" | head -3
echo "$out_text" | tail -3
first=$(sed -n 1p "$work/out")
[ "$first" = "actors 1" ] || fail "the map spawned no actor: $first"
# The first frame: one pixel down (gravity), two right, nothing met.
[ "$(sed -n 2p "$work/out")" = "at 42 21 ground false wall false" ] || fail "first move"
# It lands on the floor before it reaches the wall...
grep -q "^at [0-9]* 128 ground true wall false$" "$work/out" || fail "no landing before the wall"
# ...never sinks below it, and ends with its box's right edge on the wall.
awk '$1 == "at" && $3 > 128 { exit 1 }' "$work/out" || fail "below the floor"
[ "$(tail -n 1 "$work/out")" = "at 188 128 ground true wall true" ] || fail "the end position"
pass
