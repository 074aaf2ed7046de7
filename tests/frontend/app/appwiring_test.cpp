// The program's wiring against its real services: a machine built by the program's own service
// factory, the UI's machine over it and the front end's state host, driven through the deferred
// actions and the commands as the menus, drops and keys drive them. Save states saved mid-frame
// come back to the same frames, quick states through their commands, a tape a program wrote
// saves as CAS and loads back byte-equal, cartridges save with or without their header, a raw
// cartridge boots with the autodetected mode, a 5200 image switches to the 5200 profile and
// leaves the computer profile a computer, the compatibility engine warns from an external
// database, a KIL raises the Program Error dialog, and the services the factory used to leave
// null (the audio page's monitor, the host timers, the clipboard of the device commands, the
// status pulses of the serial bus) are there.
#include <frontend/app/appcommands.h>
#include <frontend/app/appdebugger.h>
#include <frontend/app/appservices.h>
#include <frontend/app/appstatehost.h>

#include <support/osmachine.h>
#include <support/programfiles.h>
#include <support/testfiles.h>

#include <base/registry.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/devicexcmd.h>
#include <core/devicexcmds.h>
#include <core/deviceuiservices.h>
#include <core/propertyset.h>
#include <core/savestatepackage.h>
#include <core/timerservice.h>
#include <devices/audio/sounddevices.h>
#include <devices/printer/printerdevice.h>
#include <debugger/debuggercore.h>
#include <devices/storage/storagedevices.h>
#include <frontend/commands/uicommands.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/input/keymap.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/tools/cartmapper.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <frontend/ui/uihud.h>
#include <frontend/ui/uisimmachine.h>
#include <machine/compatedb.h>
#include <machine/compatengine.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <media/blobimage.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace appwiring_test {

// An 8K cartridge whose border changes on every scan line and from frame to frame: a frame
// hash tells two runs apart from the first line on which they differ.
std::vector<uint8> BandROM() {
    std::vector<uint8> rom(8192, 0xFF);
    const uint8 code[] = {
        0xA9, 0x00, 0x85, 0x80,  // LDA #0, STA $80
        0xAD, 0x0B, 0xD4,        // loop: LDA VCOUNT
        0xD0, 0x02,              // BNE +2
        0xE6, 0x80,              // INC $80 (while on line 0)
        0x18, 0x65, 0x80,        // CLC, ADC $80
        0x8D, 0x0A, 0xD4,        // STA WSYNC
        0x8D, 0x1A, 0xD0,        // STA COLBK
        0x4C, 0x04, 0xA0,        // JMP loop
        0x60,                    // init: RTS
    };
    std::copy(std::begin(code), std::end(code), rom.begin());
    const uint8 trailer[] = {0x00, 0xA0, 0x00, 0x04, 0x17, 0xA0};
    std::copy(std::begin(trailer), std::end(trailer), rom.end() - 6);
    return rom;
}


