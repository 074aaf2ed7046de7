// Gaming Mode's file browser in headless frames over temporary folders and zip archives made by
// python's zipfile: listing rules and order, archive folders, navigation and the saved folder,
// the location line, the Downloads/Home/"/" selection, and what taps and Back do in each mode
// against the recording machine.
#include "gamingtestsupport.h"

#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uirecord.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <machine/options.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace filebrowser_test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using gamingtest::g_items;

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }
KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), -1); }

// Tests draw headless frames and act on what was drawn: Show opens a folder, g_items gives each
// label's rectangle, Click taps it, and TakeMachine returns what the recording machine was asked
// to do. A label can be tapped only after a frame has drawn it.
class FileBrowserTest : public gamingtest::GamingTest {
protected:
    FileBrowserTest() : GamingTest(2000, "qvfilebrowser", "config") {}
    // Empty when HOME was not set, so that TearDown removes the variable again and does not leave
    // an empty one.
    std::optional<std::string> mOldHome;

    // HOME at a folder of the test's own too.
    void SetUp() override {
        if (const char* old = getenv("HOME"))
            mOldHome = old;
        // These two folders lie directly in the test's folder, so a listing of Root() contains
        // "config" and "home" besides what the test makes. Expected lists further down include
        // them.
        fs::create_directories(mDir / "home");
        fs::create_directories(mDir / "config");
        // HOME points at the test's folder before the base set-up and QVMobileUI_Init run, so
        // nothing started there can pick up the real home folder.
        setenv("HOME", (mDir / "home").c_str(), 1);
        GamingTest::SetUp();
        // The browser's state is not part of the fixture and outlives a test, so it is reset here
        // and again in TearDown.
        QVFileBrowser_ResetForTests();
        QVTouchResetKitState();
        gamingtest::MarkFirstRunDone();
        QVMobileUI_Init();
        gamingtest::RecordItems();
    }
    void TearDown() override {
        QVTouchSetInfoModalPresenter(nullptr);
        QVTouchClearToasts();
        QVFileBrowser_ResetForTests();
        if (mOldHome)
            setenv("HOME", mOldHome->c_str(), 1);
        else
            unsetenv("HOME");
        GamingTest::TearDown();
    }

    std::string Path(const std::string& rel) const { return mDir / rel; }
    std::string Root() const {
        // Joining with "" leaves a separator at the end, which is taken off because the browser's
        // own folder strings are compared without one.
        std::string root = mDir / "";
        root.pop_back();
        return root;
    }
    void Touch(const std::string& rel) {
        // Makes the parents too, so a test can name a file such as "t/Sub/inner.atr" without
        // creating its folders. The content is a single letter: the listing goes by name, and the
        // recording machine takes paths.
        fs::create_directories(fs::path(Path(rel)).parent_path());
        std::ofstream(Path(rel)) << "x";
    }
    // A zip archive of the listed members (names ending in "/" are folder entries) by python.
    void MakeZip(const std::string& rel, const Strings& members) {
        // Member names travel as hex digits, for example "A/" as 412f, so backslashes, control
        // bytes and UTF-8 reach python without the shell changing them.
        std::string args;
        for (const std::string& m : members) {
            args += ' ';
            // The byte must be unsigned: where char is signed, 0xc3 would be widened to ffffffc3,
            // and the three-byte buffer would keep "ff".
            for (unsigned char ch : m) {
                char hex[3];
                snprintf(hex, sizeof hex, "%02x", ch);
                args += hex;
            }
        }
        const std::string script = "import zipfile,sys\n"
                                   "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                   "    for h in sys.argv[2:]:\n"
                                   "        n = bytes.fromhex(h).decode('utf-8')\n"
                                   "        z.writestr(n, b'' if n.endswith('/') else b'data')\n";
        std::ofstream(Path("mkzip.py")) << script;
        // A failed ASSERT leaves this helper but not the test, which then goes on without the
        // archive and fails again where it looks for it.
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + Path("mkzip.py") + "' '" + Path(rel) + "'" + args), 0);
        // The script was written into the very folder that many tests list, so it is removed
        // before a listing can show it.
        fs::remove(Path("mkzip.py"));
    }

    void Frame(float padCancel = 0) {
        // A value of 1.0 is the pad's cancel button pressed for this frame, which the tests use as
        // Back; the default 0 leaves it released.
        gamingtest::FrameWithPadCancel(mUI, mState, padCancel);
    }
    void Click(const std::string& label) {
        // Checked before the lookup because operator[] would add a zero rectangle for an unknown
        // label, and the tap would land in the corner. The label has to match exactly, with its
        // "[DIR] " or six spaces in front.
        ASSERT_TRUE(g_items.count(label)) << label;
        ClickInRect(g_items[label], [this] { Frame(); });
        // One more frame after the tap, so that the page reached by it is drawn and its labels are
        // recorded when Click returns.
        Frame();
    }
    // Opens the browser on a folder and draws it.
    void Show(const std::string& dir) {
        JumpToDirectory(dir.c_str());
        mMobile.screen = kQVMobileScreen_FileBrowser;
        // Old labels stay in g_items until cleared. Without this, a check that a row is present
        // could be satisfied by a row of the page drawn before.
        g_items.clear();
        Frame();
        Frame();
    }
    static Strings Names() {
        Strings out;
        // Folders get the prefix "D " so that one list of strings checks the order and the kind of
        // each entry together.
        for (const FileBrowserEntry& e : QVFileBrowser_GetEntries())
            out.push_back((e.isDirectory ? "D " : "") + U8(e.name));
        return out;
    }
    static std::string StoredDir() {
        KQStringW dir;
        // Reads the registry and not the browser's current folder. With no value stored the string
        // stays empty, which the tests use to see that nothing was written.
        KQRegistryAppKey("Mobile", false, false).getString("FileBrowserDir", dir);
        return U8(dir);
    }
    Strings TakeMachine() {
        Strings c;
        // The swap empties the log, so each call returns what the machine was asked since the
        // previous one.
        c.swap(mMachine->mLog);
        return c;
    }
};

