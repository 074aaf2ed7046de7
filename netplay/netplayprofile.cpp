/*
 * Puts the settings and the machine into one fixed configuration for an online session and brings
 * the user's profile back afterwards. BeginSession saves the settings, takes a snapshot, writes a
 * lock file naming the user's profile, switches to the internal profile, applies the configuration
 * and cold-resets; when the configuration is refused it backs out again. EndSession returns to the
 * user's profile and unmounts the session image. If the process dies in between, the lock file
 * lets RecoverFromCrash put the stored profile choice back. The state that links these calls lives
 * in the single object g.
 */
#include <netplay/netplayprofile.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/string.h>
#include <chips/video/gtia.h>
#include <cpu/cpu.h>
#include <machine/firmwaremanager.h>
#include <machine/savestate.h>
#include <machine/settings.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <netplay/netplaycache.h>
#include <netplay/netplaylog.h>
#include <sio/cassette/cassette.h>
#include <sio/diskdrive/diskemulator.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <core/devicemanager.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVNetplayProfile {

namespace {

// Carries what BeginSession found over to EndSession. preProfileId means something only while
// active is true, because 0 is also a valid id, the global profile. preSnapshot is applied only
// when BeginSession has to back out; a normal end drops it.
struct ProfileState {
    bool active = false;
    uint32 preProfileId = 0;
    kqrefptr<IQVSerializable> preSnapshot;
    kqrefptr<IQVSerializable> preSnapshotInfo;
    std::wstring sessionImagePath;
    uint32 preMobileScreen = 7;
    bool preMobileGameLoaded = false;
    // Set once the hook has really delivered values, so the defaults above are never pushed to the
    // screen.
    bool preMobileCaptured = false;
    GamingModeHook gaming;
};

ProfileState g;

QVSimulator* Sim() { return QVSettingsGetSimulator(); }

void DropSnapshots() {
    g.preSnapshot.reset();
    g.preSnapshotInfo.reset();
}

// Chooses whose default image is used when a game names no kernel CRC. Hardware modes without a
// case of their own share the XL kernel.
QVFirmwareType KernelTypeFor(uint8 hardwareMode) {
    switch (hardwareMode) {
        case kQVHardwareMode_800:
            return kQVFirmwareType_Kernel800_OSB;
        case kQVHardwareMode_5200:
            return kQVFirmwareType_Kernel5200;
        case kQVHardwareMode_XEGS:
            return kQVFirmwareType_KernelXEGS;
        case kQVHardwareMode_1200XL:
            return kQVFirmwareType_Kernel1200XL;
        default:
            return kQVFirmwareType_KernelXL;
    }
}

// The CRC-32 of a firmware image's bytes; 0 when it cannot be read.
uint32 FirmwareCRC32(const QVFirmwareManager& fw, uint64 id) {
    kqfastvector<uint8> bytes;
    // An empty image counts as unreadable too, which leaves callers a single failure value to
    // test.
    if (!fw.LoadFirmware(id, nullptr, 0, 0, nullptr, nullptr, &bytes, nullptr, nullptr) || bytes.empty())
        return 0;
    return QVNetplay::NetplayCRC32(bytes.data(), bytes.size());
}

// Records the profile to return to, for example "profile=0000002A". The text goes into a temporary
// file that is then renamed over the real name, so a reader never meets a half-written lock, and a
// failed attempt removes its temporary file.
bool WriteLockFile(uint32 pre) {
    const std::string path = LockFilePath();
    const std::string tmp = path + ".tmp";
    char text[64];
    // The text has at most 41 characters: 3 for the first line, 17 for the profile line and 21 for
    // the canonical line with a ten-digit number. It therefore fits in 64, and len is its full
    // length.
    const int len = snprintf(text, sizeof text, "v1\nprofile=%08X\ncanonical=%u\n", pre, kCanonicalProfileVersion);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        g_QVLCNetplay("netplay-profile: lock-file write failed: %s\n", strerror(errno));
        return false;
    }
    const bool written = write(fd, text, (size_t)len) == len;
    // Kept because close may overwrite errno: the message uses this copy after a failed write and
    // the current errno after a failed close.
    const int err = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        g_QVLCNetplay("netplay-profile: lock-file write failed: %s\n", strerror(written ? errno : err));
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        g_QVLCNetplay <<= "netplay-profile: lock-file rename failed\n";
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void SaveGamingMode() {
    if (g.gaming.get) {
        g.gaming.get(g.preMobileScreen, g.preMobileGameLoaded);
        g.preMobileCaptured = true;
    }
}

// Serves only the backed-out start; EndSession chooses its own screen. The flag is cleared even
// without a set callback, so captured values are not used twice.
void RestoreGamingMode() {
    if (g.preMobileCaptured && g.gaming.set)
        g.gaming.set(g.preMobileScreen, g.preMobileGameLoaded);
    g.preMobileCaptured = false;
}

// Looks firmware up by content: CRC 0x1A2B becomes the reference string "[00001A2B]". The filter
// keeps a kernel lookup from returning a BASIC image and the reverse. Callers take 0 as not
// installed.
uint64 FindFirmwareByCrc(const QVFirmwareManager& fw, uint32 crc, bool kernel) {
    wchar_t ref[16];
    swprintf(ref, 16, L"[%08X]", crc);
    if (kernel)
        return fw.GetFirmwareByRefString(ref, [](QVFirmwareType t) { return QVIsKernelFirmwareType(t); });
    return fw.GetFirmwareByRefString(ref, [](QVFirmwareType t) { return t == kQVFirmwareType_Basic; });
}

// The canonical configuration; false when a firmware the game names is not installed.
bool ApplyCanonical(QVSimulator& sim, const PerGameOverrides& o) {
    if (QVDeviceManager* dm = sim.GetDeviceManager())
        dm->RemoveAllDevices(false);
    // From here on the machine is being altered. A refusal further down returns with these changes
    // in place, so the caller has to undo them.
    sim.SetHardwareMode((QVHardwareMode)o.hardwareMode);
    sim.SetMemoryMode((QVMemoryMode)o.memoryMode);
    sim.SetVideoStandard((QVVideoStandard)o.videoStandard);
    sim.SetAxlonMemoryMode(0);
    sim.SetAxlonAliasingEnabled(false);
    sim.SetHighMemoryBanks(0);
    sim.SetMapRAMEnabled(false);
    sim.SetUltimate1MBEnabled(false);
    sim.SetFloatingIoBusEnabled(false);
    sim.SetPreserveExtendedMemoryEnabled(false);
    // A fixed fill gives both peers the same RAM contents after the cold reset.
    sim.SetMemoryClearMode(kQVMemoryClearMode_Zero);
    sim.SetShadowROMEnabled(true);
    sim.SetShadowCartridgeEnabled(false);
    sim.SetCPUMode(QVCPUMode::k6502, 1);
    QVCPUEmulator& cpu = sim.GetCPU();
    cpu.SetNMIBlockingEnabled(false);
    cpu.SetIllegalInsnsEnabled(true);
    cpu.SetHistoryEnabled(false);
    cpu.SetPathfindingEnabled(false);
    cpu.SetStopOnBRK(false);
    sim.GetGTIA().SetCTIAMode(false);
    sim.GetGTIA().SetDefectMode(QVGTIADefectMode::kNone);
    sim.SetDualPokeysEnabled(false);

    QVFirmwareManager* fw = sim.GetFirmwareManager();
    // A named CRC must be found, otherwise the session is refused, since a different kernel would
    // make the peers run apart. Without a CRC the local default for the hardware mode is taken,
    // and if there is none the current kernel stays. A missing firmware manager counts as not
    // installed.
    if (o.kernelCrc32) {
        const uint64 id = fw ? FindFirmwareByCrc(*fw, o.kernelCrc32, true) : 0;
        if (!id) {
            g_QVLCNetplay("netplay-profile: kernel CRC32 %08X not installed; cannot apply canonical profile\n",
                          o.kernelCrc32);
            return false;
        }
        sim.SetKernel(id);
    } else if (fw) {
        if (const uint64 id = fw->GetFirmwareOfType(KernelTypeFor(o.hardwareMode), true))
            sim.SetKernel(id);
    }
    // Checked even when basicEnabled is false, so a leftover CRC could refuse a game that does not
    // use BASIC; ResolveDefaultFirmwareCRCs clears it in that case.
    if (o.basicCrc32) {
        const uint64 id = fw ? FindFirmwareByCrc(*fw, o.basicCrc32, false) : 0;
        if (!id) {
            g_QVLCNetplay("netplay-profile: BASIC CRC32 %08X not installed; cannot apply canonical profile\n",
                          o.basicCrc32);
            return false;
        }
        sim.SetBasic(id);
    } else if (fw) {
        if (const uint64 id = fw->GetFirmwareOfType(kQVFirmwareType_Basic, true))
            sim.SetBasic(id);
    }

    sim.SetCassetteSIOPatchEnabled(true);
    sim.SetCassetteAutoBootEnabled(true);
    sim.SetCassetteAutoBasicBootEnabled(false);
    sim.SetCassetteAutoRewindEnabled(true);
    // A random tape start would differ from peer to peer.
    sim.SetCassetteRandomizedStartEnabled(false);
    // These setters are reached through the concrete emulator class; if the cast yields null, the
    // tape options are left alone.
    if (auto* tape = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette())) {
        tape->SetTurboMode(QVCassetteTurboMode::None);
        tape->SetPolarityMode(QVCassettePolarityMode::Normal);
        tape->SetVBIAvoidanceEnabled(false);
    }
    sim.SetFPPatchEnabled(false);
    sim.SetFastBootEnabled(true);
    sim.SetDiskSIOPatchEnabled(true);
    sim.SetDiskSIOOverrideDetectEnabled(true);
    sim.SetDiskBurstTransfersEnabled(false);
    sim.SetDeviceCIOBurstTransfersEnabled(false);
    sim.SetDeviceSIOBurstTransfersEnabled(false);
    for (char d : {'H', 'P', 'R', 'T'})
        sim.SetCIOPatchEnabled(d, false);
    sim.SetDeviceSIOPatchEnabled(false);
    sim.SetSIOPatchEnabled(true);
    sim.SetSIOPBIPatchEnabled(false);
    sim.SetCIOPBIPatchEnabled(false);
    // Timing and drive type are set on all fifteen slots, including those without a disk, so an
    // image mounted later meets the same settings.
    for (int i = 0; i < 15; ++i) {
        if (IQVDiskInterface* di = sim.GetDiskInterface(i))
            di->SetAccurateSectorTimingEnabled(false);
        if (QVDiskEmulator* drive = QVGetDiskDrive(sim.GetDiskEmulator(i)))
            drive->SetEmulationMode(kQVDiskEmulationMode_Generic);
    }
    sim.SetHLEProgramLoadMode(kQVHLEProgramLoadMode_Default);
    sim.SetRandomFillEXEEnabled(false);
    sim.SetBASICEnabled(o.basicEnabled);
    sim.SetKeyboardPresent(true);
    sim.SetForcedSelfTest(false);
    sim.SetCartridgeSwitch(false);
    sim.SetPowerOnDelay(0);
    return true;
}

