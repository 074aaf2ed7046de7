// .iocb and .map on a machine running the built-in OS, which opens the screen editor on block
// #0 at boot; the other blocks are set up by hand for the naming rules.
#include "debuggercmdtest.h"

#include <machine/memorymanager.h>

#include <cstdio>
#include <sstream>

namespace debuggercmdcio_test {

using debuggercmdtest::CommandMachine;

class DebuggerCmdCIO : public CommandMachine {
protected:
    void SetUp() override {
        Start(nullptr, {});
        ASSERT_TRUE(mpMachine->RunFrames(120));
        Dbg().Break();
        TakeOut();
    }

    void Poke(uint16 address, std::initializer_list<uint8> bytes) {
        const std::vector<uint8> v(bytes);
        Dbg().WriteGlobalMemory(address, v.data(), (uint32)v.size());
    }

    // The handler index of a device letter in the OS's device table.
    int HandlerIndex(char letter) {
        for (int i = 0; i < 36; i += 3) {
            if (mpMachine->Peek((uint16)(0x031A + i)) == (uint8)letter)
                return i;
        }
        return -1;
    }

    // A block's line as the command shows it, from its bytes in memory.
    std::string Columns(uint16 base) {
        uint8 b[16];
        for (int i = 0; i < 16; ++i)
            b[i] = mpMachine->Peek((uint16)(base + i));
        char buf[80];
        snprintf(buf, sizeof buf, "%02X %02X %02X%02X %02X%02X %02X%02X %02X %02X %02X %02X %02X %02X", b[2], b[3], b[5],
                 b[4], b[7], b[6], b[9], b[8], b[10], b[11], b[12], b[13], b[14], b[15]);
        return buf;
    }

};

TEST_F(DebuggerCmdCIO, BlocksAreNamedByTheirHandlerAndUnit) {
    const int d = HandlerIndex('P');
    const int e = HandlerIndex('E');
    ASSERT_GE(d, 0);
    ASSERT_GE(e, 0);
    // The OS opened the editor on #0 and called it through the zero-page block.
    ASSERT_EQ(mpMachine->Peek(0x0340), e);
    ASSERT_EQ(mpMachine->Peek(0x0020), e);

    // #1 on P1 (shown without its unit), #2 on P2, #3 and #4 waiting for a handler to load from
    // SIO device $50, #5 on an entry of the table past its last device (no letter), #6 closed
    // with fields left behind.
    Poke(0x0350, {(uint8)d, 1, 0x07, 0x01, 0x00, 0x05, 0x34, 0x12, 0x80, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    Poke(0x0360, {(uint8)d, 2, 0x0B, 0x88, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x08, 0x80, 0x11, 0x22, 0x33, 0x44});
    Poke(0x0370, {0x7F, 1, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0x0D, 0x00, 'R', 0x50, 0, 0});
    Poke(0x0380, {0x7F, 3, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0x0D, 0x00, 'R', 0x50, 0, 0});
    Poke(0x0390, {33, 1, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Poke(0x031A + 33, {0x9B});
    Poke(0x03A0, {0xFF, 1, 0x0C, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    const std::vector<std::string> lines = debuggertest::SplitLines(RunLine(".iocb"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "CIO IOCBs:");
    EXPECT_EQ(lines[1], " #  Dev      Cd St Bufr PutR BfLn X1 X2 X3 X4 X5 X6");
    // The zero-page block keeps the editor's last call.
    EXPECT_EQ(lines[2], "ZP  E:       " + Columns(0x0020));
    EXPECT_EQ(lines[3], " 0  E:       " + Columns(0x0340));
    EXPECT_EQ(lines[4], " 1  P:       07 01 0500 1234 0080 04 00 00 00 00 00");
    EXPECT_EQ(lines[5], " 2  P2:      0B 88 CDAB 01EF 4523 08 80 11 22 33 44");
    EXPECT_EQ(lines[6], " 3  $50~R:   03 00 0000 0000 0000 0D 00 52 50 00 00");
    EXPECT_EQ(lines[7], " 4  $50~R3:  03 00 0000 0000 0000 0D 00 52 50 00 00");
    EXPECT_EQ(lines[8], " 5           03 01 0000 0000 0000 00 00 00 00 00 00");
    EXPECT_EQ(lines[9], " 6           0C 01 0600 0000 0000 00 00 00 00 00 00");
    EXPECT_EQ(lines[10], " 7           " + Columns(0x03B0));

    RunTranscript({{".iocb 1", "Extraneous argument: 1\n"}});
}

TEST_F(DebuggerCmdCIO, MapListsTheMemoryLayers) {
    std::string dump;
    QVConsoleSetOutput([&](const char* s) { dump += s; });
    Sim().GetMemoryManager()->DumpStatus();
    QVConsoleSetOutput([this](const char* s) { mOut += s; });
    ASSERT_FALSE(dump.empty());
    RunTranscript({
        {".map", dump},
        {".map x", "Extraneous argument: x\n"},
    });
}

}  // namespace debuggercmdcio_test
