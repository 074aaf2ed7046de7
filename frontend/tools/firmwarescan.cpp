/*
 * Finds known firmware images in a chosen folder, as loose files or inside .zip archives, and
 * registers them with the firmware manager. The dialog's callback only leaves the folder in
 * g_fwPendingScan, under g_fwScanMutex; RunPendingFirmwareScan takes it from there and runs the
 * scan. Loose files go straight to TryRegisterFirmware, while archive members are first written to
 * the extraction folder and registered under their new path. A cancel ends the whole scan, whereas
 * other errors on a file or member skip just that one.
 */
#include <frontend/tools/firmwarescan.h>

#include <base/directory.h>
#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/settingsfile.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vector.h>
#include <base/ziparchive.h>
#include <core/progress.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

FwManagerState g_fwMgr;
FwPendingScan g_fwPendingScan;
std::mutex g_fwScanMutex;

namespace {

// Files in the folder are read whole only up to this size.
constexpr sint64 kFwScanMaxFileSize = 64 * 1024 * 1024;

// Listing attributes of hidden and system entries.
constexpr uint32 kFwScanSkippedAttributes = 0x06;

bool IsZipName(const KQStringW& name) {
    const size_t dot = name.rfind(L'.');
    if (dot == KQStringW::npos)
        return false;
    const wchar_t* ext = name.c_str() + dot;
    static constexpr wchar_t kZip[] = L".zip";
    // Leaves at the first difference, so a short extension stops at its terminating zero and
    // ext[4] is read only after four matches. "a.ZIP" passes, "a.zi" fails inside the loop and
    // "a.zipx" fails at the end.
    for (int i = 0; i < 4; ++i) {
        wchar_t c = ext[i];
        if (c >= L'A' && c <= L'Z')
            c = (wchar_t)(c + 32);
        if (c != kZip[i])
            return false;
    }
    return ext[4] == 0;
}

// The text after the last '/' or '\'.
KQStringW MemberFileName(const KQStringW& name) {
    // A name without a separator comes back whole; one that ends in a separator gives an empty
    // string, which ScanArchive skips.
    const wchar_t* start = name.c_str();
    for (const wchar_t* p = start; *p; ++p)
        if (*p == L'/' || *p == L'\\')
            start = p + 1;
    return KQStringW(start);
}

KQStringW PathFileName(const KQStringW& path) {
    return MemberFileName(path);
}

bool IsDirectoryPath(const KQStringW& path) {
    const uint32 attr = KQFileGetAttributes(path.c_str());
    // The invalid value is ruled out first, so that its bits are not read as attributes of a
    // missing path.
    return attr != kKQFileAttr_Invalid && (attr & kKQFileAttr_Directory);
}

KQStringW ExtractionFolder() {
    KQStringW dir = KQTextU8ToW(QVGetConfigDir().c_str(), -1);
    if (dir.empty() || dir.back() != L'/')
        dir += L'/';
    dir += L"firmware/";
    return dir;
}

void ScanArchive(QVFirmwareManager* manager, const KQStringW& archivePath, const KQStringW& extractDir, int& added,
                 int& alreadyPresent) {
    // Declared before the archive that reads through it, and so destroyed after it.
    KQFileStream stream(archivePath.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    KQZipArchive zip;
    zip.Init(&stream);

    kqfastvector<uint8> buffer;
    const int count = zip.GetFileCount();
    for (int i = 0; i < count; ++i) {
        const KQZipArchive::FileInfoInternal& member = zip.GetFileInfo(i);
        // The size comes from the archive's listing, so members that cannot be firmware are never
        // unpacked.
        if (!member.mbSupported || !QVFirmwareAutodetectCheckSize(member.mUncompressedSize))
            continue;

        try {
            if (!zip.ReadRawStream(i, buffer, false))
                zip.DecompressStream(i, buffer);
        } catch (const KQUserCancelException&) {
            throw;
        } catch (...) {
            continue;
        }

        QVFirmwareInfo detected;
        QVSpecificFirmwareType role = kQVSpecificFirmwareType_None;
        int knownIndex = -1;
        // Detection runs before anything is written, so only recognized members reach the disk.
        if (QVFirmwareAutodetect(buffer.data(), (uint32)buffer.size(), detected, role, knownIndex) != 2)
            continue;

        // Only the member's own file name goes below the extraction folder, so that a name
        // climbing out of it or into a subfolder stays inside.
        const KQStringW fileName = MemberFileName(member.mFileName);
        if (fileName.empty() || fileName == L"." || fileName == L"..")
            continue;
        const KQStringW target = extractDir + fileName;
        if (IsDirectoryPath(target))
            continue;

        QVFirmwareInfo existing;
        // The id follows from the target path. A member of the same name extracted and registered
        // earlier counts as present, and its file is not overwritten.
        if (manager->GetFirmwareInfo(QVGetFirmwareIdFromPath(target.c_str()), existing)) {
            ++alreadyPresent;
            continue;
        }

        try {
            KQFile out(target.c_str(), nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
            out.write(buffer.data(), (sint32)buffer.size());
            out.close();
        } catch (const KQUserCancelException&) {
            throw;
        } catch (...) {
            continue;
        }

        TryRegisterFirmware(manager, target, std::vector<uint8>(buffer.begin(), buffer.end()), added, alreadyPresent);
    }
}

}  // namespace

void FirmwareScanFolderCallback(void*, const char* const* fileList, int) {
    if (!fileList || !fileList[0])
        return;
    // Converted before the lock is taken, to hold it briefly. A second folder chosen before the
    // scan starts replaces the first.
    KQStringW folder = KQTextU8ToW(fileList[0], -1);
    std::lock_guard<std::mutex> lock(g_fwScanMutex);
    g_fwPendingScan.mbPending = true;
    g_fwPendingScan.mFolder = std::move(folder);
}

void TryRegisterFirmware(QVFirmwareManager* manager, const KQStringW& path, const std::vector<uint8>& data,
                         int& added, int& alreadyPresent) {
    QVFirmwareInfo detected;
    QVSpecificFirmwareType role = kQVSpecificFirmwareType_None;
    int knownIndex = -1;
    // Only a result of 2 counts as recognized; with anything else the file is passed over without
    // being counted.
    if (QVFirmwareAutodetect(data.data(), (uint32)data.size(), detected, role, knownIndex) != 2)
        return;

    // Because the id is derived from the path, scanning the same folder again finds its images
    // already present instead of adding them twice.
    const uint64 id = QVGetFirmwareIdFromPath(path.c_str());
    QVFirmwareInfo existing;
    if (manager->GetFirmwareInfo(id, existing)) {
        ++alreadyPresent;
        return;
    }

    QVFirmwareInfo info;
    info.mId = id;
    info.mFlags = 0;
    info.mbVisible = true;
    info.mbAutoselect = false;
    info.mPath = path;
    info.mName = detected.mName.empty() ? PathFileName(path) : detected.mName;
    info.mType = detected.mType;
    manager->AddFirmware(info);

    // A detected role is filled only while it is vacant, so a scan never replaces an image already
    // chosen for it.
    if (role != kQVSpecificFirmwareType_None && manager->GetSpecificFirmware(role) == 0)
        manager->SetSpecificFirmware(role, id);

    ++added;
}

FwScanCounts ExecuteFirmwareScan(QVFirmwareManager* manager, const KQStringW& folder) {
    KQStringW pattern = folder;
    if (pattern.empty() || (pattern.back() != L'/' && pattern.back() != L'\\'))
        pattern += L'/';
    pattern += L"*.*";

    int added = 0;
    int alreadyPresent = 0;
    {
        // The inner block ends the progress display before the results are published.
        QVProgress progress;
        progress.InitF(100, nullptr, L"Scanning for firmware");

        try {
            std::vector<KQStringW> files;
            std::vector<KQStringW> archives;
            KQDirectoryIterator it(pattern.c_str());
            while (it.Next()) {
                QVUpdateProgress(0);
                // Subfolders are skipped, so the scan covers one level only.
                if (it.IsDirectory() || (it.GetAttributes() & kFwScanSkippedAttributes))
                    continue;
                // Archives skip the size check, which applies to the images inside them. Both
                // lists are gathered before any reading, so that the total for the progress is
                // known.
                if (IsZipName(it.GetName()))
                    archives.push_back(it.GetFullPath());
                else if (it.GetSize() >= 0 && QVFirmwareAutodetectCheckSize((uint64)it.GetSize()))
                    files.push_back(it.GetFullPath());
            }

            QVUpdateProgress(5);
            const size_t total = files.size() + archives.size();
            size_t k = 0;
            const auto step = [&] {
                // Spreads the items over 5 to 95 percent: with 4 items the steps show 5, 27, 50
                // and 72.
                if (total)
                    QVUpdateProgress((uint32)(5 + k * 90 / total));
            };

            for (const KQStringW& path : files) {
                step();
                try {
                    KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
                    const sint64 size = file.size();
                    // The size is taken again from the open file, which may have changed since the
                    // listing. The upper limit also keeps the cast to sint32 below in range.
                    if (size >= 1 && size <= kFwScanMaxFileSize) {
                        std::vector<uint8> data((size_t)size);
                        file.read(data.data(), (sint32)size);
                        file.close();
                        TryRegisterFirmware(manager, path, data, added, alreadyPresent);
                    }
                } catch (const KQUserCancelException&) {
                    // Passed on to the outer handler, which ends the scan; the handler below would
                    // merely move on to the next file.
                    throw;
                } catch (...) {
                }
                ++k;
            }

            if (!archives.empty()) {
                const KQStringW extractDir = ExtractionFolder();
                KQCreateDirectory(extractDir.c_str());

                for (const KQStringW& path : archives) {
                    step();
                    try {
                        ScanArchive(manager, path, extractDir, added, alreadyPresent);
                    } catch (const KQUserCancelException&) {
                        throw;
                    } catch (...) {
                    }
                    ++k;
                }
            }
        } catch (...) {
            // A cancel or a failure of the listing ends the scan; the counts so far stand.
        }
    }

    // Set after a cancelled or fruitless scan as well, so the window reports a result either way.
    g_fwMgr.mbScanResultPending = true;
    g_fwMgr.mScanAdded = added;
    g_fwMgr.mScanAlreadyPresent = alreadyPresent;
    return {added, alreadyPresent};
}

bool RunPendingFirmwareScan(QVFirmwareManager* manager) {
    // The folder is taken under the lock and scanned without it, so that the dialog's callback
    // never waits for a scan; a folder chosen meanwhile is scanned by the next call.
    KQStringW folder;
    {
        std::lock_guard<std::mutex> lock(g_fwScanMutex);
        if (!g_fwPendingScan.mbPending)
            return false;
        // Flag and folder are reset together under the lock, so one choice is scanned once.
        g_fwPendingScan.mbPending = false;
        folder = std::move(g_fwPendingScan.mFolder);
        g_fwPendingScan.mFolder.clear();
    }
    ExecuteFirmwareScan(manager, folder);
    return true;
}
