/*
 * Checks the accessors through which the UI reads and changes emulator state, such as speed,
 * hardware, memory, firmware, mouse capture and the shown video output. The accessors reach the
 * outside through a host object, replaced here by one that writes its calls into the log of the
 * fake machine. Machine and host calls thus share one sequence, and most tests compare that
 * sequence, including its order, with an expected list. Taking the log also empties it, so each
 * comparison covers what happened since the one before. The accessors keep their state globally,
 * and the fixture resets it around each test.
 */
#include "../ui/uitestsupport.h"
#include "../../machine/fakevideooutput.h"

#include <core/devicecapabilities.h>
#include <frontend/shell/uistateaccess.h>
#include <machine/simservices.h>
#include <machine/videomanager.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace uistateaccess_test {

// Keeps just the high-priority message, the one that the light pen prompts use; messages of other
// priorities are ignored.
class RecordingRenderer final : public QVNullUIRenderer {
public:
    std::wstring mMessage;
    void SetMessage(StatusPriority priority, const wchar_t* text) override {
        if (priority == kStatusPriority_High)
            mMessage = text;
    }
    void ClearMessage(StatusPriority priority) override {
        if (priority == kStatusPriority_High)
            mMessage.clear();
    }
};

class RecordingLightPen final : public IQVUILightPenPort {
public:
    // Holds addresses of callbacks owned by whoever registered them, so a callback has to stay in
    // place until it is removed.
    std::vector<const TriggerFn*> mTriggers;
    // Has to be set before a correction can arrive, as ApplyCorrection uses it unchecked.
    std::vector<std::string>* mpLog = nullptr;
    void AddTriggerCallback(const TriggerFn* fn) override { mTriggers.push_back(fn); }
    void RemoveTriggerCallback(const TriggerFn* fn) override { std::erase(mTriggers, fn); }
    void ApplyCorrection(sint32 dx, sint32 dy) override {
        mpLog->push_back("correct(" + std::to_string(dx) + "," + std::to_string(dy) + ")");
    }
    // Walks a copy of the list, because a callback may remove itself while it runs, as the last
    // shot of a recalibration does, and that would upset a loop over mTriggers.
    void Fire(bool kind, sint32 x, sint32 y) {
        const std::vector<const TriggerFn*> copy = mTriggers;
        for (const TriggerFn* fn : copy)
            (*fn)(kind, x, y);
    }
};

class Buttons final : public IQVDeviceButtons {
public:
    // One bit per button number: 0x0C offers buttons 2 and 3. The mask also identifies the device
    // in the log, in decimal.
    uint32 mMask;
    uint32 mDown = 0;
    std::vector<std::string>* mpLog;
    Buttons(uint32 mask, std::vector<std::string>& log) : mMask(mask), mpLog(&log) {}
    uint32 GetSupportedButtons() const override { return mMask; }
    bool IsButtonDepressed(uint32 button) const override { return mDown >> button & 1; }
    void ActivateButton(uint32 button, bool down) override {
        mpLog->push_back("button(" + std::to_string(mMask) + "," + std::to_string(button) + "," + (down ? "1" : "0") + ")");
    }
};

// The services around the machine, recording into the UI machine's log so that the order of
// both shows.
class RecordingHost final : public IQVUIStateHost {
public:
    explicit RecordingHost(RecordingUIMachine& machine) : mMachine(machine) {}
    RecordingUIMachine& mMachine;
    bool mbNetplay = false;
    uint64 mKernelId = 0;
    std::vector<std::pair<uint64, uint32>> mFirmware;  // id, type
    uint32 mProfile = 100;
    // Indexed by profile family. The tests below show 0 in use for the 800, 2 for the XL class and
    // 4 for the 5200.
    uint32 mDefaultProfiles[5] = {200, 201, 202, 203, 204};
    uint32 mChangeCount = 1;
    std::vector<IQVDeviceButtons*> mButtons;
    bool mbInputManager = true, mbMouse = true, mbAbsolute = false, mbRunning = true;
    RecordingLightPen* mpLightPen = nullptr;
    RecordingRenderer mRenderer;
    // One flag per disk, 0 to 14; the index is not checked.
    bool mDriveSounds[15] = {};

    // Returns the log and leaves it empty in one step.
    std::vector<std::string> Take() { return std::exchange(mMachine.mLog, {}); }

