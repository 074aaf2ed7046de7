import sys
# Data for Deflate64: random chunks repeated 33 to 64 KiB later, long runs of one byte, and
# more than 128 KiB in total so that the window wraps several times.
state = 12345
def rnd(m):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    return (state >> 33) % m
out = bytearray()
for k in range(8):
    chunk = bytes(rnd(256) for _ in range(3000 + rnd(2000)))
    out += chunk
    out += bytes([65 + k]) * (30000 + rnd(30000))   # a run far longer than 258
    out += chunk                                      # repeated 33 to 64 KiB after its first copy
    out += bytes(rnd(256) for _ in range(200))
sys.stdout.buffer.write(out)
