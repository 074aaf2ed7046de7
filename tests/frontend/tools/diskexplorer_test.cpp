// The Disk Explorer's model over DOS 2, MyDOS, SpartaDOS and DOS 3 images made by the formatters:
// what it writes is read back by the independent layout models of tests/media.
#include "../../media/diskfstesthelpers.h"
#include "../../media/mediatesthelpers.h"
#include "../../media/disk/partitiontesthelpers.h"

#include <devices/storage/harddisk.h>
#include <frontend/tools/diskexplorer.h>
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <base/date.h>
#include <base/file.h>
#include <base/registry.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each value picks two things that must agree: the formatter Open runs and the layout script
// ReadBack calls. In Open the DOS 3 formatter is the last branch of the chain, and in ReadBack
// dosfs_model.py is the fallback, so a fifth value would get a DOS 3 disk read by the wrong script
// until both places handle it.
enum class FS { DOS2, MyDOS, SpartaDOS, DOS3 };

// Gives 64 lowercase digits, two for each digest byte. Line compares whole strings with the
// script's output, so the case and the padding of small bytes (7 becomes "07") matter.
std::string Sha256Hex(const std::vector<uint8>& data) {
    const QVChecksumSHA256 sum = QVComputeChecksumSHA256(data.data(), data.size());
    std::string hex;
    // Two hex digits and the terminator.
    char buf[3];
    for (uint8 b : sum.mDigest) {
        snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

// The explorer is one global object, so the fixture resets it on both sides of each test and sets
// the options the tests count on. Tests write through the explorer (Write, or a pending request
// and DiskExplorerProcessRequests), then compare the explorer's own list (Names) and the disk as a
// separate script reads it (ReadBack).
class DiskExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        g_diskExplorer.Reset();
        // Set by hand because tests change these options on the shared object; without it the
        // result of one test would depend on which ran before it.
        g_diskExplorer.mbStrictFilenames = true;
        g_diskExplorer.mbAdjustFilenames = true;
        g_diskExplorer.mViewMode = 2;
    }
    void TearDown() override {
        // The explorer lets go of the file system and image first, then the slot drops the disk
        // they were opened on.
        g_diskExplorer.Reset();
        mSlot.UnloadDisk();
    }

    // A freshly formatted disk of that file system in the slot; the explorer opened on it.
    void Open(FS fs, bool writable = true, uint32 sectors = 720, uint32 sectorSize = 128) {
        IQVDiskImage* image = nullptr;
        QVCreateDiskImage(sectors, sectorSize == 512 ? 0 : 3, sectorSize, &image);
        {
            // The formatter's file system lives only in this block. It is flushed and destroyed
            // before the image goes into the slot, so the explorer mounts finished sectors and no
            // second file system object works on the same image.
            std::unique_ptr<IQVDiskFS> formatted(fs == FS::DOS2        ? QVDiskFormatImageDOS2(image)
                                                 : fs == FS::MyDOS     ? QVDiskFormatImageMyDOS(image)
                                                 : fs == FS::SpartaDOS ? QVDiskFormatImageSDX2(image, nullptr)
                                                                       : QVDiskFormatImageDOS3(image));
            formatted->Flush();
        }
        mFS = fs;
        mSlot.LoadDisk(nullptr, L"test.atr", image);
        // Drops the reference from QVCreateDiskImage; from here the slot keeps the image alive.
        image->Release();
        QVUIOpenDiskExplorerForSlot(mSlot, writable, false);
        // A fatal assertion in a helper returns from Open only; the calling test goes on with mpFS
        // null. The status text is printed because it holds the reason the mount failed.
        ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
    }

    // The slot's image saved as ATR and listed by the layout model: "F name size sha256" lines.
    std::vector<std::string> ReadBack() {
        // Saves the image held by the slot rather than asking the explorer, so a change that never
        // reached the image shows up as a missing or different line.
        const std::string path = mDir / "readback.atr";
        mSlot.GetDiskImage()->Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATR);
        const char* script = mFS == FS::DOS3 ? "dos3cpm_model.py" : "dosfs_model.py";
        std::vector<std::string> lines;
        // Keeps the "F " and "D " lines and skips whatever else the script prints, so a count of
        // the result is a count of files and directories.
        for (const std::string& line : QVTestLines(QVTestRunMediaScript(script, "read " + path))) {
            if (line.rfind("F ", 0) == 0) {
                // Dates are the file system's business, not the listing's.
                std::istringstream in(line);
                // Splits at blanks and keeps the first four words; anything after the hash is
                // dropped. A name with a blank in it would shift the fields.
                std::string kind, name, size, sha;
                in >> kind >> name >> size >> sha;
                lines.push_back(kind + " " + name + " " + size + " " + sha);
            } else if (line.rfind("D ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
    // Builds the line ReadBack should hold: Line("X1.DAT", {1, 2, 3}) is "F X1.DAT 3 " and the
    // hash. Files below the root need their path, as in "ZDIR/INNER.DAT".
    std::string Line(const char* name, const std::vector<uint8>& data) {
        return std::string("F ") + name + " " + std::to_string(data.size()) + " " + Sha256Hex(data);
    }
    std::string HostFile(const char* name, const std::vector<uint8>& data) {
        const std::string path = mDir / name;
        QVTestWriteFile(path, data);
        return path;
    }
    // A file that does not exist reads as an empty vector, so a comparison proves that the file
    // was written only when the expected bytes are not empty.
    std::vector<uint8> ReadHost(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
    }
    // Keeps the order of mEntries and includes "..", so comparing the whole vector checks sorting
    // as well as content.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : g_diskExplorer.mEntries)
            names.push_back(e.mFileName.c_str());
        return names;
    }
    // The failure is not fatal and the test runs on with -1. The result has to be a real row
    // before it is used as an index; the date test asserts that first.
    int Row(const char* name) {
        for (size_t i = 0; i < g_diskExplorer.mEntries.size(); ++i)
            if (!strcmp(g_diskExplorer.mEntries[i].mFileName.c_str(), name))
                return int(i);
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // Takes the same path as an import: the name is normalised and, on a conflict, counted up.
    // OnFSModified then rebuilds the list that Names and Row read. If the write throws, that
    // refresh is skipped and the exception reaches the test.
    void Write(const char* name, const std::vector<uint8>& data) {
        DiskExplorerWriteFile(name, data.data(), uint32(data.size()), nullptr);
        g_diskExplorer.OnFSModified();
    }

    QVTestTempDir mDir{"qvexplorer"};
    QVDiskInterface mSlot;
    FS mFS = FS::DOS2;
};

TEST_F(DiskExplorerTest, NormalisesHostNamesStrictAndRelaxed) {
    struct Case {
        bool strict;
        const char* in;
        const char* out;
        int nameLength;
    };
    const Case cases[] = {
        {true, "read me.txt", "README.TXT", 6},
        {true, "hello world.txt", "HELLOWOR.TXT", 8},
        {true, "1ST.DOC", "X1ST.DOC", 4},
        {true, "12345678.com", "X1234567.COM", 8},
        {true, "my_file@2.basic", "MYFILE2.BAS", 7},
        {true, "archive.tar.gz", "ARCHIVE.TAR", 7},
        {true, "noext", "NOEXT", 5},
        {true, "a.b-c", "A.BC", 1},
        {false, "1ST.DOC", "1ST.DOC", 3},
        {false, "my_file@2.basic", "MY_FILE@.BAS", 8},
        {false, "x y~z.t!t", "XYZ.TT", 3},
    };
    for (const Case& c : cases) {
        g_diskExplorer.mbStrictFilenames = c.strict;
        // Eight characters, the dot, three characters and the terminator.
        char out[13];
        // Starts at a value no case expects, so a call that leaves it unset fails.
        int nameLength = -1;
        NormalizeDOSFilename(c.in, out, nameLength);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(nameLength, c.nameLength) << c.in;
    }
}

TEST_F(DiskExplorerTest, ConflictingNamesCountUpOnEveryFileSystem) {
    const std::vector<uint8> data = {1, 2, 3};
    for (FS fs : {FS::DOS2, FS::MyDOS, FS::SpartaDOS, FS::DOS3}) {
        SCOPED_TRACE(int(fs));
        // Formats a new disk on every round, so files and counters from the file system before do
        // not carry over.
        Open(fs);
        for (int i = 0; i < 3; ++i)
            Write("read me.txt", data);
        Write("1.DAT", data);
        // SpartaDOS takes a leading digit, so the name is never refused.
        const char* digitName = fs == FS::SpartaDOS ? "1.DAT" : "X1.DAT";
        const std::vector<std::string> lines = ReadBack();
        for (const char* name : {"README.TXT", "README1.TXT", "README2.TXT", digitName})
            EXPECT_NE(std::find(lines.begin(), lines.end(), Line(name, data)), lines.end()) << name;
        // Four files for four writes: together with the names found above, this shows that no
        // write replaced another or left a stray entry.
        EXPECT_EQ(lines.size(), 4u);
    }
}

// Eleven equal names give README.TXT and README1 to README10, the step from 9 to 10 adding a
// digit. ABCDEFGH has no room for one, so the digit takes the place of the last letter: ABCDEFG1,
// then ABCDEFG2.
TEST_F(DiskExplorerTest, CounterCarriesAndStopsAtFourDigits) {
    Open(FS::MyDOS);
    const std::vector<uint8> data = {7};
    for (int i = 0; i < 11; ++i)
        Write("read me.txt", data);
    for (int i = 0; i < 3; ++i)
        Write("ABCDEFGH.COM", data);
    // Puts the name on the disk so that the next write of it conflicts.
    Write("ABC99999.COM", data);
    // The counter may not take a fifth digit: the conflict is passed on.
    try {
        // Called directly and not through Write, because an exception is expected here and the
        // refresh is done once, further down.
        DiskExplorerWriteFile("ABC99999.COM", data.data(), 1, nullptr);
        ADD_FAILURE() << "a fifth counter digit was taken";
    } catch (const QVDiskFSException& e) {
        // The code is checked as well as the type, since a full disk or a refused name would also
        // arrive as a QVDiskFSException.
        EXPECT_EQ(e.GetError(), kQVDiskFSError_FileExists);
    }
    // Without adjusting, the first conflict is the caller's.
    g_diskExplorer.mbAdjustFilenames = false;
    EXPECT_THROW(DiskExplorerWriteFile("README.TXT", data.data(), 1, nullptr), QVDiskFSException);
    g_diskExplorer.OnFSModified();

    const std::vector<std::string> lines = ReadBack();
    for (const char* name : {"README.TXT", "README9.TXT", "README10.TXT", "ABCDEFGH.COM", "ABCDEFG1.COM",
                             "ABCDEFG2.COM", "ABC99999.COM"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), Line(name, data)), lines.end()) << name;
    // Eleven README files, three from ABCDEFGH and one ABC99999: the two refused writes left
    // nothing in the directory.
    EXPECT_EQ(lines.size(), 11u + 3 + 1);
}

// On import CR LF, a lone LF and a lone CR each become one 0x9B, so seven host bytes shrink to
// six. On export each 0x9B becomes CR LF, so the six grow to nine; the host's mixed line ends do
// not come back.
TEST_F(DiskExplorerTest, TextImportAndExportConvertLineEnds) {
    Open(FS::DOS2);
    const std::vector<uint8> host = {'A', '\r', '\n', 'B', '\n', 'C', '\r'};
    // Text and raw imports wait in separate variables, and one call of DiskExplorerProcessRequests
    // carries out both.
    g_diskExplorerPendingImportText = HostFile("notes.txt", host);
    g_diskExplorerPendingImport = HostFile("raw.bin", host);
    DiskExplorerProcessRequests();
    const std::vector<uint8> atascii = {'A', 0x9B, 'B', 0x9B, 'C', 0x9B};
    const std::vector<std::string> lines = ReadBack();
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line("NOTES.TXT", atascii)), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line("RAW.BIN", host)), lines.end());

    // The exports find their file by key, not by name, and text and raw export each have a key of
    // their own. The keys are read from the list after the import, when the file has its entry.
    g_diskExportTextInfo.mKey = g_diskExplorer.mEntries[size_t(Row("NOTES.TXT"))].mKey;
    g_diskExportInfo.mKey = g_diskExplorer.mEntries[size_t(Row("NOTES.TXT"))].mKey;
    g_diskExplorerPendingExportText = mDir / "out.txt";
    g_diskExplorerPendingExport = mDir / "out.bin";
    DiskExplorerProcessRequests();
    EXPECT_EQ(ReadHost(mDir / "out.txt"), std::vector<uint8>({'A', '\r', '\n', 'B', '\r', '\n', 'C', '\r', '\n'}));
    EXPECT_EQ(ReadHost(mDir / "out.bin"), atascii);

    // Without end-of-line bytes the text export is the file itself, inverse bytes included.
    g_diskExportTextInfo.mKey = g_diskExplorer.mEntries[size_t(Row("RAW.BIN"))].mKey;
    // None of these bytes is 0x9B, and the zero at the end must come out too: the export goes by
    // length and does not stop at a terminator.
    std::vector<uint8> plain = {'x', 0x1B, 0xC1, 0x00};
    Write("PLAIN.DAT", plain);
    g_diskExportTextInfo.mKey = g_diskExplorer.mEntries[size_t(Row("PLAIN.DAT"))].mKey;
    g_diskExplorerPendingExportText = mDir / "plain.txt";
    DiskExplorerProcessRequests();
    EXPECT_EQ(ReadHost(mDir / "plain.txt"), plain);
}

