#!/usr/bin/env python3
"""Writes the demo's stage map, data/map/stage/: the tileset (tiles.png), the
three background pictures (sky.png, mountains.png, hills.png) and map.json,
from the level description below (LEVEL, HILLS).

map.json is in the Tiled editor's JSON layout, as the editor's 1.1 series
exports it (custom properties as an object of names with a "propertytypes"
object beside it), which is the form the engine reads:

  - "sky", "mountains", "hills": tile layers with the custom properties
    "image", "scroll", "x" and "y": parallax backgrounds, the sky fixed on
    the screen (scroll 0), the mountains and the hills scrolling at 0.3 and
    0.6 of the tiles' speed;
  - "back", "ground", "front": tile layers (the scene draws the actors
    between "ground" and "front");
  - the tile layer "collision" (invisible): the solid cells;
  - the object group "collision": one polyline per hill, whose lines are the
    slopes actors walk on;
  - the object group "enemies": one object of type "slime" per enemy, with
    its drawing priority in the custom property "z".

Generated once and committed, like the other tools' output; to regenerate,
from the repository's root:

    python3 examples/demo/tools/make_map.py examples/demo/data
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixels import KEY, Canvas, mix, shade  # noqa: E402

CELL = 32

# The level, one character a cell (90 x 24 cells of 32 pixels):
#   #  solid ground or block      =  stone platform (solid)
#   |  the map's edge: solid, not drawn
#   ^  the foot of a hill: drawn, not solid; the hill above it is HILLS'
#   s  a slime (spawned standing on the cell below)
#   b bush, r rock, p sign, m mushroom, t tree (its trunk's left cell),
#   k fence: drawn behind the actors;  g grass, f flowers: in front of them
#   F  the flag at the end
LEVEL = [
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                                                                                        |",
    "|                               ====                                                     |",
    "|                                                                   s                    |",
    "|                                                             s    ====                  |",
    "|                          ====                                                          |",
    "|                 s                        ##                                            |",
    "|  b   t g p             k f  s    t   s   ##   s m  f                b g r  s  t   s F  |",
    "#############^^^^^^^^^^^^##############################^^^^^^^^^^^^^^^####################",
    "##########################################################################################",
    "##########################################################################################",
    "##########################################################################################",
]
GROUND_ROW = 20

# Hills on the ground: (first column, columns up, columns on top, columns
# down); every slope rises one cell in two, so a hill of n columns up is n/2
# cells high. The cells under a hill's slopes are not solid: its polyline is
# what actors walk on.
HILLS = [(13, 4, 4, 4), (55, 6, 3, 6)]

WIDTH, HEIGHT = len(LEVEL[0]), len(LEVEL)

# ---- the tileset: name -> cell number (file order, 8 a row) -----------------

TILE_NAMES = ["grass", "dirt", "platform_left", "platform", "platform_right", "block", "up_low",
              "up_high", "down_high", "down_low", "bush", "rock", "sign", "mushroom", "tuft", "flowers", "fence",
              "flag", "crown_left", "crown_right", "trunk_left", "trunk_right", "platform_single", "under_up",
              "under_down"]
TILE = {name: i + 1 for i, name in enumerate(TILE_NAMES)}  # tile ids count from 1

GRASS, GRASS_DARK, DIRT, DIRT_DARK = (90, 180, 60), (50, 130, 40), (150, 100, 55), (110, 70, 40)
STONE, STONE_DARK = (150, 150, 165), (95, 95, 115)


def ground_cell(surface):
    """A 32 x 32 cell of dirt below surface(x) (the grass line's height in
    the cell at x), see-through above it."""
    c = Canvas(CELL, CELL)
    for x in range(CELL):
        top = surface(x + 0.5)
        for y in range(CELL):
            if y + 0.5 < top:
                continue
            depth = y + 0.5 - top
            if depth < 6:
                colour = GRASS if depth < 4 else GRASS_DARK
            else:
                colour = DIRT if ((x * 7 + y * 13) % 23) else DIRT_DARK
            c.set(x, y, colour)
    return c


def tile_picture(name):
    if name == "grass":
        return ground_cell(lambda x: 1 if (int(x) // 4) % 2 else 0)
    if name == "dirt":
        return ground_cell(lambda x: -10)
    if name == "up_low":
        return ground_cell(lambda x: 32 - x / 2)
    if name == "up_high":
        return ground_cell(lambda x: 16 - x / 2)
    if name == "down_high":
        return ground_cell(lambda x: x / 2)
    if name == "down_low":
        return ground_cell(lambda x: 16 + x / 2)
    # Below the lower half of a slope: the grass band running on from above.
    if name == "under_up":
        return ground_cell(lambda x: -x / 2)
    if name == "under_down":
        return ground_cell(lambda x: x / 2 - 16)
    c = Canvas(CELL, CELL)
    if name.startswith("platform") or name == "block":
        c.rect(0, 0, 32, 32, STONE)
        c.rect(0, 0, 32, 3, (200, 200, 215))
        c.rect(0, 29, 32, 32, STONE_DARK)
        for x in (0, 16):
            c.rect(x, 14, x + 1, 29, STONE_DARK)
        c.rect(0, 14, 32, 15, STONE_DARK)
        if name in ("platform_left", "platform_single", "block"):
            c.rect(0, 0, 2, 32, STONE_DARK)
        if name in ("platform_right", "platform_single", "block"):
            c.rect(30, 0, 32, 32, STONE_DARK)
        return c
    if name == "bush":
        for cx, cy, r in ((9, 22, 8), (20, 20, 10), (26, 25, 6)):
            c.disc(cx, cy, r, GRASS_DARK)
        c.disc(17, 17, 5, GRASS)
    elif name == "rock":
        c.ellipse(16, 26, 12, 7, STONE)
        c.ellipse(13, 23, 5, 3, (190, 190, 205))
    elif name == "sign":
        c.rect(14, 14, 18, 32, (120, 80, 40))
        c.polygon([(4, 6), (24, 6), (30, 12), (24, 18), (4, 18)], (190, 140, 80))
        c.rect(8, 11, 22, 13, (90, 60, 30))
    elif name == "mushroom":
        c.rect(13, 22, 19, 32, (240, 230, 210))
        c.ellipse(16, 21, 10, 7, (220, 50, 50))
        for x, y in ((12, 18), (19, 17), (16, 23)):
            c.disc(x, y, 1.6, (255, 255, 255))
    elif name == "tuft":
        for i, x in enumerate((6, 11, 16, 21, 26)):
            c.line(x, 32, x + (i % 3) - 1, 22 + (i % 2) * 3, 2, GRASS_DARK if i % 2 else GRASS)
    elif name == "flowers":
        for x, colour in ((7, (250, 90, 120)), (16, (255, 220, 60)), (25, (160, 120, 255))):
            c.line(x, 32, x, 24, 2, GRASS_DARK)
            c.disc(x, 22, 3, colour)
            c.disc(x, 22, 1.2, (255, 250, 220))
    elif name == "fence":
        for x in (4, 26):
            c.rect(x, 10, x + 4, 32, (180, 130, 80))
        c.rect(0, 14, 32, 18, (200, 150, 95))
        c.rect(0, 24, 32, 27, (200, 150, 95))
    elif name == "flag":
        c.rect(6, 0, 9, 32, (200, 200, 210))
        c.polygon([(9, 2), (29, 8), (9, 15)], (240, 60, 60))
    elif name.startswith("crown"):
        left = name == "crown_left"
        cx = 32 if left else 0
        c.disc(cx, 18, 15, (40, 120, 50))
        c.disc(cx + (-5 if left else 5), 12, 8, (70, 160, 70))
    elif name.startswith("trunk"):
        x0 = 26 if name == "trunk_left" else 0
        c.rect(x0, 0, x0 + 6, 32, (110, 70, 40))
        c.disc(32 if name == "trunk_left" else 0, 4, 12, (40, 120, 50))
    return c


def tileset():
    sheet = Canvas(8 * CELL, ((len(TILE_NAMES) + 7) // 8) * CELL)
    for i, name in enumerate(TILE_NAMES):
        sheet.paste(tile_picture(name), (i % 8) * CELL, (i // 8) * CELL)
    return sheet


# ---- the backgrounds ----------------------------------------------------------

def sky():
    c = Canvas(800, 600)
    for y in range(600):
        colour = mix((70, 130, 220), (200, 230, 250), min(1.0, y / 480.0))
        c.rect(0, y, 800, y + 1, colour)
    c.disc(640, 110, 46, (255, 245, 200))
    c.disc(640, 110, 38, (255, 252, 230))
    for cx, cy, w in ((150, 90, 1.0), (420, 160, 0.7), (720, 250, 0.8), (260, 280, 0.6)):
        for dx, dy, r in ((-30, 6, 22), (0, 0, 30), (32, 8, 20), (58, 12, 14)):
            c.disc(cx + dx * w, cy + dy * w, r * w, (250, 252, 255))
    return c


def ridge(width, height, base, waves, colour, cap=None):
    """A see-through picture with a mountain line: waves are (amplitude,
    wavelength, phase); base is the line's mean height from the top."""
    c = Canvas(width, height)
    for x in range(width):
        top = base + sum(a * math.sin(2 * math.pi * x / l + p) for a, l, p in waves)
        for y in range(max(0, int(top)), height):
            shadeing = 1.0 - 0.25 * min(1.0, (y - top) / 120.0)
            c.set(x, y, shade(colour, shadeing))
            if cap and y - top < 14 and top < base - cap:
                c.set(x, y, (240, 245, 255))
    return c


