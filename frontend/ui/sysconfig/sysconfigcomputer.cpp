// The "Computer" pages of the System Configuration window: System, CPU, Firmware and Memory.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiwidgets.h>

#include <machine/settingsfrontend.h>

#include <base/text.h>
#include <imgui.h>

#include <algorithm>

namespace sysconfig_computer {

// Both arrays share the one N, so a label table and a value table of different lengths do not
// compile. The fallback is a position in the list, not a value.
template<int N>
constexpr QVSysConfigList MakeList(const char* const (&labels)[N], const sint32 (&values)[N], int fallback) {
    // The arrays are referenced, not copied, so they must outlive the list; the tables below have
    // static storage.
    return QVSysConfigList{labels, values, N, fallback};
}

// Labels and values are parallel arrays here and in the tables below: entry i of one belongs to
// entry i of the other, so both must be reordered together.
const char* const kHWModeLabels[] = {"Atari 800",  "Atari 800XL", "Atari 1200XL", "Atari 130XE",
                                     "Atari 1400XL", "Atari XEGS", "Atari 5200"};
const sint32 kHWModeValues[] = {kQVHardwareMode_800,    kQVHardwareMode_800XL,  kQVHardwareMode_1200XL,
                                kQVHardwareMode_130XE,  kQVHardwareMode_1400XL, kQVHardwareMode_XEGS,
                                kQVHardwareMode_5200};
const char* const kVideoStdLabels[] = {"NTSC", "PAL", "SECAM", "NTSC50", "PAL60"};
const sint32 kVideoStdValues[] = {kQVVideoStandard_NTSC, kQVVideoStandard_PAL, kQVVideoStandard_SECAM,
                                  kQVVideoStandard_NTSC50, kQVVideoStandard_PAL60};
const char* const kDefectLabels[] = {"None", "Type 1 (earlier chip)", "Type 2 (later chip)"};
const sint32 kDefectValues[] = {0, 1, 2};
const char* const kMemModeLabels[] = {"8K",   "16K",  "24K",  "32K",  "40K",  "48K",  "52K", "64K",
                                      "128K", "256K", "320K", "576K", "320K (Compy Shop)",
                                      "576K (Compy Shop)", "1088K"};
const sint32 kMemModeValues[] = {kQVMemoryMode_8K,         kQVMemoryMode_16K,        kQVMemoryMode_24K,
                                 kQVMemoryMode_32K,        kQVMemoryMode_40K,        kQVMemoryMode_48K,
                                 kQVMemoryMode_52K,        kQVMemoryMode_64K,        kQVMemoryMode_128K,
                                 kQVMemoryMode_256K,       kQVMemoryMode_320K,       kQVMemoryMode_576K,
                                 kQVMemoryMode_320K_Compy, kQVMemoryMode_576K_Compy, kQVMemoryMode_1088K};
const char* const kMemClearLabels[] = {"Zero", "Random", "DRAM Pattern 1", "DRAM Pattern 2", "DRAM Pattern 3"};
const sint32 kMemClearValues[] = {0, 1, 2, 3, 4};
const char* const kAxlonLabels[] = {"None",          "64K (2 bits)",   "128K (3 bits)",  "256K (4 bits)",
                                    "512K (5 bits)", "1024K (6 bits)", "2048K (7 bits)", "4096K (8 bits)"};
// The values are numbers of bank bits, and each bank holds 16K: 2 bits give 4 banks or 64K, 8 bits
// give 256 banks or 4096K. One bit has no entry, so that value would be shown as "None", the
// list's fallback.
const sint32 kAxlonValues[] = {0, 2, 3, 4, 5, 6, 7, 8};
const char* const kHighMemLabels[] = {"Auto", "None", "64K", "192K", "960K", "4032K", "16320K"};
// The values count 64K banks above bank 0: 3 x 64K = 192K and 255 x 64K = 16320K. -1 stands for
// "Auto" and differs from 0, which means no such memory.
const sint32 kHighMemValues[] = {-1, 0, 1, 3, 15, 63, 255};

const char* const kSpdLabels[] = {"1x (Normal)", "2x", "4x", "8x"};
// The value is what is added to normal speed, so the factor in the label is one higher: 0 is 1x, 3
// is 4x and 7 is 8x.
const sint32 kSpdValues[] = {0, 1, 3, 7};
const char* const kFrameRateLabels[] = {"Hardware", "Broadcast", "Integral"};
const sint32 kFrameRateValues[] = {0, 1, 2};
const char* const kLoadModes[] = {"Default", "Type 3 Poll", "Deferred", "Disk Boot"};
const sint32 kLoadModeValues[] = {0, 1, 2, 3};
const char* const kPowerOnLabels[] = {"Auto", "None", "1 sec", "2 sec", "3 sec"};
// Tenths of a second, so 20 is 2 seconds; -1 leaves the delay automatic and 0 means none.
const sint32 kPowerOnValues[] = {-1, 0, 10, 20, 30};

const char* const kArtifactLabels[] = {"None", "NTSC", "PAL", "NTSC High", "PAL High", "Auto", "Auto High"};
const sint32 kArtifactValues[] = {0, 1, 2, 3, 4, 5, 6};
const char* const kMonitorLabels[] = {"Color",           "Peritel",   "Green Mono", "Amber Mono",
                                      "Blue-White Mono", "White Mono"};
const sint32 kMonitorValues[] = {0, 1, 2, 3, 4, 5};
const char* const kPALPhaseLabels[] = {"Phase 0 (standard)", "Phase 1 (alternate)"};
const sint32 kPALPhaseValues[] = {0, 1};
const char* const kEnhancedTextLabels[] = {"None", "Hardware", "Software"};
const sint32 kEnhancedTextValues[] = {0, 1, 2};

const char* const kKeyboardModes[] = {"Cooked", "Raw", "Full Scan"};
const sint32 kKeyboardModeValues[] = {0, 1, 2};
const char* const kArrowModes[] = {"Invert Ctrl", "Auto Ctrl", "Default Ctrl"};
const char* const kLayoutModes[] = {"Natural", "Raw", "Custom"};
// Shared by the lists whose three entries are numbered by position, such as the arrow keys, the
// layout and the theme. A change here would renumber them all.
const sint32 kThreeValues[] = {0, 1, 2};

const char* const kErrorModeLabels[] = {"Show error dialog (default)", "Break into the debugger",
                                        "Pause the emulation", "Cold reset the emulation"};
const sint32 kErrorModeValues[] = {0, 1, 2, 3};
const char* const kThemeLabels[] = {"Use system setting", "Light", "Dark"};
const char* const kSymLoad[] = {"Disabled", "Deferred", "Enabled"};
const char* const kScript[] = {"Disabled", "Ask to Load", "Enabled"};

const char* const kWriteModeLabels[] = {"Read Only", "Virtual R/W (Safe)", "Virtual R/W", "Read/Write"};
// These values have gaps, so position and value must not be mixed up: the third entry, position 2,
// stores 5.
const sint32 kWriteValues[] = {0, 1, 5, 7};
const char* const kTurboModes[] = {"None",           "Command Control", "Proceed Sense", "Interrupt Sense",
                                   "KSO Turbo 2000", "Turbo D",         "Data Control",  "Always"};
// Serves three cassette lists of 8, 5 and 4 entries. The shorter ones use just the front of the
// array.
const sint32 kEightValues[] = {0, 1, 2, 3, 4, 5, 6, 7};
const char* const kTurboDecoders[] = {"Slope (No Filter)", "Slope (Filter)", "Peak (Filter)", "Peak (Balance Lo-Hi)",
                                      "Peak (Balance Hi-Lo)"};
const char* const kDirectSenseModes[] = {"Normal", "Low Speed", "High Speed", "Max Speed"};

// Indexed by the numeric value of QVSysConfigListId, so the order here must follow that
// enumeration. A missing entry at the end would still compile and leave an empty list with null
// pointers, which QVSysConfigListCombo would then read. The last three are built without MakeList,
// as two of them have fewer labels than kEightValues has values. Both symbol lists share the same
// labels.
const QVSysConfigList kLists[(int)QVSysConfigListId::Count] = {
    MakeList(kHWModeLabels, kHWModeValues, 0),   MakeList(kVideoStdLabels, kVideoStdValues, 0),
    MakeList(kDefectLabels, kDefectValues, 1),   MakeList(kMemModeLabels, kMemModeValues, 0),
    MakeList(kMemClearLabels, kMemClearValues, 0), MakeList(kAxlonLabels, kAxlonValues, 0),
    MakeList(kHighMemLabels, kHighMemValues, 0),   MakeList(kSpdLabels, kSpdValues, 0),
    MakeList(kFrameRateLabels, kFrameRateValues, 0), MakeList(kLoadModes, kLoadModeValues, 0),
    MakeList(kPowerOnLabels, kPowerOnValues, 0),   MakeList(kArtifactLabels, kArtifactValues, 0),
    MakeList(kMonitorLabels, kMonitorValues, 0),   MakeList(kPALPhaseLabels, kPALPhaseValues, 0),
    MakeList(kEnhancedTextLabels, kEnhancedTextValues, 0), MakeList(kKeyboardModes, kKeyboardModeValues, 0),
    MakeList(kArrowModes, kThreeValues, 0),          MakeList(kLayoutModes, kThreeValues, 0),
    MakeList(kErrorModeLabels, kErrorModeValues, 0), MakeList(kThemeLabels, kThreeValues, 0),
    MakeList(kSymLoad, kThreeValues, 0),             MakeList(kSymLoad, kThreeValues, 0),
    MakeList(kScript, kThreeValues, 0),              MakeList(kWriteModeLabels, kWriteValues, 0),
    QVSysConfigList{kTurboModes, kEightValues, 8, 0}, QVSysConfigList{kTurboDecoders, kEightValues, 5, 0},
    QVSysConfigList{kDirectSenseModes, kEightValues, 4, 0},
};

}  // namespace sysconfig_computer

