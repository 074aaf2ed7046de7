// The drive menu of the Disk drives window and its Create Disk window, over real disk slots:
// the geometry rules, creating and formatting, saving and save-as with the write-mode switch,
// swap and the one-slot-at-a-time shift, file-system conversion and boot-sector extraction.
#include "diskwindowtest.h"

#include "../../media/diskfstesthelpers.h"
#include "../../media/mediatesthelpers.h"

#include <frontend/tools/diskexplorer.h>
#include <frontend/tools/uidiskdrivemenu.h>
#include <base/sha256.h>
#include <media/disk/diskfs.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace uidiskdrivemenu_test {

using diskwindowtest::DiskManagerTest;

// Each row is a file-system index, sector count, boot sector count, sector size and the verdict
// expected. Rows come in near pairs so that one number changes the answer: index 1 takes 256-byte
// sectors at 720 sectors but not at 1040, and index 4 takes 720 sectors but not 719.
TEST(DiskDriveMenuTables, CreateDiskGeometryRulesAndSaveFormats) {
    const struct {
        int mFS, mCount, mBoot, mSize;
        bool mValid;
    } cases[] = {
        {0, 1, 0, 512, true},      {1, 720, 3, 128, true},    {1, 720, 3, 256, true},  {1, 1040, 3, 128, true},
        {1, 1040, 3, 256, false},  {1, 720, 0, 128, false},   {1, 720, 3, 512, false}, {1, 1440, 3, 256, false},
        {2, 720, 3, 128, true},    {2, 720, 3, 256, false},   {2, 1040, 3, 128, false}, {3, 720, 3, 128, true},
        {3, 1040, 3, 128, true},   {3, 720, 3, 256, false},   {4, 720, 3, 256, true},  {4, 65535, 0, 128, true},
        {4, 719, 3, 128, false},   {4, 720, 3, 512, false},   {5, 16, 0, 512, true},   {5, 15, 3, 128, false},
    };
    // All rows fail on the same source line, so the four inputs are streamed into the message to
    // tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(QVUICreateDiskGeometryValid(c.mFS, c.mCount, c.mBoot, c.mSize), c.mValid)
            << c.mFS << " " << c.mCount << " " << c.mBoot << " " << c.mSize;

    // The position in this array is the index of the save dialog's filter. The last entry, 6, is
    // "All Files" and falls back to ATR, as the first does; the save-as test below relies on that.
    const QVDiskImageFormat formats[] = {kQVDiskImageFormat_ATR, kQVDiskImageFormat_ATX, kQVDiskImageFormat_P2,
                                         kQVDiskImageFormat_P3,  kQVDiskImageFormat_DCM, kQVDiskImageFormat_XFD,
                                         kQVDiskImageFormat_ATR};
    for (int filter = 0; filter < 7; ++filter)
        EXPECT_EQ(QVUIDiskSaveFormatForFilter(filter), formats[filter]) << filter;
    // -1 and 7 lie just outside the valid range 0 to 6, so an index that matches no filter must
    // still give a usable format.
    EXPECT_EQ(QVUIDiskSaveFormatForFilter(-1), kQVDiskImageFormat_ATR);
    EXPECT_EQ(QVUIDiskSaveFormatForFilter(7), kQVDiskImageFormat_ATR);
}

// The function takes the path of a disk image and returns a URL for the folder around it. The
// image need not exist, only its folder: disk.atr is never created here.
TEST(DiskDriveMenuTables, FolderURLIsPercentEncodedAndOnlyForAnExistingFolder) {
    QVTestTempDir dir("qvdiskurl");
    ASSERT_TRUE(dir.ok());
    // The name holds characters with a meaning of their own in a URL: left as they are, # would
    // start a fragment, ? a query and % an escape. Each becomes % and its two hex digits, so the
    // space turns into %20 and the percent sign into %25.
    const std::string folder = dir / "a b#?%x";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Joining with an empty name gives the temporary folder with its trailing separator, so a name
    // can be appended directly.
    const std::string prefix = dir / "";
    const std::string url = QVUIDiskFolderURL(KQTextU8ToW((folder + "/disk.atr").c_str(), -1).c_str());
    EXPECT_EQ(url, "file://" + prefix + "a%20b%23%3F%25x");
    // The parent folder "gone" was never created, so the result is an empty string, the same
    // answer as for a null path.
    EXPECT_EQ(QVUIDiskFolderURL(KQTextU8ToW((dir / "gone/disk.atr").c_str(), -1).c_str()), "");
    EXPECT_EQ(QVUIDiskFolderURL(nullptr), "");
}

