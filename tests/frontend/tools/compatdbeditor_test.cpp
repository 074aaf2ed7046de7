// The compatibility database editor over a machine with the program's services: captions, the
// title list's search and order, Save and Save As, the prompts on closing, New and Load with
// unsaved edits, the engine's external database opened from its source, edited, compiled back
// and found by the engine for a mounted image, aliases from the mounted media (SHA-256 digests
// from python's hashlib; every medium in drive order), the alias editor and the tag picker with
// its filter; saved files read by python's json and jq.
#include "../ui/uiwindowtest.h"

#include <frontend/tools/compatdbeditor.h>

#include <base/text.h>
#include <frontend/app/appservices.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uisimmachine.h>
#include <machine/compatengine.h>
#include <support/programfiles.h>
#include <support/testpaths.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <imgui_internal.h>
#include <fstream>
#include <sstream>

namespace compatdbeditor_test {

using uiwindowtest::Items;

std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (const QVCompatEDBTitle* t : g_compatDB.filteredTitles)
        v.push_back(KQTextWToU8(t->mName.c_str(), -1).c_str());
    return v;
}

std::string Caption() { return g_compatDB.GetCaption().c_str(); }

class CompatDBEditorTest : public uiwindowtest::WindowTest {
protected:
    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }

    void SetUp() override {
        g_compatDB.Reset();
        {
            std::lock_guard<std::mutex> lock(g_compatDBFileMutex);
            g_compatDBPendingLoad.clear();
            g_compatDBPendingSave.clear();
            g_compatDBPendingCompile.clear();
        }
        WindowTest::SetUp();
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        QVCompatInit(QVUIMakeCompatHost(Sim()), QVCompatOptions());
        Open();
    }
    void TearDown() override {
        mState.showCompatDB = false;
        Frame();
        g_compatDB.Reset();
        QVCompatShutdown();
        WindowTest::TearDown();
        QVSetSimulatorServiceFactory(nullptr);
    }
    void Open() {
        mState.showCompatDB = true;
        Settle();
    }
    bool Shows(const std::string& label) { return Items().count(label) > 0; }
    void Menu(const char* item) {
        Click("File");
        Click(item);
    }
    // A key down for one frame of the machine's UI, up for the next.
    void Key(int key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        Frame();
        io.KeysDown[key] = false;
        Frame();
    }
    // Types at the end of an input (after erasing erase characters) and presses Enter.
    void TypeInto(const char* label, const char* text, int erase = 0) {
        Click(label, 0.98f);
        Key(ImGuiKey_End);
        for (int i = 0; i < erase; ++i)
            Key(ImGuiKey_Backspace);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
        Key(ImGuiKey_Enter);
        Settle();
    }
    // A new title renamed to name.
    void AddTitle(const char* name) {
        Click("Add Title");
        TypeInto("##titlename", name, 16);
    }
    void DoubleClick(const std::string& label) {
        ASSERT_TRUE(Items().count(label)) << label;
        const ImVec4 q = Items()[label];
        ImGui::GetIO().MousePos = ImVec2((q.x + q.z) * 0.5f, (q.y + q.w) * 0.5f);
        Frame();
        Frame(true);
        Frame();
        Frame(true);
        Frame();
        Settle();
    }
    // The tag picker's entry double-clicked after its filter narrowed the list to it.
    void PickTag(const std::string& label) {
        Click("##tagfilter");
        ImGui::GetIO().AddInputCharactersUTF8(label.substr(5, 2).c_str());
        Settle();
        DoubleClick(label);
    }
    std::string Run(const std::string& cmd) {
        std::string out;
        EXPECT_EQ(QVTestRunCommand(cmd, &out), 0) << cmd << "\n" << out;
        return out;
    }
    void Mount(QVDeferredActionType action, const std::string& path) {
        QVUIPushDeferred(action, path.c_str(), 0);
        QVUIPollDeferredActions();
        Settle();
    }
};

