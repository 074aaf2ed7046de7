// The input manager's built-in preset maps and default set, the maps and their selections in
// the settings, the display names of input and target codes, and the registry of host input
// units.
#include <frontend/input/inputmanager.h>

#include <base/registry.h>
#include <machine/settingsfrontend.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <vector>

namespace inputpresets {

using C = QVInputMap::Controller;
using M = QVInputMap::Mapping;

// Target codes and mode bits to be ORed together. In 0x0A640000 the 4 is the relative mode, the 6
// the speed index (scale 1.44) and the A the acceleration index 10 (scale 4.0). kRel5_0 has speed
// scale 1.0 and no acceleration.
enum : uint32 {
    kUp = 0x0100, kDown = 0x0101, kLeft = 0x0102, kRight = 0x0103,
    kRel6_10 = 0x0A640000, kRel4_6 = 0x06440000, kRel5_0 = 0x00540000,
    kAutoFire5 = 0x510000, kInverted = 0x60000,
    kAxis0 = 0x0800, kAxis1 = 0x0801, kAxis2 = 0x0802,
};

constexpr C kJoy0[] = {{kQVInputControllerType_Joystick, 0}};
constexpr C kJoy1[] = {{kQVInputControllerType_Joystick, 1}};
constexpr C kPaddle0[] = {{kQVInputControllerType_Paddle, 0}};
constexpr C kST0[] = {{kQVInputControllerType_STMouse, 0}};
constexpr C kST1[] = {{kQVInputControllerType_STMouse, 1}};
constexpr C k52000[] = {{kQVInputControllerType_5200Controller, 0}};
// The position in the list is the controller index that mappings use, so the console functions in
// maps paired with this list name controller 1.
constexpr C kJoyConsole[] = {{kQVInputControllerType_Joystick, 0}, {kQVInputControllerType_Console, 0}};
constexpr C kPaddleConsole[] = {{kQVInputControllerType_Paddle, 0}, {kQVInputControllerType_Console, 0}};
constexpr C kConsole[] = {{kQVInputControllerType_Console, 0}};
constexpr C kGun[] = {{kQVInputControllerType_LightGun, 0}};
constexpr C kPen[] = {{kQVInputControllerType_LightPen, 0}};
constexpr C kDriving[] = {{kQVInputControllerType_Driving, 0}};

constexpr M kArrowsJoy[] = {{0x25, 0, kLeft}, {0x27, 0, kRight}, {0x26, 0, kUp}, {0x28, 0, kDown}, {0xA2, 0, 0}};
// A diagonal key has two entries with the same input code, one for each direction: 0x61 holds left
// and down together.
constexpr M kNumpadJoy[] = {{0x61, 0, kLeft}, {0x61, 0, kDown}, {0x62, 0, kDown}, {0x63, 0, kDown}, {0x63, 0, kRight},
                            {0x64, 0, kLeft}, {0x66, 0, kRight}, {0x67, 0, kLeft}, {0x67, 0, kUp}, {0x68, 0, kUp},
                            {0x69, 0, kUp}, {0x69, 0, kRight}, {0x60, 0, 0}};
constexpr M kArrowsPaddle[] = {{0x25, 0, kRel6_10 | kLeft}, {0x27, 0, kRel6_10 | kRight}, {0xA2, 0, 0}};
constexpr M kMousePaddle[] = {{0x1000, 0, kAxis0}, {0x1800, 0, 0}};
constexpr M kMouseST[] = {{0x1000, 0, kAxis0}, {0x1001, 0, kAxis1}, {0x1800, 0, 0}, {0x1802, 0, 1}};
// The POV and the first axis both steer, and each of the four buttons fires the same trigger,
// button 0.
constexpr M kGamepadJoy[] = {{0x210E, 0, kUp}, {0x210F, 0, kDown}, {0x210C, 0, kLeft}, {0x210D, 0, kRight},
                             {0x2102, 0, kUp}, {0x2103, 0, kDown}, {0x2100, 0, kLeft}, {0x2101, 0, kRight},
                             {0x2800, 0, 0}, {0x2801, 0, 0}, {0x2802, 0, 0}, {0x2803, 0, 0}};
// The two keyboard maps for the 5200 differ only in the mode bits on the arrow keys. With 0 the
// arrows keep the default mode, with kRel4_6 they move the stick in relative mode; the keypad and
// fire keys are the same in both.
#define QV_PRESET_5200_KEYS(arrowMode)                                                                          \
    {0x25, 0, (arrowMode) | kLeft}, {0x27, 0, (arrowMode) | kRight}, {0x26, 0, (arrowMode) | kUp},                \
        {0x28, 0, (arrowMode) | kDown}, {0xA2, 0, 0}, {0xA0, 0, 1}, {0x30, 0, 0x400}, {0x31, 0, 0x401},          \
        {0x32, 0, 0x402}, {0x33, 0, 0x403}, {0x34, 0, 0x404}, {0x35, 0, 0x405}, {0x36, 0, 0x406},               \
        {0x37, 0, 0x407}, {0x38, 0, 0x408}, {0x39, 0, 0x409}, {0xBD, 0, 0x40A}, {0xBB, 0, 0x40B},               \
        {0x71, 0, 0x40C}, {0x72, 0, 0x40D}, {0x73, 0, 0x40E}
constexpr M kKeys5200Abs[] = {QV_PRESET_5200_KEYS(0)};
constexpr M kKeys5200Rel[] = {QV_PRESET_5200_KEYS(kRel4_6)};
#undef QV_PRESET_5200_KEYS
// Needs a controller list with a console at index 1, such as kJoyConsole. The second button shares
// trigger 0 with the first but adds auto-fire.
constexpr M kXboxJoy[] = {{0x210C, 0, kLeft}, {0x210D, 0, kRight}, {0x210E, 0, kUp}, {0x210F, 0, kDown},
                          {0x2100, 0, kLeft}, {0x2101, 0, kRight}, {0x2102, 0, kUp}, {0x2103, 0, kDown},
                          {0x2800, 0, 0}, {0x2801, 0, kAutoFire5}, {0x2802, 1, 0x202}, {0x2804, 1, 0x203},
                          {0x2806, 1, 0x201}, {0x2807, 1, 0x200}};
constexpr M kXboxPaddle[] = {{0x2800, 0, 0}, {0x2801, 0, kAutoFire5}, {0x2000, 0, kRel5_0 | kAxis0},
                             {0x210C, 0, kRel5_0 | kLeft}, {0x210D, 0, kRel5_0 | kRight}, {0x2003, 0, kAxis1},
                             {0x2004, 0, kAxis2}, {0x2802, 1, 0x202}, {0x2804, 1, 0x203}, {0x2806, 1, 0x201},
                             {0x2807, 1, 0x200}};
constexpr M kXbox5200[] = {{0x2000, 0, kRel5_0 | kRight}, {0x2001, 0, kRel5_0 | kDown}, {0x210C, 0, kRel4_6 | kLeft},
                           {0x210D, 0, kRel4_6 | kRight}, {0x210E, 0, kRel4_6 | kUp}, {0x210F, 0, kRel4_6 | kDown},
                           {0x2800, 0, 0}, {0x2801, 0, 1}, {0x2807, 0, 0x40C}, {0x2803, 0, 0x40D}, {0x2806, 0, 0x40E}};
// Here the console is the only controller and so has index 0, unlike in the joystick and paddle
// maps.
constexpr M kXboxUI[] = {{0x210C, 0, 0x500}, {0x210D, 0, 0x501}, {0x210E, 0, 0x502}, {0x210F, 0, 0x503},
                         {0x2800, 0, 0x504}, {0x2801, 0, 0x505}, {0x2802, 0, 0x507}, {0x2803, 0, 0x506},
                         {0x2804, 0, 0x508}, {0x2805, 0, 0x509}, {0x2105, 0, 0x50A}, {0x2104, 0, 0x50B}};
// Identifier 0 inverted keeps "On-screen" held.
constexpr M kMouseGun[] = {{0x1004, 0, kAxis0}, {0x1005, 0, kAxis1}, {0x1800, 0, 0}, {0, 0, kInverted | 2}};
constexpr M kKeysDriving[] = {{0x25, 0, kRel5_0 | kLeft}, {0x27, 0, kRel5_0 | kRight}, {0xA2, 0, 0}};

// std::size takes the counts from the arrays themselves, so the arguments must be real arrays and
// not pointers.
#define QV_PRESET(def, quick, name, unit, ctls, maps) \
    {def, quick, name, unit, ctls, (uint32)std::size(ctls), maps, (uint32)std::size(maps)}
// Bit 7 is set, so InitPresetMap leaves the map without a specific unit.
constexpr uint8 kAny = 0xFF;
// The position in this table is the index that GetPresetMapDef and GetPresetInputMapByIndex take.
const QVInputManager::PresetMapDef kPresetMapDefs[] = {
    QV_PRESET(true, true, L"Arrow Keys -> Joystick (port 1)", kAny, kJoy0, kArrowsJoy),
    QV_PRESET(true, false, L"Numpad -> Joystick (port 1)", kAny, kJoy0, kNumpadJoy),
    QV_PRESET(true, false, L"Arrow Keys -> Paddle A (port 1)", kAny, kPaddle0, kArrowsPaddle),
    QV_PRESET(true, false, L"Mouse -> Paddle A (port 1)", kAny, kPaddle0, kMousePaddle),
    QV_PRESET(true, false, L"Mouse -> ST Mouse (port 1)", kAny, kST0, kMouseST),
    QV_PRESET(true, true, L"Arrow Keys -> Joystick (port 2)", kAny, kJoy1, kArrowsJoy),
    QV_PRESET(true, false, L"Mouse -> ST Mouse (port 2)", kAny, kST1, kMouseST),
    QV_PRESET(true, false, L"Gamepad -> Joystick (port 1)", kAny, kJoy0, kGamepadJoy),
    QV_PRESET(true, false, L"Gamepad 1 -> Joystick (port 1)", 0, kJoy0, kGamepadJoy),
    QV_PRESET(true, false, L"Gamepad 2 -> Joystick (port 2)", 1, kJoy1, kGamepadJoy),
    QV_PRESET(true, true, L"Keyboard -> 5200 Controller (absolute; port 1)", kAny, k52000, kKeys5200Abs),
    QV_PRESET(true, true, L"Keyboard -> 5200 Controller (relative; port 1)", kAny, k52000, kKeys5200Rel),
    QV_PRESET(true, false, L"Xbox 360 Controller -> Joystick (port 1)", kAny, kJoyConsole, kXboxJoy),
    QV_PRESET(true, false, L"Xbox 360 Controller -> Paddle A", kAny, kPaddleConsole, kXboxPaddle),
    QV_PRESET(true, false, L"Xbox 360 Controller -> 5200 Controller (relative; port 1)", kAny, k52000, kXbox5200),
    QV_PRESET(true, false, L"Xbox 360 Controller -> User interface control", kAny, kConsole, kXboxUI),
    QV_PRESET(false, false, L"Mouse -> Light Gun (XG-1)", kAny, kGun, kMouseGun),
    QV_PRESET(false, false, L"Mouse -> Light Pen (CX-70/CX-75)", kAny, kPen, kMouseGun),
    QV_PRESET(false, false, L"Keyboard -> Driving Controller (CX-20)", kAny, kDriving, kKeysDriving),
};
#undef QV_PRESET

// Bounds the numbered values both when loading and when removing leftovers.
constexpr uint32 kMaxMapValues = 1000;
constexpr const char* kActiveValue = "Input: Active map names";
constexpr const char* kQuickValue = "Input: Quick map names";

// Shared by all managers. While it is null, keys are shown by their hexadecimal code.
void (*g_keyNameFormatter)(uint32 vk, bool extended, KQStringW& out) = nullptr;

// The default presets whose controllers all agree with the mode (5200 or computer).
void AddDefaultMaps(QVInputManager& manager, bool mode5200) {
    for (const QVInputManager::PresetMapDef& def : kPresetMapDefs) {
        if (!def.mbDefault)
            continue;
        bool agrees = true;
        // One controller of the other kind is enough to drop a preset. Joystick plus console
        // passes for the computer, since neither is a 5200 type.
        for (uint32 i = 0; i < def.mControllerCount; ++i)
            agrees = agrees && QVInputIs5200ControllerType(def.mpControllers[i].mType) == mode5200;
        if (!agrees)
            continue;
        QVInputMap* map = nullptr;
        QVInputManager::InitPresetMap(def, &map);
        manager.AddInputMap(map);
        // Gives up the reference that InitPresetMap handed out, so nothing is owned here after the
        // loop.
        map->Release();
    }
}

// Compares without regard to case. The loop ends at the first difference or at a common
// terminator, where x < y is false, so names that differ only in case count as equal, as the sort
// requires. A shorter name comes before a longer one that begins with it.
bool NameLess(const QVInputMap* a, const QVInputMap* b) {
    for (const wchar_t *p = a->GetName(), *q = b->GetName();; ++p, ++q) {
        const wint_t x = std::towlower((wint_t)*p), y = std::towlower((wint_t)*q);
        if (x != y || !x)
            return x < y;
    }
}

// The manager's map is keyed by pointer and so iterates in address order, which can change from
// run to run. Sorting by name gives saving and default selection a repeatable order; only maps
// with equal names still follow their addresses.
std::vector<QVInputMap*> SortedByName(const std::map<QVInputMap*, bool>& maps) {
    std::vector<QVInputMap*> list;
    for (const auto& [map, enabled] : maps)
        list.push_back(map);
    std::stable_sort(list.begin(), list.end(), NameLess);
    return list;
}

// The map a new selection activates for a controller type: among the maps with a controller of
// the type, by name, the first quick map, else the first; null when none has one.
QVInputMap* DefaultSelection(const std::map<QVInputMap*, bool>& maps, QVInputControllerType type) {
    // Filled in name order. With the default 5200 set, the absolute keyboard map sorts before the
    // relative one and the Xbox one and is a quick map, so it is chosen.
    std::vector<QVInputMap*> candidates;
    for (QVInputMap* map : SortedByName(maps)) {
        for (uint32 c = 0; c < map->GetControllerCount(); ++c) {
            if (map->GetController(c).mType == (uint32)type) {
                candidates.push_back(map);
                // One match is enough; going on could list the same map twice.
                break;
            }
        }
    }
    if (candidates.empty())
        return nullptr;
    auto quick = std::find_if(candidates.begin(), candidates.end(), [](QVInputMap* m) { return m->IsQuickMap(); });
    return quick != candidates.end() ? *quick : candidates.front();
}

// Splits a list at line feeds and ORs the flag into the mark of each name. A name found in both
// the active and the quick list ends up with both bits, 1 | 2 = 3.
void MarkNames(const KQStringW& joined, std::map<KQStringW, uint32>& marks, uint32 flag) {
    const wchar_t* s = joined.c_str();
    for (;;) {
        const wchar_t* lf = wcschr(s, L'\n');
        const KQStringW piece = lf ? KQStringW(s, (size_t)(lf - s)) : KQStringW(s);
        marks[piece] |= flag;
        if (!lf)
            break;
        s = lf + 1;
    }
}

// The separator goes between names only, with none at the end, which is the form MarkNames splits.
void JoinName(KQStringW& joined, const wchar_t* name) {
    if (!joined.empty())
        joined += L'\n';
    joined += name;
}

// The tables below are indexed by the offset from their base code, so the order of the entries is
// fixed by the codes and a new name can only go at the end.
const wchar_t* const kFixedInputNames1000[] = {
    L"Mouse Move Horiz", L"Mouse Move Vert", L"Mouse Pos X (pad)", L"Mouse Pos Y (pad)",
    L"Mouse Pos X (light pen)", L"Mouse Pos Y (light pen)", L"Mouse Pos X (virtual stick)",
    L"Mouse Pos Y (virtual stick)"};
const wchar_t* const kFixedInputNames1100[] = {
    L"Mouse Left", L"Mouse Right", L"Mouse Up", L"Mouse Down", L"Mouse Wheel Up", L"Mouse Wheel Down",
    L"Mouse Wheel", L"Mouse HWheel Left", L"Mouse HWheel Right", L"Mouse HWheel"};
const wchar_t* const kFixedInputNames1800[] = {L"Mouse LMB", L"Mouse MMB", L"Mouse RMB", L"Mouse X1B", L"Mouse X2B"};
const wchar_t* const kFixedInputNames2000[] = {L"Joy Axis 1H", L"Joy Axis 1V", L"Joy Axis 2V", L"Joy Axis 3H",
                                               L"Joy Axis 3V", L"Joy Axis 4V", L"Joy POV H", L"Joy POV V"};
const wchar_t* const kFixedInputNames2100[] = {
    L"Joy Axis 1L", L"Joy Axis 1R", L"Joy Axis 1U", L"Joy Axis 1D", L"Joy Axis 2U", L"Joy Axis 2D",
    L"Joy Axis 3L", L"Joy Axis 3R", L"Joy Axis 3U", L"Joy Axis 3D", L"Joy Axis 4U", L"Joy Axis 4D",
    L"Joy POV Left", L"Joy POV Right", L"Joy POV Up", L"Joy POV Down"};

// Returns null outside the table. Testing id >= base first keeps the unsigned subtraction from
// wrapping. For id 0x1104 and base 0x1100 the index is 4, "Mouse Wheel Up".
template<size_t N>
const wchar_t* FromTable(const wchar_t* const (&table)[N], uint32 id, uint32 base) {
    return id >= base && id - base < N ? table[id - base] : nullptr;
}

const wchar_t* FixedInputName(uint32 id) {
    // These codes lie in the keyboard range, so they must be caught before the general key naming:
    // 0 would otherwise read as a key, and the Shift and Ctrl keys get their side from here and
    // not from the formatter.
    switch (id) {
        case 0x0000: return L"None";
        case 0x00A0: return L"Key: Left Shift";
        case 0x00A1: return L"Key: Right Shift";
        case 0x00A2: return L"Key: Left Ctrl";
        case 0x00A3: return L"Key: Right Ctrl";
        default: break;
    }
    for (const wchar_t* n : {FromTable(kFixedInputNames1000, id, 0x1000), FromTable(kFixedInputNames1100, id, 0x1100),
                             FromTable(kFixedInputNames1800, id, 0x1800), FromTable(kFixedInputNames2000, id, 0x2000),
                             FromTable(kFixedInputNames2100, id, 0x2100)})
        if (n)
            return n;
    return nullptr;
}

const wchar_t* const kConsoleNames[] = {L"Start",      L"Select",     L"Option",       L"Turbo",
                                        L"Cold Reset", L"Warm Reset", L"Quick Rewind", L"Show Rewind Menu"};
const wchar_t* const k5200KeyNames[] = {L"0 Key", L"1 Key", L"2 Key", L"3 Key", L"4 Key", L"5 Key", L"6 Key", L"7 Key",
                                        L"8 Key", L"9 Key", L"* Key", L"# Key", L"Start", L"Pause", L"Reset"};
const wchar_t* const kUINames[] = {L"UI Left",   L"UI Right",  L"UI Up",          L"UI Down",
                                   L"UI Accept", L"UI Reject", L"UI Menu",        L"UI Option",
                                   L"UI Switch Left", L"UI Switch Right", L"UI Left Shift", L"UI Right Shift"};
const wchar_t* const kStickNames[] = {L"Up", L"Down", L"Left", L"Right", L"Scroll Up", L"Scroll Down"};

// Expects the function bits 0-15 alone; with mode bits set, the offset falls outside each table
// and the result is null.
const wchar_t* FixedFunctionName(uint32 code) {
    for (const wchar_t* n : {FromTable(kStickNames, code, 0x100), FromTable(kConsoleNames, code, 0x200),
                             FromTable(k5200KeyNames, code, 0x400), FromTable(kUINames, code, 0x500)})
        if (n)
            return n;
    return code == 0x300 ? L"Space Bar" : nullptr;
}

// Null means that the type has no special name for the button, and GetNameForTargetCode then
// numbers it. Button 1 of a light gun, for example, is shown as "Button 2".
const wchar_t* TypedButtonName(uint32 type, uint32 n) {
    static const wchar_t* const kTablet[] = {L"Stylus button", L"Left tablet button", L"Right tablet button",
                                             L"Raise stylus"};
    static const wchar_t* const kKeypad[] = {L"1 Key", L"2 Key", L"3 Key", L"4 Key", L"5 Key", L"6 Key",
                                             L"7 Key", L"8 Key", L"9 Key", L"0 Key", L"Period", L"Plus/Enter",
                                             L"Minus", L"Y", L"N", L"Del", L"Esc"};
    static const wchar_t* const kKeyboard[] = {L"1 Key", L"2 Key", L"3 Key", L"4 Key", L"5 Key", L"6 Key",
                                               L"7 Key", L"8 Key", L"9 Key", L"* Key", L"0 Key", L"# Key"};
    static const wchar_t* const kPowerPad[] = {L"Touch 1", L"Touch 2", L"Touch 3", L"Touch 4",
                                               L"Set touch 2+ shift"};
    switch (type) {
        case kQVInputControllerType_LightGun:
            // Button 2 is the one that the mouse maps for gun and pen hold on through the inverted
            // mapping of input 0.
            return n == 0 ? L"Gun trigger" : n == 2 ? L"On-screen" : nullptr;
        case kQVInputControllerType_LightPen:
        case kQVInputControllerType_LightPenStack:
            return n == 0 ? L"Pen tip switch" : n == 2 ? L"On-screen" : nullptr;
        case kQVInputControllerType_Tablet:
        case kQVInputControllerType_KoalaPad:
            return FromTable(kTablet, n, 0);
        case kQVInputControllerType_Keypad:
            return FromTable(kKeypad, n, 0);
        case kQVInputControllerType_Keyboard:
            return FromTable(kKeyboard, n, 0);
        case kQVInputControllerType_PowerPad:
            return FromTable(kPowerPad, n, 0);
        default:
            return nullptr;
    }
}

// Only paddles, the 5200 types and the power pad name their axes; for the others the caller falls
// back to a numbered axis.
const wchar_t* TypedAxisName(uint32 type, uint32 n) {
    static const wchar_t* const kPaddle[] = {L"Paddle knob (linear)", L"Paddle knob (2D rotation X)",
                                             L"Paddle knob (2D rotation Y)"};
    static const wchar_t* const k5200[] = {L"Analog stick horiz.", L"Analog stick vert."};
    static const wchar_t* const kPowerPad[] = {L"Pad position X", L"Pad position Y", L"Pointer touch size"};
    if (type == kQVInputControllerType_Paddle)
        return FromTable(kPaddle, n, 0);
    if (QVInputIs5200ControllerType(type))
        return FromTable(k5200, n, 0);
    if (type == kQVInputControllerType_PowerPad)
        return FromTable(kPowerPad, n, 0);
    return nullptr;
}

}  // namespace inputpresets

