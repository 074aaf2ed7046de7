#!/usr/bin/python3
"""Independent model of the online-play packets, built with struct from the published layouts.

Prints one line per packet case:
    packet|case|field=value;field=value...|hex of the datagram
Scalars are decimal, byte fields hexadecimal. Then one line per CRC case:
    crc|hex of the buffer|zlib.crc32 of it
"""
import random
import struct
import zlib

# name, magic, size, fields: (offset, struct format, field name). A format of 'Ns' is N bytes.
FIXED = [
    ("Hello", b"QNPL", 90, [(4, "H", "protocolVersion"), (6, "H", "reserved"), (8, "16s", "sessionNonce"),
                            (24, "Q", "kernelId"), (32, "Q", "basicId"), (40, "32s", "handle"),
                            (72, "H", "termsAccepted"), (74, "16s", "joinCode")]),
    ("Welcome", b"QNPW", 128, [(4, "H", "inputDelay"), (8, "64s", "gameName"), (72, "I", "snapshotBytes"),
                               (76, "I", "snapshotChunks"), (80, "I", "snapshotCrc32"), (84, "Q", "hostValue"),
                               (92, "H", "bootConfig.profileVersion"), (94, "H", "bootConfig.reserved0"),
                               (96, "B", "bootConfig.hardwareMode"), (97, "B", "bootConfig.memoryMode"),
                               (98, "B", "bootConfig.videoStandard"), (99, "B", "bootConfig.basicEnabled"),
                               (100, "I", "bootConfig.kernelCrc32"), (104, "I", "bootConfig.basicCrc32"),
                               (108, "I", "bootConfig.gameFileCrc32"), (112, "8s", "bootConfig.fileExtension"),
                               (120, "I", "bootConfig.reserved1"), (124, "I", "bootConfig.reserved2")]),
    ("WelcomeAck", b"QNPM", 4, []),
    ("Reject", b"QNPR", 6, [(4, "H", "reason")]),
    ("Bye", b"QNPB", 6, [(4, "H", "reason")]),
    ("Input", b"QNPI", 41, [(4, "I", "startFrame"), (8, "H", "count"), (10, "H", "hashFrame"),
                            (12, "I", "stateHash")]
     + [f for i in range(5) for f in ((16 + 5 * i, "I", "inputs[%d].bits" % i), (20 + 5 * i, "B", "inputs[%d].aux" % i))]),
    ("Phase", b"QNPF", 12, [(4, "B", "phase"), (5, "B", "isJoiner"), (6, "H", "detail0"), (8, "H", "detail1"),
                            (10, "H", "reserved")]),
    ("Heartbeat", b"QNPT", 16, [(4, "H", "rttMs"), (6, "B", "lossPercent"), (7, "B", "reserved0"),
                                (8, "H", "framesBehind"), (10, "B", "reserved1"), (12, "H", "seq"),
                                (14, "H", "sendTimeMs")]),
    ("SnapAck", b"QNPA", 8, [(4, "I", "index")]),
    ("ResyncStart", b"QNPS", 24, [(4, "I", "epoch"), (8, "I", "payloadBytes"), (12, "I", "payloadChunks"),
                                  (16, "I", "resumeFrame"), (20, "I", "resumeHash")]),
    ("ResyncDone", b"QNPD", 12, [(4, "I", "epoch"), (8, "I", "resumeFrame")]),
    ("SimHashDiag", b"QNPH", 52, [(4, "I", "frame"), (8, "I", "reserved")]
     + [(12 + 4 * i, "I", n) for i, n in enumerate(
         ["total", "cpu", "ram0", "ram1", "ram2", "ram3", "gtia", "antic", "pokey", "schedTick"])]),
    ("Emote", b"QNPE", 8, [(4, "B", "emoteId")]),
    ("Punch", b"NQPP", 20, [(4, "16s", "nonce")]),
    ("SnapSkip", b"QNPK", 24, [(4, "16s", "data"), (20, "I", "value")]),
    ("RelayRegister", b"QSGR", 24, [(4, "16s", "sessionId"), (20, "B", "role")]),
]

