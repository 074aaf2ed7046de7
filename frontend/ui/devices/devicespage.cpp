/*
 * Draws the devices page: the attached devices as an indented table, the menu that adds one, and
 * the buttons to remove or configure the selected one. On each frame the device tree is flattened
 * into rows that hold plain device pointers, and the table, the context menus and the buttons work
 * on those rows. A removal can leave such pointers stale, so the table stops at once and the rows
 * are built afresh on the next frame. The selection is a row index that lives between frames and
 * is checked against the new rows before use.
 */
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/devices/devicespage.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiwidgets.h>

#include <base/exception.h>
#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/devicexcmd.h>
#include <machine/machinedevices.h>

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace devicespage {

// A position in the flattened list, not a device: -1 means none. It is reset on a removal and
// lowered when the list has become shorter.
int g_selectedDeviceIndex = -1;

// Each entry holds the tag that the device manager is asked for, the label shown and sorted by,
// and the tooltip. The order within a table does not matter to the menu, which sorts by label.
const DevAddEntry kCat1[] = {
    {"1090", "1090 80 Column Video Card", "PBI-based 80 column video display card for the 1090 XL expansion system."},
    {"blackbox", "Black Box", "Provides SCSI hard disk, RAM disk, parallel printer, and RS-232 serial via PBI port."},
    {"karinmaxidrive", "Karin Maxi Drive", "PBI disk interface providing access to up to two disk drives."},
    {"kmkjzide", "KMK/JZ IDE v1", "PBI-based hard disk interface for parallel ATA devices."},
    {"kmkjzide2", "KMK/JZ IDE v2 (IDEPlus 2.0)", "PBI-based ATA interface with expanded firmware and SpartaDOS X."},
    {"mio", "MIO", "ICD Multi-I/O: SCSI hard disk, RAM disk, printer, and RS-232 via PBI."},
};
// The tags must match the manager's definitions exactly; an entry whose tag has no definition
// appears greyed out.
const DevAddEntry kCat2[] = {
    {"dragoncart", "DragonCart", "Adds an Ethernet port. No firmware built-in; networking software must be run separately."},
    {"multiplexer", "Multiplexer", "Cartridge allowing computers to share disk drives and printers over a local network."},
    {"myide-d5xx", "MyIDE (cartridge)", "IDE adapter attached to cartridge port, using the $D5xx address range."},
    {"myide2", "MyIDE-II", "Enhanced MyIDE with CompactFlash interface, hot-swap support, and banked flash memory."},
    {"rtime8", "R-Time 8", "Simple cartridge providing a real-time clock. Requires separate Z: handler software."},
    {"side", "SIDE", "Cartridge with 512K flash and CompactFlash port."},
    {"side2", "SIDE 2", "Enhanced SIDE with improved banking and CompactFlash change detection."},
    {"side3", "SIDE 3", "Third-generation SIDE with SD card storage, cartridge emulation, and DMA."},
    {"slightsid", "SlightSID", "Cartridge-shaped adapter for the C64's SID sound chip."},
    {"veronica", "Veronica", "Cartridge-based 65C816 coprocessor with 128K on-board memory."},
    {"thepill", "The Pill", "Write-protects cartridge memory areas to simulate a cartridge using RAM."},
};
// Some devices are listed twice under different tags, such as "1450xldisk" and "1450xldiskfull",
// and each tag is looked up by itself.
const DevAddEntry kCat3[] = {
    {"1450xldisk", "1450XLD Disk Controller", "Internal PBI-based disk controller in the 1450XLD."},
    {"1450xldiskfull", "1450XLD Disk Controller (full emulation)", "Internal PBI-based disk controller with full 8040 controller emulation."},
    {"1450xltongdiskfull", "1450XLD \"TONG\" Disk Controller (full emulation)", "Internal PBI-based disk controller in the TONG 1450XLD variant."},
    {"warpos", "APE Warp+ OS 32-in-1", "Allows soft-switching between 32 different OS ROMs."},
    {"bit3", "Bit 3 Full-View 80", "80 column video board for the 800, replaces RAM slot 3."},
    {"covox", "Covox", "Simple DAC for 8-bit digital sound."},
    {"rapidus", "Rapidus Accelerator", "6502/65C816 accelerator at 20MHz with 15MB memory and 512KB flash."},
    {"soundboard", "SoundBoard", "Multi-channel wavetable sound with 512K internal memory."},
    {"myide-d1xx", "MyIDE (internal)", "IDE adapter attached to internal port, using the $D1xx address range."},
    {"vbxe", "VideoBoard XE (VBXE)", "Enhanced video with 512K VRAM, 640x resolution, overlays, and blitter."},
    {"xelcf", "XEL-CF CompactFlash Adapter", "CompactFlash at $D1xx with reset strobe."},
    {"xelcf3", "XEL-CF3 CompactFlash Adapter", "CompactFlash at $D1xx with reset strobe and swap button."},
};
const DevAddEntry kCat4[] = {
    {"computereyes", "ComputerEyes Video Acquisition System", "Video capture device connecting to joystick ports 1 and 2."},
    {"corvus", "Corvus Disk Interface", "External hard drive connected to controller ports 3+4."},
    {"mpp1000e", "Microbits MPP-1000E Modem", "300 baud modem connecting to joystick port 2."},
    {"simcovox", "SimCovox", "Joystick-based Covox device plugging into ports 1 and 2."},
    {"supersalt", "SuperSALT Test Assembly", "Test device used with SuperSALT cartridges."},
    {"xep80", "XEP80", "External 80-column video output via joystick port."},
};
// These are storage devices meant to sit below another device, so once attached they usually show
// as indented rows under their parent.
const DevAddEntry kCat5[] = {
    {"harddisk", "Hard disk", "Hard drive or SSD. Add as sub-device to IDE, CF, SCSI, or SD card parent."},
    {"hdtempwritefilter", "Temporary write filter", "Allows writes to read-only images by caching in memory."},
    {"hdvirtfat16", "Virtual FAT16 hard disk", "Virtual drive from host directory as FAT16 partition (max 256MB)."},
    {"hdvirtfat32", "Virtual FAT32 hard disk", "Virtual drive from host directory as FAT32 partition."},
    {"hdvirtsdfs", "Virtual SDFS hard disk", "Virtual drive from host directory as SpartaDOS partition."},
};
// "parfilewriter" is here and in the parallel table below with the same tag, so both menu entries
// add the same kind of device.
const DevAddEntry kCat6[] = {
    {"parfilewriter", "File writer", "Writes all data from a parallel or serial port to a file."},
    {"loopback", "Loopback", "Connects transmit and receive lines together for testing."},
    {"modem", "Modem", "Hayes compatible modem with TCP/IP connection."},
    {"netserial", "Networked serial port", "Network to serial port bridge over TCP/IP."},
    {"pipeserial", "Named pipe serial port", "Named pipe to serial port bridge."},
    {"serialsplitter", "Serial splitter", "Allows different connections for serial port input and output."},
};
const DevAddEntry kCat7[] = {
    {"825", "825 80-Column Printer", "80 column dot-matrix printer with parallel port."},
    {"parfilewriter", "File writer", "Writes all data from a parallel or serial port to a file."},
    {"par2ser", "Parallel to serial adapter", "Connects a parallel port output to a serial input."},
};
// Labels sort as text, not as numbers, so in the menu "1050" comes before "810".
const DevAddEntry kCat8[] = {
    {"diskdrive810", "810", "Full 810 emulation with 6507 CPU. Single density only."},
    {"diskdrive810archiver", "810 Archiver", "Full 810 Archiver emulation (810 with \"The Chip\")."},
    {"diskdrivehappy810", "Happy 810", "Full Happy 810 emulation with track buffering."},
    {"diskdrive810turbo", "810 Turbo", "Full 810 Turbo (NCT) emulation with double density."},
    {"diskdrive815", "815", "Full 815 dual drive emulation. Double density only, read-only."},
    {"diskdrive1050", "1050", "Full 1050 emulation. Single and enhanced density."},
    {"diskdrive1050duplicator", "1050 Duplicator", "Full 1050 Duplicator emulation."},
    {"diskdriveusdoubler", "US Doubler", "Enhanced 1050 with true double density and high speed."},
    {"diskdrivespeedy1050", "Speedy 1050", "Enhanced 1050 with double density, track buffering, and high speed."},
    {"diskdrivespeedyxf", "Speedy XF", "Modified XF551 with 65C02, 64K ROM, and 32K RAM."},
    {"diskdrivehappy1050", "Happy 1050", "Full Happy 1050 emulation."},
    {"diskdrivesuperarchiver", "Super Archiver", "Full Super Archiver emulation."},
    {"diskdrivesuperarchiverbw", "Super Archiver w/BitWriter", "Super Archiver with raw write capability."},
    {"diskdrivetoms1050", "TOMS 1050", "Full TOMS 1050 emulation."},
    {"diskdrivetygrys1050", "Tygrys 1050", "Full Tygrys 1050 emulation."},
    {"diskdrive1050turbo", "1050 Turbo", "Full 1050 Turbo (Dazazido Zazo) emulation."},
    {"diskdrive1050turboii", "1050 Turbo II", "Full 1050 Turbo II emulation."},
    {"diskdriveisplate", "I.S. Plate", "Full I.S. Plate emulation with double density and track buffering."},
    {"diskdriveindusgt", "Indus GT", "Full Indus GT emulation with Z80 CPU and RamCharger."},
    {"diskdrivexf551", "XF551", "Full XF551 emulation with 8048 CPU. Supports double-sided."},
    {"diskdriveatr8000", "ATR8000", "Full ATR8000 emulation with Z80, up to 4 drives, printer, and serial."},
    {"diskdrivepercom", "Percom RFD-40S1", "Full Percom RFD-40S1 emulation with 6809 CPU."},
    {"diskdrivepercomat", "Percom AT-88S1", "Full Percom AT-88S1 emulation (without printer interface)."},
    {"diskdrivepercomatspd", "Percom AT88-SPD", "Full Percom AT88-SPD emulation (with printer interface)."},
    {"diskdriveamdc", "Amdek AMDC-I/II", "Full Amdek AMDC-I/II emulation with 6809 CPU."},
};
// Plain and "(full emulation)" entries end up side by side in the menu, as the shorter label sorts
// directly before its longer form.
const DevAddEntry kCat9[] = {
    {"820", "820 40-Column Printer", "Basic 40 column dot-matrix printer."},
    {"820full", "820 40-Column Printer (full emulation)", "Full 6507 emulation with dot matrix rendering."},
    {"835", "835 Modem", "300 baud SIO modem."},
    {"835full", "835 Modem (full emulation)", "Full 8048 hardware emulation."},
    {"850", "850 Interface Module", "Four RS-232 serial ports and printer port."},
    {"850full", "850 Interface Module (full emulation)", "Full 850 hardware emulation with 6502 controller."},
    {"1020", "1020 Color Printer", "Four-color plotter with 820-compatible protocol."},
    {"1025", "1025 80-Column Printer", "80 column dot-matrix with double-width and condensed modes."},
    {"1025full", "1025 80-Column Printer (full emulation)", "Full 1025 hardware emulation."},
    {"1029", "1029 80-Column Printer", "80 column dot-matrix with graphics support."},
    {"1029full", "1029 80-Column Printer (full emulation)", "Full 1029 hardware emulation."},
    {"1030", "1030 Modem", "300 baud SIO modem with T: handler."},
    {"1030full", "1030 Modem (full emulation)", "Full 8050 hardware emulation with auto-boot firmware."},
    {"dedavive", "DedaVive", "SIO-based MIDI adapter linked to host MIDI."},
    {"pclink", "PCLink", "PC-based file server via SIO. Requires SpartaDOS X Toolkit handler."},
    {"pocketmodem", "Pocket Modem", "SIO modem capable of 110-500 baud."},
    {"rverter", "R-Verter", "SIO to RS-232 adapter cable. Requires R: handler from disk."},
    {"sdrive", "SDrive", "Hardware disk emulator using SD card images."},
    {"sioserial", "SIO serial adapter", "SIO bus to traditional serial port adapter (SIO2PC-like)."},
    {"sio2sd", "SIO2SD", "Hardware disk emulator using SD card images."},
    {"sioclock", "SIO Real-Time Clock", "Implements APE, AspeQt, and SIO2USB RTC protocols."},
    {"sx212", "SX212 Modem", "1200 baud SIO modem."},
    {"testsiopoll3", "SIO Type 3 Poll Test Device", "Test device for XL/XE boot-time handler auto-load."},
    {"testsiopoll4", "SIO Type 4 Poll Test Device", "Test device for XL/XE on-demand handler auto-load."},
    {"testsiohs", "SIO High Speed Test Device", "Test device for ultra-high speed SIO with external clock."},
    {"xm301", "XM301 Modem", "300 baud SIO modem with auto-answer and audio."},
};
const DevAddEntry kCat10[] = {
    {"hostfs", "Host device (H:)", "Access host files via H: device. Can also be installed as D:."},
    {"printer", "Printer (P:)", "Routes P: output to the Printer Output window."},
    {"browser", "Browser (B:)", "Parses HTTP/HTTPS URLs written to B: and opens in browser."},
};
const DevAddEntry kCat11[] = {
    {"videogenerator", "Video generator", "Generates a static image frame for composite video input."},
    {"videostillimage", "Video still image", "Generates a still image frame from an image file."},
};
const DevAddEntry kCat12[] = {
    {"blackboxfloppy", "Black Box Floppy Board", "Adds parallel bus floppy drive support to the Black Box."},
};
const DevAddEntry kCat13[] = {
    {"custom", "Custom device", "Custom device based on a .qvdevice description file."},
};
// Categories appear in this order, unsorted, unlike the entries within them. The counts come from
// std::size, so a row added to a table is picked up without a change here.
const DevAddCategory kCategories[] = {
    {"PBI devices", kCat1, (int)std::size(kCat1)},
    {"Cartridge devices", kCat2, (int)std::size(kCat2)},
    {"Internal devices", kCat3, (int)std::size(kCat3)},
    {"Controller port", kCat4, (int)std::size(kCat4)},
    {"Hard disks", kCat5, (int)std::size(kCat5)},
    {"Serial devices", kCat6, (int)std::size(kCat6)},
    {"Parallel port", kCat7, (int)std::size(kCat7)},
    {"Disk drives", kCat8, (int)std::size(kCat8)},
    {"SIO bus devices", kCat9, (int)std::size(kCat9)},
    {"HLE devices", kCat10, (int)std::size(kCat10)},
    {"Video source devices", kCat11, (int)std::size(kCat11)},
    {"Add-on devices", kCat12, (int)std::size(kCat12)},
    {"Other devices", kCat13, (int)std::size(kCat13)},
};

// Fails the build when a category is added or dropped without changing the number here.
static_assert(std::size(kCategories) == 13);

// Case-folded byte comparison with the C library's lower-case conversion (ASCII in the C locale).
bool FoldedLess(const unsigned char* a, const unsigned char* b) {
    // Walks both strings in step up to the first difference. The terminator counts as the lowest
    // value, so "835 Modem" sorts before "835 Modem (full emulation)".
    for (;; ++a, ++b) {
        // The bytes are unsigned because tolower is undefined for negative values other than EOF,
        // which plain char can give for non-ASCII text.
        const int ca = tolower(*a);
        const int cb = tolower(*b);
        if (ca != cb)
            return ca < cb;
        // Equal strings must give false, as std::stable_sort requires of its ordering.
        if (!ca)
            return false;
    }
}

// Removes a row's device; the caller stops drawing the page for this frame.
void RemoveRow(QVDeviceManager& manager, const DevEntry& row) {
    // The device's settings dialog is closed while the pointer is still good; after RemoveDevice
    // the row's pointer must not be used again.
    QVUICloseDeviceConfigFor(row.mpDevice);
    manager.RemoveDevice(row.mpDevice);
    // Later rows move up after a removal, so the old index could mean another device.
    g_selectedDeviceIndex = -1;
}

bool RecordedSelectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0) {
    const bool clicked = ImGui::Selectable(label, selected, flags);
    QVUIDevRecordItem(label);
    return clicked;
}

