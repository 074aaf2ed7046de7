/*
 * Builds an input map by joining two tables that share role numbers: a source lists the host codes
 * that can play a role, and a target list gives the emulated functions the role drives.
 * QVUIBuildTemplateInputMap walks the targets in order and maps the source entries of the same
 * role, apart from those its motion and axis rules drop. The window keeps its choices in namespace
 * variables, which QVUIOpenCreateInputMap resets and QVUIRenderCreateInputMap edits while the
 * window is shown. OK builds the map from them, adds it to the manager, activates it and releases
 * the builder's reference.
 */
#include <frontend/ui/input/uiinputtemplates.h>

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/ui/input/uiinputprobe.h>

#include <base/text.h>

#include <imgui.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace uiinputtemplates {

// A role may appear more than once in a list, and each entry then gives its own mapping: the
// numpad source lists 0x67 under both left and up, so that one key moves diagonally.
struct RoleCode {
    uint8 role;
    uint32 code;
};

// Roles: 0-3 left, right, up, down; 4-5 stick X/Y; 6-7 pad X/Y; 8-9 motion X/Y; 10-11 beam X/Y;
// 12-15 buttons 1-4; 16-17 triggers; 18 wheel or third axis; 20-29 digits; 30-41 other keys.
constexpr RoleCode kCommonKeys[] = {
    {20, 0x30}, {21, 0x31}, {22, 0x32}, {23, 0x33}, {24, 0x34}, {25, 0x35}, {26, 0x36}, {27, 0x37},
    {28, 0x38}, {29, 0x39}, {30, 0xBB}, {31, 0xBD}, {32, 0x71}, {33, 0x72}, {34, 0x73}, {35, 0xBE},
    {36, 0x0D}, {37, 0xBD}, {38, 0x59}, {39, 0x4E}, {40, 0x2E}, {41, 0x1B},
};

// Appends the first keys entries of kCommonKeys, so the order of that table matters. A count of 22
// takes it whole, while 15 stops after role 34 and leaves roles 35-41 without an input for the
// mouse and the gamepad. The count must not exceed the table's length.
std::vector<RoleCode> WithKeys(std::initializer_list<RoleCode> head, size_t keys) {
    std::vector<RoleCode> v(head);
    v.insert(v.end(), std::begin(kCommonKeys), std::begin(kCommonKeys) + keys);
    return v;
}

// One host input source. label is what the combo shows, nameText goes into the name of the built
// map, and sourceClass is matched against TargetEntry::sourceClass.
struct SourceInfo {
    const char* label;
    const char* nameText;
    int sourceClass;  // 1 keyboard, 2 mouse, 3 game controller
    std::vector<RoleCode> entries;
};

// The table is built on the first call and then kept, so the returned reference stays valid. row
// is used unchecked and must be below kQVInputTemplateSourceCount.
const SourceInfo& Source(int row) {
    static const SourceInfo kInputSourceInfo[kQVInputTemplateSourceCount] = {
        {"Keyboard (arrows + left ctrl/shift)", "Keyboard (arrows)", 1,
         WithKeys({{0, 0x25}, {1, 0x27}, {2, 0x26}, {3, 0x28}, {12, 0xA2}, {13, 0xA0}}, 22)},
        {"Keyboard (numpad)", "Keyboard (numpad)", 1,
         WithKeys({{0, 0x67}, {0, 0x64}, {0, 0x61}, {1, 0x69}, {1, 0x66}, {1, 0x63}, {2, 0x67}, {2, 0x68}, {2, 0x69},
                   {3, 0x61}, {3, 0x62}, {3, 0x63}, {12, 0x60}},
                  22)},
        {"Mouse", "Mouse", 2,
         WithKeys({{8, 0x1000}, {9, 0x1001}, {6, 0x1002}, {7, 0x1003}, {10, 0x1004}, {11, 0x1005}, {4, 0x1006},
                   {5, 0x1007}, {0, 0x1100}, {1, 0x1101}, {2, 0x1102}, {3, 0x1103}, {12, 0x1800}, {13, 0x1802},
                   {14, 0x1801}, {18, 0x1106}},
                  15)},
        {"Gamepad", "Gamepad", 3,
         WithKeys({{0, 0x210C}, {1, 0x210D}, {2, 0x210E}, {3, 0x210F}, {4, 0x2000}, {5, 0x2001}, {12, 0x2800},
                   {13, 0x2801}, {14, 0x2802}, {15, 0x2803}, {16, 0x2105}, {17, 0x210B}, {18, 0x2004}},
                  15)},
    };
    return kInputSourceInfo[row];
}