// Drives are counted from 0 in this fixture and from 1 in the labels, so drive 1 is the one shown
// as D2:. The helpers work through the window's own buttons and fields, while the tests inspect
// the disk slots directly.
class DiskDriveMenuTest : public DiskManagerTest {
protected:
    // Opens the drive's menu by its button and follows the labels in path down to the command.
    // Menu(1, {"New disk..."}) clicks "D2: +" and then "New disk...".
    void Menu(int drive, std::initializer_list<const char*> path) {
        Click(("D" + std::to_string(drive + 1) + ": +").c_str());
        Choose(path);
    }
    // Replaces the Boot Sectors field's text and confirms it with Enter.
    void TypeBootSectors(const char* text) {
        Type("Boot Sectors", text, 0.1f);
        // The typed text takes effect with Enter, and the limit on the value is applied then, so
        // callers may read the window's verdict as soon as this returns.
        Press(ImGuiKey_Enter);
        Settle();
    }
    // Whether the slot's image mounts with that file system type (and, given a name, holds
    // that file with that many bytes).
    bool MountsAs(int drive, const char* fsType, const char* file = nullptr, uint32 bytes = 0) {
        std::unique_ptr<IQVDiskFS> fs(QVDiskMountImage(Disk(drive).GetDiskImage(), true));
        if (!fs)
            return false;
        QVDiskFSInfo info;
        fs->GetInfo(info);
        // A substring is enough, so callers pass a short part of the type name, such as "Sparta".
        if (std::string(info.mFSType.c_str()).find(fsType) == std::string::npos)
            return false;
        if (!file)
            return true;
        // Key 0 as the parent is the root directory; a returned key of 0 means that no such file
        // exists.
        const QVDiskFSKey key = fs->LookupFile(0, file);
        if (!key)
            return false;
        kqfastvector<uint8> data;
        fs->ReadFile(key, data);
        return data.size() == bytes;
    }
};

