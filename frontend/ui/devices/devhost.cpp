// The pages of the devices that reach into the host: PCLink, the host file system, custom
// devices, the DragonCart network, the parallel-port file writer and the printers.
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>

#include <cstdio>

namespace devhost {

// The position is the page's choice value: RenderHostFSConfig maps 0, 1 and 2 to and from the two
// properties "encodelfn" and "longfilenames".
const char* const kLFNModes[] = {"8.3 only, truncate long names", "8.3 only, encode long names", "Use long file names"};
const char* const kTranslations[] = {"Default: Translate EOL -> CR", "Raw: No translation", "ATASCII to UTF-8"};
// Runs parallel to kTranslations: the combo's index picks the stored word here, so both arrays
// need the same order and length.
const char* const kTranslationValues[] = {"default", "raw", "atasciitoutf8"};
const char* const kPens[] = {"Black", "Blue", "Green", "Red"};
// Runs parallel to kPens and is indexed with the same choice value, for the swatch beside each
// combo.
const ImVec4 kPenColours[] = {{0, 0, 0, 1}, {0.094f, 0.122f, 0.941f, 1}, {0.043f, 0.612f, 0.184f, 1}, {0.788f, 0.106f, 0.071f, 1}};
const char* const kAccessModes[] = {"None", "Host only", "NAT"};
// Runs parallel to kAccessModes. Index 2, NAT, is also tested by number in RenderDragonCartConfig,
// so a new order here has to be followed there.
const char* const kAccessValues[] = {"none", "hostonly", "nat"};

// A path field with its browse button over the folder dialog.
void FolderField(const char* label, char* buffer, int size, const char* id) {
    if (InputTextWithBrowse(label, buffer, size, id))
        DevBrowseForFolder(buffer, size);
}

void FormatQuad(char* dst, size_t size, uint32 v) {
    snprintf(dst, size, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void LoadText(char* dst, size_t size, const QVPropertySet& props, const char* key) {
    DevCopyText(dst, size, DevGetU8(props, key).c_str());
}

// A number field that stays empty for 0.
void LoadNumber(char* dst, size_t size, uint32 value) {
    if (value)
        snprintf(dst, size, "%u", value);
    else
        dst[0] = 0;
}

}  // namespace devhost

// Leaves value alone when it returns false, so a caller keeps what it put there before.
bool DevParseDottedQuad(const char* text, uint32& value) {
    unsigned a, b, c, d;
    char extra;
    if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    value = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

// Returns pointers to string literals, which stay valid after the call. An empty list means that
// both texts parsed and fit together.
std::vector<const char*> DevDragonCartProblems(const char* address, const char* mask) {
    std::vector<const char*> problems;
    uint32 addr = 0, m = 0;
    const bool addrValid = DevParseDottedQuad(address, addr);
    const bool maskValid = DevParseDottedQuad(mask, m);
    if (!addrValid)
        problems.push_back("Invalid network address. Must be A.B.C.D format.");
    if (!maskValid)
        problems.push_back("Invalid network mask. Must be A.B.C.D format.");
    if (maskValid) {
        if ((0u - m) & ~m)
            problems.push_back("Network mask must have contiguous 1 bits.");
        else if (addrValid && (addr & ~m))
            problems.push_back("Network address has bits set outside mask.");
    }
    return problems;
}

// Follows the pattern of this group of pages: read the properties when just opened, edit the
// scratch on each frame, and return true only after an OK has rewritten the properties.
bool RenderPCLinkConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        LoadText(s.mPath, sizeof s.mPath, props, "path");
        s.mFlag[0] = props.GetBool("write", false);
        s.mFlag[1] = props.GetBool("set_timestamps", false);
    }
    FolderField("Base directory", s.mPath, sizeof s.mPath, "browsePCLink");
    DevCheckbox("Allow writes", s.mFlag[0]);
    DevCheckbox("Set file timestamps", s.mFlag[1]);
    if (!DevConfigOKCancel(state))
        return false;
    // Clearing first makes an unticked box work: its key is not written again, and a missing key
    // reads as false on the next load.
    props.Clear();
    DevSetStringIfNotEmpty(props, "path", s.mPath);
    if (s.mFlag[0])
        props.SetBool("write", true);
    if (s.mFlag[1])
        props.SetBool("set_timestamps", true);
    return true;
}

bool RenderHostFSConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    QVDeviceConfigScratch& s = state.mScratch;
    struct Field {
        char* mpBuffer;
        int mSize;
        const char* mpKey;
        const char* mpLabel;
        const char* mpId;
    };
    // Ties each buffer to its key, label and browse ID, so that loading, drawing and saving cannot
    // mix up the four paths. It points into the scratch and is rebuilt on each call.
    const Field fields[] = {
        {s.mPath, (int)sizeof s.mPath, "path1", "Path 1 (H1:)", "browseH1"},
        {s.mText6, (int)sizeof s.mText6, "path2", "Path 2 (H2:)", "browseH2"},
        {s.mText7, (int)sizeof s.mText7, "path3", "Path 3 (H3:)", "browseH3"},
        {s.mText8, (int)sizeof s.mText8, "path4", "Path 4 (H4:)", "browseH4"},
    };
    if (state.mbJustOpened) {
        for (const Field& f : fields)
            LoadText(f.mpBuffer, (size_t)f.mSize, props, f.mpKey);
        // These two default to true, unlike the flag after them, which is why saving stores them
        // only when they are off.
        s.mFlag[0] = props.GetBool("readonly", true);
        s.mFlag[1] = props.GetBool("lowercase", true);
        s.mFlag[2] = props.GetBool("fakedisk", false);
        // "longfilenames" is looked at first and wins over "encodelfn". With neither key present
        // the mode is 1, as "encodelfn" defaults to true.
        s.mChoice[0] = props.GetBool("longfilenames", false) ? 2 : props.GetBool("encodelfn", true) ? 1 : 0;
    }
    for (const Field& f : fields)
        FolderField(f.mpLabel, f.mpBuffer, f.mSize, f.mpId);
    QVUISeparatorText("Options");
    DevCheckbox("Read only", s.mFlag[0]);
    DevCheckbox("Lowercase filenames", s.mFlag[1]);
    DevCheckbox("Install as disk", s.mFlag[2]);
    DevCombo("Long filename mode", s.mChoice[0], kLFNModes, 3);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    for (const Field& f : fields)
        DevSetStringIfNotEmpty(props, f.mpKey, f.mpBuffer);
    if (!s.mFlag[0])
        props.SetBool("readonly", false);
    if (!s.mFlag[1])
        props.SetBool("lowercase", false);
    if (s.mFlag[2])
        props.SetBool("fakedisk", true);
    // Both keys are written in every mode, because a missing "encodelfn" would read as true and
    // turn mode 0 into 1. Mode 0 stores false and false, mode 1 true and false, mode 2 true and
    // true.
    props.SetBool("encodelfn", s.mChoice[0] >= 1);
    props.SetBool("longfilenames", s.mChoice[0] == 2);
    return true;
}