// A combo over one of the lists, acting on the choice.
void QVSysConfigListCombo(IQVSysConfigHost& host, const char* id, QVSysConfigListId list) {
    const QVSysConfigList& entries = QVSysConfigGetList(list);
    // A current value without an entry selects the list's fallback for display; the setting itself
    // is left alone until the user picks something.
    const int pos = entries.PositionOf(QVSysConfigCurrentValue(host, list));
    if (!ImGui::BeginCombo(id, entries.mpLabels[pos]))
        return;
    // Selectable also reports a click on the entry that is already selected, so choosing it again
    // repeats the whole action, including a cold reset for lists such as Axlon. EndCombo belongs
    // to an open combo only, hence the early return above.
    for (int i = 0; i < entries.mCount; ++i)
        if (ImGui::Selectable(entries.mpLabels[i], i == pos))
            QVSysConfigChoose(host, list, i);
    ImGui::EndCombo();
}

// A checkbox bound to a flag of the host.
void QVSysConfigFlagBox(IQVSysConfigHost& host, const char* label, QVSysConfigFlag flag, const char* tooltip) {
    // ImGui edits this local copy, and the change goes through QVSysConfigSetFlag so that its side
    // effects run. The box is read afresh each frame and therefore shows what the host really
    // holds.
    bool value = host.GetFlag(flag);
    if (ImGui::Checkbox(label, &value))
        QVSysConfigSetFlag(host, flag, value);
    if (tooltip)
        QVUISetItemTooltip(tooltip);
}

