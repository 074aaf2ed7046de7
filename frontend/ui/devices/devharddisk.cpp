/*
 * Draws the hard-disk settings page and its Create VHD dialog, and creates the image itself.
 * RenderHardDiskConfig loads the properties into the page scratch when the page opens, edits the
 * scratch frame by frame and writes the properties back on an accepted OK. The dialog has its own
 * static state: its OK queues CreateVHDRun, which runs outside the frame and leaves flags and
 * results there. RenderPopups later turns these into popups and copies the new path and geometry
 * into the page. Sizes are counted in sectors, 2048 to the megabyte.
 */
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>
#include <frontend/ui/devices/devharddisk.h>
#include <frontend/ui/uiwidgets.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <core/progress.h>
#include <devices/storage/vhdimage.h>
#include <frontend/commands/uiqueue.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace devharddisk {

// Static because the queued creation step still refers to it after the frame that queued it has
// ended.
CreateVHDState s_createVHD;

// Page scratch use: the path in mPath; mInt: cylinders, heads, sectors per track, size MB;
// mCount: the LBA sector count; mChoice[0]: device speed (0 solid-state, 1 spinning);
// mFlag[0]: read only; mFlag[1]: a creation is queued.
constexpr int kCyl = 0, kHeads = 1, kSpt = 2, kSizeMB = 3;

