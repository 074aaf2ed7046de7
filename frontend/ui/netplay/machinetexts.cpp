/*
 * Turns machine configurations and lobby sessions into short texts, and translates between
 * installed firmware and CRC-32 values. ComputeFirmwareCRC32 goes from a firmware id to its CRC
 * through a mutex-guarded cache; FirmwareNameForCRC goes the other way by comparing the CRCs of
 * the visible images, then a table of known ones. The spec lines, the summary and the game
 * signature are built on these and on name tables indexed by mode value. The names and the summary
 * are returned as pointers into reused storage, so callers must copy what they want to keep.
 */
#include <frontend/ui/netplay/machinetexts.h>

#include <base/crc.h>
#include <base/string.h>
#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <netplay/lobbyclient.h>
#include <netplay/netplayprofile.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace QVNetplayUI {

namespace {

// Indexed by the mode value itself, unlike the hardware list of the edit controls: entry 2 is the
// 5200 and entry 3 the XEGS.
const char* const kHardwareShort[] = {"800", "800XL", "5200", "XEGS", "1200XL", "130XE", "1400XL"};
const char* const kVideoShort[] = {"NTSC", "PAL", "SECAM", "PAL60", "NTSC50"};
const char* const kMemoryShort[] = {"48K", "52K",  "64K", "128K", "320K", "576K",       "1088K",      "16K",
                                    "8K",  "24K",  "32K", "40K",  "320K Compy", "576K Compy", "256K"};

// The table size is deduced, so the range check follows the table. A negative mode cast to uint32
// becomes a huge index and also yields "?".
template <size_t N>
const char* ShortName(const char* const (&table)[N], uint32 value) {
    return value < N ? table[value] : "?";
}

// Firmware id to CRC, guarded by g_crcMutex. Only images that loaded get an entry, so a failed
// load is tried again on the next call.
std::unordered_map<uint64, uint32> g_crcCache;
std::mutex g_crcMutex;

// These back the pointers FirmwareNameForCRC returns. Each thread has its own pair, and a later
// lookup on the same thread may overwrite the text.
thread_local std::string t_installedName;
thread_local std::string t_knownName;

QVFirmwareManager* FirmwareManager() {
    QVSimulator* sim = QVSettingsGetSimulator();
    return sim ? sim->GetFirmwareManager() : nullptr;
}

std::string Utf8(const KQStringW& s) { return std::string(KQTextWToU8(s).c_str()); }

// A firmware name, "[%08X]" when none is known.
std::string FirmwareText(uint32 crc) {
    const char* name = FirmwareNameForCRC(crc, nullptr);
    // The lookup answers "" for CRC 0 and "Unknown" for no match; both fall through to the
    // hexadecimal form.
    if (name[0] && strcmp(name, "Unknown") != 0)
        return name;
    char text[16];
    snprintf(text, sizeof text, "[%08X]", crc);
    return text;
}

// Turns a session's firmware text into a token; mark says whether the join check found this
// firmware missing. Empty text gives the fallback, unmarked. A recognised CRC gives its name, and
// finding it installed here clears the mark.
SpecLineToken FirmwareToken(const std::string& t, const char* fallback, bool mark) {
    if (t.empty())
        return {fallback, false};
    uint32 value = 0;
    bool hex = true;
    for (char c : t) {
        uint32 digit;
        if (c >= '0' && c <= '9')
            digit = (uint32)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (uint32)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (uint32)(c - 'A' + 10);
        else {
            hex = false;
            break;
        }
        // Each digit shifts the value by four bits: "1F" gives 1, then 16 + 15 = 31. With more
        // than eight digits only the last eight remain in the 32 bits.
        value = (value << 4) | digit;
    }
    // Text that is not hexadecimal, or is zero, cannot be looked up and is shown as received.
    if (!hex || value == 0)
        return {"[" + t + "]", mark};
    bool installed = false;
    const char* name = FirmwareNameForCRC(value, &installed);
    if (name[0] && strcmp(name, "Unknown") != 0)
        return {name, installed ? false : mark};
    // An 11-character token: the brackets and at most nine bytes of the text, whole characters.
    return {"[" + CutUtf8(t, 9) + "]", mark};
}

}  // namespace