namespace sysconfig_computer {

// Shared by the video list and the NTSC/PAL button. The speed timing is updated after the new
// standard is in place and whether or not a reset follows; the host decides if the change calls
// for one.
void ApplyVideoStandard(IQVSysConfigHost& host, QVVideoStandard standard) {
    host.SetVideoStandard(standard);
    host.UpdateSpeedTiming();
    if (host.IsResetNeeded(4))
        host.ColdReset();
}

// The range check comes first because the mode indexes the traits table. A mode outside the table
// counts as not XL class.
bool IsXLClass(QVHardwareMode mode) {
    return mode < kQVHardwareModeCount && (kQVHardwareModeTraits[mode] & kQVHardwareTrait_XLOS) != 0;
}

// Decides which images the firmware combos list. For BASIC the hardware plays no part. Kernels go
// by family rather than by exact model: a 1200XL or XEGS kernel suits every XL-class machine,
// while the 5200 takes its own type alone. Types not named here are left out.
bool FirmwareSuits(QVFirmwareType type, QVHardwareMode hardware, bool basic) {
    if (basic)
        return type == kQVFirmwareType_Basic;
    switch (type) {
        case kQVFirmwareType_Kernel800_OSA:
        case kQVFirmwareType_Kernel800_OSB:
            return hardware != kQVHardwareMode_5200;
        case kQVFirmwareType_KernelXL:
        case kQVFirmwareType_KernelXEGS:
        case kQVFirmwareType_Kernel1200XL:
            return IsXLClass(hardware);
        case kQVFirmwareType_Kernel5200:
            return hardware == kQVHardwareMode_5200;
        default:
            return false;
    }
}

// Makes a sort key. Only A to Z change; the bytes of multibyte UTF-8 characters lie above that
// range and pass through untouched, so accented capitals are not folded.
std::string FoldAscii(const std::string& s) {
    std::string folded(s);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return folded;
}

// The firmware combo; true with the chosen entry's position when one is picked.
bool FirmwareCombo(const char* id, const std::vector<QVSysConfigFirmwareEntry>& entries, uint64 inUse, size_t& chosen) {
    // Position 0 is previewed when the image in use is not in the list, for example because it is
    // hidden. The entries must therefore not be empty; QVSysConfigBuildFirmwareList ensures that
    // by putting "[Autoselect]" first.
    size_t preview = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].mId == inUse) {
            preview = i;
            break;
        }
    bool picked = false;
    if (ImGui::BeginCombo(id, entries[preview].mName.c_str())) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // Two images may carry the same name, and ImGui would then give both rows the same ID.
            // The index keeps them apart.
            ImGui::PushID((int)i);
            if (ImGui::Selectable(entries[i].mName.c_str(), i == preview)) {
                // Written only on a pick, so callers may use it just when the function returns
                // true. They act on it after the combo has been closed.
                chosen = i;
                picked = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

}  // namespace sysconfig_computer

// Turns a value into a list position, taking the first match. In the write mode list 5 gives
// position 2, while 3 has no entry and gives the fallback.
int QVSysConfigList::PositionOf(sint32 value) const {
    for (int i = 0; i < mCount; ++i)
        if (mpValues[i] == value)
            return i;
    return mFallback;
}

// There is no range check: the id must be below Count.
const QVSysConfigList& QVSysConfigGetList(QVSysConfigListId id) { return sysconfig_computer::kLists[(int)id]; }

