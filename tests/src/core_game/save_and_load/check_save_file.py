#!/usr/bin/env python3
"""Reads a .meksave file with tools of its own (the zstd program and python3-msgpack) and checks the layout:
a two-element record holding version 1 and {"SaveVersion1": payload}, the payload's seventeen fields in order
with the values the collect test's world puts there. Exit status 0 when everything matches."""
import math
import subprocess
import sys

import msgpack


def fail(msg):
    print("save file check failed: " + msg, file=sys.stderr)
    sys.exit(1)


def expect(cond, msg):
    if not cond:
        fail(msg)


class Map:
    """A MessagePack map kept as its entries in order (its keys may be arrays, which Python cannot hash)."""

    def __init__(self, pairs):
        self.pairs = list(pairs)

    def keys(self):
        return [k for k, _ in self.pairs]

    def __getitem__(self, key):
        for k, v in self.pairs:
            if k == key:
                return v
        raise KeyError(key)

    def __eq__(self, other):
        return isinstance(other, Map) and self.pairs == other.pairs

    def __repr__(self):
        return "Map(%r)" % self.pairs


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    expect(raw[:4] == b"\x28\xb5\x2f\xfd", "not a zstd frame")
    body = subprocess.run(["zstd", "-dc"], input=raw, capture_output=True, check=True).stdout
    expect(body[:3] == b"\x92\x01\x81", "opening bytes")
    unpacker = msgpack.Unpacker(raw=False, strict_map_key=False, object_pairs_hook=Map)
    unpacker.feed(body)
    top = unpacker.unpack()
    expect(list(unpacker) == [], "bytes after the record")
    expect(isinstance(top, list) and len(top) == 2 and top[0] == 1, "top record")
    expect(list(top[1].keys()) == ["SaveVersion1"], "payload variant")
    p = top[1]["SaveVersion1"]
    expect(isinstance(p, list) and len(p) == 17, "seventeen payload fields")
    (buildings, mekframes, segments, terrain, camera, mood, memories, tutorial, trigger_set, music, builds,
     recipes, next_id, queue, active, once, cooldowns) = p

    expect(len(buildings) == 7, "seven buildings")
    kinds = sorted(b[0] for b in buildings)
    expect(kinds == sorted(["furnace", "tier1_core", "belt_straight_level_0", "belt_curve_level_0", "generator",
                            "power_pole", "fabricator"]), "building kinds %r" % kinds)
    furnace = next(b for b in buildings if b[0] == "furnace")
    expect(furnace[1] == [10.5, 2.0, 4.5] and furnace[2] == "Degrees90", "furnace pose")
    names = [list(c.keys())[0] for c in furnace[3]]
    expect(names == ["BeltOutputBuffer", "BeltInputBuffer", "MachineProduction", "BuildingCycle",
                     "ProductionTelemetry", "PlayerDeletable", "PowerConsumer"], "furnace components %r" % names)
    expect(furnace[3][1]["BeltInputBuffer"] == ["iron_ore", 4], "input buffer")
    expect(furnace[3][0]["BeltOutputBuffer"] == [None, 0], "empty output buffer")
    expect(furnace[3][3]["BuildingCycle"] == [2.5, 4.0, True, True], "cycle")
    core = next(b for b in buildings if b[0] == "tier1_core")
    expect(core[3] == [Map([("Tier1CoreStorage", [6, [["screws", 7], ["bascrete", 2]]])])], "core storage")
    pole = next(b for b in buildings if b[0] == "power_pole")
    grid_id = pole[3][0]["PowerGridNode"][0]
    expect(isinstance(grid_id, int) and grid_id & 0xFFFFFFFF != 0, "grid id is an entity's 64-bit id")

    expect(sorted(m[0] for m in mekframes) == [1, 2], "mekframe ids")
    driven = next(m for m in mekframes if m[0] == 1)
    expect(driven[1] == "Tier 0 #1" and driven[4] is True, "driven mekframe")
    expect(driven[6] == [["copper_ore", 9], ["iron_ingot", 3]], "inventory closed up")
    expect(math.isclose(driven[5], -0.25, abs_tol=1e-5), "camera pitch")

    expect(segments == [[[[0, 2, 0], [1, 2, 0]], [["iron_ore", 1.5, 1.0], ["screws", 0.25, 1.0]]]], "segments")
    expect(terrain == Map([([0, -1], [[1.0, 0.0, -3.0]])]), "terrain diff %r" % terrain)
    expect(camera[0] == [256.0, 40.0, 240.0] and len(camera[1]) == 4, "camera pose")
    expect(len(mood) == 5 and mood[0] == 0.5 and mood[3] == 1.0, "mood")
    expect([len(g) for g in memories] == [23, 7, 1, 12, 3], "memory groups")
    expect(memories[0][1] == 3 and memories[3][0] == 200 and memories[4][0] == 70000, "memory counters")
    expect(tutorial == "FirstOre" and trigger_set == "Tier1", "story states")
    expect(music == [12.5, 90.0, True, "Playing"], "music %r" % music)
    expect(builds == ["fabricator", "furnace", "splitter"], "build permissions")
    expect(recipes == ["handcraft_iron_ingot", "smelt_iron_ingot"], "recipe permissions")
    expect(next_id == 3, "next mekframe id")
    expect(queue == ["tier1.zeta", "tier1.alpha"] and active == "tier1.make_bascrete", "trigger queue")
    expect(once == ["tier1.a", "tier1.b"], "once")
    expect(cooldowns == [["tier1.x", 30.0], ["tier1.y", 12.5]], "cooldowns")


if __name__ == "__main__":
    main(sys.argv[1])
