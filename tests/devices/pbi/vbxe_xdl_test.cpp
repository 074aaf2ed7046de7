// The board's extended display list: generated lists walked by the core and by an independent
// model (xdl_model.py), compared line by line (history record and memory cycles), and a few
// lists whose effect on the overlay mode, text row and map row is worked out by hand.
#include <devices/pbi/vbxe.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One emulator over a zeroed local memory of its own, with null passed for all three arguments of
// Init. The memory is declared before the core, so it exists when the constructor hands over its
// pointer and is destroyed after the core. The vector must not be resized afterwards, because the
// core keeps that raw pointer.
struct Board {
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize);
    QVVBXEEmulator vbxe;

    Board() {
        vbxe.SetMemory(local.data());
        vbxe.Init(nullptr, nullptr, nullptr);
    }

    // Copies the list to base, wrapping at the end of local memory, then splits the address over
    // three registers, low byte first: $7FFFF is written as $FF, $FF, $07. Register $40 is written
    // last, once the bytes and the address are in place. An empty list still sets the address, so
    // whatever memory already holds is walked as the list.
    void Load(uint32 base, const std::vector<uint8>& bytes, bool enable = true) {
        for (size_t i = 0; i < bytes.size(); ++i)
            local[(base + i) & QVVBXEEmulator::kLocalAddressMask] = bytes[i];
        vbxe.WriteControl(0x41, (uint8)base);
        vbxe.WriteControl(0x42, (uint8)(base >> 8));
        vbxe.WriteControl(0x43, (uint8)(base >> 16));
        vbxe.WriteControl(0x40, enable ? 1 : 0);
    }
};

// Builds the text that is compared with the model's line, so field order, the hex format and the
// decimal budget at the end must match what xdl_model.py prints.
std::string Line(const QVVBXEXDLHistoryEntry& h, const QVVBXELineBandwidth& b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "L %x %llx %x %x %x %x %x %x %x %x %d", h.mEntryWord,
                  (unsigned long long)h.mAddressWord, h.mOverlayHScroll, h.mOverlayVScroll, h.mOverlayAttr,
                  h.mOverlayPriority, h.mMapWord, b.mXDLBytes, b.mMapCycles, b.mOverlayCycles, b.mBlitterBudget);
    return buf;
}

// The model's output is a sequence of cases. Each is a header "X base enable bytes", with the
// enable flag in decimal and the rest in hex, followed by one "L" line per history line for each
// of two frames. The second argument, 120, is the number of cases expected at the end.
TEST(VBXEXDL, GeneratedListsMatchTheModel) {
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/xdl_model.py 130 120",
                               &output),
              0);
    std::istringstream in(output);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.rfind("X ", 0), 0u) << line;
        std::istringstream head(line.substr(2));
        uint32 base = 0;
        int enable = 0;
        head >> std::hex >> base >> std::dec >> enable >> std::hex;
        std::vector<uint8> bytes;
        for (uint32 v; head >> v;)
            bytes.push_back((uint8)v);
        // The trace takes its copy of the header here, before the same string is reused for the
        // expected lines below.
        SCOPED_TRACE(line);
        ++cases;

        Board board;
        board.Load(base, bytes, enable != 0);
        // The second frame runs on the same board without reloading, so state wrongly carried over
        // from the first frame shows as a mismatch.
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<std::string> got;
            board.vbxe.BeginFrame(0, false);
            std::vector<QVVBXELineBandwidth> bandwidth;
            for (uint32 y = 8; y < 248; ++y) {
                board.vbxe.BeginScanline(y, nullptr, nullptr, nullptr, false);
                // Read between the start and end of the line, while the figures are those of this
                // line. Entry 0 belongs to scanline 8, as in the history, so the 240 entries must
                // cover kHistoryLines.
                bandwidth.push_back(board.vbxe.GetLineBandwidth());
                board.vbxe.EndScanline();
            }
            board.vbxe.EndFrame();
            std::vector<QVVBXEXDLHistoryEntry> history(QVVBXEEmulator::kHistoryLines);
            board.vbxe.GetXDLHistory(history.data());
            for (uint32 y = 0; y < QVVBXEEmulator::kHistoryLines; ++y) {
                ASSERT_TRUE(std::getline(in, line));
                ASSERT_EQ(Line(history[y], bandwidth[y]), line) << "frame " << frame << " line " << y + 8;
            }
        }
    }
    EXPECT_EQ(cases, 120);
}

