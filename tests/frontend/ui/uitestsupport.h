// Helpers of the UI tests: a machine that records what the UI asks of it and answers from
// scripted values, and a headless ImGui context driven frame by frame with keys.
#pragma once

#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Actions append a formatted line to mLog, while queries mostly just return the public fields a
// test has set. Some setters also store the new value so that later queries see it, others only
// log it; check the setter before relying on a value reading back. IsResetNeeded and CompatCheck
// are queries that log as well.
class RecordingUIMachine : public IQVUIMachine {
public:
    // Lines stand in call order, so a test can check sequence as well as arguments. The format
    // strings below are therefore part of what tests depend on: changing one changes the text to
    // be matched.
    std::vector<std::string> mLog;

    // Scripted answers.
    bool mbNetplay = false;
    uint32 mBootUnloadMask = 7;
    // One entry per Load call: what the load reports; true: success. Past the end: failure.
    struct LoadResult {
        // A default entry is a failure with no reason given, which is also what Load reports once
        // the queue is empty.
        bool mbSuccess = false;
        bool mbNeeds5200 = false;
        bool mbNeedsComputer = false;
        bool mbBASICConflict = false;
        bool mbUnsupportedDiskFormat = false;
        bool mbMapperRequired = false;
        QVImageType mLoadedType = kQVImageType_Disk;
    };
    // Each Load takes one entry from the front. To script a load that first stops on a conflict
    // and then succeeds on retry, push the conflict entry first and the successful one second.
    std::deque<LoadResult> mLoads;
    bool mbSwitchSucceeds = true;
    bool mbLoadCartridgeSucceeds = true;
    bool mbResetNeeded = false;
    bool mbCompatTitle = false;
    bool mbHasTape = true;
    bool mbHasCartridge = true;
    bool mbDiskInterfaceMode = false;
    // Supplies the bytes WriteTape puts in the stream; while it is empty, WriteTape logs the call
    // and writes nothing.
    std::function<void(IKQRandomAccessStream&)> mTapeWriter;
    std::vector<uint32> mDirty;
    std::vector<uint32> mDebuggerDirty;
    bool mbHasDebugger = false;
    bool mbPaused = false;  // follows Pause and Resume

    QVHardwareMode mHardware = kQVHardwareMode_800XL;
    QVMemoryMode mMemory = kQVMemoryMode_64K;
    uint32 mKernelKind = 3;
    QVVideoStandard mVideo = kQVVideoStandard_NTSC;
    bool mbBASIC = false;
    QVCPUMode mCPU = QVCPUMode::k6502;
    bool mbPathBreak = false;
    bool mbIllegal = true;
    bool mbStopOnBRK = false;
    bool mbAccurateDisk = true;
    bool mbDiskSIOPatch = false;

