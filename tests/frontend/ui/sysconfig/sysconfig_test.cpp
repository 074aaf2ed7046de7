/*
 * Checks the system configuration code at three levels: the tables behind the lists, the functions
 * that act on a choice, and the rendered window. The action tests run against a recording host
 * that logs calls as text, so comparing one string proves which calls were made, with what values
 * and in what order. Choices that bypass the host land in process-wide state instead: the option
 * record, the front end's settings and the UI shell's values. Tests that change such state put it
 * back by fixture or by hand, or compare counters before and after. The window tests draw real
 * frames in a headless UI and use what the page asked of the host as evidence of what it drew.
 */
#include "../uitestsupport.h"
#include "sysconfigfakehost.h"

#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>

#include <base/text.h>
#include <frontend/ui/uideferred.h>
#include <machine/settingsfrontend.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <set>

namespace sysconfig_test {

using RecordingHost = QVTestSysConfigHost;

// Position in list order -> stored value, and stored value -> position shown.
TEST(SysConfigLists, EveryListMapsBothWays) {
    // The two directions are held apart because they are not mirror images: a list position has
    // one stored value, but a stored value without an entry must still show at some position.
    // mShown holds such values along with a few listed ones.
    struct Case {
        QVSysConfigListId mList;
        std::vector<sint32> mValuesInListOrder;
        std::vector<std::pair<sint32, int>> mShown;  // stored value -> position (fallbacks)
    };
    // List order differs from value order: Hardware position 2 stores 4, while stored 2 sits at
    // position 6. A value with no entry shows at position 0 in these rows, as Video 7 does, except
    // in Defect, where 3 and 200 show at position 1.
    const Case cases[] = {
        {QVSysConfigListId::Hardware, {0, 1, 4, 5, 6, 3, 2}, {{0, 0}, {1, 1}, {2, 6}, {3, 5}, {4, 2}, {5, 3}, {6, 4}}},
        {QVSysConfigListId::Video, {0, 1, 2, 4, 3}, {{3, 4}, {4, 3}, {7, 0}}},
        {QVSysConfigListId::Defect, {0, 1, 2}, {{2, 2}, {3, 1}, {200, 1}}},
        {QVSysConfigListId::Memory,
         {8, 7, 9, 10, 11, 0, 1, 2, 3, 14, 4, 5, 12, 13, 6},
         {{kQVMemoryMode_320K_Compy, 12}, {kQVMemoryMode_576K_Compy, 13}, {kQVMemoryMode_320K, 10}, {99, 0}}},
        {QVSysConfigListId::Clear, {0, 1, 2, 3, 4}, {{5, 0}}},
        {QVSysConfigListId::Axlon, {0, 2, 3, 4, 5, 6, 7, 8}, {{1, 0}, {9, 0}, {8, 7}}},
        {QVSysConfigListId::HighMem, {-1, 0, 1, 3, 15, 63, 255}, {{2, 0}, {255, 6}}},
        {QVSysConfigListId::Speed, {0, 1, 3, 7}, {{2, 0}, {7, 3}}},
        {QVSysConfigListId::FrameRate, {0, 1, 2}, {{3, 0}}},
        {QVSysConfigListId::LoadMode, {0, 1, 2, 3}, {{4, 0}}},
        {QVSysConfigListId::PowerOn, {-1, 0, 10, 20, 30}, {{15, 0}, {30, 4}}},
        {QVSysConfigListId::Artifact, {0, 1, 2, 3, 4, 5, 6}, {{7, 0}, {9, 0}}},
        {QVSysConfigListId::Monitor, {0, 1, 2, 3, 4, 5}, {{6, 0}}},
        {QVSysConfigListId::PALPhase, {0, 1}, {{2, 0}}},
        {QVSysConfigListId::EnhancedText, {0, 1, 2}, {{3, 0}}},
        {QVSysConfigListId::WriteMode, {0, 1, 5, 7}, {{3, 0}, {7, 3}}},
        {QVSysConfigListId::TurboMode, {0, 1, 2, 3, 4, 5, 6, 7}, {{8, 0}}},
        {QVSysConfigListId::TurboDecoder, {0, 1, 2, 3, 4}, {{5, 0}}},
        {QVSysConfigListId::DirectSense, {0, 1, 2, 3}, {{4, 0}}},
    };
    for (const Case& c : cases) {
        const QVSysConfigList& list = QVSysConfigGetList(c.mList);
        // Stops the test on a size mismatch, since the loop below runs to the list's own count and
        // would index past the end of the expected values.
        ASSERT_EQ(list.mCount, (int)c.mValuesInListOrder.size()) << (int)c.mList;
        for (int i = 0; i < list.mCount; ++i) {
            EXPECT_EQ(list.mpValues[i], c.mValuesInListOrder[i]) << (int)c.mList << " " << i;
            // The round trip also demands distinct values within a list: if two entries stored the
            // same number, PositionOf could give back just one of their positions.
            EXPECT_EQ(list.PositionOf(list.mpValues[i]), i);
        }
        for (auto [value, pos] : c.mShown)
            EXPECT_EQ(list.PositionOf(value), pos) << (int)c.mList << " value " << value;
    }
    // Labels sit in an array beside the values, so the checks above would not notice a label out
    // of step. Position 10 stores 4, while positions 12 and 13 store 12 and 13; the names must
    // follow that order.
    const QVSysConfigList& memory = QVSysConfigGetList(QVSysConfigListId::Memory);
    EXPECT_STREQ(memory.mpLabels[10], "320K");
    EXPECT_STREQ(memory.mpLabels[12], "320K (Compy Shop)");
    EXPECT_STREQ(memory.mpLabels[13], "576K (Compy Shop)");
    EXPECT_STREQ(QVSysConfigGetList(QVSysConfigListId::Hardware).mpLabels[6], "Atari 5200");
}

TEST(SysConfigLists, CPUHighlight) {
    // The highlighted row depends on the CPU mode and the second number together. The 65C816 has
    // several rows, so 1 gives row 2, 6 gives row 5 and 23 gives row 9.
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k6502, 1), 0);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k6502, 4), 0);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C02, 1), 1);
    // A pair without a row of its own, here the 65C02 with 2 and further down the 65C816 with 3,
    // falls back to row 0, which is also the row of the 6502.
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C02, 2), 0);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C816, 1), 2);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C816, 6), 5);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C816, 23), 9);
    EXPECT_EQ(QVSysConfigCPURowOf(QVCPUMode::k65C816, 3), 0);
}

