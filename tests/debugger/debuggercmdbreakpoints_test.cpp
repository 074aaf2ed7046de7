// The breakpoint commands as console transcripts on whole machines: PC, access and condition
// breakpoints on the breakpoint kernel's loop, trace points around the stepping kernel's calls
// (named by ld65's labels), source locations through a locator of the test's, the listing in its
// three forms, clearing by number, group and all, and the conditions bsc puts in place.
#include "debuggercmdtest.h"

#include "control/debuggermachine.h"

#include <debugger/breakpointmanager.h>
#include <debugger/commands/cmdbreakpoints.h>

#include <base/text.h>
#include <cpu/cpu.h>
#include <cpu/debugtargetbreakpoints.h>
#include <debugger/defaulttarget.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>
#include <media/disk/diskimage.h>
#include <core/resources.h>

#include <map>

namespace debuggercmdbreakpoints_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Lines of one file resolve to fixed addresses.
class FakeLines final : public IQVDebuggerSourceLocator {
public:
    // The lookup compares the full name exactly and ignores the first argument, so main.s:10 alone
    // has an address. For any other place, such as other.s:120, the -1 means no address is known,
    // and the breakpoint commands answer with a deferred breakpoint.
    sint32 ResolveSourceLocation(uint32, const char* file, uint32 line) override {
        return !strcmp(file, "main.s") && line == 10 ? 0xC012 : -1;
    }
};

// Shared fixture for the command tests: SetUp leaves the machine stopped at a known instruction
// with an empty console, RunUntilHalted drives it to the next lasting stop, and TearDown undoes
// what a test did to the debugger and its targets. Derived fixtures with another program skip this
// SetUp and call Start and Begin themselves.
class DebuggerCmdBreakpoints : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Begin();
        // Past the kernel's set-up, at the top of its loop, with no breakpoint left.
        QVDebuggerBreakpointInfo info;
        // This breakpoint is set through the debugger's own interface and not by a command, so the
        // set-up does not depend on the commands under test.
        info.mbBreakOnPC = true;
        info.mAddress = 0xC003;
        const uint32 slot = Dbg().SetBreakpoint(-1, info);
        Dbg().Run(QVDebugSrcMode::Same);
        // The breakpoint normally ends the loop early. The limit of five frames keeps a kernel
        // that never reaches $C003 from hanging the test, and the assertion after it then reports
        // where the CPU is.
        for (int i = 0; i < 5 && Sim().IsRunning(); ++i)
            mpMachine->RunFrames(1);
        ASSERT_EQ(InsnPC(), 0xC003);
        // The slot is freed before the test's first command because the transcripts expect
        // numbering to start at 0 and list just their own breakpoints. Emptying the console
        // afterwards also drops the text of this stop.
        Dbg().ClearUserBreakpoint(slot, false);
        TakeOut();
    }
    // Kept apart from SetUp for the fixtures that start another program, where a run to $C003
    // would mean nothing. Discarding the text comes last, so that the output of the break does not
    // end up in a test's first comparison.
    void Begin() {
        Dbg().SetEnabled(true);
        Dbg().Break();
        TakeOut();
    }
    void TearDown() override {
        // The locator a test installs is a member of this fixture and is destroyed with it, so the
        // debugger must get its earlier one back first.
        Dbg().SetSourceLocator(mpPreviousLocator);
        // Breakpoints go while the targets they were set on still exist; the device that supplies
        // the second target is removed after them.
        Dbg().ClearAllBreakpoints();
        // Null when the test added no device or has already removed it. Otherwise the debugger
        // returns to target 0 before the device leaves the simulator, and Release balances the
        // AddRef made when the device was added.
        if (mpDevice) {
            Dbg().SetTarget(0);
            Sim().GetDeviceManager()->RemoveDevice(mpDevice);
            mpDevice->Release();
        }
        Dbg().SetEnabled(false);
        CommandMachine::TearDown();
    }

    // Runs, letting the debugger run what breakpoints queue, until the machine stays stopped
    // (bounded); false when it never did.
    bool RunUntilHalted(int frames = 100) {
        // Resuming prints nothing, so the text a caller takes afterwards starts with what the
        // breakpoints reported.
        EXPECT_EQ(RunLine("g"), "");
        for (int i = 0; i < frames; ++i) {
            mpMachine->RunFrames(1);
            // Tick runs queued debugger commands and returns false once there is nothing more to
            // do. The limit of 1000 per frame ends the loop even if commands keep queueing others.
            for (int n = 0; n < 1000 && Dbg().Tick(); ++n) {
            }
            // A stopped machine alone is not enough: a breakpoint that runs a command and
            // continues also stops it for a moment. The stop counts once no command is left that
            // could print more or resume the machine.
            if (!Sim().IsRunning() && !Dbg().AreCommandsQueued())
                return true;
        }
        return false;
    }

    // After a PC breakpoint this is the instruction about to run; after an access breakpoint it is
    // still the one that made the access. That is why the read by the lda at $C003 is expected to
    // report $C003 and not $C006.
    uint16 InsnPC() { return Sim().GetCPU().GetInsnPC(); }

    // The console's text so far (or the text given) starts with the prefix.
    void ExpectOutputStartsWith(const std::string& prefix) { ExpectOutputStartsWith(prefix, TakeOut()); }
    // Prefixes are compared because more text may follow the hit message. If the output is shorter
    // than the prefix, substr returns what there is and the comparison fails with both texts
    // shown. The text is passed in when a test needs to look at it more than once, since TakeOut
    // empties the console.
    static void ExpectOutputStartsWith(const std::string& prefix, const std::string& out) {
        EXPECT_EQ(out.substr(0, prefix.size()), prefix);
    }

    // The device makes the fake target available as number 1, next to the machine's own CPU at 0,
    // and the commands that follow apply to it. The extra reference keeps the device alive until
    // TearDown has removed it.
    void AddTargetWithoutBreakpoints() {
        mpDevice = new debuggertest::TargetDevice(&mTarget);
        mpDevice->AddRef();
        Sim().GetDeviceManager()->AddDevice(mpDevice, false);
        ASSERT_TRUE(Dbg().SetTarget(1));
    }

    FakeLines mLines;
    // Read when the fixture is constructed, before a test can replace the locator, so TearDown
    // restores the right one even if the test ends early.
    IQVDebuggerSourceLocator* mpPreviousLocator = Dbg().GetSourceLocator();
    debuggertest::FakeTarget mTarget{QVDebugDisasmMode::k6502};
    debuggertest::TargetDevice* mpDevice = nullptr;
};