bool RenderCustomDeviceConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    static const QVUIDialogFileFilter kFilters[] = {{"Custom device files", "qvdevice"}, {"All files", "*"}};
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        LoadText(s.mPath, sizeof s.mPath, props, "path");
        s.mFlag[0] = props.GetBool("hotreload", false);
        s.mFlag[1] = props.GetBool("allowunsafe", false);
    }
    if (InputTextWithBrowse("Device descriptor path", s.mPath, sizeof s.mPath, "browseCustom"))
        DevBrowseForFile(s.mPath, sizeof s.mPath, kFilters, 2);
    DevCheckbox("Hot reload on change", s.mFlag[0]);
    DevCheckbox("Allow unsafe operations", s.mFlag[1]);
    if (!DevConfigOKCancel(state))
        return false;
    // Both flags default to false when loaded, so only a ticked box needs its key.
    props.Clear();
    DevSetStringIfNotEmpty(props, "path", s.mPath);
    if (s.mFlag[0])
        props.SetBool("hotreload", true);
    if (s.mFlag[1])
        props.SetBool("allowunsafe", true);
    return true;
}

bool RenderParFileWriterConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    static const QVUIDialogFileFilter kFilters[] = {{"All files", "*"}};
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        LoadText(s.mPath, sizeof s.mPath, props, "path");
        s.mFlag[0] = props.GetBool("text_mode", false);
    }
    // Browses with the save dialog, since the path names a file to be written, not one to be read.
    if (InputTextWithBrowse("Output file path", s.mPath, sizeof s.mPath, "browsePFW"))
        DevBrowseForSaveFile(s.mPath, sizeof s.mPath, kFilters, 1);
    DevCheckbox("Text mode", s.mFlag[0]);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    DevSetStringIfNotEmpty(props, "path", s.mPath);
    if (s.mFlag[0])
        props.SetBool("text_mode", true);
    return true;
}

