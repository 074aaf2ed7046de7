#include <machine/settings.h>

#include <base/date.h>
#include <base/hash.h>
#include <base/path.h>
#include <base/registry.h>
#include <base/timer.h>
#include <core/devicemanager.h>
#include <core/notifylist.h>
#include <machine/settingscategories.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cwctype>

namespace {

constexpr const wchar_t* kSettingsCategoryTags[17] = {
    L"hardware", L"firmware", L"acceleration", L"debugging", L"devices",       L"startupconfig",
    L"environment", L"color", L"view",     L"inputMaps", L"input",         L"speed",
    L"mountedimages", L"fullscreen", L"sound", L"boot",      L"devicenvram",
};
constexpr QVSettingsCategory kSettingsTagBits = 0x1FFFF;

struct SettingsHandler {
    QVSettingsCategory mMask;
    void (*mpFn)(bool write, KQRegistryKey& key);
};

constexpr SettingsHandler kSettingsHandlers[16] = {
    {kQVSettingsCategory_Hardware, QVSettingsExchangeHardware},
    {kQVSettingsCategory_Firmware, QVSettingsExchangeFirmware},
    {kQVSettingsCategory_Acceleration, QVSettingsExchangeAcceleration},
    {kQVSettingsCategory_Debugging, QVSettingsExchangeDebugging},
    {kQVSettingsCategory_Devices, QVSettingsExchangeDevices},
    {kQVSettingsCategory_StartupConfig, QVSettingsExchangeStartupConfig},
    {kQVSettingsCategory_Environment, QVSettingsExchangeEnvironment},
    {kQVSettingsCategory_Color, QVSettingsExchangeColor},
    {kQVSettingsCategory_View, QVSettingsExchangeView},
    {kQVSettingsCategory_InputMaps, QVSettingsExchangeInputMaps},
    {kQVSettingsCategory_Input, QVSettingsExchangeInput},
    {kQVSettingsCategory_Speed, QVSettingsExchangeSpeed},
    {kQVSettingsCategory_MountedImages, QVSettingsExchangeMountedImages},
    {kQVSettingsCategory_FullScreen, QVSettingsExchangeFullScreen},
    {kQVSettingsCategory_Sound, QVSettingsExchangeSound},
    {kQVSettingsCategory_Boot, QVSettingsExchangeBoot},
};

constexpr const char* kSettingsDefaultProfileTags[kQVDefaultProfileCount] = {"800", "1200XL", "XL", "XEGS", "5200"};
constexpr const wchar_t* kSettingsStockProfileNames[kQVDefaultProfileCount] = {
    L"400/800 Computer", L"1200XL Computer", L"XL/XE Computer", L"XEGS Console", L"5200 Console"};
constexpr QVHardwareMode kSettingsStockHardwareModes[kQVDefaultProfileCount] = {
    kQVHardwareMode_800, kQVHardwareMode_1200XL, kQVHardwareMode_800XL, kQVHardwareMode_XEGS, kQVHardwareMode_5200};
constexpr QVSettingsCategory kSettingsStockMasks[kQVDefaultProfileCount] = {0x3, 0x3, 0x3, 0x3, 0x1637};

struct SettingsState {
    uint32 mCurrentProfile = 0;
    bool mbTemporary = false;
    bool mbBootstrap = false;
    bool mbPortable = false;
    bool mbMigration = false;
    uint32 mDefaultIds[kQVDefaultProfileCount] = {};
    QVSimulator* mpSim = nullptr;
    QVNotifyList<const QVSettingsCallback*> mLoadCallbacks;
    QVNotifyList<const QVSettingsCallback*> mSaveCallbacks;
};

// Never destroyed: a simulator that outlives the statics may still unregister its callbacks.
SettingsState& Settings() {
    static SettingsState* state = new SettingsState;
    return *state;
}

KQStringA SettingsProfilePath(uint32 id) {
    KQStringA path;
    path.sprintf("Profiles\\%08X", id);
    return path;
}

// The profile's key, created when opened for writing.
KQRegistryAppKey SettingsProfileKey(uint32 id, bool write) {
    return KQRegistryAppKey(SettingsProfilePath(id).c_str(), write, false);
}

QVSettingsCategory SettingsReadMask(uint32 id, const char* name) {
    if (!id)
        return kQVSettingsCategory_All;
    KQStringW tags;
    if (!SettingsProfileKey(id, false).getString(name, tags))
        return 0;
    return QVSettingsCategoryMaskFromTagString(tags.c_str());
}

void SettingsWriteMask(uint32 id, const char* name, QVSettingsCategory mask) {
    SettingsProfileKey(id, true).setString(name, QVSettingsCategoryMaskToTagString(mask).c_str());
}

bool SettingsIsHexName(const char* name) {
    size_t n = 0;
    for (; name[n]; ++n) {
        const char c = name[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return n == 8;
}

void SettingsRefreshFrontEnd() {
    QVReloadPortMenus();
    QVUIUpdateSpeedTiming();
}

}  // namespace

void QVSettingsSetSimulator(QVSimulator* sim) { Settings().mpSim = sim; }
QVSimulator* QVSettingsGetSimulator() { return Settings().mpSim; }

// ---- category masks ---------------------------------------------------------------------------

KQStringW QVSettingsCategoryMaskToTagString(QVSettingsCategory mask) {
    if (mask == kQVSettingsCategory_All)
        return KQStringW(L"all");
    KQStringW text;
    for (uint32 bit = 0; bit < 17; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (!text.empty())
            text += L',';
        text += kSettingsCategoryTags[bit];
    }
    return text;
}

QVSettingsCategory QVSettingsCategoryMaskFromTagString(const wchar_t* tags) {
    if (!tags || !*tags)
        return 0;
    if (!wcscmp(tags, L"all"))
        return kQVSettingsCategory_All;
    QVSettingsCategory mask = 0;
    const wchar_t* p = tags;
    for (;;) {
        const wchar_t* end = wcschr(p, L',');
        const size_t n = end ? (size_t)(end - p) : wcslen(p);
        for (uint32 bit = 0; bit < 17; ++bit) {
            const wchar_t* tag = kSettingsCategoryTags[bit];
            if (wcslen(tag) == n && !wcsncmp(tag, p, n))
                mask |= 1u << bit;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return mask == kSettingsTagBits ? kQVSettingsCategory_All : mask;
}

// ---- profile records --------------------------------------------------------------------------

void QVSettingsProfileEnum(kqfastvector<uint32>& ids) {
    kqfastvector<uint32> found;
    KQRegistryAppKey profiles("Profiles", false, false);
    KQRegistryKeyIterator it(profiles);
    while (const char* name = it.Next()) {
        if (!SettingsIsHexName(name))
            continue;
        const uint32 id = (uint32)strtoul(name, nullptr, 16);
        if (id)
            found.push_back(id);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32 id : found)
        ids.push_back(id);
}

bool QVSettingsIsValidProfile(uint32 id) {
    KQRegistryAppKey profiles("Profiles", false, false);
    KQRegistryKeyIterator it(profiles);
    while (const char* name = it.Next()) {
        if (SettingsIsHexName(name) && (uint32)strtoul(name, nullptr, 16) == id)
            return true;
    }
    return false;
}

uint32 QVSettingsGenerateProfileId() {
    const uint64 mix = KQGetPreciseTick() ^ KQGetCurrentDate().mTicks;
    uint32 candidate = (uint32)mix + (uint32)(mix >> 32);
    kqfastvector<uint32> ids;
    QVSettingsProfileEnum(ids);
    uint32 step = 1;
    while (candidate == kQVSettingsNoProfile || candidate == 0 ||
           std::binary_search(ids.begin(), ids.end(), candidate)) {
        candidate += step;
        step += 2;
    }
    return candidate;
}

KQStringW QVSettingsProfileGetName(uint32 id) {
    if (!id)
        return KQStringW(L"Default");
    KQStringW name;
    SettingsProfileKey(id, false).getString("_Name", name);
    return name;
}

void QVSettingsProfileSetName(uint32 id, const wchar_t* name) {
    if (id)
        SettingsProfileKey(id, true).setString("_Name", name);
}

uint32 QVSettingsProfileGetParent(uint32 id) {
    return id ? (uint32)SettingsProfileKey(id, false).getInt("_Parent", 0) : 0;
}

void QVSettingsProfileSetParent(uint32 id, uint32 parent) {
    if (id)
        SettingsProfileKey(id, true).setInt("_Parent", (int)parent);
}

bool QVSettingsProfileGetVisible(uint32 id) { return SettingsProfileKey(id, false).getBool("_Visible", false); }

void QVSettingsProfileSetVisible(uint32 id, bool visible) { SettingsProfileKey(id, true).setBool("_Visible", visible); }

QVSettingsCategory QVSettingsProfileGetCategoryMask(uint32 id) { return SettingsReadMask(id, "_Category Mask"); }

QVSettingsCategory QVSettingsProfileGetSavedCategoryMask(uint32 id) {
    return SettingsReadMask(id, "_Saved Category Mask");
}

void QVSettingsProfileSetCategoryMask(uint32 id, QVSettingsCategory mask) {
    if (!id)
        return;
    SettingsWriteMask(id, "_Category Mask", mask);
    const QVSettingsCategory saved = QVSettingsProfileGetSavedCategoryMask(id);
    if (saved & ~mask)
        SettingsWriteMask(id, "_Saved Category Mask", saved & mask);
}

void QVSettingsProfileSetSavedCategoryMask(uint32 id, QVSettingsCategory mask) {
    if (id)
        SettingsWriteMask(id, "_Saved Category Mask", mask);
}

void QVSettingsProfileDelete(uint32 id) {
    if (!id)
        return;
    SettingsState& s = Settings();
    const uint32 parent = QVSettingsProfileGetParent(id);
    for (uint32& slot : s.mDefaultIds) {
        if (slot == id)
            slot = parent;
    }
    KQRegistryAppKey profiles("Profiles", true, false);
    KQStringA name;
    name.sprintf("%08X", id);
    profiles.removeKeyRecursive(name.c_str());
}

uint32 QVSettingsFindProfileByName(const wchar_t* name) {
    if (!name || !*name)
        return 0;
    kqfastvector<uint32> ids;
    QVSettingsProfileEnum(ids);
    for (uint32 id : ids) {
        const KQStringW stored = QVSettingsProfileGetName(id);
        if (stored.size() != wcslen(name))
            continue;
        bool same = true;
        for (size_t i = 0; same && i < stored.size(); ++i)
            same = towlower((wint_t)stored[i]) == towlower((wint_t)name[i]);
        if (same)
            return id;
    }
    return kQVSettingsNoProfile;
}

// ---- resolution and exchange ------------------------------------------------------------------

void QVExchangeSettings(bool write, QVSettingsCategory requested) {
    if (!requested)
        return;
    SettingsState& s = Settings();

    struct Supplier {
        uint32 mId;
        QVSettingsCategory mMask;
    };
    kqfastvector<Supplier> suppliers;
    kqfastvector<uint32> visited;
    QVSettingsCategory remaining = requested;
    uint32 id = s.mCurrentProfile;
    for (;;) {
        if (std::find(visited.begin(), visited.end(), id) != visited.end()) {
            // A loop in the parent chain falls through to the global profile.
            if (!id)
                break;
            id = 0;
        }
        visited.push_back(id);
        QVSettingsCategory supplied = remaining & QVSettingsProfileGetCategoryMask(id);
        if (id) {
            const QVSettingsCategory saved = QVSettingsProfileGetSavedCategoryMask(id);
            if (!write)
                supplied &= saved;
            else if (supplied & ~saved)
                QVSettingsProfileSetSavedCategoryMask(id, saved | supplied);
        }
        if (supplied)
            suppliers.push_back(Supplier{id, supplied});
        if (!id)
            break;
        remaining &= ~supplied;
        if (!remaining)
            break;
        id = QVSettingsProfileGetParent(id);
    }

    for (const Supplier& supplier : suppliers) {
        KQRegistryAppKey key = SettingsProfileKey(supplier.mId, write);
        (write ? s.mSaveCallbacks : s.mLoadCallbacks).InvokeAll(supplier.mId, supplier.mMask, (KQRegistryKey&)key);
    }

    for (const SettingsHandler& handler : kSettingsHandlers) {
        if (!(requested & handler.mMask))
            continue;
        for (const Supplier& supplier : suppliers) {
            if (supplier.mMask & handler.mMask) {
                KQRegistryAppKey key = SettingsProfileKey(supplier.mId, write);
                handler.mpFn(write, key);
                break;
            }
        }
    }
}

void QVLoadSettings(QVSettingsCategory mask) {
    QVExchangeSettings(false, mask);
    SettingsRefreshFrontEnd();
}

void QVSaveSettings(QVSettingsCategory mask) {
    const SettingsState& s = Settings();
    if (s.mbTemporary || s.mbBootstrap)
        return;
    QVExchangeSettings(true, mask);
}

void QVSettingsRegisterLoadCallback(const QVSettingsCallback* fn) { Settings().mLoadCallbacks.Add(fn); }
void QVSettingsUnregisterLoadCallback(const QVSettingsCallback* fn) { Settings().mLoadCallbacks.Remove(fn); }
void QVSettingsRegisterSaveCallback(const QVSettingsCallback* fn) { Settings().mSaveCallbacks.Add(fn); }
void QVSettingsUnregisterSaveCallback(const QVSettingsCallback* fn) { Settings().mSaveCallbacks.Remove(fn); }

// ---- the current profile ----------------------------------------------------------------------

uint32 QVSettingsGetCurrentProfileId() { return Settings().mCurrentProfile; }

bool QVSettingsIsCurrentProfileADefault() {
    const SettingsState& s = Settings();
    return std::find(std::begin(s.mDefaultIds), std::end(s.mDefaultIds), s.mCurrentProfile) != std::end(s.mDefaultIds);
}

void QVSettingsSwitchProfile(uint32 id) {
    SettingsState& s = Settings();
    if (id == s.mCurrentProfile)
        return;
    if (!s.mbTemporary && !s.mbBootstrap)
        QVExchangeSettings(true, kQVSettingsCategory_All);
    s.mCurrentProfile = id;
    QVExchangeSettings(false, kQVSettingsCategory_All);
    SettingsRefreshFrontEnd();
    if (s.mpSim)
        s.mpSim->ColdReset();
    KQRegistryAppKey("Profiles", true, false).setInt("Current profile", (int)id);
}

void QVSettingsLoadProfile(uint32 id, QVSettingsCategory mask) {
    SettingsState& s = Settings();
    s.mbTemporary = false;
    s.mbBootstrap = false;
    s.mCurrentProfile = id;
    QVExchangeSettings(false, mask);
    SettingsRefreshFrontEnd();
}

void QVSettingsLoadLastProfile(QVSettingsCategory mask) {
    const uint32 id = (uint32)KQRegistryAppKey("Profiles", false, false).getInt("Current profile", 0);
    QVSettingsLoadProfile(id, mask);
}

bool QVSettingsGetTemporaryProfileMode() { return Settings().mbTemporary; }
void QVSettingsSetTemporaryProfileMode(bool enable) { Settings().mbTemporary = enable; }
bool QVSettingsGetBootstrapProfileMode() { return Settings().mbBootstrap; }
void QVSettingsSetBootstrapProfileMode(bool enable) { Settings().mbBootstrap = enable; }

// ---- default profiles -------------------------------------------------------------------------

uint32 QVGetDefaultProfileId(QVDefaultProfile profile) {
    return profile < kQVDefaultProfileCount ? Settings().mDefaultIds[profile] : 0;
}

void QVSetDefaultProfileId(QVDefaultProfile profile, uint32 id) {
    if (profile >= kQVDefaultProfileCount)
        return;
    uint32& slot = Settings().mDefaultIds[profile];
    if (slot == id)
        return;
    slot = id;
    KQRegistryAppKey("Profiles\\Defaults", true, false).setInt(kSettingsDefaultProfileTags[profile], (int)id);
}

bool QVLoadDefaultProfiles() {
    SettingsState& s = Settings();
    KQRegistryAppKey profiles("Profiles", true, false);
    {
        KQRegistryAppKey defaults("Profiles\\Defaults", false, false);
        for (uint32 i = 0; i < kQVDefaultProfileCount; ++i)
            s.mDefaultIds[i] = (uint32)defaults.getInt(kSettingsDefaultProfileTags[i], 0);
    }
    if (profiles.getBool("Defaults inited", false))
        return false;
    QVInitStockProfiles();
    profiles.setBool("Defaults inited", true);
    profiles.setInt("Current profile", (int)s.mDefaultIds[kQVDefaultProfile_XL]);
    return true;
}

void QVInitStockProfiles() {
    for (uint32 i = 0; i < kQVDefaultProfileCount; ++i) {
        const uint32 id = KQHashString32(kSettingsDefaultProfileTags[i]);
        QVSettingsProfileSetName(id, kSettingsStockProfileNames[i]);
        QVSettingsProfileSetVisible(id, true);
        QVSettingsProfileSetCategoryMask(id, kSettingsStockMasks[i]);
        QVSettingsProfileSetSavedCategoryMask(id, kSettingsStockMasks[i]);
        QVSetDefaultProfileId((QVDefaultProfile)i, id);
        SettingsProfileKey(id, true).setInt("Hardware mode", kSettingsStockHardwareModes[i]);
    }
}

void LoadBaselineSettings() {
    SettingsState& s = Settings();
    QVSimulator* sim = s.mpSim;
    if (!sim)
        return;
    if (QVDeviceManager* devices = sim->GetDeviceManager())
        devices->RemoveAllDevices(false);
    sim->SetKernel(0);

    const uint32 current = s.mCurrentProfile;
    QVHardwareMode hardware = kQVHardwareMode_800XL;
    QVMemoryMode memory = kQVMemoryMode_320K;
    bool default5200 = false;
    if (current == s.mDefaultIds[kQVDefaultProfile_XL]) {
    } else if (current == s.mDefaultIds[kQVDefaultProfile_XEGS]) {
        hardware = kQVHardwareMode_XEGS;
        memory = kQVMemoryMode_64K;
    } else if (current == s.mDefaultIds[kQVDefaultProfile_800]) {
        hardware = kQVHardwareMode_800;
    } else if (current == s.mDefaultIds[kQVDefaultProfile_1200XL]) {
        hardware = kQVHardwareMode_1200XL;
        memory = kQVMemoryMode_64K;
    } else if (current == s.mDefaultIds[kQVDefaultProfile_5200]) {
        hardware = kQVHardwareMode_5200;
        memory = kQVMemoryMode_16K;
        default5200 = true;
    }
    sim->SetHardwareMode(hardware);
    sim->SetMemoryMode(memory);
    if (default5200)
        sim->LoadCartridge5200Default();

    sim->SetBASICEnabled(false);
    sim->SetVideoStandard(kQVVideoStandard_NTSC);
    sim->SetCassetteSIOPatchEnabled(true);
    sim->SetCassetteAutoBootEnabled(true);
    sim->SetFPPatchEnabled(false);
    sim->SetFastBootEnabled(true);
    sim->SetDiskSIOPatchEnabled(true);
    sim->SetDiskSIOOverrideDetectEnabled(false);
    sim->SetSIOPatchEnabled(true);
    sim->SetSIOPBIPatchEnabled(false);
    sim->SetCIOPBIPatchEnabled(false);

    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    for (int i = 0; i < kQVFrontEndDiskCount; ++i) {
        if (IQVDiskInterface* disk = sim->GetDiskInterface(i))
            disk->SetAccurateSectorTimingEnabled(false);
        fe.mbDriveSounds[i] = false;
        fe.mDiskEmulationMode[i] = 0;
    }

    sim->SetDualPokeysEnabled(false);
    QVUISetEnhancedTextMode(0);
    sim->SetMemoryClearMode(kQVMemoryClearMode_DRAM1);
    fe.mKeyboard.mbRawKeys = true;
    sim->SetKeyboardPresent(true);
    sim->SetForcedSelfTest(false);
}

// ---- reset, portable mode and migration -------------------------------------------------------

void QVSettingsScheduleReset() { KQRegistryAppKey().setBool("Reset all pending", true); }
bool QVSettingsIsResetPending() { return KQRegistryAppKey().getBool("Reset all pending", false); }
void QVSettingsSetInPortableMode(bool portable) { Settings().mbPortable = portable; }
bool QVSettingsIsInPortableMode() { return Settings().mbPortable; }
void QVSettingsScheduleMigration() { Settings().mbMigration = true; }
bool QVSettingsIsMigrationScheduled() { return Settings().mbMigration; }

KQStringW QVSettingsGetDefaultPortablePath() {
    const KQStringW dir = KQGetProgramPath();
    return KQMakePath(dir.c_str(), L"Quelvan.ini");
}