// ---- bp ------------------------------------------------------------------------------------------

TEST_F(DebuggerCmdBreakpoints, PCBreakpointsStopAndListByGroup) {
    // Each group counts from 0 on its own: the quiet breakpoint at $C012 takes mine.0 without
    // saying so, and the next in the group is therefore mine.1. In the listing -k shows as K and
    // -o as O, while -n leaves no mark. Addresses are hexadecimal with or without the dollar sign.
    RunTranscript({
        {"bp c00f", "Breakpoint 0 set at $C00F.\n"},
        {"bp -g mine -q $c012", ""},
        {"bp -n -o -k -g mine c006 \".echo seen\"", "Breakpoint mine.1 set at $C006.\n"},
        // Only the unnamed group without -a.
        {"bl", "Breakpoints:\n"
               "  0" "  " "  " " " "PC  " "C00F" "     " "\n"},
        {"bl -a", "Breakpoints:\n"
                  "0         " "  " "  " " " "PC  " "C00F" "     " "\n"
                  "mine.0    " "  " "  " " " "PC  " "C012" "     " "\n"
                  "mine.1    " "  " "KO" " " "PC  " "C006" "     " " (run command: \".echo seen\")" "\n"},
    });

    // The command runs and the machine goes on (and the one-shot breakpoint goes); bp 0 stops.
    ASSERT_TRUE(RunUntilHalted());
    // The loop reaches $C006 before $C00F, so the command's text comes first. No hit message is
    // expected for mine.1, whose command stands in for it.
    ExpectOutputStartsWith("seen\nBreakpoint 0 hit\n");
    EXPECT_EQ(InsnPC(), 0xC00F);
    RunTranscript({{"bl -a", "Breakpoints:\n"
                             "0         " "  " "  " " " "PC  " "C00F" "     " "\n"
                             "mine.0    " "  " "  " " " "PC  " "C012" "     " "\n"}});

    // The quiet one still stops, with the group's name.
    ASSERT_TRUE(RunUntilHalted());
    // The -q given when it was created silenced the confirmation, not the report of a hit.
    ExpectOutputStartsWith("Breakpoint mine.0 hit\n");
    EXPECT_EQ(InsnPC(), 0xC012);
}

TEST_F(DebuggerCmdBreakpoints, SourceLocationsResolveOrWait) {
    // The locator has to be in place before the commands run, because they look the line up at
    // once to choose between an address and a deferred breakpoint.
    Dbg().SetSourceLocator(&mLines);
    // Breakpoints and trace points share one numbering, so the first bt gets 2 after two bp
    // commands. The closing backquote may be missing, and text straight after it, like the x
    // behind b.s:3, is dropped from the location.
    RunTranscript({
        {"bp `main.s:10`", "Breakpoint 0 set at `main.s:10` ($C012)\n"},
        {"bp `other.s:120`", "Deferred breakpoint 1 set at other.s:120.\n"},
        // The file name runs to the last colon; the group works as for addresses.
        {"bp -g src `c:/work/a.s:7", "Deferred breakpoint src.0 set at c:/work/a.s:7.\n"},
        {"bt `main.s:10` \"hi\"", "Tracepoint 2 set at `main.s:10` ($C012)\n"},
        {"bt -g src `b.s:3`x \"hi\"", "Deferred tracepoint src.1 set at b.s:3.\n"},
        {"bl -a", "Breakpoints:\n"
                  "0         " "  " "  " " " "PC  " "C012" "     " "  `main.s:10`" "\n"
                  "1         " "  " "  " " " "deferred     " "  `other.s:120`" "\n"
                  "2         " "  " "  " " " "PC  " "C012" "     " "  `main.s:10`" " (run command: \"`.printf \"hi\"\")" "\n"
                  "src.0     " "  " "  " " " "deferred     " "  `c:/work/a.s:7`" "\n"
                  "src.1     " "  " "  " " " "deferred     " "  `b.s:3`" " (run command: \"`.printf \"hi\"\")" "\n"},
    });
    // The breakpoint reports at once; the trace point's line runs after the stop.
    ASSERT_TRUE(RunUntilHalted());
    // Taken once into a string, since both the start and the end of the same output are checked.
    const std::string out = TakeOut();
    ExpectOutputStartsWith("Breakpoint 0 hit\n", out);
    // Both 0 and 2 sit at $C012. The trace point's command is queued, and RunUntilHalted keeps
    // ticking until the queue is empty, so its text is the last thing printed.
    EXPECT_EQ(out.substr(out.size() - 3), "hi\n");
    EXPECT_EQ(InsnPC(), 0xC012);
}

