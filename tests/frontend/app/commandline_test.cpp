// The command line against a machine running the built-in system: the usage text byte for
// byte, switch names ignoring case, values and their messages, missing arguments, unknown
// switches, single-hyphen words as images, image names joined from words, tape positions, and a
// save state named on the command line loading.
#include <frontend/app/commandline.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/text.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/uideferred.h>
#include <chips/video/gtia.h>
#include <core/resources.h>
#include <core/savestatepackage.h>
#include <devices/cartridge/cartridgeport.h>
#include <core/device.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/hostdevice.h>
#include <core/propertyset.h>
#include <devices/audio/sounddevices.h>
#include <devices/host/hostfs.h>
#include <machine/cheatengine.h>
#include <machine/headlessmachine.h>
#include <machine/settingsfrontend.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <media/cassetteimage.h>
#include <media/imageload.h>
#include <media/machinemedia.h>
#include <sio/cassette/cassette.h>

#include <debugger/debugger.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace commandline_test {

class MediaFactory final : public QVCartridgeServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVCassette* CreateCassette() override {
        return mbCassette ? QVCreateCassetteEmulator() : QVCartridgeServiceFactory::CreateCassette();
    }

    bool mbCassette = false;
};

class CommandLineTest : public ::testing::Test {
protected:
    MediaFactory mFactory;
    std::vector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;

    void SetUp() override {
        QVSetSimulatorServiceFactory(&mFactory);
        kqfastvector<uint8> image;
        ASSERT_TRUE(QVLoadKernelResource(174, image));
        mKernel.assign(image.begin(), image.end());
        mMachine = MakeMachine();
    }
    void TearDown() override {
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
        QVUIGetToolResult() = QVUIToolResult();  // failed loads leave their message for the next frame
    }
    std::unique_ptr<QVHeadlessMachine> MakeMachine() {
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        return std::make_unique<QVHeadlessMachine>(c);
    }
    QVSimulator& Sim() { return mMachine->Sim(); }
    // Runs the words (after the program name); the result, standard error in *err.
    bool Run(std::vector<std::string> words, std::string* err = nullptr) {
        words.insert(words.begin(), "QuelvanSDL");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        testing::internal::CaptureStderr();
        const bool result = QVProcessCommandLineSDL2(Sim(), (int)argv.size(), argv.data());
        const std::string text = testing::internal::GetCapturedStderr();
        if (err)
            *err = text;
        return result;
    }
};

TEST_F(CommandLineTest, HelpPrintsTheUsageTextByteForByte) {
    const std::string expected =
        "[CmdLine] Usage: QuelvanSDL [options] [image-file ...]\n\nDisplay:  --f  --ntsc --pal --secam --ntsc50 "
        "--pal60\n          --artifact <mode>  --vsync/--novsync\nHardware: --hardware <mode>  --kernel <name>  "
        "--memsize <size>\n          --stereo/--nostereo  --basic/--nobasic\nMedia:    --cart/--disk/--run/--runbas/"
        "--tape <file>\n          --bootro/--bootrw/--bootvrw/--bootvrwsafe\nDevices:  --adddevice/--setdevice/"
        "--removedevice <spec>\n          --cleardevices  --pclink <mode,path>  --hdpath <path>\nOnline:   "
        "--join-session <id>  --join-code <code>\n          --host-session <title>\nDebugger: --debug  --debugcmd "
        "<cmd>  --autotest\nOther:    --type <text>  --rawkeys  --diskemu <mode>\n\nUse Help > Command-Line Help in "
        "the menu for full details.\n";
    ASSERT_EQ(expected.size(), 737u);
    std::string err;
    EXPECT_FALSE(Run({"--help"}, &err));
    EXPECT_EQ(err, expected);
    EXPECT_FALSE(Run({"--?"}, &err));
    EXPECT_EQ(err, expected);
    EXPECT_FALSE(Run({}, &err));
    EXPECT_EQ(err, "");
}

