#include "uitestsupport.h"

#include <frontend/ui/uideferred.h>
#include <machine/options.h>
#include <support/testfiles.h>

#include <base/exception.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace uideferred_test {

using Lines = std::vector<std::string>;
using Load = RecordingUIMachine::LoadResult;

class DeferredTest : public ::testing::Test {
protected:
    ScopedUIMachine mMachine;

    void SetUp() override {
        QVUIGetToolResult() = QVUIToolResult();
        QVUIGetCompatWarningState() = QVUICompatWarningState();
        QVUIPollDeferredActions();  // nothing left from another test
        mMachine->mLog.clear();
    }
    void TearDown() override {
        // Nothing left for later tests: a test's own machine may have queued more actions (run
        // here on the fixture's machine, which queues none), and no popups.
        QVUISetMachine(&*mMachine);
        QVUIPollDeferredActions();
        QVUIGetToolResult() = QVUIToolResult();
        QVUIGetCompatWarningState() = QVUICompatWarningState();
    }
    Lines Run(QVDeferredActionType type, const char* path, int value = 0) {
        QVUIPushDeferred(type, path, value);
        QVUIPollDeferredActions();
        return mMachine->mLog;
    }
    static Load Ok(QVImageType type = kQVImageType_Disk) {
        Load l;
        l.mbSuccess = true;
        l.mLoadedType = type;
        return l;
    }
};

// Boot requests against scripted load results: what the deferred step asks of the machine.
TEST_F(DeferredTest, BootRetriesOnWhatTheLoadReports) {
    Load probe;  // a probe stop without a condition: simply retried
    Load needs5200;
    needs5200.mbNeeds5200 = true;
    Load needsComputer;
    needsComputer.mbNeedsComputer = true;
    Load basic;
    basic.mbBASICConflict = true;
    Load disk;
    disk.mbUnsupportedDiskFormat = true;
    Load mapper;
    mapper.mbMapperRequired = true;

    struct Case {
        const char* name;
        std::vector<Load> loads;
        QVHardwareMode hardware;
        bool switchSucceeds;
        Lines expected;
    } cases[] = {
        // What a boot unloads goes once the first load has identified the image, so a machine
        // that loads at once unloads nothing.
        {"first load succeeds", {Ok()}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"probe stop, then success", {probe, Ok()}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "load(a.atr probe=0 mode=1 basic=1 disk=1)",
          "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"5200 image on a computer", {needs5200, Ok()}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "switch(2,1)",
          "load(a.atr probe=0 mode=1 basic=1 disk=1)", "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"refused switch gives up", {needs5200, Ok()}, kQVHardwareMode_800XL, false,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "switch(2,1)"}},
        {"computer image on the 5200", {needsComputer, Ok()}, kQVHardwareMode_5200, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "switch(1,1)",
          "load(a.atr probe=0 mode=1 basic=1 disk=1)", "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"computer image on a computer", {needsComputer, Ok()}, kQVHardwareMode_800, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "load(a.atr probe=0 mode=1 basic=1 disk=1)",
          "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"BASIC conflict", {basic, Ok()}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "basic(0)",
          "load(a.atr probe=0 mode=1 basic=0 disk=1)", "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"unsupported disk format", {disk, Ok()}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "load(a.atr probe=0 mode=1 basic=1 disk=0)",
          "mru(a.atr)", "coldreset", "compat", "resume"}},
        {"cartridge without a mapper", {probe, mapper}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "unload(7)", "load(a.atr probe=0 mode=1 basic=1 disk=1)",
          "mapper(0,a.atr,0,1,16384)"}},
        {"save state: no cold reset", {Ok(kQVImageType_SaveState2)}, kQVHardwareMode_800XL, true,
         {"load(a.atr probe=1 mode=1 basic=1 disk=1)", "mru(a.atr)", "compat", "resume"}},
    };
    for (const Case& c : cases) {
        mMachine->mLog.clear();
        mMachine->mLoads.assign(c.loads.begin(), c.loads.end());
        mMachine->mHardware = c.hardware;
        mMachine->mbSwitchSucceeds = c.switchSucceeds;
        EXPECT_EQ(Run(kQVDeferredAction_BootImage, "a.atr"), c.expected) << c.name;
    }
}

