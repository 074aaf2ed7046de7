// The writable cartridges: the chip each mode gets, the flash window model (writes to the chip,
// reads from it only while it is busy, the dirty flag and the indicator pulse), a flasher
// program on the 6502 (roms/flashcart.s, assembled by ca65) for every flash mode checked against
// the parts' data sheets, and the 4-bit RAM cartridges.
#include "../cartbench.h"

#include <devices/cartridge/flash/flashcartridge.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <algorithm>
#include <functional>

namespace flashcart_test {

using cartbench::Bench;

// Exercises the writable cartridges on an emulated machine, from choosing the chip to checking
// that data lands in the image. A test normally builds an image, loads it into a slot on a bench,
// drives it through bus writes and reads, lets scheduler time pass so the chip can finish, then
// checks the image bytes, the dirty flags and the count of activity pulses. The flasher test sends
// the same kind of traffic from a 6502 program, fed by a step list in RAM and read back through a
// result area. Image and slot have separate dirty flags, so tests that look at both depend on the
// image starting clean.
kqrefptr<IQVCartridgeImage> MakeImage(QVCartridgeMode mode, uint8 fill) {
    IQVCartridgeImage* raw = nullptr;
    QVCreateCartridgeImage(mode, &raw);
    kqrefptr<IQVCartridgeImage> image(raw);
    raw->Release();
    memset(image->GetBuffer(), fill, image->GetImageSize());
    image->SetClean();
    return image;
}

// Chip operations end on the bench's scheduler, so its rate is set here before the cartridge goes
// in. Without a later RunScheduler call a program or erase stays busy.
kqrefptr<QVCartridgeEmulator> LoadFlash(Bench& b, kqrefptr<IQVCartridgeImage> image) {
    b.mScheduler.SetRate(3579545, 2);
    kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
    slot->Load(image.get());
    return slot;
}

// An option names a part family, and the mode can still decide the type: "SST39SF040" gives 9 in
// mode 51, 10 in mode 52 and 11 in mode 62. The match is case-sensitive: "sst39sf010" in mode 12
// falls back to 0, the same result as an empty option.
TEST(FlashCartridge, ChipTypePerModeAndOption) {
    struct Row {
        sint32 mode;
        const char* option;
        sint32 type;  // -1: no flash
    };
    const Row rows[] = {
        {12, "", 0},           {12, "M29F010B", 17},  {12, "SST39SF010", 9},   {12, "sst39sf010", 0},
        {13, "M29F010B", 17},  {14, "", 4},           {62, "BM29F040", 16},    {14, "HY29F040A", 18},
        {62, "SST39SF040", 11}, {51, "", 1},          {51, "SST39SF040", 9},   {51, "MX29F040", 21},
        {52, "SST39SF040", 10}, {52, "MX29F040", 22}, {53, "Am29F040B", 4},    {53, "MX29F040", 24},
        {92, "SST39SF040", 11}, {72, "", 4},          {73, "", 6},             {74, "", 15},
        {75, "", 14},          {76, "", 13},          {102, "", 9},            {103, "", 10},
        {104, "", 11},          {105, "", 11},         {106, "", 11},           {1, "", -1},
        {32, "", -1},          {36, "", -1},
    };
    for (const Row& r : rows) {
        const std::optional<QVFlashType> t = QVGetCartridgeFlashType(r.mode, r.option);
        // Type 0 is a real chip, so an empty optional is mapped to -1 to keep "no flash" distinct
        // from it.
        EXPECT_EQ(t ? (sint32)*t : -1, r.type) << "mode " << r.mode << " option '" << r.option << "'";
    }
}

// Am29F010 byte program through the MaxFlash 128K window: unlock $5555 (bank 2, $B555) and $2AAA
// (bank 1, $AAAA), then A0 and the byte.
void ProgramMaxFlashByte(Bench& b, uint32 address, uint8 value) {
    b.Write(0xD502, 0);
    b.Write(0xB555, 0xAA);
    b.Write(0xD501, 0);
    b.Write(0xAAAA, 0x55);
    b.Write(0xD502, 0);
    b.Write(0xB555, 0xA0);
    // Bank 0 has to be selected again before the data cycle, because the unlock left bank 2 in the
    // window. The byte then lands at image offset address - $A000, so $A010 programs offset $10.
    // Callers must pass an address from $A000 to $BFFF.
    b.Write(0xD500, 0);
    b.Write(address, value);
}

TEST(FlashCartridge, WindowReadsTheChipOnlyWhileItIsBusy) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_MaxFlash_128K, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    const QVMemoryLayer* special = slot->GetLayer(4);
    ASSERT_NE(special, nullptr);
    // Layer access modes show who is served by the chip: A is ANTIC, R is CPU reads, W is CPU
    // writes. A mode that is absent here falls through to the plain memory layers.
    auto modes = [&] { return QVMemoryManager::GetLayerInfo(special).mAccessModes & kQVMemoryAccessMode_ARW; };
    EXPECT_EQ(modes(), kQVMemoryAccessMode_W) << "read-array: reads are plain memory";

