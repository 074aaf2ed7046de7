/*
 * Edits an input map through a working copy. LoadEditState groups the map's mappings into
 * g_editControllers, the windows change only that copy, and QVUIInputMapEditorStore rebuilds the
 * map from it when the main dialog's OK is pressed; Cancel, Escape and the close button leave the
 * map alone. RenderEditInputMapDialog is the per-frame entry point: it draws the tree and buttons,
 * then the three sub-windows, then brings the joystick capture mode up to date. The windows talk
 * to each other only through the g_ variables, mostly selections and indexes that outlive a frame,
 * so each index is checked again before use.
 */
#include <frontend/ui/input/uiinputmapeditor.h>

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/joysticksdl.h>
#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/input/uikeynames.h>

#include <base/text.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <strings.h>

namespace uiinputmapeditor {

// One row of the controller type list. A row turns a zero-based port into a unit as unitStep *
// port + unitOffset, so Paddle B on the third port is 2 * 2 + 1 = 5. A step of 0 marks a type
// without ports, whose unit is then just the offset.
struct ControllerTypeEntry {
    uint32 type;
    uint8 unitStep;
    uint8 unitOffset;
    const char* label;
};

// Type 2 takes two rows that differ only in offset, so a type alone does not name a row. Row 0 is
// what a new controller starts with and what an out-of-range row falls back to. The order shown to
// the user comes from g_controllerTypeSortOrder, not from here.
constexpr ControllerTypeEntry kControllerTypeEntries[] = {
    {1, 1, 0, "Joystick (CX40)"},
    {3, 1, 0, "Mouse (Atari ST)"},
    {10, 1, 0, "Mouse (Amiga)"},
    {2, 2, 0, "Paddle A (CX30)"},
    {2, 2, 1, "Paddle B (CX30)"},
    {4, 0, 0, "Console"},
    {5, 1, 0, "5200 Controller (CX52)"},
    {6, 0, 0, "Input State"},
    {7, 1, 0, "Light Gun (XG-1)"},
    {16, 1, 0, "Light Pen (CX70/CX75)"},
    {18, 1, 0, "Light Pen (Stack)"},
    {8, 1, 0, "Tablet (Atari touch tablet)"},
    {9, 1, 0, "Tablet (KoalaPad)"},
    {11, 1, 0, "Numerical Keypad (CX85)"},
    {12, 1, 0, "Trak-Ball (CX80)"},
    {13, 1, 0, "5200 Trak-Ball (CX53)"},
    {14, 1, 0, "Driving Controller (CX20)"},
    {15, 1, 0, "Keyboard Controller (CX21/23/50)"},
    {17, 1, 0, "Chalk Board PowerPad"},
};
constexpr int kControllerTypeCount = (int)std::size(kControllerTypeEntries);

// The order in each of these lists is the order of the target combo and of the default mappings.
// The first code is also the one selected when a stored target is not in the list.
constexpr uint32 kTargetCodesJoystick[] = {0x102, 0x103, 0x100, 0x101, 0x000};
constexpr uint32 kTargetCodesPaddle[] = {0x102, 0x103, 0x800, 0x801, 0x802, 0x000};
constexpr uint32 kTargetCodesMouse[] = {0x800, 0x801, 0x102, 0x103, 0x100, 0x101, 0x000, 0x001};
constexpr uint32 kTargetCodesConsole[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x300, 0x500,
                                          0x501, 0x502, 0x503, 0x504, 0x505, 0x506, 0x507, 0x508, 0x509, 0x50A, 0x50B};
constexpr uint32 kTargetCodes5200Trackball[] = {0x000, 0x001, 0x102, 0x103, 0x100, 0x101, 0x800, 0x801,
                                                0x400, 0x401, 0x402, 0x403, 0x404, 0x405, 0x406, 0x407,
                                                0x408, 0x409, 0x40A, 0x40B, 0x40C, 0x40E, 0x40D};
constexpr uint32 kTargetCodesInputState[] = {0x900, 0x901};
constexpr uint32 kTargetCodesLightPenGun[] = {0x800, 0x801, 0x102, 0x103, 0x100, 0x101, 0x000, 0x002};
constexpr uint32 kTargetCodesTablet[] = {0x800, 0x801, 0x102, 0x103, 0x100, 0x101, 0x000, 0x001, 0x002, 0x003};
constexpr uint32 kTargetCodesKeypad[] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008,
                                         0x009, 0x00A, 0x00B, 0x00C, 0x00D, 0x00E, 0x00F, 0x010};
constexpr uint32 kTargetCodesTrackballCX80[] = {0x800, 0x801, 0x102, 0x103, 0x100, 0x101, 0x000};
constexpr uint32 kTargetCodesDriving[] = {0x800, 0x102, 0x103, 0x000};
constexpr uint32 kTargetCodesKeyboard[] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005,
                                           0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B};
constexpr uint32 kTargetCodesPowerPad[] = {0x800, 0x801, 0x102, 0x103, 0x100, 0x101, 0x802,
                                           0x104, 0x105, 0x000, 0x001, 0x002, 0x003, 0x004};

// A view that owns nothing; the lists it points to are constants with static lifetime, so it can
// be returned and kept freely.
struct TargetList {
    const uint32* codes;
    int count;
};

template <size_t N>
constexpr TargetList List(const uint32 (&codes)[N]) {
    return {codes, (int)N};
}

// Unknown types get the joystick list along with type 1. No list is empty, so index 0 can be used
// for every type.
TargetList TargetsFor(uint32 type) {
    switch (type) {
        case 2: return List(kTargetCodesPaddle);
        case 3:
        case 10: return List(kTargetCodesMouse);
        case 4: return List(kTargetCodesConsole);
        case 5:
        case 13: return List(kTargetCodes5200Trackball);
        case 6: return List(kTargetCodesInputState);
        case 7:
        case 16:
        case 18: return List(kTargetCodesLightPenGun);
        case 8:
        case 9: return List(kTargetCodesTablet);
        case 11: return List(kTargetCodesKeypad);
        case 12: return List(kTargetCodesTrackballCX80);
        case 14: return List(kTargetCodesDriving);
        case 15: return List(kTargetCodesKeyboard);
        case 17: return List(kTargetCodesPowerPad);
        default: return List(kTargetCodesJoystick);
    }
}