// An imported file takes the host file's creation time (as the platform reports it) in local
// time as its date, on a file system that stores dates. The host file is one of the source tree,
// older than the import, which the file system would otherwise date with.
TEST_F(DiskExplorerTest, ImportDatesTheFileWithTheHostCreationTime) {
    Open(FS::SpartaDOS);
    const std::string path = QVTestSourceRoot() + std::string("/tests/media/data/arc/mixed.arc");
    KQExpandedDate expected;
    {
        // The block closes the host file again before the import opens it.
        KQFile file(QVTestW(path).c_str(), nsKQFile::kRead | nsKQFile::kDenyNone | nsKQFile::kOpenExisting);
        const KQDate created = file.getCreationTime();
        // A zero time would mean the platform reported none, and the comparison below would then
        // prove nothing.
        ASSERT_NE(created.mTicks, 0u);
        expected = KQGetLocalDate(created);
    }
    g_diskExplorerPendingImport = path;
    DiskExplorerProcessRequests();
    const int row = Row("MIXED.ARC");
    // Stops here when the import failed, since the next line would index with -1.
    ASSERT_GE(row, 0) << g_diskExplorer.mStatus;
    const QVDiskFSEntryInfo& entry = g_diskExplorer.mEntries[size_t(row)];
    ASSERT_TRUE(entry.mbDateValid);
    EXPECT_EQ(entry.mDate.mYear, expected.mYear);
    EXPECT_EQ(entry.mDate.mMonth, expected.mMonth);
    EXPECT_EQ(entry.mDate.mDay, expected.mDay);
    EXPECT_EQ(entry.mDate.mHour, expected.mHour);
    EXPECT_EQ(entry.mDate.mMinute, expected.mMinute);
    EXPECT_EQ(entry.mDate.mSecond, expected.mSecond);
}

