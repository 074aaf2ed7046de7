// The SIDE 3 cartridge on the memory bus: its registers and signatures, the flash and RAM
// windows, cartridge emulation (standard, Williams, XEGS with split banking, MegaCart), the
// LEDs, the SPI port with the MCP7951x clock and an SD card (a mkfs.vfat image, SPI command
// sequences from the SD physical layer, every CRC checked by crcmod), the DMA engine and save
// states.
#include <devices/cartridge/cartbench.h>

#include <base/exception.h>
#include <base/stream.h>
#include <core/consoleoutput.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/savestatepackage.h>
#include <core/serialization.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/side3.h>
#include <devices/storage/testharddisk.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace side3_test {

using cartbench::Bench;
using cartbench::TaggedByte;

// A card in memory whose chosen sectors fail to read, as a dying card or a vanished file does.
class MemoryCard final : public QVDevice, public IQVBlockDevice {
public:
    // Builds a card of zero bytes, 512 per sector. The widening to size_t comes before the
    // multiplication, so the product isn't cut to 32 bits for a large sector count.
    explicit MemoryCard(uint32 sectors, bool readOnly = false)
        : mData((size_t)sectors * 512), mbReadOnly(readOnly) {}

    // The block-device base sits at its own address within the object, so the pointer is converted
    // to IQVBlockDevice* before it becomes a void*. Callers cast the result straight back to that
    // type, and a plain this would give them the wrong address.
    void* AsInterface(uint32 id) override {
        if (id == IQVBlockDevice::kTypeID)
            return static_cast<IQVBlockDevice*>(this);
        return QVDevice::AsInterface(id);
    }
    // AddRef and Release both go to QVDevice, so the object has one reference count, whichever
    // base a caller holds it by.
    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    // The card presents the built-in hard disk definition, although no factory makes it. A test
    // can therefore put it on the cartridge's bus like the disk that QVTestMakeHardDisk returns.
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = QVGetBuiltInDeviceDefinition("harddisk"); }

    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override { return (uint32)(mData.size() / 512); }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 1; }
    void Flush() override {}
    // Compares the starting sector with mFailFrom: with mFailFrom at 10, a read at sector 9 copies
    // its bytes and a read at sector 10 throws before dst is touched. The caller must keep lba +
    // count within the card.
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        if (lba >= mFailFrom)
            throw KQException(L"read error");
        memcpy(dst, &mData[(size_t)lba * 512], (size_t)count * 512);
    }
    // Writes whatever mbReadOnly says. When a test finds a protected card unchanged, it was
    // therefore the cartridge that refused the block, not this class.
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        memcpy(&mData[(size_t)lba * 512], src, (size_t)count * 512);
    }

    // Public so that tests can plant sector contents and inspect what was written without going
    // through the SPI port.
    std::vector<uint8> mData;
    bool mbReadOnly;
    // First sector that fails to read. The default is the largest sector number, which lies beyond
    // the end of the small cards made here, so nothing fails until a test lowers it.
    uint32 mFailFrom = ~0u;
};

// The returned pointer holds a reference of the test's own. The card and its contents thus survive
// being taken off a bus, and SaveStateRoundTrip can move one card from one bench to another.
kqrefptr<MemoryCard> NewMemoryCard(uint32 sectors, bool readOnly = false) {
    kqrefptr<MemoryCard> card(new MemoryCard(sectors, readOnly));
    return card;
}

// Keeps the lines of a status dump so that they can be compared by position or searched. Each line
// is copied into a std::string, so the device may reuse its buffer after the call.
class LineCollector final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.emplace_back(line); }
    std::vector<std::string> mLines;
};

// A cartridge made by its registered factory and wired to a bench, with helpers that speak SPI and
// the SD protocol through the registers as a driver would. The SPI helpers work on $D5F3-$D5F5 of
// register set 0, so a test that has selected another set must call Set(0) before using them.
struct Side3Bench {
    // Brings the device up in the order it needs: settings first, then scheduler, memory,
    // indicators and port, then Init, and a cold reset last. With recovery set, the bench starts
    // with no flash in either window, even when sdx is set.
    explicit Side3Bench(bool v31 = true, bool sdx = false, bool recovery = false) {
        QVBindCartridgeDeviceFactories();
        b.mScheduler.SetRate(3579545, 2);
        IQVDevice* device = nullptr;
        QVPropertySet settings;
        settings.SetUint32("version", v31 ? 14 : 10);
        settings.SetBool("recovery", recovery);
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition("side3")->mpFactory(settings, &device));
        // The smart pointer takes its own reference before the factory's is released on the next
        // line. In the opposite order the count could reach zero and destroy the device while it
        // is still in use.
        d = static_cast<QVSIDE3Emulator*>(device);
        device->Release();
        d->SetSettings(settings);
        d->InitScheduling(&b.mScheduler, nullptr);
        d->InitMemMap(&b.mMemory);
        d->InitIndicators(static_cast<IQVDeviceIndicatorManager*>(&b.mIndicators));
        d->InitCartridge(&b.mPort);
        d->Init();
        uint8* flash = d->GetFlash();
        // Fills the whole flash with bytes derived from their offset, so Bench::Tag can tell which
        // page a window shows. The tag is the flash offset in 256-byte pages: bank 5 starts at 5 *
        // $2000 = $A000 and appears as "@A0". Writing through the pointer bypasses the flash
        // command sequence.
        for (uint32 o = 0; o < QVSIDE3Emulator::kFlashSize; ++o)
            flash[o] = TaggedByte(o);
        // Set before the reset, since the starting windows depend on the switch: $D5FA reads $28
        // with SDX off and $E8 with it on.
        d->SetSDXEnabled(sdx);
        d->ColdReset();
    }
    // Shuts the device down while the scheduler, memory map and port in b still exist; the members
    // are destroyed after this body has run.
    ~Side3Bench() { d->Shutdown(); }

    // Device bus 0 is the SD card bus. A card can be attached without a reset, as
    // ReadOnlyAndUnreadableCards does, and its presence and write protection show in $D5F3 at
    // once.
    void Attach(IQVDevice* card) { d->GetDeviceBusById(0)->AddChildDevice(card); }
    void Detach(IQVDevice* card) { d->GetDeviceBusById(0)->RemoveChildDevice(card); }
    // Bits 0-1 choose what $D5F0-$D5FB mean: 0 the primary registers, 1 the DMA engine, 2
    // cartridge emulation. The whole register is written, so flags left out of the argument are
    // written as 0; Set(0), for example, also clears the button latch in bit 7.
    void Set(uint8 set) { b.Write(0xD5FC, set); }

    // One SPI byte at the fast clock: the byte the target sent back.
    uint8 Xfer(uint8 v) {
        // Two cycles cover a transfer at the fast clock, which takes one, and at half speed, which
        // takes two. On the slow clock a byte takes 32 cycles and the read would return a partly
        // shifted value, so callers set bit 4 of $D5F3 first.
        b.Write(0xD5F4, v);
        b.RunScheduler(2);
        return b.Read(0xD5F4);
    }
    // A command frame whose CRC byte is the cartridge's own CRC7 register, as a driver builds it;
    // every frame goes to the log for the independent check.
    void Frame(uint8 index, uint32 arg, sint32 crc = -1) {
        b.Write(0xD5F3, 0x15);  // SD target, fast clock: clears the CRC7 accumulator
        // The command number with bit 6 set, then the argument with its high byte first. CMD8 with
        // $1AA becomes $48 $00 $00 $01 $AA.
        const uint8 f[5] = {(uint8)(0x40 | index), (uint8)(arg >> 24), (uint8)(arg >> 16), (uint8)(arg >> 8), (uint8)arg};
        for (uint8 v : f)
            Xfer(v);
        // The register is read after the five bytes and before the sixth, since the CRC covers
        // just those five; for CMD0 it gives $95. A crc of 0 or more replaces it, which lets a
        // test send a wrong one.
        const uint8 c = crc < 0 ? b.Read(0xD5F5) : (uint8)crc;
        Xfer(c);
        // Frames with a CRC forced by the test stay out of the log, because the outside check
        // expects every logged frame to be right.
        if (crc < 0)
            Log("frame", {f[0], f[1], f[2], f[3], f[4], c});
    }
    // The first byte that is not $FF within eight.
    uint8 R1() {
        // Sends $FF as filler while the card prepares its answer. The same polling serves command
        // responses and the data response after a written block.
        for (int i = 0; i < 8; ++i)
            if (uint8 v = Xfer(0xFF); v != 0xFF)
                return v;
        // $FF therefore means that no answer came, which is what the tests expect without a card,
        // for a dropped frame and for CMD59.
        return 0xFF;
    }
    // Sends a frame and returns the first response byte. Any further bytes of a longer response
    // stay in the card: the caller must fetch them with Bytes, as after CMD8 and CMD58, or the
    // next command would take them for its own answer.
    uint8 Cmd(uint8 index, uint32 arg, sint32 crc = -1) {
        Frame(index, arg, crc);
        return R1();
    }
    // Clocks exactly n bytes out of the card, with no search for a token, so the stream must
    // already stand at the first byte wanted.
    std::vector<uint8> Bytes(uint32 n) {
        std::vector<uint8> v;
        for (uint32 i = 0; i < n; ++i)
            v.push_back(Xfer(0xFF));
        return v;
    }
    // Waits for the start token; then 512 bytes and the CRC, logged. Empty when another token came.
    std::vector<uint8> DataBlock(uint8* token = nullptr) {
        // Polls up to 16 bytes for something other than $FF. $FE starts a data block; another
        // value, such as $08 past the last sector or $40 after a failed read, ends the call with
        // an empty vector and reaches the caller through token.
        uint8 t = 0xFF;
        for (int i = 0; i < 16 && t == 0xFF; ++i)
            t = Xfer(0xFF);
        if (token)
            *token = t;
        if (t != 0xFE)
            return {};
        // 512 data bytes and the two CRC bytes, which is why callers check for a size of 514 and
        // cut the vector to 512 before they compare sectors.
        std::vector<uint8> v = Bytes(514);
        Log("block", v);
        return v;
    }
    // Takes a card from power-up to accepting data commands: CMD0 enters SPI mode, CMD8 offers the
    // check pattern, and CMD55 makes the following CMD41 an application command. The return type
    // is void because ASSERT_EQ needs it; a failure leaves this function but not the test that
    // called it.
    void Init() {
        ASSERT_EQ(Cmd(0, 0), 0x01);
        ASSERT_EQ(Cmd(8, 0x1AA), 0x00);
        // Drains the rest of the CMD8 answer, four bytes and a CRC, so that CMD55 reads its own
        // response.
        Bytes(5);
        ASSERT_EQ(Cmd(55, 0), 0x00);
        ASSERT_EQ(Cmd(41, 0x40000000), 0x00);
    }
    // Sends one data block after its token, with a correct CRC unless told otherwise.
    uint8 SendBlock(uint8 token, const std::vector<uint8>& data, bool badCRC = false) {
        // The token must suit the command: $FE after CMD24, $FC for each block of CMD25. The
        // result is the card's data response, $05 in its low five bits for an accepted block, $0B
        // for a CRC error and $0D for a refused write.
        Xfer(token);
        for (uint8 v : data)
            Xfer(v);
        // Flipping the lowest bit is enough to make the CRC wrong while the data stays intact. The
        // high byte goes out first.
        const uint16 crc = (uint16)(QVComputeCRC16Reference(data) ^ (badCRC ? 1 : 0));
        Xfer((uint8)(crc >> 8));
        Xfer((uint8)crc);
        return R1();
    }
    // The CRC of SD data blocks worked out bit by bit, apart from the device's own code:
    // polynomial $1021, start value 0, highest bit first. For the single byte $01 the value starts
    // at $0100, seven shifts bring it to $8000, and the eighth drops the top bit and leaves $1021.
    // Empty data gives 0.
    static uint16 QVComputeCRC16Reference(const std::vector<uint8>& data) {
        uint16 crc = 0;
        for (uint8 v : data) {
            crc ^= (uint16)(v << 8);
            for (int i = 0; i < 8; ++i)
                crc = (uint16)(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
        return crc;
    }
    // Adds one line, the kind and then the bytes in hex. The kind tells the checking script how to
    // treat them: "frame" for six bytes ending in a CRC7, "reg" for the 16 bytes of a CSD or CID,
    // "block" for a sector with its CRC16.
    void Log(const char* kind, const std::vector<uint8>& bytes) {
        std::string line = kind;
        line += ' ';
        for (uint8 v : bytes)
            line += cartbench::Hex(v);
        mCRCLog.push_back(line);
    }
    // Runs crcmod over every frame, register and block logged.
    void CheckCRCs(const std::string& dir) {
        const std::string path = dir + "/crc.txt";
        {
            // The inner scope closes the file, and so writes out its buffer, before the script
            // opens it.
            std::ofstream f(path);
            for (const std::string& line : mCRCLog)
                f << line << '\n';
        }
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/sd_crc_check.py " +
                                       path + " 2>&1",
                                   &out),
                  0)
            << out;
        // The count in the expected output makes sure that the script checked as many lines as
        // were logged and did not stop early or skip some.
        EXPECT_EQ(out, "ok " + std::to_string(mCRCLog.size()) + "\n");
    }

    // Declared before d so that it is destroyed after it: the device's last reference goes while
    // the bench it was wired to still exists.
    Bench b;
    kqrefptr<QVSIDE3Emulator> d;
    // One text line per logged item, in the order sent or received; it grows until CheckCRCs
    // writes it out.
    std::vector<std::string> mCRCLog;
};