def mountains():
    return ridge(1600, 320, 150, [(70, 640, 0.5), (35, 230, 2.0), (12, 90, 1.0)], (110, 110, 170), cap=60)


def hills():
    c = ridge(2240, 260, 90, [(30, 520, 0.0), (16, 190, 1.5)], (80, 150, 80))
    for i in range(60):
        x = (i * 397) % 2240
        top = 90 + 30 * math.sin(2 * math.pi * x / 520) + 16 * math.sin(2 * math.pi * x / 190 + 1.5)
        c.rect(x - 2, int(top) - 10, x + 2, int(top) + 4, (70, 55, 40))
        c.disc(x, top - 18, 11, (45, 110, 55))
    return c


# ---- the map ------------------------------------------------------------------------

def cell(col, row):
    if 0 <= row < HEIGHT and 0 <= col < WIDTH:
        return LEVEL[row][col]
    return " "


def solid(col, row):
    return cell(col, row) in "#=|"


def hill_surface():
    """Per column under a hill: the tiles of its surface, (row, tile) pairs
    from the surface down to the ground row."""
    columns = {}
    for first, up, top, down in HILLS:
        rise = up // 2
        for i in range(up + top + down):
            col = first + i
            if i < up:
                row, tile = GROUND_ROW - 1 - i // 2, "up_low" if i % 2 == 0 else "up_high"
            elif i < up + top:
                row, tile = GROUND_ROW - rise, "grass"
            else:
                j = i - up - top  # 0 at the top of the slope down
                row, tile = GROUND_ROW - rise + j // 2, "down_high" if j % 2 == 0 else "down_low"
            under = {"up_low": "under_up", "down_low": "under_down"}.get(tile, "dirt")
            columns[col] = [(row, tile)] + [(r, under if r == row + 1 else "dirt")
                                            for r in range(row + 1, GROUND_ROW + 1)]
    return columns


