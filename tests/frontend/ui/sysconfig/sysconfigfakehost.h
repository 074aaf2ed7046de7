// A System Configuration machine for tests: it records every change the pages make and answers
// from plain fields.
#pragma once

#include <frontend/ui/sysconfig/sysconfighost.h>

#include <set>
#include <string>
#include <vector>

// A machine that records every change the pages make and answers from plain fields.
class QVTestSysConfigHost : public IQVSysConfigHost {
public:
    // Calls that change something append here in call order. Getters mostly leave no trace, so an
    // empty log means the page only read.
    std::vector<std::string> mLog;
    bool mbNetplay = false;
    // IsResetNeeded() masks this with the bits it is asked about. With the initial 1, a query for
    // bits 3 is true and one for bits 2 is false.
    uint32 mResetFlags = 1;
    // Indexed by the flag's enum value. SetFlag() writes it, so a page that reads a switch back
    // after a click sees the new state.
    bool mFlags[(int)QVSysConfigFlag::Count] = {};
    QVHardwareMode mHardware = kQVHardwareMode_800XL;
    QVMemoryMode mMemory = kQVMemoryMode_64K;
    QVVideoStandard mVideo = kQVVideoStandard_NTSC;
    uint32 mDefect = 0;
    QVCPUMode mCPU = QVCPUMode::k6502;
    uint32 mMultiplier = 1;
    bool mbCPUOverridden = false;
    bool mbHasFirmwareManager = true;
    std::vector<QVFirmwareInfo> mFirmware;
    // The selected and the actual ids are independent answers. SetKernel() and SetBasic() only
    // log, so a test that needs the page to see a new id assigns the field itself.
    uint64 mKernel = 0, mActualKernel = 0, mBasic = 0, mActualBasic = 0;
    uint32 mClear = 2;
    uint32 mAxlon = 0;
    sint32 mHighBanks = -1;
    bool mbHighOverridden = false;
    // Counts the GetFirmwareList() calls, so a test can tell whether a page fetches the list again
    // or keeps what it has.
    int mFirmwareListCalls = 0;

    void Note(const std::string& s) { mLog.push_back(s); }
    // Joins the log with single spaces and empties it, so each call reports just what happened
    // since the one before. ColdReset() followed by SetKernel(5) gives "coldreset kernel(5)"; a
    // second Take() straight after gives an empty string.
    std::string Take() {
        std::string all;
        for (const std::string& s : mLog)
            all += (all.empty() ? "" : " ") + s;
        mLog.clear();
        return all;
    }