// Reads the setting behind a list, as a value rather than a position; PositionOf does the
// translation. It is the counterpart of QVSysConfigChoose, and a new list needs a case in both.
sint32 QVSysConfigCurrentValue(IQVSysConfigHost& host, QVSysConfigListId id) {
    switch (id) {
        case QVSysConfigListId::Hardware: return host.GetHardwareMode();
        case QVSysConfigListId::Video: return host.GetVideoStandard();
        case QVSysConfigListId::Defect: return (sint32)host.GetDefectMode();
        case QVSysConfigListId::Memory: return host.GetMemoryMode();
        case QVSysConfigListId::Clear: return (sint32)host.GetMemoryClearMode();
        case QVSysConfigListId::Axlon: return (sint32)host.GetAxlonBankBits();
        case QVSysConfigListId::HighMem: return host.GetHighMemoryBanks();
        case QVSysConfigListId::Speed: {
            // Only whole modifiers have an entry.
            const float modifier = QVUIGetSpeedModifier();
            // A modifier of 0.5 yields -1, which is not in the speed list, so the combo falls back
            // to its first entry. A whole modifier such as 2 is returned as it is but has no entry
            // either.
            return modifier == (float)(sint32)modifier ? (sint32)modifier : -1;
        }
        case QVSysConfigListId::FrameRate: return QVUIGetFrameRateMode();
        case QVSysConfigListId::LoadMode: return (sint32)host.GetProgramLoadMode();
        case QVSysConfigListId::PowerOn: return host.GetPowerOnDelay();
        case QVSysConfigListId::Artifact: return (sint32)host.GetArtifactMode();
        case QVSysConfigListId::Monitor: return (sint32)host.GetMonitorMode();
        case QVSysConfigListId::PALPhase: return (sint32)host.GetPALPhase();
        case QVSysConfigListId::EnhancedText: return QVUIGetEnhancedTextMode();
        case QVSysConfigListId::KeyboardMode: {
            const QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
            // The full-scan flag is tested first because "Full Scan" sets both flags; the other
            // order would report it as "Raw".
            return keyboard.mbFullRawKeys ? 2 : keyboard.mbRawKeys ? 1 : 0;
        }
        case QVSysConfigListId::ArrowKeys: return QVGetFrontEndSettings().mKeyboard.mArrowKeyMode;
        case QVSysConfigListId::Layout: return QVGetFrontEndSettings().mKeyboard.mLayoutMode;
        case QVSysConfigListId::ErrorMode: return g_QVOptions.mErrorMode;
        case QVSysConfigListId::Theme: return g_QVOptions.mThemeMode;
        case QVSysConfigListId::PreSymbols: return (sint32)host.GetSymbolLoadMode(0);
        case QVSysConfigListId::PostSymbols: return (sint32)host.GetSymbolLoadMode(1);
        case QVSysConfigListId::ScriptLoad: return (sint32)host.GetScriptAutoLoadMode();
        case QVSysConfigListId::WriteMode: return g_QVOptions.mDefaultWriteMode;
        case QVSysConfigListId::TurboMode: return QVGetFrontEndSettings().mCassetteTurboMode;
        case QVSysConfigListId::TurboDecoder: return QVGetFrontEndSettings().mCassetteTurboDecodeMode;
        case QVSysConfigListId::DirectSense: return QVGetFrontEndSettings().mCassetteDirectSenseMode;
        case QVSysConfigListId::Count: break;
    }
    return 0;
}

