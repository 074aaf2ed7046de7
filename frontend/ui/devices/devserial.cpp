// The pages of the serial interfaces, the modems and the devices that carry serial data over the
// host network.
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace devserial {

const char* const kTermTypes[] = {"(none)", "ansi", "dec-vt52", "dec-vt100", "vt52", "vt100", "vt102", "vt320", "(custom)"};
constexpr int kTermCustom = 8;
const char* const kNetModes[] = {"Disabled - no audio or delays", "Minimal - simulate dialing but skip handshaking phase",
                                 "Full - simulate dialing and handshaking"};
const char* const kNetModeValues[] = {"none", "minimal", "full"};
const char* const kRates[] = {"300", "600", "1200", "2400", "4800", "7200", "9600",
                              "12000", "14400", "19200", "38400", "57600", "115200", "230400"};
const uint32 kRateValues[] = {300, 600, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600, 115200, 230400};
constexpr int kRateCount = 14;
const char* const kEmuLevels[] = {"None", "Minimal", "Full"};
const char* const kSX212Levels[] = {"None", "Full"};
const char* const k850Bauds[] = {"Auto", "45.5 baud", "50 baud", "56.875 baud", "75 baud",
                                 "110 baud", "134.5 baud", "150 baud", "300 baud", "600 baud",
                                 "1200 baud", "1800 baud", "2400 baud", "4800 baud", "9600 baud"};
const uint32 k850BaudCodes[] = {0, 2, 3, 4, 5, 6, 7, 8, 1, 10, 11, 12, 13, 14, 15};
const char* const kNetSerialModes[] = {"Connect (outbound)", "Listen (inbound)"};
const char* const kMuxIds[] = {"Host", "Client (ID 1)", "Client (ID 2)", "Client (ID 3)", "Client (ID 4)",
                               "Client (ID 5)", "Client (ID 6)", "Client (ID 7)", "Client (ID 8)"};

// The network block's scratch: flags 0 accept, 1 IPv6, 2 outbound, 3 telnet, 4 telnet LF;
// choice 0 terminal type; texts 3 listen port, 1 dial address, 2 dial service, 5 custom type.
void LoadNetwork(const QVPropertySet& props, QVDeviceConfigScratch& s) {
    const uint32 port = props.GetUint32("port", 0);
    s.mFlag[0] = port != 0;
    snprintf(s.mText3, sizeof s.mText3, "%u", port ? port : 9000u);
    s.mFlag[1] = props.GetBool("ipv6", true);
    s.mFlag[2] = props.GetBool("outbound", true);
    DevCopyText(s.mText1, sizeof s.mText1, DevGetU8(props, "dialaddr").c_str());
    DevCopyText(s.mText2, sizeof s.mText2, DevGetU8(props, "dialsvc").c_str());
    const std::string term = DevGetU8(props, "termtype");
    s.mChoice[0] = 0;
    if (!term.empty()) {
        s.mChoice[0] = kTermCustom;
        for (int i = 1; i < kTermCustom; ++i) {
            if (term == kTermTypes[i])
                s.mChoice[0] = i;
        }
        if (s.mChoice[0] == kTermCustom)
            DevCopyText(s.mText5, sizeof s.mText5, term.c_str());
    }
    s.mFlag[3] = props.GetBool("telnet", true);
    s.mFlag[4] = props.GetBool("telnetlf", true);
}

void RenderNetwork(QVDeviceConfigScratch& s) {
    QVUISeparatorText("Incoming");
    DevCheckbox("Accept connections", s.mFlag[0]);
    ImGui::BeginDisabled(!s.mFlag[0]);
    DevInputText("Listen port", s.mText3, sizeof s.mText3);
    DevCheckbox("Accept IPv6", s.mFlag[1]);
    ImGui::EndDisabled();
    QVUISeparatorText("Outgoing");
    DevCheckbox("Allow outbound", s.mFlag[2]);
    ImGui::BeginDisabled(!s.mFlag[2]);
    DevInputText("Dial address", s.mText1, sizeof s.mText1);
    DevInputText("Dial service", s.mText2, sizeof s.mText2);
    DevCombo("Terminal type", s.mChoice[0], kTermTypes, 9);
    if (s.mChoice[0] == kTermCustom)
        DevInputText("Custom type", s.mText5, sizeof s.mText5);
    ImGui::EndDisabled();
    QVUISeparatorText("Protocol");
    DevCheckbox("Telnet protocol", s.mFlag[3]);
    ImGui::BeginDisabled(!s.mFlag[3]);
    DevCheckbox("Telnet LF conversion", s.mFlag[4]);
    ImGui::EndDisabled();
}

void SaveNetwork(QVPropertySet& props, const QVDeviceConfigScratch& s) {
    uint32 port = 0;
    if (s.mFlag[0] && DevReadUint(s.mText3, port) && port >= 1 && port <= 65535)
        props.SetUint32("port", port);
    props.SetBool("ipv6", s.mFlag[1]);
    props.SetBool("outbound", s.mFlag[2]);
    DevSetStringIfNotEmpty(props, "dialaddr", s.mText1);
    DevSetStringIfNotEmpty(props, "dialsvc", s.mText2);
    if (s.mChoice[0] > 0 && s.mChoice[0] < kTermCustom)
        props.SetString("termtype", U8ToW(kTermTypes[s.mChoice[0]]).c_str());
    else if (s.mChoice[0] == kTermCustom)
        DevSetStringIfNotEmpty(props, "termtype", s.mText5);
    props.SetBool("telnet", s.mFlag[3]);
    props.SetBool("telnetlf", s.mFlag[4]);
}

// The network mode on choice 1.
void LoadNetMode(const QVPropertySet& props, QVDeviceConfigScratch& s) {
    const std::string mode = DevGetU8(props, "netmode", "full");
    s.mChoice[1] = mode == "none" ? 0 : mode == "minimal" ? 1 : 2;
}

// The smallest listed rate not below the value; above the last, 9600.
int RateEntry(uint32 rate) {
    for (int i = 0; i < kRateCount; ++i) {
        if (kRateValues[i] >= rate)
            return i;
    }
    return 6;
}

}  // namespace devserial

