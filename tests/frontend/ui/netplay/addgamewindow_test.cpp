// Adding a game to host: file picks handed over from the dialog's worker thread, the titles of
// picked paths, the source line, and the desktop Add Game to Host window in headless shell frames
// (seeded once, Add Game's enabling rules, the 5200 greying, the limit and duplicate refusals, the
// reset after an add that keeps the machine).
#include "sessiontestsupport.h"

#include <frontend/shell/filedialogbackend.h>
#include <frontend/ui/netplay/addgamewindow.h>
#include <frontend/ui/netplay/machineconfigsection.h>
#include <frontend/ui/netplay/machinetexts.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <gtest/gtest.h>

#include <thread>

namespace addgamewindow_test {

using namespace QVNetplayUI;

class AddGameWindowTest : public netplaysession_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ResetAddOfferForTests();
        ResetMachineConfigSectionForTests();
        ClearPick();
    }
    void TearDown() override {
        ResetAddOfferForTests();
        ResetMachineConfigSectionForTests();
        ClearPick();
        SessionTest::TearDown();
    }
    static void CallBackFromAThread(const char* const* list) {
        std::thread worker([list] { AddOfferFileCallback(nullptr, list, 0); });
        worker.join();
    }
    void OpenWindow() {
        Navigate(Screen::MyHostedGames);
        Navigate(Screen::AddOffer);
        Frames(2);
        ASSERT_TRUE(Window("Add Game to Host##netplay"));
    }
};

TEST_F(AddGameWindowTest, FilePicksWaitForTheMainThreadAndTakeTheNameAfterTheLastSeparator) {
    State& st = GetState();
    const struct {
        const char* path;
        const char* title;
    } cases[] = {{"/games/Star Raiders.atr", "Star Raiders.atr"},
                 {"C:\\games\\dos\\River.xex", "River.xex"},
                 {"/mixed\\dir/last\\Zap.car", "Zap.car"},
                 {"Bare.rom", "Bare.rom"}};
    for (const auto& c : cases) {
        const char* list[] = {c.path, "/second/ignored.atr", nullptr};
        CallBackFromAThread(list);
        EXPECT_NE(st.pickPath, c.path);  // nothing stored on the dialog's thread
        ASSERT_TRUE(ApplyHandedOverFilePick());
        EXPECT_EQ(st.pickPath, c.path);
        EXPECT_EQ(st.pickName, c.title);
        EXPECT_EQ(st.pickSource, 2);
        EXPECT_EQ(st.pickLibraryEntry, -1);
        EXPECT_EQ(st.pickLibraryVariant, -1);
        EXPECT_FALSE(ApplyHandedOverFilePick());
    }
    EXPECT_EQ(PickSourceLine(st), "Source: File \xC2\xB7 Bare.rom");

    // A cancelled dialog changes nothing.
    const char* empty[] = {nullptr};
    CallBackFromAThread(empty);
    CallBackFromAThread(nullptr);
    MobileAddOfferFileCallback(nullptr, nullptr, -1);
    EXPECT_FALSE(ApplyHandedOverFilePick());
    EXPECT_EQ(st.pickPath, "Bare.rom");

    // The Gaming Mode dialog's callback hands over the same way; the poll's drain stores it.
    const char* mobile[] = {"/m/Jump.xex", nullptr};
    std::thread worker([&] { MobileAddOfferFileCallback(nullptr, mobile, 1); });
    worker.join();
    ASSERT_TRUE(ApplyHandedOverFilePick());
    EXPECT_EQ(st.pickName, "Jump.xex");
}

TEST_F(AddGameWindowTest, SourceLineOfALibraryPickQuotesTheVariant) {
    State st;
    st.pickSource = 1;
    st.pickPath = "/lib/a.atr";
    EXPECT_EQ(PickSourceLine(st), "Source: Game Library");
    st.pickVariantLabel = "PAL";
    EXPECT_EQ(PickSourceLine(st), "Source: Game Library \xC2\xB7 variant \"PAL\"");
}

TEST_F(AddGameWindowTest, AddIsEnabledByAPickAndACodeWhenPrivateThenTheFormResetsKeepingTheMachine) {
    State& st = GetState();
    OpenWindow();
    ASSERT_TRUE(GetAddOfferForm().seeded);
    Click("Add Game");
    EXPECT_EQ(st.screen, Screen::AddOffer);  // nothing picked
    EXPECT_TRUE(st.hostedGames.empty());

    const char* list[] = {"/games/River.xex", nullptr};
    CallBackFromAThread(list);
    Frames(1);  // the window stores the handed-over pick
    EXPECT_EQ(st.pickName, "River.xex");
    Click("Private (require entry code)");
    ASSERT_TRUE(GetAddOfferForm().isPrivate);
    EXPECT_TRUE(HasItem("Code"));
    Click("Add Game");
    EXPECT_TRUE(st.hostedGames.empty());  // private without a code
    snprintf(GetAddOfferForm().entryCode, sizeof GetAddOfferForm().entryCode, "%s", "sesame");

    // The machine: the 5200 greys the video standard and BASIC.
    Click("Hardware");
    Frames(1);  // the list shows from its second frame
    Click("Atari 5200");
    EXPECT_EQ(GetAddOfferForm().config.hardwareMode, 2);
    const bool basic = GetAddOfferForm().config.basicEnabled;
    Click("BASIC enabled");
    EXPECT_EQ(GetAddOfferForm().config.basicEnabled, basic);
    const MachineConfig chosen = GetAddOfferForm().config;

    Click("Add Game");
    ASSERT_EQ(st.hostedGames.size(), 1u);
    const HostedGame& g = st.hostedGames[0];
    EXPECT_EQ(g.path, "/games/River.xex");
    EXPECT_EQ(g.name, "River.xex");
    EXPECT_TRUE(g.isPrivate);
    EXPECT_EQ(g.entryCode, "sesame");
    EXPECT_EQ(HostedGameSignature(g.path, g.config), HostedGameSignature(g.path, chosen));
    EXPECT_TRUE(g.enabled);  // switched on after the save
    EXPECT_FALSE(g.id.empty());
    EXPECT_EQ(HostedGameSignature("", st.lastAddConfig), HostedGameSignature("", chosen));
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    // The form is reset; the machine stays for the next visit.
    EXPECT_TRUE(st.pickPath.empty());
    EXPECT_TRUE(st.pickName.empty());
    EXPECT_EQ(st.pickSource, 0);
    EXPECT_FALSE(GetAddOfferForm().isPrivate);
    EXPECT_EQ(GetAddOfferForm().entryCode[0], 0);
    Navigate(Screen::AddOffer);
    Frames(2);
    EXPECT_EQ(GetAddOfferForm().config.hardwareMode, 2);
}