    bool IsNetplayActive() override { return mbNetplay; }
    void SetTurboModeEnabled(bool e) override { mMachine.Note("turbo(%d)", e); }
    void SetGTIAVSyncAdaptive(bool e) override { mMachine.Note("gtiavsync(%d)", e); }
    void SetVirtualScreenEnabled(bool e) override { mMachine.Note("vscreen(%d)", e); }
    void PushBreak() override { mMachine.Note("break"); }
    uint64 GetKernelId() override { return mKernelId; }
    // Leaves type untouched when the id is unknown, so the result has to be looked at first.
    bool GetFirmwareType(uint64 id, uint32& type) override {
        for (auto [fid, ftype] : mFirmware) {
            if (fid == id) {
                type = ftype;
                return true;
            }
        }
        return false;
    }
    void LoadDefault5200Cartridge() override { mMachine.Note("cart5200"); }
    void ApplyAdaptiveInputAfterHardwareSwitch() override { mMachine.Note("adaptive"); }
    uint32 GetCurrentProfileId() override { return mProfile; }
    uint32 GetDefaultProfileId(uint32 family) override { return mDefaultProfiles[family]; }
    // Makes the new profile the current one, so that a later switch to the same profile can be
    // seen to be skipped.
    void SwitchProfile(uint32 id) override {
        mMachine.Note("profile(%u)", id);
        mProfile = id;
    }
    // The accessors compare this number with the one they last saw to decide whether to ask for
    // the devices again, so a test has to change it along with mButtons.
    uint32 GetDeviceChangeCount() override { return mChangeCount; }
    void GetButtonDevices(std::vector<IQVDeviceButtons*>& devices) override { devices = mButtons; }
    bool GetDriveSoundsEnabled(int disk) override { return mDriveSounds[disk]; }
    void SetDriveSoundsEnabled(int disk, bool e) override { mDriveSounds[disk] = e; }
    void ClearPendingHeldKey() override { mMachine.Note("clearheldkey"); }
    void ClearPendingHeldConsoleSwitches() override { mMachine.Note("clearheldswitches"); }
    bool HasInputManager() override { return mbInputManager; }
    bool IsMouseMapped() override { return mbMouse; }
    bool IsMouseAbsoluteMapped() override { return mbAbsolute; }
    bool IsRunning() override { return mbRunning; }
    void SetMouseGrab(SDL_Window*, bool g) override { mMachine.Note("grab(%d)", g); }
    void SetRelativeMouseMode(SDL_Window*, bool r) override { mMachine.Note("relative(%d)", r); }
    IQVUILightPenPort* GetLightPenPort() override { return mpLightPen; }
    IQVUIRenderer* GetUIRenderer() override { return &mRenderer; }
    // Null until a test installs a manager, which stands for a machine without alternate outputs.
    IQVDeviceVideoManager* GetVideoManager() override { return mpVideoManager; }
    IQVDeviceVideoManager* mpVideoManager = nullptr;
};

using Log = std::vector<std::string>;

class UIStateAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // The host goes in before the reset, so that the state starts out with this host in place.
        QVUISetStateHost(&mHost);
        QVUIResetStateForTests();
    }
    void TearDown() override {
        // Reset once with the host still present and once after it is gone, so that nothing
        // obtained through mHost stays behind when the fixture is destroyed.
        QVUIResetStateForTests();
        QVUISetStateHost(nullptr);
        QVUIResetStateForTests();
    }
    // Declared before mHost, whose initializer dereferences it; members are constructed in this
    // order.
    ScopedUIMachine mMachine;
    RecordingHost mHost{*mMachine};
};