// A new file, a title added (caption starred, "(New Title)" selected), "Save" asking for a path
// and then writing at once; search and order of the list.
TEST_F(CompatDBEditorTest, NewFileTitlesSearchAndSave) {
    EXPECT_EQ(Caption(), "New file - Compatibility Database");
    EXPECT_EQ(g_compatDB.selectedTitle, -1);
    // Moved away from the centre, the window stays where it is when its caption changes.
    ImGui::SetWindowPos("###CompatDB", ImVec2(40, 50));
    Settle();
    Click("Add Title");
    EXPECT_EQ(Caption(), "*New file - Compatibility Database");
    const ImGuiWindow* window = ImGui::FindWindowByName("###CompatDB");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Pos.x, 40);
    EXPECT_EQ(window->Pos.y, 50);
    ASSERT_EQ(Names(), std::vector<std::string>{"(New Title)"});
    EXPECT_EQ(g_compatDB.selectedTitle, 0);
    EXPECT_TRUE(Shows("(New Title)"));

    TypeInto("##titlename", " Comet");
    EXPECT_EQ(Names(), std::vector<std::string>{"(New Title) Comet"});
    AddTitle("Star Base");
    AddTitle("Alpha Star");
    EXPECT_EQ(Names()[g_compatDB.selectedTitle], "Alpha Star") << "the renamed title stays selected";
    strcpy(g_compatDB.searchText, "STAR");
    g_compatDB.RefreshTitles();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha Star", "Star Base"}));
    g_compatDB.searchText[0] = 0;
    g_compatDB.edb.mTitles.Create().mName = L"comet";
    g_compatDB.edb.mTitles.Create().mName = L"Comet2";
    g_compatDB.edb.mTitles.Create().mName = L"star";
    g_compatDB.RefreshTitles();
    EXPECT_EQ(Names(), (std::vector<std::string>{"(New Title) Comet", "Alpha Star", "comet", "Comet2", "star",
                                                 "Star Base"}));

    const size_t dialogs = mRequests.size();
    Menu("Save");
    ASSERT_EQ(mRequests.size(), dialogs + 1) << "a new file asks where to save";
    const std::string path = mDir / "titles.qvcompatdb";
    Answer(path);
    Settle();
    EXPECT_EQ(Caption(), "titles.qvcompatdb - Compatibility Database");
    Click("Comet2");
    EXPECT_EQ(Names()[g_compatDB.selectedTitle], "Comet2");
    Click("Delete Title");
    EXPECT_EQ(Caption(), "*titles.qvcompatdb - Compatibility Database");
    Menu("Save");
    EXPECT_EQ(mRequests.size(), dialogs + 1) << "a file with a path saves at once";
    EXPECT_EQ(Caption(), "titles.qvcompatdb - Compatibility Database");

    Run("jq -e . '" + path + "' > /dev/null");
    const std::string names = Run(std::string(QV_PYTHON3) + " -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                  "print(sorted(t['name'] for t in d['titles']))\" '" + path + "'");
    EXPECT_EQ(names, "['(New Title) Comet', 'Alpha Star', 'Star Base', 'comet', 'star']\n");
}

// Closing, New and Load with unsaved edits ask first; Cancel keeps everything; Discard closes,
// makes the new file, or loads the file chosen.
TEST_F(CompatDBEditorTest, UnsavedChangesAreNotLostWithoutAsking) {
    AddTitle("Kept");
    PressEscape();
    ASSERT_TRUE(Shows("Discard"));
    Click("Cancel");
    EXPECT_TRUE(mState.showCompatDB);
    EXPECT_EQ(Names(), std::vector<std::string>{"Kept"});

    Menu("New");
    ASSERT_TRUE(Shows("Discard"));
    Click("Discard");
    EXPECT_TRUE(mState.showCompatDB) << "Discard goes on with the New";
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Caption(), "New file - Compatibility Database");

    // A saved file to load.
    AddTitle("On Disk");
    Menu("Save As...");
    const std::string path = mDir / "disk.qvcompatdb";
    Answer(path);
    Settle();
    Menu("New");
    AddTitle("Unsaved");
    Menu("Load...");
    Answer(path);
    Settle();
    ASSERT_TRUE(Shows("Discard")) << "a load over unsaved edits asks";
    EXPECT_EQ(Names(), std::vector<std::string>{"Unsaved"});
    Click("Discard");
    EXPECT_EQ(Names(), std::vector<std::string>{"On Disk"});
    EXPECT_EQ(Caption(), "disk.qvcompatdb - Compatibility Database");

    AddTitle("Gone");
    PressEscape();
    Click("Discard");
    EXPECT_FALSE(mState.showCompatDB);
    Open();
    EXPECT_TRUE(Names().empty()) << "a closed editor starts again";

    // A file that is no database leaves the editor as it was.
    AddTitle("Stays");
    Menu("Save As...");
    Answer(mDir / "stays.qvcompatdb");
    Settle();
    std::ofstream(mDir / "bad.qvcompatdb") << "{ not json";
    Menu("Load...");
    Answer(mDir / "bad.qvcompatdb");
    testing::internal::CaptureStderr();
    Settle();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[UI] ERROR: CompatDB load failed: "), std::string::npos);
    EXPECT_EQ(Names(), std::vector<std::string>{"Stays"});
    EXPECT_EQ(Caption(), "stays.qvcompatdb - Compatibility Database");

    // A compile that cannot be written is reported and leaves no path behind.
    Menu("Compile To...");
    Answer(mDir / "no/such/folder/x.qvcpengine");
    testing::internal::CaptureStderr();
    Settle();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[UI] ERROR: CompatDB compile failed: "), std::string::npos);
    EXPECT_TRUE(g_compatDB.compiledPath.empty());
    EXPECT_TRUE(g_compatDB.needsCompile);
}

