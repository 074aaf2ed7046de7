"""What the 1450XLD controller's handler test should read and leave on the disk.

Runs the test ROM's script (roms/1450xldisk.s) against a single-density ATR image, as the
controller serves it: the bytes the ROM reads from the controller (acknowledgement, completion,
data and checksum) and the image's sectors afterwards. The controller keeps one buffer for
status frames (its first 4 bytes and checksum), sector data and format results; a failed read
leaves it as it was. Weak data (sectors given as SECTOR:OFFSET) is XORed with the generator
output = low byte of the state, state = (state << 8) | ((state >> 23 ^ state >> 20) & 0xFF).

Usage: xld_model.py IMAGE.atr SCRIPT_HEX SEED PROTECTED WEAK LOG_OUT SECTORS_OUT
SCRIPT_HEX is the ROM's script; PROTECTED is 0 or 1; WEAK is "" or "sector:offset,...". Writes
the log bytes to LOG_OUT and the 128-byte sectors back to back to SECTORS_OUT.
"""
import sys


def checksum(data):
    s = 0
    for b in data:
        s += b
        s = (s & 0xFF) + (s >> 8)
    return s


def main():
    image_path, script_hex, seed, protected, weak, log_out, sectors_out = sys.argv[1:8]
    raw = open(image_path, 'rb').read()
    assert raw[0] == 0x96 and raw[1] == 0x02 and raw[4] | raw[5] << 8 == 128
    body = raw[16:]
    sectors = [bytearray(body[i:i + 128]) for i in range(0, len(body), 128)]
    script = bytes.fromhex(script_hex)
    state = int(seed)
    protected = protected == '1'
    weak_at = {}
    for item in filter(None, weak.split(',')):
        s, o = item.split(':')
        weak_at[int(s)] = int(o)

    buffer = bytearray(129)
    drive = 0
    ctrl = 0xFF
    log = bytearray()

    def result(ok, data_len):
        nonlocal drive
        if ok:
            drive &= ~0x07
        else:
            drive |= 0x04
        log.append(ord('C') if ok else ord('E'))
        if data_len:
            buffer[data_len] = checksum(buffer[:data_len])
            log.extend(buffer[:data_len + 1])

    i = 0
    while script[i]:
        op = chr(script[i])
        dev, cmd, aux1, aux2 = script[i + 1:i + 5]
        i += 5 if op in 'WX' else 6
        if op == 'X':
            assert dev not in (0x31, 0x32)
            log.append(log[-1])
            continue
        log.append(ord('A'))
        sector = aux1 + 256 * (aux2 & 7)
        if op == 'S':
            buffer[0:4] = bytes([drive, ctrl | 0x80, 0xE0, 0x00])
            drive &= ~0x07
            result(True, 4)
        elif op == 'R':
            drive |= 0x10
            drive &= ~0x20  # single density
            if 1 <= sector <= len(sectors):
                data = bytearray(sectors[sector - 1])
                if sector in weak_at:
                    for j in range(weak_at[sector], 128):
                        data[j] ^= state & 0xFF
                        state = ((state << 8) | (((state >> 23) ^ (state >> 20)) & 0xFF)) & 0xFFFFFFFF
                buffer[0:128] = data
                ctrl = 0xFF
                result(True, 128)
            else:
                ctrl = 0xEF
                result(False, 128)
        elif op == 'W':
            buffer[0:128] = bytes(((j * 5 + aux1) & 0xFF) for j in range(128))
            buffer[128] = checksum(buffer[:128])
            drive |= 0x10
            drive &= ~0x07
            if protected:
                drive |= 0x08
                ctrl = 0xF7
                result(False, 0)
            elif 1 <= sector <= len(sectors):
                drive &= ~0x20
                sectors[sector - 1] = bytearray(buffer[0:128])
                ctrl = 0xFF
                result(True, 0)
            else:
                ctrl = 0xEF
                result(False, 0)
        elif op == 'F':
            drive |= 0x10
            if protected:
                drive |= 0x0C
                ctrl = 0xF7
                buffer[0:128] = bytes(128)
                result(False, 128)
            else:
                sectors = [bytearray(128) for _ in range(720 if cmd == 0x21 else 1040)]
                buffer[0:128] = b'\xff' * 128
                result(True, 128)
        else:
            raise SystemExit('unknown operation %r' % op)

    open(log_out, 'wb').write(bytes(log))
    open(sectors_out, 'wb').write(b''.join(bytes(s) for s in sectors))


if __name__ == '__main__':
    main()
