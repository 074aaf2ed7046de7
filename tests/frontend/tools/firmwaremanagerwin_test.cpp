// The Firmware window drawn through the program's system configuration host over a machine with
// its built-in firmware: the list's rows, labels, placeholders, defaults and roles; the buttons,
// the in-place rename, the role popup and the confirmation of "Clear"; Escape and "OK" closing
// it with the audit; and where a dropped file lands.
#include "../ui/uiwindowtest.h"

#include <frontend/tools/firmwareadd.h>
#include <frontend/tools/firmwareaudit.h>
#include <frontend/tools/firmwarecatalog.h>
#include <frontend/tools/firmwaremanagerwin.h>
#include <frontend/tools/firmwarescan.h>
#include <frontend/ui/sysconfig/sysconfighost.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>

#include <base/registry.h>
#include <imgui_internal.h>
#include <SDL.h>
#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

namespace firmwaremanagerwin_test {

using uiwindowtest::Items;

class FirmwareManagerWindowTest : public uiwindowtest::WindowTest {
protected:
    static inline FirmwareManagerWindowTest* sCurrent = nullptr;
    std::optional<KQRegistryProviderMemory> mStore;
    std::unique_ptr<IQVSysConfigHost> mpHost;
    bool mbDraw = true;  // the firmware page is on screen

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        g_fwMgr = FwManagerState();
        g_fwEdit = FwEditState();
        {
            std::lock_guard<std::mutex> lock(g_fwAddMutex);
            g_fwPendingAdd = FwPendingAdd();
        }
        WindowTest::SetUp();
        // The firmware the settings registry holds, as in the program, in place of the test
        // machine's own store (its kernel is loaded already).
        Manager().SetStore(nullptr);
        mpHost = QVSysConfigCreateHost(Sim());
        sCurrent = this;
        // Drawn as the firmware page draws it: every frame while its flag is set.
        QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
            bool& open = QVSysConfigFirmwareManagerOpen();
            if (open && sCurrent->mbDraw)
                sCurrent->mpHost->RenderFirmwareManager(open);
        };
        ASSERT_TRUE(mpHost->HasFirmwareManagerWindow());
        QVSysConfigFirmwareManagerOpen() = true;
        Settle();
    }
    void TearDown() override {
        QVSysConfigFirmwareManagerOpen() = false;
        Frame();
        StopAudit();
        g_fwEdit = FwEditState();
        sCurrent = nullptr;
        mpHost.reset();
        WindowTest::TearDown();
        KQSetRegistryProvider(nullptr);
    }

    QVFirmwareManager& Manager() { return *Sim().GetFirmwareManager(); }

    uint64 Register(const char* name, const char* file, QVFirmwareType type) {
        QVFirmwareInfo info;
        info.mPath = KQTextU8ToW((mDir / file).c_str(), -1);
        info.mId = QVGetFirmwareIdFromPath(info.mPath.c_str());
        info.mName = KQTextU8ToW(name, -1);
        info.mType = type;
        info.mbVisible = true;
        Manager().AddFirmware(info);
        return info.mId;
    }
    std::vector<FwListEntry> Rows() { return BuildFirmwareManagerList(Manager(), g_fwMgr.mTypeFilter); }
    int RowOf(uint64 id) {
        const std::vector<FwListEntry> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].mId == id)
                return (int)i;
        return -1;
    }
    bool Exists(uint64 id) {
        QVFirmwareInfo info;
        return Manager().GetFirmwareInfo(id, info);
    }
    // Longer than a double click.
    void Wait() {
        for (int i = 0; i < 30; ++i)
            Frame();
    }
    void Key(int key) {
        ImGui::GetIO().KeysDown[key] = true;
        Frame();
        ImGui::GetIO().KeysDown[key] = false;
        Frame();
    }
};

