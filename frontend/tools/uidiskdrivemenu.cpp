/*
 * Draws the context menu of one disk drive and the Create Disk dialog, and carries out what the
 * user picks there. Simple actions run at once on the slot, while those that need a path open a
 * file dialog whose callback only queues a result; the QVUIDiskApply functions do the actual work
 * from a drive number and a path. The menu and the dialog communicate through g_createDiskState,
 * which the menu opens and the dialog closes. Drives are numbered from 0 in the code and from D1:
 * on screen. File systems are passed around as small integers that index kFSFormatLabels and
 * select cases in FormatAs and the geometry check.
 */
#include "uidiskdrivemenu.h"

#include "diskexplorer.h"
#include "uidiskmanager.h"

#include <base/exception.h>
#include <base/file.h>
#include <base/stream.h>
#include <base/path.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>
#include <media/disk/diskfs.h>
#include <media/disk/diskfsutil.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <memory>

namespace uidiskdrivemenu {

// The dialog's fields, kept here because it is redrawn from scratch each frame. They outlive
// closing, so the next opening shows the last values. The initial numbers match preset 1.
struct CreateDiskState {
    bool mbOpen = false;
    int mDrive = 0;
    int mPreset = 1;
    int mSectorCount = 720;
    int mBootSectors = 3;
    int mSectorSize = 128;
    int mFileSystem = 0;
};
CreateDiskState g_createDiskState;

struct Preset {
    int mSectorSize;
    int mSectorCount;
    const char* mpLabel;
};
// mPreset is an index into this table. Row 0 is never copied into the fields, so its zeros are
// harmless. The dialog spells out the row count as 10 and must change along with the table.
constexpr Preset kDiskFormatTypes[] = {
    {0, 0, "Custom"},
    {128, 720, "Single density (720 sectors, 128 B/sec)"},
    {128, 1040, "Medium density (1040 sectors, 128 B/sec)"},
    {256, 720, "Double density (720 sectors, 256 B/sec)"},
    {256, 1440, "Double-sided DD (1440 sectors, 256 B/sec)"},
    {256, 2880, "DSDD 80 tracks (2880 sectors, 256 B/sec)"},
    {128, 2002, "8\" single-sided (2002 sectors, 128 B/sec)"},
    {128, 4004, "8\" double-sided (4004 sectors, 128 B/sec)"},
    {256, 2002, "8\" single-sided DD (2002 sectors, 256 B/sec)"},
    {256, 4004, "8\" double-sided DD (4004 sectors, 256 B/sec)"},
};
// The position in this list is the file system number used by FormatAs, kConvertTable and
// QVUICreateDiskGeometryValid, so entries cannot be reordered on their own.
constexpr const char* kFSFormatLabels[] = {"None", "DOS 2.0S/2.5", "DOS 1.0", "DOS 3.0", "MyDOS", "SpartaDOS"};

struct Conversion {
    const char* mpLabel;
    int mFileSystem;
    uint32 mSectorSize;
};
constexpr Conversion kConvertTable[] = {
    {"DOS 1.0 (SD)", 2, 128},      {"DOS 2.0S/2.5 (SD/ED)", 1, 128}, {"DOS 2.0D (DD)", 1, 256},
    {"MyDOS (SD)", 4, 128},        {"MyDOS (DD)", 4, 256},           {"SpartaDOS (SD/ED)", 5, 128},
    {"SpartaDOS (DD)", 5, 256},    {"SpartaDOS (512)", 5, 512},
};

// Interleave values in menu order; -1 a separator.
constexpr int kInterleaveOrder[] = {0, 1, -1, 2, 3, 4, 5, 6, 7, -1, 8, 9, -1, 10, 11, 12, 13};
// Indexed by the interleave value, which the menu casts to QVDiskInterleave; kInterleaveOrder
// decides only the order of display.
constexpr const char* kInterleaveLabels[] = {
    "Default", "1:1", "12:1 (810 rev. B SD)", "9:1 (SD)", "9:1 (SD improved)", "5:1 (US Doubler SD fast)",
    "4:1 (Indus GT SuperSynchromesh)", "2:1 (SD)", "13:1 (ED)", "12:1 (ED improved)", "16:1 (815 DD)",
    "15:1 (XF551 DD)", "9:1 (XF551 DD fast)", "7:1 (US Doubler DD fast)"};

// QVUIDiskSaveFormatForFilter maps a position in this list to a format, so both must change
// together. The two .pro entries differ by position alone; the extension cannot tell them apart.
constexpr QVUIDialogFileFilter kDiskSaveFilters[] = {
    {"Atari disk image (*.atr)", "atr"},          {"VAPI protected disk image (*.atx)", "atx"},
    {"APE protected disk image v2 (*.pro)", "pro"}, {"APE protected disk image v3 (*.pro)", "pro"},
    {"DiskComm compressed image (*.dcm)", "dcm"},  {"XFormer disk image (*.xfd)", "xfd"},
    {"All Files", "*"}};
constexpr QVUIDialogFileFilter kBootSectorFilters[] = {{"Boot sectors file", "bin"}, {"All Files", "*"}};


// Valid drives are 0 to 14, shown as D1: to D15:. Any other number gives null, which the callers
// test for.
QVDiskInterface* Slot(QVSimulator& sim, int drive) {
    return drive >= 0 && drive <= 14 ? static_cast<QVDiskInterface*>(sim.GetDiskInterface(drive)) : nullptr;
}

// The drive number travels inside the pointer value itself, so there is nothing to free. A
// cancelled or failed dialog brings no path and queues nothing.
void SaveAsCallback(void* drive, const char* const* paths, int filter) {
    const intptr_t d = (intptr_t)drive;
    if (paths && paths[0] && d >= 0 && d <= 14)
        QVUIDiskWindowsQueueResult(QVUIDiskPendingKind::kSaveAs, (int)d, paths[0], filter);
}

void BootSectorSaveCallback(void* drive, const char* const* paths, int filter) {
    const intptr_t d = (intptr_t)drive;
    if (paths && paths[0] && d >= 0 && d <= 14)
        QVUIDiskWindowsQueueResult(QVUIDiskPendingKind::kBootSectors, (int)d, paths[0], filter);
}

// Two values have to pass through the callback's single pointer, so they are put on the heap and
// the callback takes ownership.
struct FolderMountRequest {
    int mDrive;
    bool mbSpartaDOS;
};

void MountFolderCallback(void* request, const char* const* paths, int) {
    // Taken over before any check, so the request is freed on a cancelled dialog too.
    std::unique_ptr<FolderMountRequest> r((FolderMountRequest*)request);
    if (r && paths && paths[0] && r->mDrive >= 0 && r->mDrive <= 14)
        QVUIDiskWindowsQueueResult(r->mbSpartaDOS ? QVUIDiskPendingKind::kMountFolderSDFS
                                                  : QVUIDiskPendingKind::kMountFolderDOS2,
                                   r->mDrive, paths[0], 0);
}

void OpenSaveAs(int drive, SDL_Window* window) {
    // The 7 is the number of entries in kDiskSaveFilters.
    QVUIShowSaveFileDialog(QVUIDialogKey("disk"), SaveAsCallback, (void*)(intptr_t)drive, window, kDiskSaveFilters, 7,
                           nullptr);
}

void Reinterleave(QVSimulator& sim, int drive, QVDiskInterleave interleave) {
    QVDiskInterface* disk = Slot(sim, drive);
    IQVDiskImage* image = disk ? disk->GetDiskImage() : nullptr;
    if (!image)
        return;
    // Images that can be reordered without risk are changed at once; others need the user's
    // consent first.
    if (image->IsSafeToReinterleave()) {
        image->Reinterleave(interleave);
        disk->OnDiskModified();
        return;
    }
    QVUIConfirmOptions options;
    options.title = "Reinterleaving disk";
    options.message = "This disk image may not work correctly with its sectors reordered. Are you sure?";
    options.confirmLabel = "Reinterleave";
    options.cancelLabel = "Cancel";
    options.defaultCancel = true;
    // The answer comes in a later frame, when the slot may hold another image or none. The
    // callback therefore keeps the drive number and looks up the disk and image again. The
    // simulator is held by reference and must still exist then.
    options.onConfirm = [&sim, drive, interleave] {
        QVDiskInterface* d = Slot(sim, drive);
        if (IQVDiskImage* i = d ? d->GetDiskImage() : nullptr) {
            i->Reinterleave(interleave);
            d->OnDiskModified();
        }
    };
    QVUIShowConfirm(std::move(options));
}

// Writes an empty file system onto the image and returns it mounted. The caller owns the result,
// and 0 or an unknown number gives null.
IQVDiskFS* FormatAs(int fileSystem, IQVDiskImage* image) {
    switch (fileSystem) {
        case 1: return QVDiskFormatImageDOS2(image);
        case 2: return QVDiskFormatImageDOS1(image);
        case 3: return QVDiskFormatImageDOS3(image);
        case 4: return QVDiskFormatImageMyDOS(image);
        case 5: return QVDiskFormatImageSDX2(image, nullptr);
        default: return nullptr;
    }
}

// Copies the slot's files onto a new image of another file system, which replaces the old one
// in memory (no backing file, the slot's write mode kept); a failure keeps the old image.
void ConvertFileSystem(QVDiskInterface& disk, const Conversion& c) {
    try {
        IQVDiskImage* image = disk.GetDiskImage();
        if (!image)
            return;
        // Mounted read-only, as the old image is just the source of the copy.
        std::unique_ptr<IQVDiskFS> source(QVDiskMountImage(image, true));
        if (!source)
            throw KQException("The disk image does not use a supported filesystem.");
        // DOS 1.0 keeps these fixed values; the others estimate the sector count from the files to
        // be copied. SpartaDOS with 512-byte sectors gets no boot sectors.
        uint32 count = 720, boot = 3;
        if (c.mFileSystem == 1)
            count = QVDiskFSEstimateDOS2SectorsNeeded(*source, c.mSectorSize);
        else if (c.mFileSystem == 4)
            count = QVDiskFSEstimateMyDOSSectorsNeeded(*source, c.mSectorSize);
        else if (c.mFileSystem == 5) {
            count = QVDiskFSEstimateSDX2SectorsNeeded(*source, c.mSectorSize);
            boot = c.mSectorSize == 512 ? 0 : 3;
        }
        IQVDiskImage* created = nullptr;
        QVCreateDiskImage(count, boot, c.mSectorSize, &created);
        // Drops the reference from QVCreateDiskImage on every way out. If formatting or copying
        // throws, the new image is released and the slot still has its old one.
        struct Reference {
            IQVDiskImage* mpImage;
            ~Reference() { mpImage->Release(); }
        } fresh{created};
        {
            // Both file systems must be gone before LoadDisk replaces the image: source refers to
            // the old image, and target's changes have to be flushed into the new one.
            std::unique_ptr<IQVDiskFS> target(FormatAs(c.mFileSystem, fresh.mpImage));
            QVDiskFSCopyTree(*target, 0, *source, 0, true);
            source.reset();
            target->Flush();
        }
        // Read before LoadDisk, which replaces what the slot holds. A slot without a path gives an
        // empty name.
        const QVMediaWriteMode mode = disk.GetWriteMode();
        const KQStringW name = KQFileSplitPath(disk.GetPath() ? disk.GetPath() : L"");
        disk.LoadDisk(nullptr, name.c_str(), fresh.mpImage);
        disk.SetWriteMode(mode);
    } catch (const std::exception& e) {
        fprintf(stderr, "[UI] ERROR: Convert filesystem failed: %s\n", e.what());
    }
}

void ExpandARCs(QVDiskInterface& disk) {
    try {
        IQVDiskImage* image = disk.GetDiskImage();
        if (!image || image->IsDynamic())
            return;
        // Expanding writes into the mounted image, so writing is enabled first. The mode stays
        // changed afterwards, even if the expansion fails.
        if (!(disk.GetWriteMode() & kQVMediaWriteMode_AllowWrite))
            disk.SetWriteMode(kQVMediaWriteMode_AllowWrite);
        std::unique_ptr<IQVDiskFS> fs(QVDiskMountImage(image, false));
        if (!fs)
            throw KQException("The disk image does not have a recognized filesystem.");
        // Lets the file system grow while the archives' contents are added.
        fs->SetAllowExtend(true);
        const uint32 count = QVDiskRecursivelyExpandARCs(*fs);
        // The changes must be in the image, and the file system object gone, before the slot is
        // told that its disk changed.
        fs->Flush();
        fprintf(stderr, "[UI] Archives expanded: %u\n", count);
        fs.reset();
        disk.OnDiskChanged(true);
    } catch (const std::exception& e) {
        fprintf(stderr, "[UI] ERROR: Expand ARCs failed: %s\n", e.what());
    }
}

// The rectangle is recorded right after the item is drawn, since it belongs to the last item
// submitted, and it is recorded whether or not the item was chosen.
bool Item(const char* label, bool enabled = true) {
    const bool chosen = ImGui::MenuItem(label, nullptr, false, enabled);
    QVUIRecordItemRect(label);
    return chosen;
}

// ImGui wants EndMenu only when BeginMenu returned true, so callers close the menu inside their if
// block.
bool Menu(const char* label, bool enabled = true) {
    const bool open = ImGui::BeginMenu(label, enabled);
    QVUIRecordItemRect(label);
    return open;
}

// Lists all 15 drives except the one the menu belongs to. choose runs immediately, in the frame of
// the click.
void DriveItems(QVSimulator& sim, int drive, kqfunction<void(int)> choose) {
    for (int other = 0; other < 15; ++other) {
        if (other == drive)
            continue;
        char label[16];
        snprintf(label, sizeof label, "D%d:", other + 1);
        if (Item(label))
            choose(other);
    }
    (void)sim;
}

}  // namespace uidiskdrivemenu

