// The central I/O routine and the editor, keyboard and printer handlers of the built-in
// operating systems, called by a program the way applications call them.

#include <support/testfiles.h>
#include <support/testpaths.h>
#include "firmwaretest.h"

#include <core/resources.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace firmware_cio_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;
using SioReply = FirmwareMachine::SioReply;

constexpr uint16 kCRSINH = 0x2F0, kROWCRS = 0x54, kCOLCRS = 0x55, kLOGMAP = 0x2B2, kSHFLOK = 0x2BE;
constexpr uint16 kINVFLG = 0x2B6, kSSFLAG = 0x2FF;

uint16 IOCB(int n, uint16 field) {
    return (uint16)(field + 16 * n);
}

std::string Buffer(const FirmwareMachine& m, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (char)m.Peek((uint16)(kDataBuffer + i));
    return s;
}


// Booted to a cartridge, the cursor not shown (so that the screen holds only text).
void Prepare(FirmwareMachine& m) {
    m.Poke(kCRSINH, 1);
    ASSERT_EQ(PutText(m, 0, "\x7D", 11), 1);
}
TEST(FirmwareCIO, OpenCloseAndErrors) {
    ForEachModel([](FirmwareMachine& m, Model) {
        EXPECT_EQ(OpenDevice(m, 1, "K:", 4), 1);
        EXPECT_EQ(m.Peek(IOCB(1, kICHID)), 12);  // the K entry of HATABS
        EXPECT_EQ(m.Peek(IOCB(1, kICDNO)), 1);
        EXPECT_EQ(m.PeekWord(IOCB(1, kICPTL)), m.PeekWord(0xE426));  // K:'s put routine - 1
        for (int i = 0; i < 12; ++i)  // the page-zero copy matches the IOCB
            EXPECT_EQ(m.Peek((uint16)(0x20 + i)), m.Peek((uint16)(IOCB(1, kICHID) + i))) << i;
        EXPECT_EQ(OpenDevice(m, 1, "K:", 4), 129);
        EXPECT_EQ(OpenDevice(m, 2, "K3:", 4), 1);
        EXPECT_EQ(m.Peek(IOCB(2, kICDNO)), 3);
        EXPECT_EQ(Cio(m, 2, {12}), 1);
        EXPECT_EQ(m.Peek(IOCB(2, kICHID)), 0xFF);
        EXPECT_EQ(m.PeekWord(IOCB(2, kICPTL)), m.PeekWord(IOCB(5, kICPTL)));
        ASSERT_TRUE(CallSystem(m, (uint16)(m.PeekWord(IOCB(5, kICPTL)) + 1), 'A', 0x50));
        EXPECT_EQ(m.Peek(kResult + 2), 133);  // the put vector of a closed IOCB

        EXPECT_EQ(OpenDevice(m, 3, "Q:", 4), 130);
        EXPECT_EQ(m.Peek(IOCB(3, kICHID)), 0xFF);
        EXPECT_EQ(m.Peek(IOCB(3, kICSTA)), 130);
        ASSERT_TRUE(CallSystem(m, kCIOV, 0, 0x17));
        EXPECT_EQ(m.Peek(kResult + 2), 134);
        EXPECT_TRUE(m.Peek(kResult + 3) & 0x80);
        EXPECT_EQ(Cio(m, 1, {2}), 132);
        EXPECT_EQ(Cio(m, 4, {7, kDataBuffer, 1}), 133);
        EXPECT_EQ(Cio(m, 4, {12}), 1);
        EXPECT_EQ(Cio(m, 1, {11, kDataBuffer, 1}), 135);
        EXPECT_EQ(OpenDevice(m, 6, "E:", 8), 1);
        EXPECT_EQ(Cio(m, 6, {5, kDataBuffer, 10}), 131);
        // Status on a closed IOCB finds the device by name and leaves the IOCB closed.
        m.Load(kNameBuffer, {'K', ':', 0x9B});
        EXPECT_EQ(Cio(m, 7, {13, kNameBuffer}), 1);
        EXPECT_EQ(m.Peek(IOCB(7, kICHID)), 0xFF);
        EXPECT_EQ(Cio(m, 1, {20}), 146);
        // Status codes set N.
        EXPECT_EQ(Cio(m, 1, {2}), 132);
        EXPECT_TRUE(m.Peek(kResult + 3) & 0x80);
    });
}