    // The attribute lets the compiler check arguments against the format; the numbers are 2 and 3
    // because the implicit this counts as the first parameter. Text longer than 511 characters is
    // cut off by vsnprintf, so very long paths end up shortened in the log.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buffer, sizeof buffer, format, ap);
        va_end(ap);
        mLog.push_back(buffer);
    }
    // Returns an owning string, as the converter's result is a temporary. Callers pass
    // U8(...).c_str() straight to Note, which works because the string lives until the end of that
    // full expression.
    static std::string U8(const wchar_t* s) { return KQTextWToU8(s, -1).c_str(); }

    bool IsNetplaySessionEngaged() override { return mbNetplay; }
    uint32 GetBootUnloadStorageMask() override { return mBootUnloadMask; }
    void UnloadAll(uint32 kinds) override { Note("unload(%u)", kinds); }
    bool Load(QVMediaLoadContext& c) override {
        // Logged before the context is changed, so the line shows the flags as the caller set
        // them.
        Note("load(%s probe=%d mode=%d basic=%d disk=%d)", U8(c.mPath.c_str()).c_str(), c.mbStopAfterImageLoaded,
             c.mbStopOnModeIncompatibility, c.mbStopOnBASICConflict, c.mbStopOnIncompatibleDiskFormat);
        LoadResult r;
        if (!mLoads.empty()) {
            r = mLoads.front();
            mLoads.pop_front();
        }
        // These four flags are overwritten on every call, even a successful one, so a context
        // reused for a retry doesn't keep the reasons of the previous attempt.
        c.mbNeeds5200 = r.mbNeeds5200;
        c.mbNeedsComputer = r.mbNeedsComputer;
        c.mbBASICConflict = r.mbBASICConflict;
        c.mbUnsupportedDiskFormat = r.mbUnsupportedDiskFormat;
        // The image context and the cartridge context within it are both optional. The mapper
        // request is passed on only when both exist, and a false mbMapperRequired leaves an
        // earlier request in the context as it was.
        if (c.mpImageLoadContext) {
            c.mpImageLoadContext->mLoadType = r.mLoadedType;
            if (r.mbMapperRequired && c.mpImageLoadContext->mpCartLoadContext) {
                c.mpImageLoadContext->mpCartLoadContext->mMapperSelectionRequired = 1;
                c.mpImageLoadContext->mpCartLoadContext->mImageSize = 16384;
            }
        }
        return r.mbSuccess;
    }
    bool LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& c) override {
        Note("cart(%u,%s,mode=%d,capture=%d)", slot, U8(path).c_str(), c.mMode, c.mbCaptureForMapperSelection);
        // Failure here takes a single form, a cartridge that needs its mapper chosen. On success
        // the flag is not cleared.
        if (!mbLoadCartridgeSucceeds)
            c.mMapperSelectionRequired = 1;
        return mbLoadCartridgeSucceeds;
    }
    std::string mMountError;  // MountDisk throws it when set
    // The drives' slots (a drive not listed is empty); a mount fills one, an eject empties it.
    std::map<uint32, QVUIDiskSlot> mDrives;
    std::string mEjectError;  // EjectDisk throws it when set
    void MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) override {
        Note("mount(%u,%s,%d)", drive, U8(path).c_str(), (int)mode);
        // Thrown after the log line but before the slot is touched: a failed mount shows as an
        // attempt, and the drive keeps what it had. Passing the text through "%s" keeps percent
        // signs in it from being read as a format.
        if (!mMountError.empty())
            throw KQException("%s", mMountError.c_str());
        // Creates the entry if the drive had none. The emulation mode is not assigned, so a drive
        // keeps its type when a disk is mounted.
        QVUIDiskSlot& slot = mDrives[drive];
        slot.mbLoaded = true;
        slot.mbDirty = false;
        slot.mPath = path;
        slot.mWriteMode = mode;
    }
    // The drive number is ignored, and mode is set to read-only even when the result is false.
    bool GetDiskInterfaceWriteMode(uint32, QVMediaWriteMode& mode) override {
        mode = kQVMediaWriteMode_ReadOnly;
        return mbDiskInterfaceMode;
    }
    bool GetDiskSlot(uint32 drive, QVUIDiskSlot& slot) override {
        if (drive >= 15)
            return false;
        // Uses find rather than operator[] so that asking about a drive does not add it to
        // mDrives. The caller's slot is fully overwritten, with an empty one if the drive is not
        // listed.
        auto it = mDrives.find(drive);
        slot = it != mDrives.end() ? it->second : QVUIDiskSlot();
        return true;
    }
    void EjectDisk(uint32 drive) override {
        Note("eject(%u)", drive);
        if (!mEjectError.empty())
            throw KQException("%s", mEjectError.c_str());
        // The type belongs to the drive rather than the disk, so it is carried over the reset. A
        // drive set to mode 5 with a dirty disk comes out empty and clean, still in mode 5.
        const uint32 mode = mDrives[drive].mEmulationMode;
        mDrives[drive] = QVUIDiskSlot();
        mDrives[drive].mEmulationMode = mode;
    }
    void SetDiskEmulationMode(uint32 drive, uint32 mode) override {
        Note("drivemode(%u,%u)", drive, mode);
        mDrives[drive].mEmulationMode = mode;
    }
    void SetAudioMute(bool mute) override { Note("mute(%d)", mute); }
    bool LoadState(const wchar_t* path) override {
        Note("loadstate(%s)", U8(path).c_str());
        // A set error takes precedence over mbLoadStateSucceeds, so a test can script either an
        // exception or a plain false.
        if (!mLoadStateError.empty())
            throw KQException("%s", mLoadStateError.c_str());
        return mbLoadStateSucceeds;
    }
    void SaveState(const wchar_t* path) override {
        Note("savestate(%s)", U8(path).c_str());
        if (!mSaveStateError.empty())
            throw KQException("%s", mSaveStateError.c_str());
    }
    // Neither reset changes mbPaused; only Pause and Resume do, so a test sees a reset followed by
    // a resume as two separate log lines.
    void ColdReset() override { Note("coldreset"); }
    void WarmReset() override { Note("warmreset"); }
    void Resume() override {
        Note("resume");
        mbPaused = false;
    }
    void Pause() override {
        Note("pause");
        mbPaused = true;
    }
    bool IsPaused() override { return mbPaused; }
    // Replaces the caller's list rather than adding to it.
    void GetDirtyStorage(std::vector<uint32>& ids) override { ids = mDirty; }
    // The id is logged in upper-case hexadecimal without a prefix: 26 appears as 1A.
    void SaveStorage(uint32 id, const wchar_t* path) override { Note("savestorage(%X,%s)", id, U8(path).c_str()); }
    bool HasTape() override { return mbHasTape; }
    void WriteTape(IKQRandomAccessStream& stream, bool wav) override {
        Note("writetape(%d)", wav);
        if (mTapeWriter)
            mTapeWriter(stream);
    }
    void SetTapePersistentPath(const wchar_t* path) override { Note("tapepath(%s)", U8(path).c_str()); }
    void MarkTapeClean() override { Note("tapeclean"); }
    void LoadTapeAndPlay(const wchar_t* path) override { Note("tapeplay(%s)", U8(path).c_str()); }
    void AnalyzeTape(const wchar_t* path, IKQRandomAccessStream& analysis) override {
        Note("analyze(%s)", U8(path).c_str());
        // Writes the eight letters without the terminating null, so the stream holds exactly the
        // text.
        analysis.Write("analysis", 8);
    }
    bool HasCartridgeImage() override { return mbHasCartridge; }
    void SaveCartridge(const wchar_t* path, bool header) override {
        Note("savecart(%s,%d)", U8(path).c_str(), header);
    }
    bool SwitchHardwareMode(QVHardwareMode mode, bool profile) override {
        Note("switch(%d,%d)", (int)mode, profile);
        // A refused switch is logged but leaves mHardware alone. The memory mode is not adjusted
        // in either case.
        if (mbSwitchSucceeds)
            mHardware = mode;
        return mbSwitchSucceeds;
    }
    bool IsResetNeeded(uint32 bits) override {
        Note("resetneeded(%u)", bits);
        return mbResetNeeded;
    }
    void AddMRU(const wchar_t* path) override { Note("mru(%s)", U8(path).c_str()); }
    void OpenCartridgeMapperDialog(uint32 type, const wchar_t* path, uint32 slot, bool coldBoot,
                                   const std::vector<uint8>&, uint32 size) override {
        // Of the image only the size is logged; the vector of bytes is ignored.
        Note("mapper(%u,%s,%u,%d,%u)", type, U8(path).c_str(), slot, coldBoot, size);
    }
    bool CompatCheck(std::string& title, std::vector<std::string>& tags) override {
        Note("compat");
        // Without a match, title and tags stay as the caller passed them; with one, they are
        // replaced by a fixed title and a single tag.
        if (!mbCompatTitle)
            return false;
        title = "Game";
        tags = {"tag"};
        return true;
    }
    bool IsCompatTitleMuted(const std::string&) override { return false; }
    bool IsCompatAllMuted() override { return false; }
    // The four recording starters log their arguments and report success without creating a file.
    bool StartAudioRecording(const wchar_t* path, bool raw) override {
        Note("audiorec(%s,%d)", U8(path).c_str(), raw);
        return true;
    }
    bool StartSAPRecording(const wchar_t* path) override {
        Note("saprec(%s)", U8(path).c_str());
        return true;
    }
    bool StartVideoRecording(const wchar_t* path, uint8 encoding) override {
        Note("videorec(%s,%u)", U8(path).c_str(), encoding);
        return true;
    }
    bool StartVGMRecording(const wchar_t* path) override {
        Note("vgmrec(%s)", U8(path).c_str());
        return true;
    }
    void ConvertSAPToPlayer(const wchar_t* sap, const wchar_t* out) override {
        Note("sap(%s,%s)", U8(sap).c_str(), U8(out).c_str());
    }
    // Two bytes identify the resource in whatever is written from it: a letter for the kind and
    // the low byte of the id. Misc resource 5 gives 'r', 5 and firmware 5 gives 'f', 5; ids that
    // differ by 256 look the same.
    std::vector<uint8> LoadMiscResource(uint32 id) override { return {'r', (uint8)id}; }
    std::vector<uint8> LoadInternalFirmware(uint32 id) override { return {'f', (uint8)id}; }
    int mFirmwareFound = 0;
    // Reports the scripted count whatever the folder holds, and adds nothing to mFirmware; a test
    // that needs entries fills that list itself.
    int ScanFirmwareFolder(const wchar_t* folder) override {
        Note("fwscan(%s)", U8(folder).c_str());
        return mFirmwareFound;
    }
    void ReloadFirmware() override { Note("loadroms"); }
    std::map<uint32, uint64> mDefaultFirmware;
    std::vector<QVFirmwareInfo> mFirmware;
    uint64 GetDefaultFirmware(QVFirmwareType type) override {
        // A type without a default answers 0, and looking it up does not create an entry.
        auto it = mDefaultFirmware.find((uint32)type);
        return it == mDefaultFirmware.end() ? 0 : it->second;
    }
    void SetDefaultFirmware(QVFirmwareType type, uint64 id) override {
        Note("setdefault(%u,%llu)", (uint32)type, (unsigned long long)id);
        mDefaultFirmware[(uint32)type] = id;
    }
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) override {
        // The first entry with the id wins; when there is none, info is left untouched.
        for (const QVFirmwareInfo& f : mFirmware)
            if (f.mId == id) {
                info = f;
                return true;
            }
        return false;
    }
    std::vector<QVFirmwareInfo> GetFirmwareList() override { return mFirmware; }

    QVHardwareMode GetHardwareMode() override { return mHardware; }
    void SetHardwareMode(QVHardwareMode mode) override {
        Note("hardware(%d)", (int)mode);
        mHardware = mode;
    }
    QVMemoryMode GetMemoryMode() override { return mMemory; }
    void SetMemoryMode(QVMemoryMode mode) override {
        Note("memory(%d)", (int)mode);
        mMemory = mode;
    }
    uint32 GetActiveKernelKind() override { return mKernelKind; }
    // Only logged: mKernelKind keeps its value, and the id is narrowed to int for the log line.
    void SetKernel(uint64 id) override { Note("kernel(%d)", (int)id); }
    QVVideoStandard GetVideoStandard() override { return mVideo; }
    // From here to SetDiskSIOPatchEnabled the setters log without storing, so the matching getter
    // keeps giving the scripted answer. After SetBASICEnabled(true), for instance, IsBASICEnabled
    // still returns mbBASIC as the test left it.
    void SetVideoStandard(QVVideoStandard v) override { Note("video(%d)", (int)v); }
    bool IsBASICEnabled() override { return mbBASIC; }
    void SetBASICEnabled(bool e) override { Note("basic(%d)", e); }
    QVCPUMode GetCPUMode() override { return mCPU; }
    void SetCPUMode(QVCPUMode mode, uint32 multiplier) override { Note("cpu(%d,%u)", (int)mode, multiplier); }
    bool IsPathBreakEnabled() override { return mbPathBreak; }
    void SetPathBreakEnabled(bool e) override { Note("pathbreak(%d)", e); }
    bool IsIllegalInsnsEnabled() override { return mbIllegal; }
    void SetIllegalInsnsEnabled(bool e) override { Note("illegal(%d)", e); }
    bool IsStopOnBRKEnabled() override { return mbStopOnBRK; }
    void SetStopOnBRKEnabled(bool e) override { Note("stoponbrk(%d)", e); }
    bool IsAccurateDiskTimingEnabled() override { return mbAccurateDisk; }
    void SetAccurateDiskTimingEnabled(bool e) override { Note("accuratedisk(%d)", e); }
    bool IsDiskSIOPatchEnabled() override { return mbDiskSIOPatch; }
    // Logged as "siopatch", whereas the separate switch SetSIOPatchEnabled below logs "sio"; the
    // two have fields of their own.
    void SetDiskSIOPatchEnabled(bool e) override { Note("siopatch(%d)", e); }
    // Fixed register values, so that text built from them is the same on every run.
    void GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) override {
        pc = 0x1234;
        a = x = y = 0;
        s = 0xFF;
        p = 0x30;
    }
    void OpenDebugger() override { Note("debugger"); }
    bool HasDebugger() override { return mbHasDebugger; }
    void GetDebuggerDirtyStorage(std::vector<uint32>& ids) override { ids = mDebuggerDirty; }

    // The settings pages' switches; each one set is noted and kept.
    bool mbSIOPatch = true;
    bool mbRandomFillEXE = false;
    QVArtifactMode mArtifact = QVArtifactMode::kNone;
    bool mbDualPokeys = false;
    bool mbStereoAsMono = false;
    int mAudioLatency = -1;  // no audio output while negative
    std::string mLoadStateError, mSaveStateError;  // LoadState / SaveState throw them when set
    bool mbLoadStateSucceeds = true;
    bool IsSIOPatchEnabled() override { return mbSIOPatch; }
    void SetSIOPatchEnabled(bool e) override {
        Note("sio(%d)", e);
        mbSIOPatch = e;
    }
    bool IsRandomFillEXEEnabled() override { return mbRandomFillEXE; }
    void SetRandomFillEXEEnabled(bool e) override {
        Note("randomfill(%d)", e);
        mbRandomFillEXE = e;
    }
    QVArtifactMode GetArtifactingMode() override { return mArtifact; }
    void SetArtifactingMode(QVArtifactMode mode) override {
        Note("artifact(%d)", (int)mode);
        mArtifact = mode;
    }
    bool IsDualPokeysEnabled() override { return mbDualPokeys; }
    void SetDualPokeysEnabled(bool e) override {
        Note("dualpokey(%d)", e);
        mbDualPokeys = e;
    }
    bool IsStereoAsMonoEnabled() override { return mbStereoAsMono; }
    void SetStereoAsMonoEnabled(bool e) override {
        Note("stereoasmono(%d)", e);
        mbStereoAsMono = e;
    }
    // The field doubles as the presence flag. At -1 the result is false, though ms still receives
    // -1; after SetAudioLatency(80) it is true with 80.
    bool GetAudioLatency(int& ms) override {
        ms = mAudioLatency;
        return mAudioLatency >= 0;
    }
    void SetAudioLatency(int ms) override {
        Note("latency(%d)", ms);
        mAudioLatency = ms;
    }
};