// (control, choice) on a fixed machine -> the calls made, resets included.
TEST(SysConfigActions, ChoicesMakeTheseCalls) {
    // mSetup writes the host's fields directly and so leaves nothing in the log; mAct makes the
    // one choice under test. mExpected lists the calls in order, separated by spaces, and an empty
    // string means that no call may be made.
    struct Case {
        const char* mName;
        std::function<void(RecordingHost&)> mSetup;
        std::function<void(RecordingHost&)> mAct;
        const char* mExpected;
    };
    // Captures by value because the returned function runs later, in the loop below, when the id
    // and position passed here are gone. The number is a list position and not a stored value, so
    // Memory position 0 is logged as memswitch(8).
    auto choose = [](QVSysConfigListId id, int pos) { return [=](RecordingHost& h) { QVSysConfigChoose(h, id, pos); }; };
    auto none = [](RecordingHost&) {};
    // Some resets depend on the mask in mResetFlags: a video change adds coldreset with bit 2 set
    // (mask 4), and a BASIC change with bit 1 set (mask 3 has it). Others, such as those for axlon
    // and highbanks, come without a mask being set. Choosing the OS already in use makes no call,
    // while choosing the same BASIC again still sends it and resets.
    const Case cases[] = {
        {"hardware 5200", none, choose(QVSysConfigListId::Hardware, 6), "hwswitch(2,0)"},
        {"hardware 1200XL", none, choose(QVSysConfigListId::Hardware, 2), "hwswitch(4,0)"},
        {"video PAL60, bit 2 clear", none, choose(QVSysConfigListId::Video, 4), "video(3) speedtiming"},
        {"video NTSC50, bit 2 set", [](RecordingHost& h) { h.mResetFlags = 4; }, choose(QVSysConfigListId::Video, 3),
         "video(4) speedtiming coldreset"},
        {"toggle from SECAM", [](RecordingHost& h) { h.mVideo = kQVVideoStandard_SECAM; },
         QVSysConfigToggleNTSCPAL, "video(0) speedtiming"},
        {"toggle from NTSC", none, QVSysConfigToggleNTSCPAL, "video(1) speedtiming"},
        {"defect type 2", none, choose(QVSysConfigListId::Defect, 2), "defect(2)"},
        {"memory 320K Compy", none, choose(QVSysConfigListId::Memory, 12), "memswitch(12)"},
        {"memory 8K", none, choose(QVSysConfigListId::Memory, 0), "memswitch(8)"},
        {"clear random", none, choose(QVSysConfigListId::Clear, 1), "clear(1)"},
        {"axlon 256K", none, choose(QVSysConfigListId::Axlon, 3), "axlon(4) coldreset"},
        {"high banks 960K", none, choose(QVSysConfigListId::HighMem, 4), "highbanks(15) coldreset"},
        {"cpu 65C816 3.58 from 1.79", [](RecordingHost& h) { h.mCPU = QVCPUMode::k65C816; },
         [](RecordingHost& h) { QVSysConfigChooseCPU(h, 3); }, "cpu(2,2)"},
        {"cpu 65C02 from 65C816", [](RecordingHost& h) { h.mCPU = QVCPUMode::k65C816; },
         [](RecordingHost& h) { QVSysConfigChooseCPU(h, 1); }, "cpu(1,1) coldreset"},
        {"cpu 65C02 while a board overrides", [](RecordingHost& h) { h.mbCPUOverridden = true; },
         [](RecordingHost& h) { QVSysConfigChooseCPU(h, 1); }, "cpu(1,1)"},
        {"U1MB on", none, [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::Ultimate1MB, true); },
         "u1mb=1 coldreset"},
        {"floating I/O off", none,
         [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::FloatingIoBus, false); }, "floatingio=0 coldreset"},
        {"MapRAM", none, [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::MapRAM, true); }, "mapram=1"},
        {"BASIC, bit 1 clear", none,
         [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::BASICEnabled, true); }, "basic=1"},
        {"BASIC, bit 1 set", [](RecordingHost& h) { h.mResetFlags = 3; },
         [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::BASICEnabled, true); }, "basic=1 coldreset"},
        {"same BASIC again", [](RecordingHost& h) { h.mBasic = 7; },
         [](RecordingHost& h) { QVSysConfigChooseBasic(h, {7, "B", kQVFirmwareType_Basic}); }, "basic(7) coldreset"},
        {"same OS again", [](RecordingHost& h) { h.mKernel = 5; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {5, "X", kQVFirmwareType_KernelXL}); }, ""},
        {"XL OS on an 800 with 48K",
         [](RecordingHost& h) {
             // An OS that does not suit the machine switches the hardware first, then the memory
             // if its size does not suit the new machine, then sets the kernel, with one cold
             // reset at the end. The second hwswitch argument is 1 on this path and 0 when the
             // hardware list itself is used.
             h.mHardware = kQVHardwareMode_800;
             h.mMemory = kQVMemoryMode_48K;
         },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {5, "X", kQVFirmwareType_KernelXL}); },
         "hwswitch(1,1) memory(2) kernel(5) coldreset"},
        {"XL OS on a 130XE", [](RecordingHost& h) { h.mHardware = kQVHardwareMode_130XE; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {5, "X", kQVFirmwareType_KernelXL}); }, "kernel(5) coldreset"},
        {"5200 OS on an 800", [](RecordingHost& h) { h.mHardware = kQVHardwareMode_800; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {6, "F", kQVFirmwareType_Kernel5200}); },
         "hwswitch(2,1) kernel(6) coldreset"},
        {"OS-B on the 5200", [](RecordingHost& h) { h.mHardware = kQVHardwareMode_5200; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {3, "B", kQVFirmwareType_Kernel800_OSB}); },
         "hwswitch(0,1) kernel(3) coldreset"},
        {"XEGS OS on an 800", [](RecordingHost& h) { h.mHardware = kQVHardwareMode_800; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {4, "E", kQVFirmwareType_KernelXEGS}); },
         "hwswitch(3,1) kernel(4) coldreset"},
        {"1200XL OS on an 800 with 52K",
         [](RecordingHost& h) {
             // The same path with another target: the 1200XL OS selects hardware 4, and 52K is
             // replaced by memory value 2 just as 48K was. The case "XL OS keeps 128K" shows that
             // a size that suits the machine is left alone.
             h.mHardware = kQVHardwareMode_800;
             h.mMemory = kQVMemoryMode_52K;
         },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {8, "T", kQVFirmwareType_Kernel1200XL}); },
         "hwswitch(4,1) memory(2) kernel(8) coldreset"},
        {"XL OS keeps 128K", [](RecordingHost& h) { h.mMemory = kQVMemoryMode_128K; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {5, "X", kQVFirmwareType_KernelXL}); }, "kernel(5) coldreset"},
        {"load mode deferred", none, choose(QVSysConfigListId::LoadMode, 2), "loadmode(2)"},
        {"power-on 2 sec", none, choose(QVSysConfigListId::PowerOn, 3), "poweron(20)"},
        {"software SIO patch", none, [](RecordingHost& h) { QVSysConfigSetSIOAccelMode(h, 0); },
         "sio=1 siopbi=0"},
        {"PBI SIO patch", none, [](RecordingHost& h) { QVSysConfigSetSIOAccelMode(h, 1); }, "sio=0 siopbi=1"},
        {"both SIO patches", none, [](RecordingHost& h) { QVSysConfigSetSIOAccelMode(h, 2); }, "sio=1 siopbi=1"},
        {"artifacting auto high", [](RecordingHost& h) { h.mArtifact = 9; }, choose(QVSysConfigListId::Artifact, 6),
         "artifact(6)"},
        {"monitor amber", none, choose(QVSysConfigListId::Monitor, 3), "monitor(3)"},
        {"PAL phase 1", none, choose(QVSysConfigListId::PALPhase, 1), "palphase(1)"},
        {"stereo", none, [](RecordingHost& h) { QVSysConfigSetFlag(h, QVSysConfigFlag::DualPokeys, true); },
         "stereo=1"},
        {"back to automatic", [](RecordingHost& h) { h.mKernel = 5; },
         [](RecordingHost& h) { QVSysConfigChooseKernel(h, {0, "[Autoselect]", kQVFirmwareType_None}); },
         "kernel(0) coldreset"},
    };
    // A new host for each case keeps flags and logged calls from leaking into the next one. The
    // case name is printed on failure because the expected string alone can match several cases.
    for (const Case& c : cases) {
        RecordingHost host;
        c.mSetup(host);
        c.mAct(host);
        EXPECT_EQ(host.Take(), c.mExpected) << c.mName;
    }
}

