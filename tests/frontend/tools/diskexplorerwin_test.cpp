// The Disk Explorer window over a MyDOS disk in D1: (files and a directory), driven through the
// widgets' recorded rectangles: the list, the viewer and its modes, clicks with Ctrl, double
// clicks into and out of a directory, the context menu's enabling rules, exports, deletes, the
// new-directory and rename popups, the Write checkbox, the settings and every way of closing;
// the partition list of a block device and the empty window.
#include "diskwindowtest.h"

#include "../../media/disk/partitiontesthelpers.h"

#include <base/registry.h>
#include <core/deviceuiservices.h>
#include <frontend/app/appservices.h>
#include <frontend/tools/diskexplorer.h>
#include <frontend/tools/diskexplorerwin.h>
#include <frontend/tools/fileviewformat.h>
#include <frontend/ui/uiexit.h>
#include <media/disk/diskfs.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace diskexplorerwin_test {

using diskwindowtest::DiskManagerTest;
using diskwindowtest::Items;

const std::vector<uint8> kReadme = {'H', 'E', 'L', 'L', 'O', 0x9B, 'W', 'O', 'R', 'L', 'D', 0x9B};

class DiskExplorerWindowTest : public DiskManagerTest {
protected:
    void SetUp() override {
        mpPrevious = KQGetRegistryProvider();
        KQSetRegistryProvider(&mStore);
        g_diskExplorerSettingsLoaded = false;
        DiskManagerTest::SetUp();
        mState.showDiskManager = false;
        Settle();
    }
    void TearDown() override {
        DiskManagerTest::TearDown();
        KQSetRegistryProvider(mpPrevious);
        g_diskExplorerSettingsLoaded = false;
        g_diskExplorer.mbStrictFilenames = g_diskExplorer.mbAdjustFilenames = true;
        g_diskExplorer.mViewMode = 2;
    }

    // D1: holds a MyDOS disk with a directory and four files; the explorer shows it writable.
    void OpenDisk() {
        Disk(0).CreateDisk(720, 3, 128);
        {
            std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageMyDOS(Disk(0).GetDiskImage()));
            ASSERT_TRUE(fs);
            const QVDiskFSKey sub = fs->CreateDir(0, "SUB");
            fs->WriteFile(sub, "INNER.TXT", "in", 2);
            fs->WriteFile(0, "README.TXT", kReadme.data(), uint32(kReadme.size()));
            fs->WriteFile(0, "B.DAT", "bbbb", 4);
            fs->WriteFile(0, "C.DAT", "cccccc", 6);
            fs->WriteFile(0, "EMPTY.DAT", "", 0);
            fs->Flush();
        }
        Disk(0).SetWriteMode(kQVMediaWriteMode_AllowWrite);
        QVUIOpenDiskExplorerForDrive(0, true, false);
        ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
        mState.showDiskExplorer = true;
        Settle();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : g_diskExplorer.mEntries)
            names.push_back(e.mFileName.c_str());
        return names;
    }
    QVDiskFSKey Key(const char* name) {
        for (const auto& e : g_diskExplorer.mEntries)
            if (!strcmp(e.mFileName.c_str(), name))
                return e.mKey;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    std::vector<bool> Selection() { return g_diskExplorer.mSelection; }
    void CtrlClick(const char* label) {
        ImGui::GetIO().KeyCtrl = true;
        Click(label);
        ImGui::GetIO().KeyCtrl = false;
        Frame();
    }
    void DoubleClick(const char* label) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = Items()[label];
        ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
        // Past the double-click time of any click before.
        for (int i = 0; i < 24; ++i)
            Frame();
        Frame(true);
        Frame();
        Frame(true);
        Frame();
        Settle();
    }
    // Opens the context menu of a row.
    void RightClick(const char* label) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = Items()[label];
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
        Frame();
        io.MouseDown[1] = true;
        Frame();
        io.MouseDown[1] = false;
        Settle();
    }
    // A click on the window's title bar closes its open menus.
    void CloseMenus() {
        ImGuiWindow* window = Window();
        ASSERT_TRUE(window);
        ImGui::GetIO().MousePos = ImVec2(window->Pos.x + 200, window->Pos.y + 8);
        Frame();
        Frame(true);
        Frame();
        Frame();
        ASSERT_TRUE(GImGui->OpenPopupStack.empty());
    }
    ImGuiWindow* Window() { return ImGui::FindWindowByName("Disk Explorer"); }

    KQRegistryProviderMemory mStore;
    IKQRegistryProvider* mpPrevious = nullptr;
};