void WriteFile(const std::string& path, const std::vector<uint8>& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

class WiringTest : public ::testing::Test {
protected:
    std::optional<KQRegistryProviderMemory> mStore;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    std::unique_ptr<QVUISimulatorMachine> mUIMachine;
    IQVUIStateHost* mpHost = nullptr;
    QVTestTempDir mDir{"qvwiring"};

    void SetUp() override {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        QVGetFrontEndSettings() = QVFrontEndSettings();
        QVSettingsLoadProfile(0, 0);
        g_QVOptions = QVOptions();
        mMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        ASSERT_TRUE(mMachine);
        // The machine makes some of its services later (the cartridge slots as images come).
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        ASSERT_TRUE(mDir.ok());
        QVSettingsSetSimulator(&Sim());
        QVInitSaveStateDeserializer();
        mpHost = QVAppCreateUIStateHost(Sim());
        mUIMachine = std::make_unique<QVUISimulatorMachine>(Sim());
        QVUISetMachine(mUIMachine.get());
        QVUIGetToolResult() = QVUIToolResult();
    }
    void TearDown() override {
        QVShutdownEmuErrorHandlerSDL2();
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();
        QVUIGetCompatWarningState() = QVUICompatWarningState();
        QVUIReleaseQuickSaveState();
        QVUISetMachine(nullptr);
        QVAppDestroyUIStateHost(mpHost);
        QVSettingsSetSimulator(nullptr);
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
        QVSettingsLoadProfile(0, 0);
        g_QVOptions = QVOptions();
        KQSetRegistryProvider(nullptr);
    }

    QVSimulator& Sim() { return mMachine->Sim(); }
    std::string Path(const std::string& name) { return mDir / name; }

    // Queues the action and runs the deferred step once.
    static void Deferred(QVDeferredActionType type, const std::string& path, int value = 0) {
        QVUIPushDeferred(type, path.c_str(), value);
        QVUIPollDeferredActions();
    }
    // Frame hashes of the next runs of ten frames each.
    std::vector<uint64> Hashes(int runs) {
        std::vector<uint64> hashes;
        for (int i = 0; i < runs; ++i) {
            EXPECT_TRUE(mMachine->RunFrames(10));
            hashes.push_back(mMachine->GetLastFrameHash());
        }
        return hashes;
    }
    void BootBandCartridge() {
        const std::string cart = Path("band.car");
        WriteFile(cart, QVTestCarFile(BandROM(), 1));
        Deferred(kQVDeferredAction_BootImage, cart);
        ASSERT_EQ(QVUIGetToolResult().mMessage, "");
        ASSERT_TRUE(Sim().IsCartridgeAttached(0));
        ASSERT_TRUE(mMachine->RunFrames(30));
    }
};

// Saved a hundred lines and a bit into a frame through the File menu's action, loaded by the
// load action or by a drop (a boot of the state file, which must not cold-reset): the machine
// goes on to the frames it showed after the save.
TEST_F(WiringTest, StateSavedMidFrameLoadsBackToTheSameFrames) {
    BootBandCartridge();
    KQStringW mru;
    KQRegistryAppKey("MRU List", false, false).getString("A", mru);
    EXPECT_EQ(KQTextWToU8(mru.c_str(), -1), KQStringA(Path("band.car").c_str())) << "a boot is a recent file";

    ASSERT_TRUE(mMachine->RunCycles(114 * 100 + 37));
    const std::string state = Path("mid.qvstate2");
    Deferred(kQVDeferredAction_SaveState, state);
    ASSERT_EQ(QVUIGetToolResult().mMessage, "");
    const std::vector<uint64> after = Hashes(3);
    ASSERT_NE(after[0], after[1]);

    for (QVDeferredActionType load : {kQVDeferredAction_LoadState, kQVDeferredAction_BootImage}) {
        ASSERT_TRUE(mMachine->RunFrames(17));
        Deferred(load, state);
        ASSERT_EQ(QVUIGetToolResult().mMessage, "") << load;
        EXPECT_TRUE(Sim().IsCartridgeAttached(0)) << "a state needs the cartridge it was saved with";
        EXPECT_TRUE(Sim().IsRunning());
        EXPECT_EQ(Hashes(3), after) << "loaded by action " << load;
    }
}

// The quick save state's commands: nothing to load before a save; then the machine goes back
// to the moment of the save as often as asked.
TEST_F(WiringTest, QuickSaveAndLoadCommandsReturnToTheSavedMoment) {
    QVUIInitSDL3Commands();
    QVUICommandsAttachSimulator(&Sim());
    BootBandCartridge();
    QVUICommandManager& commands = *QVUIGetCommandManager();
    QVUICommandOptions options;
    EXPECT_FALSE(commands.ExecuteCommand("File.QuickLoadState", options)) << "no state yet";

    ASSERT_TRUE(mMachine->RunCycles(114 * 50 + 3));
    ASSERT_TRUE(commands.ExecuteCommand("File.QuickSaveState", options));
    const std::vector<uint64> after = Hashes(2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(mMachine->RunFrames(11));
        ASSERT_TRUE(commands.ExecuteCommand("File.QuickLoadState", options));
        EXPECT_EQ(Hashes(2), after) << "load " << i;
    }
    QVUICommandsAttachSimulator(nullptr);
}

// Opens "C:" on IOCB 1 for writing, puts 200 bytes from $3100, closes, and leaves $42 at $2F03.
std::vector<uint8> TapeWriterProgram() {
    return {0xA2, 0x10, 0xA9, 0x03, 0x9D, 0x42, 0x03, 0xA9, 0x80, 0x9D, 0x44, 0x03, 0xA9, 0x30, 0x9D,
            0x45, 0x03, 0xA9, 0x08, 0x9D, 0x4A, 0x03, 0xA9, 0x80, 0x9D, 0x4B, 0x03, 0x20, 0x56, 0xE4,
            0x8C, 0x00, 0x2F, 0xA9, 0x0B, 0x9D, 0x42, 0x03, 0xA9, 0x00, 0x9D, 0x44, 0x03, 0xA9, 0x31,
            0x9D, 0x45, 0x03, 0xA9, 200,  0x9D, 0x48, 0x03, 0xA9, 0x00, 0x9D, 0x49, 0x03, 0x20, 0x56,
            0xE4, 0x8C, 0x01, 0x2F, 0xA9, 0x0C, 0x9D, 0x42, 0x03, 0x20, 0x56, 0xE4, 0x8C, 0x02, 0x2F,
            0xA9, 0x42, 0x8D, 0x03, 0x2F, 0x4C, 0x50, 0x30};
}


// A program writes a file to a new tape through the OS (the SIO patch writes the records); the
// tape saves as CAS, is then the deck's file, loads back and saves again byte for byte. The
// serial bus lit the status display's tape pulse on the way.
TEST_F(WiringTest, TapeWrittenByAProgramSavesAsCASAndLoadsBackByteEqual) {
    Sim().SetSIOPatchEnabled(true);
    Sim().SetCassetteSIOPatchEnabled(true);
    ASSERT_TRUE(mMachine->RunFrames(120));
    auto* deck = dynamic_cast<QVCassetteEmulator*>(Sim().GetCassette());
    ASSERT_TRUE(deck);
    EXPECT_FALSE(mUIMachine->HasTape());
    deck->LoadNew();
    ASSERT_TRUE(mUIMachine->HasTape());

    const std::vector<uint8> program = TapeWriterProgram();
    for (size_t i = 0; i < program.size(); ++i)
        Sim().DebugGlobalWriteByte(0x3000 + (uint32)i, program[i]);
    for (uint8 i = 0; i < 3; ++i)
        Sim().DebugGlobalWriteByte(0x3080 + i, (uint8)"C:\x9B"[i]);
    for (uint32 i = 0; i < 200; ++i)
        Sim().DebugGlobalWriteByte(0x3100 + i, (uint8)(i * 37 + 5));
    Sim().DebugGlobalWriteByte(0x2F03, 0);
    Sim().GetCPU().SetPC(0x3000);
    for (uint32 frame = 0; frame < 1800 && mMachine->Peek(0x2F03) != 0x42; ++frame) {
        ASSERT_TRUE(mMachine->RunFrames(1));
        if (frame % 30 == 29 && !mMachine->Peek(0x2F00))
            Sim().GetPokey().PushKey(0x21, false, false, true, true);
    }
    ASSERT_EQ(mMachine->Peek(0x2F03), 0x42);
    ASSERT_EQ(mMachine->Peek(0x2F02), 1);
    ASSERT_TRUE(deck->IsDirty());
    auto* hud = dynamic_cast<QVUIRendererImGui*>(Sim().GetUIRenderer());
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->GetPulseFlags() & 0x10000) << "the serial bus pulses the tape indicator";

    const std::string first = Path("written.cas");
    Deferred(kQVDeferredAction_SaveTapeCAS, first);
    ASSERT_EQ(QVUIGetToolResult().mMessage, "");
    EXPECT_FALSE(deck->IsDirty());
    EXPECT_TRUE(deck->IsImagePersistent());
    EXPECT_EQ(KQTextWToU8(deck->GetPath(), -1), KQStringA(first.c_str()));
    const std::vector<uint8> cas = QVTestReadFile(first);
    const std::vector<std::vector<uint8>> chunks = QVTestCasDataChunks(cas);
    ASSERT_EQ(chunks.size(), 3u);
    ASSERT_EQ(chunks[0].size(), 132u);
    for (uint32 i = 0; i < 128; ++i)
        ASSERT_EQ(chunks[0][3 + i], (uint8)(i * 37 + 5)) << i;

    deck->Unload();
    Deferred(kQVDeferredAction_LoadTapeAndPlay, first);
    ASSERT_TRUE(deck->IsLoaded());
    EXPECT_TRUE(deck->IsPlaying());
    const std::string second = Path("again.cas");
    Deferred(kQVDeferredAction_SaveTapeCAS, second);
    EXPECT_EQ(QVTestReadFile(second), cas);
    // As audio: a WAV file of the same tape.
    const std::string wav = Path("again.wav");
    Deferred(kQVDeferredAction_SaveTapeWAV, wav);
    const std::vector<uint8> audio = QVTestReadFile(wav);
    ASSERT_GT(audio.size(), 44u);
    EXPECT_EQ(std::string(audio.begin(), audio.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(audio.begin() + 8, audio.begin() + 12), "WAVE");
    // A recording's analysis: the deck's decoder over the WAV file, the deck keeping its tape.
    const KQStringA kept = KQTextWToU8(deck->GetPath(), -1);
    const std::string analysis = Path("analysis.txt");
    QVUIPushDeferred2(kQVDeferredAction_AnalyzeTape, wav.c_str(), analysis.c_str());
    QVUIPollDeferredActions();
    EXPECT_EQ(QVUIGetToolResult().mMessage, "Tape analysis complete.");
    EXPECT_FALSE(QVTestReadFile(analysis).empty());
    EXPECT_EQ(KQTextWToU8(deck->GetPath(), -1), kept);
}

// Cartridge 0 saves with its header for any extension but bin and rom (in any case), raw for
// those; the slot holds the image the file came from.
TEST_F(WiringTest, CartridgeSavesWithOrWithoutItsHeader) {
    EXPECT_FALSE(mUIMachine->HasCartridgeImage());
    BootBandCartridge();
    ASSERT_TRUE(mUIMachine->HasCartridgeImage());
    const std::vector<uint8> car = QVTestCarFile(BandROM(), 1);
    for (const auto& [name, header] : {std::pair{"copy.car", true}, std::pair{"copy.ROM", false},
                                       std::pair{"copy.bin", false}, std::pair{"copy.cart", true}}) {
        Deferred(kQVDeferredAction_SaveCartridge, Path(name));
        ASSERT_EQ(QVUIGetToolResult().mMessage, "") << name;
        EXPECT_EQ(QVTestReadFile(Path(name)), header ? car : BandROM()) << name;
    }
}

// A raw image asks for its mapper: the request and the image go to the mapper window, and
// nothing loads until a mode is chosen; an image of a size no mode has is listed with no mode.
TEST_F(WiringTest, RawCartridgeWaitsForTheMapperWindow) {
    const std::string raw = Path("band.bin");
    WriteFile(raw, BandROM());
    Deferred(kQVDeferredAction_BootImage, raw);
    QVUIPollDeferredActions();
    EXPECT_FALSE(Sim().IsCartridgeAttached(0));
    const QVCartridgeMapperDialogState& s = g_cartMapperState;
    EXPECT_EQ(s.mActionType, kQVDeferredAction_BootImage);
    EXPECT_EQ(KQTextWToU8(s.mPath.c_str(), -1), KQStringA(raw.c_str()));
    EXPECT_EQ(s.mImageSize, (uint32)BandROM().size());
    EXPECT_EQ(s.mImage.size(), BandROM().size());
    ASSERT_FALSE(s.mDetectedModes.empty());
    EXPECT_EQ(s.mDetectedModes[0], 1);

    const std::string odd = Path("odd.rom");
    WriteFile(odd, std::vector<uint8>(3000, 0xEA));
    Deferred(kQVDeferredAction_BootImage, odd);
    QVUIPollDeferredActions();
    EXPECT_FALSE(Sim().IsCartridgeAttached(0));
    EXPECT_EQ(KQTextWToU8(s.mPath.c_str(), -1), KQStringA(odd.c_str()));
    EXPECT_TRUE(s.mDetectedModes.empty());
    EXPECT_EQ(s.mRecommendedCount, 0u);
}

// Booting a 5200 cartridge from the XL/XE profile switches to the 5200's profile; the computer
// profile, loaded again as a restart would, is still an 800XL.
TEST_F(WiringTest, A5200BootSwitchesProfilesAndLeavesTheComputerProfileAComputer) {
    ASSERT_TRUE(QVLoadDefaultProfiles());
    const uint32 xl = QVGetDefaultProfileId(kQVDefaultProfile_XL);
    const uint32 console = QVGetDefaultProfileId(kQVDefaultProfile_5200);
    QVSettingsSwitchProfile(xl);
    ASSERT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_800XL);

    std::vector<uint8> rom(8192, 0xFF);
    rom[0] = 0x4C;  // JMP $A000
    rom[1] = 0x00;
    rom[2] = 0xA0;
    const std::string cart = Path("game5200.car");
    WriteFile(cart, QVTestCarFile(rom, 19));
    Deferred(kQVDeferredAction_BootImage, cart);
    ASSERT_EQ(QVUIGetToolResult().mMessage, "");
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_5200);
    EXPECT_EQ(QVSettingsGetCurrentProfileId(), console);
    EXPECT_TRUE(Sim().IsCartridgeAttached(0));

    QVSaveSettings(kQVSettingsCategory_AllButFullScreen);
    QVSettingsSwitchProfile(xl);
    EXPECT_EQ(Sim().GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_EQ(KQRegistryAppKey(("Profiles\\" + [&] {
                                   char id[16];
                                   snprintf(id, sizeof id, "%08X", xl);
                                   return std::string(id);
                               }()).c_str(),
                               false, false)
                  .getInt("Hardware mode", -1),
              (int)kQVHardwareMode_800XL);
}

