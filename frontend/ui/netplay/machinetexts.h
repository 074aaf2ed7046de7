// The texts of a hosted game's machine: the short names exchanged with lobbies (hardware, video
// standard, memory), the one-line summary, the CRC-32 of an installed firmware and the name of
// a firmware from its CRC-32, the five-token spec line of session tiles and join screens (with
// the firmware a joiner lacks marked), the current machine's configuration and the signature
// that tells two hosted games apart. Main thread, except the name look-up's per-thread buffers.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <machine/machineconfig.h>

#include <string>
#include <vector>

namespace QVNetplay {
struct LobbySession;
}

namespace QVNetplayUI {

// 0 nothing to check, 1 all required firmware present, 2 OS missing, 3 BASIC missing, 4 both.
enum class JoinCompat : sint32 { Unknown = 0, Ok = 1, MissingOS = 2, MissingBasic = 3, MissingBoth = 4 };

struct SpecLineToken {
    std::string text;
    bool missing = false;
};

// Hardware, video standard, memory, OS, BASIC.
struct SpecLine {
    std::vector<SpecLineToken> tokens;
    bool missingFirmware = false;
};

// "?" outside the tables.
const char* HardwareModeShort(QVHardwareMode mode);
const char* MemoryModeShort(QVMemoryMode mode);
const char* VideoStandardShort(QVVideoStandard standard);

// "%s | %s | %s | BASIC %s" (hardware, memory, video, on/off) in one static buffer, valid until
// the next call.
const char* MachineConfigSummary(const MachineConfig& c);

// 0 for id 0, without a firmware manager, or for an image that does not load or is empty;
// successes are cached for the run, failures asked again.
uint32 ComputeFirmwareCRC32(uint64 firmwareId);
// The offered installed firmware of that CRC (installed set), else a known dump's name, else
// "Unknown"; "" for CRC 0. Valid until the next call on the same thread.
const char* FirmwareNameForCRC(uint32 crc, bool* installed);

SpecLine BuildSpecLineFromConfig(const MachineConfig& c);
SpecLine BuildSpecLineFromSession(const QVNetplay::LobbySession& s, JoinCompat compat);
// The token texts joined with " | ".
std::string SpecLineJoin(const SpecLine& line);

// The path and the machine in one text (cut at 384 bytes); equal for the same file on the same
// machine.
std::string HostedGameSignature(const std::string& path, const MachineConfig& c);
MachineConfig CaptureCurrentMachineConfig();
// Default OS and BASIC CRCs filled in for hosting; BASIC then switched off (its CRC kept).
void PrefillHostMachineConfigDefaults(MachineConfig& c);

// Tests: forgets the firmware CRC cache.
void ClearFirmwareCRCCacheForTests();

}  // namespace QVNetplayUI