    // No scheduler time passes after this call, so the chip is still busy for the checks that
    // follow.
    ProgramMaxFlashByte(b, 0xA010, 0x3C);
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 1u);
    EXPECT_TRUE(slot->IsDirty());
    EXPECT_TRUE(image->IsDirty());
    EXPECT_EQ(modes(), kQVMemoryAccessMode_ARW) << "busy: CPU and ANTIC reads go to the chip";

    // DQ7 reads the complement of the byte's bit 7; DQ6 toggles on CPU reads, not on debug reads.
    const uint8 d1 = b.mMemory.CPUDebugReadByte(0xA010);
    // Debug reads must leave the toggle bit alone, so two in a row are equal; otherwise a debugger
    // view would disturb a polling program.
    const uint8 d2 = b.mMemory.CPUDebugReadByte(0xA010);
    EXPECT_EQ(d1, d2);
    const uint8 s1 = b.Read(0xA010);
    const uint8 s2 = b.Read(0xA010);
    // $3C has bit 7 clear, so its complement reads as $80 while the chip is busy.
    EXPECT_EQ(s1 & 0x80, 0x80);
    EXPECT_EQ((s1 ^ s2) & 0x40, 0x40);

    b.RunScheduler(100);  // 14 us typical
    // The end of the operation does not change the layer by itself. The next CPU read still goes
    // to the chip, finds it in read-array and returns the data, and that read drops the layer back
    // to writes only.
    EXPECT_EQ(modes(), kQVMemoryAccessMode_ARW) << "until a read finds the chip in read-array";
    EXPECT_EQ(b.Read(0xA010), 0x3C);
    EXPECT_EQ(modes(), kQVMemoryAccessMode_W);
    EXPECT_EQ(image->GetBuffer()[0x10], 0x3C);
    EXPECT_EQ(b.Read(0xA011), 0xFF);

    // Bank -1 claims nothing.
    b.Write(0xD510, 0);
    // With the cartridge switched off even the write mode goes, so stores to $A000-$BFFF cannot
    // reach the chip as command cycles.
    EXPECT_EQ(modes(), 0);
}

TEST(FlashCartridge, DirtyIsMarkedOnceAndSavesClearIt) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_MaxFlash_128K, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    ProgramMaxFlashByte(b, 0xA000, 0x00);
    b.RunScheduler(100);
    // This read returns the window to write-only, so the second program operation starts from the
    // same state as the first.
    b.Read(0xA000);
    image->SetClean();  // stands in for a save of the image alone
    ProgramMaxFlashByte(b, 0xA001, 0x00);
    b.RunScheduler(100);
    // Pulses count operations and do not depend on the dirty state: two programmed bytes give two
    // pulses although the image was marked dirty just once.
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 2u);
    // The image is marked only when the slot goes from clean to dirty. Code that cleans the image
    // alone therefore gets no new mark from later flash writes while the slot remains dirty.
    EXPECT_FALSE(image->IsDirty()) << "the slot was dirty already: the image is not marked again";
    EXPECT_TRUE(slot->IsDirty());

    // A command that changes nothing in memory neither pulses nor dirties.
    Bench b2;
    kqrefptr<IQVCartridgeImage> image2 = MakeImage(kQVCartridgeMode_MaxFlash_128K, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot2 = LoadFlash(b2, image2);
    b2.Write(0xD502, 0);
    b2.Write(0xB555, 0xAA);
    b2.Write(0xD501, 0);
    b2.Write(0xAAAA, 0x55);
    b2.Write(0xD502, 0);
    b2.Write(0xB555, 0x90);
    // Bank 2 is still selected, so this reads chip offset $4000. The maker code depends on the low
    // address bits, which are zero here.
    EXPECT_EQ(b2.Read(0xA000), 0x01) << "autoselect: AMD";
    EXPECT_EQ(b2.mIndicators.Count("SetFlashWriteActivity"), 0u);
    EXPECT_FALSE(slot2->IsDirty());
}