// --help prints every switch there is; the program with --help prints the help text and ends
// with status 0 before it opens a window (no display is reachable here), an unknown switch
// prints the usage and ends with status 2; both before the settings are read.
TEST(CommandLineStart, HelpNamesEverySwitchAndEndsWithoutAWindow) {
    const std::string help = QVUIGetCommandLineHelpText();
    for (const std::string& name : QVGetCommandLineSwitchNames()) {
        const std::string word = "--" + name;
        bool found = false;
        for (size_t at = help.find(word); at != std::string::npos && !found; at = help.find(word, at + 1)) {
            const char next = at + word.size() < help.size() ? help[at + word.size()] : ' ';
            found = !std::isalnum((unsigned char)next) && next != '-';
        }
        EXPECT_TRUE(found) << word;
    }

    QVTestTempDir dir("qvhelp");
    const std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 HOME=" + (dir / "") +
                                " XDG_CONFIG_HOME=" + (dir / "config") + " " + QVTestBuildPath("frontend/QuelvanSDL");
    struct Case {
        std::string mArgs;
        int mStatus;
        std::string mStdout, mStderr;
    };
    const Case cases[] = {
        {"--help", 0, help, ""},
        {"--pal --cart x.car '--?' --nosuchswitch", 0, help, ""},
        {"--pal --nosuchswitch game.atr", 2, "",
         std::string("[CmdLine] Unknown command-line switch: --nosuchswitch\n") + QVGetCommandLineUsage()},
    };
    for (const Case& c : cases) {
        std::string out, err;
        const int status = QVTestRunCommand(program + " " + c.mArgs + " 2>" + (dir / "err.txt"), &out);
        ASSERT_TRUE(WIFEXITED(status)) << c.mArgs;
        EXPECT_EQ(WEXITSTATUS(status), c.mStatus) << c.mArgs;
        EXPECT_EQ(out, c.mStdout) << c.mArgs;
        std::ifstream f(dir / "err.txt");
        err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        EXPECT_EQ(err, c.mStderr) << c.mArgs;
    }
    std::ifstream settings(dir / "config/quelvan/settings.ini");
    EXPECT_FALSE(settings.good()) << "nothing was started";
}

TEST_F(CommandLineTest, SwitchesAndValuesIgnoreCaseAndApplyInOrder) {
    std::string err;
    EXPECT_FALSE(Run({"--PAL", "--HARDWARE", "130XE", "--memsize", "320kcompy", "--Artifact", "PalHi",
                      "--axlonmemsize", "4096K", "--highbanks", "NA", "--vsync", "--KERNEL", "LLEXL"},
                     &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_130XE);
    EXPECT_EQ(Sim().GetMemoryMode(), kQVMemoryMode_320K_Compy);
    EXPECT_EQ(Sim().GetGTIA().GetArtifactingMode(), QVArtifactMode::kPALHi);
    EXPECT_EQ(Sim().GetAxlonMemoryMode(), 8);
    EXPECT_EQ(Sim().GetHighMemoryBanks(), -1);
    EXPECT_TRUE(Sim().GetGTIA().IsVSyncEnabled());
    EXPECT_EQ(Sim().GetKernelId(), 3u);

    // A later switch of the same kind wins; the two table ends.
    EXPECT_FALSE(Run({"--ntsc50", "--secam", "--hardware", "800", "--hardware", "5200", "--memsize", "8K",
                      "--axlonmemsize", "2048k", "--highbanks", "63", "--kernel", "hle", "--novsync"}));
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_SECAM);
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_EQ(Sim().GetMemoryMode(), kQVMemoryMode_8K);
    EXPECT_EQ(Sim().GetAxlonMemoryMode(), 7);
    EXPECT_EQ(Sim().GetHighMemoryBanks(), 63);
    EXPECT_EQ(Sim().GetKernelId(), 2u);
    EXPECT_FALSE(Sim().GetGTIA().IsVSyncEnabled());
}

