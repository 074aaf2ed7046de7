/*
 * Checks the file dialog front end: the filters and start folder it hands to a backend, the
 * callback it makes with the result, and the path it remembers per key. Three kinds of backend
 * stand behind it in turn: one that records requests and lets the test complete them, one that
 * runs an external program on a worker thread, and one drawn with ImGui frame by frame. The
 * remembered paths live in a store shared by all tests, which can be saved to and loaded from the
 * registry. A result passes from the backend's completion into that store and to the caller's
 * callback.
 */
#include "shelltestsupport.h"

#include <base/registry.h>
#include <base/text.h>
#include <frontend/shell/filedialogbackend.h>
#include <frontend/shell/filespec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace filedialog_test {

constexpr long kLoad = 0x6C6F6164;  // 'load'
constexpr long kDisk = 0x6469736B;  // 'disk'

std::wstring W(const std::string& s) { return KQTextU8ToW(s.c_str(), -1).c_str(); }
std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

// What the caller's callback received, waited for across threads.
struct CallbackRecord {
    // Guards the fields below, since the callback can run on a worker thread while the test waits.
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mbCalled = false;
    bool mbNull = false;
    std::vector<std::string> mPaths;
    // -2 differs from each filter index the tests expect, -1 included, so a callback that did not
    // run cannot pass for one without a filter.
    int mFilter = -2;
    std::thread::id mThread;

    // A null list stands for an error and an empty list for a cancelled dialog, so the two are
    // recorded apart. The paths are copied into strings, and the record does not depend on the
    // caller's list afterwards. The lock is held to the end, so a waiter that sees mbCalled also
    // sees the other fields filled in.
    static void Callback(void* user, const char* const* list, int filter) {
        CallbackRecord& r = *(CallbackRecord*)user;
        std::lock_guard lock(r.mMutex);
        r.mbCalled = true;
        r.mbNull = !list;
        for (; list && *list; ++list)
            r.mPaths.push_back(*list);
        r.mFilter = filter;
        r.mThread = std::this_thread::get_id();
        r.mDone.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mMutex);
        // The predicate covers a callback that came before the wait began. The time limit turns a
        // lost callback into a failed test instead of a hang.
        return mDone.wait_for(lock, std::chrono::seconds(20), [&] { return mbCalled; });
    }
};

// Records requests and completes them as the test says.
class RecordingBackend final : public IQVFileDialogBackend {
public:
    // Both vectors belong to the fixture, which replaces the backend in TearDown before they are
    // destroyed.
    std::vector<QVFileDialogRequest>* mpRequests;
    std::vector<QVFileDialogCompletion>* mpCompletions;
    RecordingBackend(std::vector<QVFileDialogRequest>& r, std::vector<QVFileDialogCompletion>& c)
        : mpRequests(&r), mpCompletions(&c) {}
    // Each call adds one entry to both vectors, so mCompletions[n] answers mRequests[n]. Nothing
    // is completed here; the test calls the completion when it wants the result to arrive.
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mpRequests->push_back(request);
        mpCompletions->push_back(std::move(completion));
    }
};

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        KQClearFilespecSystemData();
        QVUISetFileDialogBackend(std::make_unique<RecordingBackend>(mRequests, mCompletions));
    }
    void TearDown() override {
        // With no backend set, the next dialog makes the automatic choice again, and the recorder
        // no longer points into this fixture.
        QVUISetFileDialogBackend(nullptr);
        KQClearFilespecSystemData();
    }

    // Joining with an empty name leaves a separator at the end, which is cut off so that the
    // result compares equal to a folder path taken from a file's path.
    std::string Dir() const {
        std::string s = mDir / "";
        s.pop_back();
        return s;
    }

    std::vector<QVFileDialogRequest> mRequests;
    std::vector<QVFileDialogCompletion> mCompletions;
    QVTestTempDir mDir;
};