TEST(FlashCartridge, SICWritesNeedBit7) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_SIC_512K, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    const QVMemoryLayer* a000 = slot->GetLayer(4);
    const QVMemoryLayer* s8000 = slot->GetLayer(5);
    auto modes = [](const QVMemoryLayer* l) { return QVMemoryManager::GetLayerInfo(l).mAccessModes & 7; };
    EXPECT_EQ(modes(a000), 0);
    // In the SIC register bit 7 enables flash writes, bit 5 turns the $8000 window on and bit 6
    // turns the $A000 window off. $80 thus opens $A000 alone for writing, $A0 opens both, and $E0
    // closes $A000 again.
    b.Write(0xD500, 0x80);
    EXPECT_EQ(modes(a000), kQVMemoryAccessMode_W);
    EXPECT_EQ(modes(s8000), 0) << "$8000 window off";
    b.Write(0xD500, 0xA0);
    EXPECT_EQ(modes(s8000), kQVMemoryAccessMode_W);
    b.Write(0xD500, 0xE0);
    EXPECT_EQ(modes(a000), 0) << "bit 6 turns the $A000 window off";
    // With $00 the $A000 window is still on, but bit 7 is clear, so its layer takes no writes and
    // the store to $A555 never becomes a command cycle.
    b.Write(0xD500, 0x00);
    b.Write(0xA555, 0xAA);  // would be an unlock cycle
    EXPECT_EQ(modes(a000), 0);
    EXPECT_EQ(b.mMemory.CPUDebugReadByte(0xD500), 0x00);
}

TEST(FlashCartridge, JAtariCart512KHighBanksFloat) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_JAtariCart_512K, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    // Bank 40: chip offset 40 x 8K + offset.
    const uint32 base = 40 * 0x2000;
    // The unlock cycles go through banks 2 and 1, while the data cycle goes through bank 40,
    // chosen by a store to $D528. Offset $123 there is image offset $50000 + $123 = $50123.
    auto unlockProgram = [&](uint32 at, uint8 v) {
        // SST39SF040: unlock $5555 (bank 2, $B555) and $2AAA (bank 1, $AAAA).
        b.Write(0xD502, 0);
        b.Write(0xB555, 0xAA);
        b.Write(0xD501, 0);
        b.Write(0xAAAA, 0x55);
        b.Write(0xD502, 0);
        b.Write(0xB555, 0xA0);
        b.Write(0xD500 + 40, 0);
        b.Write(0xA000 + at, v);
    };
    unlockProgram(0x123, 0x5A);
    b.RunScheduler(100);
    EXPECT_EQ(b.Read(0xA123), 0x5A);
    EXPECT_EQ(image->GetBuffer()[base + 0x123], 0x5A);
    b.Write(0xD550, 0);  // bank 80
    // 512K holds 64 banks of 8K, numbered 0 to 63. Bank 80 is still reported as selected, but it
    // has no memory behind it, so a read returns whatever was last on the bus.
    EXPECT_EQ(slot->GetCartBank(), 80);
    b.mMemory.mBusValue = 0x77;
    EXPECT_EQ(b.mMemory.CPUReadByte(0xA000), 0x77) << "floating bus";
    b.Write(0xA000, 0x00);
    EXPECT_EQ(image->GetBuffer()[0], 0xFF);
}

// ---- the flasher program on the 6502 -----------------------------------------------------------

enum Kind : uint8 { kEnd = 0, kWrite = 1, kRead = 2, kDataPoll = 3, kTogglePoll = 4 };

// How an image offset is reached: the register store that selects it and the
// CPU address.
struct Access {
    // A mapper's result becomes one step of the flasher program: store mValue to mRegister first,
    // then use mAddress.
    uint16 mRegister;  // 0: none
    uint8 mValue;
    uint16 mAddress;
};

using Mapper = std::function<Access(uint32 imageOffset)>;

// The register address carries the bank, so the stored value is irrelevant and sent as 0. Offset
// $5555 gives $D502 and $B555; offset $80555, in a second 512K chip, gives $D540 and $A555.
Access Bank8KByAddress(uint32 o) { return {(uint16)(0xD500 + (o >> 13)), 0, (uint16)(0xA000 + (o & 0x1FFF))}; }