// Records the whole label, including a part after "##" that ImGui does not display, so buttons
// that look alike can still be told apart.
bool RecordedButton(const char* label, bool small = false) {
    const bool clicked = small ? ImGui::SmallButton(label) : ImGui::Button(label);
    QVUIDevRecordItem(label);
    return clicked;
}

bool RecordedMenuItem(const char* label, bool enabled = true) {
    const bool clicked = ImGui::MenuItem(label, nullptr, false, enabled);
    QVUIDevRecordItem(label);
    return clicked;
}

void RenderAddMenu(QVDeviceManager& manager) {
    // EndPopup belongs to a BeginPopup that returned true, hence the plain return here. BeginMenu
    // and EndMenu below follow the same rule.
    if (!ImGui::BeginPopup("AddDeviceMenu"))
        return;
    for (const DevAddCategory& category : kCategories) {
        if (!ImGui::BeginMenu(category.mpLabel)) {
            QVUIDevRecordItem(category.mpLabel);
            continue;
        }
        // Sorted on each frame in which the submenu is open. The pointers lead into the static
        // tables, so nothing has to be kept alive for them.
        for (const DevAddEntry* entry : QVUISortedDeviceCategory(category)) {
            const QVDeviceDefinition* def = manager.GetDeviceDefinition(entry->mpTag);
            // A kind without its device yet is added as a placeholder that only keeps its
            // settings: the list says so beside its name.
            const bool emulated = !def || QVIsDeviceEmulated(entry->mpTag);
            // Greyed out when the manager has no definition for the tag. The "not emulated" note
            // then stays away, since it is meant for kinds that are defined but only act as
            // placeholders.
            const bool clicked = ImGui::MenuItem(entry->mpLabel, emulated ? nullptr : "not emulated", false, def != nullptr);
            QVUIDevRecordItem(entry->mpLabel);
            if (clicked)
                QVUIBeginAddDevice(&manager, entry->mpTag);
            if (emulated) {
                QVUISetItemTooltip(entry->mpTooltip);
            } else if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                ImGui::SetTooltip("%s\n\nNot emulated in this version: the device keeps its settings but does nothing.",
                                  entry->mpTooltip ? entry->mpTooltip : "");
            }
        }
        ImGui::EndMenu();
    }
    ImGui::EndPopup();
}