// The position is the stored trigger mode: Edit Mapping shifts the chosen index straight into the
// target code, and the mapping label reads it back as an index here. Reordering the names would
// give existing maps other labels.
const char* const kTargetModeNames[7] = {"Default", "Auto-fire", "Toggle", "Toggle AF", "Relative", "Absolute", "Inverted"};

// For the other modes Edit Mapping hides the sliders and leaves the speed and acceleration bits at
// zero.
bool ModeHasSpeed(uint32 mode) {
    return mode == kQVInputTriggerMode_AutoFire || mode == kQVInputTriggerMode_ToggleAF ||
           mode == kQVInputTriggerMode_Relative;
}

// The host inputs a mapping can take, in list order.
const std::vector<uint32>& InputCodes() {
    // Built on the first call and not changed afterwards, so an index into it, such as
    // g_editMappingSourceIdx, stays good across frames.
    static const std::vector<uint32> codes = [] {
        // Code 0 comes first because a failed lookup yields index 0; default mappings also carry
        // this code as their source.
        std::vector<uint32> c{0x0000};
        // Both ends are included: 0xA0 to 0xA3 adds four codes.
        auto range = [&c](uint32 first, uint32 last) {
            for (uint32 v = first; v <= last; ++v)
                c.push_back(v);
        };
        range(0xA0, 0xA3);
        range(0x25, 0x28);
        range(0x30, 0x39);
        range(0x41, 0x5A);
        for (uint32 v : {0x08u, 0x09u, 0x0Du, 0x1Bu})
            c.push_back(v);
        range(0x20, 0x24);
        c.push_back(0x2D);
        c.push_back(0x2E);
        range(0x60, 0x69);
        c.push_back(0x10D);
        c.push_back(0x6A);
        c.push_back(0x6B);
        range(0x6D, 0x7B);
        range(0xBA, 0xC0);
        range(0xDB, 0xDE);
        range(0x1000, 0x1007);
        range(0x1100, 0x1109);
        range(0x1800, 0x1804);
        range(0x2000, 0x2007);
        range(0x2100, 0x210F);
        range(0x2800, 0x281F);
        return c;
    }();
    return codes;
}

// Returns 0 both for a match in first place and for no match, so the result can index any list
// that is not empty without a further check.
int IndexOf(const uint32* list, int count, uint32 value) {
    for (int i = 0; i < count; ++i)
        if (list[i] == value)
            return i;
    return 0;
}

int InputCodeIndex(uint32 code) {
    const std::vector<uint32>& codes = InputCodes();
    return IndexOf(codes.data(), (int)codes.size(), code);
}

// Copies the converted text into a std::string, so the result does not depend on the temporary
// made by the conversion.
std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

// ---- state

std::vector<EditControllerInfo> g_editControllers;
// 0 stands for any gamepad and n for input unit n - 1. Loading adds the 1 and storing takes it
// off, so a map's -1 appears as 0.
sint32 g_editMapGamepadUnit = 0;
// -1 means no controller is selected. With a controller selected and g_editMapSelectedMapping at
// -1, the selection is the controller row itself, which decides what Delete removes.
sint32 g_editMapSelectedCtrl = -1;
sint32 g_editMapSelectedMapping = -1;
bool g_showEditInputMap = false;
// The "appearing" flags are raised on opening and dropped by the first frame drawn, which centers
// the window once.
bool g_editInputMapAppearing = false;

bool g_showEditController = false;
bool g_editControllerAppearing = false;
bool g_editControllerIsNew = false;
sint32 g_editControllerTargetIdx = -1;
// A row of kControllerTypeEntries, not a type code; the port below is zero-based, not a unit.
int g_editControllerTypeIdx = 0;
int g_editControllerPortIdx = 0;
// 0 is Off, 1 is Don't care and 2 is On, the order of the combo entries that write these two
// values.
int g_editControllerFlag1 = 1;
int g_editControllerFlag2 = 1;
bool g_editControllerAddDefaults = true;

bool g_showEditMapping = false;
bool g_editMappingAppearing = false;
bool g_editMappingIsNew = false;
sint32 g_editMappingCtrlIdx = -1;
sint32 g_editMappingIdx = -1;
// These are list positions, not codes: into InputCodes(), into the target list of the controller's
// type, and into kTargetModeNames.
int g_editMappingSourceIdx = 0;
int g_editMappingTargetIdx = 0;
int g_editMappingModeIdx = 0;
int g_editMappingSpeed = 5;
int g_editMappingAccel = 0;
// Raised and dropped with the popup; UpdateCaptureMode reads it to know that the popup needs
// captured controller input.
bool g_editMappingWasOpen = false;

bool g_showRebind = false;
sint32 g_rebindCtrlIdx = -1;
sint32 g_rebindMappingIdx = -1;
bool g_rebindCaptureActive = false;

// Rows of kControllerTypeEntries in the order of their labels, filled in by
// InitControllerTypeSortOrder.
int g_controllerTypeSortOrder[kControllerTypeCount];
bool g_controllerTypeSortInit = false;

// Borrowed, not owned: it has to stay alive while set. Null selects the SDL joystick manager.
IQVUIJoystickCapture* g_pCapture = nullptr;
// The mode last sent to the capture object, kept so that only changes are sent.
bool g_captureModeOn = false;

// The program's joystick manager behind the capture interface.
class SDLJoystickCapture final : public IQVUIJoystickCapture {
public:
    void SetCaptureMode(bool capture) override {
        // The manager is looked up on each call, so it may come or go between frames; without one
        // the request does nothing and a poll reports no input.
        if (QVJoystickManagerSDL3* m = QVJoystickSDL_Get())
            m->SetCaptureMode(capture);
    }
    bool PollForCapture(int& unit, uint32& code, uint32& axisCode) override {
        QVJoystickManagerSDL3* m = QVJoystickSDL_Get();
        return m && m->PollForCapture(unit, code, axisCode);
    }
};

IQVUIJoystickCapture& Capture() {
    static SDLJoystickCapture s_sdl;
    return g_pCapture ? *g_pCapture : s_sdl;
}

// Capture mode is held while Edit Mapping or Rebind Input is open.
void UpdateCaptureMode() {
    // The flags are compared only here, so closing one capturing window and opening the other in
    // the same frame sends nothing.
    const bool want = g_editMappingWasOpen || g_rebindCaptureActive;
    if (want != g_captureModeOn) {
        g_captureModeOn = want;
        Capture().SetCaptureMode(want);
    }
}

