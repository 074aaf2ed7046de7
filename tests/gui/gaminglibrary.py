"""A game folder for the game browser's window test, with cover pictures made by PIL.

    gaminglibrary.py DIR

Eighteen games under seven letters and "$": disks (three of them with several sides), executables,
cartridges and tapes, and four covers beside their games: a 4:3 picture, a square one, a wide
banner and one with an alpha channel. File contents are filler; the scan goes by name.
"""
import os
import sys

from PIL import Image, ImageDraw

GAMES = [
    "Alpha Quest.atr", "Alpha Quest.png",
    "Asteroid Belt.xex",
    "Bounce Back.car", "Bounce Back.png",
    "Bridge Run - Disk 1.atr", "Bridge Run - Disk 2.atr", "Bridge Run - Disk 3.atr",
    "Cave Crawler.cas",
    "Chess Master.atr", "Chess Master.png",
    "Dune Buggy.xex",
    "Dragon Tower - Disk 1.atr", "Dragon Tower - Disk 2.atr",
    "Galaxy Patrol.car", "Galaxy Patrol.png",
    "Gold Rush.atr",
    "Pinball Party.xex",
    "Planet Miner.atr",
    "Pyramid Puzzle - Disk 1.atr", "Pyramid Puzzle - Disk 2.atr",
    "Zeta Force.car",
    "Zoo Keeper.xex",
    "Zorbo.cas",
    "1984 Arcade.xex",
    "3D Maze.atr",
]

COVERS = {
    # name: (size, colour, alpha)
    "Alpha Quest.png": ((320, 240), (200, 40, 40), False),
    "Bounce Back.png": ((200, 200), (40, 160, 60), False),
    "Chess Master.png": ((480, 120), (230, 200, 40), False),
    "Galaxy Patrol.png": ((160, 120), (60, 90, 220), True),
}


def cover(path, size, colour, alpha):
    im = Image.new("RGBA", size, colour + (255,))
    d = ImageDraw.Draw(im)
    w, h = size
    # A frame and a cross, so that a stretched or cut picture shows.
    d.rectangle([0, 0, w - 1, h - 1], outline=(255, 255, 255, 255), width=max(2, w // 40))
    d.line([0, 0, w - 1, h - 1], fill=(255, 255, 255, 255), width=3)
    d.line([0, h - 1, w - 1, 0], fill=(255, 255, 255, 255), width=3)
    if alpha:
        # The right half see-through: the art background shows there.
        px = im.load()
        for y in range(h):
            for x in range(w // 2, w):
                r, g, b, _ = px[x, y]
                px[x, y] = (r, g, b, 64)
    im.save(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in GAMES:
        path = os.path.join(folder, name)
        if name in COVERS:
            cover(path, *COVERS[name])
        else:
            with open(path, "wb") as f:
                f.write(bytes(1024 + 37 * len(name)))


if __name__ == "__main__":
    main()
