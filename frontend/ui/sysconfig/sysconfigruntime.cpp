// The Acceleration, Speed and Boot pages of the System Configuration window. None of their
// controls resets the machine.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sysconfig_runtime {

// Draws three settings pages in immediate mode: each frame reads the present values through the
// host or the QVUI getters, draws the controls and writes a value back as soon as a control
// reports a change. The helpers before the pages hold the logic that isn't drawing: mapping two
// flags to a three-way choice, editing a bit mask and parsing a seed. The seed text buffer is the
// one piece of mutable state kept here between frames, so a change made elsewhere shows up at the
// next draw.
const char kOnlineSpeedTip[] = "Disabled while Playing Online \xE2\x80\x94 both peers must run at 1x.";

// The seed the user types; kept between frames.
char g_seedBuf[32] = {};

// ImGui calls this for each character entered, and a result of 0 keeps the character while 1 drops
// it: '7' is kept, '-' and letters are not. It judges single characters, so length and range are
// left to QVSysConfigParseSeed.
int SeedCharFilter(ImGuiInputTextCallbackData* data) {
    return (data->EventChar >= '0' && data->EventChar <= '9') ? 0 : 1;
}

}  // namespace sysconfig_runtime

// Folds two flags into the radio button index: 0 for software, 1 for PBI, 2 for both. With
// SIOPBIPatch clear, SIOPatch isn't looked at, so both flags off also reads as 0.
int QVSysConfigSIOAccelMode(IQVSysConfigHost& host) {
    if (!host.GetFlag(QVSysConfigFlag::SIOPBIPatch))
        return 0;
    return host.GetFlag(QVSysConfigFlag::SIOPatch) ? 2 : 1;
}

// Inverse of QVSysConfigSIOAccelMode: mode 0 sets SIOPatch alone, 1 sets SIOPBIPatch alone and 2
// sets both. Both flags are written each time, so nothing of the former mode stays behind.
void QVSysConfigSetSIOAccelMode(IQVSysConfigHost& host, int mode) {
    host.SetFlag(QVSysConfigFlag::SIOPatch, mode != 1);
    host.SetFlag(QVSysConfigFlag::SIOPBIPatch, mode != 0);
}

// Changes one bit and keeps the others: mask 3 with bit 4 on gives 7, and mask 3 with bit 1 off
// gives 2.
uint32 QVSysConfigUnloadMask(uint32 mask, uint32 bit, bool on) { return on ? (mask | bit) : (mask & ~bit); }

// Turns the typed text into a seed, with 0 for null, empty, malformed or too large input. The Boot
// page treats 0 as no lock, so "4294967295" is the largest seed that can be locked and
// "4294967296" gives 0.
uint32 QVSysConfigParseSeed(const char* text) {
    if (!text || !*text)
        return 0;
    // strtoull sets errno on failure but doesn't clear it on success, so a value left by an
    // earlier call would reject good text.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    // errno catches values beyond 64 bits, and *end catches trailing text as in "12x". The sign
    // needs its own test because strtoull accepts a minus and wraps: "-18446744073709551615" would
    // come out as 1 and pass the range check.
    if (errno || end == text || *end || text[0] == '-' || value > 0xFFFFFFFFull)
        return 0;
    return (uint32)value;
}

