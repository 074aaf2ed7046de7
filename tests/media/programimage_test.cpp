#include <support/testpaths.h>
#include <media/programimage.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>

#include "mediatesthelpers.h"

#include <filesystem>
#include <sstream>
#include <tuple>

namespace programimage_test {

namespace fs = std::filesystem;

using Block = std::tuple<int, uint32, uint32, uint32>;  // kind, offset, address, length

struct Split {
    bool ok;
    std::vector<Block> blocks;
};

Split Parse(const std::vector<uint8>& data) {
    kqfastvector<QVProgramBlock> blocks;
    Split s;
    s.ok = QVParseProgramImage(data.data(), (uint32)data.size(), blocks);
    for (const QVProgramBlock& b : blocks)
        s.blocks.emplace_back(b.mKind, b.mOffset, b.mLoadAddress, b.mLength);
    return s;
}

bool Overlaps(const std::vector<uint8>& data) {
    kqfastvector<QVProgramBlock> blocks;
    QVParseProgramImage(data.data(), (uint32)data.size(), blocks);
    return QVCheckProgramOverlap(0xA000, 0x2000, blocks);
}

// A load segment: start, end, then the bytes (zeros).
std::vector<uint8> Seg(uint16 start, uint16 end) {
    std::vector<uint8> s{(uint8)start, (uint8)(start >> 8), (uint8)end, (uint8)(end >> 8)};
    if (end >= start)
        s.resize(s.size() + (end - start + 1u), 0);
    return s;
}

std::vector<uint8> Cat(std::initializer_list<std::vector<uint8>> parts) {
    std::vector<uint8> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::vector<uint8> kFF{0xFF, 0xFF};
TEST(ProgramImage, SplitsLoadSegments) {
    const struct {
        const char* what;
        std::vector<uint8> data;
        bool ok;
        std::vector<Block> blocks;
    } cases[] = {
        {"empty", {}, true, {}},
        {"one byte", {0xFF}, false, {}},
        {"one segment", {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xAA, 0xBB}, true, {{2, 2, 0x2000, 2}}},
        {"no header", Seg(0x600, 0x601), true, {{2, 0, 0x600, 2}}},
        {"headers between", Cat({kFF, kFF, Seg(0x600, 0x600), kFF, Seg(0x700, 0x701)}), true,
         {{2, 4, 0x600, 1}, {2, 11, 0x700, 2}}},
        {"end below start", Cat({kFF, Seg(0x2001, 0x2000), Seg(0x600, 0x600)}), false, {{1, 2, 0x2001, 0}}},
        {"cut data", {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xAA}, false, {}},
        {"cut address", {0xFF, 0xFF, 0x00, 0x20, 0x01}, false, {}},
        {"byte left over", Cat({kFF, Seg(0x600, 0x600), {0x12}}), false, {{2, 2, 0x600, 1}}},
        {"header at the end", Cat({kFF, Seg(0x600, 0x600), kFF}), true, {{2, 2, 0x600, 1}}},
        {"header and a byte", Cat({kFF, Seg(0x600, 0x600), kFF, {0x12}}), false, {{2, 2, 0x600, 1}}},
        {"whole address space", Cat({kFF, Seg(0, 0xFFFF)}), true, {{2, 2, 0, 65536}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Split s = Parse(c.data);
        EXPECT_EQ(s.ok, c.ok);
        EXPECT_EQ(s.blocks, c.blocks);
    }
}

TEST(ProgramImage, SplitsSpartaDOSBlocks) {
    // $FFFA: a segment follows directly, recorded at the header word.
    EXPECT_EQ(Parse(Cat({{0xFA, 0xFF}, Seg(0x3000, 0x3001)})).blocks, (std::vector<Block>{{2, 0, 0x3000, 2}}));

    // $FFFE: relocatable block with its address word at bytes 4-5 and length at 6-7, data after
    // the 8-byte head; then a segment at its own offset.
    std::vector<uint8> reloc{0xFE, 0xFF, 0x01, 0x00, 0x34, 0x12, 0x03, 0x00, 1, 2, 3};
    Split s = Parse(Cat({reloc, Seg(0x600, 0x600)}));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.blocks, (std::vector<Block>{{0, 0, 0x1234, 3}, {2, 11, 0x600, 1}}));
    EXPECT_EQ(Parse(std::vector<uint8>(reloc.begin(), reloc.end() - 1)).blocks, std::vector<Block>{});
    EXPECT_FALSE(Parse({0xFE, 0xFF, 1, 2, 3, 4, 5}).ok);

    // $FFFD: fix-ups to the $FC byte ($FD takes two more bytes, $FE one), then a segment read
    // right after, recorded at the header word.
    std::vector<uint8> fixups{0xFD, 0xFF, 0x01, 0xFD, 0xFC, 0xFC, 0xFE, 0xFC, 0x10, 0xFC};
    s = Parse(Cat({fixups, Seg(0x700, 0x700)}));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.blocks, (std::vector<Block>{{0, 0, 0, 10}, {2, 0, 0x700, 1}}));
    EXPECT_FALSE(Parse({0xFD, 0xFF, 0x01, 0xFD, 0xFC}).ok);
    EXPECT_FALSE(Parse(Cat({fixups, {0x00}})).ok);

    // $FFFB: an 8-byte symbol name first.
    s = Parse(Cat({{0xFB, 0xFF, 'S', 'Y', 'M', 'B', 'O', 'L', ' ', ' ', 0x05, 0xFC}, Seg(0x800, 0x800)}));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.blocks, (std::vector<Block>{{0, 0, 0, 12}, {2, 0, 0x800, 1}}));
    EXPECT_FALSE(Parse({0xFB, 0xFF, 'S', 'Y', 'M'}).ok);

    // $FFFC: length 10, address word at bytes 12-13; the segment is read 12 bytes after the
    // start of the block, so that word is its start address.
    std::vector<uint8> def{0xFC, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    s = Parse(Cat({def, Seg(0x900, 0x901)}));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.blocks, (std::vector<Block>{{0, 0, 0x900, 10}, {2, 0, 0x900, 2}}));
    EXPECT_FALSE(Parse(Cat({def, {0x00}})).ok);
}

TEST(ProgramImage, OnlySegmentsBeforeTheInitVectorCount) {
    const std::vector<uint8> init = Seg(0x2E2, 0x2E3);
    const std::vector<uint8> cart = Seg(0xA000, 0xA003);
    EXPECT_FALSE(Overlaps(Cat({kFF, init, cart})));
    EXPECT_TRUE(Overlaps(Cat({kFF, cart, init})));
    // A segment that covers both the vector and $A000 counts.
    EXPECT_TRUE(Overlaps(Cat({kFF, Seg(0x200, 0xA000)})));
    // The edges of the range: $9FFF and $C000 are outside.
    EXPECT_FALSE(Overlaps(Cat({kFF, Seg(0x9000, 0x9FFF), Seg(0xC000, 0xC001)})));
    EXPECT_TRUE(Overlaps(Cat({kFF, Seg(0xBFFF, 0xC000)})));
    // Writing only $02E1 or $02E4 does not end the walk.
    EXPECT_TRUE(Overlaps(Cat({kFF, Seg(0x2E0, 0x2E1), Seg(0x2E4, 0x2E5), cart})));
    EXPECT_FALSE(Overlaps(Cat({kFF, Seg(0x2E3, 0x2E3), cart})));

    kqfastvector<QVProgramBlock> blocks;
    const std::vector<uint8> data = Cat({kFF, cart});
    QVParseProgramImage(data.data(), (uint32)data.size(), blocks);
    EXPECT_FALSE(QVCheckProgramOverlap(0xA000, 0, blocks));
    EXPECT_FALSE(QVCheckProgramOverlap(0xA000, 0x2000, kqvector_view<const QVProgramBlock>()));
}

// The public test programs split block for block as an independent splitter written from
// the DOS 2 description does.
TEST(ProgramImage, PublicProgramsSplitAsTheDOS2FormatSays) {
    const fs::path root = fs::path(QV_TEST_DATA_DIR) / "atari";
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().extension() != ".xex")
            continue;
        SCOPED_TRACE(e.path().string());
        ++files;
        std::ostringstream expected;
        const Split s = Parse(QVTestReadFile(e.path()));
        for (const Block& b : s.blocks) {
            EXPECT_EQ(std::get<0>(b), QVProgramBlock::kKindSegment);
            expected << std::get<1>(b) << " " << std::get<2>(b) << " " << std::get<3>(b) << "\n";
        }
        expected << (s.ok ? "ok" : "fail") << "\n";
        EXPECT_EQ(QVTestRunMediaScript("xex_split.py", e.path().string()), expected.str());
        EXPECT_TRUE(s.ok);
    }
    EXPECT_GE(files, 20);
}