// Each pattern is followed by its upper-case form if the two differ. Pieces are not compared with
// each other, so "xex;XEX" yields XEX twice; an empty piece after a last semicolon disappears, and
// null gives an empty string.
TEST(FileDialogFilters, PatternsAreWidenedToUpperCase) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"atr;xfd;dcm", "atr;ATR;xfd;XFD;dcm;DCM"},
                 {"ATR", "ATR"},
                 {"xex;XEX", "xex;XEX;XEX"},
                 {"bin;rom;car", "bin;BIN;rom;ROM;car;CAR"},
                 {"a1b;", "a1b;A1B"},
                 {"*", "*"},
                 {"", ""},
                 {nullptr, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(QVUIExpandFilterPattern(c.in), c.out) << (c.in ? c.in : "(null)");
}

TEST_F(FileDialog, StoreKeepsWholePathsAndRoundTripsThroughTheSettings) {
    // 1 + 150 + 1 + 150 + 4 = 306 characters, to show that a long path is not cut in the store or
    // in the registry.
    const std::wstring longPath = L"/" + std::wstring(150, L'a') + L"/" + std::wstring(150, L'b') + L".atr";
    KQSetLastLoadSavePath(kLoad, longPath.c_str());
    KQSetLastLoadSavePath(kDisk, L"/games/d\u00e9mo/x.atr");
    EXPECT_EQ(KQGetLastLoadSavePath(kLoad).c_str(), longPath);
    EXPECT_TRUE(KQGetLastLoadSavePath(0x1234).empty());
    // Replaces the part after the last slash and keeps the folder: x.atr becomes y.atr below
    // /games/démo. With nothing remembered for the key, as for 0x1234 below, the name alone
    // becomes the path.
    KQSetLastLoadSaveFileName(kDisk, L"y.atr");
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), "/games/d\xC3\xA9mo/y.atr");
    KQSetLastLoadSaveFileName(0x1234, L"alone.bin");
    EXPECT_EQ(U8(KQGetLastLoadSavePath(0x1234)), "alone.bin");

    KQSaveFilespecSystemData();
    {
        KQRegistryAppKey key("Saved filespecs", true, false);
        KQStringW value;
        // The value name is the key written as eight lower-case hex digits, here for 0x6C6F6164.
        ASSERT_TRUE(key.getString("6c6f6164", value));
        EXPECT_EQ(value.c_str(), longPath);
        key.setString("zzz", L"/from/a/bad/name");
        key.setInt("6d6d6d6d", 5);
        key.setString("00000099", L"/kept");
    }
    KQClearFilespecSystemData();
    EXPECT_TRUE(KQGetLastLoadSavePath(kLoad).empty());
    {
        KQRegistryAppKey key("Saved filespecs", true, false);
        // The values are written afresh after the clear, so the load below does not depend on what
        // clearing does to the registry.
        key.setString("6c6f6164", longPath.c_str());
        key.setString("zzz", L"/from/a/bad/name");
        key.setInt("6d6d6d6d", 5);
    }
    // Set in memory but not among the values just written: loading adds to the store and leaves
    // this entry standing.
    KQSetLastLoadSavePath(kDisk, L"/stays");
    KQLoadFilespecSystemData();
    EXPECT_EQ(KQGetLastLoadSavePath(kLoad).c_str(), longPath);
    // A value name that is not a hex number is read as key 0, while the integer value under a
    // well-formed name is passed over.
    EXPECT_EQ(U8(KQGetLastLoadSavePath(0)), "/from/a/bad/name");
    EXPECT_TRUE(KQGetLastLoadSavePath(0x6d6d6d6d).empty());
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), "/stays");

    // Saving never removes values of keys no longer in the store.
    KQClearFilespecSystemData();
    {
        KQRegistryAppKey key("Saved filespecs", true, false);
        key.setString("00000099", L"/kept");
    }
    KQSetLastLoadSavePath(kLoad, L"/x");
    KQSaveFilespecSystemData();
    KQRegistryAppKey key("Saved filespecs", false, false);
    EXPECT_EQ(key.getValueType("00000099"), 2);
}