void QVSysConfigRenderAccelerationPage(IQVSysConfigHost& host) {
    using namespace sysconfig_runtime;
    QVUISeparatorText("OS acceleration");
    QVSysConfigFlagBox(host, "Fast boot", QVSysConfigFlag::FastBoot,
                       "Accelerate standard OS checksum and memory test routines on cold boot.");
    QVSysConfigFlagBox(host, "Fast floating-point math", QVSysConfigFlag::FPPatch,
                       "Intercept calls to the floating-point math pack and execute them at native speed.");

    QVUISeparatorText("SIO device patches");
    // This is the same flag that the SIO accelerator mode buttons below write, so choosing "PBI
    // patch" there unticks this box.
    QVSysConfigFlagBox(host, "SIO Patch", QVSysConfigFlag::SIOPatch, nullptr);
    QVSysConfigFlagBox(host, "D: patch (Disk SIO)", QVSysConfigFlag::DiskSIOPatch,
                       "Intercept and accelerate serial I/O transfers to disk drive devices.");
    QVSysConfigFlagBox(host, "C: patch (Cassette SIO)", QVSysConfigFlag::CassetteSIOPatch,
                       "Intercept and accelerate serial I/O transfers to the cassette.");
    QVSysConfigFlagBox(host, "PRT: patch (Other SIO)", QVSysConfigFlag::DeviceSIOPatch,
                       "Intercept and accelerate serial I/O transfers to other SIO bus devices.");

    QVUISeparatorText("CIO device patches");
    QVSysConfigFlagBox(host, "H: (Host device CIO)", QVSysConfigFlag::CIOPatchH,
                       "Intercept and accelerate CIO transfers to the host device.\n\nRequires the Host Device (H:) entry to be "
                       "added in Configure System \xE2\x86\x92 Devices \xE2\x86\x92 Add Device \xE2\x86\x92 HLE Devices "
                       "\xE2\x86\x92 Host device (H:), with at least one host path configured.");
    ImGui::SameLine();
    // Kept in a local so that the greyed state and the tooltip agree. A disabled button never
    // reports a click, so the dialog is opened only when a host device was found in this frame.
    const bool hasHost = host.HasHostDevice();
    ImGui::BeginDisabled(!hasHost);
    if (ImGui::Button("Configure H:..."))
        host.OpenHostDeviceConfig();
    ImGui::EndDisabled();
    QVUISetItemTooltip(hasHost ? "Open the Host Device (H:) configuration dialog to set host paths and options."
                               : "Add Host Device (H:) from Configure System \xE2\x86\x92 Devices first.");
    QVSysConfigFlagBox(host, "P: (Printer CIO)", QVSysConfigFlag::CIOPatchP,
                       "Intercept and accelerate CIO transfers to the printer device.");
    QVSysConfigFlagBox(host, "R: (RS-232 CIO)", QVSysConfigFlag::CIOPatchR,
                       "Intercept and accelerate CIO transfers to the RS-232 serial device.");
    QVSysConfigFlagBox(host, "T: (1030 Serial CIO)", QVSysConfigFlag::CIOPatchT,
                       "Intercept and accelerate CIO transfers to the 1030 serial device.");

    QVUISeparatorText("Burst transfers");
    QVSysConfigFlagBox(host, "D: burst I/O", QVSysConfigFlag::DiskBurst,
                       "Speed up transfers to disk drives by bursting data without per-byte delays.");
    QVSysConfigFlagBox(host, "PRT: burst I/O", QVSysConfigFlag::DeviceSIOBurst,
                       "Speed up transfers to other devices by bursting data without per-byte delays.");
    QVSysConfigFlagBox(host, "CIO burst transfers", QVSysConfigFlag::DeviceCIOBurst,
                       "Detect and accelerate large block CIO transfers.");

    QVUISeparatorText("SIO accelerator mode");
    // Read once before the loop, so a click doesn't change which button is drawn as selected
    // halfway through the row; the new mode shows on the next frame.
    const int sioMode = QVSysConfigSIOAccelMode(host);
    // ImGui hides what follows "##" but uses it in the control's ID, which keeps these labels
    // apart from similar ones. The order must match the mode numbers, since the loop index is
    // passed on as the mode.
    static const char* const kSIOModeLabels[] = {"Software patch##SIO", "PBI patch##SIO", "Both##SIO"};
    for (int i = 0; i < 3; ++i) {
        if (i)
            ImGui::SameLine();
        if (ImGui::RadioButton(kSIOModeLabels[i], sioMode == i))
            QVSysConfigSetSIOAccelMode(host, i);
    }

    QVUISeparatorText("CIO hook mode");
    const bool cioPBI = host.GetFlag(QVSysConfigFlag::CIOPBIPatch);
    if (ImGui::RadioButton("Hardware##CIO", !cioPBI))
        host.SetFlag(QVSysConfigFlag::CIOPBIPatch, false);
    ImGui::SameLine();
    if (ImGui::RadioButton("PBI##CIO", cioPBI))
        host.SetFlag(QVSysConfigFlag::CIOPBIPatch, true);

    ImGui::Separator();
    QVSysConfigFlagBox(host, "SIO override detection", QVSysConfigFlag::SIOOverrideDetect,
                       "Attempt to detect when the OS or firmware is intercepting SIO requests and disable acceleration.");
}