TEST_F(DiskExplorerWindowTest, ListsTheDirectoryAndShowsFilesInTheViewer) {
    OpenDisk();
    ImGuiWindow* window = Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Size.x, 850);
    EXPECT_EQ(window->Size.y, 620);
    // Centred in the 1600 x 1200 display; the drop rectangle is the window's.
    EXPECT_EQ(window->Pos.x, 375);
    EXPECT_EQ(window->Pos.y, 290);
    ImVec2 pos, size;
    ASSERT_TRUE(QVUIDiskExplorerGetDropRect(pos, size));
    EXPECT_EQ(pos.x, 375);
    EXPECT_EQ(size.y, 620);
    // The drag overlay labels a drag over the window, edges included, and only there.
    QVUISetDropRectProviders(QVUIDiskExplorerDropRectCorners, nullptr);
    QVUIDragState& drag = QVUIGetDragState();
    for (const auto& [x, y, label] : {std::tuple<float, float, const char*>{375, 290, "Import to disk image"},
                                      {1225, 910, "Import to disk image"},
                                      {374, 500, "Boot image"},
                                      {800, 911, "Boot image"}}) {
        drag.mX = x, drag.mY = y;
        EXPECT_STREQ(QVUIComputeDropTarget(0, 0, 1600, 1200, 10, 10).mpLabel, label) << x << "," << y;
    }
    QVUISetDropRectProviders(nullptr, nullptr);

    EXPECT_EQ(Names(), (std::vector<std::string>{"SUB", "B.DAT", "C.DAT", "EMPTY.DAT", "README.TXT"}));
    for (const char* label : {"[SUB]", "B.DAT", "README.TXT", "Import...", "Export...", "New Dir...", "Write", "Path"})
        EXPECT_TRUE(Has(label)) << label;
    EXPECT_EQ(g_diskExplorer.mStatus, "Mounted MyDOS file system. 695 blocks (86KB) free");

    // A file row shows the file in the viewer, in the stored mode (GR.0 by default).
    Click("README.TXT");
    EXPECT_TRUE(g_diskExplorer.mbViewValid);
    EXPECT_TRUE(Has("(12 bytes)"));
    KQStringA expected;
    QVFormatFileView(expected, kReadme.data(), kReadme.size(), kQVFileViewText38);
    EXPECT_EQ(g_diskExplorer.mViewText, expected.c_str());
    // Every View item reformats the same bytes.
    Choose({"View", "Hex dump"});
    EXPECT_EQ(g_diskExplorer.mViewMode, kQVFileViewHex);
    QVFormatFileView(expected, kReadme.data(), kReadme.size(), kQVFileViewHex);
    EXPECT_EQ(g_diskExplorer.mViewText, expected.c_str());
    EXPECT_TRUE(g_diskExplorer.mbViewValid);

    // An empty file leaves the viewer empty in every mode.
    Click("EMPTY.DAT");
    Choose({"View", "Text: wrap to window"});
    EXPECT_FALSE(g_diskExplorer.mbViewValid);
    EXPECT_FALSE(Has("(0 bytes)"));

    // A directory row only selects; Ctrl+click on a selected row deselects it.
    Click("[SUB]");
    EXPECT_FALSE(g_diskExplorer.mbViewValid);
    EXPECT_EQ(Selection(), (std::vector<bool>{true, false, false, false, false}));
    CtrlClick("B.DAT");
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true, false, false, false}));
    CtrlClick("[SUB]");
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(g_diskExplorer.mFocus, -1);

    // Shift+click selects the range from the last click, either way.
    Click("README.TXT");
    ImGui::GetIO().KeyShift = true;
    Click("B.DAT");
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true, true, true}));
    ImGui::GetIO().KeyShift = true;
    Click("[SUB]");
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true, false, false, false}));

    // A double click enters a directory; ".." leads back.
    DoubleClick("[SUB]");
    EXPECT_EQ(g_diskExplorer.mPath, "/SUB/");
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "INNER.TXT"}));
    EXPECT_TRUE(Has("[..]"));
    DoubleClick("[..]");
    EXPECT_EQ(g_diskExplorer.mPath, "/");
    EXPECT_EQ(Names().size(), 5u);
}

