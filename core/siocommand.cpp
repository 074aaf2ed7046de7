/*
 * Turns a command frame into a fixed display string. The device number picks the decoder, since
 * the same command byte means different things on different devices: 0x57 is a verified sector
 * write on a disk, a plain write on a printer and a block write on the 850. Of the decoders, only
 * the one for polls also looks at the auxiliary bytes. The results are string literals, so callers
 * never free them and a later call does not overwrite them.
 */
#include <core/siocommand.h>

namespace {

// Several commands come in families that differ by one bit: read sector is 0x52, its high-speed
// form adds 0x80 (0xD2) and its Happy form adds 0x20 (0x72). The pattern does not cover every
// code; 0xA3 has no 0x23 entry.
const char* DecodeDisk(uint8 command) {
    switch (command) {
        case 0x21: return "Disk: Format";
        case 0x22: return "Disk: Format medium-density";
        case 0x28: return "Disk: Happy head positioning test recalibrate";
        case 0x29: return "Disk: Happy head positioning test seek";
        case 0x2D: return "Disk: Happy RPM test";
        case 0x3F: return "Disk: Get high-speed index";
        case 0x48: return "Disk: Happy drive control";
        case 0x4E: return "Disk: Read PERCOM block";
        case 0x4F: return "Disk: Write PERCOM block";
        case 0x50: return "Disk: Write sector";
        case 0x51: return "Disk: Quiet";
        case 0x52: return "Disk: Read sector";
        case 0x53: return "Disk: Get status";
        case 0x54: return "Disk: Happy RAM test";
        case 0x57: return "Disk: Write sector with verify";
        case 0x58: return "Disk: Execute code (Indus GT)";
        case 0x66: return "Disk: Format skewed";
        case 0x70: return "Disk: Write sector (Happy high speed)";
        case 0x72: return "Disk: Read sector (Happy high speed)";
        case 0x77: return "Disk: Write sector with verify (Happy high speed)";
        case 0xA1: return "Disk: Format with high-speed skew";
        case 0xA2: return "Disk: Format medium-density (high speed)";
        case 0xA3: return "Disk: Format boot tracks with normal skew (Synchromesh)";
        case 0xD0: return "Disk: Write sector (high speed)";
        case 0xD2: return "Disk: Read sector (high speed)";
        case 0xD3: return "Disk: Get status (high speed)";
        case 0xD7: return "Disk: Write sector with verify (high speed)";
        case 0xE6: return "Disk: Format skewed (high speed)";
        default: return "Disk: ?";
    }
}

const char* DecodePrinter(uint8 command) {
    switch (command) {
        case 0x53: return "Printer: Get status";
        case 0x57: return "Printer: Write";
        default: return "Printer: ?";
    }
}

const char* DecodePoll(uint8 command, const uint8* aux) {
    // Tested before aux is touched, so other commands never dereference the pointer.
    if (command != 0x40)
        return "?";
    // Equal bytes other than these three values go on to the range test below: 5 and 5 gives a
    // type 4 poll.
    if (aux[0] == aux[1]) {
        switch (aux[0]) {
            case 0x00: return "Type 3 poll";
            case 0x4F: return "Poll reset";
            case 0x4E: return "Null poll";
            default: break;
        }
    }
    // Only the second byte decides here, so 0x52 and 1 match as well.
    if (aux[1] >= 1 && aux[1] <= 9)
        return "Type 4 poll";
    return "?";
}

const char* Decode850(uint8 command) {
    switch (command) {
        case 0x21: return "850: Load relocator";
        case 0x26: return "850: Load handler";
        case 0x41: return "850: Control";
        case 0x42: return "850: Configure";
        case 0x53: return "850: Get status";
        case 0x57: return "850: Write block";
        case 0x58: return "850: Stream";
        default: return "850: ?";
    }
}

const char* DecodePCLink(uint8 command) {
    switch (command) {
        case 0x3F: return "PCLink: Get high-speed index";
        case 0x50: return "PCLink: Put";
        case 0x52: return "PCLink: Read";
        case 0x53: return "PCLink: Get status";
        case 0xD0: return "PCLink: Put (high speed)";
        case 0xD2: return "PCLink: Read (high speed)";
        case 0xD3: return "PCLink: Get status (high speed)";
        // Unlike the disk, printer and 850 decoders, this fallback carries no device prefix.
        default: return "?";
    }
}

}  // namespace

const char* QVDecodeSIOCommand(uint8 device, uint8 command, const uint8* aux) {
    if (device >= 0x31 && device <= 0x3F)
        return DecodeDisk(command);
    if (device >= 0x40 && device <= 0x43)
        return DecodePrinter(command);
    if (device >= 0x50 && device <= 0x53)
        return Decode850(command);

    // These single device numbers lie outside the three ranges above, so the order of the tests
    // does not affect the result.
    switch (device) {
        case 0x45: return command == 0x93 ? "APE: Read clock" : "APE: ?";
        case 0x46: return command == 0x93 ? "AspeQt: Read clock" : "AspeQt: ?";
        case 0x4F: return DecodePoll(command, aux);
        case 0x58: return command == 0x3C ? "1030: Get handler" : "1030: ?";
        case 0x6F: return DecodePCLink(command);
        default: return "?";
    }
}