// Makes a FAT16 image of kb kilobytes, 4096 giving 8,192 sectors. One sector per cluster keeps the
// cluster count above the 4,085 that FAT16 needs even at this small size. The copied file holds
// the numbers 1 to 30000, one a line: 168,894 bytes, or 330 sectors of data that differ from each
// other. mkfs.vfat -C creates the file itself, so each directory takes one image.
std::string MakeFatImage(const std::string& dir, uint32 kb = 4096) {
    const std::string img = dir + "/card.img";
    EXPECT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 -s 1 -n QVSIDE3 " + img + " " + std::to_string(kb) +
                               " >/dev/null 2>&1"),
              0);
    // A file, so that data sectors hold something.
    EXPECT_EQ(QVTestRunCommand("seq 1 30000 > " + dir + "/numbers.txt && mcopy -i " + img + " " + dir +
                               "/numbers.txt ::NUMBERS.TXT"),
              0);
    return img;
}

// Reads one sector of the image file with dd, outside the device's code. After a write the card
// must be flushed first, or dd may see the old contents. A sector past the end gives an empty
// vector, which fails the comparison.
std::vector<uint8> DdSector(const std::string& img, const std::string& dir, uint32 sector) {
    const std::string out = dir + "/s" + std::to_string(sector) + ".dd";
    EXPECT_EQ(QVTestRunCommand("dd if=" + img + " of=" + out + " bs=512 skip=" + std::to_string(sector) +
                               " count=1 status=none"),
              0);
    return QVTestReadFile(out);
}

bool HaveTools() { return QVTestRunCommand("command -v mkfs.vfat mcopy >/dev/null 2>&1") == 0; }

// ---- registers ---------------------------------------------------------------------------------

TEST(SIDE3, SignaturesCommonRegisterAndD500RAM) {
    Side3Bench s;
    EXPECT_EQ(s.b.Read(0xD5FD), 0x53);
    EXPECT_EQ(s.b.Read(0xD5FE), 0x53);
    EXPECT_EQ(s.b.Read(0xD5FF), 0x44);
    EXPECT_EQ(s.b.Read(0xD510), cartbench::RamByte(0xD510)) << "RAM window off: the page below answers";
    // Bit 6 of $D5FD turns on the RAM window in the cartridge control page, and the signature read
    // at the same address drops from $53 to $52 while it is on.
    s.b.Write(0xD5FD, 0x40);
    EXPECT_EQ(s.b.Read(0xD5FD), 0x52);
    s.b.Write(0xD510, 0x3C);
    EXPECT_EQ(s.d->GetRAM()[0x1FF510], 0xFF) << "write-protect bit 2 is set after a reset";
    EXPECT_EQ(s.b.mRAM[0xD510], 0x3C) << "the write still reaches the layer below";
    // $0B is the reset value $0F with bit 2 clear. That makes the $D500 window writable and leaves
    // windows A and B protected by bits 0 and 1. $D510 then maps to RAM offset $1FF500 + $10.
    s.b.Write(0xD5FB, 0x0B);
    s.b.Write(0xD510, 0x55);
    EXPECT_EQ(s.d->GetRAM()[0x1FF510], 0x55);
    EXPECT_EQ(s.b.Read(0xD510), 0x55);
    EXPECT_EQ(s.b.Read(0xD590), cartbench::RamByte(0xD590));

    // $D5FC: cold-start flag after reset; 1 leaves it, 0 clears it; the latch likewise.
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x10, 0x10);
    // Pressing the menu button sets the latch in bit 7. Bits 7 and 4 are flags that software can
    // clear by writing 0 but not set by writing 1, so the $90 below keeps both and the $00 clears
    // both.
    s.d->ActivateButton(QVSIDE3Emulator::kButtonMenu, true);
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x90, 0x90);
    s.b.Write(0xD5FC, 0x90);
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x90, 0x90);
    s.b.Write(0xD5FC, 0x00);
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x90, 0x00);
    s.b.Write(0xD5FC, 0x02);
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x03, 0x02);
    EXPECT_EQ(s.b.Read(0xD5FE), 0x53) << "signatures in every register set";
}

TEST(SIDE3, VersionsDiffer) {
    // The same accesses run on both versions. Where V3 does not decode a register, the read falls
    // through to the RAM below, hence the comparisons with RamByte.
    Side3Bench v31(true), v3(false);
    EXPECT_EQ(v31.b.Read(0xD5F2), 0x14);
    EXPECT_EQ(v3.b.Read(0xD5F2), cartbench::RamByte(0xD5F2)) << "V3: register 2 unanswered";
    EXPECT_EQ(v3.b.Read(0xD5F1), cartbench::RamByte(0xD5F1));
    v31.b.Write(0xD5F1, 0x80);
    EXPECT_EQ(v31.b.Read(0xD5F1), 0x80);
    v3.b.Write(0xD5F1, 0x80);
    EXPECT_EQ(v3.b.Read(0xD5F1), cartbench::RamByte(0xD5F1));
    EXPECT_EQ(v31.b.Read(0xD5FB), 0x0F);
    EXPECT_EQ(v3.b.Read(0xD5FB), 0x07);
    v31.b.Write(0xD5FB, 0xF0);
    v3.b.Write(0xD5FB, 0xF0);
    EXPECT_EQ(v31.b.Read(0xD5FB), 0xF8) << "bit 3 stays";
    EXPECT_EQ(v3.b.Read(0xD5FB), 0x00) << "V3: bits 3-7 fixed";

    // 10-bit RAM banks on V3.1 only: bank $3FF is the last 8K of 8 MB.
    for (Side3Bench* s : {&v31, &v3}) {
        // Register 6 gives the low eight bank bits and bits 4-5 of $D5FB the two above them. $FF
        // with $30 is bank $3FF, at $3FF * $2000 = $7FE000; V3 ignores the upper bits and uses
        // bank $FF at $1FE000. The $30 also clears bit 0, without which the write to $8000 would
        // be refused.
        s->b.Write(0xD5FA, 0x01);  // RAM in window A
        s->b.Write(0xD5F6, 0xFF);
        s->b.Write(0xD5FB, 0x30);
        s->b.Write(0x8000, 0xA5);
    }
    EXPECT_EQ(v31.d->GetRAM()[0x7FE000], 0xA5);
    EXPECT_EQ(v3.d->GetRAM()[0x1FE000], 0xA5);
    EXPECT_EQ(v31.b.Read(0xD5F6), 0xFF) << "register 6 keeps the low byte";

    KQStringW blurb;
    v3.d->GetSettingsBlurb(blurb);
    EXPECT_EQ(std::wstring(blurb.c_str()), L"V3 (JED 1.1)");
    Side3Bench rec(true, false, true);
    rec.d->GetSettingsBlurb(blurb);
    EXPECT_EQ(std::wstring(blurb.c_str()), L"V3.1 (JED 1.4); recovery");
}

// ---- windows -----------------------------------------------------------------------------------

TEST(SIDE3, FlashWindowsAndColdReset) {
    Side3Bench s;  // SDX switch off: window control $28
    // Window B shows flash bank 0 and window A is off, so $8000 reads the machine's RAM.
    EXPECT_EQ(s.b.Tag(0xA000), "@0");
    EXPECT_EQ(s.b.Tag(0x8000), "RAM");
    EXPECT_TRUE(s.d->IsLeftCartActive());
    s.b.Write(0xD5F9, 0x05);
    EXPECT_EQ(s.b.Tag(0xA000), "@A0");
    s.b.Write(0xD5FA, 0xE8);  // high bits 3 for bank B alone: nothing moves
    EXPECT_EQ(s.b.Tag(0xA000), "@A0");
    // The low byte is the same as before; it is the write itself that takes in the upper bits. The
    // bank is now $305, and $305 * $2000 = $60A000.
    s.b.Write(0xD5F9, 0x05);
    EXPECT_EQ(s.b.Tag(0xA000), "@60A0") << "latched at the next write of register 9";
    s.b.Write(0xD5FA, 0xEC);  // flash A on too; its bank bits 1 latch with register 8
    EXPECT_EQ(s.b.Tag(0x8000), "@0");
    // Bits 4-5 of $EC hold 2, so this write selects bank $202, at $404000. $9000 lies $1000 into
    // the window, hence page $4050 below.
    s.b.Write(0xD5F8, 0x02);
    EXPECT_EQ(s.b.Tag(0x9000), "@4050");
    EXPECT_EQ(s.b.Read(0xD5F8), 0x02);

    // RAM in window B, write protected by bit 1.
    s.b.Write(0xD5FA, 0x02);
    // RAM bank 3 starts at 3 * $2000 = $6000, and $B000 is $1000 into window B, so the byte in
    // question is at $7000.
    s.b.Write(0xD5F7, 0x03);
    s.b.Write(0xB000, 0x77);
    EXPECT_EQ(s.d->GetRAM()[3 * 0x2000 + 0x1000], 0xFF) << "both windows read-only after a reset";
    s.b.Write(0xD5FB, 0x0C);
    s.b.Write(0xB000, 0x77);
    EXPECT_EQ(s.d->GetRAM()[3 * 0x2000 + 0x1000], 0x77);
    // Sets the protection of window B again. The $11 written next must not stick, so the read
    // still gives the $77 from before.
    s.b.Write(0xD5FB, 0x0E);
    s.b.Write(0xB000, 0x11);
    EXPECT_EQ(s.b.Read(0xB000), 0x77);
    // With both windows off, the left cartridge sense must go low too, and the port must have been
    // told so: mSense holds the changes the bench recorded.
    s.b.Write(0xD5FA, 0x00);
    EXPECT_FALSE(s.d->IsLeftCartActive());
    EXPECT_EQ(s.b.Tag(0xA000), "RAM");
    EXPECT_FALSE(s.b.mSense.empty());
    EXPECT_FALSE(s.b.mSense.back());

    Side3Bench sdx(true, true);
    // Register 9 holds $C0 and the upper bits are 3, which makes bank $3C0: $3C0 * $2000 =
    // $780000, page $7800.
    EXPECT_EQ(sdx.b.Tag(0xA000), "@7800") << "SDX switch on: the last 512 KB";
    EXPECT_EQ(sdx.b.Read(0xD5FA), 0xE8);
    EXPECT_EQ(sdx.b.Read(0xD5F9), 0xC0);
    Side3Bench rec(true, true, true);
    EXPECT_EQ(rec.b.Read(0xD5FA), 0xE0);
    EXPECT_EQ(rec.b.Tag(0xA000), "RAM") << "recovery: no window";
    EXPECT_EQ(rec.b.Tag(0x8000), "RAM");
    EXPECT_FALSE(rec.d->IsLeftCartActive());
}