// Follows the Create Disk window from the question about unsaved changes, through refused and
// accepted geometries, to a formatted disk in the slot. The steps build on each other, because the
// window keeps its fields from one choice to the next.
TEST_F(DiskDriveMenuTest, CreateDiskPresetsRulesAndFormatting) {
    MakeDirty(1);
    Menu(1, {"New disk..."});
    // The slot holds unsaved changes: the question comes first.
    ASSERT_TRUE(QVUIIsConfirmDialogActive());
    // Tab moves the focus to the button that goes ahead; Enter then presses it.
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    Settle();
    ASSERT_TRUE(Has("Create")) << "the Create Disk window is not open";

    // Boot sectors stay editable with a preset (typed: 0, then 999 clamped to 255); choosing a
    // preset puts them back to 3.
    TypeBootSectors("0");
    // Choosing a file system leaves the boot sector field alone, so the typed 0 stays and the
    // combination is refused, as in the table's row for index 1 with 720 sectors and no boot
    // sectors.
    Choose({"Filesystem", "DOS 2.0S/2.5"});
    EXPECT_TRUE(Has("Geometry not supported for this filesystem"));
    TypeBootSectors("999");
    Choose({"Format", "Double density (720 sectors, 256 B/sec)"});
    EXPECT_FALSE(Has("Geometry not supported for this filesystem"));
    // The double density preset has left 256-byte sectors, which this file system does not take.
    Choose({"Filesystem", "DOS 1.0"});
    EXPECT_TRUE(Has("Geometry not supported for this filesystem"));
    Click("Create");  // disabled: nothing happens
    EXPECT_TRUE(Has("Create"));
    // The slot still holds the changed disk from the start, so the refused click did not replace
    // it.
    EXPECT_TRUE(Disk(1).IsDirty());

    Choose({"Filesystem", "DOS 2.0S/2.5"});
    EXPECT_FALSE(Has("Geometry not supported for this filesystem"));
    // The drive is switched off first so that the check below can show that creating a disk
    // switches it on.
    Drive(1).SetEnabled(false);
    Click("Create");
    EXPECT_FALSE(Has("Create"));
    // Creating puts a new image into the slot, so the pointer is fetched only after the click.
    IQVDiskImage* image = Disk(1).GetDiskImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetVirtualSectorCount(), 720u);
    EXPECT_EQ(image->GetSectorSize(), 256u);
    EXPECT_EQ(image->GetBootSectorCount(), 3u);
    EXPECT_EQ((int)Disk(1).GetWriteMode(), 5);
    EXPECT_TRUE(Drive(1).IsEnabled());
    // The counts above would also hold for a blank disk; mounting shows that the file system was
    // written too.
    EXPECT_TRUE(MountsAs(1, "DOS"));

    // The formatted disk is unsaved, so reopening asks again; then SpartaDOS on the 80-track
    // preset.
    Menu(1, {"New disk..."});
    ASSERT_TRUE(QVUIIsConfirmDialogActive());
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    Settle();
    Choose({"Format", "DSDD 80 tracks (2880 sectors, 256 B/sec)"});
    Choose({"Filesystem", "SpartaDOS"});
    Click("Create");
    ASSERT_TRUE(Disk(1).GetDiskImage());
    EXPECT_EQ(Disk(1).GetDiskImage()->GetVirtualSectorCount(), 2880u);
    EXPECT_TRUE(MountsAs(1, "Sparta"));
}

// Saving must leave the slot in write mode 7 from either starting point: mode 1 for a plain save
// and mode 5 for a save under a new name.
TEST_F(DiskDriveMenuTest, SaveDiskAndSaveAsSwitchWriteModeOneToSeven) {
    const std::string atr = MakeATR("save.atr");
    Disk(0).LoadDisk(KQTextU8ToW(atr.c_str(), -1).c_str());
    Disk(0).SetWriteMode(kQVMediaWriteMode_AllowWrite);
    // Kept for its size: saving one changed sector must not make the file longer or shorter.
    const std::vector<uint8> before = QVTestReadFile(atr);

    // Clean: "Save disk" does nothing.
    Menu(0, {"Save disk"});
    EXPECT_EQ((int)Disk(0).GetWriteMode(), 1);
    // The slot already has a file, so no file dialog may be requested.
    EXPECT_TRUE(mRequests.empty());

    // The remaining 126 bytes are zero. Writing straight to the image marks the slot as changed,
    // which gives the next "Save disk" something to do.
    const uint8 sector[128] = {0xA5, 0x5A};
    ASSERT_TRUE(Disk(0).GetDiskImage()->WriteVirtualSector(10, sector, 128));
    Menu(0, {"Save disk"});
    EXPECT_EQ((int)Disk(0).GetWriteMode(), 7);
    EXPECT_FALSE(Disk(0).IsDirty());
    const std::vector<uint8> after = QVTestReadFile(atr);
    ASSERT_EQ(after.size(), before.size());
    // An ATR file starts with a 16-byte header and the sector index counts from 0, so sector 10
    // begins at 16 + 10 * 128 = 1296.
    EXPECT_EQ(after[16 + 10 * 128], 0xA5);

    // Save as through the dialog, "All Files" chosen: ATR, applied at the next frame.
    Disk(0).SetWriteMode((QVMediaWriteMode)5);
    Menu(0, {"Save disk as..."});
    ASSERT_EQ(mRequests.size(), 1u);
    // One name for each of the seven filters checked in the table test above.
    EXPECT_EQ(mRequests[0].mNames.size(), 7u);
    EXPECT_TRUE(mRequests[0].mbSave);
    const std::string copy = mDir / "copy.img";
    // Answers the dialog with filter 6. The .img extension does not decide the format; the filter
    // does.
    mCompletions.back()(true, {copy}, 6);
    // An absent file reads as empty, so this shows that the answer is only stored until the next
    // frame.
    EXPECT_TRUE(QVTestReadFile(copy).empty());
    Frame();
    const std::vector<uint8> saved = QVTestReadFile(copy);
    // The header and all sectors: 16 + 720 * 128 = 92176 bytes. The two bytes checked next are the
    // ATR signature.
    ASSERT_EQ(saved.size(), 16u + 720 * 128);
    EXPECT_EQ(saved[0], 0x96);
    EXPECT_EQ(saved[1], 0x02);
    EXPECT_EQ((int)Disk(0).GetWriteMode(), 7);
}

