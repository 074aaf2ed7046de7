#!/usr/bin/python3
"""Ogg Vorbis test streams and their reference decodes.

    vorbis_streams.py oggenc OUTDIR    signals made by sox and numpy, encoded by oggenc
    vorbis_streams.py synth OUTDIR     streams written here, with what oggenc never writes
                                       (floor 0, residue types 0 and 1, one or two modes)
    vorbis_streams.py corners OUTDIR   header corner cases, decoded by the test alone
    vorbis_streams.py edits OUTDIR     an oggenc stream with one audio packet changed
    vorbis_streams.py seeds OUTDIR     small streams of both kinds, for fuzzing (no manifest)

Each command writes NAME.ogg files and a manifest OUTDIR/manifest.txt with one line per
stream: "NAME CHANNELS RATE" for the first two, "NAME EXPECTED" for corners (EXPECTED is
"ok" or the decoder's message with spaces as plus signs). For the first two it also writes
the libvorbis decodes: NAME.f32 (float32 frames through python3-soundfile) and NAME.raw
(16-bit frames from `oggdec -R`). A missing tool ends the script with status 77 and a line
naming it.
"""

import os
import random
import shutil
import struct
import subprocess
import sys

SKIP = 77


def need_tools(*tools):
    for tool in tools:
        if not shutil.which(tool):
            print("missing tool: %s" % tool)
            sys.exit(SKIP)


def need_modules():
    try:
        import numpy  # noqa: F401
        import soundfile  # noqa: F401
    except ImportError as e:
        print("missing python module: %s" % e.name)
        sys.exit(SKIP)


# ---------------------------------------------------------------------------------------------
# Reference decodes

def write_references(path_base):
    import numpy as np
    import soundfile as sf
    data, _ = sf.read(path_base + ".ogg", dtype="float32", always_2d=True)
    data.astype("<f4").tofile(path_base + ".f32")
    subprocess.run(["oggdec", "-Q", "-R", "-o", path_base + ".raw", path_base + ".ogg"], check=True)


# ---------------------------------------------------------------------------------------------
# Signals encoded by oggenc

def write_wav(path, samples, rate):
    import numpy as np
    import soundfile as sf
    sf.write(path, np.clip(samples, -1.0, 1.0), rate, subtype="PCM_16")


