// The screen handler of the built-in operating systems: the display lists and memory of
// graphics modes 0-11 (the XL: 0-15) with and without the text window, GTIA's mode for 9-11,
// plotting, drawing and filling, checked by decoding the display list as the display chip walks
// it and rendering the frame from it. Set QV_FRAME_DUMP to a directory to get the frames as PPM
// pictures.

#include "firmwaretest.h"

#include <cstdio>
#include <cstdlib>

namespace firmware_screen_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;

constexpr uint16 kSAVMSC = 0x58, kDINDEX = 0x57, kROWCRS = 0x54, kCOLCRS = 0x55, kSDLSTL = 0x230;
constexpr uint16 kTXTMSC = 0x294, kBOTSCR = 0x2BF, kAPPMHI = 0x0E, kATACHR = 0x2FB, kFILDAT = 0x2FD;
constexpr uint16 kGPRIOR = 0x26F;

struct ModeInfo {
    uint8 antic, rows, splitRows;  // splitRows 0: no text window
    uint8 gtia;                    // GPRIOR bits 6-7
};
const ModeInfo kModes[16] = {{2, 24, 0, 0},     {6, 24, 20, 0},    {7, 12, 10, 0},     {8, 24, 20, 0},
                             {9, 48, 40, 0},    {10, 48, 40, 0},   {11, 96, 80, 0},    {13, 96, 80, 0},
                             {15, 192, 160, 0}, {15, 192, 0, 1},   {15, 192, 0, 2},    {15, 192, 0, 3},
                             {4, 24, 20, 0},    {5, 12, 10, 0},    {12, 192, 160, 0},  {14, 192, 160, 0}};
// The modes each system opens: 0-11 on the 400/800, 0-15 on the XL.
uint8 ModeCount(Model model) {
    return model == Model::kXL ? 16 : 12;
}

struct AnticMode {
    uint8 bytes, scanlines, bits;  // bits per pixel; 0: characters
};
AnticMode Antic(uint8 mode) {
    switch (mode) {
        case 2: return {40, 8, 0};
        case 4: return {40, 8, 0};
        case 5: return {40, 16, 0};
        case 6: return {20, 8, 0};
        case 7: return {20, 16, 0};
        case 8: return {10, 8, 2};
        case 9: return {10, 4, 1};
        case 10: return {20, 4, 2};
        case 11: return {20, 2, 1};
        case 12: return {20, 1, 1};
        case 13: return {40, 2, 2};
        case 14: return {40, 1, 2};
        case 15: return {40, 1, 1};
        default: return {0, 0, 0};
    }
}

struct ModeLine {
    uint8 mode;  // 0: blank scan line
    uint16 address;
};

// The display list at `list` as the display chip reads it: the program counter stays within
// its 1 KB block, the memory counter within its 4 KB block.
std::vector<ModeLine> DecodeList(const FirmwareMachine& m, uint16 list, bool& jumpsBack, uint16* end = nullptr) {
    std::vector<ModeLine> lines;
    uint16 pc = list, address = 0, read = 0;
    jumpsBack = false;
    auto next = [&] {
        ++read;
        const uint8 v = m.Peek(pc);
        pc = (uint16)((pc & 0xFC00) | ((pc + 1) & 0x03FF));
        return v;
    };
    for (int n = 0; n < 400; ++n) {
        const uint8 ins = next();
        const uint8 mode = ins & 15;
        if (mode == 0) {
            for (int i = 0; i <= ((ins >> 4) & 7); ++i)
                lines.push_back({0, 0});
        } else if (mode == 1) {
            const uint16 target = (uint16)(next() | (next() << 8));
            if (ins & 0x40) {
                jumpsBack = target == list;
                if (end)
                    *end = (uint16)(list + read);  // the list's end as it lies in memory
                break;
            }
            pc = target;
        } else {
            if (ins & 0x40)
                address = (uint16)(next() | (next() << 8));
            lines.push_back({mode, address});
            const uint16 bytes = Antic(mode).bytes;
            address = (uint16)((address & 0xF000) | ((address + bytes) & 0x0FFF));
        }
    }
    return lines;
}

