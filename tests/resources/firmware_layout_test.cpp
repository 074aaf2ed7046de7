// The fixed layout of the built-in operating systems: what programs and the emulator find at
// documented addresses, without running anything.

#include <support/testpaths.h>
#include <core/resources.h>

#include <base/crc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace firmware_layout_test {

// One image as the CPU would see $C000-$FFFF (lower part absent on the 400/800) plus the
// self-test window.
struct OSImage {
    std::vector<uint8> bytes;
    bool xl;

    explicit OSImage(bool isXL) : xl(isXL) {
        kqfastvector<uint8> v;
        EXPECT_TRUE(QVLoadKernelResource(isXL ? 174 : 110, v));
        bytes.assign(v.begin(), v.end());
    }
    // Upper ROM offset of $D800.
    size_t Upper() const { return xl ? 0x1800 : 0; }
    uint8 At(uint32 addr) const {
        if (addr >= 0xD800)
            return bytes.at(Upper() + addr - 0xD800);
        if (xl && addr >= 0xC000 && addr < 0xD000)
            return bytes.at(addr - 0xC000);
        ADD_FAILURE() << "no ROM at " << std::hex << addr;
        return 0;
    }
    uint16 Word(uint32 addr) const { return (uint16)(At(addr) | (At(addr + 1) << 8)); }
    // The lowest address the ROM occupies, as the firmware check counts it.
    uint32 Lowest() const { return xl ? 0xC000 : 0xD800; }
    bool Valid(uint32 addr) const { return addr >= Lowest() && !(addr >= 0xD000 && addr < 0xD800); }
};

uint32 CRC32(const std::vector<uint8>& data) {
    KQCRCChecker c(KQCRCTable::CRC32);
    c.Init();
    c.Process(data.data(), (int)data.size());
    return c.CRC();
}

// The operating-system check the firmware identification applies to a ROM it does not know.
void ExpectPassesOSCheck(const OSImage& os) {
    for (uint32 v : {0xFFFAu, 0xFFFCu, 0xFFFEu})
        EXPECT_TRUE(os.Valid(os.Word(v))) << std::hex << "vector " << v << " -> " << os.Word(v);
    for (uint32 table = 0xE400; table <= 0xE440; table += 0x10) {
        for (uint32 i = 0; i < 6; ++i) {
            const uint32 routine = os.Word(table + 2 * i) + 1u;
            EXPECT_TRUE(os.Valid(routine)) << std::hex << table << " entry " << i;
        }
        EXPECT_EQ(os.At(table + 12), 0x4C) << std::hex << table;
        EXPECT_TRUE(os.Valid(os.Word(table + 13))) << std::hex << table;
    }
    for (uint32 a = 0xE450; a <= 0xE47D; a += 3) {
        EXPECT_EQ(os.At(a), 0x4C) << std::hex << a;
        EXPECT_TRUE(os.Valid(os.Word(a + 1))) << std::hex << a;
    }
    for (uint32 a = 0xE000; a < 0xE008; ++a)
        EXPECT_EQ(os.At(a), 0) << std::hex << a;
}

// Starts of the 10-byte memory-clear loop from $E400 on.
std::vector<uint32> FindMemoryClear(const OSImage& os) {
    static const uint8 kPattern[] = {0x91, 0x66, 0xC8, 0xD0, 0xFB, 0xE6, 0x67, 0xCA, 0xD0, 0xF6};
    std::vector<uint32> found;
    for (uint32 a = 0xE400; a <= 0xFFF5; ++a) {
        bool match = true;
        for (uint32 i = 0; i < 10 && match; ++i)
            match = os.At(a + i) == kPattern[i];
        if (match)
            found.push_back(a);
    }
    return found;
}

std::string PrintableFrom(const std::vector<uint8>& image, size_t offset, size_t maxLen) {
    std::string s;
    for (size_t i = offset; i < image.size() && s.size() < maxLen && image[i] >= '!' && image[i] <= '~'; ++i)
        s += (char)image[i];
    return s;
}
TEST(FirmwareLayout, BothImagesPassTheOSCheck) {
    for (bool xl : {false, true}) {
        SCOPED_TRACE(xl ? "XL" : "800");
        const OSImage os(xl);
        ASSERT_EQ(os.bytes.size(), xl ? 16384u : 10240u);
        ExpectPassesOSCheck(os);
    }
}