TEST(FirmwareCIO, EditorOutput) {
    ForEachModel([](FirmwareMachine& m, Model) {
        Prepare(m);
        EXPECT_EQ(PutText(m, 0, "HELLO\x9B"), 1);
        EXPECT_EQ(m.PeekWord(IOCB(0, kICBLL)), 6);
        EXPECT_EQ(m.PeekWord(IOCB(0, kICBAL)), kDataBuffer);
        const uint16 screen = m.PeekWord(0x58);
        EXPECT_EQ(m.Peek((uint16)(screen + 2)), 0x28);  // 'H' as a screen code
        EXPECT_EQ(ScreenRow(m, 0), "HELLO");
        EXPECT_EQ(m.Peek(kROWCRS), 1);
        EXPECT_EQ(m.Peek(kCOLCRS), 2);
        EXPECT_EQ(PutText(m, 0, "ABC"), 1);  // a record without EOL gets one
        EXPECT_EQ(m.PeekWord(IOCB(0, kICBLL)), 3);
        EXPECT_EQ(ScreenRow(m, 1), "ABC");
        EXPECT_EQ(PutText(m, 0, "X", 11), 1);
        EXPECT_EQ(Cio(m, 0, {11, kDataBuffer, 0, 0, 0, 'Y'}), 1);  // length 0 puts A
        EXPECT_EQ(ScreenRow(m, 2), "XY");
        EXPECT_EQ(m.Peek(kCOLCRS), 4);
        // A 50-character line is one logical line of two rows.
        EXPECT_EQ(PutText(m, 0, "\x9B" + std::string(50, 'A') + "\x9B", 11), 1);
        EXPECT_EQ(ScreenRow(m, 3), std::string(38, 'A'));
        EXPECT_EQ(ScreenRow(m, 4), std::string(12, 'A'));
        EXPECT_EQ(m.Peek(kLOGMAP), 0xF7);
        EXPECT_EQ(m.Peek(kROWCRS), 5);

        // Editing codes.
        EXPECT_EQ(PutText(m, 0, "\x7D" "ABCDEF\x1E\x1E\x1E\xFFX", 11), 1);
        EXPECT_EQ(ScreenRow(m, 0), "ABCXDEF");
        EXPECT_EQ(ScreenRow(m, 1), "");
        EXPECT_EQ(PutText(m, 0, "\xFE", 11), 1);
        EXPECT_EQ(ScreenRow(m, 0), "ABCXEF");
        EXPECT_EQ(PutText(m, 0, "\x7E", 11), 1);
        EXPECT_EQ(ScreenRow(m, 0), "ABC EF");
        EXPECT_EQ(m.Peek(kCOLCRS), 5);
        EXPECT_EQ(PutText(m, 0, "\x1C\x1C\x1F\x1D\x1D", 11), 1);  // up, up (wraps to the bottom), right, down, down
        EXPECT_EQ(m.Peek(kROWCRS), 0);
        EXPECT_EQ(m.Peek(kCOLCRS), 6);
        EXPECT_EQ(PutText(m, 0, "\x9DZ", 11), 1);  // insert line
        EXPECT_EQ(ScreenRow(m, 0), "Z");
        EXPECT_EQ(ScreenRow(m, 1), "ABC EF");
        EXPECT_EQ(PutText(m, 0, "\x9C", 11), 1);  // delete line
        EXPECT_EQ(ScreenRow(m, 0), "ABC EF");
        EXPECT_EQ(m.Peek(kCOLCRS), 2);
        EXPECT_EQ(PutText(m, 0, "\x7F", 11), 1);  // the first tab stop
        EXPECT_EQ(m.Peek(kCOLCRS), 7);
        EXPECT_EQ(PutText(m, 0, "\x9F\x9B\x7F\x7F", 11), 1);  // a stop set at 7 stays; 15 is the next
        EXPECT_EQ(m.Peek(kCOLCRS), 15);
        EXPECT_EQ(PutText(m, 0, "\x9E\x9B\x7F\x7F", 11), 1);  // cleared at 15: 7, then 23
        EXPECT_EQ(m.Peek(kCOLCRS), 23);
        const uint16 at = (uint16)(screen + 2 * 40 + 23);
        EXPECT_EQ(PutText(m, 0, "\x1B\x7D\xFD", 11), 1);  // escape shows the code; the bell writes nothing
        EXPECT_EQ(m.Peek(at), 0x7D);
        EXPECT_EQ(m.Peek((uint16)(at + 1)), 0);

        // Scrolling: 30 lines leave the last 23 and the cursor on the bottom row.
        ASSERT_EQ(PutText(m, 0, "\x7D", 11), 1);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(PutText(m, 0, "L" + std::to_string(10 + i)), 1);
        EXPECT_EQ(ScreenRow(m, 0), "L17");
        EXPECT_EQ(ScreenRow(m, 22), "L39");
        EXPECT_EQ(ScreenRow(m, 23), "");
        EXPECT_EQ(m.Peek(kROWCRS), 23);
    });
}

