#include "uidiskmanager.h"

#include "uidiskdrivemenu.h"

#include <netplay/netplayglue.h>
#include <base/exception.h>
#include <base/text.h>
#include <frontend/app/mainwindow.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/options.h>
#include <machine/simulator.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace uidiskmanager {

constexpr int kDriveCount = 15;
constexpr const char* kWriteModeLabels[] = {"Off", "R/O", "VRWSafe", "VRW", "R/W"};
constexpr QVMediaWriteMode kWriteModeValues[] = {kQVMediaWriteMode_ReadOnly, kQVMediaWriteMode_ReadOnly,
                                                 kQVMediaWriteMode_AllowWrite, (QVMediaWriteMode)5,
                                                 kQVMediaWriteMode_ReadWrite};
constexpr const char* kEmuModeLabels[] = {"Generic",    "Generic + 57600 baud", "Fastest Possible", "810",
                                          "1050",       "XF551",                "US Doubler",       "Speedy 1050",
                                          "Indus GT",   "Happy 810",            "Happy 1050",       "1050 Turbo"};
constexpr uint8 kEmuModeValues[] = {0, 10, 1, 2, 3, 4, 5, 6, 7, 11, 8, 9};
constexpr QVUIDialogFileFilter kDiskFilters[] = {{"Disk Images", "atr;xfd;dcm;pro;atx;gz;zip;atz"},
                                                 {"All Files", "*"}};
constexpr long kDiskDialogKey = ('d' << 24) | ('i' << 16) | ('s' << 8) | 'k';

uint8 g_driveTab = 0;

// The variant popup: requested by "Side..." (at once, or once the discard question is answered)
// and opened after the drive table; it loads one of a library game's variants into a drive.
bool g_openDiskVariantPopup = false;
int32 g_diskVariantPopupDrive = -1;
int32 g_diskVariantPopupEntry = -1;

struct PendingResult {
    QVUIDiskPendingKind mKind;
    int mDrive;
    std::string mPath;
    int mFilter;
};
std::mutex g_pendingMutex;
std::vector<PendingResult> g_pending;

void DiskMountCallback(void* userData, const char* const* paths, int filter) {
    const intptr_t drive = (intptr_t)userData;
    if (!paths || !paths[0] || drive < 0 || drive >= kDriveCount)
        return;
    QVUIDiskWindowsQueueResult(QVUIDiskPendingKind::kMount, (int)drive, paths[0], filter);
}

// The load of a chosen image: the slot keeps its write mode while its drive is on or another
// client uses it, and otherwise takes the options' default.
void ApplyMount(QVSimulator& sim, int drive, const std::string& path) {
    IQVDiskInterface* disk = sim.GetDiskInterface(drive);
    IQVDiskEmulator* emulator = sim.GetDiskEmulator(drive);
    if (!disk)
        return;
    try {
        const KQStringW wide = KQTextU8ToW(path.c_str(), (int)path.size());
        QVMediaWriteMode mode = (QVMediaWriteMode)g_QVOptions.mDefaultWriteMode;
        if ((emulator && emulator->IsEnabled()) || disk->GetClientCount() > 1)
            mode = disk->GetWriteMode();
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        context.mLoadIndex = drive;
        sim.Load(wide.c_str(), mode, &context);
        QVAddMRU(wide.c_str());
        fprintf(stderr, "[UI] Mounted D%d: %s\n", drive + 1, path.c_str());
    } catch (const std::exception&) {
        fprintf(stderr, "[UI] ERROR: Failed to mount D%d: %s\n", drive + 1, path.c_str());
    }
}

void ConfirmAndEject(QVSimulator& sim, int drive) {
    QVUIDiskConfirmDiscardIfDirty(sim, drive, [&sim, drive] {
        if (IQVDiskInterface* disk = sim.GetDiskInterface(drive))
            disk->UnloadDisk();
        if (IQVDiskEmulator* emulator = sim.GetDiskEmulator(drive))
            emulator->SetEnabled(false);
    });
}

// The widgets report their rectangles under "D<n>: <what>" (tests click them by that name).
void Record(int drive, const char* what) {
    char name[64];
    snprintf(name, sizeof name, "D%d: %s", drive + 1, what);
    QVUIRecordItemRect(name);
}