TEST(SIDE3, FlashProgramsThroughTheWindow) {
    Side3Bench s;
    uint8* flash = s.d->GetFlash();
    // Programming flash can clear bits but not set them, so the target must read $FF first. On top
    // of the tag pattern, the result would be a mix of the old byte and the new one.
    std::fill(flash, flash + 0x10000, 0xFF);  // the first 64 KB sector erased
    // The three writes are the unlock sequence and the program command, sent through window B
    // while it shows bank 0; the fourth write carries the byte. The scheduler then runs long
    // enough for the chip to finish, so the read returns data and not a busy status.
    s.b.Write(0xA000 + 0xAAA, 0xAA);
    s.b.Write(0xA000 + 0x555, 0x55);
    s.b.Write(0xA000 + 0xAAA, 0xA0);
    s.b.Write(0xA123, 0x3C);
    s.b.RunScheduler(2000);
    EXPECT_EQ(s.b.Read(0xA123), 0x3C);
    EXPECT_EQ(flash[0x123], 0x3C);
    EXPECT_TRUE(s.d->IsWritableFirmwareDirty(0));
    EXPECT_EQ(s.b.mIndicators.Count("SetFlashWriteActivity"), 1u);
    EXPECT_TRUE(s.d->IsFirmwarePresent());
}

// ---- cartridge emulation -----------------------------------------------------------------------

// Selects the emulation register set, writes registers 0-11 (-1 leaves one), then the control.
void Emulate(Side3Bench& s, std::initializer_list<sint32> regs, uint8 control, uint8 windowControl = 0x0C) {
    // Goes out before the set changes, because in set 2 the address $D5FA belongs to an emulation
    // register. The caller must therefore have the primary set selected, as a new bench does.
    s.b.Write(0xD5FA, windowControl);  // by default flash in both windows
    s.Set(2);
    uint32 i = 0;
    for (sint32 v : regs) {
        // Entry 7 is a placeholder that keeps the list aligned with the register numbers; the
        // control register at that place is written separately.
        if (v >= 0 && i != 7)
            s.b.Write(0xD5F0 + i, (uint8)v);
        ++i;
    }
    // Written last, so that emulation starts with its banks, masks and filters in place. A control
    // value with bit 4 set also hides the registers, and later writes would switch banks instead
    // of setting them up.
    s.b.Write(0xD5F7, control);
}

TEST(SIDE3, CartridgeEmulationModes) {
    {
        SCOPED_TRACE("standard 16K");
        Side3Bench s;
        // Registers 8 and 9 hold the initial banks of windows A and B: 2 * $2000 = $4000 and 3 *
        // $2000 = $6000, pages $40 and $60.
        Emulate(s, {-1, -1, -1, -1, -1, -1, 0x00, -1, 2, 3, 0}, 0x80);
        EXPECT_EQ(s.b.Tag(0x8000), "@40");
        EXPECT_EQ(s.b.Tag(0xA000), "@60");
        EXPECT_EQ(s.b.Read(0xD5F7), 0x80);
    }
    {
        SCOPED_TRACE("Williams: address key, $D508 and up disable");
        Side3Bench s;
        // The mask $07 takes the bank from the address, so $D503 selects bank 3 at $6000. The mask
        // $08 in register 5 turns window B off for $D508, and the access to $D501 lacks that bit,
        // so it brings the window back with bank 1.
        Emulate(s, {-1, -1, 0x07, -1, -1, 0x08, 0x88, -1, 0, 0, 0}, 0x81);
        EXPECT_EQ(s.b.Tag(0x8000), "RAM") << "never window A";
        EXPECT_EQ(s.b.Tag(0xA000), "@0");
        EXPECT_EQ(s.b.mMemory.CPUDebugReadByte(0xD503), cartbench::RamByte(0xD503));
        EXPECT_EQ(s.b.Tag(0xA000), "@0") << "a debug read does not bank";
        s.b.Read(0xD503);
        EXPECT_EQ(s.b.Tag(0xA000), "@60") << "a read banks by address";
        s.b.Write(0xD508, 0);
        EXPECT_EQ(s.b.Tag(0xA000), "RAM");
        EXPECT_FALSE(s.d->IsLeftCartActive());
        s.b.Read(0xD501);
        EXPECT_EQ(s.b.Tag(0xA000), "@20");
        EXPECT_TRUE(s.d->IsLeftCartActive());
    }
    {
        SCOPED_TRACE("XEGS: data key; reads ignored");
        Side3Bench s;
        // The data mask $0F takes the bank from the written byte: $35 gives 5, page $A0, for
        // window A. Window B stays at the bank in register 9, 15 * $2000 = $1E000.
        Emulate(s, {-1, -1, -1, 0x0F, -1, -1, 0x00, -1, 0, 0x0F, 0}, 0x82);
        EXPECT_EQ(s.b.Tag(0xA000), "@1E0");
        s.b.Write(0xD500, 0x35);
        EXPECT_EQ(s.b.Tag(0x8000), "@A0");
        s.b.Read(0xD503);
        EXPECT_EQ(s.b.Tag(0x8000), "@A0");
        EXPECT_EQ(s.b.AnticTag(0x8000), "@A0");
    }
    {
        SCOPED_TRACE("Bounty Bob split banking through $8FF6-$9FF9");
        Side3Bench s;
        // The two 4K halves of window A switch separately, on the low two address bits of the
        // hotspot. $8FF7 gives 3, so the lower half moves to 3 * $2000 = $6000; $9FF9 gives 1, so
        // the upper half moves to $21000 + $2000 = $23000. Window B stays at bank $10, offset
        // $20000.
        Emulate(s, {-1, -1, 0x03, -1, -1, -1, 0x81, -1, 0, 0x10, 0}, 0x82);
        EXPECT_EQ(s.b.Tag(0x8000), "@0");
        EXPECT_EQ(s.b.Tag(0x9000), "@210");
        EXPECT_EQ(s.b.mMemory.CPUDebugReadByte(0x8FF7), TaggedByte(0xFF7));
        EXPECT_EQ(s.b.Tag(0x8000), "@0") << "a debug read of a hotspot does not bank";
        s.b.Read(0x8FF7);
        EXPECT_EQ(s.b.Tag(0x8000), "@60");
        EXPECT_EQ(s.b.Tag(0x9000), "@210");
        s.b.Read(0x9FF9);
        EXPECT_EQ(s.b.Tag(0x8000), "@60");
        EXPECT_EQ(s.b.Tag(0x9000), "@230");
        EXPECT_EQ(s.b.Read(0x8F00), TaggedByte(0x6F00)) << "the hotspot page reads the window";
        EXPECT_EQ(s.b.Tag(0xA000), "@200");
    }
    {
        SCOPED_TRACE("MegaCart: bank $80 wraps");
        Side3Bench s;
        // A bank is 16 KB in this mode and fills both windows: the value 3 selects 3 * $4000 =
        // $C000, with $E000 in window B. The value $80 comes back to bank 0.
        Emulate(s, {-1, -1, -1, 0xFF, -1, -1, 0x00, -1, 0, 0, 0}, 0x84);
        s.b.Write(0xD500, 0x80);
        EXPECT_EQ(s.b.Tag(0x8000), "@0");
        EXPECT_EQ(s.b.Tag(0xA000), "@20");
        s.b.Write(0xD500, 0x03);
        EXPECT_EQ(s.b.Tag(0x8000), "@C0");
        EXPECT_EQ(s.b.Tag(0xA000), "@E0");
    }
}

