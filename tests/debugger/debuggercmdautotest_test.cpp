// The test-automation commands on a whole machine: their words unknown until registered,
// assertions stopping a queued script, the UI calls through a recording host, descriptions,
// macros, and devices added, listed and removed on the built-in device kinds.
#include "debuggercmdtest.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <debugger/commands/cmdautotest.h>
#include <devices/storage/storagedevices.h>
#include <chips/video/gtia.h>
#include <machine/options.h>
#include <machine/savestate.h>
#include <machine/simeventmanager.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace debuggercmdautotest_test {

using debuggercmdtest::Line;
using debuggercmdtest::StoppedCommandMachine;

// Only UnknownUntilRegisteredThenAllTwentyFour reads this table, and it checks in one direction: a
// name listed here but not registered fails, while a command registered but not listed passes
// unnoticed. A new command must be added here to be covered.
const char* const kCommandNames[] = {
    ".autotest_assert", ".autotest_exit", ".autotest_cleardevices", ".autotest_listdevices",
    ".autotest_adddevice", ".autotest_removedevice", ".autotest_cmd", ".autotest_cmdoff", ".autotest_cmdon",
    ".autotest_bootimage", ".autotest_checkscreen", ".autotest_waitscreen", ".autotest_wait",
    ".autotest_saveimage", ".autotest_analyzerenderedimage", ".autotest_analyzecopiedimage",
    ".autotest_analyzerecordedimage", ".autotest_createmacro", ".autotest_execmacro", ".autotest_setdisplayapi",
    ".autotest_setdesc", ".autotest_appenddesc", ".autotest_popdesc", ".autotest_setdesccolumnsize",
};

// Writes down what the commands ask of the front end.
class RecordingHost final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return true; }
    void OpenConsole() override {}
    void SetFullscreen(bool) override {}
    bool CheckBreak() override { return false; }
    void ActivatePane(uint32, bool, bool, uint32, int) override {}
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t*, bool) override { return nullptr; }
    void RequestFile(QVDebuggerRequestFileEvent& e) override { e.mPath.clear(); }
    // A name missing from mCommands returns false and leaves info untouched, which the commands
    // report as "Unknown UI command". The map starts empty, so a test has to enter each command it
    // wants known.
    bool GetUICommand(const char* name, QVDebuggerUICommandInfo& info) override {
        const auto it = mCommands.find(name);
        if (it == mCommands.end())
            return false;
        info = it->second;
        return true;
    }
    void ExecuteUICommand(const char* name) override { mCalls.push_back(std::string("run ") + name); }
    void BootImage(const wchar_t* path) override { mCalls.push_back("boot " + std::string(KQTextWToU8(path, -1).c_str())); }
    // The call is recorded before the result is chosen, so a save refused through mbFrames still
    // appears in mCalls.
    bool SaveFrame(const wchar_t* path) override {
        mCalls.push_back("save " + std::string(KQTextWToU8(path, -1).c_str()));
        return mbFrames;
    }
    void Exit(int status) override { mCalls.push_back("exit " + std::to_string(status)); }

    std::map<std::string, QVDebuggerUICommandInfo> mCommands;
    std::vector<std::string> mCalls;
    bool mbFrames = true;
};

class AutotestMachine : public StoppedCommandMachine {
protected:
    // The description text, its saved lengths and its column size are globals that outlive a test,
    // so they are reset here. Without that, a description left by one test would prefix the next
    // one's, because ".autotest_setdesc" appends. Registration runs again for each test in the
    // process.
    void SetUp() override {
        StoppedCommandMachine::SetUp();
        QVDebuggerInitAutotestCommands();
        QVSetDebuggerHost(&mRecorder);
        g_QVAutotestDesc.clear();
        g_QVAutotestDescBreaks.clear();
        g_QVAutotestDescColumnSize = 0;
    }

    // Ticks the debugger until its queue and active commands are done or the frames run out.
    void Pump(int frames) {
        // Each pass first ticks until the debugger has nothing more to do at once, then returns if
        // the machine is stopped and the queue is empty, and otherwise runs one frame. No tick
        // follows the last frame, so work that becomes ready in it waits for the next Pump. A
        // command that leaves the machine running uses up all the frames.
        for (int i = 0; i < frames; ++i) {
            while (Dbg().Tick()) {
            }
            if (!Sim().IsRunning() && !Dbg().AreCommandsQueued())
                return;
            mpMachine->RunFrames(1);
        }
    }