TEST(FirmwareCIO, EditorInput) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    Prepare(m);
    // After a prompt, the line from where the input began.
    ASSERT_EQ(PutText(m, 0, "NAME?", 11), 1);
    StartCio(m, 0, {5, kDataBuffer, 40});
    m.RunCycles(2 * kFrame);
    for (uint8 key : {0x15, 0x08, 0x16, 0x34, 0x15, 0x0C})  // B O X Delete B Return
        TypeKey(m, key);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(m.PeekWord(IOCB(0, kICBLL)), 4);
    EXPECT_EQ(Buffer(m, 4), "BOB\x9B");
    EXPECT_EQ(ScreenRow(m, 0), "NAME?BOB");
    EXPECT_EQ(m.Peek(kROWCRS), 1);

    // The cursor moved up to another line: that whole line.
    ASSERT_EQ(PutText(m, 0, "10 PRINT"), 1);
    StartCio(m, 0, {5, kDataBuffer, 40});
    m.RunCycles(2 * kFrame);
    for (uint8 key : {0x8E, 0x0C})  // up, Return
        TypeKey(m, key);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(Buffer(m, 9), "10 PRINT\x9B");
    EXPECT_EQ(m.Peek(kROWCRS), 2);

    // A record longer than the buffer.
    StartCio(m, 0, {5, kDataBuffer, 2});
    for (uint8 key : {0x3F, 0x15, 0x12, 0x0C})
        TypeKey(m, key);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 137);
    EXPECT_EQ(m.PeekWord(IOCB(0, kICBLL)), 2);
    EXPECT_EQ(Buffer(m, 2), "AB");

    // Ctrl-3 ends the file; BREAK aborts.
    StartCio(m, 0, {5, kDataBuffer, 40});
    TypeKey(m, 0x9A);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 136);
    StartCio(m, 0, {5, kDataBuffer, 40});
    m.RunCycles(kFrame);
    m.PressBreak();
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 128);
    EXPECT_NE(m.Peek(kBRKKEY), 0);
}

TEST(FirmwareCIO, KeyboardTable) {
    FirmwareMachine m(Model::kXL, 0x10000);
    BootToCartridge(m);
    ASSERT_EQ(OpenDevice(m, 1, "K:", 4), 1);
    m.Poke(kSHFLOK, 0);
    for (int code = 0; code < 192; ++code) {
        const uint8 v = kKeyTable[code];
        if (v >= 0x80 && v <= 0x85)
            continue;
        m.Poke(kCH, (uint8)code);
        ASSERT_EQ(Cio(m, 1, {7, kDataBuffer, 0}), 1) << code;
        EXPECT_EQ(m.Peek(kResult), v) << std::hex << code;
        EXPECT_EQ(m.Peek(kCH), 0xFF);
    }
    struct Case {
        uint8 lock, code, expected;
    } cases[] = {{0x40, 0x3F, 'A'}, {0x80, 0x3F, 0x01}, {0xC0, 0x2E, 'W'}, {0x40, 0x1F, '1'}};
    for (const Case& c : cases) {
        m.Poke(kSHFLOK, c.lock);
        m.Poke(kCH, c.code);
        ASSERT_EQ(Cio(m, 1, {7, kDataBuffer, 0}), 1);
        EXPECT_EQ(m.Peek(kResult), c.expected) << std::hex << (int)c.code;
    }
    // The lock keys change state and deliver nothing; the inverse key flips characters.
    m.Poke(kSHFLOK, 0x40);
    StartCio(m, 1, {7, kDataBuffer, 0});
    for (uint8 key : {0x3C, 0x27, 0x3F})  // Caps (off), inverse, A
        TypeKey(m, key);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult), 0xE1);
    EXPECT_EQ(m.Peek(kSHFLOK), 0);
    EXPECT_EQ(m.Peek(kINVFLG), 0x80);
    m.Poke(kCH, 0x0C);  // Return is not inverted
    ASSERT_EQ(Cio(m, 1, {7, kDataBuffer, 0}), 1);
    EXPECT_EQ(m.Peek(kResult), 0x9B);
    StartCio(m, 1, {7, kDataBuffer, 0});
    for (uint8 key : {0xBC, 0x3F})  // Ctrl-Caps, A
        TypeKey(m, key);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kSHFLOK), 0x80);
    EXPECT_EQ(m.Peek(kResult), 0x81);
}

