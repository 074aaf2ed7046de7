// The pages of the storage adapters, upgrade boards, video devices and sound devices.
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <algorithm>

namespace devstorage {

// The labels and the two tables after them run in parallel: one combo index picks a label, a base
// and a size. $D600 appears twice, at index 3 with 64 bytes and at index 4 with 256, so the base
// alone does not identify an entry. Adding a row means changing all three tables, the count passed
// to DevCombo and the indices returned by CovoxEntry.
const char* const kCovoxRanges[] = {"$D100-D1FF", "$D280-D2FF", "$D500-D5FF", "$D600-D63F", "$D600-D6FF", "$D700-D7FF"};
const uint32 kCovoxBases[] = {0xD100, 0xD280, 0xD500, 0xD600, 0xD600, 0xD700};
const uint32 kCovoxSizes[] = {256, 128, 256, 64, 256, 256};
const char* const kCovoxChannels[] = {"1 channel (mono)", "4 channels (stereo)"};
const char* const kSBVersions[] = {"1.1 (VBXE-based)", "1.2 (with multiplier)", "2.0 Preview"};
const uint32 kSBVersionValues[] = {110, 120, 200};
const char* const kSBBases[] = {"$D280", "$D2C0", "$D600", "$D700"};
const uint32 kSBBaseValues[] = {0xD280, 0xD2C0, 0xD600, 0xD700};
const char* const kVBXEVersions[] = {"FX 1.20", "FX 1.24", "FX 1.26"};
const uint32 kVBXEVersionValues[] = {120, 124, 126};
const char* const kVBXEBases[] = {"$D600 (standard)", "$D700 (alternate)"};
const char* const kXEP80Ports[] = {"Port 1", "Port 2 (default)", "Port 3 (400/800 only)", "Port 4 (400/800 only)"};
const char* const kBBSwitches[] = {"1: Ignore printer fault line",
                                   "2: Enable hard disk and high speed floppy SIO (16K ROM only)",
                                   "3: Enable printer port",
                                   "4: Enable RS232 port",
                                   "5: Enable printer linefeeds",
                                   "6: ProWriter printer mode",
                                   "7: MIO compatibility mode",
                                   "8: Unused"};
const char* const kBBSectorSizes[] = {"256 bytes/sector", "512 bytes/sector"};
const char* const kBBRamSizes[] = {"8K", "32K", "64K"};
const uint32 kBBRamValues[] = {8, 32, 64};
const char* const kSIDE3Versions[] = {"SIDE 3 (JED 1.1: 2MB RAM)", "SIDE 3.1 (JED 1.4: 8MB RAM, enhanced DMA)"};
const char* const kIDs[] = {"ID 0", "ID 1", "ID 2", "ID 3", "ID 4", "ID 5", "ID 6", "ID 7"};
const char* const kKMKRevisions[] = {"Rev. C", "Rev. D", "Rev. Ds/S (rev.D with Covox)", "Rev. E"};
const char* const kKMKRevisionValues[] = {"c", "d", "s", "e"};
const char* const kMyIDECpld[] = {"Original", "Updated (video playback)"};
const char* const kCorvusPorts[] = {"Ports 3+4 (standard, but 400/800 only)", "Ports 1+2 (XL/XE compatible)"};
const char* const kVeronicaVersions[] = {"V1 (three RAM chips)", "V2 (single RAM chip)"};

// The Covox entry for a stored base and size (size 0 counts as 256).
int CovoxEntry(uint32 base, uint32 size) {
    if (!size)
        size = 256;
    // A size above an entry's own still selects that entry, and a smaller one falls back to entry
    // 4: $D280 with 256 gives entry 1, with 64 entry 4. At $D600 a size of 128 gives entry 3, so
    // an OK stores 64.
    switch (base) {
        case 0xD100:
            return size >= 256 ? 0 : 4;
        case 0xD280:
            return size >= 128 ? 1 : 4;
        case 0xD500:
            return size >= 256 ? 2 : 4;
        case 0xD600:
            return size >= 256 ? 4 : size >= 64 ? 3 : 4;
        case 0xD700:
            return size >= 256 ? 5 : 4;
        default:
            return 4;
    }
}

}  // namespace devstorage