// ---- presets and defaults

uint32 QVInputManager::GetPresetMapDefCount() { return (uint32)std::size(inputpresets::kPresetMapDefs); }

const QVInputManager::PresetMapDef* QVInputManager::GetPresetMapDef(uint32 index) {
    return index < GetPresetMapDefCount() ? &inputpresets::kPresetMapDefs[index] : nullptr;
}

// The new map comes with one reference that belongs to the caller, who must release it. The old
// value of the output pointer is overwritten without a release.
void QVInputManager::InitPresetMap(const PresetMapDef& def, QVInputMap** map) {
    QVInputMap* m = new QVInputMap;
    m->AddRef();
    m->SetName(def.mpName);
    // Unit 0 ties the map to the first host unit, while 0xFF leaves the -1 that a new map starts
    // with.
    if (def.mUnit < 0x80)
        m->SetSpecificInputUnit(def.mUnit);
    m->AddControllers(def.mpControllers, def.mControllerCount);
    m->AddMappings(def.mpMappings, def.mMappingCount);
    m->SetQuickMap(def.mbQuick);
    *map = m;
}

bool QVInputManager::GetPresetInputMapByIndex(uint32 index, QVInputMap** map) {
    const PresetMapDef* def = GetPresetMapDef(index);
    if (!def)
        return false;
    // The quick flag of a preset counts for the default set, where AddDefaultMaps keeps it. A map
    // fetched by index starts without it.
    InitPresetMap(*def, map);
    (*map)->SetQuickMap(false);
    return true;
}