TEST_F(FirmwareManagerWindowTest, ListShowsListedImagesPlaceholdersDefaultsAndRoles) {
    // Only built-in images: greyed "(internal)" rows, and a placeholder for every other type.
    std::vector<FwListEntry> rows = Rows();
    std::set<int> types;
    for (const FwListEntry& row : rows) {
        types.insert(row.mType);
        EXPECT_FALSE(row.mbRemovable) << row.mLabel;
        if (row.mId == 0) {
            EXPECT_EQ(row.mLabel, "- No firmware -");
        } else {
            EXPECT_TRUE(row.mLabel.size() > 11 && row.mLabel.ends_with(" (internal)")) << row.mLabel;
            QVFirmwareInfo info;
            ASSERT_TRUE(Manager().GetFirmwareInfo(row.mId, info));
            EXPECT_TRUE(info.mbVisible) << row.mLabel;
        }
    }
    for (const FwTypeComboEntry& entry : BuildFwTypeCombo())
        EXPECT_TRUE(types.count(entry.mType)) << entry.mpName;
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FwListEntry& r) { return r.mLabel == "NoKernel (internal)"; }), 0);

    // A user OS-B image that is its type's default and fills OS-A and OS-B.
    const uint64 id = Register("Mine", "sub/mine.rom", kQVFirmwareType_Kernel800_OSB);
    Manager().SetDefaultFirmware(kQVFirmwareType_Kernel800_OSB, id);
    Manager().SetSpecificFirmware(kQVSpecificFirmwareType_OSB, id);
    Manager().SetSpecificFirmware(kQVSpecificFirmwareType_OSA, id);
    rows = Rows();
    ASSERT_GE(RowOf(id), 0);
    const FwListEntry& mine = rows[(size_t)RowOf(id)];
    EXPECT_EQ(mine.mLabel, "Mine (mine.rom)");
    EXPECT_EQ(mine.mUseFor, "OS-A, OS-B");
    EXPECT_TRUE(mine.mbRemovable);
    EXPECT_TRUE(mine.mbDefault);
    EXPECT_EQ(mine.mTypeName, GetFirmwareTypeName(kQVFirmwareType_Kernel800_OSB));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FwListEntry& r) { return r.mbDefault; }),
              std::count_if(rows.begin(), rows.end(), [&](const FwListEntry& r) {
                  return r.mId && Manager().GetDefaultFirmware((QVFirmwareType)r.mType) == r.mId;
              }));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const FwListEntry& a, const FwListEntry& b) {
        return FwManagerRowLess({(uint32)a.mType, a.mId, a.mLabel.c_str()}, {(uint32)b.mType, b.mId, b.mLabel.c_str()});
    }));

    // A type filter: that type's rows only, no placeholders; a type without images is empty and
    // the window's selection follows.
    g_fwMgr.mTypeFilter = kQVFirmwareType_Kernel800_OSB;
    rows = Rows();
    ASSERT_FALSE(rows.empty());
    for (const FwListEntry& row : rows) {
        EXPECT_NE(row.mId, 0u);
        EXPECT_EQ(row.mType, (int)kQVFirmwareType_Kernel800_OSB);
    }
    g_fwMgr.mTypeFilter = kQVFirmwareType_Kernel1200XL;
    g_fwMgr.mSelected = 3;
    EXPECT_TRUE(Rows().empty());
    Frame();
    EXPECT_EQ(g_fwMgr.mSelected, -1);
}

TEST_F(FirmwareManagerWindowTest, RemoveOnlyForUserImagesAndItClearsTheSelection) {
    const uint64 a = Register("Alpha", "a.rom", kQVFirmwareType_Basic);
    const uint64 b = Register("Beta", "b.rom", kQVFirmwareType_Basic);
    g_fwMgr.mTypeFilter = kQVFirmwareType_Basic;
    Settle();
    Click("Beta (b.rom)");
    EXPECT_EQ(g_fwMgr.mSelected, RowOf(b));
    Click("Remove");
    EXPECT_FALSE(Exists(b));
    EXPECT_TRUE(Exists(a));
    EXPECT_EQ(g_fwMgr.mSelected, -1);

    // A built-in row: Remove stays disabled and F2 starts no rename.
    ASSERT_GE(RowOf(5), 0);
    Click(Rows()[(size_t)RowOf(5)].mLabel.c_str());
    const int builtIn = g_fwMgr.mSelected;
    ASSERT_GE(builtIn, 0);
    Click("Remove");
    EXPECT_TRUE(Exists(5));
    EXPECT_EQ(g_fwMgr.mSelected, builtIn);
    Key(SDL_SCANCODE_F2);
    EXPECT_EQ(g_fwMgr.mRenameRow, -1);
    // "Set as Default" works on it.
    Manager().SetDefaultFirmware(kQVFirmwareType_Basic, a);
    Click("Set as Default");
    EXPECT_EQ(Manager().GetDefaultFirmware(kQVFirmwareType_Basic), 5u);
}