// Ignores case and requires equal length: the last test fails when one path is merely the
// beginning of the other. A null path, as from an empty slot, never matches.
bool SamePath(const wchar_t* a, const std::wstring& b) {
    if (!a)
        return false;
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (towlower((wint_t)a[i]) != towlower((wint_t)b[i]))
            return false;
    return !a[i] && i == b.size();
}

}  // namespace

// Either callback may be empty, as each use tests it first.
void SetGamingModeHook(const GamingModeHook& hook) { g.gaming = hook; }

std::string LockFilePath() {
    std::string dir = QVGetConfigDir().c_str();
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
        dir += '/';
    return dir + "netplay_session.lock";
}

// Turns "use the default" into the CRC of the default image installed here, so the overrides name
// exact firmware instead of whatever each peer has as its default. A kernel CRC already given is
// kept. BeginSession does not call this, so a CRC still 0 there selects the local default.
void ResolveDefaultFirmwareCRCs(PerGameOverrides& o) {
    QVSimulator* sim = Sim();
    QVFirmwareManager* fw = sim ? sim->GetFirmwareManager() : nullptr;
    if (!fw)
        return;
    if (o.kernelCrc32 == 0) {
        // The default depends on the hardware mode, which must be final before this call.
        if (const uint64 id = fw->GetFirmwareOfType(KernelTypeFor(o.hardwareMode), true)) {
            const uint32 crc = FirmwareCRC32(*fw, id);
            if (crc) {
                o.kernelCrc32 = crc;
                g_QVLCNetplay("netplay-profile: resolved default kernel for hwmode %d to CRC32 %08X\n", o.hardwareMode,
                              crc);
            } else {
                g_QVLCNetplay("netplay-profile: WARNING — default kernel for hwmode %d has no readable CRC32; peers may "
                              "diverge\n",
                              o.hardwareMode);
            }
        }
    }
    if (o.basicEnabled && o.basicCrc32 == 0) {
        if (const uint64 id = fw->GetFirmwareOfType(kQVFirmwareType_Basic, true)) {
            const uint32 crc = FirmwareCRC32(*fw, id);
            if (crc) {
                o.basicCrc32 = crc;
                g_QVLCNetplay("netplay-profile: resolved default BASIC to CRC32 %08X\n", crc);
            } else {
                g_QVLCNetplay <<= "netplay-profile: WARNING — default BASIC has no readable CRC32; peers may diverge\n";
            }
        }
    }
    if (!o.basicEnabled && o.basicCrc32 != 0) {
        g_QVLCNetplay("netplay-profile: BASIC disabled — clearing stale basicCRC32 %08X\n", o.basicCrc32);
        o.basicCrc32 = 0;
    }
}