TEST_F(CommandLineTest, BadValuesMissingArgumentsAndUnknownSwitchesAreReportedAndSkipped) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--highbanks", "063"}, "[CmdLine] Invalid high banks value: 063\n"},
        {{"--hardware", "600xl"}, "[CmdLine] Invalid hardware mode: 600xl\n"},
        {{"--kernel", "osc"}, "[CmdLine] Invalid kernel mode: osc\n"},
        {{"--memsize", "12K"}, "[CmdLine] Invalid memory mode: 12K\n"},
        {{"--axlonmemsize", "32K"}, "[CmdLine] Invalid Axlon memory size: 32K\n"},
        {{"--artifact", "secam"}, "[CmdLine] Invalid artifact mode: secam\n"},
        {{"--cartmapper", "0"}, "[CmdLine] Unsupported or invalid cartridge mapper: 0\n"},
        {{"--kernel"}, "[CmdLine] --kernel requires an argument\n"},
        {{"--foo"}, "[CmdLine] Unknown command-line switch: --foo\n"},
        {{"--soundboard", "d700"}, "[CmdLine] Invalid SoundBoard memory base: d700\n"},
        {{"--join-session", std::string(129, 's')}, "[CmdLine] --join-session: id too long, ignored\n"},
        {{"--host-session", ""}, "[CmdLine] --host-session: title length 0 invalid (need 1..256), ignored\n"},
        {{"--host-session", std::string(257, 't')},
         "[CmdLine] --host-session: title length 257 invalid (need 1..256), ignored\n"},
        {{"--join-code", std::string(65, 'c')}, "[CmdLine] --join-code: code too long, ignored\n"},
        {{"--kernelref", "nowhere"}, "[CmdLine] No matching kernel for reference: nowhere\n"},
        {{"--basicref", "nowhere"}, "[CmdLine] No matching BASIC for reference: nowhere\n"},
        {{"--pclink", "rw"}, "[CmdLine] Invalid PCLink mount string: rw\n"},
        {{"--pclink", "rx,/tmp"}, "[CmdLine] Invalid PCLink mount mode: rx\n"},
        {{"--diskemu", "1060"}, "[CmdLine] Unsupported disk emulation mode: 1060\n"},
        {{"--adddevice", "nosuch,a=1"}, "[CmdLine] Unknown device type: nosuch,a=1\n"},
        {{"--setdevice", "nosuch"}, "[CmdLine] Unknown device type: nosuch\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(Run(c.words, &err));
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_EQ(Sim().GetMemoryMode(), kQVMemoryMode_64K);

    // The switch after a switch that wants an argument is not taken as it: it acts itself.
    std::string err;
    EXPECT_FALSE(Run({"--kernel", "--pal"}, &err));
    EXPECT_EQ(err, "[CmdLine] --kernel requires an argument (got switch --pal)\n");
    EXPECT_EQ(Sim().GetVideoStandard(), kQVVideoStandard_PAL);
}

TEST_F(CommandLineTest, WordsThatAreNoSwitchesAreImagesJoinedWhileAPathExists) {
    QVTestTempDir dir;
    // A standard 8K cartridge (".car", type 1) that stores $5A at $0600 and loops.
    std::vector<uint8> rom(8192, 0xFF);
    const uint8 code[] = {0xA9, 0x5A, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0xA0, 0x60};
    std::copy(std::begin(code), std::end(code), rom.begin());
    const uint8 trailer[] = {0x00, 0xA0, 0x00, 0x04, 0x08, 0xA0};  // start, present, run, init (RTS)
    std::copy(std::begin(trailer), std::end(trailer), rom.end() - 6);
    uint32 sum = 0;
    for (uint8 b : rom)
        sum += b;
    std::vector<uint8> car = {'C', 'A', 'R', 'T', 0, 0, 0, 1, (uint8)(sum >> 24), (uint8)(sum >> 16),
                              (uint8)(sum >> 8), (uint8)sum, 0, 0, 0, 0};
    car.insert(car.end(), rom.begin(), rom.end());
    const std::string path = dir / "my cart.car";
    std::ofstream(path, std::ios::binary).write((const char*)car.data(), (std::streamsize)car.size());
    const std::string first = path.substr(0, path.find(' '));
    const std::string second = path.substr(path.find(' ') + 1);

    std::string err;
    EXPECT_TRUE(Run({first, second}, &err));
    EXPECT_EQ(err.find("Error loading"), std::string::npos) << err;
    ASSERT_TRUE(mMachine->RunFrames(120));
    EXPECT_EQ(mMachine->Peek(0x0600), 0x5A);

    // A single hyphen or a bare "--" is no switch: both are tried as images (and fail).
    EXPECT_TRUE(Run({"-f", "--"}, &err));
    EXPECT_NE(err.find("Error loading '-f'"), std::string::npos) << err;
    EXPECT_NE(err.find("Error loading '--'"), std::string::npos) << err;
    EXPECT_EQ(err.find("Unknown command-line switch"), std::string::npos) << err;
}