TEST(FirmwareCIO, ControlOneStopsOutput) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    Prepare(m);
    TypeKey(m, 0x9F);
    EXPECT_EQ(m.Peek(kSSFLAG), 0xFF);
    EXPECT_EQ(m.Peek(kCH), 0xFF);  // not a key for programs
    m.Load(kDataBuffer, {'O', 'K', 0x9B});
    StartCio(m, 0, {9, kDataBuffer, 3});
    EXPECT_FALSE(m.RunToPC(kCallDone, 10 * kFrame));
    TypeKey(m, 0x9F);
    ASSERT_TRUE(m.RunToPC(kCallDone, 10 * kFrame));
    EXPECT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(ScreenRow(m, 0), "OK");
}

TEST(FirmwareCIO, PrinterRecords) {
    ForEachModel([](FirmwareMachine& m, Model) {
        std::vector<std::array<uint8, 4>> writes;
        m.mOnCommand = [&](const std::array<uint8, 4>& f) -> SioReply {
            if (f[0] != 0x40)
                return {};
            if (f[1] == 'S') {
                SioReply r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
                FirmwareMachine::AppendData(r, {0, 0, 12, 0});
                return r;
            }
            writes.push_back(f);
            return {FirmwareMachine::Ack(), FirmwareMachine::Receive(41), FirmwareMachine::Ack(),
                    FirmwareMachine::Complete()};
        };
        EXPECT_EQ(OpenDevice(m, 1, "P:", 8), 1);
        EXPECT_EQ(m.Peek(0x1C), 12);  // PTIMOT from the status reply
        m.mDataIn.clear();
        EXPECT_EQ(PutText(m, 1, "HELLO\x9B"), 1);
        EXPECT_EQ(PutText(m, 1, std::string(45, '*')), 1);
        EXPECT_EQ(PutText(m, 1, "AB", 11), 1);
        EXPECT_EQ(Cio(m, 1, {12}), 1);
        ASSERT_EQ(writes.size(), 4u);
        for (const auto& f : writes)
            EXPECT_EQ(f, (std::array<uint8, 4>{0x40, 'W', 'N', 0}));
        const std::string records[] = {"HELLO\x9B" + std::string(34, ' '), std::string(40, '*'),
                                       "*****\x9B" + std::string(34, ' '), "AB\x9B" + std::string(37, ' ')};
        ASSERT_EQ(m.mDataIn.size(), 4 * 41u);
        for (int i = 0; i < 4; ++i) {
            const std::string got(m.mDataIn.begin() + 41 * i, m.mDataIn.begin() + 41 * i + 40);
            EXPECT_EQ(got, records[i]) << i;
            EXPECT_EQ(m.mDataIn[41 * i + 40], FirmwareMachine::Checksum(&m.mDataIn[41 * i], 40));
        }
        // No printer: the open reports the time-out.
        m.mOnCommand = [](const std::array<uint8, 4>&) { return SioReply{}; };
        EXPECT_EQ(OpenDevice(m, 2, "P:", 8), 138);
    });
}