// ---- ba, bx, bs ------------------------------------------------------------------------------------

TEST_F(DebuggerCmdBreakpoints, AccessBreakpointsStopOnTheirAccessAndClearByMode) {
    // L gives a length and L> an inclusive end address: 610 L4 covers 0610-0613, and 600 L>603
    // covers 0600-0603, four bytes each.
    RunTranscript({
        {"ba w $620", "Breakpoint 0 set on write at 0620.\n"},
        {"ba r 610 L4", "Breakpoint 1 set on read at 0610-0613.\n"},
        {"ba r 600 L>603", "Breakpoint 2 set on read at 0600-0603.\n"},
        {"ba w -g other $601", "Breakpoint other.0 set on write at 0601.\n"},
        {"bl -a", "Breakpoints:\n"
                  "0         " "  " "  " " " "W   " "0620" "     " "\n"
                  "1         " "  " "  " " " "R   " "0610-0613" "\n"
                  "2         " "  " "  " " " "R   " "0600-0603" "\n"
                  "other.0   " "  " "  " " " "W   " "0601" "     " "\n"},
    });

    // lda $0610 comes first in the loop: the stop is right after it.
    ASSERT_TRUE(RunUntilHalted());
    ExpectOutputStartsWith("Breakpoint 1 hit\n");
    EXPECT_EQ(InsnPC(), 0xC003);

    // Clearing by mode: the unnamed group's read breakpoints, then quietly its write ones; the
    // named group keeps its own.
    RunTranscript({{"ba r *", "2 read breakpoint(s) cleared.\n"}, {"ba w * -q", ""}});
    RunTranscript({{"bl -a", "Breakpoints:\n"
                             "other.0   " "  " "  " " " "W   " "0601" "     " "\n"}});
    // With the unnamed breakpoints gone, the machine runs on past the read at $C003 that stopped
    // it before, and the write to $0601 by the named group's breakpoint is what ends this run.
    ASSERT_TRUE(RunUntilHalted());
    ExpectOutputStartsWith("Breakpoint other.0 hit\n");
    EXPECT_EQ(InsnPC(), 0xC00F);  // inc $0601
}

// bx takes the expression apart. A test of @pc becomes a PC breakpoint and a test of @read or
// @write an access breakpoint, with the rest kept as condition: "@pc=$c00f and @a=5" leaves @a=5
// to be checked at $C00F. An exclusive upper bound is turned into the last address, so < $630 ends
// at $062F. If nothing ties the expression to an address, as with @x=7, it is checked at each
// instruction. Constant expressions are refused.
TEST_F(DebuggerCmdBreakpoints, ConditionsBecomeTheCheapestBreakpoint) {
    RunTranscript({
        {"bx \"@pc=$c00f and @a=5\"", "Breakpoint 0 set at PC=$C00F with condition: @a=5\n"},
        {"bx -n \"@write=$620\"", "Breakpoint 1 set on write to $0620.\n"},
        {"bx \"@read >= $610 and @read <= $613\"", "Breakpoint 2 set on read to range $0610-$0613.\n"},
        {"bx \"@write >= $620 and @write < $630\"", "Breakpoint 3 set on write to range $0620-$062F.\n"},
        {"bx \"@read=$610\"", "Breakpoint 4 set on read from $0610.\n"},
        {"bx -g slow -k \"@x=7\"",
         "Breakpoint 0 set with condition: @x=7\nWarning: Per-instruction breakpoint set. Execution will be slow.\n"},
        {"bx 1", "Error: Condition '$01' is always true.\n"},
        {"bx \"@x=1 and 0\"", "Error: Condition '0' is always false.\n"},
        {"bl -a", "Breakpoints:\n"
                  "0         " "  " "  " " " "PC  " "C00F" "     " " (when @a=5)" "\n"
                  "1         " "  " "  " " " "W   " "0620" "     " "\n"
                  "2         " "  " "  " " " "R   " "0610-0613" "\n"
                  "3         " "  " "  " " " "W   " "0620-062F" "\n"
                  "4         " "  " "  " " " "R   " "0610" "     " "\n"
                  "slow.0    " "  " "K " " " "per-insn     " " (when @x=7)" "\n"},
    });
    // Just the fixed start is compared, because the parser's own explanation follows it.
    ExpectOutputStartsWith("Unable to parse expression: ", RunLine("bx \"(\""));
    // A bare star covers the unnamed group, numbers 0 to 4 here; slow.0 survives it and needs its
    // group's name.
    RunTranscript({{"bc *", "5 breakpoint(s) cleared.\n"}, {"bc slow.*", "1 breakpoint(s) cleared.\n"}});

    // The condition holds when the counter the loop loads is 5.
    RunTranscript({{"bx \"@pc=$c00f and @a=5\"", "Breakpoint 0 set at PC=$C00F with condition: @a=5\n"}});
    ASSERT_TRUE(RunUntilHalted());
    EXPECT_EQ(InsnPC(), 0xC00F);
    EXPECT_EQ(Sim().GetCPU().GetA(), 5);
    // The counter is still 5 because the stop comes before the inc at $C00F runs; afterwards it
    // would be 6.
    EXPECT_EQ(mpMachine->Peek(0x0601), 5);
}