// Installs a recording machine for the life of a test.
class ScopedUIMachine {
public:
    // The global holds a plain pointer into this object, so the object must stay where it is for
    // as long as the UI may use it.
    ScopedUIMachine() { QVUISetMachine(&mMachine); }
    // Puts null back rather than the machine installed before, so these objects are not meant to
    // be nested.
    ~ScopedUIMachine() { QVUISetMachine(nullptr); }
    // Gives the test the recording type, with its log and scripted fields, which the UI's
    // interface pointer doesn't offer.
    RecordingUIMachine* operator->() { return &mMachine; }
    RecordingUIMachine& operator*() { return mMachine; }

private:
    RecordingUIMachine mMachine;
};

// A mouse click in the middle of the rectangle (x0, y0, x1, y1) over three frames drawn by frame():
// the pointer moves there, the button goes down, then up; the pointer leaves the display after.
template <class DrawFrame>
void ClickInRect(const ImVec4& r, DrawFrame&& frame) {
    ImGuiIO& io = ImGui::GetIO();
    // The vector holds two corners, not a corner and a size: (100, 40, 200, 60) puts the pointer
    // at (150, 50).
    io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    // No frame is drawn after this, so the pointer is seen to have left only when the caller draws
    // the next one.
    io.MousePos = ImVec2(-1000, -1000);
}

