#!/usr/bin/env python3
"""Writes the demo's actor data from the description at the end of this file
(types() and COMMANDS: each type's motions as lists of commands written
with img, move, box, go, se, call and the like): each type's preset
(code/preset.act) and command table (code/command.dat), in the XML archive
form the engine reads (the serialization library's archive version 3, its
classes and objects numbered as that library's writer numbers them), and
its sprites (tex/*.png); the sound effects with their table (se/); the
bitmap font (font/font.png). The type scripts (code/script.xtal) are written
by hand and not touched here.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixels import (Canvas, FONT, GLYPH_CELL, GLYPH_COLUMNS, GLYPH_COUNT, draw_text, glyph_rows,  # noqa: E402
                    mix, shade)

# ---- the hero ---------------------------------------------------------------------

SKIN, BELT, PANTS, BOOT, INK = (240, 200, 160), (70, 45, 20), (50, 50, 75), (110, 60, 30), (25, 20, 30)
# The two players' colours: hair, tunic, headband. Player 2's pictures are
# the same poses, their files named "p2_" + the pose.
LOOKS = {"": ((90, 50, 20), (40, 90, 200), (220, 40, 40)),
         "p2_": ((230, 190, 80), (200, 50, 60), (60, 200, 90))}

# Each pose: the feet (x, y) of the back and the front leg, the hands of the
# back and the front arm, how far the upper body leans (x) and bobs (y), and
# whether the eye is shut. The figure faces right in a 32 x 48 picture whose
# bottom middle (16, 48) is the actor's position.
POSES = {
    "stand": dict(feet=((13, 47), (19, 47)), hands=((12, 30), (20, 30))),
    "walk1": dict(feet=((9, 47), (23, 47)), hands=((9, 28), (23, 28)), bob=1),
    "walk2": dict(feet=((15, 47), (18, 46)), hands=((13, 30), (18, 30))),
    "jump": dict(feet=((11, 42), (22, 39)), hands=((9, 17), (24, 12)), bob=-1),
    "fall": dict(feet=((10, 47), (21, 45)), hands=((6, 20), (27, 19))),
    "punch": dict(feet=((8, 47), (24, 47)), hands=((10, 27), (29, 21)), lean=2, fist=True),
    "cast": dict(feet=((8, 47), (24, 47)), hands=((25, 23), (29, 21)), lean=1, orb=True),
    "hurt": dict(feet=((11, 47), (23, 47)), hands=((5, 17), (9, 16)), lean=-3, shut=True),
    "win": dict(feet=((12, 47), (20, 47)), hands=((11, 29), (22, 2)), bob=-1),
}


def hero_picture(pose, look):
    HAIR, TUNIC, BAND = LOOKS[look]
    p = POSES[pose]
    lean, bob = p.get("lean", 0), p.get("bob", 0)
    c = Canvas(32, 48)
    hip_y = 33 + bob
    back_hip, front_hip = (13, hip_y), (19, hip_y)
    shoulder_back, shoulder_front = (13 + lean, 19 + bob), (18 + lean, 19 + bob)
    # Back limbs first, in darker colours, then the body, then the front limbs.
    (bf, ff), (bh, fh) = p["feet"], p["hands"]
    c.line(back_hip[0], back_hip[1], bf[0], bf[1] - 3, 4, shade(PANTS, 0.7))
    c.rect(bf[0] - 2, bf[1] - 3, bf[0] + 3, bf[1] + 1, shade(BOOT, 0.7))
    c.line(shoulder_back[0], shoulder_back[1], bh[0], bh[1], 4, shade(TUNIC, 0.7))
    c.disc(bh[0], bh[1], 2.2, shade(SKIN, 0.85))
    c.polygon([(11 + lean, 18 + bob), (22 + lean, 18 + bob), (21, hip_y + 1), (11, hip_y + 1)], TUNIC)
    c.rect(11, hip_y - 3, 22, hip_y - 1, BELT)
    c.line(front_hip[0], front_hip[1], ff[0], ff[1] - 3, 4, PANTS)
    c.rect(ff[0] - 2, ff[1] - 3, ff[0] + 4, ff[1] + 1, BOOT)
    hx, hy = 17 + lean, 10 + bob
    c.disc(hx, hy, 7, SKIN)
    c.ellipse(hx - 1.5, hy - 3, 7, 4.5, HAIR)
    c.rect(int(hx) - 7, int(hy) - 3, int(hx) - 2, int(hy) + 3, HAIR)
    c.rect(int(hx) - 6, int(hy) - 4, int(hx) + 7, int(hy) - 2, BAND)
    if p.get("shut"):
        c.rect(int(hx) + 2, int(hy) + 1, int(hx) + 5, int(hy) + 2, INK)
    else:
        c.rect(int(hx) + 3, int(hy), int(hx) + 5, int(hy) + 3, INK)
    c.line(shoulder_front[0], shoulder_front[1], fh[0], fh[1], 4, TUNIC)
    c.disc(fh[0], fh[1], 2.6 if p.get("fist") else 2.2, SKIN)
    if p.get("orb"):
        c.disc(fh[0] + 1, fh[1], 3.5, (255, 200, 60))
        c.disc(fh[0] + 1, fh[1], 2, (255, 250, 210))
    c.outline(INK)
    return c


def hero_down(look):
    """Knocked out: lying on its back, head to the right."""
    HAIR, TUNIC, BAND = LOOKS[look]
    c = Canvas(32, 48)
    c.line(3, 44, 10, 44, 4, PANTS)
    c.line(3, 40, 10, 41, 4, shade(PANTS, 0.7))
    c.rect(1, 38, 4, 46, BOOT)
    c.rect(10, 38, 22, 47, TUNIC)
    c.rect(14, 38, 16, 47, BELT)
    c.disc(26, 42, 6, SKIN)
    c.ellipse(28, 41, 4, 6, HAIR)
    c.rect(23, 36, 25, 47, BAND)
    c.rect(25, 43, 28, 44, INK)
    c.outline(INK)
    return c


# ---- the slime, the fireball ------------------------------------------------------

GOO, GOO_DARK, GOO_LIGHT = (80, 190, 80), (30, 110, 40), (190, 250, 170)


def slime_picture(frame):
    """32 x 24, facing right, bottom middle (16, 24) at the position."""
    c = Canvas(32, 24)
    if frame == "pop":
        for i in range(8):
            a = i * math.pi / 4
            c.disc(16 + 11 * math.cos(a), 14 + 8 * math.sin(a), 2.5, GOO)
        c.disc(16, 14, 4, GOO_LIGHT)
        return c
    struck = frame == "struck"
    rx, ry = {"crawl1": (14, 9), "crawl2": (12, 11), "struck": (13, 10)}[frame]
    body = (235, 250, 230) if struck else GOO
    c.ellipse(16, 24 - ry, rx, ry, body)
    c.ellipse(12, 24 - ry * 1.4, rx * 0.35, ry * 0.3, (255, 255, 255) if struck else GOO_LIGHT)
    eye_y = int(24 - ry * 1.1)
    for ex in (19, 24):
        if struck:
            for d in (-1, 0, 1):
                c.set(ex + d, eye_y + d, INK)
                c.set(ex + d, eye_y - d, INK)
        else:
            c.rect(ex - 1, eye_y - 2, ex + 1, eye_y + 1, INK)
    c.outline(GOO_DARK)
    return c


def fireball_picture(phase):
    """24 x 16, flying right, bottom middle (12, 16) at the position."""
    c = Canvas(24, 16)
    for i in range(4):
        c.disc(4 + i * 2, 8 + (1 if (i + phase) % 2 else -1), 2 + i * 0.5, (230, 80, 20))
    c.disc(15, 8, 6 + phase * 0.6, (240, 110, 20))
    c.disc(16, 8, 4.5, (255, 200, 60))
    c.disc(17, 8, 2.5, (255, 252, 220))
    return c


def burst_picture():
    c = Canvas(24, 24)
    for i in range(8):
        a = i * math.pi / 4
        c.line(12, 12, 12 + 10 * math.cos(a), 12 + 10 * math.sin(a), 3, (255, 170, 40))
    c.disc(12, 12, 5, (255, 240, 180))
    return c


# ---- pictures drawn in the font ----------------------------------------------------

def font_sheet():
    """The glyphs in cells of GLYPH_CELL, GLYPH_COLUMNS to a row: white with a
    dark outline, so that text reads on any background."""
    cw, ch = GLYPH_CELL
    rows = (GLYPH_COUNT + GLYPH_COLUMNS - 1) // GLYPH_COLUMNS
    sheet = Canvas(cw * GLYPH_COLUMNS, ch * rows)
    for index in range(GLYPH_COUNT):
        glyph = glyph_rows(index)
        if glyph is None:
            continue
        cell = Canvas(cw, ch)
        colour = (240, 60, 70) if index in (64, 65) else (255, 255, 255)
        for ry, row in enumerate(glyph):
            for rx, ink in enumerate(row):
                if ink == "#":
                    cell.rect(1 + rx * 2, 1 + ry * 2, 3 + rx * 2, 3 + ry * 2, colour)
        cell.outline((20, 20, 40))
        sheet.paste(cell, (index % GLYPH_COLUMNS) * cw, (index // GLYPH_COLUMNS) * ch)
    return sheet


def banner_picture(text, scale, top, bottom, edge=(40, 20, 60)):
    """Big text with a colour gradient from top to bottom and a thick edge."""
    bold = scale // 2
    width, height = len(text) * 6 * scale + 8 + bold, 7 * scale + 8 + bold
    c = Canvas(width, height)
    draw_text(c, 4, 4, text, (255, 255, 255), scale, bold)
    for y in range(height):
        colour = mix(top, bottom, max(0.0, min(1.0, (y - 4) / (7.0 * scale))))
        for x in range(width):
            if c.get(x, y) != (0, 128, 128):
                c.set(x, y, colour)
    for _ in range(3):
        c.outline(edge)
    return c


# ---- sounds -------------------------------------------------------------------------

RATE = 22050


def write_wav(path, seconds, sample):
    """sample(t, u): t the time in seconds, u the part of the sound played (0 to 1)."""
    frames = int(seconds * RATE)
    data = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, sample(i / RATE, i / frames))) * 26000))
                    for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


def noise(t):
    return math.sin(t * 91234.567) * math.sin(t * 12345.678 + 1.3)


def square(f, t):
    return 1.0 if math.sin(2 * math.pi * f * t) >= 0 else -1.0


def sweep(f0, f1, t, u):
    """A tone gliding from f0 to f1: the phase is the integral of the frequency."""
    return math.sin(2 * math.pi * (f0 * t + (f1 - f0) * t * u / 2))


SOUNDS = {
    # key: (file, seconds, sample)
    "jump": ("jump.wav", 0.18, lambda t, u: 0.5 * square(220 + 500 * u, t) * (1 - u)),
    "punch": ("punch.wav", 0.15, lambda t, u: (0.7 * sweep(200, 60, t, u) + 0.3 * noise(t)) * (1 - u) ** 2),
    "fire": ("fire.wav", 0.40, lambda t, u: (0.5 * sweep(300, 1200, t, u) + 0.3 * noise(t)) * math.sin(math.pi * u)),
    "hit": ("hit.wav", 0.22, lambda t, u: (0.6 * sweep(160, 60, t, u) + 0.4 * noise(t)) * (1 - u) ** 2),
    "hurt": ("hurt.wav", 0.35, lambda t, u: 0.45 * square(300 - 200 * u, t) * (1 - u)),
    "pop": ("pop.wav", 0.30, lambda t, u: 0.6 * sweep(400, 1400, t, u) * (1 - u) ** 3),
    "move": ("move.wav", 0.05, lambda t, u: 0.35 * square(880, t) * (1 - u)),
    "select": ("select.wav", 0.25, lambda t, u: 0.4 * square(660 if u < 0.4 else 990, t) * (1 - u)),
    "clear": ("clear.wav", 0.9, lambda t, u: 0.4 * square((523, 659, 784, 1047)[min(3, int(u * 4))], t) * (1 - u) ** 0.5),
    "over": ("over.wav", 0.9, lambda t, u: 0.4 * square((392, 330, 262, 196)[min(3, int(u * 4))], t) * (1 - u)),
}


# ---- the preset archive -------------------------------------------------------------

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
        first = self.class_attrs(kind, VERSIONS[kind], exported=True, tracked=True)
        head = first if first else 'class_id_reference="%d"' % self.class_ids[kind]
        self.lines.append('<px %s object_id="_%d">' % (head, self.objects[id(command)]))
        attrs = self.class_attrs("IScript", 0)
        self.lines.append("<script%s></script>" % (" " + attrs if attrs else ""))
        for tag, value in fields:
            self.field(tag, value)
        self.lines.append("</px>")


VERSIONS = {"CScriptImg": 1, "CScriptMove": 2, "CScriptHit": 2, "CScriptScaling": 1, "CScriptBlend": 1,
            "CScriptTransition": 1, "CScriptSE": 0, "CScriptXtal": 2, "CScriptExit": 0}


def sjis(text):
    """Names in the archives are Shift-JIS bytes; the file is written as
    Latin-1 so that each byte stays one byte."""
    return text.encode("shift_jis").decode("latin-1")


def write_preset(path, motions, textures, passive, tex_scale=1):
    a = Archive()
    a.lines += ['<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>', "<!DOCTYPE boost_serialization>",
                '<boost_serialization signature="serialization::archive" version="3">']

    def preset():
        def motion_map():
            a.field("count", len(motions))
            for name, commands in motions:
                def pair(name=name, commands=commands):
                    a.field("first", sjis(name))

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
    with open(path, "w", encoding="latin-1") as out:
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


# ---- the commands of a motion, as the description writes them -----------------------

def img(key, wait, w, h, x=0, y=0):
    """Show the picture key (w x h) for wait frames, its bottom middle at (x, y)."""
    return ("CScriptImg", [("img_key", key), ("img_wait", wait), ("img_x", x), ("img_y", y),
                           ("img_offset_x", w // 2), ("img_offset_y", h)])


def move(mx=None, my=None, gy=None, gy_limit=None):
    """Motion values; None leaves that part of the actor as it is. Setting
    gravity (gy) also sets the vertical velocity to 0."""
    fields = []
    for name, value in (("move_x", mx), ("move_y", my), ("grav_x", None), ("grav_y", gy)):
        fields += [(name, value or 0), (name + "_disable", value is None)]
    fields += [("grav_x_limit", 0), ("grav_x_limit_disable", True),
               ("grav_y_limit", gy_limit or 0), ("grav_y_limit_disable", gy_limit is None)]
    return ("CScriptMove", fields)


def box(group, x1, y1, x2, y2, target=0):
    """Hit box group switched on, tested against the other actors' box target."""
    return ("CScriptHit", [("disable", False), ("x1", x1), ("y1", y1), ("x2", x2), ("y2", y2),
                           ("group", group), ("target_group", target)])