TEST_F(FileDialog, StartFolderAndRememberedPath) {
    const std::string folder = mDir / "b";
    std::filesystem::create_directory(folder);
    const QVUIDialogFileFilter filters[] = {{"Disk images", "atr;xfd"}, {"All files", "*"}, {"None", nullptr}};
    CallbackRecord r1, r2, r3;

    // Both requests share r1, which works because just the first of them is completed.
    QVUIShowOpenFileDialog(kDisk, CallbackRecord::Callback, &r1, nullptr, filters, 3, true, nullptr);
    QVUIShowOpenFileDialog(kDisk, CallbackRecord::Callback, &r1, nullptr, filters, 3, false, "/caller");
    ASSERT_EQ(mRequests.size(), 2u);
    // With nothing remembered and no location from the caller, the request carries an empty
    // location and the backend picks the folder.
    EXPECT_EQ(mRequests[0].mLocation, "");
    EXPECT_TRUE(mRequests[0].mbAllowMany);
    EXPECT_FALSE(mRequests[0].mbSave);
    EXPECT_EQ(mRequests[0].mNames, (std::vector<std::string>{"Disk images", "All files", "None"}));
    // Names and patterns run in parallel, so a filter without a pattern keeps its place with an
    // empty string.
    EXPECT_EQ(mRequests[0].mPatterns, (std::vector<std::string>{"atr;ATR;xfd;XFD", "*", ""}));
    EXPECT_EQ(mRequests[1].mLocation, "/caller");

    // A multiple choice remembers only its first path; the filter index is passed on.
    mCompletions[0](true, {folder + "/c.atr", folder + "/d.atr"}, 1);
    EXPECT_EQ(r1.mPaths, (std::vector<std::string>{folder + "/c.atr", folder + "/d.atr"}));
    EXPECT_EQ(r1.mFilter, 1);
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), folder + "/c.atr");

    // The remembered file's folder beats the caller's location; cancel and error change nothing.
    QVUIShowSaveFileDialog(kDisk, CallbackRecord::Callback, &r2, nullptr, filters, 1, "/caller");
    EXPECT_EQ(mRequests[2].mLocation, folder);
    EXPECT_TRUE(mRequests[2].mbSave);
    // Success without paths is a cancelled dialog and reaches the callback as an empty list; the
    // failure further down arrives as a null list.
    mCompletions[2](true, {}, 0);
    EXPECT_TRUE(r2.mbCalled);
    EXPECT_FALSE(r2.mbNull);
    EXPECT_TRUE(r2.mPaths.empty());
    QVUIShowOpenFileDialog(kDisk, CallbackRecord::Callback, &r3, nullptr, filters, 1, false, nullptr);
    mCompletions[3](false, {}, -1);
    EXPECT_TRUE(r3.mbNull);
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), folder + "/c.atr");

    // A remembered folder is used itself.
    KQSetLastLoadSavePath(kDisk, W(folder).c_str());
    // A filter count of 0 means that the array is not used, and a null callback is accepted.
    QVUIShowOpenFileDialog(kDisk, nullptr, nullptr, nullptr, filters, 0, false, nullptr);
    EXPECT_EQ(mRequests[4].mLocation, folder);
    EXPECT_TRUE(mRequests[4].mNames.empty());
    mCompletions[4](true, {folder + "/e.atr"}, -1);  // no callback: only remembered
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), folder + "/e.atr");

    // A choice whose folder is no UTF-8 (Latin-1 "démo") is remembered with its bytes: the next
    // dialog starts there.
    const std::string latin1 = mDir / "d\xE9mo";
    std::filesystem::create_directory(latin1);
    QVUIShowOpenFileDialog(kDisk, nullptr, nullptr, nullptr, filters, 0, false, nullptr);
    mCompletions[5](true, {latin1 + "/f.atr"}, -1);
    QVUIShowOpenFileDialog(kDisk, nullptr, nullptr, nullptr, filters, 0, false, nullptr);
    EXPECT_EQ(mRequests[6].mLocation, latin1);
}

