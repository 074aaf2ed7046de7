// The input manager: keeps the input maps, builds live controllers on the machine's ports from
// the enabled ones and routes host buttons, axes and mouse motion through the maps' mappings to
// controller functions, with the trigger modes (auto-fire, toggle, relative ramps, inverted).
#pragma once

#include <base/refcount.h>
#include <frontend/input/inputcontroller.h>
#include <frontend/input/inputmap.h>
#include <machine/simservices.h>

#include <map>
#include <utility>
#include <vector>

class KQRegistryKey;
class QVLightPenPort;
class QVScheduler;
class IQVInputPokey;

// A host input unit (a game controller) by a 16-byte identifier.
struct QVInputUnitIdentifier {
    uint8 mBytes[16];
};

class IQVInputUnitNameSource {
public:
    virtual bool GetInputCodeName(uint32 id, KQStringW& name) const = 0;

protected:
    ~IQVInputUnitNameSource() = default;
};

class QVInputManager final : public IQVInputManager {
public:
    struct Trigger {
        uint32 mTargetCode;
        uint32 mCount;  // mappings holding the function on
        QVPortInputController* mpController;
    };

    struct Mapping {
        uint32 mTriggerIndex;
        uint32 mFlagIndex1;
        uint32 mFlagIndex2;
        bool mbFlagValue1;
        bool mbFlagValue2;
        bool mbActive;  // auto-fire or ramp running
        bool mbState;   // holds its trigger on
        uint8 mAutoFireCounter;
        uint8 mAutoFirePeriod;
        bool mbAutoFirePhase;
        float mRampVelocity;
        float mRampAcceleration;
        float mRampDamping;
    };

    QVInputManager();
    ~QVInputManager() override;

    // The simulator's entry: the real POKEY, port manager and light pen port.
    void Init(QVScheduler* fast, QVScheduler* slow, QVPokeyEmulator* pokey, QVPortManager* ports,
              IQVLightPenPort* lightPen) override;
    // Any implementation of the services (tests drive recording fakes through this).
    void Init(QVScheduler* fast, QVScheduler* slow, IQVInputPokey* pokey, IQVDevicePortManager* ports,
              QVLightPenPort* lightPen);
    void Shutdown() override;
    void RemoveAllInputMaps() { Shutdown(); }

    void SetConsoleCallback(IQVInputConsoleCallback* cb) { mpConsoleCallback = cb; }
    IQVInputConsoleCallback* GetConsoleCallback() const { return mpConsoleCallback; }

    // ---- maps
    void AddInputMap(QVInputMap* map);
    void RemoveInputMap(QVInputMap* map);
    void ActivateInputMap(QVInputMap* map, bool enable);
    bool IsInputMapEnabled(QVInputMap* map) const;
    uint32 GetInputMapCount() const { return (uint32)mMaps.size(); }
    bool GetInputMapByIndex(uint32 index, QVInputMap** map) const;
    QVInputMap* CycleQuickMaps();

    // ---- buttons
    void OnButtonDown(uint32 unit, uint32 id);
    void OnButtonUp(uint32 unit, uint32 id);
    void ReleaseButtons(uint32 firstId, uint32 lastId);
    bool IsInputMapped(uint32 unit, uint32 id) const;

    // ---- values (16.16, +-65536 full deflection)
    void OnAxisInput(uint32 unit, uint32 id, sint32 value, sint32 deflection);
    void OnMouseMove(uint32 unit, sint32 dx, sint32 dy);
    bool OnMouseWheel(uint32 unit, float delta);
    bool OnMouseHWheel(uint32 unit, float delta);
    void SetMouseBeamPos(sint32 x, sint32 y);
    void SetMousePadPos(sint32 x, sint32 y);
    void SetMouseVirtualStickPos(sint32 x, sint32 y);