TEST(FileBrowserExtensions, SixteenThreeLetterExtensionsAndGz) {
    // The part after the last dot decides, in either case of ASCII letters: "x.tar.gz" counts as
    // gz, and ".atr" is accepted with nothing before the dot.
    for (const wchar_t* yes : {L"a.xex", L"a.ATR", L"a.car", L"a.bin", L"a.rom", L"a.cas", L"a.dcm", L"a.atz",
                               L"a.Zip", L"a.xfd", L"a.atx", L"a.obx", L"a.com", L"a.exe", L"a.pro", L"a.wav",
                               L"a.GZ", L"x.tar.gz", L".atr"})
        EXPECT_TRUE(IsSupportedExtension(yes)) << KQTextWToU8(yes, -1).c_str();
    // The extension must match whole, so "xexx" and "zip2" are refused. "a.atr." has nothing after
    // its last dot, "atr" has no dot, and an accented capital A is not folded to a.
    for (const wchar_t* no : {L"atr", L"a.zip2", L"a.g", L"a.txt", L"a.atr.", L"a.tgz", L"a.xexx", L"a.\u00c1tr", L""})
        EXPECT_FALSE(IsSupportedExtension(no)) << KQTextWToU8(no, -1).c_str();
}

TEST_F(FileBrowserTest, HostListingSkipsHiddenSortsAndFiltersByMode) {
    // Game.ATR and game.atr are two files here, so the test needs a file system that tells upper
    // and lower case apart.
    for (const char* f : {"t/.hidden", "t/.hidden.atr", "t/Game.ATR", "t/game.atr", "t/readme.txt", "t/Zork.xex",
                          "t/adventure.xex", "t/Disk.ZIP", "t/Disk.zip2", "t/x.gz", "t/Sub/inner.atr", "t/.git/a.atr"})
        Touch(f);
    fs::create_directories(Path("t/Empty"));
    fs::create_directory_symlink(Path("t/Sub"), Path("t/Link"));
    Show(Path("t"));
    // Folders come first, then files by character code: capitals sort before small letters, which
    // puts Zork.xex ahead of adventure.xex. The link to a folder is listed as a folder.
    EXPECT_EQ(Names(), (Strings{"D Empty", "D Link", "D Sub", "Disk.ZIP", "Game.ATR", "Zork.xex", "adventure.xex",
                                "game.atr", "x.gz"}));
    // A reference to the browser's own list, not a copy. It is used at once, because its contents
    // may change with the next listing.
    const std::vector<FileBrowserEntry>& e = QVFileBrowser_GetEntries();
    EXPECT_EQ(U8(e[2].fullPath), Path("t/Sub"));
    // Rows: folders and zip archives with their marks; the archive's subtitle.
    EXPECT_TRUE(g_items.count("[DIR] Sub"));
    EXPECT_TRUE(g_items.count("[ZIP] Disk.ZIP"));
    // A row without a mark has six spaces in its place, as wide as "[DIR] ". Taps on plain files
    // below have to include them.
    EXPECT_TRUE(g_items.count("      Game.ATR"));
    EXPECT_TRUE(g_items.count("Load Game"));

    Click("All (*)");
    EXPECT_TRUE(QVFileBrowser_IsShowingAllFiles());
    // Showing all files lifts the extension filter but not the rule for hidden names: .hidden,
    // .hidden.atr and .git are still left out. Disk.ZIP precedes Disk.zip2 because capital Z sorts
    // before small z.
    EXPECT_EQ(Names(), (Strings{"D Empty", "D Link", "D Sub", "Disk.ZIP", "Disk.zip2", "Game.ATR", "Zork.xex",
                                "adventure.xex", "game.atr", "readme.txt", "x.gz"}));
    EXPECT_TRUE(g_items.count("      Disk.zip2"));
    Click("All (*)");
    EXPECT_FALSE(QVFileBrowser_IsShowingAllFiles());

    // ROM folder mode: folders only, no "All (*)", a "Use This Folder" button.
    QVFileBrowser_OpenROMFolder(mMobile);
    // The labels of the previous mode are dropped, otherwise the check that "All (*)" is missing
    // would find the one drawn before.
    g_items.clear();
    Frame();
    EXPECT_EQ(Names(), (Strings{"D Empty", "D Link", "D Sub"}));
    EXPECT_FALSE(g_items.count("All (*)"));
    EXPECT_TRUE(g_items.count("Use This Folder"));
    EXPECT_TRUE(g_items.count("Select Firmware Folder"));
    Frame(1.0f);  // back
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);

    // Archive picker: folders and archives; a zip is an ordinary row there.
    QVFileBrowser_OpenArchivePicker(mMobile, nullptr, kQVMobileScreen_Settings);
    g_items.clear();
    Frame();
    EXPECT_EQ(Names(), (Strings{"D Empty", "D Link", "D Sub", "Disk.ZIP", "x.gz"}));
    // The row lacks the "[ZIP]" mark because a tap here hands the archive over and does not open
    // it, as the picker test below shows.
    EXPECT_TRUE(g_items.count("      Disk.ZIP"));
    EXPECT_TRUE(g_items.count("Select ZIP Archive"));

    // A folder that cannot be read lists empty.
    QVFileBrowser_ResetForTests();
    Show(Path("missing"));
    EXPECT_TRUE(QVFileBrowser_GetEntries().empty());
}