TEST(SysConfigRuntime, SIOAcceleratorShownFromBothPatches) {
    // Two flags fold into three shown modes: 0 for the SIO patch alone, 1 for the PBI patch alone,
    // 2 for both. With neither set, 0 is shown as well, so the mode cannot be turned back into the
    // flags. Choosing mode 0 does write sio=1, as the action table above expects.
    const struct {
        bool mbSIO, mbPBI;
        int mShown;
    } cases[] = {{true, false, 0}, {false, false, 0}, {false, true, 1}, {true, true, 2}};
    for (const auto& c : cases) {
        RecordingHost host;
        host.mFlags[(int)QVSysConfigFlag::SIOPatch] = c.mbSIO;
        host.mFlags[(int)QVSysConfigFlag::SIOPBIPatch] = c.mbPBI;
        EXPECT_EQ(QVSysConfigSIOAccelMode(host), c.mShown) << c.mbSIO << c.mbPBI;
    }
    // Clearing the SIO patch while "Both" shows leaves "PBI patch" selected.
    RecordingHost host;
    // Relies on the host storing the flags it is sent: mode 2 leaves both set, clearing one leaves
    // the pair (false, true), and that reads back as 1.
    QVSysConfigSetSIOAccelMode(host, 2);
    QVSysConfigSetFlag(host, QVSysConfigFlag::SIOPatch, false);
    EXPECT_EQ(QVSysConfigSIOAccelMode(host), 1);
}

TEST(SysConfigRuntime, SpeedListWritesTheShellsModifier) {
    // The speed modifier and frame rate mode belong to the shell and outlive the test, so they are
    // reset at both ends.
    QVUIResetStateForTests();
    RecordingHost host;
    // The list stores 0, 1, 3 and 7. A modifier of 2.0 matches no entry and therefore shows at
    // position 0.
    QVUISetSpeedModifier(2.0f);
    EXPECT_EQ(QVSysConfigGetList(QVSysConfigListId::Speed).PositionOf(QVSysConfigCurrentValue(host, QVSysConfigListId::Speed)), 0);
    QVUISetSpeedModifier(0.5f);
    // A fractional modifier reads as -1, which no entry holds. Cutting 0.5 down to 0 would instead
    // match the stored value of the first entry.
    EXPECT_EQ(QVSysConfigCurrentValue(host, QVSysConfigListId::Speed), -1);
    // Position 3 stores 7, and the shell receives exactly that number as its modifier.
    QVSysConfigChoose(host, QVSysConfigListId::Speed, 3);
    EXPECT_EQ(QVUIGetSpeedModifier(), 7.0f);
    QVSysConfigChoose(host, QVSysConfigListId::FrameRate, 2);
    EXPECT_EQ(QVUIGetFrameRateMode(), 2);
    // The empty log proves that both choices went to the shell and not through the host.
    EXPECT_EQ(host.Take(), "");
    QVUIResetStateForTests();
}

TEST(SysConfigRuntime, UnloadMaskAndSeed) {
    // Setting or clearing touches just the given bit: 7 without 1 is 6, 2 with 4 is 6, and
    // clearing bit value 2 in 5, where it is not set, leaves 5.
    EXPECT_EQ(QVSysConfigUnloadMask(7, 1, false), 6u);
    EXPECT_EQ(QVSysConfigUnloadMask(2, 4, true), 6u);
    EXPECT_EQ(QVSysConfigUnloadMask(5, 2, false), 5u);
    // The whole text must be a decimal number that fits 32 bits; 4294967295 is the largest.
    // Anything else gives 0, the same as "0": "12x" does not yield 12, and "-3" does not wrap
    // round to a large number.
    const std::pair<const char*, uint32> seeds[] = {
        {"", 0}, {"0", 0}, {"42", 42}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"12x", 0}, {"-3", 0},
    };
    for (auto [text, seed] : seeds)
        EXPECT_EQ(QVSysConfigParseSeed(text), seed) << text;
}

