/*
 * Draws the disk drive screen: a header, a card for each shown drive, a switch for the higher
 * drives and one drive type control. Drive state is read from the machine again on each frame, so
 * nothing here has to be kept in step with it; only the switch for D5: to D15: is remembered. A
 * card draws first and acts on its taps at the end: Mount goes to the file browser, Side to the
 * variant picker, which later calls back into SwapSide, and Eject straight to the machine. Changes
 * to a drive first pass the online session check, and errors from mounting or ejecting end in a
 * dialog.
 */
#include "mobiledisks.h"

#include <frontend/tools/uidiskmanager.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uirecord.h>

#include <imgui.h>

#include <cstdio>
#include <exception>
#include <string>

namespace mobiledisks {

// Drives are numbered from 0 in the code and from 1 on screen, so index 14 is D15:.
constexpr int kDriveCount = 15;
// Runs parallel to kDriveTypeModes: position 4, "Happy", stands for mode 8. A new entry needs its
// place in both, and the counts of 5 elsewhere must follow.
constexpr const char* kDriveTypes[5] = {"Generic", "Fast", "810", "1050", "Happy"};
// QVDiskEmulationMode of each choice.
constexpr unsigned kDriveTypeModes[5] = {0, 1, 2, 3, 8};

constexpr const char* kSessionDriveTypeText =
    "The drive type cannot be changed while an online session is running: the other machine would no "
    "longer match.";

// Changed by the toggle button and the test reset; it lives as long as the process.
bool g_showAllDrives = false;

ImU32 Col(QVMobileColor c) { return QVMobileColorU32(c); }

// Drive 0 with "Eject" is recorded as "D1: Eject". The buffer holds 47 characters, so a long image
// name is cut off in the recorded name.
void Record(int drive, const char* what) {
    char name[48];
    snprintf(name, sizeof name, "D%d: %s", drive + 1, what);
    QVUIRecordItemRect(name);
}

// The variant picker's choice goes into the drive with the slot's write mode, as a change of
// side and not a new mount: no notice, no recent-file entry.
void SwapSide(int drive, const KQStringW& path) {
    // Asked again although the Side button has asked already: the picker stays open over several
    // frames, and a session may have begun before the choice is made.
    if (QVMobileUI_RefuseDuringSession(kQVMobileSessionDiskText))
        return;
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    QVUIDiskSlot slot;
    m->GetDiskSlot((uint32)drive, slot);
    // A failed mount is reported here, so the exception does not unwind through the frame while
    // ImGui windows are still open.
    try {
        m->MountDisk((uint32)drive, path.c_str(), slot.mWriteMode);
    } catch (const std::exception& e) {
        ShowInfoModal("Mount Failed", e.what());
    }
}

void Eject(int drive) {
    if (QVMobileUI_RefuseDuringSession(kQVMobileSessionDiskText))
        return;
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    try {
        m->EjectDisk((uint32)drive);
    } catch (const std::exception& e) {
        ShowInfoModal("Eject Failed", e.what());
    }
}

void DriveType() {
    IQVUIMachine* m = QVUIGetMachine();
    QVUIDiskSlot first;
    // The first drive stands for all of them: if the drives differ, the control shows D1:'s type.
    // Without a machine it shows index 0.
    int index = m && m->GetDiskSlot(0, first) ? QVMobileDisks_DriveTypeIndex(first.mEmulationMode) : 0;
    const bool changed = QVTouchSegmented("Drive type", &index, kDriveTypes, 5);
    QVUIRecordItemRect("Drive type: Happy");
    // The session check comes last, so it runs only on a real change. When refused, nothing is
    // stored, and the next frame reads the old type back from the machine.
    if (!changed || !m || QVMobileUI_RefuseDuringSession(kSessionDriveTypeText))
        return;
    // Covers the drives that are hidden at the moment too.
    for (int drive = 0; drive < kDriveCount; ++drive)
        m->SetDiskEmulationMode((uint32)drive, kDriveTypeModes[index]);
}

}  // namespace mobiledisks

// The reverse of kDriveTypeModes: mode 3 gives 3, mode 8 gives 4, and mode 5, which is not in the
// table, gives 0.
int QVMobileDisks_DriveTypeIndex(unsigned mode) {
    for (int i = 0; i < 5; ++i)
        if (mobiledisks::kDriveTypeModes[i] == mode)
            return i;
    return 0;
}

bool QVMobileDisks_IsShowingAllDrives() { return mobiledisks::g_showAllDrives; }
void QVMobileDisks_ResetForTests() { mobiledisks::g_showAllDrives = false; }

