// The console's memory searches on a whole machine: patterns placed in memory and found by "s",
// "sw", "sa" and "si" typed at the console, their argument errors, and the chip status commands
// over fake devices in the machine's device manager.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdsearch.h>

#include <core/device.h>
#include <core/devicemanager.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/drives/chips/via6522.h>
#include <machine/memorymanager.h>
#include <devices/port/portdevices.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace debuggercmdsearch_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Finds known byte patterns in a small area of memory through the console's search commands. SetUp
// stops the machine and lays the patterns at fixed addresses, so the expected text can name each
// match. Most tests pass command lines with their exact output to RunTranscript; one compares the
// output with a Python scan of the same bytes.
class DebuggerCmdSearch : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        // The machine is stopped first, so a running program cannot change memory between the
        // writes and the searches.
        Dbg().Break();
        // $3000-$30FF holds $EE except for the patterns; $3100 continues one of them.
        std::vector<uint8> fill(0x101, 0xEE);
        // Turns an address into an index, so it must lie in $3000-$3100. The buffer has $101 bytes
        // to hold the second byte of the pair at $30FF.
        const auto place = [&](uint32 at, std::initializer_list<uint8> bytes) {
            std::copy(bytes.begin(), bytes.end(), fill.begin() + (at - 0x3000));
        };
        place(0x3010, {0x42, 0x4F, 0x4F, 0x54});
        // BOOT in screen codes, $20 below the ATASCII at $3010: $42 becomes $22. "sa" and "si"
        // therefore find the same word in different places.
        place(0x3020, {0x22, 0x2F, 0x2F, 0x34});
        // The word $E45C twice, low byte first. A search for one word has two matches and a search
        // for two words in a row has one.
        place(0x3030, {0x5C, 0xE4, 0x5C, 0xE4});
        place(0x3040, {0x00, 0x04, 0xA5});
        place(0x3050, {0x4A, 0x61});
        place(0x30FF, {0x41, 0x42});
        Dbg().WriteMemoryCPU(0x3000, fill.data(), (uint32)fill.size());
        // Drops the text printed by the break, so it does not appear in the first command's
        // output.
        TakeOut();
    }
};

TEST_F(DebuggerCmdSearch, PatternsFoundInMemory) {
    // Gives "<vec" the value $5C and ">vec" the value $E4, the two bytes at $3030.
    Dbg().AddCustomSymbol(0xE45C, 1, "vec", 7, 0);
    // This is the text that @ts stands for in the searches below.
    Dbg().SetTempString("BOOT");
    // In the long pattern, sixteen $EE bytes match the fill at $3000-$300F and $42 is the first
    // byte of BOOT at $3010, so the match is at $3000. "L>30FF" gives the last address in place of
    // a length.
    const Line lines[] = {
        {"s 3000 L100 00 04 A5", "Match found at: 3040\n"},
        {"s 3000 L100 EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE 42",
         "Match found at: 3000\n"},
        {"sw 3000 L100 E45C", "Match found at: 3030\nMatch found at: 3032\n"},
        {"sw 3000 L100 E45C E45C", "Match found at: 3030\n"},
        {"s 3000 L100 <vec >vec", "Match found at: 3030\nMatch found at: 3032\n"},
        {"sa 3000 L100 \"BOOT\"", "Match found at: 3010\n"},
        {"sa 3000 L100 @ts", "Match found at: 3010\n"},
        {"si 3000 L100 \"BOOT\"", "Match found at: 3020\n"},
        {"si 3000 L100 \\\"\\na\"", "Match found at: 3050\n"},
        // A match may run past the range; a range shorter than the pattern is not searched.
        {"s 30FE L2 41 42", "Match found at: 30FF\n"},
        {"s 30FF L1 41 42", ""},
        {"s 3000 L>30FF 41 42", "Match found at: 30FF\n"},
        {"s 3010 L3 42 4F 4F 54", ""},
        {"s 3010 L0 42", ""},
        {"s 3000 L100 99", ""},
        // A quoted word is an expression too; text may stand before the length; an unclosed
        // quote runs to the end of the word.
        {"s 3000 L100 \"<vec\"", "Match found at: 3030\nMatch found at: 3032\n"},
        {"sa 3000 \"BOOT\" L100", "Match found at: 3010\n"},
        {"sa 3000 L100 \"BOO", "Match found at: 3010\n"},
    };
    RunTranscript(lines);
}