TEST_F(FirmwareManagerWindowTest, RenameInPlaceRewritesTheRecord) {
    const uint64 id = Register("Old name", "os.rom", kQVFirmwareType_KernelXL);
    g_fwMgr.mTypeFilter = kQVFirmwareType_KernelXL;
    Settle();
    Click("Old name (os.rom)");
    Key(SDL_SCANCODE_F2);
    ASSERT_EQ(g_fwMgr.mRenameRow, RowOf(id));
    EXPECT_STREQ(g_fwMgr.mRenameBuf, "Old name");
    ASSERT_TRUE(Items().count("##rename"));
    // The field holds the focus with all text selected: typing replaces the name.
    Frame();
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    ImGui::GetIO().AddInputCharactersUTF8("New \xc3\xa9");
    Frame();
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_fwMgr.mRenameRow, -1);
    QVFirmwareInfo info;
    ASSERT_TRUE(Manager().GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mName, KQStringW(L"New \u00e9"));
    EXPECT_EQ(info.mType, kQVFirmwareType_KernelXL);

    // Clicking elsewhere ends a rename without a change, and so does an emptied name (later
    // than a double click, which opens the edit dialog).
    Wait();
    Click("New \xc3\xa9 (os.rom)");
    Key(SDL_SCANCODE_F2);
    ASSERT_EQ(g_fwMgr.mRenameRow, RowOf(id));
    Frame();
    ImGui::GetIO().AddInputCharactersUTF8("Lost");
    Frame();
    Click("Clear");
    Click("No");
    EXPECT_EQ(g_fwMgr.mRenameRow, -1);
    ASSERT_TRUE(Manager().GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mName, KQStringW(L"New \u00e9"));
    Wait();
    Click("New \xc3\xa9 (os.rom)");
    Key(SDL_SCANCODE_F2);
    Frame();
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_fwMgr.mRenameRow, -1);
    ASSERT_TRUE(Manager().GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mName, KQStringW(L"New \u00e9"));
}

TEST_F(FirmwareManagerWindowTest, UseForOffersCompatibleRolesAndTogglesThem) {
    const uint64 id = Register("Rev C", "c.rom", kQVFirmwareType_Basic);
    Manager().SetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA, id);
    g_fwMgr.mTypeFilter = kQVFirmwareType_Basic;
    Settle();
    Click("Rev C (c.rom)");
    Click("Use for...");
    EXPECT_FALSE(Items().count("Use for software requiring: OS-B"));
    ASSERT_TRUE(Items().count("Use for software requiring: BASIC rev. C"));
    Click("Use for software requiring: BASIC rev. C");
    EXPECT_EQ(Manager().GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC), id);
    // A checked role goes back to none.
    Click("Use for...");
    Click("Use for software requiring: BASIC rev. C");
    EXPECT_EQ(Manager().GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC), 0u);
    EXPECT_EQ(Manager().GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA), id);
    Click("Use for...");
    Click("Clear compatibility flags");
    EXPECT_EQ(Manager().GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA), 0u);
}

// Also the images the type filter hides.
TEST_F(FirmwareManagerWindowTest, ClearAfterYesRemovesEveryUserImage) {
    const uint64 shown = Register("Shown", "s.rom", kQVFirmwareType_Basic);
    const uint64 hidden = Register("Hidden", "h.rom", kQVFirmwareType_KernelXL);
    g_fwMgr.mTypeFilter = kQVFirmwareType_Basic;
    kqvector<QVFirmwareInfo> before;
    Manager().GetFirmwareList(before);
    Click("Clear");
    Click("No");
    EXPECT_TRUE(Exists(shown) && Exists(hidden));
    Click("Clear");
    Click("Yes");
    EXPECT_FALSE(Exists(shown));
    EXPECT_FALSE(Exists(hidden));
    kqvector<QVFirmwareInfo> after;
    Manager().GetFirmwareList(after);
    EXPECT_EQ(after.size(), before.size() - 2);
    for (const QVFirmwareInfo& info : after)
        EXPECT_LT(info.mId, 65536u);
}