// An external database chosen on the Compat DB page (its deferred action) names the booted
// cartridge: the next frame's warning has its title and tag; muting it is remembered.
TEST_F(WiringTest, AnExternalDatabaseWarnsAboutTheBootedTitle) {
    QVCompatInitFromProgramOptions(QVUIMakeCompatHost(Sim()));
    BootBandCartridge();
    ASSERT_FALSE(QVUIGetCompatWarningState().mbCheckPending) << "no database yet";
    const IQVImage* image = Sim().GetCartridgeSlot(0)->GetImage();
    ASSERT_TRUE(image && image->GetImageFileSHA256());

    QVCompatEDB edb;
    QVCompatEDBTitle& title = edb.mTitles.Create();
    title.mName = L"Band Test";
    QVCompatEDBAlias alias;
    QVCompatEDBAliasRule rule{};
    rule.mRuleType = kQVCompatRuleType_CartFileSHA256;
    memcpy(rule.mValue, image->GetImageFileSHA256()->mDigest, 32);
    alias.mRules.push_back(rule);
    title.mAliases.push_back(alias);
    QVCompatEDBTag tag;
    tag.mKey = "50hz";
    tag.mDisplayName = L"50Hz";
    edb.mTagDefs[tag.mKey] = tag;
    title.mTags.push_back(KQStringA("50hz"));
    kqblock<char> compiled;
    QVCompileCompatEDB(compiled, edb);
    const std::string db = Path("titles.qvcpengine");
    std::ofstream(db, std::ios::binary).write(compiled.data(), (std::streamsize)compiled.size());

    QVOptions options = g_QVOptions;
    options.mbCompatEnableExternalDB = true;
    const QVOptions previous = g_QVOptions;
    g_QVOptions = options;
    QVOptionsRunUpdateCallbacks(&previous);
    Deferred(kQVDeferredAction_SetCompatDBPath, db);
    ASSERT_TRUE(QVCompatIsExtDatabaseLoaded());

    Deferred(kQVDeferredAction_BootImage, Path("band.car"));
    const QVUICompatWarningState& warning = QVUIGetCompatWarningState();
    ASSERT_TRUE(warning.mbCheckPending);
    EXPECT_EQ(warning.mTitle, "Band Test");
    EXPECT_EQ(warning.mTags, std::vector<std::string>{KQTextWToU8(QVUICompatGetKnownTagDisplayName(kQVCompatKnownTag_50Hz), -1).c_str()});
    EXPECT_FALSE(warning.mbTitleMuted);
    mUIMachine->SetCompatTitleMuted("Band Test");
    QVUIGetCompatWarningState() = QVUICompatWarningState();
    Deferred(kQVDeferredAction_BootImage, Path("band.car"));
    EXPECT_FALSE(QVUIGetCompatWarningState().mbCheckPending) << "a muted title is not checked";
    QVCompatShutdown();
}

