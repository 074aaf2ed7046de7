#!/usr/bin/python3
"""A model of the SCSI hard disk target as a host adapter sees it on the bus, written from the
target's command set rather than from its code: given a raw disk image (512-byte sectors), the
block size the target uses (512, or 256 with two blocks to a sector) and a list of commands, it
gives the bus traffic of every command and the image after the writes.

    scsi_model.py IMAGE BLOCKSIZE COMMANDS TRAFFIC OUTIMAGE

COMMANDS has one command a line: the command block in hex, then optionally the bytes the host
offers in DATA OUT (hex; the host sends zeros past their end). TRAFFIC gets one line a command:
the phases in order as the host's handshakes see them, each a letter and the bytes in hex,
separated by spaces: C command, O data out, I data in, S status (the status byte and the
message byte that follows it); the blocks of a transfer make one run. OUTIMAGE gets the image after the commands.

The target's rules: operation codes 00h-1Fh have 6-byte command blocks, 20h-5Fh 10 and A0h-BFh
12 (others 6). Group 0 addresses are 21 bits with a block count of 0 meaning 256; group 1
addresses are 32 bits with a count of 0 meaning 65,536. Status is 80h when the command ended
without a sense code, 82h with one (CHECK CONDITION), always followed by a 00h message byte.
The sense code stays until a command after a REQUEST SENSE (other than INQUIRY) clears it, and
every command but REQUEST SENSE sets it when it ends. Codes: 20h unknown command, 21h a block
out of range (checked before every block), 70h INQUIRY asking for vital product data.
"""
import sys

SENSE_NONE = 0x00
SENSE_BAD_COMMAND = 0x20
SENSE_BAD_ADDRESS = 0x21
SENSE_BAD_INQUIRY = 0x70


def command_length(op):
    group = op >> 5
    if group in (1, 2):
        return 10
    if group == 5:
        return 12
    return 6


class Disk:
    def __init__(self, image, block_size):
        self.image = bytearray(image)
        self.block_size = block_size
        self.sectors = len(image) // 512
        self.blocks = self.sectors * (512 // block_size)
        self.sense = SENSE_NONE
        self.sense_requested = False

    def read_block(self, lba):
        start = lba * self.block_size
        return bytes(self.image[start:start + self.block_size])

    def write_block(self, lba, data):
        start = lba * self.block_size
        self.image[start:start + self.block_size] = data

    def run(self, cdb, offered):
        """The phases of one command: a list of (letter, bytes)."""
        op = cdb[0]
        if self.sense_requested and op != 0x12:
            self.sense_requested = False
            self.sense = SENSE_NONE
        length = command_length(op)
        block = bytes(cdb[:length]) + bytes(max(0, length - len(cdb)))
        phases = [('C', block)]
        if op < 0x20:
            lba = (block[1] & 0x1F) << 16 | block[2] << 8 | block[3]
            count = block[4] or 256
        elif op < 0x40:
            lba = int.from_bytes(block[2:6], 'big')
            count = int.from_bytes(block[7:9], 'big') or 65536
        else:
            lba = count = 0
        supply = list(offered)

        def take(n):
            nonlocal supply
            data = bytes(supply[:n]) + bytes(max(0, n - len(supply)))
            supply = supply[n:]
            phases.append(('O', data))
            return data

        def data_in(data):
            phases.append(('I', bytes(data)))

        sense = SENSE_NONE
        if op == 0x00:                      # TEST UNIT READY
            pass
        elif op == 0x03:                    # REQUEST SENSE: the code as it stands
            self.sense_requested = True
            data_in([self.sense, 0, 0, 0])
            sense = self.sense
        elif op in (0x08, 0x28):            # READ(6), READ(10)
            for _ in range(count):
                if lba >= self.blocks:
                    sense = SENSE_BAD_ADDRESS
                    break
                data_in(self.read_block(lba))
                lba += 1
        elif op in (0x0A, 0x2A):            # WRITE(6), WRITE(10)
            for _ in range(count):
                if lba >= self.blocks:
                    sense = SENSE_BAD_ADDRESS
                    break
                self.write_block(lba, take(self.block_size))
                lba += 1
        elif op == 0x0C:                    # drive parameters: 8 bytes taken and dropped
            take(8)
        elif op == 0x12:                    # INQUIRY: two zero bytes, no vital product data
            if block[1] & 1:
                sense = SENSE_BAD_INQUIRY
            else:
                data_in([0, 0])
        elif op == 0x25:                    # READ CAPACITY
            data_in((self.blocks - 1).to_bytes(4, 'big') + self.block_size.to_bytes(4, 'big'))
        else:
            sense = SENSE_BAD_COMMAND
        self.sense = sense
        phases.append(('S', bytes([0x82 if sense else 0x80, 0x00])))
        return phases


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    image_path, block_size, commands_path, traffic_path, out_path = sys.argv[1:]
    with open(image_path, 'rb') as f:
        disk = Disk(f.read(), int(block_size))
    lines = []
    with open(commands_path) as f:
        for text in f:
            fields = text.split()
            if not fields:
                continue
            cdb = bytes.fromhex(fields[0])
            offered = bytes.fromhex(fields[1]) if len(fields) > 1 else b''
            # The host sees no edge between two blocks of one direction: runs are merged.
            merged = []
            for letter, data in disk.run(cdb, offered):
                if merged and merged[-1][0] == letter:
                    merged[-1][1] += data
                else:
                    merged.append([letter, bytearray(data)])
            lines.append(' '.join(letter + data.hex() for letter, data in merged))
    with open(traffic_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open(out_path, 'wb') as f:
        f.write(disk.image)


if __name__ == '__main__':
    main()