struct FlasherRow {
    QVCartridgeMode mode;
    uint32 chipBase;     // image offset of the chip the test drives
    // Offsets within the chip, not the image: chipBase is added before they are mapped. The mapper
    // itself takes image offsets.
    uint32 unlock1, unlock2;
    uint8 maker, device;  // data sheet autoselect codes
    uint32 sector;        // data sheet sector size
    Mapper map;
};

// Encodes steps for the 6502 program, seven bytes each: kind, register low and high, register
// value, address low and high, data value. Writing $AA to $B555 in bank 2 becomes 01 02 D5 00 55
// B5 AA. The order is a contract with roms/flashcart.s and must change in both places together.
struct Probe {
    std::vector<uint8> list;
    void Add(Kind kind, const Access& a, uint8 value) {
        for (uint8 v : {(uint8)kind, (uint8)a.mRegister, (uint8)(a.mRegister >> 8), a.mValue, (uint8)a.mAddress,
                        (uint8)(a.mAddress >> 8), value})
            list.push_back(v);
    }
};

// Places the program at $0600 and the step list at $2000, ends the list with a kEnd byte, runs the
// CPU and returns the results the program left from $1000. The ROM is read once and shared by all
// calls. The caller must know how many result bytes its steps produce.
std::vector<uint8> RunFlasher(Bench& b, const std::vector<uint8>& list, size_t resultBytes) {
    static const std::vector<uint8> probe = QVTestReadFile(QVTestBuildPath("tests/roms/flashcart.rom"));
    EXPECT_GT(probe.size(), 3u);
    std::copy(probe.begin(), probe.end(), b.mRAM.begin() + 0x600);
    std::copy(list.begin(), list.end(), b.mRAM.begin() + 0x2000);
    b.mRAM[0x2000 + list.size()] = kEnd;
    // The stop address lies three bytes before the end of the program, which is why the file has
    // to be longer than three bytes.
    b.RunCPU(0x0600, (uint16)(0x0600 + probe.size() - 3), 20000000);
    return std::vector<uint8>(b.mRAM.begin() + 0x1000, b.mRAM.begin() + 0x1000 + resultBytes);
}