// A file that loads as nothing is said in the window as well as on the log: why, and what to
// do; several such files, one after the other. A 5200 named without a cartridge gets the
// placeholder that says what is missing.
TEST_F(CommandLineTest, FilesThatLoadAsNothingAreSaidInTheWindow) {
    QVTestTempDir dir;
    const std::string text = dir / "notes.txt", empty = dir / "empty.bin", raw = dir / "game.rom";
    std::ofstream(text) << "hello, this is no image\n";
    std::ofstream(empty).close();
    std::vector<char> rom(0x6000, 0x11);  // 24 KB without a header: no mapper of that size is sure
    std::ofstream(raw, std::ios::binary).write(rom.data(), (std::streamsize)rom.size());
    struct Case {
        std::vector<std::string> mWords;
        std::vector<std::string> mParts;  // in the message, in order
    };
    const Case cases[] = {
        {{text}, {"Error: Cannot load \"notes.txt\": Unable to identify type of file", "Drop one on the window"}},
        {{empty, text},
         {"Error: Cannot load \"empty.bin\": ", "Error: Cannot load \"notes.txt\": ", "QuelvanSDL --help lists the options"}},
        {{"--cart", raw},
         {"Error: Cannot load \"game.rom\": the cartridge image has no header", "--cartmapper"}},
    };
    for (const Case& c : cases) {
        QVUIGetToolResult() = QVUIToolResult();
        std::string err;
        Run(c.mWords, &err);
        const QVUIToolResult& result = QVUIGetToolResult();
        EXPECT_TRUE(result.mbShow) << c.mWords.back();
        size_t at = 0;
        for (const std::string& part : c.mParts) {
            at = result.mMessage.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << "\n" << result.mMessage;
        }
    }
    QVUIGetToolResult() = QVUIToolResult();
    EXPECT_FALSE(Run({"--pal"}));
    EXPECT_FALSE(QVUIGetToolResult().mbShow) << "nothing to say";

    EXPECT_FALSE(Sim().IsCartridgeAttached(0));
    Run({"--hardware", "5200"});
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_TRUE(Sim().IsCartridgeAttached(0)) << "the placeholder";
}