TEST(SIDE3, BankingFiltersAndHiddenRegisters) {
    Side3Bench s;
    // CCTL filter: address & $0F must be 5; window B disabled by data equal to the key.
    Emulate(s, {0x05, 0x0F, -1, 0x0F, -1, -1, 0x0E, -1, 0, 0x07, 0}, 0x80 | 0x10 | 0x02);
    // $20 AND $0F is 0, not 5, so the access does not pass the filter. $D505 passes, and its data
    // selects bank 5 at $A000, while window B keeps bank 7 at $E000.
    s.b.Write(0xD520, 0x05);
    EXPECT_EQ(s.b.Tag(0x8000), "@0") << "filtered out";
    s.b.Write(0xD505, 0x05);
    EXPECT_EQ(s.b.Tag(0x8000), "@A0");
    EXPECT_EQ(s.b.Tag(0xA000), "@E0");
    // The data still selects bank 15 for window A, page $1E0, as well as turning window B off. One
    // write has both effects.
    s.b.Write(0xD505, 0x0F);
    EXPECT_EQ(s.b.Tag(0xA000), "RAM") << "disabled by data equal to the key";
    EXPECT_EQ(s.b.Tag(0x8000), "@1E0");

    // Registers hidden: writes bank, reads still answer.
    EXPECT_EQ(s.b.Read(0xD5F7), 0x92);
    s.b.Write(0xD5F0, 0x03);
    EXPECT_EQ(s.b.Read(0xD5F0), 0x05) << "filtered, and no register write";
    EXPECT_EQ(s.b.Tag(0x8000), "@1E0");
    // The address passes the filter, so the data selects bank 3. It also differs from the key $0F,
    // which brings window B back.
    s.b.Write(0xD5F5, 0x03);
    EXPECT_EQ(s.b.Read(0xD5F5), 0x00) << "window B disable mask untouched";
    EXPECT_EQ(s.b.Tag(0x8000), "@60") << "the write banked instead";
    EXPECT_EQ(s.b.Tag(0xA000), "@E0");
    EXPECT_EQ(s.b.Read(0xD5FE), 0x53);

    // The menu button: registers back, emulation off, primary set, bank reset.
    s.d->ActivateButton(QVSIDE3Emulator::kButtonMenu, true);
    EXPECT_EQ(s.b.Read(0xD5FC) & 0x83, 0x80);
    EXPECT_EQ(s.b.Read(0xD5FA), 0x28);
    EXPECT_EQ(s.b.Tag(0xA000), "@0");
    s.Set(2);
    // The button cleared the enable and hide bits of the control register, $92 before, and kept
    // the XEGS mode in its low bits.
    EXPECT_EQ(s.b.Read(0xD5F7), 0x02);

    // With the button lock only the latch moves.
    Side3Bench locked;
    Emulate(locked, {-1, -1, -1, -1, -1, -1, 0x00, -1, 2, 3, 0}, 0x90);
    // Sent with CPUWriteByte directly to the memory manager while the registers are hidden by the
    // $90 above.
    locked.b.mMemory.CPUWriteByte(0xD5FC, 0x0A);  // hidden: a banking write, the lock stays off
    EXPECT_EQ(locked.b.Read(0xD5FC) & 0x08, 0x00);
    // This press finds no lock, so it shows the registers again and ends emulation. Only after it
    // can the next write reach $D5FC and set the lock in bit 3; the second press then has nothing
    // but the latch to change.
    locked.d->ActivateButton(QVSIDE3Emulator::kButtonMenu, true);
    locked.b.Write(0xD5FC, 0x08 | 0x80);
    locked.d->ActivateButton(QVSIDE3Emulator::kButtonMenu, true);
    EXPECT_EQ(locked.b.Read(0xD5FC) & 0x88, 0x88);
    EXPECT_EQ(locked.b.Read(0xD5FA), 0x28);
    locked.b.Write(0xD5FA, 0x0C);
    // Writes the lock bit along with the set number, since a plain Set(2) would clear it, and a 1
    // in bit 7 leaves the latch as it is.
    locked.Set(2 | 0x08 | 0x80);
    locked.b.Write(0xD5F7, 0x80);
    locked.d->ActivateButton(QVSIDE3Emulator::kButtonMenu, true);
    EXPECT_EQ(locked.b.Read(0xD5F7), 0x80) << "emulation stays on";
    EXPECT_EQ(locked.b.Tag(0x8000), "@40");
}

TEST(SIDE3, EmulationFollowsTheSwitch) {
    Side3Bench s(true, true);  // SDX on: emulation enable off unless forced
    // Control $81 selects Williams mode, whose sign is an empty window A. That makes it easy to
    // tell whether emulation or window control decides what $8000 shows.
    Emulate(s, {-1, -1, -1, -1, -1, -1, 0x00, -1, 2, 3, 0}, 0x81);
    s.b.Write(0xD5FA, 0x0C);
    EXPECT_EQ(s.b.Tag(0x8000), "@0") << "effective enable off: window control decides, bank 0 in mode 1";
    s.Set(2 | 0x04);  // force
    EXPECT_EQ(s.b.Tag(0x8000), "RAM") << "Williams never shows window A";
    s.Set(2);
    s.d->SetSDXEnabled(false);
    EXPECT_EQ(s.b.Tag(0x8000), "RAM");
    EXPECT_EQ(s.b.Tag(0xA000), "@40") << "the variable bank, the initial A bank since the start";
}

// ---- LEDs --------------------------------------------------------------------------------------

TEST(SIDE3, LEDColoursAndActivity) {
    // From the formula in double precision (python), independently of the device.
    const std::pair<uint8, uint32> expected[] = {{0, 0}, {1, 0x008600}, {80, 0x26FF26}, {128, 0x79FF79}, {255, 0xBCFFBC}};
    for (auto [b, c] : expected)
        EXPECT_EQ(QVSIDE3Emulator::ComputeLEDColour(b), c) << (int)b;
    Side3Bench s;
    s.b.mIndicators.mCalls.clear();
    // The colour expected below is the table's entry for brightness 80, the level in effect after
    // a reset. An argument of -1 in these calls means that the LED is off.
    s.Set(0x20);  // green LED control
    ASSERT_EQ(s.b.mIndicators.mCalls.size(), 1u);
    EXPECT_EQ(s.b.mIndicators.mCalls[0], "SetCartridgeActivity(" + std::to_string(0x26FF26) + ",-1)");
    // Bit 5 of $D5F3 is the card's power. The green LED follows control XOR power: 1 XOR 0 lit it
    // above, and 1 XOR 1 puts it out here.
    s.b.Write(0xD5F3, 0x05 | 0x20);  // SD power: green goes out (control XOR power)
    EXPECT_EQ(s.b.mIndicators.mCalls.back(), "SetCartridgeActivity(-1,-1)");
    s.b.Write(0xD5F4, 0xFF);
    EXPECT_EQ(s.b.mIndicators.mCalls.back(), "SetCartridgeActivity(-1," + std::to_string(0xA00000) + ")");
    // The activity light lasts 65,536 cycles. The second transfer comes 30,000 cycles in, so at
    // 65,546 cycles the first period is over but the light must still be on. Another 30,000 cycles
    // make 65,546 since the second transfer, and it must be out.
    s.b.RunScheduler(30000);
    s.b.Write(0xD5F4, 0xFF);  // extends the activity
    s.b.RunScheduler(65536 - 30000 + 10);
    EXPECT_EQ(s.b.mIndicators.mCalls.back(), "SetCartridgeActivity(-1," + std::to_string(0xA00000) + ")");
    s.b.RunScheduler(30000);
    EXPECT_EQ(s.b.mIndicators.mCalls.back(), "SetCartridgeActivity(-1,-1)");
    QVPropertySet off;
    off.SetBool("led_enable", false);
    s.d->SetSettings(off);
    // Cleared after the settings change, so that an update sent by that change itself does not
    // count against the two register writes that follow.
    s.b.mIndicators.mCalls.clear();
    s.b.Write(0xD5F0, 0x10);
    s.b.Write(0xD5F4, 0xFF);
    EXPECT_TRUE(s.b.mIndicators.mCalls.empty());
}

// ---- SPI port and clock ------------------------------------------------------------------------

TEST(SIDE3, SPITimingCRC7AndClock) {
    Side3Bench s;
    s.d->GetClock().SetHostTimeFn([] { return (sint64)1773500966 * 1000; });  // 2026-03-14 15:09:26
    // The clock is the target with bit 0 clear; bit 2 frames its transactions.
    auto clock = [&](std::initializer_list<uint8> bytes) {
        // $10 selects the clock at the fast rate with bit 2 low, which opens a transaction, and
        // $14 ends it. One byte comes back for each byte sent, so after the command and the
        // address the data starts at index 2.
        std::vector<uint8> in;
        s.b.Write(0xD5F3, 0x10);
        for (uint8 v : bytes)
            in.push_back(s.Xfer(v));
        s.b.Write(0xD5F3, 0x14);
        return in;
    };
    // The address moves on by itself within a transaction: $5A goes to $20 and $C3 to $21, and the
    // read below fetches both in one go.
    clock({0x12, 0x20, 0x5A, 0xC3});  // WRITE SRAM $20
    std::vector<uint8> in = clock({0x13, 0x20, 0xFF, 0xFF});
    EXPECT_EQ(in[2], 0x5A);
    EXPECT_EQ(in[3], 0xC3);
    in = clock({0x13, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // hundredths, seconds, minutes, hours
    EXPECT_EQ(in[2], 0x00);
    // The time registers hold two decimal digits as BCD, so 26 seconds reads $26. The masks here
    // and on the hours drop the control bits that share those registers.
    EXPECT_EQ(in[3] & 0x7F, 0x26);
    EXPECT_EQ(in[4], 0x09);
    EXPECT_EQ(in[5] & 0x3F, 0x15);

    // CRC7 of the CMD0 frame through the register; every SD control write clears it.
    s.b.Write(0xD5F3, 0x15);
    // No cycles run between the writes. The CRC takes in each byte as it is written, without
    // waiting for the transfer to end.
    for (uint8 v : {0x40, 0x00, 0x00, 0x00, 0x00})
        s.b.Write(0xD5F4, v);
    EXPECT_EQ(s.b.Read(0xD5F5), 0x95);
    s.b.Write(0xD5F3, 0x15);
    // An empty CRC reads $01 because bit 0 is the end bit of the frame, which is set whatever the
    // CRC is. It is the same bit that makes $95 out of the CRC7 $4A: $4A * 2 + 1.
    EXPECT_EQ(s.b.Read(0xD5F5), 0x01);

    // Busy: 32 cycles on the slow clock, with a partly shifted byte; 1 fast, 2 at half speed.
    s.b.Write(0xD5F3, 0x05);  // slow, no card: the answer is $FF
    s.b.Write(0xD5F4, 0x00);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x02);
    EXPECT_EQ(s.b.mMemory.CPUDebugReadByte(0xD5F4), (uint8)((0x00FF) >> 8)) << "(32+3)/4 = 8 bits still to come";
    // Half of the 32 cycles have passed, so (16 + 3) / 4 = 4 bits are still to come and the
    // register shows $FF >> 4 = $0F.
    s.b.RunScheduler(16);
    EXPECT_EQ(s.b.Read(0xD5F4), (uint8)(0x00FF >> 4));
    s.b.RunScheduler(16);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x00);
    EXPECT_EQ(s.b.Read(0xD5F4), 0xFF);
    s.b.Write(0xD5F3, 0x15);
    s.b.Write(0xD5F4, 0x00);
    EXPECT_EQ(s.b.Read(0xD5F4), 0x7F) << "fast: the received byte shifted right by one";
    s.b.Write(0xD5F1, 0x80);
    s.b.Write(0xD5F4, 0x00);
    s.b.RunScheduler(1);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x02) << "half speed: two cycles";
    s.b.RunScheduler(1);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x00);

    // Auto-read: a read returns the byte and starts the next transfer; a debug read does not.
    s.b.Write(0xD5F3, 0x1D);
    s.b.RunScheduler(4);
    EXPECT_EQ(s.b.mMemory.CPUDebugReadByte(0xD5F4), 0xFF);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x00);
    s.b.Read(0xD5F4);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x02);
}

// ---- SD card -----------------------------------------------------------------------------------