// The widgets edit only the scratch values; props is read on the opening frame and rewritten once
// DevConfigOKCancel returns true. Until then the function returns false and props keeps its old
// contents. The pages below follow the same sequence.
bool RenderCovoxConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int* c = state.mScratch.mChoice;
    // The scratch slots are shared between pages with different meanings (mChoice[0] is an address
    // range here and a version on the sound board page), so they have to be loaded before the
    // first combo uses them as an index.
    if (state.mbJustOpened) {
        c[0] = CovoxEntry(props.GetUint32("base", 0xD600), props.GetUint32("size", 0));
        // Any count above 1 selects the second entry, so a stored 2 is shown as 4 channels and
        // written back as 4.
        c[1] = props.GetUint32("channels", 4) > 1 ? 1 : 0;
    }
    DevCombo("Address range", c[0], kCovoxRanges, 6);
    DevCombo("Channels", c[1], kCovoxChannels, 2);
    if (!DevConfigOKCancel(state))
        return false;
    // Clear also removes keys this page does not know, so whatever must survive an OK has to be
    // written again below it.
    props.Clear();
    props.SetUint32("base", kCovoxBases[c[0]]);
    props.SetUint32("size", kCovoxSizes[c[0]]);
    props.SetUint32("channels", c[1] ? 4 : 1);
    return true;
}

bool RenderSoundBoardConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int* c = state.mScratch.mChoice;
    if (state.mbJustOpened) {
        // The last argument is the index of the default in front of it: 1 is the place of 120 in
        // the version table and, in the next line, of $D2C0 in the base table. Reordering a table
        // means changing these indices too.
        c[0] = DevIndexOf(kSBVersionValues, 3, props.GetUint32("version", 120), 1);
        c[1] = DevIndexOf(kSBBaseValues, 4, props.GetUint32("base", 0xD2C0), 1);
    }
    DevCombo("Version", c[0], kSBVersions, 3);
    DevCombo("Base address", c[1], kSBBases, 4);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("version", kSBVersionValues[c[0]]);
    props.SetUint32("base", kSBBaseValues[c[1]]);
    return true;
}

bool RenderVBXEConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        s.mChoice[0] = DevIndexOf(kVBXEVersionValues, 3, props.GetUint32("version", 126), 2);
        s.mChoice[1] = props.GetBool("alt_page", false) ? 1 : 0;
        s.mFlag[0] = props.GetBool("shared_mem", false);
    }
    DevCombo("Core version", s.mChoice[0], kVBXEVersions, 3);
    DevCombo("Base address", s.mChoice[1], kVBXEBases, 2);
    DevCheckbox("Enable shared memory", s.mFlag[0]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("version", kVBXEVersionValues[s.mChoice[0]]);
    // Both options read as false when their key is missing, so only true is stored; leaving the
    // key out brings back the standard base or the unticked box.
    if (s.mChoice[1] == 1)
        props.SetBool("alt_page", true);
    if (s.mFlag[0])
        props.SetBool("shared_mem", true);
    return true;
}

bool RenderXEP80Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int& port = state.mScratch.mChoice[0];
    if (state.mbJustOpened) {
        const uint32 value = props.GetUint32("port", 2);
        // Ports count from 1 and combo entries from 0: a stored 2 becomes index 1 and is written
        // back as 2. Testing the range first keeps 0 from becoming index -1; whatever lies outside
        // 1 to 3 takes index 3.
        port = value >= 1 && value <= 3 ? (int)value - 1 : 3;
    }
    DevCombo("Joystick port", port, kXEP80Ports, 4);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("port", (uint32)port + 1);
    return true;
}

bool RenderComputerEyesConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    int& brightness = state.mScratch.mInt[0];
    if (state.mbJustOpened)
        brightness = (int)props.GetUint32("brightness", 50);
    ImGui::SliderInt("Brightness", &brightness, 0, 100, "%d");
    QVUIDevRecordItem("Brightness");
    // The stored value runs from 0 to 100 and the tooltip shows its distance from the middle: 50
    // reads as 0, 20 as -30.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Displayed as offset: %d", brightness - 50);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    // ImGui's slider bounds do not hold for a number typed after Ctrl+click, and the loaded value
    // is not limited either, so the range is enforced here, before the cast could turn a negative
    // number into a huge one.
    props.SetUint32("brightness", (uint32)std::clamp(brightness, 0, 100));
    return true;
}