// Takes a position in the list, not a value, and ignores one out of range. The setting is applied
// without comparing it with the current one. Values come from the tables above, so the narrowing
// casts below lose nothing.
void QVSysConfigChoose(IQVSysConfigHost& host, QVSysConfigListId id, int position) {
    const QVSysConfigList& list = QVSysConfigGetList(id);
    if (position < 0 || position >= list.mCount)
        return;
    const sint32 value = list.mpValues[position];
    switch (id) {
        case QVSysConfigListId::Hardware:
            // The second argument is false here, while QVSysConfigChooseKernel passes true and
            // then sets a kernel of its own.
            host.SwitchHardwareMode((QVHardwareMode)value, false);
            break;
        case QVSysConfigListId::Video:
            sysconfig_computer::ApplyVideoStandard(host, (QVVideoStandard)value);
            break;
        case QVSysConfigListId::Defect:
            host.SetDefectMode((uint32)value);
            break;
        case QVSysConfigListId::Memory:
            host.SwitchMemoryMode((QVMemoryMode)value);
            break;
        case QVSysConfigListId::Clear:
            host.SetMemoryClearMode((uint32)value);
            break;
        case QVSysConfigListId::Axlon:
            // The bank bits are set before the reset, so the machine starts up with the new size.
            // High memory below follows the same order.
            host.SetAxlonBankBits((uint32)value);
            host.ColdReset();
            break;
        case QVSysConfigListId::HighMem:
            host.SetHighMemoryBanks(value);
            host.ColdReset();
            break;
        case QVSysConfigListId::Speed:
            QVUISetSpeedModifier((float)value);
            break;
        case QVSysConfigListId::FrameRate:
            QVUISetFrameRateMode(value);
            break;
        case QVSysConfigListId::LoadMode:
            host.SetProgramLoadMode((uint32)value);
            break;
        case QVSysConfigListId::PowerOn:
            host.SetPowerOnDelay(value);
            break;
        case QVSysConfigListId::Artifact:
            host.SetArtifactMode((uint32)value);
            break;
        case QVSysConfigListId::Monitor:
            host.SetMonitorMode((uint32)value);
            break;
        case QVSysConfigListId::PALPhase:
            host.SetPALPhase((uint32)value);
            break;
        case QVSysConfigListId::EnhancedText:
            QVUISetEnhancedTextMode(value);
            break;
        case QVSysConfigListId::KeyboardMode: {
            QVFrontEndKeyboardOptions& keyboard = QVGetFrontEndSettings().mKeyboard;
            // Position 0 clears both flags, 1 sets the first and 2 sets both.
            // QVSysConfigCurrentValue decodes exactly these combinations.
            keyboard.mbRawKeys = value > 0;
            keyboard.mbFullRawKeys = value == 2;
            break;
        }
        case QVSysConfigListId::ArrowKeys:
            QVGetFrontEndSettings().mKeyboard.mArrowKeyMode = value;
            // The key map is built from the keyboard options, so it has to be rebuilt after the
            // new mode is stored. The layout case does the same.
            QVUIInitVirtualKeyMap(QVGetFrontEndSettings().mKeyboard);
            break;
        case QVSysConfigListId::Layout:
            QVGetFrontEndSettings().mKeyboard.mLayoutMode = value;
            QVUIInitVirtualKeyMap(QVGetFrontEndSettings().mKeyboard);
            break;
        case QVSysConfigListId::ErrorMode:
            // Options are edited through QVSysConfigChangeOptions instead of being assigned in
            // g_QVOptions, from which the current values are read.
            QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mErrorMode = value; });
            break;
        case QVSysConfigListId::Theme:
            QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mThemeMode = (uint8)value; });
            // Applied after the option is stored, so that the theme is chosen from the new value.
            QVUIApplyTheme();
            break;
        case QVSysConfigListId::PreSymbols:
            // Index 0 is the list of symbols loaded before and 1 the list of those loaded after;
            // QVSysConfigCurrentValue uses the same numbering.
            host.SetSymbolLoadMode(0, (uint32)value);
            break;
        case QVSysConfigListId::PostSymbols:
            host.SetSymbolLoadMode(1, (uint32)value);
            break;
        case QVSysConfigListId::ScriptLoad:
            host.SetScriptAutoLoadMode((uint32)value);
            break;
        case QVSysConfigListId::WriteMode:
            QVSysConfigChangeOptions([&](QVOptionsData& o) { o.mDefaultWriteMode = (uint8)value; });
            break;
        case QVSysConfigListId::TurboMode:
            QVGetFrontEndSettings().mCassetteTurboMode = (uint8)value;
            break;
        case QVSysConfigListId::TurboDecoder:
            QVGetFrontEndSettings().mCassetteTurboDecodeMode = (uint8)value;
            break;
        case QVSysConfigListId::DirectSense:
            QVGetFrontEndSettings().mCassetteDirectSenseMode = (uint8)value;
            break;
        case QVSysConfigListId::Count:
            break;
    }
}

// Stores the flag first, so the resize or reset that follows already works with the new value.
// Flags not named here take effect without further steps.
void QVSysConfigSetFlag(IQVSysConfigHost& host, QVSysConfigFlag flag, bool value) {
    host.SetFlag(flag, value);
    if (flag == QVSysConfigFlag::Interlace || flag == QVSysConfigFlag::Scanlines)
        QVUIResizeDisplay();
    // Ultimate1MB and the floating bus cold-reset on every change, in both directions. For BASIC
    // the host is asked first, and for other flags the question is not put at all.
    if (flag == QVSysConfigFlag::Ultimate1MB || flag == QVSysConfigFlag::FloatingIoBus ||
        (flag == QVSysConfigFlag::BASICEnabled && host.IsResetNeeded(2)))
        host.ColdReset();
}

// Anything other than NTSC goes to NTSC, so from PAL60 or SECAM the first press gives NTSC and the
// second gives PAL, not the standard the user started from.
void QVSysConfigToggleNTSCPAL(IQVSysConfigHost& host) {
    sysconfig_computer::ApplyVideoStandard(
        host, host.GetVideoStandard() == kQVVideoStandard_NTSC ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC);
}

// The multiplier scales the 1.79MHz base clock: 2 gives 3.58MHz and 12 gives 21.48MHz.
// QVSysConfigCPURowOf relies on the order, with 65C02 in row 1 and nothing but 65C816 from row 2
// on.
const QVSysConfigCPURow kQVSysConfigCPURows[kQVSysConfigCPURowCount] = {
    {"6502 / 6502C", QVCPUMode::k6502, 1},         {"65C02", QVCPUMode::k65C02, 1},
    {"65C816 (1.79MHz)", QVCPUMode::k65C816, 1},   {"65C816 (3.58MHz)", QVCPUMode::k65C816, 2},
    {"65C816 (7.14MHz)", QVCPUMode::k65C816, 4},   {"65C816 (10.74MHz)", QVCPUMode::k65C816, 6},
    {"65C816 (14.28MHz)", QVCPUMode::k65C816, 8},  {"65C816 (17.90MHz)", QVCPUMode::k65C816, 10},
    {"65C816 (21.48MHz)", QVCPUMode::k65C816, 12}, {"65C816 (41.16MHz)", QVCPUMode::k65C816, 23},
};