// Indexes are kept between frames while Delete can shorten either list, so both checks run before
// each use of a stored index. With two controllers, 0 and 1 pass while -1 and 2 fail.
bool ValidCtrl(sint32 i) { return i >= 0 && (size_t)i < g_editControllers.size(); }
bool ValidMapping(sint32 c, sint32 m) {
    return ValidCtrl(c) && m >= 0 && (size_t)m < g_editControllers[(size_t)c].mappings.size();
}

// Sorts row numbers rather than the table, so the row kept in g_editControllerTypeIdx means the
// same whatever the display order. One sort is enough, as the labels are constant.
void InitControllerTypeSortOrder() {
    if (g_controllerTypeSortInit)
        return;
    g_controllerTypeSortInit = true;
    for (int i = 0; i < kControllerTypeCount; ++i)
        g_controllerTypeSortOrder[i] = i;
    std::sort(std::begin(g_controllerTypeSortOrder), std::end(g_controllerTypeSortOrder), [](int a, int b) {
        return strcasecmp(kControllerTypeEntries[a].label, kControllerTypeEntries[b].label) < 0;
    });
}

// Only drops the flags; the capture mode itself changes at the next UpdateCaptureMode. CloseRebind
// works the same way.
void CloseEditMapping() {
    g_showEditMapping = false;
    g_editMappingWasOpen = false;
}

void CloseRebind() {
    g_showRebind = false;
    g_rebindCaptureActive = false;
}

// Resets each field before looking at the target, so nothing is left over from the last use of the
// window. For an existing controller it then works back from unit and flags to row, port and flag
// states.
void OpenEditController(bool isNew, sint32 target) {
    g_showEditController = true;
    g_editControllerAppearing = true;
    g_editControllerIsNew = isNew;
    g_editControllerTargetIdx = target;
    g_editControllerTypeIdx = 0;
    g_editControllerPortIdx = 0;
    g_editControllerFlag1 = 1;
    g_editControllerFlag2 = 1;
    g_editControllerAddDefaults = true;
    if (isNew || !ValidCtrl(target))
        return;
    const EditControllerInfo& e = g_editControllers[(size_t)target];
    g_editControllerPortIdx = (int)e.unit;
    for (int row = 0; row < kControllerTypeCount; ++row) {
        const ControllerTypeEntry& t = kControllerTypeEntries[row];
        if (t.type != e.type)
            continue;
        // Must come before the modulo below, which would divide by zero for types without ports.
        if (t.unitStep == 0) {
            g_editControllerTypeIdx = row;
            g_editControllerPortIdx = 0;
            break;
        }
        // The remainder picks between rows of one type. Paddle unit 3 fails row A (3 % 2 is 1, not
        // 0), matches row B, and gives port index 3 / 2 = 1, shown as Port 2.
        if (e.unit % t.unitStep == t.unitOffset) {
            g_editControllerTypeIdx = row;
            g_editControllerPortIdx = (int)(e.unit / t.unitStep);
            break;
        }
    }
    // The value bit counts only while the check bit is set; without the check bit the state is
    // Don't care, whatever the value bit holds.
    auto flag = [&e](uint32 check, uint32 value) { return !(e.flags & check) ? 1 : (e.flags & value) ? 2 : 0; };
    g_editControllerFlag1 = flag(kQVInputCode_FlagCheck1, kQVInputCode_FlagValue1);
    g_editControllerFlag2 = flag(kQVInputCode_FlagCheck2, kQVInputCode_FlagValue2);
}

// A negative mapping index asks for a new mapping on that controller. The lists are not touched
// until OK; until then the choices live in the g_editMapping variables.
void OpenEditMapping(sint32 ctrl, sint32 mapping) {
    g_showEditMapping = true;
    g_editMappingAppearing = true;
    g_editMappingCtrlIdx = ctrl;
    g_editMappingIdx = mapping;
    g_editMappingIsNew = mapping < 0;
    g_editMappingSourceIdx = 0;
    g_editMappingTargetIdx = 0;
    g_editMappingModeIdx = 0;
    g_editMappingSpeed = 5;
    g_editMappingAccel = 0;
    if (ValidMapping(ctrl, mapping)) {
        const EditControllerInfo& e = g_editControllers[(size_t)ctrl];
        const EditMappingInfo& m = e.mappings[(size_t)mapping];
        const TargetList targets = TargetsFor(e.type);
        g_editMappingSourceIdx = InputCodeIndex(m.inputCode);
        // The low 16 bits name the target; mode, speed and acceleration sit above them and would
        // make the lookup fail.
        g_editMappingTargetIdx = IndexOf(targets.codes, targets.count, m.targetCode & 0xFFFF);
        const uint32 mode = QVInputTriggerModeOf(m.targetCode);
        // A mode past the last name would run off kTargetModeNames, so it is shown as Default.
        g_editMappingModeIdx = mode > 6 ? 0 : (int)mode;
        g_editMappingSpeed = (int)((m.targetCode >> kQVInputTrigger_SpeedShift) & 15);
        g_editMappingAccel = (int)((m.targetCode >> kQVInputTrigger_AccelShift) & 15);
    }
    g_editMappingWasOpen = true;
}

// Walks the mappings of the selected controller, starting at the selected mapping, or at the first
// when the controller row itself is selected. Does nothing without a controller or with an empty
// one.
void StartRebind() {
    if (!ValidCtrl(g_editMapSelectedCtrl) || g_editControllers[(size_t)g_editMapSelectedCtrl].mappings.empty())
        return;
    g_showRebind = true;
    g_rebindCtrlIdx = g_editMapSelectedCtrl;
    g_rebindMappingIdx = ValidMapping(g_editMapSelectedCtrl, g_editMapSelectedMapping) ? g_editMapSelectedMapping : 0;
    g_rebindCaptureActive = true;
}

// The source a capture poll reports for a target: the axis for an analog function when one came.
bool PollCapturedCode(uint32 type, uint32 targetCode, uint32& out) {
    // The unit that produced the input is dropped: mappings hold no unit, and the gamepad is
    // chosen for the whole map.
    int unit = 0;
    uint32 code = 0, axisCode = 0;
    if (!Capture().PollForCapture(unit, code, axisCode))
        return false;
    const bool analog = QVInputManager::IsAnalogTrigger(targetCode & 0xFFFF, (QVInputControllerType)type);
    out = analog && axisCode ? axisCode : code;
    return true;
}