TEST(SIDE3, SDProtocolOverAFatImage) {
    if (!HaveTools())
        GTEST_SKIP() << "mkfs.vfat or mcopy is not installed (scripts/setup.sh adds dosfstools and mtools)";
    QVTestTempDir dir;
    const std::string img = MakeFatImage((dir / "."));
    // The image has 4096 KB, two sectors to each, so valid sector numbers run from 0 to 8191.
    const uint32 sectors = 4096 * 2;
    Side3Bench s;
    EXPECT_EQ(s.b.Read(0xD5F3), 0x05) << "no card";
    EXPECT_EQ(s.Cmd(0, 0), 0xFF) << "no card: every byte $FF";
    kqrefptr<IQVDevice> card = QVTestMakeHardDisk(img);
    s.Attach(card.get());
    s.d->ColdReset();
    // Bit 7 reports the card. The card still starts outside SPI mode, so the first commands below
    // go unanswered.
    EXPECT_EQ(s.b.Read(0xD5F3), 0x85);

    // Outside SPI mode: only a CMD0 with a good CRC.
    EXPECT_EQ(s.Cmd(8, 0x1AA), 0xFF);
    EXPECT_EQ(s.Cmd(0, 0, 0x97), 0xFF) << "bad CRC dropped";
    EXPECT_EQ(s.Cmd(0, 0), 0x01);
    EXPECT_EQ(s.Cmd(8, 0x1AA, 0x01), 0xFF) << "CMD8's CRC is checked even with checking off";
    EXPECT_EQ(s.Cmd(8, 0x1AA), 0x00);
    // The six-byte CMD8 answer is put together again so that it can be logged as a frame: the
    // response byte already read, four more bytes and the CRC7 over those five.
    std::vector<uint8> r7 = {0x00};
    for (uint8 v : s.Bytes(5))
        r7.push_back(v);
    EXPECT_EQ(r7[3], 0x01);
    EXPECT_EQ(r7[4], 0xAA);
    s.Log("frame", r7);
    EXPECT_EQ(s.Cmd(55, 0), 0x00);
    EXPECT_EQ(s.Cmd(41, 0x40000000), 0x00);
    EXPECT_EQ(s.Cmd(55, 0), 0x00);
    // CMD55 makes the next command an application command, so this is ACMD13 and not CMD13. $04 is
    // the illegal-command bit.
    EXPECT_EQ(s.Cmd(13, 0), 0x04) << "other ACMDs are illegal";
    EXPECT_EQ(s.Cmd(23, 1), 0x04);
    EXPECT_EQ(s.Cmd(58, 0), 0x00);
    // $40 in the first OCR byte marks a high-capacity card. The commands below therefore give
    // sector numbers as arguments, not byte offsets.
    EXPECT_EQ(s.Bytes(4), (std::vector<uint8>{0x40, 0x00, 0x00, 0x00}));

    // CSD version 2 with C_SIZE = ceil(n / 1024) - 1, and the CID.
    EXPECT_EQ(s.Cmd(9, 0), 0x00);
    // The CSD and CID arrive as data blocks of 16 bytes: a start token, the register, then a
    // CRC16, which makes the 18 bytes fetched next.
    EXPECT_EQ(s.Xfer(0xFF), 0xFE);
    const std::vector<uint8> csd = s.Bytes(18);
    EXPECT_EQ(csd[0], 0x40);
    // For 8,192 sectors this is 9215 / 1024 = 8, less 1 = 7. The size field counts units of 512 KB
    // less one, and 8 units make the 4 MB of the image.
    EXPECT_EQ((uint32)(csd[7] << 16 | csd[8] << 8 | csd[9]), (sectors + 1023) / 1024 - 1);
    s.Log("reg", std::vector<uint8>(csd.begin(), csd.begin() + 16));
    const std::vector<uint8> csdBlock(csd.begin(), csd.begin() + 16);
    EXPECT_EQ(Side3Bench::QVComputeCRC16Reference(csdBlock), (uint16)(csd[16] << 8 | csd[17]));
    EXPECT_EQ(s.Cmd(10, 0), 0x00);
    EXPECT_EQ(s.Xfer(0xFF), 0xFE);
    const std::vector<uint8> cid = s.Bytes(18);
    EXPECT_EQ(std::string(cid.begin() + 3, cid.begin() + 8), "SDEMU");
    s.Log("reg", std::vector<uint8>(cid.begin(), cid.begin() + 16));

    // Single-block reads against dd.
    for (uint32 sector : {0u, 1u, sectors - 1}) {
        EXPECT_EQ(s.Cmd(17, sector), 0x00);
        const std::vector<uint8> block = s.DataBlock();
        ASSERT_EQ(block.size(), 514u);
        EXPECT_EQ(std::vector<uint8>(block.begin(), block.begin() + 512), DdSector(img, (dir / "."), sector));
    }
    EXPECT_EQ(s.Cmd(17, sectors), 0x40) << "past the end";
    // The three sectors delivered above count as reads; the refused command for the sector past
    // the end must not light the indicator.
    EXPECT_EQ(s.b.mIndicators.Count("SetIDEActivity(0,"), 3u);

    // A multiple-block read delivers the card's last sector, then the out-of-range token until CMD12.
    EXPECT_EQ(s.Cmd(18, sectors - 2), 0x00);
    EXPECT_EQ(s.DataBlock().size(), 514u);
    const std::vector<uint8> last = s.DataBlock();
    ASSERT_EQ(last.size(), 514u);
    EXPECT_EQ(std::vector<uint8>(last.begin(), last.begin() + 512), DdSector(img, (dir / "."), sectors - 1));
    uint8 token = 0;
    EXPECT_TRUE(s.DataBlock(&token).empty());
    EXPECT_EQ(token, 0x08);
    EXPECT_EQ(s.Xfer(0xFF), 0x08);
    // The $08 is the error token that the card goes on sending, not a response to CMD17.
    EXPECT_EQ(s.Cmd(17, 0), 0x08) << "commands other than CMD12 ignored while reading";
    EXPECT_EQ(s.Cmd(12, 0), 0x00);
    EXPECT_EQ(s.Cmd(58, 0), 0x00);
    s.Bytes(4);

    // Writes: single block, a bad CRC with checking on, a multiple-block write, past the end.
    std::vector<uint8> data(512);
    for (uint32 i = 0; i < 512; ++i)
        data[i] = (uint8)(i * 7 + 3);
    EXPECT_EQ(s.Cmd(24, 100), 0x00);
    EXPECT_EQ(s.SendBlock(0xFE, data) & 0x1F, 0x05);
    EXPECT_EQ(s.Cmd(59, 1), 0xFF) << "CMD59 sends no response";
    EXPECT_EQ(s.Cmd(24, 101), 0x00);
    // The block is one bit off in its CRC and checking is on, so the card answers with a CRC error
    // and must leave sector 101 alone, which is checked further down.
    EXPECT_EQ(s.SendBlock(0xFE, data, true), 0x0B);
    EXPECT_EQ(s.Cmd(59, 0), 0xFF);
    EXPECT_EQ(s.Cmd(25, 200), 0x00);
    data[0] = 0x11;
    EXPECT_EQ(s.SendBlock(0xFC, data), 0x05);
    data[0] = 0x22;
    EXPECT_EQ(s.SendBlock(0xFC, data), 0x05);
    // $FD ends a multiple-block write. Until it comes, the card waits for another block and would
    // not take a command.
    s.Xfer(0xFD);
    EXPECT_EQ(s.Cmd(24, sectors), 0x40);
    EXPECT_EQ(s.Cmd(25, sectors - 1), 0x00);
    EXPECT_EQ(s.SendBlock(0xFC, data), 0x05);
    EXPECT_EQ(s.SendBlock(0xFC, data), 0x40) << "the block after the last";
    s.Xfer(0xFD);
    EXPECT_EQ(s.Cmd(58, 0), 0x00) << "commands again after the stop token";
    s.Bytes(4);
    // dd reads the image file directly, so data still held by the disk device must reach the file
    // first.
    static_cast<IQVBlockDevice*>(card->AsInterface(IQVBlockDevice::kTypeID))->Flush();
    std::vector<uint8> d100 = DdSector(img, (dir / "."), 100), d200 = DdSector(img, (dir / "."), 200);
    data[0] = 0x11;
    EXPECT_EQ(DdSector(img, (dir / "."), 200), data);
    data[0] = 0x22;
    EXPECT_EQ(DdSector(img, (dir / "."), 201), data);
    data[0] = (uint8)3;
    EXPECT_EQ(d100, data);
    EXPECT_NE(DdSector(img, (dir / "."), 101), data) << "the bad-CRC block was refused";
    // Sectors 100, 200, 201 and the last one. The block with the bad CRC and the one past the end
    // do not count.
    EXPECT_EQ(s.b.mIndicators.Count("SetIDEActivity(1,"), 4u);

    // Power cycling leaves SPI mode; removing the card shows bit 6, clears bit 7.
    s.b.Write(0xD5F3, 0x35);
    EXPECT_EQ(s.Cmd(58, 0), 0xFF);
    s.Detach(card.get());
    EXPECT_EQ(s.b.Read(0xD5F3) & 0xC0, 0x40);
    s.b.Write(0xD5F3, 0x95);
    EXPECT_EQ(s.b.Read(0xD5F3) & 0xC0, 0x40) << "bit 7 cannot be set without a card";
    s.CheckCRCs((dir / "."));
}

TEST(SIDE3, ReadOnlyAndUnreadableCards) {
    Side3Bench s;
    // The card starts out as zeros, so a single $5A in it later would show that part of the
    // refused block got through.
    kqrefptr<MemoryCard> card = NewMemoryCard(64, true);
    s.Attach(card.get());
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x40, 0x40) << "write protected card";
    s.Init();
    // The command is accepted all the same; the write protection shows in the response to the data
    // block, $0D.
    EXPECT_EQ(s.Cmd(24, 5), 0x00);
    EXPECT_EQ(s.SendBlock(0xFE, std::vector<uint8>(512, 0x5A)), 0x0D);
    EXPECT_EQ(std::count(card->mData.begin(), card->mData.end(), 0x5A), 0) << "nothing written";
    s.Detach(card.get());

    // Sectors that cannot be read send no data block (never stale bytes under a good CRC), for
    // CMD17 and for the first block of CMD18; a later block of CMD18 ends the same way.
    kqrefptr<MemoryCard> failing = NewMemoryCard(64);
    for (uint32 i = 0; i < 512; ++i)
        failing->mData[512 * 9 + i] = (uint8)i;
    // Sector 9 reads and sector 10 throws. CMD18 started at 9 therefore delivers one good block
    // before it fails, while CMD18 started at 10 fails at once.
    failing->mFailFrom = 10;
    s.Attach(failing.get());
    EXPECT_EQ(s.b.Read(0xD5F3) & 0x40, 0x00);
    s.Init();
    EXPECT_EQ(s.Cmd(17, 9), 0x00);
    ASSERT_EQ(s.DataBlock().size(), 514u);
    EXPECT_EQ(s.Cmd(17, 10), 0x00);
    uint8 token = 0;
    EXPECT_TRUE(s.DataBlock(&token).empty());
    EXPECT_EQ(token, 0x40);
    EXPECT_EQ(s.Cmd(18, 10), 0x00);
    EXPECT_TRUE(s.DataBlock(&token).empty());
    EXPECT_EQ(token, 0x40);
    EXPECT_EQ(s.Cmd(58, 0), 0x00) << "the read ended: commands again";
    s.Bytes(4);
    EXPECT_EQ(s.Cmd(18, 9), 0x00);
    const std::vector<uint8> block = s.DataBlock();
    ASSERT_EQ(block.size(), 514u);
    EXPECT_EQ(block[100], 100);
    EXPECT_TRUE(s.DataBlock(&token).empty());
    EXPECT_EQ(token, 0x40);
    EXPECT_EQ(s.Cmd(58, 0), 0x00);
    s.Detach(failing.get());
}