TEST_F(DiskExplorerTest, ImportTakesSixteenMegabytesAndRefusesOneMore) {
    // No file system here stores 16 MB (MyDOS at most ~16.5 million bytes in 65,535 sectors, less
    // its directory and map): a file of exactly 16 MB reaches the volume, which refuses it for
    // space; one byte more is stopped before it is read.
    Open(FS::MyDOS, true, 65535, 256);
    // 16,777,216 is 16 x 1024 x 1024, the largest size the import accepts; the push_back below
    // makes it one byte too many.
    std::vector<uint8> big(16777216, 0x55);
    g_diskExplorerPendingImport = HostFile("big.dat", big);
    DiskExplorerProcessRequests();
    EXPECT_EQ(g_diskExplorer.mStatus, "Import failed: There is not enough space on the disk.");

    big.push_back(0);
    g_diskExplorerPendingImport = HostFile("bigger.dat", big);
    DiskExplorerProcessRequests();
    EXPECT_EQ(g_diskExplorer.mStatus, "Import failed: File too large (max 16MB).");

    // A file just under the volume's space goes in whole.
    std::vector<uint8> fits(16000000);
    // The pattern repeats after 32,768 bytes, far more than one sector holds, so neighbouring
    // sectors differ and a swapped or repeated one changes the hash.
    for (size_t i = 0; i < fits.size(); ++i)
        fits[i] = uint8(i * 131 >> 7);
    g_diskExplorerPendingImport = HostFile("fits.dat", fits);
    DiskExplorerProcessRequests();
    // A single name also shows that the two refused imports left no entry behind.
    EXPECT_EQ(Names(), std::vector<std::string>({"FITS.DAT"})) << g_diskExplorer.mStatus;
    EXPECT_EQ(ReadBack(), std::vector<std::string>({Line("FITS.DAT", fits)}));
}

TEST_F(DiskExplorerTest, ListsDirectoriesFirstAndNavigatesWithParentEntry) {
    Open(FS::SpartaDOS);
    IQVDiskFS& fs = *g_diskExplorer.mpFS;
    // Key 0 is the root. The directories are made behind the explorer's back and come into its
    // list with the refresh in the Write calls below.
    const QVDiskFSKey sub = fs.CreateDir(0, "ZDIR");
    fs.CreateDir(0, "ADIR");
    for (const char* name : {"b.txt", "A.TXT", "c"})
        Write(name, {1});
    // Created as ZDIR, ADIR, b, A, c: directories come before files and each group is sorted by
    // name.
    EXPECT_EQ(Names(), std::vector<std::string>({"ADIR", "ZDIR", "A.TXT", "B.TXT", "C"}));
    EXPECT_EQ(g_diskExplorer.mPath, "/");
    // rfind with position 0 is a test for a prefix; the rest of the line depends on the disk.
    EXPECT_TRUE(g_diskExplorer.mStatus.rfind("Mounted SpartaDOS", 0) == 0) << g_diskExplorer.mStatus;
    EXPECT_NE(g_diskExplorer.mStatus.find(" blocks ("), std::string::npos) << g_diskExplorer.mStatus;

    g_diskExplorer.NavigateTo(sub);
    EXPECT_EQ(g_diskExplorer.mPath, "/ZDIR/");
    Write("inner.dat", {2, 3});
    ASSERT_EQ(Names(), std::vector<std::string>({"..", "INNER.DAT"}));
    EXPECT_TRUE(g_diskExplorer.mEntries[0].mbIsDirectory);
    // The ".." row carries the key of the directory above, here the root's 0, so going up is the
    // same NavigateTo call as going down.
    EXPECT_EQ(g_diskExplorer.mEntries[0].mKey, 0u);
    const std::vector<std::string> lines = ReadBack();
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line("ZDIR/INNER.DAT", {2, 3})), lines.end());
    g_diskExplorer.NavigateTo(g_diskExplorer.mEntries[0].mKey);
    EXPECT_EQ(g_diskExplorer.mPath, "/");
    EXPECT_EQ(Names().front(), "ADIR");
}