// A file's date shows as month/day/year hour:minute:second; a directory shows no figures.
TEST_F(DiskExplorerWindowTest, DatesOfASpartaDOSDisk) {
    Disk(0).CreateDisk(720, 3, 128);
    {
        std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageSDX2(Disk(0).GetDiskImage(), nullptr));
        ASSERT_TRUE(fs);
        const QVDiskFSKey key = fs->WriteFile(0, "DATED.TXT", "x", 1);
        KQExpandedDate date;
        date.mYear = 2049, date.mMonth = 12, date.mDay = 31, date.mHour = 23, date.mMinute = 59, date.mSecond = 58;
        fs->SetFileTimestamp(key, date);
        fs->Flush();
    }
    QVUIOpenDiskExplorerForDrive(0, false, false);
    ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
    mState.showDiskExplorer = true;
    Settle();
    EXPECT_TRUE(Has("DATED.TXT"));
    EXPECT_TRUE(Has("12/31/49 23:59:58"));
}

TEST_F(DiskExplorerWindowTest, ContextMenuRulesExportsAndDeletes) {
    OpenDisk();
    DoubleClick("[SUB]");
    // With ".." selected (alone, then with a file), Delete, Rename... and both exports do nothing.
    Click("[..]");
    for (const bool withFile : {false, true}) {
        if (withFile)
            CtrlClick("INNER.TXT");
        for (const char* item : {"Delete", "Rename...", "Export File...", "Export File as Text..."}) {
            SCOPED_TRACE(std::string(item) + (withFile ? " with a file" : ""));
            RightClick("[..]");
            ASSERT_TRUE(Has(item));
            Click(item);
            EXPECT_FALSE(Has("##rename"));
            EXPECT_TRUE(mRequests.empty());
            EXPECT_EQ(Names(), (std::vector<std::string>{"..", "INNER.TXT"}));
            CloseMenus();
        }
    }
    // ... while the tool row's Export... counts the other selected file.
    Click("Export...");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(g_diskExportInfo.mKey, Key("INNER.TXT"));
    mRequests.clear();
    DoubleClick("[..]");

    // The right-clicked file is the one exported, not the selected one.
    Click("B.DAT");
    RightClick("C.DAT");
    Click("Export File...");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_FALSE(mRequests[0].mbFolder);
    EXPECT_EQ(g_diskExportInfo.mKey, Key("C.DAT"));
    Answer(mDir / "c.out");
    Frame();
    {
        std::ifstream in(mDir / "c.out", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "cccccc");
    }

    // Two selected files go to a folder, as text when asked.
    CtrlClick("README.TXT");
    RightClick("B.DAT");
    Click("Export File as Text...");
    ASSERT_EQ(mRequests.size(), 2u);
    EXPECT_TRUE(mRequests[1].mbFolder);
    ASSERT_EQ(g_diskMultiExportEntries.size(), 2u);
    EXPECT_TRUE(g_diskMultiExportAsText);
    Answer(mDir / "");
    Frame();
    EXPECT_EQ(g_diskExplorer.mStatus, "Exported 2 file(s).");
    {
        std::ifstream in(mDir / "README.TXT", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "HELLO\r\nWORLD\r\n");
    }

    // Delete takes every selected row.
    CtrlClick("C.DAT");
    RightClick("C.DAT");
    Click("Delete");
    EXPECT_EQ(Names(), (std::vector<std::string>{"SUB", "EMPTY.DAT"}));
    EXPECT_FALSE(Has("B.DAT"));
}

