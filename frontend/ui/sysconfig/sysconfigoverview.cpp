// The Overview and Recommendations pages of the System Configuration window. Both only read.
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uiwidgets.h>

#include <base/text.h>
#include <imgui.h>
#include <machine/settingsfrontend.h>

#include <cstdio>

namespace sysconfig_overview {

// Turns the machine's state into a summary table, a clipboard text and a list of advice. Building
// is kept apart from drawing: the builders take the host and return rows, text or findings, and
// the page functions call them again for every frame and only lay out the result. The tables of
// names are indexed by the numeric values the host reports. The chosen goal is the one thing
// remembered between frames.
const char* const kVideoNames[] = {"NTSC", "PAL", "SECAM", "PAL60", "NTSC50"};
// Indexed by the hardware mode's number, so the order must follow those values and not the display
// wishes of the page.
const char* const kHardwareNames[] = {"800",  "800XL", "5200 SuperSystem", "XE Game System (XEGS)",
                                      "1200XL", "130XE", "1400XL"};
// Sorted by the memory mode's number, not by size: 16K stands at position 7, right after 1088K.
const char* const kMemoryNames[] = {"48K", "52K", "64K", "128K", "320K", "576K",       "1088K",      "16K",
                                    "8K",  "24K", "32K", "40K",  "320K Compy", "576K Compy", "256K"};
// The positions are the goal numbers that QVSysConfigRecommendations tests for, so reordering the
// names would attach them to the wrong checks.
const char* const kAssessModes[] = {"Compatibility", "Accuracy", "Emulator Performance"};

// The goal of the Recommendations page, for the life of the program.
int g_assessMode = 0;

// The array is taken by reference so that N comes from the table itself and the bound follows when
// names are added. A value beyond the table, such as 5 for the five video names, gives "?" instead
// of a read past the end.
template<size_t N>
const char* NameOf(const char* const (&names)[N], uint32 value) {
    return value < N ? names[value] : "?";
}

// The format must use exactly one string and then one 32-bit number, which the compiler cannot
// check here. "%s [%08X]" with "Internal" and 0x1A2B gives "Internal [00001A2B]". Text beyond 511
// characters is cut off.
std::string Format(const char* format, const char* a, uint32 crc) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, format, a, crc);
    return buffer;
}

std::string BaseSystem(IQVSysConfigHost& host) {
    char buffer[256];
    // Video 1, hardware 1 and memory 2 give "PAL 800XL (64K)".
    snprintf(buffer, sizeof buffer, "%s %s (%s)", NameOf(kVideoNames, host.GetVideoStandard()),
             NameOf(kHardwareNames, host.GetHardwareMode()), NameOf(kMemoryNames, host.GetMemoryMode()));
    return buffer;
}

// The display name of the OS in use when the firmware manager knows it.
bool KernelName(IQVSysConfigHost& host, std::string& name) {
    std::vector<QVFirmwareInfo> firmware;
    host.GetFirmwareList(firmware);
    const uint64 id = host.GetActualKernelId();
    // A plain search by id. When nothing matches, name keeps what the caller put in it, so the
    // result has to be tested before the name is used.
    for (const QVFirmwareInfo& info : firmware) {
        if (info.mId == id) {
            // The converted text is a temporary; assigning it to a std::string copies the
            // characters before it is destroyed.
            name = KQTextWToU8(info.mName.c_str(), -1).c_str();
            return true;
        }
    }
    return false;
}