// The machine with the program's serial bus, disk interfaces and drives.
class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    // These four overrides are what the sector tests need: the debug target the commands work on,
    // and the bus, interface and drive through which the boot code reads its sectors.
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

class DebuggerCmdSectorBreakpoint : public DebuggerCmdBreakpoints {
protected:
    void SetUp() override {
        // Set before the base's SetUp, which creates the machine; a factory assigned later would
        // not be used. The factory is a member, so it outlives the machine that TearDown takes
        // down.
        mpFactory = &mDiskFactory;
        DebuggerCmdBreakpoints::SetUp();
    }
    DiskFactory mDiskFactory;
};

// The built-in OS boots an image whose boot sectors read sectors 4-7 through SIOV and mark
// $0600 with $42 when done.
class DebuggerCmdSectorHit : public DebuggerCmdSectorBreakpoint {
protected:
    // Does not call the inherited SetUp, whose run to $C003 belongs to the breakpoint kernel. The
    // ROM bytes and the factory must both be in place before Start, which is given no ROM file
    // name here.
    void SetUp() override {
        kqfastvector<uint8> kernel;
        ASSERT_TRUE(QVLoadKernelResource(174, kernel));
        mRom.assign(kernel.begin(), kernel.end());
        mpFactory = &mDiskFactory;
        Start(nullptr, {});
        Begin();

        ASSERT_TRUE(mDir.ok());
        const std::string atr = mDir / "boot.atr";
        std::string output;
        // The boot image is generated into the temporary directory for each run. The script's
        // output is added to the message if it fails, since the exit code alone says little.
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                       "/../sio/diskdrive/make_boot_atr.py " + atr + " 128 4",
                                   &output),
                  0)
            << output;
        const KQStringW path = KQTextU8ToW(atr.c_str(), (int)atr.size());
        IQVDiskImage* image = nullptr;
        QVLoadDiskImage(path.c_str(), &image);
        ASSERT_TRUE(image);
        // Mounted read-only, so the test cannot change the image. The local reference is released
        // after the call, so the image stays valid throughout it.
        Sim().Load(path.c_str(), L"boot.atr", image, kQVMediaWriteMode_ReadOnly, nullptr);
        image->Release();
    }

    QVTestTempDir mDir{"qvsectorbp"};
};

TEST_F(DebuggerCmdSectorHit, TheOSReadingTheSectorStopsTheMachine) {
    // Set before the reset, so that the breakpoint is already active when the boot code begins to
    // read.
    RunTranscript({{"bs 6", "Disk sector breakpoint is now 6.\n"}});
    Sim().ColdReset();
    // The limit is 1200 frames and not the usual 100, because the OS has to start up and load
    // several sectors over the serial bus first. On failure the console text and the marker byte
    // show how far the boot got.
    ASSERT_TRUE(RunUntilHalted(1200)) << TakeOut() << " $0600=" << (int)mpMachine->Peek(0x0600);
    ExpectOutputStartsWith("DISK: Sector breakpoint hit: 6\n");
    // Sector 6 comes before 7, the last one the boot code reads, and the marker is written after
    // that, so it must still be 0 at this stop.
    EXPECT_EQ(mpMachine->Peek(0x0600), 0) << "the boot code is still reading";

    // With the breakpoint off, the interrupted boot can go on from sector 6 to its end.
    RunTranscript({{"bs *", "Disk sector breakpoint is disabled.\n"}});
    EXPECT_EQ(RunLine("g"), "");
    // The marker is polled instead of waiting for a halt, because this run is expected not to
    // stop. The machine still running at the end confirms it.
    for (int i = 0; i < 600 && mpMachine->Peek(0x0600) == 0; ++i)
        mpMachine->RunFrames(1);
    EXPECT_EQ(mpMachine->Peek(0x0600), 0x42);
    EXPECT_TRUE(Sim().IsRunning());
}