TEST_F(AddGameWindowTest, DuplicatesAndAFullListAreRefusedThroughTheErrorWindowKeepingThePick) {
    State& st = GetState();
    OpenWindow();
    StoreFilePick("/games/River.xex");
    Frames(1);
    Click("Add Game");
    ASSERT_EQ(st.hostedGames.size(), 1u);

    // The same file on the same machine.
    Navigate(Screen::AddOffer);
    StoreFilePick("/games/River.xex");
    Frames(2);
    Click("Add Game");
    EXPECT_EQ(st.hostedGames.size(), 1u);
    EXPECT_EQ(st.screen, Screen::Error);
    EXPECT_EQ(st.session.errorText,
              "This game is already added to hosting with this configuration \xE2\x80\x94 change the machine config "
              "or remove the existing entry first.");
    EXPECT_EQ(st.pickPath, "/games/River.xex");  // kept

    // Another video standard makes it another game.
    Frames(1);
    Click("OK");
    ASSERT_EQ(st.screen, Screen::AddOffer);
    Frames(1);
    Click("Video standard");
    Frames(1);
    Click("PAL");
    Click("Add Game");
    EXPECT_EQ(st.hostedGames.size(), 2u);

    // 256 saved games: no more.
    while (st.hostedGames.size() < kMaxSavedHostedGames) {
        HostedGame g;
        g.id = GenerateHostedGameId();
        g.path = "/filler/" + std::to_string(st.hostedGames.size());
        st.hostedGames.push_back(g);
    }
    Navigate(Screen::AddOffer);
    StoreFilePick("/games/New.xex");
    Frames(2);
    Click("Add Game");
    EXPECT_EQ(st.screen, Screen::Error);
    EXPECT_EQ(st.session.errorText, "Too many games hosted \xE2\x80\x94 remove one first.");
    EXPECT_EQ(st.hostedGames.size(), kMaxSavedHostedGames);
}

// The dialog as the desktop's back end runs it: the request kept, the answer given later from a
// thread of the test's own.
class KeptDialog final : public IQVFileDialogBackend {
public:
    KeptDialog(std::vector<QVFileDialogRequest>& requests, std::vector<QVFileDialogCompletion>& completions)
        : mRequests(requests), mCompletions(completions) {}
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mRequests.push_back(request);
        mCompletions.push_back(std::move(completion));
    }

private:
    std::vector<QVFileDialogRequest>& mRequests;
    std::vector<QVFileDialogCompletion>& mCompletions;
};

TEST_F(AddGameWindowTest, FileOpensTheSixFiltersAndTheAnswerFromTheDialogsThreadBecomesThePick) {
    std::vector<QVFileDialogRequest> requests;
    std::vector<QVFileDialogCompletion> completions;
    QVUISetFileDialogBackend(std::make_unique<KeptDialog>(requests, completions));
    State& st = GetState();
    OpenWindow();
    Click("File\xE2\x80\xA6##addoffer");
    ASSERT_EQ(requests.size(), 1u);
    const QVFileDialogRequest& r = requests[0];
    EXPECT_FALSE(r.mbSave);
    EXPECT_FALSE(r.mbAllowMany);
    EXPECT_EQ(r.mNames, (std::vector<std::string>{"Game images", "Disk images", "Executables", "Cartridges",
                                                  "Cassette", "All files"}));
    ASSERT_EQ(r.mPatterns.size(), 6u);
    EXPECT_EQ(r.mPatterns[0], QVUIExpandFilterPattern("atr;xex;bin;car;rom;a52;a8s;exe;com;ucf;pro;xfd;atx;dcm;zip;cas"));
    EXPECT_EQ(r.mPatterns[4], QVUIExpandFilterPattern("cas"));
    EXPECT_EQ(r.mPatterns[5], "*");
    std::thread dialog([&] { completions[0](true, {"/games/Zap Zone.atr"}, 1); });
    dialog.join();
    EXPECT_TRUE(st.pickName.empty());
    Frames(1);
    EXPECT_EQ(st.pickName, "Zap Zone.atr");
    EXPECT_EQ(st.pickSource, 2);
    QVUISetFileDialogBackend(nullptr);
}

TEST_F(AddGameWindowTest, LibraryOpensThePickerAndCancelGoesBackKeepingThePick) {
    State& st = GetState();
    OpenWindow();
    Click("Library\xE2\x80\xA6##addoffer");
    EXPECT_EQ(st.screen, Screen::LibraryPicker);
    Back();
    StoreFilePick("/games/River.xex");
    Frames(2);
    Click("Cancel");
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    EXPECT_EQ(st.pickName, "River.xex");
}

}  // namespace addgamewindow_test