// Copies text into a field, cut to the field's size.
template<size_t N>
void CopyField(char (&dst)[N], const char* src) {
    // Stops at N - 1 bytes so that the terminator fits: a 1024-byte field takes at most 1023 bytes
    // of text.
    const size_t n = strnlen(src, N - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool EndsWithVHD(const char* path) {
    const size_t n = strlen(path);
    // The length test comes first, since with a shorter string path + n - 4 would point before its
    // start. Case is ignored, so "DISK.VHD" matches.
    return n >= 4 && !strcasecmp(path + n - 4, ".vhd");
}

// The geometry of an image of n sectors as the page shows it.
void SetFromSectorCount(QVDeviceConfigScratch& s, uint32 n, bool oneCylinderAtLeast) {
    // 945 is 15 heads times 63 sectors, and a partial last cylinder is dropped: 16384 sectors give
    // 17 cylinders and 8 MB.
    s.mInt[kCyl] = (int)(n / 945);
    // Fewer than 945 sectors give 0 cylinders, which the page treats as no geometry; Probe and the
    // creation result ask for 1 instead.
    if (oneCylinderAtLeast && !s.mInt[kCyl])
        s.mInt[kCyl] = 1;
    s.mInt[kHeads] = 15;
    s.mInt[kSpt] = 63;
    s.mInt[kSizeMB] = (int)(n / 2048);
    // Keeps the exact count and not the product of the geometry: 16384 stays 16384, although 17 *
    // 15 * 63 is 16065.
    s.mCount = n;
}

// A complete cylinder, head and sector geometry wins over a stored sector count, which is read
// only when one of the three is below 1.
void Load(const QVPropertySet& props, QVDeviceConfigState& state) {
    QVDeviceConfigScratch& s = state.mScratch;
    CopyField(s.mPath, WToU8(props.GetString("path", L"")).c_str());
    s.mInt[kCyl] = (int)props.GetUint32("cylinders", 0);
    s.mInt[kHeads] = (int)props.GetUint32("heads", 0);
    s.mInt[kSpt] = (int)props.GetUint32("sectors_per_track", 0);
    // The box has the opposite sense of the property, and a missing property gives read only.
    s.mFlag[0] = !props.GetBool("write_enabled", false);
    s.mChoice[0] = props.GetBool("solid_state", false) ? 0 : 1;
    // Marks the stored path as already probed, so that opening the page keeps the stored geometry;
    // Probe acts once the path differs.
    state.mProbedPath = s.mPath;
    if (s.mInt[kCyl] >= 1 && s.mInt[kHeads] >= 1 && s.mInt[kSpt] >= 1) {
        // Widened before multiplying, as the product can exceed an int. 16383 * 16 * 63 gives
        // 16514064 sectors, shown as 8063 MB.
        const uint64 total = (uint64)s.mInt[kCyl] * (uint64)s.mInt[kHeads] * (uint64)s.mInt[kSpt];
        s.mInt[kSizeMB] = (int)(total / 2048);
        // Capped at the largest int, because the page shows the count through an int.
        s.mCount = (uint32)std::min<uint64>(total, 2147483647);
        return;
    }
    const uint32 n = props.GetUint32("sectors", 0);
    if (n) {
        SetFromSectorCount(s, n, false);
    } else {
        s.mInt[kSizeMB] = 0;
        s.mCount = 0;
    }
}

// Opens a path that looks like a VHD, once per path change; failures are silent.
void Probe(QVDeviceConfigState& state) {
    QVDeviceConfigScratch& s = state.mScratch;
    // Called on each frame, so a half-typed name such as "disk.vh" must not open anything.
    if (strlen(s.mPath) <= 3 || !EndsWithVHD(s.mPath) || state.mProbedPath == s.mPath)
        return;
    // Recorded before the open, so that a path that fails is not tried again on the next frame.
    state.mProbedPath = s.mPath;
    try {
        kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
        image->Init(U8ToW(s.mPath).c_str(), false, false);
        const uint32 n = image->GetSectorCount();
        image->Shutdown();
        // Reached only when the image opened and closed without an exception; otherwise the
        // geometry fields keep their previous values.
        SetFromSectorCount(s, n, true);
    } catch (const KQException&) {
    }
}

void UpdateSizeFromGeometry(QVDeviceConfigScratch& s) {
    const bool anyBelowOne = s.mInt[kCyl] < 1 || s.mInt[kHeads] < 1 || s.mInt[kSpt] < 1;
    if (s.mInt[kCyl] < 1)
        s.mInt[kCyl] = 0;
    // Values below 1 become 0, not 1, so an unfilled field stays recognisable and gives a size of
    // 0.
    s.mInt[kHeads] = std::clamp(s.mInt[kHeads], 0, 16);
    s.mInt[kSpt] = std::clamp(s.mInt[kSpt], 0, 255);
    const uint64 product = (uint64)s.mInt[kCyl] * (uint64)s.mInt[kHeads] * (uint64)s.mInt[kSpt];
    // The count must fit in 32 bits. With 16 heads and 255 sectors, 1052688 cylinders give
    // 4294967040, which fits; one cylinder more resets size and count to 0.
    if (anyBelowOne || product > 0xFFFFFFFFull) {
        s.mInt[kSizeMB] = 0;
        s.mCount = 0;
    } else {
        s.mInt[kSizeMB] = (int)(product / 2048);
        s.mCount = (uint32)product;
    }
}

bool RadioRecorded(const char* label, int* value, int which) {
    const bool clicked = ImGui::RadioButton(label, value, which);
    QVUIDevRecordItem(label);
    return clicked;
}

// Steps by 1, or by 100 for the fast step. It limits nothing, so each caller applies its own range
// after a change.
bool InputIntRecorded(const char* label, int* value) {
    const bool changed = ImGui::InputInt(label, value, 1, 100);
    QVUIDevRecordItem(label);
    return changed;
}

void OpenCreateDialog() {
    // Drops the path, the message and pending popup flags of the previous use; mbOpen has to be
    // set afterwards, as its default is false.
    s_createVHD = CreateVHDState();
    s_createVHD.mbOpen = true;
}

const QVUIDialogFileFilter kVHDFilter[] = {{"Virtual hard disk image", "vhd"}};

void RenderPopups(QVDeviceConfigState& state) {
    CreateVHDState& c = s_createVHD;
    // CreateVHDRun works outside a frame and cannot open a popup, so it sets a flag. Clearing the
    // flag here opens the popup once.
    if (c.mbShowError) {
        ImGui::OpenPopup("VHD Error");
        c.mbShowError = false;
    }
    if (c.mbShowSuccess) {
        ImGui::OpenPopup("VHD Created");
        c.mbShowSuccess = false;
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal("VHD Error", nullptr, flags)) {
        ImGui::PushTextWrapPos(400);
        ImGui::TextUnformatted(c.mMessage);
        ImGui::PopTextWrapPos();
        if (ImGui::Button("OK", ImVec2(120, 0)))
            ImGui::CloseCurrentPopup();
        QVUIDevRecordItem("VHD Error OK");
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("VHD Created", nullptr, flags)) {
        ImGui::TextUnformatted("VHD creation was successful.");
        const bool ok = ImGui::Button("OK", ImVec2(120, 0));
        QVUIDevRecordItem("VHD Created OK");
        // Only this popup closes the dialog too. After an error the dialog stays open with its
        // entries, ready for a correction.
        if (ok) {
            ImGui::CloseCurrentPopup();
            c.mbOpen = false;
            QVDeviceConfigScratch& s = state.mScratch;
            CopyField(s.mPath, c.mCreatedPath);
            // Keeps Probe from opening the new image again; the geometry comes from the sector
            // count noted at creation.
            state.mProbedPath = c.mCreatedPath;
            SetFromSectorCount(s, c.mCreatedSize, true);
        }
        ImGui::EndPopup();
    }
}

void RenderCreateVHDDialog(QVDeviceConfigState& state) {
    CreateVHDState& c = s_createVHD;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Create VHD Image", &c.mbOpen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui wants End even when Begin returns false. The popups are skipped then, so their
        // flags wait for a frame that draws the window.
        ImGui::End();
        return;
    }
    if (InputTextWithBrowse("Path", c.mPath, sizeof c.mPath, "browseVHDPath"))
        DevBrowseForSaveFile(c.mPath, sizeof c.mPath, kVHDFilter, 1);

    QVUISeparatorText("Type");
    RadioRecorded("Fixed size disk image", &c.mType, 0);
    RadioRecorded("Dynamic disk image", &c.mType, 1);
    RadioRecorded("Differencing disk image", &c.mType, 2);

    if (c.mType == 2) {
        QVUISeparatorText("Parent");
        if (InputTextWithBrowse("Parent path", c.mParentPath, sizeof c.mParentPath, "browseVHDParent"))
            DevBrowseForFile(c.mParentPath, sizeof c.mParentPath, kVHDFilter, 1);
    } else {
        QVUISeparatorText("Size");
        bool changed = false;
        if (InputIntRecorded("Size (MB)", &c.mSizeMB)) {
            // The two size fields drive each other. An MB edit sets the sectors before their field
            // is drawn, so both agree within the frame: 100 MB gives 204800.
            c.mSizeMB = std::clamp(c.mSizeMB, 1, 4095);
            c.mSizeSectors = c.mSizeMB * 2048;
            changed = true;
        }
        if (InputIntRecorded("Size (sectors)", &c.mSizeSectors)) {
            // The lower bound of 2048 sectors keeps the MB value at 1 or more. The MB value rounds
            // down: 5000 sectors stay 5000 and show as 2 MB.
            c.mSizeSectors = std::clamp(c.mSizeSectors, 2048, 2147483646);
            c.mSizeMB = c.mSizeSectors / 2048;
            changed = true;
        }
        if (changed && c.mGeometryMode == 0)
            CreateVHDUpdateGeometry(c);
        QVUISeparatorText("Geometry");
        RadioRecorded("Auto", &c.mGeometryMode, 0);
        ImGui::SameLine();
        RadioRecorded("Manual", &c.mGeometryMode, 1);
        ImGui::BeginDisabled(c.mGeometryMode == 0);
        InputIntRecorded("Heads", &c.mHeads);
        InputIntRecorded("Sectors per track", &c.mSectorsPerTrack);
        ImGui::EndDisabled();
        // Manual values are clamped on each frame, which also keeps them within the uint8 that
        // CreateVHDRun casts them to.
        if (c.mGeometryMode == 1) {
            c.mHeads = std::clamp(c.mHeads, 1, 16);
            c.mSectorsPerTrack = std::clamp(c.mSectorsPerTrack, 1, 255);
        }
    }

    ImGui::Separator();
    const bool ok = ImGui::Button("OK", ImVec2(120, 0));
    QVUIDevRecordItem("Create OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(120, 0));
    QVUIDevRecordItem("Create Cancel");
    if (ok) {
        // Created from a step of the UI queue, outside this frame, so that the progress window
        // draws and its Cancel works while a fixed image is written.
        QVUIPushStep([] { CreateVHDRun(s_createVHD); });
    } else if (cancel) {
        c.mbOpen = false;
    }
    // Drawn before End, so that OpenPopup and BeginPopupModal both run inside the dialog's window
    // and agree on the popup's ID.
    RenderPopups(state);
    ImGui::End();
}

}  // namespace devharddisk

// Hands out the live state, not a copy: a write through it shows in the dialog.
CreateVHDState& QVUIGetCreateVHDState() { return devharddisk::s_createVHD; }

void CreateVHDUpdateGeometry(CreateVHDState& state) {
    // A negative size counts as 0 before the cast to unsigned, and the top is the largest
    // geometry: 65535 cylinders, 16 heads, 255 sectors.
    const uint64 t = std::min<uint64>((uint64)std::max(state.mSizeSectors, 0), 65535ull * 16 * 255);
    if (t >= 65535ull * 16 * 63) {
        state.mSectorsPerTrack = 255;
        state.mHeads = 16;
        return;
    }
    uint64 spt = 17;
    uint64 c = t / 17;
    // c is cylinders times heads, so this rounds up to the heads that keep cylinders within 1024,
    // at least 4. 16384 sectors give c = 963, hence 4 heads and 17 sectors per track.
    uint64 heads = std::max<uint64>((c + 1023) / 1024, 4);
    // Too large for 17 sectors per track: 409600 sectors give c = 24094 and 24 heads, so 31
    // sectors and 16 heads are taken, with c = 13212.
    if (heads > 16 || c >= heads * 1024) {
        spt = 31;
        heads = 16;
        c = t / 31;
    }
    // Can hold only after the step to 31 sectors. 1024000 sectors give c = 33032, over 16 * 1024,
    // and end at 63 sectors per track.
    if (c >= heads * 1024) {
        spt = 63;
        heads = 16;
    }
    state.mHeads = (int)heads;
    state.mSectorsPerTrack = (int)spt;
}

void CreateVHDCompletePath(char (&path)[1024]) {
    if (devharddisk::EndsWithVHD(path))
        return;
    const char* slash = strrchr(path, '/');
    // Looks for the dot behind the last slash only: "/my.disks/game" gets the extension,
    // "/disks/game.img" stays as it is.
    const char* name = slash ? slash + 1 : path;
    const size_t n = strlen(path);
    // The five copied bytes include the terminator, so a path of 1019 bytes is the longest that
    // can be extended.
    if (!strchr(name, '.') && n + 4 <= 1023)
        memcpy(path + n, ".vhd", 5);
}

void CreateVHDRun(CreateVHDState& c) {
    if (!c.mPath[0]) {
        snprintf(c.mMessage, sizeof c.mMessage, "%s", "Please specify a path for the VHD image.");
        c.mbShowError = true;
        return;
    }
    if (c.mType == 2 && !c.mParentPath[0]) {
        snprintf(c.mMessage, sizeof c.mMessage, "%s", "Parent path is needed for a differencing disk image.");
        c.mbShowError = true;
        return;
    }
    // Completed in place, and after the empty check, since an empty path would turn into ".vhd".
    CreateVHDCompletePath(c.mPath);

    // Both are declared outside the try block so that the shutdowns after it reach them on
    // success, failure and cancel alike.
    kqrefptr<QVIDEVHDImage> parent;
    kqrefptr<QVIDEVHDImage> image;
    try {
        if (c.mType == 2) {
            parent = new QVIDEVHDImage;
            parent->Init(U8ToW(c.mParentPath).c_str(), false, true);
        }
        // Computed again because a switch from Manual back to Auto does not touch the heads and
        // sectors by itself.
        if (c.mGeometryMode == 0)
            CreateVHDUpdateGeometry(c);
        image = new QVIDEVHDImage;
        image->InitNew(U8ToW(c.mPath).c_str(), (uint8)c.mHeads, (uint8)c.mSectorsPerTrack, (uint32)c.mSizeSectors,
                       c.mType != 0, c.mType == 2 ? parent.get() : nullptr);
        // Flushed before the success flag is set, so an exception here leads to the error popup
        // instead.
        image->Flush();
        c.mCreatedSize = image->GetSectorCount();
        devharddisk::CopyField(c.mCreatedPath, c.mPath);
        c.mbShowSuccess = true;
    } catch (const KQUserCancelException&) {
    } catch (const KQException& e) {
        snprintf(c.mMessage, sizeof c.mMessage, "VHD creation failed: %s", e.c_str());
        c.mbShowError = true;
    }
    // The new image is shut down before the parent it was created with.
    if (image)
        image->Shutdown();
    if (parent)
        parent->Shutdown();
}

bool RenderHardDiskConfig(QVPropertySet& props, QVDeviceConfigState& state) {
    using namespace devharddisk;
    QVDeviceConfigScratch& s = state.mScratch;
    if (state.mbJustOpened)
        Load(props, state);

    static const QVUIDialogFileFilter kImageFilters[] = {{"Hard disk images", "vhd;iso;img;bin"}, {"All files", "*"}};
    if (InputTextWithBrowse("Image path", s.mPath, sizeof s.mPath, "browseHD"))
        DevBrowseForFile(s.mPath, sizeof s.mPath, kImageFilters, 2);
    // Sits between the path field and the geometry fields, so a newly entered path shows its
    // geometry in the same frame.
    Probe(state);

    if (ImGui::Button("Create VHD Image..."))
        OpenCreateDialog();
    QVUIDevRecordItem("Create VHD Image...");
    if (s_createVHD.mbOpen)
        RenderCreateVHDDialog(state);

    QVUISeparatorText("Geometry");
    // The |= below draws all three fields on each frame; a short-circuiting || would leave out
    // those after a changed one.
    bool changed = InputIntRecorded("Cylinders", &s.mInt[kCyl]);
    changed |= InputIntRecorded("Heads", &s.mInt[kHeads]);
    changed |= InputIntRecorded("Sectors/track", &s.mInt[kSpt]);
    // Recomputed on an edit only, so the exact sector count of a probed image stays until a
    // geometry field is touched.
    if (changed)
        UpdateSizeFromGeometry(s);
    int lba = (int)s.mCount;
    ImGui::BeginDisabled();
    ImGui::InputInt("Resulting size (MB)", &s.mInt[kSizeMB], 0, 0);
    ImGui::InputInt("LBA sector count", &lba, 0, 0);
    ImGui::EndDisabled();

    QVUISeparatorText("Device speed");
    RadioRecorded("Solid-state (fast)", &s.mChoice[0], 0);
    ImGui::SameLine();
    RadioRecorded("Spinning platter (slow)", &s.mChoice[0], 1);

    QVUISeparatorText("More options");
    ImGui::Checkbox("Read only", &s.mFlag[0]);
    QVUIDevRecordItem("Read only");

    if (!DevConfigOKCancel(state))
        return false;
    // Taken from the fields as they stand, not from the displayed count, which may hold the
    // image's exact size.
    const bool allPositive = s.mInt[kCyl] > 0 && s.mInt[kHeads] > 0 && s.mInt[kSpt] > 0;
    const uint64 product = allPositive ? (uint64)s.mInt[kCyl] * (uint64)s.mInt[kHeads] * (uint64)s.mInt[kSpt] : 0;
    // An empty path, or a geometry whose sector count does not fit in 32 bits, is refused.
    if (!s.mPath[0] || product > 0xFFFFFFFFull)
        return false;
    // Cleared only after the checks, so a refused OK leaves the properties untouched. Without a
    // full geometry its four keys stay absent, and Load shows zeros next time.
    props.Clear();
    props.SetString("path", U8ToW(s.mPath).c_str());
    if (allPositive) {
        props.SetUint32("cylinders", (uint32)std::min(s.mInt[kCyl], 16777216));
        props.SetUint32("heads", (uint32)std::min(s.mInt[kHeads], 16));
        props.SetUint32("sectors_per_track", (uint32)std::min(s.mInt[kSpt], 255));
        props.SetUint32("sectors", (uint32)product);
    }
    props.SetBool("write_enabled", !s.mFlag[0]);
    props.SetBool("solid_state", s.mChoice[0] == 0);
    return true;
}