// A save state stops at the identification step of the first attempt without any of the
// flags the retries act on; the next attempt loads it without that stop, and the machine goes
// back to the saved moment.
TEST_F(CommandLineTest, ASaveStateNamedOnTheCommandLineGoesPastTheIdentificationStop) {
    QVInitSaveStateDeserializer();
    QVTestTempDir dir;
    ASSERT_TRUE(mMachine->RunFrames(5));
    const std::string path = dir / "state.qvstate2";
    Sim().SaveState(KQTextU8ToW(path.c_str(), -1).c_str());
    const uint8 savedClock = mMachine->Peek(0x14);
    ASSERT_TRUE(mMachine->RunFrames(30));
    ASSERT_NE(mMachine->Peek(0x14), savedClock) << "the frame counter moves on";
    std::string err;
    EXPECT_TRUE(Run({path}, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(mMachine->Peek(0x14), savedClock) << "the saved moment is back";
}

TEST(CommandLineTime, TapePositions) {
    struct Case {
        const char* text;
        float seconds;
    };
    const Case cases[] = {{"90", 90},         {"1:30", 90},      {"0:01:30", 90}, {"1:30.5", 90.5f},
                          {"1:02:03.5", 3723.5f}, {"", 0},       {"abc", 0},      {"1:2:3:4", 3723},
                          {"2.5", 2.5f},      {"1:x", 1}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QVParseTimeArgument(c.text), c.seconds) << c.text;
}

// A tape of three records, each after a minute of blank tape: --tapepos moves the deck there
// after the cold reset that rewinds it.
TEST_F(CommandLineTest, TapePositionMovesTheDeckAfterTheColdReset) {
    mMachine.reset();
    mFactory.mbCassette = true;
    mMachine = MakeMachine();
    QVTestTempDir dir;
    IQVCassetteImage* raw = nullptr;
    QVCreateNewCassetteImage(&raw);
    kqrefptr<IQVCassetteImage> image(raw);
    raw->Release();
    QVCassetteWriteCursor cursor{};
    for (int record = 0; record < 3; ++record) {
        image->WriteBlankData(cursor, (uint32)(60 * kQVTapeSampleRate), false);
        for (uint8 b : {0x55, 0x55, 0xFE})
            image->WriteStdData(cursor, b, 600, false);
    }
    const std::string path = dir / "three.cas";
    QVSaveCassetteImageCAS(KQTextU8ToW(path.c_str(), -1).c_str(), image.get());

    std::string err;
    QVBindCassetteImageLoader();
    EXPECT_TRUE(Run({"--tape", path, "--tapepos", "1:30"}, &err));
    QVSetCassetteImageLoader({});
    EXPECT_EQ(err, "");
    auto* deck = dynamic_cast<QVCassetteEmulator*>(Sim().GetCassette());
    ASSERT_TRUE(deck);
    ASSERT_GT(deck->GetLength(), 180.0f);
    EXPECT_NEAR(deck->GetPosition(), 90.0f, 0.01f);
}

// --autotest adds the test-automation commands to the console, silently.
TEST_F(CommandLineTest, AutotestAddsTheTestCommands) {
    std::string err;
    EXPECT_FALSE(Run({"--autotest"}, &err));
    EXPECT_EQ(err, "");
    for (const char* name : {".autotest_assert", ".autotest_exit", ".autotest_setdesccolumnsize"})
        EXPECT_TRUE(QVDebuggerIsCommandDefined(name)) << name;
}

// Switches whose device cannot be made are taken, with their argument, and each says so; the
// machine then starts as without them.
TEST_F(CommandLineTest, HostDeviceSwitchesSayWhatIsMissing) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        // No device kinds are registered here: there is no host device to take the folder.
        {{"--hdpath", "/tmp/h"}, "[CmdLine] No host device (H:) to take --hdpath /tmp/h\n"},
        {{"--hdpathrw", "/tmp/h"}, "[CmdLine] No host device (H:) to take --hdpathrw /tmp/h\n"},
        {{"--debugcmd", "--pal"}, "[CmdLine] --debugcmd requires an argument (got switch --pal)\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(Run(c.words, &err)) << c.message;
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(Sim().GetDeviceManager()->GetDeviceByTag("hostfs", 0, false, false), nullptr);
    EXPECT_TRUE(Sim().IsRunning());
}

// Until the debugger has its go command, commands from the command line do not keep the machine
// waiting for it. (The next test defines one, for good: this one runs first.)
TEST_F(CommandLineTest, WithoutAGoCommandTheMachineDoesNotWait) {
    if (QVDebuggerIsCommandDefined("g"))
        GTEST_SKIP() << "a go command is defined";
    QVInitDebugger(Sim());
    std::string err;
    EXPECT_TRUE(Run({"--debugcmd", "bp 2000"}, &err));
    EXPECT_EQ(err, "[CmdLine] The debugger's go command is not built: the machine does not wait for the commands\n");
    EXPECT_TRUE(Sim().IsRunning());
    QVGetDebugger()->Break();  // drops the queued line
    QVShutdownDebugger();
}

std::vector<std::string> g_debuggerCalls;

void RecordDebuggerCall(const char* name, QVDebuggerCmdParser& p) {
    std::string call = name;
    while (const char* arg = p.GetNextArgument())
        call += std::string(" ") + arg;
    g_debuggerCalls.push_back(call);
}

// Debugger commands from the command line run before the machine starts: it waits, suspended,
// for the go command queued after them.
TEST_F(CommandLineTest, DebuggerCommandsRunBeforeTheGoCommand) {
    static const QVDebuggerCmdDef commands[] = {
        {"bp", [](QVDebuggerCmdParser& p) { RecordDebuggerCall("bp", p); }},
        {"g", [](QVDebuggerCmdParser& p) {
             RecordDebuggerCall("g", p);
             QVGetDebugger()->Run(QVDebugSrcMode::Same);
         }},
    };
    QVGetDebugger()->DefineCommands(commands, std::size(commands));
    QVInitDebugger(Sim());
    g_debuggerCalls.clear();

    Run({"--debugcmd", "bp 2000", "--debugbrkrun"});
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_TRUE(QVGetDebugger()->IsBreakOnEXERunAddrEnabled());
    for (int i = 0; i < 10 && QVGetDebugger()->Tick(); ++i) {
    }
    EXPECT_EQ(g_debuggerCalls, (std::vector<std::string>{"bp 2000", "g -n"}));
    EXPECT_TRUE(Sim().IsRunning());

    Run({"--nodebugbrkrun"});
    EXPECT_FALSE(QVGetDebugger()->IsBreakOnEXERunAddrEnabled());
    QVShutdownDebugger();
}

// --hdpathrw and --hdpath give the host device (added when missing) its first folder, writable or
// read-only; --nohdpath removes the device; --pclink configures the serial-bus file server. None
// of them loads media.
TEST_F(CommandLineTest, HostFolderSwitchesConfigureTheHostDevice) {
    QVBindHostDeviceFactories();
    QVDeviceManager& dm = *Sim().GetDeviceManager();
    QVRegisterDevices(dm);
    QVTestTempDir first("qvcmdhost"), second("qvcmdhost");
    ASSERT_TRUE(first.ok() && second.ok());
    auto host = [&]() -> IQVHostDeviceEmulator* {
        IQVDevice* d = dm.GetDeviceByTag("hostfs", 0, false, false);
        return d ? static_cast<IQVHostDeviceEmulator*>(d->AsInterface(IQVHostDeviceEmulator::kTypeID)) : nullptr;
    };
    std::string err;
    EXPECT_FALSE(Run({"--hdpathrw", first / ""}, &err));
    EXPECT_EQ(err, "");
    ASSERT_NE(host(), nullptr);
    IQVHostDeviceEmulator* device = host();
    EXPECT_FALSE(device->IsReadOnly());
    EXPECT_EQ(std::string(KQTextWToU8(device->GetBasePath(0).c_str(), -1).c_str()), first / "");

    EXPECT_FALSE(Run({"--hdpath", second / ""}, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(host(), device);
    EXPECT_EQ(dm.GetDeviceByTag("hostfs", 1, false, false), nullptr);
    EXPECT_TRUE(device->IsReadOnly());
    EXPECT_EQ(std::string(KQTextWToU8(device->GetBasePath(0).c_str(), -1).c_str()), second / "");

    Run({"--nohdpath"});
    EXPECT_EQ(host(), nullptr);

    // --pclink gives the serial-bus file server its folder and write mode.
    EXPECT_FALSE(Run({"--pclink", "rw," + first / "sub"}, &err));
    EXPECT_EQ(err, "");
    IQVDevice* link = dm.GetDeviceByTag("pclink", 0, false, false);
    ASSERT_NE(link, nullptr);
    QVPropertySet settings;
    link->GetSettings(settings);
    EXPECT_EQ(std::string(KQTextWToU8(settings.ToCommandLineString().c_str(), -1).c_str()),
              "path=" + first / "sub/" + ",write=1");
    Run({"--nopclink"});
    EXPECT_EQ(dm.GetDeviceByTag("pclink", 0, false, false), nullptr);
    QVBindDeviceFactory("hostfs", nullptr);
    QVBindDeviceFactory("pclink", nullptr);
}

// The device switches against the device manager with the sound devices' factories.
TEST_F(CommandLineTest, DeviceSwitchesAddConfigureAndRemoveDevices) {
    QVBindSoundDeviceFactories();
    QVDeviceManager& dm = *Sim().GetDeviceManager();
    QVRegisterDevices(dm);
    auto base = [&](IQVDevice* d) {
        QVPropertySet settings;
        d->GetSettings(settings);
        uint32 v = 0;
        settings.TryGetUint32("base", v);
        return v;
    };
    std::string err;
    EXPECT_FALSE(Run({"--soundboard", "D500", "--covox", "--covox", "--slightsid"}, &err));
    EXPECT_EQ(err, "");
    IQVDevice* board = dm.GetDeviceByTag("soundboard", 0, false, false);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(base(board), 0xD500u);
    EXPECT_NE(dm.GetDeviceByTag("covox", 0, false, false), nullptr);
    EXPECT_EQ(dm.GetDeviceByTag("covox", 1, false, false), nullptr);  // only one

    // A new base goes to the board in place; a bad one changes nothing.
    Run({"--soundboard", "d600", "--soundboard", "d800"});
    EXPECT_EQ(dm.GetDeviceByTag("soundboard", 0, false, false), board);
    EXPECT_EQ(base(board), 0xD600u);
    Run({"--setdevice", "soundboard,base=54016"});
    EXPECT_EQ(base(dm.GetDeviceByTag("soundboard", 0, false, false)), 0xD300u);

    Run({"--nocovox", "--removedevice", "slightsid", "--removedevice", "slightsid"});
    EXPECT_EQ(dm.GetDeviceByTag("covox", 0, false, false), nullptr);
    EXPECT_EQ(dm.GetDeviceByTag("slightsid", 0, false, false), nullptr);
    Run({"--adddevice", "covox", "--nosoundboard"});
    EXPECT_NE(dm.GetDeviceByTag("covox", 0, false, false), nullptr);
    EXPECT_EQ(dm.GetDeviceByTag("soundboard", 0, false, false), nullptr);
    Run({"--cleardevices"});
    EXPECT_EQ(dm.GetDeviceByTag("covox", 0, false, false), nullptr);

    // Malformed parameter text is not the processor's to report: start-up gets the error.
    testing::internal::CaptureStderr();
    char program[] = "QuelvanSDL", sw[] = "--adddevice", spec[] = "covox,=";
    char* argv[] = {program, sw, spec};
    EXPECT_THROW(QVProcessCommandLineSDL2(Sim(), 3, argv), KQException);
    testing::internal::GetCapturedStderr();
}

TEST_F(CommandLineTest, DiskEmulationCheatsKeysAndFullScreen) {
    EXPECT_FALSE(Run({"--diskemu", "HAPPY1050"}));
    for (int i = 0; i < 15; ++i) {
        QVDiskEmulator* drive = QVGetDiskDrive(Sim().GetDiskEmulator(i));
        ASSERT_NE(drive, nullptr) << i;
        EXPECT_EQ(drive->GetEmulationMode(), kQVDiskEmulationMode_Happy1050) << i;
    }

    // A cheat file written by the engine itself is loaded into the machine's engine.
    QVTestTempDir dir;
    const std::string path = dir / "game.qvcheats";
    {
        QVCheatEngine writer;
        std::vector<uint8> ram(0x10000);
        writer.Init(ram.data(), (uint32)ram.size());
        writer.AddCheat(QVCheatEngine::Cheat{0x0600, 0x42, false, true});
        writer.Save(KQTextU8ToW(path.c_str(), -1).c_str());
    }
    EXPECT_FALSE(Run({"--cheats", path}));
    EXPECT_TRUE(Sim().IsCheatEngineEnabled());
    QVCheatEngine* cheats = dynamic_cast<QVCheatEngine*>(Sim().GetCheatEngine());
    ASSERT_NE(cheats, nullptr);
    ASSERT_EQ(cheats->GetCheatCount(), 1u);
    EXPECT_EQ(cheats->GetCheatByIndex(0).mAddress, 0x0600u);
    Run({"--nocheats"});
    EXPECT_FALSE(Sim().IsCheatEngineEnabled());

    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    Run({"--norawkeys", "--norandelay"});
    EXPECT_FALSE(fe.mKeyboard.mbRawKeys);
    EXPECT_FALSE(fe.mbRandomizeLaunchDelay);
    Run({"--RAWKEYS", "--randlaunchdelay", "--f"});
    EXPECT_TRUE(fe.mKeyboard.mbRawKeys);
    EXPECT_TRUE(fe.mbRandomizeLaunchDelay);
    EXPECT_TRUE(QVUIGetFullscreen());
    QVSetFullscreen(false);
}

}  // namespace commandline_test