    // ---- machine control
    void Poll(float seconds) override;
    void ColdReset() override;
    void Set5200Mode(bool enable) override;
    bool Is5200Mode() const { return mb5200Mode; }
    void Select5200Controller(int index, bool potsEnabled) override;
    void Update5200Controller();
    // The simulator hands the MultiJoy index that the PIA selects.
    void SelectMultiJoy(uint8 index) override { SelectMultiJoy((int)index); }
    // index < 0: every MultiJoy joystick.
    void SelectMultiJoy(int index);
    void SetRestrictedMode(bool restricted) { mbRestrictedMode = restricted; }
    void SetPortRedirect(int port, IQVDeviceControllerPort* device);

    // ---- presets, defaults and persistence (inputpresets.cpp)
    struct PresetMapDef {
        bool mbDefault;
        bool mbQuick;
        const wchar_t* mpName;
        uint8 mUnit;  // bit 7: any unit
        const QVInputMap::Controller* mpControllers;
        uint32 mControllerCount;
        const QVInputMap::Mapping* mpMappings;
        uint32 mMappingCount;
    };
    static uint32 GetPresetMapDefCount();
    static const PresetMapDef* GetPresetMapDef(uint32 index);
    static void InitPresetMap(const PresetMapDef& def, QVInputMap** map);
    static uint32 GetPresetInputMapCount() { return GetPresetMapDefCount(); }
    static bool GetPresetInputMapByIndex(uint32 index, QVInputMap** map);
    void ResetToDefaults();
    // Maps without any 5200 controller (the computer's): the default 5200 maps join them and the
    // one a new 5200 profile selects is activated, so that controller 1 has a stick at rest. An
    // empty set is left empty.
    void ProvideDefault5200Maps();
    bool LoadMaps(KQRegistryKey& key);
    void SaveMaps(KQRegistryKey& key);
    void LoadSelections(KQRegistryKey& key, QVInputControllerType defaultType);
    void SaveSelections(KQRegistryKey& key);
    // The settings load and save the maps and selections through this manager from now on.
    void AttachSettings();

    // ---- names (inputpresets.cpp)
    void GetNameForInputCode(uint32 code, KQStringW& out) const;
    static void GetNameForTargetCode(uint32 code, QVInputControllerType type, KQStringW& out);
    static bool IsAnalogTrigger(uint32 code, QVInputControllerType type);
    // The front end's text for a host key (virtual key, extended flag) after "Key: ".
    static void SetKeyNameFormatter(void (*formatter)(uint32 vk, bool extended, KQStringW& out));

    // ---- host input units (inputpresets.cpp)
    static constexpr uint32 kInputUnitCount = 32;
    uint32 GetInputUnitCount() const { return kInputUnitCount; }
    const wchar_t* GetInputUnitName(sint32 index) const;
    sint32 GetInputUnitIndexById(const QVInputUnitIdentifier& id) const;
    sint32 RegisterInputUnit(const QVInputUnitIdentifier& id, const wchar_t* name, IQVInputUnitNameSource* source);
    void UnregisterInputUnit(sint32 index);

    // ---- internal steps
    void RebuildMappings();
    void ClearTriggers();
    void SetTrigger(Mapping& mapping, bool state);
    void ActivateFlag(uint32 index, bool state);
    bool IsTriggerRestricted(const Trigger& trigger) const;

    // ---- queries
    bool IsMouseMapped() const { return mbMouseMapped; }
    bool IsMouseAbsoluteMode() const { return mbMouseAbsMapped; }
    bool IsMouseActiveTarget() const { return mbMouseActiveTarget; }
    bool HasAbsMousePointer() const { return mbHasAbsMousePointer; }
    bool HasNonBeamPointer() const { return mbHasNonBeamPointer; }
    void GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const;