TEST_F(DiskExplorerWindowTest, PopupsCreateRenameAndStayOpenOnFailure) {
    OpenDisk();
    Click("New Dir...");
    ASSERT_TRUE(Has("##dirname"));
    Type("##dirname", "bad name");
    Click("OK");
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Create dir failed: ", 0), 0u) << g_diskExplorer.mStatus;
    EXPECT_TRUE(Has("##dirname"));
    Type("##dirname", "NEWDIR");
    Press(ImGuiKey_Enter);
    Settle();
    EXPECT_FALSE(Has("##dirname"));
    EXPECT_TRUE(Has("[NEWDIR]"));

    // Rename starts from the row's name.
    Click("B.DAT");
    RightClick("B.DAT");
    Click("Rename...");
    ASSERT_TRUE(Has("##rename"));
    Type("##rename", "C.DAT");
    Press(ImGuiKey_Enter);
    Settle();
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Rename failed: ", 0), 0u) << g_diskExplorer.mStatus;
    EXPECT_TRUE(Has("##rename"));
    Type("##rename", "Z.DAT");
    Click("OK");
    EXPECT_FALSE(Has("##rename"));
    EXPECT_TRUE(Has("Z.DAT"));
    EXPECT_FALSE(Has("B.DAT"));

    // "New Folder..." of the context menu opens the same popup; Cancel empties it.
    RightClick("Z.DAT");
    Click("New Folder...");
    ASSERT_TRUE(Has("##dirname"));
    Type("##dirname", "X");
    Click("Cancel");
    EXPECT_FALSE(Has("##dirname"));
    EXPECT_FALSE(Has("[X]"));
}

TEST_F(DiskExplorerWindowTest, WriteCheckboxSettingsAndClosing) {
    {
        KQRegistryAppKey key("Settings", true, false);
        key.setInt("File Viewer: View mode", 4);
        key.setBool("Disk Explorer: Adjust filenames", false);
    }
    OpenDisk();
    // Read on the first frame the window drew.
    EXPECT_EQ(g_diskExplorer.mViewMode, 4);
    EXPECT_FALSE(g_diskExplorer.mbAdjustFilenames);

    // "Write" off: read-only, no imports, no drops.
    Click("Write");
    EXPECT_TRUE(g_diskExplorer.mbReadOnly);
    EXPECT_TRUE(g_diskExplorer.mpFS->IsReadOnly());
    Click("Import...");
    EXPECT_TRUE(mRequests.empty());
    ImVec2 pos, size;
    EXPECT_FALSE(QVUIDiskExplorerGetDropRect(pos, size));
    Click("Write");
    EXPECT_FALSE(g_diskExplorer.mbReadOnly);
    Click("Import...");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, (std::vector<std::string>{"All Files"}));

    Choose({"View", "MAC/65"});
    Choose({"Options", "Filename Checking", "Relaxed"});
    EXPECT_FALSE(g_diskExplorer.mbStrictFilenames);

    // Escape, the close box, File > Close and a flag cleared elsewhere each save and empty.
    struct Way {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"Escape", [&] { Press(ImGuiKey_Escape); }},
        {"File > Close", [&] { Choose({"File", "Close"}); }},
        {"flag", [&] { mState.showDiskExplorer = false; Frame(); }},
        {"close box of the collapsed window", [&] {
             ImGui::SetWindowCollapsed("Disk Explorer", true);
             Settle();
             const ImRect bar = Window()->TitleBarRect();
             ImGui::GetIO().MousePos = ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                                              (bar.Min.y + bar.Max.y) * 0.5f);
             Frame();
             Frame(true);
             Frame();
             Frame();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        OpenDisk();
        g_diskExplorer.mViewMode = 1;
        way.close();
        EXPECT_FALSE(mState.showDiskExplorer);
        EXPECT_FALSE(g_diskExplorer.mpFS);
        EXPECT_EQ(g_diskExplorerWinSize[0], 0);
        EXPECT_FALSE(QVUIDiskExplorerGetDropRect(pos, size));
        {
            KQRegistryAppKey key("Settings", false, false);
            EXPECT_EQ(key.getInt("File Viewer: View mode", -1), 1);
            EXPECT_FALSE(key.getBool("Disk Explorer: Strict filenames", true));
        }
        KQRegistryAppKey("Settings", true, false).setInt("File Viewer: View mode", 3);
    }
    // Read once per process: the stored 3 is not read back on reopening.
    OpenDisk();
    EXPECT_EQ(g_diskExplorer.mViewMode, 1);
}

