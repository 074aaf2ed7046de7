#!/usr/bin/env python3
"""Makes the FLAC and WAV files of the audio reader tests in a folder, with real tools.

    flac_wav_files.py flac DIR   FLAC streams from flac, ffmpeg and metaflac, each with its
                                 reference decoded by `flac -d` as signed little-endian raw
    flac_wav_files.py wav DIR    WAV files from Python's wave module and sox, accepted and refused

DIR/manifest.txt has one line per file: for flac "FILE REF BITS CHANNELS", for wav
"FILE RESULT" with RESULT ok (REF.raw beside it: int16 stereo frames) or the error kind.
A missing tool exits with status 77 and names it.
"""
import os
import shutil
import struct
import subprocess
import sys
import wave

try:
    import numpy as np
except ImportError:
    print("python3-numpy is missing")
    sys.exit(77)


def need(*tools):
    for t in tools:
        if shutil.which(t) is None:
            print(f"{t} is missing")
            sys.exit(77)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def signal(rng, frames, channels, bits, kind):
    full = (1 << (bits - 1)) - 1
    t = np.arange(frames)
    out = np.zeros((frames, channels), dtype=np.int64)
    for c in range(channels):
        if kind == "silence":
            continue
        x = 0.5 * np.sin(2 * np.pi * t * (440 + 97 * c) / 44100) + 0.3 * np.sin(2 * np.pi * t * (5327 + 11 * c) / 44100)
        x += 0.15 * rng.standard_normal(frames)
        if kind == "noise":
            x = rng.uniform(-1, 1, frames)
        v = np.clip(np.round(x * full), -full - 1, full)
        if kind == "lowzero":
            v = (v.astype(np.int64) >> 3) << 3
        if kind == "full":
            v = np.where(t % 50 < 25, full, -full - 1)
        out[:, c] = v
    return out


def write_raw(path, samples, bits):
    width = (bits + 7) // 8
    data = bytearray()
    for v in samples.reshape(-1):
        data += int(v).to_bytes(4, "little", signed=True)[:width]
    with open(path, "wb") as f:
        f.write(bytes(data))