void QVInputManager::ResetToDefaults() {
    // Shutdown is also what RemoveAllInputMaps calls, so the defaults do not pile up on the
    // present maps. The mode must be set before this call, because it decides which presets are
    // added.
    Shutdown();
    inputpresets::AddDefaultMaps(*this, mb5200Mode);
}

void QVInputManager::ProvideDefault5200Maps() {
    if (mMaps.empty())
        return;  // none loaded yet, or the user removed them all
    // Disabled maps count too: a single 5200 controller anywhere means the set already provides
    // for the machine, and nothing is added or activated.
    for (const auto& [map, enabled] : mMaps) {
        for (uint32 c = 0; c < map->GetControllerCount(); ++c) {
            if (QVInputIs5200ControllerType((QVInputControllerType)map->GetController(c).mType))
                return;
        }
    }
    // Asks for the 5200 presets outright, whatever mb5200Mode says at this moment.
    inputpresets::AddDefaultMaps(*this, true);
    // Must follow the adding, as the selection searches mMaps. The loop above found no 5200 type
    // there, so the choice is among the maps just added.
    if (QVInputMap* map = inputpresets::DefaultSelection(mMaps, kQVInputControllerType_5200Controller))
        ActivateInputMap(map, true);
}

// ---- persistence

bool QVInputManager::LoadMaps(KQRegistryKey& key) {
    Shutdown();
    char name[32];
    uint32 loaded = 0;
    // Values are numbered from 0 without gaps; the first one that is missing or does not parse
    // ends the loading, and later numbers are not looked at.
    for (uint32 i = 0; i < inputpresets::kMaxMapValues; ++i) {
        snprintf(name, sizeof name, "Input map %u", i);
        QVInputMap* map = new QVInputMap;
        map->AddRef();
        const bool ok = map->Load(key, name);
        if (ok) {
            AddInputMap(map);
            ++loaded;
        }
        // Balances the AddRef above in both cases; a map that failed to load was not added and
        // goes away here.
        map->Release();
        if (!ok)
            break;
    }
    // Without a single usable record the built-in defaults take over, which is why the method has
    // no failing result.
    if (!loaded)
        ResetToDefaults();
    return true;
}