TEST(FirmwareLayout, JumpBlockAndFixedEntries) {
    for (bool xl : {false, true}) {
        SCOPED_TRACE(xl ? "XL" : "800");
        const OSImage os(xl);
        EXPECT_EQ(os.At(0xE4C0), 0x60);  // RTS
        // The reset vector is the power-up entry, the IRQ vector goes through VIMIRQ.
        const uint16 irq = os.Word(0xFFFE);
        EXPECT_EQ(os.At(irq), 0x6C);
        EXPECT_EQ(os.Word(irq + 1), 0x0216);
        if (xl) {
            for (uint32 a = 0xE480; a <= 0xE48C; a += 3) {
                EXPECT_EQ(os.At(a), 0x4C) << std::hex << a;
                EXPECT_TRUE(os.Valid(os.Word(a + 1))) << std::hex << a;
            }
            // The generic parallel-device handler table: six vectors into ROM code and a JMP.
            for (uint32 i = 0; i < 6; ++i)
                EXPECT_TRUE(os.Valid(os.Word(0xE48F + 2 * i) + 1u)) << i;
            EXPECT_EQ(os.At(0xE48F + 12), 0x4C);
            EXPECT_EQ(os.Word(0xE48F + 13), 0xE4C0);
            // PUPDIV is the reset entry.
            EXPECT_EQ(os.Word(0xE481), os.Word(0xFFFC));
        }
    }
}

// The version texts give the built-in names "QuelvanOS <version> for ...".
TEST(FirmwareLayout, VersionTexts) {
    const OSImage os800(false);
    EXPECT_EQ(PrintableFrom(os800.bytes, 0xCB0, 16), "1.0");
    EXPECT_EQ(os800.At(0xE4B0), '1');
    const OSImage osxl(true);
    EXPECT_EQ(PrintableFrom(osxl.bytes, 0x17F8, 8), "1.0");
}

// Our images are no known dump: no CRC-32 of a 10 or 16 KB ROM the identification table names.
TEST(FirmwareLayout, NoKnownDumpMatches) {
    const uint32 known10K[] = {0xC1B3BB02, 0x72B3FED4, 0x0E86D61D, 0x3E28A1FE, 0x0C913DFC};
    const uint32 known16K[] = {0xC5C11546, 0x1A1D7B1B, 0x643BCC98, 0x1F9CD270, 0x29F133F7, 0x1EAF4002,
                               0xA8953874, 0x91175314, 0x7D68F07B, 0x00694A74, 0x1D400131};
    const OSImage os800(false), osxl(true);
    for (uint32 crc : known10K)
        EXPECT_NE(CRC32(os800.bytes), crc);
    for (uint32 crc : known16K)
        EXPECT_NE(CRC32(osxl.bytes), crc);
}

// The emulator's fast boot finds the memory clear as the first 10-byte match from $E400 and
// must not find its page test at $C2E4 or its checksum at $FFB7; the math pack area must not
// look like a parallel-bus device ROM to the device scan.
TEST(FirmwareLayout, FastBootPatterns) {
    static const uint8 kMemCheck[] = {0xA9, 0xFF, 0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xA9, 0x00,
                                      0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xC8, 0xD0, 0xE9};
    static const uint8 kChecksum[] = {0xA0, 0x00, 0x18, 0xB1, 0x9E, 0x65, 0x8B, 0x85, 0x8B, 0x90, 0x02,
                                      0xE6, 0x8C, 0xE6, 0x9E, 0xD0, 0x02, 0xE6, 0x9F, 0xA5, 0x9E, 0xC5,
                                      0xA0, 0xD0, 0xE9, 0xA5, 0x9F, 0xC5, 0xA1, 0xD0, 0xE3};
    for (bool xl : {false, true}) {
        SCOPED_TRACE(xl ? "XL" : "800");
        const OSImage os(xl);
        EXPECT_EQ(FindMemoryClear(os).size(), 1u);
        bool checksum = true;
        for (uint32 i = 0; i < sizeof kChecksum; ++i)
            checksum = checksum && os.At(0xFFB7 + i) == kChecksum[i];
        EXPECT_FALSE(checksum);
        if (xl) {
            bool memCheck = true;
            for (uint32 i = 0; i < sizeof kMemCheck; ++i)
                memCheck = memCheck && os.At(0xC2E4 + i) == kMemCheck[i];
            EXPECT_FALSE(memCheck);
        }
        EXPECT_FALSE(os.At(0xD803) == 0x80 && os.At(0xD80B) == 0x91);
    }
}