# Bytes that are fixed whatever the record holds.
CONSTANTS = {"Welcome": [(6, "H", 2)], "Heartbeat": [(11, "B", 1)]}

rng = random.Random(148)


def width(fmt):
    return struct.calcsize("<" + fmt)


def value_for(fmt, kind):
    if fmt.endswith("s"):
        n = width(fmt)
        if kind == "min":
            return bytes(n)
        if kind == "max":
            return bytes([0xFF]) * n
        return bytes(rng.randrange(256) for _ in range(n))
    bits = 8 * width(fmt)
    if kind == "min":
        return 0
    if kind == "max":
        return (1 << bits) - 1
    return rng.randrange(1 << bits)


def show(fields):
    out = []
    for name, v in fields:
        out.append("%s=%s" % (name, v.hex() if isinstance(v, bytes) else v))
    return ";".join(out)


def emit(packet, case, fields, data):
    print("%s|%s|%s|%s" % (packet, case, show(fields), data.hex()))


def fixed_cases():
    for name, magic, size, layout in FIXED:
        for kind in ("min", "max", "mixed", "mixed2"):
            values = []
            for offset, fmt, field in layout:
                v = value_for(fmt, "rand" if kind.startswith("mixed") else kind)
                if field == "count":  # the input count is bounded by 5
                    v = {"min": 0, "max": 5}.get(kind, rng.randrange(6))
                values.append((offset, fmt, field, v))
            buf = bytearray(size)
            buf[0:4] = magic
            count = next((v for _, _, f, v in values if f == "count"), 5)
            shown = []
            for offset, fmt, field, v in values:
                if field.startswith("inputs[") and int(field[7]) >= count:
                    continue  # entries beyond the count are sent as zero and read as zero
                struct.pack_into("<" + fmt, buf, offset, v)
                shown.append((field, v))
            for offset, fmt, v in CONSTANTS.get(name, []):
                struct.pack_into("<" + fmt, buf, offset, v)
            emit(name, kind, shown, bytes(buf))


def event_batch_cases():
    for count in (0, 1, 27, 28):
        buf = bytearray(6 + 8 * count)
        buf[0:4] = b"QNPV"
        reserved = rng.randrange(256)
        struct.pack_into("<BB", buf, 4, count, reserved)
        shown = [("count", count), ("reserved", reserved)]
        for i in range(count):
            ts, kind, code, data = rng.randrange(65536), rng.randrange(256), rng.randrange(256), rng.randrange(1 << 32)
            if i == count - 1:
                ts, kind, code, data = 65535, 255, 255, 0xFFFFFFFF
            struct.pack_into("<HBBI", buf, 6 + 8 * i, ts, kind, code, data)
            shown += [("events[%d].ts" % i, ts), ("events[%d].kind" % i, kind), ("events[%d].code" % i, code),
                      ("events[%d].data" % i, data)]
        emit("EventBatch", "count%d" % count, shown, bytes(buf))


def snap_chunk_cases():
    for length in (0, 1, 1199, 1200):
        payload = bytes(rng.randrange(256) for _ in range(length))
        index, total = rng.randrange(1 << 32), 0xFFFFFFFF
        buf = struct.pack("<4sIII", b"QNPC", index, total, length) + payload
        emit("SnapChunk", "len%d" % length,
             [("index", index), ("totalChunks", total), ("length", length), ("payload", payload)], buf)


def relay_frame_cases():
    for length in (0, 4, 1216):
        session = bytes(rng.randrange(256) for _ in range(16))
        role = length & 1
        payload = bytes(rng.randrange(256) for _ in range(length))
        buf = struct.pack("<4s16sB3x", b"QSDF", session, role) + payload
        emit("RelayFrame", "len%d" % length, [("sessionId", session), ("role", role), ("payload", payload)], buf)


def crc_cases():
    for n in (1, 2, 3, 7, 64, 255, 1200, 4099):
        data = bytes(rng.randrange(256) for _ in range(n))
        print("crc|%s|%d" % (data.hex(), zlib.crc32(data)))
    print("crc|%s|%d" % (b"123456789".hex(), zlib.crc32(b"123456789")))


fixed_cases()
event_batch_cases()
snap_chunk_cases()
relay_frame_cases()
crc_cases()
