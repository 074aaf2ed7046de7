// The pages of the fully emulated disk drives and floppy boards.
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace devdrives {

// Draws one settings page per drive or floppy board and turns the picks back into properties. A
// page runs every frame: while mbJustOpened is set it loads props into slots of state.mScratch,
// then its widgets edit only those slots. Props stays untouched until DevConfigOKCancel returns
// true; the page then clears it, writes its settings back from the slots and returns true, and on
// other frames it returns false. Pages reuse the same slot numbers for different settings, so each
// must load the slots it shows. Several label tables have a partner table of stored texts, matched
// by position.
const char* const kDriveSelect[] = {"Drive 1 (D1:)", "Drive 2 (D2:)", "Drive 3 (D3:)", "Drive 4 (D4:)"};
const char* const kDrivePairs[] = {"Drives 1-2 (D1-D2:)", "Drives 3-4 (D3-D4:)", "Drives 5-6 (D5-D6:)",
                                   "Drives 7-8 (D7-D8:)"};
// The position is the number stored under "drivetype0" to "drivetype3", so reordering the entries
// would change what saved settings mean.
const char* const kATRTypes[] = {"None", "5.25\"", "8\""};
const char* const kSignal1[] = {"Request To Send (RTS)", "Data Terminal Ready (DTR)"};
// Runs parallel to kSignal1: the combo picks a position there and this table gives the text to
// store. Reorder both together or neither.
const char* const kSignal1Values[] = {"rts", "dtr"};
const char* const kSignal2[] = {"Clear To Send (CTS)", "Data Set Ready (DSR)", "Carrier Detect (CD)",
                                "Secondary Request To Send (SRTS)"};
const char* const kSignal2Values[] = {"cts", "dsr", "cd", "srts"};
const char* const kPercomIds[] = {"Drive 1", "Drive 2", "Drive 3", "Drive 4", "Drive 5", "Drive 6", "Drive 7", "Drive 8"};
// The position is not stored itself; RenderPercomConfig translates it to and from the "use1795"
// and "ddcapable" booleans.
const char* const kPercomAT88Fdc[] = {"1771+1791 (double density, side compare optional)",
                                      "1771+1795 (double density, side compare always on)",
                                      "1771 (single density only)"};
const char* const kPercomSPDFdc[] = {"1791 (side compare optional)", "1795 (side compare always on)"};
const char* const kPercomTypes[] = {"None", "5.25\" (40 track)", "5.25\" (80 track)"};
const char* const kAMDCExternal[] = {"None", "3\"/5.25\" (40 track)", "3\"/5.25\" (80 track)"};
const char* const kKarinVersions[] = {"Original", "PBI selection fix"};
const char* const kKarinTypes[] = {"None", "5.25\" Drive (40 tracks)", "5.25\" Drive (80 tracks)", "3.5\" Drive"};
const char* const kKarinSW1[] = {"D1: and D2:", "D2: and D3:"};
const char* const kKarinSW2[] = {"Automatic", "Manual (SW3-SW6)"};
const char* const kKarinStep[] = {"3ms", "6ms"};
// The position is stored as a number: 0 means not connected, and 1 to 14 match the D numbers.
const char* const kBBSlots[] = {"Not connected", "D1:", "D2:", "D3:", "D4:", "D5:", "D6:", "D7:",
                                "D8:", "D9:", "D10:", "D11:", "D12:", "D13:", "D14:"};
const char* const kBBTypes[] = {"180K 5.25\" 40 track, single-sided", "360K 5.25\" 40 track, double-sided",
                                "1.2M 5.25\" 80 track, double-sided HD", "360K 3.5\" 80 track, single-sided",
                                "720K 3.5\" 80 track, double-sided", "1.4M 3.5\" 80 track, double-sided HD",
                                "1M 8\" 77 track, double-sided HD"};
// Partner of kBBTypes. Since the text is stored and not the position, entries can move as long as
// both tables move together.
const char* const kBBTypeValues[] = {"fiveinch180K", "fiveinch360K", "fiveinch12M", "threeinch360K",
                                     "threeinch720K", "threeinch144M", "eightinch1M"};
const char* const kBBMappings[] = {"Map double-sided as XF551", "Map double-sided as ATR8000",
                                   "Map double-sided as PERCOM"};
const char* const kBBMappingValues[] = {"xf551", "atr8000", "percom"};

// An index from a number: values at or above count give the fallback.
int Bounded(uint32 value, int count, int fallback) { return value < (uint32)count ? (int)value : fallback; }

// The position of a stored text among the values, or 0.
template<size_t N>
int TextIndex(const std::string& text, const char* const (&values)[N]) {
    // Exact, case-sensitive match. Text that matches no entry gives 0, so the result can always
    // index the table and an unknown setting shows the first entry.
    for (size_t i = 0; i < N; ++i) {
        if (text == values[i])
            return (int)i;
    }
    return 0;
}

// Four drive-type combos "Drive 1".."Drive 4" over choice slots first..first+3.
template<size_t N>
void DriveTypes(QVDeviceConfigState& state, const QVPropertySet& props, int first, const char* const (&entries)[N]) {
    // Works directly in the page's scratch, so a page that calls this must keep its own choices
    // out of the four slots from first on.
    int* choice = state.mScratch.mChoice;
    if (state.mbJustOpened) {
        for (int i = 0; i < 4; ++i) {
            char key[32];
            snprintf(key, sizeof key, "drivetype%d", i);
            // Without a stored value drive 1 starts as type 1 and the others as 0 (None). The
            // limit of 3 matches the tables passed in: a stored 2 is kept, a stored 3 becomes 0.
            // Keys count from 0 while the labels count from 1.
            choice[first + i] = Bounded(props.GetUint32(key, i == 0 ? 1 : 0), 3, 0);
        }
    }
    QVUISeparatorText("Drive types");
    for (int i = 0; i < 4; ++i) {
        char label[32];
        snprintf(label, sizeof label, "Drive %d", i + 1);
        DevCombo(label, choice[first + i], entries, (int)N);
    }
}

// Reads choice[0] to choice[3], which fits pages that call DriveTypes with first 0. Call it after
// props.Clear(), or the clear would wipe what it wrote.
void SaveDriveTypes(QVPropertySet& props, const int* choice) {
    for (int i = 0; i < 4; ++i) {
        char key[32];
        snprintf(key, sizeof key, "drivetype%d", i);
        props.SetUint32(key, (uint32)choice[i]);
    }
}

}  // namespace devdrives