void QVInputManager::SaveMaps(KQRegistryKey& key) {
    // Sorting keeps the numbering the same between saves as long as the names do not change.
    const std::vector<QVInputMap*> maps = inputpresets::SortedByName(mMaps);
    char name[32];
    uint32 i = 0;
    for (QVInputMap* map : maps) {
        snprintf(name, sizeof name, "Input map %u", i++);
        map->Save(key, name);
    }
    // Removes what a larger, earlier set left behind, since LoadMaps would otherwise bring deleted
    // maps back. With 5 values stored and 3 maps now, 0 to 2 are rewritten, 3 and 4 removed, and
    // the loop stops when 5 is not found.
    for (; i < inputpresets::kMaxMapValues; ++i) {
        snprintf(name, sizeof name, "Input map %u", i);
        if (!key.removeValue(name))
            break;
    }
}

// Maps are matched by name, so the maps must be loaded first. The steps also depend on their
// order: the quick flags are set before DefaultSelection runs, because it prefers quick maps.
void QVInputManager::LoadSelections(KQRegistryKey& key, QVInputControllerType defaultType) {
    using namespace inputpresets;
    enum : uint32 { kActive = 1, kQuick = 2 };
    std::map<KQStringW, uint32> marks;
    KQStringW value;
    // Remembers whether the value exists and not whether it lists anything. A stored selection
    // with no known names activates nothing, while a missing one falls back to the default type.
    const bool haveActive = key.getString(kActiveValue, value);
    if (haveActive)
        MarkNames(value, marks, kActive);
    // With no stored quick list the flags stay as they are, so default maps keep those of their
    // presets. With one, each map not named in it loses the flag.
    if (key.getString(kQuickValue, value)) {
        MarkNames(value, marks, kQuick);
        for (auto& [map, enabled] : mMaps) {
            auto it = marks.find(KQStringW(map->GetName()));
            map->SetQuickMap(it != marks.end() && (it->second & kQuick));
        }
    }
    if (!haveActive && defaultType != kQVInputControllerType_None) {
        // Null when no map has a controller of the type; then no map is activated.
        if (QVInputMap* map = DefaultSelection(mMaps, defaultType))
            marks[KQStringW(map->GetName())] |= kActive;
    }
    // The pointers are copied first so that the loop does not iterate over mMaps while
    // ActivateInputMap works on the manager.
    std::vector<QVInputMap*> all;
    for (auto& [map, enabled] : mMaps)
        all.push_back(map);
    for (QVInputMap* map : all) {
        auto it = marks.find(KQStringW(map->GetName()));
        // Unlisted maps are passed false explicitly, which switches off any that were active
        // before.
        ActivateInputMap(map, it != marks.end() && (it->second & kActive));
    }
}

