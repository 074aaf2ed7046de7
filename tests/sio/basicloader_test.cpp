// The BASIC program loader's CIO hook on the CPU with the built-in XL OS: a driver in RAM calls
// CIOV as BASIC would; what the loader does not answer reaches a lower-priority hook standing in
// for the OS's CIO, which records the call. The program is a tokenised file made by the Python
// tokeniser from the published token tables.
#include "resources/firmwaremachine.h"
#include "loaderfixtures.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/exception.h>
#include <media/blobimage.h>
#include <sio/basicloader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basicloader_test {

constexpr uint16 kICHID = 0x340, kICCOM = 0x342, kICBAL = 0x344, kICBLL = 0x348, kICAX1 = 0x34A;
constexpr uint16 kDriver = 0x3000, kDriverEnd = 0x3008, kName = 0x3100, kBuffer = 0x4000;
constexpr uint8 kOSAnswer = 0x42;

kqrefptr<IQVBlobImage> MakeBlob(const std::vector<uint8>& bytes) {
    IQVBlobImage* image = nullptr;
    QVCreateBlobImage(kQVImageType_BasicProgram, bytes.data(), (uint32)bytes.size(), &image);
    kqrefptr<IQVBlobImage> p(image);
    image->Release();
    return p;
}

struct BasicRig {
    BasicRig() : m(FirmwareMachine::Model::kXL, 0x10000) {
        m.PowerOn();
        // LDX #iocb / JSR CIOV / JMP * ; the end is a breakpoint.
        m.Load(kDriver, {0xA2, 0x00, 0x20, 0x56, 0xE4, 0xEA, 0xEA, 0xEA, 0x4C, 0x08, 0x30});
        mOSHook = m.Hooks().AddHook(kQVCPUHookMode_KernelROM, 0xE456, 0, [this](uint16) {
            mOSCalls.push_back({m.CPU().GetX(), m.Peek((uint16)(kICCOM + m.CPU().GetX()))});
            m.CPU().Ldy(kOSAnswer);
            return (uint8)0x60;
        });
        loader.Init(&m.CPU(), nullptr, nullptr);
    }
    ~BasicRig() { m.Hooks().RemoveHook(mOSHook); }

    void SetIOCB(uint8 x, uint8 command, uint16 buffer, uint16 length, uint8 aux1 = 0) {
        m.Poke((uint16)(kICCOM + x), command);
        m.Poke((uint16)(kICBAL + x), (uint8)buffer);
        m.Poke((uint16)(kICBAL + 1 + x), (uint8)(buffer >> 8));
        m.Poke((uint16)(kICBLL + x), (uint8)length);
        m.Poke((uint16)(kICBLL + 1 + x), (uint8)(length >> 8));
        m.Poke((uint16)(kICAX1 + x), aux1);
    }
    // Calls CIO on the IOCB at offset x; returns Y.
    uint8 Call(uint8 x) {
        m.Poke(kDriver + 1, x);
        m.CPU().SetPC(kDriver);
        EXPECT_TRUE(m.RunToPC(kDriverEnd, 100000));
        return m.CPU().GetY();
    }
    uint8 Call(uint8 x, uint8 command, uint16 buffer, uint16 length, uint8 aux1 = 0) {
        SetIOCB(x, command, buffer, length, aux1);
        return Call(x);
    }
    void Name(const char* s) {
        for (uint16 i = 0; s[i]; ++i)
            m.Poke((uint16)(kName + i), (uint8)s[i]);
        m.Poke((uint16)(kName + std::string(s).size()), 0x9B);
    }
    uint16 Length(uint8 x) const { return m.PeekWord((uint16)(kICBLL + x)); }
    std::vector<uint8> Read(uint16 address, size_t n) const {
        std::vector<uint8> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(m.Peek((uint16)(address + i)));
        return v;
    }

    struct OSCall {
        uint8 x, command;
        bool operator==(const OSCall&) const = default;
    };
    FirmwareMachine m;
    QVHLEBasicLoader loader;
    QVCPUHookNode* mOSHook = nullptr;
    std::vector<OSCall> mOSCalls;
};

const std::vector<uint8> kRunStar = {'R', 'U', 'N', ' ', '"', '*', '"', 0x9B};