// Runs the external-program backend against a script steered by environment variables: one names
// the file that receives its arguments, the others set its output and its exit status. They are
// process-wide, so TearDown removes them even if a test did not set them all.
class FakeZenity : public FileDialog {
protected:
    void SetUp() override {
        FileDialog::SetUp();
        mArgsPath = mDir / "args";
        setenv("FAKE_ZENITY_ARGS", mArgsPath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("FAKE_ZENITY_ARGS");
        unsetenv("FAKE_ZENITY_OUTPUT");
        unsetenv("FAKE_ZENITY_STATUS");
        FileDialog::TearDown();
    }
    // Returns the arguments of the latest run, each in brackets, so that spaces and line feeds
    // inside an argument stay visible.
    std::string Args() {
        const std::vector<uint8> d = QVTestReadFile(mArgsPath);
        return std::string(d.begin(), d.end());
    }
    static std::string Script() { return QVTestSourceDir(__FILE__) + "/data/fakezenity.sh"; }
    std::string mArgsPath;
};

TEST_F(FakeZenity, ArgumentsAndResultsOnAWorkerThread) {
    QVUISetFileDialogBackend(QVCreateZenityFileDialogBackend(Script().c_str()));
    const std::string folder = Dir();
    KQSetLastLoadSavePath(kLoad, W(folder).c_str());
    const QVUIDialogFileFilter filters[] = {{"Disk images", "atr;xfd"}, {"All files", "*"}};

    // Set before the dialog is shown, because the program is started from there. The variables are
    // changed again only after Wait has returned, since setenv is not safe beside another thread
    // that reads the environment.
    setenv("FAKE_ZENITY_OUTPUT", "/a/one.atr\n/b/two.xfd\n", 1);
    CallbackRecord open;
    QVUIShowOpenFileDialog(kLoad, CallbackRecord::Callback, &open, nullptr, filters, 2, true, nullptr);
    ASSERT_TRUE(open.Wait());
    EXPECT_NE(open.mThread, std::this_thread::get_id());
    EXPECT_EQ(open.mPaths, (std::vector<std::string>{"/a/one.atr", "/b/two.xfd"}));
    // The program prints paths and not the filter that was chosen, so the index is reported as -1.
    EXPECT_EQ(open.mFilter, -1);
    // The separator is a line feed, so the output splits into one path per line. The pattern
    // "atr;xfd" turns into four globs, and the remembered folder gets a slash at its end.
    EXPECT_EQ(Args(), "[--file-selection][--multiple][--separator=\n][--file-filter=Disk images | *.atr *.ATR *.xfd "
                      "*.XFD][--file-filter=All files | *][--filename=" + folder + "/]");
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kLoad)), "/a/one.atr");

    setenv("FAKE_ZENITY_OUTPUT", "", 1);
    setenv("FAKE_ZENITY_STATUS", "1", 1);
    CallbackRecord cancel;
    QVUIShowSaveFileDialog(kLoad, CallbackRecord::Callback, &cancel, nullptr, filters, 0, nullptr);
    ASSERT_TRUE(cancel.Wait());
    EXPECT_FALSE(cancel.mbNull);
    EXPECT_TRUE(cancel.mPaths.empty());
    // The start folder comes from /a/one.atr, remembered by the run before.
    EXPECT_EQ(Args(), "[--file-selection][--save][--confirm-overwrite][--filename=/a]");

    // Status 1 above counted as cancelled; this one is an error and gives a null list. Neither
    // changes the remembered path.
    setenv("FAKE_ZENITY_STATUS", "5", 1);
    CallbackRecord error;
    QVUIShowOpenFileDialog(kLoad, CallbackRecord::Callback, &error, nullptr, filters, 0, false, nullptr);
    ASSERT_TRUE(error.Wait());
    EXPECT_TRUE(error.mbNull);
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kLoad)), "/a/one.atr");

    // A program that cannot be started must still lead to a callback, or the caller would wait for
    // good.
    QVUISetFileDialogBackend(QVCreateZenityFileDialogBackend((mDir / "no-such-program").c_str()));
    CallbackRecord missing;
    QVUIShowOpenFileDialog(kLoad, CallbackRecord::Callback, &missing, nullptr, filters, 0, false, nullptr);
    ASSERT_TRUE(missing.Wait());
    EXPECT_TRUE(missing.mbNull);
}

