/*
 * Records a quit signal for the program to poll, and writes modified disks and firmware out as
 * copies. The handler only stores a number; the file work happens later in ordinary code, where
 * allocating and writing are allowed. QVAppKeepModifiedMedia asks the simulator for its modified
 * items and takes them one by one, sharing a single folder object among them.
 */
#include <frontend/app/appsignals.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace appsignals {

// This type can be written by a handler and read by ordinary code without a half-written value
// showing. A second signal replaces the first.
volatile std::sig_atomic_t g_signal = 0;

void OnQuitSignal(int signal) { g_signal = signal; }

// The new folder for the copies, made once the first item needs it.
class CopyFolder {
public:
    explicit CopyFolder(const std::string& tempDir) : mTempDir(tempDir) {}

    // Empty when the folder could not be made.
    const std::string& Get() {
        if (!mbTried) {
            // Set before the attempt, so a failure is remembered too: later items get the empty
            // path at once, with no new try.
            mbTried = true;
            std::string pattern = mTempDir + "/quelvan-kept-XXXXXX";
            // mkdtemp replaces the six X characters in place and makes the directory for the owner
            // alone, so the string must be writable.
            if (mkdtemp(pattern.data()))
                mPath = pattern;
        }
        return mPath;
    }

private:
    std::string mTempDir;
    std::string mPath;
    bool mbTried = false;
};

std::string KeepDisk(QVSimulator& sim, uint32 unit, CopyFolder& folder) {
    char label[16];
    // Units count from 0 and drive names from 1: unit 0 is "D1:".
    snprintf(label, sizeof label, "D%u:", unit + 1);
    auto* disk = dynamic_cast<QVDiskInterface*>(sim.GetDiskInterface((int)unit));
    IQVDiskImage* image = disk ? disk->GetDiskImage() : nullptr;
    if (!image)
        return std::string("The modified disk in ") + label + " has no image to copy.";
    const std::string& dir = folder.Get();
    if (dir.empty())
        return std::string("The modified disk in ") + label + " is lost: no folder for its copy under the temporary directory.";
    const QVDiskImageFormat own = image->GetImageFormat();
    const QVDiskImageFormat format = own == kQVDiskImageFormat_None ? kQVDiskImageFormat_ATR : own;
    std::string name = KQTextWToU8(KQFileSplitPath(disk->GetPath()), -1).c_str();
    // A disk without a file behind it gets a plain name. The drive number put in front below keeps
    // equal names apart: game.atr in two drives becomes "D1 game.atr" and "D2 game.atr".
    if (!disk->IsDiskBacked() || name.empty())
        name = "new disk.atr";
    const std::string path = dir + "/D" + std::to_string(unit + 1) + " " + name;
    try {
        disk->SaveDiskAs(KQTextU8ToW(path.c_str(), -1).c_str(), format);
    } catch (const KQException& e) {
        // The failure becomes a line of text, so the remaining items still get their turn.
        return std::string("The modified disk in ") + label + " could not be copied to " + path + ": " + e.c_str();
    }
    return std::string("The modified disk in ") + label + " is kept as " + path;
}

}  // namespace appsignals

void QVAppInstallQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = appsignals::OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int QVAppGetQuitSignal() { return appsignals::g_signal; }

std::string QVAppGetTempDir() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir && *dir ? dir : "/tmp";
}

std::vector<std::string> QVAppKeepModifiedMedia(QVSimulator& sim, const std::string& tempDir) {
    kqfastvector<QVStorageId> ids;
    sim.GetDirtyStorage(ids, kQVStorageKind_All);
    std::vector<std::string> lines;
    appsignals::CopyFolder folder(tempDir);
    for (QVStorageId id : ids) {
        // The low byte of an id is the unit and the next byte the kind: 0x0203 would split into
        // kind 0x0200 and unit 3.
        const uint32 unit = id & 0xFF;
        switch (id & 0xFF00) {
            case kQVStorageId_Disk:
                lines.push_back(appsignals::KeepDisk(sim, unit, folder));
                break;
            case kQVStorageId_Firmware: {
                const std::string& dir = folder.Get();
                if (dir.empty()) {
                    lines.push_back("Modified firmware is lost: no folder for its copy under the temporary directory.");
                    break;
                }
                const std::string path = dir + "/firmware " + std::to_string(unit) + ".rom";
                sim.SaveStorage(id, KQTextU8ToW(path.c_str(), -1).c_str());
                lines.push_back("Modified firmware is kept as " + path);
                break;
            }
            case kQVStorageId_Cartridge:
                lines.push_back("The modified cartridge " + std::to_string(unit + 1) + " is lost: cartridges have no copy.");
                break;
            default:
                lines.push_back("The modified tape is lost: tapes have no copy.");
                break;
        }
    }
    return lines;
}