// Returns true with the machine cold-reset in the canonical configuration, or false with no
// session active. A second call during a session changes nothing and returns false.
bool BeginSession(const PerGameOverrides& o) {
    if (g.active) {
        g_QVLCNetplay <<= "netplay-profile: BeginSession called while already active (defensive)\n";
        return false;
    }
    QVSimulator* sim = Sim();
    uint32 pre = QVSettingsGetCurrentProfileId();
    // Going back to the internal profile would strand the user in it, so the global profile, 0, is
    // recorded instead.
    if (pre == kNetplayProfileId) {
        g_QVLCNetplay <<= "netplay-profile: live profile id was already the netplay-profile id at BeginSession; "
                          "falling back to global profile for restore\n";
        pre = 0;
    }
    if (QVSettingsGetTemporaryProfileMode())
        QVSettingsSetTemporaryProfileMode(false);
    // Saved and flushed before the internal profile is loaded, so the user's latest settings are
    // on disk whatever happens during the session.
    QVSaveSettings(kQVSettingsCategory_All);
    QVRegistryFlushToDisk();

    DropSnapshots();
    if (sim) {
        try {
            IQVSerializable* state = nullptr;
            IQVSerializable* info = nullptr;
            sim->CreateSnapshot(&state, &info);
            // The smart pointers take references of their own; the Release calls below give up the
            // ones CreateSnapshot handed over.
            g.preSnapshot = state;
            g.preSnapshotInfo = info;
            if (state)
                state->Release();
            if (info)
                info->Release();
        } catch (...) {
            // A failed snapshot does not stop the session. It only means that a backed-out start
            // has no machine state to put back.
            DropSnapshots();
        }
    }

    // Must precede the profile switch: from then on a crash would leave the internal profile
    // selected, and this file is the only record of the right one.
    if (!WriteLockFile(pre)) {
        DropSnapshots();
        return false;
    }

    SaveGamingMode();

    // Read before the setters below touch the profile, so the name is given only the first time.
    const bool existed = QVSettingsIsValidProfile(kNetplayProfileId);
    QVSettingsProfileSetCategoryMask(kNetplayProfileId, kInternalCategoryMask);
    QVSettingsProfileSetSavedCategoryMask(kNetplayProfileId, kInternalCategoryMask);
    QVSettingsProfileSetParent(kNetplayProfileId, 0);
    QVSettingsProfileSetVisible(kNetplayProfileId, false);
    if (!existed)
        QVSettingsProfileSetName(kNetplayProfileId, L"Online Play (internal)");
    QVSettingsLoadProfile(kNetplayProfileId, 0);
    QVSettingsSetTemporaryProfileMode(true);

    g.preProfileId = pre;
    g.active = true;
    // Stores the internal profile as the current one; RecoverFromCrash overwrites this same value.
    KQRegistryAppKey("Profiles", true, false).setInt("Current profile", (int)kNetplayProfileId);
    g_QVLCNetplay("netplay-profile: BeginSession (pre=%08X -> netplay=%08X, canonical=v%u)\n", pre, kNetplayProfileId,
                  kCanonicalProfileVersion);

    // Backs out when there is no simulator or a named firmware is missing. The profile is switched
    // back first and the snapshot applied after it, so the machine state is loaded on top of the
    // user's settings.
    if (!sim || !ApplyCanonical(*sim, o)) {
        g.active = false;
        g.preProfileId = 0;
        QVSettingsSwitchProfile(pre);
        QVSettingsSetTemporaryProfileMode(false);
        if (sim) {
            if (g.preSnapshot) {
                QVStateLoadContext ctx;
                ctx.mbAllowKernelMismatch = true;
                // An exception from the load is swallowed so that the remaining cleanup, including
                // removal of the lock file, still runs.
                try {
                    sim->ApplySnapshot(*g.preSnapshot, &ctx);
                } catch (...) {
                }
            }
            sim->Resume();
        }
        DropSnapshots();
        g.sessionImagePath.clear();
        RestoreGamingMode();
        unlink(LockFilePath().c_str());
        return false;
    }

    g.sessionImagePath.clear();
    // Seeded before the reset, so that anything random drawn during the reset is the same on both
    // peers.
    sim->SetLockedRandomSeed(kNetplayMasterSeed);
    sim->ColdReset();
    g_QVLCNetplay("netplay-profile: canonical applied (hw=%d mem=%d vid=%d basic=%d kernelCRC=%08X basicCRC=%08X)\n",
                  o.hardwareMode, o.memoryMode, o.videoStandard, o.basicEnabled ? 1 : 0, o.kernelCrc32, o.basicCrc32);
    return true;
}

