// The bridge's verbs that change the machine: memory writes (through the debugger's global write
// or as a CPU store that chip registers see), bulk dumps and loads, and the input a client
// injects (sticks, triggers, keys, console switches), kept in one record so that it can all be
// undone.
#include <frontend/automation/bridgeverbs.h>

#include <machine/memorymanager.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <cstring>

namespace QVBridge {

namespace {

constexpr uint32 kMaxDumpLength = 65536;
// GTIA's forced-switch mask has four bits, bit 3 included: a clear bit holds that input low.
// The record's three switch bits go out with bit 3 released.
constexpr uint8 kConsoleBit3Released = 0x08;

struct InjectedInput {
    int piaInput = -1;
    uint8 consoleMask = 7;
    uint8 fire[4] = {};
    uint8 dir[4] = {};
};

InjectedInput g_write;

struct KeyName {
    const char* mpName;
    uint8 mCode;
};
constexpr KeyName kKeyMap[] = {
    {"A", 0x3F},         {"B", 0x15},      {"C", 0x12},      {"D", 0x3A},      {"E", 0x2A},      {"F", 0x38},
    {"G", 0x3D},         {"H", 0x39},      {"I", 0x0D},      {"J", 0x01},      {"K", 0x05},      {"L", 0x00},
    {"M", 0x25},         {"N", 0x23},      {"O", 0x08},      {"P", 0x0A},      {"Q", 0x2F},      {"R", 0x28},
    {"S", 0x3E},         {"T", 0x2D},      {"U", 0x0B},      {"V", 0x10},      {"W", 0x2E},      {"X", 0x16},
    {"Y", 0x2B},         {"Z", 0x17},      {"0", 0x32},      {"1", 0x1F},      {"2", 0x1E},      {"3", 0x1A},
    {"4", 0x18},         {"5", 0x1D},      {"6", 0x1B},      {"7", 0x33},      {"8", 0x35},      {"9", 0x30},
    {"RETURN", 0x0C},    {"ENTER", 0x0C},  {"SPACE", 0x21},  {"ESC", 0x1C},    {"ESCAPE", 0x1C}, {"TAB", 0x2C},
    {"BACKSPACE", 0x34}, {"DELETE", 0x34}, {"DEL", 0x34},    {"MINUS", 0x0E},  {"EQUALS", 0x0F}, {"COMMA", 0x20},
    {"PERIOD", 0x22},    {"SLASH", 0x26},  {"SEMICOLON", 0x02}, {"CAPS", 0x3C}, {"CAPSLOCK", 0x3C}, {"HELP", 0x11},
};
static_assert(sizeof kKeyMap / sizeof kKeyMap[0] == 54);

struct DirectionName {
    const char* mpName;
    uint8 mBits;  // bit 0 up, bit 1 down, bit 2 left, bit 3 right
};
constexpr DirectionName kDirections[] = {
    {"c", 0},         {"none", 0},     {"center", 0},     {"centre", 0},    {"n", 1},          {"up", 1},
    {"north", 1},     {"s", 2},        {"down", 2},       {"south", 2},     {"w", 4},          {"left", 4},
    {"west", 4},      {"e", 8},        {"right", 8},      {"east", 8},      {"nw", 5},         {"upleft", 5},
    {"northwest", 5}, {"ne", 9},       {"upright", 9},    {"northeast", 9}, {"sw", 6},         {"downleft", 6},
    {"southwest", 6}, {"se", 10},      {"downright", 10}, {"southeast", 10},
};

// Sets a port's trigger on GTIA; in SECAM mode its latch is brought up to date first.
void SetTrigger(QVGTIAEmulator& gtia, int port, bool pressed) {
    if (gtia.IsSECAMMode())
        gtia.UpdateSECAMTriggerLatch(port);
    gtia.SetControllerTrigger(port, pressed);
}

// A trigger the bridge lets go of goes back to the port manager, which also holds what the
// controllers and the machine put there (an XL's trigger 3 is its cartridge sense, held down while
// no cartridge is in: released by hand, the next cold start finds a cartridge that is not there).
// The triggers the bridge still presses stay pressed.
void ReleaseTriggers(QVSimulator& sim) {
    QVGTIAEmulator& gtia = sim.GetGTIA();
    for (int port = 0; port < 4; ++port)
        SetTrigger(gtia, port, false);
    if (QVPortManager* ports = sim.GetPortManager())
        ports->ReapplyTriggers();
    for (int port = 0; port < 4; ++port)
        if (g_write.fire[port])
            SetTrigger(gtia, port, true);
}

void ApplyConsoleMask(QVSimulator& sim) {
    sim.GetGTIA().SetForcedConsoleSwitches((uint8)(g_write.consoleMask | kConsoleBit3Released));
}

// Parses an address token of the write verbs: below $10000.
bool ParseAddress(const std::string& text, uint32& addr) { return ParseUint(text, addr) && addr <= 0xFFFF; }

// POKE and HWPOKE: "VERB addr value", a byte written one way or the other once both check out.
std::string WriteByteVerb(QVSimulator& sim, const Tokens& tokens, const std::string& verb,
                          void (*write)(QVSimulator&, uint16, uint8)) {
    if (tokens.size() < 3)
        return JsonError(verb + ": usage: " + verb + " addr value");
    uint32 addr = 0, value = 0;
    if (!ParseAddress(tokens[1], addr))
        return JsonError(verb + ": bad address (must be 0..$FFFF)");
    if (!ParseUint(tokens[2], value))
        return JsonError(verb + ": bad value");
    if (value > 0xFF)
        return JsonError(verb + ": value > $FF");
    write(sim, (uint16)addr, (uint8)value);
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddField(body, "value", Hex8(value));
    return JsonOk(body);
}

}  // namespace

void InitWriteCommands(QVSimulator& sim) {
    if (g_write.piaInput != -1)
        return;
    g_write.piaInput = sim.GetPIA().AllocInput();
    g_write.consoleMask = 7;
    memset(g_write.fire, 0, sizeof g_write.fire);
    memset(g_write.dir, 0, sizeof g_write.dir);
}

void CleanupInjectedInput(QVSimulator& sim) {
    for (int port = 0; port < 4; ++port) {
        g_write.dir[port] = 0;
        g_write.fire[port] = 0;
    }
    ReleaseTriggers(sim);
    g_write.consoleMask = 7;
    ApplyConsoleMask(sim);
    if (g_write.piaInput >= 0)
        sim.GetPIA().SetInputBits(g_write.piaInput, 0xFFFF, 0xFFFF);
    sim.GetPokey().ReleaseAllRawKeys(true);
}

void ShutdownWriteCommands(QVSimulator& sim) {
    CleanupInjectedInput(sim);
    if (g_write.piaInput >= 0)
        sim.GetPIA().FreeInput(g_write.piaInput);
    g_write.piaInput = -1;
}

std::string CmdPoke(QVSimulator& sim, const Tokens& tokens) {
    return WriteByteVerb(sim, tokens, "POKE", [](QVSimulator& s, uint16 addr, uint8 value) {
        s.DebugGlobalWriteByte(addr, value);
    });
}

std::string CmdPoke16(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 3)
        return JsonError("POKE16: usage: POKE16 addr value");
    uint32 addr = 0, value = 0;
    if (!ParseAddress(tokens[1], addr))
        return JsonError("POKE16: bad address");
    if (addr == 0xFFFF)
        return JsonError("POKE16: address > $FFFE");
    if (!ParseUint(tokens[2], value))
        return JsonError("POKE16: bad value");
    if (value > 0xFFFF)
        return JsonError("POKE16: value > $FFFF");
    sim.DebugGlobalWriteByte(addr, (uint8)value);
    sim.DebugGlobalWriteByte(addr + 1, (uint8)(value >> 8));
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddField(body, "value", Hex16(value));
    return JsonOk(body);
}

