#!/usr/bin/env python3
"""CAS tape files for the tape tests, written from the public description of the format, and an
independent renderer that turns a CAS file into the bit levels a tape deck reads.

    cas_files.py make DIR          writes the fixtures and DIR/manifest.txt
    cas_files.py render FILE OUT   writes what FILE sounds like as bit levels to OUT

Standard records follow the operating system's cassette records: $55 $55, a control byte ($FC a
full record, $FA a partial one whose last data byte holds the count, $FE the end of file), 128
data bytes and a checksum (the sum of the 131 bytes before it with the carry added back in).
The manifest has one line per fixture: "ok NAME" for files that load, "bad NAME MESSAGE" for
files that must fail with MESSAGE.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SAMPLE_RATE = 31960.223          # tape samples per second
STD_SAMPLE_RATE = 31960.22265625  # the standard framing's time base: 10 bits = 319602.2265625 / baud


def chunk(kind, payload=b"", aux=0):
    assert len(kind) == 4 and len(payload) < 65536
    return kind + struct.pack("<HH", len(payload), aux) + payload


def record(control, data):
    body = bytes([0x55, 0x55, control]) + data
    s = 0
    for b in body:
        s += b
        if s > 255:
            s -= 255
    return body + bytes([s])


def records(program):
    """The records of a file: full records, a partial last one, the end-of-file record."""
    out = []
    for i in range(0, len(program), 128):
        part = program[i:i + 128]
        if len(part) == 128:
            out.append(record(0xFC, part))
        else:
            data = bytearray(128)
            data[:len(part)] = part
            data[127] = len(part)
            out.append(record(0xFA, bytes(data)))
    out.append(record(0xFE, bytes(128)))
    return out


def boot_tape(program, description, baud=600):
    data = chunk(b"FUJI", description.encode())
    data += chunk(b"baud", aux=baud)
    for i, rec in enumerate(records(program)):
        data += chunk(b"data", rec, 20000 if i == 0 else 250)
    return data


def make(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(65)
    manifest = []

    def put(name, data, message=None):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        manifest.append(f"ok {name}" if message is None else f"bad {name} {message}")

    # A boot tape of a generated program, then a second file at another rate with a leader
    # longer than one chunk's aux can hold, and data chunks that follow each other directly.
    program = bytes(rng.randrange(256) for _ in range(300))
    tape = boot_tape(program, "generated boot tape")
    tape += chunk(b"baud", aux=1000)
    tape += chunk(b"data", bytes(rng.randrange(256) for _ in range(40)), 65535)
    tape += chunk(b"data", bytes(rng.randrange(256) for _ in range(40)), 0)
    tape += chunk(b"zzzz", b"skipped payload")
    tape += chunk(b"data", bytes(rng.randrange(256) for _ in range(3)), 5)
    put("boot.cas", tape)

    # The C sample program built for the cassette boot target.
    cl65 = shutil.which("cl65")
    hello = None
    for path in ("/usr/share/cc65/samples/hello.c", "/usr/share/doc/cc65/samples/hello.c"):
        if os.path.exists(path):
            hello = path
    if cl65 and hello:
        with tempfile.TemporaryDirectory() as tmp:
            # cl65 writes its object file beside the source: a copy keeps it out of the package's
            # folder, where tests running at the same time would read each other's half-written one.
            source = os.path.join(tmp, "hello.c")
            shutil.copyfile(hello, source)
            out = os.path.join(tmp, "hello.bin")
            subprocess.run([cl65, "-t", "atari", "-C", "atari-cassette.cfg", "-o", out, source], check=True,
                           cwd=tmp, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                put("hello.cas", boot_tape(f.read(), "cc65 hello"))

    # FSK only: random durations, zeros, long values, chunks with gaps and an odd transition.
    tape = chunk(b"FUJI")
    for n in range(6):
        values = [rng.choice([0, 1, 2, 3, 7, 20, 45, 300, 65535]) if rng.random() < 0.3 else rng.randrange(1, 40)
                  for _ in range(rng.randrange(1, 400))]
        tape += chunk(b"fsk ", struct.pack(f"<{len(values)}H", *values), rng.choice([0, 5, 120, 2000]))
    tape += chunk(b"fsk ", struct.pack("<2H", 0, 50), 0)  # all mark: plain leader
    tape += chunk(b"fsk ", struct.pack("<2H", 10, 10), 0)
    put("fsk.cas", tape)

    # PWM only: settings, sequences, data bytes in both bit orders, and pulse lists.
    tape = chunk(b"FUJI")
    tape += chunk(b"pwms", struct.pack("<H", 44100), 1)
    tape += chunk(b"pwmc", bytes([20, 100, 0, 10, 1, 0]), 300)
    tape += chunk(b"pwmd", bytes(rng.randrange(256) for _ in range(200)), 10 | (20 << 8))
    tape += chunk(b"pwms", struct.pack("<H", 22050), 2 | 4)
    tape += chunk(b"pwmc", bytes([8, 0x34, 0x12]), 0)
    tape += chunk(b"pwmd", bytes(rng.randrange(256) for _ in range(100)), 5 | (11 << 8))
    values = [rng.randrange(1, 60) for _ in range(501)]
    tape += chunk(b"pwml", struct.pack(f"<{len(values)}H", *values), 40)
    put("pwm.cas", tape)

    # Everything together.
    tape = chunk(b"FUJI", b"mixed")
    tape += chunk(b"fsk ", struct.pack("<4H", 30, 40, 50, 60), 100)
    tape += chunk(b"data", bytes(range(50)), 0)
    tape += chunk(b"pwms", struct.pack("<H", 8000), 1)
    tape += chunk(b"pwml", struct.pack("<6H", 5, 7, 9, 11, 13, 15), 20)
    tape += chunk(b"baud", aux=300)
    tape += chunk(b"data", bytes(range(200, 230)), 1000)
    put("mixed.cas", tape)

    # Malformed files, each with the message it fails with.
    head = chunk(b"FUJI")
    put("bad_type.cas", head + b"da\x1fa" + struct.pack("<HH", 0, 0),
        "The cassette image contains an invalid chunk at offset 8.")
    put("bad_fsk_odd.cas", head + chunk(b"fsk ", b"\x01\x00\x02"), "Broken FSK chunk found at offset 8.")
    put("bad_pwml_odd.cas", head + chunk(b"pwml", b"\x01"), "Broken PWM chunk found at offset 8.")
    put("bad_pwmc.cas", head + chunk(b"pwmc", b"\x01\x02\x03\x04"), "Broken PWM sequence chunk found at offset 8.")
    put("bad_pwmd.cas", head + chunk(b"pwmd", b"\x55", 0x0500), "Broken PWM data chunk found at offset 8.")
    put("bad_baud.cas", head + chunk(b"baud", b"", 0),
        "The cassette image contains an invalid FSK baud rate in the data block at offset 8.")
    put("bad_pwms_len.cas", head + chunk(b"pwms", b"\x00\x10\x00", 1),
        "The cassette image contains an invalid PWMS chunk at offset 8.")
    put("bad_pwms_rate.cas", head + chunk(b"pwms", b"\x00\x00", 1),
        "The cassette image contains an invalid PWM sample rate at offset 8.")
    put("bad_pwms_type.cas", head + chunk(b"pwms", b"\x00\x10", 3),
        "The cassette image contains an invalid PWM pulse type at offset 8.")
    put("bad_data_short.cas", head + chunk(b"data", bytes(100))[:8 + 60],
        "Failed to read 100 bytes at position 16 in file.")
    put("bad_fsk_short.cas", head + chunk(b"fsk ", bytes(20))[:8 + 6],
        "Failed to read 20 bytes at position 16 in file.")
    put("bad_skip_short.cas", head + chunk(b"zzzz", bytes(30))[:8 + 29],
        "Failed to read 30 bytes at position 16 in file.")

    with open(os.path.join(folder, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


class Renderer:
    """Bit levels over the tape timeline, as runs of (data level, direct level or None, samples)."""

    def __init__(self):
        self.runs = []
        self.carry = 0.0     # FSK and PWM list durations: exact time not yet given to a pulse
        self.std = None      # the standard block being written: [baud, byte count, start]
        self.direct_known = True

    def add(self, data, direct, n):
        if n > 0:
            self.runs.append((data, direct, n))

    def length(self):
        return sum(r[2] for r in self.runs)

    def mark(self, n):
        if n > 0:
            self.std = None
        self.add(1, 1, n)

    def std_bytes(self, baud, data):
        # Bytes that follow a block of the same rate directly continue its timeline.
        if self.std is None or self.std[0] != baud:
            self.std = [baud, 0, self.length()]
        start = self.std[2]
        per_bit = STD_SAMPLE_RATE / baud
        first_bit = self.std[1] * 10
        bits = []
        for b in data:
            bits += [0] + [(b >> i) & 1 for i in range(8)] + [1]
        self.std[1] += len(data)
        pos = start + math.floor(first_bit * per_bit)
        end = start + math.floor(self.std[1] * 10 * per_bit)
        while pos < end:
            g = math.floor((pos - start) / per_bit)
            level = bits[g - first_bit] if g >= first_bit else 1
            nxt = min(max(start + math.ceil((g + 1) * per_bit), pos + 1), end)
            self.add(level, level, nxt - pos)
            pos = nxt

    def durations(self, values, samples_per_unit, level, fsk):
        pulses = []
        for v in values:
            self.carry += v * samples_per_unit
            if self.carry >= 0:
                k = int(self.carry + 0.5)
                self.carry -= k
                if k:
                    if pulses and pulses[-1][0] == level:
                        pulses[-1][1] += k
                    else:
                        pulses.append([level, k])
            level ^= 1
        if fsk and len(pulses) == 1 and pulses[0][0] == 1:
            self.mark(pulses[0][1])
            return
        self.std = None
        for lv, n in pulses:
            if fsk:
                self.direct_known = False
                self.add(lv, None, n)
            else:
                self.add(1, lv, n)

    def pwm_periods(self, widths, rate, first_level):
        self.std = None
        half = SAMPLE_RATE / rate * 0.5
        exact = 0.0
        done = 0
        for w in widths:
            mid = round(exact + half * w)
            end = round(exact + 2 * half * w)
            self.add(1, first_level, mid - done)
            self.add(1, first_level ^ 1, end - mid)
            exact += 2 * half * w
            done = end


def render(path, out):
    with open(path, "rb") as f:
        data = f.read()
    r = Renderer()
    baud, rate, first_level, msb_first, min_leader = 600, 2000, 0, False, 10.0
    pos = 0
    while pos + 8 <= len(data):
        kind = data[pos:pos + 4]
        length, aux = struct.unpack_from("<HH", data, pos + 4)
        payload = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        gap = int(aux / 1000 * SAMPLE_RATE + 0.5)
        if kind == b"data":
            r.mark(int(max(aux / 1000, min_leader) * SAMPLE_RATE + 0.5))
            min_leader = 0
            r.std_bytes(baud, payload)
        elif kind == b"baud":
            baud = aux
        elif kind in (b"fsk ", b"pwml"):
            fsk = kind == b"fsk "
            if fsk:
                r.mark(gap)
            else:
                r.std = None
                r.add(1, 1, gap)
            min_leader = 0
            values = struct.unpack(f"<{length // 2}H", payload)
            r.durations(values, SAMPLE_RATE / 10000 if fsk else SAMPLE_RATE / rate, 0 if fsk else first_level, fsk)
        elif kind == b"pwms":
            rate = struct.unpack("<H", payload)[0]
            first_level = 1 if (aux & 3) == 2 else 0
            msb_first = bool(aux & 4)
        elif kind == b"pwmc":
            if aux:
                r.std = None
                r.add(1, 1, gap)
            widths = []
            for i in range(0, length, 3):
                widths += [payload[i]] * (payload[i + 1] | payload[i + 2] << 8)
            r.pwm_periods(widths, rate, first_level)
        elif kind == b"pwmd":
            widths = []
            for b in payload:
                for i in range(8):
                    bit = (b >> (7 - i if msb_first else i)) & 1
                    widths.append(aux >> 8 if bit else aux & 0xFF)
            r.pwm_periods(widths, rate, first_level)
    r.mark(63920)

    def transitions(index):
        t, level, p = [], 1, 0
        for run in r.runs:
            if run[index] != level:
                t.append(p)
                level = run[index]
            p += run[2]
        return t

    with open(out, "w") as f:
        f.write(f"{r.length()}\n")
        f.write(" ".join(map(str, transitions(0))) + "\n")
        f.write((" ".join(map(str, transitions(1))) if r.direct_known else "-") + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "render":
        render(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)