TEST_F(FakeZenity, TheAutomaticChoiceFollowsPath) {
    const std::string bin = mDir / "bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(Script(), bin + "/zenity");
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    EXPECT_TRUE(QVFileDialogFindInPath("zenity"));
    // Dropping the backend makes the next dialog choose anew, so this has to follow each change of
    // PATH.
    QVUISetFileDialogBackend(nullptr);
    setenv("FAKE_ZENITY_OUTPUT", "/picked.atr", 1);
    CallbackRecord r;
    QVUIShowOpenFileDialog(kLoad, CallbackRecord::Callback, &r, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(r.Wait());
    EXPECT_EQ(r.mPaths, (std::vector<std::string>{"/picked.atr"}));

    // The script lies in the bin folder below this one, so the search finds nothing and the choice
    // falls on the UI's own dialog.
    setenv("PATH", Dir().c_str(), 1);
    EXPECT_FALSE(QVFileDialogFindInPath("zenity"));
    QVUISetFileDialogBackend(nullptr);
    CallbackRecord own;
    QVUIShowOpenFileDialog(kLoad, CallbackRecord::Callback, &own, nullptr, nullptr, 0, false, nullptr);
    // The dialog counts as open from the request on, before a frame has drawn it.
    EXPECT_TRUE(QVUIIsFileDialogOpen());
    setenv("PATH", oldPath.c_str(), 1);
    ShellHeadlessImGui ui;
    ui.Frame(QVUIRenderFileDialogs);
    ui.Frame(QVUIRenderFileDialogs, ImGuiKey_Escape);
    EXPECT_FALSE(QVUIIsFileDialogOpen());
    EXPECT_TRUE(own.mbCalled);
}

// The UI's own dialog, driven by keys: a typed path and Return choose it; Escape cancels.
TEST_F(FileDialog, OwnDialogTakesATypedPathAndEscapeCancels) {
    QVUISetFileDialogBackend(QVCreateImGuiFileDialogBackend());
    const std::string file = mDir / "game.atr";
    std::ofstream(file) << "x";
    std::filesystem::create_directory(mDir / "sub");
    std::ofstream(mDir / "notes.txt") << "x";
    const QVUIDialogFileFilter filters[] = {{"Disk images", "atr"}};
    ShellHeadlessImGui ui;

    CallbackRecord typed;
    QVUIShowOpenFileDialog(kDisk, CallbackRecord::Callback, &typed, nullptr, filters, 1, false, Dir().c_str());
    // These frames let the dialog appear and take the keyboard before characters are queued; the
    // text then gets a frame of its own before Enter is pressed.
    ui.Frame(QVUIRenderFileDialogs);
    ui.Frame(QVUIRenderFileDialogs);
    for (char c : file)
        ImGui::GetIO().AddInputCharacter((unsigned)c);
    ui.Frame(QVUIRenderFileDialogs);
    ui.Frame(QVUIRenderFileDialogs, ImGuiKey_Enter);
    ui.Frame(QVUIRenderFileDialogs);
    EXPECT_TRUE(typed.mbCalled);
    EXPECT_EQ(typed.mPaths, (std::vector<std::string>{file}));
    // Unlike the external program, this dialog knows which filter is selected.
    EXPECT_EQ(typed.mFilter, 0);
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), file);

    CallbackRecord cancelled;
    QVUIShowSaveFileDialog(kDisk, CallbackRecord::Callback, &cancelled, nullptr, filters, 1, nullptr);
    ui.Frame(QVUIRenderFileDialogs);
    ui.Frame(QVUIRenderFileDialogs, ImGuiKey_Escape);
    // No wait is needed, as the callback runs inside Frame on this thread.
    EXPECT_TRUE(cancelled.mbCalled);
    EXPECT_FALSE(cancelled.mbNull);
    EXPECT_TRUE(cancelled.mPaths.empty());
    EXPECT_EQ(U8(KQGetLastLoadSavePath(kDisk)), file);
}

}  // namespace filedialog_test