// ---- DMA ---------------------------------------------------------------------------------------

// Programs the DMA registers (set 1) and starts the engine.
void StartDMA(Side3Bench& s, uint8 mode, uint32 src, uint32 dst, uint16 lenMinusOne, uint8 srcStep = 1,
              uint8 dstStep = 1, uint8 andMask = 0xFF, uint8 xorValue = 0) {
    s.Set(1);
    // Addresses have 21 bits, and the source's top five share register 0 with the mode. Mode 1
    // from $10000 gives $21 there, and the start bit makes it $A1. The length is the byte count
    // less one, so $FFFF moves 65,536 bytes.
    const uint8 regs[12] = {(uint8)(mode << 5 | (src >> 16 & 0x1F)), (uint8)(src >> 8), (uint8)src,
                            (uint8)(dst >> 16 & 0x1F), (uint8)(dst >> 8), (uint8)dst, (uint8)(lenMinusOne >> 8),
                            (uint8)lenMinusOne, srcStep, dstStep, andMask, xorValue};
    // Runs from 11 down to 1 and leaves register 0 for the end, since its bit 7 starts the engine
    // and the parameters must be in place by then.
    for (uint32 i = 11; i >= 1; --i)
        s.b.Write(0xD5F0 + i, regs[i]);
    s.b.Write(0xD5F0, (uint8)(regs[0] | 0x80));
}

bool DMARunning(Side3Bench& s) {
    // Selects the DMA set to read the run bit and leaves it selected. A test that goes on with the
    // SD port must call Set(0) afterwards.
    s.Set(1);
    return (s.b.Read(0xD5F0) & 0x80) != 0;
}

TEST(SIDE3, DMARamToRam) {
    Side3Bench s;
    uint8* ram = s.d->GetRAM();
    for (uint32 i = 0; i < 0x10000; ++i)
        ram[0x10000 + i] = (uint8)(i * 13 + (i >> 8));
    const uint32 wakes = s.d->GetDMAWakeCount();
    StartDMA(s, 1, 0x10000, 0x40000, 0xFFFF);
    // A RAM-to-RAM byte costs two cycles, one to read and one to write. Two cycles before the end,
    // the last byte is therefore still to come.
    s.b.RunScheduler(131072 - 2);
    EXPECT_TRUE(DMARunning(s));
    EXPECT_EQ(s.b.Read(0xD5F6), 0xFF) << "reads show the programmed length";
    EXPECT_EQ(s.b.Read(0xD5F2), 0x00) << "and the programmed source";
    s.b.RunScheduler(2);
    EXPECT_FALSE(DMARunning(s)) << "65,536 bytes take 131,072 cycles";
    EXPECT_TRUE(std::equal(ram + 0x10000, ram + 0x20000, ram + 0x40000));
    // The engine works in batches: 131,072 / 128 = 1,024 wake-ups. The limits leave a little room
    // for the start and the end, but would catch an engine that wakes for each byte.
    const uint32 woke = s.d->GetDMAWakeCount() - wakes;
    EXPECT_GE(woke, 1023u);
    EXPECT_LE(woke, 1026u) << "one wake-up per 128 cycles";

    // Length 0 moves one byte in two cycles; wrap past $1FFFFF; a step of $FF walks backwards;
    // AND 0 XOR v fills.
    ram[0x1FFFFF] = 0x11;
    ram[0] = 0x22;
    // Two bytes: the first from the last byte of the 2 MB, the second from offset 0.
    StartDMA(s, 1, 0x1FFFFF, 0x300, 0x0001);
    s.b.RunScheduler(4);
    EXPECT_EQ(ram[0x300], 0x11);
    EXPECT_EQ(ram[0x301], 0x22);
    // A step of $FF counts as -1, so the source runs from $10003 down to $10000 while the
    // destination goes up, and the four bytes arrive in reverse.
    StartDMA(s, 1, 0x10003, 0x500, 0x0003, 0xFF, 0x01);
    s.b.RunScheduler(8);
    for (uint32 i = 0; i < 4; ++i)
        EXPECT_EQ(ram[0x500 + i], ram[0x10003 - i]);
    // AND with 0 removes the source byte and XOR puts in $A7. 256 bytes need 512 cycles, so 600
    // are enough, and the byte behind the block must still be $FF.
    StartDMA(s, 1, 0, 0x600, 0x00FF, 0x00, 0x01, 0x00, 0xA7);
    s.b.RunScheduler(600);
    EXPECT_EQ(std::count(ram + 0x600, ram + 0x700, 0xA7), 256);
    EXPECT_EQ(ram[0x700], 0xFF);
    // Overlap copies byte by byte: a step-1 copy one byte ahead repeats the first byte.
    ram[0x800] = 0x5C;
    StartDMA(s, 1, 0x800, 0x801, 0x000F);
    s.b.RunScheduler(40);
    // The 16 bytes copied and the one they started from.
    EXPECT_EQ(std::count(ram + 0x800, ram + 0x811, 0x5C), 17);
    // Stopping mid-run keeps what was moved.
    StartDMA(s, 1, 0x10000, 0x50000, 0x00FF);
    s.b.RunScheduler(20);
    // Writes the mode without bit 7, which stops the engine. Twenty cycles have moved ten bytes,
    // offsets 0 to 9, so $5000A must still be untouched.
    s.b.Write(0xD5F0, 0x20);
    s.b.RunScheduler(1000);
    EXPECT_EQ(ram[0x50009], ram[0x10009]);
    EXPECT_EQ(ram[0x5000A], 0xFF);
}

TEST(SIDE3, DMASDTimingAndRestoredLimits) {
    // Without a card the SD side answers $FF: an SD-to-RAM run stores them, one a cycle, two
    // cycles a byte at half speed; the SPI port is never busy for the engine.
    for (bool half : {false, true}) {
        SCOPED_TRACE(half);
        Side3Bench s;
        s.b.Write(0xD5F1, half ? 0x80 : 0x00);
        s.b.Write(0xD5F3, 0x15);
        StartDMA(s, 0, 0, 0x4000, 0x00FF);
        // One byte short of the 256: 255 bytes at one cycle each, or 510 cycles at two.
        s.b.RunScheduler(half ? 510 : 255);
        EXPECT_TRUE(DMARunning(s));
        s.Set(0);
        EXPECT_EQ(s.b.Read(0xD5F3) & 0x02, 0x00) << "no busy time";
        s.b.RunScheduler(2);
        EXPECT_FALSE(DMARunning(s));
        EXPECT_EQ(std::count(s.d->GetRAM() + 0x4000, s.d->GetRAM() + 0x4100, 0xFF), 256);
    }

    // A state asking for more than 65,536 bytes and pending cycles gets 65,536 of each: the
    // copy ends 2 x 65,536 - 65,536 cycles after the load.
    Side3Bench s;
    QVSnapshotContext ctx;
    kqrefptr<IQVObjectState> state = s.d->SaveState(ctx);
    auto* saved = const_cast<QVSaveStateSIDE3*>(QVCastObjectState<QVSaveStateSIDE3>(state.get()));
    // Bit 7 is left out on purpose of the example: the run bit read after the load comes from the
    // bytes still to move, not from this saved register.
    saved->mDMA[0] = 0x20;  // mode 1
    saved->mDMALengthLeft = 100000;
    saved->mDMACyclesPending = 200000;
    saved->mDMASource = 0x3FFFFF;
    saved->mDMADestination = 0x100000;
    // Replaces the 2 MB or more of saved RAM with four bytes. The load must accept a short buffer
    // and clear the rest, so that a byte which is not 1 to 4 reads 0.
    saved->mpRAM = new QVSaveStateMemoryBuffer;
    const uint8 head[] = {1, 2, 3, 4};
    saved->mpRAM->GetWriteBuffer().assign(head, 4);
    s.d->LoadState(state.get(), ctx);
    EXPECT_TRUE(DMARunning(s));
    // The 65,536 bytes allowed need 131,072 cycles. The pending 65,536 count as already spent,
    // which leaves 65,536 to run, and two fewer leave the last byte.
    s.b.RunScheduler(65536 - 2);
    EXPECT_TRUE(DMARunning(s));
    s.b.RunScheduler(2);
    EXPECT_FALSE(DMARunning(s));
    const uint8* ram = s.d->GetRAM();
    EXPECT_EQ(ram[0x100000], 0) << "RAM zeroed by the load, the source masked to $1FFFFF";
    EXPECT_EQ(ram[0x100001], 1) << "then wrapping to 0";
    EXPECT_EQ(ram[0x100004], 4);
    EXPECT_EQ(ram[0x10FFFF], 0);
    EXPECT_EQ(ram[0x110000], 0) << "65,536 bytes";
}

TEST(SIDE3, DMAMode3NeverEndsOnV3) {
    Side3Bench s(false);
    StartDMA(s, 2, 0, 0x100, 0x0000);
    EXPECT_EQ(s.b.Read(0xD5F0) & 0xE0, 0xE0) << "V3: mode 2 becomes 3";
    s.b.RunScheduler(100000);
    EXPECT_TRUE(DMARunning(s));
    const uint32 wakes = s.d->GetDMAWakeCount();
    s.b.RunScheduler(12800);
    // 12,800 cycles at 128 each are 100 wake-ups, with one more allowed for where the count
    // starts. A run that does not end must not cost more than a normal one.
    EXPECT_LE(s.d->GetDMAWakeCount() - wakes, 101u);
    s.b.Write(0xD5F0, 0x60);
    EXPECT_FALSE(DMARunning(s));
}