TEST(SysConfigOutputs, OnlyInterlaceAndScanlinesReLayOutTheDisplay) {
    // Walks the flags by number up to Count, so a flag added to the enum is covered without a
    // change here and is expected to cause no new layout unless it is named below.
    for (int f = 0; f < (int)QVSysConfigFlag::Count; ++f) {
        RecordingHost host;
        // The resize counter lives in the global settings and keeps growing, so the difference
        // across one call is what counts.
        const uint32 before = QVGetFrontEndSettings().mDisplayResizes;
        QVSysConfigSetFlag(host, (QVSysConfigFlag)f, true);
        const bool relayout = f == (int)QVSysConfigFlag::Interlace || f == (int)QVSysConfigFlag::Scanlines;
        EXPECT_EQ(QVGetFrontEndSettings().mDisplayResizes - before, relayout ? 1u : 0u) << f;
    }
    // The text mode is read back from the shell, not from the host. Choosing position 0 last also
    // leaves the shell in mode 0 for the tests that follow.
    RecordingHost host;
    QVSysConfigChoose(host, QVSysConfigListId::EnhancedText, 2);
    EXPECT_EQ(QVUIGetEnhancedTextMode(), 2);
    QVSysConfigChoose(host, QVSysConfigListId::EnhancedText, 0);
    EXPECT_EQ(QVUIGetEnhancedTextMode(), 0);
}

std::string OverviewText(RecordingHost& host) {
    // Ends each line of a row with a semicolon so that line boundaries stay visible: two mounted
    // images give two entries, while two devices joined by a comma are one line.
    std::string text;
    for (const QVSysConfigOverviewRow& row : QVSysConfigBuildOverview(host)) {
        text += std::string(row.mpLabel) + ":";
        for (const std::string& line : row.mLines)
            text += " " + line + ";";
        text += "\n";
    }
    return text;
}

TEST(SysConfigOverview, RowsAndClipboard) {
    // First state: no firmware entries, devices or media. The rows for devices and images still
    // appear and say None, while Debugging and Issues are left out.
    RecordingHost host;
    host.mHardware = kQVHardwareMode_130XE;
    host.mVideo = kQVVideoStandard_PAL;
    host.mMemory = kQVMemoryMode_128K;
    EXPECT_EQ(OverviewText(host),
              "Base system: PAL 130XE (128K);\n"
              "OS firmware: Internal [1234ABCD];\n"
              "Additional devices: None;\n"
              "Mounted images: None;\n");
    // The clipboard text leaves out devices and images, and here the firmware row too. That row is
    // copied in the next state, where the kernel in use is an entry of the firmware list.
    EXPECT_EQ(QVSysConfigOverviewClipboardText(host), "Base system: PAL 130XE (128K)\n");

    // The kernel id is matched against the firmware list to find the name; with the list empty,
    // the row above said Internal.
    host.mFirmware = {QVTestSysConfigFirmware(0x10000, L"My XL OS", kQVFirmwareType_KernelXL)};
    host.mActualKernel = 0x10000;
    host.mDevices = {"Host device (H:)", "850 Interface Module"};
    // Paths are cut to the file name, the first field picks Disk or Cartridge, and a missing
    // checksum drops the brackets. The checksum prints as eight hex digits, so 7 becomes 00000007.
    host.mMedia = {{false, "/games/a.atr", 0xDEADBEEF}, {false, "b.xfd", std::nullopt}, {true, "/c/cart.car", 7}};
    // Two independent causes feed the Debugging row, one line each. Once the clear mode is 2 and
    // the flag is off, at the end of this test, the row disappears.
    host.mClear = 0;
    host.mFlags[(int)QVSysConfigFlag::RandomFillEXE] = true;
    host.mbFirmwareIssue = true;
    // Numbers with no name for the video standard and hardware must print as a question mark, and
    // the rest of the line must still be built.
    host.mVideo = (QVVideoStandard)9;
    host.mHardware = (QVHardwareMode)7;
    host.mMemory = kQVMemoryMode_320K_Compy;
    EXPECT_EQ(OverviewText(host),
              "Base system: ? ? (320K Compy);\n"
              "OS firmware: My XL OS [1234ABCD];\n"
              "Additional devices: Host device (H:), 850 Interface Module;\n"
              "Mounted images: Disk: a.atr [DEADBEEF]; Disk: b.xfd; Cartridge: cart.car [00000007];\n"
              "Debugging: Memory randomization changed; Randomize memory on EXE start;\n"
              "Issues: A device has missing or invalid firmware. Check Devices page.;\n");
    EXPECT_EQ(QVSysConfigOverviewClipboardText(host),
              "Base system: ? ? (320K Compy)\nOS firmware: My XL OS [1234ABCD]\n");

    // Without the two managers their rows go away entirely instead of saying None. The Issues row
    // goes too, although mbFirmwareIssue is still set from before.
    host.mbHasFirmwareManager = false;
    host.mbDeviceManager = false;
    host.mMedia.clear();
    host.mClear = 2;
    host.mFlags[(int)QVSysConfigFlag::RandomFillEXE] = false;
    EXPECT_EQ(OverviewText(host), "Base system: ? ? (320K Compy);\nMounted images: None;\n");
}

TEST(SysConfigRecommendations, FindingsPerGoal) {
    // A reference into the global settings, so the raw keys flag must be put back. The checks here
    // are EXPECT, which carry on after a failure, so the restoring line at the end is still
    // reached.
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    const bool rawKeys = keyboard.mbRawKeys;
    keyboard.mbRawKeys = true;
    // Cuts each finding to its first 14 characters, enough to tell the findings apart and check
    // their order without repeating the full sentences here.
    auto firstWords = [](const std::vector<const char*>& findings) {
        std::string s;
        for (const char* f : findings)
            s += std::string(f).substr(0, 14) + "|";
        return s;
    };
    // A baseline with nothing to report for goals 0, 1 and 2: raw keys on, a kernel that is not
    // built in, and SECAM, which raises no video finding.
    RecordingHost host;
    host.mActualKernel = 0x10000;
    host.mVideo = kQVVideoStandard_SECAM;
    EXPECT_TRUE(QVSysConfigRecommendations(host, 0).empty());
    EXPECT_TRUE(QVSysConfigRecommendations(host, 1).empty());
    EXPECT_TRUE(QVSysConfigRecommendations(host, 2).empty());

    host.mActualKernel = 3;  // built in
    // Sets many causes at once so that one call shows both which findings a goal includes and
    // their order. CPU, memory, BASIC and BRK belong to goal 0, the disk findings to goal 1, and
    // some, such as video and keyboard, to both.
    host.mCPU = QVCPUMode::k65C816;
    host.mMemory = kQVMemoryMode_40K;
    host.mVideo = kQVVideoStandard_PAL;
    for (QVSysConfigFlag f : {QVSysConfigFlag::FPPatch, QVSysConfigFlag::BASICEnabled, QVSysConfigFlag::StopOnBRK,
                              QVSysConfigFlag::DiskSIOPatch, QVSysConfigFlag::DiskBurst, QVSysConfigFlag::History})
        host.mFlags[(int)f] = true;
    keyboard.mbRawKeys = false;
    EXPECT_EQ(firstWords(QVSysConfigRecommendations(host, 0)),
              "QuelvanOS is b|CPU mode is se|System memory |Fast floating-|Internal BASIC|Video standard|"
              "The keyboard m|The Stop on BR|");
    EXPECT_EQ(firstWords(QVSysConfigRecommendations(host, 1)),
              "QuelvanOS is b|Disk accesses |Disk burst I/O|Fast floating-|Video standard|The keyboard m|");
    // Index 4 is the video finding because four others come before it in the list just checked; a
    // new finding ahead of it would shift this index.
    EXPECT_STREQ(QVSysConfigRecommendations(host, 1)[4],
                 "Video standard is set to PAL (50Hz). Games written for NTSC regions will execute slower than intended.");
    host.mVideo = kQVVideoStandard_NTSC;
    EXPECT_NE(std::string(QVSysConfigRecommendations(host, 1)[4]).find("NTSC (60Hz)"), std::string::npos);
    // PAL60 raises no video finding, so goal 1 drops from six findings to five.
    host.mVideo = kQVVideoStandard_PAL60;
    EXPECT_EQ(QVSysConfigRecommendations(host, 1).size(), 5u);
    EXPECT_EQ(QVSysConfigRecommendations(host, 2).size(), 1u);
    keyboard.mbRawKeys = rawKeys;
}

