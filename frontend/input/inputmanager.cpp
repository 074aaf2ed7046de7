/*
 * Turns raw input events into digital, analog and impulse calls on emulated controllers, as the
 * enabled input maps direct. RebuildMappings flattens those maps into mMappings, sorted by input
 * code, with each entry pointing by index into mTriggers, and each trigger pointing at a
 * controller owned by mControllers. Button, axis, mouse and wheel events look up their code there,
 * both bare and with a unit, and act on the mappings they find. Poll must run once per frame: it
 * makes buttons out of mouse and wheel motion, advances auto-fire and relative ramps, and ticks
 * the controllers. Init has to come before maps are enabled, because controllers take the
 * schedulers, ports and POKEY interface when they are built.
 */
#include <frontend/input/inputmanager.h>
#include <frontend/input/input5200.h>
#include <frontend/input/inputanalog.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/lightpen.h>

#include <chips/audio/pokey.h>
#include <machine/portmanager.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <memory>

// POKEY's keyboard inputs as the 5200 controller uses them.
class QVInputManager::PokeyAdapter final : public IQVInputPokey {
public:
    // Holds a plain reference, so the emulator must outlive the adapter and the controllers that
    // were handed it.
    explicit PokeyAdapter(QVPokeyEmulator& pokey) : mPokey(pokey) {}
    void SetKeyMatrix(const bool* matrix) override { mPokey.SetKeyMatrix(matrix); }
    void SetShiftKeyState(bool down, bool immediate) override { mPokey.SetShiftKeyState(down, immediate); }
    void SetControlKeyState(bool down) override { mPokey.SetControlKeyState(down); }
    void SetBreakKeyState(bool down, bool immediate) override { mPokey.SetBreakKeyState(down, immediate); }

private:
    QVPokeyEmulator& mPokey;
};

namespace inputmanager {

// Orders index entries and bare keys.
struct MappingKeyLess {
    // Both argument orders are needed: std::equal_range and std::binary_search compare entry with
    // key for the lower bound and key with entry for the upper one.
    template<class M>
    bool operator()(const std::pair<uint32, M>& a, uint32 key) const {
        return a.first < key;
    }
    template<class M>
    bool operator()(uint32 key, const std::pair<uint32, M>& a) const {
        return key < a.first;
    }
};

}  // namespace inputmanager

using inputmanager::MappingKeyLess;

// Flag slot 0 is permanently true. Mappings without a flag condition point at it and expect true,
// so they need no special case.
QVInputManager::QVInputManager() { mFlags.push_back(1); }

QVInputManager::~QVInputManager() { Shutdown(); }

// Wraps the emulator in an adapter, then forwards to the other overload. A null pokey leaves the
// keyboard interface null, and the dynamic_cast yields null for a light pen port that is not a
// QVLightPenPort.
void QVInputManager::Init(QVScheduler* fast, QVScheduler* slow, QVPokeyEmulator* pokey, QVPortManager* ports,
                          IQVLightPenPort* lightPen) {
    IQVInputPokey* keyboard = nullptr;
    if (pokey) {
        mpPokeyAdapter = new PokeyAdapter(*pokey);
        keyboard = mpPokeyAdapter.get();
    }
    Init(fast, slow, keyboard, ports, dynamic_cast<QVLightPenPort*>(lightPen));
}

// Only stores the pointers, without taking ownership. Controllers already built keep what they
// were given; new values reach them at the next RebuildMappings. The schedulers must be non-null
// before a mouse or trackball is built, since BuildController dereferences mpSlowScheduler.
void QVInputManager::Init(QVScheduler* fast, QVScheduler* slow, IQVInputPokey* pokey, IQVDevicePortManager* ports,
                          QVLightPenPort* lightPen) {
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
    mpPokey = pokey;
    mpPortManager = ports;
    mpLightPen = lightPen;
}

// Drops the reference held on each map, then rebuilds with no maps left, which turns off the
// active triggers and deletes the controllers. A second call, such as the one from the destructor,
// finds nothing to release.
void QVInputManager::Shutdown() {
    for (auto& [map, enabled] : mMaps)
        map->Release();
    mMaps.clear();
    RebuildMappings();
}

// ---- maps -------------------------------------------------------------------------------------------

void QVInputManager::AddInputMap(QVInputMap* map) {
    // A map that is already present is not inserted again, so it gets no second reference. New
    // maps start disabled, which is why no rebuild is needed here.
    if (mMaps.emplace(map, false).second)
        map->AddRef();
}

// Releasing the map before the rebuild is possible because triggers and mappings hold copied codes
// and indices, not pointers into the map.
void QVInputManager::RemoveInputMap(QVInputMap* map) {
    auto it = mMaps.find(map);
    if (it != mMaps.end()) {
        mMaps.erase(it);
        map->Release();
    }
    RebuildMappings();
}

void QVInputManager::ActivateInputMap(QVInputMap* map, bool enable) {
    // Leaving early when nothing changes matters: a rebuild recreates the controllers and drops
    // toggles, auto-fire and ramps in progress.
    auto it = mMaps.find(map);
    if (it == mMaps.end() || it->second == enable)
        return;
    it->second = enable;
    RebuildMappings();
}

bool QVInputManager::IsInputMapEnabled(QVInputMap* map) const {
    auto it = mMaps.find(map);
    return it != mMaps.end() && it->second;
}

// Indexes follow the iteration order of mMaps. On success the caller receives its own reference
// and must release it; on failure the output pointer is left untouched.
bool QVInputManager::GetInputMapByIndex(uint32 index, QVInputMap** map) const {
    if (index >= mMaps.size())
        return false;
    auto it = mMaps.begin();
    std::advance(it, index);
    it->first->AddRef();
    *map = it->first;
    return true;
}