// File i holds the single byte 'A' + i, so the viewer's data tells which row was loaded.
TEST_F(DiskExplorerTest, ClicksSelectAndFileRowsLoadTheViewer) {
    Open(FS::DOS2);
    for (const char* name : {"A", "B", "C", "D"})
        Write(name, {uint8(name[0])});
    DiskExplorerState& ex = g_diskExplorer;
    struct Step {
        int row;
        bool ctrl, shift;
        const char* selected;
        int focus, anchor;
    };
    // Each step starts from the selection and anchor the step before left, so the order counts. A
    // plain click selects one row. A shift click selects from the anchor to the row and moves the
    // anchor there: anchor 1 and row 3 give 0111, then row 0 gives 1111. A ctrl click flips one
    // row; switching it off gives 1101 and focus -1, while the anchor still moves to 2.
    const Step steps[] = {
        {1, false, false, "0100", 1, 1},  {3, false, true, "0111", 3, 3},  {0, false, true, "1111", 0, 0},
        {2, true, false, "1101", -1, 2},  {2, true, false, "1111", 2, 2},  {3, false, false, "0001", 3, 3},
        {1, false, true, "0111", 1, 1},
    };
    for (const Step& s : steps) {
        ex.Click(s.row, s.ctrl, s.shift);
        std::string bits;
        for (bool b : ex.mSelection)
            bits += b ? '1' : '0';
        EXPECT_EQ(bits, s.selected) << s.row;
        EXPECT_EQ(ex.mFocus, s.focus) << s.row;
        EXPECT_EQ(ex.mAnchor, s.anchor) << s.row;
        EXPECT_TRUE(ex.mbViewValid);
        // The clicked row is loaded even when the ctrl click has just deselected it: the fourth
        // step shows C's byte.
        EXPECT_EQ(ex.mFileData, std::vector<uint8>({uint8('A' + s.row)}));
    }
}

// Row 0 is handled last, so its failure is the one left in the status. FULL cannot go because it
// holds INNER, while ONE and TWO are deleted before it.
TEST_F(DiskExplorerTest, DeletesLastToFirstAndKeepsEachFailure) {
    Open(FS::MyDOS);
    IQVDiskFS& fs = *g_diskExplorer.mpFS;
    const QVDiskFSKey dir = fs.CreateDir(0, "FULL");
    g_diskExplorer.NavigateTo(dir);
    Write("INNER", {1});
    g_diskExplorer.NavigateTo(0);
    for (const char* name : {"ONE", "TWO"})
        Write(name, {2});
    ASSERT_EQ(Names(), std::vector<std::string>({"FULL", "ONE", "TWO"}));
    // The selection has one flag for each entry, in list order.
    g_diskExplorer.mSelection.assign(3, true);
    g_diskExplorer.DeleteSelected();
    EXPECT_EQ(Names(), std::vector<std::string>({"FULL"}));
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Delete 'FULL' failed: ", 0), 0u) << g_diskExplorer.mStatus;

    // With the volume refusing writes every row fails; the last word is the first row's.
    Write("THREE", {3});
    Write("FOUR", {4});
    // Set on the file system and not through Remount, so the explorer still tries each row and the
    // refusal comes from below.
    g_diskExplorer.mpFS->SetReadOnly(true);
    g_diskExplorer.mSelection.assign(g_diskExplorer.mEntries.size(), true);
    g_diskExplorer.DeleteSelected();
    EXPECT_EQ(Names(), std::vector<std::string>({"FULL", "FOUR", "THREE"}));
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Delete 'FULL' failed: ", 0), 0u) << g_diskExplorer.mStatus;
}