TEST_F(UIStateAccess, Defaults) {
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 3);
    EXPECT_EQ(QVUIGetViewFilterSharpness(), 0);
    EXPECT_EQ(QVUIGetDisplayStretchMode(), 1);
    EXPECT_TRUE(QVUIGetDisplayIndicators());
    EXPECT_FALSE(QVUIGetDisplayPadIndicators());
    EXPECT_TRUE(QVUIGetPointerAutoHide());
    EXPECT_FALSE(QVUIGetTargetPointerVisible());
    EXPECT_TRUE(QVUIGetMouseAutoCapture());
    EXPECT_FALSE(QVUIGetRawInputEnabled());
    EXPECT_EQ(QVUIGetDisplayZoom(), 1.0f);
    EXPECT_TRUE(QVUIGetAltViewAutoswitchingEnabled());
    EXPECT_EQ(QVUIGetSpeedModifier(), 0.0f);
    EXPECT_TRUE(QVUIGetFrameRateVSyncAdaptive());
    EXPECT_TRUE(QVUIGetPauseWhenInactive());
    EXPECT_EQ(QVUIGetResetFlags(), 0x1u);
    EXPECT_TRUE(QVUIGetAppActive());
    EXPECT_EQ(QVUIGetEnhancedTextMode(), 0);
    EXPECT_STREQ(QVUIGetCurrentAltOutputName(), "");
    // A null name is taken as the empty one, which means that no alternate output is selected.
    QVUISetCurrentAltOutputName(nullptr);
    EXPECT_STREQ(QVUIGetCurrentAltOutputName(), "");
    EXPECT_TRUE(QVUIIsResetNeeded(1));
    // The flags are a bit mask. Starting from 1, setting 6 gives 7, and clearing 1 then leaves 6.
    QVUIModifyResetFlag(6, true);
    QVUIModifyResetFlag(1, false);
    EXPECT_EQ(QVUIGetResetFlags(), 6u);
    EXPECT_FALSE(QVUIIsResetNeeded(1));
    EXPECT_EQ(QVUIGetCurrentAltViewIndex(), -1);
}

TEST_F(UIStateAccess, OnlinePlayRefusesSpeedChangesAndTurboFollowsWarpOrPulse) {
    QVUISetTurbo(true);
    QVUISetTurboPulse(true);
    QVUISetTurbo(false);
    QVUISetTurboPulse(false);
    // Each call passes on the OR of both switches. Turning warp off while the pulse is still on
    // therefore reports 1, and the 0 comes when the second one goes off as well.
    EXPECT_EQ(mHost.Take(), (Log{"turbo(1)", "turbo(1)", "turbo(1)", "turbo(0)"}));

    QVUISetTurboPulse(true);
    mHost.mbNetplay = true;
    // Refused during online play, but the host is still told the combined state. That is 1 here
    // because the pulse was turned on before.
    QVUISetTurbo(true);
    EXPECT_FALSE(QVUIGetTurbo());
    QVUISetSpeedModifier(1.5f);
    EXPECT_EQ(QVUIGetSpeedModifier(), 0.0f);
    QVUISetSlowMotion(true);
    EXPECT_FALSE(QVUIGetSlowMotion());
    // Asking for the pulse during online play ends with it off, hence the turbo(0) at the end of
    // the log.
    QVUISetTurboPulse(true);
    EXPECT_EQ(mHost.Take(), (Log{"turbo(1)", "turbo(1)", "turbo(0)"}));

    mHost.mbNetplay = false;
    QVUISetSpeedModifier(1.5f);
    EXPECT_EQ(QVUIGetSpeedModifier(), 1.5f);
    QVUISetSlowMotion(true);
    EXPECT_TRUE(QVUIGetSlowMotion());
    QVUISetFrameRateVSyncAdaptive(false);
    EXPECT_EQ(mHost.Take(), (Log{"gtiavsync(0)"}));
}

TEST_F(UIStateAccess, EnhancedTextModeSwitchesTheVirtualScreen) {
    for (int mode : {2, 2, 1, 0, 3, 0})
        QVUISetEnhancedTextMode(mode);
    // vscreen(1) appears once although mode 2 is set twice in a row, so setting the present mode
    // again does nothing. The break follows the switch to the virtual screen.
    EXPECT_EQ(mHost.Take(), (Log{"vscreen(1)", "break", "vscreen(0)", "vscreen(0)", "vscreen(0)"}));
}