def layers():
    ground = [0] * (WIDTH * HEIGHT)
    back = [0] * (WIDTH * HEIGHT)
    front = [0] * (WIDTH * HEIGHT)
    collision = [0] * (WIDTH * HEIGHT)
    for row in range(HEIGHT):
        for col in range(WIDTH):
            i = row * WIDTH + col
            ch = cell(col, row)
            if ch == "|":
                collision[i] = 1
            elif ch == "#":
                collision[i] = 1
                if cell(col, row - 1) not in "#=^":
                    ground[i] = TILE["grass"]
                else:
                    ground[i] = TILE["dirt"]
            elif ch == "=":
                collision[i] = 1
                left, right = solid(col - 1, row), solid(col + 1, row)
                ground[i] = TILE["platform" if left and right else "platform_left" if right else
                                 "platform_right" if left else "platform_single"]
            elif ch in "brpmk":
                back[i] = TILE[{"b": "bush", "r": "rock", "p": "sign", "m": "mushroom", "k": "fence"}[ch]]
            elif ch == "F":
                back[i] = TILE["flag"]
                back[i - WIDTH] = TILE["flag"]
            elif ch == "t":
                back[i], back[i + 1] = TILE["trunk_left"], TILE["trunk_right"]
                back[i - WIDTH], back[i - WIDTH + 1] = TILE["crown_left"], TILE["crown_right"]
            elif ch in "gf":
                front[i] = TILE["tuft" if ch == "g" else "flowers"]
    for col, tiles in hill_surface().items():
        for row, tile in tiles:
            ground[row * WIDTH + col] = TILE[tile]
    return back, ground, front, collision


def slopes():
    lines = []
    for first, up, top, down in HILLS:
        rise = up // 2 * CELL
        points = [(0, 0), (up * CELL, -rise), ((up + top) * CELL, -rise), ((up + top + down) * CELL, 0)]
        lines.append((first * CELL, GROUND_ROW * CELL, points))
    return lines


def surface_y(col):
    """The y of the ground's surface at the middle of column col."""
    x = (col + 0.5) * CELL
    for first, up, top, down in HILLS:
        x0 = first * CELL
        if x0 <= x < x0 + (up + top + down) * CELL:
            rise = up // 2 * CELL
            u = x - x0
            if u < up * CELL:
                return GROUND_ROW * CELL - u / 2
            if u < (up + top) * CELL:
                return GROUND_ROW * CELL - rise
            return GROUND_ROW * CELL - rise + (u - (up + top) * CELL) / 2
    return None