// The keyboard options and the reset mask live in the front end's settings record.
class SysConfigKeyboardTest : public ::testing::Test {
protected:
    // Copied by a member initializer: the test framework builds a new fixture object for each
    // test, so the values are taken before the test body changes them.
    QVFrontEndKeyboardOptions mSaved = QVGetFrontEndSettings().mKeyboard;
    uint32 mSavedFlags = QVUIGetResetFlags();
    // Runs even when an ASSERT leaves the test body early, which restoring at the end of the body
    // would not survive.
    void TearDown() override {
        QVGetFrontEndSettings().mKeyboard = mSaved;
        QVUISetResetFlags(mSavedFlags);
    }
    // A running total that is not reset between tests; compare it with a value taken earlier.
    static uint32 Rebuilds() { return QVGetFrontEndSettings().mVirtualKeyMapInits; }
};

TEST_F(SysConfigKeyboardTest, ModeComboSetsBothRawFlagsWithoutRebuilding) {
    RecordingHost host;
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    const uint32 before = Rebuilds();
    // The order 2, 0, 1 makes the flags go on, off and partly on again, so a mode that sets its
    // own flag but forgets to clear the other one is caught.
    const struct {
        int mPos;
        bool mbRaw, mbFull;
    } cases[] = {{2, true, true}, {0, false, false}, {1, true, false}};
    for (const auto& c : cases) {
        QVSysConfigChoose(host, QVSysConfigListId::KeyboardMode, c.mPos);
        EXPECT_EQ(keyboard.mbRawKeys, c.mbRaw) << c.mPos;
        EXPECT_EQ(keyboard.mbFullRawKeys, c.mbFull) << c.mPos;
        EXPECT_EQ(QVSysConfigCurrentValue(host, QVSysConfigListId::KeyboardMode), c.mPos);
    }
    // The fourth combination, which the list itself does not produce: the full flag without the
    // raw flag still shows as position 2, so the full flag decides first.
    keyboard.mbRawKeys = false;
    keyboard.mbFullRawKeys = true;
    EXPECT_EQ(QVSysConfigCurrentValue(host, QVSysConfigListId::KeyboardMode), 2);
    // None of the mode changes so far may rebuild the virtual key map. The arrow key and layout
    // choices that follow do, once each, hence before + 2.
    EXPECT_EQ(Rebuilds(), before);
    QVSysConfigChoose(host, QVSysConfigListId::ArrowKeys, 1);
    QVSysConfigChoose(host, QVSysConfigListId::Layout, 1);
    EXPECT_EQ(Rebuilds(), before + 2);
    EXPECT_EQ(keyboard.mArrowKeyMode, 1);
    EXPECT_EQ(keyboard.mLayoutMode, 1);
}

TEST_F(SysConfigKeyboardTest, CopyDefaultLayoutSwitchesToCustom) {
    RecordingHost host;
    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    // Starts away from the custom layout, so that a change to 2 is visible, and with an arrow mode
    // of 2, so that the log can show this setting being passed along.
    keyboard.mLayoutMode = 0;
    keyboard.mArrowKeyMode = 2;
    const uint32 before = Rebuilds();
    QVSysConfigCopyDefaultLayout(host);
    // The default map is fetched for the current arrow mode before the custom map is set. The
    // layout then switches to 2 and the key map is rebuilt once.
    EXPECT_EQ(host.Take(), "defaultmap(arrow=2) custommap(3)");
    EXPECT_EQ(keyboard.mLayoutMode, 2);
    EXPECT_EQ(Rebuilds(), before + 1);
    // Without a default map nothing changes.
    keyboard.mLayoutMode = 0;
    host.mbDefaultKeyMap = false;
    QVSysConfigCopyDefaultLayout(host);
    EXPECT_EQ(host.Take(), "defaultmap(arrow=2)");
    EXPECT_EQ(keyboard.mLayoutMode, 0);
}

// Counts the options update callbacks, one per saved change.
int g_optionUpdates = 0;
// Has the signature the option callbacks need. A plain function cannot reach the fixture, so the
// count is a global that SetUp clears.
void CountOptionUpdates(QVOptions&, const QVOptions*, void*) { ++g_optionUpdates; }

class SysConfigOptionsTest : public ::testing::Test {
protected:
    HeadlessUI mUI;  // the theme is applied to a UI
    // A copy of the whole option record, so tests may change fields freely without listing them
    // for the clean-up.
    QVOptions mSaved = g_QVOptions;
    void SetUp() override {
        // SetUp runs before each test, but the callback stays registered across them. Adding it
        // again could count one save several times, so a static flag limits this to once per
        // process.
        static bool registered = false;
        if (!registered)
            QVOptionsAddUpdateCallback(false, CountOptionUpdates, nullptr);
        registered = true;
        // Cleared after the registration, so a call made while registering could not spoil the
        // count.
        g_optionUpdates = 0;
    }
    void TearDown() override { g_QVOptions = mSaved; }
};