std::string CmdHwPoke(QVSimulator& sim, const Tokens& tokens) {
    // A CPU store: a handler page (a chip's registers) sees it as a write by the program.
    return WriteByteVerb(sim, tokens, "HWPOKE", [](QVSimulator& s, uint16 addr, uint8 value) {
        s.GetMemoryManager()->CPUWriteByte(addr, value);
    });
}

std::string CmdMemDump(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 3)
        return JsonError("MEMDUMP: usage: MEMDUMP addr length");
    uint32 addr = 0, length = 0;
    if (!ParseAddress(tokens[1], addr))
        return JsonError("MEMDUMP: bad address");
    if (!ParseUint(tokens[2], length))
        return JsonError("MEMDUMP: bad length");
    if (length == 0)
        return JsonError("MEMDUMP: length must be >= 1");
    if (length > kMaxDumpLength)
        return JsonError("MEMDUMP: length too large (max 65536)");
    if (addr + length > 0x10000)
        return JsonError("MEMDUMP: range crosses end of 64K address space");
    std::vector<uint8> bytes(length);
    for (uint32 i = 0; i < length; ++i)
        bytes[i] = sim.DebugReadByte((uint16)(addr + i));
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddU32(body, "length", length);
    AddString(body, "format", "base64");
    // Base64 needs no escaping.
    AddField(body, "data", "\"" + Base64Encode(bytes.data(), bytes.size()) + "\"");
    return JsonOk(body);
}

