// The bridge's CONFIG verb: reads and sets internal BASIC, the machine type, the memory size and
// the debugger's stop at an executable's run address.
#include <frontend/automation/bridge.h>
#include <frontend/automation/bridgeverbs.h>

#include <machine/simulator.h>

namespace QVBridge {

namespace {

// One row per mode. The row's position in its table is the numeric mode value, so rows must stay
// in the enumeration's order. mpValue and mpAlias must be lower case, because lookups compare them
// with lower-cased input.
struct ConfigName {
    const char* mpReply;   // as replies name it
    const char* mpValue;   // as a client writes it (lower case)
    const char* mpAlias;   // a second accepted spelling, or null
};

// Indexed by QVHardwareMode.
constexpr ConfigName kConfigMachines[] = {
    {"800", "800", nullptr},       {"800XL", "800xl", nullptr},   {"5200", "5200", nullptr},
    {"XEGS", "xegs", nullptr},     {"1200XL", "1200xl", nullptr}, {"130XE", "130xe", nullptr},
    {"1400XL", "1400xl", nullptr},
};
// Catches a mode added to the enumeration without a row here. It checks the count alone, not the
// order.
static_assert(sizeof kConfigMachines / sizeof kConfigMachines[0] == kQVHardwareModeCount);

// Indexed by QVMemoryMode.
constexpr ConfigName kConfigMemories[] = {
    {"48K", "48k", nullptr},
    {"52K", "52k", nullptr},
    {"64K", "64k", nullptr},
    {"128K", "128k", nullptr},
    {"320K", "320k", nullptr},
    {"576K", "576k", nullptr},
    {"1088K", "1088k", nullptr},
    {"16K", "16k", nullptr},
    {"8K", "8k", nullptr},
    {"24K", "24k", nullptr},
    {"32K", "32k", nullptr},
    {"40K", "40k", nullptr},
    {"320K_Compy", "320k_compy", "320kcompy"},
    {"576K_Compy", "576k_compy", "576kcompy"},
    {"256K", "256k", nullptr},
};
static_assert(sizeof kConfigMemories / sizeof kConfigMemories[0] == kQVMemoryModeCount);

// The debugger's stop at an executable's run address, through the switch the program registered.
const DebuggerSwitch* g_pDebuggerSwitch = nullptr;

// With no switch registered this reads as false, so the report still works without a debugger.
bool ConfigDebuggerBreakOnRun() { return g_pDebuggerSwitch && g_pDebuggerSwitch->mpIsBreakOnRunEnabled(); }

// Returns false when there is no switch to set, which CmdConfig turns into an error reply.
bool ConfigSetDebuggerBreakOnRun(bool enabled) {
    if (!g_pDebuggerSwitch)
        return false;
    g_pDebuggerSwitch->mpSetBreakOnRunEnabled(enabled);
    return true;
}

// N is deduced from the table, so the bound follows its size. A value outside the table reads as
// "unknown" instead of indexing past the end.
template <size_t N>
const char* ConfigReplyName(const ConfigName (&names)[N], uint32 value) {
    return value < N ? names[value].mpReply : "unknown";
}

// The table index the lower-cased value names, or -1.
template <size_t N>
int ConfigFind(const ConfigName (&names)[N], const std::string& value) {
    // The index found doubles as the mode value. "320k_compy" and its alias "320kcompy" both match
    // row 12. The alias is tested for null first, since comparing a string with a null pointer is
    // undefined.
    for (size_t i = 0; i < N; ++i)
        if (value == names[i].mpValue || (names[i].mpAlias && value == names[i].mpAlias))
            return (int)i;
    return -1;
}

// Anything but these three spellings counts as off and is not reported as an error.
bool ConfigFlagValue(const std::string& value) { return value == "1" || value == "on" || value == "true"; }

// The report's member for a key; false for a key it does not have.
bool ConfigMember(QVSimulator& sim, const std::string& key, std::string& body) {
    // Keys are compared in lower case, so the caller folds them first. On an unknown key the body
    // is left untouched.
    if (key == "basic")
        AddFlag(body, "basic", sim.IsBASICEnabled());
    else if (key == "machine")
        AddString(body, "machine", ConfigReplyName(kConfigMachines, sim.GetHardwareMode()));
    else if (key == "memory")
        AddString(body, "memory", ConfigReplyName(kConfigMemories, sim.GetMemoryMode()));
    else if (key == "debugbrkrun")
        AddFlag(body, "debugbrkrun", ConfigDebuggerBreakOnRun());
    else
        return false;
    return true;
}

// Callers pass the key as the client typed it, not the lower-cased copy, so the error echoes the
// client's own spelling.
std::string ConfigUnknownKey(const std::string& key) { return JsonError("CONFIG: unknown key '" + key + "'"); }

}  // namespace

// The result keeps the trailing comma of its last member; JsonOk or WrapObject has to remove it.
// ConfigMember's result is ignored here, so a key added to this list also needs a branch there.
std::string BuildConfigPayload(QVSimulator& sim) {
    std::string body;
    for (const char* key : {"basic", "machine", "memory", "debugbrkrun"})
        ConfigMember(sim, key, body);
    return body;
}

// The pointer is stored without taking ownership, so the switch must stay alive while it is
// registered. Null unregisters it.
void SetDebuggerSwitch(const DebuggerSwitch* sw) { g_pDebuggerSwitch = sw; }

// Token 0 is the verb, so one token asks for the full report, two ask for a single key and three
// set a key. A successful set answers with the full report, read back afterwards, so the client
// sees the resulting state instead of an echo of its request.
std::string CmdConfig(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() == 1)
        return JsonOk(BuildConfigPayload(sim));
    const std::string key = AsciiCase(tokens[1], false);
    if (tokens.size() == 2) {
        std::string body;
        if (!ConfigMember(sim, key, body))
            return ConfigUnknownKey(tokens[1]);
        return JsonOk(body);
    }
    const std::string& value = tokens[2];
    if (key == "basic") {
        sim.SetBASICEnabled(ConfigFlagValue(value));
    } else if (key == "machine") {
        // The name is resolved before anything changes, so an unknown machine leaves the mode
        // alone and causes no reset. The cast below relies on the table's order: "xegs" is row 3
        // and so mode 3.
        const int mode = ConfigFind(kConfigMachines, AsciiCase(value, false));
        if (mode < 0)
            return JsonError("CONFIG: unknown machine '" + value +
                             "' (valid: 800, 800XL, 1200XL, 130XE, XEGS, 1400XL, 5200)");
        sim.SetHardwareMode((QVHardwareMode)mode);
        // The reset follows the mode change, so it runs with the new machine already selected.
        // Setting BASIC above does not reset here.
        ResetKeepingPause(sim, true);
    } else if (key == "memory") {
        // Same order as for the machine: look up, refuse, set, then reset.
        const int mode = ConfigFind(kConfigMemories, AsciiCase(value, false));
        if (mode < 0)
            return JsonError("CONFIG: unknown memory mode '" + value +
                             "' (valid: 8K, 16K, 24K, 32K, 40K, 48K, 52K, 64K, 128K, 256K, 320K, 320K_Compy, 576K, "
                             "576K_Compy, 1088K)");
        sim.SetMemoryMode((QVMemoryMode)mode);
        ResetKeepingPause(sim, true);
    } else if (key == "debugbrkrun") {
        if (!ConfigSetDebuggerBreakOnRun(ConfigFlagValue(value)))
            return JsonError("CONFIG: debugger unavailable");
    } else {
        return ConfigUnknownKey(tokens[1]);
    }
    return JsonOk(BuildConfigPayload(sim));
}

}  // namespace QVBridge