TEST_F(SysConfigOptionsTest, SavedOnlyWhenTheRecordChanges) {
    RecordingHost host;
    // The fields are written directly, not through a choice, so the starting point is known and no
    // save is counted.
    g_QVOptions.mErrorMode = 0;
    g_QVOptions.mbDirty = false;
    QVSysConfigChoose(host, QVSysConfigListId::ErrorMode, 0);  // the same value again
    EXPECT_EQ(g_optionUpdates, 0);
    EXPECT_FALSE(g_QVOptions.mbDirty);
    QVSysConfigChoose(host, QVSysConfigListId::ErrorMode, 3);
    EXPECT_EQ(g_optionUpdates, 1);
    EXPECT_EQ(g_QVOptions.mErrorMode, 3);
    // The save wrote the record, which is clean again.
    EXPECT_FALSE(g_QVOptions.mbDirty);
    // Reads the stored setting itself, not the record in memory. The default of -1 tells a missing
    // key apart from a saved value.
    EXPECT_EQ(KQRegistryAppKey("Settings", false, false).getInt("Simulator: Error mode", -1), 3);
    // The first choice saves and the repeat does not, so the total goes from 1 to 2. This needs a
    // theme other than 2 beforehand.
    QVSysConfigChoose(host, QVSysConfigListId::Theme, 2);
    QVSysConfigChoose(host, QVSysConfigListId::Theme, 2);
    EXPECT_EQ(g_optionUpdates, 2);
    EXPECT_EQ(g_QVOptions.mThemeMode, 2);
    EXPECT_EQ(QVSysConfigGetList(QVSysConfigListId::ErrorMode).PositionOf(4), 0);
}

TEST_F(SysConfigOptionsTest, WriteModeAndFlashChips) {
    RecordingHost host;
    // The list stores 0, 1, 5 and 7, so 3 has no entry and shows at position 0.
    g_QVOptions.mDefaultWriteMode = 3;
    EXPECT_EQ(QVSysConfigGetList(QVSysConfigListId::WriteMode).PositionOf(QVSysConfigCurrentValue(host, QVSysConfigListId::WriteMode)), 0);
    // Position 0 is already the one shown, yet the choice must write and save: the comparison is
    // between the stored values 3 and 0, not between positions.
    QVSysConfigChoose(host, QVSysConfigListId::WriteMode, 0);
    EXPECT_EQ(g_QVOptions.mDefaultWriteMode, 0);
    EXPECT_EQ(g_optionUpdates, 1);
    QVSysConfigChoose(host, QVSysConfigListId::WriteMode, 2);
    EXPECT_EQ(g_QVOptions.mDefaultWriteMode, 5);

    // The label check ties index 3 to the U1MB list; if the table were reordered, it would fail
    // here and explain the mismatches below.
    const QVSysConfigFlashList& u1mb = kQVSysConfigFlashLists[3];
    EXPECT_STREQ(u1mb.mpLabel, "U1MB flash");
    // One character longer than the listed SST39SF040, so this also shows that the id is compared
    // in full and not by its beginning.
    g_QVOptions.mU1MBFlashChip = "SST39SF0400";  // not an id of the list: shows the first, kept
    EXPECT_EQ(QVSysConfigFlashPosition(u1mb), 0);
    EXPECT_STREQ(g_QVOptions.mU1MBFlashChip.c_str(), "SST39SF0400");
    g_QVOptions.mU1MBFlashChip = "SST39SF040";
    EXPECT_EQ(QVSysConfigFlashPosition(u1mb), 1);
    // Starts the count afresh, since the write mode choices above have already saved.
    g_optionUpdates = 0;
    QVSysConfigChooseFlash(u1mb, 1);  // the entry shown: nothing to save
    EXPECT_EQ(g_optionUpdates, 0);
    QVSysConfigChooseFlash(u1mb, 3);
    EXPECT_STREQ(g_QVOptions.mU1MBFlashChip.c_str(), "BM29F040");
    EXPECT_EQ(g_optionUpdates, 1);
    // Each list entry leads to its own option field: index 0 writes the SIC chip and not the U1MB
    // one.
    QVSysConfigChooseFlash(kQVSysConfigFlashLists[0], 2);
    EXPECT_STREQ(g_QVOptions.mSICFlashChip.c_str(), "MX29F040");
}

TEST_F(SysConfigOptionsTest, FullScreenModes) {
    using Mode = IQVSysConfigHost::DisplayMode;
    // Modes count as equal when size and rounded refresh rate agree: 59.94 and 60.0 both round to
    // 60, as do 60.4 and 59.6. The survivors keep the order in which they first appear, so six
    // modes become four.
    const std::vector<Mode> modes = {{1920, 1080, 59.94f}, {1920, 1080, 60.0f}, {1920, 1080, 50.0f},
                                     {1280, 720, 60.4f},   {1280, 720, 59.6f},  {1920, 1200, 60.0f}};
    std::string listed;
    for (const Mode& m : QVSysConfigUniqueModes(modes)) {
        char label[64];
        snprintf(label, sizeof label, "%d x %d @ %.0f Hz;", m.mWidth, m.mHeight, m.mRefresh);
        listed += label;
    }
    EXPECT_EQ(listed, "1920 x 1080 @ 60 Hz;1920 x 1080 @ 50 Hz;1280 x 720 @ 60 Hz;1920 x 1200 @ 60 Hz;");

    QVSysConfigSetBorderless(false);
    // The option holds a whole number of hertz, so choosing the 59.94 mode stores 60, matching
    // what the list shows.
    QVSysConfigSetFullScreenMode(&modes[0]);
    EXPECT_EQ(g_QVOptions.mFullScreenRefreshRate, 60);
    EXPECT_EQ(QVSysConfigResolutionPreview(g_QVOptions), "1920 x 1080 @ 60 Hz");
    g_QVOptions.mFullScreenWidth = 800;
    g_QVOptions.mFullScreenHeight = 600;
    // A refresh rate of 0 means that no rate was chosen, and the preview then leaves out the hertz
    // part.
    g_QVOptions.mFullScreenRefreshRate = 0;
    EXPECT_EQ(QVSysConfigResolutionPreview(g_QVOptions), "800 x 600");
    // Switching borderless on and off again does not bring 800 x 600 back: the width is 0
    // afterwards and the preview names the desktop resolution.
    QVSysConfigSetBorderless(true);
    EXPECT_TRUE(g_QVOptions.mbFullScreenBorderless);
    QVSysConfigSetBorderless(false);
    EXPECT_EQ(QVSysConfigResolutionPreview(g_QVOptions), "Desktop resolution");
    EXPECT_EQ(g_QVOptions.mFullScreenWidth, 0);
}