TEST_F(FirmwareManagerWindowTest, OkAndEscapeCloseTheWindowAndStopTheAudit) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "OK");
        QVSysConfigFirmwareManagerOpen() = true;
        Settle();
        Click("Audit...");
        EXPECT_TRUE(g_fwMgr.mbAuditOpen);
        // The manager in front of the audit window again.
        ImGui::SetWindowFocus("Firmware###FirmwareMgr");
        Frame();
        ImVec2 pos, size;
        ASSERT_TRUE(QVUIFirmwareManagerGetDropRect(pos, size));
        if (escape) {
            Key(ImGuiKey_Escape);
        } else {
            Click("OK");
        }
        EXPECT_FALSE(QVSysConfigFirmwareManagerOpen());
        EXPECT_FALSE(g_fwMgr.mbAuditOpen);
        EXPECT_FALSE(g_audit.mWorker.joinable());
        // Only Escape forgets the rectangle.
        QVSysConfigFirmwareManagerOpen() = true;
        mbDraw = false;
        EXPECT_EQ(QVUIFirmwareManagerGetDropRect(pos, size), !escape);
        mbDraw = true;
    }
}

TEST_F(FirmwareManagerWindowTest, ScanCountsShowInTheirPopup) {
    g_fwMgr.mScanAdded = 3;
    g_fwMgr.mScanAlreadyPresent = 2;
    g_fwMgr.mbScanResultPending = true;
    Frame();
    EXPECT_FALSE(g_fwMgr.mbScanResultPending);
    Settle();
    ASSERT_TRUE(Items().count("scan:OK"));
    Click("scan:OK");
    EXPECT_FALSE(Items().count("scan:OK"));
}

// A drop goes to the add flow when it lands inside the window, edges included, and only while
// the window is open and was drawn in the last frame.
TEST_F(FirmwareManagerWindowTest, DropLandsInsideTheWindowDrawnLastFrame) {
    const std::string file = mDir / "drop.rom";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 8192; ++i)
            out.put((char)(i * 7));
    }
    ImVec2 pos, size;
    ASSERT_TRUE(QVUIFirmwareManagerGetDropRect(pos, size));
    ASSERT_GT(size.x, 0.0f);
    struct Case {
        float mX, mY;
        bool mbTaken;
    };
    const Case cases[] = {
        {pos.x, pos.y, true},
        {pos.x + size.x, pos.y + size.y, true},
        {pos.x + size.x * 0.5f, pos.y + size.y, true},
        {pos.x + size.x + 1.0f, pos.y + 10.0f, false},
        {pos.x + 10.0f, pos.y + size.y + 1.0f, false},
        {pos.x - 1.0f, pos.y + 10.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mX << "," << c.mY);
        {
            std::lock_guard<std::mutex> lock(g_fwAddMutex);
            g_fwPendingAdd = FwPendingAdd();
        }
        EXPECT_EQ(QVUIFirmwareManagerHandleDrop(file.c_str(), c.mX, c.mY), c.mbTaken);
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        EXPECT_EQ(g_fwPendingAdd.mbPending, c.mbTaken);
    }
    const float x = pos.x + 5.0f, y = pos.y + 5.0f;
    EXPECT_FALSE(QVUIFirmwareManagerHandleDrop(nullptr, x, y));
    // The firmware page went away: the flag is still set, but the window was not drawn.
    mbDraw = false;
    Frame();
    EXPECT_FALSE(QVUIFirmwareManagerHandleDrop(file.c_str(), x, y));
    mbDraw = true;
    Frame();
    EXPECT_TRUE(QVUIFirmwareManagerHandleDrop(file.c_str(), x, y));
    QVSysConfigFirmwareManagerOpen() = false;
    EXPECT_FALSE(QVUIFirmwareManagerHandleDrop(file.c_str(), x, y));
    EXPECT_FALSE(QVUIFirmwareManagerGetDropRect(pos, size));
}