// The row's context menu; false when the row's device was removed.
bool RenderRowMenu(QVDeviceManager& manager, const DevEntry& row, int index) {
    // Belongs to the item drawn just before it, the row's selectable, so nothing may be drawn in
    // between.
    if (!ImGui::BeginPopupContextItem("##devctx"))
        return true;
    // Runs only on the frame in which the menu opens, so that a right click selects the row once.
    if (ImGui::IsWindowAppearing())
        g_selectedDeviceIndex = index;
    if (row.mbConfigurable && RecordedMenuItem("Settings...##ctx"))
        QVUIOpenDeviceConfig(row.mpDevice, &manager);
    if (RecordedMenuItem("Remove##ctx")) {
        // The row is dead after this, so the popup is closed and ended at once, and false tells
        // the table to stop.
        RemoveRow(manager, row);
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    auto commands = manager.GetExtendedCommandsForDevice(row.mpDevice, row.mBusId);
    if (!commands.empty()) {
        struct Named {
            std::string mName;
            // Borrowed from the commands list, which holds the references and outlives this
            // vector.
            IQVDeviceXCmd* mpCmd;
        };
        std::vector<Named> named;
        for (const kqrefptr<IQVDeviceXCmd>& cmd : commands)
            named.push_back({WToU8(cmd->GetInfo().mDisplayName.c_str()), cmd.get()});
        // Sorted with the same comparison as the Add menu; commands with equal names keep the
        // manager's order.
        std::stable_sort(named.begin(), named.end(),
                         [](const Named& a, const Named& b) { return QVUIDeviceLabelLess(a.mName.c_str(), b.mName.c_str()); });
        ImGui::Separator();
        for (const Named& n : named) {
            if (RecordedMenuItem(n.mName.c_str())) {
                // Caught here so that a failing command cannot skip the EndPopup, PopID and
                // EndTable calls still due in this frame. The user sees the message as a notice.
                try {
                    n.mpCmd->Invoke(manager, row.mpDevice, row.mBusId);
                } catch (const KQException& e) {
                    fprintf(stderr, "[UI] ERROR: %s\n", e.c_str());
                    QVUIShowNotice(std::string("Error: ") + e.c_str());
                }
            }
        }
    }
    ImGui::EndPopup();
    return true;
}

void RenderStatus(const DevEntry& row) {
    if (!row.mbHasFirmware) {
        ImGui::TextDisabled("--");
        return;
    }
    // A status outside 0 to 2 leaves the cell empty; "--" is kept for devices without firmware.
    switch (row.mFirmwareStatus) {
        case 0:
            ImGui::TextColored(ImVec4(0.4f, 1.0f, 0.4f, 1.0f), "OK");
            break;
        case 1:
            ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "FW Missing");
            break;
        case 2:
            ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "FW Invalid");
            break;
        default:
            break;
    }
}