// The playfield as colour register values, 320 pixels a scan line.
std::vector<uint8> RenderFrame(const FirmwareMachine& m, int& height) {
    bool back = false;
    const std::vector<ModeLine> lines = DecodeList(m, m.PeekWord(kSDLSTL), back);
    const uint8 bk = m.Peek(0x2C8), pf[4] = {m.Peek(0x2C4), m.Peek(0x2C5), m.Peek(0x2C6), m.Peek(0x2C7)};
    const uint16 chars = (uint16)(m.Peek(0x2F4) << 8);
    const uint8 gtia = m.Peek(kGPRIOR) >> 6;
    std::vector<uint8> frame;
    for (const ModeLine& l : lines) {
        const AnticMode a = Antic(l.mode);
        for (int scan = 0; scan < (l.mode ? a.scanlines : 1); ++scan) {
            for (int x = 0; x < 320; ++x) {
                uint8 c = bk;
                if (l.mode == 2) {
                    const uint8 ch = m.Peek((uint16)(l.address + x / 8));
                    bool bit = (m.Peek((uint16)(chars + (ch & 0x7F) * 8 + scan)) >> (7 - x % 8)) & 1;
                    bit ^= (ch >> 7) & 1;
                    c = bit ? (uint8)((pf[2] & 0xF0) | (pf[1] & 0x0F)) : pf[2];
                } else if (l.mode == 6 || l.mode == 7) {
                    const uint8 ch = m.Peek((uint16)(l.address + x / 16));
                    const int row = l.mode == 7 ? scan / 2 : scan;
                    if ((m.Peek((uint16)(chars + (ch & 0x3F) * 8 + row)) >> (7 - (x / 2) % 8)) & 1)
                        c = pf[ch >> 6];
                } else if (l.mode == 4 || l.mode == 5) {
                    // Four colours: a bit pair a pixel of two colour clocks, 11 in PF3 for inverse.
                    const uint8 ch = m.Peek((uint16)(l.address + x / 8));
                    const int row = l.mode == 5 ? scan / 2 : scan;
                    const int v = (m.Peek((uint16)(chars + (ch & 0x7F) * 8 + row)) >> (6 - (x / 2) % 4 * 2)) & 3;
                    c = v == 0 ? bk : v == 3 && (ch & 0x80) ? m.Peek(0x2C7) : pf[v - 1];
                } else if (l.mode == 15 && gtia) {
                    // GTIA: four bits a pixel of four colour clocks, as luminance, colour register
                    // or hue.
                    const uint8 byte = m.Peek((uint16)(l.address + x / 8));
                    const uint8 v = (x / 4) % 2 ? byte & 15 : byte >> 4;
                    c = gtia == 1 ? (uint8)((bk & 0xF0) | v)
                        : gtia == 2 ? (v < 9 ? m.Peek((uint16)(0x2C0 + v)) : bk)
                                    : (uint8)((v << 4) | (bk & 0x0F));
                } else if (l.mode) {
                    const int pixels = a.bytes * 8 / a.bits, width = 320 / pixels, p = x / width;
                    const int perByte = 8 / a.bits;
                    const uint8 byte = m.Peek((uint16)(l.address + p / perByte));
                    const int v = (byte >> ((perByte - 1 - p % perByte) * a.bits)) & ((1 << a.bits) - 1);
                    if (l.mode == 15)
                        c = v ? (uint8)((pf[2] & 0xF0) | (pf[1] & 0x0F)) : pf[2];
                    else if (a.bits == 1)
                        c = v ? pf[0] : bk;
                    else
                        c = v ? pf[v - 1] : bk;
                }
                frame.push_back(c);
            }
        }
    }
    height = (int)frame.size() / 320;
    return frame;
}