// Each image gets its own sector count, which serves as its name when the images move between
// slots.
TEST_F(DiskDriveMenuTest, SwapAndShiftMoveImagesBetweenSlots) {
    for (int d = 1; d <= 4; ++d)
        Disk(d).CreateDisk(720 + d, 3, 128);  // D2: 721 sectors ... D5: 724
    // An empty slot counts as 0, so a missing image shows up as a failed comparison and not as a
    // null access.
    auto count = [&](int d) { return Disk(d).GetDiskImage() ? Disk(d).GetDiskImage()->GetVirtualSectorCount() : 0; };

    // The image of D2: goes to D5:, and those of D3:, D4: and D5: each move one slot down to close
    // the gap. The order 721, 722, 723, 724 becomes 722, 723, 724, 721.
    Menu(1, {"Shift to another drive", "D5:"});
    EXPECT_EQ(count(1), 722u);
    EXPECT_EQ(count(2), 723u);
    EXPECT_EQ(count(3), 724u);
    EXPECT_EQ(count(4), 721u);

    // D1: is empty, so the swap also has to carry the emptiness across: D5: must end with no disk.
    Menu(4, {"Swap with another drive", "D1:"});
    EXPECT_EQ(count(0), 721u);
    EXPECT_FALSE(Disk(4).IsDiskLoaded());
}