    RecordingHost mRecorder;
};

using AutotestWords = StoppedCommandMachine;

// First in this file: no test of the binary before it registers the commands, as only
// "--autotest" does in the program.
TEST_F(AutotestWords, UnknownUntilRegisteredThenAllTwentyFour) {
    // Registration lasts for the whole process, so in another test order, such as a shuffled run,
    // the "unknown" half could not be observed. The test then skips instead of failing.
    if (QVDebuggerIsCommandDefined(".autotest_exit"))
        GTEST_SKIP() << "registered by a test that ran before";
    RunTranscript({{".autotest_exit 3", "Unrecognized command '.autotest_exit'. \".help\" for help\n"},
                   {".autotest_assert 0", "Unrecognized command '.autotest_assert'. \".help\" for help\n"}});
    QVDebuggerInitAutotestCommands();
    for (const char* name : kCommandNames)
        EXPECT_TRUE(QVDebuggerIsCommandDefined(name)) << name;
}

TEST_F(AutotestMachine, AssertionsStopTheQueuedScriptAtTheFirstFailure) {
    // Bare numbers are hexadecimal here and any nonzero value passes, including 80000000, whose
    // top bit alone is set. The optional text is printed only on failure, in place of the
    // expression: "2-2 boom" reports boom, while a plain "0" reports 0.
    RunTranscript({
        {".autotest_assert 1", ""},
        {".autotest_assert ffffffff", ""},
        {".autotest_assert 80000000", ""},
        {".autotest_assert 1 never", ""},
        {".autotest_assert 0", "Assertion failed: 0\n"},
        {".autotest_assert 2-2 boom", "Assertion failed: boom\n"},
        {".autotest_assert", "Missing numeric argument.\n"},
        {".autotest_assert 1 a b", "Extraneous argument: b\n"},
    });

    // The second line passes without output and the third fails, which drops the rest of the
    // queue. So "one" and the failure text appear, "two" does not, and nothing is left queued.
    for (const char* line : {".echo one", ".autotest_assert 1 fine", ".autotest_assert 0 stop", ".echo two"})
        Dbg().QueueCommand(line, false);
    Pump(4);
    const std::string out = TakeOut();
    EXPECT_NE(out.find("one\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Assertion failed: stop\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("two"), std::string::npos) << out;
    EXPECT_FALSE(Dbg().AreCommandsQueued());

    // While the machine runs, the failed assertion stops it with the register state.
    Dbg().Run(QVDebugSrcMode::Same);
    mpMachine->RunFrames(1);
    const std::string running = RunLine(".autotest_assert 0 late");
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_NE(running.find("A="), std::string::npos) << running;
    // "Assertion failed: late" and its newline are 18 + 4 + 1 = 23 characters, so this checks that
    // the message comes last, after the register dump.
    EXPECT_EQ(running.substr(running.size() - 23), "Assertion failed: late\n");
}

TEST_F(AutotestMachine, FrontEndRequestsReachTheHost) {
    // The cases below tell the three flags apart. IsOn and IsOff differ only in the third, the
    // current state, which decides whether cmdoff or cmdon runs the command. Gone clears the first
    // flag and NoState the second, with the third left true: cmdoff would run both if it looked at
    // the state alone, yet neither is run. Plain ".autotest_cmd" runs Known with default flags.
    mRecorder.mCommands["Known"] = {};
    mRecorder.mCommands["Gone"] = {false, true, true};
    mRecorder.mCommands["IsOn"] = {true, true, true};
    mRecorder.mCommands["IsOff"] = {true, true, false};
    mRecorder.mCommands["NoState"] = {true, false, true};
    const struct {
        const char* line;
        const char* out;
        const char* call;  // null: none
    } cases[] = {
        {".autotest_exit", "", "exit 0"},
        {".autotest_exit 3", "", "exit 3"},
        {".autotest_exit $10", "", "exit 16"},
        {".autotest_cmd Known", "", "run Known"},
        {".autotest_cmd Missing", "Unknown UI command: Missing\n", nullptr},
        {".autotest_cmd", "Name parameter required.\n", nullptr},
        {".autotest_cmdoff IsOn", "", "run IsOn"},
        {".autotest_cmdoff IsOff", "", nullptr},
        {".autotest_cmdon IsOff", "", "run IsOff"},
        {".autotest_cmdon IsOn", "", nullptr},
        {".autotest_cmdon Gone", "", nullptr},
        {".autotest_cmdoff Gone", "", nullptr},
        {".autotest_cmdon NoState", "", nullptr},
        {".autotest_cmdoff NoState", "", nullptr},
        {".autotest_cmdon Missing", "Unknown UI command: Missing\n", nullptr},
        {".autotest_bootimage /tmp/game.atr", "", "boot /tmp/game.atr"},
        {".autotest_saveimage /tmp/frame.png", "", "save /tmp/frame.png"},
        {".autotest_saveimage", "String parameter required.\n", nullptr},
        {".autotest_analyzerenderedimage", "No display pane to capture.\n", nullptr},
        {".autotest_analyzecopiedimage", "No display pane to capture.\n", nullptr},
        {".autotest_analyzecopiedimage x", "Extraneous argument: x\n", nullptr},
    };
    // The recorder is emptied before each line, so a null call proves that the line reached the
    // host with no recorded request, and a non-null one that it made exactly that single request.
    for (const auto& c : cases) {
        mRecorder.mCalls.clear();
        EXPECT_EQ(RunLine(c.line), c.out) << c.line;
        EXPECT_EQ(mRecorder.mCalls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.line;
    }

    // A host that refuses the frame and a missing host give the same text. With no host, a UI
    // command is unknown even though the recorder still lists it, and ".autotest_exit" does
    // nothing and prints nothing.
    mRecorder.mbFrames = false;
    EXPECT_EQ(RunLine(".autotest_saveimage /tmp/frame.png"), "No framebuffer available.\n");
    QVSetDebuggerHost(nullptr);
    RunTranscript({{".autotest_cmd Known", "Unknown UI command: Known\n"},
                   {".autotest_saveimage /tmp/frame.png", "No framebuffer available.\n"},
                   {".autotest_exit 1", ""}});
}

TEST_F(AutotestMachine, DisplayApiSetsBothFlagsAndTellsListeners) {
    // Static storage lets the lambda reach the list without a capture, and keeps the list valid
    // for as long as the callback may be called. It also survives a repeated run of the test,
    // hence the clear.
    static std::vector<std::string> heard;
    heard.clear();
    const QVOptions saved = g_QVOptions;
    QVOptionsAddUpdateCallback(false, [](QVOptions& now, const QVOptions* before, void*) {
        heard.push_back(std::to_string(now.mbDisplayD3D9) + std::to_string(now.mbDisplay3D) + "<" +
                        std::to_string(before->mbDisplayD3D9) + std::to_string(before->mbDisplay3D));
    }, nullptr);
    // Each entry heard reads "new<old", the D3D9 flag before the 3D flag. A switch left out counts
    // as 0: after "-d3d9 1" gives 10, "-d3d11 1" gives 01 and not 11, and no switches at all give
    // 00. The rejected value 2 notifies nobody, so four entries are expected from five lines.
    RunTranscript({{".autotest_setdisplayapi -d3d9 1", ""},
                   {".autotest_setdisplayapi -d3d11 1", ""},
                   {".autotest_setdisplayapi -d3d9 1 -d3d11 1", ""},
                   {".autotest_setdisplayapi", ""},
                   {".autotest_setdisplayapi -d3d9 2", "Numeric switch argument out of range: -d3d9:2\n"}});
    // The options are global and are put back for later tests. This plain assignment calls no
    // listener, so the list still holds just the entries the commands caused.
    g_QVOptions = saved;
    const std::vector<std::string> expected = {"10<" + std::to_string(saved.mbDisplayD3D9) + std::to_string(saved.mbDisplay3D),
                                               "01<10", "11<01", "00<11"};
    EXPECT_EQ(heard, expected);
}

TEST_F(AutotestMachine, DescriptionsAppendPopAndPad) {
    KQPixmapBuffer black;
    black.init(2, 2, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 2; ++y)
        memset((uint8*)black.data + y * black.pitch, 0, 8);
    // Output left from earlier lines is dropped first, so the returned text is the analysis of
    // this one frame.
    const auto analyze = [&](const KQPixmap& px) {
        TakeOut();
        QVAutotestAnalyzeFrame(px);
        return TakeOut();
    };

    // setdesc adds to the text, so A then B gives AB. appenddesc also saves the length before its
    // addition: X saves 2 and Y saves 3. The first pop cuts ABXY back to 3 characters, ABX, and
    // the second to 2, AB. With no saved length a pop changes nothing, which is why ABZC survives
    // the pop after setdesc below.
    RunTranscript({{".autotest_setdesc A", ""}, {".autotest_setdesc B", ""}});
    EXPECT_EQ(g_QVAutotestDesc, "AB");
    RunTranscript({{".autotest_appenddesc X", ""}, {".autotest_appenddesc Y", ""}});
    EXPECT_EQ(g_QVAutotestDesc, "ABXY");
    RunTranscript({{".autotest_popdesc", ""}});
    EXPECT_EQ(g_QVAutotestDesc, "ABX");
    RunTranscript({{".autotest_popdesc", ""}, {".autotest_popdesc", ""}, {".autotest_popdesc x", "Extraneous argument: x\n"}});
    EXPECT_EQ(g_QVAutotestDesc, "AB");
    // setdesc forgets the saved lengths.
    RunTranscript({{".autotest_appenddesc Z", ""}, {".autotest_setdesc C", ""}, {".autotest_popdesc", ""}});
    EXPECT_EQ(g_QVAutotestDesc, "ABZC");

    // This argument is read as decimal, unlike the assertion's bare numbers: 100 is stored as 100,
    // and it is the largest size accepted.
    RunTranscript({{".autotest_setdesccolumnsize 101", "Numeric argument out of range: 101\n"},
                   {".autotest_setdesccolumnsize 100", ""}});
    EXPECT_EQ(g_QVAutotestDescColumnSize, 100);
    RunTranscript({{".autotest_setdesccolumnsize 10", ""}});
    g_QVAutotestDesc = "boot";
    // The text is padded to the column size and followed by " |": "boot" gets 6 blanks to reach
    // 10, plus the separator's own. A longer description is not cut, as the next case shows with
    // 29 characters in a column of 10.
    EXPECT_EQ(analyze(black), "boot       |    2 x 2    | R 0.000 +/- 0.000 | G 0.000 +/- 0.000 | B 0.000 +/- 0.000\n");
    g_QVAutotestDesc = "a description longer than ten";
    EXPECT_EQ(analyze(black).substr(0, 33), "a description longer than ten |  ");

    // One pixel: no spread; bytes are blue, green, red.
    KQPixmapBuffer one;
    one.init(1, 1, kKQPixmapFormat_XRGB8888);
    *(uint32*)one.data = 0x00FF8000;
    g_QVAutotestDesc.clear();
    g_QVAutotestDescColumnSize = 0;
    // Channels are scaled by 255: red FF gives 1.000, green 80 is 128 / 255 = 0.502 and blue 00
    // gives 0. An empty description with column size 0 leaves only the separator in front.
    EXPECT_EQ(analyze(one), " |    1 x 1    | R 1.000 +/- 0.000 | G 0.502 +/- 0.000 | B 0.000 +/- 0.000\n");
}

TEST(AutotestChecksum, RowsAndColumnsAsTheScreenWaitsSumThem) {
    uint8 bytes[2 * 4] = {1, 2, 99, 99, 255, 255, 99, 99};  // two rows of two, pitch 4
    KQPixmap px{};
    px.data = bytes;
    px.width = 2;
    px.height = 2;
    px.pitch = 4;
    // The running sum s1 starts again at zero on each row and the rows' results are added up, s2
    // in the upper 16 bits and s1 in the lower. Had s1 run on from row 1, row 2 would give 258 and
    // 513 instead of 255 and 510.
    px.format = kKQPixmapFormat_Pal8;
    // Row 1: s1 1, 3; s2 1 + 3. Row 2: s1 255, 510; s2 255 + 510. The bytes past the width count not.
    EXPECT_EQ(QVAutotestComputeChecksum(px), (4u + 765u) * 65536 + 3u + 510u);
    px.height = 0;
    EXPECT_EQ(QVAutotestComputeChecksum(px), 0u);
    px.height = 2;
    px.width = 0;
    EXPECT_EQ(QVAutotestComputeChecksum(px), 0u);
    // Both sums wrap at 65,535: 256 columns of 255 in one row.
    std::vector<uint8> wide(256, 255);
    px.data = wide.data();
    px.width = 256;
    px.height = 1;
    px.pitch = 256;
    // The reference sums are kept in 64 bits and reduced only at the end. Here s1 ends at 256 *
    // 255 = 65,280, below the modulus, and s2 at 8,388,480, which is exactly 128 * 65,535. Its
    // remainder is 0, so the expected checksum is 65,280.
    uint64 s1 = 0, s2 = 0;
    for (int i = 0; i < 256; ++i) {
        s1 += 255;
        s2 += s1;
    }
    EXPECT_EQ(QVAutotestComputeChecksum(px), (uint32)((s2 % 65535) * 65536 + s1 % 65535));
}

TEST_F(AutotestMachine, MacrosRecordWithoutRunningAndQueueAheadInOrder) {
    EXPECT_EQ(RunLine(".autotest_createmacro m"), "");
    EXPECT_STREQ(Dbg().GetPrompt(), "Macro");
    // While recording, a line is echoed back and stored, not run: the failing assertion prints
    // only its own text. An empty line ends the recording and brings the normal prompt back.
    RunTranscript({{".echo one", ".echo one\n"}, {".autotest_assert 0 recorded", ".autotest_assert 0 recorded\n"},
                   {".echo two", ".echo two\n"}, {"", ""}});
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");

    RunTranscript({{".autotest_createmacro empty", ""}, {"", ""}, {".autotest_execmacro empty", ""},
                   {".autotest_execmacro nope", "Unknown autotest macro: nope.\n"}});
    EXPECT_FALSE(Dbg().AreCommandsQueued());

    // Recording again replaces the macro.
    RunTranscript({{".autotest_createmacro m", ""}, {".echo one", ".echo one\n"}, {".echo two", ".echo two\n"}, {"", ""}});
    // execmacro only queues the macro's lines, ahead of what already waits and in their recorded
    // order. With ".echo later" queued first, the queue holds 3 lines and prints one, two, later.
    Dbg().QueueCommand(".echo later", false);
    EXPECT_EQ(RunLine(".autotest_execmacro m"), "");
    ASSERT_EQ(Dbg().GetCommandQueue().size(), 3u);
    Pump(3);
    EXPECT_EQ(TakeOut(), "one\ntwo\nlater\n");

    // A macro that holds a failing assertion ends the script it runs in.
    RunTranscript({{".autotest_createmacro fail", ""}, {".autotest_assert 0 inside", ".autotest_assert 0 inside\n"},
                   {".echo after", ".echo after\n"}, {"", ""}});
    // Running the macro puts its two lines before ".echo queued". The failing assertion then
    // clears the whole queue, so neither the rest of the macro nor the script that called it goes
    // on.
    Dbg().QueueCommand(".autotest_execmacro fail", false);
    Dbg().QueueCommand(".echo queued", false);
    Pump(3);
    EXPECT_EQ(TakeOut(), "Assertion failed: inside\n");
    EXPECT_FALSE(Dbg().AreCommandsQueued());
}

class AutotestDevices : public AutotestMachine {
protected:
    void SetUp() override {
        AutotestMachine::SetUp();
        QVBindStorageDeviceFactories();
        QVRegisterDevices(Devices());
    }
    QVDeviceManager& Devices() { return *Sim().GetDeviceManager(); }
    // Device entries at the top level and on buses, counted by tag.
    uint32 Count(const char* tag) {
        uint32 n = 0;
        for (uint32 i = 0; i < Devices().GetDeviceCount(); ++i) {
            QVDeviceInfo info;
            Devices().GetDeviceByIndex(i)->GetDeviceInfo(info);
            // The null check comes first because strcmp must not get a tag from a missing
            // definition. The result of the && is 0 or 1, so it can be added directly.
            n += info.mpDef && !strcmp(info.mpDef->mpTag, tag);
        }
        return n;
    }
};

TEST_F(AutotestDevices, AddListAndRemoveOnBuses) {
    RunTranscript({{".autotest_cleardevices", ""}, {".autotest_listdevices", ""}});
    EXPECT_EQ(RunLine(".autotest_adddevice / side"), "Added new device: /side");
    EXPECT_EQ(RunLine(".autotest_adddevice / covox"), "Added new device: /covox");
    // A second device of the same kind on one bus is told apart by a suffix in its path, ".1"
    // here, while the first keeps the plain name. The device listing below prints both as "/side".
    RunTranscript({{".autotest_adddevice / side", "Added new device: /side.1"}});

    // A disk needs an image, which the command cannot name: it fails and leaves no device; the
    // test puts one on the bus itself.
    RunTranscript({{".autotest_adddevice /side/idebus harddisk", "Cannot open file '': No such file or directory\n"}});
    EXPECT_EQ(Count("harddisk"), 0u);
    const std::filesystem::path image = std::filesystem::temp_directory_path() / ("qv_autotest_" + std::to_string(getpid()) + ".img");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before AddDevice opens it. Its 512 * 64 bytes agree with the 64 sectors set below.
    std::ofstream(image, std::ios::binary) << std::string(512 * 64, '\0');
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(image.c_str(), -1).c_str());
    settings.SetUint32("sectors", 64);
    IQVDevice* disk = Devices().AddDevice("harddisk", settings, true);
    ASSERT_NE(disk, nullptr);
    Devices().ParsePath("/side/idebus").mpBus->AddChildDevice(disk);

    EXPECT_EQ(RunLine(".autotest_listdevices"),
              "/side                    SIDE\n"
              "  /idebus                CompactFlash Bus\n"
              "    /hdrawimage          Hard disk image (raw file)\n"
              "/covox                   Covox\n"
              "/side                    SIDE\n"
              "  /idebus                CompactFlash Bus\n");

    // Adding needs the path of a bus and removing needs that of a device, so "/side" is refused by
    // the first and "/side/idebus" by the second. The counts after these lines show that no
    // refused command changed the devices.
    RunTranscript({
        {".autotest_adddevice /nothing/idebus harddisk", "Invalid bus reference: /nothing/idebus.\n"},
        {".autotest_adddevice /side harddisk", "Invalid bus reference: /side.\n"},
        {".autotest_adddevice / nosuchkind", "Unknown device definition: nosuchkind.\n"},
        {".autotest_adddevice /", "Name parameter required.\n"},
        {".autotest_removedevice /side/idebus", "Invalid device reference: /side/idebus.\n\n"},
        {".autotest_removedevice /nothing", "Invalid device reference: /nothing.\n\n"},
    });
    EXPECT_EQ(Count("side"), 2u);
    // The disk was added as "harddisk" but is counted under "hdrawimage", the tag its own device
    // info reports.
    EXPECT_EQ(Count("hdrawimage"), 1u);

    // The disk goes with its parent.
    RunTranscript({{".autotest_removedevice /side", ""}});
    EXPECT_EQ(Count("side"), 1u);
    EXPECT_EQ(Count("hdrawimage"), 0u);
    EXPECT_EQ(Count("covox"), 1u);
    RunTranscript({{".autotest_cleardevices", ""}, {".autotest_listdevices", ""}});
    EXPECT_EQ(Count("covox"), 0u);
    std::filesystem::remove(image);
}

// Writes every raw frame and every finished frame the machine makes to files for the Python
// model, registered before the commands so that it sees the same frames first.
class AutotestScreens : public AutotestMachine {
protected:
    void SetUp() override {
        AutotestMachine::SetUp();
        mDir = std::filesystem::temp_directory_path() / ("qv_autotest_" + std::to_string(getpid()));
        std::filesystem::create_directories(mDir);
        // The machine is given the addresses of mRawFn and mTap, so both are members that stay in
        // place until TearDown unregisters them.
        mRawFn = [this](const KQPixmap& px) { mRaw.push_back(Export(px, 1, "raw")); };
        Sim().GetGTIA().AddRawFrameCallback(&mRawFn);
        Sim().GetGTIA().AddVideoTap(&mTap);
        mTickId = Sim().GetEventManager()->AddEventCallback(kQVSimEvent_FrameTick, [this] { ++mTicks; });
    }
    // The hooks refer to this fixture's members and write into mDir, so they are removed before
    // the directory is deleted and before the base class tears down.
    void TearDown() override {
        Sim().GetEventManager()->RemoveEventCallback(mTickId);
        Sim().GetGTIA().RemoveVideoTap(&mTap);
        Sim().GetGTIA().RemoveRawFrameCallback(&mRawFn);
        std::filesystem::remove_all(mDir);
        AutotestMachine::TearDown();
    }

    struct Tap final : IQVGTIAVideoTap {
        explicit Tap(AutotestScreens* owner) : mpOwner(owner) {}
        // The frame is converted to 32 bits per pixel first, so the exported file has 4 bytes per
        // pixel whatever format the frame arrives in.
        void WriteFrame(const KQPixmap& frame, uint64, uint64, float) override {
            KQPixmapBuffer xrgb;
            xrgb.init(frame.width, frame.height, kKQPixmapFormat_XRGB8888);
            KQPixmapBlt(xrgb, frame);
            mpOwner->mFinished.push_back(mpOwner->Export(xrgb, 4, "xrgb"));
        }
        AutotestScreens* mpOwner;
    };

    // The file holds width and height as two 32-bit words in the host's byte order, then the rows
    // without their pitch padding. mCount is shared by both kinds of frame, so each path is used
    // once per test.
    std::string Export(const KQPixmap& px, int bpp, const char* kind) {
        const std::string path = (mDir / (kind + std::to_string(mCount++) + ".bin")).string();
        std::ofstream f(path, std::ios::binary);
        const uint32 size[2] = {(uint32)px.width, (uint32)px.height};
        f.write((const char*)size, sizeof size);
        for (sint32 y = 0; y < px.height; ++y)
            f.write((const char*)px.data + y * px.pitch, px.width * bpp);
        return path;
    }

    std::string Model(const std::string& words) {
        int status = 0;
        const std::string out = debuggertest::RunCapture(
            std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/autotest_model.py " + words, &status);
        EXPECT_EQ(status, 0) << words;
        return out;
    }

    // Starts the line with the recordings emptied, then runs until the debugger is idle.
    std::string RunActive(const char* line, int frames) {
        // The recordings are emptied before the line runs, so mRaw[0] and mFinished[0] are the
        // first frames made after the command started. The BUSY check confirms that the command
        // stayed active instead of finishing or failing at once.
        mRaw.clear();
        mFinished.clear();
        mTicks = 0;
        std::string out = RunLine(line);
        EXPECT_STREQ(Dbg().GetPrompt(), "BUSY") << line;
        Pump(frames);
        return out + TakeOut();
    }

    std::filesystem::path mDir;
    kqfunction<void(const KQPixmap&)> mRawFn;
    Tap mTap{this};
    uint32 mTickId = 0;
    int mCount = 0;
    int mTicks = 0;
    std::vector<std::string> mRaw;
    std::vector<std::string> mFinished;
};

TEST_F(AutotestScreens, CheckScreenPrintsTheFirstFrameOnceAndTheScriptGoesOn) {
    Dbg().QueueCommand(".echo after", false);
    const std::string out = RunActive(".autotest_checkscreen", 6);
    ASSERT_GE(mRaw.size(), 1u);
    EXPECT_EQ(out, Model("checksum " + mRaw[0]) + "after\n");
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_FALSE(Dbg().AreCommandsQueued());
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
    RunTranscript({{".autotest_checkscreen x", "Extraneous argument: x\n"}});
}

TEST_F(AutotestScreens, WaitScreenEndsAtTheFirstMatchingFrame) {
    // The frames to come, seen once from a saved state of this moment and then waited for.
    IQVSerializable* state = nullptr;
    IQVSerializable* info = nullptr;
    Sim().CreateSnapshot(&state, &info);
    // The smart pointer takes its own reference before the one handed out by CreateSnapshot is
    // released. In the reverse order the state could be destroyed before it is applied below.
    const kqrefptr<IQVSerializable> snapshot(state);
    state->Release();
    info->Release();
    mRaw.clear();
    Dbg().Run(QVDebugSrcMode::Same);
    while (mRaw.size() < 5 && mpMachine->RunFrames(1)) {
    }
    Dbg().Break();
    ASSERT_EQ(mRaw.size(), 5u);
    std::vector<std::string> sums;
    const std::string all = Model("checksum " + mRaw[0] + " " + mRaw[1] + " " + mRaw[2] + " " + mRaw[3] + " " + mRaw[4]);
    // Each line of the model's output carries its checksum as 8 digits from column 16. The loop
    // steps to the character after each newline and ends when that is the end of the text.
    for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1)
        sums.push_back(all.substr(at + 16, 8));
    ASSERT_EQ(sums.size(), 5u);
    // The wait stops at the first match, so a frame before number 3 with the same checksum would
    // end it early and make the result below meaningless.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(sums[i], sums[3]) << "frames " << i << " and 3 look alike";

    TakeOut();
    // Restoring the saved state makes the machine produce the same frames again, so the checksum
    // of frame 3 is known to come.
    ASSERT_TRUE(Sim().ApplySnapshot(*snapshot, nullptr));
    Dbg().QueueCommand(".echo after", false);
    EXPECT_EQ(RunActive((".autotest_waitscreen " + sums[3]).c_str(), 10), "after\n");
    // It stopped at the first frame with the checksum.
    std::string seen;
    for (const std::string& path : mRaw)
        seen += path + " ";
    const std::string waited = Model("checksum " + seen);
    const size_t match = waited.find(sums[3]);
    // The last line ends in 8 digits and a newline, 9 characters. Finding the first occurrence
    // exactly there shows that no earlier frame matched and that no frame was made after the
    // match.
    EXPECT_EQ(match, waited.size() - 9) << waited;
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");

    // A checksum no frame has keeps the machine running until a break drops the wait and the
    // lines queued after it.
    Dbg().QueueCommand(".echo never", false);
    EXPECT_EQ(RunActive(".autotest_waitscreen 0", 5), "");
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_GE(mRaw.size(), 4u);
    EXPECT_STREQ(Dbg().GetPrompt(), "BUSY");
    Dbg().Break();
    EXPECT_FALSE(Dbg().AreCommandsQueued());
    TakeOut();

    // The argument is hexadecimal: 100000000 is 4,294,967,296, one more than a 32-bit checksum can
    // hold.
    RunTranscript({{".autotest_waitscreen", "Missing numeric argument.\n"},
                   {".autotest_waitscreen 1 2", "Extraneous argument: 2\n"},
                   {".autotest_waitscreen 100000000", "Numeric argument out of range: 4294967296\n"}});
}

TEST_F(AutotestScreens, WaitForAnExpressionAtFrameTicks) {
    // Even an expression that is already true is looked at only when a frame tick comes, so the
    // wait ends after exactly one tick and not at once.
    EXPECT_EQ(RunActive(".autotest_wait 1", 6), "");
    EXPECT_EQ(mTicks, 1);
    EXPECT_FALSE(Sim().IsRunning());

    // False until the test writes the byte.
    std::string out = RunLine(".autotest_wait \"db $0630 = $5A\"");
    mTicks = 0;
    for (int i = 0; i < 3; ++i)
        Pump(1);
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_GE(mTicks, 2);
    const uint8 value = 0x5A;
    Dbg().WriteMemoryCPU(0x0630, &value, 1);
    Pump(4);
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
    EXPECT_EQ(out + TakeOut(), "");

    RunTranscript({{".autotest_wait", "Missing expression argument.\n"}, {".autotest_wait 1 2", "Extraneous argument: 2\n"}});
}

TEST_F(AutotestScreens, RecordedImageAnalysesTheSecondFinishedFrame) {
    RunTranscript({{".autotest_setdesc boot", ""}, {".autotest_setdesccolumnsize 10", ""}});
    const std::string out = RunActive(".autotest_analyzerecordedimage", 6);
    ASSERT_GE(mFinished.size(), 2u);
    const std::string lines = Model("analyze 10 boot " + mFinished[0] + " " + mFinished[1]);
    // The model prints one line per frame, and cut is where the second begins. The command must
    // print that second line alone; the check that the two lines differ is what proves it did not
    // analyse the first frame.
    const size_t cut = lines.find('\n') + 1;
    EXPECT_EQ(out, lines.substr(cut));
    EXPECT_NE(lines.substr(0, cut), lines.substr(cut)) << "the first two frames look alike";
    EXPECT_EQ(out.substr(0, 14), "boot       |  ");
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
}

}  // namespace debuggercmdautotest_test
