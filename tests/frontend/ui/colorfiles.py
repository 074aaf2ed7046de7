"""Outside files for the colour window tests.

make DIR     writes reference pictures with PIL (chart16.png, chart40.png, thin.png 15x200,
             photo.png holding a JPEG) and prints, for chart16 and chart40, the 256 palette
             entries the 16 x 16 colour chart gives: the truncated mean of each band cell.
read FILE    reads a colour settings document with json and prints its facts, one per line.
share IN OUT writes the document without the root's "pal_params" member.
"""
import json
import sys

import numpy as np
from PIL import Image


def chart(width, height):
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([(x * 251 // width) % 256, (y * 247 // height) % 256, (x * 7 + y * 13) % 256], axis=-1)
    return rgb.astype(np.uint8)


def bands(n):
    edges = []
    for k in range(16):
        lo = k * n // 16
        hi = min(max(lo + 1, (k + 1) * n // 16), n)
        edges.append((lo, hi))
    return edges


def palette(rgb):
    h, w, _ = rgb.shape
    out = []
    for y0, y1 in bands(h):
        for x0, x1 in bands(w):
            cell = rgb[y0:y1, x0:x1].reshape(-1, 3).astype(np.int64)
            r, g, b = (cell.sum(axis=0) // len(cell)).tolist()
            out.append("%06x" % (r << 16 | g << 8 | b))
    return " ".join(out)


def make(folder):
    for name, (w, h) in {"chart16": (16, 16), "chart40": (40, 40)}.items():
        rgb = chart(w, h)
        Image.fromarray(rgb, "RGB").save(f"{folder}/{name}.png")
        print(palette(rgb))
    Image.fromarray(chart(15, 200), "RGB").save(f"{folder}/thin.png")
    Image.fromarray(chart(32, 32), "RGB").save(f"{folder}/photo.png", format="JPEG")


def read(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    objects = doc["objects"]
    root = objects[0]
    print("type", doc["type"])
    print("root", root["_type"])
    ntsc = objects[root["ntsc_params"] - 1]
    print("ntsc", ntsc["_type"], ntsc["profile_name"], "%.4f" % ntsc["hue_start"], ntsc["luma_ramp"],
          ntsc["color_correction"], str(ntsc["use_pal_quirks"]).lower())
    pal = root.get("pal_params", 0)
    print("pal", "%.4f" % objects[pal - 1]["contrast"] if pal else "none")


def share(src, dst):
    with open(src, encoding="utf-8") as f:
        doc = json.load(f)
    doc["objects"][0].pop("pal_params", None)
    with open(dst, "w", encoding="utf-8") as f:
        json.dump(doc, f)


if __name__ == "__main__":
    {"make": lambda: make(sys.argv[2]), "read": lambda: read(sys.argv[2]),
     "share": lambda: share(sys.argv[2], sys.argv[3])}[sys.argv[1]]()
