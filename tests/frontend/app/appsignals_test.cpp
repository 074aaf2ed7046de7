// What the program keeps when a signal ends it: each modified disk written as a copy into a new
// folder under the temporary directory (the original file untouched, the drive no longer
// modified), one line for each item; nothing at all when nothing was modified.
#include <frontend/app/appsignals.h>

#include <support/testfiles.h>

#include <base/text.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace appsignals_test {

// Takes one disk through the quit path on a headless machine: an image is mounted in D2:, changed
// in memory and passed to QVAppKeepModifiedMedia, and the result is read back from the host's file
// system. The factory supplies the machine's disk interfaces and drive emulators, so it is
// registered before the machine is built and unregistered once the machine is gone. The file
// helpers bypass the simulator, so the checks see what really reached the disk.
class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

// A file that cannot be opened gives an empty vector, which the caller's size check catches.
std::vector<uint8> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

// A folder that cannot be opened gives the same empty list as an empty one, so the test asserts
// that mkdir succeeded first.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

TEST(AppQuit, ModifiedDisksAreKeptAsCopies) {
    DiskFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    kqfastvector<uint8> kernel;
    ASSERT_TRUE(QVLoadKernelResource(174, kernel));
    QVHeadlessMachine::Config c;
    // The config holds a bare pointer, so the vector must not be resized or destroyed while it is
    // in use.
    c.mpKernel = kernel.data();
    c.mKernelSize = kernel.size();
    {
        QVHeadlessMachine machine(c);
        QVTestTempDir dir("qvquit");
        const std::string temp = dir / "tmp", original = dir / "game.atr";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        // A blank 720-sector single-density disk.
        std::vector<uint8> atr(16 + 720 * 128, 0);
        // Little-endian words: the signature 0x0296, the size in 16-byte units (0x1680 = 5760, and
        // 5760 * 16 = 92160 = 720 * 128), then the sector size 0x0080.
        const uint8 header[] = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
        std::copy(std::begin(header), std::end(header), atr.begin());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // LoadDisk reads it.
        std::ofstream(original, std::ios::binary).write((const char*)atr.data(), (std::streamsize)atr.size());

        EXPECT_TRUE(QVAppKeepModifiedMedia(machine.Sim(), temp).empty());
        EXPECT_TRUE(Entries(temp).empty()) << "nothing modified: no folder";

        // Interfaces count from 0, so index 1 is D2:.
        auto* disk = dynamic_cast<QVDiskInterface*>(machine.Sim().GetDiskInterface(1));
        ASSERT_NE(disk, nullptr);
        disk->LoadDisk(KQTextU8ToW(original.c_str(), -1).c_str());
        disk->SetWriteMode(kQVMediaWriteMode_AllowWrite);  // changes in memory only
        const std::vector<uint8> sector(128, 0xA5);
        ASSERT_TRUE(disk->GetDiskImage()->WriteVirtualSector(4, sector.data(), 128));
        ASSERT_TRUE(disk->IsDirty());

        const std::vector<std::string> lines = QVAppKeepModifiedMedia(machine.Sim(), temp);
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<std::string> folders = Entries(temp);
        ASSERT_EQ(folders.size(), 1u);
        // Only the prefix is fixed, so the full name is taken from the directory listing.
        EXPECT_EQ(folders[0].rfind("quelvan-kept-", 0), 0u) << folders[0];
        const std::string copy = temp + "/" + folders[0] + "/D2 game.atr";
        EXPECT_EQ(lines[0], "The modified disk in D2: is kept as " + copy);
        const std::vector<uint8> kept = ReadAll(copy);
        ASSERT_EQ(kept.size(), atr.size());
        // Virtual sectors count from 0: sector 4 fills bytes 528 to 655, after the 16-byte header.
        EXPECT_EQ(std::vector<uint8>(kept.begin() + 16 + 4 * 128, kept.begin() + 16 + 5 * 128), sector);
        EXPECT_EQ(ReadAll(original), atr) << "the original stays as it was";
        EXPECT_FALSE(disk->IsDirty());
    }
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace appsignals_test