TEST(SIDE3, DMAWithTheCard) {
    if (!HaveTools())
        GTEST_SKIP() << "mkfs.vfat or mcopy is not installed";
    QVTestTempDir dir;
    const std::string img = MakeFatImage((dir / "."));
    Side3Bench s;
    kqrefptr<IQVDevice> card = QVTestMakeHardDisk(img);
    s.Attach(card.get());
    s.d->ColdReset();
    s.Init();
    uint8* ram = s.d->GetRAM();

    // CMD18 through the engine: the host reads up to the first start token with auto-read on.
    EXPECT_EQ(s.Cmd(18, 32), 0x00);
    // With auto-read on, each read of $D5F4 returns a byte and starts the next transfer, so the
    // loop needs no writes and the engine can take over the stream in the same way.
    s.b.Write(0xD5F3, 0x1D);
    uint8 v = 0xFF;
    for (int i = 0; i < 16 && v != 0xFE; ++i) {
        s.b.RunScheduler(2);
        v = s.b.Read(0xD5F4);
    }
    ASSERT_EQ(v, 0xFE);
    // The read that found the token has already started the next transfer. These cycles let it
    // finish, so the first data byte is ready when the engine starts.
    s.b.RunScheduler(2);
    StartDMA(s, 0, 0, 0x1000, 3 * 512 - 1);
    // 512 cycles for the data of each block and a few more for the CRC, the gap and the next
    // token. The engine drops those extra bytes: the sectors must lie in RAM without a break.
    s.b.RunScheduler(3 * 520 + 20);
    EXPECT_FALSE(DMARunning(s));
    for (uint32 k = 0; k < 3; ++k)
        EXPECT_EQ(std::vector<uint8>(ram + 0x1000 + k * 512, ram + 0x1200 + k * 512), DdSector(img, (dir / "."), 32 + k))
            << k;
    s.Set(0);
    EXPECT_EQ(s.Cmd(12, 0), 0x00);

    // CMD25 through the engine: the host sends the first token, the engine the rest, the host
    // the last CRC, reads the answer and stops.
    for (uint32 i = 0; i < 1024; ++i)
        ram[0x8000 + i] = (uint8)(i ^ 0x5A);
    EXPECT_EQ(s.Cmd(25, 300), 0x00);
    s.Xfer(0xFC);
    StartDMA(s, 2, 0x8000, 0, 1023);
    s.b.RunScheduler(1200);
    EXPECT_FALSE(DMARunning(s));
    // Still in the DMA set, where the top three bits of register 3 hold the status bits of the
    // last data response: $05 gives 2, and the $0B of a CRC error further down gives 5.
    EXPECT_EQ(s.b.Read(0xD5F3) >> 5, 2) << "status of the accepted block";
    s.Set(0);
    // The two CRC bytes of the last block. Checking has not been turned on at this point, so any
    // value will do.
    s.Xfer(0xFF);
    s.Xfer(0xFF);
    EXPECT_EQ(s.R1(), 0x05);
    s.Xfer(0xFD);
    static_cast<IQVBlockDevice*>(card->AsInterface(IQVBlockDevice::kTypeID))->Flush();
    EXPECT_EQ(DdSector(img, (dir / "."), 300), std::vector<uint8>(ram + 0x8000, ram + 0x8200));
    EXPECT_EQ(DdSector(img, (dir / "."), 301), std::vector<uint8>(ram + 0x8200, ram + 0x8400));

    // A refused block stops the run and shows its status.
    EXPECT_EQ(s.Cmd(59, 1), 0xFF);
    EXPECT_EQ(s.Cmd(25, 400), 0x00);
    s.Xfer(0xFC);
    StartDMA(s, 2, 0x8000, 0, 1023);  // the engine sends $FF $FF as the CRC: refused
    s.b.RunScheduler(1200);
    EXPECT_FALSE(DMARunning(s));
    EXPECT_EQ(s.b.Read(0xD5F3) >> 5, 5) << "$0B: CRC error";
}

// ---- save state and status ---------------------------------------------------------------------

TEST(SIDE3, SaveStateRoundTrip) {
    Side3Bench s;
    kqrefptr<MemoryCard> card = NewMemoryCard(4096);
    s.Attach(card.get());
    s.d->ColdReset();
    s.Init();
    s.b.Write(0xD5FD, 0x40);
    s.b.Write(0xD5F0, 0x40);
    // The writes to registers 8 and 9 below latch the upper bits of this value: 2 for bank A and 3
    // for bank B, which together make the $E0 expected in the state.
    s.b.Write(0xD5FA, 0xED);
    s.b.Write(0xD5F8, 0x07);
    s.b.Write(0xD5F9, 0x21);
    s.b.Write(0xD5FA, 0x2D);  // high bank bits changed but not latched: the state keeps the latched ones
    s.b.Write(0xD5F6, 0x12);
    s.b.Write(0xD5FB, 0x1B);
    s.d->GetRAM()[0x1FFFFF] = 0x99;
    Emulate(s, {0x00, 0xF0, 0x03, 0x0F, 0x01, 0x02, 0x11, -1, 4, 5, 2, 0x33}, 0xA2, 0x2D);
    // A DMA copy in flight.
    for (uint32 i = 0; i < 1000; ++i)
        s.d->GetRAM()[0x20000 + i] = (uint8)i;
    // 1,000 bytes need 2,000 cycles. At 600 the engine is in the middle of the run and between two
    // of its wake-ups, so the state must hold both the length and the cycles not yet used.
    StartDMA(s, 1, 0x20000, 0x30000, 999);
    s.b.RunScheduler(600);
    s.Set(0x04 | 0x20 | 1);

    LineCollector before;
    s.d->DumpStatus(before);
    QVSnapshotContext ctx;
    kqrefptr<IQVObjectState> state = s.d->SaveState(ctx);
    const auto* saved = QVCastObjectState<QVSaveStateSIDE3>(state.get());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->mFlashBankLatch, 0xE0) << "the latched high bank bits, not window control's";
    // 600 cycles are worth 300 bytes, which leaves 700 however the work is split. If 256 bytes had
    // been moved, 744 would be left with 88 cycles pending, and 744 - 44 = 700.
    EXPECT_EQ(saved->mDMALengthLeft - saved->mDMACyclesPending / 2, 700u);
    EXPECT_TRUE(saved->mbSDSPIMode);
    s.Detach(card.get());

    Side3Bench t;
    t.Attach(card.get());
    // The card goes in and the reset comes before the load, since a reset afterwards would wipe
    // out the state just loaded.
    t.d->ColdReset();
    t.d->LoadState(state.get(), ctx);
    LineCollector after;
    t.d->DumpStatus(after);
    // The cartridge's 38 lines (the clock's own follow, with the host time) match, but for the
    // variable bank and the disable states, which the state does not hold.
    ASSERT_GT(before.mLines.size(), 38u);
    ASSERT_GT(after.mLines.size(), 38u);
    for (size_t i = 0; i < 38; ++i) {
        const std::string& line = before.mLines[i];
        if (line.find("Variable bank") == std::string::npos && line.find("disable state") == std::string::npos) {
            EXPECT_EQ(after.mLines[i], line);
        }
    }
    EXPECT_EQ(t.d->GetRAM()[0x1FFFFF], 0x99);
    t.Set(0);
    // $52 shows that the RAM window enable in bit 6 came back with the state.
    EXPECT_EQ(t.b.Read(0xD5FD), 0x52);
    EXPECT_EQ(t.b.Read(0xD5FA), 0x2D);
    EXPECT_EQ(t.b.Read(0xD5F6), 0x12);
    EXPECT_EQ(t.b.Read(0xD5F0), 0x40);
    // The 700 bytes left need 1,400 cycles.
    t.b.RunScheduler(1500);
    EXPECT_TRUE(std::equal(t.d->GetRAM() + 0x20000, t.d->GetRAM() + 0x20000 + 1000, t.d->GetRAM() + 0x30000))
        << "the copy finished after the load";
    // No CMD0 has been sent on this bench, so an answer can only come from the restored mode.
    EXPECT_EQ(t.Cmd(58, 0), 0x00) << "still in SPI mode";
    t.Detach(card.get());

    kqrefptr<QVSaveStateMemoryBuffer> other(new QVSaveStateMemoryBuffer);
    // A state object of another type is refused with an exception. A null state is accepted and
    // brings back the defaults, which the signature $53 shows: the RAM window is off again.
    EXPECT_THROW(t.d->LoadState(other.get(), ctx), QVSerializationCastException);
    t.d->LoadState(nullptr, ctx);
    EXPECT_EQ(t.b.Read(0xD5FD), 0x53);
}

TEST(SIDE3, StatusDumpNamesTheState) {
    Side3Bench s;
    Emulate(s, {0x00, 0xF0, 0x03, 0x0F, 0x01, 0x02, 0x97, -1, 4, 5, 2, 0x33}, 0xE4);
    // The values are chosen so that each field shows its own conversion in the dump: the length
    // $1FF appears as $00200 bytes and the step $FE as -$02.
    StartDMA(s, 1, 0x10, 0x20, 0x1FF, 0xFE, 0x02, 0x0F, 0x80);
    s.Set(0x04 | 1);
    LineCollector out;
    s.d->DumpStatus(out);
    // Matches whole lines, spacing included, at any position in the dump.
    const auto has = [&](const std::string& line) {
        return std::find(out.mLines.begin(), out.mLines.end(), line) != out.mLines.end();
    };
    EXPECT_TRUE(has("  Active register set: DMA"));
    EXPECT_TRUE(has("  Emu cart enable:     enabled (no effect due to SDX being disabled)"));
    EXPECT_TRUE(has("  DMA: $000020 [+$02] <- $000010 [-$02] Len=$00200 And=$0F Xor=$80"));
    EXPECT_TRUE(has("  Feature register:    $97 (CCTL address, +disA, -disB, +disableByData, +CCTLmask, +BBSB)"));
    EXPECT_TRUE(has("  Control register:    $E4 (enabled, +!disA, +!disB, MegaCart)"));
    EXPECT_TRUE(has("  Initial win A bank:  $04 (initially enabled)"));
    EXPECT_TRUE(has("  Initial win B bank:  $05 (initially disabled)"));
    EXPECT_TRUE(has("  Win B ($A000-BFFF)   Flash B bank: $000 ($000000) - enabled"));
}

// The 6502 driver of roms/side3sd.s: set-up, CMD17 and CMD24 by hand, CMD18 and CMD25 through the
// DMA engine, on a mkfs.vfat card compared with dd.
TEST(SIDE3, DriverOnThe6502) {
    if (!HaveTools())
        GTEST_SKIP() << "mkfs.vfat or mcopy is not installed";
    const std::vector<uint8> driver = QVTestReadFile(QVTestBuildPath("tests/roms/side3sd.rom"));
    ASSERT_FALSE(driver.empty());
    QVTestTempDir dir;
    const std::string img = MakeFatImage(dir / ".");
    Side3Bench s;
    kqrefptr<IQVDevice> card = QVTestMakeHardDisk(img);
    s.Attach(card.get());
    s.d->ColdReset();
    uint8* cart = s.d->GetRAM();
    // Source data for the DMA write: 1,024 bytes at $20000 of the cartridge RAM, two sectors. The
    // loop after it fills $2400 in main memory for the sector written by hand.
    for (uint32 i = 0; i < 1024; ++i)
        cart[0x20000 + i] = (uint8)(i * 3 ^ 0xA5);
    for (uint32 i = 0; i < 512; ++i)
        s.b.mRAM[0x2400 + i] = (uint8)(i ^ (i >> 3));
    std::copy(driver.begin(), driver.end(), s.b.mRAM.begin() + 0x600);
    const uint16 rdsec = 40, wrsec = 600, dmarsec = 45, dmawsec = 700;
    uint8* zp = &s.b.mRAM[0x80];
    // The driver takes its four sector numbers from $80-$87, low byte first. Sector 600 is $0258,
    // so $82 holds $58 and $83 holds $02.
    for (uint32 i = 0; i < 4; ++i) {
        const uint16 v = i == 0 ? rdsec : i == 1 ? wrsec : i == 2 ? dmarsec : dmawsec;
        zp[2 * i] = (uint8)v;
        zp[2 * i + 1] = (uint8)(v >> 8);
    }
    s.b.RunCPU(0x600, 0x603, 2000000);

    // The driver leaves its results right behind the parameters, from $88 on, one byte for each
    // step in the order checked here.
    const uint8* r = zp + 8;
    EXPECT_EQ(r[0], 0x01) << "CMD0";
    EXPECT_EQ(r[1], 0x00) << "CMD8";
    EXPECT_EQ(r[2], 0xAA) << "CMD8 check pattern";
    EXPECT_EQ(r[3], 0x00) << "ACMD41";
    EXPECT_EQ(r[4], 0x00) << "CMD58";
    EXPECT_EQ(r[5], 0x40) << "OCR: high capacity";
    EXPECT_EQ(r[6], 0x00) << "CMD17";
    EXPECT_EQ(r[7], 0x00) << "CMD24";
    EXPECT_EQ(r[8] & 0x1F, 0x05) << "CMD24 data accepted";
    EXPECT_EQ(r[9], 0x00) << "CMD18";
    EXPECT_EQ(r[10], 0x00) << "CMD12";
    EXPECT_EQ(r[11], 0x00) << "CMD25";
    EXPECT_EQ(r[12] & 0x1F, 0x05) << "CMD25 last block accepted";
    EXPECT_EQ(r[13] >> 5, 2) << "DMA status: accepted";

    // 514 bytes: the sector the driver read and the CRC that came with it. The whole goes to the
    // CRC log before it is cut to 512 for the comparison with dd.
    std::vector<uint8> read(s.b.mRAM.begin() + 0x2000, s.b.mRAM.begin() + 0x2202);
    s.Log("block", read);
    read.resize(512);
    EXPECT_EQ(read, DdSector(img, dir / ".", rdsec));
    for (uint32 k = 0; k < 2; ++k)
        EXPECT_EQ(std::vector<uint8>(cart + 0x10000 + 512 * k, cart + 0x10200 + 512 * k),
                  DdSector(img, dir / ".", dmarsec + k));
    static_cast<IQVBlockDevice*>(card->AsInterface(IQVBlockDevice::kTypeID))->Flush();
    EXPECT_EQ(DdSector(img, dir / ".", wrsec), std::vector<uint8>(s.b.mRAM.begin() + 0x2400, s.b.mRAM.begin() + 0x2600));
    for (uint32 k = 0; k < 2; ++k)
        EXPECT_EQ(DdSector(img, dir / ".", dmawsec + k), std::vector<uint8>(cart + 0x20000 + 512 * k, cart + 0x20200 + 512 * k));
    s.CheckCRCs(dir / ".");
}