TEST_F(DeferredTest, AtMostTenLoads) {
    Load stuck;
    stuck.mbUnsupportedDiskFormat = true;  // reported again and again
    mMachine->mLoads.assign(20, stuck);
    const Lines log = Run(kQVDeferredAction_OpenImage, "b.xex");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("load(", 0) == 0; }),
              10);
    EXPECT_EQ(std::count(log.begin(), log.end(), "mru(b.xex)"), 0);
}

TEST_F(DeferredTest, OpenNeitherUnloadsNorResetsNorResumes) {
    mMachine->mLoads = {Ok()};
    EXPECT_EQ(Run(kQVDeferredAction_OpenImage, "a.atr"),
              (Lines{"load(a.atr probe=1 mode=1 basic=1 disk=1)", "mru(a.atr)", "compat"}));
}

TEST_F(DeferredTest, BootDuringOnlinePlayChangesNothing) {
    mMachine->mbNetplay = true;
    EXPECT_TRUE(Run(kQVDeferredAction_BootImage, "a.atr").empty());
}

TEST_F(DeferredTest, ACompatibilityTitleKeepsTheMachinePaused) {
    mMachine->mLoads = {Ok()};
    mMachine->mbCompatTitle = true;
    const Lines log = Run(kQVDeferredAction_BootImage, "a.atr");
    EXPECT_EQ(log.back(), "compat");
    EXPECT_TRUE(QVUIGetCompatWarningState().mbCheckPending);
    EXPECT_EQ(QVUIGetCompatWarningState().mTitle, "Game");
}

TEST_F(DeferredTest, CartridgesDisksStatesAndRecordings) {
    struct Case {
        QVDeferredActionType type;
        const char* path;
        int value;
        Lines expected;
    } cases[] = {
        {kQVDeferredAction_LoadCartridge, "c.car", 0, {"cart(0,c.car,mode=0,capture=1)", "resetneeded(1)", "compat", "resume"}},
        {kQVDeferredAction_LoadSecondCartridge, "c.bin", 12, {"cart(1,c.bin,mode=12,capture=0)", "resetneeded(1)", "compat", "resume"}},
        {kQVDeferredAction_MountDisk, "d.atr", 3, {"mount(3,d.atr,1)", "mru(d.atr)"}},
        {kQVDeferredAction_MountDisk, "d.atr", 15, {}},
        {kQVDeferredAction_MountDisk, "d.atr", -1, {}},
        {kQVDeferredAction_LoadState, "s.qvstate2", 0, {"loadstate(s.qvstate2)", "resume"}},
        {kQVDeferredAction_SaveState, "s.qvstate2", 0, {"savestate(s.qvstate2)"}},
        {kQVDeferredAction_SaveCartridge, "x.ROM", 0, {"savecart(x.ROM,0)"}},
        {kQVDeferredAction_SaveCartridge, "x.bin", 0, {"savecart(x.bin,0)"}},
        {kQVDeferredAction_SaveCartridge, "x.car", 0, {"savecart(x.car,1)"}},
        {kQVDeferredAction_SaveCartridge, "rom", 0, {"savecart(rom,1)"}},
        {kQVDeferredAction_SaveStorage, "u.rom", 2, {"savestorage(402,u.rom)"}},
        {kQVDeferredAction_LoadTapeAndPlay, "t.cas", 0, {"tapeplay(t.cas)"}},
        {kQVDeferredAction_StartRawAudioRecording, "a.pcm", 0, {"audiorec(a.pcm,1)"}},
        {kQVDeferredAction_StartWAVAudioRecording, "a.wav", 0, {"audiorec(a.wav,0)"}},
        {kQVDeferredAction_StartSAPRecording, "a.sap", 0, {"saprec(a.sap)"}},
        {kQVDeferredAction_StartVideoRecording, "v.avi", 0x102, {"videorec(v.avi,2)"}},
        {kQVDeferredAction_StartVGMRecording, "m.vgm", 0, {"vgmrec(m.vgm)"}},
        {(QVDeferredActionType)24, "x", 0, {}},
        {(QVDeferredActionType)-1, "x", 0, {}},
    };
    for (const Case& c : cases) {
        mMachine->mLog.clear();
        EXPECT_EQ(Run(c.type, c.path, c.value), c.expected) << (int)c.type << " " << c.path;
    }
    mMachine->mLog.clear();
    mMachine->mbLoadCartridgeSucceeds = false;
    EXPECT_EQ(Run(kQVDeferredAction_LoadCartridge, "c.car"),
              (Lines{"cart(0,c.car,mode=0,capture=1)", "mapper(2,c.car,0,1,0)"}));
    mMachine->mLog.clear();
    mMachine->mbHasCartridge = false;
    EXPECT_TRUE(Run(kQVDeferredAction_SaveCartridge, "x.car").empty());
}