bool RenderDiskDriveFullConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    // A reference into scratch, because the selection has to survive from one frame to the next
    // until OK is clicked.
    int& id = state.mScratch.mChoice[0];
    if (state.mbJustOpened)
        id = Bounded(props.GetUint32("id", 0), 4, 0);
    DevCombo("Drive select", id, kDriveSelect, 4);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("id", (uint32)id);
    return true;
}

bool RenderHappy810Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        s.mChoice[0] = Bounded(props.GetUint32("id", 0), 4, 0);
        s.mFlag[0] = props.GetBool("autospeed", false);
        // Rounds to the nearest whole number, then limits to the slider's range: 288.4 gives 288,
        // 266.5 gives 267 and 500 gives 400.
        s.mInt[0] = std::clamp((int)std::floor(props.GetFloat("autospeedrate", 266.0f) + 0.5f), 200, 400);
    }
    DevCombo("Drive select", s.mChoice[0], kDriveSelect, 4);
    DevCheckbox("Auto-speed", s.mFlag[0]);
    // With auto-speed off the slider is greyed out but still drawn, so the user sees the rate that
    // will be kept.
    ImGui::BeginDisabled(!s.mFlag[0]);
    ImGui::SliderInt("RPM", &s.mInt[0], 200, 400, "%d");
    // The recorder takes the last item drawn, so this has to follow the slider directly.
    QVUIDevRecordItem("RPM");
    ImGui::EndDisabled();
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("id", (uint32)s.mChoice[0]);
    // Written only when on, since loading reads a missing key as false. The rate below is written
    // either way, so it is remembered while auto-speed is off.
    if (s.mFlag[0])
        props.SetBool("autospeed", true);
    props.SetFloat("autospeedrate", (float)s.mInt[0]);
    return true;
}

bool Render815Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        // The property holds the first drive of a pair, counted from 0, so halving gives the pair.
        // An id of 5 gives pair 2 (Drives 5-6) and is saved as 4; an id of 8 gives 4, which is out
        // of range and becomes pair 0.
        s.mChoice[0] = Bounded(props.GetUint32("id", 0) / 2, 4, 0);
        s.mFlag[0] = props.GetBool("accurate_invert", false);
    }
    DevCombo("Drive pair", s.mChoice[0], kDrivePairs, 4);
    DevCheckbox("Accurate data inversion", s.mFlag[0]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("id", (uint32)s.mChoice[0] * 2);
    if (s.mFlag[0])
        props.SetBool("accurate_invert", true);
    return true;
}