void QVInputManager::SaveSelections(KQRegistryKey& key) {
    KQStringW active, quick;
    for (QVInputMap* map : inputpresets::SortedByName(mMaps)) {
        // The keys come from mMaps itself, so the subscript reads the enabled state and inserts no
        // entry.
        if (mMaps[map])
            inputpresets::JoinName(active, map->GetName());
        if (map->IsQuickMap())
            inputpresets::JoinName(quick, map->GetName());
    }
    // Both values are written even if no map qualifies, because LoadSelections goes by the
    // presence of the active list when it decides on a default.
    key.setString(inputpresets::kActiveValue, active.c_str());
    key.setString(inputpresets::kQuickValue, quick.c_str());
}

// The callbacks capture this manager by pointer, so it must stay alive for as long as the settings
// may call them. The maps have to be exchanged before the selections on loading, since the
// selections refer to them by name.
void QVInputManager::AttachSettings() {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    fe.mInputMapsExchange = [this](KQRegistryKey& key, bool write) {
        if (write)
            SaveMaps(key);
        else
            LoadMaps(key);
    };
    fe.mInputSelectionsExchange = [this](KQRegistryKey& key, bool write, uint32 type) {
        if (write)
            SaveSelections(key);
        else
            LoadSelections(key, (QVInputControllerType)type);
    };
}

