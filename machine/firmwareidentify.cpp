// Identification of firmware images: the specific roles, the table of known ROM dumps (size and
// CRC-32) and the content checks for images the table does not know (Happy 810 drive firmware,
// 400/800 and XL operating systems).
#include <machine/firmware.h>

#include <base/crc.h>

#include <cstring>
#include <iterator>

namespace {

// Indexed by role number, in the order of QVSpecificFirmwareType. The keys name settings, so
// changing a text would lose touch with values stored under the old one.
const char* const kFirmwareRoleKeys[kQVSpecificFirmwareTypeCount] = {
    nullptr, "BASIC rev A", "BASIC rev B", "BASIC rev C", "OS-A", "OS-B", "XLOS rev 2", "XLOS rev 4",
};

constexpr QVSpecificFirmwareType kFwNoRole = kQVSpecificFirmwareType_None;

// First match wins: a CRC-32 that two sizes share is told apart by the size. The type numbers
// are those of the firmware type names.
const QVKnownFirmware kFirmwareKnownDumps[] = {
    {0x4248D3E3, 2048, QVFirmwareType(5), L"Atari 5200 OS (4-port)", kFwNoRole},  // kernel5200
    {0xC2BA2613, 2048, QVFirmwareType(5), L"Atari 5200 OS (2-port)", kFwNoRole},  // kernel5200
    {0x4BEC4DE2, 8192, QVFirmwareType(7), L"Atari BASIC rev. A", kQVSpecificFirmwareType_BasicRevA},  // basic
    {0xF0202FB3, 8192, QVFirmwareType(7), L"Atari BASIC rev. B", kQVSpecificFirmwareType_BasicRevB},  // basic
    {0x7D684184, 8192, QVFirmwareType(7), L"Atari BASIC rev. C", kQVSpecificFirmwareType_BasicRevC},  // basic
    {0xC1B3BB02, 10240, QVFirmwareType(1), L"Atari 400/800 OS-A NTSC", kQVSpecificFirmwareType_OSA},  // kernel800_osa
    {0x72B3FED4, 10240, QVFirmwareType(1), L"Atari 400/800 OS-A PAL", kFwNoRole},  // kernel800_osa
    {0x0E86D61D, 10240, QVFirmwareType(2), L"Atari 400/800 OS-B NTSC", kQVSpecificFirmwareType_OSB},  // kernel800_osb
    {0x3E28A1FE, 10240, QVFirmwareType(2), L"Atari 400/800 OS-B NTSC (Xformer patched)", kQVSpecificFirmwareType_OSB},
    {0x0C913DFC, 10240, QVFirmwareType(2), L"Atari 400/800 OS-B PAL", kFwNoRole},  // kernel800_osb
    {0xC5C11546, 16384, QVFirmwareType(6), L"Atari 1200XL OS rev. 10", kFwNoRole},  // kernel1200xl
    {0x1A1D7B1B, 16384, QVFirmwareType(6), L"Atari 1200XL OS rev. 11", kFwNoRole},  // kernel1200xl
    {0x643BCC98, 16384, QVFirmwareType(3), L"Atari XL/XE OS ver.1", kFwNoRole},  // kernelxl
    {0x1F9CD270, 16384, QVFirmwareType(3), L"Atari XL/XE OS ver.2", kQVSpecificFirmwareType_XLOSr2},  // kernelxl
    {0x29F133F7, 16384, QVFirmwareType(3), L"Atari XL/XE OS ver.3", kFwNoRole},  // kernelxl
    {0x1EAF4002, 16384, QVFirmwareType(4), L"Atari XL/XE/XEGS OS ver.4", kQVSpecificFirmwareType_XLOSr4},  // kernelxegs
    {0xBDCA01FB, 8192, QVFirmwareType(18), L"Atari XEGS Missile Command", kFwNoRole},  // game
    {0xA8953874, 16384, QVFirmwareType(17), L"Black Box ver. 1.34", kFwNoRole},  // blackbox
    {0x91175314, 16384, QVFirmwareType(17), L"Black Box ver. 1.41", kFwNoRole},  // blackbox
    {0x7CAFD9A8, 65536, QVFirmwareType(17), L"Black Box ver. 2.16", kFwNoRole},  // blackbox
    {0x769CC316, 4096, QVFirmwareType(65), L"Black Box Floppy Board v1.5", kFwNoRole},  // blackboxfloppy
    {0x7D68F07B, 16384, QVFirmwareType(19), L"MIO ver. 1.1k (128Kbit)", kFwNoRole},  // mio
    {0x00694A74, 16384, QVFirmwareType(19), L"MIO ver. 1.1m (128Kbit)", kFwNoRole},  // mio
    {0xA6A9E3D6, 8192, QVFirmwareType(19), L"MIO ver. 1.41 (64Kbit)", kFwNoRole},  // mio
    {0x1D400131, 16384, QVFirmwareType(19), L"MIO ver. 1.41 (128Kbit)", kFwNoRole},  // mio
    {0xE2F4B3A8, 32768, QVFirmwareType(19), L"MIO ver. 1.41 (256Kbit)", kFwNoRole},  // mio
    {0x19227D33, 2048, QVFirmwareType(23), L"Atari 810 firmware rev. B", kFwNoRole},  // 810
    {0x0896F03D, 2048, QVFirmwareType(23), L"Atari 810 firmware rev. C", kFwNoRole},  // 810
    {0xAAD220F4, 2048, QVFirmwareType(23), L"Atari 810 firmware rev. E", kFwNoRole},  // 810
    {0xF9A7AFB2, 4096, QVFirmwareType(26), L"Atari 1050 firmware rev. E", kFwNoRole},  // 1050
    {0x6D9D589B, 4096, QVFirmwareType(26), L"Atari 1050 firmware rev. H", kFwNoRole},  // 1050
    {0x91BA303D, 4096, QVFirmwareType(26), L"Atari 1050 firmware rev. J", kFwNoRole},  // 1050
    {0x3ABE7EF4, 4096, QVFirmwareType(26), L"Atari 1050 firmware rev. K", kFwNoRole},  // 1050
    {0xFB4B8757, 4096, QVFirmwareType(26), L"Atari 1050 firmware rev. L", kFwNoRole},  // 1050
    {0x371F6973, 6144, QVFirmwareType(24), L"Happy 810 firmware (v7, 6K functional ROM, modified)", kFwNoRole},
    {0x9CC7A207, 6144, QVFirmwareType(24), L"Happy 810 firmware (v7, 6K functional ROM)", kFwNoRole},  // happy810
    {0x982D825D, 8192, QVFirmwareType(24), L"Happy 810 firmware (v7, 8K full ROM)", kFwNoRole},  // happy810
    {0x19B6BFE5, 8192, QVFirmwareType(29), L"Happy 1050 firmware rev. 1", kFwNoRole},  // happy1050
    {0xF76EAE16, 8192, QVFirmwareType(29), L"Happy 1050 firmware rev. 2", kFwNoRole},  // happy1050
    {0x739BAB74, 4096, QVFirmwareType(38), L"ATR8000 firmware ver 3.02", kFwNoRole},  // atr8000
    {0xD125CAAD, 4096, QVFirmwareType(34), L"Indus GT firmware ver. 1.10", kFwNoRole},  // indusgt
    {0xD8504B4A, 4096, QVFirmwareType(34), L"Indus GT firmware ver. 1.20", kFwNoRole},  // indusgt
    {0x605B7153, 4096, QVFirmwareType(27), L"US Doubler firmware rev. L", kFwNoRole},  // usdoubler
    {0x0126A511, 2048, QVFirmwareType(44), L"810 Turbo firmware V1.2", kFwNoRole},  // 810turbo
    {0x5A396459, 2048, QVFirmwareType(39), L"Percom RFD V1.00", kFwNoRole},  // percom
    {0xE2D4A05C, 2048, QVFirmwareType(39), L"Percom RFD V1.10", kFwNoRole},  // percom
    {0xC6C73D23, 2048, QVFirmwareType(39), L"Percom RFD V1.20", kFwNoRole},  // percom
    {0xAC141045, 2048, QVFirmwareType(39), L"Percom RFD V2.10", kFwNoRole},  // percom
    {0x2AB65122, 2048, QVFirmwareType(39), L"Astra 1001/1620 (based on Percom RFD V1.10)", kFwNoRole},  // percom
    {0x2372FAE6, 2048, QVFirmwareType(46), L"Percom AT-88 V1.2 (460-0066-001)", kFwNoRole},  // percom_at
    {0xFD13A674, 2048, QVFirmwareType(46), L"Percom AT-88 V1.2 (damaged) (460-0066-001)", kFwNoRole},  // percom_at
    {0x518900E6, 4096, QVFirmwareType(47), L"Percom AT88-SPD V1.01 (0073)", kFwNoRole},  // percom_atspd
    {0x87A0D7E7, 4096, QVFirmwareType(47), L"Percom AT88-SPD V1.11 (1-9-84)", kFwNoRole},  // percom_atspd
    {0xFC6675F2, 4096, QVFirmwareType(47), L"Percom AT88-SPD V1.21 (5-4-84)", kFwNoRole},  // percom_atspd
    {0x55DFC9AC, 8192, QVFirmwareType(36), L"1050 Turbo II V3.4", kFwNoRole},  // 1050turboii
    {0x4A69312B, 8192, QVFirmwareType(36), L"1050 Turbo II V3.5", kFwNoRole},  // 1050turboii
    {0x1527D542, 4096, QVFirmwareType(48), L"Atari 815 firmware", kFwNoRole},  // 815
    {0x87809326, 2048, QVFirmwareType(50), L"Atari 1090 80-column firmware rev. 9", kFwNoRole},  // 1090firmware
    {0x8F07D9A0, 2048, QVFirmwareType(51), L"Atari 1090 80-column charset", kFwNoRole},  // 1090charset
    {0xB9D576DA, 4096, QVFirmwareType(52), L"Bit 3 Full-View 80 firmware", kFwNoRole},  // bit3firmware
    {0x738C6AC1, 2048, QVFirmwareType(53), L"Bit 3 Full-View 80 charset", kFwNoRole},  // bit3charset
    {0xA4534CEA, 4096, QVFirmwareType(53), L"Bit 3 Full-View 80 charset (4K overdump)", kFwNoRole},  // bit3charset
    {0xFC02766B, 8192, QVFirmwareType(37), L"XF551 rev. 7.4", kFwNoRole},  // xf551
    {0x38B97AE3, 8192, QVFirmwareType(37), L"XF551 rev. 7.7", kFwNoRole},  // xf551
    {0x37DDA8B1, 4096, QVFirmwareType(37), L"XF551 rev. 7.7 (w/broken density hack)", kFwNoRole},  // xf551
    {0x0E117428, 8192, QVFirmwareType(37), L"XF551 rev. 7.7 (modified for 720K 3.5\")", kFwNoRole},  // xf551
    {0x2BA701DF, 4096, QVFirmwareType(54), L"1400XL V:/T: handler firmware (unknown v1)", kFwNoRole},  // 1400xlhandler
    {0x5EC3EC7D, 4096, QVFirmwareType(54), L"1400XL V:/T: handler firmware (unknown v2)", kFwNoRole},  // 1400xlhandler
    {0x7773B7DD, 4096, QVFirmwareType(56), L"1450XLD disk controller firmware", kFwNoRole},  // 1450xldiskcontroller
    {0x03930886, 4096, QVFirmwareType(57), L"1450XLD \"TONG\" disk controller firmware", kFwNoRole},
    {0xE8F9C8A7, 4096, QVFirmwareType(55), L"1450XLD disk handler firmware (rev. E)", kFwNoRole},  // 1450xldiskhandler
    {0x4BB7FA3A, 4096, QVFirmwareType(55), L"1450XLD disk handler firmware (rev. F)", kFwNoRole},  // 1450xldiskhandler
    {0x29359910, 4096, QVFirmwareType(55), L"1450XLD disk handler firmware (post rev. F)", kFwNoRole},
    {0xD6DD4F41, 1024, QVFirmwareType(60), L"Atari 835 internal 8048 firmware", kFwNoRole},  // 835
    {0x329B1D5B, 4096, QVFirmwareType(58), L"Atari 1030 internal 8050 firmware", kFwNoRole},  // 1030irom
    {0x7ABDB8E7, 8192, QVFirmwareType(59), L"Atari 1030 external ROM firmware", kFwNoRole},  // 1030xrom
    {0x79E0FEA4, 2048, QVFirmwareType(61), L"Atari 820 firmware", kFwNoRole},  // 820
    {0x46D194B4, 4096, QVFirmwareType(62), L"Atari 1025 firmware", kFwNoRole},  // 1025
    {0x19C4F811, 4096, QVFirmwareType(63), L"Atari 1029 firmware (English)", kFwNoRole},  // 1029
    {0x2CF990B9, 4096, QVFirmwareType(64), L"Atari 850 firmware", kFwNoRole},  // 850
    {0x9201359A, 4096, QVFirmwareType(64), L"Atari 850 firmware (early revision)", kFwNoRole},  // 850
    {0x597EB2E4, 32768, QVFirmwareType(66), L"Speedy XF v1.7", kFwNoRole},  // speedyxf
    {0x554A9067, 32768, QVFirmwareType(66), L"Speedy XF v1.8", kFwNoRole},  // speedyxf
    {0x245188D4, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.0", kFwNoRole},  // karinmaxidrive
    {0xFBE74929, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.3f (WD1770)", kFwNoRole},  // karinmaxidrive
    {0x1C9B3C71, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.3f (WD1772)", kFwNoRole},  // karinmaxidrive
    {0x26915D60, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.3g (WD1770)", kFwNoRole},  // karinmaxidrive
    {0xF0CC4D84, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.3g (WD1772)", kFwNoRole},  // karinmaxidrive
    {0x2E4A426E, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.2 (WD1772)", kFwNoRole},  // karinmaxidrive
    {0x6FA391BC, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.2 (WD1770)", kFwNoRole},  // karinmaxidrive
    {0x739122D6, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.2 + PBI fix (WD1770)", kFwNoRole},  // karinmaxidrive
    {0x3BA8D2DE, 8192, QVFirmwareType(67), L"Karin Maxi Drive 1.2 + PBI fix (WD1770 + WD1772)", kFwNoRole},
    {0x3278F104, 4096, QVFirmwareType(67), L"Karin Maxi Drive 1.2 + PBI fix (WD1772)", kFwNoRole},  // karinmaxidrive
};

// The standard CRC-32: the running value starts as all ones and is inverted at the end.
// KQCRC32UpdateFast does neither itself, which is what lets a checksum be continued over several
// blocks.
uint32 FirmwareCRC32(const void* data, size_t len) { return ~KQCRC32UpdateFast(0xFFFFFFFF, data, len); }

// Reads a word low byte first, the order of the 6502. The bytes $34 $12 give $1234.
uint16 FirmwareReadWord(const uint8* p) { return (uint16)(p[0] | (p[1] << 8)); }

// The Happy 810's functional ROM (3 KB) carries the drive's serial number in the word at $3FE;
// with that word zeroed every image of the pre-v7 firmware has the same CRC-32.
bool FirmwareIsHappy810Functional(const uint8* part) {
    static constexpr uint8 kZeroWord[2] = {0, 0};
    // The checksum runs over three blocks as though they were one: $3FE bytes before the serial
    // number, two zero bytes in its place, and $800 bytes from $400 on. That makes $C00 bytes, the
    // whole 3 KB, without altering or copying the caller's image.
    uint32 crc = KQCRC32UpdateFast(0xFFFFFFFF, part, 0x3FE);
    crc = KQCRC32UpdateFast(crc, kZeroWord, 2);
    crc = KQCRC32UpdateFast(crc, part + 0x400, 0x800);
    // The running value is inverted only here, after the last block; inverting between blocks
    // would break the chain.
    return ~crc == 0xE52A98B2;
}

// The operating-system check on the part of an image that sits at $D800-$FFFF. image points at
// the byte of address base.
bool FirmwareIsOperatingSystem(const uint8* image, uint32 base, uint32 lowestValid) {
    // Turns a machine address into a pointer into the image. With base $D800, the vector at $FFFA
    // lies at offset $27FA, inside the $2800 bytes that run to $FFFF. Addresses below base must
    // not be passed.
    const auto at = [&](uint32 address) { return image + (address - base); };
    // An address is plausible when it lies in the ROM. $D000-$D7FF is excluded because the
    // hardware registers are there, even when lowestValid is $C000. For a 16 KB image $CFFF passes
    // and $D000 fails; for a 10 KB image both fail, being below $D800.
    const auto valid = [&](uint32 address) {
        return address >= lowestValid && !(address >= 0xD000 && address < 0xD800);
    };

    // The three 6502 vectors: NMI at $FFFA, reset at $FFFC and IRQ at $FFFE. The counter must be
    // wider than 16 bits, since it has to reach $10000 for the loop to end.
    for (uint32 vector = 0xFFFA; vector < 0x10000; vector += 2) {
        if (!valid(FirmwareReadWord(at(vector))))
            return false;
    }
    // Each handler table holds its routines' addresses minus one.
    for (uint32 table = 0xE400; table <= 0xE440; table += 0x10) {
        // Covers the six routine addresses (open, close, get, put, status, special) of the five
        // 16-byte tables from $E400 to $E440. The last four bytes of a table are not checked.
        for (uint32 entry = 0; entry < 6; ++entry) {
            // One is added before the range check so that the real entry point is tested. A stored
            // $D7FF means a routine at $D800 and passes, although $D7FF itself would be refused; a
            // stored $CFFF means $D000 and fails.
            if (!valid(FirmwareReadWord(at(table + entry * 2)) + 1u))
                return false;
        }
    }
    // The OS jump table: sixteen three-byte entries from $E450 to $E47F, the last starting at
    // $E47D. Each must be a JMP absolute, opcode $4C, to a plausible address.
    for (uint32 jump = 0xE450; jump <= 0xE47D; jump += 3) {
        if (*at(jump) != 0x4C || !valid(FirmwareReadWord(at(jump + 1))))
            return false;
    }
    // The standard character set starts at $E000 and its first character is the space, so its
    // eight bytes are blank.
    for (uint32 address = 0xE000; address < 0xE008; ++address) {
        if (*at(address))
            return false;
    }
    return true;
}

}  // namespace

// Role 0 gets its null from the table itself; roles from 8 up are caught by the range check before
// the array is read.
const char* QVGetSpecificFirmwareTypeKey(QVSpecificFirmwareType role) {
    return role < kQVSpecificFirmwareTypeCount ? kFirmwareRoleKeys[role] : nullptr;
}

// Compares families, not revisions. An image of type Kernel800_OSA may thus fill the OS-B role;
// which revision it holds is known only from the role that QVFirmwareAutodetect reports.
bool QVIsSpecificFirmwareTypeCompatible(QVFirmwareType type, QVSpecificFirmwareType role) {
    switch (role) {
        case kQVSpecificFirmwareType_BasicRevA:
        case kQVSpecificFirmwareType_BasicRevB:
        case kQVSpecificFirmwareType_BasicRevC:
            return type == kQVFirmwareType_Basic;
        case kQVSpecificFirmwareType_OSA:
        case kQVSpecificFirmwareType_OSB:
            return type == kQVFirmwareType_Kernel800_OSA || type == kQVFirmwareType_Kernel800_OSB;
        case kQVSpecificFirmwareType_XLOSr2:
        case kQVSpecificFirmwareType_XLOSr4:
            // The XEGS type has to be accepted here because the known dump with the rev 4 role is
            // listed under that type. Without it the role would refuse its own dump.
            return type == kQVFirmwareType_KernelXL || type == kQVFirmwareType_KernelXEGS ||
                   type == kQVFirmwareType_Kernel1200XL;
        default:
            return false;
    }
}

// The null past the end lets a caller walk the table by counting up from 0 without knowing its
// length.
const QVKnownFirmware* QVFirmwareGetKnownByIndex(size_t index) {
    return index < std::size(kFirmwareKnownDumps) ? &kFirmwareKnownDumps[index] : nullptr;
}

// Covers the sizes that occur in the table of known dumps. QVFirmwareAutodetect asks this first,
// so a dump of a new size must be added here as well or its record would not be reached. The
// parameter is 64 bits wide so that a huge file size is not cut down to a matching one.
bool QVFirmwareAutodetectCheckSize(uint64 size) {
    switch (size) {
        case 1024:
        case 2048:
        case 4096:
        case 6144:
        case 8192:
        case 10240:
        case 16384:
        case 32768:
        case 65536:
            return true;
        default:
            return false;
    }
}

// Tries the exact match by size and checksum first and looks at the contents only when that fails,
// so a known operating system keeps its name and role. data must hold size bytes. On 0 info is
// untouched, and on 1 only its type changes; the id, path and autoselect flag are left to the
// caller in every case.
int QVFirmwareAutodetect(const void* data, uint32 size, QVFirmwareInfo& info, QVSpecificFirmwareType& role,
                         int& knownIndex) {
    // Both outputs are reset before the first return, so they don't carry values over from an
    // earlier call.
    role = kQVSpecificFirmwareType_None;
    knownIndex = -1;
    if (!QVFirmwareAutodetectCheckSize(size))
        return 0;

    const uint8* image = (const uint8*)data;
    // Computed once, ahead of the loop, because it covers the whole image; the search then
    // compares just two numbers per record.
    const uint32 crc = FirmwareCRC32(image, size);
    for (size_t i = 0; i < std::size(kFirmwareKnownDumps); ++i) {
        const QVKnownFirmware& known = kFirmwareKnownDumps[i];
        // Both must agree: the checksum alone is not treated as identification. An 8192-byte image
        // with CRC-32 $7D684184 ends here as BASIC rev. C, with type 7 and the BasicRevC role.
        if (known.mSize == size && known.mCRC32 == crc) {
            info.mName = known.mpName;
            info.mType = known.mType;
            info.mbVisible = true;
            info.mFlags = 0;
            role = known.mRole;
            knownIndex = (int)i;
            return 2;
        }
    }

    // From here on the size decides which contents are conceivable. The Happy 810 cases only set
    // these two variables and share the check after the switch, while the operating-system cases
    // return directly.
    const uint8* functional = nullptr;
    bool fourKForm = false;
    switch (size) {
        case 4096:
            // A 4 KB image is 1 KB of other contents followed by the 3 KB functional ROM: $400 +
            // $C00 = $1000, so the check stays inside the image.
            functional = image + 0x400;
            fourKForm = true;
            break;
        case 6144:
            // 6 KB is accepted only as the 3 KB ROM stored twice. If the halves differ, the image
            // is not of this kind and is left unrecognised.
            if (memcmp(image, image + 0xC00, 0xC00))
                return 0;
            functional = image;
            break;
        case 8192:
            // 8 KB must likewise be the 4 KB form twice. Since the halves are equal, examining the
            // first is enough. An unlisted 8 KB image with different halves drops out here.
            if (memcmp(image, image + 0x1000, 0x1000))
                return 0;
            functional = image + 0x400;
            fourKForm = true;
            break;
        case 10240:
            // A 10 KB image starts at $D800, so that is both its base and the lowest address its
            // routines may have.
            if (!FirmwareIsOperatingSystem(image, 0xD800, 0xD800))
                return 0;
            // The check does not tell OS-A from OS-B, so an unlisted 400/800 system is reported as
            // OS-B, and role stays none.
            info.mType = kQVFirmwareType_Kernel800_OSB;
            return 1;
        case 16384:
            // A 16 KB image starts at $C000, which puts $D800 at offset $1800. Routines may also
            // lie in $C000-$CFFF, hence the lower limit. The bytes before offset $1800 are not
            // examined.
            if (!FirmwareIsOperatingSystem(image + 0x1800, 0xD800, 0xC000))
                return 0;
            info.mType = kQVFirmwareType_KernelXL;
            return 1;
        // The other permitted sizes, 1024, 2048, 32768 and 65536, are recognised by the table
        // alone.
        default:
            return 0;
    }

    if (!FirmwareIsHappy810Functional(functional))
        return 0;
    // This is the word that the checksum replaced by zeros, so images differing only in it all get
    // here and are told apart in the name. The bytes $34 $12 give serial $1234.
    const uint32 serial = FirmwareReadWord(functional + 0x3FE);
    // The 6 KB form has no leading 1 KB, so it is named at once. For the 4 KB and 8 KB forms the
    // functional part is already confirmed, and the checksum of the first $400 bytes decides
    // between original and non-original.
    const wchar_t* form = !fourKForm                                   ? L"3K functional-only"
                          : FirmwareCRC32(image, 0x400) == 0x6AC58569 ? L"4K original"
                                                                       : L"4K non-original";
    info.mName.sprintf(L"Happy 810 firmware (pre-v7 serial $%04X; %ls)", serial, form);
    info.mType = QVFirmwareType(24);  // happy810
    info.mbVisible = true;
    info.mFlags = 0;
    // Returns 2 like a table match, but knownIndex is still -1 and role none. Callers must
    // therefore test knownIndex before using it as a table index.
    return 2;
}