def box_off(group):
    return ("CScriptHit", [("disable", True), ("x1", 0), ("y1", 0), ("x2", 0), ("y2", 0),
                           ("group", group), ("target_group", 0)])


def scale(x, y, dx=0.0, dy=0.0):
    return ("CScriptScaling", [("x", x), ("x_disable", False), ("y", y), ("y_disable", False),
                               ("dynamic_x", dx), ("dynamic_x_disable", False),
                               ("dynamic_y", dy), ("dynamic_y_disable", False)])


def blend(mode, factor, change=0):
    """mode: the kit's blend-mode number (1 alpha, 2 additive)."""
    return ("CScriptBlend", [("type", mode), ("factor", factor), ("dynamic_factor", change)])


def go(motion, step=0):
    return ("CScriptTransition", [("motion", sjis(motion)), ("step", step)])


def se(name):
    return ("CScriptSE", [("name", name)])


def call(function):
    return ("CScriptXtal", [("function_name", function)])


def end():
    return ("CScriptExit", [])


# ---- the description ------------------------------------------------------------------

DOWN, LEFT, RIGHT, UP = 1, 2, 4, 8
BUTTON_Z, BUTTON_X = 0x10, 0x20
GRAVITY, FALL_LIMIT, JUMP = 0.5, 11, 10.5
SPAWN = "初期化"  # the motion a map's spawned actors start in