TEST_F(SysConfigOptionsTest, SliderValuesAndCompatPath) {
    // Rounds to the nearest percent: 0.855 is 85.5 percent and shows as 86, where cutting off
    // would give 85.
    EXPECT_EQ(QVSysConfigOpacityPercent(0.855f), 86);
    EXPECT_EQ(QVSysConfigOpacityPercent(0.2f), 20);
    // Zero and negative values stand for no usable scale and show as 100 percent.
    EXPECT_EQ(QVSysConfigScalePercent(0), 100);
    EXPECT_EQ(QVSysConfigScalePercent(-5), 100);
    EXPECT_EQ(QVSysConfigScalePercent(150), 150);

    ScopedUIMachine machine;
    g_QVOptions.mCompatExternalDBPath = L"old";
    // Two ways of getting no file: a list whose first entry is the null terminator, and no list at
    // all. Neither may be read further or change the saved path.
    const char* const none[] = {nullptr};
    QVSysConfigCompatDBChosen(nullptr, none, 0);
    QVSysConfigCompatDBChosen(nullptr, nullptr, 0);
    // The chosen path is applied through the deferred queue, so the queue must be run before
    // checking; without it, a wrongly queued change would go unnoticed.
    QVUIPollDeferredActions();
    EXPECT_EQ(g_optionUpdates, 0);
    // The list ends with a null pointer. With several paths given, the first is taken and the
    // second ignored, for one save in total.
    const char* const chosen[] = {"/data/games.qvcpengine", "/other", nullptr};
    QVSysConfigCompatDBChosen(nullptr, chosen, 0);
    QVUIPollDeferredActions();
    EXPECT_STREQ(KQTextWToU8(g_QVOptions.mCompatExternalDBPath.c_str(), -1).c_str(), "/data/games.qvcpengine");
    EXPECT_EQ(g_optionUpdates, 1);
}

TEST(SysConfigFirmware, ListsByTypeAndModelSortedByFoldedName) {
    // Deliberately unsorted, with one image marked hidden (13) and one game image (16); neither
    // may turn up in the lists below.
    const std::vector<QVFirmwareInfo> all = {
        QVTestSysConfigFirmware(10, L"zeta XL", kQVFirmwareType_KernelXL),  QVTestSysConfigFirmware(11, L"Alpha OS-B", kQVFirmwareType_Kernel800_OSB),
        QVTestSysConfigFirmware(12, L"beta 5200", kQVFirmwareType_Kernel5200), QVTestSysConfigFirmware(13, L"Hidden", kQVFirmwareType_KernelXL, false),
        QVTestSysConfigFirmware(14, L"Basic C", kQVFirmwareType_Basic),     QVTestSysConfigFirmware(15, L"_under 1200", kQVFirmwareType_Kernel1200XL),
        QVTestSysConfigFirmware(16, L"Game", kQVFirmwareType_Game),         QVTestSysConfigFirmware(17, L"a XEGS", kQVFirmwareType_KernelXEGS),
    };
    // Writes the ids and names in list order, so one string comparison covers filtering, sorting
    // and the leading Autoselect entry with id 0.
    auto ids = [&](QVHardwareMode mode, bool basic) {
        std::string s;
        for (const QVSysConfigFirmwareEntry& e : QVSysConfigBuildFirmwareList(all, mode, basic))
            s += std::to_string(e.mId) + ":" + e.mName + ";";
        return s;
    };
    // Letters fold to lower case, so '_' (0x5F) sorts before every letter.
    EXPECT_EQ(ids(kQVHardwareMode_800XL, false), "0:[Autoselect];15:_under 1200;17:a XEGS;11:Alpha OS-B;10:zeta XL;");
    // The 800 is offered its own OS only, while the 800XL above also gets the OS-B, 1200XL and
    // XEGS images. The 5200 image is listed just for the 5200.
    EXPECT_EQ(ids(kQVHardwareMode_800, false), "0:[Autoselect];11:Alpha OS-B;");
    EXPECT_EQ(ids(kQVHardwareMode_5200, false), "0:[Autoselect];12:beta 5200;");
    // With the last argument true, BASIC images are listed even for the 5200 mode, and OS images
    // are left out.
    EXPECT_EQ(ids(kQVHardwareMode_5200, true), "0:[Autoselect];14:Basic C;");
}

// The window in a headless UI over the recording host.
class SysConfigWindowTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    QVUIState mState;
    RecordingHost mHost;

    void SetUp() override {
        // Takes over renderer slot 1 so that frames draw the real window over the test's host. The
        // lambda captures nothing, so it reaches the host through the static pointer, which must
        // be set before the first frame.
        QVUISetWindowRenderer(1, [](QVSimulator*, QVUIState& state) { QVUIRenderSystemConfig(*sHost, state); });
        sHost = &mHost;
        mState.showSystemConfig = true;
    }
    void TearDown() override {
        // Replaced before the pointer is cleared, so no frame can run the old renderer with a null
        // host. The new one just closes the window.
        QVUISetWindowRenderer(1, [](QVSimulator*, QVUIState& state) { state.showSystemConfig = false; });
        sHost = nullptr;
    }
    // Returns null until the window has been submitted at least once in this UI, which tests use
    // as proof that it was not drawn.
    static ImGuiWindow* Window() { return ImGui::FindWindowByName("Configure System"); }
    static inline RecordingHost* sHost = nullptr;
};

TEST_F(SysConfigWindowTest, OpensCentredAt640x480AndClosesOnEscape) {
    mUI.Frame(mState);
    ImGuiWindow* w = Window();
    // An ASSERT, since the lines below read through the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 640);
    EXPECT_EQ(w->Size.y, 480);
    // Centred in a 1280 x 720 display: the left edge is at 320 and the top at 120.
    EXPECT_EQ(w->Pos.x, (1280 - 640) / 2);
    EXPECT_EQ(w->Pos.y, (720 - 480) / 2);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoSavedSettings);
    EXPECT_TRUE(mState.showSystemConfig);
    // The window must hold the focus when the key arrives, as Escape is meant for the focused
    // window.
    ImGui::SetWindowFocus("Configure System");
    mUI.Frame(mState, ImGuiKey_Escape);
    EXPECT_FALSE(mState.showSystemConfig);
}