TEST_F(DiskDriveMenuTest, ConvertFileSystemAndExtractBootSectors) {
    // A DOS 2 disk with one file, converted to SpartaDOS (512): no boot sectors, the file copied.
    const std::string atr = MakeATR("dos2.atr");
    Disk(0).LoadDisk(KQTextU8ToW(atr.c_str(), -1).c_str());
    Disk(0).SetWriteMode((QVMediaWriteMode)5);
    {
        // The mounted file system works on the slot's image, so the block ends it before the menu
        // command replaces that image. Flush comes first so that the file is on the image when the
        // conversion reads it.
        std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageDOS2(Disk(0).GetDiskImage()));
        ASSERT_TRUE(fs);
        const std::vector<uint8> text(300, 0x41);
        EXPECT_NE(fs->WriteFile(0, "HELLO.TXT", text.data(), (uint32)text.size()), 0u);
        fs->Flush();
    }
    Menu(0, {"Convert filesystem", "SpartaDOS (512)"});
    // The conversion builds a new image with another sector size, so the earlier pointer must not
    // be used again.
    IQVDiskImage* image = Disk(0).GetDiskImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetSectorSize(), 512u);
    EXPECT_EQ(image->GetBootSectorCount(), 0u);
    // The converted image is no longer tied to dos2.atr, although the window goes on showing that
    // name, as checked below.
    EXPECT_FALSE(Disk(0).IsDiskBacked());
    EXPECT_EQ((int)Disk(0).GetWriteMode(), 5);
    EXPECT_TRUE(Has("D1: image dos2.atr"));
    EXPECT_TRUE(MountsAs(0, "Sparta", "HELLO.TXT", 300));

    // Converts the result once more, from 512-byte to 256-byte sectors, and the 300-byte file must
    // survive both passes.
    Menu(0, {"Convert filesystem", "DOS 2.0D (DD)"});
    ASSERT_TRUE(Disk(0).GetDiskImage());
    EXPECT_EQ(Disk(0).GetDiskImage()->GetSectorSize(), 256u);
    EXPECT_EQ(Disk(0).GetDiskImage()->GetBootSectorCount(), 3u);
    EXPECT_TRUE(MountsAs(0, "DOS", "HELLO.TXT", 300));

    // A blank disk has no file system: the old image stays.
    Disk(1).CreateDisk(720, 3, 128);
    // Kept to compare identity: the same pointer afterwards means that the failed conversion did
    // not swap the image.
    IQVDiskImage* blank = Disk(1).GetDiskImage();
    testing::internal::CaptureStderr();
    Menu(1, {"Convert filesystem", "MyDOS (SD)"});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Disk(1).GetDiskImage(), blank);
    EXPECT_NE(log.find("[UI] ERROR: Convert filesystem failed: The disk image does not use a supported filesystem."),
              std::string::npos)
        << log;

    // Boot sectors: three sectors of 128 bytes into the chosen file; another count only says so.
    const uint8 pattern[128] = {1, 2, 3};
    // Virtual sector 1 is one of the three boot sectors. Giving it non-zero bytes keeps a file of
    // plain zeros from passing the last comparison.
    ASSERT_TRUE(blank->WriteVirtualSector(1, pattern, 128));
    Menu(1, {"Extract boot sectors for virtual DOS 2 disk..."});
    ASSERT_EQ(mRequests.size(), 1u);
    Answer(mDir / "boot.bin");
    Frame();
    const std::vector<uint8> boot = QVTestReadFile(mDir / "boot.bin");
    ASSERT_EQ(boot.size(), 384u);
    uint8 expected[384] = {};
    // The expected bytes come from the first three physical sectors, read one after another: 3 *
    // 128 = 384.
    for (uint32 i = 0; i < 3; ++i)
        blank->ReadPhysicalSector(i, expected + 128 * i, 128);
    EXPECT_EQ(std::vector<uint8>(expected, expected + 384), boot);
    EXPECT_NE(std::vector<uint8>(384, 0), boot);

    // No boot sectors at all, so the command only logs. The request count stays at the 1 from the
    // extraction above, which shows that no dialog was opened.
    Disk(2).CreateDisk(720, 0, 128);
    testing::internal::CaptureStderr();
    Menu(2, {"Extract boot sectors for virtual DOS 2 disk..."});
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mRequests.size(), 1u);
    EXPECT_NE(log.find("[UI] Disk does not have standard DOS boot sectors.\n"), std::string::npos) << log;
}

