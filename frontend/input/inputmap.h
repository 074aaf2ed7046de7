// Input codes, controller types and the input map: a named list of emulated controllers and of
// mappings from host input codes to controller functions. A map is stored in the settings as
// one binary record (Save/Load).
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class KQRegistryKey;

// Input code: bits 0-15 the host input, 16-19 the map-flag conditions, 24-30 the host unit
// and bit 31 "this unit only".
enum : uint32 {
    kQVInputCode_IdMask = 0xFFFF,
    kQVInputCode_FlagCheck1 = 0x10000,
    kQVInputCode_FlagCheck2 = 0x20000,
    kQVInputCode_FlagValue1 = 0x40000,
    kQVInputCode_FlagValue2 = 0x80000,
    kQVInputCode_FlagMask = 0xF0000,
    kQVInputCode_UnitShift = 24,
    kQVInputCode_SpecificUnit = 0x80000000,

    kQVInputCode_None = 0x0000,
    kQVInputCode_MouseHoriz = 0x1000,
    kQVInputCode_MouseVert = 0x1001,
    kQVInputCode_MousePadX = 0x1002,
    kQVInputCode_MousePadY = 0x1003,
    kQVInputCode_MouseBeamX = 0x1004,
    kQVInputCode_MouseBeamY = 0x1005,
    kQVInputCode_MouseEmuStickX = 0x1006,
    kQVInputCode_MouseEmuStickY = 0x1007,
    kQVInputCode_MouseLeft = 0x1100,
    kQVInputCode_MouseRight = 0x1101,
    kQVInputCode_MouseUp = 0x1102,
    kQVInputCode_MouseDown = 0x1103,
    kQVInputCode_MouseWheelUp = 0x1104,
    kQVInputCode_MouseWheelDown = 0x1105,
    kQVInputCode_MouseWheel = 0x1106,
    kQVInputCode_MouseHWheelLeft = 0x1107,
    kQVInputCode_MouseHWheelRight = 0x1108,
    kQVInputCode_MouseHWheel = 0x1109,
    kQVInputCode_MouseLMB = 0x1800,
    kQVInputCode_JoyButton0 = 0x2800,
};

// The unit-specific form of an input identifier.
inline uint32 QVInputCodeForUnit(uint32 id, uint32 unit) {
    return id | unit << kQVInputCode_UnitShift | kQVInputCode_SpecificUnit;
}

enum QVInputControllerType : uint32 {
    kQVInputControllerType_None = 0,
    kQVInputControllerType_Joystick = 1,
    kQVInputControllerType_Paddle = 2,
    kQVInputControllerType_STMouse = 3,
    kQVInputControllerType_Console = 4,
    kQVInputControllerType_5200Controller = 5,
    kQVInputControllerType_InputState = 6,
    kQVInputControllerType_LightGun = 7,
    kQVInputControllerType_Tablet = 8,
    kQVInputControllerType_KoalaPad = 9,
    kQVInputControllerType_AmigaMouse = 10,
    kQVInputControllerType_Keypad = 11,
    kQVInputControllerType_Trackball = 12,
    kQVInputControllerType_5200Trackball = 13,
    kQVInputControllerType_Driving = 14,
    kQVInputControllerType_Keyboard = 15,
    kQVInputControllerType_LightPen = 16,
    kQVInputControllerType_PowerPad = 17,
    kQVInputControllerType_LightPenStack = 18,
};

bool QVInputIs5200ControllerType(uint32 type);

// Target code: bits 0-15 the controller function, 16-19 the trigger mode, 20-23 the speed
// index and 24-27 the acceleration index of the relative mode.
enum QVInputTriggerMode : uint32 {
    kQVInputTriggerMode_Default = 0,
    kQVInputTriggerMode_AutoFire = 1,
    kQVInputTriggerMode_Toggle = 2,
    kQVInputTriggerMode_ToggleAF = 3,
    kQVInputTriggerMode_Relative = 4,
    kQVInputTriggerMode_Absolute = 5,
    kQVInputTriggerMode_Inverted = 6,
};