// A function of the emulated controller and the role that drives it. A nonzero sourceClass limits
// the entry to one kind of source: on the PowerPad, role 14 gives 0x001 and 0x004 from the mouse
// but 0x002 from a game controller.
struct TargetEntry {
    uint8 role;
    uint32 code;
    int sourceClass = 0;  // 0: any source
};

using Targets = std::vector<TargetEntry>;

// The order of entries in these lists is a priority. The first stick, pad, motion or beam entry
// mapped to an axis claims it, and later entries for that axis are dropped unless they are a game
// controller's directions, so moving an entry changes which input wins.
const Targets kJoystickTargetMappings = {{0, 0x102}, {1, 0x103}, {2, 0x100}, {3, 0x101}, {12, 0x000}};
const Targets kPaddleTargetMappings = {{8, 0x800}, {4, 0x800}, {0, 0x102}, {1, 0x103}, {12, 0x000}};
const Targets kSTMouseTargetMappings = {{8, 0x800}, {9, 0x801}, {4, 0x800}, {5, 0x801}, {0, 0x102},
                                        {1, 0x103}, {2, 0x100}, {3, 0x101}, {12, 0x000}, {13, 0x001}};
// Beam comes first here, so from the mouse 0x1004 and 0x1005 take the two axes and the pad,
// motion, stick and direction entries are dropped.
const Targets kLightPenTargetMappings = {{10, 0x800}, {11, 0x801}, {6, 0x800}, {7, 0x801}, {8, 0x800},
                                         {9, 0x801},  {4, 0x800},  {5, 0x801}, {0, 0x102}, {1, 0x103},
                                         {2, 0x100},  {3, 0x101},  {12, 0x000}};
const Targets kTabletTargetMappings = {{8, 0x800},  {9, 0x801},  {10, 0x800}, {11, 0x801},    {6, 0x800},  {7, 0x801},
                                       {4, 0x800},  {5, 0x801},  {0, 0x102},  {1, 0x103},     {2, 0x100},  {3, 0x101},
                                       {12, 0x000}, {13, 0x20001}, {14, 0x002}, {15, 0x003}};
const Targets kKoalaPadTargetMappings = {{8, 0x800},  {9, 0x801},  {10, 0x800}, {11, 0x801},    {6, 0x800},  {7, 0x801},
                                         {4, 0x800},  {5, 0x801},  {0, 0x102},  {1, 0x103},     {2, 0x100},  {3, 0x101},
                                         {12, 0x000}, {13, 0x20003}, {14, 0x001}, {15, 0x002}};
const Targets kKeypadTargetMappings = {{21, 0x00}, {22, 0x01}, {23, 0x02}, {24, 0x03}, {25, 0x04}, {26, 0x05},
                                       {27, 0x06}, {28, 0x07}, {29, 0x08}, {20, 0x09}, {35, 0x0A}, {36, 0x0B},
                                       {37, 0x0C}, {38, 0x0D}, {39, 0x0E}, {40, 0x0F}, {41, 0x10}};
const Targets kTrackballCX80TargetMappings = {{8, 0x800}, {9, 0x801}, {4, 0x800}, {5, 0x801}, {0, 0x102},
                                              {1, 0x103}, {2, 0x100}, {3, 0x101}, {12, 0x000}};
const Targets kDrivingTargetMappings = {{8, 0x800}, {0, 0x102}, {1, 0x103}, {12, 0x000}};
const Targets kKeyboardCtrlTargetMappings = {{21, 0x00}, {22, 0x01}, {23, 0x02}, {24, 0x03}, {25, 0x04}, {26, 0x05},
                                             {27, 0x06}, {28, 0x07}, {29, 0x08}, {31, 0x09}, {20, 0x0A}, {30, 0x0B}};
// Role 18 from the mouse has a code with bits inside 0xF0000, so the builder leaves it as it is in
// relative mode, whereas 0x104 from a game controller gets the relative flags added.
const Targets kPowerPadTargetMappings = {
    {6, 0x800},        {7, 0x801},     {4, 0x800},     {5, 0x801},     {0, 0x102},     {1, 0x103},
    {2, 0x100},        {3, 0x101},     {12, 0x000},    {13, 0x001},    {14, 0x001, 2}, {14, 0x004, 2},
    {18, 0x140802, 2}, {14, 0x002, 3}, {15, 0x003, 3}, {16, 0x004, 3}, {17, 0x000, 3}, {18, 0x104, 3}};