// Finds the row to mark for a mode and multiplier. A combination without a row, such as 65C816 at
// 3 times the clock, gives row 0, as does the plain 6502 at whatever multiplier.
int QVSysConfigCPURowOf(QVCPUMode mode, uint32 multiplier) {
    if (mode == QVCPUMode::k65C02)
        return multiplier == 1 ? 1 : 0;
    // The multiplier alone is compared, so the search must start behind the first two rows: they
    // have a multiplier of 1 as well and would be found before the 1.79MHz 65C816.
    if (mode == QVCPUMode::k65C816)
        for (int i = 2; i < kQVSysConfigCPURowCount; ++i)
            if (kQVSysConfigCPURows[i].mMultiplier == multiplier)
                return i;
    return 0;
}

void QVSysConfigChooseCPU(IQVSysConfigHost& host, int row) {
    if (row < 0 || row >= kQVSysConfigCPURowCount)
        return;
    const QVSysConfigCPURow& entry = kQVSysConfigCPURows[row];
    // An upgrade board that sets the CPU mode takes the change without a reset.
    const bool overridden = host.IsCPUModeOverridden();
    // Must be read before SetCPUMode, or the comparison below would see the new mode and find no
    // change.
    const QVCPUMode before = host.GetCPUMode();
    host.SetCPUMode(entry.mMode, entry.mMultiplier);
    // Changing just the clock keeps the machine running: going from 65C816 at 3.58MHz to 7.14MHz
    // needs no reset, while going from 6502 to 65C816 does.
    if (!overridden && entry.mMode != before)
        host.ColdReset();
}

// Builds the entries for a firmware combo: visible images that suit the hardware, sorted by name
// without regard to ASCII case. The result has at least one entry, which FirmwareCombo depends on.
std::vector<QVSysConfigFirmwareEntry> QVSysConfigBuildFirmwareList(const std::vector<QVFirmwareInfo>& list,
                                                                   QVHardwareMode hardware, bool basic) {
    using namespace sysconfig_computer;
    std::vector<QVSysConfigFirmwareEntry> entries;
    // Added outside the sorted part so that it stays on top. Its id 0 means no particular image,
    // and its type None causes no hardware switch in QVSysConfigChooseKernel.
    entries.push_back({0, "[Autoselect]", kQVFirmwareType_None});
    std::vector<std::pair<std::string, QVSysConfigFirmwareEntry>> sorted;
    for (const QVFirmwareInfo& info : list) {
        if (!info.mbVisible || !FirmwareSuits(info.mType, hardware, basic))
            continue;
        QVSysConfigFirmwareEntry entry{info.mId, KQTextWToU8(info.mName.c_str(), -1).c_str(), info.mType};
        // Reading the name next to std::move is fine in either order: the move is a mere cast
        // here, and the entry is emptied only inside emplace_back, after the key has been made.
        sorted.emplace_back(FoldAscii(entry.mName), std::move(entry));
    }
    // Sorting by the folded key puts "alpha" before "Beta", which a plain byte comparison would
    // reverse. The stable sort keeps images with equal names in the order of the input list, so
    // rows don't swap places between frames.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& item : sorted)
        entries.push_back(std::move(item.second));
    return entries;
}

// Fits the machine to the kernel before selecting it: hardware first, then memory, then the kernel
// itself, with one cold reset at the end for all of it.
void QVSysConfigChooseKernel(IQVSysConfigHost& host, const QVSysConfigFirmwareEntry& entry) {
    using namespace sysconfig_computer;
    // Compares with the configured id, whereas the combo marks the actual one. Picking
    // "[Autoselect]" while it is already configured therefore does nothing, whichever image the
    // combo shows.
    if (entry.mId == host.GetKernelId())
        return;
    const QVHardwareMode hardware = host.GetHardwareMode();
    // Switches only when the current hardware cannot take the kernel: an XL kernel turns an 800
    // into an 800XL but leaves a 130XE alone. The page's list is already filtered for the current
    // hardware, so this matters for entries built in another way.
    switch (entry.mType) {
        case kQVFirmwareType_Kernel800_OSA:
        case kQVFirmwareType_Kernel800_OSB:
            if (hardware == kQVHardwareMode_5200)
                host.SwitchHardwareMode(kQVHardwareMode_800, true);
            break;
        case kQVFirmwareType_KernelXL:
            if (!IsXLClass(hardware))
                host.SwitchHardwareMode(kQVHardwareMode_800XL, true);
            break;
        case kQVFirmwareType_KernelXEGS:
            if (!IsXLClass(hardware))
                host.SwitchHardwareMode(kQVHardwareMode_XEGS, true);
            break;
        case kQVFirmwareType_Kernel5200:
            if (hardware != kQVHardwareMode_5200)
                host.SwitchHardwareMode(kQVHardwareMode_5200, true);
            break;
        case kQVFirmwareType_Kernel1200XL:
            if (!IsXLClass(hardware))
                host.SwitchHardwareMode(kQVHardwareMode_1200XL, true);
            break;
        default:
            break;
    }
    if (entry.mType == kQVFirmwareType_KernelXL || entry.mType == kQVFirmwareType_Kernel1200XL) {
        // Read after the hardware switch, which may have changed the memory size. The sizes listed
        // are raised or lowered to 64K; 16K, 64K and the larger ones stay.
        switch (host.GetMemoryMode()) {
            case kQVMemoryMode_48K:
            case kQVMemoryMode_52K:
            case kQVMemoryMode_8K:
            case kQVMemoryMode_24K:
            case kQVMemoryMode_32K:
            case kQVMemoryMode_40K:
                host.SetMemoryMode(kQVMemoryMode_64K);
                break;
            default:
                break;
        }
    }
    host.SetKernel(entry.mId);
    host.ColdReset();
}

