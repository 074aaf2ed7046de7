// The console's memory searches on a whole machine: patterns placed in memory and found by "s",
// "sw", "sa" and "si" typed at the console, their argument errors, and the chip status commands
// over fake devices in the machine's device manager.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdsearch.h>

#include <core/device.h>
#include <core/devicemanager.h>

#include <map>

namespace debuggercmdsearch_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdSearch : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        // $3000-$30FF holds $EE except for the patterns; $3100 continues one of them.
        std::vector<uint8> fill(0x101, 0xEE);
        const auto place = [&](uint32 at, std::initializer_list<uint8> bytes) {
            std::copy(bytes.begin(), bytes.end(), fill.begin() + (at - 0x3000));
        };
        place(0x3010, {0x42, 0x4F, 0x4F, 0x54});
        place(0x3020, {0x22, 0x2F, 0x2F, 0x34});
        place(0x3030, {0x5C, 0xE4, 0x5C, 0xE4});
        place(0x3040, {0x00, 0x04, 0xA5});
        place(0x3050, {0x4A, 0x61});
        place(0x30FF, {0x41, 0x42});
        Dbg().WriteMemoryCPU(0x3000, fill.data(), (uint32)fill.size());
        TakeOut();
    }
};

TEST_F(DebuggerCmdSearch, PatternsFoundInMemory) {
    Dbg().AddCustomSymbol(0xE45C, 1, "vec", 7, 0);
    Dbg().SetTempString("BOOT");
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
    };
    RunTranscript(lines);
}

TEST_F(DebuggerCmdSearch, ArgumentErrorsSearchNothing) {
    Dbg().AddCustomSymbol(0xE45C, 1, "vec", 7, 0);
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
    EXPECT_EQ(RunLine("s 3000 L100 42 zz").rfind("Unable to parse expression 'zz': ", 0), 0u);
}

TEST_F(DebuggerCmdSearch, ABreakRequestStopsTheScan) {
    mHost.mbBreak = true;
    RunTranscript({{"s 3000 L100 42 4F", ""}});
    mHost.mbBreak = false;
    RunTranscript({{"s 3000 L100 42 4F", "Match found at: 3010\n"}});
}

// ---- chip status ----------------------------------------------------------------------------

using debuggertest::ChipDevice;

const QVDeviceDefinition kDrive1{"drive1", nullptr, L"Drive One", nullptr, 0};
const QVDeviceDefinition kDrive2{"drive2", nullptr, L"Drive Two", nullptr, 0};

// A chip that names itself in its status line.
struct FakeChip {
    std::string mName;
};

constexpr uint32 kChipIds[] = {kQVChipIID_VIA6522, kQVChipIID_RIOT6532, kQVChipIID_FDC, kQVChipIID_CTC};

class DebuggerCmdChips : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        for (uint32 id : kChipIds)
            QVDebuggerSetChipDumpAdapter(id, [](void* chip, QVConsoleOutput& out) {
                out("%s status", static_cast<FakeChip*>(chip)->mName.c_str());
            });
    }
    void TearDown() override {
        for (ChipDevice* d : mDevices)
            Sim().GetDeviceManager()->RemoveDevice(d);
        for (uint32 id : kChipIds)
            QVDebuggerSetChipDumpAdapter(id, {});
        CommandMachine::TearDown();
    }
    ChipDevice* Add(const QVDeviceDefinition& def) {
        ChipDevice* d = new ChipDevice(&def);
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
    RunTranscript({{".via", ""}});
    d1->mChips[kQVChipIID_VIA6522] = &via1;
    d2->mChips[kQVChipIID_VIA6522] = &via2;
    d1->mChips[kQVChipIID_RIOT6532] = &riot;
    d2->mChips[kQVChipIID_FDC] = &fdc;
    d2->mChips[kQVChipIID_CTC] = &ctc;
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

}  // namespace debuggercmdsearch_test