// The settings of one test: XDG_CONFIG_HOME pointed at a folder of its own and an in-memory
// settings store, both put back when it goes.
class ScopedTestSettings {
public:
    explicit ScopedTestSettings(const std::string& configDir) {
        // The value is copied at once, because the setenv below may invalidate the pointer getenv
        // returned. An unset variable leaves the optional empty, which keeps it distinct from one
        // set to an empty string.
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            mOldConfig = old;
        setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        // The folder is cached, so changing the variable has no effect on later lookups until the
        // cache is dropped.
        QVResetConfigDirCache();
        KQSetRegistryProvider(&mStore);
    }
    ~ScopedTestSettings() {
        // Unregistered in the destructor body, before mStore is destroyed as a member.
        KQSetRegistryProvider(nullptr);
        if (mOldConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Dropped again after the variable is back, so the next lookup doesn't return this test's
        // folder.
        QVResetConfigDirCache();
    }
    // A copy would restore the environment and clear the provider a second time, while the
    // registered pointer refers to one object's store.
    ScopedTestSettings(const ScopedTestSettings&) = delete;
    ScopedTestSettings& operator=(const ScopedTestSettings&) = delete;

private:
    std::optional<std::string> mOldConfig;
    KQRegistryProviderMemory mStore;
};

// Removes the values of a settings key (for tests that store settings).
inline void ClearSettingsValues(const char* keyName, std::initializer_list<const char*> names) {
    KQRegistryAppKey key(keyName, true, false);
    for (const char* name : names)
        key.removeValue(name);
}

// Removes family, weight and size for both the UI and the console font, so that sizes or fonts
// stored by one test don't alter the layout of the next.
inline void ClearFontSettings() {
    ClearSettingsValues("Settings", {"UI: Font family", "UI: Font weight", "UI: Font point size tenths",
                                     "Console: Font family", "Console: Font weight", "Console: Font point size tenths"});
}

// A headless UI: the shell's context, theme and fonts without drawing back ends.
class HeadlessUI {
public:
    explicit HeadlessUI(float scale = 1.0f, float w = 1280, float h = 720) {
        // No message or online play window of an earlier test waits to open over this one's
        // windows.
        QVUIGetToolResult() = QVUIToolResult();
        QVNetplayUI::Navigate(QVNetplayUI::Screen::None);
        QVUIInitHeadless(scale);
        // Only valid after the init call above, which sets up the ImGui context this belongs to.
        ImGuiIO& io = ImGui::GetIO();
        // ImGui needs a display size and a positive time step before a frame can start; with no
        // window behind it, both are set by hand. The fixed 1/60 second keeps timing independent
        // of the machine's speed.
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        // Maps each ImGui key to its own number, which lets Frame use an ImGuiKey value directly
        // as the index into KeysDown.
        for (int k = 0; k < ImGuiKey_COUNT; ++k)
            io.KeyMap[k] = k;
    }
    ~HeadlessUI() { QVUIShutdown(); }