TEST_F(DeferredTest, ExceptionsBecomeTheToolResultOrAnErrorLine) {
    struct Throwing : RecordingUIMachine {
        void SaveState(const wchar_t*) override { throw KQException("disk full"); }
        bool LoadState(const wchar_t*) override { throw 42; }
    } machine;
    QVUISetMachine(&machine);
    QVUIPushDeferred(kQVDeferredAction_SaveState, "s", 0);
    QVUIPushDeferred(kQVDeferredAction_LoadState, "l", 0);
    QVUIPushDeferred(kQVDeferredAction_LoadTapeAndPlay, "t.cas", 0);
    testing::internal::CaptureStderr();
    QVUIPollDeferredActions();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QVUIGetToolResult().mMessage, "Error: disk full");
    EXPECT_TRUE(QVUIGetToolResult().mbShow);
    EXPECT_NE(err.find("[UI] ERROR: Deferred action 5 failed for: l\n"), std::string::npos) << err;
    EXPECT_EQ(machine.mLog, Lines{"tapeplay(t.cas)"});  // the next record still ran
}

TEST_F(DeferredTest, RecordsQueuedWhileRunningWaitForTheNextPoll) {
    struct Queuing : RecordingUIMachine {
        void SaveState(const wchar_t* path) override {
            RecordingUIMachine::SaveState(path);
            QVUIPushDeferred(kQVDeferredAction_SaveState, "again", 0);
        }
    } machine;
    QVUISetMachine(&machine);
    QVUIPushDeferred(kQVDeferredAction_SaveState, "first", 0);
    QVUIPollDeferredActions();
    EXPECT_EQ(machine.mLog, Lines{"savestate(first)"});
    QVUIPollDeferredActions();
    EXPECT_EQ(machine.mLog, (Lines{"savestate(first)", "savestate(again)"}));
}

TEST_F(DeferredTest, PushesFromManyThreadsAllArrive) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                QVUIPushDeferred(kQVDeferredAction_SaveStorage, "p", t * 100 + i);
        });
    for (auto& t : threads)
        t.join();
    QVUIPollDeferredActions();
    EXPECT_EQ(mMachine->mLog.size(), 200u);
}

// The update callbacks see the record as it was; each change is written to "Settings" at once.
std::vector<std::wstring> g_deferredCompatPrevious;

void DeferredRecordPreviousPath(QVOptions&, const QVOptions* previous, void*) {
    g_deferredCompatPrevious.push_back(previous ? previous->mCompatExternalDBPath.c_str() : L"(none)");
}

TEST_F(DeferredTest, CompatDBPathSavesOnlyOnAChange) {
    const QVOptions saved = g_QVOptions;
    g_QVOptions.mCompatExternalDBPath.clear();
    g_QVOptions.mbDirty = false;
    static bool registered = false;
    if (!registered) {
        QVOptionsAddUpdateCallback(false, DeferredRecordPreviousPath, nullptr);
        registered = true;
    }
    g_deferredCompatPrevious.clear();
    Run(kQVDeferredAction_SetCompatDBPath, "/db/one.qvcpengine");
    Run(kQVDeferredAction_SetCompatDBPath, "/db/one.qvcpengine");
    EXPECT_EQ(g_deferredCompatPrevious, std::vector<std::wstring>{L""});
    EXPECT_EQ(std::wstring(g_QVOptions.mCompatExternalDBPath.c_str()), L"/db/one.qvcpengine");
    EXPECT_FALSE(g_QVOptions.mbDirty) << "written";
    // What was written reads back.
    g_QVOptions.mCompatExternalDBPath = L"elsewhere";
    QVOptionsLoad();
    EXPECT_EQ(std::wstring(g_QVOptions.mCompatExternalDBPath.c_str()), L"/db/one.qvcpengine");
    g_QVOptions = saved;
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(DeferredTest, AFailingTapeWriteKeepsTheOldFile) {
    QVTestTempDir dir;
    const std::string path = dir / "t.cas";
    std::ofstream(path) << "old tape";
    mMachine->mTapeWriter = [](IKQRandomAccessStream& s) {
        s.Write("new", 3);
        throw KQException("write failed");
    };
    Run(kQVDeferredAction_SaveTapeCAS, path.c_str());
    EXPECT_EQ(ReadText(path), "old tape");
    EXPECT_EQ(QVUIGetToolResult().mMessage, "Error: write failed");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""), {}), 1);  // no temporary left

    mMachine->mLog.clear();
    mMachine->mTapeWriter = [](IKQRandomAccessStream& s) { s.Write("new tape", 8); };
    EXPECT_EQ(Run(kQVDeferredAction_SaveTapeCAS, path.c_str()),
              (Lines{"writetape(0)", "tapepath(" + path + ")", "tapeclean"}));
    EXPECT_EQ(ReadText(path), "new tape");
    mMachine->mLog.clear();
    EXPECT_EQ(Run(kQVDeferredAction_SaveTapeWAV, (dir / "t.wav").c_str()), (Lines{"writetape(1)", "tapeclean"}));
    mMachine->mLog.clear();
    mMachine->mbHasTape = false;
    EXPECT_TRUE(Run(kQVDeferredAction_SaveTapeWAV, (dir / "u.wav").c_str()).empty());
}