// Steps through the quick maps in name order, with an "all off" position after the last. With A, B
// and C and B enabled, the calls give C, then null, then A. The returned pointer carries no extra
// reference.
QVInputMap* QVInputManager::CycleQuickMaps() {
    kqfastvector<QVInputMap*> quick;
    for (auto& [map, enabled] : mMaps)
        if (map->IsQuickMap())
            quick.push_back(map);
    if (quick.empty())
        return nullptr;
    // Compares names without regard to case, one character at a time. Equal names reach the
    // terminator together and return false, as std::sort requires of a strict ordering.
    std::sort(quick.begin(), quick.end(), [](QVInputMap* a, QVInputMap* b) {
        for (const wchar_t *p = a->GetName(), *q = b->GetName();; ++p, ++q) {
            const wint_t x = std::towlower((wint_t)*p), y = std::towlower((wint_t)*q);
            if (x != y)
                return x < y;
            if (!x)
                return false;
        }
    });

    // Turns off every enabled quick map, not just one, and remembers the last in name order. If A
    // and C were both on, the cycle continues from C.
    int last = -1;
    for (size_t i = 0; i < quick.size(); ++i) {
        bool& enabled = mMaps[quick[i]];
        if (enabled) {
            enabled = false;
            last = (int)i;
        }
    }
    QVInputMap* next = nullptr;
    if (last < 0)
        next = quick[0];
    else if ((size_t)last + 1 < quick.size())
        next = quick[last + 1];
    if (next)
        mMaps[next] = true;
    RebuildMappings();
    return next;
}

// ---- rebuild -------------------------------------------------------------------------------------------

void QVInputManager::ClearTriggers() {
    // A trigger is on at its controller when it has holders and is not inverted, or has none and
    // is inverted; only those get an off call. This must run while the controllers still exist,
    // because the triggers point at them.
    for (size_t i = mTriggers.size(); i-- > 0;) {
        const Trigger& t = mTriggers[i];
        const bool inverted = QVInputTriggerModeOf(t.mTargetCode) == kQVInputTriggerMode_Inverted;
        if ((t.mCount != 0) != inverted)
            t.mpController->SetDigitalTrigger(t.mTargetCode & kQVInputTrigger_Mask, false);
    }
    mTriggers.clear();
}

// Returns a new controller that the caller owns, or null when the type is unknown, the unit is out
// of range or the type does not fit the current 5200 mode. Console and input-state controllers are
// exempt from the mode check. For input-state entries flagIndex is the first of the map's two flag
// slots.
QVPortInputController* QVInputManager::BuildController(uint32 type, uint32 unit, uint32 flagIndex) {
    const bool is5200 = QVInputIs5200ControllerType(type);
    if (type != kQVInputControllerType_Console && type != kQVInputControllerType_InputState && is5200 != mb5200Mode)
        return nullptr;

    std::unique_ptr<QVPortInputController> c;
    int port = (int)unit;
    int multiJoy = -1;
    switch (type) {
        case kQVInputControllerType_Joystick:
        case kQVInputControllerType_Driving:
            if (unit >= 12)
                return nullptr;
            // Units 0 to 3 are direct ports. Units 4 to 11 all sit on port 0 behind a
            // multi-joystick index of 0 to 7, so unit 6 becomes port 0, index 2.
            if (unit >= 4) {
                port = 0;
                multiJoy = (int)unit - 4;
            }
            if (type == kQVInputControllerType_Joystick)
                c = std::make_unique<QVJoystickController>();
            else
                c = std::make_unique<QVDrivingController>();
            break;
        case kQVInputControllerType_Paddle:
            if (unit >= 8)
                return nullptr;
            // Two paddles share a port: unit 5 gives port 2 and, being odd, the second paddle
            // there.
            port = (int)unit / 2;
            c = std::make_unique<QVPaddleController>((unit & 1) != 0);
            break;
        case kQVInputControllerType_Console:
            port = 0;
            c = std::make_unique<QVConsoleController>(*this);
            break;
        case kQVInputControllerType_InputState:
            c = std::make_unique<QVInputStateController>(*this, flagIndex);
            break;
        default:
            // The remaining types take one unit per port, hence the limit of four.
            if (type < 1 || type > 18 || unit >= 4)
                return nullptr;
            switch (type) {
                case kQVInputControllerType_STMouse:
                case kQVInputControllerType_AmigaMouse:
                    c = std::make_unique<QVMouseController>(*mpSlowScheduler,
                                                            type == kQVInputControllerType_AmigaMouse);
                    break;
                case kQVInputControllerType_5200Controller:
                case kQVInputControllerType_5200Trackball:
                    c = std::make_unique<QV5200ControllerController>(
                        (int)unit, type == kQVInputControllerType_5200Trackball, mpPokey);
                    break;
                case kQVInputControllerType_LightGun:
                case kQVInputControllerType_LightPen:
                case kQVInputControllerType_LightPenStack: {
                    auto pen = std::make_unique<QVLightPenController>(
                        type == kQVInputControllerType_LightGun   ? QVLightPenController::kType_Gun
                        : type == kQVInputControllerType_LightPen ? QVLightPenController::kType_Pen
                                                                  : QVLightPenController::kType_StackPen);
                    pen->Init(mpFastScheduler, mpLightPen);
                    c = std::move(pen);
                    break;
                }
                case kQVInputControllerType_Tablet:
                    c = std::make_unique<QVTabletController>(228, true);
                    break;
                case kQVInputControllerType_KoalaPad:
                    c = std::make_unique<QVTabletController>(0, false);
                    break;
                case kQVInputControllerType_Keypad:
                    c = std::make_unique<QVKeypadController>();
                    break;
                case kQVInputControllerType_Trackball:
                    c = std::make_unique<QVTrackballController>(*mpSlowScheduler);
                    break;
                case kQVInputControllerType_Keyboard:
                    c = std::make_unique<QVKeyboardController>();
                    break;
                case kQVInputControllerType_PowerPad:
                    c = std::make_unique<QVPowerPadController>();
                    break;
                default:
                    return nullptr;
            }
            break;
    }
    // Input-state controllers only drive flags and are never attached to a port. With no port
    // manager, nothing is attached, but the controllers still exist and receive triggers.
    if (type != kQVInputControllerType_InputState && mpPortManager)
        c->Attach(*mpPortManager, port, multiJoy);
    return c.release();
}

