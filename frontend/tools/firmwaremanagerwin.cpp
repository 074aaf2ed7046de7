/*
 * Draws the firmware list window and turns clicks and keys into calls on the firmware manager.
 * Each frame RenderFirmwareManager draws the type filter, rebuilds the rows from the manager, then
 * draws the table and the buttons with their popups, so a change made while drawing shows in the
 * next frame's rows. Selection and rename are held in g_fwMgr as row numbers into that rebuilt
 * list. The window's rectangle and frame number are saved along the way, and the drop functions at
 * the end judge dropped files by them.
 */
#include <frontend/tools/firmwaremanagerwin.h>

#include <frontend/shell/filedialog.h>
#include <frontend/tools/firmwareaudit.h>
#include <frontend/tools/firmwareadd.h>
#include <frontend/tools/firmwarecatalog.h>
#include <frontend/tools/firmwarescan.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uiwidgets.h>

#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

float g_fwMgrWinPos[2] = {};
float g_fwMgrWinSize[2] = {};

namespace {

// Rows with ids from this value up can be removed, renamed and edited: 65536 can, 65535 cannot.
// Lower ids are drawn in the disabled colour but can still become the default.
constexpr uint64 kFirstUserFirmwareId = 65536;

// RenderButtons passes the number of filters as a plain 2, which has to follow any change to this
// array.
const QVUIDialogFileFilter kRomFilters[] = {
    {"ROM Images", "rom;bin;epr;epm"},
    {"All Files", "*"},
};

// The frame that last drew the window; -1 never.
int g_fwMgrDrawnFrame = -1;
// The rename field was drawn with the focus request in this frame.
bool g_fwMgrRenameFocusDrawn = false;

// True only for a real image. The stored number can point past the list or at a placeholder after
// the rows were rebuilt, so code that indexes rows with mSelected tests this first.
bool HasSelection(const std::vector<FwListEntry>& rows) {
    return g_fwMgr.mSelected >= 0 && g_fwMgr.mSelected < (int)rows.size() && rows[(size_t)g_fwMgr.mSelected].mId != 0;
}

void StartRename(QVFirmwareManager& manager, int row, uint64 id) {
    QVFirmwareInfo info;
    // The name is read from the manager rather than the row, whose label also carries the file
    // name. An id that is gone starts no rename.
    if (!manager.GetFirmwareInfo(id, info))
        return;
    g_fwMgr.mRenameRow = row;
    g_fwMgr.mbRenameFocus = true;
    const KQStringA name = KQTextWToU8(info.mName.c_str(), (int)info.mName.size());
    // One byte of the buffer is kept for the terminating zero; a longer name is cut to what fits.
    const size_t n = std::min<size_t>(name.size(), sizeof g_fwMgr.mRenameBuf - 1);
    memcpy(g_fwMgr.mRenameBuf, name.c_str(), n);
    g_fwMgr.mRenameBuf[n] = 0;
}

void EndRename() {
    g_fwMgr.mRenameRow = -1;
    g_fwMgr.mbRenameFocus = false;
}

void CommitRename(QVFirmwareManager& manager, uint64 id) {
    QVFirmwareInfo info;
    if (manager.GetFirmwareInfo(id, info)) {
        const KQStringW name = KQTextU8ToW(g_fwMgr.mRenameBuf, -1);
        // An empty or unchanged name leaves the entry alone, and the rename ends just the same.
        if (!name.empty() && name != info.mName) {
            info.mName = name;
            // The entry is replaced as a whole: info was copied out before the removal and keeps
            // its id, path and type, so only the name differs when it is added back.
            manager.RemoveFirmware(id);
            manager.AddFirmware(info);
        }
    }
    EndRename();
}

void RenderRenameField(QVFirmwareManager& manager, uint64 id) {
    // Kept for the test at the end: in the frame that asks for the focus the field need not be
    // active yet, and without this the rename would end as soon as it began.
    const bool focusRequested = g_fwMgr.mbRenameFocus;
    if (focusRequested) {
        // Applies to the next widget, so it has to come directly before the input field.
        ImGui::SetKeyboardFocusHere();
        g_fwMgrRenameFocusDrawn = true;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool entered = ImGui::InputText("##rename", g_fwMgr.mRenameBuf, sizeof g_fwMgr.mRenameBuf,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    QVUIRecordItemRect("##rename");
    // Enter is tested first because it also deactivates the field, which the last branch would
    // take for a cancel. Escape or a click elsewhere drops the typed text without saving it.
    if (entered)
        CommitRename(manager, id);
    else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
             (!focusRequested && !ImGui::IsItemActive()))
        EndRename();
}

// An id of 0 leaves the role without an image.
void SetRole(QVFirmwareManager& manager, int role, uint64 id) {
    manager.SetSpecificFirmware((QVSpecificFirmwareType)role, id);
}

void RenderUseForPopup(QVFirmwareManager& manager, const std::vector<FwListEntry>& rows) {
    if (!ImGui::BeginPopup("UseForPopup"))
        return;
    // The selection can vanish while the popup is open; the popup then stays empty.
    if (HasSelection(rows)) {
        const FwListEntry& row = rows[(size_t)g_fwMgr.mSelected];
        if (ImGui::MenuItem("Clear compatibility flags")) {
            // Only the roles held by this image are cleared; those given to other images stay. The
            // loop starts at 1 because role 0 stands for none.
            for (int role = 1; role < kQVSpecificFirmwareTypeCount; ++role)
                if (manager.GetSpecificFirmware((QVSpecificFirmwareType)role) == row.mId)
                    SetRole(manager, role, 0);
        }
        QVUIRecordItemRect("Clear compatibility flags");
        ImGui::Separator();
        for (int role = 1; role < kQVSpecificFirmwareTypeCount; ++role) {
            if (!QVIsSpecificFirmwareTypeCompatible((QVFirmwareType)row.mType, (QVSpecificFirmwareType)role))
                continue;
            char text[128];
            snprintf(text, sizeof text, "Use for software requiring: %s", kFwSpecificNames[role - 1]);
            const bool checked = manager.GetSpecificFirmware((QVSpecificFirmwareType)role) == row.mId;
            // Works as a switch: picking a checked role clears it, picking an unchecked one hands
            // it to this image in place of the one that held it.
            if (ImGui::MenuItem(text, nullptr, checked))
                SetRole(manager, role, checked ? 0 : row.mId);
            QVUIRecordItemRect(text);
        }
    }
    ImGui::EndPopup();
}

void RenderTable(QVFirmwareManager& manager, const std::vector<FwListEntry>& rows) {
    const bool all = g_fwMgr.mTypeFilter == 0;
    // Leaves 80 pixels below the table for the buttons but never goes under 150: with 450
    // available the table gets 370, with 200 it gets 150.
    const float height = std::max(150.0f, ImGui::GetContentRegionAvail().y - 80.0f);
    // The column count must match the TableSetupColumn calls below and the cells written for a
    // row; the Type column exists only without a type filter.
    if (!ImGui::BeginTable("##FirmwareList", all ? 4 : 3,
                           ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                               ImGuiTableFlags_ScrollY,
                           ImVec2(0.0f, height)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    if (all)
        ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableSetupColumn("Use for", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableSetupColumn("##default", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHeaderLabel, 20.0f);
    ImGui::TableHeadersRow();

    // The rows are a copy of the manager's data, so a rename or a new default set inside this loop
    // does not disturb it.
    for (int i = 0; i < (int)rows.size(); ++i) {
        const FwListEntry& row = rows[(size_t)i];
        // Labels can repeat and the context popup has the same name in each row; the row number
        // keeps their ImGui ids apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        if (!row.mbRemovable)
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::TableNextColumn();
        // A placeholder is plain text, so it can be neither selected nor opened.
        if (row.mId == 0) {
            ImGui::TextUnformatted(row.mLabel.c_str());
        } else if (g_fwMgr.mRenameRow == i && row.mbRemovable) {
            RenderRenameField(manager, row.mId);
        } else {
            if (ImGui::Selectable(row.mLabel.c_str(), g_fwMgr.mSelected == i, ImGuiSelectableFlags_SpanAllColumns))
                g_fwMgr.mSelected = i;
            QVUIRecordItemRect(row.mLabel.c_str());
            // Binds to the item drawn just before, the Selectable. A right click therefore also
            // selects the row, and the buttons below act on the same image as the menu.
            if (ImGui::BeginPopupContextItem("##FwCtx")) {
                g_fwMgr.mSelected = i;
                if (ImGui::MenuItem("Set as Default"))
                    manager.SetDefaultFirmware((QVFirmwareType)row.mType, row.mId);
                QVUIRecordItemRect("ctx:Set as Default");
                if (row.mbRemovable) {
                    if (ImGui::MenuItem("Rename", "F2"))
                        StartRename(manager, i, row.mId);
                    QVUIRecordItemRect("ctx:Rename");
                    if (ImGui::MenuItem("Edit..."))
                        OpenEditFirmwareDialog(&manager, row.mId);
                    QVUIRecordItemRect("ctx:Edit...");
                }
                ImGui::EndPopup();
            }
            if (row.mbRemovable && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                OpenEditFirmwareDialog(&manager, row.mId);
        }
        if (all) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.mTypeName.c_str());
        }
        ImGui::TableNextColumn();
        if (!row.mUseFor.empty())
            ImGui::TextUnformatted(row.mUseFor.c_str());
        ImGui::TableNextColumn();
        if (row.mbDefault)
            ImGui::TextUnformatted("*");
        // Tests the same flag as the push above; the two must agree or the colour stack gets out
        // of balance.
        if (!row.mbRemovable)
            ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void RenderTypeFilter() {
    // The filter holds a type id, and 0 can stand for all types because no category lists a type
    // 0.
    const char* preview = g_fwMgr.mTypeFilter == 0 ? "All Types" : GetFirmwareTypeName((uint32)g_fwMgr.mTypeFilter);
    if (!ImGui::BeginCombo("Firmware Type", preview))
        return;
    if (ImGui::Selectable("All Types", g_fwMgr.mTypeFilter == 0))
        g_fwMgr.mTypeFilter = 0;
    QVUIRecordItemRect("All Types");
    for (const FwCategory& category : kFwCategories) {
        QVUISeparatorText(category.mpName);
        for (size_t i = 0; i < category.mCount; ++i) {
            const FwTypeEntry& entry = category.mpTypes[i];
            ImGui::PushID((int)entry.mType);
            if (ImGui::Selectable(entry.mpName, g_fwMgr.mTypeFilter == (int)entry.mType))
                g_fwMgr.mTypeFilter = (int)entry.mType;
            QVUIRecordItemRect(entry.mpName);
            ImGui::PopID();
        }
    }
    ImGui::EndCombo();
}

void RenderButtons(QVFirmwareManager& manager, const std::vector<FwListEntry>& rows, bool& open) {
    const bool selection = HasSelection(rows);
    // The selection test comes first and guards the index into rows.
    const bool removable = selection && rows[(size_t)g_fwMgr.mSelected].mbRemovable;

    if (ImGui::Button("Add..."))
        QVUIShowOpenFileDialog(QVUIDialogKey("ROMI"), FirmwareAddCallback, nullptr, nullptr, kRomFilters, 2, false,
                               nullptr);
    QVUIRecordItemRect("Add...");
    ImGui::SameLine();
    // A disabled button never reports a click, so the row lookups inside this block run only with
    // a valid, removable selection.
    ImGui::BeginDisabled(!removable);
    if (ImGui::Button("Remove")) {
        manager.RemoveFirmware(rows[(size_t)g_fwMgr.mSelected].mId);
        // The number would otherwise name whichever row moves up into the gap.
        g_fwMgr.mSelected = -1;
    }
    QVUIRecordItemRect("Remove");
    ImGui::SameLine();
    if (ImGui::Button("Settings..."))
        OpenEditFirmwareDialog(&manager, rows[(size_t)g_fwMgr.mSelected].mId);
    QVUIRecordItemRect("Settings...");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The callback only stores the chosen folder. The scan runs in RunPendingFirmwareScan, and its
    // counts come back through mbScanResultPending below.
    if (ImGui::Button("Scan..."))
        QVUIShowOpenFolderDialog(FirmwareScanFolderCallback, nullptr, nullptr, nullptr);
    QVUIRecordItemRect("Scan...");

    ImGui::BeginDisabled(!selection);
    if (ImGui::Button("Set as Default")) {
        const FwListEntry& row = rows[(size_t)g_fwMgr.mSelected];
        manager.SetDefaultFirmware((QVFirmwareType)row.mType, row.mId);
    }
    QVUIRecordItemRect("Set as Default");
    ImGui::SameLine();
    // ImGui derives a popup's id from the id stack, so this call and RenderUseForPopup must both
    // run at window level, outside any PushID.
    if (ImGui::Button("Use for..."))
        ImGui::OpenPopup("UseForPopup");
    QVUIRecordItemRect("Use for...");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Audit..."))
        StartAudit(&manager);
    QVUIRecordItemRect("Audit...");
    ImGui::SameLine();
    if (ImGui::Button("Clear"))
        ImGui::OpenPopup("ClearFirmwareConfirm");
    QVUIRecordItemRect("Clear");
    // Puts the 80 pixel wide OK button flush with the right edge of the content.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 80.0f);
    if (ImGui::Button("OK", ImVec2(80.0f, 0.0f)))
        open = false;
    QVUIRecordItemRect("OK");

    RenderUseForPopup(manager, rows);

    if (ImGui::BeginPopupModal("ClearFirmwareConfirm", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted("This will remove all non-built-in firmware entries. Are you sure?");
        ImGui::Separator();
        if (ImGui::Button("Yes", ImVec2(120.0f, 0.0f))) {
            // The ids are collected first, so that removing entries does not change the list being
            // walked. The type filter and the visible flag play no part here.
            kqvector<QVFirmwareInfo> all;
            manager.GetFirmwareList(all);
            for (const QVFirmwareInfo& info : all)
                manager.RemoveFirmware(info.mId);
            g_fwMgr.mSelected = -1;
            ImGui::CloseCurrentPopup();
        }
        QVUIRecordItemRect("Yes");
        ImGui::SameLine();
        if (ImGui::Button("No", ImVec2(120.0f, 0.0f)))
            ImGui::CloseCurrentPopup();
        QVUIRecordItemRect("No");
        ImGui::EndPopup();
    }

    // The flag is cleared as soon as the popup is opened; left set, it would open the popup again
    // in the next frame after OK.
    if (g_fwMgr.mbScanResultPending) {
        ImGui::OpenPopup("ScanResultPopup");
        g_fwMgr.mbScanResultPending = false;
    }
    if (ImGui::BeginPopupModal("ScanResultPopup", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // The first number is the sum of both counts: 3 added and 2 present read "5 (2 already
        // present)".
        ImGui::Text("Firmware images recognized: %d (%d already present)",
                    g_fwMgr.mScanAdded + g_fwMgr.mScanAlreadyPresent, g_fwMgr.mScanAlreadyPresent);
        ImGui::Separator();
        if (ImGui::Button("OK", ImVec2(120.0f, 0.0f)))
            ImGui::CloseCurrentPopup();
        QVUIRecordItemRect("scan:OK");
        ImGui::EndPopup();
    }

    RenderFirmwareAddPopups();
    if (g_fwEdit.mbDialogOpen)
        RenderFirmwareEditDialog(manager);
}

}  // namespace

std::vector<FwListEntry> BuildFirmwareManagerList(const QVFirmwareManager& manager, int typeFilter) {
    kqvector<QVFirmwareInfo> all;
    manager.GetFirmwareList(all);
    std::vector<FwListEntry> rows;
    std::set<int> present;
    for (const QVFirmwareInfo& info : all) {
        // Hidden images are skipped before their type is noted as present, so a type with only
        // hidden images still gets a placeholder.
        if (!info.mbVisible || (typeFilter != 0 && typeFilter != (int)info.mType))
            continue;
        FwListEntry row;
        row.mId = info.mId;
        const KQStringA name = KQTextWToU8(info.mName.c_str(), (int)info.mName.size());
        row.mLabel = name.c_str();
        const KQStringA path = KQTextWToU8(info.mPath.c_str(), (int)info.mPath.size());
        // Gives "OS-A (osa.rom)" for an image with a path and "OS-A (internal)" for one without.
        row.mLabel += info.mPath.empty() ? " (internal)" : " (" + std::string(FwFileNamePart(path.c_str())) + ")";
        row.mTypeName = GetFirmwareTypeName(info.mType);
        row.mType = (int)info.mType;
        row.mbRemovable = info.mId >= kFirstUserFirmwareId;
        row.mbDefault = manager.GetDefaultFirmware(info.mType) == info.mId;
        // One image can hold several roles; they are joined in role order, as in "OS-A, OS-B".
        for (int role = 1; role < kQVSpecificFirmwareTypeCount; ++role) {
            if (manager.GetSpecificFirmware((QVSpecificFirmwareType)role) != info.mId)
                continue;
            if (!row.mUseFor.empty())
                row.mUseFor += ", ";
            row.mUseFor += kFwSpecificNames[role - 1];
        }
        present.insert(row.mType);
        rows.push_back(std::move(row));
    }
    if (typeFilter == 0) {
        for (const FwCategory& category : kFwCategories)
            for (size_t i = 0; i < category.mCount; ++i) {
                const FwTypeEntry& entry = category.mpTypes[i];
                if (present.count((int)entry.mType))
                    continue;
                // The id stays 0 and the removable flag false, which is what marks the row as a
                // placeholder for the table and HasSelection.
                FwListEntry row;
                row.mLabel = "- No firmware -";
                row.mTypeName = entry.mpName;
                row.mType = (int)entry.mType;
                rows.push_back(std::move(row));
            }
    }
    // The list is rebuilt every frame while the selection is only a row number, so rows that
    // compare equal must keep their order; a stable sort ensures that.
    std::stable_sort(rows.begin(), rows.end(), [](const FwListEntry& a, const FwListEntry& b) {
        return FwManagerRowLess({(uint32)a.mType, a.mId, a.mLabel.c_str()}, {(uint32)b.mType, b.mId, b.mLabel.c_str()});
    });
    return rows;
}

void RenderFirmwareManager(QVSimulator& sim, bool& open) {
    QVFirmwareManager* manager = sim.GetFirmwareManager();
    if (!manager) {
        open = false;
        return;
    }

    FirmwareTakeOverPendingAdd();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(600.0f, 450.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The part after ### alone forms the window's id, so the visible title can change without
    // making it a new window.
    const bool visible = ImGui::Begin("Firmware###FirmwareMgr", &open, ImGuiWindowFlags_NoSavedSettings);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    g_fwMgrWinPos[0] = pos.x;
    g_fwMgrWinPos[1] = pos.y;
    g_fwMgrWinSize[0] = size.x;
    g_fwMgrWinSize[1] = size.y;
    g_fwMgrDrawnFrame = ImGui::GetFrameCount();
    // ImGui requires End even when Begin returns false. The window can also be closed in this
    // state, and a running audit has to stop then too.
    if (!visible) {
        ImGui::End();
        if (!open && g_fwMgr.mbAuditOpen)
            StopAudit();
        return;
    }

    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        open = false;
        // A zero size makes QVUIFirmwareManagerGetDropRect report no area once the window is
        // closed this way.
        g_fwMgrWinSize[0] = g_fwMgrWinSize[1] = 0.0f;
        if (g_fwMgr.mbAuditOpen)
            StopAudit();
        ImGui::End();
        return;
    }

    // Set by RenderRenameField. A rename started in this frame after its row was drawn has not
    // used its focus request yet, and this flag lets that request live on into the next frame.
    g_fwMgrRenameFocusDrawn = false;
    RenderTypeFilter();
    // Built after the filter combo, so a new filter takes effect in the same frame.
    const std::vector<FwListEntry> rows = BuildFirmwareManagerList(*manager, g_fwMgr.mTypeFilter);
    // Pulls the selection back onto the last row when the list has shrunk; an empty list gives -1,
    // no selection.
    if (g_fwMgr.mSelected >= (int)rows.size())
        g_fwMgr.mSelected = (int)rows.size() - 1;
    RenderTable(*manager, rows);

    // Worked out after the table, because a click there may just have moved the selection. F2 is
    // ignored while another rename runs.
    const bool removable = HasSelection(rows) && rows[(size_t)g_fwMgr.mSelected].mbRemovable;
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && g_fwMgr.mRenameRow < 0 && removable &&
        QVUIIsScancodePressed(SDL_SCANCODE_F2, false))
        StartRename(*manager, g_fwMgr.mSelected, rows[(size_t)g_fwMgr.mSelected].mId);

    RenderButtons(*manager, rows, open);
    if (g_fwMgr.mbAuditOpen)
        RenderFirmwareAudit();
    ImGui::End();
    // The request is spent once the field has been drawn with it.
    if (g_fwMgrRenameFocusDrawn)
        g_fwMgr.mbRenameFocus = false;
    // The title bar's close button or OK may have cleared open during this frame; the audit's
    // worker must not outlive the window.
    if (!open && g_fwMgr.mbAuditOpen)
        StopAudit();
}

bool QVUIFirmwareManagerHandleDrop(const char* path, float x, float y) {
    if (!path || !QVSysConfigFirmwareManagerOpen())
        return false;
    // The rectangle is only good while the window is on screen: the firmware page may be gone.
    if (g_fwMgrDrawnFrame < 0 || g_fwMgrDrawnFrame != ImGui::GetFrameCount())
        return false;
    if (x < g_fwMgrWinPos[0] || x > g_fwMgrWinPos[0] + g_fwMgrWinSize[0] || y < g_fwMgrWinPos[1] ||
        y > g_fwMgrWinPos[1] + g_fwMgrWinSize[1])
        return false;
    // The list is ended by a null pointer like the one a file dialog delivers, so a dropped file
    // takes the same way in as a picked one.
    const char* const list[] = {path, nullptr};
    FirmwareAddCallback(nullptr, list, 0);
    return true;
}

bool QVUIFirmwareManagerGetDropRect(ImVec2& pos, ImVec2& size) {
    if (!QVSysConfigFirmwareManagerOpen() || g_fwMgrWinSize[0] <= 0.0f || g_fwMgrWinSize[1] <= 0.0f)
        return false;
    pos = ImVec2(g_fwMgrWinPos[0], g_fwMgrWinPos[1]);
    size = ImVec2(g_fwMgrWinSize[0], g_fwMgrWinSize[1]);
    return true;
}