TEST(FlashCartridge, FlasherProgramOnThe6502PerDataSheets) {
    // Sets write enable and the $8000 window in each register value and puts the 16K bank in the
    // low five bits. Image offset $10010 is bank 4, so the register gets $A4 and the CPU address
    // is $8010.
    auto sic = [](uint8 chipBit) {
        return [chipBit](uint32 o) {
            return Access{0xD500, (uint8)(0x80 | 0x20 | chipBit | ((o >> 14) & 31)), (uint16)(0x8000 + (o & 0x3FFF))};
        };
    };
    // Here bit 7 picks the upper 512K rather than enabling writes. Offset $90234 gives $80 | $20 |
    // 4 = $A4 and address $8234, while offset $10234 gives $24 and the same address.
    auto sicPlus = [](uint32 o) {
        return Access{0xD500, (uint8)((o >= 0x80000 ? 0x80 : 0) | 0x20 | ((o >> 14) & 31)),
                      (uint16)(0x8000 + (o & 0x3FFF))};
    };
    // The whole register byte is the 16K bank number. 256 banks of 16K make exactly 4M, so the
    // cast to eight bits loses nothing on the largest image.
    auto megaCart = [](uint32 o) { return Access{0xD500, (uint8)(o >> 14), (uint16)(0x8000 + (o & 0x3FFF))}; };
    // Am29F010 01/20, Am29F040B 01/A4, SST39SF010A BF/B5, SST39SF020A BF/B6, SST39SF040 BF/B7,
    // M29F010B 20/20, Am29F032B 01/41.
    const FlasherRow rows[] = {
        {kQVCartridgeMode_MaxFlash_128K, 0, 0x5555, 0x2AAA, 0x01, 0x20, 0x4000, Bank8KByAddress},
        {kQVCartridgeMode_MaxFlash_128K_MyIDE, 0, 0x555, 0x2AA, 0x20, 0x20, 0x4000,
         [](uint32 o) { return Access{(uint16)(0xD520 + (o >> 13)), 0, (uint16)(0xA000 + (o & 0x1FFF))}; }},
        {kQVCartridgeMode_MaxFlash_1024K, 0x80000, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, Bank8KByAddress},
        {kQVCartridgeMode_MaxFlash_1024K_Bank0, 0, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, Bank8KByAddress},
        {kQVCartridgeMode_SIC_128K, 0, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, sic(0)},
        {kQVCartridgeMode_SIC_256K, 0, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, sic(0)},
        {kQVCartridgeMode_SIC_512K, 0, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, sic(0)},
        {kQVCartridgeMode_SICPlus, 0x80000, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, sicPlus},
        {kQVCartridgeMode_MegaCart_512K_3, 0, 0x555, 0x2AA, 0x01, 0xA4, 0x10000, megaCart},
        {kQVCartridgeMode_MegaCart_4M_3, 0, 0x555, 0x2AA, 0x01, 0x41, 0x10000, megaCart},
        {kQVCartridgeMode_JAtariCart_128K, 0, 0x5555, 0x2AAA, 0xBF, 0xB5, 0x1000, Bank8KByAddress},
        {kQVCartridgeMode_JAtariCart_256K, 0, 0x5555, 0x2AAA, 0xBF, 0xB6, 0x1000, Bank8KByAddress},
        {kQVCartridgeMode_JAtariCart_512K, 0, 0x5555, 0x2AAA, 0xBF, 0xB7, 0x1000, Bank8KByAddress},
        {kQVCartridgeMode_JAtariCart_1024K, 0x80000, 0x5555, 0x2AAA, 0xBF, 0xB7, 0x1000, Bank8KByAddress},
        {kQVCartridgeMode_DCart, 0, 0x5555, 0x2AAA, 0xBF, 0xB7, 0x1000, Bank8KByAddress},
    };
    for (const FlasherRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)row.mode);
        Bench b;
        kqrefptr<IQVCartridgeImage> image = MakeImage(row.mode, 0xFF);
        uint8* bytes = image->GetBuffer();
        const uint32 size = image->GetImageSize();
        // The programmed byte lies in the chip's first sector and the erase hits the second, so
        // the byte must survive the erase.
        const uint32 programAt = row.chipBase + 0x0234;
        const uint32 sectorStart = row.chipBase + row.sector;  // the second sector
        // An erase command may name any address in its sector, so an offset inside it is used to
        // show that the whole sector is cleared and not just the bytes from that address on.
        const uint32 eraseAt = sectorStart + 0x10;
        // In SIC_128K the second 64K sector ends at $20000, the end of the image, so there is no
        // byte above it to check.
        const bool above = sectorStart + row.sector < size;
        // Zeros in the sector make the erase to $FF visible, and 16 zero bytes on either side
        // would reveal an erase that spills over. The lowest one is at least $FF0 above the chip's
        // base, clear of the program target at $234, which must stay $FF because programming can
        // only clear bits.
        std::fill(bytes + sectorStart - 16, bytes + std::min(size, sectorStart + row.sector + 16), 0x00);
        kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);

        // Takes an offset within the chip. programAt, eraseAt and sectorStart already include
        // chipBase, so they go straight to row.map; passing them through here would add the base
        // twice.
        auto at = [&](uint32 chipOffset) { return row.map(row.chipBase + chipOffset); };
        Probe p;
        // The command's target varies: $90, $A0 and $80 go to the first unlock address, while $30
        // goes to an address in the sector to erase. A sector erase therefore takes two calls, $80
        // and then $30, six write cycles in all.
        auto unlock = [&](uint8 command, const Access& target) {
            p.Add(kWrite, at(row.unlock1), 0xAA);
            p.Add(kWrite, at(row.unlock2), 0x55);
            p.Add(kWrite, target, command);
        };
        unlock(0x90, at(row.unlock1));
        p.Add(kRead, at(0), 0);
        p.Add(kRead, at(1), 0);
        // Leaves autoselect mode, so that later reads return array data instead of the ID codes.
        p.Add(kWrite, at(0), 0xF0);
        unlock(0xA0, at(row.unlock1));
        p.Add(kWrite, row.map(programAt), 0x3C);
        p.Add(kDataPoll, row.map(programAt), 0x3C);
        unlock(0x80, at(row.unlock1));
        unlock(0x30, row.map(eraseAt));
        p.Add(kTogglePoll, row.map(eraseAt), 0);
        p.Add(kRead, row.map(sectorStart - 1), 0);
        p.Add(kRead, row.map(sectorStart + row.sector - 1), 0);
        p.Add(kRead, row.map(sectorStart + row.sector), 0);

        // A plain read leaves one result byte and a poll leaves four: a 24-bit count, low byte
        // first, then the last value read. So r[0] and r[1] are the ID codes, r[2] to r[5] the
        // data poll, r[6] to r[9] the toggle poll and r[10] to r[12] the three edge reads, 13
        // bytes in total. A step added to the list shifts the indexes after it.
        const std::vector<uint8> r = RunFlasher(b, p.list, 13);
        EXPECT_EQ(r[0], row.maker);
        EXPECT_EQ(r[1], row.device);
        EXPECT_EQ(r[5], 0x3C) << "the programmed byte read back";
        EXPECT_GT(r[6] | r[7] << 8 | r[8] << 16, 0u) << "the erase kept the chip busy";
        EXPECT_EQ(r[9], 0xFF) << "the erase's last poll read";
        EXPECT_EQ(r[10], 0x00) << "the byte below the sector stays";
        EXPECT_EQ(r[11], 0xFF) << "the sector's last byte is erased";
        if (above) {
            EXPECT_EQ(r[12], 0x00) << "the byte above the sector stays";
        }
        EXPECT_EQ(bytes[programAt], 0x3C);
        // The program sampled only the sector's edges, so the whole range is checked directly in
        // the image.
        EXPECT_TRUE(std::all_of(bytes + sectorStart, bytes + sectorStart + row.sector, [](uint8 v) { return v == 0xFF; }));
        EXPECT_EQ(bytes[sectorStart - 1], 0x00);
        // The program and the erase give one pulse each; the autoselect sequence before them adds
        // none.
        EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 2u) << "one pulse per operation";
        EXPECT_TRUE(slot->IsDirty());
        EXPECT_TRUE(image->IsDirty());
        // Back in read-array the window is plain memory again.
        EXPECT_EQ(QVMemoryManager::GetLayerInfo(slot->GetLayer(4)).mAccessModes & kQVMemoryAccessMode_R, 0);
    }
}