// An unknown device name: the XL asks the bus with a type-4 poll and loads the handler that
// answers (the handler block of the poll test devices); the 400/800 reports it unknown.
TEST(FirmwareCIO, UnknownDevice) {
    static const uint8 kHandler[64] = {
        0x00, 0x2C, 0x00, 0x00, 0x26, 0x00, 0x26, 0x00, 0x24, 0x00, 0x26, 0x00, 0x26, 0x00, 0x28, 0x00,
        0x4C, 0x16, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x54, 0xA9, 0x00, 0xA0, 0x00,
        0x20, 0x86, 0xE4, 0x30, 0x02, 0x18, 0x60, 0x38, 0x60, 0xA9, 0x00, 0xA0, 0x01, 0x60, 0x06, 0x07,
        0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0D, 0x02, 0x01, 0x1B, 0x08, 0x02, 0x19, 0x00, 0x0B, 0x00};
    ForEachModel([](FirmwareMachine& m, Model model) {
        m.mOnCommand = [](const std::array<uint8, 4>& f) -> SioReply {
            SioReply r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
            if (f[0] == 0x4F && f[1] == 0x40 && f[2] == 'T') {
                FirmwareMachine::AppendData(r, {0x42, 0x00, 0xFE, 0x00});
                return r;
            }
            if (f[0] == 0xFE && f[1] == '&' && f[2] == 0) {
                std::vector<uint8> block(kHandler, kHandler + 64);
                block.resize(128);
                FirmwareMachine::AppendData(r, block);
                return r;
            }
            return {FirmwareMachine::Nak()};
        };
        m.mFrames.clear();
        const uint16 memlo = m.PeekWord(kMEMLO);
        if (model == Model::k800) {
            EXPECT_EQ(OpenDevice(m, 1, "T2:", 4), 130);
            EXPECT_TRUE(m.mFrames.empty());
            return;
        }
        EXPECT_EQ(OpenDevice(m, 1, "T2:", 4), 1);
        ASSERT_GE(m.mFrames.size(), 2u);
        EXPECT_EQ(m.mFrames[0], (std::array<uint8, 4>{0x4F, 0x40, 'T', 2}));
        EXPECT_EQ(m.Peek((uint16)(kHATABS + m.Peek(IOCB(1, kICHID)))), 'T');
        EXPECT_GT(m.PeekWord(kMEMLO), memlo);
        // Loaded once: the next open finds it at once.
        m.mFrames.clear();
        EXPECT_EQ(OpenDevice(m, 2, "T:", 4), 1);
        EXPECT_TRUE(m.mFrames.empty());
        // A name nobody answers for.
        EXPECT_EQ(OpenDevice(m, 3, "Q:", 4), 130);
    });
}