void QVSysConfigRenderSpeedPage(IQVSysConfigHost& host) {
    using namespace sysconfig_runtime;
    QVUISeparatorText("Speed control");
    // One answer serves both speed sections and their tooltips, so they are greyed together and
    // each BeginDisabled gets the same state its tooltip explains.
    const bool engaged = host.IsNetplayEngaged();
    ImGui::BeginDisabled(engaged);
    // ImGui edits a local copy; the setter runs only in the frame in which the box is clicked.
    bool warp = QVUIGetTurbo();
    if (ImGui::Checkbox("Run as fast as possible (warp)", &warp))
        QVUISetTurbo(warp);
    QVUISetItemTooltip(engaged ? kOnlineSpeedTip : "Disable the speed limiter and run the emulation as fast as possible.");
    bool slow = QVUIGetSlowMotion();
    if (ImGui::Checkbox("Slow Motion", &slow))
        QVUISetSlowMotion(slow);
    ImGui::EndDisabled();

    QVUISeparatorText("Speed adjustment");
    ImGui::BeginDisabled(engaged);
    QVSysConfigListCombo(host, "Speed", QVSysConfigListId::Speed);
    QVUISetItemTooltip(engaged ? kOnlineSpeedTip : "Scale the baseline rate to run the emulation faster or slower.");
    ImGui::EndDisabled();

    QVUISeparatorText("Frame rate");
    QVSysConfigListCombo(host, "Base frame rate", QVSysConfigListId::FrameRate);
    QVUISetItemTooltip("Select the baseline rate at which the emulator runs.");
    bool vsync = QVUIGetFrameRateVSyncAdaptive();
    if (ImGui::Checkbox("Lock speed to display refresh rate", &vsync))
        QVUISetFrameRateVSyncAdaptive(vsync);
    QVUISetItemTooltip("Lock emulation speed to the display's refresh rate.");

    ImGui::Separator();
    // Asked again, so this block follows the session state after the controls above have run. The
    // frame rate controls in between are not disabled during online play.
    const bool engagedNow = host.IsNetplayEngaged();
    ImGui::BeginDisabled(engagedNow);
    bool pause = QVUIGetPauseWhenInactive();
    if (ImGui::Checkbox("Pause when emulator window is inactive", &pause))
        QVUISetPauseWhenInactive(pause);
    QVUISetItemTooltip(engagedNow ? "Disabled while Playing Online \xE2\x80\x94 stalling the sim would freeze the peer."
                                  : "Automatically pause the emulation when the emulator window is inactive.");
    ImGui::EndDisabled();

    QVUISeparatorText("Rewind");
    QVSysConfigFlagBox(host, "Enable automatic rewind recording", QVSysConfigFlag::Rewind,
                       "Periodically save emulation state to allow rewinding to a previous point.");
}

void QVSysConfigRenderBootPage(IQVSysConfigHost& host) {
    using namespace sysconfig_runtime;
    QVUISeparatorText("Program load mode");
    QVSysConfigListCombo(host, "##ProgramLoadMode", QVSysConfigListId::LoadMode);
    QVUISetItemTooltip("Method to use when booting binary programs.");

    QVUISeparatorText("Randomization");
    QVSysConfigFlagBox(host, "Randomize Memory on EXE Load", QVSysConfigFlag::RandomFillEXE, nullptr);
    // Bound directly to the settings field, so ImGui writes the new value itself and no setter
    // runs.
    ImGui::Checkbox("Randomize program load timing", &QVGetFrontEndSettings().mbRandomizeLaunchDelay);
    QVUISetItemTooltip("Start program after a random delay to exercise timing-sensitive code.");

    QVUISeparatorText("Unload on boot image");
    // Every box works from this one copy. With mask 3, ticking the tapes box stores 3 | 4 = 7 and
    // leaves the cartridge and disk bits alone.
    const uint32 mask = QVUIGetBootUnloadStorageMask();
    // Rows are in display order, not bit order; moving a row is harmless as long as its bit moves
    // with it.
    static const struct {
        const char* mpLabel;
        uint32 mBit;
    } kUnloadBoxes[] = {
        {"Unload cartridges when booting new image", 2},
        {"Unload disks when booting new image", 1},
        {"Unload tapes when booting new image", 4},
    };
    for (const auto& box : kUnloadBoxes) {
        bool on = (mask & box.mBit) != 0;
        if (ImGui::Checkbox(box.mpLabel, &on))
            QVUISetBootUnloadStorageMask(QVSysConfigUnloadMask(mask, box.mBit, on));
        QVUISetItemTooltip("Selects image types to automatically unload when booting a new image.");
    }

    QVUISeparatorText("Power-on delay");
    QVSysConfigListCombo(host, "Power-on delay", QVSysConfigListId::PowerOn);

    QVUISeparatorText("Random seed");
    ImGui::Text("Current seed: %u", host.GetRandomSeed());
    // A locked seed of 0 means that none is locked.
    const uint32 locked = host.GetLockedRandomSeed();
    if (locked)
        ImGui::Text("Next seed: %u (locked)", locked);
    else
        ImGui::TextUnformatted("Next seed: Auto");
    ImGui::SetNextItemWidth(150);
    // The size includes the terminating zero, so at most 31 digits fit, far more than a 32-bit
    // seed needs; the parser deals with the excess.
    ImGui::InputText("##SeedInput", g_seedBuf, sizeof g_seedBuf, ImGuiInputTextFlags_CallbackCharFilter,
                     SeedCharFilter);
    ImGui::SameLine();
    // Text that doesn't parse gives 0, which clears the lock just as the Auto button does.
    if (ImGui::Button("Use Specific Seed"))
        host.SetLockedRandomSeed(QVSysConfigParseSeed(g_seedBuf));
    ImGui::SameLine();
    if (ImGui::Button("Auto")) {
        host.SetLockedRandomSeed(0);
        // Ending the string at its first byte is enough to empty the input field.
        g_seedBuf[0] = 0;
    }
    QVUISetItemTooltip("Clear locked seed \xE2\x80\x94 use automatic randomization.");
}