// ---- names

void QVInputManager::SetKeyNameFormatter(void (*formatter)(uint32 vk, bool extended, KQStringW& out)) {
    inputpresets::g_keyNameFormatter = formatter;
}

// Tries the sources from the most specific to the most general: the registered units, the fixed
// names, keyboard keys, joystick buttons and last the bare number. Flag and unit bits are masked
// off first and do not affect the name.
void QVInputManager::GetNameForInputCode(uint32 code, KQStringW& out) const {
    const uint32 id = code & kQVInputCode_IdMask;
    for (uint32 i = 0; i < kInputUnitCount; ++i) {
        // The lowest slot whose source knows the code wins, whichever unit the code itself names.
        // Slots that are free or have no source are skipped.
        if ((mInputUnitMask & (1u << i)) && mInputUnits[i].mpNameSource &&
            mInputUnits[i].mpNameSource->GetInputCodeName(id, out))
            return;
    }
    if (const wchar_t* name = inputpresets::FixedInputName(id)) {
        out = name;
        return;
    }
    if (id <= 0x1FF) {
        // Ids above 0xFF carry the key in the low byte. 0x10D is the Enter key with the extended
        // flag, which is the one on the numeric keypad.
        const uint32 vk = id == 0x10D ? 0x0D : id & 0xFF;
        // The cursor block, Insert and Delete share their virtual keys with the numeric keypad,
        // and the extended flag selects the separate keys. Id 0x25 therefore asks for the left
        // arrow and not for keypad 4.
        const bool extended = (id >= 0x21 && id <= 0x28) || id == 0x2D || id == 0x2E || id == 0x10D;
        KQStringW key;
        if (inputpresets::g_keyNameFormatter)
            inputpresets::g_keyNameFormatter(vk, extended, key);
        else
            key.sprintf(L"%02X", vk);
        out = L"Key: ";
        out += key;
        return;
    }
    // Buttons are numbered from 1 for display: 0x2800 is "Joy Button 1".
    if (id >= 0x2800 && id <= 0x28FF)
        out.sprintf(L"Joy Button %d", (int)(id - 0x2800) + 1);
    else
        out.sprintf(L"Unknown %x", id);
}

