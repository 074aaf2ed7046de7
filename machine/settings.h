// Settings profiles: every machine and front-end setting except the program options belongs to
// one of seventeen categories and is stored in a profile. Profiles form a tree below the global
// profile (id 0, "Default"); a profile owns some categories, and a category it does not own, or
// has never saved, comes from the nearest ancestor that does, else from the global profile.
// Five stock profiles, one per hardware family, serve as the families' default profiles.
//
// Registry layout under the application key: "Profiles" holds "Current profile" and
// "Defaults inited", "Profiles\Defaults" the five default ids, and "Profiles\%08X" each profile's
// "_Name", "_Parent", "_Visible", "_Category Mask", "_Saved Category Mask" and its values.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class KQRegistryKey;
class QVSimulator;

using QVSettingsCategory = uint32;
inline constexpr QVSettingsCategory kQVSettingsCategory_Hardware = 0x00001;
inline constexpr QVSettingsCategory kQVSettingsCategory_Firmware = 0x00002;
inline constexpr QVSettingsCategory kQVSettingsCategory_Acceleration = 0x00004;
inline constexpr QVSettingsCategory kQVSettingsCategory_Debugging = 0x00008;
inline constexpr QVSettingsCategory kQVSettingsCategory_Devices = 0x00010;
inline constexpr QVSettingsCategory kQVSettingsCategory_StartupConfig = 0x00020;
inline constexpr QVSettingsCategory kQVSettingsCategory_Environment = 0x00040;
inline constexpr QVSettingsCategory kQVSettingsCategory_Color = 0x00080;
inline constexpr QVSettingsCategory kQVSettingsCategory_View = 0x00100;
inline constexpr QVSettingsCategory kQVSettingsCategory_InputMaps = 0x00200;
inline constexpr QVSettingsCategory kQVSettingsCategory_Input = 0x00400;
inline constexpr QVSettingsCategory kQVSettingsCategory_Speed = 0x00800;
inline constexpr QVSettingsCategory kQVSettingsCategory_MountedImages = 0x01000;
inline constexpr QVSettingsCategory kQVSettingsCategory_FullScreen = 0x02000;
inline constexpr QVSettingsCategory kQVSettingsCategory_Sound = 0x04000;
inline constexpr QVSettingsCategory kQVSettingsCategory_Boot = 0x08000;
inline constexpr QVSettingsCategory kQVSettingsCategory_DeviceNVRAM = 0x10000;
inline constexpr QVSettingsCategory kQVSettingsCategory_All = 0xFFFFFFFF;
// Loaded at start-up and saved at exit: everything but the full-screen state.
inline constexpr QVSettingsCategory kQVSettingsCategory_AllButFullScreen = 0xFFFFDFFF;

enum QVDefaultProfile : uint32 {
    kQVDefaultProfile_800 = 0,
    kQVDefaultProfile_1200XL = 1,
    kQVDefaultProfile_XL = 2,
    kQVDefaultProfile_XEGS = 3,
    kQVDefaultProfile_5200 = 4,
    kQVDefaultProfileCount
};

inline constexpr uint32 kQVSettingsNoProfile = 0xFFFFFFFF;

// (profile id, supplied categories, the profile's key)
using QVSettingsCallback = kqfunction<void(uint32, QVSettingsCategory, KQRegistryKey&)>;

// The machine the category exchanges configure; null: none (the machine categories then do
// nothing). The shell sets it once the simulator exists.
void QVSettingsSetSimulator(QVSimulator* sim);
QVSimulator* QVSettingsGetSimulator();

// "all" for every bit; otherwise the tags of bits 0-16, comma-separated.
KQStringW QVSettingsCategoryMaskToTagString(QVSettingsCategory mask);
// Case-sensitive tags; unknown and empty pieces are ignored; all seventeen tags give "all".
QVSettingsCategory QVSettingsCategoryMaskFromTagString(const wchar_t* tags);

// Ids of every profile but the global one, ascending.
void QVSettingsProfileEnum(kqfastvector<uint32>& ids);
bool QVSettingsIsValidProfile(uint32 id);
uint32 QVSettingsGenerateProfileId();
KQStringW QVSettingsProfileGetName(uint32 id);
void QVSettingsProfileSetName(uint32 id, const wchar_t* name);
uint32 QVSettingsProfileGetParent(uint32 id);
void QVSettingsProfileSetParent(uint32 id, uint32 parent);
bool QVSettingsProfileGetVisible(uint32 id);
void QVSettingsProfileSetVisible(uint32 id, bool visible);
QVSettingsCategory QVSettingsProfileGetCategoryMask(uint32 id);
QVSettingsCategory QVSettingsProfileGetSavedCategoryMask(uint32 id);
// Narrowing the owned categories narrows the saved ones too.
void QVSettingsProfileSetCategoryMask(uint32 id, QVSettingsCategory mask);
void QVSettingsProfileSetSavedCategoryMask(uint32 id, QVSettingsCategory mask);
void QVSettingsProfileDelete(uint32 id);
// 0 for no name, kQVSettingsNoProfile when no profile has it (ignoring case).
uint32 QVSettingsFindProfileByName(const wchar_t* name);

// Reads or writes each requested category in the one profile of the chain that supplies it.
void QVExchangeSettings(bool write, QVSettingsCategory mask);
void QVLoadSettings(QVSettingsCategory mask);
// Nothing while the temporary or the bootstrap profile mode is on.
void QVSaveSettings(QVSettingsCategory mask);
void QVSettingsRegisterLoadCallback(const QVSettingsCallback* fn);
void QVSettingsUnregisterLoadCallback(const QVSettingsCallback* fn);
void QVSettingsRegisterSaveCallback(const QVSettingsCallback* fn);
void QVSettingsUnregisterSaveCallback(const QVSettingsCallback* fn);

uint32 QVSettingsGetCurrentProfileId();
bool QVSettingsIsCurrentProfileADefault();
// Saves into the old chain, loads the new one, cold-resets and remembers the profile.
void QVSettingsSwitchProfile(uint32 id);
void QVSettingsLoadProfile(uint32 id, QVSettingsCategory mask);
void QVSettingsLoadLastProfile(QVSettingsCategory mask);
bool QVSettingsGetTemporaryProfileMode();
void QVSettingsSetTemporaryProfileMode(bool enable);
bool QVSettingsGetBootstrapProfileMode();
void QVSettingsSetBootstrapProfileMode(bool enable);

uint32 QVGetDefaultProfileId(QVDefaultProfile profile);
void QVSetDefaultProfileId(QVDefaultProfile profile, uint32 id);
// True when this call created the stock profiles.
bool QVLoadDefaultProfiles();
void QVInitStockProfiles();
// The baseline machine of the current profile's family.
void LoadBaselineSettings();

void QVSettingsScheduleReset();
bool QVSettingsIsResetPending();
void QVSettingsSetInPortableMode(bool portable);
bool QVSettingsIsInPortableMode();
void QVSettingsScheduleMigration();
bool QVSettingsIsMigrationScheduled();
KQStringW QVSettingsGetDefaultPortablePath();