// A program of ours, assembled with ca65, goes through the commands on E:, S: and K:.
TEST(FirmwareCIO, ProgramTour) {
    const std::string dir = testing::TempDir() + "qvtour_" + std::to_string(getpid());
    const std::string obj = dir + "/ciotour.o", bin = dir + "/ciotour.bin";
    const std::string programs = QVTestSourceDir(__FILE__) + "/programs";
    const std::string cmd = "mkdir -p '" + dir + "' && '" + QV_CA65 + "' -o '" + obj + "' '" + programs +
                            "/ciotour.s' && '" + QV_LD65 + "' -C '" + programs + "/ciotour.cfg' -o '" + bin +
                            "' '" + obj + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::ifstream f(bin, std::ios::binary);
    const std::vector<uint8> program((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    ASSERT_GT(program.size(), 100u);
    ForEachModel([&](FirmwareMachine& m, Model) {
        m.Poke(kCRSINH, 1);
        m.Load(0x4000, program);
        m.Poke(kCH, 0x3F);  // A
        m.CPU().SetPC(0x4000);
        m.RunCycles(20 * kFrame);
        for (uint8 key : {0x39, 0x0D, 0x0C})  // H I Return
            TypeKey(m, key);
        uint16 done = 0x4000;
        while (m.Peek(done) != 0x4C || m.PeekWord((uint16)(done + 1)) != done)
            ++done;  // the JMP to itself
        ASSERT_TRUE(m.RunToPC(done, 20 * kFrame));
        const uint8 expected[] = {1, 1, 'A', 1, 1, 1, 1, 3, 1, 1, 1, 3, 1, 133, 1};
        for (size_t i = 0; i < sizeof expected; ++i)
            EXPECT_EQ(m.Peek((uint16)(0x600 + i)), expected[i]) << i;
        EXPECT_EQ(m.Peek(0x700), 'H');
        EXPECT_EQ(m.Peek(0x701), 'I');
        EXPECT_EQ(m.Peek(0x702), 0x9B);
        // The graphics screen: the plotted point; the text window: the lines, its cursor.
        const uint16 screen = m.PeekWord(0x58), window = m.PeekWord(0x294);
        EXPECT_EQ(m.Peek(0x57), 3);                            // DINDEX
        EXPECT_EQ(m.Peek((uint16)(screen + 5 * 10 + 1)), 0x2C);  // (5,5) in colour 2, (6,5) in 3
        EXPECT_EQ(m.Peek((uint16)(window + 2)), 0x34);          // 'T'
        EXPECT_EQ(m.Peek((uint16)(window + 40 + 2)), 0x28);     // 'H'
        EXPECT_EQ(m.Peek(0x290), 2);                           // TXTROW
        EXPECT_EQ(m.PeekWord(0x291), 2);                       // TXTCOL
        EXPECT_EQ(m.Peek(0x7B), 0);                            // SWPFLG
        EXPECT_EQ(m.Peek(0x2BF), 4);                           // BOTSCR
    });
}

// CIOINV closes every IOCB and leaves the handler table as it is, entries added since the start
// included.
TEST(FirmwareCIO, CioinvClosesTheIOCBsAndKeepsTheHandlerTable) {
    ForEachModel([](FirmwareMachine& m, Model) {
        m.Poke(kHATABS + 15, 'T');
        SetWord(m, kHATABS + 16, 0xE420);  // K:'s table
        ASSERT_EQ(OpenDevice(m, 1, "T:", 4), 1);
        ASSERT_EQ(OpenDevice(m, 2, "K:", 4), 1);
        std::vector<uint8> table;
        for (uint16 a = kHATABS; a < kHATABS + 33; ++a)
            table.push_back(m.Peek(a));
        const uint16 closedPut = m.PeekWord(IOCB(7, kICPTL));

        ASSERT_TRUE(CallSystem(m, 0xE46E));
        for (uint16 i = 0; i < 33; ++i)
            EXPECT_EQ(m.Peek((uint16)(kHATABS + i)), table[i]) << i;
        for (int iocb = 0; iocb < 8; ++iocb) {
            EXPECT_EQ(m.Peek(IOCB(iocb, kICHID)), 0xFF) << iocb;
            EXPECT_EQ(m.PeekWord(IOCB(iocb, kICPTL)), closedPut) << iocb;
        }
        EXPECT_EQ(PutText(m, 0, "A", 11), 133);
        // The entry still serves an open.
        EXPECT_EQ(OpenDevice(m, 1, "T:", 4), 1);
        EXPECT_EQ(m.Peek(IOCB(1, kICHID)), 15);
    });
}

// The DOS stand-in's disk image (tests/resources/programs/dosstandin.s) as a drive's sectors,
// and its counters.
constexpr uint16 kDosOpens = 0x0709, kDosMenuStatus = 0x070A, kDosMenuRuns = 0x070B;

TestDisk DosDisk() {
    TestDisk disk;
    const std::vector<uint8> atr = QVTestReadFile(QVTestBuildPath("tests/roms/dosstandin.atr"));
    EXPECT_EQ(atr.size(), 16 + disk.sectors.size());
    if (atr.size() != 16 + disk.sectors.size())
        return disk;
    EXPECT_EQ(atr[0] | atr[1] << 8, 0x0296);                            // signature
    EXPECT_EQ((atr[2] | atr[3] << 8 | atr[6] << 16) * 16, 720 * 128);  // size
    EXPECT_EQ(atr[4] | atr[5] << 8, 128);                               // sector size
    std::copy(atr.begin() + 16, atr.end(), disk.sectors.begin());
    return disk;
}

// The menu's loop without a cartridge: the JMP to itself in the boot sectors.
uint16 DosIdle(const TestDisk& disk) {
    for (uint16 i = 0; i + 2 < 256; ++i) {
        const uint16 at = (uint16)(0x0700 + i);
        if (disk.sectors[i] == 0x4C && (disk.sectors[i + 1] | disk.sectors[i + 2] << 8) == at)
            return at;
    }
    ADD_FAILURE() << "no idle loop";
    return 0;
}

// Runs whole frames until done() holds after one (at most `frames` of them).
bool RunFramesUntil(FirmwareMachine& m, const std::function<bool()>& done, int frames) {
    for (int f = 0; f < frames; ++f) {
        m.RunCycles(kFrame);
        if (done())
            return true;
    }
    return false;
}

// The HATABS entry named D: its handler table, 0 when there is none.
uint16 DiskHandler(const FirmwareMachine& m) {
    for (uint16 e = kHATABS; e < kHATABS + 33; e += 3) {
        if (m.Peek(e) == 'D')
            return m.PeekWord((uint16)(e + 1));
    }
    return 0;
}

// A DOS booted from disk enters its D: handler, and its menu calls CIOINV and then opens a file
// through that handler; a warm start builds the handler table again before the DOS's
// initialisation enters the handler anew.
TEST(FirmwareCIO, DosKeepsItsHandlerThroughCioinv) {
    for (Model model : {Model::k800, Model::kXL}) {
        SCOPED_TRACE(model == Model::kXL ? "XL" : "800");
        FirmwareMachine m(model, model == Model::kXL ? 0x10000 : 0xC000);
        TestDisk disk = DosDisk();
        disk.Attach(m);
        m.PowerOn();
        const uint16 idle = DosIdle(disk);
        ASSERT_TRUE(m.RunToPC(idle, 200 * kFrame));
        EXPECT_EQ(m.Peek(kDosMenuStatus), 1);
        EXPECT_EQ(m.Peek(kDosOpens), 1);
        EXPECT_EQ(m.Peek(kDosMenuRuns), 1);
        const uint16 handler = DiskHandler(m);
        EXPECT_GE(handler, 0x0700);
        EXPECT_LT(handler, m.PeekWord(kMEMLO));
        EXPECT_EQ(m.Peek(IOCB(0, kICHID)), 6);  // the menu's E:, the E entry of HATABS
        EXPECT_EQ(m.Peek(IOCB(1, kICHID)), 0xFF);

        m.Poke(kDosMenuStatus, 0);
        m.PressReset();
        ASSERT_TRUE(m.RunUntil([&] { return m.PC() == idle && m.Peek(kDosMenuStatus) != 0; }, 200 * kFrame));
        EXPECT_EQ(m.Peek(kWARMST), 0xFF);
        EXPECT_EQ(m.Peek(kDosMenuStatus), 1);
        EXPECT_EQ(m.Peek(kDosOpens), 2);
        EXPECT_EQ(m.Peek(kDosMenuRuns), 2);
        const uint8 table[] = {'P', 0x30, 0xE4, 'C', 0x40, 0xE4, 'E', 0x00, 0xE4, 'S', 0x10, 0xE4, 'K', 0x20, 0xE4,
                               'D', (uint8)handler, (uint8)(handler >> 8)};
        for (uint16 i = 0; i < sizeof table; ++i)
            EXPECT_EQ(m.Peek((uint16)(kHATABS + i)), table[i]) << i;
    }
}

// BASIC's DOS command goes to the DOS's menu, which returns to the cartridge; D: still opens
// from BASIC afterwards.
TEST(FirmwareCIO, DiskAccessFromBasicAfterItsDosCommand) {
    kqfastvector<uint8> image;
    ASSERT_TRUE(QVLoadKernelResource(125, image));
    const std::vector<uint8> basic(image.begin(), image.end());
    for (Model model : {Model::k800, Model::kXL}) {
        SCOPED_TRACE(model == Model::kXL ? "XL" : "800");
        FirmwareMachine m(model, model == Model::kXL ? 0x10000 : 0xC000);
        (model == Model::kXL ? m.mBasic : m.mLeftCart) = basic;
        TestDisk disk = DosDisk();
        disk.Attach(m);
        m.PowerOn();
        const auto rows = [&] {
            std::string s = "|";
            for (int r = 0; r < 24; ++r)
                s += ScreenRow(m, r) + "|";
            return s;
        };
        const auto ready = [&] { return rows().find("|READY|") != std::string::npos; };
        ASSERT_TRUE(RunFramesUntil(m, ready, 300)) << rows();
        EXPECT_EQ(m.Peek(kDosMenuRuns), 0);
        TypeText(m, "DOS\n");
        // The menu's E: clears the screen before its D: open; BASIC then shows READY again.
        ASSERT_TRUE(RunFramesUntil(m, [&] { return m.Peek(kDosMenuRuns) == 1 && m.Peek(kDosMenuStatus) != 0; }, 300));
        EXPECT_EQ(m.Peek(kDosMenuStatus), 1);
        ASSERT_TRUE(RunFramesUntil(m, ready, 300)) << rows();
        const std::string line = "OPEN #1,4,0,\"D:FILE\"";
        TypeText(m, line + "\n");
        const auto answer = [&] {
            const std::string s = rows();
            const size_t at = s.find("|" + line + "|");
            return at == std::string::npos ? std::string() : s.substr(at + line.size() + 2);
        };
        ASSERT_TRUE(RunFramesUntil(m, [&] { return answer().find("READY") != std::string::npos; }, 300)) << rows();
        EXPECT_EQ(m.Peek(kDosOpens), 2);
        EXPECT_EQ(answer().find("ERROR"), std::string::npos) << rows();
    }
}

}  // namespace firmware_cio_test