const char* HardwareModeShort(QVHardwareMode mode) { return ShortName(kHardwareShort, (uint32)mode); }
const char* MemoryModeShort(QVMemoryMode mode) { return ShortName(kMemoryShort, (uint32)mode); }
const char* VideoStandardShort(QVVideoStandard standard) { return ShortName(kVideoShort, (uint32)standard); }

const char* MachineConfigSummary(const MachineConfig& c) {
    // One buffer for all calls: the next call overwrites the text of the last. Hardware 1, memory
    // 2, video 0 with BASIC off reads "800XL | 64K | NTSC | BASIC off".
    static char summary[96];
    snprintf(summary, sizeof summary, "%s | %s | %s | BASIC %s", ShortName(kHardwareShort, (uint32)c.hardwareMode),
             ShortName(kMemoryShort, c.memoryMode), ShortName(kVideoShort, c.videoStandard),
             c.basicEnabled ? "on" : "off");
    return summary;
}

// Returns 0 for id 0, without a firmware manager, and for an image that is empty or fails to load.
uint32 ComputeFirmwareCRC32(uint64 firmwareId) {
    if (firmwareId == 0)
        return 0;
    {
        // The lock is released before the slow load and must be, since it is taken again below and
        // a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(g_crcMutex);
        auto it = g_crcCache.find(firmwareId);
        if (it != g_crcCache.end())
            return it->second;
    }
    QVFirmwareManager* fw = FirmwareManager();
    if (!fw)
        return 0;
    kqfastvector<uint8> bytes;
    if (!fw->LoadFirmware(firmwareId, nullptr, 0, 0, nullptr, nullptr, &bytes, nullptr, nullptr) || bytes.empty())
        return 0;
    // CRC-32 starts from all ones and inverts the final value.
    const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(g_crcMutex);
    g_crcCache[firmwareId] = crc;
    return crc;
}

const char* FirmwareNameForCRC(uint32 crc, bool* installed) {
    if (installed)
        *installed = false;
    // Ends here so that images whose CRC could not be computed, which also report 0, never match.
    if (crc == 0)
        return "";
    if (QVFirmwareManager* fw = FirmwareManager()) {
        kqvector<QVFirmwareInfo> list;
        fw->GetFirmwareList(list);
        for (const QVFirmwareInfo& info : list) {
            // May load each visible image on the first search; the cache serves later ones.
            if (!info.mbVisible || ComputeFirmwareCRC32(info.mId) != crc)
                continue;
            t_installedName = Utf8(info.mName);
            if (installed)
                *installed = true;
            return t_installedName.c_str();
        }
    }
    // The known table ends at the first null entry.
    for (size_t i = 0; const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(i); ++i) {
        if (known->mCRC32 == crc) {
            t_knownName = Utf8(KQStringW(known->mpName));
            return t_knownName.c_str();
        }
    }
    // FirmwareText and FirmwareToken compare against this exact word, so all three must change
    // together.
    return "Unknown";
}

// Always five tokens: hardware, video, memory, OS, BASIC. With BASIC off its CRC is not shown,
// even if one is set.
SpecLine BuildSpecLineFromConfig(const MachineConfig& c) {
    SpecLine line;
    line.tokens.push_back({ShortName(kHardwareShort, (uint32)c.hardwareMode), false});
    line.tokens.push_back({ShortName(kVideoShort, c.videoStandard), false});
    line.tokens.push_back({ShortName(kMemoryShort, c.memoryMode), false});
    line.tokens.push_back({c.kernelCRC == 0 ? std::string("default OS") : FirmwareText(c.kernelCRC), false});
    if (!c.basicEnabled)
        line.tokens.push_back({"BASIC off", false});
    else
        line.tokens.push_back({c.basicCRC == 0 ? std::string("default BASIC") : FirmwareText(c.basicCRC), false});
    return line;
}