// ---- the 4-bit RAM cartridges ------------------------------------------------------------------

TEST(FlashCartridge, TelelinkRAMPersistsInTheImage) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_Telelink2, 0x00);
    // The 256 bytes of RAM are kept behind the first 8K of the image, at $2000 to $20FF, so a
    // shorter image could not hold them.
    ASSERT_GE(image->GetImageSize(), 0x2100u);
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    // Cells are four bits wide and the upper nibble reads as ones: storing $05 gives $F5, both on
    // the bus and in the image.
    b.Write(0x8003, 0x05);
    EXPECT_EQ(b.Read(0x9F03), 0xF5) << "each page repeats the 256 bytes";
    // A write to $D500 copies the RAM to the image. Until then the stored value exists only in the
    // cartridge.
    b.Write(0xD500, 0);
    EXPECT_EQ(image->GetBuffer()[0x2003], 0xF5);
    EXPECT_EQ(image->GetBuffer()[0x2004], 0xFF);
    EXPECT_TRUE(slot->IsDirty());
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 1u);

    // Changes the image behind the cartridge's back, so a reload shows as $F7 at $8004 and a
    // missing one as the old $FF.
    image->GetBuffer()[0x2004] = 0x07;
    b.Read(0xD502);
    EXPECT_EQ(b.Read(0x8004), 0xFF) << "even addresses do not reload";
    // A read at an odd $D5xx address reloads the RAM from the image as a side effect, while the
    // value returned still comes from the memory underneath.
    EXPECT_EQ(b.Read(0xD501), cartbench::RamByte(0xD501)) << "the read is not claimed";
    EXPECT_EQ(b.Read(0x8004), 0xF7);
}

TEST(FlashCartridge, ProntoStoresOnlyChangedBytes) {
    Bench b;
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_Pronto, 0x00);
    image->GetBuffer()[0x0F02] = 0x0A;
    kqrefptr<QVCartridgeEmulator> slot = LoadFlash(b, image);
    EXPECT_EQ(b.Read(0xD500), cartbench::RamByte(0xD500));
    EXPECT_EQ(b.Read(0x8F02), 0xFA) << "reloaded from the image";
    // The store compares before it writes. The RAM still matches what was just loaded, so there is
    // neither a pulse nor a dirty mark.
    b.Write(0xD500, 0);
    EXPECT_FALSE(slot->IsDirty()) << "nothing changed";
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 0u);
    b.Write(0x8F01, 0x42);
    b.Write(0xD5FF, 0);
    // Only the low nibble of $42 is kept, and a changed byte is stored with ones above it, giving
    // $F2. The neighbour at $0F00 stays $00 where an unconditional store would have made it $F0.
    EXPECT_EQ(image->GetBuffer()[0x0F01], 0xF2);
    EXPECT_EQ(image->GetBuffer()[0x0F00], 0x00) << "unchanged bytes keep their upper nibble";
    EXPECT_TRUE(slot->IsDirty());
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 1u);
}