TEST_F(FileBrowserTest, ArchiveFoldersFromMemberNames) {
    // The names cover the listing's rules: A has an entry of its own, while B exists merely as
    // part of "A/B/y.xex". "../up.atr" must not appear anywhere, and notes.txt falls to the
    // extension filter.
    MakeZip("g.zip", {"A/", "A/x.atr", "A/B/y.xex", "z.xex", ".hidden.atr", "notes.txt", "../up.atr",
                      "back\\slash.atr", "ctl\x01.atr", "caf\xc3\xa9.atr"});
    Show(Root());
    ASSERT_TRUE(g_items.count("[ZIP] g.zip"));
    Click("[ZIP] g.zip");
    EXPECT_EQ(U8(QVFileBrowser_GetArchivePath()), Path("g.zip"));
    Frame();
    // A hidden name is listed inside an archive, unlike in a host folder. The ".." row stands at
    // the archive's top; the lists for A and A/B below have none.
    EXPECT_EQ(Names(), (Strings{"D ..", "D A", ".hidden.atr", "back\\slash.atr", "caf\xc3\xa9.atr", "ctl\x01.atr",
                                "z.xex"}));
    const std::vector<FileBrowserEntry>& e = QVFileBrowser_GetEntries();
    // The index follows from the list above: two folders, then .hidden, back, caf and ctl put
    // z.xex at 6. A file carries a full virtual path that can be booted or mounted, whereas a
    // folder carries just its path within the archive.
    EXPECT_EQ(e[6].fullPath, QVMakeVFSPathForZipFile(W(Path("g.zip")).c_str(), L"z.xex"));
    EXPECT_EQ(U8(e[1].fullPath), "A");
    EXPECT_TRUE(g_items.count("ZipBanner"));
    EXPECT_EQ(QVFileBrowser_GetLocationText(true), "g.zip/");
    // No "[ZIP]" marks inside an archive.
    EXPECT_TRUE(g_items.count("[DIR] A"));

    Click("[DIR] A");
    Frame();
    EXPECT_EQ(Names(), (Strings{"D B", "x.atr"}));
    EXPECT_EQ(QVFileBrowser_GetEntries()[1].fullPath, QVMakeVFSPathForZipFile(W(Path("g.zip")).c_str(), L"A/x.atr"));
    Click("[DIR] B");
    Frame();
    EXPECT_EQ(Names(), (Strings{"y.xex"}));
    // True asks for the shortened line, which keeps the last folder, and false for the whole one:
    // in A/B these are ".../B/" and "g.zip/A/B/".
    EXPECT_EQ(QVFileBrowser_GetLocationText(true), ".../B/");
    EXPECT_EQ(QVFileBrowser_GetLocationText(false), "g.zip/A/B/");
    // Archive positions are not saved; the holding folder is.
    EXPECT_EQ(StoredDir(), Root());

    // ".." climbs inside the archive, then leaves it.
    NavigateUp();
    Frame();
    // The first step went from A/B to A. Of the two that follow, one reaches the archive's top and
    // the other leaves it for the host folder that holds it.
    EXPECT_EQ(U8(QVFileBrowser_GetArchiveFolder()), "A");
    NavigateUp();
    NavigateUp();
    Frame();
    EXPECT_TRUE(QVFileBrowser_GetArchivePath().empty());
    EXPECT_TRUE(g_items.count("[ZIP] g.zip"));

    // ROM folder mode lists no archive row and so enters none.
    QVFileBrowser_OpenROMFolder(mMobile);
    g_items.clear();
    Frame();
    // g.zip lies in this folder too but is not listed, since the mode shows folders alone. The two
    // names are those made by SetUp.
    EXPECT_EQ(Names(), (Strings{"D config", "D home"}));
}