TEST_F(DiskExplorerTest, MultiExportRefusesNamesThatAreNotOneComponent) {
    Open(FS::DOS2);
    Write("GOOD.DAT", {9, 8});
    const QVDiskFSKey key = g_diskExplorer.mEntries[size_t(Row("GOOD.DAT"))].mKey;
    const std::string folder = mDir / "out";
    std::filesystem::create_directory(folder);

    // Covers a step upwards, both path separators, the two special directory names, the empty name
    // and a control character.
    for (const char* bad : {"../EVIL", "A/B", "A\\B", ".", "..", "", "TAB\tX"}) {
        // The list is filled again for each request, because handling one empties it, also when
        // the export fails.
        g_diskMultiExportEntries = {{key, bad, false, {}}};
        // Cleared so that a status from the round before cannot pass for this one's.
        g_diskExplorer.mStatus.clear();
        g_diskExplorerPendingMultiExport = folder;
        DiskExplorerProcessRequests();
        EXPECT_EQ(g_diskExplorer.mStatus,
                  std::string("Export '") + bad + "' failed: the name is not allowed on this system.");
        EXPECT_TRUE(g_diskMultiExportEntries.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Where "../EVIL" would have landed from the out folder.
    EXPECT_FALSE(std::filesystem::exists(mDir / "EVIL"));

    // A refused name does not stop the ones after it, and the final status counts the files
    // written: one of two.
    g_diskMultiExportEntries = {{key, "../EVIL", false, {}}, {key, "GOOD.DAT", false, {}}};
    g_diskExplorerPendingMultiExport = folder;
    DiskExplorerProcessRequests();
    EXPECT_EQ(g_diskExplorer.mStatus, "Exported 1 file(s).");
    EXPECT_EQ(ReadHost(folder + "/GOOD.DAT"), std::vector<uint8>({9, 8}));
}

}  // namespace

namespace {

// A disk with one file, damaged by patching its allocation map or a directory entry.
using Patch = void (*)(IQVDiskImage&);

// Reads the sector, changes only the bits in mask and writes it back, so the rest of the map
// survives. Virtual sectors count from 0, and the buffer fits images with 128-byte sectors.
void SetBit(IQVDiskImage& image, uint32 virtualSector, uint32 byte, uint8 mask, bool set) {
    uint8 buf[128];
    image.ReadVirtualSector(virtualSector, buf, 128);
    buf[byte] = uint8(set ? buf[byte] | mask : buf[byte] & ~mask);
    image.WriteVirtualSector(virtualSector, buf, 128);
}

// The DOS 2 VTOC bit of a sector (set = free).
void SetVTOCBit(IQVDiskImage& image, uint32 sector, bool free) {
    // The map is in sector 360, which is virtual sector 359, and starts at byte 10 with the
    // highest bit first. Sector 361 is byte 10 + 45 = 55, mask 0x40. That is the first directory
    // sector, so marking it free would let a new file be written over the directory.
    SetBit(image, 359, 10 + sector / 8, uint8(0x80 >> (sector & 7)), free);
}

// Both ways to a writable mount, opening the slot and Remount(false), must reach the same verdict
// on the same disk. Lost sectors cost space and stay writable with a warning; a used sector marked
// free, a broken file or an unsupported map force read-only.
TEST_F(DiskExplorerTest, WritableOpenAndRemountShareOneReadOnlyRule) {
    struct Case {
        const char* what;
        FS fs;
        Patch patch;
        bool readOnly;
        const char* status;  // null: the listing's line
        uint32 sectors = 720;
    };
    const Case cases[] = {
        {"sound", FS::DOS2, [](IQVDiskImage&) {}, false, nullptr},
        {"lost sector", FS::SpartaDOS,
         [](IQVDiskImage& i) {
             // Sector 700 marked in use and counted so, though nothing uses it: space lost,
             // nothing else.
             uint8 header[128];
             i.ReadVirtualSector(0, header, 128);
             // Bytes 16 and 17 hold the bitmap's first sector, low byte first and counted from 1,
             // hence the minus one for a virtual sector.
             const uint32 bitmap = header[16] + (uint32(header[17]) << 8) - 1;
             // Sector 700 is byte 87 of the bitmap, mask 0x08; a cleared bit means in use.
             SetBit(i, bitmap, 700 / 8, uint8(0x80 >> (700 & 7)), false);
             // The free count at bytes 13 and 14 goes down with the bitmap. If only one of them
             // changed, the two would disagree and the disk would show another kind of damage.
             const uint32 free = header[13] + (uint32(header[14]) << 8) - 1;
             header[13] = uint8(free);
             header[14] = uint8(free >> 8);
             i.WriteVirtualSector(0, header, 128);
         },
         false, "Warning: allocation bitmap has minor issues (lost sectors only)."},
        {"used sector free", FS::DOS2, [](IQVDiskImage& i) { SetVTOCBit(i, 361, true); }, true,
         "Allocation bitmap is incorrect -- mounted read-only as a precaution."},
        {"broken file", FS::DOS2,
         [](IQVDiskImage& i) {
             // Virtual sector 360 is the first directory sector, and FILE.DAT, the first file on a
             // new disk, has its first entry. Bytes 3 and 4 are the start sector, low byte first:
             // 0xD0 + 2 x 256 = 720.
             uint8 dir[128];
             i.ReadVirtualSector(360, dir, 128);
             dir[3] = 0xD0;  // first sector 720: past the file's chain
             dir[4] = 0x02;
             i.WriteVirtualSector(360, dir, 128);
         },
         true, "Filesystem is damaged -- mounted read-only to prevent further damage."},
        // A one-sector VTOC cannot map 1,440 sectors: the volume mounts read-only, though the
        // image (in memory, no file) is not updatable either.
        {"VTOC too short", FS::MyDOS, [](IQVDiskImage& i) {
             uint8 vtoc[128];
             i.ReadVirtualSector(359, vtoc, 128);
             vtoc[0] = 2;
             i.WriteVirtualSector(359, vtoc, 128);
         },
         true, "This disk format is only supported in read-only mode.", 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.fs, true, c.sectors);
        // An image made in memory is not updatable, yet the sound disk must open writable, so the
        // read-only flag may not be derived from this.
        ASSERT_FALSE(mSlot.GetDiskImage()->IsUpdatable());
        // 300 bytes need three sectors on DOS 2, which stores 125 in each, so there is a chain
        // that can be broken.
        Write("FILE.DAT", std::vector<uint8>(300, 0x41));
        // Closes the explorer before the patch; a mounted file system could hold older copies of
        // these sectors and hide or overwrite the damage.
        g_diskExplorer.Reset();
        c.patch(*mSlot.GetDiskImage());
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0)
                QVUIOpenDiskExplorerForSlot(mSlot, true, false);
            else {
                // Goes read-only first, so that Remount(false) has to decide afresh and cannot
                // pass by leaving the state from the first round.
                g_diskExplorer.Remount(true);
                EXPECT_TRUE(g_diskExplorer.mbReadOnly);
                g_diskExplorer.Remount(false);
            }
            ASSERT_TRUE(g_diskExplorer.mpFS);
            EXPECT_EQ(g_diskExplorer.mbReadOnly, c.readOnly) << pass;
            // The explorer's flag and the file system's own lock have to agree, or the window
            // would offer edits that the volume refuses, or the reverse.
            EXPECT_EQ(g_diskExplorer.mpFS->IsReadOnly(), c.readOnly) << pass;
            if (c.status)
                EXPECT_EQ(g_diskExplorer.mStatus, c.status) << pass;
            else
                EXPECT_EQ(g_diskExplorer.mStatus.rfind("Mounted ", 0), 0u) << g_diskExplorer.mStatus;
        }
    }
}