// Screen codes of every ATASCII quarter: bits 5-6 pick what they are XORed with, bit 7 passes.
TEST_F(DebuggerCmdSearch, ScreenCodesOfEachQuarter) {
    // $41 ^ $60 = $21, $20 ^ $20 = $00, $30 ^ $20 = $10 and $0A ^ $40 = $4A; $61 and up stay as
    // they are. The next four are the same quarters with bit 7 set, such as $C1 to $A1. The last
    // four spell "boot" in lower case, eight bytes on at $3068.
    const uint8 codes[] = {0x21, 0x00, 0x10, 0x4A, 0xC0, 0x80, 0xA1, 0xE1, 0x62, 0x6F, 0x6F, 0x74};
    Dbg().WriteMemoryCPU(0x3060, codes, (uint32)sizeof codes);
    Dbg().SetTempString("A 0\n\x80\xA0\xC1\xE1");
    RunTranscript({{"si 3000 L100 @ts", "Match found at: 3060\n"}, {"si 3000 L100 \"boot\"", "Match found at: 3068\n"}});
}

// Patterns placed by ca65 across $3000, $4000 and $5000, found by the commands where a Python
// scan of the same bytes finds them.
TEST_F(DebuggerCmdSearch, MatchesInACa65ImageAgreeWithAPythonScan) {
    if (!debuggertest::HaveTool("ca65"))
        GTEST_SKIP() << "ca65 (cc65) is not installed";
    // The .res counts put a pattern's first bytes just below a page boundary: $A9 at $2FFF, BOOT
    // at $3FFD with its T at $4000, and the screen codes at $4FFF. The image ends at $5004, which
    // makes $3005 bytes.
    const std::vector<uint8> image = debuggertest::Ca65Image(".byte $A9, $00, $8D, $00, $D4\n"
                                                             ".res $3000 - $2000 - 5 - 1\n"
                                                             ".byte $A9, $00, $A9, $00, $A9\n"
                                                             ".res $4000 - $3000 - 4 - 3\n"
                                                             ".byte \"BOOT\", \"BOOT\"\n"
                                                             ".res $5000 - $4000 - 4 - 2\n"
                                                             ".byte $22, $2F, $2F, $34, $5C, $E4\n");
    ASSERT_EQ(image.size(), 0x3005u);
    Dbg().WriteMemoryCPU(0x2000, image.data(), (uint32)image.size());
    Dbg().AddCustomSymbol(0xE45C, 1, "vec", 7, 0);
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_cmdsearch_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "p.bin", std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
    // Offset 0 in the file is address $2000. The scan moves on by one byte after a match, so
    // overlapping matches are all listed, and a match may run past the range.
    std::ofstream(dir / "scan.py") << "import sys\n"
                                      "data = open(sys.argv[1], 'rb').read()\n"
                                      "pat = bytes.fromhex(sys.argv[2]); first = int(sys.argv[3], 16); n = int(sys.argv[4], 16)\n"
                                      "for i in range(first - 0x2000, first - 0x2000 + n):\n"
                                      "    if data[i:i + len(pat)] == pat: print('Match found at: %04X' % (i + 0x2000))\n";
    // "s 2FFE L3 00 A9 00" has matches at $2FFE and $3000 that share the byte at $3000; the
    // command must report both.
    const struct {
        const char* line;
        const char* pattern;  // hex, for the Python scan
    } cases[] = {
        {"s 2000 L3005 A9 00", "a900"},
        {"sw 2000 L3005 00A9", "a900"},
        {"sa 2000 L3005 \"BOOT\"", "424f4f54"},
        {"si 2000 L3005 \"BOOT\"", "222f2f34"},
        {"s 2FFE L3 00 A9 00", "00a900"},
        {"s 2000 L3005 <vec >vec", "5ce4"},
    };
    for (const auto& c : cases) {
        unsigned first = 0, n = 0;
        // Start and length are taken from the command line itself, so the scan covers the same
        // range as the command.
        ASSERT_EQ(sscanf(strchr(c.line, ' ') + 1, "%x L%x", &first, &n), 2);
        char args[64];
        snprintf(args, sizeof args, " %s %X %X", c.pattern, first, n);
        int status = 0;
        const std::string theirs = debuggertest::RunCapture(
            std::string(QV_PYTHON3) + " " + (dir / "scan.py").string() + " " + (dir / "p.bin").string() + args, &status);
        ASSERT_EQ(status, 0);
        // Two empty results would agree as well, so the scan must have found something.
        EXPECT_FALSE(theirs.empty()) << c.line;
        EXPECT_EQ(RunLine(c.line), theirs) << c.line;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(DebuggerCmdSearch, ArgumentErrorsSearchNothing) {
    Dbg().AddCustomSymbol(0xE45C, 1, "vec", 7, 0);
    // Numbers are read as hexadecimal but reported in decimal: 100 is 256 and too big for a byte,
    // 10000 is 65536 and too big for a word, and vec is $E45C = 58460. Here @ts is empty because
    // this test sets no temporary string.
    const Line lines[] = {
        {"s", "Missing numeric argument.\n"},
        {"s 3000", "Length parameter required.\n"},
        {"s 3000 L100", "Missing numeric argument.\n"},
        {"s 3000 L100 100", "Numeric argument out of range: 256\n"},
        {"sw 3000 L100 10000", "Numeric argument out of range: 65536\n"},
        {"s 3000 L100 vec", "Numeric argument out of range: 58460\n"},
        {"s 3010 L>300F 42", "End address is prior to start address.\n"},
        {"sa 3000 L100", "Quoted string parameter required.\n"},
        {"sa 3000 L100 x \"BOOT\"", "Extraneous argument: x\n"},
        {"si 3000 L100 \"BOOT\" \"x\"", "Extraneous argument: \"x\"\n"},
        {"sa 3000 L100 \"\"", "Search pattern is empty.\n"},
        {"sa 3000 L100 @ts", "Search pattern is empty.\n"},
    };
    RunTranscript(lines);
    // Only the beginning is compared; what follows the colon is the expression parser's own text.
    // The valid 42 before the bad word does not start a search.
    EXPECT_EQ(RunLine("s 3000 L100 42 zz").rfind("Unable to parse expression 'zz': ", 0), 0u);
    // The start is the first word, whatever it is.
    EXPECT_EQ(RunLine("s L5 3000 41 42").rfind("Unable to parse expression 'L5': ", 0), 0u);
}

TEST_F(DebuggerCmdSearch, ABreakRequestStopsTheScan) {
    // With the request pending the scan prints nothing, although the pattern is at $3010. The same
    // line finds it once the request is withdrawn, so the silence came from the request.
    mHost.mbBreak = true;
    RunTranscript({{"s 3000 L100 42 4F", ""}});
    mHost.mbBreak = false;
    RunTranscript({{"s 3000 L100 42 4F", "Match found at: 3010\n"}});
}

// ---- chip status ----------------------------------------------------------------------------

using debuggertest::ChipDevice;

// The third field is the name that the status commands print above a chip's lines.
const QVDeviceDefinition kDrive1{"drive1", nullptr, L"Drive One", nullptr, 0};
const QVDeviceDefinition kDrive2{"drive2", nullptr, L"Drive Two", nullptr, 0};

// A chip that names itself in its status line.
struct FakeChip {
    std::string mName;
};

// SetUp and TearDown both go through this list, so every adapter that is installed is also taken
// out.
constexpr uint32 kChipIds[] = {kQVChipIID_VIA6522, kQVChipIID_RIOT6532, kQVChipIID_FDC, kQVChipIID_CTC};

class DebuggerCmdChips : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        for (uint32 id : kChipIds)
            QVDebuggerSetChipDumpAdapter(id, [](void* chip, QVConsoleOutput& out) {
                // The chip arrives as a void pointer and is cast back without a check, so a device
                // in these tests may hold nothing but FakeChip objects under these ids.
                out("%s status", static_cast<FakeChip*>(chip)->mName.c_str());
            });
    }
    void TearDown() override {
        // The devices leave the manager before the base class takes the machine down. The adapters
        // are then emptied, since they are set without naming a machine and a later test may
        // expect a real chip's own status.
        for (ChipDevice* d : mDevices)
            Sim().GetDeviceManager()->RemoveDevice(d);
        for (uint32 id : kChipIds)
            QVDebuggerSetChipDumpAdapter(id, {});
        CommandMachine::TearDown();
    }
    ChipDevice* Add(const QVDeviceDefinition& def) {
        ChipDevice* d = new ChipDevice(&def);
        // The test holds a reference while the device is handed over and then gives it up. From
        // there the manager keeps the device, and mDevices is just a list of what TearDown must
        // remove.
        d->AddRef();
        Sim().GetDeviceManager()->AddDevice(d, false);
        d->Release();
        mDevices.push_back(d);
        return d;
    }
    std::vector<ChipDevice*> mDevices;
};