bool RenderPrinterHLEConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    int& mode = state.mScratch.mChoice[0];
    if (state.mbJustOpened) {
        const std::string value = DevGetU8(props, "translation_mode");
        // A missing or unknown word falls back to 0, the default translation, so mode is a valid
        // index for kTranslationValues when saving.
        mode = value == "raw" ? 1 : value == "atasciitoutf8" ? 2 : 0;
    }
    DevCombo("Port translation", mode, kTranslations, 3);
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    // Written even for the default mode, as the word "default", unlike the flags of the other
    // pages, which leave out their default.
    props.SetString("translation_mode", U8ToW(kTranslationValues[mode]).c_str());
    return true;
}

bool RenderPrinterConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    bool* f = state.mScratch.mFlag;
    if (state.mbJustOpened) {
        f[0] = props.GetBool("graphics", false);
        f[1] = props.GetBool("accurate_timing", false);
        f[2] = props.GetBool("sound", false);
    }
    DevCheckbox("Enable graphical output", f[0]);
    // The nesting makes the options depend on each other: timing needs graphics, and sound needs
    // both. With graphics off the inner sound box is greyed too, even while timing is ticked.
    ImGui::BeginDisabled(!f[0]);
    DevCheckbox("Enable accurate timing", f[1]);
    ImGui::BeginDisabled(!f[1]);
    DevCheckbox("Enable sound", f[2]);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    // Written whether or not the box is greyed out.
    if (f[0])
        props.SetBool("graphics", true);
    if (f[1])
        props.SetBool("accurate_timing", true);
    if (f[2])
        props.SetBool("sound", true);
    return true;
}

bool Render1020Config(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    int* c = state.mScratch.mChoice;
    char key[32];
    if (state.mbJustOpened) {
        for (int n = 0; n < 4; ++n) {
            snprintf(key, sizeof key, "pencolor%d", n);
            // Pen n starts with colour n, so an empty configuration gives black, blue, green and
            // red.
            const uint32 value = props.GetUint32(key, (uint32)n);
            // An out-of-range value falls back to the pen's own number, because c[n] indexes
            // kPenColours below.
            c[n] = value < 4 ? (int)value : n;
        }
    }
    QVUISeparatorText("Pen Colors");
    for (int n = 0; n < 4; ++n) {
        // The four swatches share the label "##col", so the pushed number is what gives each its
        // own ID.
        ImGui::PushID(n);
        const float side = ImGui::GetFrameHeight();
        ImGui::ColorButton("##col", kPenColours[c[n]], ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop,
                           ImVec2(side, side));
        ImGui::SameLine();
        char label[32];
        // Labels count from 1 while the keys count from 0: "Pen 1" is stored as "pencolor0".
        snprintf(label, sizeof label, "Pen %d", n + 1);
        DevCombo(label, c[n], kPens, 4);
        ImGui::PopID();
    }
    if (!DevConfigOKCancel(state))
        return false;
    props.Clear();
    for (int n = 0; n < 4; ++n) {
        snprintf(key, sizeof key, "pencolor%d", n);
        props.SetUint32(key, (uint32)c[n]);
    }
    return true;
}