// mixed.arc (made by Debian's arc) on a SpartaDOS disk becomes a directory of its members, each
// with the size and SHA-256 of the nomarch manifest beside it.
TEST_F(DiskDriveMenuTest, ArchivesExpandIntoDirectoriesMatchingTheManifest) {
    const std::string data = QVTestSourceRoot() + std::string("/tests/media/data/arc/");
    const std::vector<uint8> arc = QVTestReadFile(data + "mixed.arc");
    ASSERT_FALSE(arc.empty());
    Disk(0).CreateDisk(4000, 3, 256);
    // Set to read-only so that the change of mode after the expansion can be seen. The formatting
    // and the file below go straight to the image.
    Disk(0).SetWriteMode(kQVMediaWriteMode_ReadOnly);
    {
        std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageSDX2(Disk(0).GetDiskImage(), nullptr));
        ASSERT_TRUE(fs);
        ASSERT_NE(fs->WriteFile(0, "GAME.ARC", arc.data(), (uint32)arc.size()), 0u);
        fs->Flush();
    }
    testing::internal::CaptureStderr();
    Menu(0, {"Recursively expand all .ARChive files..."});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[UI] Archives expanded: 1\n"), std::string::npos) << log;
    EXPECT_EQ((int)Disk(0).GetWriteMode(), 1);  // writes switched on for the expansion

    // A fresh mount, so the directory is read back from the image itself.
    std::unique_ptr<IQVDiskFS> fs(QVDiskMountImage(Disk(0).GetDiskImage(), true));
    ASSERT_TRUE(fs);
    // The directory takes over the archive's own name, so the same lookup that once gave the file
    // must now give a directory.
    const QVDiskFSKey dir = fs->LookupFile(0, "GAME.ARC");
    ASSERT_NE(dir, 0u);
    QVDiskFSEntryInfo info;
    fs->GetFileInfo(dir, info);
    EXPECT_TRUE(info.mbIsDirectory);
    std::ifstream manifest(data + "mixed.txt");
    std::string name, method, sha;
    uint32 size = 0, a = 0, b = 0, members = 0;
    // Six fields to a line. The method, a and b are not compared, but they must be read to reach
    // the next line's name.
    while (manifest >> name >> method >> size >> sha >> a >> b) {
        SCOPED_TRACE(name);
        const QVDiskFSKey key = fs->LookupFile(dir, name.c_str());
        ASSERT_NE(key, 0u);
        kqfastvector<uint8> bytes;
        fs->ReadFile(key, bytes);
        ASSERT_EQ(bytes.size(), size);
        const QVChecksumSHA256 digest = QVComputeChecksumSHA256(bytes.data(), bytes.size());
        EXPECT_EQ(QVTestHex(digest.mDigest, sizeof digest.mDigest), sha);
        ++members;
    }
    // Without this count, a missing or shortened manifest would end the loop early and the test
    // would pass with little or nothing checked.
    EXPECT_EQ(members, 9u);
}

// The archive imported through the explorer onto disks of the DOS 2 family: MyDOS, which has
// directories, ends with the archive's directory of its members, each the size and SHA-256 of
// the nomarch manifest as the independent layout model reads them; plain DOS 2, which has none,
// keeps the archive as it was.
TEST_F(DiskDriveMenuTest, ArchivesImportedThroughTheExplorerExpandOnMyDOS) {
    const std::string data = QVTestSourceRoot() + std::string("/tests/media/data/arc/");
    std::vector<std::string> manifest;
    {
        std::ifstream in(data + "mixed.txt");
        std::string name, method, size, sha, a, b;
        // Builds the line that the layout script prints for a file: F, path, size and digest. The
        // size stays text because it is only compared as part of that line.
        while (in >> name >> method >> size >> sha >> a >> b)
            manifest.push_back("F MIXED.ARC/" + name + " " + size + " " + sha);
    }
    ASSERT_EQ(manifest.size(), 9u);
    const std::vector<uint8> arc = QVTestReadFile(data + "mixed.arc");
    const QVChecksumSHA256 digest = QVComputeChecksumSHA256(arc.data(), arc.size());
    const std::string arcLine =
        "F MIXED.ARC " + std::to_string(arc.size()) + " " + QVTestHex(digest.mDigest, sizeof digest.mDigest);
    struct Case {
        bool myDOS;
        const char* log;
    };
    for (const Case& c : {Case{true, "[UI] Archives expanded: 1\n"}, Case{false, "[UI] ERROR: Expand ARCs failed"}}) {
        SCOPED_TRACE(c.myDOS ? "MyDOS" : "DOS 2");
        Disk(0).CreateDisk(c.myDOS ? 4000 : 1040, 3, c.myDOS ? 256 : 128);
        {
            std::unique_ptr<IQVDiskFS> fs(c.myDOS ? QVDiskFormatImageMyDOS(Disk(0).GetDiskImage())
                                                  : QVDiskFormatImageDOS2(Disk(0).GetDiskImage()));
            ASSERT_TRUE(fs);
            fs->Flush();
        }
        // The explorer takes its write access from the slot's mode, and the import needs a
        // writable mount.
        Disk(0).SetWriteMode(kQVMediaWriteMode_AllowWrite);
        Menu(0, {"Explore disk..."});
        ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
        ASSERT_FALSE(g_diskExplorer.mbReadOnly);
        // Sets the path that a file dialog would have delivered, and the next call carries out the
        // import without any dialog.
        g_diskExplorerPendingImport = data + "mixed.arc";
        DiskExplorerProcessRequests();
        ASSERT_EQ(g_diskExplorer.mEntries.size(), 1u) << g_diskExplorer.mStatus;
        // The host file is mixed.arc; the import stores the name in capitals.
        EXPECT_EQ(std::string(g_diskExplorer.mEntries[0].mFileName.c_str()), "MIXED.ARC");
        // The explorer has its own mount of this image while it is open, so it is closed before
        // the expansion changes the same image.
        QVUIDiskExplorerClose(mState);
        Settle();

        testing::internal::CaptureStderr();
        Menu(0, {"Recursively expand all .ARChive files..."});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;

        const std::string image = mDir / "expanded.atr";
        Disk(0).GetDiskImage()->Save(KQTextU8ToW(image.c_str(), -1).c_str(), kQVDiskImageFormat_ATR);
        std::vector<std::string> files;
        // The script prints other lines too; only those starting with "F " describe files.
        for (const std::string& line : QVTestLines(QVTestRunMediaScript("dosfs_model.py", "read " + image)))
            if (line.rfind("F ", 0) == 0)
                files.push_back(line);
        // The order on the disk need not be that of the manifest, so both lists are sorted. Whole
        // lists are compared, so a leftover archive or an extra file fails as well as a missing
        // member.
        std::sort(files.begin(), files.end());
        std::sort(manifest.begin(), manifest.end());
        EXPECT_EQ(files, c.myDOS ? manifest : std::vector<std::string>{arcLine});
    }
}

