// The settings of an online-play session: for its length the program runs on an internal,
// hidden settings profile with a canonical machine configuration (the game's hardware, memory,
// video standard, firmware and BASIC, and fixed values for every option that could make two
// machines differ), and returns to the user's profile when it ends, removing the image the
// session mounted. A lock file ("netplay_session.lock" in the settings directory) names the
// user's profile while a session runs, so that the next start repairs a crash. Main thread.
#pragma once

#include <base/types.h>

#include <string>

namespace QVNetplayProfile {

// The settings-profile id reserved for online play.
inline constexpr uint32 kNetplayProfileId = 0x4E50C0DEu;
inline constexpr uint32 kCanonicalProfileVersion = 1;
inline constexpr uint32 kInternalCategoryMask = 0x1903F;

struct PerGameOverrides {
    uint8 hardwareMode = 0;
    uint8 memoryMode = 0;
    uint8 videoStandard = 0;
    bool basicEnabled = false;
    uint32 kernelCrc32 = 0;  // 0: the hardware mode's default OS
    uint32 basicCrc32 = 0;   // 0: the default BASIC
};

// Gaming Mode's screen and game-loaded flag, saved and restored around a session; the Gaming
// Mode shell fills it (without it they are left alone).
struct GamingModeHook {
    void (*get)(uint32& screen, bool& gameLoaded) = nullptr;
    void (*set)(uint32 screen, bool gameLoaded) = nullptr;
};
void SetGamingModeHook(const GamingModeHook& hook);
inline constexpr uint32 kGamingScreenGameBrowser = 7;

void ResolveDefaultFirmwareCRCs(PerGameOverrides& o);
bool BeginSession(const PerGameOverrides& o);
void EndSession();
bool IsActive();
void RegisterSessionImage(const wchar_t* path);
bool RecoverFromCrash();

std::string LockFilePath();

}  // namespace QVNetplayProfile