// Has to run just before Begin, since ImGui applies the position to the next window. The flag is
// cleared by reference, so the window is centered on one frame and can be dragged from then on.
void CenterNextWindowOnAppearing(bool& appearing) {
    if (!appearing)
        return;
    appearing = false;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// Tests the current window, so it belongs between Begin and End. NoPopupHierarchy keeps an open
// combo from counting as part of the window: Escape then closes the combo and leaves the window
// open.
bool EscapeOnWindow() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
}

// A button; probe names it for the tests when its label repeats in other windows.
bool Button(const char* label, float width = 0, const char* probe = nullptr) {
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    QVUIInputRecordItem(probe ? probe : label);
    return pressed;
}

// ---- sub-windows

void RenderEditControllerWindow() {
    if (!g_showEditController)
        return;
    InitControllerTypeSortOrder();
    CenterNextWindowOnAppearing(g_editControllerAppearing);
    ImGui::SetNextWindowSize(ImVec2(380, 250), ImGuiCond_Always);
    char title[64];
    // ImGui takes the window's identity from the part after ###, so both titles belong to one
    // window.
    snprintf(title, sizeof title, "%s###EditController", g_editControllerIsNew ? "Add Controller" : "Edit Controller");
    bool open = true;
    // Begin returns false when there is nothing to draw, but End is still required. The close
    // button may have been pressed all the same, hence the copy of open.
    if (!ImGui::Begin(title, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        g_showEditController = open;
        return;
    }
    if (!open || EscapeOnWindow()) {
        g_showEditController = false;
        ImGui::End();
        return;
    }
    if (g_editControllerTypeIdx < 0 || g_editControllerTypeIdx >= kControllerTypeCount)
        g_editControllerTypeIdx = 0;
    ImGui::TextUnformatted("Controller type:");
    if (ImGui::BeginCombo("##ctrltype", kControllerTypeEntries[g_editControllerTypeIdx].label,
                          ImGuiComboFlags_HeightLargest)) {
        // Goes through the rows in label order but stores the table row, which is what OK and the
        // combo's preview use.
        for (int row : g_controllerTypeSortOrder) {
            if (ImGui::Selectable(kControllerTypeEntries[row].label, row == g_editControllerTypeIdx))
                g_editControllerTypeIdx = row;
            QVUIInputRecordItem(kControllerTypeEntries[row].label);
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem("##ctrltype");
    static const char* const kPorts[12] = {"Port 1",      "Port 2",      "Port 3 (800 only)", "Port 4 (800 only)",
                                           "MultiJoy #1", "MultiJoy #2", "MultiJoy #3",       "MultiJoy #4",
                                           "MultiJoy #5", "MultiJoy #6", "MultiJoy #7",       "MultiJoy #8"};
    // An unknown controller type leaves its raw unit in the port index, which can exceed the 12
    // names.
    if (g_editControllerPortIdx < 0 || g_editControllerPortIdx > 11)
        g_editControllerPortIdx = 0;
    ImGui::TextUnformatted("Port:");
    if (ImGui::BeginCombo("##port", kPorts[g_editControllerPortIdx], ImGuiComboFlags_HeightLargest)) {
        for (int i = 0; i < 12; ++i) {
            if (ImGui::Selectable(kPorts[i], i == g_editControllerPortIdx))
                g_editControllerPortIdx = i;
            QVUIInputRecordItem(kPorts[i]);
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem("##port");
    static const char* const kFlagStates[3] = {"Off", "Don't care", "On"};
    ImGui::TextUnformatted("Flag F1:");
    ImGui::SameLine();
    ImGui::Combo("##flag1", &g_editControllerFlag1, kFlagStates, 3);
    ImGui::TextUnformatted("Flag F2:");
    ImGui::SameLine();
    ImGui::Combo("##flag2", &g_editControllerFlag2, kFlagStates, 3);
    if (g_editControllerIsNew) {
        ImGui::Checkbox("Add default mappings", &g_editControllerAddDefaults);
        QVUIInputRecordItem("Add default mappings");
    }
    ImGui::Separator();
    if (Button("OK", 80, "EditController|OK")) {
        const ControllerTypeEntry& t = kControllerTypeEntries[g_editControllerTypeIdx];
        // On sets a check and a value bit, Off the check bit alone, Don't care neither. F1 on with
        // F2 off gives 0x50000 | 0x20000 = 0x70000.
        const uint32 flags = (g_editControllerFlag1 == 2 ? 0x50000 : g_editControllerFlag1 == 0 ? 0x10000 : 0) |
                             (g_editControllerFlag2 == 2 ? 0xA0000 : g_editControllerFlag2 == 0 ? 0x20000 : 0);
        // Paddle B on Port 2 gives 2 * 1 + 1 = 3. For Console and Input State the step of 0
        // cancels the port, so the unit is 0 whatever port is chosen.
        const uint32 unit = (uint32)t.unitStep * (uint32)g_editControllerPortIdx + t.unitOffset;
        if (g_editControllerIsNew) {
            EditControllerInfo e{t.type, unit, flags, {}};
            if (g_editControllerAddDefaults) {
                const TargetList targets = TargetsFor(t.type);
                // One mapping for each target with source code 0, so a new joystick gets five rows
                // that Rebind can then fill in one after another.
                for (int i = 0; i < targets.count; ++i)
                    e.mappings.push_back({0, targets.codes[i]});
            }
            g_editControllers.push_back(std::move(e));
            g_editMapSelectedCtrl = (sint32)g_editControllers.size() - 1;
            g_editMapSelectedMapping = -1;
        } else if (ValidCtrl(g_editControllerTargetIdx)) {
            // Only the type, unit and flags are replaced; the controller keeps its place in the
            // list and its mappings.
            EditControllerInfo& e = g_editControllers[(size_t)g_editControllerTargetIdx];
            e.type = t.type;
            e.unit = unit;
            e.flags = flags;
        }
        g_showEditController = false;
    }
    ImGui::SameLine();
    if (Button("Cancel", 80, "EditController|Cancel"))
        g_showEditController = false;
    ImGui::End();
}

void RenderEditMappingPopup(QVInputManager* manager) {
    if (!g_showEditMapping)
        return;
    // The main dialog stays usable while this popup is open, so its controller or mapping may have
    // been deleted since the last frame.
    if (!ValidCtrl(g_editMappingCtrlIdx) || (!g_editMappingIsNew && !ValidMapping(g_editMappingCtrlIdx, g_editMappingIdx))) {
        CloseEditMapping();
        return;
    }
    EditControllerInfo& entry = g_editControllers[(size_t)g_editMappingCtrlIdx];
    const TargetList targets = TargetsFor(entry.type);
    const std::vector<uint32>& inputs = InputCodes();
    if (g_editMappingSourceIdx < 0 || (size_t)g_editMappingSourceIdx >= inputs.size())
        g_editMappingSourceIdx = 0;
    // The controller's type can change while the popup is open, and the new list may be shorter:
    // index 16 of the keypad's 17 targets is out of range for the joystick's five and becomes 0.
    if (g_editMappingTargetIdx < 0 || g_editMappingTargetIdx >= targets.count)
        g_editMappingTargetIdx = 0;
    if (g_editMappingModeIdx < 0 || g_editMappingModeIdx > 6)
        g_editMappingModeIdx = 0;

    // A game controller button or stick movement chooses the source.
    uint32 captured = 0;
    // Polled before the combos are drawn, so the new source shows in this same frame. The chosen
    // target matters too, as it decides between the axis and the plain code.
    if (PollCapturedCode(entry.type, targets.codes[g_editMappingTargetIdx], captured))
        g_editMappingSourceIdx = InputCodeIndex(captured);

    CenterNextWindowOnAppearing(g_editMappingAppearing);
    ImGui::SetNextWindowSize(ImVec2(420, 300), ImGuiCond_Always);
    bool open = true;
    if (!ImGui::Begin("Edit Mapping", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        if (!open)
            CloseEditMapping();
        return;
    }
    if (!open || EscapeOnWindow()) {
        CloseEditMapping();
        ImGui::End();
        return;
    }
    // One string serves for all names in this popup. Without a manager the source names stay
    // empty.
    KQStringW name;
    ImGui::TextUnformatted("Source Input:");
    if (manager)
        manager->GetNameForInputCode(inputs[(size_t)g_editMappingSourceIdx], name);
    if (ImGui::BeginCombo("##source", U8(name).c_str())) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (manager)
                manager->GetNameForInputCode(inputs[i], name);
            // Names may repeat or be empty, so the index supplies the unique ID that ImGui needs.
            ImGui::PushID((int)i);
            if (ImGui::Selectable(U8(name).c_str(), (int)i == g_editMappingSourceIdx))
                g_editMappingSourceIdx = (int)i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Target:");
    QVInputManager::GetNameForTargetCode(targets.codes[g_editMappingTargetIdx], (QVInputControllerType)entry.type, name);
    if (ImGui::BeginCombo("##target", U8(name).c_str())) {
        for (int i = 0; i < targets.count; ++i) {
            QVInputManager::GetNameForTargetCode(targets.codes[i], (QVInputControllerType)entry.type, name);
            ImGui::PushID(i);
            if (ImGui::Selectable(U8(name).c_str(), i == g_editMappingTargetIdx))
                g_editMappingTargetIdx = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Mode:");
    if (ImGui::BeginCombo("##mode", kTargetModeNames[g_editMappingModeIdx])) {
        for (int i = 0; i < 7; ++i) {
            if (ImGui::Selectable(kTargetModeNames[i], i == g_editMappingModeIdx))
                g_editMappingModeIdx = i;
            QVUIInputRecordItem((std::string("mode|") + kTargetModeNames[i]).c_str());
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem("##mode");
    // Worked out after the mode combo, so the sliders follow a new choice at once and OK below
    // uses the same answer.
    const bool sliders = ModeHasSpeed((uint32)g_editMappingModeIdx);
    if (sliders) {
        ImGui::TextUnformatted("Speed:");
        ImGui::SliderInt("##speed", &g_editMappingSpeed, 0, 10, "%d");
        ImGui::TextUnformatted("Acceleration:");
        ImGui::SliderInt("##accel", &g_editMappingAccel, 0, 10, "%d");
    }
    ImGui::Separator();
    if (Button("OK", 80, "EditMapping|OK")) {
        // The target code fills the low bits, with the mode above it and, for modes that use them,
        // speed and acceleration in fields of their own. OpenEditMapping takes the same fields
        // apart.
        uint32 target = ((uint32)g_editMappingModeIdx << kQVInputTrigger_ModeShift) | targets.codes[g_editMappingTargetIdx];
        if (sliders)
            target |= (uint32)g_editMappingSpeed << kQVInputTrigger_SpeedShift |
                      (uint32)g_editMappingAccel << kQVInputTrigger_AccelShift;
        const EditMappingInfo m{inputs[(size_t)g_editMappingSourceIdx], target};
        if (g_editMappingIsNew)
            entry.mappings.push_back(m);
        else
            entry.mappings[(size_t)g_editMappingIdx] = m;
        CloseEditMapping();
    }
    ImGui::SameLine();
    if (Button("Cancel", 80, "EditMapping|Cancel"))
        CloseEditMapping();
    ImGui::End();
}

// The first capturable key pressed this frame, as a host input code.
uint32 RebindKeyPressed() {
    // Escape (0x1B) is left out because the caller handles it together with Shift; 0x14 and 0x13
    // are never returned from here.
    for (const QVUICaptureKey& key : kCaptureKeyMap) {
        if (key.mVirtKey == 0x1B || key.mVirtKey == 0x14 || key.mVirtKey == 0x13)
            continue;
        // Key repeat is off, since Rebind moves on after each capture and a held key would
        // otherwise fill several mappings.
        if (ImGui::IsKeyPressed(key.mScancode, false))
            return key.mVirtKey;
    }
    return 0;
}

// Takes at most one input per frame, writes it into the working copy and moves to the next
// mapping. Stopping keeps what was already bound, though it reaches the map only through the main
// dialog's OK.
void RenderRebindPopup(QVInputManager* manager) {
    if (!g_showRebind)
        return;
    if (!ValidMapping(g_rebindCtrlIdx, g_rebindMappingIdx)) {
        CloseRebind();
        return;
    }
    EditControllerInfo& entry = g_editControllers[(size_t)g_rebindCtrlIdx];
    EditMappingInfo& mapping = entry.mappings[(size_t)g_rebindMappingIdx];
    const ImGuiIO& io = ImGui::GetIO();
    uint32 code = 0;
    bool captured = false;
    // The order of these tests matters. Escape comes first, so that with Shift it cancels and
    // alone it is bound as a key. The Shift branches act on release, which leaves the press free
    // for that combination. The controller is polled only when no key matched.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        if (ImGui::IsKeyDown(SDL_SCANCODE_LSHIFT) || ImGui::IsKeyDown(SDL_SCANCODE_RSHIFT) || io.KeyShift) {
            CloseRebind();
            return;
        }
        code = 0x1B;
        captured = true;
    } else if (ImGui::IsKeyReleased(SDL_SCANCODE_LSHIFT)) {
        code = 0xA0;
        captured = true;
    } else if (ImGui::IsKeyReleased(SDL_SCANCODE_RSHIFT)) {
        code = 0xA1;
        captured = true;
    } else if ((code = RebindKeyPressed()) != 0) {
        captured = true;
    } else {
        captured = PollCapturedCode(entry.type, mapping.targetCode, code);
    }

    // Position and name are taken before the index moves on, so this frame still shows the mapping
    // that was just bound.
    const uint32 position = (uint32)g_rebindMappingIdx;
    KQStringW target;
    QVInputManager::GetNameForTargetCode(mapping.targetCode & 0xFFFF, (QVInputControllerType)entry.type, target);
    if (captured) {
        // Only the ID bits are kept. The flag bits belong to the controller entry and are added
        // again for each mapping on storing.
        mapping.inputCode = code & kQVInputCode_IdMask;
        // With five mappings, binding index 4 moves the index to 5, which is past the end and
        // finishes the run.
        if (++g_rebindMappingIdx >= (sint32)entry.mappings.size())
            CloseRebind();
    }

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(350, 0), ImGuiCond_Always);
    // A null open pointer means no close button; the ways out are Stop, Shift+Escape and reaching
    // the last mapping.
    if (ImGui::Begin("Rebind Input", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Press a key or button for:");
        ImGui::TextColored(ImVec4(1, 1, 0, 1), "%s", U8(target).c_str());
        ImGui::TextUnformatted("(Shift+Escape to cancel)");
        ImGui::Separator();
        // On a frame that captured something the buttons are disabled, so a single input cannot
        // bind a mapping and also press Next, which would skip one.
        ImGui::BeginDisabled(captured);
        if (Button("Next", 80, "Rebind|Next") && g_showRebind) {
            if (++g_rebindMappingIdx >= (sint32)entry.mappings.size())
                CloseRebind();
        }
        ImGui::SameLine();
        if (Button("Stop", 80, "Rebind|Stop"))
            CloseRebind();
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::Text("%d / %d", (int)position + 1, (int)entry.mappings.size());
    }
    ImGui::End();
    (void)manager;
}

void DrawGamepadCombo(QVInputManager* manager) {
    ImGui::TextUnformatted("Gamepad:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(250);
    // Units 0-6 are offered; a map bound to a higher unit keeps it as one more entry.
    if (g_editMapGamepadUnit < 0 || g_editMapGamepadUnit > (sint32)QVInputManager::kInputUnitCount)
        g_editMapGamepadUnit = 0;
    // Value 3 asks the manager for the name of unit 2. Without a manager or a name, only the
    // number is shown; a long name is cut to fit the buffer.
    auto label = [manager](sint32 value) {
        if (value == 0)
            return std::string("Any");
        const wchar_t* unitName = manager ? manager->GetInputUnitName(value - 1) : nullptr;
        char text[160];
        if (unitName)
            snprintf(text, sizeof text, "Game controller %d [%s]", (int)value,
                     KQTextWToU8(unitName, -1).c_str());
        else
            snprintf(text, sizeof text, "Game controller %d", (int)value);
        return std::string(text);
    };
    if (ImGui::BeginCombo("##gamepad", label(g_editMapGamepadUnit).c_str())) {
        // With value 12 selected the loop runs to 12 but skips 8 to 11, which leaves Any,
        // controllers 1 to 7 and 12.
        const sint32 last = std::max<sint32>(7, g_editMapGamepadUnit);
        for (sint32 value = 0; value <= last; ++value) {
            if (value > 7 && value != g_editMapGamepadUnit)
                continue;
            const std::string text = label(value);
            if (ImGui::Selectable(text.c_str(), value == g_editMapGamepadUnit))
                g_editMapGamepadUnit = value;
            QVUIInputRecordItem(("gamepad|" + text).c_str());
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem("##gamepad");
}

// Draws from the working copy and changes only the selection and the popup state. The popups alter
// the lists later in the frame, so the references and indexes in these loops hold.
void DrawTree(QVInputManager* manager, float height) {
    ImGui::BeginChild("##tree", ImVec2(0, height), true);
    for (size_t i = 0; i < g_editControllers.size(); ++i) {
        EditControllerInfo& e = g_editControllers[i];
        const std::string label = QVUIInputMapEditorControllerLabel(e);
        // OpenOnArrow leaves a single click on the label free for selecting; only the arrow folds
        // the node.
        ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_OpenOnArrow;
        if (g_editMapSelectedCtrl == (sint32)i && g_editMapSelectedMapping < 0)
            flags |= ImGuiTreeNodeFlags_Selected;
        ImGui::PushID((int)i);
        const bool open = ImGui::TreeNodeEx("##ctrl", flags, "%s", label.c_str());
        QVUIInputRecordItem(("ctrl|" + label).c_str());
        // A click that folded or unfolded the node does not move the selection.
        if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) {
            g_editMapSelectedCtrl = (sint32)i;
            g_editMapSelectedMapping = -1;
            // The second click of a double click also counts as a click on the item, so the row is
            // selected before the editor opens.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                OpenEditController(false, (sint32)i);
        }
        if (open) {
            for (size_t j = 0; j < e.mappings.size(); ++j) {
                const std::string text = manager ? QVUIInputMapEditorMappingLabel(*manager, e.type, e.mappings[j]) : "";
                // Mapping rows push nothing onto ImGui's tree stack, so the one TreePop below
                // pairs with the controller node alone.
                ImGuiTreeNodeFlags leaf = ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
                if (g_editMapSelectedCtrl == (sint32)i && g_editMapSelectedMapping == (sint32)j)
                    leaf |= ImGuiTreeNodeFlags_Selected;
                ImGui::PushID((int)j);
                ImGui::TreeNodeEx("##map", leaf, "%s", text.c_str());
                QVUIInputRecordItem(("map|" + label + "|" + text).c_str());
                if (ImGui::IsItemClicked()) {
                    g_editMapSelectedCtrl = (sint32)i;
                    g_editMapSelectedMapping = (sint32)j;
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                        OpenEditMapping((sint32)i, (sint32)j);
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void DrawEditorButtons() {
    if (Button("Add Controller"))
        OpenEditController(true, -1);
    ImGui::SameLine();
    // Button has to stay first in the condition: with the check in front, short-circuiting would
    // leave the button undrawn while nothing is selected. The same goes for Delete.
    if (Button("Add Mapping") && ValidCtrl(g_editMapSelectedCtrl))
        OpenEditMapping(g_editMapSelectedCtrl, -1);
    ImGui::SameLine();
    if (Button("Delete", 0, "Editor|Delete") && ValidCtrl(g_editMapSelectedCtrl)) {
        EditControllerInfo& e = g_editControllers[(size_t)g_editMapSelectedCtrl];
        // No selected mapping means the controller row is selected, and it goes together with all
        // its mappings.
        if (g_editMapSelectedMapping < 0) {
            g_editControllers.erase(g_editControllers.begin() + g_editMapSelectedCtrl);
            g_editMapSelectedCtrl = -1;
        } else if ((size_t)g_editMapSelectedMapping < e.mappings.size()) {
            e.mappings.erase(e.mappings.begin() + g_editMapSelectedMapping);
        }
        // After a mapping is deleted its controller stays selected, so Rebind and Add Mapping
        // still have a controller to work on.
        g_editMapSelectedMapping = -1;
    }
    ImGui::SameLine();
    if (Button("Rebind"))
        StartRebind();
}

}  // namespace uiinputmapeditor

// Not owned; null returns to the SDL manager. Change it while no capture is running, because a new
// object is not told of a mode that is already on.
void QVUIInputMapEditorSetJoystickCapture(IQVUIJoystickCapture* capture) { uiinputmapeditor::g_pCapture = capture; }

// Fills the working copy, one entry for each distinct type, unit and flag set found among the
// mappings. Joystick unit 0 with some mappings under F1 and others without flags becomes two
// entries. A controller that no mapping refers to gets no entry. A null map empties the list and
// leaves the gamepad choice as it was.
void LoadEditState(QVInputMap* map) {
    using namespace uiinputmapeditor;
    g_editControllers.clear();
    g_editMapSelectedCtrl = -1;
    g_editMapSelectedMapping = -1;
    if (!map)
        return;
    for (uint32 i = 0; i < map->GetMappingCount(); ++i) {
        const QVInputMap::Mapping& m = map->GetMapping(i);
        // A mapping whose controller index is out of range is skipped, as there is no controller
        // to look up.
        if (m.mControllerIndex >= map->GetControllerCount())
            continue;
        const QVInputMap::Controller& c = map->GetController(m.mControllerIndex);
        const uint32 flags = m.mInputCode & kQVInputCode_FlagMask;
        auto it = std::find_if(g_editControllers.begin(), g_editControllers.end(), [&](const EditControllerInfo& e) {
            return e.type == c.mType && e.unit == c.mUnit && e.flags == flags;
        });
        if (it == g_editControllers.end())
            it = g_editControllers.insert(g_editControllers.end(), EditControllerInfo{c.mType, c.mUnit, flags, {}});
        // Flags move to the entry and the rest of the code stays with the mapping. Order within an
        // entry is kept, but mappings of different entries that were interleaved in the map end up
        // grouped.
        it->mappings.push_back({m.mInputCode & kQVInputCode_IdMask, m.mTargetCode});
    }
    g_editMapGamepadUnit = map->GetSpecificInputUnit() + 1;
}

// A reference to the live working copy: it changes as the user edits, and elements can move when
// controllers are added or deleted.
const std::vector<EditControllerInfo>& QVUIInputMapEditorGetControllers() { return uiinputmapeditor::g_editControllers; }
sint32 QVUIInputMapEditorGetGamepadUnit() { return uiinputmapeditor::g_editMapGamepadUnit; }

// Replaces the whole content of the map. Entries that differ only in flags share one controller
// again, since the map keeps flags in each mapping's input code.
void QVUIInputMapEditorStore(QVInputMap& map) {
    using namespace uiinputmapeditor;
    map.Clear();
    std::vector<std::pair<uint64, uint32>> added;  // (type << 32 | unit, controller index)
    for (const EditControllerInfo& e : g_editControllers) {
        // Widening before the shift keeps the type, which a 32-bit value could not hold there.
        // Type 2, unit 3 becomes 0x200000003.
        const uint64 key = (uint64)e.type << 32 | e.unit;
        auto it = std::find_if(added.begin(), added.end(), [key](const auto& a) { return a.first == key; });
        uint32 index;
        if (it != added.end()) {
            index = it->second;
        } else {
            // Added even when the entry has no mappings.
            index = map.AddController(e.type, e.unit);
            added.push_back({key, index});
        }
        // The plus acts as an OR here, because the stored codes carry no flag bits of their own.
        for (const EditMappingInfo& m : e.mappings)
            map.AddMapping(m.inputCode + e.flags, index, m.targetCode);
    }
    map.SetSpecificInputUnit(g_editMapGamepadUnit - 1);
}

// Shows the window without loading anything: it edits whatever the working copy holds, so
// LoadEditState has to run first to bring in a map.
void QVUIInputMapEditorOpen() {
    uiinputmapeditor::g_showEditInputMap = true;
    uiinputmapeditor::g_editInputMapAppearing = true;
}

bool QVUIInputMapEditorIsOpen() { return uiinputmapeditor::g_showEditInputMap; }

// Takes the sub-windows down too and leaves the working copy in place. The capture update comes
// last, after both capture flags are cleared, so the joystick is released at once and not on a
// later frame.
void QVUIInputMapEditorClose() {
    using namespace uiinputmapeditor;
    g_showEditInputMap = false;
    g_showEditController = false;
    CloseEditMapping();
    CloseRebind();
    UpdateCaptureMode();
}

// Meant to be called each frame, also while closed. A null manager leaves source names blank, and
// a null map makes OK close without storing.
void RenderEditInputMapDialog(QVInputManager* manager, QVInputMap* map) {
    using namespace uiinputmapeditor;
    if (!g_showEditInputMap) {
        UpdateCaptureMode();
        return;
    }
    CenterNextWindowOnAppearing(g_editInputMapAppearing);
    // Applies only when the window appears, so the user can resize it afterwards.
    ImGui::SetNextWindowSize(ImVec2(600, 500), ImGuiCond_Appearing);
    bool open = true;
    const bool visible =
        ImGui::Begin("Edit Input Map", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    // The Escape test needs a drawn window, hence the check of visible; the close button is
    // honored either way.
    if (!open || (visible && EscapeOnWindow())) {
        ImGui::End();
        QVUIInputMapEditorClose();
        return;
    }
    bool close = false;
    if (visible) {
        DrawGamepadCombo(manager);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Leaves room under the tree for the two button rows, one more spacing around the
        // separator and 4 pixels to spare.
        const float height = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing() -
                             style.ItemSpacing.y - 4;
        DrawTree(manager, height);
        DrawEditorButtons();
        ImGui::Separator();
        // Places OK and Cancel at the right edge: two widths of 80 plus the gap between them.
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 160 - style.ItemSpacing.x);
        if (Button("OK", 80, "Editor|OK")) {
            if (map)
                QVUIInputMapEditorStore(*map);
            close = true;
        }
        ImGui::SameLine();
        if (Button("Cancel", 80, "Editor|Cancel"))
            close = true;
    }
    ImGui::End();
    // Acted on only after End, so Begin and End stay paired; the sub-windows are then not drawn in
    // this frame.
    if (close) {
        QVUIInputMapEditorClose();
        return;
    }
    // Drawn after End, so these are windows of their own and not children of the dialog. The
    // capture update follows them, so that it sees what they opened or closed in this frame.
    RenderEditControllerWindow();
    RenderEditMappingPopup(manager);
    RenderRebindPopup(manager);
    UpdateCaptureMode();
}

// Text for a controller row. Ports are shown counting from 1; types without a port show just their
// name, and an unlisted type reads "Unknown".
std::string QVUIInputMapEditorControllerLabel(const EditControllerInfo& e) {
    char text[96];
    const int port = (int)e.unit + 1;
    switch (e.type) {
        case 1:
            // Units 0 to 3 are the ordinary ports and higher ones count MultiJoy sockets from 1,
            // so unit 4 becomes "MultiJoy #1", in step with the port combo.
            if (e.unit < 4)
                snprintf(text, sizeof text, "Joystick (port %d)", port);
            else
                snprintf(text, sizeof text, "Joystick (MultiJoy #%d)", (int)e.unit - 3);
            break;
        // The low bit picks the paddle and the rest the port: unit 3 is paddle B on port 2.
        case 2: snprintf(text, sizeof text, "Paddle %c (port %d)", 'A' + (int)(e.unit & 1), (int)(e.unit >> 1) + 1); break;
        case 3: snprintf(text, sizeof text, "ST Mouse (port %d)", port); break;
        case 5: snprintf(text, sizeof text, "5200 Controller (port %d)", port); break;
        case 7: snprintf(text, sizeof text, "Light Gun (XG-1) (port %d)", port); break;
        case 10: snprintf(text, sizeof text, "Amiga Mouse (port %d)", port); break;
        case 11: snprintf(text, sizeof text, "Numerical Keypad (port %d)", port); break;
        case 12: snprintf(text, sizeof text, "Trak-Ball (port %d)", port); break;
        case 13: snprintf(text, sizeof text, "5200 Trak-Ball (port %d)", port); break;
        case 14: snprintf(text, sizeof text, "Driving Controller (port %d)", port); break;
        case 15: snprintf(text, sizeof text, "Keyboard Controller (port %d)", port); break;
        case 16: snprintf(text, sizeof text, "Light Pen (CX-70/CX-75) (port %d)", port); break;
        case 17: snprintf(text, sizeof text, "PowerPad (port %d)", port); break;
        case 18: snprintf(text, sizeof text, "Light Pen (Stack) (port %d)", port); break;
        case 4: snprintf(text, sizeof text, "Console"); break;
        case 6: snprintf(text, sizeof text, "Input State"); break;
        case 8: snprintf(text, sizeof text, "Tablet (Atari Touch Tablet)"); break;
        case 9: snprintf(text, sizeof text, "Tablet (KoalaPad)"); break;
        default: snprintf(text, sizeof text, "Unknown"); break;
    }
    std::string label = text;
    // A flag that is not checked adds nothing, so "Don't care" can be told from "off".
    if (e.flags & kQVInputCode_FlagCheck1)
        label += (e.flags & kQVInputCode_FlagValue1) ? " (F1 on)" : " (F1 off)";
    if (e.flags & kQVInputCode_FlagCheck2)
        label += (e.flags & kQVInputCode_FlagValue2) ? " (F2 on)" : " (F2 off)";
    return label;
}

// Builds "target -> source", followed in parentheses by the mode unless it is 0. Auto-fire with
// speed 5 and acceleration 2 ends in " (Auto-fire 5 >>2)".
std::string QVUIInputMapEditorMappingLabel(const QVInputManager& manager, uint32 type, const EditMappingInfo& m) {
    using namespace uiinputmapeditor;
    KQStringW name;
    QVInputManager::GetNameForTargetCode(m.targetCode & 0xFFFF, (QVInputControllerType)type, name);
    std::string label = U8(name) + " -> ";
    manager.GetNameForInputCode(m.inputCode, name);
    label += U8(name);
    const uint32 mode = QVInputTriggerModeOf(m.targetCode);
    if (mode) {
        label += " (";
        // A mode past the table still gets its parentheses, but with the name "Default", so the
        // name array is not overrun.
        label += mode > 6 ? "Default" : kTargetModeNames[mode];
        if (ModeHasSpeed(mode)) {
            char extra[32];
            const uint32 speed = (m.targetCode >> kQVInputTrigger_SpeedShift) & 15;
            const uint32 accel = (m.targetCode >> kQVInputTrigger_AccelShift) & 15;
            snprintf(extra, sizeof extra, " %u", speed);
            label += extra;
            // An acceleration of 0 is left out, while a speed of 0 is still printed.
            if (accel) {
                snprintf(extra, sizeof extra, " >>%u", accel);
                label += extra;
            }
        }
        label += ")";
    }
    return label;
}