TEST_F(DebuggerCmdSectorBreakpoint, SetAndListedForTheFirstDrive) {
    auto* disk = dynamic_cast<QVDiskInterface*>(Sim().GetDiskInterface(0));
    ASSERT_NE(disk, nullptr);
    RunTranscript({
        {"bs 4", "Disk sector breakpoint is now 4.\n"},
        {"bl", "Breakpoints:\nSector breakpoint:        4\n"},
        {"bs 0", "Disk sector breakpoint is now 0.\n"},
        {"bl", "Breakpoints:\nSector breakpoint:        0\n"},
    });
    // Zero is a breakpoint number like the others, and the listing shows it. What turns the
    // breakpoint off is the star, which stores -1 and removes the line from the listing.
    EXPECT_EQ(disk->GetSectorBreakpoint(), 0);
    RunTranscript({{"bs *", "Disk sector breakpoint is disabled.\n"}, {"bl", "Breakpoints:\n"}});
    EXPECT_EQ(disk->GetSectorBreakpoint(), -1);
}

// ---- bl -v, bc, bsc ----------------------------------------------------------------------------------

TEST_F(DebuggerCmdBreakpoints, VerboseListShowsTheManagerAndTheCPU) {
    // The breakpoint in the group named hidden is missing from the user part because, without -a,
    // that part shows the unnamed group. The system part has it, in order of creation. The CPU
    // part holds the PC addresses in ascending order and not the write range, which is not checked
    // by PC.
    RunTranscript({
        {"bp -q c00f", ""},
        {"ba -q w 620 L2", ""},
        {"bp -q -g hidden -h c003", ""},
        {"bl -v", "User breakpoints:\n"
                  "  0" "  " "  " " " "PC  " "C00F" "     " "\n"
                  "  1" "  " "  " " " "W   " "0620-0621" "\n"
                  "\n"
                  "System breakpoints:\n"
                  "  ~0   C00F       PC\n"
                  "  ~0   0620-0621  W \n"
                  "  ~0   C003       PC\n"
                  "\n"
                  "Main CPU core breakpoints (1 present):\n"
                  "  C003\n"
                  "  C00F\n"},
    });
}

TEST_F(DebuggerCmdBreakpoints, ClearingByNumberGroupAndAll) {
    // The lowest free number is reused, so $C00C becomes 1 between 0 at $C003 and 2 at $C009, and
    // the later bc * counts these three. A group name may contain dots: a.b.0 splits at the last
    // one into group a.b and number 0.
    RunTranscript({
        {"bp -q c003", ""},
        {"bp -q c006", ""},
        {"bp -q c009", ""},
        {"bc 1", "Breakpoint 1 cleared.\n"},
        {"bl", "Breakpoints:\n"
               "  0" "  " "  " " " "PC  " "C003" "     " "\n"
               "  2" "  " "  " " " "PC  " "C009" "     " "\n"},
        // The freed number comes back first.
        {"bp c00c", "Breakpoint 1 set at $C00C.\n"},
        {"bp -g a.b c012", "Breakpoint a.b.0 set at $C012.\n"},
        {"bp -q -g x c003", ""},
        {"bp -q -g x c006", ""},
        {"bc a.b.0", "Breakpoint a.b.0 cleared.\n"},
        {"bc x.*", "2 breakpoint(s) cleared.\n"},
        {"bc nogroup.*", "0 breakpoint(s) cleared.\n"},
        {"bc *", "3 breakpoint(s) cleared.\n"},
        {"bc *", "0 breakpoint(s) cleared.\n"},
        {"bl -a", "Breakpoints:\n"},
    });
    kqfastvector<uint32> all;
    // Asks the manager itself, so that a breakpoint the listing had lost track of but not removed
    // would still be found.
    Dbg().GetBreakpointManager()->GetAll(all);
    EXPECT_TRUE(all.empty());
}

TEST_F(DebuggerCmdBreakpoints, SetConditionReplacesTheCondition) {
    RunTranscript({
        {"bp -q -g g c00f", ""},
        {"bsc g.0 @a=6", ""},
        {"bl -a", "Breakpoints:\n"
                  "g.0       " "  " "  " " " "PC  " "C00F" "     " " (when @a=6)" "\n"},
    });
    // A condition that does not parse keeps the old one.
    ExpectOutputStartsWith("Unable to parse expression: ", RunLine("bsc g.0 ("));
    // Stopping with A = 6 shows that the first condition is still in force after the failed
    // command: without one, the run would end at the first pass through $C00F, whatever A held.
    ASSERT_TRUE(RunUntilHalted());
    EXPECT_EQ(InsnPC(), 0xC00F);
    EXPECT_EQ(Sim().GetCPU().GetA(), 6);
}

// ---- argument errors -----------------------------------------------------------------------------------