bool RenderModemConfig(QVPropertySet& props, QVDeviceConfigState& state, bool full, bool type835, bool rs232) {
    using namespace devserial;
    QVDeviceConfigScratch& s = state.mScratch;
    const bool showRate = rs232 && !full && !type835;
    const bool showLevel = !full && !type835;
    if (state.mbJustOpened) {
        LoadNetwork(props, s);
        LoadNetMode(props, s);
        s.mChoice[2] = RateEntry(props.GetUint32("connect_rate", 9600));
        s.mFlag[5] = props.GetBool("unthrottled", false);
        const uint32 level = props.GetUint32("emulevel", 0);
        s.mChoice[3] = level < 3 ? (int)level : 0;
        s.mFlag[6] = props.GetBool("check_rate", false);
    }
    RenderNetwork(s);
    DevCombo("Network mode", s.mChoice[1], kNetModes, 3);
    if (showRate)
        DevCombo("Connection speed", s.mChoice[2], kRates, kRateCount);
    if (!full)
        DevCheckbox("Disable throttling", s.mFlag[5]);
    if (showLevel)
        DevCombo("SIO emulation level", s.mChoice[3], kEmuLevels, 3);
    if (showRate)
        DevCheckbox("Require matched DTE rate", s.mFlag[6]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    SaveNetwork(props, s);
    props.SetString("netmode", U8ToW(kNetModeValues[s.mChoice[1]]).c_str());
    if (showRate)
        props.SetUint32("connect_rate", kRateValues[s.mChoice[2]]);
    if (!full)
        props.SetBool("unthrottled", s.mFlag[5]);
    if (!type835 && s.mChoice[3] > 0)
        props.SetUint32("emulevel", (uint32)s.mChoice[3]);
    if (showRate)
        props.SetBool("check_rate", s.mFlag[6]);
    return true;
}

bool RenderSX212Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        LoadNetwork(props, s);
        LoadNetMode(props, s);
        s.mChoice[2] = props.GetUint32("connect_rate", 1200) > 300 ? 1 : 0;
        s.mChoice[3] = props.GetUint32("emulevel", 0) ? 1 : 0;
        s.mFlag[5] = props.GetBool("unthrottled", false);
    }
    RenderNetwork(s);
    DevCombo("Network mode", s.mChoice[1], kNetModes, 3);
    QVUISeparatorText("Connection speed");
    DevRadio("300 baud", s.mChoice[2], 0);
    ImGui::SameLine();
    DevRadio("1200 baud", s.mChoice[2], 1);
    DevCombo("SIO emulation level", s.mChoice[3], kSX212Levels, 2);
    DevCheckbox("Disable throttling", s.mFlag[5]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    SaveNetwork(props, s);
    props.SetString("netmode", U8ToW(kNetModeValues[s.mChoice[1]]).c_str());
    props.SetUint32("connect_rate", s.mChoice[2] ? 1200 : 300);
    props.SetUint32("emulevel", s.mChoice[3] ? 2 : 0);
    props.SetBool("unthrottled", s.mFlag[5]);
    return true;
}

bool RenderPocketModemConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    if (state.mbJustOpened)
        LoadNetwork(props, state.mScratch);
    RenderNetwork(state.mScratch);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    SaveNetwork(props, state.mScratch);
    return true;
}