// The high byte of the function selects the group and the low byte the number within it. Pass the
// code without its mode bits: the group test ignores them, but the table lookup does not.
void QVInputManager::GetNameForTargetCode(uint32 code, QVInputControllerType type, KQStringW& out) {
    out.clear();
    const uint32 group = code & 0xFF00;
    const uint32 n = code & 0xFF;
    const wchar_t* name = nullptr;
    if (group == 0x0900) {
        out.sprintf(L"Flag %d", (int)n + 1);
    } else if (group == 0x0800) {
        // Code 0x0801 reads "Paddle knob (2D rotation X)" for a paddle and "Axis 2" for a type
        // without axis names.
        if ((name = inputpresets::TypedAxisName(type, n)))
            out = name;
        else
            out.sprintf(L"Axis %d", (int)n + 1);
    } else if (group) {
        if ((name = inputpresets::FixedFunctionName(code)))
            out = name;
        else
            out.sprintf(L"Unknown %x", code);
    } else if ((name = inputpresets::TypedButtonName(type, n))) {
        out = name;
    } else {
        out.sprintf(L"Button %d", (int)n + 1);
    }
}

// Takes the function bits alone, as the direction range is compared against the whole code.
bool QVInputManager::IsAnalogTrigger(uint32 code, QVInputControllerType type) {
    const bool axis = (code & 0xFF00) == 0x0800;
    switch (type) {
        case kQVInputControllerType_Paddle:
        case kQVInputControllerType_5200Controller:
        case kQVInputControllerType_Tablet:
        case kQVInputControllerType_KoalaPad:
        case kQVInputControllerType_5200Trackball:
        case kQVInputControllerType_Driving:
            return axis;
        case kQVInputControllerType_LightGun:
        case kQVInputControllerType_LightPen:
        case kQVInputControllerType_LightPenStack:
            // For guns and pens the four directions count as analog along with the axes. Scroll
            // codes 0x0104 and 0x0105 are outside the range.
            return axis || (code >= 0x0100 && code <= 0x0103);
        default:
            return false;
    }
}