def oggenc_streams(outdir):
    import numpy as np
    need_tools("oggenc", "oggdec", "ogginfo", "sox")
    rng = np.random.default_rng(66)
    streams = []

    def encode(name, wav, quality, channels, rate):
        ogg = os.path.join(outdir, name + ".ogg")
        subprocess.run(["oggenc", "-Q", "-q", str(quality), "-o", ogg, wav], check=True)
        subprocess.run(["ogginfo", "-q", ogg], check=True, stdout=subprocess.DEVNULL)
        write_references(os.path.join(outdir, name))
        streams.append("%s %d %d" % (name, channels, rate))

    # A sox sweep in stereo, at every quality.
    sweep = os.path.join(outdir, "sweep.wav")
    subprocess.run(["sox", "-n", "-b", "16", "-r", "44100", "-c", "2", sweep,
                    "synth", "1.5", "sine", "50-15000", "sine", "15000-50", "gain", "-4"], check=True)
    for q in (-1, 0, 3, 6, 10):
        encode("sweep_q%d" % q, sweep, q, 2, 44100)

    # numpy: noise, silence, and impulses that force short blocks, mono and stereo, 8-96 kHz.
    for rate, channels, quality in ((8000, 1, 0), (22050, 2, 3), (48000, 1, 6), (96000, 2, 3)):
        n = rate  # one second
        noise = rng.uniform(-0.4, 0.4, (n, channels))
        clicks = np.zeros((n, channels))
        for start in range(rate // 10, n, rate // 4):
            clicks[start:start + 40] = 0.9 * np.sign(rng.standard_normal((40, channels)))
        signal = np.concatenate([noise * np.linspace(0, 1, n)[:, None], np.zeros((rate // 5, channels)), clicks])
        wav = os.path.join(outdir, "mix_%d.wav" % rate)
        write_wav(wav, signal, rate)
        encode("mix_%d_%dch_q%d" % (rate, channels, quality), wav, quality, channels, rate)

    silence = os.path.join(outdir, "silence.wav")
    write_wav(silence, np.zeros((11025, 2)), 11025)
    encode("silence_11025", silence, 3, 2, 11025)
    return streams


# ---------------------------------------------------------------------------------------------
# Stream writer

OGG_CRC_TABLE = []
for i in range(256):
    r = i << 24
    for _ in range(8):
        r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
    OGG_CRC_TABLE.append(r & 0xFFFFFFFF)


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ OGG_CRC_TABLE[(crc >> 24) ^ b]
    return crc


class BitWriter:
    """Least significant bit first, as Vorbis packs."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def bits(self, value, n):
        assert 0 <= value < (1 << n), (value, n)
        self.value |= value << self.count
        self.count += n

    def code(self, codeword, length):
        # A Huffman code word is read one bit at a time, first bit = top bit of the word.
        for i in range(length - 1, -1, -1):
            self.bits((codeword >> i) & 1, 1)

    def float32(self, v):
        if v == 0:
            self.bits(0, 32)
            return
        sign = 0x80000000 if v < 0 else 0
        v = abs(v)
        exp = 0
        while v >= (1 << 21):
            v /= 2
            exp += 1
        while v < (1 << 20):
            v *= 2
            exp -= 1
        assert v == int(v), "pick values exact in 21 bits"
        self.bits(int(v) | ((exp + 788) << 21) | sign, 32)

    def data(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def ilog(v):
    return v.bit_length()


def assign_codes(lengths):
    """The Vorbis rule: each used entry takes the lowest free code of its length."""
    marker = [0] * 33
    codes = []
    for length in lengths:
        if not length:
            codes.append(None)
            continue
        code = marker[length]
        assert code >> length == 0, "over-full"
        codes.append(code)
        for j in range(length, 0, -1):
            if marker[j] & 1:
                marker[j] = marker[j] + 1 if j == 1 else marker[j - 1] << 1
                break
            marker[j] += 1
        for j in range(length + 1, 33):
            if marker[j] >> 1 != code:
                break
            code = marker[j]
            marker[j] = marker[j - 1] << 1
    return codes


class Book:
    def __init__(self, dims, lengths, lookup=0, minimum=0.0, delta=1.0, value_bits=1, sequence=False,
                 multiplicands=None, ordered=False, codes=True):
        self.dims = dims
        self.lengths = lengths
        self.codes = (assign_codes(lengths) if len(lengths) > 1 else [0]) if codes else None
        self.lookup = lookup
        self.minimum = minimum
        self.delta = delta
        self.value_bits = value_bits
        self.sequence = sequence
        self.multiplicands = multiplicands or []
        self.ordered = ordered

    @property
    def entries(self):
        return len(self.lengths)

    def write_header(self, bw):
        bw.bits(0x564342, 24)
        bw.bits(self.dims, 16)
        bw.bits(self.entries, 24)
        if self.ordered:
            bw.bits(1, 1)
            length = self.lengths[0]
            bw.bits(length - 1, 5)
            i = 0
            while i < self.entries:
                run = 0
                while i + run < self.entries and self.lengths[i + run] == length:
                    run += 1
                bw.bits(run, ilog(self.entries - i))
                i += run
                length += 1
        else:
            bw.bits(0, 1)
            sparse = any(length == 0 for length in self.lengths)
            bw.bits(int(sparse), 1)
            for length in self.lengths:
                if sparse:
                    bw.bits(int(length > 0), 1)
                if length:
                    bw.bits(length - 1, 5)
        bw.bits(self.lookup, 4)
        if self.lookup:
            bw.float32(self.minimum)
            bw.float32(self.delta)
            bw.bits(self.value_bits - 1, 4)
            bw.bits(int(self.sequence), 1)
            for m in self.multiplicands:
                bw.bits(m, self.value_bits)

    def write_entry(self, bw, entry):
        if self.entries == 1:
            bw.bits(0, 1)
        else:
            bw.code(self.codes[entry], self.lengths[entry])


def full_book(entries_log2, dims=1, **lookup):
    return Book(dims, [entries_log2] * (1 << entries_log2), **lookup)


def lookup1_values(entries, dims):
    r = int(round(entries ** (1.0 / dims)))
    while r ** dims > entries:
        r -= 1
    while (r + 1) ** dims <= entries:
        r += 1
    return r


def vq_book(rng, entries_log2, dims, lookup_type, minimum, delta, value_bits, sequence=False):
    entries = 1 << entries_log2
    count = lookup1_values(entries, dims) if lookup_type == 1 else entries * dims
    mults = [rng.randrange(1 << value_bits) for _ in range(count)]
    return Book(dims, [entries_log2] * entries, lookup=lookup_type, minimum=minimum, delta=delta,
                value_bits=value_bits, sequence=sequence, multiplicands=mults)


class StreamPlan:
    """What the writer puts in a stream; every choice is made here, so the packet writer only
    follows it."""

    def __init__(self, seed, channels=2, rate=44100, short_exp=8, long_exp=11, floor_type=1, floor0_order=4,
                 residue_type=2, modes=2, packets=40, coupling=True, residue_dims=(2, 4), floor1_values=None,
                 extra_books=(), block_size_byte=None, patch=()):
        self.rng = random.Random(seed)
        self.channels = channels
        self.rate = rate
        self.short_exp = short_exp
        self.long_exp = long_exp
        self.floor_type = floor_type
        self.floor0_order = floor0_order
        self.residue_type = residue_type
        self.modes = modes
        self.packets = packets
        self.coupling = coupling and channels == 2
        self.residue_dims = residue_dims
        self.floor1_values = floor1_values
        self.extra_books = list(extra_books)
        self.block_size_byte = block_size_byte
        self.patch = set(patch)  # deliberate faults and corners, by name (see StreamWriter)


class StreamWriter:
    def __init__(self, plan):
        self.s = plan
        rng = plan.rng
        self.books = []

        patch = plan.patch
        self.patch = patch

        # Residue: two VQ books per dimension choice, and the class book.
        self.classifications = 3
        self.class_dims = 2
        if patch & {"nonvq_unused", "nonvq_used", "dims_mismatch_used"}:
            # a fourth classification whose book is not fit for residues
            self.classifications = 4
            self.class_book = self.add(full_book(4, dims=2))
        else:
            class_lengths = [3] * 7 + [4] * 2  # 3^2 = 9 entries, an exactly full tree
            self.class_book = self.add(Book(self.class_dims, class_lengths))
        self.residue_books = []
        for dims in plan.residue_dims:
            kind = rng.choice((1, 2))
            self.residue_books.append(self.add(vq_book(rng, 4 if dims <= 2 else 5, dims, kind, -1.0, 0.25, 3,
                                                       sequence=rng.random() < 0.3)))
        self.partition_size = 16 if 3 not in plan.residue_dims else 24
        # cascade per classification: 0 none, 1 pass 0, 2 passes 0 and 2
        self.cascade = [0, 0b1, 0b101, 0b10]
        self.stage_books = {}
        for c in range(self.classifications):
            for p in range(8):
                if self.cascade[c] & (1 << p):
                    self.stage_books[(c, p)] = rng.choice(self.residue_books)
        if self.classifications == 4:
            if "dims_mismatch_used" in patch:
                odd = vq_book(rng, 5, 3 if self.partition_size % 3 else 5, 1, -1.0, 0.25, 3)
            else:
                odd = Book(1, [1, 1])  # no vector table
            self.stage_books[(3, 1)] = self.add(odd)
        # the classifications the packets use
        self.used_classes = 4 if patch & {"nonvq_used", "dims_mismatch_used"} else 3

        # Floors.
        if plan.floor_type == 1:
            self.master_book = self.add(full_book(3))
            self.sub_books = [self.add(full_book(3)), self.add(full_book(4))]
            self.floor1_dims = 3
            self.floor1_multiplier = 2
            self.range_bits = 0 if "range0" in patch else plan.long_exp - 1
            count = plan.floor1_values if plan.floor1_values is not None else 3 * 8
            # class 0: three values through a master book; class 1: the rest, one book
            self.floor1_classes = [0] * (count // 3) + ([1] if count % 3 else [])
            self.floor1_rest = count % 3
            xs = [0] * count if "range0" in patch else rng.sample(range(1, 1 << self.range_bits), count)
            self.floor1_x = [0, 1 << self.range_bits] + xs
        else:
            # Rising coefficients spread evenly below pi (as an encoder's line spectral pairs
            # are) keep the curve finite; the sequence flag makes each vector rise. Values in
            # 1/1024 steps are exact packed floats.
            spacing = 3.14159 / (plan.floor0_order + 1)
            base = int(0.8 * spacing * 1024) / 1024
            delta = int(0.1 * spacing * 1024) / 1024
            self.floor0_books = []
            for dims in (1, 300) if "floor0_wide_book" in patch else (1, 2):
                self.floor0_books.append(self.add(vq_book(rng, 3 if dims < 300 else 1, dims, 1, base, delta, 2,
                                                          sequence=True)))
            self.amp_bits = 6
            self.amp_offset = 60

        for book in plan.extra_books:
            self.add(book)

    def add(self, book):
        self.books.append(book)
        return len(self.books) - 1

    # -- headers --------------------------------------------------------------------------------

    def id_header(self):
        s = self.s
        block = s.block_size_byte if s.block_size_byte is not None else (s.long_exp << 4) | s.short_exp
        extra = bytes(range(10)) if "id_longer" in self.patch else b""
        return (b"\x01vorbis" + struct.pack("<IBIiii", 0, s.channels, s.rate, 0, 0, 0) + bytes([block, 1]) + extra)

    def comment_header(self):
        vendor = b"stream writer"
        return b"\x03vorbis" + struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", 0) + b"\x01"

    def setup_header(self):
        s = self.s
        bw = BitWriter()
        bw.bits(len(self.books) - 1, 8)
        for book in self.books:
            book.write_header(bw)
        bw.bits(0, 6)
        bw.bits(1 if "time_nonzero" in self.patch else 0, 16)

        bw.bits(0, 6)  # one floor
        if "floor_type2" in self.patch:
            bw.bits(2, 16)
        elif s.floor_type == 1:
            bw.bits(1, 16)
            bw.bits(len(self.floor1_classes), 5)
            for c in self.floor1_classes:
                bw.bits(c, 4)
            if self.floor1_classes:  # classes up to the highest one used
                bw.bits(self.floor1_dims - 1, 3)
                bw.bits(1, 2)  # subclass bits
                bw.bits(self.master_book, 8)
                for b in self.sub_books:
                    bw.bits(b + 1, 8)
            if self.floor1_rest:
                bw.bits(self.floor1_rest - 1, 3)
                bw.bits(0, 2)
                bw.bits(self.sub_books[1] + 1, 8)
            bw.bits(self.floor1_multiplier - 1, 2)
            bw.bits(self.range_bits, 4)
            for x in self.floor1_x[2:]:
                bw.bits(x, self.range_bits)
        else:
            bw.bits(0, 16)
            bw.bits(1 if "floor0_order1" in self.patch else s.floor0_order, 8)
            bw.bits(0 if "floor0_rate0" in self.patch else s.rate, 16)
            bw.bits(0 if "floor0_bark0" in self.patch else 256, 16)
            bw.bits(self.amp_bits, 6)
            bw.bits(self.amp_offset, 8)
            bw.bits(len(self.floor0_books) - 1, 4)
            for b in self.floor0_books:
                bw.bits(b, 8)

        bw.bits(0, 6)  # one residue
        bw.bits(3 if "residue_type3" in self.patch else s.residue_type, 16)
        half = (1 << s.long_exp) // 2
        length = half * (s.channels if s.residue_type == 2 else 1)
        self.residue_begin = 0
        self.residue_end = length - self.partition_size * 2
        bw.bits(self.residue_begin, 24)
        bw.bits(self.residue_end, 24)
        bw.bits(self.partition_size - 1, 24)
        bw.bits((4 if "class_entries" in self.patch else self.classifications) - 1, 6)
        bw.bits(self.class_book, 8)
        written = 4 if "class_entries" in self.patch else self.classifications
        for c in range(written):
            bw.bits(self.cascade[c] & 7, 3)
            bw.bits(int(self.cascade[c] > 7), 1)
            if self.cascade[c] > 7:
                bw.bits(self.cascade[c] >> 3, 5)
        for c in range(written):
            for p in range(8):
                if self.cascade[c] & (1 << p):
                    bw.bits(self.stage_books.get((c, p), self.residue_books[0]), 8)

        bw.bits(0, 6)  # one mapping
        bw.bits(1 if "mapping_type1" in self.patch else 0, 16)
        bw.bits(0, 1)  # one submap
        if self.s.coupling:
            bw.bits(1, 1)
            bw.bits(0, 8)
            bw.bits(0, 1)
            bw.bits(0 if "coupling_same" in self.patch else 1, 1)
        else:
            bw.bits(0, 1)
        bw.bits(1 if "reserved" in self.patch else 0, 2)
        bw.bits(0, 8)
        bw.bits(0, 8)
        bw.bits(0, 8)

        bw.bits(s.modes - 1, 6)
        for m in range(s.modes):
            bw.bits(m if s.modes == 2 else 1, 1)
            bw.bits(1 if "window_type1" in self.patch else 0, 16)
            bw.bits(0, 16)
            bw.bits(1 if "mode_mapping1" in self.patch else 0, 8)
        bw.bits(0 if "framing0" in self.patch else 1, 1)
        return b"\x05vorbis" + bw.data()

    # -- audio ------------------------------------------------------------------------------

    def floor1_packet(self, bw, rng):
        range_ = 128
        bw.bits(rng.randrange(40, 100), 7)
        bw.bits(rng.randrange(40, 100), 7)
        for c in self.floor1_classes:
            if c == 0:
                # one subclass bit per value, lowest first
                master = rng.randrange(8)
                self.books[self.master_book].write_entry(bw, master)
                picks = [(master >> j) & 1 for j in range(self.floor1_dims)]
            else:
                picks = [1] * self.floor1_rest
            for pick in picks:
                book = self.books[self.sub_books[pick]]
                book.write_entry(bw, rng.randrange(book.entries))
        return range_

    def floor0_packet(self, bw, rng):
        bw.bits(rng.randrange(1, 4), self.amp_bits)
        which = rng.randrange(len(self.floor0_books))
        bw.bits(which, ilog(len(self.floor0_books)))
        book = self.books[self.floor0_books[which]]
        collected = 0
        while collected < self.s.floor0_order:
            book.write_entry(bw, rng.randrange(book.entries))
            collected += book.dims

    def residue_packet(self, bw, rng, n, masked):
        s = self.s
        half = n // 2
        channels = list(range(s.channels))
        if s.residue_type == 2:
            if all(masked):
                return
            lists = 1
            length = half * s.channels
        else:
            channels = [c for c in channels if not masked[c]]
            if not channels:
                return
            lists = len(channels)
            length = half
        end = min(self.residue_end, length)
        partitions = max(0, end - self.residue_begin) // self.partition_size
        if not partitions:
            return
        classes = [[0] * (partitions + self.class_dims) for _ in range(lists)]
        for p in range(8):
            part = 0
            while part < partitions:
                if p == 0:
                    for j in range(lists):
                        entry = 0
                        for i in range(self.class_dims):
                            c = rng.randrange(self.used_classes)
                            classes[j][part + i] = c
                            entry = entry * self.classifications + c
                        self.books[self.class_book].write_entry(bw, entry)
                for i in range(self.class_dims):
                    if part >= partitions:
                        break
                    for j in range(lists):
                        c = classes[j][part]
                        if self.cascade[c] & (1 << p):
                            book = self.books[self.stage_books[(c, p)]]
                            for _ in range(self.partition_size // book.dims):
                                book.write_entry(bw, rng.randrange(book.entries))
                    part += 1

    def audio_packets(self):
        s = self.s
        rng = s.rng
        flags = [rng.randrange(2) if s.modes == 2 else 1 for _ in range(s.packets)]
        packets = []
        for k, flag in enumerate(flags):
            bw = BitWriter()
            bw.bits(0, 1)
            bw.bits(flag if s.modes == 2 else 0, ilog(s.modes - 1))
            if flag:
                bw.bits(flags[k - 1] if k else 0, 1)
                bw.bits(flags[k + 1] if k + 1 < len(flags) else 0, 1)
            n = 1 << (s.long_exp if flag else s.short_exp)
            masked = []
            for _ in range(s.channels):
                silent = rng.random() < 0.15
                masked.append(silent)
                if s.floor_type == 1:
                    bw.bits(0 if silent else 1, 1)
                    if not silent:
                        self.floor1_packet(bw, rng)
                else:
                    if silent:
                        bw.bits(0, self.amp_bits)
                    else:
                        self.floor0_packet(bw, rng)
            residue_masked = list(masked)
            if s.coupling and not all(masked):
                residue_masked = [False, False]
            self.residue_packet(bw, rng, n, residue_masked)
            packets.append((bw.data(), n))
        return packets

    # -- Ogg --------------------------------------------------------------------------------

    def ogg(self):
        headers = [self.id_header(), self.comment_header(), self.setup_header()]
        audio = []
        total = 0
        prev = None
        for data, n in self.audio_packets():
            if prev is not None:
                total += (prev + n) // 4
            audio.append((data, total))
            prev = n
        return write_ogg(headers, audio, self.s.rng.choice((7, 30, 255)))


def write_ogg(headers, audio, max_segments):
    """Pages: the identification header alone, the other two headers, then the audio packets
    (data, granule position) with at most max_segments lacing values a page."""
    serial = 0x51564F47
    pages = []
    seq = 0

    def page(segments, body, granule, flags):
        nonlocal seq
        header = struct.pack("<4sBBqIIIB", b"OggS", 0, flags, granule, serial, seq, 0, len(segments))
        data = header + bytes(segments) + body
        crc = ogg_crc(data)
        pages.append(data[:22] + struct.pack("<I", crc) + data[26:])
        seq += 1

    def paginate(packets, first_flags, limit, last=False):
        segments, body, granule = [], b"", -1
        flags = first_flags
        for index, (data, gpos) in enumerate(packets):
            laces = [255] * (len(data) // 255) + [len(data) % 255]
            pos = 0
            for lace in laces:
                segments.append(lace)
                body += data[pos:pos + lace]
                pos += lace
                if len(segments) == limit:
                    done = lace < 255
                    is_last = last and index == len(packets) - 1 and done
                    page(segments, body, gpos if done else granule, flags | (4 if is_last else 0))
                    flags = 0 if done else 1
                    segments, body, granule = [], b"", -1
            granule = gpos
        if segments:
            page(segments, body, granule, flags | (4 if last else 0))

    paginate([(headers[0], 0)], 2, 255)
    paginate([(headers[1], 0), (headers[2], 0)], 0, 255)
    paginate(audio, 0, max_segments, last=True)
    return b"".join(pages)


def read_ogg(data):
    """The packets of a file and the granule position of the page on which each ends."""
    packets, current, pos = [], b"", 0
    while pos < len(data):
        assert data[pos:pos + 4] == b"OggS"
        granule = struct.unpack_from("<q", data, pos + 6)[0]
        count = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + count]
        pos += 27 + count
        for lace in lacing:
            current += data[pos:pos + lace]
            pos += lace
            if lace < 255:
                packets.append((current, granule))
                current = b""
    return packets


def synth_streams(outdir):
    need_tools("oggdec")
    plans = {
        # floor 0 of orders 2 to 8 on each residue type, one or two modes
        "floor0_o2_res0": StreamPlan(1, channels=1, floor_type=0, floor0_order=2, residue_type=0, modes=1),
        "floor0_o5_res1": StreamPlan(2, channels=2, floor_type=0, floor0_order=5, residue_type=1, modes=2),
        "floor0_o8_res2": StreamPlan(3, channels=2, floor_type=0, floor0_order=8, residue_type=2, modes=2),
        # floor 1 on each residue type, with and without coupling, odd dimensions
        "floor1_res0_mono": StreamPlan(4, channels=1, residue_type=0, modes=2, residue_dims=(1, 3)),
        "floor1_res1_stereo": StreamPlan(5, channels=2, residue_type=1, modes=1, coupling=False,
                                         residue_dims=(4, 8)),
        "floor1_res2_mono": StreamPlan(6, channels=1, residue_type=2, modes=2, rate=22050, residue_dims=(2, 8)),
        "floor1_res2_coupled": StreamPlan(7, channels=2, residue_type=2, modes=2, short_exp=6, long_exp=13,
                                          rate=96000),
    }
    streams = []
    for name, plan in plans.items():
        base = os.path.join(outdir, name)
        with open(base + ".ogg", "wb") as f:
            f.write(StreamWriter(plan).ogg())
        write_references(base)
        streams.append("%s %d %d" % (name, plan.channels, plan.rate))
    return streams


def corner_streams(outdir):
    need_tools("oggenc", "sox")

    def book_16_by(entries):
        # lengths 15 then 16: an exactly full tree for 65,535 entries; 65,536 entries of 16
        lengths = [16] * entries if entries == 65536 else [15] + [16] * (entries - 1)
        return Book(16, lengths, lookup=1, minimum=0.0, delta=1.0, value_bits=1, multiplicands=[0] * lookup1_values(entries, 16),
                    ordered=True, codes=False)

    def plan(seed, **kw):
        kw.setdefault("packets", 6)
        return StreamPlan(seed, **kw)

    def test_book(lengths, ordered=False):
        return Book(1, lengths, ordered=ordered, codes=False)

    big = [book_16_by(65535) for _ in range(17)]
    cases = {
        "blocks_b8": (plan(20, block_size_byte=0xB8, short_exp=8, long_exp=11), "ok"),
        "blocks_8b": (plan(21, block_size_byte=0x8B), "Invalid ID header: invalid block sizes"),
        "blocks_5": (plan(21, block_size_byte=0xB5), "Invalid ID header: invalid block sizes"),
        "blocks_14": (plan(21, block_size_byte=0xE8), "Invalid ID header: invalid block sizes"),
        "id_longer": (plan(26, patch={"id_longer"}), "ok"),
        "floor1_65_values": (plan(22, floor1_values=63, long_exp=11), "ok"),
        "floor1_66_values": (plan(23, floor1_values=64, long_exp=11), "floor_x vector overflow"),
        "floor1_range0": (plan(27, floor1_values=0, patch={"range0"}), "ok"),
        "floor1_range0_values": (plan(28, floor1_values=3, patch={"range0"}),
                                 "Invalid duplicate X values in floor 1 definition"),
        "floor0_wide_book": (plan(29, channels=1, floor_type=0, floor0_order=7, residue_type=1,
                                  patch={"floor0_wide_book"}), "ok"),
        "book_16x65535": (plan(24, extra_books=[book_16_by(65535)]), "ok"),
        "book_16x65536": (plan(25, extra_books=[book_16_by(65536)]), "Codebook too large"),
        "books_over_budget": (plan(30, extra_books=big), "Codebook too large"),
        "book_single_length1": (plan(31, extra_books=[test_book([1])]), "ok"),
        "book_single_length2": (plan(32, extra_books=[test_book([2])]), "Invalid single-code codebook"),
        "book_sparse_one_used": (plan(33, extra_books=[test_book([0, 2, 0, 0])]), "Incomplete or overflowed codebook"),
        "book_incomplete": (plan(34, extra_books=[test_book([1, 2])]), "Incomplete or overflowed codebook"),
        "book_over_full": (plan(35, extra_books=[test_book([1, 1, 1])]), "Invalid over-full codebook"),
        "book_ordered_past_32": (plan(36, extra_books=[test_book([32, 33, 33], ordered=True)]), "Invalid codebook"),
        "time_nonzero": (plan(40, patch={"time_nonzero"}), "Invalid time domain transform"),
        "floor_type2": (plan(41, patch={"floor_type2"}), "Unsupported floor type"),
        "floor0_order1": (plan(42, floor_type=0, patch={"floor0_order1"}), "Invalid order value in floor 0 definition"),
        "floor0_rate0": (plan(43, floor_type=0, patch={"floor0_rate0"}), "Invalid rate in floor 0 definition"),
        "floor0_bark0": (plan(44, floor_type=0, patch={"floor0_bark0"}), "Invalid bark map size in floor 0 definition"),
        "residue_type3": (plan(45, patch={"residue_type3"}), "Unsupported residue type"),
        "residue_class_entries": (plan(46, patch={"class_entries"}),
                                  "Invalid residue definition: classification structure exceeds classbook entries"),
        "residue_nonvq_unused": (plan(47, patch={"nonvq_unused"}), "ok"),
        "residue_nonvq_used": (plan(48, patch={"nonvq_used"}, packets=20), "Non-VQ codebook referenced in residue"),
        "residue_dims_mismatch": (plan(49, patch={"dims_mismatch_used"}, packets=20),
                                  "Residue partition size is not a multiple of the codebook dimension"),
        "mapping_type1": (plan(50, patch={"mapping_type1"}), "Unsupported mapping type"),
        "coupling_same": (plan(51, patch={"coupling_same"}), "Invalid coupling step"),
        "mapping_reserved": (plan(52, patch={"reserved"}), "Non-zero mapping reserved field"),
        "window_type1": (plan(53, patch={"window_type1"}), "Unsupported window type in header"),
        "mode_mapping1": (plan(54, patch={"mode_mapping1"}), "Invalid mapping selected in mode"),
        "setup_framing": (plan(55, patch={"framing0"}), "Framing error on setup packet"),
    }
    lines = []
    for name, (plan, expected) in cases.items():
        with open(os.path.join(outdir, name + ".ogg"), "wb") as f:
            f.write(StreamWriter(plan).ogg())
        lines.append("%s %s" % (name, expected.replace(" ", "+")))

    wav = os.path.join(outdir, "three.wav")
    subprocess.run(["sox", "-n", "-b", "16", "-r", "22050", "-c", "3", wav, "synth", "0.2", "sine", "440"], check=True)
    subprocess.run(["oggenc", "-Q", "-o", os.path.join(outdir, "three_channels.ogg"), wav], check=True)
    lines.append("three_channels %s" % "Unsupported channel count (>2 channels)".replace(" ", "+"))
    return lines


def edited_streams(outdir):
    """An oggenc stream and copies with audio packet 6 changed: removed, emptied, cut to its
    first byte (inside its floor), replaced by a packet whose floors are all unused, and cut
    within its residue (this one with libvorbis's decode). The source has two modes, mode 1
    being the long block, as oggenc writes."""
    import numpy as np
    need_tools("oggenc", "oggdec")
    rng = np.random.default_rng(7)
    rate, channels = 44100, 2
    signal = rng.uniform(-0.3, 0.3, (rate // 2, channels))
    signal[rate // 8:rate // 8 + 50] = 0.9  # a click: short blocks around it
    wav = os.path.join(outdir, "edit.wav")
    write_wav(wav, signal, rate)
    source = os.path.join(outdir, "source.ogg")
    subprocess.run(["oggenc", "-Q", "-q", "3", "-o", source, wav], check=True)
    with open(source, "rb") as f:
        packets = read_ogg(f.read())
    headers, audio = [p for p, _ in packets[:3]], packets[3:]
    k = 6
    first = audio[k][0][0]
    mode = (first >> 1) & 1
    bw = BitWriter()
    bw.bits(0, 1)
    bw.bits(mode, 1)
    if mode:
        bw.bits((first >> 2) & 3, 2)
    for _ in range(channels):
        bw.bits(0, 1)
    variants = {
        "removed": audio[:k] + audio[k + 1:],
        "emptied": audio[:k] + [(b"", audio[k][1])] + audio[k + 1:],
        "cut_floor": audio[:k] + [(audio[k][0][:1], audio[k][1])] + audio[k + 1:],
        "silent": audio[:k] + [(bw.data(), audio[k][1])] + audio[k + 1:],
        "cut_residue": audio[:k] + [(audio[k][0][:len(audio[k][0]) * 3 // 5], audio[k][1])] + audio[k + 1:],
    }
    lines = ["source %d %d" % (channels, rate)]
    write_references(os.path.join(outdir, "source"))
    for name, packets_ in variants.items():
        with open(os.path.join(outdir, name + ".ogg"), "wb") as f:
            f.write(write_ogg(headers, packets_, 255))
        lines.append("%s %d %d" % (name, channels, rate))
    write_references(os.path.join(outdir, "cut_residue"))
    return lines


def seed_streams(outdir):
    import numpy as np
    need_tools("oggenc")
    rng = np.random.default_rng(5)
    for rate, channels, quality in ((8000, 1, -1), (22050, 2, 0), (44100, 2, 3), (44100, 1, 10)):
        n = rate * 3 // 10
        signal = rng.uniform(-0.3, 0.3, (n, channels)) * np.linspace(1, 0, n)[:, None]
        signal[n // 2:n // 2 + 30] = 0.8
        wav = os.path.join(outdir, "seed.wav")
        write_wav(wav, signal, rate)
        subprocess.run(["oggenc", "-Q", "-q", str(quality), "-o",
                        os.path.join(outdir, "oggenc_%d_%d_q%d.ogg" % (rate, channels, quality)), wav], check=True)
        os.remove(wav)
    plans = {
        "floor0": StreamPlan(31, channels=2, floor_type=0, floor0_order=6, residue_type=0, modes=2, packets=5),
        "floor1_res1": StreamPlan(32, channels=1, residue_type=1, modes=2, packets=5, residue_dims=(3, 1)),
        "floor1_res2": StreamPlan(33, channels=2, residue_type=2, modes=1, packets=5, residue_dims=(8, 2)),
    }
    for name, plan in plans.items():
        with open(os.path.join(outdir, "synth_%s.ogg" % name), "wb") as f:
            f.write(StreamWriter(plan).ogg())
    return []


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("oggenc", "synth", "corners", "edits", "seeds"):
        print(__doc__)
        sys.exit(2)
    command, outdir = sys.argv[1], sys.argv[2]
    need_modules()
    os.makedirs(outdir, exist_ok=True)
    lines = {"oggenc": oggenc_streams, "synth": synth_streams, "corners": corner_streams,
             "edits": edited_streams, "seeds": seed_streams}[command](outdir)
    if command == "seeds":
        return
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