    // For tests: the live controllers and triggers.
    uint32 GetControllerCount() const { return (uint32)mControllers.size(); }
    QVPortInputController* GetController(uint32 index) const { return mControllers[index].mpController; }
    const kqfastvector<Trigger>& GetTriggers() const { return mTriggers; }
    // (key, mapping) in key order; equal keys in the order they were added.
    const std::vector<std::pair<uint32, Mapping>>& GetMappings() const { return mMappings; }
    uint8 GetFlag(uint32 index) const { return mFlags[index]; }

private:
    struct ButtonEntry {
        uint32 mId;
        uint32 mUnitMask;
    };

    struct ControllerEntry {
        QVPortInputController* mpController;
        bool mbDrivenByAbsMouse;
    };

    class PokeyAdapter;

    bool Applies(const Mapping& m) const {
        return (mFlags[m.mFlagIndex1] != 0) == m.mbFlagValue1 && (mFlags[m.mFlagIndex2] != 0) == m.mbFlagValue2;
    }
    void HoldChange(Mapping& m, bool on);
    void AutoFirePress(Mapping& m);
    void AutoFireRelease(Mapping& m);
    void DispatchButton(uint32 code, bool pressed);
    void DispatchAnalog(uint32 code, sint32 value, sint32 deflection);
    bool DispatchImpulse(uint32 code, sint32 amount);
    void SetButtonState(uint32 id, bool pressed);
    bool OnWheel(uint32 unit, float delta, uint32 negId, uint32 posId, uint32 anyId, float& accumulator);
    void DispatchPosition(uint32 idX, uint32 idY, sint32 x, sint32 y);
    ButtonEntry* FindButton(uint32 id);
    std::pair<std::pair<uint32, Mapping>*, std::pair<uint32, Mapping>*> FindMappings(uint32 code);
    bool HasMapping(uint32 code) const;
    QVPortInputController* BuildController(uint32 type, uint32 unit, uint32 flagIndex);

    QVScheduler* mpSlowScheduler = nullptr;
    QVScheduler* mpFastScheduler = nullptr;
    IQVInputPokey* mpPokey = nullptr;
    QVLightPenPort* mpLightPen = nullptr;
    IQVDevicePortManager* mpPortManager = nullptr;
    IQVInputConsoleCallback* mpConsoleCallback = nullptr;
    kqautoptr<PokeyAdapter> mpPokeyAdapter;

    bool mbRestrictedMode = false;
    sint32 mRedirectPortIndex = -1;
    IQVDeviceControllerPort* mpRedirectPort = nullptr;

    sint32 m5200ControllerIndex = 0;
    bool mb5200PotsEnabled = true;
    bool mb5200Mode = false;

    bool mbMouseAbsMapped = false;
    bool mbMouseMapped = false;
    bool mbMouseActiveTarget = false;
    bool mbHasAbsMousePointer = false;
    bool mbHasNonBeamPointer = false;

    uint32 mMouseWindow[4] = {0x20002000, 0x20002000, 0x20002000, 0x20002000};
    uint32 mMouseWindowCounter = 0;
    float mWheelAccum = 0;
    float mHWheelAccum = 0;

    uint8 mMultiJoyMask = 0xFF;

    kqfastvector<ButtonEntry> mButtons[64];
    kqfastvector<uint8> mFlags;
    // The mapping index: sorted by key once per rebuild, so that a dispatch is one binary
    // search and Poll walks contiguous memory.
    std::vector<std::pair<uint32, Mapping>> mMappings;
    kqfastvector<Trigger> mTriggers;
    std::map<QVInputMap*, bool> mMaps;
    kqfastvector<ControllerEntry> mControllers;

    struct InputUnit {
        QVInputUnitIdentifier mId{};
        KQStringW mName;
        IQVInputUnitNameSource* mpNameSource = nullptr;
    };
    InputUnit mInputUnits[kInputUnitCount];
    uint32 mInputUnitMask = 0;
};

// The input manager and the light pen port for the simulator.
IQVInputManager* QVCreateInputManager();
IQVLightPenPort* QVCreateLightPenPort();