# Hit boxes. 0: the body against the map; 1: what attacks hit (enemies);
# 2: an attack, tested against box 1; 3: an enemy's touch, tested against
# box 4; 4: what touches hurt (heroes). Every motion switches its boxes on
# again, since a change of motion switches all of them off.
HERO_BODY, HERO_HURT = box(0, -9, -44, 9, 0), box(4, -8, -42, 8, 0)
FIST = box(2, 6, -36, 26, -22, target=1)
SLIME_BODY, SLIME_TARGET, SLIME_TOUCH = box(0, -13, -20, 13, 0), box(1, -14, -22, 14, 0), box(3, -11, -16, 11, 0, 4)
BALL_BODY, BALL_HIT = box(0, -5, -12, 5, -4), box(2, -9, -15, 9, -1, target=1)


def loop(name, commands):
    """A motion that runs its commands over and over (its boxes first)."""
    return (name, commands + [go(name)])


def banner(name, text_wait, fade=True):
    """A banner centred on its position: it pops up, holds, then fades out
    and ends (or stays, when fade is False)."""
    w, h = BANNERS[name][2]
    show = img(name + ".png", 0, w, h, y=h // 2)
    commands = [blend(1, 255), scale(0.3, 0.3, 0.14, 0.14), show, img(name + ".png", 5, w, h, y=h // 2),
                scale(1.0, 1.0), img(name + ".png", text_wait, w, h, y=h // 2)]
    if fade:
        commands += [blend(1, 255, -17), img(name + ".png", 15, w, h, y=h // 2), end()]
    return (name, commands)


# Banners: file stem -> (text, font scale, size filled in when drawn), colours.
BANNERS = {
    "fireball": ("FIREBALL!", 5, None, ((255, 250, 140), (255, 90, 20))),
    "ready": ("READY", 6, None, ((255, 255, 255), (120, 200, 255))),
    "go": ("GO!", 8, None, ((255, 250, 140), (255, 150, 20))),
    "clear": ("STAGE CLEAR!", 5, None, ((255, 250, 140), (80, 220, 80))),
    "over": ("GAME OVER", 6, None, ((255, 200, 200), (200, 30, 30))),
    "lost": ("LINK LOST", 5, None, ((255, 255, 255), (200, 120, 255))),
    "logo": ("BRISEN", 10, None, ((255, 250, 170), (240, 120, 30))),
}


def types():
    """Every actor type: name -> (motions, textures, xtal_passive). Called
    after the banners are drawn, since their motions need their sizes."""
    def hero(look):
        """The hero's motions in one player's look: their names and pictures
        begin with look ("" or "p2_")."""
        def pic(name, wait):
            return img(look + name + ".png", wait, 32, 48)

        def name(motion):
            return look + motion

        def named_loop(motion, commands):
            return loop(look + motion, commands)
        return [
            (name("spawn"), [HERO_BODY, move(mx=0, my=0, gy=GRAVITY, gy_limit=FALL_LIMIT), go(name("stand"))]),
            # Entering a ground motion stops any rise and restarts gravity from rest.
            (name("stand"), [move(my=0, gy=GRAVITY, gy_limit=FALL_LIMIT), go(name("standing"))]),
            named_loop("standing", [HERO_BODY, HERO_HURT, pic("stand", 30)]),
            (name("walk"), [move(my=0, gy=GRAVITY, gy_limit=FALL_LIMIT), go(name("walking"))]),
            named_loop("walking", [HERO_BODY, HERO_HURT, pic("walk1", 7), pic("walk2", 7)]),
            # A jump: a constant rise against gravity; the script turns it into
            # a fall at the top (or at a ceiling).
            (name("jump"), [HERO_BODY, HERO_HURT, move(my=-JUMP, gy=GRAVITY, gy_limit=FALL_LIMIT), se("jump"),
                            pic("jump", 10000)]),
            (name("fall"), [move(my=0, gy=GRAVITY, gy_limit=FALL_LIMIT), go(name("falling"))]),
            named_loop("falling", [HERO_BODY, HERO_HURT, pic("fall", 10000)]),
            (name("punch"), [HERO_BODY, HERO_HURT, se("punch"), pic("punch", 3), FIST, call("punched"),
                             pic("punch", 9), box_off(2), call("recovered"), go(name("stand"))]),
            (name("cast"), [HERO_BODY, HERO_HURT, pic("cast", 5), se("fire"), call("cast"), pic("cast", 16),
                            call("recovered"), go(name("stand"))]),
            # Hurt: no hurt box, so nothing hurts it again until it recovers.
            (name("hurt"), [HERO_BODY, se("hurt"), pic("hurt", 24), call("recovered"), go(name("stand"))]),
            named_loop("down", [HERO_BODY, pic("down", 10000)]),
            named_loop("win", [HERO_BODY, pic("win", 10000)]),
        ]
    hero_textures = [look + pose + ".png" for look in LOOKS for pose in list(POSES) + ["down"]]

    slime_pic = lambda name, wait: img(name + ".png", wait, 32, 24)
    slime = [
        (SPAWN, [SLIME_BODY, move(mx=1, my=0, gy=GRAVITY, gy_limit=FALL_LIMIT), call("setup"), go("crawl")]),
        loop("crawl", [SLIME_BODY, SLIME_TARGET, SLIME_TOUCH, slime_pic("crawl1", 12), slime_pic("crawl2", 12)]),
        # Struck: knocked back, away from where it faces (the script turns it
        # towards the blow first); no target box meanwhile.
        ("struck", [SLIME_BODY, move(mx=-3), se("hit"), slime_pic("struck", 14), move(mx=1), call("recovered"),
                    go("crawl")]),
        ("defeat", [SLIME_BODY, move(mx=0), se("pop"), slime_pic("struck", 8), blend(1, 255, -16), scale(1.0, 1.0, 0.05, 0.05),
                    slime_pic("pop", 15), end()]),
    ]

    fireball = [
        # The slightest sink, so that a slope or floor in its way is met (and
        # bursts it, its landing reaction) as walls are.
        ("fly", [BALL_BODY, BALL_HIT, move(mx=7, my=0.01), img("ball1.png", 3, 24, 16, y=2), img("ball2.png", 3, 24, 16, y=2),
                 go("fly")]),
        ("burst", [move(mx=0), blend(2, 255, -25), img("burst.png", 10, 24, 24, y=8), end()]),
    ]

    # Text: each glyph is an actor showing one cell of the font (setTexture
    # from the script); it holds whatever picture it is given.
    glyph = [("hold", []), ("gone", [end()])]

    banners = [banner("fireball", 40), banner("ready", 50), banner("go", 30),
               banner("clear", 100000, fade=False), banner("over", 100000, fade=False),
               banner("lost", 100000, fade=False), banner("logo", 100000, fade=False), ("gone", [end()])]

    # The menus and the lobby read both players' input histories through this
    # type's command table; it shows nothing.
    pad = [("idle", [])]

    return {
        "hero": (hero("") + hero("p2_"), hero_textures, True),
        "slime": (slime, ["crawl1.png", "crawl2.png", "struck.png", "pop.png"], True),
        "fireball": (fireball, ["ball1.png", "ball2.png", "burst.png"], True),
        "glyph": (glyph, [], False),
        "banner": (banners, [name + ".png" for name in BANNERS], False),
        "pad": (pad, [], False),
    }


# Command tables: (name, directions oldest first, buttons, command_frame,
# button_frame, trigger). Directions are read in the actor's facing:
# RIGHT is "forward".
COMMANDS = {
    "hero": [
        ("forward", [RIGHT], [], 1, 0, False),
        ("back", [LEFT], [], 1, 0, False),
        ("jump", [], [BUTTON_Z], 0, 4, True),
        ("punch", [], [BUTTON_X], 0, 4, True),
        # The special move: a quarter circle forward and X.
        ("fireball", [DOWN, DOWN | RIGHT, RIGHT], [BUTTON_X], 20, 4, True),
    ],
    "pad": [
        ("up", [UP], [], 1, 0, False),
        ("down", [DOWN], [], 1, 0, False),
        ("left", [LEFT], [], 1, 0, False),
        ("right", [RIGHT], [], 1, 0, False),
        # Pressed in this very frame: no earlier frame of the history is read
        # but the one before, so both linked sides agree from the third
        # synchronised frame on.
        ("ok", [], [BUTTON_Z], 0, 1, True),
        ("back", [], [BUTTON_X], 0, 1, True),
    ],
}


def main(data):
    actor = os.path.join(data, "actor")
    pictures = {
        "hero": [(look + pose + ".png", hero_picture(pose, look)) for look in LOOKS for pose in POSES] +
                [(look + "down.png", hero_down(look)) for look in LOOKS],
        "slime": [(name + ".png", slime_picture(name)) for name in ("crawl1", "crawl2", "struck", "pop")],
        "fireball": [("ball1.png", fireball_picture(0)), ("ball2.png", fireball_picture(1)),
                     ("burst.png", burst_picture())],
        "banner": [],
    }
    for name, (text, size, _, (top, bottom)) in BANNERS.items():
        picture = banner_picture(text, size, top, bottom)
        BANNERS[name] = (text, size, (picture.width, picture.height), (top, bottom))
        pictures["banner"].append((name + ".png", picture))

    for name, (motions, textures, passive) in types().items():
        code = os.path.join(actor, name, "code")
        os.makedirs(code, exist_ok=True)
        write_preset(os.path.join(code, "preset.act"), motions, textures, passive)
        if name in COMMANDS:
            write_commands(os.path.join(code, "command.dat"), COMMANDS[name])
        if pictures.get(name):
            tex = os.path.join(actor, name, "tex")
            os.makedirs(tex, exist_ok=True)
            for file, picture in pictures[name]:
                picture.save(os.path.join(tex, file))

    font = os.path.join(data, "font")
    os.makedirs(font, exist_ok=True)
    font_sheet().save(os.path.join(font, "font.png"))

    se_dir = os.path.join(data, "se")
    os.makedirs(se_dir, exist_ok=True)
    for key, (file, seconds, sample) in SOUNDS.items():
        write_wav(os.path.join(se_dir, file), seconds, sample)
    with open(os.path.join(se_dir, "define.txt"), "w") as out:
        out.write("".join("%s,%s\n" % (file, key) for key, (file, _, _) in SOUNDS.items()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_actors.py DATA_FOLDER")
    main(sys.argv[1])