// The engine's external database opens from its source beside it; edited and saved, closing asks
// to compile; "Compile..." writes the external file, the engine reloads it and finds the mounted
// cartridge's title by the alias taken from the media; then closing closes at once. A source that
// cannot be read leaves an empty editor.
TEST_F(CompatDBEditorTest, TheExternalDatabaseIsEditedAndCompiledBack) {
    const std::string cart = mDir / "game.car";
    std::vector<uint8> rom(8192, 0xEA);
    rom[0x1FFA] = 0x00, rom[0x1FFB] = 0xA0, rom[0x1FFE] = 0x00, rom[0x1FFF] = 0xA0;
    {
        std::vector<uint8> file = QVTestCarFile(rom, 1);
        std::ofstream(cart, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    }
    const std::string source = mDir / "ext.qvcompatdb";
    const std::string compiled = mDir / "ext.qvcpengine";
    {
        QVCompatEDB edb;
        edb.mTitles.Create().mName = L"Old Title";
        QVSaveCompatEDB(KQTextU8ToW(source.c_str(), -1).c_str(), edb);
        kqblock<char> image;
        QVCompileCompatEDB(image, edb);
        std::ofstream(compiled, std::ios::binary).write(image.data(), (std::streamsize)image.size());
    }
    mState.showCompatDB = false;
    Frame();
    g_compatDB.Reset();
    QVCompatLoadExtDatabase(KQTextU8ToW(compiled.c_str(), -1).c_str(), false);
    ASSERT_TRUE(QVCompatIsExtDatabaseLoaded());
    Open();
    EXPECT_EQ(Names(), std::vector<std::string>{"Old Title"});
    EXPECT_EQ(Caption(), "ext.qvcompatdb - Compatibility Database");

    Mount(kQVDeferredAction_OpenImage, cart);
    ASSERT_TRUE(Sim().IsCartridgeAttached(0));
    AddTitle("New Game");
    Click("Add From Loaded Media");
    ASSERT_EQ(g_compatDB.filteredTitles[g_compatDB.selectedTitle]->mAliases.size(), 1u);
    const std::string digest = Run("sha256sum '" + cart + "' | cut -c1-64 | tr a-f A-F");
    const std::string label = "alias:Cartridge File SHA256: [" + digest.substr(0, 64) + "]";
    bool found = false;
    for (const auto& [item, rect] : Items())
        found = found || item.rfind(label, 0) == 0;
    EXPECT_TRUE(found) << "the cartridge's digest in the alias, " << label;

    Click("Add Tag");
    Settle();
    PickTag(std::string("pick:") + KQTextWToU8(QVUICompatGetKnownTagDisplayName(kQVCompatKnownTag_50Hz), -1).c_str());
    Menu("Save");
    PressEscape();
    ASSERT_TRUE(Shows("Compile & Close")) << "saved but not compiled";
    Click("Cancel");
    EXPECT_TRUE(mState.showCompatDB);
    Menu("Compile...");
    EXPECT_FALSE(g_compatDB.needsCompile);
    kqfastvector<QVCompatMarker> markers;
    QVCompatGetMarkersForImage(markers, Sim().GetCartridgeSlot(0)->GetImage());
    kqfastvector<QVCompatKnownTag> tags;
    const QVCompatDBTitle* title = QVCompatFindTitle(QVCompatGetExtDatabase(), markers.data(), markers.size(), tags, false);
    ASSERT_TRUE(title) << "the reloaded database knows the cartridge";
    EXPECT_STREQ(title->GetName(), "New Game");
    PressEscape();
    EXPECT_FALSE(mState.showCompatDB) << "nothing left to ask";

    std::remove(source.c_str());
    testing::internal::CaptureStderr();
    Open();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[UI] ERROR: CompatDB load failed: "), std::string::npos);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Caption(), "New file - Compatibility Database") << "no paths from a failed first open";
}

// Aliases from the mounted media (none without media), the alias editor's rules (a rule already
// there is not added twice, the selected one removed) and the tag picker (a tag twice closes the
// picker without a change; an unknown key shown in brackets).
TEST_F(CompatDBEditorTest, AliasesAndTags) {
    AddTitle("Game");
    Click("Add From Loaded Media");
    EXPECT_TRUE(g_compatDB.filteredTitles[0]->mAliases.empty()) << "nothing mounted";
    const std::string cart = mDir / "game.car";
    {
        std::vector<uint8> file = QVTestCarFile(std::vector<uint8>(8192, 0x60), 1);
        std::ofstream(cart, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    }
    Mount(kQVDeferredAction_OpenImage, cart);
    Click("Add From Loaded Media");
    QVCompatEDBTitle& title = *g_compatDB.filteredTitles[0];
    ASSERT_EQ(title.mAliases.size(), 1u);
    const size_t rules = title.mAliases[0].mRules.size();
    ASSERT_GE(rules, 1u);

    std::string aliasLabel;
    for (const auto& [item, rect] : Items())
        if (item.rfind("alias:", 0) == 0)
            aliasLabel = item;
    ASSERT_FALSE(aliasLabel.empty());
    Click(aliasLabel.c_str());
    Click("Edit Alias...");
    Settle();
    std::string avail;
    for (const auto& [item, rect] : Items())
        if (item.rfind("avail:[Cart] ", 0) == 0)
            avail = item;
    ASSERT_FALSE(avail.empty()) << "the cartridge's rules are offered";
    const ImVec4 r = Items()[avail];
    ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
    Frame();
    Frame(true);
    Frame();
    Frame(true);
    Frame();
    EXPECT_EQ(title.mAliases[0].mRules.size(), rules) << "an equal rule is not added";
    std::string active;
    for (const auto& [item, rect] : Items())
        if (item.rfind("rule:", 0) == 0)
            active = item;
    ASSERT_FALSE(active.empty());
    Click(active.c_str());
    Click("Remove Selected Rule");
    EXPECT_EQ(title.mAliases[0].mRules.size(), rules - 1);
    Click("Close");

    const std::string fifty = std::string("pick:") + KQTextWToU8(QVUICompatGetKnownTagDisplayName(kQVCompatKnownTag_50Hz), -1).c_str();
    Click("Add Tag");
    Settle();
    ASSERT_TRUE(Shows(fifty));
    PickTag(fifty);
    ASSERT_EQ(title.mTags.size(), 1u);
    EXPECT_STREQ(title.mTags[0].c_str(), "50hz");
    EXPECT_TRUE(g_compatDB.edb.mTagDefs.find(KQStringA("50hz")) != g_compatDB.edb.mTagDefs.end());
    Menu("Save As...");
    Answer(mDir / "tags.qvcompatdb");
    Settle();
    ASSERT_FALSE(g_compatDB.dirty);
    Click("Add Tag");
    Settle();
    PickTag(fifty);
    EXPECT_EQ(title.mTags.size(), 1u);
    EXPECT_FALSE(g_compatDB.dirty) << "a tag the title has changes nothing";
    EXPECT_FALSE(Shows(fifty)) << "the picker closed";

    title.mTags.push_back(KQStringA("mytag"));
    Settle();
    EXPECT_TRUE(Shows("tag:[mytag]"));
    const std::string tags = Run("jq -r '.titles[0].tags[]' '" + (mDir / "tags.qvcompatdb") + "'");
    EXPECT_EQ(tags, "50hz\n");
}

// "Add From Loaded Media" makes one alias of the rules of every mounted medium, the drives in
// order (D1: before D2: before D5:, whatever order they were loaded in) before the cartridge; an
// image in two drives gives its rule twice. The tag picker's filter ignores case.
TEST_F(CompatDBEditorTest, LoadedMediaInDriveOrderAndTheTagFilterIgnoresCase) {
    const auto atr = [&](const char* name, uint8 fill) {
        std::vector<uint8> file(16 + 720 * 128, fill);
        std::fill(file.begin(), file.begin() + 16, 0);
        const uint32 paragraphs = 720 * 128 / 16;
        file[0] = 0x96;
        file[1] = 0x02;
        file[2] = (uint8)paragraphs;
        file[3] = (uint8)(paragraphs >> 8);
        file[4] = 0x80;
        const std::string path = mDir / name;
        std::ofstream(path, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
        return path;
    };
    const std::string cart = mDir / "game.car";
    {
        std::vector<uint8> file = QVTestCarFile(std::vector<uint8>(8192, 0x60), 1);
        std::ofstream(cart, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    }
    Mount(kQVDeferredAction_OpenImage, cart);
    const std::string same = atr("same.atr", 0x11);
    const std::string other = atr("other.atr", 0x22);
    for (const auto& [path, drive] : {std::pair<std::string, uint32>{same, 4}, {other, 1}, {same, 0}}) {
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        context.mLoadIndex = drive;
        ASSERT_TRUE(Sim().Load(KQTextU8ToW(path.c_str(), -1).c_str(), kQVMediaWriteMode_ReadOnly, &context)) << path;
    }

    kqvector<QVCompatEDBSourcedAliasRule> rules;
    QVCompatGatherLoadedMediaRules(Sim(), rules);
    std::vector<std::string> sources;
    for (const QVCompatEDBSourcedAliasRule& r : rules)
        sources.push_back(KQTextWToU8(r.mSource.c_str(), -1).c_str());
    ASSERT_EQ(sources, (std::vector<std::string>{"D1:", "D2:", "D5:", "Cart"}));
    const auto sameRule = [](const QVCompatEDBAliasRule& a, const QVCompatEDBAliasRule& b) {
        return a.mRuleType == b.mRuleType && memcmp(a.mValue, b.mValue, sizeof a.mValue) == 0;
    };
    EXPECT_TRUE(sameRule(rules[0].mRule, rules[2].mRule));
    EXPECT_FALSE(sameRule(rules[0].mRule, rules[1].mRule));
    EXPECT_EQ(rules[0].mRule.mRuleType, kQVCompatRuleType_DiskFileSHA256);
    EXPECT_EQ(rules[3].mRule.mRuleType, kQVCompatRuleType_CartFileSHA256);

    AddTitle("Game");
    Click("Add From Loaded Media");
    const QVCompatEDBTitle& title = *g_compatDB.filteredTitles[0];
    ASSERT_EQ(title.mAliases.size(), 1u) << "one alias for all the media";
    ASSERT_EQ(title.mAliases[0].mRules.size(), rules.size()) << "equal rules are not merged";
    for (size_t i = 0; i < rules.size(); ++i)
        EXPECT_TRUE(sameRule(title.mAliases[0].mRules[i], rules[i].mRule)) << i;

    Click("Add Tag");
    Settle();
    Click("##tagfilter");
    ImGui::GetIO().AddInputCharactersUTF8("hZ");
    Settle();
    int shown = 0;
    for (uint32 tag = 1; tag < kQVCompatKnownTagCount; ++tag) {
        std::string name = KQTextWToU8(QVUICompatGetKnownTagDisplayName(tag), -1).c_str();
        const bool shows = Shows("pick:" + name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });
        EXPECT_EQ(shows, name.find("hz") != std::string::npos) << name;
        shown += shows;
    }
    EXPECT_GE(shown, 1);
}

}  // namespace compatdbeditor_test