const Targets k5200ControllerTargetMappings = {
    {8, 0x800},  {9, 0x801},  {4, 0x800},  {5, 0x801},  {0, 0x102},  {1, 0x103},  {2, 0x100},
    {3, 0x101},  {12, 0x000}, {13, 0x001}, {20, 0x400}, {21, 0x401}, {22, 0x402}, {23, 0x403},
    {24, 0x404}, {25, 0x405}, {26, 0x406}, {27, 0x407}, {28, 0x408}, {29, 0x409}, {31, 0x40A},
    {30, 0x40B}, {32, 0x40C}, {33, 0x40D}, {34, 0x40E}};

// kAnalogByChoice lets the user pick absolute or relative, kAnalogRelativeOnly is relative
// whatever mode is passed in, and kAnalogNone gets no relative flags.
enum AnalogKind { kAnalogNone = 0, kAnalogByChoice = 1, kAnalogRelativeOnly = 0x100 };

// Packs the relative mode with its speed and acceleration into bits that are ORed onto a target
// code.
constexpr uint32 Relative(uint32 speed, uint32 accel) {
    return (uint32)kQVInputTriggerMode_Relative << kQVInputTrigger_ModeShift | speed << kQVInputTrigger_SpeedShift |
           accel << kQVInputTrigger_AccelShift;
}

// A null nameText means that label also serves in the map's name. In relative mode
// relativeAnalogFlags goes onto motion, stick and wheel inputs and relativeDigitalFlags onto the
// four directions.
struct TemplateInfo {
    uint32 type;
    const char* label;
    const char* nameText;
    uint32 paddleHalf;
    int analogKind;
    uint32 relativeAnalogFlags;
    uint32 relativeDigitalFlags;
    const Targets* targets;
    bool lightPenExtra;
};

// The row number is the template number used by the combo and by QVUIBuildTemplateInputMap. The
// 5200 controller must stay at row 15, where kQVInputTemplate5200Controller points, and the
// joystick at row 0, the default when mode5200 is false.
const TemplateInfo kControllerTypeTemplateInfo[kQVInputTemplateCount] = {
    {1, "Joystick (CX40)", "Joystick", 0, kAnalogNone, 0, 0, &kJoystickTargetMappings, false},
    {2, "Paddle A (CX30)", "Paddle A", 0, kAnalogByChoice, Relative(4, 6), Relative(6, 10), &kPaddleTargetMappings, false},
    {2, "Paddle B (CX30)", "Paddle B", 1, kAnalogByChoice, Relative(4, 6), Relative(6, 10), &kPaddleTargetMappings, false},
    {3, "ST Mouse", nullptr, 0, kAnalogRelativeOnly, Relative(5, 7), Relative(4, 10), &kSTMouseTargetMappings, false},
    {10, "Amiga Mouse", nullptr, 0, kAnalogRelativeOnly, Relative(5, 7), Relative(4, 10), &kSTMouseTargetMappings, false},
    {16, "Light Pen (CX70/CX75)", nullptr, 0, kAnalogByChoice, Relative(5, 7), Relative(4, 10), &kLightPenTargetMappings,
     true},
    {18, "Light Pen (Stack)", nullptr, 0, kAnalogByChoice, Relative(5, 7), Relative(4, 10), &kLightPenTargetMappings, true},
    {7, "Light Gun (XG-1)", nullptr, 0, kAnalogByChoice, Relative(5, 7), Relative(4, 10), &kLightPenTargetMappings, true},
    {8, "Tablet (Atari touch tablet)", nullptr, 0, kAnalogByChoice, Relative(4, 7), Relative(3, 10),
     &kTabletTargetMappings, false},
    {9, "Tablet (KoalaPad)", nullptr, 0, kAnalogByChoice, Relative(4, 7), Relative(3, 10), &kKoalaPadTargetMappings,
     false},
    {11, "Numerical Keypad (CX85)", nullptr, 0, kAnalogNone, 0, 0, &kKeypadTargetMappings, false},
    {12, "Trak-Ball (CX80)", nullptr, 0, kAnalogRelativeOnly, Relative(4, 6), Relative(10, 10),
     &kTrackballCX80TargetMappings, false},
    {14, "Driving Controller (CX20)", "Driving Controller", 0, kAnalogRelativeOnly, Relative(4, 6), Relative(5, 0),
     &kDrivingTargetMappings, false},
    {15, "Keyboard Controller (CX21/23/50)", "Keyboard Controller", 0, kAnalogNone, 0, 0, &kKeyboardCtrlTargetMappings,
     false},
    {17, "Chalk Board PowerPad", "PowerPad", 0, kAnalogByChoice, Relative(4, 6), Relative(5, 0),
     &kPowerPadTargetMappings, false},
    {5, "5200 Controller (CX52)", nullptr, 0, kAnalogByChoice, Relative(4, 6), Relative(3, 8),
     &k5200ControllerTargetMappings, false},
    {13, "5200 Trak-Ball (CX53)", nullptr, 0, kAnalogRelativeOnly, Relative(5, 6), Relative(3, 8),
     &k5200ControllerTargetMappings, false},
};