// A combo whose entries report their rectangles; the entry chosen other than the current one,
// else -1.
int Combo(const char* id, const char* recordAs, const char* const* labels, int count, int current) {
    const bool open = ImGui::BeginCombo(id, labels[current]);
    QVUIRecordItemRect(recordAs);
    if (!open)
        return -1;
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        if (ImGui::Selectable(labels[i], i == current) && i != current)
            chosen = i;
        QVUIRecordItemRect(labels[i]);
    }
    ImGui::EndCombo();
    return chosen;
}

// The library game whose variants "Side..." offers for an image path: the game of the first
// variant with exactly that path, when it has two variants or more; else -1.
int SideEntry(const wchar_t* path) {
    const QVGameLibrary* library = GetGameLibrary();
    if (!library || !path || !*path)
        return -1;
    const size_t length = wcslen(path);
    const std::vector<GameEntry>& games = library->GetGames();
    for (size_t i = 0; i < games.size(); ++i)
        for (const GameVariant& variant : games[i].variants)
            if (variant.path.size() == length && wmemcmp(variant.path.c_str(), path, length) == 0)
                return games[i].variants.size() >= 2 ? (int)i : -1;
    return -1;
}

// Loads the chosen variant into the drive with the slot's write mode.
void LoadVariant(QVSimulator& sim, int drive, int index, const GameVariant& variant, const std::string& label) {
    try {
        IQVDiskInterface* disk = sim.GetDiskInterface(drive);
        if (!disk)
            throw KQException("no disk slot D%d:", drive + 1);
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        context.mLoadIndex = drive;
        sim.Load(variant.path.c_str(), disk->GetWriteMode(), &context);
        fprintf(stderr, "[UI] Swapped D%d: variant %d (%s)\n", drive + 1, index, label.c_str());
    } catch (const std::exception& e) {
        fprintf(stderr, "[UI] ERROR: Variant swap on D%d failed: %s\n", drive + 1, e.what());
    }
}