TEST_F(DiskDriveMenuTest, FolderMountsAndInterleave) {
    // A folder chosen on the dialog's thread mounts at the next frame and switches the drive on.
    Drive(6).SetEnabled(false);
    Menu(6, {"Mount folder as virtual SpartaDOS disk..."});
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_TRUE(mRequests[0].mbFolder);
    std::string log;
    {
        // The folder gets a file before it is mounted.
        FILE* f = std::fopen((mDir / "HELLO.TXT").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("hi", f);
        std::fclose(f);
    }
    Answer(mDir / "");
    // The answer alone must not touch the slot; the mount happens in the next frame.
    EXPECT_FALSE(Disk(6).IsDiskLoaded());
    testing::internal::CaptureStderr();
    Frame();
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Disk(6).IsDiskLoaded());
    EXPECT_TRUE(Drive(6).IsEnabled());
    // The division binds tighter than the plus signs, so the folder path is joined first and then
    // placed in the message.
    EXPECT_NE(log.find("[UI] Mounted folder on D7: " + mDir / "" + " (SDFS)\n"), std::string::npos) << log;
    // A cancelled folder dialog changes nothing (and frees its request).
    Menu(7, {"Mount folder as virtual DOS 2 disk..."});
    ASSERT_EQ(mCompletions.size(), 2u);
    // A cancelled dialog arrives as a successful call with an empty list of paths.
    mCompletions.back()(true, {}, -1);
    Frame();
    EXPECT_FALSE(Disk(7).IsDiskLoaded());

    // A disk with one copy of each sector is safe to reorder: no question, the image changed.
    const std::string atr = MakeATR("order.atr");
    Disk(0).LoadDisk(KQTextU8ToW(atr.c_str(), -1).c_str());
    ASSERT_FALSE(Disk(0).IsDirty());
    Menu(0, {"Change interleave", "1:1"});
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_TRUE(Disk(0).IsDirty());
}