enum : uint32 {
    kQVInputTrigger_Button0 = 0x0000,
    kQVInputTrigger_Up = 0x0100,
    kQVInputTrigger_Down = 0x0101,
    kQVInputTrigger_Left = 0x0102,
    kQVInputTrigger_Right = 0x0103,
    kQVInputTrigger_ScrollUp = 0x0104,
    kQVInputTrigger_ScrollDown = 0x0105,
    kQVInputTrigger_Start = 0x0200,
    kQVInputTrigger_Select = 0x0201,
    kQVInputTrigger_Option = 0x0202,
    kQVInputTrigger_Turbo = 0x0203,
    kQVInputTrigger_ColdReset = 0x0204,
    kQVInputTrigger_WarmReset = 0x0205,
    kQVInputTrigger_Rewind = 0x0206,
    kQVInputTrigger_RewindMenu = 0x0207,
    kQVInputTrigger_KeySpace = 0x0300,
    kQVInputTrigger_5200_0 = 0x0400,
    kQVInputTrigger_UILeft = 0x0500,
    kQVInputTrigger_Axis0 = 0x0800,
    kQVInputTrigger_Flag0 = 0x0900,
    kQVInputTrigger_Mask = 0xFFFF,
    kQVInputTrigger_ModeShift = 16,
    kQVInputTrigger_SpeedShift = 20,
    kQVInputTrigger_AccelShift = 24,
};

inline uint32 QVInputTriggerModeOf(uint32 targetCode) { return (targetCode >> kQVInputTrigger_ModeShift) & 15; }

// The relative mode's speed and acceleration scale for an index (0-15).
float QVInputGetRelativeScale(uint32 index);

class QVInputMap final : public kqrefcounted<IKQRefCount> {
public:
    struct Controller {
        uint32 mType;
        uint32 mUnit;
    };

    struct Mapping {
        uint32 mInputCode;
        uint32 mControllerIndex;
        uint32 mTargetCode;
    };

    const wchar_t* GetName() const { return mName.c_str(); }
    void SetName(const wchar_t* name) { mName = name; }

    sint32 GetSpecificInputUnit() const { return mSpecificUnit; }
    void SetSpecificInputUnit(sint32 unit) { mSpecificUnit = unit; }
    bool IsQuickMap() const { return mbQuickMap; }
    void SetQuickMap(bool quick) { mbQuickMap = quick; }

    void Clear();

    uint32 GetControllerCount() const { return (uint32)mControllers.size(); }
    const Controller& GetController(uint32 index) const { return mControllers[index]; }
    uint32 AddController(uint32 type, uint32 unit);
    void AddControllers(const Controller* list, size_t count);
    bool HasControllerType(uint32 type) const;

    uint32 GetMappingCount() const { return (uint32)mMappings.size(); }
    const Mapping& GetMapping(uint32 index) const { return mMappings[index]; }
    void AddMapping(uint32 inputCode, uint32 controllerIndex, uint32 targetCode);
    void AddMappings(const Mapping* list, size_t count);

    // Some controller of the map sits on the 0-based machine port.
    bool UsesPhysicalPort(int port) const;

    // False for a missing, short or inconsistent record; the map is then unchanged.
    bool Load(KQRegistryKey& key, const char* valueName);
    void Save(KQRegistryKey& key, const char* valueName) const;

    // The record as Save writes it, and its parser (Load's work on the bytes).
    void SaveToBytes(kqfastvector<uint8>& out) const;
    bool LoadFromBytes(const uint8* data, size_t length);

private:
    kqfastvector<Controller> mControllers;
    kqfastvector<Mapping> mMappings;
    KQStringW mName;
    sint32 mSpecificUnit = -1;
    bool mbQuickMap = false;
};
