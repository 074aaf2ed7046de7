#!/usr/bin/env python3
"""Checks a dot-pattern TrueType font with outside tools.

fontcheck.py FONT SPEC.json WORKDIR

SPEC holds {"map": {code: glyph}, "patterns": {char: [row strings, top first]}, "cell": units,
"advance": units}. The font is opened by fontTools with checksum verification, dumped table by
table with ttx, linted by FreeType (ftlint, ftdump), then embedded as FontFile2 in a PDF that
poppler lists, extracts and renders; each glyph's rendered cells must match its dot pattern.
Prints "ok" on success; any failure raises.
"""
import json
import subprocess
import sys

from fontTools.ttLib import TTFont


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_fonttools(path, spec, work):
    font = TTFont(path, checkChecksums=2)
    tags = sorted(font.keys())
    for tag in tags:
        if tag != "GlyphOrder":
            font[tag]  # decompile every table
    assert set(tags) >= {"head", "hhea", "maxp", "OS/2", "hmtx", "cmap", "post", "glyf", "loca", "name"}, tags
    order = font.getGlyphOrder()
    best = {code: font.getGlyphID(name) for code, name in font.getBestCmap().items()}
    expected = {int(k): v for k, v in spec["map"].items()}
    assert best == expected, (best, expected)
    glyf = font["glyf"]
    for name in order:
        g = glyf[name]
        if g.numberOfContours:
            stored = (g.xMin, g.yMin, g.xMax, g.yMax)
            g.recalcBounds(glyf)
            assert stored == (g.xMin, g.yMin, g.xMax, g.yMax), (name, stored)
    for tag in tags:
        if tag == "GlyphOrder":
            continue
        out = f"{work}/dump-{tag.replace('/', '_')}.ttx"
        run("ttx", "-q", "-o", out, "-t", tag, path)
        assert "<ttFont" in open(out).read(), tag


def check_freetype(path, nglyphs):
    lint = subprocess.run(["ftlint", "16", path], capture_output=True, text=True)
    assert lint.returncode == 0 and "OK" in lint.stdout, lint.stdout + lint.stderr
    dump = " ".join(run("ftdump", path).split())
    assert f"glyph count: {nglyphs}" in dump, dump


def pdf_with_font(font_bytes, text, size, first, last, advance):
    objs = []
    widths = " ".join(str(advance * 1000 // 1024) for _ in range(first, last + 1))
    objs.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    objs.append(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 300] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
    content = f"BT /F1 {size} Tf 20 100 Td ({text}) Tj ET".encode()
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(f"<< /Type /Font /Subtype /TrueType /BaseFont /DotFont /FirstChar {first} /LastChar {last} "
                f"/Widths [{widths}] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>".encode())
    objs.append(b"<< /Type /FontDescriptor /FontName /DotFont /Flags 32 /FontBBox [0 0 1024 1024] /ItalicAngle 0 "
                b"/Ascent 1024 /Descent -1 /CapHeight 896 /StemV 80 /FontFile2 7 0 R >>")
    objs.append(b"<< /Length %d /Length1 %d >>\nstream\n" % (len(font_bytes), len(font_bytes)) + font_bytes + b"\nendstream")
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def check_pdf(path, spec, work):
    chars = sorted(spec["patterns"])
    text = "".join(chars)
    codes = [int(k) for k in spec["map"]]
    cell = spec["cell"]
    # 128 pt at 72 dpi: a cell of `cell` units is cell / 8 pixels.
    size = 128
    pdf = f"{work}/font.pdf"
    with open(pdf, "wb") as fp:
        fp.write(pdf_with_font(open(path, "rb").read(), text, size, min(codes), max(codes), spec["advance"]))
    fonts = run("pdffonts", pdf)
    line = [l for l in fonts.splitlines() if "DotFont" in l]
    assert line and "TrueType" in line[0] and " yes " in line[0], fonts
    got = run("pdftotext", pdf, "-").strip()
    assert got == text, (got, text)
    run("pdftoppm", "-r", "72", "-gray", pdf, f"{work}/page")
    pgm = open(f"{work}/page-1.pgm", "rb").read()
    # Netpbm header: P5 width height maxval, then the pixels.
    parts = pgm.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    data = parts[4][-width * height:]
    scale = size / 1024  # pixels per unit
    baseline = height - 100
    for index, ch in enumerate(chars):
        rows = spec["patterns"][ch]
        left = 20 + index * spec["advance"] * scale
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                x = int(left + (c + 0.5) * cell * scale)
                y = int(baseline - (len(rows) - r - 0.5) * cell * scale)
                inked = data[y * width + x] < 128
                assert inked == (bit == "#"), (ch, r, c, data[y * width + x])


def main():
    path, spec_path, work = sys.argv[1:4]
    spec = json.load(open(spec_path))
    check_fonttools(path, spec, work)
    check_freetype(path, spec["glyphs"])
    check_pdf(path, spec, work)
    print("ok")


if __name__ == "__main__":
    main()