// The table; false when a device was removed (the page stops for this frame).
bool RenderTable(QVDeviceManager& manager, const std::vector<DevEntry>& rows) {
    // Takes 45 percent of the remaining height but at least 120 pixels: 600 left gives 270, and
    // 200 left gives 120 instead of 90.
    const float height = std::max(ImGui::GetContentRegionAvail().y * 0.45f, 120.0f);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner | ImGuiTableFlags_BordersOuter |
                                  ImGuiTableFlags_ScrollY;
    // EndTable must not be called when BeginTable returns false. The result is true because no
    // device was removed, so the rest of the page is still drawn.
    if (!ImGui::BeginTable("##DeviceList", 3, flags, ImVec2(0, height)))
        return true;
    // Keeps the header row in place while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Device", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableHeadersRow();
    for (int i = 0; i < (int)rows.size(); ++i) {
        const DevEntry& row = rows[(size_t)i];
        // Two devices of the same kind have the same name, so the row number keeps their ImGui IDs
        // apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const float indent = 16.0f * (float)row.mDepth;
        // Tested because ImGui reads an indent of 0 as its default spacing, which would shift the
        // top-level rows. A device two levels down moves by 32 pixels.
        if (indent > 0)
            ImGui::Indent(indent);
        // A double click also counts as a click, so it selects the row first and then opens the
        // settings if the device has any.
        if (RecordedSelectable(row.mName.c_str(), i == g_selectedDeviceIndex, ImGuiSelectableFlags_AllowDoubleClick)) {
            g_selectedDeviceIndex = i;
            if (ImGui::IsMouseDoubleClicked(0) && row.mbConfigurable)
                QVUIOpenDeviceConfig(row.mpDevice, &manager);
        }
        // On a removal the ID stack and the table are closed by hand before leaving, since ImGui
        // needs each begin matched. The loop cannot go on, because later rows may point to
        // children that went with the device.
        if (!RenderRowMenu(manager, row, i)) {
            ImGui::PopID();
            ImGui::EndTable();
            return false;
        }
        if (!row.mBlurb.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("(%s)", row.mBlurb.c_str());
        }
        if (indent > 0)
            ImGui::Unindent(indent);
        ImGui::TableSetColumnIndex(1);
        RenderStatus(row);
        ImGui::TableSetColumnIndex(2);
        char label[32];
        // ImGui shows only "Remove"; the part after "##" gives each row's button a recorded name
        // of its own, such as "Remove##row3".
        snprintf(label, sizeof label, "Remove##row%d", i);
        if (RecordedButton(label, true)) {
            // Needs the same unwinding as the context menu's removal above.
            RemoveRow(manager, row);
            ImGui::PopID();
            ImGui::EndTable();
            return false;
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    return true;
}

}  // namespace devicespage

// Appends the device and then everything below it, depth first, so each parent's row stands
// directly above its children. The order of the list is thus the order of the table.
void DevTreeBuilder::AddDevice(std::vector<DevEntry>& list, IQVDevice* device, int depth, int busId) {
    DevEntry row;
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    // Without a definition the row is still listed but keeps its default name, tags and
    // configurable flag.
    if (info.mpDef) {
        row.mName = WToU8(info.mpDef->mpName);
        row.mTag = info.mpDef->mpTag ? info.mpDef->mpTag : "";
        row.mConfigTag = info.mpDef->mpConfigTag ? info.mpDef->mpConfigTag : "";
        // The settings page is chosen by the config tag, so a device without one offers no
        // settings.
        row.mbConfigurable = info.mpDef->mpConfigTag != nullptr;
    }
    KQStringW blurb;
    device->GetSettingsBlurb(blurb);
    if (!blurb.empty())
        row.mBlurb = WToU8(blurb.c_str());
    // The interface query gives null for a device without firmware, and the row then keeps its
    // defaults and shows "--".
    if (auto* fw = static_cast<IQVDeviceFirmware*>(device->AsInterface(IQVDeviceFirmware::kTypeID))) {
        row.mbHasFirmware = true;
        row.mFirmwareStatus = (uint8)fw->GetFirmwareStatus();
    }
    row.mpDevice = device;
    row.mDepth = depth;
    row.mBusId = busId;
    // Added before the children to get the order right. The row is moved from here on, so the code
    // below uses the device pointer, depth and list only.
    list.push_back(std::move(row));

    auto* parent = static_cast<IQVDeviceParent*>(device->AsInterface(IQVDeviceParent::kTypeID));
    if (!parent)
        return;
    for (uint32 index = 0;; ++index) {
        const sint32 id = parent->GetDeviceBusIdByIndex(index);
        // A negative ID ends the list of buses, whereas an ID without a bus is passed over and the
        // search goes on.
        if (id < 0)
            break;
        IQVDeviceBus* bus = parent->GetDeviceBusById(id);
        if (!bus)
            continue;
        kqfastvector<IQVDevice*> children;
        bus->GetChildDevices(children);
        // The children carry the ID of the bus they hang on, which the row menu needs to fetch and
        // run their extended commands.
        for (IQVDevice* child : children)
            AddDevice(list, child, depth + 1, id);
    }
}

std::vector<DevEntry> QVUIBuildDeviceTree(QVDeviceManager& manager) {
    std::vector<DevEntry> rows;
    // Top-level devices start at depth 0 with bus -1, meaning that they hang on no parent's bus.
    for (void* p : manager.GetInterfaceList(0, true, true, true))
        DevTreeBuilder::AddDevice(rows, static_cast<IQVDevice*>(p), 0, -1);
    return rows;
}

// Returns the static table itself, so the caller has nothing to free, and count receives its
// length.
const DevAddCategory* QVUIGetDeviceCategories(int& count) {
    count = (int)std::size(devicespage::kCategories);
    return devicespage::kCategories;
}

bool QVUIDeviceLabelLess(const char* a, const char* b) {
    return devicespage::FoldedLess((const unsigned char*)a, (const unsigned char*)b);
}

// The result points into the given category's entries and is valid as long as they are.
std::vector<const DevAddEntry*> QVUISortedDeviceCategory(const DevAddCategory& category) {
    std::vector<const DevAddEntry*> entries;
    for (int i = 0; i < category.mCount; ++i)
        entries.push_back(&category.mpEntries[i]);
    // Stable, so entries whose labels differ only in case keep their table order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DevAddEntry* a, const DevAddEntry* b) { return QVUIDeviceLabelLess(a->mpLabel, b->mpLabel); });
    return entries;
}

// Returns a reference, so a caller can set the selection as well as read it; the page checks it
// against the rows on its next frame.
int& QVUIDevicesSelectedIndex() { return devicespage::g_selectedDeviceIndex; }

void QVUIRenderDevicesPage(QVDeviceManager* manager) {
    using namespace devicespage;
    if (!manager) {
        ImGui::TextDisabled("Device manager not available.");
        return;
    }
    // Built anew on each frame rather than cached, because the rows hold plain pointers that a
    // change in the device list could leave dangling.
    const std::vector<DevEntry> rows = QVUIBuildDeviceTree(*manager);
    // Index 5 with three rows left becomes 2, and with no rows it becomes -1, which is "none"
    // again.
    if (g_selectedDeviceIndex >= (int)rows.size())
        g_selectedDeviceIndex = (int)rows.size() - 1;

    QVUISeparatorText("Attached devices");
    if (rows.empty())
        ImGui::TextDisabled("No external devices attached.");
    else if (!RenderTable(*manager, rows))
        return;

    // OpenPopup runs at the same ID level as the BeginPopup in RenderAddMenu; otherwise the two
    // would not find each other.
    if (RecordedButton("Add Device..."))
        ImGui::OpenPopup("AddDeviceMenu");
    RenderAddMenu(*manager);

    // A lambda, not a stored bool, because the Remove button below changes the index in the middle
    // of the frame.
    auto valid = [&] { return g_selectedDeviceIndex >= 0 && g_selectedDeviceIndex < (int)rows.size(); };
    ImGui::SameLine();
    if (RecordedButton("Remove") && valid())
        RemoveRow(*manager, rows[(size_t)g_selectedDeviceIndex]);
    ImGui::SameLine();
    // Asked after Remove on purpose: a removal has set the index to -1, so the stale row is not
    // read and Settings is greyed out for the rest of the frame.
    const bool configurable = valid() && rows[(size_t)g_selectedDeviceIndex].mbConfigurable;
    ImGui::BeginDisabled(!configurable);
    if (RecordedButton("Settings...") && configurable)
        QVUIOpenDeviceConfig(rows[(size_t)g_selectedDeviceIndex].mpDevice, manager);
    ImGui::EndDisabled();

    // Comes last so that a settings dialog opened above, by the button, a double click or the
    // context menu, can be drawn in the same frame. A removal from the table returns before this
    // point.
    QVUIRenderDeviceConfig(manager);
}