// Rebuilds everything derived from the enabled maps. Triggers are released first, then controllers
// deleted, since triggers hold controller pointers. mButtons is deliberately not touched: a button
// held across a rebuild still counts as down, so its new mapping stays off until the button is
// released and pressed again.
void QVInputManager::RebuildMappings() {
    // 1-2. Release what is on and tear the controllers down.
    ClearTriggers();
    for (ControllerEntry& e : mControllers) {
        e.mpController->Detach();
        delete e.mpController;
    }
    mControllers.clear();
    mMappings.clear();
    mFlags.clear();
    mFlags.push_back(1);
    mbMouseAbsMapped = false;
    mbMouseMapped = false;
    mbMouseActiveTarget = false;
    mbHasNonBeamPointer = false;

    // 3. The enabled maps.
    struct BuiltController {
        // Controller type in the upper 16 bits and unit in the lower ones; for input-state
        // controllers the map's flag index takes the place of the unit.
        uint32 mKey;
        uint32 mIndex;  // into mControllers
    };
    kqfastvector<BuiltController> built;
    kqfastvector<sint32> mapControllers;
    for (auto& [map, enabled] : mMaps) {
        if (!enabled)
            continue;
        // Each enabled map gets two flag slots of its own, g and g + 1, both starting false. The
        // first enabled map uses 1 and 2, the second 3 and 4.
        const uint32 g = (uint32)mFlags.size();
        mFlags.push_back(0);
        mFlags.push_back(0);

        const uint32 controllerCount = map->GetControllerCount();
        mapControllers.resize(controllerCount);
        for (uint32 j = 0; j < controllerCount; ++j) {
            const QVInputMap::Controller& entry = map->GetController(j);
            // Maps that name the same type and unit share one controller, so two maps can both
            // drive joystick 0. Using g for input-state entries keeps them separate, so one map
            // cannot switch another map's flags.
            const uint32 unit = entry.mType == kQVInputControllerType_InputState ? g : entry.mUnit;
            const uint32 key = (entry.mType << 16) + unit;
            // Stays -1 when no controller can be built, for instance in the wrong 5200 mode; the
            // mapping loop below skips entries that refer to it.
            mapControllers[j] = -1;
            for (const BuiltController& b : built) {
                if (b.mKey == key) {
                    mapControllers[j] = (sint32)b.mIndex;
                    break;
                }
            }
            if (mapControllers[j] >= 0)
                continue;
            QVPortInputController* c = BuildController(entry.mType, entry.mUnit, g);
            if (!c)
                continue;
            // A controller built now has missed earlier SelectMultiJoy calls, so it gets the
            // current mask at once. The 5200 selection follows after all maps are processed.
            c->SelectMultiJoy(mMultiJoyMask);
            mapControllers[j] = (sint32)mControllers.size();
            built.push_back({key, (uint32)mControllers.size()});
            mControllers.push_back({c, false});
            if (c->GetPointerCoordinateSpace() == kQVInputPointerCoordinateSpace_Normalized)
                mbHasNonBeamPointer = true;
        }

        const sint32 specificUnit = map->GetSpecificInputUnit();
        const uint32 mappingCount = map->GetMappingCount();
        for (uint32 k = 0; k < mappingCount; ++k) {
            const QVInputMap::Mapping& src = map->GetMapping(k);
            // The bounds test must come first, as it guards the index into mapControllers.
            if (src.mControllerIndex >= controllerCount || mapControllers[src.mControllerIndex] < 0)
                continue;
            ControllerEntry& ce = mControllers[(size_t)mapControllers[src.mControllerIndex]];

            // Mappings with the same target code on the same controller share a trigger, so its
            // count covers all their inputs. The code includes the mode bits: a toggle and a plain
            // mapping for one function get separate triggers.
            uint32 triggerIndex = (uint32)mTriggers.size();
            for (uint32 t = 0; t < mTriggers.size(); ++t) {
                if (mTriggers[t].mTargetCode == src.mTargetCode && mTriggers[t].mpController == ce.mpController) {
                    triggerIndex = t;
                    break;
                }
            }
            if (triggerIndex == mTriggers.size())
                mTriggers.push_back({src.mTargetCode, 0, ce.mpController});

            uint32 code = src.mInputCode;
            const uint32 id = code & kQVInputCode_IdMask;
            // Mouse codes lie in 0x1000 to 0x1FFF. The pad and virtual-stick positions among them
            // also mark the controller as driven by the absolute mouse, which Poll and the pointer
            // check below rely on.
            if (id >= 0x1000 && id <= 0x1FFF) {
                mbMouseMapped = true;
                if (id >= kQVInputCode_MousePadX && id <= kQVInputCode_MouseEmuStickY) {
                    mbMouseAbsMapped = true;
                    ce.mbDrivenByAbsMouse = true;
                }
            } else if (id >= 0x2000 && id <= 0x2FFF && specificUnit >= 0 && specificUnit < 32) {
                // Ties codes in the 0x2000 range to the map's chosen unit by putting it into the
                // lookup key. Unit numbers outside 0 to 31 leave the code open to all units.
                code |= (uint32)specificUnit << kQVInputCode_UnitShift | kQVInputCode_SpecificUnit;
            }

            Mapping m{};
            m.mTriggerIndex = triggerIndex;
            // Without a check bit the condition becomes "slot 0 is true", which holds at all
            // times. With one, the mapping depends on this map's own g or g + 1 having the
            // requested value.
            m.mFlagIndex1 = (code & kQVInputCode_FlagCheck1) ? g : 0;
            m.mbFlagValue1 = (code & kQVInputCode_FlagCheck1) ? (code & kQVInputCode_FlagValue1) != 0 : true;
            m.mFlagIndex2 = (code & kQVInputCode_FlagCheck2) ? g + 1 : 0;
            m.mbFlagValue2 = (code & kQVInputCode_FlagCheck2) ? (code & kQVInputCode_FlagValue2) != 0 : true;
            // The flag bits are removed from the key because events are looked up by codes without
            // them.
            mMappings.emplace_back(code & ~kQVInputCode_FlagMask, m);
        }
    }

    // The binary searches in FindMappings and HasMapping depend on this order. A stable sort keeps
    // mappings with equal codes in the order the maps listed them, and so the order in which they
    // are dispatched.
    std::stable_sort(mMappings.begin(), mMappings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // 4-7.
    mbHasAbsMousePointer = false;
    for (const ControllerEntry& e : mControllers)
        if (e.mbDrivenByAbsMouse && e.mpController->GetPointerCoordinateSpace() != kQVInputPointerCoordinateSpace_None)
            mbHasAbsMousePointer = true;
    Update5200Controller();
    // An inverted trigger rests in the on state while nobody holds it. HoldChange and
    // ClearTriggers both assume this starting state.
    for (const Trigger& t : mTriggers)
        if (QVInputTriggerModeOf(t.mTargetCode) == kQVInputTriggerMode_Inverted)
            t.mpController->SetDigitalTrigger(t.mTargetCode & kQVInputTrigger_Mask, true);
    // The redirect outlives a rebuild, so the fresh controllers on that port must be given the
    // device again.
    if (mpRedirectPort)
        for (const ControllerEntry& e : mControllers)
            if (e.mpController->GetPortIndex() == mRedirectPortIndex)
                e.mpController->SetRedirectPort(mpRedirectPort);
}

// ---- triggers ---------------------------------------------------------------------------------------------

bool QVInputManager::IsTriggerRestricted(const Trigger& trigger) const {
    // In restricted mode group 0x05 remains usable everywhere, and a redirected controller also
    // keeps functions below 0x200 and groups 0x04 and 0x08. For example, 0x0410 is blocked on a
    // normal controller but passes on a redirected one, while 0x0310 is blocked on both.
    if (!mbRestrictedMode)
        return false;
    const uint32 f = trigger.mTargetCode & kQVInputTrigger_Mask;
    const uint32 group = f >> 8;
    if (group == 0x05)
        return false;
    if (trigger.mpController->IsRedirected() && (f < 0x200 || group == 0x04 || group == 0x08))
        return false;
    return true;
}

// Counts the mappings that hold a trigger and tells the controller only about the first press and
// the last release. If two keys hold fire, letting go of one changes nothing. A release at count
// zero is ignored, so the count cannot wrap. Inverted triggers send the opposite state.
void QVInputManager::HoldChange(Mapping& m, bool on) {
    Trigger& t = mTriggers[m.mTriggerIndex];
    const uint32 f = t.mTargetCode & kQVInputTrigger_Mask;
    const bool inverted = QVInputTriggerModeOf(t.mTargetCode) == kQVInputTriggerMode_Inverted;
    if (on) {
        if (t.mCount++ == 0)
            t.mpController->SetDigitalTrigger(f, !inverted);
    } else if (t.mCount && --t.mCount == 0) {
        t.mpController->SetDigitalTrigger(f, inverted);
    }
}

// mbState records whether this mapping currently contributes one hold to the trigger. Ignoring
// repeats keeps the count balanced, so state changes must go through here rather than calling
// HoldChange directly.
void QVInputManager::SetTrigger(Mapping& m, bool state) {
    if (m.mbState == state)
        return;
    m.mbState = state;
    HoldChange(m, state);
}

// Turns the trigger on at once instead of waiting for Poll. A period of 3 makes Poll flip the
// phase on every third call while the mapping is active.
void QVInputManager::AutoFirePress(Mapping& m) {
    if (m.mbActive)
        return;
    m.mbActive = true;
    m.mAutoFireCounter = 0;
    m.mAutoFirePeriod = 3;
    SetTrigger(m, true);
}

void QVInputManager::AutoFireRelease(Mapping& m) {
    if (!m.mbActive)
        return;
    m.mbActive = false;
    SetTrigger(m, false);
}

// ---- buttons -------------------------------------------------------------------------------------------

QVInputManager::ButtonEntry* QVInputManager::FindButton(uint32 id) {
    // Buttons are spread over 64 buckets by the low six bits of their id, so 0x1001 and 0x2041
    // both land in bucket 1 and the full id must be compared.
    for (ButtonEntry& e : mButtons[id & 63])
        if (e.mId == id)
            return &e;
    return nullptr;
}

// Tracks which units hold the button, one bit per unit, and ignores repeated downs. Each unit's
// press goes to its own code, but the bare code is pressed only by the first holder and released
// by the last. With units 0 and 1 both down, bare mappings see a single press. Unit numbers wrap
// at 32.
void QVInputManager::OnButtonDown(uint32 unit, uint32 id) {
    ButtonEntry* e = FindButton(id);
    if (!e)
        e = &mButtons[id & 63].emplace_back(ButtonEntry{id, 0});
    const uint32 bit = 1u << (unit & 31);
    if (e->mUnitMask & bit)
        return;
    // Must be read before the bit is set, or the mask would never be empty.
    const bool firstHolder = e->mUnitMask == 0;
    e->mUnitMask |= bit;
    DispatchButton(QVInputCodeForUnit(id, unit), true);
    if (firstHolder)
        DispatchButton(id, true);
}

void QVInputManager::OnButtonUp(uint32 unit, uint32 id) {
    ButtonEntry* e = FindButton(id);
    const uint32 bit = 1u << (unit & 31);
    if (!e || !(e->mUnitMask & bit))
        return;
    e->mUnitMask &= ~bit;
    DispatchButton(QVInputCodeForUnit(id, unit), false);
    if (!e->mUnitMask)
        DispatchButton(id, false);
}

// Releases all buttons in an inclusive id range, for all units. The mask is cleared before
// dispatching, and the bare release goes out even for known buttons that were not held; SetTrigger
// ignores it where the mapping is already off. Toggled mappings stay as they are.
void QVInputManager::ReleaseButtons(uint32 firstId, uint32 lastId) {
    for (auto& bucket : mButtons) {
        for (ButtonEntry& e : bucket) {
            if (e.mId < firstId || e.mId > lastId)
                continue;
            const uint32 mask = e.mUnitMask;
            e.mUnitMask = 0;
            for (uint32 unit = 0; unit < 32; ++unit)
                if (mask & (1u << unit))
                    DispatchButton(QVInputCodeForUnit(e.mId, unit), false);
            DispatchButton(e.mId, false);
        }
    }
}

bool QVInputManager::IsInputMapped(uint32 unit, uint32 id) const {
    return HasMapping(id) || HasMapping(QVInputCodeForUnit(id, unit));
}

// Returns the run of mappings for a code as a pointer pair, equal when there are none. The
// pointers go stale as soon as mMappings is rebuilt.
std::pair<std::pair<uint32, QVInputManager::Mapping>*, std::pair<uint32, QVInputManager::Mapping>*>
QVInputManager::FindMappings(uint32 code) {
    auto [first, last] = std::equal_range(mMappings.begin(), mMappings.end(), code, MappingKeyLess());
    return {mMappings.data() + (first - mMappings.begin()), mMappings.data() + (last - mMappings.begin())};
}

bool QVInputManager::HasMapping(uint32 code) const {
    return std::binary_search(mMappings.begin(), mMappings.end(), code, MappingKeyLess());
}

// Used for buttons the manager synthesizes, which all count as unit 0. Since repeated downs and
// ups are filtered, Poll can report the state every frame and only changes get through.
void QVInputManager::SetButtonState(uint32 id, bool pressed) {
    if (pressed)
        OnButtonDown(0, id);
    else
        OnButtonUp(0, id);
}

// Applies one press or release to every live mapping of a code, according to the trigger's mode.
// In the modes that follow the button, a restricted press acts as a release, so nothing can be
// turned on but things can still be turned off.
void QVInputManager::DispatchButton(uint32 code, bool pressed) {
    auto [it, end] = FindMappings(code);
    for (; it != end; ++it) {
        Mapping& m = it->second;
        if (!Applies(m))
            continue;
        const Trigger& t = mTriggers[m.mTriggerIndex];
        const bool blocked = IsTriggerRestricted(t);
        const bool effective = pressed && !blocked;
        switch (QVInputTriggerModeOf(t.mTargetCode)) {
            case kQVInputTriggerMode_AutoFire:
                if (effective)
                    AutoFirePress(m);
                else
                    AutoFireRelease(m);
                break;
            // Only presses count: each one flips the stored state, and the release is ignored.
            case kQVInputTriggerMode_Toggle:
                if (effective)
                    SetTrigger(m, !m.mbState);
                break;
            case kQVInputTriggerMode_ToggleAF:
                if (!pressed)
                    break;
                if (blocked || m.mbState)
                    AutoFireRelease(m);
                else
                    AutoFirePress(m);
                break;
            // A press starts a ramp that Poll integrates. A release does not stop it but removes
            // the acceleration and applies damping of 50, which leaves about 43% of the speed
            // after each 1/60 s frame, as exp(-50/60) is 0.43. The mapping stays active until Poll
            // finds the speed near zero.
            case kQVInputTriggerMode_Relative:
                if (effective) {
                    m.mbActive = true;
                    m.mRampVelocity = QVInputGetRelativeScale((t.mTargetCode >> kQVInputTrigger_SpeedShift) & 15);
                    m.mRampAcceleration =
                        QVInputGetRelativeScale((t.mTargetCode >> kQVInputTrigger_AccelShift) & 15);
                    m.mRampDamping = 0;
                } else {
                    m.mRampAcceleration = 0;
                    m.mRampDamping = 50;
                }
                break;
            default:
                SetTrigger(m, effective);
                break;
        }
    }
}

// ---- values -------------------------------------------------------------------------------------------

void QVInputManager::DispatchAnalog(uint32 code, sint32 value, sint32 deflection) {
    // Relative mappings use the deflection, the others use the value. 65536 is full deflection, so
    // 32768 gives half the configured speed and acceleration. At zero the ramp stops immediately,
    // without the coasting that a released button has. Inverted mode negates the value.
    auto [it, end] = FindMappings(code);
    for (; it != end; ++it) {
        Mapping& m = it->second;
        if (!Applies(m))
            continue;
        const Trigger& t = mTriggers[m.mTriggerIndex];
        if (IsTriggerRestricted(t))
            continue;
        const uint32 mode = QVInputTriggerModeOf(t.mTargetCode);
        if (mode == kQVInputTriggerMode_Relative) {
            const float d = (float)deflection / 65536.0f;
            m.mRampVelocity = QVInputGetRelativeScale((t.mTargetCode >> kQVInputTrigger_SpeedShift) & 15) * d;
            m.mRampAcceleration = QVInputGetRelativeScale((t.mTargetCode >> kQVInputTrigger_AccelShift) & 15) * d;
            m.mRampDamping = 0;
            m.mbActive = deflection != 0;
        } else {
            t.mpController->ApplyAnalogInput(t.mTargetCode & kQVInputTrigger_Mask,
                                             mode == kQVInputTriggerMode_Inverted ? -value : value);
        }
    }
}

// Sends a motion step to the mappings of a code and reports whether one took it as an impulse.
// Relative mode scales the amount by the trigger's speed setting; absolute mode passes it on as an
// analog position and does not count as an impulse.
bool QVInputManager::DispatchImpulse(uint32 code, sint32 amount) {
    bool impulse = false;
    auto [it, end] = FindMappings(code);
    for (; it != end; ++it) {
        Mapping& m = it->second;
        if (!Applies(m))
            continue;
        const Trigger& t = mTriggers[m.mTriggerIndex];
        if (IsTriggerRestricted(t))
            continue;
        const uint32 f = t.mTargetCode & kQVInputTrigger_Mask;
        switch (QVInputTriggerModeOf(t.mTargetCode)) {
            case kQVInputTriggerMode_Relative: {
                const float scale = QVInputGetRelativeScale((t.mTargetCode >> kQVInputTrigger_SpeedShift) & 15);
                t.mpController->ApplyImpulse(f, (sint32)std::lround((float)amount * scale));
                impulse = true;
                break;
            }
            case kQVInputTriggerMode_Absolute:
                t.mpController->ApplyAnalogInput(f, amount);
                break;
            default:
                t.mpController->ApplyImpulse(f, amount);
                impulse = true;
                break;
        }
    }
    return impulse;
}

// A mapping is stored under one code only, either bare or for a unit, so both lookups are needed
// to reach all of them.
void QVInputManager::OnAxisInput(uint32 unit, uint32 id, sint32 value, sint32 deflection) {
    DispatchAnalog(id, value, deflection);
    DispatchAnalog(QVInputCodeForUnit(id, unit), value, deflection);
}

void QVInputManager::OnMouseMove(uint32 unit, sint32 dx, sint32 dy) {
    // Each half of a slot holds one frame's counts biased by 0x2000; a half is kept within
    // +-0x1FFF so that a fast high-resolution mouse cannot carry into the other axis.
    uint32& slot = mMouseWindow[mMouseWindowCounter & 3];
    // From an empty slot, 0x20002000, a move of dx = 5 and dy = -3 gives 0x1FFD2005. Further moves
    // in the same frame add to it.
    const sint32 h = std::clamp((sint32)(slot & 0xFFFF) - 0x2000 + dx, -0x1FFF, 0x1FFF);
    const sint32 v = std::clamp((sint32)(slot >> 16) - 0x2000 + dy, -0x1FFF, 0x1FFF);
    slot = (uint32)(h + 0x2000) | (uint32)(v + 0x2000) << 16;

    // The motion also goes straight to impulse mappings, independently of the window that Poll
    // turns into direction buttons. One count is 128 units, so 512 counts make 65536.
    DispatchImpulse(kQVInputCode_MouseHoriz, dx * 128);
    DispatchImpulse(QVInputCodeForUnit(kQVInputCode_MouseHoriz, unit), dx * 128);
    DispatchImpulse(kQVInputCode_MouseVert, dy * 128);
    DispatchImpulse(QVInputCodeForUnit(kQVInputCode_MouseVert, unit), dy * 128);
}

// The direction codes receive the size of the step and the common code its signed value: a delta
// of -1.0 sends 65536 to negId and -65536 to anyId. The step is also added to the accumulator,
// from which Poll makes button presses. Returns true if the wheel is mapped in some way.
bool QVInputManager::OnWheel(uint32 unit, float delta, uint32 negId, uint32 posId, uint32 anyId,
                             float& accumulator) {
    const sint32 amount = (sint32)std::lround(delta * 65536.0f);
    const uint32 dirId = delta < 0 ? negId : posId;
    bool impulse = DispatchImpulse(dirId, std::abs(amount));
    impulse |= DispatchImpulse(QVInputCodeForUnit(dirId, unit), std::abs(amount));
    impulse |= DispatchImpulse(anyId, amount);
    impulse |= DispatchImpulse(QVInputCodeForUnit(anyId, unit), amount);
    accumulator += delta;
    if (impulse)
        return true;
    // Covers mappings that respond only to the wheel buttons. Unit 0 is checked because Poll
    // presses those buttons through SetButtonState, whatever unit sent the event.
    for (uint32 id : {negId, posId, anyId})
        if (HasMapping(id) || HasMapping(QVInputCodeForUnit(id, 0)))
            return true;
    return false;
}

bool QVInputManager::OnMouseWheel(uint32 unit, float delta) {
    return OnWheel(unit, delta, kQVInputCode_MouseWheelUp, kQVInputCode_MouseWheelDown, kQVInputCode_MouseWheel,
                   mWheelAccum);
}

bool QVInputManager::OnMouseHWheel(uint32 unit, float delta) {
    return OnWheel(unit, delta, kQVInputCode_MouseHWheelLeft, kQVInputCode_MouseHWheelRight,
                   kQVInputCode_MouseHWheel, mHWheelAccum);
}

// The position serves as both value and deflection, so a relative mapping treats the distance from
// zero as a stick's tilt. Pointer positions belong to unit 0.
void QVInputManager::DispatchPosition(uint32 idX, uint32 idY, sint32 x, sint32 y) {
    DispatchAnalog(idX, x, x);
    DispatchAnalog(QVInputCodeForUnit(idX, 0), x, x);
    DispatchAnalog(idY, y, y);
    DispatchAnalog(QVInputCodeForUnit(idY, 0), y, y);
}

void QVInputManager::SetMouseBeamPos(sint32 x, sint32 y) {
    DispatchPosition(kQVInputCode_MouseBeamX, kQVInputCode_MouseBeamY, x, y);
}

void QVInputManager::SetMousePadPos(sint32 x, sint32 y) {
    DispatchPosition(kQVInputCode_MousePadX, kQVInputCode_MousePadY, x, y);
}

void QVInputManager::SetMouseVirtualStickPos(sint32 x, sint32 y) {
    DispatchPosition(kQVInputCode_MouseEmuStickX, kQVInputCode_MouseEmuStickY, x, y);
}

// ---- per frame ---------------------------------------------------------------------------------------------

void QVInputManager::Poll(float seconds) {
    // 1-2. Mouse direction buttons from the motion of the last four frames.
    const uint32 sum = mMouseWindow[0] + mMouseWindow[1] + mMouseWindow[2] + mMouseWindow[3];
    // Four slots with a bias of 0x2000 each add up to 0x8000 per half. The slot limits keep each
    // half at no more than 4 * 0x3FFF = 0xFFFC, so the sum cannot carry from the horizontal into
    // the vertical half.
    sint32 h = (sint32)(sum & 0xFFFF) - 0x8000;
    sint32 v = (sint32)(sum >> 16) - 0x8000;
    if (std::abs(h) > 1 || std::abs(v) > 1) {
        // Drop the minor axis within about 22.5 degrees of the major one.
        const sint32 ah = std::abs(h), av = std::abs(v);
        // 53/128 is about 0.414, the tangent of 22.5 degrees. For 10 across and 4 down, 530 < 512
        // fails and the vertical part is dropped; with 5 down, 530 < 640 holds and both directions
        // stay pressed.
        const bool keepV = 53 * ah < 128 * av;
        const bool keepH = 53 * av < 128 * ah;
        if (!keepV)
            v = 0;
        if (!keepH)
            h = 0;
    }
    SetButtonState(kQVInputCode_MouseLeft, h < 0);
    SetButtonState(kQVInputCode_MouseRight, h > 0);
    SetButtonState(kQVInputCode_MouseUp, v < 0);
    SetButtonState(kQVInputCode_MouseDown, v > 0);
    // Moves on to the oldest slot and empties it. This has to follow the sum above; each frame's
    // motion therefore counts in four polls, which holds a direction button briefly after the
    // mouse stops.
    ++mMouseWindowCounter;
    mMouseWindow[mMouseWindowCounter & 3] = 0x20002000;

    // 3. Wheel buttons.
    const long n = std::lround(mWheelAccum);
    // Only whole steps are taken out, and the remainder carries over. At 0.4 per frame, the second
    // frame reaches 0.8, presses the button and leaves -0.2. Several steps in one frame make a
    // single press, which is released by the next poll that finds no whole step in that direction.
    mWheelAccum -= (float)n;
    SetButtonState(kQVInputCode_MouseWheelUp, n < 0);
    SetButtonState(kQVInputCode_MouseWheelDown, n > 0);
    SetButtonState(kQVInputCode_MouseWheel, n != 0);
    const long hn = std::lround(mHWheelAccum);
    mHWheelAccum -= (float)hn;
    SetButtonState(kQVInputCode_MouseHWheelLeft, hn < 0);
    SetButtonState(kQVInputCode_MouseHWheelRight, hn > 0);
    SetButtonState(kQVInputCode_MouseHWheel, hn != 0);

    // 4. Auto-fire and relative ramps.
    for (auto& [key, m] : mMappings) {
        if (!m.mbActive)
            continue;
        const Trigger& t = mTriggers[m.mTriggerIndex];
        const uint32 mode = QVInputTriggerModeOf(t.mTargetCode);
        if (mode == kQVInputTriggerMode_AutoFire || mode == kQVInputTriggerMode_ToggleAF) {
            if (++m.mAutoFireCounter >= m.mAutoFirePeriod) {
                m.mAutoFireCounter = 0;
                m.mbAutoFirePhase = !m.mbAutoFirePhase;
                SetTrigger(m, m.mbAutoFirePhase);
            }
        } else if (mode == kQVInputTriggerMode_Relative) {
            const float u = m.mRampVelocity, a = m.mRampAcceleration, k = m.mRampDamping;
            // Ends a ramp once speed and acceleration are both negligible, as happens after a
            // released button has been damped out.
            if (std::fabs(u) < 0.0001f && std::fabs(a) < 0.0001f) {
                m.mbActive = false;
                continue;
            }
            const float dt = seconds;
            float d, u2;
            // Without damping this is plain constant acceleration, and the branch also avoids
            // dividing by k. At speed 2 and no acceleration, a 1/60 s frame moves 0.0333, sent as
            // an impulse of 2185.
            if (std::fabs(k) < 0.0001f) {
                d = (a * 0.5f * dt + u) * dt;
                u2 = a * dt + u;
            } else {
                // The closed form of du/dt = a - k u over one frame.
                const float w = a / k;
                // g is the share of the initial speed that survives the frame, and w is the speed
                // at which acceleration and damping balance. Using the exact solution keeps the
                // result stable for long frames, where a simple step with a damping of 50 could
                // overshoot.
                const float g = std::exp(-k * dt);
                d = w * dt + (u - w) * (1.0f - g) / k;
                u2 = (w - u) * (1.0f - g) + u;
            }
            m.mRampVelocity = u2;
            // Limits one frame's movement to two full units, or 131072, so a long pause between
            // polls cannot cause a huge jump. The speed itself is limited separately below, for
            // the next frame.
            d = std::clamp(d, -2.0f, 2.0f);
            t.mpController->ApplyImpulse(t.mTargetCode & kQVInputTrigger_Mask, (sint32)std::lround(d * 65536.0f));
            if (!(m.mRampVelocity >= -10.0f && m.mRampVelocity <= 10.0f))
                m.mRampVelocity = m.mRampVelocity < 0 ? -10.0f : 10.0f;
        }
    }

    // 5. Controllers.
    mbMouseActiveTarget = false;
    // Ticks come last, after this frame's button changes and ramp impulses have reached the
    // controllers.
    for (const ControllerEntry& e : mControllers) {
        e.mpController->Tick();
        if (e.mbDrivenByAbsMouse && e.mpController->IsActive())
            mbMouseActiveTarget = true;
    }
}

// Changes a flag and releases the mappings that this makes inactive. Without that, a key held
// while the flag changes would leave its trigger stuck, because its later release is skipped by
// Applies. Mappings that become active are not pressed for keys already down. An unknown index or
// an unchanged value does nothing.
void QVInputManager::ActivateFlag(uint32 index, bool state) {
    if (index >= mFlags.size() || (mFlags[index] != 0) == state)
        return;
    mFlags[index] = state ? 1 : 0;
    for (auto& [key, m] : mMappings) {
        // True only if the mapping was live until now: the changed flag no longer matches while
        // its other condition still does. Toggles, auto-fire and ramps are then cancelled as well.
        bool fails;
        if (m.mFlagIndex1 == index)
            fails = m.mbFlagValue1 != state && (mFlags[m.mFlagIndex2] != 0) == m.mbFlagValue2;
        else if (m.mFlagIndex2 == index)
            fails = m.mbFlagValue2 != state && (mFlags[m.mFlagIndex1] != 0) == m.mbFlagValue1;
        else
            continue;
        if (!fails)
            continue;
        SetTrigger(m, false);
        if (m.mbActive) {
            m.mbActive = false;
            m.mAutoFireCounter = 0;
            m.mbAutoFirePhase = false;
            m.mRampVelocity = 0;
            m.mRampAcceleration = 0;
        }
    }
}

// ---- machine control ------------------------------------------------------------------------------------

void QVInputManager::ColdReset() {
    for (const ControllerEntry& e : mControllers)
        e.mpController->ColdReset();
}

// BuildController filters controller types by this mode, so the controllers have to be rebuilt
// after a switch. The default maps are provided first so that the same rebuild can include them.
void QVInputManager::Set5200Mode(bool enable) {
    if (mb5200Mode == enable)
        return;
    mb5200Mode = enable;
    if (enable)
        ProvideDefault5200Maps();
    RebuildMappings();
}

void QVInputManager::Select5200Controller(int index, bool potsEnabled) {
    if (index == m5200ControllerIndex && potsEnabled == mb5200PotsEnabled)
        return;
    m5200ControllerIndex = index;
    mb5200PotsEnabled = potsEnabled;
    Update5200Controller();
}

// Deselects every controller before selecting, so the previous one has let go by the time the new
// one takes over.
void QVInputManager::Update5200Controller() {
    for (const ControllerEntry& e : mControllers)
        e.mpController->Select5200Controller(-1, false);
    for (const ControllerEntry& e : mControllers)
        e.mpController->Select5200Controller(m5200ControllerIndex, mb5200PotsEnabled);
}

// A negative index selects all eight positions with mask 0xFF. Otherwise only the low three bits
// count: index 2 gives 0x04, and index 9 wraps to 1 and gives 0x02.
void QVInputManager::SelectMultiJoy(int index) {
    const uint8 mask = index < 0 ? 0xFF : (uint8)(1 << (index & 7));
    if (mask == mMultiJoyMask)
        return;
    mMultiJoyMask = mask;
    for (const ControllerEntry& e : mControllers)
        e.mpController->SelectMultiJoy(mask);
}

// Detaches controllers on the old port before the new device is set, so at most one port is
// redirected at a time. A null device ends the redirect. The device is not owned and must stay
// valid while it is set, since RebuildMappings hands it out again.
void QVInputManager::SetPortRedirect(int port, IQVDeviceControllerPort* device) {
    if (mRedirectPortIndex >= 0)
        for (const ControllerEntry& e : mControllers)
            if (e.mpController->GetPortIndex() == mRedirectPortIndex)
                e.mpController->SetRedirectPort(nullptr);
    mRedirectPortIndex = device ? port : -1;
    mpRedirectPort = device;
    if (device)
        for (const ControllerEntry& e : mControllers)
            if (e.mpController->GetPortIndex() == port)
                e.mpController->SetRedirectPort(device);
}

// Controllers add to the caller's list in turn; it is not cleared here.
void QVInputManager::GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const {
    for (const ControllerEntry& e : mControllers)
        e.mpController->GetPointers(pointers);
}

IQVInputManager* QVCreateInputManager() { return new QVInputManager; }

// Creates the concrete type that the dynamic_cast in Init looks for, so a port made here is
// accepted there.
IQVLightPenPort* QVCreateLightPenPort() { return new QVLightPenPort; }