bool IsDirectionRole(uint32 role) { return role <= 3; }
// Pad (6-7) and beam (10-11) roles are left out, so their mappings get no relative flags even in a
// relative map.
bool IsRelativeAnalogRole(uint32 role) { return role == 4 || role == 5 || role == 8 || role == 9 || role == 18; }
bool IsMotionRole(uint32 role) { return role == 8 || role == 9; }

// 0: horizontal, 1: vertical, -1: no axis.
int AxisOf(uint32 code) {
    // Left and right (0x102, 0x103) share an axis with the analog code 0x800, which lets the
    // builder see that a stick and a pair of keys compete for the same movement. Other codes, such
    // as button 0x000, return -1 and skip the claim test.
    if (code == 0x102 || code == 0x103 || code == 0x800)
        return 0;
    if (code == 0x100 || code == 0x101 || code == 0x801)
        return 1;
    return -1;
}

// ---- window state

bool g_showCreateInputMap = false;
// Set on opening and cleared by the first frame drawn, so that the window is placed once.
bool g_createAppearing = false;
int g_createCtrlType = 0;
int g_createPort = 0;
int g_createSource = 0;
int g_createAnalogMode = 0;

// A combo over a list of labels; the items are reported to the tests under "prefix|label".
void LabelCombo(const char* id, int& value, const char* const* labels, int count, const char* prefix) {
    // Keeps the index valid before labels[value] is read.
    if (value < 0 || value >= count)
        value = 0;
    if (ImGui::BeginCombo(id, labels[value], ImGuiComboFlags_HeightLargest)) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == value;
            if (ImGui::Selectable(labels[i], selected))
                value = i;
            // When the list opens, keyboard focus starts at the current choice.
            if (selected && ImGui::IsWindowAppearing())
                ImGui::SetItemDefaultFocus();
            QVUIInputRecordItem((std::string(prefix) + "|" + labels[i]).c_str());
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem(id);
}

}  // namespace uiinputtemplates

// Templates and sources are indexed unchecked. Example, Paddle A from the mouse: in absolute mode
// role 8 is skipped, role 4 maps 0x1006 to 0x800 and claims the horizontal axis, and left and
// right are dropped. In relative mode role 8 comes first and maps 0x1000 with Relative(4, 6)
// added, so role 4 is dropped too.
QVInputMap* QVUIBuildTemplateInputMap(int templateRow, int port, int source, int analogMode) {
    using namespace uiinputtemplates;
    const TemplateInfo& t = kControllerTypeTemplateInfo[templateRow];
    const SourceInfo& s = Source(source);
    const bool byChoice = t.analogKind == kAnalogByChoice;
    char name[256];
    // Gives, for example, "Gamepad -> Paddle A (absolute; port 1)". The mode is named just for
    // templates that offer the choice, and the zero-based port is shown counting from 1.
    snprintf(name, sizeof name, "%s -> %s (%sport %u)", s.nameText, t.nameText ? t.nameText : t.label,
             !byChoice ? "" : analogMode ? "relative; " : "absolute; ", (unsigned)port + 1);
    QVInputMap* map = new QVInputMap;
    // This is the reference handed to the caller, who must release it.
    map->AddRef();
    map->SetName(KQTextU8ToW(name, -1).c_str());
    // Paddles come two to a port, so their units count halves: paddle B with port = 1 is 2 * 1 + 1
    // = 3. Other types use the port number itself.
    const uint32 unit = t.type == kQVInputControllerType_Paddle ? 2 * (uint32)port + t.paddleHalf : (uint32)port;
    map->AddController(t.type, unit);

    const bool relative = t.analogKind == kAnalogRelativeOnly || (byChoice && analogMode == 1);
    // Indexed by AxisOf: horizontal, then vertical. An entry turns true once a non-direction input
    // drives that axis.
    bool claimed[2] = {false, false};
    for (const TargetEntry& target : *t.targets) {
        if (target.sourceClass && target.sourceClass != s.sourceClass)
            continue;
        for (const RoleCode& in : s.entries) {
            if (in.role != target.role)
                continue;
            // Motion inputs are left out of absolute maps. The skip comes before the claim below,
            // so the axis stays free for a pad, beam or stick entry later in the list.
            if (byChoice && !relative && IsMotionRole(in.role))
                continue;
            uint32 code = target.code;
            const int axis = AxisOf(code);
            const bool direction = IsDirectionRole(in.role);
            if (axis >= 0) {
                // Directions use a free axis without claiming it, since left and right, or several
                // numpad keys, must all map to it. Once an analog input holds the axis, further
                // analog inputs are dropped, and so are directions, except on a game controller,
                // where they are kept beside the stick.
                if (claimed[axis]) {
                    if (!(direction && s.sourceClass == 3))
                        continue;
                } else if (!direction) {
                    claimed[axis] = true;
                }
            }
            // Codes that already have bits in 0xF0000 keep their own. Buttons and digits match
            // neither branch and stay plain.
            if (relative && !(code & 0xF0000)) {
                if (IsRelativeAnalogRole(in.role))
                    code |= t.relativeAnalogFlags;
                else if (direction)
                    code |= t.relativeDigitalFlags;
            }
            map->AddMapping(in.code, 0, code);
        }
    }
    // Added once for the light pen and gun templates, whatever the source and mode; input code 0
    // stands in place of a role match.
    if (t.lightPenExtra)
        map->AddMapping(0, 0, 0x60002);
    return map;
}