// Unlike the kernel, this makes no check for the same id, so picking the current BASIC again still
// cold-resets.
void QVSysConfigChooseBasic(IQVSysConfigHost& host, const QVSysConfigFirmwareEntry& entry) {
    host.SetBasic(entry.mId);
    host.ColdReset();
}

// The one flag for the firmware manager window. Callers get a reference to the static and can both
// read and set it; it keeps its value when the page is left.
bool& QVSysConfigFirmwareManagerOpen() {
    static bool open = false;
    return open;
}

void QVSysConfigRenderSystemPage(IQVSysConfigHost& host) {
    using namespace sysconfig_computer;
    QVUISeparatorText("Hardware type");
    QVSysConfigListCombo(host, "##HardwareType", QVSysConfigListId::Hardware);
    QVUISetItemTooltip("Select the Atari hardware model to emulate.");

    QVUISeparatorText("Video standard");
    // The video standard is fixed for the 5200, so the list and the button are greyed out.
    // EndDisabled has to run in either case, as BeginDisabled is called with false as well.
    ImGui::BeginDisabled(host.GetHardwareMode() == kQVHardwareMode_5200);
    QVSysConfigListCombo(host, "##VideoStandard", QVSysConfigListId::Video);
    ImGui::SameLine();
    if (ImGui::Button("Toggle NTSC/PAL"))
        QVSysConfigToggleNTSCPAL(host);
    ImGui::EndDisabled();

    QVUISeparatorText("CTIA/GTIA type");
    QVSysConfigFlagBox(host, "CTIA mode", QVSysConfigFlag::CTIAMode,
            "Enable CTIA mode instead of GTIA. The CTIA is an earlier graphics chip that lacks some GTIA display modes.");

    QVUISeparatorText("GTIA defect emulation");
    QVSysConfigListCombo(host, "##DefectMode", QVSysConfigListId::Defect);
    QVUISetItemTooltip(
        "Emulate specific GTIA chip revisions that have different color behavior in certain graphics modes.");
}

void QVSysConfigRenderCPUPage(IQVSysConfigHost& host) {
    using namespace sysconfig_computer;
    QVUISeparatorText("CPU mode");
    // Worked out once before the loop, so a click does not mark two rows in the same frame; the
    // new choice shows in the next one.
    const int current = QVSysConfigCPURowOf(host.GetCPUMode(), host.GetCPUMultiplier());
    for (int i = 0; i < kQVSysConfigCPURowCount; ++i)
        if (ImGui::RadioButton(kQVSysConfigCPURows[i].mpLabel, i == current))
            QVSysConfigChooseCPU(host, i);

    QVUISeparatorText("Additional options");
    QVSysConfigFlagBox(host, "Enable illegal instructions", QVSysConfigFlag::IllegalInsns,
            "Allow execution of undocumented 6502 instructions. Required by some programs.");
    QVSysConfigFlagBox(host, "Allow BRK/IRQ to block NMI", QVSysConfigFlag::NMIBlocking,
            "Emulate the 6502 hardware bug where a BRK or IRQ can block an NMI.");
    QVSysConfigFlagBox(host, "Stop on BRK instruction", QVSysConfigFlag::StopOnBRK,
            "Pause emulation when a BRK instruction is executed. Useful for debugging.");
    QVSysConfigFlagBox(host, "Record instruction history", QVSysConfigFlag::History,
            "Record CPU instruction execution history for the debugger. Uses more memory when enabled.");
    QVSysConfigFlagBox(host, "Track code paths", QVSysConfigFlag::PathTracking,
            "Track code execution paths for the debugger profiler.");
    QVSysConfigFlagBox(host, "Shadow ROMs in fast RAM", QVSysConfigFlag::ShadowROM,
            "Copy ROM into fast RAM banks for accelerated access with 65C816. Requires 65C816 CPU mode.");
    QVSysConfigFlagBox(host, "Shadow cartridges in fast RAM", QVSysConfigFlag::ShadowCartridge,
            "Copy cartridge ROM into fast RAM banks for accelerated access with 65C816.");
}

