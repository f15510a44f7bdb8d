#!/usr/bin/env python3
"""Writes the demo's actor data: the sprites (PNG), the sound effects (WAV),
the sound-effect table, and each type's preset and command table (the XML
archive form the engine reads, archive version 3). The type scripts
(code/script.xtal) are written by hand and not touched here.

Like the music, the output is generated once and committed (the build never
runs this); to regenerate it, from the repository's root:

    python3 examples/demo/tools/make_actors.py examples/demo/data

Only the standard library is used. Sprites are drawn on the kit's
transparent colour (0, 128, 128), which the kit keys out when it loads them.
"""
import math
import os
import struct
import sys
import wave
import zlib

KEY = (0, 128, 128)


# ---- pictures -----------------------------------------------------------------

def write_png(path, width, height, pixel):
    """pixel(x, y) gives an (r, g, b) colour."""
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def hero(pose):
    """A 32 x 48 figure facing right: head, body, legs by pose."""
    def pixel(x, y):
        if (x - 16) ** 2 + (y - 9) ** 2 <= 36:            # head
            return (240, 200, 160) if not (x == 18 and y == 8) else (20, 20, 20)
        if 15 <= y < 32 and 10 <= x < 22:                  # body
            return (40, 90, 200)
        arm_reach = {"punch": 31, "cast": 28}.get(pose, 24)
        if 18 <= y < 22 and 20 <= x < arm_reach:           # arm
            return (240, 200, 160) if x >= arm_reach - 3 else (40, 90, 200)
        if pose == "cast" and (x - 29) ** 2 + (y - 19) ** 2 <= 6:
            return (255, 230, 60)
        step = {"walk1": 3, "walk2": -3}.get(pose, 0)
        if 32 <= y < 48:                                   # legs
            left = 11 + (step * (y - 32)) // 16
            right = 18 - (step * (y - 32)) // 16
            if left <= x < left + 4 or right <= x < right + 4:
                return (60, 60, 70)
        return KEY
    return pixel


def fireball(phase):
    def pixel(x, y):
        d = math.hypot(x - 12, y - 8)
        r = 7 + phase
        if d <= r - 3:
            return (255, 250, 200)
        if d <= r:
            return (255, 140 + 40 * phase, 20)
        return KEY
    return pixel


def crate(struck):
    def pixel(x, y):
        if x in (0, 1, 38, 39) or y in (0, 1, 38, 39) or abs(x - y) <= 1 or abs(x - (39 - y)) <= 1:
            return (255, 80, 60) if struck else (110, 70, 30)
        return (250, 200, 150) if struck else (180, 130, 70)
    return pixel


# ---- sounds -------------------------------------------------------------------

def write_wav(path, seconds, sample):
    rate = 22050
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, sample(i / rate, i / frames))) * 26000))
                    for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data)


def punch_sound(t, u):
    return math.sin(2 * math.pi * (180 - 120 * u) * t) * (1 - u) ** 3


def fire_sound(t, u):
    return 0.7 * math.sin(2 * math.pi * (300 + 900 * u) * t) * math.sin(math.pi * u)


def bonk_sound(t, u):
    noise = math.sin(t * 91234.567) * math.sin(t * 12345.678)
    return (0.6 * math.sin(2 * math.pi * 90 * t) + 0.4 * noise) * (1 - u) ** 2


# ---- the preset archive ---------------------------------------------------------

class Archive:
    """Numbers classes and objects in the order the serialization library's
    writer does: a class's attributes on its first element only, a tracked
    object (a command) written once and referred to afterwards."""

    def __init__(self):
        self.class_ids = {}
        self.objects = {}
        self.lines = []

    def class_attrs(self, name, version, exported=False, tracked=False):
        if name in self.class_ids:
            return None
        self.class_ids[name] = len(self.class_ids)
        attrs = 'class_id="%d"' % self.class_ids[name]
        if exported:
            attrs += ' class_name="%s"' % name
        return attrs + ' tracking_level="%d" version="%d"' % (1 if tracked else 0, version)

    def element(self, tag, name, version, body):
        attrs = self.class_attrs(name, version)
        self.lines.append("<%s%s>" % (tag, " " + attrs if attrs else ""))
        body()
        self.lines.append("</%s>" % tag)

    def field(self, tag, value):
        if isinstance(value, bool):
            value = int(value)
        self.lines.append("<%s>%s</%s>" % (tag, value, tag))

    def command(self, command):
        kind, fields = command
        if id(command) in self.objects:
            self.lines.append('<px class_id_reference="%d" object_id_reference="_%d"></px>'
                              % (self.class_ids[kind], self.objects[id(command)]))
            return
        self.objects[id(command)] = len(self.objects)
        version = VERSIONS[kind]
        first = self.class_attrs(kind, version, exported=True, tracked=True)
        head = first if first else 'class_id_reference="%d"' % self.class_ids[kind]
        self.lines.append('<px %s object_id="_%d">' % (head, self.objects[id(command)]))
        attrs = self.class_attrs("IScript", 0)
        self.lines.append("<script%s></script>" % (" " + attrs if attrs else ""))
        for tag, value in fields:
            self.field(tag, value)
        self.lines.append("</px>")