TEST_F(UIStateAccess, HardwareSwitch) {
    // 800XL -> 5200 on a PAL machine with an XL OS, then back to the 800.
    mMachine->mVideo = kQVVideoStandard_PAL;
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_5200, true));
    // The profile comes first and the cold reset after all hardware changes. PAL is replaced, as
    // the 5200 gets video(0), and the kernel goes back to the default because an XL OS does not
    // fit. The unload argument is the largest 32-bit value.
    EXPECT_EQ(mHost.Take(), (Log{"profile(204)", "unload(4294967295)", "cart5200", "memory(7)", "hardware(2)", "kernel(0)",
                                 "video(0)", "coldreset", "adaptive"}));
    mMachine->mKernelKind = 4;
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800, false));
    // The last argument was false, so no profile is switched. Leaving the 5200 also unloads the
    // cartridge and ends with the input adjustment, which moves between the other models do not
    // do.
    EXPECT_EQ(mHost.Take(), (Log{"unload(4294967295)", "hardware(0)", "kernel(0)", "coldreset", "adaptive"}));
    // Already an 800, so the call succeeds without touching anything.
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800, true));
    EXPECT_TRUE(mHost.Take().empty());

    // An XL OS stays on the XL class and goes on the 800; the same profile is not switched again.
    mMachine->mHardware = kQVHardwareMode_800XL;
    mMachine->mKernelKind = 3;
    // 202 is the default profile of the XL class, so the switch below finds it already current.
    mHost.mProfile = 202;
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_130XE, true));
    EXPECT_EQ(mHost.Take(), (Log{"hardware(5)", "coldreset"}));
    mMachine->mHardware = kQVHardwareMode_1200XL;
    // This value marks a family without a default profile, and none is switched although the
    // caller asks for it.
    mHost.mDefaultProfiles[0] = 0xFFFFFFFF;
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_800, true));
    EXPECT_EQ(mHost.Take(), (Log{"hardware(0)", "kernel(0)", "coldreset"}));
    // An 800 OS is dropped only for the 5200; no OS keeps the choice.
    mMachine->mKernelKind = 2;
    EXPECT_TRUE(QVUISwitchHardwareMode(nullptr, kQVHardwareMode_XEGS, false));
    EXPECT_EQ(mHost.Take(), (Log{"hardware(3)", "coldreset"}));
    // With no OS chosen and NTSC already set, the kernel(0) and video(0) steps of the first switch
    // drop out of the list.
    mMachine->mKernelKind = 0;
    mMachine->mVideo = kQVVideoStandard_NTSC;
    QVUISwitchHardwareMode(nullptr, kQVHardwareMode_5200, false);
    EXPECT_EQ(mHost.Take(), (Log{"unload(4294967295)", "cart5200", "memory(7)", "hardware(2)", "coldreset", "adaptive"}));
}

TEST_F(UIStateAccess, MemorySwitchRefusesWhatTheHardwareDoesNotTake) {
    // Per hardware mode (800, 800XL, 5200, XEGS, 1200XL, 130XE, 1400XL), which of the memory modes
    // 0..14 are taken.
    const char* taken[] = {"111111111111111", "001111110000111", "000000010000000", "001111100000111",
                           "001111100000111", "001111100000111", "001111100000111"};
    for (int hw = 0; hw < 7; ++hw) {
        for (int mem = 0; mem < 15; ++mem) {
            mMachine->mHardware = (QVHardwareMode)hw;
            // The current mode must differ from the requested one, because asking for the present
            // mode does nothing and would look like a refusal. Mode 13 therefore starts from
            // another mode than the rest.
            mMachine->mMemory = mem == 13 ? kQVMemoryMode_576K : kQVMemoryMode_576K_Compy;
            QVUISwitchMemoryMode(nullptr, (QVMemoryMode)mem);
            // An accepted change is followed by a cold reset; a refused one leaves no trace in the
            // log.
            const Log expected = taken[hw][mem] == '1' ? Log{"memory(" + std::to_string(mem) + ")", "coldreset"} : Log{};
            EXPECT_EQ(mHost.Take(), expected) << "hardware " << hw << " memory " << mem;
        }
    }
    mMachine->mHardware = kQVHardwareMode_800;
    mMachine->mMemory = kQVMemoryMode_48K;
    QVUISwitchMemoryMode(nullptr, kQVMemoryMode_48K);
    EXPECT_TRUE(mHost.Take().empty());
}