bool RenderDragonCartConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devhost;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened) {
        FormatQuad(s.mText1, sizeof s.mText1, props.GetUint32("netaddr", 0xC0A80000));
        FormatQuad(s.mText2, sizeof s.mText2, props.GetUint32("netmask", 0xFFFFFF00));
        const std::string access = DevGetU8(props, "access");
        // A missing or unknown word selects NAT.
        s.mChoice[0] = access == "none" ? 0 : access == "hostonly" ? 1 : 2;
        const uint32 tunnel = props.GetUint32("tunaddr", 0);
        // The tunnel has no flag of its own among the properties: a nonzero address means that it
        // is on.
        s.mFlag[0] = tunnel != 0;
        if (tunnel)
            FormatQuad(s.mText8, sizeof s.mText8, tunnel);
        // Port 0 shows as an empty field, which the tooltip explains as a dynamic source port.
        LoadNumber(s.mText3, sizeof s.mText3, props.GetUint32("tunsrcport", 0));
        LoadNumber(s.mText4, sizeof s.mText4, props.GetUint32("tuntgtport", 0));
        const uint32 forward = props.GetUint32("fwaddr", 0);
        if (forward)
            FormatQuad(s.mText6, sizeof s.mText6, forward);
        LoadNumber(s.mText7, sizeof s.mText7, props.GetUint32("fwport", 0));
    }
    QVUISeparatorText("Network");
    DevInputText("Network address", s.mText1, sizeof s.mText1);
    QVUISetItemTooltip("IPv4 address, e.g. 192.168.0.0");
    DevInputText("Network mask", s.mText2, sizeof s.mText2);
    QVUISetItemTooltip("e.g. 255.255.255.0");
    QVUISeparatorText("Access mode");
    DevCombo("Access", s.mChoice[0], kAccessModes, 3);
    // Greyed unless NAT is chosen. The typed text stays in the scratch, so going back to NAT shows
    // it again.
    ImGui::BeginDisabled(s.mChoice[0] != 2);
    QVUISeparatorText("Port forwarding");
    DevInputText("Forward address", s.mText6, sizeof s.mText6);
    QVUISetItemTooltip("IPv4 address on the emulation network to forward to");
    DevInputText("Forward port", s.mText7, sizeof s.mText7);
    ImGui::EndDisabled();
    QVUISeparatorText("VXLAN tunnel");
    DevCheckbox("Enable VXLAN tunnel", s.mFlag[0]);
    ImGui::BeginDisabled(!s.mFlag[0]);
    DevInputText("Tunnel address", s.mText8, sizeof s.mText8);
    QVUISetItemTooltip("IPv4 address on host network for VXLAN endpoint");
    DevInputText("Source port", s.mText3, sizeof s.mText3);
    QVUISetItemTooltip("UDP source port (blank for dynamic)");
    DevInputText("Target port", s.mText4, sizeof s.mText4);
    QVUISetItemTooltip("UDP target port (blank for default 4789)");
    ImGui::EndDisabled();

    // Worked out again on each frame from the current text, so a message goes away as soon as the
    // entry is right.
    const std::vector<const char*> problems = DevDragonCartProblems(s.mText1, s.mText2);
    for (const char* line : problems)
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", line);

    // The button call stands on the left of || so that it runs on each frame. The other way round,
    // OK and Cancel would not be drawn while a problem is listed. An OK with problems is ignored.
    if (!DevConfigOKCancel(state) || !problems.empty())
        return false;
    uint32 address = 0, mask = 0;
    // The results need no check: an empty problem list means that both texts parsed.
    DevParseDottedQuad(s.mText1, address);
    DevParseDottedQuad(s.mText2, mask);
    // The page has no field for the forward port's host address: the configuration's stays.
    const uint32 bindAddress = props.GetUint32("fwbindaddr", 0);
    props.Clear();
    props.SetUint32("netaddr", address);
    props.SetUint32("netmask", mask);
    props.SetString("access", U8ToW(kAccessValues[s.mChoice[0]]).c_str());
    uint32 quad = 0, port = 0;
    // Forwarding is stored as a whole or not at all: it needs NAT, a nonzero address and a port
    // from 1 to 65535. Anything else is left out without a message.
    if (s.mChoice[0] == 2 && DevParseDottedQuad(s.mText6, quad) && quad && DevReadUint(s.mText7, port) && port >= 1 &&
        port <= 65535) {
        props.SetUint32("fwaddr", quad);
        props.SetUint32("fwport", port);
        if (bindAddress)
            props.SetUint32("fwbindaddr", bindAddress);
    }
    // A ticked box with an empty, malformed or zero address stores no tunnel keys, so the box is
    // off on the next load.
    if (s.mFlag[0] && DevParseDottedQuad(s.mText8, quad) && quad) {
        uint32 source = 0, target = 0;
        // A source port that does not read as a number is stored as 0.
        if (!DevReadUint(s.mText3, source))
            source = 0;
        // An empty field stores the default port itself, so 4789 shows on the next load. Text that
        // is not a number gives 0, which shows as empty.
        if (!s.mText4[0])
            target = 4789;
        else if (!DevReadUint(s.mText4, target))
            target = 0;
        props.SetUint32("tunaddr", quad);
        props.SetUint32("tunsrcport", source);
        props.SetUint32("tuntgtport", target);
    }
    return true;
}