void RenderVariantPopup(QVSimulator& sim) {
    constexpr const char* kPopup = "Select Variant##diskvariant";
    if (g_openDiskVariantPopup) {
        ImGui::OpenPopup(kPopup);
        g_openDiskVariantPopup = false;
    }
    ImGui::SetNextWindowSize(ImVec2(560, 0), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoSavedSettings))
        return;
    const QVGameLibrary* library = GetGameLibrary();
    const int drive = g_diskVariantPopupDrive;
    const int entry = g_diskVariantPopupEntry;
    if (!library || entry < 0 || (size_t)entry >= library->GetGames().size() || drive < 0 || drive >= kDriveCount) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const GameEntry& game = library->GetGames()[(size_t)entry];
    const std::string heading = "D" + std::to_string(drive + 1) + ":  " +
                                KQTextWToU8(game.displayName.c_str(), (int)game.displayName.size()).c_str();
    ImGui::TextUnformatted(heading.c_str());
    QVUIRecordItemRect(heading.c_str());
    ImGui::Separator();
    for (size_t i = 0; i < game.variants.size(); ++i) {
        const GameVariant& variant = game.variants[i];
        const KQStringW& text = variant.label.empty() ? variant.path : variant.label;
        const std::string label = KQTextWToU8(text.c_str(), (int)text.size()).c_str();
        ImGui::PushID((int)i);
        const bool chosen = ImGui::Selectable(label.c_str());
        QVUIRecordItemRect(label.c_str());
        ImGui::PopID();
        if (chosen) {
            LoadVariant(sim, drive, (int)i, variant, label);
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::Separator();
    if (ImGui::Button("Cancel", ImVec2(120, 0)))
        ImGui::CloseCurrentPopup();
    QVUIRecordItemRect("Cancel");
    ImGui::EndPopup();
}

void RenderRow(QVSimulator& sim, QVUIState& state, int drive, SDL_Window* window) {
    IQVDiskInterface* disk = sim.GetDiskInterface(drive);
    IQVDiskEmulator* emulator = sim.GetDiskEmulator(drive);
    if (!disk)
        return;
    const bool loaded = disk->IsDiskLoaded();
    ImGui::PushID(drive);
    ImGui::TableNextRow();

    ImGui::TableSetColumnIndex(0);
    if (loaded && disk->IsDirty())
        ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "D%d:", drive + 1);
    else
        ImGui::Text("D%d:", drive + 1);
    Record(drive, loaded && disk->IsDirty() ? "dirty" : "clean");

    ImGui::TableSetColumnIndex(1);
    const std::string label = QVUIDiskImageLabel(loaded, disk->GetPath());
    if (!loaded || label == "(loaded)")
        ImGui::TextDisabled("%s", label.c_str());
    else
        ImGui::TextUnformatted(label.c_str());
    Record(drive, ("image " + label).c_str());

    ImGui::TableSetColumnIndex(2);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const int current = QVUIDiskWriteModeIndex(loaded, disk->GetWriteMode());
    char name[32];
    snprintf(name, sizeof name, "D%d: write mode", drive + 1);
    {
        const int chosen = Combo("##wm", name, kWriteModeLabels, 5, current);
        if (chosen == 0) {
            if (!loaded) {
                if (emulator)
                    emulator->SetEnabled(false);
            } else {
                ConfirmAndEject(sim, drive);
            }
        } else if (chosen > 0) {
            if (emulator && disk->GetClientCount() < 2)
                emulator->SetEnabled(true);
            disk->SetWriteMode(kWriteModeValues[chosen]);
        }
    }

    ImGui::TableSetColumnIndex(3);
    if (ImGui::SmallButton("..."))
        QVUIDiskConfirmDiscardIfDirty(sim, drive, [drive, window] {
            QVUIShowOpenFileDialog(kDiskDialogKey, DiskMountCallback, (void*)(intptr_t)drive, window, kDiskFilters,
                                   2, false, nullptr);
        });
    Record(drive, "...");

    ImGui::TableSetColumnIndex(4);
    if (loaded && disk->IsDiskLoaded()) {
        const int entry = SideEntry(disk->GetPath());
        if (entry >= 0) {
            if (ImGui::SmallButton("Side..."))
                QVUIDiskConfirmDiscardIfDirty(sim, drive, [drive, entry] {
                    g_diskVariantPopupDrive = drive;
                    g_diskVariantPopupEntry = entry;
                    g_openDiskVariantPopup = true;
                });
            Record(drive, "Side...");
        }
    }

    ImGui::TableSetColumnIndex(5);
    if (ImGui::SmallButton("Eject") && loaded)
        ConfirmAndEject(sim, drive);
    Record(drive, "Eject");

    ImGui::TableSetColumnIndex(6);
    if (ImGui::SmallButton("+"))
        ImGui::OpenPopup("##DriveCtx");
    Record(drive, "+");
    if (ImGui::BeginPopup("##DriveCtx")) {
        QVUIRenderDiskDriveContextMenu(drive, *static_cast<QVDiskInterface*>(disk), sim, state, window);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace uidiskmanager

bool QVUIDiskBeginWindow(const char* title, bool& open, float w, float h) {
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin(title, &open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return false;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        open = false;
        ImGui::End();
        return false;
    }
    return true;
}

int QVUIDiskWriteModeIndex(bool loaded, int writeMode) {
    if (!loaded)
        return 0;
    switch (writeMode) {
        case 1: return 2;
        case 5: return 3;
        case 7: return 4;
        default: return 1;
    }
}

int QVUIDiskEmulationLevelIndex(int mode) {
    for (int i = 0; i < 12; ++i)
        if (uidiskmanager::kEmuModeValues[i] == mode)
            return i;
    return 0;
}

std::string QVUIDiskImageLabel(bool loaded, const wchar_t* path) {
    if (!loaded)
        return "(empty)";
    if (!path || !*path)
        return "(loaded)";
    const KQStringA utf8 = KQTextWToU8(path, -1);
    const char* slash = strrchr(utf8.c_str(), '/');
    return slash ? slash + 1 : utf8.c_str();
}

void QVUIDiskConfirmDiscardIfDirty(QVSimulator& sim, int drive, kqfunction<void()> action) {
    IQVDiskInterface* disk = drive >= 0 && drive < uidiskmanager::kDriveCount ? sim.GetDiskInterface(drive) : nullptr;
    if (disk && disk->IsDiskLoaded() && disk->IsDirty()) {
        char message[192];
        snprintf(message, sizeof message,
                 "The modified disk image in D%d: has not been saved and will be discarded. Are you sure?", drive + 1);
        QVUIConfirmOptions options;
        options.title = "Discard disk image";
        options.message = message;
        options.confirmLabel = "Discard";
        options.cancelLabel = "Cancel";
        options.defaultCancel = true;
        options.onConfirm = std::move(action);
        QVUIShowConfirm(std::move(options));
        return;
    }
    action();
}

void QVUIDiskWindowsQueueResult(QVUIDiskPendingKind kind, int drive, const char* path, int filter) {
    std::lock_guard<std::mutex> lock(uidiskmanager::g_pendingMutex);
    uidiskmanager::g_pending.push_back({kind, drive, path ? path : "", filter});
}

void QVUIDiskWindowsDrainPending(QVSimulator& sim) {
    using namespace uidiskmanager;
    std::vector<PendingResult> results;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        results.swap(g_pending);
    }
    for (const PendingResult& r : results) {
        switch (r.mKind) {
            case QVUIDiskPendingKind::kMount:
                ApplyMount(sim, r.mDrive, r.mPath);
                break;
            case QVUIDiskPendingKind::kSaveAs:
                QVUIDiskApplySaveAs(sim, r.mDrive, r.mPath.c_str(), r.mFilter);
                break;
            case QVUIDiskPendingKind::kBootSectors:
                QVUIDiskApplyBootSectors(sim, r.mDrive, r.mPath.c_str());
                break;
            case QVUIDiskPendingKind::kMountFolderDOS2:
            case QVUIDiskPendingKind::kMountFolderSDFS:
                QVUIDiskApplyMountFolder(sim, r.mDrive, r.mPath.c_str(), r.mKind == QVUIDiskPendingKind::kMountFolderSDFS);
                break;
        }
    }
}

void QVUIRenderDiskManager(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    using namespace uidiskmanager;
    if (QVNetplayGlue::IsSessionEngaged()) {
        state.showDiskManager = false;
        return;
    }
    if (!QVUIDiskBeginWindow("Disk drives", state.showDiskManager, 720, 460))
        return;
    GameBrowser_Init();

    if (ImGui::RadioButton("Drives 1-8", g_driveTab == 0))
        g_driveTab = 0;
    QVUIRecordItemRect("Drives 1-8");
    ImGui::SameLine();
    if (ImGui::RadioButton("Drives 9-15", g_driveTab == 1))
        g_driveTab = 1;
    QVUIRecordItemRect("Drives 9-15");

    constexpr ImGuiTableFlags kTableFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                            ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("##Drives", 7, kTableFlags, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("Drive", ImGuiTableColumnFlags_WidthFixed, 48);
        ImGui::TableSetupColumn("Image", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Write Mode", ImGuiTableColumnFlags_WidthFixed, 100);
        ImGui::TableSetupColumn("##mount", ImGuiTableColumnFlags_WidthFixed, 32);
        ImGui::TableSetupColumn("##side", ImGuiTableColumnFlags_WidthFixed, 56);
        ImGui::TableSetupColumn("##eject", ImGuiTableColumnFlags_WidthFixed, 48);
        ImGui::TableSetupColumn("##more", ImGuiTableColumnFlags_WidthFixed, 32);
        ImGui::TableHeadersRow();
        const int first = g_driveTab == 0 ? 0 : 8;
        const int last = g_driveTab == 0 ? 8 : kDriveCount;
        for (int drive = first; drive < last; ++drive)
            RenderRow(sim, state, drive, window);
        ImGui::EndTable();
    }
    RenderVariantPopup(sim);

    ImGui::Separator();
    QVDiskEmulator* drive1 = QVGetDiskDrive(sim.GetDiskEmulator(0));
    int level = drive1 ? QVUIDiskEmulationLevelIndex(drive1->GetEmulationMode()) : 0;
    {
        const int chosen = Combo("Emulation level", "Emulation level", kEmuModeLabels, 12, level);
        if (chosen >= 0) {
            for (int i = 0; i < kDriveCount; ++i)
                if (QVDiskEmulator* d = QVGetDiskDrive(sim.GetDiskEmulator(i)))
                    d->SetEmulationMode((QVDiskEmulationMode)kEmuModeValues[chosen]);
        }
    }

    ImGui::Separator();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80 - ImGui::GetStyle().WindowPadding.x);
    if (ImGui::Button("OK", ImVec2(80, 0)))
        state.showDiskManager = false;
    QVUIRecordItemRect("OK");
    ImGui::End();
    QVUIRenderCreateDiskDialog(sim);
}

void QVUIRegisterDiskManagerWindow() {
    QVUISetWindowRenderer(2, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderDiskManager(*sim, state, g_pWindow);
        else
            state.showDiskManager = false;
    });
    QVUISetWindowPoller(2, [](QVSimulator* sim, QVUIState&) {
        if (sim)
            QVUIDiskWindowsDrainPending(*sim);
    });
}