TEST_F(DebuggerCmdChips, EveryAnsweringDeviceUnderItsName) {
    RunTranscript({{".via", ""}, {".riot", ""}, {".fdc", ""}, {".ctc", ""}});
    FakeChip via1{"via1"}, via2{"via2"}, riot{"riot"}, fdc{"fdc"}, ctc{"ctc"};
    ChipDevice* d1 = Add(kDrive1);
    ChipDevice* d2 = Add(kDrive2);
    // Both devices are attached but have no chips yet. A device that does not answer for the chip
    // gets no heading.
    RunTranscript({{".via", ""}});
    d1->mChips[kQVChipIID_VIA6522] = &via1;
    d2->mChips[kQVChipIID_VIA6522] = &via2;
    d1->mChips[kQVChipIID_RIOT6532] = &riot;
    d2->mChips[kQVChipIID_FDC] = &fdc;
    d2->mChips[kQVChipIID_CTC] = &ctc;
    // Devices appear in the order they were added, with an empty line between two of them and none
    // after the last.
    const Line lines[] = {
        {".via", "Drive One:\nvia1 status\n\nDrive Two:\nvia2 status\n"},
        {".riot", "Drive One:\nriot status\n"},
        {".fdc", "Drive Two:\nfdc status\n"},
        {".ctc", "Drive Two:\nctc status\n"},
        {".via x", "Extraneous argument: x\n"},
        {".ctc -q", "Extraneous argument: -q\n"},
    };
    RunTranscript(lines);
}