bool RenderVideoStillImageConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    static const QVUIDialogFileFilter kFilters[] = {{"Image files", "png;jpg;jpeg;bmp;tga"}, {"All files", "*"}};
    // path is only a pointer, so the calls below take the buffer's size from the member itself;
    // sizeof path would give the size of a pointer.
    char* path = state.mScratch.mPath;
    if (state.mbJustOpened)
        DevCopyText(path, sizeof state.mScratch.mPath, DevGetU8(props, "path").c_str());
    if (InputTextWithBrowse("Image file path", path, sizeof state.mScratch.mPath, "browseVSI"))
        DevBrowseForFile(path, sizeof state.mScratch.mPath, kFilters, 2);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    DevSetStringIfNotEmpty(props, "path", path);
    return true;
}

bool RenderBlackBoxConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        // Bit i stands for switch i + 1. The default 15 has bits 0 to 3 set, which ticks switches
        // 1 to 4; ticking switch 7 as well sets bit 6 and makes 15 + 64 = 79. Bits above 7 are not
        // loaded and so are gone after an OK.
        const uint32 dip = props.GetUint32("dipsw", 15);
        for (int i = 0; i < 8; ++i)
            s.mFlag[i] = (dip >> i) & 1;
        // Only an exact 256 selects the smaller sectors; a missing or different value shows 512.
        s.mChoice[0] = props.GetUint32("blksize", 512) == 256 ? 0 : 1;
        s.mChoice[1] = DevIndexOf(kBBRamValues, 3, props.GetUint32("ramsize", 8), 0);
    }
    QVUISeparatorText("DIP Switches");
    for (int i = 0; i < 8; ++i)
        DevCheckbox(kBBSwitches[i], s.mFlag[i]);
    QVUISeparatorText("Hard Disk");
    DevCombo("Sector size", s.mChoice[0], kBBSectorSizes, 2);
    DevCombo("SRAM size", s.mChoice[1], kBBRamSizes, 3);
    if (!DevConfigOKCancel(state))
        return false;
    uint32 dip = 0;
    for (int i = 0; i < 8; ++i)
        dip |= (uint32)s.mFlag[i] << i;
    props.Clear();
    props.SetUint32("dipsw", dip);
    props.SetUint32("blksize", s.mChoice[0] ? 512 : 256);
    props.SetUint32("ramsize", kBBRamValues[s.mChoice[1]]);
    return true;
}

bool RenderSIDE3Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        // The stored number is reduced to two cases: up to 10 is the first entry, anything higher
        // the second. A stored 12 therefore becomes 14 after an OK.
        s.mChoice[0] = props.GetUint32("version", 10) > 10 ? 1 : 0;
        s.mFlag[0] = props.GetBool("led_enable", true);
        s.mFlag[1] = props.GetBool("recovery", false);
    }
    DevCombo("Version", s.mChoice[0], kSIDE3Versions, 2);
    DevCheckbox("Enable activity LED", s.mFlag[0]);
    DevCheckbox("Recovery mode", s.mFlag[1]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("version", s.mChoice[0] ? 14 : 10);
    // Stored even when false, because a missing led_enable is read as true and the box would come
    // back ticked.
    props.SetBool("led_enable", s.mFlag[0]);
    props.SetBool("recovery", s.mFlag[1]);
    return true;
}

bool RenderKMKJZIDEConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        const uint32 id = props.GetUint32("id", 0);
        // The test runs on the unsigned value, before the cast, so an id of 8 or more falls to 0
        // and the index stays within the eight labels.
        s.mChoice[0] = id < 8 ? (int)id : 0;
        s.mFlag[0] = props.GetBool("enablesdx", true);
    }
    DevCombo("Device ID", s.mChoice[0], kIDs, 8);
    DevCheckbox("Enable SDX", s.mFlag[0]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetUint32("id", (uint32)s.mChoice[0]);
    if (s.mFlag[0])
        props.SetBool("enablesdx", true);
    return true;
}