TEST_F(DebuggerCmdBreakpoints, ArgumentErrorsCreateNothing) {
    // Beyond missing and surplus words, these pin down some less obvious rules: a line number must
    // be a positive number that fits, a switch is accepted once, bs refuses -1 although that is
    // the stored value for off, and bsc takes one breakpoint and no star.
    const Line lines[] = {
        {"bp", "String parameter required.\n"},
        {"bp c003 x", "Extraneous argument: x\n"},
        {"bp c003 \"r\" \"s\"", "Extraneous argument: \"s\"\n"},
        {"bp -g", "Switch -g requires an argument.\n"},
        {"bp `a.s:0`", "Invalid source location: `a.s:0`\n"},
        {"bp `a.s`", "Invalid source location: `a.s`\n"},
        {"bp `a.s:x`", "Invalid source location: `a.s:x`\n"},
        {"bp `a.s:`", "Invalid source location: `a.s:`\n"},
        {"bp `a.s:99999999999`", "Invalid source location: `a.s:99999999999`\n"},
        {"bt c003", "Trace format argument required.\n"},
        {"bt -q c003", "Trace format argument required.\n"},
        {"bt c003 \"a\" -- 1 -- 2", "'--' can only be used once in the argument list.\n"},
        {"bt `a.s:0` \"a\"", "Invalid source location: `a.s:0`\n"},
        {"ba", "Name parameter required.\n"},
        {"ba r", "Missing numeric argument.\n"},
        {"ba x 600", "Access mode must be 'r' or 'w'.\n"},
        {"ba rw 600", "Access mode must be 'r' or 'w'.\n"},
        {"ba r 600 L0", "Invalid breakpoint range length.\n"},
        {"ba r 600 L>5ff", "End address is prior to start address.\n"},
        {"ba r 600 L4 x", "Extraneous argument: x\n"},
        {"bta w 600 L0", "Invalid breakpoint range length.\n"},
        {"bta x 600", "Access mode must be 'r' or 'w'.\n"},
        {"bta r", "Missing numeric argument.\n"},
        {"bx", "String parameter required.\n"},
        {"bx \"@a=1\" \"r\" x", "Extraneous argument: x\n"},
        {"bs", "Missing numeric argument.\n"},
        {"bs 70000", "Numeric argument out of range: 70000\n"},
        {"bs -1", "Numeric argument out of range: -1\n"},
        {"bs 1 2", "Extraneous argument: 2\n"},
        {"bc", "Name parameter required.\n"},
        {"bc 0", "Invalid breakpoint number: 0\n"},
        {"bc 1x", "Invalid breakpoint number: 1x\n"},
        {"bc nogroup.0", "Invalid breakpoint number: 0\n"},
        {"bc 0 1", "Extraneous argument: 1\n"},
        {"bsc", "Name parameter required.\n"},
        {"bsc -q", "Name parameter required.\n"},
        {"bsc 0", "String parameter required.\n"},
        {"bsc 0 @a=1", "Invalid breakpoint number: 0\n"},
        {"bsc * @a=1", "Invalid breakpoint number: *\n"},
        {"bl x", "Extraneous argument: x\n"},
        {"bl -a -a", "Extraneous argument: -a\n"},
    };
    // The lines run in order on one debugger, so "bc 0" and "bsc 0 @a=1" can find no breakpoint 0
    // only if the bad commands before them created none.
    RunTranscript(lines);
    // A first format word starting with L is the length word.
    ExpectOutputStartsWith("Unable to parse expression 'en %d': ", RunLine("bta w 80 \"Len %d\" @value"));
    RunTranscript({{"bl -a", "Breakpoints:\n"}});
    kqfastvector<uint32> all;
    Dbg().GetBreakpointManager()->GetAll(all);
    EXPECT_TRUE(all.empty());
    // None of the refused commands may have set the machine running either.
    EXPECT_FALSE(Sim().IsRunning());
}

TEST_F(DebuggerCmdBreakpoints, TargetsWithoutBreakpointsRefuseThem) {
    // Set while target 0 is current, so that the last listing has a breakpoint that belongs to
    // another target than the selected one.
    RunTranscript({{"bp -q c003", ""}});
    AddTargetWithoutBreakpoints();
    RunTranscript({
        {"bp 100", "PC breakpoints are not supported on the current target.\n"},
        {"bt 100 \"x\"", "PC breakpoints are not supported on the current target.\n"},
        {"ba r 100", "Memory access breakpoints are not supported on the current target.\n"},
        {"bta w 100", "Memory access breakpoints are not supported on the current target.\n"},
        {"bl", "Breakpoints are not supported on the current target.\n"},
        // Every target's breakpoints with -t; none of the current target's without it.
        {"bl -t", "Breakpoints:\n"
                  "  0" "  " "  " " " "PC  " "C003" "     " "\n"},
    });
}

// A target whose CPU takes PC breakpoints.
class BreakpointTarget final : public debuggertest::FakeTarget {
public:
    void* AsInterface(uint32 id) override {
        // The cast to the interface comes before the conversion to void*, because the caller can
        // only convert the pointer back to that same interface type. For other ids the answer is
        // null, so this target offers breakpoints and nothing else.
        return id == kQVDebugTargetIID_Breakpoints ? static_cast<IQVDebugTargetBreakpoints*>(&mBPs) : nullptr;
    }
    // One entry for each address from $0000 to $FFFF.
    QVDebugTargetBreakpointsImplT<65536> mBPs;
};