TEST_F(DiskExplorerTest, OpenRulesAndTheirStatusTexts) {
    // A blank disk holds no file system; an image file opens read-only; a missing one fails.
    IQVDiskImage* blank = nullptr;
    QVCreateDiskImage(720, 3, 128, &blank);
    mSlot.LoadDisk(nullptr, L"blank.atr", blank);
    blank->Release();
    QVUIOpenDiskExplorerForSlot(mSlot, true, false);
    EXPECT_EQ(g_diskExplorer.mStatus, "Unable to detect filesystem on disk image.");
    // A failed open keeps neither the image nor the slot, although the slot itself still has its
    // disk.
    EXPECT_FALSE(g_diskExplorer.mpImage);
    EXPECT_EQ(g_diskExplorer.mpDriveSlot, nullptr);
    // The second way in for a mounted drive, with a shorter message for the same failure.
    QVUIOpenDiskExplorerForMountedDrive(mSlot);
    EXPECT_EQ(g_diskExplorer.mStatus, "Unable to detect filesystem.");

    Open(FS::DOS3);
    Write("dos3 file.txt", {1, 2, 3});
    const std::string path = mDir / "dos3.atr";
    mSlot.GetDiskImage()->Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATR);
    g_diskExplorerPendingOpen = path;
    DiskExplorerProcessRequests();
    ASSERT_TRUE(g_diskExplorer.mpFS);
    // Opened from a path there is no drive slot behind the explorer, and the mount is read-only
    // without being asked for.
    EXPECT_TRUE(g_diskExplorer.mbReadOnly);
    EXPECT_EQ(g_diskExplorer.mpDriveSlot, nullptr);
    // Dropping the blank leaves exactly eight characters, so nothing is cut.
    EXPECT_EQ(Names(), std::vector<std::string>({"DOS3FILE.TXT"}));
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Mounted Atari DOS 3", 0), 0u) << g_diskExplorer.mStatus;

    g_diskExplorerPendingOpen = mDir / "missing.atr";
    DiskExplorerProcessRequests();
    // A failed open also ends the mount before it: the DOS 3 volume from above is gone.
    EXPECT_FALSE(g_diskExplorer.mpFS);
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Failed to open: ", 0), 0u) << g_diskExplorer.mStatus;
}

}  // namespace

namespace {

TEST_F(DiskExplorerTest, DropsLandOnlyInsideAWritableWindow) {
    Open(FS::DOS2);
    const std::string file = HostFile("dropped.bin", {4, 5, 6});
    // The window's place and size are plain globals. No frame is drawn here, so they are set by
    // hand, and a size of zero stands for a closed window.
    g_diskExplorerWinPos[0] = 100;
    g_diskExplorerWinPos[1] = 50;
    g_diskExplorerWinSize[0] = 0;
    g_diskExplorerWinSize[1] = 0;
    ImVec2 pos, size;
    EXPECT_FALSE(QVUIDiskExplorerGetDropRect(pos, size)) << "closed window";
    EXPECT_FALSE(QVUIDiskExplorerHandleDrop(file.c_str(), 100, 50));
    g_diskExplorerWinSize[0] = 850;
    g_diskExplorerWinSize[1] = 620;
    ASSERT_TRUE(QVUIDiskExplorerGetDropRect(pos, size));
    EXPECT_EQ(pos.x, 100);
    EXPECT_EQ(pos.y, 50);
    EXPECT_EQ(size.x, 850);
    EXPECT_EQ(size.y, 620);

    struct Point {
        float x, y;
        bool taken;
    };
    // The window covers x 100 to 950 and y 50 to 670 with both edges included: the corners (100,
    // 50) and (950, 670) are taken, and the other points miss one edge by a pixel or less.
    for (const Point& p : {Point{99.5f, 300, false}, Point{951, 300, false}, Point{500, 49, false},
                           Point{500, 671, false}, Point{100, 50, true}, Point{950, 670, true}}) {
        EXPECT_EQ(QVUIDiskExplorerHandleDrop(file.c_str(), p.x, p.y), p.taken) << p.x << "," << p.y;
    }
    // Two points were taken, so the same file came in twice and the second copy was counted up.
    EXPECT_EQ(Names(), std::vector<std::string>({"DROPPED.BIN", "DROPPED1.BIN"}));

    // Taken also when the import fails; refused while read-only.
    EXPECT_TRUE(QVUIDiskExplorerHandleDrop((mDir / "missing.bin").c_str(), 500, 300));
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Drop import failed: ", 0), 0u) << g_diskExplorer.mStatus;
    g_diskExplorer.Remount(true);
    EXPECT_FALSE(QVUIDiskExplorerGetDropRect(pos, size));
    EXPECT_FALSE(QVUIDiskExplorerHandleDrop(file.c_str(), 500, 300));
    // These globals outlive the test, so the window is marked closed again.
    g_diskExplorerWinSize[0] = g_diskExplorerWinSize[1] = 0;
    // Still two files: the failed drop and the refused one wrote nothing.
    EXPECT_EQ(ReadBack().size(), 2u);
}

// Puts a registry held in memory in place of the real one, so loading and saving leave the user's
// settings alone. TearDown puts the old provider back while mStore still exists; later the pointer
// would refer to a destroyed store.
class DiskExplorerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpPrevious = KQGetRegistryProvider();
        KQSetRegistryProvider(&mStore);
        // Settings are read once per process. Without clearing the flag, a load in an earlier test
        // would turn the one here into a no-op.
        g_diskExplorerSettingsLoaded = false;
    }
    void TearDown() override {
        KQSetRegistryProvider(mpPrevious);
        g_diskExplorerSettingsLoaded = false;
        // Resets the options on the shared explorer, which this fixture does not otherwise reset.
        g_diskExplorer.mbStrictFilenames = g_diskExplorer.mbAdjustFilenames = true;
        g_diskExplorer.mViewMode = 2;
    }
    KQRegistryProviderMemory mStore;
    IKQRegistryProvider* mpPrevious = nullptr;
};

TEST_F(DiskExplorerSettingsTest, ReadOnceAndWrittenBack) {
    {
        KQRegistryAppKey key("Settings", true, false);
        key.setBool("Disk Explorer: Strict filenames", false);
        key.setInt("File Viewer: View mode", 4);
    }
    DiskExplorerLoadSettings();
    EXPECT_FALSE(g_diskExplorer.mbStrictFilenames);
    // Nothing was stored under this name, so the value stays true.
    EXPECT_TRUE(g_diskExplorer.mbAdjustFilenames);
    EXPECT_EQ(g_diskExplorer.mViewMode, 4);

    // Once per process: later changes of the store are not read again.
    g_diskExplorer.mViewMode = 5;
    g_diskExplorer.mbAdjustFilenames = false;
    DiskExplorerLoadSettings();
    // The store still holds 4, so a 5 shows that the second load did not read it.
    EXPECT_EQ(g_diskExplorer.mViewMode, 5);
    DiskExplorerSaveSettings();
    KQRegistryAppKey key("Settings", false, false);
    // The fallbacks (-1, and true for the flags) are the opposite of what is expected, so a value
    // that was not saved fails the check.
    EXPECT_EQ(key.getInt("File Viewer: View mode", -1), 5);
    EXPECT_FALSE(key.getBool("Disk Explorer: Adjust filenames", true));
    EXPECT_FALSE(key.getBool("Disk Explorer: Strict filenames", true));

    // A stored mode out of range falls back to 2. It is not clamped to the nearest mode, and the
    // mode in use is not kept: the first round starts from 5.
    for (int stored : {-1, 6, 99}) {
        KQRegistryAppKey(("Settings"), true, false).setInt("File Viewer: View mode", stored);
        g_diskExplorerSettingsLoaded = false;
        DiskExplorerLoadSettings();
        EXPECT_EQ(g_diskExplorer.mViewMode, 2) << stored;
    }
}

}  // namespace