bool RenderKMKJZIDE2Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        const std::string revision = DevGetU8(props, "revision", "d");
        // Index 1, revision "d", is set first and kept if the loop finds no match, so an unknown
        // string still gives a valid index. The comparison is by content, since revision is a
        // std::string: "s" matches at i = 2.
        s.mChoice[0] = 1;
        for (int i = 0; i < 4; ++i) {
            if (revision == kKMKRevisionValues[i])
                s.mChoice[0] = i;
        }
        const uint32 id = props.GetUint32("id", 0);
        s.mChoice[1] = id < 8 ? (int)id : 0;
        // The board's own default: SDX on.
        s.mFlag[0] = props.GetBool("enablesdx", true);
        s.mFlag[1] = props.GetBool("writeprotect", false);
        s.mFlag[2] = props.GetBool("nvramguard", true);
    }
    DevCombo("Revision", s.mChoice[0], kKMKRevisions, 4);
    DevCombo("Device ID", s.mChoice[1], kIDs, 8);
    DevCheckbox("Enable SDX", s.mFlag[0]);
    DevCheckbox("Write protect", s.mFlag[1]);
    DevCheckbox("NVRAM guard", s.mFlag[2]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    props.SetString("revision", U8ToW(kKMKRevisionValues[s.mChoice[0]]).c_str());
    props.SetUint32("id", (uint32)s.mChoice[1]);
    // SDX and the NVRAM guard read as true when missing, so their false has to be stored
    // explicitly. Write protection reads as false, so only its true needs a key.
    props.SetBool("enablesdx", s.mFlag[0]);
    if (s.mFlag[1])
        props.SetBool("writeprotect", true);
    props.SetBool("nvramguard", s.mFlag[2]);
    return true;
}

bool RenderMyIDE2Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int& cpld = state.mScratch.mChoice[0];
    // Stored values 0 and 1 and a missing key all select the first entry. An OK stores the second
    // entry as 2 and the first by leaving the key out.
    if (state.mbJustOpened)
        cpld = props.GetUint32("cpldver", 0) > 1 ? 1 : 0;
    DevCombo("CPLD version", cpld, kMyIDECpld, 2);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    if (cpld)
        props.SetUint32("cpldver", 2);
    return true;
}

bool RenderCorvusConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int& ports = state.mScratch.mChoice[0];
    if (state.mbJustOpened)
        ports = props.GetBool("altports", false) ? 1 : 0;
    DevCombo("Controller ports", ports, kCorvusPorts, 2);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    if (ports)
        props.SetBool("altports", true);
    return true;
}

bool RenderVeronicaConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devstorage;
    int& version = state.mScratch.mChoice[0];
    // The flag and the index run in opposite directions: version1 set gives index 0, a missing key
    // index 1. A device without stored settings therefore starts as V2, and only V1 needs a key.
    if (state.mbJustOpened)
        version = props.GetBool("version1", false) ? 0 : 1;
    DevCombo("Version", version, kVeronicaVersions, 2);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    if (version == 0)
        props.SetBool("version1", true);
    return true;
}

bool RenderHDVirtFATConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    char* path = state.mScratch.mPath;
    if (state.mbJustOpened)
        DevCopyText(path, sizeof state.mScratch.mPath, DevGetU8(props, "path").c_str());
    if (InputTextWithBrowse("Directory path", path, sizeof state.mScratch.mPath, "browseVFAT"))
        DevBrowseForFolder(path, sizeof state.mScratch.mPath);
    if (DevBrowseFieldHovered())
        ImGui::SetTooltip("Path to host directory to map as virtual disk");
    // DevConfigOKCancel must stay the left operand: with the path test first, an empty path would
    // skip that call on every frame. An OK with an empty path leaves props as it was and returns
    // false.
    if (!DevConfigOKCancel(state) || !path[0])
        return false;
    props.Clear();
    props.SetString("path", U8ToW(path).c_str());
    return true;
}
