// The cassette handler and the cassette boot of the built-in operating systems against a tape
// played into POKEY's serial input at 600 baud while the motor runs.

#include "firmwaretest.h"

namespace firmware_cassette_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;

constexpr uint16 kCASINI = 0x02, kCASBUF = 0x3FD, kBPTR = 0x3D, kFEOF = 0x3F, kWMODE = 0x289;
constexpr uint32 kGap = 20000;  // cycles of leader before each record

// A record as it lies on tape: two sync bytes, the control byte, 128 data bytes, the checksum.
std::vector<uint8> Record(uint8 control, const std::vector<uint8>& data) {
    std::vector<uint8> r = {0x55, 0x55, control};
    r.insert(r.end(), data.begin(), data.end());
    r.resize(131, 0);
    r.push_back(FirmwareMachine::Checksum(r.data(), r.size()));
    return r;
}

std::vector<uint8> Pattern(size_t n, uint8 seed) {
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)(seed + i * 7);
    return v;
}

// Waits for the prompt's key wait and presses a key.
void AnswerPrompt(FirmwareMachine& m) {
    m.RunCycles(40 * kFrame);
    TypeKey(m, 0x21);
}
// START held at power-on: the boot records load, the code at load address + 6 accepts them,
// CASINI runs and sets DOSVEC, which gets control.
TEST(FirmwareCassette, BootWithStartHeld) {
    for (Model model : {Model::k800, Model::kXL}) {
        SCOPED_TRACE(model == Model::kXL ? "XL" : "800");
        FirmwareMachine m(model, 0xC000);
        m.mConsoleHeld = 1;
        // Header: flags, 2 records, load $3000, initialisation $3040. At $3006: CLC, RTS. At
        // $3040: DOSVEC := $3050, a mark at $0680, RTS. At $3050: JMP $3050.
        std::vector<uint8> first = {0x00, 0x02, 0x00, 0x30, 0x40, 0x30, 0x18, 0x60};
        first.resize(0x40, 0xEA);
        const std::vector<uint8> init = {0xA9, 0x50, 0x85, 0x0A, 0xA9, 0x30, 0x85, 0x0B, 0xA9, 0xAA,
                                         0x8D, 0x80, 0x06, 0x60};
        first.insert(first.end(), init.begin(), init.end());
        first.resize(0x50, 0xEA);
        first.insert(first.end(), {0x4C, 0x50, 0x30});
        const std::vector<uint8> second = Pattern(128, 3);
        m.mTape = {{kGap, Record(0xFC, first)}, {kGap, Record(0xFC, second)}};
        m.PowerOn();
        m.RunCycles(150 * kFrame);  // the prompt waits (the XL polls for handlers first)
        EXPECT_EQ(m.mTapeBlock, 0u);
        m.mConsoleHeld = 0;
        TypeKey(m, 0x21);
        ASSERT_TRUE(m.RunToPC(0x3050, 300 * kFrame));
        EXPECT_EQ(m.mTapeBlock, 2u);
        EXPECT_EQ(m.Peek(0x0680), 0xAA);
        EXPECT_EQ(m.PeekWord(kCASINI), 0x3040);
        EXPECT_EQ(m.Peek(kBOOTQ) & 2, 2);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(m.Peek((uint16)(0x3080 + i)), second[i]) << i;
        EXPECT_EQ(m.Peek((uint16)(0x3006)), 0x18);
        EXPECT_EQ(m.mPACTL & 0x08, 0x08);  // the motor stopped
    }
}

// Written records come back through the handler: full, partial and end-of-file records.
TEST(FirmwareCassette, WriteAndReadBack) {
    FirmwareMachine m(Model::k800, 0xC000);
    BootToCartridge(m);
    const std::vector<uint8> data = Pattern(300, 11);
    m.mDataIn.clear();
    StartCio(m, 1, {3, kNameBuffer, 0, 8, 0x80});  // short gaps
    m.Load(kNameBuffer, {'C', ':', 0x9B});
    AnswerPrompt(m);
    ASSERT_TRUE(m.RunToPC(kCallDone, 700 * kFrame));
    ASSERT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(m.Peek(kWMODE), 0x80);
    m.Load(kDataBuffer, data);
    EXPECT_EQ(Cio(m, 1, {11, kDataBuffer, (uint16)data.size()}, 600 * kFrame), 1);
    EXPECT_EQ(Cio(m, 1, {12}, 600 * kFrame), 1);
    // Records of 132 bytes: $55 $55, control, 128 bytes, checksum.
    ASSERT_EQ(m.mDataIn.size(), 4 * 132u);
    const uint8 controls[] = {0xFC, 0xFC, 0xFA, 0xFE};
    for (int r = 0; r < 4; ++r) {
        const uint8* rec = &m.mDataIn[132 * r];
        EXPECT_EQ(rec[0], 0x55);
        EXPECT_EQ(rec[1], 0x55);
        EXPECT_EQ(rec[2], controls[r]) << r;
        EXPECT_EQ(rec[131], FirmwareMachine::Checksum(rec, 131)) << r;
        if (r < 2) {
            EXPECT_TRUE(std::equal(data.begin() + 128 * r, data.begin() + 128 * (r + 1), rec + 3));
        }
    }
    EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), &m.mDataIn[132 * 2 + 3]));
    EXPECT_EQ(m.mDataIn[132 * 2 + 3 + 127], 44);  // the partial record's byte count
    EXPECT_EQ(m.mPACTL & 0x08, 0x08);

    // Played back: the same bytes, then end of file. The tape runs from the open on: the first
    // record comes after two seconds of leader.
    for (int r = 0; r < 4; ++r)
        m.mTape.push_back({r ? kGap : (uint32)(60 * kFrame), std::vector<uint8>(m.mDataIn.begin() + 132 * r, m.mDataIn.begin() + 132 * (r + 1))});
    m.Load(kNameBuffer, {'C', ':', 0x9B});
    StartCio(m, 2, {3, kNameBuffer, 0, 4, 0});
    AnswerPrompt(m);
    ASSERT_TRUE(m.RunToPC(kCallDone, 100 * kFrame));
    ASSERT_EQ(m.Peek(kResult + 2), 1);
    EXPECT_EQ(m.Peek(kBPTR), 0x80);
    EXPECT_EQ(Cio(m, 2, {7, 0x4000, 400}, 600 * kFrame), 136);

    EXPECT_EQ(m.PeekWord(0x348 + 32), data.size());
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(m.Peek((uint16)(0x4000 + i)), data[i]) << i;
    EXPECT_NE(m.Peek(kFEOF), 0);
    EXPECT_EQ(Cio(m, 2, {12}), 1);

    // A record with a bad checksum.
    std::vector<uint8> bad = Record(0xFC, data);
    bad.back() ^= 1;
    m.mTape = {{(uint32)(60 * kFrame), bad}};
    m.mTapeBlock = 0;
    StartCio(m, 2, {3, kNameBuffer, 0, 4, 0});
    AnswerPrompt(m);
    ASSERT_TRUE(m.RunToPC(kCallDone, 100 * kFrame));
    EXPECT_EQ(Cio(m, 2, {7, 0x4000, 10}, 600 * kFrame), 143);
}

}  // namespace firmware_cassette_test
