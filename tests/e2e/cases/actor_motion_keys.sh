#!/usr/bin/env bash
# An actor type read from its preset file: "walk" moves 2 pixels a frame
# and loops on its picture, "stand" loops without moving. The type's
# "passive" switches motions on Z and X (keep: a held key does not
# restart the motion) and turns the actor once per press of C. The scene
# prints the actor's horizontal step whenever it changes, and A prints
# the position and exits.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Actors" 320 240
mkdir -p "$game/data/actor/walker/code"
move_command() {  # class attributes, object id, script attributes, move_x
  printf '<px %s object_id="%s">\n<script%s></script>\n<move_x>%s</move_x>\n<move_x_disable>0</move_x_disable>\n<move_y>0</move_y>\n<move_y_disable>1</move_y_disable>\n<grav_x>0</grav_x>\n<grav_x_disable>1</grav_x_disable>\n<grav_y>0</grav_y>\n<grav_y_disable>1</grav_y_disable>\n<grav_x_limit>0</grav_x_limit>\n<grav_x_limit_disable>1</grav_x_limit_disable>\n<grav_y_limit>0</grav_y_limit>\n<grav_y_limit_disable>1</grav_y_limit_disable>\n</px>\n' "$1" "$2" "$3" "$4"
}
{
  cat <<'PRESET'
<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<!DOCTYPE boost_serialization>
<boost_serialization signature="serialization::archive" version="3">
<Preset class_id="0" tracking_level="0" version="2">
<motion_map class_id="1" tracking_level="0" version="0">
<count>2</count>
<item class_id="2" tracking_level="0" version="0">
<first>stand</first>
<second class_id="3" tracking_level="0" version="0">
<count>3</count>
<item class_id="4" tracking_level="0" version="1">
PRESET
  move_command 'class_id="5" class_name="CScriptMove" tracking_level="1" version="2"' _0 ' class_id="6" tracking_level="0" version="0"' 0
  cat <<'PRESET'
</item>
<item>
<px class_id="7" class_name="CScriptImg" tracking_level="1" version="1" object_id="_1">
<script></script>
<img_key>none.png</img_key>
<img_wait>1</img_wait>
<img_x>0</img_x>
<img_y>0</img_y>
<img_offset_x>8</img_offset_x>
<img_offset_y>16</img_offset_y>
</px>
</item>
<item>
<px class_id="8" class_name="CScriptTransition" tracking_level="1" version="1" object_id="_2">
<script></script>
<motion>stand</motion>
<step>1</step>
</px>
</item>
</second>
</item>
<item>
<first>walk</first>
<second>
<count>3</count>
<item>
PRESET
  move_command 'class_id_reference="5"' _3 '' 2
  cat <<'PRESET'
</item>
<item>
<px class_id_reference="7" object_id_reference="_1"></px>
</item>
<item>
<px class_id_reference="8" object_id="_4">
<script></script>
<motion>walk</motion>
<step>1</step>
</px>
</item>
</second>
</item>
</motion_map>
<tex_scale>1</tex_scale>
<texture_list class_id="9" tracking_level="0" version="0">
<count>0</count>
</texture_list>
<xtal_passive>1</xtal_passive>
</Preset>
</boost_serialization>
PRESET
} >"$game/data/actor/walker/code/preset.act"
cat >"$game/data/actor/walker/code/script.xtal" <<'SCRIPT'
fun passive(actor) {
  held: getInputManager().getInputSingle(0);
  if (held == 16) { actor.transition("stand", 0, true); }
  if (held == 32) { actor.transition("walk", 0, true); }
  if (held == 64) {
    if (!actor.vars["c"]) { actor.turn(); }
    actor.vars["c"] = true;
  } else {
    actor.vars["c"] = false;
  }
}
SCRIPT
cat >"$game/data/scene/start.xtal" <<'SCENE'
walker: null;
lastX: 0;
lastStep: null;
fun say(text) {
  println(text);
  stdout.flush();
}
fun init(sm) {
  sm.addSlotActorUpdate(0);
  sm.addSlotActorRender(1, true, 1000, -1000);
  walker = getActorManager().add("walker", "walk", 0);
  walker.setPos(10, 20);
  lastX = walker.getX();
  say("init " ~ getActorManager().GetAllActor().size.to_s);
}
fun passive(sm) {
  x: walker.getX();
  step: (x - lastX).to_i;
  lastX = x;
  if (step != lastStep) {
    say("step " ~ step.to_s);
    lastStep = step;
  }
  if (getInputManager().getInputSingle(0) == 128) {
    say("at " ~ walker.getX().to_i.to_s ~ " " ~ walker.getY().to_i.to_s ~ " turned " ~ walker.isTurn().to_s);
    exit();
  }
}
SCENE
body() {
  id=$(wait_window "E2E Actors") || { echo "no-window"; return; }
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  n=2
  expect_line 1 "init 1" && expect_line 2 "step 2" &&
    hold_key down z "step 0" && xdotool keyup z &&
    hold_key down x "step 2" && xdotool keyup x &&
    hold_key down c "step -2" && xdotool keyup c &&
    hold_key down z "step 0" && xdotool keyup z &&
    xdotool keydown a && wait_exit && echo "actors-ok"
  xdotool keyup a
}
run_game body
expect_result "^actors-ok$" "the actor did not follow its keys"
expect_exit_zero
# Right, standing, right again, then left: the walker ends facing left,
# at its start's height, a whole number of 2-pixel steps from its start.
at=$(grep -a "^at " "$work/out") || fail "no position line"
echo "$at"
read -r _ x y _ turned <<<"$at"
[ "$y" = 20 ] && [ "$turned" = true ] || fail "position line: $at"
[ $(( (x - 10) % 2 )) -eq 0 ] || fail "x is not the start plus whole steps: $at"
pass