// ---- host input units

const wchar_t* QVInputManager::GetInputUnitName(sint32 index) const {
    // The range test must come before the shift, which is undefined for negative counts or counts
    // of 32 and more. The mask test hides the name that a released slot still holds.
    if (index < 0 || index >= (sint32)kInputUnitCount || !(mInputUnitMask & (1u << index)))
        return nullptr;
    return mInputUnits[index].mName.c_str();
}

sint32 QVInputManager::GetInputUnitIndexById(const QVInputUnitIdentifier& id) const {
    // A released slot keeps its old identifier, so the mask bit has to be checked before the bytes
    // are compared.
    for (uint32 i = 0; i < kInputUnitCount; ++i)
        if ((mInputUnitMask & (1u << i)) && !memcmp(mInputUnits[i].mId.mBytes, id.mBytes, sizeof id.mBytes))
            return (sint32)i;
    return -1;
}

sint32 QVInputManager::RegisterInputUnit(const QVInputUnitIdentifier& id, const wchar_t* name,
                                         IQVInputUnitNameSource* source) {
    // With all 32 slots taken the free-slot search below would give 32, beyond the array.
    if (mInputUnitMask == ~0u)
        return -1;
    // The number of consecutive one bits from the bottom is the lowest free slot: a mask of 1011
    // in binary gives 2. Released slots are thus reused first, and an index is only meaningful
    // until its unit is unregistered.
    const uint32 i = (uint32)std::countr_one(mInputUnitMask);
    mInputUnits[i].mId = id;
    mInputUnits[i].mName = name ? name : L"";
    // Kept as a plain pointer that GetNameForInputCode calls, so the source must live until the
    // unit is unregistered. Null is allowed and means the unit supplies no names.
    mInputUnits[i].mpNameSource = source;
    mInputUnitMask |= 1u << i;
    return (sint32)i;
}

// Releasing a free slot changes nothing. The identifier and name stay behind, but the cleared bit
// keeps the lookups from seeing them until RegisterInputUnit overwrites them.
void QVInputManager::UnregisterInputUnit(sint32 index) {
    if (index < 0 || index >= (sint32)kInputUnitCount)
        return;
    mInputUnitMask &= ~(1u << index);
    mInputUnits[index].mpNameSource = nullptr;
}