// Layouts made by the cc65 linker for the atari target: its own start-up code with the
// program at $A000, and two configurations that write the initialisation vector before or
// after the segment at $A000.
TEST(ProgramImage, LinkerLayoutsAroundTheInitVector) {
    QVTestTempDir dir("qvcc65");
    ASSERT_TRUE(dir.ok());
    const std::string src = QVTestMediaDataPath("cc65/");
    const auto run = [](const std::string& cmd) {
        std::string out;
        EXPECT_EQ(QVTestRunCommand(cmd + " 2>&1", &out), 0) << cmd << ":\n" << out;
    };
    run("ca65 -t atari " + src + "segments.s -o " + dir / "segments.o");
    run("ca65 -t atari " + src + "main.s -o " + dir / "main.o");
    run("ld65 -C " + src + "initlow.cfg " + dir / "segments.o" + " -o " + dir / "initlow.xex");
    run("ld65 -C " + src + "initcart.cfg " + dir / "segments.o" + " -o " + dir / "initcart.xex");
    run("ld65 -t atari -S 0xA000 " + dir / "main.o" + " atari.lib -o " + dir / "runtime_a000.xex");
    run("ld65 -t atari " + dir / "main.o" + " atari.lib -o " + dir / "runtime.xex");

    const struct {
        const char* name;
        bool overlaps;
    } cases[] = {{"initlow.xex", false}, {"initcart.xex", true}, {"runtime_a000.xex", false}, {"runtime.xex", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8> data = QVTestReadFile(dir / c.name);
        ASSERT_FALSE(data.empty());
        const Split s = Parse(data);
        EXPECT_TRUE(s.ok);
        std::ostringstream expected;
        for (const Block& b : s.blocks)
            expected << std::get<1>(b) << " " << std::get<2>(b) << " " << std::get<3>(b) << "\n";
        expected << "ok\n";
        EXPECT_EQ(QVTestRunMediaScript("xex_split.py", dir / c.name), expected.str());
        EXPECT_EQ(Overlaps(data), c.overlaps);
    }

    // The runtime's layout at $A000: a system check with its own init vector first, so the
    // program at $A000 comes after it.
    const Split s = Parse(QVTestReadFile(dir / "runtime_a000.xex"));
    bool sawA000 = false;
    for (const Block& b : s.blocks)
        sawA000 |= std::get<2>(b) == 0xA000;
    EXPECT_TRUE(sawA000);
}

}  // namespace programimage_test