TEST_F(UIStateAccess, KernelSwitch) {
    // Pairs of firmware id and type; the type decides which hardware the firmware needs.
    mHost.mFirmware = {{11, 3}, {12, 6}, {13, 5}, {14, 2}};
    mMachine->mHardware = kQVHardwareMode_800;
    mMachine->mMemory = kQVMemoryMode_48K;
    mMachine->mKernelKind = 2;
    EXPECT_TRUE(QVUISwitchKernel(nullptr, 11));
    // Firmware 11 needs the XL class, so a complete hardware switch with its own cold reset runs
    // first. The memory then grows to mode 2, and the kernel is selected before a second cold
    // reset.
    EXPECT_EQ(mHost.Take(), (Log{"profile(202)", "hardware(1)", "coldreset", "memory(2)", "kernel(11)", "coldreset"}));
    // Selecting a kernel goes to the machine and does not change the host's answer, so the test
    // updates the current id by hand.
    mHost.mKernelId = 11;
    EXPECT_TRUE(QVUISwitchKernel(nullptr, 11));
    // Id 99 is not in the firmware list: the call fails before anything is changed.
    EXPECT_FALSE(QVUISwitchKernel(nullptr, 99));
    EXPECT_TRUE(mHost.Take().empty());

    // On the XL class a 1200XL OS needs no hardware switch, but small memory still grows.
    mMachine->mMemory = kQVMemoryMode_32K;
    EXPECT_TRUE(QVUISwitchKernel(nullptr, 12));
    EXPECT_EQ(mHost.Take(), (Log{"memory(2)", "kernel(12)", "coldreset"}));
    // The default choice goes straight to the selection.
    mHost.mKernelId = 12;
    // Id 0 is not in the firmware list either, but it stands for the default and is not looked up.
    // No memory or hardware change comes with it.
    EXPECT_TRUE(QVUISwitchKernel(nullptr, 0));
    EXPECT_EQ(mHost.Take(), (Log{"kernel(0)", "coldreset"}));
}

TEST_F(UIStateAccess, DeviceButtonsFollowTheChangeCount) {
    // The masks overlap in button 3: 0x0C holds buttons 2 and 3, 0x0A holds 1 and 3.
    Buttons cart(0x0C, mMachine->mLog), pill(0x0A, mMachine->mLog);
    // Bit 3 is down on the second device, while the first one offers the same button and has it
    // up.
    pill.mDown = 0x08;
    mHost.mButtons = {&cart};
    EXPECT_TRUE(QVUIGetDeviceButtonSupported(2));
    EXPECT_FALSE(QVUIGetDeviceButtonSupported(1));
    mHost.mButtons = {&cart, &pill};
    EXPECT_FALSE(QVUIGetDeviceButtonSupported(1));  // same change count: the old mask
    mHost.mChangeCount = 2;
    EXPECT_TRUE(QVUIGetDeviceButtonSupported(1));
    EXPECT_FALSE(QVUIGetDeviceButtonDepressed(3));  // the first device offering it answers
    EXPECT_FALSE(QVUIGetDeviceButtonDepressed(5));
    // No device offers button 5, so nothing reaches the log.
    QVUIActivateDeviceButton(5, true);
    // A press goes to each device that offers the button, whereas the query above took its answer
    // from the first one.
    QVUIActivateDeviceButton(3, true);
    EXPECT_EQ(mHost.Take(), (Log{"button(12,3,1)", "button(10,3,1)"}));
}

TEST_F(UIStateAccess, LightPenRecalibration) {
    QVUIRecalibrateLightPen();  // no port: nothing
    EXPECT_FALSE(QVUIIsLightPenRecalActive());

    RecordingLightPen pen;
    pen.mpLog = &mMachine->mLog;
    mHost.mpLightPen = &pen;
    QVUIRecalibrateLightPen();
    EXPECT_TRUE(QVUIIsLightPenRecalActive());
    EXPECT_EQ(mHost.mRenderer.mMessage, L"Recalibrate light pen/gun: Click/fire on reference point");
    // The first shot sets the reference point and the kind of trigger that has to fire the second
    // one.
    pen.Fire(false, 100, 50);
    EXPECT_EQ(QVUIGetLightPenRecalStage(), 2);
    EXPECT_EQ(mHost.mRenderer.mMessage,
              L"Recalibrate light pen/gun: Click/fire where reference point was shown by running program");
    pen.Fire(true, 1, 1);  // the other kind waits
    EXPECT_TRUE(mHost.Take().empty());
    pen.Fire(false, 90, 54);
    // The correction is the first shot minus the second: 100 - 90 = 10 and 50 - 54 = -4.
    EXPECT_EQ(mHost.Take(), (Log{"correct(10,-4)"}));
    EXPECT_FALSE(QVUIIsLightPenRecalActive());
    EXPECT_TRUE(pen.mTriggers.empty());
    EXPECT_EQ(mHost.mRenderer.mMessage, L"");

    // Starting again while active restarts with one callback.
    QVUIRecalibrateLightPen();
    pen.Fire(true, 5, 5);
    // Throws away the shot at 5,5 and goes back to stage 0, where a first shot is awaited.
    QVUIRecalibrateLightPen();
    EXPECT_EQ(pen.mTriggers.size(), 1u);
    EXPECT_EQ(QVUIGetLightPenRecalStage(), 0);
    pen.Fire(true, 7, 7);
    pen.Fire(true, 7, 8);
    EXPECT_FALSE(QVUIIsLightPenRecalActive());
    // 7 - 7 = 0 and 7 - 8 = -1. Had the shot at 5,5 still counted, the first shot at 7,7 would
    // have completed the run with -2,-2.
    EXPECT_EQ(mHost.Take(), (Log{"correct(0,-1)"}));
}