std::string CmdMemLoad(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 3)
        return JsonError("MEMLOAD: usage: MEMLOAD addr base64data");
    uint32 addr = 0;
    if (!ParseAddress(tokens[1], addr))
        return JsonError("MEMLOAD: bad address");
    std::vector<uint8> bytes;
    if (!Base64Decode(tokens[2], bytes))
        return JsonError("MEMLOAD: bad base64 payload");
    if (bytes.empty())
        return JsonError("MEMLOAD: empty payload");
    if (addr + bytes.size() > 0x10000)
        return JsonError("MEMLOAD: payload exceeds 64K address space");
    for (size_t i = 0; i < bytes.size(); ++i)
        sim.DebugGlobalWriteByte(addr + (uint32)i, bytes[i]);
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddU32(body, "length", (uint32)bytes.size());
    return JsonOk(body);
}

std::string CmdJoy(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 3)
        return JsonError("JOY: usage: JOY port direction [fire]");
    uint32 port = 0;
    if (!ParseUint(tokens[1], port) || port >= 4)
        return JsonError("JOY: port must be 0..3");
    const std::string direction = AsciiCase(tokens[2], false);
    const DirectionName* found = nullptr;
    for (const DirectionName& d : kDirections)
        if (direction == d.mpName)
            found = &d;
    if (!found)
        return JsonError("JOY: bad direction");
    bool pressed = false;
    if (tokens.size() >= 4)
        for (const char* word : {"1", "fire", "true", "down", "press"})
            pressed |= tokens[3] == word;

    g_write.dir[port] = found->mBits;
    g_write.fire[port] = pressed;
    if (g_write.piaInput >= 0) {
        uint32 held = 0;
        for (int i = 0; i < 4; ++i)
            held |= (uint32)g_write.dir[i] << (4 * i);
        // A held direction pulls its line low.
        sim.GetPIA().SetInputBits(g_write.piaInput, ~held & 0xFFFF, 0xFFFF);
    }
    if (pressed)
        SetTrigger(sim.GetGTIA(), (int)port, true);
    else
        ReleaseTriggers(sim);

    std::string body;
    AddU32(body, "port", port);
    AddString(body, "dir", tokens[2]);
    AddFlag(body, "fire", pressed);
    return JsonOk(body);
}

std::string CmdKey(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("KEY: usage: KEY name [shift] [ctrl]");
    const std::string name = AsciiCase(tokens[1], true);
    const KeyName* found = nullptr;
    for (const KeyName& k : kKeyMap)
        if (name == k.mpName)
            found = &k;
    if (!found)
        return JsonError("KEY: unknown key name");
    uint8 modifiers = 0;
    for (size_t i = 2; i < tokens.size(); ++i) {
        if (tokens[i] == "shift")
            modifiers |= 0x40;
        else if (tokens[i] == "ctrl" || tokens[i] == "control")
            modifiers |= 0x80;
        else
            return JsonError("KEY: unexpected modifier");
    }
    const uint8 code = (uint8)(found->mCode + modifiers);
    sim.GetPokey().PushKey(code, false, true, false, true);
    std::string body;
    AddString(body, "name", tokens[1]);
    AddField(body, "kbcode", Hex8(code));
    return JsonOk(body);
}

std::string CmdConsol(QVSimulator& sim, const Tokens& tokens) {
    uint8 mask = 7;
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] == "start")
            mask &= (uint8)~1;
        else if (tokens[i] == "select")
            mask &= (uint8)~2;
        else if (tokens[i] == "option")
            mask &= (uint8)~4;
        else
            return JsonError("CONSOL: unknown switch (use: start, select, option)");
    }
    g_write.consoleMask = mask;
    ApplyConsoleMask(sim);
    std::string body;
    AddField(body, "consol", Hex8(mask));
    AddFlag(body, "start", !(mask & 1));
    AddFlag(body, "select", !(mask & 2));
    AddFlag(body, "option", !(mask & 4));
    return JsonOk(body);
}

}  // namespace QVBridge