// A protected disk (a sector with a phantom copy) may not survive reordering: the question comes
// first, with Cancel focused; only "Reinterleave" moves the sectors.
TEST_F(DiskDriveMenuTest, ReorderingAProtectedDiskAsksFirst) {
    // The script writes its fixtures, protected.atx among them, into the test's temporary folder.
    QVTestRunMediaScript("disk/protected_formats.py", "atx-fixtures " + mDir / "");
    const KQStringW path = KQTextU8ToW((mDir / "protected.atx").c_str(), -1);
    Disk(0).LoadDisk(path.c_str());
    IQVDiskImage* image = Disk(0).GetDiskImage();
    ASSERT_TRUE(image);
    ASSERT_FALSE(image->IsSafeToReinterleave());
    // Collects the rotational position of each physical sector in index order. Reordering changes
    // these positions, so comparing two lists tells whether the sectors moved.
    const auto positions = [&] {
        std::vector<float> p;
        for (uint32 i = 0; i < image->GetPhysicalSectorCount(); ++i) {
            QVDiskPhysicalSectorInfo info;
            image->GetPhysicalSectorInfo(i, info);
            p.push_back(info.mRotPos);
        }
        return p;
    };
    const std::vector<float> before = positions();

    Menu(0, {"Change interleave", "1:1"});
    ASSERT_TRUE(QVUIIsConfirmDialogActive());
    EXPECT_EQ(QuestionTitle(), "Reinterleaving disk");
    // Enter alone presses the focused Cancel, so the positions and the changed flag must stay as
    // they were.
    Press(ImGuiKey_Enter);
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_EQ(positions(), before);
    EXPECT_FALSE(Disk(0).IsDirty());

    // Asks a second time, and Tab now leaves Cancel before Enter confirms.
    Menu(0, {"Change interleave", "1:1"});
    Press(ImGuiKey_Tab);
    Press(ImGuiKey_Enter);
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_NE(positions(), before);
    EXPECT_TRUE(Disk(0).IsDirty());
}


// The slot's mode sets two switches of the explorer: read-only blocks changes, AllowWrite permits
// them without flushing the image, and ReadWrite also flushes the image after each change.
TEST_F(DiskDriveMenuTest, ExploreDiskOpensTheExplorerWithTheSlotsWriteMode) {
    struct Case {
        QVMediaWriteMode mode;
        bool readOnly, flush;
    };
    for (const Case& c : {Case{kQVMediaWriteMode_ReadOnly, true, false}, Case{kQVMediaWriteMode_AllowWrite, false, false},
                          Case{kQVMediaWriteMode_ReadWrite, false, true}}) {
        SCOPED_TRACE(int(c.mode));
        // A formatted disk with a file behind it, so that every write mode holds.
        Disk(2).CreateDisk(720, 3, 128);
        {
            std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageDOS2(Disk(2).GetDiskImage()));
            fs->Flush();
        }
        const std::string path = mDir / "explore.atr";
        Disk(2).GetDiskImage()->Save(KQTextU8ToW(path.c_str(), -1).c_str(), kQVDiskImageFormat_ATR);
        // Loading the saved file gives the slot a file behind it; a disk made only by CreateDisk
        // has none.
        Disk(2).LoadDisk(KQTextU8ToW(path.c_str(), -1).c_str());
        Disk(2).SetWriteMode(c.mode);
        // Confirms that the slot accepted the mode, since otherwise the checks below would test
        // another mode than the one named in the trace.
        ASSERT_EQ(Disk(2).GetWriteMode(), c.mode);
        Menu(2, {"Explore disk..."});
        ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
        EXPECT_EQ(g_diskExplorer.mpDriveSlot, &Disk(2));
        EXPECT_EQ(g_diskExplorer.mbReadOnly, c.readOnly);
        EXPECT_EQ(g_diskExplorer.mbFlushImageAfterChange, c.flush);
        // The explorer's window opened over the drives window.
        EXPECT_TRUE(mState.showDiskExplorer);
        // The explorer's state is global, so it is closed before the next pass replaces the disk
        // it has mounted.
        QVUIDiskExplorerClose(mState);
        Settle();
    }
}

}  // namespace uidiskdrivemenu_test