TEST_F(DebuggerCmdBreakpoints, TracePointsTakeTaggedAddressesOnOtherTargets) {
    // A local object, unlike the fixture's own fake target, so the test has to detach it itself at
    // the end; TearDown would come after its lifetime.
    BreakpointTarget target;
    mpDevice = new debuggertest::TargetDevice(&target);
    mpDevice->AddRef();
    Sim().GetDeviceManager()->AddDevice(mpDevice, false);
    ASSERT_TRUE(Dbg().SetTarget(1));

    // bp refuses an address with a space tag here; bt hands it on, and the target sees $1234.
    RunTranscript({
        {"bp 1001234", "Global PC breakpoints are only supported on target 0.\n"},
        {"bt 1001234 \"x\"", "Tracepoint 0 set at $1234.\n"},
        {"bp 2000", "Breakpoint 1 set at $2000.\n"},
        {"ba r 600", "Memory access breakpoints are not supported on the current target.\n"},
        {"bl", "Breakpoints:\n"
               "  0" "  " "  " " " "PC  " "1234" "     " " (run command: \"`.printf \"x\"\")" "\n"
               "  1" "  " "  " " " "PC  " "2000" "     " "\n"},
    });
    // Of $1001234 the target sees the low 16 bits, $1234; the part above them is the space tag.
    EXPECT_TRUE(target.mBPs.IsBreakpointSet(0x1234));
    EXPECT_TRUE(target.mBPs.IsBreakpointSet(0x2000));
    // Two and no more: the refused bp and ba left nothing behind on the target.
    EXPECT_EQ(target.mBPs.GetBreakpointCount(), 2u);

    // Target 0's listing leaves them out unless every target is asked for.
    ASSERT_TRUE(Dbg().SetTarget(0));
    RunTranscript({{"bl", "Breakpoints:\n"}});
    // The heading with its line break takes 13 characters and the number column 8, which makes the
    // 21 compared.
    EXPECT_EQ(RunLine("bl -t").substr(0, 21), "Breakpoints:\n  0     ");
    // The target goes before the test's end.
    Dbg().ClearAllBreakpoints();
    // Same order as in TearDown: breakpoints, then device, then reference. The null pointer set
    // afterwards tells TearDown that this is done, so the device is not released twice.
    Sim().GetDeviceManager()->RemoveDevice(mpDevice);
    mpDevice->Release();
    mpDevice = nullptr;
}

TEST_F(DebuggerCmdBreakpoints, TheBreakpointsChangedEventUnlessHidden) {
    struct Counter final : IQVSimulatorCallback {
        // Other simulator events reach this callback too; the comparison adds 1 for a breakpoint
        // change and 0 for the rest.
        void OnSimulatorEvent(QVSimulatorEvent event) override { mCount += event == kQVSimEvent_BreakpointsChanged; }
        int mCount = 0;
    } counter;
    Sim().GetEventManager()->AddCallback(&counter);
    // The order matters, since each line works on what the earlier ones left. Eight breakpoints
    // are created, numbers 0 to 7, three of them with -h. "bc 0" removes one, and "bc *" then
    // sends seven events, one per breakpoint: -h suppresses the event on creation, not on
    // clearing. Changing a condition or the sector breakpoint sends none.
    const struct {
        const char* mpLine;
        int mEvents;
    } cases[] = {
        {"bp -q c003", 1},       {"bp -q -h c006", 0}, {"bt -q c009 \"x\"", 1}, {"bt -q -h c009 \"x\"", 0},
        {"ba -q w 620", 1},      {"bta -q w 621", 1},  {"bta -q -h w 622", 0},     {"bx \"@pc=$c00c\"", 1},
        {"bsc 0 @a=1", 0},       {"bs 3", 0},          {"bc 0", 1},                {"bc *", 7},
    };
    for (const auto& c : cases) {
        counter.mCount = 0;
        RunLine(c.mpLine);
        EXPECT_EQ(counter.mCount, c.mEvents) << c.mpLine;
    }
    // The counter lives on the stack, so it must be unregistered before the test returns. The
    // checks in the loop do not end the test on failure, so this line is reached.
    Sim().GetEventManager()->RemoveCallback(&counter);
}

// ---- trace points on the stepping kernel ---------------------------------------------------------------

class DebuggerCmdTracepoints : public DebuggerCmdBreakpoints {
protected:
    // Replaces the inherited SetUp, as $C003 has no meaning in this ROM. The same label file feeds
    // both the debugger's symbols and the test's map, so expected addresses follow the build and
    // are not written into the transcripts. Begin comes last and clears anything printed on the
    // way.
    void SetUp() override {
        Start("tests/roms/stepprog.rom", {});
        mLabels = debuggertest::ReadLabels(QVTestBuildPath("tests/roms/stepprog.lbl"));
        ASSERT_TRUE(mLabels.count("plain"));
        Dbg().LoadSymbols(KQTextAToW(QVTestBuildPath("tests/roms/stepprog.lbl").c_str(), -1).c_str(), false, nullptr,
                          true);
        Begin();
    }