VERSIONS = {"CScriptImg": 1, "CScriptMove": 2, "CScriptHit": 2, "CScriptTransition": 1, "CScriptSE": 0,
            "CScriptXtal": 2, "CScriptExit": 0}


def img(key, wait, hw, h, x=0, y=0):
    return ("CScriptImg", [("img_key", key), ("img_wait", wait), ("img_x", x), ("img_y", y),
                           ("img_offset_x", hw), ("img_offset_y", h)])


def move(mx=None, my=None, gy=None, gy_limit=None):
    fields = []
    for name, value in (("move_x", mx), ("move_y", my), ("grav_x", None), ("grav_y", gy)):
        fields += [(name, value or 0), (name + "_disable", value is None)]
    fields += [("grav_x_limit", 0), ("grav_x_limit_disable", True),
               ("grav_y_limit", gy_limit or 0), ("grav_y_limit_disable", gy_limit is None)]
    return ("CScriptMove", fields)


def hit(group, x1, y1, x2, y2, target):
    return ("CScriptHit", [("disable", False), ("x1", x1), ("y1", y1), ("x2", x2), ("y2", y2),
                           ("group", group), ("target_group", target)])


def go(motion, step=0):
    return ("CScriptTransition", [("motion", motion), ("step", step)])


def se(name):
    return ("CScriptSE", [("name", name)])


def call(function):
    return ("CScriptXtal", [("function_name", function)])


def end():
    return ("CScriptExit", [])


def write_preset(path, motions, textures, passive, tex_scale=1):
    a = Archive()
    a.lines += ['<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>', "<!DOCTYPE boost_serialization>",
                '<boost_serialization signature="serialization::archive" version="3">']

    def preset():
        def motion_map():
            a.field("count", len(motions))
            for name, commands in motions:
                def pair(name=name, commands=commands):
                    a.field("first", name)

                    def motion():
                        a.field("count", len(commands))
                        for command in commands:
                            a.element("item", "shared_ptr<IScript>", 1, lambda c=command: a.command(c))
                    a.element("second", "motion", 0, motion)
                a.element("item", "pair", 0, pair)
        a.element("motion_map", "motion_map", 0, motion_map)
        a.field("tex_scale", tex_scale)

        def texture_list():
            a.field("count", len(textures))
            for texture in textures:
                a.field("item", texture)
        a.element("texture_list", "texture_list", 0, texture_list)
        a.field("xtal_passive", passive)
    a.element("Preset", "actorPreset", 2, preset)
    a.lines.append("</boost_serialization>")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write("\n".join(a.lines) + "\n")


def write_commands(path, commands):
    """commands: (name, directions, buttons, command_frame, button_frame, trigger)."""
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>', "<!DOCTYPE boost_serialization>",
             '<boost_serialization signature="serialization::archive" version="3">',
             '<Command class_id="0" tracking_level="0" version="1">',
             "<command_map>", "<count>%d</count>" % len(commands)]
    for i, (name, directions, buttons, command_frame, button_frame, trigger) in enumerate(commands):
        first = i == 0
        lines.append('<item class_id="1" tracking_level="0" version="0">' if first else "<item>")
        lines.append("<first>%s</first>" % name)
        lines.append('<second class_id="2" tracking_level="0" version="2">' if first else "<second>")
        for tag, values, class_id in (("command", directions, 3), ("button", buttons, 4)):
            lines.append('<%s class_id="%d" tracking_level="0" version="0">' % (tag, class_id) if first
                         else "<%s>" % tag)
            lines.append("<count>%d</count>" % len(values))
            lines += ["<item>%d</item>" % v for v in values]
            lines.append("</%s>" % tag)
        lines += ["<command_frame>%d</command_frame>" % command_frame,
                  "<button_frame>%d</button_frame>" % button_frame,
                  "<trigger>%d</trigger>" % trigger, "</second>", "</item>"]
    lines += ["</command_map>", "</Command>", "</boost_serialization>"]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