// ---- The!Cart ----------------------------------------------------------------------------------

// One tagged 32M image for the tests that do not program the flash.
kqrefptr<QVCartridgeEmulator> LoadTheCart(Bench& b) {
    // The image is static and shared by every caller, so changes to its contents would carry over
    // into later tests. A test that programs the flash has to build its own.
    static const kqrefptr<IQVCartridgeImage> image = cartbench::MakeTaggedImage(kQVCartridgeMode_TheCart_32M);
    b.mScheduler.SetRate(3579545, 2);
    kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
    slot->Load(image.get());
    return slot;
}

TEST(TheCart, RegistersAndDecodeTableRows) {
    struct Row {
        const char* what;
        // Steps in hex: W writes a register, R reads an address and T names what is mapped there.
        // A tag such as @A0 is the image offset in 256-byte pages, so bank 5 of 8K, offset $A000,
        // reads as @A0.
        const char* steps;
    };
    const Row rows[] = {
        {"reset state", "T:A000=@0 T:8000=RAM R:D5A2=01 R:D5A6=01 R:D5A8=82 R:D5A9=FF R:D5A5=00"},
        {"write masks", "W:D5A1=FF R:D5A1=3F W:D5A7=FF R:D5A7=0F W:D5A6=FF R:D5A6=3F"},
        {"XEGS 32K", "W:D5A6=30 W:D500=02 T:8000=@40 T:A000=@60"},
        {"lock", "W:D5A6=30 W:D5AF=AF W:D5A6=01 T:8000=@20 T:A000=@60 R:D5A6=ram"},
        {"bank write enables", "W:D5A2=00 T:A000=RAM B=-1 W:D5A0=05 R:D5A2=01 T:A000=@A0"},
        {"SIC", "W:D5A6=24 W:D500=20 T:8000=@0 T:A000=@20 W:D510=43 T:8000=RAM T:A000=RAM W:D500=02 T:A000=@A0"},
        {"SIC read-back", "W:D5A6=24 W:D500=24 R:D500=04 R:D520=ram"},
        {"8K by address", "W:D5A6=02 W:D507=00 T:A000=@E0 W:D510=00 B=-1 T:A000=RAM R:D503=FF T:A000=@60"},
        {"OSS", "W:D5A6=04 T:B000=@0 T:A000=@0 W:D509=00 T:A000=@20 W:D501=00 T:A000=@30 W:D500=00 T:A000=@10"},
        {"16K by data", "W:D5A6=29 W:D500=01 T:8000=@40 T:A000=@60 W:D500=80 T:8000=RAM T:A000=RAM"},
        {"two windows", "W:D5A6=20 W:D5A3=03 T:8000=@60 T:A000=@0 W:D5A5=00 T:8000=RAM"},
        {"Williams-like", "W:D5A6=0D W:D505=00 T:A000=@A0 W:D50D=00 B=-1"},
        {"XEGS switchable", "W:D5A6=38 W:D500=02 T:A000=RAM W:D500=82 T:8000=@40 T:A000=@60"},
    };
    // Each row gets a new bench and slot, because bank, mode and lock state would otherwise leak
    // into the next. In the "lock" row the later write of 01 to $D5A6 no longer sets the mode but
    // acts as a bank number, 1 x 8K, which shows as @20.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        kqrefptr<QVCartridgeEmulator> slot = LoadTheCart(b);
        const std::vector<cartbench::Step> steps = cartbench::Parse(row.steps);
        std::vector<std::string> expected;
        for (const cartbench::Step& s : steps)
            if (s.op == 'R' || s.op == 'T')
                expected.push_back(s.expect);
        // RunSteps yields one string for each R or T step, in order, which is why only those steps
        // contribute to the expected list.
        EXPECT_EQ(cartbench::RunSteps(b, *slot, steps), expected);
    }
}