// Calling this while the window is already open starts over: the choices are reset and the window
// is centred again.
void QVUIOpenCreateInputMap(bool mode5200) {
    using namespace uiinputtemplates;
    g_showCreateInputMap = true;
    g_createAppearing = true;
    g_createCtrlType = mode5200 ? kQVInputTemplate5200Controller : 0;
    g_createPort = 0;
    g_createSource = 0;
    g_createAnalogMode = 0;
}

bool QVUICreateInputMapIsOpen() { return uiinputtemplates::g_showCreateInputMap; }
void QVUICloseCreateInputMap() { uiinputtemplates::g_showCreateInputMap = false; }

void QVUIRenderCreateInputMap(QVInputManager& manager) {
    using namespace uiinputtemplates;
    if (!g_showCreateInputMap)
        return;
    if (g_createAppearing) {
        g_createAppearing = false;
        // Position and size are forced for this one frame; afterwards the user can move and resize
        // the window.
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(420, 260), ImGuiCond_Always);
    }
    // The title bar's close button clears g_showCreateInputMap through the pointer. End is
    // required even when Begin returns false.
    if (!ImGui::Begin("Create Input Map", &g_showCreateInputMap,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    // With NoPopupHierarchy an open combo list does not count as this window, so Escape there does
    // not close the window as well.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        g_showCreateInputMap = false;
        ImGui::End();
        return;
    }
    const char* templates[kQVInputTemplateCount];
    for (int i = 0; i < kQVInputTemplateCount; ++i)
        templates[i] = kControllerTypeTemplateInfo[i].label;
    ImGui::TextUnformatted("Controller type:");
    LabelCombo("##ctrltype", g_createCtrlType, templates, kQVInputTemplateCount, "template");
    static const char* const kPorts[4] = {"Port 1", "Port 2", "Port 3", "Port 4"};
    ImGui::TextUnformatted("Controller port:");
    LabelCombo("##port", g_createPort, kPorts, 4, "port");
    // While this combo is hidden g_createAnalogMode keeps its value, but the builder ignores it
    // for such templates.
    if (kControllerTypeTemplateInfo[g_createCtrlType].analogKind == kAnalogByChoice) {
        static const char* const kModes[2] = {"Absolute - Map input position directly",
                                              "Relative - Gradually move in input direction"};
        ImGui::TextUnformatted("Analog control mode:");
        LabelCombo("##analogmode", g_createAnalogMode, kModes, 2, "mode");
    }
    const char* sources[kQVInputTemplateSourceCount];
    for (int i = 0; i < kQVInputTemplateSourceCount; ++i)
        sources[i] = Source(i).label;
    ImGui::TextUnformatted("Input source:");
    LabelCombo("##source", g_createSource, sources, kQVInputTemplateSourceCount, "source");
    ImGui::Separator();
    // The click is kept and acted on after End, so the map is built and activated once the
    // window's drawing is complete.
    const bool ok = ImGui::Button("OK", ImVec2(80, 0));
    QVUIInputRecordItem("CreateInputMap|OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        g_showCreateInputMap = false;
    QVUIInputRecordItem("CreateInputMap|Cancel");
    ImGui::End();
    if (ok) {
        QVInputMap* map = QVUIBuildTemplateInputMap(g_createCtrlType, g_createPort, g_createSource, g_createAnalogMode);
        manager.AddInputMap(map);
        manager.ActivateInputMap(map, true);
        // Gives up the builder's reference, after the last use of map here.
        map->Release();
        g_showCreateInputMap = false;
    }
}