// Character sets: blank space, 128 distinct glyphs, and on the XL the international set at
// $CC00 equal to the standard one except the control-code graphics and two symbols; the
// built-in 2 KB charset firmware is image $2000-$23FF followed by $0C00-$0FFF.
TEST(FirmwareLayout, CharacterSets) {
    const OSImage osxl(true), os800(false);
    for (const OSImage* os : {&os800, &osxl}) {
        std::vector<std::vector<uint8>> glyphs;
        for (uint32 c = 0; c < 128; ++c) {
            std::vector<uint8> g;
            for (uint32 r = 0; r < 8; ++r)
                g.push_back(os->At(0xE000 + c * 8 + r));
            glyphs.push_back(g);
        }
        EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), glyphs[0]), 1) << "a glyph is blank";
        std::sort(glyphs.begin(), glyphs.end());
        EXPECT_EQ(std::adjacent_find(glyphs.begin(), glyphs.end()), glyphs.end()) << "two glyphs are equal";
    }
    EXPECT_TRUE(std::equal(osxl.bytes.begin() + 0x2000, osxl.bytes.begin() + 0x2400, os800.bytes.begin() + 0x800))
        << "the two systems share one character set";
    for (uint32 c = 0; c < 128; ++c) {
        const bool replaced = (c >= 0x40 && c < 0x5B) || c == 0x60 || c == 0x7B;
        const bool same = std::equal(osxl.bytes.begin() + 0x0C00 + c * 8, osxl.bytes.begin() + 0x0C00 + c * 8 + 8,
                                     osxl.bytes.begin() + 0x2000 + c * 8);
        EXPECT_EQ(same, !replaced) << std::hex << c;
    }
}

// The handler routines the emulator's CIO hook patches behind are real code: neither an RTS
// nor LDY #n followed by RTS.
TEST(FirmwareLayout, HookableHandlerRoutines) {
    for (bool xl : {false, true}) {
        SCOPED_TRACE(xl ? "XL" : "800");
        const OSImage os(xl);
        // E: and S: open, get, put; P: close, get, put, status; C: open
        for (uint32 vector : {0xE400u, 0xE404u, 0xE406u, 0xE410u, 0xE414u, 0xE416u, 0xE432u, 0xE434u, 0xE436u,
                              0xE438u, 0xE440u}) {
            const uint32 routine = os.Word(vector) + 1u;
            ASSERT_TRUE(os.Valid(routine) && routine < 0xFFFE) << std::hex << vector;
            EXPECT_NE(os.At(routine), 0x60) << std::hex << vector;
            EXPECT_FALSE(os.At(routine) == 0xA0 && os.At(routine + 2) == 0x60) << std::hex << vector;
        }
        EXPECT_EQ(os.At(0xE4C0), 0x60);
    }
}

// The embedded images are what ca65 and ld65 make of the sources, every time.
TEST(FirmwareLayout, ImagesAreReproducible) {
    const std::string dir = testing::TempDir() + "qvfw_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    const struct {
        const char* name;
        int id;
    } images[] = {{"os800", 110}, {"osxl", 174}, {"nokernel", 124},
                  {"os5200", 136}, {"no5200", 138}, {"nogame", 162}, {"snaploader", 150}};
    for (const auto& img : images) {
        const std::string obj = dir + "/" + img.name + ".o", bin = dir + "/" + img.name + ".bin";
        const std::string firmware = std::string(QVTestSourceRoot()) + "/resources/firmware";
        const std::string cmd = std::string("'") + QV_CA65 + "' -I '" + firmware + "' -o '" + obj + "' '" +
                                firmware + "/" + img.name + ".s' && '" + QV_LD65 + "' -C '" + firmware + "/" +
                                img.name + ".cfg' -o '" + bin + "' '" + obj + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        std::ifstream f(bin, std::ios::binary);
        const std::vector<uint8> built((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        kqfastvector<uint8> embedded;
        // the snapshot loader is a miscellaneous resource, the rest are kernel images
        ASSERT_TRUE(img.id == 150 ? QVLoadMiscResource(img.id, embedded) : QVLoadKernelResource(img.id, embedded));
        EXPECT_TRUE(built.size() == embedded.size() && std::equal(built.begin(), built.end(), embedded.begin()))
            << img.name;
    }
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace firmware_layout_test