SpecLine BuildSpecLineFromSession(const QVNetplay::LobbySession& s, JoinCompat compat) {
    SpecLine line;
    for (const std::string* text : {&s.hardwareMode, &s.videoStandard, &s.memoryMode})
        line.tokens.push_back({text->empty() ? std::string("?") : *text, false});
    line.tokens.push_back(
        FirmwareToken(s.kernelCRC32, "default OS", compat == JoinCompat::MissingOS || compat == JoinCompat::MissingBoth));
    line.tokens.push_back(FirmwareToken(s.basicCRC32, "BASIC off",
                                        compat == JoinCompat::MissingBasic || compat == JoinCompat::MissingBoth));
    // Positions 3 and 4 are the OS and BASIC tokens; they depend on exactly three tokens being
    // pushed before them.
    line.missingFirmware = line.tokens[3].missing || line.tokens[4].missing;
    return line;
}

std::string SpecLineJoin(const SpecLine& line) {
    std::string out;
    for (size_t i = 0; i < line.tokens.size(); ++i) {
        if (i)
            out += " | ";
        out += line.tokens[i].text;
    }
    return out;
}

std::string HostedGameSignature(const std::string& path, const MachineConfig& c) {
    char tail[96];
    // For example "|hw=1|mem=2|vs=0|basic=0|kc=00000000|bc=00000000"; the longest tail has 78
    // characters and fits.
    snprintf(tail, sizeof tail, "|hw=%d|mem=%d|vs=%d|basic=%d|kc=%08X|bc=%08X", (int)c.hardwareMode,
             (int)c.memoryMode, (int)c.videoStandard, c.basicEnabled ? 1 : 0, c.kernelCRC, c.basicCRC);
    // A 384-byte text: 383 bytes at most, a cut inside the path keeping its characters whole.
    return CutUtf8(path.substr(0, strnlen(path.c_str(), path.size())) + tail, 383);
}

MachineConfig CaptureCurrentMachineConfig() {
    MachineConfig c;
    // Without a simulator the caller gets a default-constructed configuration.
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim)
        return c;
    c.hardwareMode = (sint32)sim->GetHardwareMode();
    c.memoryMode = (uint32)sim->GetMemoryMode();
    c.videoStandard = (uint32)sim->GetVideoStandard();
    c.basicEnabled = sim->IsBASICEnabled();
    c.kernelCRC = ComputeFirmwareCRC32(sim->GetKernelId());
    c.basicCRC = ComputeFirmwareCRC32(sim->GetBasicId());
    return c;
}

// Changes only the two CRCs and the BASIC switch; hardware, memory and video are just passed to
// the resolver.
void PrefillHostMachineConfigDefaults(MachineConfig& c) {
    QVNetplayProfile::PerGameOverrides o;
    o.hardwareMode = (uint8)c.hardwareMode;
    o.memoryMode = (uint8)c.memoryMode;
    o.videoStandard = (uint8)c.videoStandard;
    o.basicEnabled = true;
    o.kernelCrc32 = c.kernelCRC;
    o.basicCrc32 = c.basicCRC;
    QVNetplayProfile::ResolveDefaultFirmwareCRCs(o);
    c.kernelCRC = o.kernelCrc32;
    c.basicCRC = o.basicCrc32;
    // BASIC ends up off whatever c held before, while its CRC stays filled in for when the host
    // turns it on.
    c.basicEnabled = false;
}

void ClearFirmwareCRCCacheForTests() {
    std::lock_guard<std::mutex> lock(g_crcMutex);
    g_crcCache.clear();
}

}  // namespace QVNetplayUI