// A KIL opcode stops the CPU and the debugger raises its open event: the error mode decides
// between the Program Error dialog over a paused machine with the debugger kept closed, a cold
// reset that runs on, and the debugger's console.
TEST_F(WiringTest, AKILOpcodeRaisesTheProgramErrorDialog) {
    QVAppInitDebugger(Sim());
    QVInitEmuErrorHandlerSDL2(&Sim());
    for (const int mode : {0, 3, 1}) {
        g_QVOptions.mErrorMode = mode;
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();
        Sim().ColdReset();
        Sim().Resume();
        ASSERT_TRUE(mMachine->RunFrames(10));
        Sim().DebugGlobalWriteByte(0x3000, 0x02);  // KIL
        Sim().GetCPU().SetPC(0x3000);
        for (int i = 0; i < 3; ++i)
            mMachine->RunFrames(1);
        EXPECT_EQ(QVGetEmuErrorDialogState().mbShown, mode == 0) << mode;
        EXPECT_EQ(Sim().IsPaused(), mode == 0) << mode;
        EXPECT_EQ(Sim().IsRunning(), mode == 3) << mode;
        EXPECT_EQ(QVGetDebugger()->IsEnabled(), mode == 1) << mode;
    }
    QVShutdownEmuErrorHandlerSDL2();
    QVUIDebuggerClose();
    QVUIDebuggerShutdown();
    QVAppShutdownDebugger();
}