// A board that holds a real VIA: ".via" prints the chip's own status under the board's name.
TEST_F(CommandMachine, TheVIAOfAnAttachedBoardPrintsItsStatus) {
    // The factories must be bound and the devices registered before the manager can make a board
    // from the name "blackbox".
    QVBindPortDeviceFactories();
    QVRegisterDevices(*Sim().GetDeviceManager());
    IQVDevice* board = Sim().GetDeviceManager()->AddDevice("blackbox", QVPropertySet(), false);
    ASSERT_NE(board, nullptr);
    auto* via = static_cast<QVVIA6522Emulator*>(board->AsInterface(QVVIA6522Emulator::kTypeID));
    ASSERT_NE(via, nullptr);
    // Writing through the CPU's bus reaches the VIA through the board's address decoding and gives
    // it a value that can be recognised in the status as DDR=$0F.
    Sim().GetMemoryManager()->CPUWriteByte(0xD153, 0x0F);  // DDRA
    struct Lines final : QVConsoleOutput {
        std::string mText;
        void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
    } expected;
    // The expected text is taken from the same chip directly, so the test checks that the command
    // finds this chip and puts the board's name above it, without fixing the whole status layout.
    via->DumpStatus(expected);
    ASSERT_NE(expected.mText.find("DDR=$0F"), std::string::npos);
    RunTranscript({{".via", "BlackBox:\n" + expected.mText}});
    // The board goes first, then its factory is unbound, so the binding made for this test does
    // not stay for the ones after it.
    Sim().GetDeviceManager()->RemoveDevice(board);
    QVBindDeviceFactory("blackbox", nullptr);
}

}  // namespace debuggercmdsearch_test