bool RenderATR8000Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        // Slots 4 and 5, because DriveTypes fills 0 to 3 during this same first frame.
        s.mChoice[4] = TextIndex(DevGetU8(props, "signal1"), kSignal1Values);
        s.mChoice[5] = TextIndex(DevGetU8(props, "signal2"), kSignal2Values);
    }
    DriveTypes(state, props, 0, kATRTypes);
    QVUISeparatorText("Serial port signals");
    DevCombo("Signal 1", s.mChoice[4], kSignal1, 2);
    DevCombo("Signal 2", s.mChoice[5], kSignal2, 4);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    SaveDriveTypes(props, s.mChoice);
    props.SetString("signal1", U8ToW(kSignal1Values[s.mChoice[4]]).c_str());
    props.SetString("signal2", U8ToW(kSignal2Values[s.mChoice[5]]).c_str());
    return true;
}

// With fdcType false the page offers a drive number and ignores spd. With it true the page offers
// a controller type, and spd selects the shorter list that has no single-density entry.
bool RenderPercomConfig(QVPropertySet& props, QVDeviceConfigState& state, bool fdcType, bool spd) {
    using namespace devdrives;
    QVDeviceConfigScratch& s = state.mScratch;
    // One slot with two meanings: the drive number, or the position in the controller list.
    int& first = s.mChoice[4];
    if (state.mbJustOpened) {
        // In the longest list "use1795" wins over "ddcapable": 1795 set gives entry 1 whatever the
        // other says, 1795 clear with "ddcapable" false gives entry 2, and with neither key stored
        // the result is entry 0.
        if (!fdcType)
            first = Bounded(props.GetUint32("id", 0), 8, 0);
        else if (spd)
            first = props.GetBool("use1795", false) ? 1 : 0;
        else
            first = props.GetBool("use1795", false) ? 1 : !props.GetBool("ddcapable", true) ? 2 : 0;
    }
    if (!fdcType)
        DevCombo("Drive select", first, kPercomIds, 8);
    else if (spd)
        DevCombo("FDC type", first, kPercomSPDFdc, 2);
    else
        DevCombo("FDC type", first, kPercomAT88Fdc, 3);
    DriveTypes(state, props, 0, kPercomTypes);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    if (!fdcType) {
        props.SetUint32("id", (uint32)first);
    } else {
        // Reverses the load: entry 0 writes false and true, entry 1 true and true, entry 2 false
        // and false. The spd variant writes only the first key.
        props.SetBool("use1795", first == 1);
        if (!spd)
            props.SetBool("ddcapable", first != 2);
    }
    SaveDriveTypes(props, s.mChoice);
    return true;
}

bool RenderAMDCConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    QVDeviceConfigScratch& s = state.mScratch;
    // Switch bits 0-3, 6, 7 and 8 on flags 0-6; the drive select (bits 4-5) on choice 0.
    static const int kBits[] = {0, 1, 2, 3, 6, 7, 8};
    // Parallel to kBits, so "SW7" stands for bit 6. SW5 and SW6 are absent because bits 4 and 5
    // belong to the drive select combo.
    static const char* const kLabels[] = {"SW1", "SW2", "SW3", "SW4", "SW7", "SW8", "Jumper"};
    if (state.mbJustOpened) {
        // The default 64 is bit 6 alone: SW7 ticked and Drive 1 selected. A stored 97 (64 + 32 +
        // 1) ticks SW7 and SW1, and its bits 4-5 give 2, which is Drive 3.
        const uint32 switches = props.GetUint32("switches", 64);
        for (int i = 0; i < 7; ++i)
            s.mFlag[i] = (switches >> kBits[i]) & 1;
        s.mChoice[0] = (int)((switches >> 4) & 3);
        s.mFlag[7] = props.GetBool("drive2", false);
        s.mChoice[1] = Bounded(props.GetUint32("extdrive0", 0), 3, 0);
        s.mChoice[2] = Bounded(props.GetUint32("extdrive1", 0), 3, 0);
    }
    DevCombo("Drive select", s.mChoice[0], kDriveSelect, 4);
    QVUISeparatorText("DIP Switches");
    for (int i = 0; i < 7; ++i)
        DevCheckbox(kLabels[i], s.mFlag[i]);
    QVUISeparatorText("External drives");
    DevCheckbox("Drive 2 present", s.mFlag[7]);
    DevCombo("External drive 1", s.mChoice[1], kAMDCExternal, 3);
    DevCombo("External drive 2", s.mChoice[2], kAMDCExternal, 3);
    if (!DevConfigOKCancel(state))
        return false;
    // Packs the slots back the way they were read: choice 2 gives 32, SW1 adds 1 and SW7 adds 64,
    // making 97 again. Bits above 8 in the old value are not carried over.
    uint32 switches = (uint32)s.mChoice[0] << 4;
    for (int i = 0; i < 7; ++i)
        switches |= (uint32)s.mFlag[i] << kBits[i];
    props.Clear();
    props.SetUint32("switches", switches);
    props.SetBool("drive2", s.mFlag[7]);
    props.SetUint32("extdrive0", (uint32)s.mChoice[1]);
    props.SetUint32("extdrive1", (uint32)s.mChoice[2]);
    return true;
}

bool RenderKarinMaxiDriveConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    int* c = state.mScratch.mChoice;
    static const char* const kSwitchKeys[] = {"sw1", "sw2", "sw3", "sw4"};
    if (state.mbJustOpened) {
        c[0] = Bounded(props.GetUint32("hwversion", 0), 2, 0);
        // Drive 1 falls back to type 1 and drive 2 to 0 (None), both for a missing key and for an
        // out-of-range one: a stored 9 becomes 1 here but 0 on the next line.
        c[1] = Bounded(props.GetUint32("drivetype1", 1), 4, 1);
        c[2] = Bounded(props.GetUint32("drivetype2", 0), 4, 0);
        // Read without limits: another value shows no entry and is written back as it is.
        for (int i = 0; i < 4; ++i)
            c[3 + i] = (int)props.GetUint32(kSwitchKeys[i], 0);
    }
    DevCombo("Hardware version", c[0], kKarinVersions, 2);
    QVUISeparatorText("Drives");
    DevCombo("Drive 1", c[1], kKarinTypes, 4);
    DevCombo("Drive 2", c[2], kKarinTypes, 4);
    QVUISeparatorText("Switches");
    // Slots 3 to 6 hold sw1 to sw4 in key order. The step switches run against the drive numbers:
    // SW3 is for drive 2 and SW4 for drive 1.
    DevCombo("SW1 Drive IDs", c[3], kKarinSW1, 2);
    DevCombo("SW2 Config", c[4], kKarinSW2, 2);
    DevCombo("SW3 Drive 2 step", c[5], kKarinStep, 2);
    DevCombo("SW4 Drive 1 step", c[6], kKarinStep, 2);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("hwversion", (uint32)c[0]);
    props.SetUint32("drivetype1", (uint32)c[1]);
    props.SetUint32("drivetype2", (uint32)c[2]);
    for (int i = 0; i < 4; ++i)
        props.SetUint32(kSwitchKeys[i], (uint32)c[3 + i]);
    return true;
}

bool RenderBlackBoxFloppyConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devdrives;
    // Each drive n takes three neighbouring slots: n*3 for the drive slot, +1 for the type, +2 for
    // the mapping. Drive 2 uses 6, 7 and 8; the four drives fill 0 to 11 of the 16 available.
    int* c = state.mScratch.mChoice;
    char key[32];
    if (state.mbJustOpened) {
        for (int n = 0; n < 4; ++n) {
            snprintf(key, sizeof key, "driveslot%d", n);
            // Fifteen entries, so 14 is the highest value kept and 15 or more shows "Not
            // connected".
            c[n * 3] = Bounded(props.GetUint32(key, 0), 15, 0);
            snprintf(key, sizeof key, "drivetype%d", n);
            c[n * 3 + 1] = TextIndex(DevGetU8(props, key), kBBTypeValues);
            snprintf(key, sizeof key, "drivemapping%d", n);
            c[n * 3 + 2] = TextIndex(DevGetU8(props, key), kBBMappingValues);
        }
    }
    for (int n = 0; n < 4; ++n) {
        // The three combo labels repeat for every drive. ImGui identifies widgets by label within
        // the ID stack, so without this the four sets would clash.
        ImGui::PushID(n);
        char heading[32];
        snprintf(heading, sizeof heading, "PBI Floppy %d", n);
        QVUISeparatorText(heading);
        DevCombo("Drive slot", c[n * 3], kBBSlots, 15);
        DevCombo("Drive type", c[n * 3 + 1], kBBTypes, 7);
        DevCombo("Mapping", c[n * 3 + 2], kBBMappings, 3);
        ImGui::PopID();
    }
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    // The drive slot goes out as a number, the type and mapping as texts from the value tables:
    // type choice 5 is stored as "threeinch144M".
    for (int n = 0; n < 4; ++n) {
        snprintf(key, sizeof key, "driveslot%d", n);
        props.SetUint32(key, (uint32)c[n * 3]);
        snprintf(key, sizeof key, "drivetype%d", n);
        props.SetString(key, U8ToW(kBBTypeValues[c[n * 3 + 1]]).c_str());
        snprintf(key, sizeof key, "drivemapping%d", n);
        props.SetString(key, U8ToW(kBBMappingValues[c[n * 3 + 2]]).c_str());
    }
    return true;
}