TEST_F(UIStateAccess, MouseCaptureAndHeldKeys) {
    SDL_Window* window = (SDL_Window*)&mHost;  // only compared
    // Without a capture window the request has no effect, and the same holds below while the
    // machine is not running.
    QVUICaptureMouse();
    EXPECT_FALSE(QVUIIsMouseCaptured());
    QVUISetMouseCaptureWindow(window);
    mHost.mbRunning = false;
    QVUICaptureMouse();
    EXPECT_FALSE(QVUIIsMouseCaptured());
    mHost.mbRunning = true;
    QVUICaptureMouse();
    // Capturing twice and releasing twice each show up once in the log, as a request that changes
    // nothing is dropped.
    QVUICaptureMouse();
    EXPECT_TRUE(QVUIIsMouseCaptured());
    QVUIReleaseMouse();
    QVUIReleaseMouse();
    // With an absolute mapping the pointer is grabbed instead of being put into relative mode.
    // Release undoes both forms in either case.
    mHost.mbAbsolute = true;
    QVUICaptureMouse();
    QVUIReleaseMouse();
    EXPECT_EQ(mHost.Take(), (Log{"relative(1)", "relative(0)", "grab(0)", "grab(1)", "relative(0)", "grab(0)"}));

    QVUIToggleHoldKeys();
    EXPECT_TRUE(QVUIGetHoldKeys());
    EXPECT_TRUE(mHost.Take().empty());
    // Turning the mode on makes no host call; turning it off lets go of keys and console switches
    // that were still held.
    QVUIToggleHoldKeys();
    EXPECT_EQ(mHost.Take(), (Log{"clearheldkey", "clearheldswitches"}));

    QVUISetDriveSoundsEnabled(true);
    // The last of the 15 disks, to show that the setting reaches them all.
    EXPECT_TRUE(mHost.mDriveSounds[14]);
    EXPECT_TRUE(QVUIGetDriveSoundsEnabled());
    mMachine->mHardware = kQVHardwareMode_5200;
    // Has no effect on the 5200, so the single video(1) in the log comes from the second call,
    // made as an 800.
    QVSetVideoStandard(kQVVideoStandard_PAL);
    mMachine->mHardware = kQVHardwareMode_800;
    QVSetVideoStandard(kQVVideoStandard_PAL);
    EXPECT_EQ(mHost.Take(), (Log{"video(1)"}));
}