bool Render850Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        const uint32 level = props.GetUint32("emulevel", 0);
        s.mChoice[0] = level < 3 ? (int)level : 0;
        s.mFlag[0] = props.GetBool("unthrottled", false);
        s.mFlag[1] = props.GetBool("baudex", false);
    }
    DevCombo("SIO emulation level", s.mChoice[0], kEmuLevels, 3);
    DevCheckbox("Disable throttling", s.mFlag[0]);
    DevCheckbox("Extended baud rates", s.mFlag[1]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    if (s.mChoice[0] > 0)
        props.SetUint32("emulevel", (uint32)s.mChoice[0]);
    if (s.mFlag[0])
        props.SetBool("unthrottled", true);
    if (s.mFlag[1])
        props.SetBool("baudex", true);
    return true;
}

bool Render850FullConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    int* c = state.mScratch.mChoice;
    char key[32];
    if (state.mbJustOpened) {
        for (int i = 0; i < 4; ++i) {
            snprintf(key, sizeof key, "serbaud%d", i + 1);
            c[i] = DevIndexOf(k850BaudCodes, 15, props.GetUint32(key, 0), 0);
        }
    }
    for (int i = 0; i < 4; ++i) {
        char label[32];
        snprintf(label, sizeof label, "Port %d baud rate", i + 1);
        DevCombo(label, c[i], k850Bauds, 15);
    }
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    for (int i = 0; i < 4; ++i) {
        snprintf(key, sizeof key, "serbaud%d", i + 1);
        props.SetUint32(key, k850BaudCodes[c[i]]);
    }
    return true;
}

bool RenderNetSerialConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        s.mChoice[0] = props.GetBool("listen", false) ? 1 : 0;
        DevCopyText(s.mText1, sizeof s.mText1, DevGetU8(props, "connect_addr").c_str());
        snprintf(s.mText3, sizeof s.mText3, "%u", props.GetUint32("port", 9000));
        snprintf(s.mText4, sizeof s.mText4, "%u", props.GetUint32("baud_rate", 31250));
    }
    DevCombo("Mode", s.mChoice[0], kNetSerialModes, 2);
    DevInputText("Address", s.mText1, sizeof s.mText1);
    DevInputText("Port", s.mText3, sizeof s.mText3);
    DevInputText("Baud rate", s.mText4, sizeof s.mText4);
    if (!DevConfigOKCancel(state))
        return false;
    uint32 port = 0, baud = 0;
    if (!DevReadUint(s.mText3, port) || port < 1 || port > 65535 || !DevReadUint(s.mText4, baud) || baud < 1 ||
        baud > 1000000)
        return false;
    props.Clear();
    if (s.mChoice[0] == 1)
        props.SetBool("listen", true);
    DevSetStringIfNotEmpty(props, "connect_addr", s.mText1);
    props.SetUint32("port", port);
    props.SetUint32("baud_rate", baud);
    return true;
}

bool RenderPipeSerialConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        DevCopyText(s.mText1, sizeof s.mText1, DevGetU8(props, "pipe_name", "QuelvanSerial").c_str());
        snprintf(s.mText3, sizeof s.mText3, "%u", props.GetUint32("baud_rate", 9600));
    }
    DevInputText("Pipe name", s.mText1, sizeof s.mText1);
    DevInputText("Baud rate", s.mText3, sizeof s.mText3);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    DevSetStringIfNotEmpty(props, "pipe_name", s.mText1);
    uint32 baud = 0;
    if (DevReadUint(s.mText3, baud) && baud >= 1 && baud <= 1000000)
        props.SetUint32("baud_rate", baud);
    return true;
}

bool RenderMultiplexerConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devserial;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        const sint32 id = props.GetInt32("device_id", -1);
        s.mChoice[0] = id >= -1 && id <= 7 ? id + 1 : 0;
        DevCopyText(s.mText1, sizeof s.mText1, DevGetU8(props, "host_address").c_str());
        snprintf(s.mText3, sizeof s.mText3, "%u", props.GetUint32("port", 6522));
        s.mFlag[0] = props.GetBool("allow_external", false);
    }
    DevCombo("Device ID", s.mChoice[0], kMuxIds, 9);
    ImGui::BeginDisabled(s.mChoice[0] == 0);
    DevInputText("Host address", s.mText1, sizeof s.mText1);
    ImGui::EndDisabled();
    DevInputText("TCP port", s.mText3, sizeof s.mText3);
    ImGui::BeginDisabled(s.mChoice[0] != 0);
    DevCheckbox("Allow external connections", s.mFlag[0]);
    ImGui::EndDisabled();
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetInt32("device_id", s.mChoice[0] - 1);
    DevSetStringIfNotEmpty(props, "host_address", s.mText1);
    uint32 port = 0;
    if (DevReadUint(s.mText3, port) && port >= 1 && port <= 65535)
        props.SetUint32("port", port);
    if (s.mFlag[0])
        props.SetBool("allow_external", true);
    return true;
}