// For file system 1, 720 sectors go with 128 or 256 bytes but 1,040 only with 128, so 1040 x 256
// is refused. Only that case looks at the boot sectors. File system 0 accepts anything, as nothing
// will be formatted.
bool QVUICreateDiskGeometryValid(int fileSystem, int sectorCount, int bootSectors, int sectorSize) {
    switch (fileSystem) {
        case 1:
            return bootSectors == 3 && (sectorSize == 128 || sectorSize == 256) &&
                   ((sectorCount == 1040 && sectorSize == 128) || sectorCount == 720);
        case 2: return sectorCount == 720 && sectorSize == 128;
        case 3: return (sectorCount == 720 || sectorCount == 1040) && sectorSize == 128;
        case 4: return sectorCount >= 720 && (sectorSize == 128 || sectorSize == 256);
        case 5: return sectorCount >= 16;
        default: return true;
    }
}

// Filter 0, the All Files entry at 6 and any number outside the list give ATR.
QVDiskImageFormat QVUIDiskSaveFormatForFilter(int filter) {
    switch (filter) {
        case 1: return kQVDiskImageFormat_ATX;
        case 2: return kQVDiskImageFormat_P2;
        case 3: return kQVDiskImageFormat_P3;
        case 4: return kQVDiskImageFormat_DCM;
        case 5: return kQVDiskImageFormat_XFD;
        default: return kQVDiskImageFormat_ATR;
    }
}