// Takes its place from the cursor and leaves the cursor 8 units below the card, so calls in a row
// stack up.
void RenderMobileDiskRow(int drive, QVMobileUIState& state) {
    using namespace mobiledisks;
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    IQVUIMachine* m = QVUIGetMachine();
    QVUIDiskSlot slot;
    if (m)
        m->GetDiskSlot((uint32)drive, slot);
    const bool loaded = slot.mbLoaded;
    const bool dirty = loaded && slot.mbDirty;

    // The button labels are the same on every card; the drive number keeps their ImGui ids apart.
    ImGui::PushID(drive);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 p1(p0.x + width, p0.y + 80 * c);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    QVMobileDrawGradientRect(p0, p1, Col(pal.surfaceTop), Col(pal.surface), 10 * c);
    dl->AddRect(p0, p1, Col(pal.border), 10 * c, 0, 1.0f);
    // Claims the card's area in the layout, so the scrolling height counts it. The draw-list text
    // that follows adds no item, and the buttons are then placed on top by absolute position.
    ImGui::Dummy(ImVec2(width, 80 * c));

    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    char label[16];
    snprintf(label, sizeof label, "D%d:", drive + 1);
    dl->AddText(font, size * 1.25f, ImVec2(p0.x + 16 * c, p0.y + 10 * c), Col(dirty ? pal.warning : pal.text), label);
    Record(drive, dirty ? "dirty" : "clean");
    const std::string name = QVUIDiskImageLabel(loaded, slot.mPath.c_str());
    const bool muted = !loaded || slot.mPath.empty();
    dl->AddText(font, size, ImVec2(p0.x + 16 * c, p0.y + 36 * c), Col(muted ? pal.textMuted : pal.text), name.c_str());
    Record(drive, ("image " + name).c_str());
    if (dirty)
        dl->AddText(font, size, ImVec2(p0.x + 16 * c, p0.y + 58 * c), Col(pal.warning), "modified");

    // -1 means no Side button. A library game with a single variant is treated the same, as there
    // is nothing to switch to.
    int entry = -1;
    if (loaded && !slot.mPath.empty()) {
        entry = GameBrowser_FindEntryForPath(slot.mPath.c_str());
        if (entry >= 0 && GameBrowser_GetVariantCount(entry) <= 1)
            entry = -1;
    }

    const ImVec2 button(88 * c, 48 * c);
    // Buttons are laid out from the right edge. For a card from 0 to 400 with c = 1, Eject starts
    // at 296, Side at 200 and Mount at 104; without Side, Mount moves up to 200. They sit (80 -
    // 48) / 2 = 16 below the card's top.
    const float y = p0.y + (80 * c - button.y) / 2;
    float x = p1.x - 16 * c - button.x;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::BeginDisabled(!loaded);
    const bool eject = QVTouchButton("Eject", button, kQVTouchButtonStyle_Plain);
    ImGui::EndDisabled();
    Record(drive, "Eject");
    bool side = false;
    if (entry >= 0) {
        x -= 8 * c + button.x;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        side = QVTouchButton("Side", button, kQVTouchButtonStyle_Plain);
        Record(drive, "Side");
    }
    x -= 8 * c + button.x;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool mount = QVTouchButton("Mount", button, kQVTouchButtonStyle_Accent);
    Record(drive, "Mount");
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y + 8 * c));
    ImGui::PopID();

    // The taps are handled after PopID, so what they open is not begun under this card's id. The
    // session check follows the tap in each condition, so it does not run on idle frames.
    if (mount && !QVMobileUI_RefuseDuringSession(kQVMobileSessionDiskText))
        QVFileBrowser_OpenForMount(state, drive);
    // The drive is captured by value, because the picker calls back after this function has
    // returned.
    if (side && !QVMobileUI_RefuseDuringSession(kQVMobileSessionDiskText))
        GameBrowser_ShowVariantPickerForSwap(entry, [drive](const KQStringW& path) { SwapSide(drive, path); });
    if (eject && loaded)
        Eject(drive);
}

void RenderMobileDiskManager(QVUIState&, QVMobileUIState& state, SDL_Window*) {
    using namespace mobiledisks;
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, Col(pal.background));

    const QVTouchLayoutInsets& in = state.layout.insets;
    ImGui::SetNextWindowPos(ImVec2((float)in.left, (float)in.top));
    ImGui::SetNextWindowSize(ImVec2(display.x - (float)in.left - (float)in.right,
                                    display.y - (float)in.top - (float)in.bottom));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
    // While the picker is open a back press is left to it; otherwise the same press would leave
    // this screen as well.
    if (!GameBrowser_IsVariantPickerOpen() && QVMobileUI_BackPressed())
        state.screen = kQVMobileScreen_Menu;
    if (ImGui::Begin("##MobileDiskMgr", nullptr, kFlags)) {
        ImGui::Dummy(ImVec2(0, 8 * c));
        const float top = ImGui::GetCursorPosY();
        if (QVTouchButton("<##disksback", ImVec2(48 * c, 48 * c), kQVTouchButtonStyle_TextOnly))
            state.screen = kQVMobileScreen_Menu;
        QVUIRecordItemRect("<##disks");
        ImGui::SameLine();
        ImGui::SetWindowFontScale(1.15f);
        // The line height follows the font scale set above. A line of 20 in the 48 header moves
        // down by 14, and the cursor is set below the header afterwards, since the title has
        // shifted it.
        ImGui::SetCursorPosY(top + (48 * c - ImGui::GetTextLineHeight()) / 2);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(Col(pal.text)));
        ImGui::TextUnformatted("Disk Drives");
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::SetCursorPosY(top + 48 * c);
        ImGui::Separator();
        ImGui::Spacing();
        QVTouchDragScroll();

        const int shown = g_showAllDrives ? kDriveCount : 4;
        for (int drive = 0; drive < shown; ++drive)
            RenderMobileDiskRow(drive, state);

        ImGui::Spacing();
        // Chosen before the flag can flip, so the recorded name matches the label drawn. The cards
        // above are already out, so the new count shows on the next frame.
        const char* toggle = g_showAllDrives ? "Hide drives D5:-D15:" : "Show drives D5:-D15:";
        if (QVTouchButton(toggle, ImVec2(-1, 48 * c), kQVTouchButtonStyle_Plain))
            g_showAllDrives = !g_showAllDrives;
        QVUIRecordItemRect(toggle);
        ImGui::Spacing();
        QVTouchSection("Emulation Level");
        DriveType();
        ImGui::Dummy(ImVec2(0, 8 * c));
        QVTouchEndDragScroll();
    }
    ImGui::End();
}