    bool IsNetplayEngaged() override { return mbNetplay; }
    void ColdReset() override { Note("coldreset"); }
    bool IsResetNeeded(uint32 bits) override { return (mResetFlags & bits) != 0; }
    // Collects the flags that GetFlag() was asked for. Repeated reads collapse into one entry, and
    // Take() does not clear it.
    std::set<int> mReadFlags;
    bool GetFlag(QVSysConfigFlag flag) override {
        mReadFlags.insert((int)flag);
        return mFlags[(int)flag];
    }
    // Logs the switch as name=0 or name=1, then stores the value for GetFlag(). Setting a flag to
    // the value it already has is logged too.
    void SetFlag(QVSysConfigFlag flag, bool value) override {
        // The names are looked up by enum value, so they must stand in the order of
        // QVSysConfigFlag. The assertion below compares only the counts: two swapped names would
        // still compile and log the wrong switch.
        static const char* const kNames[] = {
            "ctia",  "illegal", "nmiblock", "stopbrk", "history", "paths",   "shadowrom", "shadowcart", "basic",
            "romreload", "mapram", "u1mb", "axlonalias", "floatingio", "preserve", "fastboot", "fp", "sio",
            "diskpatch", "caspatch", "devpatch", "cioH", "cioP", "cioR", "cioT", "diskburst", "sioburst",
            "cioburst", "siopbi", "ciopbi", "overridedetect", "rewind", "randomfill", "blend", "linearblend",
            "monopersist", "interlace", "scanlines", "palext", "mute", "stereo", "downmix", "nonlinear", "serialnoise",
            "speaker", "monitor", "scope", "adaptive", "potnoise", "immediatepot", "immediatepen", "systemsymbols",
            "kernelsymbols", "debuglink", "accuratedisk", "sectorcounter", "casboot", "casbasic", "casrewind",
            "casrandom"};
        static_assert(sizeof kNames / sizeof kNames[0] == (size_t)QVSysConfigFlag::Count);
        Note(std::string(kNames[(int)flag]) + "=" + std::to_string(value));
        mFlags[(int)flag] = value;
    }
    QVHardwareMode GetHardwareMode() override { return mHardware; }
    // Stores the new mode and reports success every time, so code that runs after a successful
    // switch reads the new hardware back. The profile argument shows up only in the log, as 0 or
    // 1.
    bool SwitchHardwareMode(QVHardwareMode mode, bool profile) override {
        Note("hwswitch(" + std::to_string(mode) + "," + std::to_string(profile) + ")");
        mHardware = mode;
        return true;
    }
    QVMemoryMode GetMemoryMode() override { return mMemory; }
    // Only logs: GetMemoryMode() keeps its old answer after this call, while SetMemoryMode() below
    // also stores the mode. The different log words tell a test which of the two ways a page took.
    void SwitchMemoryMode(QVMemoryMode mode) override { Note("memswitch(" + std::to_string(mode) + ")"); }
    void SetMemoryMode(QVMemoryMode mode) override {
        Note("memory(" + std::to_string(mode) + ")");
        mMemory = mode;
    }
    QVVideoStandard GetVideoStandard() override { return mVideo; }
    // Like most setters here, this one logs without storing, so the getter keeps answering from
    // its field and a list drawn afterwards still shows the old choice.
    void SetVideoStandard(QVVideoStandard standard) override { Note("video(" + std::to_string(standard) + ")"); }
    void UpdateSpeedTiming() override { Note("speedtiming"); }
    uint32 GetDefectMode() override { return mDefect; }
    void SetDefectMode(uint32 mode) override { Note("defect(" + std::to_string(mode) + ")"); }
    QVCPUMode GetCPUMode() override { return mCPU; }
    uint32 GetCPUMultiplier() override { return mMultiplier; }
    void SetCPUMode(QVCPUMode mode, uint32 multiplier) override {
        Note("cpu(" + std::to_string((int)mode) + "," + std::to_string(multiplier) + ")");
    }
    bool IsCPUModeOverridden() override { return mbCPUOverridden; }
    bool HasFirmwareManager() override { return mbHasFirmwareManager; }
    // Replaces whatever the caller's list held instead of appending to it.
    void GetFirmwareList(std::vector<QVFirmwareInfo>& list) override {
        ++mFirmwareListCalls;
        list = mFirmware;
    }
    uint64 GetKernelId() override { return mKernel; }
    uint64 GetActualKernelId() override { return mActualKernel; }
    void SetKernel(uint64 id) override { Note("kernel(" + std::to_string(id) + ")"); }
    uint64 GetBasicId() override { return mBasic; }
    uint64 GetActualBasicId() override { return mActualBasic; }
    void SetBasic(uint64 id) override { Note("basic(" + std::to_string(id) + ")"); }
    // Leaves the caller's bool as it was; the log entry is the only sign that the page drew the
    // manager.
    void RenderFirmwareManager(bool&) override { Note("fwmanager"); }
    uint32 GetMemoryClearMode() override { return mClear; }
    void SetMemoryClearMode(uint32 mode) override { Note("clear(" + std::to_string(mode) + ")"); }
    uint32 GetAxlonBankBits() override { return mAxlon; }
    void SetAxlonBankBits(uint32 bits) override { Note("axlon(" + std::to_string(bits) + ")"); }
    sint32 GetHighMemoryBanks() override { return mHighBanks; }
    void SetHighMemoryBanks(sint32 banks) override { Note("highbanks(" + std::to_string(banks) + ")"); }
    bool IsHighMemoryOverridden() override { return mbHighOverridden; }

    uint32 mLoadMode = 0;
    sint32 mPowerOn = -1;
    uint32 mLockedSeed = 0;
    bool mbHostDevice = false;
    uint32 GetProgramLoadMode() override { return mLoadMode; }
    void SetProgramLoadMode(uint32 mode) override { Note("loadmode(" + std::to_string(mode) + ")"); }
    sint32 GetPowerOnDelay() override { return mPowerOn; }
    void SetPowerOnDelay(sint32 tenths) override { Note("poweron(" + std::to_string(tenths) + ")"); }
    // A fixed seed, so that a test can state the expected value.
    uint32 GetRandomSeed() override { return 1234; }
    uint32 GetLockedRandomSeed() override { return mLockedSeed; }
    void SetLockedRandomSeed(uint32 seed) override { Note("seed(" + std::to_string(seed) + ")"); }
    bool HasHostDevice() override { return mbHostDevice; }
    void OpenHostDeviceConfig() override { Note("hostconfig"); }
    // Not owned: a test that sets it keeps the manager alive for as long as the host may hand it
    // out.
    QVDeviceManager* mpDeviceManager = nullptr;
    QVDeviceManager* GetDeviceManager() override { return mpDeviceManager; }