// The analysis output must not be the tape however the two paths are written.
TEST_F(DeferredTest, TapeAnalysisRefusesTheSourceFileUnderAnyName) {
    QVTestTempDir dir;
    const std::string tape = dir / "x.cas";
    std::ofstream(tape) << "tape bytes";
    std::filesystem::create_symlink(tape, dir / "link.cas");
    std::filesystem::create_hard_link(tape, dir / "hard.cas");
    for (const std::string& out : {tape, dir / "./x.cas", dir / "link.cas", dir / "hard.cas"}) {
        QVUIGetToolResult() = QVUIToolResult();
        QVUIPushDeferred2(kQVDeferredAction_AnalyzeTape, tape.c_str(), out.c_str());
        QVUIPollDeferredActions();
        EXPECT_EQ(QVUIGetToolResult().mMessage,
                  "Error: The analysis file needs to be different from the source tape file.")
            << out;
        EXPECT_EQ(ReadText(tape), "tape bytes") << out;
    }
    QVUIPushDeferred2(kQVDeferredAction_AnalyzeTape, tape.c_str(), (dir / "report.txt").c_str());
    QVUIPollDeferredActions();
    EXPECT_EQ(QVUIGetToolResult().mMessage, "Tape analysis complete.");
    EXPECT_EQ(ReadText(dir / "report.txt"), "analysis");
}

TEST_F(DeferredTest, ROMSetExportAsksBeforeOverwriting) {
    QVTestTempDir dir;
    Run(kQVDeferredAction_ExportROMSet, (dir / "").c_str());
    EXPECT_EQ(QVUIGetToolResult().mMessage, "ROM set successfully exported.");
    EXPECT_EQ(ReadText(dir / "readme.html"), std::string("r\xE1", 2));
    EXPECT_EQ(ReadText(dir / "qvbasic.rom"), std::string("f\x05", 2));
    EXPECT_EQ(ReadText(dir / "quelvanos-800.rom"), std::string("f\x02", 2));
    EXPECT_EQ(ReadText(dir / "quelvanos-xl.rom"), std::string("f\x03", 2));
    EXPECT_EQ(ReadText(dir / "quelvanos-816.rom"), std::string("f\x12", 2));
    EXPECT_EQ(ReadText(dir / "quelvanos-5200.rom"), std::string("f\x06", 2));

    QVUIGetToolResult() = QVUIToolResult();
    Run(kQVDeferredAction_ExportROMSet, (dir / "").c_str());
    EXPECT_TRUE(QVUIGetToolResult().mbShowOverwrite);
    EXPECT_FALSE(QVUIGetToolResult().mbShow);

    QVUIDoExportROMSet(L"/nonexistent/folder");
    EXPECT_EQ(QVUIGetToolResult().mMessage.rfind("Export failed: ", 0), 0u) << QVUIGetToolResult().mMessage;
}

TEST_F(DeferredTest, SAPConversionReportsSuccess) {
    QVUIPushDeferred2(kQVDeferredAction_ConvertSAPToExecutable, "out.xex", "in.sap");
    QVUIPollDeferredActions();
    EXPECT_EQ(mMachine->mLog, Lines{"sap(in.sap,out.xex)"});
    EXPECT_EQ(QVUIGetToolResult().mMessage, "SAP file successfully converted to executable.");
}

}  // namespace uideferred_test