    std::string Hex(const char* label) {
        char s[8];
        // Four upper-case digits, the way the commands print addresses. A label missing from the
        // map makes at() throw instead of yielding address 0.
        snprintf(s, sizeof s, "%04X", mLabels.at(label));
        return s;
    }

    std::map<std::string, uint32> mLabels;
};

TEST_F(DebuggerCmdTracepoints, EntryAndReturnValuesOfEachCall) {
    // plain is called from main with A = 0 (then from line with A = 2) and returns A = 1.
    RunTranscript({
        {"bt plain \"in %d out %%d\" @a -- @a", "Tracepoint 0 set at $" + Hex("plain") + " (plain).\n"},
        {"bta w 80", "Tracepoint 1 set on write at 0080.\n"},
        {"bp line2", "Breakpoint 2 set at $" + Hex("line2") + " (line2).\n"},
        {"bl", "Breakpoints:\n"
               "  0" "  " "  " " " "PC  " + Hex("plain") + " (plain)" "     "
               " (run command: \"`.sprintf \"in %d out %%d\" @a ; `bt -o -k -q -h -g deferred @ra @ts @a\")" "\n"
               "  1" "  " "  " " " "W   " "0080" "     "
               " (run command: \"`.printf \"write $%04X = $%02X\" @address @value\")" "\n"
               "  2" "  " "  " " " "PC  " + Hex("line2") + " (line2)" "     " "\n"},
    });
    ASSERT_TRUE(RunUntilHalted());
    // In each call the write to $0080 is reported before the return line, and the entry itself
    // prints nothing. The second call enters with 2, which shows that the format is made anew for
    // each call.
    ExpectOutputStartsWith("write $0080 = $01\n"
                              "in 0 out 1\n"
                              "write $0080 = $01\n"
                              "in 2 out 1\n"
                              "Breakpoint 2 hit\n");
    EXPECT_EQ(InsnPC(), mLabels["line2"]);
    // The return trace points went with their hits.
    RunTranscript({{"bl -a", "Breakpoints:\n"
                             "0         " "  " "  " " " "PC  " + Hex("plain") + " (plain)" "     "
                             " (run command: \"`.sprintf \"in %d out %%d\" @a ; `bt -o -k -q -h -g deferred @ra @ts @a\")" "\n"
                             "1         " "  " "  " " " "W   " "0080" "     "
                             " (run command: \"`.printf \"write $%04X = $%02X\" @address @value\")" "\n"
                             "2         " "  " "  " " " "PC  " + Hex("line2") + " (line2)" "     " "\n"}});
}

TEST_F(DebuggerCmdTracepoints, CommandTextsFreezeTheTemporaryStringAndKeepEachWord) {
    // @ts is replaced by its text when bt runs, so the command holds n=5 and the later .sprintf
    // cannot alter it. Without a format, bta supplies one that depends on the access mode, read or
    // write; with one, L2 is still taken as the length and the rest as format and arguments.
    RunTranscript({
        {".sprintf \"n=%d\" 5", ""},
        {"bt -q -o -k outer @ts", ""},
        {".sprintf \"changed\"", ""},
        // A quoted word stays one word; -h hides without changing the text.
        {"bt -q -h inner \"a b\" @x", ""},
        {"bta -q r 83", ""},
        {"bta -q w 80 L2 \"%d\" @value", ""},
        {"bl", "Breakpoints:\n"
               "  0" "  " "KO" " " "PC  " + Hex("outer") + " (outer)" "     " " (run command: \"`.printf \"n=5\"\")" "\n"
               "  1" "  " "  " " " "PC  " + Hex("inner") + " (inner)" "     "
               " (run command: \"`.printf \"a b\" @x\")" "\n"
               "  2" "  " "  " " " "R   " "0083" "     "
               " (run command: \"`.printf \"read $%04X -> $%02X\" @address db(@address)\")" "\n"
               "  3" "  " "  " " " "W   " "0080-0081" " (run command: \"`.printf \"%d\" @value\")" "\n"},
    });
    // The stored command has no quotes around it; the outer pair in the listing is added for
    // display.
    EXPECT_STREQ(Dbg().GetBreakpointCommand(Dbg().LookupUserBreakpointByNum(2, nullptr)),
                 "`.printf \"read $%04X -> $%02X\" @address db(@address)");
    EXPECT_EQ(strlen(Dbg().GetBreakpointCommand(Dbg().LookupUserBreakpointByNum(2, nullptr))), 52u);
    // Number 1 appears in the listing above even though it is hidden, so the flag has to be asked
    // for directly.
    EXPECT_TRUE(Dbg().IsBreakpointHidden(Dbg().LookupUserBreakpointByNum(1, nullptr)));
}

}  // namespace debuggercmdbreakpoints_test