def enemies():
    found = []
    for row in range(HEIGHT):
        for col in range(WIDTH):
            if cell(col, row) == "s":
                y = surface_y(col)
                if y is None or y > (row + 1) * CELL + 1:
                    y = (row + 1) * CELL
                # A little above the floor, so that its first fall lands on it.
                found.append(((col + 0.5) * CELL, y - 8))
    return found


def tile_layer(name, data, visible=True, properties=None):
    layer = {"data": data, "height": HEIGHT, "name": name, "opacity": 1}
    if properties:
        layer["properties"] = {key: value for key, (value, _) in properties.items()}
        layer["propertytypes"] = {key: kind for key, (_, kind) in properties.items()}
    layer.update({"type": "tilelayer", "visible": visible, "width": WIDTH, "x": 0, "y": 0})
    return layer


def image_layer(name, image, scroll, x, y):
    return tile_layer(name, [0] * (WIDTH * HEIGHT),
                      properties={"image": (image, "string"), "scroll": (scroll, "float"), "x": (x, "int"),
                                  "y": (y, "int")})


def map_document(sheet_size):
    back, ground, front, collision = layers()
    next_id = 1
    slope_objects = []
    for x, y, points in slopes():
        slope_objects.append({"height": 0, "id": next_id, "name": "hill", "polyline": [
            {"x": px, "y": py} for px, py in points], "rotation": 0, "type": "", "visible": True, "width": 0,
            "x": x, "y": y})
        next_id += 1
    enemy_objects = []
    for x, y in enemies():
        enemy_objects.append({"height": 0, "id": next_id, "name": "", "properties": {"z": 10},
                              "propertytypes": {"z": "int"}, "rotation": 0, "type": "slime", "visible": True,
                              "width": 0, "x": x, "y": y})
        next_id += 1

    def group(name, objects):
        return {"draworder": "topdown", "name": name, "objects": objects, "opacity": 1, "type": "objectgroup",
                "visible": True, "x": 0, "y": 0}
    return {
        "height": HEIGHT,
        "infinite": False,
        "layers": [
            image_layer("sky", "sky.png", 0, 0, 0),
            image_layer("mountains", "mountains.png", 0.3, 0, 230),
            image_layer("hills", "hills.png", 0.6, 0, 420),
            tile_layer("back", back),
            tile_layer("ground", ground),
            tile_layer("collision", collision, visible=False),
            group("collision", slope_objects),
            group("enemies", enemy_objects),
            tile_layer("front", front),
        ],
        "nextobjectid": next_id,
        "orientation": "orthogonal",
        "properties": {"title": "Green Hills"},
        "propertytypes": {"title": "string"},
        "renderorder": "right-down",
        "tiledversion": "1.1.6",
        "tileheight": CELL,
        "tilesets": [{"columns": 8, "firstgid": 1, "image": "tiles.png", "imageheight": sheet_size[1],
                      "imagewidth": sheet_size[0], "margin": 0, "name": "tiles", "spacing": 0,
                      "tilecount": len(TILE_NAMES), "tileheight": CELL, "tilewidth": CELL}],
        "tilewidth": CELL,
        "type": "map",
        "version": 1,
        "width": WIDTH,
    }


def write_json(path, document):
    """Indented like the editor's output, each tile layer's "data" one map
    row a line."""
    rows = {}
    for number, layer in enumerate(document["layers"]):
        if "data" in layer:
            data = layer["data"]
            rows[number] = "[\n" + ",\n".join(
                "    " + ", ".join(str(v) for v in data[r * WIDTH:(r + 1) * WIDTH]) for r in range(HEIGHT)) + "]"
            layer["data"] = "@data%d@" % number
    text = json.dumps(document, indent=1, sort_keys=True)
    for number, data in rows.items():
        text = text.replace('"@data%d@"' % number, data)
    with open(path, "w") as f:
        f.write(text + "\n")


def main(data):
    folder = os.path.join(data, "map", "stage")
    os.makedirs(folder, exist_ok=True)
    assert all(len(row) == WIDTH for row in LEVEL), "every level row must be as wide as the first"
    feet = {col for first, up, top, down in HILLS for col in range(first, first + up + top + down)}
    assert feet == {col for col in range(WIDTH) if cell(col, GROUND_ROW) == "^"}, "the hills' feet must be marked ^"
    sheet = tileset()
    sheet.save(os.path.join(folder, "tiles.png"))
    sky().save(os.path.join(folder, "sky.png"))
    mountains().save(os.path.join(folder, "mountains.png"))
    hills().save(os.path.join(folder, "hills.png"))
    document = map_document((sheet.width, sheet.height))
    write_json(os.path.join(folder, "map.json"), document)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_map.py DATA_FOLDER")
    main(sys.argv[1])