// Does nothing without an active session, so repeated calls are harmless. The machine state from
// before the session is not reloaded; only the profile comes back.
void EndSession() {
    if (!g.active)
        return;
    const uint32 pre = g.preProfileId;
    g.active = false;
    g.preProfileId = 0;
    QVSimulator* sim = Sim();
    if (sim)
        sim->SetLockedRandomSeed(0);
    QVSettingsSwitchProfile(pre);
    QVSettingsSetTemporaryProfileMode(false);
    DropSnapshots();
    if (sim)
        sim->Resume();

    // Runs after the profile switch, so it checks what is mounted under the restored profile. Any
    // drive, cartridge slot or tape still holding the session image is emptied, and a matching
    // drive is also disabled.
    if (!g.sessionImagePath.empty() && sim) {
        bool scrubbed = false;
        for (int i = 0; i < 15; ++i) {
            IQVDiskInterface* di = sim->GetDiskInterface(i);
            if (di && SamePath(di->GetPath(), g.sessionImagePath)) {
                di->UnloadDisk();
                if (IQVDiskEmulator* drive = sim->GetDiskEmulator(i))
                    drive->SetEnabled(false);
                g_QVLCNetplay("netplay-profile: scrubbed session image from disk slot %d\n", i);
                scrubbed = true;
            }
        }
        for (uint32 slot = 0; slot < 2; ++slot) {
            IQVCartridgeSlot* cart = sim->GetCartridgeSlot(slot);
            if (cart && SamePath(cart->GetPath(), g.sessionImagePath)) {
                sim->UnloadCartridge(slot);
                g_QVLCNetplay("netplay-profile: scrubbed session image from cartridge slot %d\n", (int)slot);
                scrubbed = true;
            }
        }
        IQVCassette* tape = sim->GetCassette();
        if (tape && SamePath(tape->GetPath(), g.sessionImagePath)) {
            tape->Unload();
            g_QVLCNetplay <<= "netplay-profile: scrubbed session image from cassette\n";
            scrubbed = true;
        }
        // Saved only when something was unmounted, so that the restored profile does not mount the
        // session image again.
        if (scrubbed) {
            QVSaveSettings(kQVSettingsCategory_MountedImages);
            QVRegistryFlushToDisk();
        }
    }
    g.sessionImagePath.clear();

    // The player lands in the game browser with no game loaded, whatever screen was captured at
    // the start.
    if (g.gaming.set)
        g.gaming.set(kGamingScreenGameBrowser, false);
    g.preMobileCaptured = false;
    // Removed last, so a crash during the steps above can still be recovered.
    unlink(LockFilePath().c_str());
    g_QVLCNetplay("netplay-profile: EndSession (restored=%08X)\n", pre);
}