TEST(VBXEXDL, OverlayOffThenStop) {
    // Mode off, repeat 191, end: 192 lines from the one entry, then nothing more this frame.
    Board board;
    // The five bytes start on the last address, so only $24 lies at $7FFFF and the rest wrap to
    // $00000. The entry is three bytes long: two of control, whose second holds the end bit $80,
    // and the repeat count $BF. The $02, $00 after it would switch the overlay to SR if the walk
    // went past the end.
    board.Load(0x7FFFF, {0x24, 0x80, 0xBF, 0x02, 0x00});
    board.vbxe.BeginFrame(0, false);
    for (uint32 y = 8; y < 248; ++y) {
        board.vbxe.BeginScanline(y, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(board.vbxe.GetLineBandwidth().mXDLBytes, y == 8 ? 3u : 0u) << y;
        EXPECT_EQ(board.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_Off);
        board.vbxe.EndScanline();
    }
    std::vector<QVVBXEXDLHistoryEntry> history(QVVBXEEmulator::kHistoryLines);
    board.vbxe.GetXDLHistory(history.data());
    for (uint32 y = 0; y < QVVBXEEmulator::kHistoryLines; ++y) {
        // All history lines, including those after the 192nd, still name the entry at $7FFFF. Bit
        // 23 is clear because that entry has the end bit; the wrapping list below shows it set for
        // an entry without one.
        EXPECT_EQ(history[y].mEntryWord & 0x7FFFF, 0x7FFFFu);
        EXPECT_EQ((history[y].mEntryWord >> 23) & 1, 0u);
    }
    // With the end bit clear the list goes on past $7FFFF into $00000.
    Board wrap;
    wrap.Load(0x7FFFE, {0x22, 0x00, 0x01, 0x02, 0x80});
    wrap.vbxe.BeginFrame(0, false);
    for (uint32 y = 8; y < 11; ++y) {
        wrap.vbxe.BeginScanline(y, nullptr, nullptr, nullptr, false);
        wrap.vbxe.EndScanline();
    }
    EXPECT_EQ(wrap.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_SR);
    EXPECT_FALSE(wrap.vbxe.IsXDLActive());
    wrap.vbxe.BeginScanline(11, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(wrap.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_Off);
    wrap.vbxe.GetXDLHistory(history.data());
    EXPECT_EQ(history[0].mEntryWord, 0x7FFFEu | QVVBXEEmulator::kOvMode_SR << 19 | 1u << 23);
    EXPECT_EQ(history[2].mEntryWord, 0x00001u | QVVBXEEmulator::kOvMode_SR << 19);
}

TEST(VBXEXDL, TextRowsAndMapRows) {
    // Text with vertical scroll 5 for 12 lines, a map of 8-line cells with step $100, end.
    Board board;
    // In order: two control bytes, repeat 11, overlay address $2000 with step $50, scroll 0 and 5,
    // map address $3000 with step $100, two zero map scrolls, and cell width and height, both
    // stored less one.
    board.Load(0x100, {0xE9, 0x86, 11, 0x00, 0x20, 0x00, 0x50, 0x00, 0x00, 0x05,
                       0x00, 0x30, 0x00, 0x00, 0x01, 0x00, 0x00, 0x07, 0x07});
    board.vbxe.BeginFrame(0, false);
    struct Row {
        uint32 textRow, overlayAddr, mapRow, mapAddr, mapCycles;
    };
    // Text starts at row 5, so the address moves by $50 after three lines and then after eight.
    // The map row starts at 0 and moves by $100 after eight lines; map cycles are spent only on
    // lines where its row is 0.
    const Row rows[] = {
        {5, 0x2000, 0, 0x3000, 172}, {6, 0x2000, 1, 0x3000, 0}, {7, 0x2000, 2, 0x3000, 0},
        {0, 0x2050, 3, 0x3000, 0},   {1, 0x2050, 4, 0x3000, 0}, {2, 0x2050, 5, 0x3000, 0},
        {3, 0x2050, 6, 0x3000, 0},   {4, 0x2050, 7, 0x3000, 0}, {5, 0x2050, 0, 0x3100, 172},
        {6, 0x2050, 1, 0x3100, 0},   {7, 0x2050, 2, 0x3100, 0}, {0, 0x20A0, 3, 0x3100, 0},
    };
    uint32 y = 8;
    for (const Row& r : rows) {
        SCOPED_TRACE(y);
        board.vbxe.BeginScanline(y++, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(board.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_Text);
        EXPECT_EQ(board.vbxe.GetTextRow(), r.textRow);
        EXPECT_EQ(board.vbxe.GetOverlayAddress(), r.overlayAddr);
        EXPECT_EQ(board.vbxe.GetMapRow(), r.mapRow);
        EXPECT_EQ(board.vbxe.GetMapAddress(), r.mapAddr);
        EXPECT_EQ(board.vbxe.GetLineBandwidth().mMapCycles, r.mapCycles);
        board.vbxe.EndScanline();
    }
    // The entry's last line moved the text on; the list has ended.
    EXPECT_EQ(board.vbxe.GetOverlayAddress(), 0x20F0u);
    board.vbxe.BeginScanline(y, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(board.vbxe.GetOverlayMode(), QVVBXEEmulator::kOvMode_Off);
    EXPECT_FALSE(board.vbxe.IsMapEnabled());
}

// Lists a program may leave in local memory, each over memory of one fill byte, run for two
// frames with rows, layer bytes and every register the renderers read turned on: nothing is
// read or written outside the buffers, and every address stays within 19 bits.
TEST(VBXEXDL, HostileListsRunClean) {
    struct Case {
        const char* name;
        uint32 base;
        std::vector<uint8> xdl;
        uint8 fill;
        uint32 overlay;  // the overlay address after the first line's entry, or ~0 to skip
    };
    const Case cases[] = {
        {"no end bit anywhere", 0x00000, {}, 0x00, ~0u},
        {"every field, every line", 0x00000, {}, 0xFF, ~0u},
        {"text over the wrap", 0x7FFFA, {0x69, 0x09, 0xFF, 0xFF, 0xFF, 0x07, 0xFF, 0x0F, 0x07, 0x07, 0xFF, 0x13, 0xFF},
         0xA5, 0x7FFFF},
        {"map and overlay fields straddling $7FFFF", 0x7FFF0,
         {0x6A, 0x0E, 0x10, 0xF0, 0xFF, 0x07, 0x00, 0x08, 0xFE, 0xFF, 0x07, 0x00, 0x04, 0x1F, 0x1F, 0x1F, 0x1F, 0x02, 0x00},
         0x3C, 0x7FFF0},
        {"repeat of 256 and an end", 0x40000, {0x2A, 0x84, 0xFF, 0x03, 0x04, 0x05, 0x06}, 0x81, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        // Filling comes before Load, or it would erase the list. In the first two cases, which
        // have no bytes of their own, the fill is the list.
        std::fill(board.local.begin(), board.local.end(), c.fill);
        board.Load(c.base, c.xdl);
        // Replaces the value Load wrote to this register, keeping bit 0 so that the list stays
        // enabled.
        board.vbxe.WriteControl(0x40, 0x0B);  // list, xcolor, trans15
        board.vbxe.WriteControl(0x49, 0xFF);
        std::vector<uint32> row(912);
        // The pointer passed for hires is two bytes into its buffer, so the two positions before
        // it can be read and hold zero.
        std::vector<uint8> layers(228), hires(230);
        for (uint32 i = 0; i < 228; ++i) {
            layers[i] = (uint8)(i * 37);
            hires[2 + i] = (uint8)(i & 3);
        }
        std::vector<uint8> weights(456, 0xFF);
        for (uint32 frame = 0; frame < 2; ++frame) {
            board.vbxe.BeginFrame(0, false);
            for (uint32 y = 8; y < 262; ++y) {
                if (y == 248)
                    board.vbxe.EndFrame();
                board.vbxe.BeginScanline(y, row.data(), layers.data(), hires.data() + 2, (y & 1) != 0);
                // Checked before EndScanline, which can already move the address on by a step.
                if (frame == 0 && y == 8 && c.overlay != ~0u) {
                    EXPECT_EQ(board.vbxe.GetOverlayAddress(), c.overlay);
                }
                board.vbxe.AddRegisterChange((uint8)(y % 200), 0x1B, (uint8)(y * 0x41));
                board.vbxe.RenderScanline(222, true);
                EXPECT_GE(board.vbxe.SenseScanline(0, 456, weights.data()), 0);
                board.vbxe.EndScanline();
                ASSERT_LE(board.vbxe.GetOverlayAddress(), QVVBXEEmulator::kLocalAddressMask);
                ASSERT_LE(board.vbxe.GetMapAddress(), QVVBXEEmulator::kLocalAddressMask);
            }
        }
        std::vector<QVVBXEXDLHistoryEntry> history(QVVBXEEmulator::kHistoryLines);
        board.vbxe.GetXDLHistory(history.data());
        // The mask keeps 20 bits, one more than an address has, so a missed wrap such as $80000
        // fails here instead of being masked away.
        for (const QVVBXEXDLHistoryEntry& h : history)
            ASSERT_LE(h.mAddressWord & 0xFFFFF, QVVBXEEmulator::kLocalAddressMask);
    }
}

}  // namespace