TEST_F(FileBrowserTest, DamagedArchiveIsLeftSilently) {
    MakeZip("good.zip", {"a.atr", "b.atr"});
    {
        // The central directory cut off.
        std::ifstream in(Path("good.zip"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Python writes no archive comment here, so the zip end record is the last 22 bytes.
        // Cutting 30 removes it and 8 bytes of the central directory before it, while the members'
        // data stays.
        std::ofstream(Path("cut.zip"), std::ios::binary) << bytes.substr(0, bytes.size() - 30);
    }
    std::ofstream(Path("junk.zip")) << "not an archive at all";
    for (const char* name : {"[ZIP] cut.zip", "[ZIP] junk.zip"}) {
        // Each round starts from the host folder again, so the second archive's result does not
        // depend on how the first was left.
        Show(Root());
        Click(name);
        Frame();
        EXPECT_TRUE(QVFileBrowser_GetArchivePath().empty()) << name;
        EXPECT_FALSE(QVMobileUI_IsInfoModalOpen()) << name;
        // Both damaged files stay listed, because rows are chosen by extension and the contents
        // are not read until a tap.
        EXPECT_EQ(Names(), (Strings{"D config", "D home", "cut.zip", "good.zip", "junk.zip"})) << name;
    }
}

TEST_F(FileBrowserTest, NavigateUpAndTheSavedFolder) {
    struct Case {
        const char* from;
        const char* to;
    };
    // Trailing slashes are dropped before the last part is removed: "/Users/me//" gives "/Users".
    // A name without any slash goes to "/", and "/" stays where it is.
    for (const Case& c : {Case{"/", "/"}, {"/Users", "/"}, {"/Users/me/", "/Users"}, {"/Users/me//", "/Users"},
                          {"Users", "/"}, {"/a/b/c", "/a/b"}}) {
        QVMobileUI_SetFileBrowserDir(W(c.from));
        // The value is removed after the folder is set, so that whatever StoredDir returns below
        // was written by NavigateUp itself.
        KQRegistryAppKey("Mobile", true, false).removeValue("FileBrowserDir");
        NavigateUp();
        EXPECT_EQ(U8(QVMobileUI_GetFileBrowserDir()), c.to) << c.from;
        // From "/" there is nowhere to go, and nothing is saved: the value stays missing and reads
        // as empty.
        EXPECT_EQ(StoredDir(), std::string(c.from) == "/" ? "" : c.to) << c.from;
    }
    // The location line.
    for (const Case& c : {Case{"/Users/me/Games", ".../me/Games"}, {"/Users", "/Users"}, {"/", "/"},
                          {"/Users/me", "/Users/me"}}) {
        QVMobileUI_SetFileBrowserDir(W(c.from));
        // Up to two parts are shown whole, as in "/Users/me". With three, the first is replaced:
        // "/Users/me/Games" becomes ".../me/Games".
        EXPECT_EQ(QVFileBrowser_GetLocationText(true), c.to) << c.from;
    }
}

TEST_F(FileBrowserTest, DownloadsHomeAndRootSelection) {
    // The user-dirs file names Downloads with $HOME.
    const std::string home = Path("home");
    fs::create_directories(home + "/Dl/Games");
    // A comment line and another folder's entry come before the one for Downloads, so the reader
    // has to skip them, and $HOME in the value has to be replaced by the variable.
    std::ofstream(Path("config/user-dirs.dirs")) << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n";
    EXPECT_EQ(QVFileBrowser_GetDownloadsFolder(), home + "/Dl");
    // Without it ~/Downloads when it exists, else nothing.
    fs::remove(Path("config/user-dirs.dirs"));
    // Neither the user-dirs file nor ~/Downloads exists yet, and the folder Dl made above is not
    // guessed at, so the answer is empty.
    EXPECT_EQ(QVFileBrowser_GetDownloadsFolder(), "");
    fs::create_directories(home + "/Downloads");
    EXPECT_EQ(QVFileBrowser_GetDownloadsFolder(), home + "/Downloads");

    // The comparison goes by whole folder names: "/a/b" holds "/a/b/c" but not "/a/bc", with or
    // without a slash at the end. "/" does not hold "/x", otherwise its button would look selected
    // in each folder below it.
    for (auto [folder, shown, want] : {std::tuple{"/a/b", "/a/b", true}, {"/a/b/", "/a/b/c", true},
                                       {"/a/b", "/a/bc", false}, {"/", "/", true}, {"/", "/x", false},
                                       {"/", "//x", true}, {"", "/", false}, {"/a/b", "/a", false}})
        EXPECT_EQ(QVFileBrowser_FolderContains(folder, shown), want) << folder << " " << shown;

    // Drawn selection: the Downloads folder below Home is Downloads; Home elsewhere below it.
    std::ofstream(Path("config/user-dirs.dirs")) << "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n";
    const ImU32 accent = QVMobileColorU32(QVMobileGetPalette().accent);
    // The selection is read from the drawing: a button counts as selected when a vertex in the
    // accent colour lies inside its rectangle. It looks at the last frame drawn, so Show has to
    // run first.
    auto selected = [&](const char* label) {
        // The accent fill of a button's rectangle on the page's draw list.
        const ImVec4 r = g_items[label];
        ImGuiWindow* w = ImGui::FindWindowByName("##FileBrowser");
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == accent && v.pos.x >= r.x && v.pos.x <= r.z && v.pos.y >= r.y && v.pos.y <= r.w)
                return true;
        return false;
    };
    struct Case {
        std::string dir;
        bool downloads, homeSel, root;
    };
    // Dl/Games lies below both Downloads and Home, and the more exact of the two wins. "/usr" lies
    // below neither, so no button is selected.
    for (const Case& c : {Case{home + "/Dl/Games", true, false, false}, {home + "/Other", false, true, false},
                          {"/", false, false, true}, {"/usr", false, false, false}}) {
        Show(c.dir);
        EXPECT_EQ(selected("Downloads"), c.downloads) << c.dir;
        EXPECT_EQ(selected("Home"), c.homeSel) << c.dir;
        EXPECT_EQ(selected("/"), c.root) << c.dir;
    }
    Click("Downloads");
    EXPECT_EQ(U8(QVMobileUI_GetFileBrowserDir()), home + "/Dl");
    EXPECT_EQ(StoredDir(), home + "/Dl");
    Click("/");
    EXPECT_EQ(U8(QVMobileUI_GetFileBrowserDir()), "/");
    Click("Home");
    EXPECT_EQ(U8(QVMobileUI_GetFileBrowserDir()), home);
    // With HOME missing the Home button falls back to "/". TearDown sets the variable again from
    // mOldHome.
    unsetenv("HOME");
    Click("Home");
    EXPECT_EQ(U8(QVMobileUI_GetFileBrowserDir()), "/");
}

TEST_F(FileBrowserTest, MountTapsUseTheSlotsModeAndReturnToTheDiskManager) {
    MakeZip("set.zip", {"d1.atr"});
    Touch("disk.atr");
    // A clock that stands still keeps the toasts from running out between frames, so they can be
    // counted through the whole test: one after the first mount, two at the end.
    QVTouchSetToastClock([]() -> uint64 { return 1000; });
    // The options are global, so the value is put back at the end for the tests that follow.
    const uint8 oldDefault = g_QVOptions.mDefaultWriteMode;
    g_QVOptions.mDefaultWriteMode = 2;

    // Drive 2 not in use: the default write mode; the toast and the recent list.
    JumpToDirectory(Root().c_str());
    // Slots count from 0 while the page counts from 1: target 1 is shown as D2:, and the machine's
    // log has mount(1,...).
    QVFileBrowser_OpenForMount(mMobile, 1);
    g_items.clear();
    Frame();
    Frame();
    EXPECT_TRUE(g_items.count("Mount into D2:"));
    ASSERT_TRUE(g_items.count("[ZIP] set.zip"));
    EXPECT_TRUE(g_items.count("All (*)"));
    Click("      disk.atr");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    // The target is cleared once the mount is done, and -1 stands for none. A target left behind
    // would turn the next tap on a file into a mount.
    EXPECT_EQ(QVFileBrowser_GetMountTarget(), -1);
    // The third value is the write mode, here the default 2 set above. The recent list is updated
    // after the mount and with the same path.
    EXPECT_EQ(TakeMachine(), (Strings{"mount(1," + Path("disk.atr") + ",2)", "mru(" + Path("disk.atr") + ")"}));
    ASSERT_EQ(QVTouchGetToasts().size(), 1u);
    EXPECT_EQ(QVTouchGetToasts()[0].text, "Disk Mounted \xE2\x80\x94 Mounted into D2:\n\n" + Path("disk.atr"));
    EXPECT_EQ(QVTouchGetToasts()[0].severity, kQVTouchToastSeverity_Success);

    // A slot in use keeps its own mode; a member of an archive is mounted by its virtual path.
    mMachine->mbDiskInterfaceMode = true;
    QVFileBrowser_OpenForMount(mMobile, 0);
    Frame();
    Click("[ZIP] set.zip");
    // In mount mode a tap on an archive opens it and keeps the target, so the choice of a member
    // still mounts into slot 0.
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    Frame();
    Click("      d1.atr");
    const std::string member = U8(QVMakeVFSPathForZipFile(W(Path("set.zip")).c_str(), L"d1.atr"));
    // The mode is now read-only, although the default is still 2: for a slot in use the drive's
    // own mode is passed on.
    EXPECT_EQ(TakeMachine(), (Strings{"mount(0," + member + "," + std::to_string((int)kQVMediaWriteMode_ReadOnly) + ")",
                                      "mru(" + member + ")"}));

    // A failing load: "Mount Failed" with its text, still back to the disk manager.
    mMachine->mMountError = "Unsupported disk format.";
    QVFileBrowser_OpenForMount(mMobile, 3);
    // The browser was left inside set.zip by the step before. Going to the folder brings it back
    // to the host listing, where disk.atr has a row.
    JumpToDirectory(Root().c_str());
    Frame();
    Click("      disk.atr");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Mount Failed");
    EXPECT_EQ(QVMobileUI_GetInfoModalText(), "Unsupported disk format.");
    // Still the two toasts of the successful mounts: a failure is shown in the modal and adds
    // none.
    EXPECT_EQ(QVTouchGetToasts().size(), 2u);

    g_QVOptions.mDefaultWriteMode = oldDefault;
    QVTouchSetToastClock(nullptr);
}

TEST_F(FileBrowserTest, BootQueuesTheImageAndResumes) {
    Touch("games/b.xex");
    Touch("games/a.xex");
    // Queues one successful answer for the load that the machine will be asked for further down.
    mMachine->mLoads.push_back({true});
    Show(Path("games"));
    Click("      b.xex");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Game);
    EXPECT_TRUE(mMobile.gameLoaded);
    // The selection is the index in the sorted list: a.xex is 0 and b.xex is 1, although b.xex was
    // created first.
    EXPECT_EQ(mMobile.fileBrowserSelection, 1);
    // The tap itself only resumes the machine. The load waits in the deferred queue until the poll
    // below runs it, which is why the log is taken twice.
    EXPECT_EQ(TakeMachine(), (Strings{"resume"}));
    QVUIPollDeferredActions();
    const Strings log = TakeMachine();
    const std::string want = "load(" + Path("games/b.xex") + " ";
    // Looks for an entry that starts with the load of this path. The rest of the entry, and other
    // calls logged during the load, are not this test's concern.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(want, 0) == 0; }))
        << ::testing::PrintToString(log);
}