// Gives the folder containing the image rather than the image itself. The result is empty when the
// path does not lead to a plain file or the folder does not exist; the error_code overload keeps a
// failed lookup from throwing.
std::string QVUIDiskFolderURL(const wchar_t* imagePath) {
    KQStringW file;
    if (!imagePath || !QVVFSExtractFilePath(imagePath, &file))
        return "";
    const KQStringA folder = KQTextWToU8(KQFileSplitPathLeft(file).c_str(), -1);
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder.c_str(), ec))
        return "";
    // Everything but the unreserved characters and the separators is percent-encoded, so that no
    // character of the name can change what the URL names.
    std::string url = "file://";
    // Works on bytes of UTF-8, so é becomes %C3%A9 and a space %20. unsigned char keeps isalnum's
    // argument in range and the hex output at two digits.
    for (unsigned char c : std::string(folder.c_str(), folder.size())) {
        if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += (char)c;
        } else {
            // Room for the percent sign, two digits and the terminator.
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

void QVUIDiskApplySaveAs(QVSimulator& sim, int drive, const char* path, int filter) {
    // Looked up now rather than when the dialog opened, since time has passed in between.
    QVDiskInterface* disk = uidiskdrivemenu::Slot(sim, drive);
    if (!disk)
        return;
    try {
        disk->SaveDiskAs(KQTextU8ToW(path, -1).c_str(), QVUIDiskSaveFormatForFilter(filter));
        // A disk that accepted writes without the other low mode bit is switched to read/write
        // once it has a file behind it. This follows the save, so a failed save leaves the mode
        // alone.
        if ((disk->GetWriteMode() & 3) == kQVMediaWriteMode_AllowWrite)
            disk->SetWriteMode(kQVMediaWriteMode_ReadWrite);
        fprintf(stderr, "[UI] Saved D%d as: %s\n", drive + 1, path);
    } catch (const std::exception&) {
        fprintf(stderr, "[UI] ERROR: Failed to save D%d: %s\n", drive + 1, path);
    }
}

void QVUIDiskApplyBootSectors(QVSimulator& sim, int drive, const char* path) {
    QVDiskInterface* disk = uidiskdrivemenu::Slot(sim, drive);
    IQVDiskImage* image = disk ? disk->GetDiskImage() : nullptr;
    if (!image)
        return;
    try {
        // Three sectors of 128 bytes, read from physical sectors 0 to 2 and stored one after
        // another. The buffer starts zeroed, so bytes a read does not fill are written as 0.
        uint8 buffer[384] = {};
        for (uint32 i = 0; i < 3; ++i)
            image->ReadPhysicalSector(i, buffer + 128 * i, 128);
        // Opened after the reads, so an image that cannot be read does not cost the user an
        // existing file.
        KQFileStream file(KQTextU8ToW(path, -1).c_str(), nsKQFile::kWrite | nsKQFile::kCreateAlways);
        file.Write(buffer, sizeof buffer);
    } catch (const std::exception& e) {
        fprintf(stderr, "[UI] ERROR: Extract boot sectors failed: %s\n", e.what());
    }
}

void QVUIDiskApplyMountFolder(QVSimulator& sim, int drive, const char* folder, bool spartaDOS) {
    QVDiskInterface* disk = uidiskdrivemenu::Slot(sim, drive);
    if (!disk)
        return;
    try {
        disk->MountFolder(KQTextU8ToW(folder, -1).c_str(), spartaDOS);
        // The drive emulator is switched on only while the slot has fewer than two clients. This
        // comes after the mount, so a folder that fails to mount does not enable the drive.
        if (disk->GetClientCount() < 2)
            if (IQVDiskEmulator* emulator = sim.GetDiskEmulator(drive))
                emulator->SetEnabled(true);
        fprintf(stderr, "[UI] Mounted folder on D%d: %s (%s)\n", drive + 1, folder, spartaDOS ? "SDFS" : "DOS2");
    } catch (const std::exception& e) {
        fprintf(stderr, "[UI] ERROR: Mount folder failed on D%d: %s\n", drive + 1, e.what());
    }
}

void QVUIRenderDiskDriveContextMenu(int drive, QVDiskInterface& disk, QVSimulator& sim, QVUIState& state,
                                    SDL_Window* window) {
    using namespace uidiskdrivemenu;
    IQVDiskImage* image = disk.GetDiskImage();
    // Dynamic images are left out of saving, reinterleaving, converting and archive expansion.
    const bool modifiable = image && !image->IsDynamic();

    // Nothing is created yet: once any unsaved changes are dealt with, this just opens the dialog
    // for this drive. The callback may run after the menu is gone, so it captures the drive by
    // value.
    if (Item("New disk..."))
        QVUIDiskConfirmDiscardIfDirty(sim, drive, [drive] {
            g_createDiskState.mbOpen = true;
            g_createDiskState.mDrive = drive;
        });
    // Item has to come first in the condition, because it also draws the entry. Choosing it on an
    // unmodified disk does nothing.
    if (Item("Save disk", modifiable) && disk.IsDirty()) {
        // An image that cannot be written back in its present form goes through the Save As dialog
        // instead.
        if (!image->IsUpdatable()) {
            OpenSaveAs(drive, window);
        } else {
            try {
                if ((disk.GetWriteMode() & 3) == kQVMediaWriteMode_AllowWrite)
                    disk.SetWriteMode(kQVMediaWriteMode_ReadWrite);
                disk.SaveDisk();
            } catch (const std::exception& e) {
                fprintf(stderr, "[UI] ERROR: Save disk failed: %s\n", e.what());
            }
        }
    }
    if (Item("Save disk as...", modifiable))
        OpenSaveAs(drive, window);
    if (Item("Explore disk...", image != nullptr)) {
        const QVMediaWriteMode mode = disk.GetWriteMode();
        QVUIOpenDiskExplorerForDrive(drive, (mode & kQVMediaWriteMode_AllowWrite) != 0,
                                     (mode & kQVMediaWriteMode_AutoFlush) != 0);
        state.showDiskExplorer = true;
    }
    ImGui::Separator();
    if (Item("Revert disk", image && disk.CanRevert()))
        disk.RevertDisk();
    // The checks run left to right, so the path is examined only once an image and a path are
    // known to exist.
    const bool showable = image && disk.IsDiskBacked() && disk.GetPath() && QVVFSExtractFilePath(disk.GetPath(), nullptr);
    if (Item("Show disk image file", showable)) {
        const std::string url = QVUIDiskFolderURL(disk.GetPath());
        if (!url.empty())
            QVLaunchURL(KQTextU8ToW(url.c_str(), (int)url.size()).c_str());
    }
    ImGui::Separator();
    if (Menu("Swap with another drive")) {
        DriveItems(sim, drive, [&sim, drive](int other) { sim.SwapDrives(drive, other); });
        ImGui::EndMenu();
    }
    if (Menu("Shift to another drive")) {
        DriveItems(sim, drive, [&sim, drive](int target) {
            // Moves the disk by swapping neighbours, so the drives passed over keep their order.
            // From D1: to D4: the swaps are 0-1, 1-2 and 2-3, and the former D2: to D4: each move
            // down one.
            const int step = target > drive ? 1 : -1;
            for (int k = drive; k != target; k += step)
                sim.SwapDrives(k, k + step);
        });
        ImGui::EndMenu();
    }
    if (Menu("Change interleave", modifiable)) {
        for (int value : kInterleaveOrder) {
            if (value < 0)
                ImGui::Separator();
            else if (Item(kInterleaveLabels[value]))
                Reinterleave(sim, drive, (QVDiskInterleave)value);
        }
        ImGui::EndMenu();
    }
    if (Menu("Convert filesystem", modifiable)) {
        // The image is asked for again here because a conversion replaces it, which leaves the
        // pointer taken at the top out of date.
        for (const Conversion& c : kConvertTable)
            if (Item(c.mpLabel) && disk.GetDiskImage())
                ConvertFileSystem(disk, c);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    for (bool spartaDOS : {false, true}) {
        if (Item(spartaDOS ? "Mount folder as virtual SpartaDOS disk..." : "Mount folder as virtual DOS 2 disk..."))
            QVUIDiskConfirmDiscardIfDirty(sim, drive, [drive, spartaDOS, window] {
                // Allocated only when the user goes ahead, so declining the prompt leaves no
                // request behind. MountFolderCallback frees it.
                QVUIShowOpenFolderDialog(MountFolderCallback, new FolderMountRequest{drive, spartaDOS}, window,
                                         nullptr);
            });
    }
    if (Item("Extract boot sectors for virtual DOS 2 disk...", image != nullptr)) {
        // QVUIDiskApplyBootSectors reads exactly three sectors, so any other count is turned down
        // before a file name is asked for.
        if (image->GetBootSectorCount() != 3)
            fprintf(stderr, "[UI] Disk does not have standard DOS boot sectors.\n");
        else
            QVUIShowSaveFileDialog(QVUIDialogKey("btsc"), BootSectorSaveCallback, (void*)(intptr_t)drive, window,
                                   kBootSectorFilters, 2, nullptr);
    }
    if (Item("Recursively expand all .ARChive files...", modifiable))
        ExpandARCs(disk);
}

void QVUIRenderCreateDiskDialog(QVSimulator& sim) {
    using namespace uidiskdrivemenu;
    CreateDiskState& s = g_createDiskState;
    if (!s.mbOpen)
        return;
    // A false result returns without ImGui::End, so End below pairs only with a true one.
    if (!QVUIDiskBeginWindow("Create Disk", s.mbOpen, 420, 310))
        return;

    const char* presetLabels[10];
    for (int i = 0; i < 10; ++i)
        presetLabels[i] = kDiskFormatTypes[i].mpLabel;
    // The preset is copied only in the frame it is picked, so a boot sector count edited
    // afterwards is kept. Switching to Custom leaves the current numbers as a starting point.
    if (QVUIRecordedCombo("Format", s.mPreset, presetLabels, 10) && s.mPreset > 0) {
        s.mSectorSize = kDiskFormatTypes[s.mPreset].mSectorSize;
        s.mSectorCount = kDiskFormatTypes[s.mPreset].mSectorCount;
        s.mBootSectors = 3;
    }
    const bool custom = s.mPreset == 0;
    // Sector count and size can be edited only under Custom, so a preset's label stays true to its
    // geometry. Boot sectors remain editable for all presets.
    ImGui::BeginDisabled(!custom);
    ImGui::InputInt("Sector Count", &s.mSectorCount, 1, 100);
    QVUIRecordItemRect("Sector Count");
    // InputInt accepts any typed number, so the value is brought back into range before it is
    // checked or used.
    s.mSectorCount = std::clamp(s.mSectorCount, 1, 65535);
    ImGui::TextUnformatted("Sector Size:");
    for (int size : {128, 256, 512}) {
        ImGui::SameLine();
        // 128 counts as selected for any size other than 256 or 512, so one button is lit whatever
        // the state holds.
        const bool selected = size == 128 ? (s.mSectorSize != 256 && s.mSectorSize != 512) : s.mSectorSize == size;
        char label[8];
        snprintf(label, sizeof label, "%d", size);
        if (ImGui::RadioButton(label, selected))
            s.mSectorSize = size;
        QVUIRecordItemRect(label);
    }
    ImGui::EndDisabled();
    ImGui::InputInt("Boot Sectors", &s.mBootSectors, 1, 100);
    QVUIRecordItemRect("Boot Sectors");
    s.mBootSectors = std::clamp(s.mBootSectors, 0, 255);
    QVUIRecordedCombo("Filesystem", s.mFileSystem, kFSFormatLabels, 6);

    // Checked after all the inputs, so Create acts on the values shown in this frame.
    const bool valid = QVUICreateDiskGeometryValid(s.mFileSystem, s.mSectorCount, s.mBootSectors, s.mSectorSize);
    if (!valid) {
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "Geometry not supported for this filesystem");
        QVUIRecordItemRect("Geometry not supported for this filesystem");
    }
    ImGui::Separator();
    ImGui::BeginDisabled(!valid);
    const bool create = ImGui::Button("Create", ImVec2(80, 0));
    QVUIRecordItemRect("Create");
    ImGui::EndDisabled();
    if (create && valid) {
        try {
            if (QVDiskInterface* disk = Slot(sim, s.mDrive)) {
                // The old disk goes first, then the blank one is created, the drive enabled and
                // the write mode set. Formatting comes last because it needs the new image in the
                // slot; with None the disk stays unformatted.
                disk->UnloadDisk();
                disk->CreateDisk((uint32)s.mSectorCount, (uint32)s.mBootSectors, (uint32)s.mSectorSize);
                if (disk->GetClientCount() < 2)
                    if (IQVDiskEmulator* emulator = sim.GetDiskEmulator(s.mDrive))
                        emulator->SetEnabled(true);
                disk->SetWriteMode((QVMediaWriteMode)5);
                if (s.mFileSystem >= 1 && s.mFileSystem <= 5) {
                    std::unique_ptr<IQVDiskFS> fs(FormatAs(s.mFileSystem, disk->GetDiskImage()));
                    if (fs)
                        fs->Flush();
                }
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "[UI] ERROR: Format error: %s\n", e.what());
        }
        // The dialog closes after a failure too, with the error on stderr.
        s.mbOpen = false;
    }
    ImGui::SameLine();
    // Only hides the dialog; the entered values are kept for the next time.
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        s.mbOpen = false;
    QVUIRecordItemRect("Cancel");
    ImGui::End();
}