def flac(d):
    need("flac", "metaflac", "ffmpeg")
    rng = np.random.default_rng(67)
    lines = []
    n = 0

    def encode(samples, bits, channels, options, rate=44100, name=None):
        nonlocal n
        n += 1
        base = os.path.join(d, name or f"f{n:02d}")
        write_raw(base + ".in", samples, bits)
        run("flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
            f"--channels={channels}", f"--bps={bits}", f"--sample-rate={rate}", *options,
            "-o", base + ".flac", base + ".in")
        os.remove(base + ".in")
        return base

    def reference(base, bits, channels):
        run("flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
            "-o", base + ".ref", base + ".flac")
        lines.append(f"{os.path.basename(base)}.flac {os.path.basename(base)}.ref {bits} {channels}")

    stereo = signal(rng, 30000, 2, 16, "mix")
    for level in range(9):
        b = encode(stereo, 16, 2, [f"-{level}"])
        reference(b, 16, 2)
    for opts in (["--lax", "-l", "32", "-b", "4096"], ["--lax", "-b", "32768", "-r", "15"],
                 ["--lax", "-b", "16", "-l", "12"], ["--lax", "-b", "65535", "-r", "8"],
                 ["-m"], ["--no-mid-side"], ["-8", "-A", "tukey(0.5)", "-e", "-p"]):
        b = encode(stereo, 16, 2, opts)
        reference(b, 16, 2)
    for bits, channels, kind, opts in ((8, 1, "mix", ["-5"]), (8, 2, "full", ["-8"]), (24, 2, "mix", ["-8"]),
                                        (24, 1, "noise", ["-5"]), (24, 2, "mix", ["-8", "--lax", "-l", "32"]),
                                        (16, 3, "mix", ["-5"]), (16, 6, "mix", ["-5"]), (16, 8, "mix", ["-2"]),
                                        (16, 2, "silence", ["-5"]), (16, 2, "noise", ["-5"]), (16, 2, "lowzero", ["-5"]),
                                        (24, 2, "full", ["-8"])):
        b = encode(signal(rng, 20000, channels, bits, kind), bits, channels, opts)
        reference(b, bits, channels)

    # ffmpeg's own encoder.
    b = os.path.join(d, "ff")
    write_raw(b + ".in", stereo, 16)
    run("ffmpeg", "-v", "quiet", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", b + ".in",
        "-c:a", "flac", "-compression_level", "12", b + ".flac")
    os.remove(b + ".in")
    reference(b, 16, 2)

    # Metadata added afterwards: padding, a seek table, a picture.
    b = encode(stereo, 16, 2, ["-5"], name="meta")
    picture = os.path.join(d, "pic.png")
    with open(picture, "wb") as f:
        f.write(bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55"
                              "0000000a49444154789c63600000000200015e5c4e6a0000000049454e44ae426082"))
    run("metaflac", "--add-padding=5000", "--add-seekpoint=100x", f"--import-picture-from={picture}", b + ".flac")
    reference(b, 16, 2)

    with open(os.path.join(d, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_wave(path, channels, width, rate, frames_bytes):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames_bytes)


def chunk(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def wav(d):
    need("sox")
    rng = np.random.default_rng(5)
    lines = []

    def ok(name, ref):
        np.asarray(ref, dtype="<i2").tofile(os.path.join(d, name + ".raw"))
        lines.append(f"{name}.wav ok")

    s16 = rng.integers(-32768, 32768, (1000, 2)).astype(np.int16)
    write_wave(os.path.join(d, "s16.wav"), 2, 2, 44100, s16.astype("<i2").tobytes())
    ok("s16", s16)

    m16 = rng.integers(-32768, 32768, 777).astype(np.int16)
    write_wave(os.path.join(d, "m16.wav"), 1, 2, 22050, m16.astype("<i2").tobytes())
    ok("m16", np.repeat(m16, 2))

    u8 = np.concatenate([np.array([128, 0, 255], dtype=np.uint8), rng.integers(0, 256, 500).astype(np.uint8)])
    write_wave(os.path.join(d, "m8.wav"), 1, 1, 8000, u8.tobytes())
    ok("m8", np.repeat(((u8.astype(np.int32) << 8) ^ 0x8000).astype(np.uint16).view(np.int16), 2))
    write_wave(os.path.join(d, "s8.wav"), 2, 1, 11025, u8[:500].tobytes())
    ok("s8", ((u8[:500].astype(np.int32) << 8) ^ 0x8000).astype(np.uint16).view(np.int16))

    # A LIST chunk before "fmt ", an odd chunk before "data", a second "fmt " that wins, a data
    # chunk of 1,001 bytes in 16-bit mono (500 frames, the odd byte ignored).
    fmt_mono = struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16)
    fmt_stereo = struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16)
    data = rng.integers(0, 256, 1001).astype(np.uint8).tobytes()
    body = b"WAVE" + chunk(b"LIST", b"INFOISFT\x05\0\0\0odd!\0\0") + chunk(b"fmt ", fmt_stereo) \
        + chunk(b"junk", b"abc") + chunk(b"fmt ", fmt_mono) + chunk(b"data", data) + chunk(b"note", b"x")
    with open(os.path.join(d, "chunks.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    ok("chunks", np.repeat(np.frombuffer(data[:1000], dtype="<i2"), 2))

    # A format chunk of 18 bytes (extension size 0) is as good as one of 16.
    fmt18 = struct.pack("<HHIIHHH", 1, 2, 44100, 176400, 4, 16, 0)
    body = b"WAVE" + chunk(b"fmt ", fmt18) + chunk(b"data", s16[:10].astype("<i2").tobytes())
    with open(os.path.join(d, "fmt18.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    ok("fmt18", s16[:10])

    def refused(name, kind):
        lines.append(f"{name}.wav {kind}")

    src = os.path.join(d, "src.wav")
    write_wave(src, 1, 2, 44100, m16.astype("<i2").tobytes())
    run("sox", src, "-r", "7000", os.path.join(d, "r7000.wav"))
    refused("r7000", "unsupported")
    run("sox", src, "-b", "24", os.path.join(d, "b24.wav"))
    refused("b24", "unsupported")
    run("sox", src, "-c", "4", os.path.join(d, "c4.wav"))
    refused("c4", "unsupported")
    run("sox", src, "-e", "floating-point", "-b", "32", os.path.join(d, "float.wav"))
    refused("float", "unsupported")
    with open(os.path.join(d, "avi.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 16) + b"AVI " + chunk(b"junk", b"12345678"))
    refused("avi", "notwav")
    body = b"WAVE" + chunk(b"fmt ", fmt_mono)
    with open(os.path.join(d, "nodata.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    refused("nodata", "invalid")
    # A 14-byte format record: the bits-per-sample field is missing and reads as 0.
    body = b"WAVE" + chunk(b"fmt ", fmt_mono[:14]) + chunk(b"data", b"\0" * 8)
    with open(os.path.join(d, "fmt14.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    refused("fmt14", "unsupported")
    with open(os.path.join(d, "riff2.wav"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 2) + b"WA")
    refused("riff2", "invalidriff")

    with open(os.path.join(d, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    {"flac": flac, "wav": wav}[sys.argv[1]](sys.argv[2])