TEST_F(FileBrowserTest, OnlineSessionRefusesBootsAndMounts) {
    Touch("games/a.xex");
    mMachine->mbNetplay = true;
    Show(Path("games"));
    Click("      a.xex");
    // A refused boot leaves the browser open for another choice, while a refused mount, further
    // down, goes back to the disk manager as a successful one does.
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_FALSE(mMobile.gameLoaded);
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), "Online Session");
    // The modal takes the input while it is open, so it has to be closed before a row can be
    // tapped again.
    Frame(1.0f);  // closes the modal
    QVFileBrowser_OpenForMount(mMobile, 0);
    Frame();
    Click("      a.xex");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager);
    EXPECT_TRUE(QVMobileUI_IsInfoModalOpen());
    EXPECT_TRUE(TakeMachine().empty());
    // The log was empty before, but a boot is queued and not run at once. Polling shows that the
    // refused one was not left in the queue.
    QVUIPollDeferredActions();
    EXPECT_TRUE(TakeMachine().empty());
}

TEST_F(FileBrowserTest, BackCascadeAndPickers) {
    MakeZip("pack.zip", {"A/x.atr"});
    Touch("game.atr");
    Touch("Sub/y.atr");
    int calls = 0;
    std::string got;
    // Checks the modes from inside the call, since by the time the tap returns they would be over
    // in either order. A callback that opens another picker can rely on this.
    auto callback = [&](const KQStringW& path) {
        ++calls;
        got = U8(path);
        // Taken out before it is called: the modes are over.
        EXPECT_FALSE(QVFileBrowser_IsFolderPickerMode());
        EXPECT_FALSE(QVFileBrowser_IsArchivePickerMode());
    };

    // Each mode's back action, by "<", Escape and the pad's cancel button.
    struct Case {
        const char* how;
        uint32 want;
    };
    // Three inputs for the same step, so each mode below is tried with all of them. The "<" button
    // needs a frame drawn beforehand, which is why Frame comes before each use.
    const auto back = [&](const char* how) {
        if (std::string(how) == "<")
            Click("<");
        else if (std::string(how) == "esc")
            mUI.Press(mState, ImGuiKey_Escape);
        else
            Frame(1.0f);
    };
    for (const char* how : {"<", "esc", "pad"}) {
        // Sets the folder anew in each round, so that pack.zip is in the listing for the last step
        // whatever the round before left behind.
        JumpToDirectory(Root().c_str());
        QVFileBrowser_OpenForMount(mMobile, 2);
        Frame();
        back(how);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_DiskManager) << how;
        EXPECT_EQ(QVFileBrowser_GetMountTarget(), -1);

        // The last argument is the screen to return to, for Back as well as for a choice. The
        // folder and archive pickers are given different ones, so a mix-up would show.
        QVFileBrowser_OpenFolderPicker(mMobile, callback, kQVMobileScreen_SetupWizard);
        Frame();
        back(how);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_SetupWizard) << how;
        EXPECT_FALSE(QVFileBrowser_IsFolderPickerMode());

        QVFileBrowser_OpenArchivePicker(mMobile, callback, kQVMobileScreen_Settings);
        Frame();
        back(how);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings) << how;

        QVFileBrowser_OpenROMFolder(mMobile);
        Frame();
        back(how);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings) << how;

        // Load-a-game inside an archive: out of the archive and to the game browser.
        QVMobileUI_OpenFileBrowser(mMobile);
        Frame();
        Click("[ZIP] pack.zip");
        Frame();
        ASSERT_FALSE(QVFileBrowser_GetArchivePath().empty());
        // One Back leaves the archive and the browser together, unlike NavigateUp, which climbs a
        // folder at a time.
        back(how);
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_GameBrowser) << how;
        EXPECT_TRUE(QVFileBrowser_GetArchivePath().empty());
    }
    // Going back out of a picker gives up the choice, so after three rounds through both pickers
    // the callback has not run.
    EXPECT_EQ(calls, 0);
    // A modal open: the keys are its.
    QVMobileUI_OpenFileBrowser(mMobile);
    ShowInfoModal("t", "b");
    Frame();
    // This cancel is used up by the modal: it closes, and the browser beneath stays on the screen.
    // Without the modal the same press would have left for the game browser.
    Frame(1.0f);
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_FALSE(QVMobileUI_IsInfoModalOpen());

    // Folder picker: files listed but inert; the button hands over the folder.
    QVFileBrowser_OpenFolderPicker(mMobile, callback, kQVMobileScreen_SetupWizard);
    JumpToDirectory(Root().c_str());
    g_items.clear();
    Frame();
    EXPECT_TRUE(g_items.count("Select Folder"));
    Click("      game.atr");
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_FileBrowser);
    EXPECT_EQ(calls, 0);
    // Folders can still be entered in the picker, and the button hands over the folder shown at
    // that moment, here Sub, without a slash at the end.
    Click("[DIR] Sub");
    Click("Select This Folder");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, Path("Sub"));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_SetupWizard);

    // Archive picker: an archive goes to the callback; the folder picker's mode ended.
    QVFileBrowser_OpenFolderPicker(mMobile, callback, kQVMobileScreen_SetupWizard);
    // Opened while the folder picker is still active. The newer picker replaces the older, whose
    // callback is dropped without being called: the count goes from 1 to 2 at the choice below.
    QVFileBrowser_OpenArchivePicker(mMobile, callback, kQVMobileScreen_Settings);
    EXPECT_FALSE(QVFileBrowser_IsFolderPickerMode());
    JumpToDirectory(Root().c_str());
    g_items.clear();
    Frame();
    Click("      pack.zip");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(got, Path("pack.zip"));
    EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
    // Choosing an archive in the picker does not leave a selected row behind, unlike a boot, which
    // keeps the row's index.
    EXPECT_EQ(mMobile.fileBrowserSelection, -1);
}