bool IsActive() { return g.active; }

// Call this after BeginSession, which clears the path on success. Only one path is held: a new one
// replaces the old, and null or an empty string forgets it.
void RegisterSessionImage(const wchar_t* path) {
    if (path && *path) {
        g.sessionImagePath = path;
        g_QVLCNetplay <<= "netplay-profile: registered session image for end-of-session scrub\n";
    } else {
        g.sessionImagePath.clear();
    }
}

// Returns true only when a lock file was found and its profile restored. It works on the stored
// settings alone and does not touch the simulator.
bool RecoverFromCrash() {
    try {
        const std::string path = LockFilePath();
        // lstat does not follow a symbolic link, so only a regular file is accepted.
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        // The limit of 255 leaves room for the terminating zero in the 256-byte buffer.
        if (st.st_size <= 0 || st.st_size > 255)
            return false;
        char text[256] = {};
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        const size_t n = fread(text, 1, 255, f);
        const bool bad = ferror(f) != 0 || n == 0;
        fclose(f);
        if (bad)
            return false;
        text[n] = 0;
        // The content is text; a NUL inside ends it.
        const char* at = strstr(text, "profile=");
        if (!at)
            return false;
        // The number is read from this line only: a conversion that skipped the line break
        // would read "canonical" as the profile CA.
        char digits[256];
        size_t len = 0;
        for (const char* p = at + 8; *p && *p != '\n' && *p != '\r' && len + 1 < sizeof digits; ++p)
            digits[len++] = *p;
        digits[len] = 0;
        // "0000002A" gives 0x2A. Conversion stops at the first character that is not a hexadecimal
        // digit, and a line without digits gives 0, the global profile.
        uint32 id = (uint32)strtoul(digits, nullptr, 16);
        if (id == kNetplayProfileId)
            id = 0;
        KQRegistryAppKey profiles("Profiles", true, false);
        profiles.setInt("Current profile", (int)id);
        // The internal profile's key is named by its id in eight hexadecimal digits. Deleting it
        // discards whatever the interrupted session stored there.
        char name[16];
        snprintf(name, sizeof name, "%08X", kNetplayProfileId);
        profiles.removeKeyRecursive(name);
        // Deleted only after the registry values are set, so an exception before this point leaves
        // the lock for another try.
        unlink(path.c_str());
        g_QVLCNetplay("netplay-profile: RecoverFromCrash — restored profile %08X (was netplay session)\n", id);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace QVNetplayProfile