TEST_F(SysConfigWindowTest, ClosesDuringOnlinePlay) {
    mHost.mbNetplay = true;
    mUI.Frame(mState);
    EXPECT_FALSE(mState.showSystemConfig);
    // The show flag alone could be cleared after drawing; a null window proves that it was not
    // submitted even for one frame.
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(SysConfigWindowTest, EveryCategoryDrawsWithoutChangingTheMachine) {
    mHost.mFirmware = {QVTestSysConfigFirmware(10, L"XL", kQVFirmwareType_KernelXL), QVTestSysConfigFirmware(14, L"B", kQVFirmwareType_Basic)};
    // The tree has categories 0 to 31, so -1, 32 and 33 lie outside on both sides and must neither
    // close the window nor fail.
    for (int category = -1; category <= 33; ++category) {
        mState.systemConfigCategory = category;
        mUI.Frame(mState);
        EXPECT_TRUE(mState.showSystemConfig) << category;
    }
    // Only the Fonts page is drawn by the UI shell itself.
    EXPECT_EQ(mHost.Take(), "fonts");
    // The Firmware page reads the firmware list twice per frame.
    mHost.mFirmwareListCalls = 0;
    mState.systemConfigCategory = kQVSysConfig_Firmware;
    mUI.Frame(mState);
    EXPECT_EQ(mHost.mFirmwareListCalls, 2);
}

TEST_F(SysConfigWindowTest, TreeRowsAndHeaders) {
    int count = 0;
    const QVSysConfigTreeRow* rows = QVSysConfigGetTree(count);
    // The fixed rows 33 and 36 are read below, so a shorter tree must end the test here.
    ASSERT_EQ(count, 37);
    std::string headers;
    for (int i = 0; i < count; ++i) {
        // A header row has a negative category. Other rows number their categories without gaps,
        // so a category is the row index less the headers above it: row 3 is 2, and row 36 is 36 -
        // 5 = 31.
        if (rows[i].mCategory < 0)
            headers += std::to_string(i) + " ";
        else
            EXPECT_EQ(rows[i].mCategory, i - (i > 2) - (i > 10) - (i > 14) - (i > 17) - (i > 22)) << i;
    }
    EXPECT_EQ(headers, "2 10 14 17 22 ");
    EXPECT_STREQ(rows[33].mpLabel, "Fonts");
    EXPECT_STREQ(rows[36].mpLabel, "Online Play");
}

TEST_F(SysConfigWindowTest, AudioPageRowsFollowStereoAndOutput) {
    mState.systemConfigCategory = kQVSysConfig_Audio;
    mUI.Frame(mState);
    // The host notes what a page reads, and a row that is not drawn reads nothing. In mono the
    // secondary values are not asked for; the four reads expected later come from the stereo frame
    // alone.
    EXPECT_EQ(mHost.mSecondaryReads, 0);
    EXPECT_TRUE(mHost.mReadFlags.count((int)QVSysConfigFlag::AudioMute));
    mHost.mFlags[(int)QVSysConfigFlag::DualPokeys] = true;
    mHost.mbAudioOutput = false;
    // The first frame has already noted AudioMute, so the set is emptied before checking that the
    // row is gone without audio output.
    mHost.mReadFlags.clear();
    mUI.Frame(mState);
    EXPECT_EQ(mHost.mSecondaryReads, 4);
    EXPECT_FALSE(mHost.mReadFlags.count((int)QVSysConfigFlag::AudioMute));
    EXPECT_FALSE(mState.showAudioOptions);
}

// Clicks the middle of the check box of a row of framed widgets in the page pane.
void ClickContentRow(HeadlessUI& ui, QVUIState& state, int row) {
    // The pane is a child window, and ImGui builds such names from the parent's name, the label
    // and an id. Hence the search for a part of the name.
    ImGuiWindow* pane = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (strstr(w->Name, "##SysCfgContent"))
            pane = w;
    // Leaves only this helper on failure; the calling test goes on and reaches its own clean-up.
    ASSERT_NE(pane, nullptr);
    const float frame = ImGui::GetFrameHeight();
    ImGuiIO& io = ImGui::GetIO();
    // The box is a square as wide as a framed row is high. With a frame of 20 and a spacing of 4,
    // row 2 is hit 2 * 24 + 10 = 58 below the padding. This holds only while the rows above are
    // single framed widgets.
    io.MousePos = ImVec2(pane->Pos.x + pane->WindowPadding.x + frame / 2,
                         pane->Pos.y + pane->WindowPadding.y + row * (frame + ImGui::GetStyle().ItemSpacing.y) + frame / 2);
    // One frame each for moving, pressing and releasing: ImGui takes its input once per frame, and
    // a check box reacts to the release after a press over it.
    ui.Frame(state);
    io.MouseDown[0] = true;
    ui.Frame(state);
    io.MouseDown[0] = false;
    ui.Frame(state);
}

TEST_F(SysConfigWindowTest, EaseOfUseBoxesEditTheirOwnBits) {
    const uint32 saved = QVUIGetResetFlags();
    // Starts with bit 0 alone. Row order is not bit order: row 1 flips bit 2 (1 to 5), row 2 flips
    // bit 1 (5 to 7), and row 0 clears bit 0 (7 to 6).
    QVUISetResetFlags(1);
    mState.systemConfigCategory = kQVSysConfig_EaseOfUse;
    // Draws the page once so that its pane exists before the first click looks for it.
    mUI.Frame(mState);
    ClickContentRow(mUI, mState, 1);  // video standard
    EXPECT_EQ(QVUIGetResetFlags(), 5u);
    ClickContentRow(mUI, mState, 2);  // BASIC
    EXPECT_EQ(QVUIGetResetFlags(), 7u);
    ClickContentRow(mUI, mState, 0);  // cartridges
    EXPECT_EQ(QVUIGetResetFlags(), 6u);
    QVUISetResetFlags(saved);
}

TEST_F(SysConfigWindowTest, DebuggerPageOnlyWithADebugger) {
    mState.systemConfigCategory = kQVSysConfig_Debugger;
    mUI.Frame(mState);
    // Reading DebugLink serves as the sign that the page's controls were drawn; the category
    // itself may be selected without a debugger.
    EXPECT_FALSE(mHost.mReadFlags.count((int)QVSysConfigFlag::DebugLink));
    mHost.mbDebugger = true;
    mUI.Frame(mState);
    EXPECT_TRUE(mHost.mReadFlags.count((int)QVSysConfigFlag::DebugLink));
    EXPECT_EQ(mHost.Take(), "");
}

TEST_F(SysConfigWindowTest, FirmwarePageWithoutManager) {
    mHost.mbHasFirmwareManager = false;
    mState.systemConfigCategory = kQVSysConfig_Firmware;
    mUI.Frame(mState);
    // The page is still drawn but must not ask for the list, which it reads twice per frame when a
    // manager exists.
    EXPECT_EQ(mHost.mFirmwareListCalls, 0);
}

}  // namespace sysconfig_test