uint64 Fnv(const std::vector<uint8>& bytes) {
    uint64 h = 0xCBF29CE484222325ull;
    for (uint8 b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// The frame's hash; the frame is written as a PPM (grey levels of the luminance) when asked.
uint64 FrameHash(const FirmwareMachine& m, const char* name) {
    int height = 0;
    const std::vector<uint8> frame = RenderFrame(m, height);
    if (const char* dir = std::getenv("QV_FRAME_DUMP")) {
        const std::string path = std::string(dir) + "/" + name + ".ppm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6 320 %d 255\n", height);
            for (uint8 c : frame) {
                const uint8 hue = c >> 4, lum = (uint8)((c & 0x0F) * 16);
                const uint8 rgb[3] = {(uint8)(hue & 4 ? lum : lum / 2), (uint8)(hue & 2 ? lum : lum / 2),
                                      (uint8)(hue & 8 ? lum : lum / 2)};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    return Fnv(frame) ^ (uint64)height;
}

uint16 IOCB6() {
    return 0x340 + 6 * 16;
}

uint8 OpenScreen(FirmwareMachine& m, uint8 mode, uint8 flags) {
    EXPECT_EQ(Cio(m, 6, {12}), 1);
    return OpenDevice(m, 6, "S:", (uint8)(0x0C | flags), mode);
}

void Position(FirmwareMachine& m, int x, int y) {
    SetWord(m, kCOLCRS, (uint16)x);
    m.Poke(kROWCRS, (uint8)y);
}

void PlotPoint(FirmwareMachine& m, int x, int y, uint8 color) {
    Position(m, x, y);
    ASSERT_EQ(Cio(m, 6, {11, kDataBuffer, 0, 0, 0, color}), 1);
}

void DrawTo(FirmwareMachine& m, int x, int y, uint8 color, bool fill = false) {
    Position(m, x, y);
    m.Poke(kATACHR, color);
    ASSERT_EQ(Cio(m, 6, {(uint8)(fill ? 18 : 17)}), 1);
}

uint8 LocatePoint(FirmwareMachine& m, int x, int y) {
    Position(m, x, y);
    EXPECT_EQ(Cio(m, 6, {7, kDataBuffer, 0}), 1);
    return m.Peek(kResult);
}

// The screen of the mode as the display chip sees it, against the system's variables. A text
// window asked for in a mode without one is not made.
void CheckScreen(FirmwareMachine& m, int mode, bool askedSplit) {
    SCOPED_TRACE("mode " + std::to_string(mode) + (askedSplit ? " with text window" : ""));
    const bool split = askedSplit && kModes[mode].splitRows;
    const uint16 list = m.PeekWord(kSDLSTL), screen = m.PeekWord(kSAVMSC);
    const uint32 top = m.Peek(kRAMTOP) * 256u, graphicsTop = split ? top - 160 : top;
    EXPECT_EQ(m.Peek(kDINDEX), mode);
    EXPECT_EQ(m.Peek(kGPRIOR), kModes[mode].gtia << 6 | 0x11) << "GTIA's mode, the program's priority kept";
    EXPECT_EQ(m.Peek(kBOTSCR), mode == 0 ? 24 : split ? 4 : 0);
    EXPECT_EQ(m.PeekWord(kMEMTOP), (uint16)(list - 1));
    bool back = false;
    uint16 listEnd = 0;
    const std::vector<ModeLine> lines = DecodeList(m, list, back, &listEnd);
    EXPECT_TRUE(back);
    EXPECT_EQ(list >> 10, (listEnd - 1) >> 10) << "the display list crosses 1 KB";
    EXPECT_LE(listEnd, screen);
    const ModeInfo& info = kModes[mode];
    const size_t rows = split ? info.splitRows : info.rows;
    int scanlines = 0;
    for (const ModeLine& l : lines)
        scanlines += l.mode ? Antic(l.mode).scanlines : 1;
    EXPECT_EQ(scanlines, 24 + 192);
    ASSERT_EQ(lines.size(), 24 + rows + (split ? 4 : 0));
    uint32 last = 0;
    for (size_t i = 0; i < rows; ++i) {
        const ModeLine& l = lines[24 + i];
        ASSERT_EQ(l.mode, info.antic) << i;
        const uint32 end = l.address + Antic(l.mode).bytes;
        EXPECT_EQ(l.address >> 12, (end - 1) >> 12) << "line " << i << " crosses 4 KB";
        EXPECT_GE(l.address, i ? last : screen) << i;
        EXPECT_LE(end, graphicsTop) << i;
        last = end;
    }
    EXPECT_EQ(lines[24].address, screen);
    if (split) {
        EXPECT_EQ(m.PeekWord(kTXTMSC), top - 160);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lines[24 + rows + i].address, top - 160 + 40 * i);
    }
    for (uint32 a = screen; a < top; ++a)
        ASSERT_EQ(m.Peek((uint16)a), 0) << std::hex << a;
}
// Screen memory written over before each open, so that the clearing shows.
void Scribble(FirmwareMachine& m) {
    const uint32 top = m.Peek(kRAMTOP) * 256u;
    for (uint32 a = top - 8192; a < top; ++a)
        m.Poke((uint16)a, 0x5A);
}

TEST(FirmwareScreen, ModesAndMemory) {
    // RAMTOP $9C and $71 put 4 KB boundaries inside the larger screens (the cartridge holds
    // $A000-$BFFF).
    for (Model model : {Model::k800, Model::kXL}) {
        for (uint8 ramtop : {0xA0, 0x9C, 0x71}) {
            SCOPED_TRACE((model == Model::kXL ? "XL, RAMTOP $" : "800, RAMTOP $") + std::to_string(ramtop));
            FirmwareMachine m(model, model == Model::kXL ? 0x10000 : 0xC000);
            BootToCartridge(m);
            m.Poke(kRAMTOP, ramtop);
            for (uint8 mode = 0; mode < ModeCount(model); ++mode) {
                for (bool split : {false, true}) {
                    Scribble(m);
                    m.Poke(kGPRIOR, (uint8)(0xC0 | 0x11));  // a GTIA mode left over, the program's priority
                    ASSERT_EQ(OpenScreen(m, mode, split ? 0x10 : 0), 1);
                    CheckScreen(m, mode, split);
                }
            }
        }
    }
}

TEST(FirmwareScreen, OpenErrorsAndFlags) {
    ForEachModel([](FirmwareMachine& m, Model model) {
        // The XL opens every mode ICAX2 AND 15 names; the 400/800 has no modes from 12 on.
        if (model == Model::k800) {
            for (uint8 mode : {12, 15}) {
                EXPECT_EQ(OpenScreen(m, mode, 0), 145) << (int)mode;
                EXPECT_EQ(m.Peek(IOCB6()), 0xFF);
            }
        }
        EXPECT_EQ(OpenScreen(m, 0x1B, 0), 1) << "mode 11";
        EXPECT_EQ(m.Peek(kDINDEX), 11);
        // Not enough memory above APPMHI: a text screen instead.
        SetWord(m, kAPPMHI, 0x9000);
        EXPECT_EQ(OpenScreen(m, 8, 0), 147);
        EXPECT_EQ(m.Peek(kDINDEX), 0);
        EXPECT_EQ(m.Peek(kBOTSCR), 24);
        SetWord(m, kAPPMHI, 0);
        // +32 keeps the memory.
        ASSERT_EQ(OpenScreen(m, 3, 0), 1);
        Scribble(m);
        ASSERT_EQ(Cio(m, 6, {12}), 1);
        ASSERT_EQ(OpenScreen(m, 3, 0x20), 1);
        EXPECT_EQ(m.Peek(m.PeekWord(kSAVMSC)), 0x5A);
        // The cursor off the screen.
        Position(m, 40, 0);
        EXPECT_EQ(Cio(m, 6, {11, kDataBuffer, 0, 0, 0, 1}), 141);
        Position(m, 0, 24);
        EXPECT_EQ(Cio(m, 6, {7, kDataBuffer, 0}), 141);
        // The editor on a full graphics screen goes back to text; with a text window it uses it.
        ASSERT_EQ(PutText(m, 0, "READY"), 1);
        EXPECT_EQ(m.Peek(kDINDEX), 0);
        ASSERT_EQ(Cio(m, 6, {12}), 1);
        ASSERT_EQ(OpenScreen(m, 7, 0x10), 1);
        const uint16 graphics = m.PeekWord(kSAVMSC);
        ASSERT_EQ(PutText(m, 0, "READY"), 1);
        EXPECT_EQ(m.Peek(kDINDEX), 7);
        EXPECT_EQ(m.PeekWord(kSAVMSC), graphics);
        EXPECT_EQ(m.Peek(0x290), 1);  // TXTROW
        EXPECT_EQ(m.Peek(0x7B), 0);   // SWPFLG
        EXPECT_EQ(m.Peek((uint16)(m.PeekWord(kTXTMSC) + 2)), 0x32);  // 'R'
    });
}

// PLOT, DRAWTO, LOCATE and FILL as BASIC does them, and the frames they give.
TEST(FirmwareScreen, PlotAndDraw) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    m.Poke(0x2F0, 1);  // no cursor in the text window

    // GRAPHICS 3: a box and a diagonal in three colours, text below.
    ASSERT_EQ(OpenScreen(m, 3, 0x10), 1);
    PlotPoint(m, 2, 2, 1);
    DrawTo(m, 37, 2, 1);
    DrawTo(m, 37, 17, 2);
    DrawTo(m, 2, 17, 3);
    DrawTo(m, 2, 2, 1);
    DrawTo(m, 37, 17, 2);
    EXPECT_EQ(m.Peek(0x5A), 17);  // OLDROW: the last point drawn
    EXPECT_EQ(LocatePoint(m, 2, 2), 1);
    EXPECT_EQ(LocatePoint(m, 20, 17), 3);
    EXPECT_EQ(LocatePoint(m, 37, 10), 2);
    EXPECT_EQ(LocatePoint(m, 3, 3), 0);
    EXPECT_EQ(m.Peek(kCOLCRS), 4);  // LOCATE moves on
    // The diagonal: one point in each column between the corners.
    for (int x = 3; x < 37; ++x) {
        int points = 0;
        for (int y = 2; y <= 17; ++y)
            points += LocatePoint(m, x, y) == 2;
        EXPECT_EQ(points, 1) << x;
    }
    ASSERT_EQ(PutText(m, 0, "GRAPHICS 3"), 1);
    EXPECT_EQ(FrameHash(m, "gr3"), 11462361273978889277u);

    // GRAPHICS 7+16: lines, a filled triangle and a point at each corner.
    ASSERT_EQ(OpenScreen(m, 7, 0), 1);
    PlotPoint(m, 0, 0, 1);
    PlotPoint(m, 159, 0, 1);
    PlotPoint(m, 0, 95, 1);
    PlotPoint(m, 159, 95, 1);
    PlotPoint(m, 10, 90, 2);
    DrawTo(m, 150, 5, 2);
    PlotPoint(m, 40, 80, 3);
    DrawTo(m, 120, 80, 3);
    DrawTo(m, 80, 20, 3);
    m.Poke(kFILDAT, 1);
    Position(m, 40, 80);
    m.Poke(0x5A, 20);  // OLDROW/OLDCOL: the apex, so that FILL runs down the left edge
    SetWord(m, 0x5B, 80);
    DrawTo(m, 40, 80, 3, true);
    // Filled right of the left edge up to the first point set: the diagonal or the right edge.
    EXPECT_EQ(LocatePoint(m, 70, 50), 1);
    EXPECT_EQ(LocatePoint(m, 80, 50), 0);
    EXPECT_EQ(LocatePoint(m, 100, 75), 1);
    EXPECT_EQ(LocatePoint(m, 30, 75), 0);
    EXPECT_EQ(LocatePoint(m, 159, 95), 1);
    EXPECT_EQ(LocatePoint(m, 10, 90), 2);
    EXPECT_EQ(LocatePoint(m, 150, 5), 2);
    EXPECT_EQ(FrameHash(m, "gr7"), 4355683219198581805u);
}

// The modes beyond 8 plot and read back their own pixel sizes: GTIA's four-bit pixels (two a
// byte, the left one high), mode 14's one bit and mode 15's two bits at 160 columns, and the
// character modes 12 and 13; DRAWTO and FILL work in all of them.
TEST(FirmwareScreen, PlotAndReadBackBeyondMode8) {
    struct Case {
        uint8 mode;
        int columns;
        uint8 values;  // the pixel values plotted: x AND (values - 1); 0: characters
    };
    const Case cases[] = {
        {9, 80, 16}, {10, 80, 16}, {11, 80, 16}, {12, 40, 0}, {13, 40, 0}, {14, 160, 2}, {15, 160, 4},
    };
    ForEachModel([&](FirmwareMachine& m, Model model) {
        m.Poke(0x2F0, 1);  // no cursor in the text window
        for (const Case& c : cases) {
            if (c.mode >= ModeCount(model))
                continue;
            SCOPED_TRACE("mode " + std::to_string(c.mode));
            ASSERT_EQ(OpenScreen(m, c.mode, 0x10), 1);
            const uint16 screen = m.PeekWord(kSAVMSC);
            if (!c.values) {
                // Characters: the screen code of each, as in the other character modes.
                Position(m, 3, 1);
                ASSERT_EQ(Cio(m, 6, {11, kDataBuffer, 0, 0, 0, 'A'}), 1);
                EXPECT_EQ(m.Peek((uint16)(screen + 40 + 3)), 0x21);
                EXPECT_EQ(LocatePoint(m, 3, 1), 'A');
                continue;
            }
            for (int x = 0; x < c.columns; ++x)
                PlotPoint(m, x, 5, (uint8)(x & (c.values - 1)));
            for (int x = 0; x < c.columns; x += 7)
                EXPECT_EQ(LocatePoint(m, x, 5), x & (c.values - 1)) << x;
            // The row's bytes: the pixels from the left, highest bits first.
            const int perByte = c.mode == 14 ? 8 : c.mode == 15 ? 4 : 2, width = 8 / perByte;
            const uint16 row = (uint16)(screen + 5 * (c.columns / perByte));
            for (int b = 0; b < c.columns / perByte; ++b) {
                int expected = 0;
                for (int p = 0; p < perByte; ++p)
                    expected = expected << width | ((b * perByte + p) & (c.values - 1));
                ASSERT_EQ(m.Peek((uint16)(row + b)), expected) << "byte " << b;
            }
            // A line at column 10, then one at column 30 that fills each row to its right, round
            // the row's end, up to the first line.
            const uint8 last = (uint8)(c.values - 1);
            PlotPoint(m, 10, 20, last);
            DrawTo(m, 10, 40, last);
            m.Poke(kFILDAT, last);
            m.Poke(0x5A, 20);
            SetWord(m, 0x5B, 30);
            DrawTo(m, 30, 40, last, true);
            EXPECT_EQ(LocatePoint(m, 10, 30), last);
            EXPECT_EQ(LocatePoint(m, 20, 30), 0);
            EXPECT_EQ(LocatePoint(m, 40, 30), last) << "filled";
            EXPECT_EQ(LocatePoint(m, 5, 30), last) << "filled round the row's end";
        }
    });
}

}  // namespace firmware_screen_test