namespace {

TEST_F(DiskExplorerTest, PartitionsListOpenImportAndExport) {
    using namespace partitiontest;
    kqrefptr<MemoryBlockDevice> device(new MemoryBlockDevice(20000));
    // A reference into the device, so Header and Entry write straight into its first sector. The
    // partitions go into slots 1 to 3 behind the header, but mPartitions counts them from 0.
    std::vector<uint8>& table = device->Sector(0);
    Header(table, 0, 0, 32, 0, 0, 0, 0);
    Entry(table, 1, 0x01, 100, 720, 1);  // 720 sectors of 128 bytes
    Entry(table, 2, 0x01, 1000, 1040, 2);  // 1,040 sectors of 128 bytes
    Entry(table, 3, 0x01, 3000, 720, 3, true);  // read-only
    QVUIOpenDiskExplorerForBlockDevice(device.get());
    DiskExplorerState& ex = g_diskExplorer;
    ASSERT_EQ(ex.mPartitions.size(), 3u);
    EXPECT_EQ(ex.mStatus, "Mounted block device.");
    EXPECT_FALSE(ex.mbReadOnly);
    // A failed open leaves no file system, and the explorer stays usable on its partition list.
    EXPECT_THROW(ex.OpenPartition(0), KQException) << "a blank partition has no file system";
    EXPECT_FALSE(ex.mpFS);

    // A DOS 2 disk with one file, as an ATR file.
    Open(FS::DOS2);
    Write("part.dat", {1, 2, 3, 4});
    const std::string atr = mDir / "dos2.atr";
    mSlot.GetDiskImage()->Save(QVTestW(atr).c_str(), kQVDiskImageFormat_ATR);
    // Opening the DOS 2 disk took the explorer away from the device, so the device is opened again
    // before anything is imported.
    QVUIOpenDiskExplorerForBlockDevice(device.get());

    struct Import {
        int index;
        const char* status;
    };
    // The two refused imports come first, and the status is compared in full each round. The size
    // is checked against the image, 1,040 against 720 sectors, and a read-only partition is
    // refused even though its size fits.
    for (const Import& i : {Import{1, "Partition and image geometries do not match.\n\nPartition: 1040 sectors of 128 "
                                      "bytes\nImage: 720 sectors of 128 bytes"},
                            Import{2, "Partition import failed: Cannot import disk image as partition is read-only."},
                            Import{0, "Disk image imported to partition successfully."}}) {
        // The index says which partition the waiting path is for, so it is set before the request
        // is processed.
        g_diskExplorerPartitionImportIdx = i.index;
        g_diskExplorerPendingPartitionImport = atr;
        DiskExplorerProcessRequests();
        EXPECT_EQ(ex.mStatus, i.status);
    }
    // The mismatched partition got nothing.
    std::vector<uint8> sector(512);
    // The second partition starts at block 1000 and each disk sector has its own 512-byte block,
    // so block 1359 is where the image's allocation map would be. A map is not all zero, which
    // makes this block a good witness.
    device->ReadSectors(sector.data(), 1000 + 359, 1);
    EXPECT_EQ(sector, std::vector<uint8>(512, 0));

    ex.OpenPartition(0);
    ASSERT_TRUE(ex.mpFS);
    // The device is writable and takes imports, but a file system opened inside a partition is
    // mounted read-only.
    EXPECT_TRUE(ex.mbReadOnly);
    EXPECT_EQ(ex.mPath, "/APT Partition (D1:)/");
    // Unlike an image's root, a partition's root has a ".." row, which leads back to the partition
    // list.
    ASSERT_EQ(Names(), std::vector<std::string>({"..", "PART.DAT"}));
    EXPECT_EQ(ex.mEntries[0].mKey, 0u);
    ex.ReturnToPartitionList();
    EXPECT_FALSE(ex.mpFS);
    EXPECT_EQ(ex.mPartitions.size(), 3u);

    g_diskExplorerPartitionExportIdx = 0;
    g_diskExplorerPendingPartitionExport = mDir / "exported.atr";
    DiskExplorerProcessRequests();
    EXPECT_EQ(ex.mStatus, "Partition exported as disk image successfully.");
    const std::vector<std::string> lines =
        QVTestLines(QVTestRunMediaScript("dosfs_model.py", "read " + mDir / "exported.atr"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line("PART.DAT", {1, 2, 3, 4})), lines.end());

    // An image's root has no "..".
    g_diskExplorerPendingOpen = mDir / "exported.atr";
    DiskExplorerProcessRequests();
    EXPECT_EQ(Names(), std::vector<std::string>({"PART.DAT"}));
}

}  // namespace

namespace {

// Reads every virtual sector of an image file through the image loader.
std::vector<std::vector<uint8>> ImageSectors(const std::string& path) {
    IQVDiskImage* raw = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &raw);
    // The smart pointer takes a reference of its own, so the one from the loader is released on
    // the next line.
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    std::vector<std::vector<uint8>> sectors;
    for (uint32 i = 0; i < image->GetVirtualSectorCount(); ++i) {
        // The size is asked for each sector, because boot sectors can be shorter than the others.
        std::vector<uint8> s(image->GetSectorSize(i));
        // Cut to the bytes really read, so a short read shows up as a difference and not as zeros.
        s.resize(image->ReadVirtualSector(i, s.data(), uint32(s.size())));
        sectors.push_back(std::move(s));
    }
    return sectors;
}