class RecordingPainter final : public IQVHudPainter {
public:
    void GetTextSize(const char* text, float& w, float& h) override {
        w = 7.0f * (float)strlen(text);
        h = 14;
    }
    void FillRect(float, float, float, float, uint32) override { ++mRects; }
    void DrawText(float, float, uint32, const char* text) override { mTexts.push_back(text); }

    int mRects = 0;
    std::vector<std::string> mTexts;
};

// The audio page's monitor makes the factory's level monitor, which the status display then
// draws: one line per channel with its AUDF and AUDC; the scope adds the waveform.
TEST_F(WiringTest, AudioMonitorAndScopeDrawOnTheStatusDisplay) {
    auto* hud = dynamic_cast<QVUIRendererImGui*>(Sim().GetUIRenderer());
    ASSERT_TRUE(hud);
    RecordingPainter before;
    hud->RenderOverlay(before, 800, 600);
    Sim().SetAudioMonitorEnabled(true);
    ASSERT_TRUE(mMachine->RunFrames(2));
    RecordingPainter monitor;
    hud->RenderOverlay(monitor, 800, 600);
    // One line per channel with the registers the chip holds.
    QVPokeyRegisterState regs;
    Sim().GetPokey().GetRegisterState(regs);
    for (int ch = 0; ch < 4; ++ch) {
        char line[32];
        snprintf(line, sizeof line, "L%d $%02X $%02X", ch + 1, regs.mReg[ch * 2], regs.mReg[ch * 2 + 1]);
        EXPECT_NE(std::find(monitor.mTexts.begin(), monitor.mTexts.end(), line), monitor.mTexts.end()) << line;
    }

    Sim().SetAudioScopeEnabled(true);
    ASSERT_TRUE(mMachine->RunFrames(1));
    RecordingPainter scope;
    hud->RenderOverlay(scope, 800, 600);
    EXPECT_GE(scope.mRects, monitor.mRects + 260) << "a column per pixel of the waveform";
    Sim().SetAudioScopeEnabled(false);
    Sim().SetAudioMonitorEnabled(false);
    RecordingPainter after;
    hud->RenderOverlay(after, 800, 600);
    EXPECT_EQ(after.mTexts, before.mTexts);
}