# ---- the demo's types -------------------------------------------------------------

DOWN, LEFT, RIGHT, UP = 1, 2, 4, 8
BUTTON_Z, BUTTON_X = 0x10, 0x20


def main(data):
    actor = os.path.join(data, "actor")

    # The hero: stands or walks (the script sets the walking speed), punches
    # on Z (hit box 2 against the other actors' box 1), and throws a fireball
    # on down, down-forward, forward and X. Box 0 is its body, box 1 what
    # others hit.
    body = hit(0, -10, -48, 10, 0, 1)
    target = hit(1, -10, -48, 10, 0, 1)
    tex = os.path.join(actor, "hero", "tex")
    os.makedirs(tex, exist_ok=True)
    for pose in ("stand", "walk1", "walk2", "punch", "cast"):
        write_png(os.path.join(tex, pose + ".png"), 32, 48, hero(pose))
    stand_picture = img("stand.png", 30, 16, 48)
    write_preset(os.path.join(actor, "hero", "code", "preset.act"), [
        ("stand", [body, target, stand_picture, go("stand")]),
        ("walk", [body, target, img("walk1.png", 8, 16, 48), img("walk2.png", 8, 16, 48), go("walk")]),
        ("punch", [body, target, move(mx=0), se("punch"), img("punch.png", 4, 16, 48),
                   hit(2, 8, -34, 22, -24, 1), call("punched"), img("punch.png", 8, 16, 48), call("recovered"),
                   go("stand")]),
        ("cast", [body, target, move(mx=0), img("cast.png", 6, 16, 48), se("fire"), call("cast"),
                  img("cast.png", 14, 16, 48), call("recovered"), go("stand")]),
    ], ["stand.png", "walk1.png", "walk2.png", "punch.png", "cast.png"], passive=True)
    write_commands(os.path.join(actor, "hero", "code", "command.dat"), [
        ("forward", [RIGHT], [], 1, 0, False),
        ("back", [LEFT], [], 1, 0, False),
        ("punch", [], [BUTTON_Z], 0, 4, True),
        ("fireball", [DOWN, DOWN | RIGHT, RIGHT], [BUTTON_X], 30, 4, True),
    ])

    # The fireball flies forward until it hits something's box 1 or leaves.
    tex = os.path.join(actor, "fireball", "tex")
    os.makedirs(tex, exist_ok=True)
    write_png(os.path.join(tex, "ball1.png"), 24, 16, fireball(0))
    write_png(os.path.join(tex, "ball2.png"), 24, 16, fireball(1))
    write_preset(os.path.join(actor, "fireball", "code", "preset.act"), [
        ("fly", [move(mx=6), hit(2, -8, -14, 8, -2, 1), img("ball1.png", 3, 12, 16),
                 img("ball2.png", 3, 12, 16), go("fly", 1)]),
        ("gone", [end()]),
    ], ["ball1.png", "ball2.png"], passive=True)

    # The crate: something to hit. It flashes and bounces back when struck.
    tex = os.path.join(actor, "crate", "tex")
    os.makedirs(tex, exist_ok=True)
    write_png(os.path.join(tex, "crate.png"), 40, 40, crate(False))
    write_png(os.path.join(tex, "crate_hit.png"), 40, 40, crate(True))
    crate_box = hit(1, -20, -40, 20, 0, 1)
    write_preset(os.path.join(actor, "crate", "code", "preset.act"), [
        ("idle", [crate_box, img("crate.png", 60, 20, 40), go("idle")]),
        ("struck", [crate_box, se("bonk"), img("crate_hit.png", 12, 20, 40), go("idle")]),
    ], ["crate.png", "crate_hit.png"], passive=False)

    se_dir = os.path.join(data, "se")
    os.makedirs(se_dir, exist_ok=True)
    write_wav(os.path.join(se_dir, "punch.wav"), 0.15, punch_sound)
    write_wav(os.path.join(se_dir, "fire.wav"), 0.35, fire_sound)
    write_wav(os.path.join(se_dir, "bonk.wav"), 0.25, bonk_sound)
    with open(os.path.join(se_dir, "define.txt"), "w") as out:
        out.write("punch.wav,punch\nfire.wav,fire\nbonk.wav,bonk")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_actors.py DATA_FOLDER")
    main(sys.argv[1])