    uint32 mKernelCRC = 0x1234ABCD;
    bool mbDeviceManager = true;
    std::vector<std::string> mDevices;
    bool mbFirmwareIssue = false;
    std::vector<QVSysConfigMedia> mMedia;
    uint32 GetKernelCRC32() override { return mKernelCRC; }
    // The names are filled in even when mbDeviceManager is false, so a caller has to go by the
    // return value and not by an empty list.
    bool GetDeviceNames(std::vector<std::string>& names) override {
        names = mDevices;
        return mbDeviceManager;
    }
    bool HasDeviceFirmwareIssue() override { return mbFirmwareIssue; }
    void GetMountedImages(std::vector<QVSysConfigMedia>& media) override { media = mMedia; }

    bool mbDefaultKeyMap = true;
    // Hands out a three-entry map whatever the options are, and also when it returns false. A page
    // that copies the default layout therefore logs "custommap(3)" afterwards, and one that
    // respects a failure logs no custommap entry. Of the options, only the arrow key mode is
    // recorded.
    bool GetDefaultKeyMap(const QVFrontEndKeyboardOptions& options, std::vector<uint32>& map) override {
        Note("defaultmap(arrow=" + std::to_string(options.mArrowKeyMode) + ")");
        map = {1, 2, 3};
        return mbDefaultKeyMap;
    }
    void SetCustomKeyMap(const std::vector<uint32>& map) override { Note("custommap(" + std::to_string(map.size()) + ")"); }

    bool mbDebugger = false;
    bool HasDebugger() override { return mbDebugger; }
    // Answers 1 for the first list and 2 for the other, so a page that mixes up the two shows the
    // wrong entry. SetSymbolLoadMode() does not change these answers.
    uint32 GetSymbolLoadMode(int which) override { return which == 0 ? 1 : 2; }
    void SetSymbolLoadMode(int which, uint32 mode) override {
        Note("symbols(" + std::to_string(which) + "," + std::to_string(mode) + ")");
    }
    uint32 GetScriptAutoLoadMode() override { return 0; }
    void SetScriptAutoLoadMode(uint32 mode) override { Note("scripts(" + std::to_string(mode) + ")"); }
    void RenderFontsPage() override { Note("fonts"); }
    std::vector<DisplayMode> mModes;
    void GetDisplayModes(std::vector<DisplayMode>& modes) override { modes = mModes; }

    uint32 mArtifact = 0;
    bool mbAudioOutput = true;
    int mSecondaryReads = 0;
    uint32 GetArtifactMode() override { return mArtifact; }
    void SetArtifactMode(uint32 mode) override { Note("artifact(" + std::to_string(mode) + ")"); }
    uint32 GetMonitorMode() override { return 0; }
    void SetMonitorMode(uint32 mode) override { Note("monitor(" + std::to_string(mode) + ")"); }
    uint32 GetPALPhase() override { return 0; }
    void SetPALPhase(uint32 phase) override { Note("palphase(" + std::to_string(phase) + ")"); }
    bool HasAudioOutput() override { return mbAudioOutput; }
    // Every channel counts as enabled. The bool adds 1 for each read of the secondary set and 0
    // for the primary one, so mSecondaryReads stays 0 as long as a page asks about the primary
    // channels alone.
    bool IsChannelEnabled(bool secondary, int) override {
        mSecondaryReads += secondary;
        return true;
    }
    // Both bools are logged as digits: switching off channel 2 of the secondary set gives
    // "channel(1,2,0)".
    void SetChannelEnabled(bool secondary, int channel, bool enable) override {
        Note("channel(" + std::to_string(secondary) + "," + std::to_string(channel) + "," + std::to_string(enable) + ")");
    }
};

// Builds one entry for mFirmware. Fields not set here keep the defaults of QVFirmwareInfo, and an
// entry is visible unless the test says otherwise.
inline QVFirmwareInfo QVTestSysConfigFirmware(uint64 id, const wchar_t* name, QVFirmwareType type, bool visible = true) {
    QVFirmwareInfo info;
    info.mId = id;
    info.mName = name;
    info.mType = type;
    info.mbVisible = visible;
    return info;
}