TEST(TheCart, RAMWindowsWriteOnlyWhenEnabledAndMenuResets) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = LoadTheCart(b);
    // In $D5A7 bit 1 puts cartridge RAM in the primary window and bit 0 allows writes to it. With
    // $02 the store of $42 is dropped; with $03 it sticks.
    b.Write(0xD5A7, 0x02);
    EXPECT_EQ(b.Read(0xA000), 0x00) << "cartridge RAM";
    b.Write(0xA000, 0x42);
    EXPECT_EQ(b.Read(0xA000), 0x00);
    b.Write(0xD5A7, 0x03);
    b.Write(0xA000, 0x42);
    EXPECT_EQ(b.Read(0xA000), 0x42);
    b.Write(0xD5AF, 0);
    slot->ActivateButton(QVCartridgeEmulator::kButtonMenu, true);
    EXPECT_EQ(b.Tag(0xA000), "@0");
    // While locked, this register reads as the RAM underneath, so getting the reset value $01 back
    // shows that the menu button cleared the lock as well as the bank.
    EXPECT_EQ(b.Read(0xD5A6), 0x01) << "unlocked again";
}

// The serial EEPROM bit-banged through $D5A8 (bit 0 clock, bit 1 select active low, bit 7 data
// in; data out in bit 7), as the 25AA020A data sheet's instruction sequences.
uint8 TheCartSPI(Bench& b, uint8 out) {
    uint8 in = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const uint8 d = (out >> bit) & 1 ? 0x80 : 0x00;
        // Data is set up with the clock low and taken when the next write raises it, highest bit
        // first. Bit 1 stays 0 in both writes, so the EEPROM remains selected.
        b.Write(0xD5A8, d);
        b.Write(0xD5A8, d | 1);
        in = (uint8)(in << 1 | b.Read(0xD5A8) >> 7);
    }
    // Lowers the clock but does not deselect, so successive calls form one instruction. The caller
    // ends it by writing $02.
    b.Write(0xD5A8, 0);
    return in;
}

TEST(TheCart, EEPROMBitBanged) {
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = LoadTheCart(b);
    auto deselect = [&] { b.Write(0xD5A8, 0x02); };
    TheCartSPI(b, 0x06);  // WREN
    // Write enable takes effect only as an instruction of its own, so the chip must be deselected
    // before WRITE begins.
    deselect();
    for (uint8 v : {0x02, 0x10, 0xA5, 0x3C})  // WRITE at $10
        TheCartSPI(b, v);
    deselect();
    TheCartSPI(b, 0x03);  // READ at $10
    TheCartSPI(b, 0x10);
    // The $00 sent is a dummy that just supplies clocks. The address advances after each byte, so
    // the second call returns the value written at $11.
    EXPECT_EQ(TheCartSPI(b, 0x00), 0xA5);
    EXPECT_EQ(TheCartSPI(b, 0x00), 0x3C);
    deselect();
    EXPECT_EQ(b.Read(0xD5A8) & 0x83, 0x82);
}

TEST(TheCart, FlashThroughThePrimaryWindow) {
    Bench b;
    b.mScheduler.SetRate(3579545, 2);
    kqrefptr<IQVCartridgeImage> image = MakeImage(kQVCartridgeMode_TheCart_32M, 0xFF);
    kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
    slot->Load(image.get());
    auto cmd = [&](uint8 c) {
        // The part is addressed by bytes here, so its unlock offsets are $AAA and $555, both
        // within the bank mapped at $A000.
        b.Write(0xAAAA, 0xAA);
        b.Write(0xA555, 0x55);
        b.Write(0xAAAA, c);
    };
    cmd(0xA0);
    b.Write(0xA100, 0x12);
    EXPECT_EQ(image->GetBuffer()[0x100], 0xFF) << "primary writes are off after reset";
    b.Write(0xD5A7, 0x01);
    cmd(0x90);
    EXPECT_EQ(b.Read(0xA000), 0x01);
    // In byte mode an ID word address is doubled: word 1 is read at $A002 and word $0E at $A01C.
    EXPECT_EQ(b.Read(0xA002), 0x7E);
    EXPECT_EQ(b.Read(0xA01C), 0x22) << "S29GL256P";
    b.Write(0xA000, 0xF0);
    cmd(0xA0);
    b.Write(0xA100, 0x12);
    b.RunScheduler(1000);
    EXPECT_EQ(b.Read(0xA100), 0x12);
    EXPECT_EQ(image->GetBuffer()[0x100], 0x12);
    EXPECT_TRUE(slot->IsDirty());
    EXPECT_EQ(b.mIndicators.Count("SetFlashWriteActivity"), 1u);
}

}  // namespace flashcart_test