// The alternate-view accessors over a registry of two outputs: the ring of Next and Prev through
// the computer's own picture, selection by name across re-registration, toggling, and automatic
// switching on activity.
TEST_F(UIStateAccess, AltOutputsFollowTheVideoManager) {
    EXPECT_FALSE(QVUIIsAltOutputAvailable());  // no manager
    QVUISelectNextAltOutput();
    EXPECT_FALSE(QVUIGetAltViewEnabled());

    QVVideoManager manager;
    mHost.mpVideoManager = &manager;
    EXPECT_FALSE(QVUIIsAltOutputAvailable());
    // The outputs are ordered by name and not by registration: 1090 gets index 0 although it is
    // added second.
    QVFakeVideoOutput xep("xep80", L"XEP80"), card("1090", L"1090");
    manager.AddVideoOutput(&xep);
    manager.AddVideoOutput(&card);
    ASSERT_TRUE(QVUIIsAltOutputAvailable());

    // One move in the ring and the state expected after it. Index -1 with a null output is the
    // computer's own picture, which sits between the last and the first alternate output.
    struct Step {
        void (*mpAction)();
        int mIndex;
        const void* mpShown;
    };
    const Step steps[] = {
        {QVUISelectNextAltOutput, 0, &card}, {QVUISelectNextAltOutput, 1, &xep},
        {QVUISelectNextAltOutput, -1, nullptr}, {QVUISelectPrevAltOutput, 1, &xep},
        {QVUISelectPrevAltOutput, 0, &card}, {QVUISelectPrevAltOutput, -1, nullptr},
    };
    for (const Step& step : steps) {
        step.mpAction();
        EXPECT_EQ(QVUIGetCurrentAltViewIndex(), step.mIndex);
        EXPECT_EQ(QVUIGetShownAltOutput(), step.mpShown);
        EXPECT_EQ(QVUIGetAltViewEnabled(), step.mIndex >= 0);
    }

    // The selection is the name: it follows the output when another sorts in before it, and
    // shows nothing while the output is away.
    QVUISetAltViewByIndex(1);
    EXPECT_STREQ(QVUIGetCurrentAltOutputName(), "xep80");
    EXPECT_TRUE(QVUIIsXEPViewEnabled());
    QVFakeVideoOutput bit3("bit3", L"Bit 3 Full-View 80");
    manager.AddVideoOutput(&bit3);
    // Bit 3 sorts between 1090 and XEP80, which moves the selected output from index 1 to 2.
    EXPECT_EQ(QVUIGetCurrentAltViewIndex(), 2);
    // The name stays selected while the output is away, so adding it again below brings the view
    // back without a new choice.
    manager.RemoveVideoOutput(&xep);
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    manager.AddVideoOutput(&xep);
    EXPECT_EQ(QVUIGetShownAltOutput(), &xep);
    QVUISetAltViewEnabled(false);  // "1 Computer Output"
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    EXPECT_FALSE(QVUIIsXEPViewEnabled());

    QVUIToggleAltOutput("1090");
    EXPECT_EQ(QVUIGetShownAltOutput(), &card);
    // Toggling the output that is already shown goes back to the computer's picture.
    QVUIToggleAltOutput("1090");
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    // No output has this name, so the view stays off.
    QVUIToggleAltOutput("none");
    EXPECT_FALSE(QVUIGetAltViewEnabled());
    QVUISetXEPViewEnabled(true);
    EXPECT_EQ(QVUIGetShownAltOutput(), &xep);
    QVUISetXEPViewEnabled(false);
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);

    // Automatic switching shows what became active; activity while it was off is not acted on
    // once it is turned on.
    ASSERT_TRUE(QVUIGetAltViewAutoswitchingEnabled());
    // The first poll sees no fresh activity and leaves the computer's picture in place.
    QVUIPollAltOutputs();
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    bit3.mActivity = 9;
    QVUIPollAltOutputs();
    EXPECT_EQ(QVUIGetShownAltOutput(), &bit3);
    QVUISetAltViewEnabled(false);
    QVUISetAltViewAutoswitchingEnabled(false);
    xep.mActivity = 9;
    // This poll takes note of the activity without switching, and so the poll after turning
    // automatic switching on again finds nothing new.
    QVUIPollAltOutputs();
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    QVUISetAltViewAutoswitchingEnabled(true);
    QVUIPollAltOutputs();
    EXPECT_EQ(QVUIGetShownAltOutput(), nullptr);
    card.mActivity = 9;
    QVUIPollAltOutputs();
    EXPECT_EQ(QVUIGetShownAltOutput(), &card);

    // The manager was given plain pointers to these locals, which are destroyed before it, so they
    // are taken out while they still exist.
    manager.RemoveVideoOutput(&xep);
    manager.RemoveVideoOutput(&card);
    manager.RemoveVideoOutput(&bit3);
    // The manager is a local too, and the host outlives it: the resets in TearDown must not find
    // it there.
    mHost.mpVideoManager = nullptr;
}

}  // namespace uistateaccess_test