// The bitwise CRC-32 of zip, for the dialog's CRC line.
uint32 BitwiseCrc32(const std::vector<uint8>& bytes) {
    uint32 crc = 0xFFFFFFFFu;
    for (uint8 b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return ~crc;
}

class FirmwareAddWindowTest : public FirmwareManagerWindowTest {
protected:
    std::string WriteFile(const char* name, const std::vector<uint8>& bytes) {
        const std::string path = mDir / name;
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    static std::vector<uint8> Varied(size_t n, uint8 seed) {
        std::vector<uint8> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = (uint8)(i * 29 + seed);
        return v;
    }
};

TEST_F(FirmwareAddWindowTest, AnUnknownFileNeedsATypeAndTheOptionBoxOnlyForXLAndXEGS) {
    Click("Add...");
    ASSERT_EQ(mRequests.size(), 1u);
    const std::string file = WriteFile("mystery.rom", Varied(16384, 3));
    Answer(file);
    Settle();
    ASSERT_TRUE(g_fwEdit.mbDialogOpen);
    EXPECT_TRUE(g_fwEdit.mbAddMode);
    EXPECT_EQ(g_fwEdit.mTypeIndex, -1);
    EXPECT_STREQ(g_fwEdit.mNameBuf, "mystery");
    const uint64 id = QVGetFirmwareIdFromPath(KQTextU8ToW(file.c_str(), -1).c_str());
    // Type 0: "OK" is disabled.
    Click("edit:OK");
    EXPECT_FALSE(Exists(id));
    EXPECT_TRUE(g_fwEdit.mbDialogOpen);
    EXPECT_FALSE(Items().count("edit:Option"));

    Click("edit:Type");
    Click((std::string("type:") + GetFirmwareTypeName(kQVFirmwareType_KernelXEGS)).c_str());
    ASSERT_TRUE(Items().count("edit:Option"));
    Click("edit:Option");
    EXPECT_TRUE(g_fwEdit.mbOptionInverted);
    Click("edit:OK");
    EXPECT_FALSE(g_fwEdit.mbDialogOpen);
    QVFirmwareInfo info;
    ASSERT_TRUE(Manager().GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mType, kQVFirmwareType_KernelXEGS);
    EXPECT_EQ(info.mFlags, 1u);
    EXPECT_EQ(info.mName, KQStringW(L"mystery"));

    // Settings...: OS-B hides the box and stores flags 0.
    g_fwMgr.mTypeFilter = kQVFirmwareType_KernelXEGS;
    Settle();
    Click("mystery (mystery.rom)");
    Click("Settings...");
    ASSERT_TRUE(g_fwEdit.mbDialogOpen);
    EXPECT_FALSE(g_fwEdit.mbAddMode);
    EXPECT_TRUE(g_fwEdit.mbOptionInverted);
    Click("edit:Type");
    Click((std::string("type:") + GetFirmwareTypeName(kQVFirmwareType_Kernel800_OSB)).c_str());
    EXPECT_FALSE(Items().count("edit:Option"));
    Click("edit:OK");
    ASSERT_TRUE(Manager().GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mType, kQVFirmwareType_Kernel800_OSB);
    EXPECT_EQ(info.mFlags, 0u);

    // A double click on a user image opens its dialog too.
    g_fwMgr.mTypeFilter = kQVFirmwareType_Kernel800_OSB;
    Wait();
    Click("mystery (mystery.rom)");
    EXPECT_FALSE(g_fwEdit.mbDialogOpen);
    Click("mystery (mystery.rom)");
    EXPECT_TRUE(g_fwEdit.mbDialogOpen);
    EXPECT_EQ(g_fwEdit.mEditedId, id);
}

// The dialog reads the image once per opening: a file changed on disk shows its new CRC only
// when the dialog opens again.
TEST_F(FirmwareAddWindowTest, TheCrcLineIsComputedOncePerOpening) {
    const std::vector<uint8> first = Varied(8192, 1), second = Varied(8192, 2);
    const std::string file = WriteFile("os.rom", first);
    const uint64 id = Register("OS", "os.rom", kQVFirmwareType_KernelXL);
    char expected[16];
    OpenEditFirmwareDialog(&Manager(), id);
    Settle();
    snprintf(expected, sizeof expected, "%08X", BitwiseCrc32(first));
    EXPECT_STREQ(g_fwEdit.mCrc, expected);
    WriteFile("os.rom", second);
    Settle();
    EXPECT_STREQ(g_fwEdit.mCrc, expected);
    Click("edit:Cancel");
    EXPECT_FALSE(g_fwEdit.mbDialogOpen);
    OpenEditFirmwareDialog(&Manager(), id);
    Settle();
    snprintf(expected, sizeof expected, "%08X", BitwiseCrc32(second));
    EXPECT_STREQ(g_fwEdit.mCrc, expected);
    // Gone from disk: no CRC line on the next opening.
    std::filesystem::remove(file);
    Click("edit:Cancel");
    OpenEditFirmwareDialog(&Manager(), id);
    Settle();
    EXPECT_STREQ(g_fwEdit.mCrc, "");
    Click("edit:Cancel");
}

TEST_F(FirmwareAddWindowTest, BlankFilesAskFirstAndErrorsShowTheirPopup) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const std::string file = WriteFile(yes ? "blank1.rom" : "blank2.rom", std::vector<uint8>(8192, 0xFF));
        const char* const list[] = {file.c_str(), nullptr};
        FirmwareAddCallback(nullptr, list, 0);
        Settle();
        ASSERT_TRUE(Items().count("blank:Yes"));
        EXPECT_FALSE(g_fwEdit.mbDialogOpen);
        // A second file while the warning shows is ignored.
        const std::string other = WriteFile("other.rom", Varied(8192, 9));
        const char* const otherList[] = {other.c_str(), nullptr};
        FirmwareAddCallback(nullptr, otherList, 0);
        Click(yes ? "blank:Yes" : "blank:No");
        Settle();
        EXPECT_EQ(g_fwEdit.mbDialogOpen, yes);
        if (yes) {
            EXPECT_EQ(g_fwEdit.mAddRecord.mPath, KQTextU8ToW(file.c_str(), -1));
            Click("edit:Cancel");
        }
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        EXPECT_FALSE(g_fwPendingAdd.mbPending);
    }

    const std::string empty = WriteFile("empty.rom", {});
    const char* const list[] = {empty.c_str(), nullptr};
    FirmwareAddCallback(nullptr, list, 0);
    Settle();
    ASSERT_TRUE(Items().count("error:OK"));
    Click("error:OK");
    EXPECT_FALSE(Items().count("error:OK"));
}