TEST(BasicLoader, TypesRunAndServesTheProgramThroughTheStarDevice) {
    const std::vector<uint8> program = QVTestLoaderFixture("bas");
    ASSERT_GT(program.size(), 40u);
    BasicRig r;
    r.loader.LoadProgram(MakeBlob(program).get());
    EXPECT_TRUE(r.loader.IsLaunchPending());

    // Before BASIC asks for a line: other IOCBs, other commands and a high X reach the OS.
    EXPECT_EQ(r.Call(0x10, 5, kBuffer, 120), kOSAnswer);
    EXPECT_FALSE(r.loader.IsLaunchPending());
    EXPECT_EQ(r.Call(0x00, 11, kBuffer, 1), kOSAnswer);
    EXPECT_EQ(r.Call(0x81, 5, kBuffer, 120), kOSAnswer);
    r.Name("D:X");
    EXPECT_EQ(r.Call(0x10, 3, kName, 0, 4), kOSAnswer);  // another device's open

    // BASIC's first editor line: the command, then the OS again.
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 120), 1);
    EXPECT_EQ(r.Read(kBuffer, 8), kRunStar);
    EXPECT_EQ(r.Length(0), 8);
    EXPECT_EQ(r.m.Peek(0x30), 1);
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 120), kOSAnswer);

    // RUN "*" opens the device on IOCB 7: writing is refused, reading taken.
    r.Name("*");
    EXPECT_EQ(r.Call(0x70, 3, kName, 0, 8), 0x87);
    EXPECT_EQ(r.Call(0x70, 3, kName, 0, 12), 0x87);
    EXPECT_EQ(r.Call(0x70, 3, kName, 0, 4), 1);
    EXPECT_EQ(r.Call(0x70, 3, kName, 0, 4), 0x81);  // a second open on the program IOCB

    // The 14-byte header, then more than remains: $89 with the count delivered, then $88.
    EXPECT_EQ(r.Call(0x70, 7, kBuffer, 14), 1);
    EXPECT_EQ(r.Length(0x70), 14);
    EXPECT_EQ(r.Call(0x70, 7, kBuffer + 14, 0x1000), 0x89);
    EXPECT_EQ(r.Length(0x70), program.size() - 14);
    EXPECT_EQ(r.Read(kBuffer, program.size()), program);
    EXPECT_EQ(r.Call(0x70, 7, kBuffer, 10), 0x88);
    EXPECT_EQ(r.Call(0x70, 11, kBuffer, 10), 0x87);
    EXPECT_EQ(r.Call(0x70, 13, kBuffer, 0), 0x92);

    // Close: ICHID $FF and the hook gone, so even an open of "*" now goes to the OS.
    r.m.Poke(kICHID + 0x70, 0x12);
    EXPECT_EQ(r.Call(0x70, 12, 0, 0), 1);
    EXPECT_EQ(r.m.Peek(kICHID + 0x70), 0xFF);
    r.mOSCalls.clear();
    EXPECT_EQ(r.Call(0x70, 3, kName, 0, 4), kOSAnswer);
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 120), kOSAnswer);
    EXPECT_EQ(r.mOSCalls.size(), 2u);
}

TEST(BasicLoader, ShortLineBufferAndShortProgram) {
    BasicRig r;
    r.loader.LoadProgram(MakeBlob(std::vector<uint8>(12, 0x11)).get());
    for (uint16 i = 0; i < 8; ++i)
        r.m.Poke((uint16)(kBuffer + i), 0xEE);
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 5), 0x89);
    EXPECT_EQ(r.Read(kBuffer, 8), (std::vector<uint8>{'R', 'U', 'N', ' ', '"', 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(r.Length(0), 5);
    EXPECT_EQ(r.m.Peek(0x30), 0x89);
    EXPECT_NE(r.m.CPU().GetP() & 0x80, 0);  // as LDY leaves it

    try {
        r.loader.LoadProgram(MakeBlob(std::vector<uint8>(11, 0)).get());
        FAIL() << "an 11-byte program was taken";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Invalid BASIC program: must be at least 12 bytes.");
    }
}

// HATABS as the OS leaves it, with the cassette entry given a handler table of the test's own.
struct TapeCase {
    bool mPressKey;
    bool mWithCassette;
};

class BasicLoaderTape : public ::testing::TestWithParam<TapeCase> {};

TEST_P(BasicLoaderTape, TypesRunCAndPatchesTheCassetteEntry) {
    const TapeCase c = GetParam();
    BasicRig r;
    for (uint16 a = 0x031A; a < 0x033E; ++a)
        r.m.Poke(a, 0);
    const uint16 table = 0x5000;
    const uint16 entry = 0x031A + 3 * 4;
    r.m.Poke(0x031A, 'E');
    r.m.Poke(0x031B, 0x00);
    r.m.Poke(0x031C, 0x51);
    if (c.mWithCassette) {
        r.m.Poke(entry, 'C');
        r.m.Poke(entry + 1, (uint8)table);
        r.m.Poke(entry + 2, (uint8)(table >> 8));
    }
    for (uint16 i = 0; i < 12; ++i)
        r.m.Poke((uint16)(table + i), (uint8)(0x20 + i));  // open vector $2120: routine at $2121
    for (uint16 i = 0; i < 29; ++i)
        r.m.Poke((uint16)(0x0400 + i), 0xEE);
    r.m.Poke(0x02FC, 0xFF);

    r.loader.LoadTape(c.mPressKey);
    EXPECT_FALSE(r.loader.IsLaunchPending());
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 120), 1);
    EXPECT_EQ(r.Read(kBuffer, 8), (std::vector<uint8>{'R', 'U', 'N', ' ', '"', 'C', '"', 0x9B}));
    EXPECT_EQ(r.m.Peek(0x02FC), c.mPressKey ? 0x21 : 0xFF);

    std::vector<uint8> expected(29, 0xEE);
    if (c.mWithCassette) {
        expected = {0x0B, 0x04, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B,
                    0xA9, 0x80, 0x85, 0x2B, 0xA9, 0x00, 0x8D, 0x27, 0x03, 0xA9, 0x50, 0x8D, 0x28, 0x03,
                    0x4C, 0x21, 0x21};
        EXPECT_EQ(r.m.Peek(entry + 1), 0x00);
        EXPECT_EQ(r.m.Peek(entry + 2), 0x04);
    }
    EXPECT_EQ(r.Read(0x0400, 29), expected);

    // The hook is gone: the next line comes from the OS.
    EXPECT_EQ(r.Call(0x00, 5, kBuffer, 120), kOSAnswer);
}

INSTANTIATE_TEST_SUITE_P(Cases, BasicLoaderTape,
                         ::testing::Values(TapeCase{true, true}, TapeCase{false, true}, TapeCase{true, false}));

}  // namespace basicloader_test