    // One frame with the key held down (ImGuiKey_COUNT: none); keys are released afterwards
    // by a frame without them.
    void Frame(QVUIState& state, int key = ImGuiKey_COUNT) {
        ImGuiIO& io = ImGui::GetIO();
        // Clearing all keys first means at most one is down per frame, and that a key passed in
        // the previous call is released unless it is passed again.
        for (bool& down : io.KeysDown)
            down = false;
        if (key != ImGuiKey_COUNT)
            io.KeysDown[key] = true;
        // Draws without a simulator, so what the windows show of the machine has to come from the
        // one installed with QVUISetMachine.
        QVUIRenderFrame((QVSimulator*)nullptr, nullptr, state);
    }
    // A key press: down for one frame, up for the next.
    void Press(QVUIState& state, int key) {
        Frame(state, key);
        Frame(state);
    }
    // A left click: the pointer at the point for a frame, the button down for one and up for the
    // next, then the pointer far away.
    void Click(QVUIState& state, ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        // Drawn with the button still up so that ImGui can register what is under the pointer
        // before the press.
        Frame(state);
        io.MouseDown[0] = true;
        Frame(state);
        io.MouseDown[0] = false;
        // ImGui's ordinary buttons act on release, so the click takes effect in this frame rather
        // than in the one before.
        Frame(state);
        io.MousePos = ImVec2(-1000, -1000);
    }
};