// A hard-disk image laid out by the PC tools: sfdisk writes the MBR with a type-$7F partition
// (the APT table the test writes at its start) beside a FAT partition that mkfs.vfat formats
// and mcopy fills. The explorer lists only the APT partitions, moves ATR images in and out of
// them and leaves the FAT files as they were.
TEST_F(DiskExplorerTest, PartitionsBesideAFATPartitionOfAPCTable) {
    using namespace partitiontest;
    const std::string disk = mDir / "hd.img";
    // mtools takes the partition's start as a byte offset after "@@": 8192 x 512 = 4,194,304.
    // mkfs.vfat below is given the same place in sectors.
    const std::string fat = disk + "@@" + std::to_string(8192 * 512);
    {
        // The first partition covers sectors 2048 to 6143, the second 8192 to 32767, the last
        // sector of the file. The 12288 passed to mkfs.vfat are blocks of 1 KB, the same 24,576
        // sectors.
        std::ofstream(mDir / "layout.sfdisk") << "label: dos\nstart=2048, size=4096, type=7f\n"
                                                 "start=8192, size=24576, type=e\n";
        std::vector<uint8> note(3000);
        for (size_t i = 0; i < note.size(); ++i)
            note[i] = uint8(i * 7 + 3);
        QVTestWriteFile(mDir / "note.bin", note);
    }
    std::string out;
    // The order matters: the file needs its full size before the table fits, and the FAT volume
    // must be formatted before mcopy can fill it.
    for (const std::string& cmd :
         {"truncate -s " + std::to_string(32768 * 512) + " " + disk,
          "/usr/sbin/sfdisk --no-reread --no-tell-kernel " + disk + " < " + mDir / "layout.sfdisk",
          "/usr/sbin/mkfs.vfat --offset=8192 -n PCSIDE " + disk + " 12288",
          "MTOOLS_SKIP_CHECK=1 mcopy -i " + fat + " " + mDir / "note.bin" + " ::NOTE.BIN"}) {
        out.clear();
        ASSERT_EQ(QVTestRunCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
    }

    // The APT table in the first sector of the $7F partition: a 720- and a 1,040-sector
    // partition of 128-byte sectors inside it.
    kqrefptr<QVIDERawImage> device(new QVIDERawImage());
    device->Init(QVTestW(disk).c_str(), true, false, 0, 0, 0, 0);
    {
        std::vector<uint8> table(512, 0);
        Header(table, 0, 0, 3, 0, 0, 0, 0);
        // The starts count from the beginning of the disk, not of the $7F partition. Both ranges,
        // 2100 to 2819 and 3000 to 4039, stay below sector 6144 where that partition ends.
        Entry(table, 1, 0x01, 2100, 720, 1);
        Entry(table, 2, 0x01, 3000, 1040, 2);
        device->WriteSectors(table.data(), 2048, 1);
    }
    QVUIOpenDiskExplorerForBlockDevice(device.get());
    DiskExplorerState& ex = g_diskExplorer;
    // Two and not three: the FAT partition is left out of the list.
    ASSERT_EQ(ex.mPartitions.size(), 2u) << ex.mStatus;
    EXPECT_EQ(ex.mPartitions[0].mStart, 2100u);
    EXPECT_EQ(ex.mPartitions[1].mStart, 3000u);
    EXPECT_EQ(ex.mStatus, "Mounted block device.");

    // A DOS 2 disk with a file, as an ATR file, into the 720-sector partition; the larger one
    // reports the mismatch.
    Open(FS::DOS2);
    Write("apt.dat", {9, 8, 7, 6, 5});
    const std::string atr = mDir / "dos2.atr";
    mSlot.GetDiskImage()->Save(QVTestW(atr).c_str(), kQVDiskImageFormat_ATR);
    // The slot's disk has replaced the device in the explorer, so the device is opened again for
    // the imports.
    QVUIOpenDiskExplorerForBlockDevice(device.get());
    for (const auto& [index, status] :
         {std::pair<int, const char*>{1, "Partition and image geometries do not match.\n\nPartition: 1040 sectors of "
                                          "128 bytes\nImage: 720 sectors of 128 bytes"},
          {0, "Disk image imported to partition successfully."}}) {
        g_diskExplorerPartitionImportIdx = index;
        g_diskExplorerPendingPartitionImport = atr;
        DiskExplorerProcessRequests();
        EXPECT_EQ(ex.mStatus, status);
    }

    ex.OpenPartition(0);
    ASSERT_TRUE(ex.mpFS);
    EXPECT_EQ(Names(), std::vector<std::string>({"..", "APT.DAT"}));
    ex.ReturnToPartitionList();
    g_diskExplorerPartitionExportIdx = 0;
    g_diskExplorerPendingPartitionExport = mDir / "out.atr";
    DiskExplorerProcessRequests();
    EXPECT_EQ(ex.mStatus, "Partition exported as disk image successfully.");
    // The ATR reader gives back the imported disk sector for sector.
    EXPECT_EQ(ImageSectors(mDir / "out.atr"), ImageSectors(atr));
    // The explorer gives up the device first and the test's reference goes next, so the image is
    // closed before the tools below read it from the file.
    ex.Reset();
    device = nullptr;

    // The PC side: both partitions where sfdisk put them, the FAT file byte for byte.
    out.clear();
    ASSERT_EQ(QVTestRunCommand("/usr/sbin/sfdisk --dump " + disk + " 2>&1", &out), 0) << out;
    // sfdisk pads its columns with blanks; without them the searches do not depend on the widths.
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    EXPECT_NE(out.find("hd.img1:start=2048,size=4096,type=7f"), std::string::npos) << out;
    EXPECT_NE(out.find("hd.img2:start=8192,size=24576,type=e"), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(QVTestRunCommand("MTOOLS_SKIP_CHECK=1 mdir -b -i " + fat + " :: 2>&1", &out), 0) << out;
    // Compared in full, so an extra or a lost file on the FAT side fails as well as a renamed one.
    EXPECT_EQ(out, "::/NOTE.BIN\n");
    ASSERT_EQ(QVTestRunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + fat + " ::NOTE.BIN " + mDir / "back.bin"), 0);
    // The bytes written before the imports must come back. The original has 3,000 of them, so a
    // missing copy, which reads as empty, cannot match.
    EXPECT_EQ(ReadHost(mDir / "back.bin"), ReadHost(mDir / "note.bin"));
}

}  // namespace