std::string FileName(const std::string& path) {
    // Accepts both kinds of separator, whichever comes last: "C:\disks\a.atr" becomes "a.atr". A
    // path without one is returned whole, and one that ends in a separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace sysconfig_overview

std::vector<QVSysConfigOverviewRow> QVSysConfigBuildOverview(IQVSysConfigHost& host) {
    using namespace sysconfig_overview;
    std::vector<QVSysConfigOverviewRow> rows;
    rows.push_back({"Base system", {BaseSystem(host)}});
    if (host.HasFirmwareManager()) {
        std::string name;
        const uint32 crc = host.GetKernelCRC32();
        // The condition runs first and fills name, so the first branch can rely on it. A kernel
        // missing from the firmware list is shown as "Internal", still with its checksum.
        rows.push_back({"OS firmware", {KernelName(host, name) ? Format("%s [%08X]", name.c_str(), crc)
                                                                : Format("%s [%08X]", "Internal", crc)}});
    }
    std::vector<std::string> devices;
    // The result separates two cases: without a device manager there is no row at all, while a
    // manager with no devices gives "None". It is kept for the issue check further down.
    const bool hasDeviceManager = host.GetDeviceNames(devices);
    if (hasDeviceManager) {
        std::string joined;
        // The separator goes in front of a name once something has been joined, so "A" and "B"
        // become "A, B" with no trailing comma.
        for (const std::string& device : devices)
            joined += (joined.empty() ? "" : ", ") + device;
        rows.push_back({"Additional devices", {joined.empty() ? "None" : joined}});
    }
    std::vector<QVSysConfigMedia> media;
    host.GetMountedImages(media);
    QVSysConfigOverviewRow mounted{"Mounted images", {}};
    for (const QVSysConfigMedia& m : media) {
        const std::string name = FileName(m.mPath);
        const char* kind = m.mbCartridge ? "Cartridge" : "Disk";
        char buffer[512];
        // Tests whether a checksum is present, not its value, so a checksum of zero is still
        // printed, as [00000000].
        if (m.mCRC)
            snprintf(buffer, sizeof buffer, "%s: %s [%08X]", kind, name.c_str(), *m.mCRC);
        else
            snprintf(buffer, sizeof buffer, "%s: %s", kind, name.c_str());
        mounted.mLines.push_back(buffer);
    }
    // Unlike the debugging row, this row is shown even when there is nothing to list.
    if (mounted.mLines.empty())
        mounted.mLines.push_back("None");
    rows.push_back(mounted);
    QVSysConfigOverviewRow debugging{"Debugging", {}};
    // DRAM1 is treated as the normal setting; a different mode is worth a line. The row is added
    // below only if one of these two checks found something.
    if (host.GetMemoryClearMode() != kQVMemoryClearMode_DRAM1)
        debugging.mLines.push_back("Memory randomization changed");
    if (host.GetFlag(QVSysConfigFlag::RandomFillEXE))
        debugging.mLines.push_back("Randomize memory on EXE start");
    if (!debugging.mLines.empty())
        rows.push_back(debugging);
    // The host is asked about device firmware only if the device manager exists. The final true
    // marks the row as an issue, which makes the page draw it in red.
    if (hasDeviceManager && host.HasDeviceFirmwareIssue())
        rows.push_back({"Issues", {"A device has missing or invalid firmware. Check Devices page."}, true});
    return rows;
}

std::string QVSysConfigOverviewClipboardText(IQVSysConfigHost& host) {
    using namespace sysconfig_overview;
    std::string text = "Base system: " + BaseSystem(host) + "\n";
    std::string name;
    // Stricter than the table: a kernel without a known name gets no line here instead of
    // "Internal". The && order keeps the firmware list from being searched when there is no
    // manager.
    if (host.HasFirmwareManager() && KernelName(host, name))
        text += Format("OS firmware: %s [%08X]\n", name.c_str(), host.GetKernelCRC32());
    return text;
}

std::vector<const char*> QVSysConfigRecommendations(IQVSysConfigHost& host, int goal) {
    // Holds bare pointers, which stay valid for the caller because they point at string literals
    // or static arrays. Text built at run time could not be added this way.
    std::vector<const char*> findings;
    // Kernel ids up to 0xFFFF count as built in: 0xFFFF does, 0x10000 does not.
    const bool builtInOS = host.GetActualKernelId() <= 0xFFFF;
    const bool cooked = !QVGetFrontEndSettings().mKeyboard.mbRawKeys;
    const QVVideoStandard video = host.GetVideoStandard();
    // Shared by two goals. The arrays must be static, since their addresses are returned and a
    // local array would be gone by then.
    static const char kFPText[] =
        "Fast floating-point math acceleration is enabled. BASIC programs will execute much faster than normal.";
    static const char kPALText[] =
        "Video standard is set to PAL (50Hz). Games written for NTSC regions will execute slower than intended.";
    // Findings appear on the page in the order of these checks. A goal other than 0, 1 or 2
    // matches no branch and gives an empty list.
    if (goal == 0) {
        if (builtInOS)
            findings.push_back("QuelvanOS is being used as the current operating system. This will work with most "
                               "well-behaved software, but some programs only work with the Atari OS.");
        if (host.GetCPUMode() == QVCPUMode::k65C02)
            findings.push_back("CPU mode is set to 65C02. Most software expects a 6502.");
        else if (host.GetCPUMode() == QVCPUMode::k65C816)
            findings.push_back("CPU mode is set to 65C816. Most software expects a 6502.");
        const QVMemoryMode memory = host.GetMemoryMode();
        // Relies on the small sizes having consecutive mode numbers. In the table of names they
        // are positions 7 to 11: 16K, 8K, 24K, 32K and 40K. A larger size numbered in between
        // would be reported by mistake.
        if (memory >= kQVMemoryMode_16K && memory <= kQVMemoryMode_40K)
            findings.push_back("System memory is below 48K. Most programs need at least 48K to run correctly.");
        if (host.GetFlag(QVSysConfigFlag::FPPatch))
            findings.push_back(kFPText);
        if (host.GetFlag(QVSysConfigFlag::BASICEnabled))
            findings.push_back("Internal BASIC is enabled. Non-BASIC programs often require BASIC to be disabled by "
                               "holding Option on boot.");
        if (video == kQVVideoStandard_PAL)
            findings.push_back(kPALText);
        if (cooked)
            findings.push_back("The keyboard mode is set to Cooked. This makes it easier to type text but can cause "
                               "issues with programs that check for held keys.");
        if (host.GetFlag(QVSysConfigFlag::StopOnBRK))
            findings.push_back("The Stop on BRK Instruction debugging option is enabled. Occasionally some programs "
                               "require BRK instructions to run properly.");
    } else if (goal == 1) {
        if (builtInOS)
            findings.push_back(
                "QuelvanOS is being used. Some programs only work correctly with the original Atari OS ROM.");
        if (host.GetFlag(QVSysConfigFlag::DiskSIOPatch))
            findings.push_back("Disk accesses are being accelerated by SIO patch.");
        if (host.GetFlag(QVSysConfigFlag::DiskBurst))
            findings.push_back("Disk burst I/O is enabled.");
        if (host.GetFlag(QVSysConfigFlag::FPPatch))
            findings.push_back(kFPText);
        // For this goal PAL and NTSC each bring a remark, since either one is wrong for some
        // games; other standards bring none. The compatibility goal mentions PAL alone.
        if (video == kQVVideoStandard_PAL)
            findings.push_back(kPALText);
        else if (video == kQVVideoStandard_NTSC)
            findings.push_back("Video standard is set to NTSC (60Hz). Games written for PAL regions will execute "
                               "faster than intended and may malfunction.");
        if (cooked)
            findings.push_back("The keyboard mode is set to Cooked. This makes it easier to type but can cause issues "
                               "with programs that check for held keys.");
    } else if (goal == 2) {
        if (host.GetFlag(QVSysConfigFlag::History))
            findings.push_back(
                "CPU execution history is enabled. If not needed, turning it off will slightly improve performance.");
    }
    return findings;
}

void QVSysConfigRenderOverviewPage(IQVSysConfigHost& host) {
    QVUISeparatorText("System Configuration Overview");
    // EndTable may be called only when BeginTable returned true, so it stays inside the block.
    if (ImGui::BeginTable("##OverviewTable", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthFixed, 140);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
        // The rows are a temporary vector, which the range-based loop keeps alive until its end;
        // the labels and lines used inside stay valid.
        for (const QVSysConfigOverviewRow& row : QVSysConfigBuildOverview(host)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.mpLabel);
            ImGui::TableNextColumn();
            for (const std::string& line : row.mLines) {
                // Lines can contain file and firmware names, so they are passed as arguments to
                // "%s"; used as the format itself, a percent sign in a name would be misread.
                if (row.mbIssue)
                    ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", line.c_str());
                else
                    ImGui::TextWrapped("%s", line.c_str());
            }
        }
        ImGui::EndTable();
    }
    ImGui::Separator();
    // The text is built at the click, so it reflects the state at that moment, and the temporary
    // string lives until the call returns.
    if (ImGui::Button("Copy to Clipboard"))
        ImGui::SetClipboardText(QVSysConfigOverviewClipboardText(host).c_str());
}

void QVSysConfigRenderRecommendationsPage(IQVSysConfigHost& host) {
    using namespace sysconfig_overview;
    QVUISeparatorText("Assess for:");
    // Combo writes the new position straight into the goal, before the findings are built, so the
    // list below matches the choice in the same frame. The 3 must equal the number of names.
    ImGui::Combo("##AssessTarget", &g_assessMode, kAssessModes, 3);
    ImGui::Separator();
    const std::vector<const char*> findings = QVSysConfigRecommendations(host, g_assessMode);
    for (const char* finding : findings) {
        ImGui::Bullet();
        ImGui::TextWrapped("%s", finding);
    }
    // An empty result gets its own line, so that the page does not look unfinished.
    if (findings.empty())
        ImGui::TextDisabled("No recommendations.");
}