// Cartridge emulation against the cartridge slot's own banking: the slot loads a tagged image
// of the mode; SIDE 3 holds the same image in flash, placed as a loader would, with the
// emulation registers set for the mode. Both run the same accesses and must show the same image
// pages in all three 4K halves of the windows after each.
struct EmulationCase {
    const char* name;
    QVCartridgeMode mode;
    // Entry 7 is not written from here, since the control value has its own member and must go out
    // last.
    uint8 regs[12];
    uint8 control;
    const char* steps;  // W:aaaa=vv writes, R:aaaa reads
    // Lets the image lie in flash in another order than in the file where the mode's banking needs
    // it.
    uint32 (*place)(uint32 offset);  // flash offset of an image offset
};

uint32 Side3PlaceFlat(uint32 o) { return o; }

// Bounty Bob: the four 4K banks of each half at 8K strides, ordered so that $xFF6-$xFF9 (address
// AND 3 = 2, 3, 0, 1) select banks 0-3; the upper half's banks at $21000; the fixed 8K at $30000.
uint32 Side3PlaceBountyBob(uint32 o) {
    // Image bank n goes to slot n + 2 modulo 4: 0, 1, 2, 3 become 2, 3, 0, 1. Image offset $1234
    // is in bank 1, hence slot 3, and lands at 3 * $2000 + $234 = $6234.
    const uint32 slot = ((o >> 12 & 3) + 2) & 3;
    if (o < 0x4000)
        return slot * 0x2000 + (o & 0xFFF);
    // The upper half's banks start $1000 into an 8K bank because that is the part which appears at
    // $9000. Image offset $4000 goes to slot 2, at $25000.
    if (o < 0x8000)
        return 0x21000 + slot * 0x2000 + (o & 0xFFF);
    return 0x30000 + (o - 0x8000);
}

// Records the tags of the four 4K halves once at the start and again after each step, so n steps
// give n + 1 entries and the first entry that differs points to the step at fault.
std::vector<std::string> RunEmulationSteps(Bench& b, const char* steps) {
    std::vector<std::string> out;
    auto probe = [&] {
        out.push_back(b.Tag(0x8000) + " " + b.Tag(0x9000) + " " + b.Tag(0xA000) + " " + b.Tag(0xB000));
    };
    probe();
    for (const cartbench::Step& step : cartbench::Parse(steps)) {
        if (step.op == 'W')
            b.Write(step.address, step.value);
        else
            b.Read(step.address);
        probe();
    }
    return out;
}

TEST(SIDE3, EmulationMatchesTheCartridgeSlots) {
    // The control values all have bit 4 set, which hides the registers. Steps such as W:D5F4=0E
    // then switch banks as they do on a plain cartridge instead of changing the set-up.
    const EmulationCase cases[] = {
        {"16K", kQVCartridgeMode_16K, {0, 0, 0, 0, 0, 0, 0x00, 0, 0, 1, 0, 0}, 0x90, "R:D500 W:D500=01",
         Side3PlaceFlat},
        {"XEGS 128K", kQVCartridgeMode_XEGS_128K, {0, 0, 0, 0x0F, 0, 0, 0x00, 0, 0, 15, 0, 0}, 0x92,
         "W:D500=03 W:D5FF=07 W:D500=13 R:D500 W:D5F4=0E", Side3PlaceFlat},
        {"Williams 64K", kQVCartridgeMode_Williams_64K, {0, 0, 0x07, 0, 0, 0x08, 0x88, 0, 0, 0, 0, 0}, 0x91,
         "R:D503 W:D505=00 R:D508 R:D501 W:D50F=00 R:D507", Side3PlaceFlat},
        {"MegaCart 64K", kQVCartridgeMode_MegaCart_64K, {0, 0, 0, 0x03, 0x80, 0x80, 0x18, 0, 0, 0, 0, 0}, 0x94,
         "W:D500=02 W:D500=01 W:D500=80 W:D500=03 W:D500=00", Side3PlaceFlat},
        {"Bounty Bob", kQVCartridgeMode_BountyBob800, {0, 0, 0x03, 0, 0, 0, 0x81, 0, 0x22, 0x18, 0, 0}, 0x92,
         "R:8FF7 R:9FF9 R:8FF6 W:9FF8=00 R:8FF9 R:9FF6", Side3PlaceBountyBob},
    };
    for (const EmulationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench cart;
        kqrefptr<QVCartridgeEmulator> slot = cart.Load(c.mode);
        const std::vector<std::string> expected = RunEmulationSteps(cart, c.steps);

        Side3Bench s;
        const kqrefptr<IQVCartridgeImage> image = cartbench::MakeTaggedImage(c.mode);
        uint8* flash = s.d->GetFlash();
        // Clears the first 256 KB of the bench's own tags, which look like those of a tagged image
        // and could hide a wrong placement. The highest placed byte, for Bounty Bob, is at $31FFF.
        std::fill(flash, flash + 0x40000, 0xFF);
        for (uint32 o = 0; o < image->GetImageSize(); ++o)
            flash[c.place(o)] = image->GetBuffer()[o];
        s.b.Write(0xD5FA, 0x0C);
        s.Set(2);
        // The same order as in Emulate: window control, set 2, the registers and the control value
        // at the end, after which the registers no longer take writes.
        for (uint32 i = 0; i < 12; ++i)
            if (i != 7)
                s.b.Write(0xD5F0 + i, c.regs[i]);
        s.b.Write(0xD5F7, c.control);
        EXPECT_EQ(RunEmulationSteps(s.b, c.steps), expected);
        slot->Unload();
    }
}


// The state through the save-state document: every member by its name, and back.
TEST(SIDE3, SaveStateDocumentRoundTrip) {
    Side3Bench s;
    s.b.Write(0xD5F0, 0x33);
    s.b.Write(0xD5FA, 0xED);
    s.b.Write(0xD5F8, 0x05);
    s.Set(1);
    s.b.Write(0xD5F7, 0x42);
    s.b.Write(0xD5F8, 0xFE);
    QVSnapshotContext ctx;
    kqrefptr<IQVObjectState> state = s.d->SaveState(ctx);
    // The test edits the state in place before it is written, to give some members values they
    // would not have by default.
    auto* saved = const_cast<QVSaveStateSIDE3*>(QVCastObjectState<QVSaveStateSIDE3>(state.get()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->mpRAM->GetWriteBuffer().size(), QVSIDE3Emulator::kRAMSize);
    EXPECT_STREQ(saved->mpRAM->mpDirectPackagingPath, L"side3ram.bin");
    saved->mpRAM = nullptr;  // a plain document holds no package members
    // These two differ from what an idle cartridge saves, so finding them again shows that they
    // went through the document.
    saved->mbSDAppCommand = true;
    saved->mDMAState = 0x123;

    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    writer->Serialize(out, *saved, L"test");
    const std::string json((const char*)out.GetData(), (size_t)out.Length());
    for (const char* name : {"arch_primary", "arch_dma", "arch_emu", "arch_common", "arch_flash_bank_latch",
                             "arch_ram", "int_dma_cycles_pending", "int_dma_src_addr", "int_dma_dst_addr",
                             "int_dma_length_left", "int_dma_state", "int_sd_spi_mode", "int_sd_crc_enabled",
                             "int_sd_app_command", "QVSaveStateSIDE3"})
        EXPECT_NE(json.find(std::string("\"") + name + "\""), std::string::npos) << name;

    // The stream stands at its end after the writing and must go back for the reader.
    out.Seek(0);
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    reader->Deserialize(out, &root);
    ASSERT_NE(root, nullptr);
    // Takes a reference of its own before the one handed out by the reader is released, so the
    // object lives until the end of the test.
    kqrefptr<IQVSerializable> hold(root);
    root->Release();
    const auto* back = QVCastObjectState<QVSaveStateSIDE3>(static_cast<IQVObjectState*>(root));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8>(back->mPrimary, back->mPrimary + 12),
              std::vector<uint8>(saved->mPrimary, saved->mPrimary + 12));
    EXPECT_EQ(back->mPrimary[0], 0x33);
    EXPECT_EQ(back->mDMA[7], 0x42);
    EXPECT_EQ(back->mDMA[8], 0xFE);
    EXPECT_EQ(back->mFlashBankLatch, 0x20) << "bank A bits 8-9 latched by register 8; B never latched";
    EXPECT_EQ(back->mDMAState, 0x123u);
    EXPECT_TRUE(back->mbSDAppCommand);
    EXPECT_FALSE(back->mbSDSPIMode);
    EXPECT_TRUE(back->mbSDCRCEnabled);

    Side3Bench t;
    // Loads the state that came from the document, without a RAM buffer, into a new bench. The
    // registers must answer as on the first one.
    t.d->LoadState(back, ctx);
    EXPECT_EQ(t.b.Read(0xD5FC) & 3, 1);
    EXPECT_EQ(t.b.Read(0xD5F8), 0xFE);
    t.Set(0);
    EXPECT_EQ(t.b.Read(0xD5F0), 0x33);
    EXPECT_EQ(t.b.Read(0xD5F8), 0x05);
    // The latch holds 2 for bank A, which makes bank $205 with register 8: $205 * $2000 = $40A000.
    EXPECT_EQ(t.b.Tag(0x8000), "@40A0") << "flash A bank $205 from the latch";
}

}  // namespace side3_test