// A role the detection found is taken on "OK" only while no image fills it.
TEST_F(FirmwareAddWindowTest, TheDetectedRoleIsTakenOnlyWhenFree) {
    const uint64 holder = Register("Holder", "holder.rom", kQVFirmwareType_Kernel800_OSB);
    for (bool free : {true, false}) {
        SCOPED_TRACE(free ? "free" : "taken");
        Manager().SetSpecificFirmware(kQVSpecificFirmwareType_OSB, free ? 0 : holder);
        const std::string file = WriteFile(free ? "b1.rom" : "b2.rom", Varied(10240, 5));
        {
            std::lock_guard<std::mutex> lock(g_fwAddMutex);
            g_fwPendingAdd.mbPending = true;
            g_fwPendingAdd.mPath = KQTextU8ToW(file.c_str(), -1);
            g_fwPendingAdd.mData = Varied(10240, 5);
            g_fwPendingAdd.mRecord.mId = QVGetFirmwareIdFromPath(g_fwPendingAdd.mPath.c_str());
            g_fwPendingAdd.mRecord.mPath = g_fwPendingAdd.mPath;
            g_fwPendingAdd.mRecord.mName = L"Detected";
            g_fwPendingAdd.mRecord.mType = kQVFirmwareType_Kernel800_OSB;
            g_fwPendingAdd.mRecord.mbVisible = true;
            g_fwPendingAdd.mSpecificRole = kQVSpecificFirmwareType_OSB;
        }
        Settle();
        ASSERT_TRUE(g_fwEdit.mbDialogOpen);
        EXPECT_EQ(g_fwEdit.mTypeIndex, FindFwTypeComboIndex(kQVFirmwareType_Kernel800_OSB));
        Click("edit:OK");
        const uint64 id = QVGetFirmwareIdFromPath(KQTextU8ToW(file.c_str(), -1).c_str());
        EXPECT_TRUE(Exists(id));
        EXPECT_EQ(Manager().GetSpecificFirmware(kQVSpecificFirmwareType_OSB), free ? id : holder);
    }
}

}  // namespace firmwaremanagerwin_test