void QVSysConfigRenderFirmwarePage(IQVSysConfigHost& host) {
    using namespace sysconfig_computer;
    // Returns before the firmware list is requested, so the rest of the page can count on a
    // manager.
    if (!host.HasFirmwareManager()) {
        ImGui::TextDisabled("Firmware manager not available");
        return;
    }
    std::vector<QVFirmwareInfo> firmware;
    size_t chosen = 0;

    QVUISeparatorText("Operating system");
    host.GetFirmwareList(firmware);
    // Built again each frame from the current hardware mode, so the list follows a hardware change
    // at once.
    const std::vector<QVSysConfigFirmwareEntry> os = QVSysConfigBuildFirmwareList(firmware, host.GetHardwareMode(), false);
    if (FirmwareCombo("##OS", os, host.GetActualKernelId(), chosen))
        QVSysConfigChooseKernel(host, os[chosen]);
    QVUISetItemTooltip("Select the firmware ROM image used for the operating system.");

    QVUISeparatorText("BASIC");
    QVSysConfigFlagBox(host, "Enable internal BASIC (boot without Option pressed)", QVSysConfigFlag::BASICEnabled,
            "Controls whether internal BASIC is enabled on boot. If enabled, BASIC starts after disk boot "
            "completes. If disabled, the Option button is automatically held down during boot to suppress "
            "internal BASIC.");
    // Choosing a kernel above may have switched the hardware, so the list and the mode are fetched
    // again instead of being reused.
    host.GetFirmwareList(firmware);
    const std::vector<QVSysConfigFirmwareEntry> basic =
        QVSysConfigBuildFirmwareList(firmware, host.GetHardwareMode(), true);
    // The variable is shared with the kernel combo and may still hold its position; it is valid
    // for this list only because the call returned true.
    if (FirmwareCombo("##BASIC", basic, host.GetActualBasicId(), chosen))
        QVSysConfigChooseBasic(host, basic[chosen]);
    QVUISetItemTooltip(
        "Select the firmware ROM image used for BASIC. For computer models that have built-in BASIC, this "
        "determines the BASIC used when the computer is booted without holding down the Option button.");

    ImGui::Separator();
    QVSysConfigFlagBox(host, "Auto-Reload ROMs on Cold Reset", QVSysConfigFlag::ROMAutoReload,
            "If enabled, firmware ROM images are reloaded from disk on every cold reset.");

    ImGui::Separator();
    bool& managerOpen = QVSysConfigFirmwareManagerOpen();
    const bool window = host.HasFirmwareManagerWindow();
    // The button is disabled when the host has no manager window. The tooltip is set after
    // EndDisabled but still belongs to the button, since that is the last item drawn, and tells
    // the two cases apart.
    ImGui::BeginDisabled(!window);
    if (ImGui::Button("Firmware Manager..."))
        managerOpen = true;
    ImGui::EndDisabled();
    QVUISetItemTooltip(window ? "Open the firmware manager to add, remove, or configure ROM images."
                              : "The firmware manager window is not available yet.");
    // Checked after the button, so a click opens the manager in the same frame. The call is part
    // of this page and stops when another page is shown, while the flag stays set.
    if (managerOpen)
        host.RenderFirmwareManager(managerOpen);
}

void QVSysConfigRenderMemoryPage(IQVSysConfigHost& host) {
    using namespace sysconfig_computer;
    // This label is both the visible text and the ImGui ID. The System page uses "##" names
    // instead, which are IDs without text, because its headings already name the lists.
    QVSysConfigListCombo(host, "Memory Size", QVSysConfigListId::Memory);
    QVUISetItemTooltip("Set the amount of main and extended memory installed in the emulated computer.");
    QVSysConfigListCombo(host, "Memory Clear Pattern", QVSysConfigListId::Clear);
    QVUISetItemTooltip("Set the memory pattern stored in RAM on power-up.");

    ImGui::Separator();
    QVSysConfigFlagBox(host, "Enable MapRAM (XL/XE only)", QVSysConfigFlag::MapRAM,
            "Allow normally inaccessible 2K of memory under the OS ROM to be used as RAM.");
    QVSysConfigFlagBox(host, "Enable Ultimate1MB", QVSysConfigFlag::Ultimate1MB, "Emulate the Ultimate1MB memory expansion.");
    QVSysConfigFlagBox(host, "Enable bank register aliasing", QVSysConfigFlag::AxlonAliasing,
            "Enable emulation of the bank register alias at $0FFF used by some Axlon-compatible RAM disks.");
    QVSysConfigFlagBox(host, "Enable floating I/O bus (800 only)", QVSysConfigFlag::FloatingIoBus,
            "Emulate 800-specific behavior where the I/O bus floats when no device responds.");

    QVUISeparatorText("Axlon banked memory (800 only)");
    // Greyed out for the 5200 only; other models can change the setting although the heading names
    // the 800.
    ImGui::BeginDisabled(host.GetHardwareMode() == kQVHardwareMode_5200);
    QVSysConfigListCombo(host, "Axlon banks", QVSysConfigListId::Axlon);
    QVUISetItemTooltip("Set the size of extended memory accessed through the Axlon RAM disk protocol at $0FFF.");
    ImGui::EndDisabled();

    QVUISeparatorText("65C816 high memory");
    // High memory needs the 65C816's wider addresses, so the list is disabled for the other CPUs,
    // and also when the host reports the size as overridden. It still shows the stored value in
    // that state.
    ImGui::BeginDisabled(host.GetCPUMode() != QVCPUMode::k65C816 || host.IsHighMemoryOverridden());
    QVSysConfigListCombo(host, "High memory banks", QVSysConfigListId::HighMem);
    QVUISetItemTooltip("Set the amount of memory available above bank 0 for the 65C816 CPU.");
    ImGui::EndDisabled();

    ImGui::Separator();
    QVSysConfigFlagBox(host, "Preserve extended memory on cold reset", QVSysConfigFlag::PreserveExtRAM,
            "Keep contents of extended memory intact during cold reset.");
}