TEST_F(DiskExplorerWindowTest, EmptyWindowMountedDrivesAndPartitions) {
    mState.showDiskExplorer = true;
    Settle();
    ASSERT_TRUE(Window());
    EXPECT_FALSE(Has("Status"));
    Choose({"File", "Open Mounted Drive"});
    EXPECT_FALSE(Has("D1:"));
    CloseMenus();

    // A failed open reports in the empty window.
    const std::string junk = mDir / "junk.bin";
    std::ofstream(junk) << "not a disk";
    g_diskExplorerPendingOpen = junk;
    Settle();
    EXPECT_FALSE(g_diskExplorer.mpFS);
    EXPECT_TRUE(Has("Status"));
    EXPECT_EQ(g_diskExplorer.mStatus.rfind("Failed to open: ", 0), 0u) << g_diskExplorer.mStatus;

    // A mounted drive opens read-only.
    Disk(2).CreateDisk(720, 3, 128);
    {
        std::unique_ptr<IQVDiskFS> fs(QVDiskFormatImageDOS2(Disk(2).GetDiskImage()));
        fs->WriteFile(0, "ONE.DAT", "1", 1);
        fs->Flush();
    }
    Frame();
    Choose({"File", "Open Mounted Drive", "D3:"});
    ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
    EXPECT_TRUE(g_diskExplorer.mbReadOnly);
    EXPECT_EQ(g_diskExplorer.mpDriveSlot, &Disk(2));
    EXPECT_TRUE(Has("ONE.DAT"));

    // A block device lists its partitions; a double click opens one, ".." at its root leads back.
    using namespace partitiontest;
    kqrefptr<MemoryBlockDevice> device(new MemoryBlockDevice(4000));
    {
        std::vector<uint8>& table = device->Sector(0);
        Header(table, 0, 0, 3, 0, 0, 0, 0);
        Entry(table, 1, 0x01, 100, 720, 1);
        Entry(table, 2, 0x01, 1000, 720, 2, true);
    }
    // The device tree's "Explore Disk" goes through the program's device services.
    QVUIDiskExplorerClose(mState);
    Settle();
    QVAppGetDeviceUIServices().ShowDiskExplorer(*device, L"Hard disk");
    // The program draws its shell with the global state.
    EXPECT_TRUE(g_QVUIState.showDiskExplorer);
    g_QVUIState.showDiskExplorer = false;
    mState.showDiskExplorer = true;
    Settle();
    EXPECT_EQ(g_diskExplorer.mpBlockDevice.get(), device.get());
    EXPECT_TRUE(Has("APT Partition (D1:)"));
    EXPECT_TRUE(Has("Status"));
    EXPECT_EQ(g_diskExplorer.mStatus, "Mounted block device.");
    // The first partition gets the D3: disk through the window's next frame.
    const std::string atr = mDir / "d3.atr";
    Disk(2).GetDiskImage()->Save(KQTextU8ToW(atr.c_str(), -1).c_str(), kQVDiskImageFormat_ATR);
    g_diskExplorerPartitionImportIdx = 0;
    g_diskExplorerPendingPartitionImport = atr;
    Frame();
    EXPECT_EQ(g_diskExplorer.mStatus, "Disk image imported to partition successfully.");
    EXPECT_TRUE(Has("APT Partition (D2:)"));
    // Import is off for the read-only partition.
    RightClick("APT Partition (D2:)");
    Click("Import Disk Image...");
    EXPECT_TRUE(mRequests.empty());
    RightClick("APT Partition (D1:)");
    Click("Export Disk Image...");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, (std::vector<std::string>{"Atari Disk Image", "All Files"}));
    EXPECT_EQ(g_diskExplorerPartitionExportIdx, 0);

    DoubleClick("APT Partition (D1:)");
    ASSERT_TRUE(g_diskExplorer.mpFS) << g_diskExplorer.mStatus;
    EXPECT_EQ(g_diskExplorer.mPath, "/APT Partition (D1:)/");
    EXPECT_TRUE(Has("ONE.DAT"));
    DoubleClick("[..]");
    EXPECT_FALSE(g_diskExplorer.mpFS);
    EXPECT_TRUE(Has("APT Partition (D1:)"));
}

}  // namespace diskexplorerwin_test
