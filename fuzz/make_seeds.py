#!/usr/bin/env python3
"""Writes the seed corpora of the text and landmark fuzz targets into fuzz/corpus/.

The binary seeds are laid out the way the targets read them with libFuzzer's FuzzedDataProvider,
which takes whole numbers from the end of the input, most significant byte first. (The model
loader's seeds come from the fuzz_make_model_seeds program.) Run from the repository root.
"""
import os
import struct


class Bytes:
    """Values in the order a target consumes them; data() lays them out for FuzzedDataProvider."""

    def __init__(self):
        self.parts = []

    def integral(self, value, size):
        self.parts.append((value % (1 << (8 * size))).to_bytes(size, "big"))

    def in_range(self, lo, hi, value):
        span = hi - lo
        size = max(1, (span.bit_length() + 7) // 8)
        self.integral(value - lo, size)

    def data(self):
        return b"".join(self.parts)[::-1]


def write(folder, name, data):
    path = os.path.join("fuzz", "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


lines = {
    "start_values": "[0 99 0 0 0 0]",
    "hand_on_cell_21": "[1 21 1 1 0.4422 0.6042]",
    "spaced": "[ 1.   21.    1.    1.    0.5   0.25]",
    "brackets": "][1 2 3 4 5 6][",
    "forms": "[-1.0 +2 .5 99. 1e3 2.5E-2]",
    "camera_entry": "Camera 0 - 640x480",
    "diagnostic": "摄像头分辨率: 640.0x480.0",
}
for name, line in lines.items():
    write("position_line", name, line)

vectors = {
    "start_values": (0, 99, 0, 0, 0.0, 0.0),
    "hand_on_cell_21": (1, 21, 1, 1, 0.4422, 0.6042),
    "outside": (1, 2, 0, 0, -1.0, -1.0),
    "small_fraction": (1, 25, 1, 1, 0.0001, 0.0063),
}
for name, (b, p, k, h, x, y) in vectors.items():
    out = Bytes()
    for v in (b, p, k, h):
        out.integral(v, 4)
    for v in (x, y):
        out.integral(struct.unpack("<Q", struct.pack("<d", v))[0], 8)
    write("vector_round_trip", name, out.data())

HAND_ON_CELL_21 = [(0, 320, 100), (9, 330, 121), (10, 310, 120), (11, 390, 150), (12, 250, 151),
          (14, 220, 240), (15, 300, 205), (16, 212, 322), (17, 283, 190), (19, 298, 186),
          (23, 371, 331), (24, 268, 330), (25, 375, 452), (26, 262, 455)]


def frame(landmarks, width=640, height=480):
    out = Bytes()
    out.in_range(1, 640, width)
    out.in_range(1, 480, height)
    out.in_range(0, 15, 1)  # a person found
    out.in_range(0, 48, len(landmarks))
    extent = max(width, height)
    for i, x, y in landmarks:
        out.in_range(0, 15, 1)  # an id from 0 to 40
        out.in_range(0, 40, i)
        for c in (x, y):
            out.in_range(0, 7, 3)  # near the frame
            out.in_range(-extent, 2 * extent, c)
    return out.data()


def changed(changes):
    d = {i: (x, y) for i, x, y in HAND_ON_CELL_21}
    d.update({i: (x, y) for i, x, y in changes})
    return [(i, x, y) for i, (x, y) in d.items()]


write("touch_classification", "hand_on_cell_21", frame(HAND_ON_CELL_21))
write("touch_classification", "tie", frame(changed([(15, 310, 210), (17, 290, 204), (19, 290, 216)])))
write("touch_classification", "hand_on_a_line",
      frame(changed([(15, 300, 200), (17, 290, 190), (19, 280, 180)])))
write("touch_classification", "hand_outside", frame(changed([(17, -1, 190)])))
write("touch_classification", "shoulders_too_close", frame(changed([(11, 300, 150)])))