// The host timers reach the devices through the device manager; a request's callback runs on
// the emulation thread while the machine runs.
TEST_F(WiringTest, DevicesGetHostTimersThatFireWhileTheMachineRuns) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    auto* timers = static_cast<IQVTimerService*>(Sim().GetDeviceManager()->GetService(kQVServiceID_TimerService));
    ASSERT_TRUE(timers);
    const std::thread::id self = std::this_thread::get_id();
    bool fired = false;
    uint64 token = 0;
    timers->Request(&token, 0.005f, [&] {
        EXPECT_EQ(std::this_thread::get_id(), self);
        fired = true;
    });
    EXPECT_EQ(token, 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fired && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(mMachine->RunFrames(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(token, 0u);
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

// The device commands copy through the program's clipboard: "Copy For Command Line" gives the
// switch that adds the device again, after which "Paste" is offered on the top level.
TEST_F(WiringTest, DeviceCommandsCopyThroughTheClipboard) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    QVSetDeviceUIServices(&QVAppGetDeviceUIServices());
    QVDeviceManager& devices = *Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVRegisterDeviceXCmds(devices);
    QVBindSoundDeviceFactories();
    IQVDevice* covox = devices.AddDevice("covox", QVPropertySet(), false);
    ASSERT_TRUE(covox);
    bool copied = false;
    for (const kqrefptr<IQVDeviceXCmd>& cmd : devices.GetExtendedCommandsForDevice(covox, -1)) {
        if (cmd->GetInfo().mDisplayName == KQStringW(L"Copy For Command Line")) {
            cmd->Invoke(devices, covox, -1);
            copied = true;
        }
    }
    ASSERT_TRUE(copied);
    KQStringW text;
    ASSERT_TRUE(QVUIClipGetText(text));
    const std::string copy = KQTextWToU8(text.c_str(), -1).c_str();
    EXPECT_EQ(copy.rfind("--adddevice covox", 0), 0u) << copy;
    QVSetDeviceUIServices(nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The System Configuration window's host over the program's machine: the Input page's
// adaptive-input box is the input layer's switch, "Copy Default Layout to Custom" copies the
// key map's default layout, and the Overview page's firmware issue follows the devices.
TEST_F(WiringTest, SystemConfigurationReachesInputKeyboardAndDeviceFirmware) {
    const std::unique_ptr<IQVSysConfigHost> host = QVSysConfigCreateHost(Sim());
    const bool adaptive = QVAdaptiveInput::IsEnabled();
    EXPECT_EQ(host->GetFlag(QVSysConfigFlag::AdaptiveInput), adaptive);
    host->SetFlag(QVSysConfigFlag::AdaptiveInput, !adaptive);
    EXPECT_EQ(QVAdaptiveInput::IsEnabled(), !adaptive);
    EXPECT_EQ(host->GetFlag(QVSysConfigFlag::AdaptiveInput), !adaptive);
    QVAdaptiveInput::SetEnabled(adaptive);

    QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
    keyboard.mLayoutMode = 0;
    QVSysConfigCopyDefaultLayout(*host);
    kqfastvector<uint32> expected;
    QVUIGetDefaultKeyMap(QVUIKeyboardOptionsFrom(QVFrontEndKeyboardOptions()), expected);
    const kqfastvector<uint32>& custom = QVGetFrontEndSettings().mCustomKeyMap;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::vector<uint32>(custom.begin(), custom.end()), std::vector<uint32>(expected.begin(), expected.end()));
    EXPECT_EQ(keyboard.mLayoutMode, 2);

    QVDeviceManager& devices = *Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVBindStorageDeviceFactories();
    EXPECT_FALSE(host->HasDeviceFirmwareIssue());
    // A MyIDE-II without its flash image.
    IQVDevice* myide = devices.AddDevice("myide2", QVPropertySet(), false);
    ASSERT_TRUE(myide);
    EXPECT_TRUE(host->HasDeviceFirmwareIssue());
    devices.RemoveDevice(myide);
    EXPECT_FALSE(host->HasDeviceFirmwareIssue());
}

// The Add Device list marks the kinds whose device is not built: the program binds the sound,
// cartridge, storage and P: devices; the emulated printers are placeholders.
// The debugger's settings reach it when the program starts and after a profile load: with the
// defaults, a symbol file beside a program is found but not loaded while the debugger is closed
// (its names resolve once the deferred files are loaded); with symbol loading set to "enabled"
// before start, it loads at once. A save keeps the stop at the run address the bridge or a menu
// set on the engine.
TEST_F(WiringTest, DebuggerSettingsReachTheEngineAndDeferSymbolFilesWhileItIsClosed) {
    const std::string xex = Path("prog.xex");
    WriteFile(xex, QVTestExecutableAt3000({0x4C, 0x00, 0x30}));
    std::ofstream(Path("prog.lbl")) << "al 003000 .mainloop\n";
    QVDebugger& debugger = QVGetDebuggerObject();
    auto loadProgram = [&] {
        const std::vector<uint8> bytes = QVTestReadFile(xex);
        IQVBlobImage* image = nullptr;
        QVCreateBlobImage(kQVImageType_Program, bytes.data(), (uint32)bytes.size(), &image);
        const KQStringW wide = KQTextU8ToW(xex.c_str(), -1);
        const wchar_t* path = wide.c_str();
        const bool loaded = Sim().Load(path, path, image, kQVMediaWriteMode_ReadOnly, nullptr);
        image->Release();
        return loaded;
    };

    QVAppInitDebugger(Sim());
    ASSERT_TRUE(loadProgram());
    EXPECT_EQ(debugger.ResolveSymbol("mainloop", false, false, false), 0xFFFFFFFFu);
    EXPECT_TRUE(debugger.HasDeferredModules());
    debugger.LoadAllDeferredSymbols();
    EXPECT_EQ(debugger.ResolveSymbol("mainloop", false, false, false), 0x3000u);
    QVAppShutdownDebugger();

    QVGetFrontEndSettings().mSymbolLoadMode[0] = 3;  // "enabled" before start
    QVAppInitDebugger(Sim());
    EXPECT_EQ(debugger.GetSymbolLoadMode(false), QVDebuggerSymbolLoadMode::Enabled);
    ASSERT_TRUE(loadProgram());
    EXPECT_EQ(debugger.ResolveSymbol("mainloop", false, false, false), 0x3000u);

    // Saved and loaded back: the engine's switch is kept, and a load reaches the engine on the
    // next tick.
    debugger.SetBreakOnEXERunAddrEnabled(true);
    QVSaveSettings(kQVSettingsCategory_Debugging);
    EXPECT_TRUE(QVGetFrontEndSettings().mbBreakOnEXERunAddr);
    debugger.SetBreakOnEXERunAddrEnabled(false);
    debugger.SetSymbolLoadMode(false, QVDebuggerSymbolLoadMode::Disabled);
    QVLoadSettings(kQVSettingsCategory_Debugging);
    QVAppTickDebugger();
    EXPECT_TRUE(debugger.IsBreakOnEXERunAddrEnabled());
    EXPECT_EQ(debugger.GetSymbolLoadMode(false), QVDebuggerSymbolLoadMode::Enabled);
    QVAppShutdownDebugger();
}

TEST(DeviceKinds, OnlyBoundKindsAreEmulated) {
    QVBindSoundDeviceFactories();
    QVBindPrinterDeviceFactories();
    EXPECT_TRUE(QVIsDeviceEmulated("covox"));
    EXPECT_TRUE(QVIsDeviceEmulated("printer"));
    EXPECT_FALSE(QVIsDeviceEmulated("820"));
    EXPECT_FALSE(QVIsDeviceEmulated("no such kind"));
    QVBindDeviceFactory("printer", nullptr);
}

}  // namespace appwiring_test