TEST_F(FileBrowserTest, ROMImportMessages) {
    fs::create_directories(Path("roms"));
    struct Case {
        int found;
        const char* title;
        std::string text;
    };
    const std::string folder = Path("roms");
    // The three counts select the text: 2 gives "files", 1 gives "file", and 0 gives a title and
    // an explanation of its own. The folder is part of each text.
    for (const Case& c :
         {Case{2, "ROMs Imported", "Found 2 ROM files in:\n\n" + folder + "\n\nThese firmware images are now available."},
          {1, "ROMs Imported", "Found 1 ROM file in:\n\n" + folder + "\n\nThese firmware images are now available."},
          {0, "No ROMs Found",
           "No recognized Atari ROM files were found in:\n\n" + folder +
               "\n\nQuelvan identifies firmware by content hash, so\nunmodified ROMs are detected automatically.\n"
               "The built-in replacement kernel is still available."}}) {
        mMachine->mFirmwareFound = c.found;
        QVFileBrowser_OpenROMFolder(mMobile);
        JumpToDirectory(folder.c_str());
        Frame();
        Click("Use This Folder");
        // The folder is scanned first and the ROMs are loaded after it, so that newly found images
        // can be used. Both calls are made with 0 found as well.
        EXPECT_EQ(TakeMachine(), (Strings{"fwscan(" + folder + ")", "loadroms"}));
        EXPECT_EQ(QVFileBrowser_GetROMScanResult(), c.found);
        EXPECT_EQ(U8(QVFileBrowser_GetROMDir()), folder);
        EXPECT_FALSE(QVFileBrowser_IsROMFolderMode());
        EXPECT_EQ(mMobile.screen, (uint32)kQVMobileScreen_Settings);
        EXPECT_EQ(QVMobileUI_GetInfoModalTitle(), c.title);
        EXPECT_EQ(QVMobileUI_GetInfoModalText(), c.text);
        // Closes this round's modal, so that the tap on "Use This Folder" in the next round
        // reaches the page.
        Frame(1.0f);  // closes the modal
    }
}

}  // namespace filebrowser_test
