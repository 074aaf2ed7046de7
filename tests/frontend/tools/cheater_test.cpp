// The Cheater window over a running machine with the program's services: searches narrowed
// over frames of the built-in OS (its frame counter going up) against a python model of the
// snapshot comparisons, the results text and transfers, cheats added, edited, switched and
// deleted, the cheat holding its value, and cheat files through the dialogs' callbacks read and
// written against tests/machine/cheatfile.py.
#include "../ui/uiwindowtest.h"

#include <frontend/tools/cheater.h>

#include <frontend/app/appservices.h>
#include <machine/cheatengine.h>
#include <support/testpaths.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace cheater_test {

using uiwindowtest::Items;
using Cheat = QVCheatEngine::Cheat;

// Search() logs each step in a file and keeps what the window showed, and Model() replays that
// file through the python script, so the two line up by index. The window's state lives in globals
// of the cheater namespace, which the helpers read and write directly.
class CheaterTest : public uiwindowtest::WindowTest {
protected:
    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }
    // Only the narrowing test opens this stream; in other tests the lines Search() writes go
    // nowhere.
    std::ofstream mSteps;
    std::vector<std::string> mSeen;  // the window's results after each search, as the model prints them
    int mDumps = 0;

    void SetUp() override {
        // The window's globals outlive a test, so they are reset before the window first draws and
        // again after teardown.
        cheater::ResetCheaterState();
        WindowTest::SetUp();
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
        // No cheat engine exists until the window has been drawn; the frames settled below create
        // it, and Engine() depends on that.
        ASSERT_FALSE(Sim().GetCheatEngine());
        mState.showCheater = true;
        Settle();
    }
    void TearDown() override {
        mState.showCheater = false;
        // Draws one frame with the window hidden while the simulator is still alive, before cheats
        // are switched off.
        Frame();
        Sim().SetCheatEngineEnabled(false);
        WindowTest::TearDown();
        QVSetSimulatorServiceFactory(nullptr);
        cheater::ResetCheaterState();
    }
    // Call only while cheats are on: the cast result is dereferenced without a check.
    QVCheatEngine& Engine() { return *dynamic_cast<QVCheatEngine*>(Sim().GetCheatEngine()); }
    bool Shows(const std::string& label) { return Items().count(label) > 0; }
    void Run(uint32 frames) {
        // A failed assertion here leaves only this helper, not the calling test. Settling
        // afterwards redraws the rows with the values the frames produced.
        ASSERT_TRUE(mMachine->RunFrames(frames));
        Settle();
    }
    std::vector<Cheat> Cheats() {
        std::vector<Cheat> v;
        for (uint32 i = 0; i < Engine().GetCheatCount(); ++i)
            v.push_back(Engine().GetCheatByIndex(i));
        return v;
    }
    // One search through the window, its memory kept for the model.
    void Search(int mode, const char* value = "") {
        cheater::s_searchMode = mode;
        strcpy(cheater::s_searchValue, value);
        const std::string dump = mDir / ("dump" + std::to_string(mDumps++));
        // 0xC000 is 49152, the number of offsets a search covers. The bytes are read before the
        // click on "Update", so the model compares the memory the window is about to search.
        std::string bytes(0xC000, '\0');
        for (uint32 o = 0; o < 0xC000; ++o)
            bytes[o] = (char)Engine().GetOffsetCurrentValue(o, false);
        std::ofstream(dump, std::ios::binary) << bytes;
        // Four fields: mode, value, width, dump path, as in "5 0 8 .../dump1". An empty value is
        // written as 0, since a blank would shift the later fields.
        mSteps << mode << " " << (*value ? value : "0") << " " << (cheater::s_search16Bit ? 16 : 8) << " " << dump
               << "\n";
        Click("Update");
        // The total comes first, then the offsets shown. With many matches the list is shorter
        // than the total, for example 250 offsets after 49152.
        std::string seen = std::to_string(cheater::s_totalMatches);
        for (uint32 i = 0; i < cheater::s_resultCount; ++i)
            seen += " " + std::to_string(cheater::s_resultOffsets[i]);
        mSeen.push_back(seen);
        EXPECT_EQ(cheater::s_selectedResult, -1);
    }
    std::vector<std::string> Model() {
        // Closing flushes the steps, which the script reads in full; no search can be logged after
        // this.
        mSteps.close();
        std::string out;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                       "/cheatsearch_model.py' '" + (mDir / "steps.txt") + "'",
                                   &out),
                  0)
            << out;
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string ResultRow(uint32 i) {
        // The label contains the live value, so it matches a drawn row only if memory has not
        // changed since that frame. Row 0 at $0014 holding 5 gives "$0014  $05 (5)##r0"; a 16-bit
        // search prints four value digits.
        const uint32 address = cheater::s_resultOffsets[i];
        const bool wide = cheater::s_search16Bit != 0;
        const uint32 value = Engine().GetOffsetCurrentValue(address, wide);
        char label[64];
        snprintf(label, sizeof label, wide ? "$%04X  $%04X (%u)##r%u" : "$%04X  $%02X (%u)##r%u", address, value,
                 value, i);
        return label;
    }
    void Edit(const char* address, const char* value, int wide) {
        // The dialog must be open before its buffers are written, as opening it for an edit fills
        // them with the cheat's own text. The second Settle() draws the new text before OK.
        // Address and value are hexadecimal.
        Settle();
        strcpy(cheater::s_editAddress, address);
        strcpy(cheater::s_editValue, value);
        cheater::s_editIs16Bit = wide;
        Settle();
        Click("OK");
    }
};

// The OS counts frames at $14: "going up" keeps it; the window's counts and first results agree
// with the model after every search, 8-bit and 16-bit, and an exact value finds the counter.
TEST_F(CheaterTest, SearchesNarrowAsTheModelPredicts) {
    // Must come before the first Search(), or its step would be lost and the model would return
    // fewer lines.
    mSteps.open(mDir / "steps.txt");
    ASSERT_TRUE(Sim().GetCheatEngine()) << "opening the window switches cheats on";
    EXPECT_TRUE(Shows("Results: 0 matches"));
    // The list is clicked once to prove that this entry sets mode 5; Search() then sets the mode
    // directly.
    Click("##mode");
    Click("> : Values going up");
    EXPECT_EQ(cheater::s_searchMode, 5);
    Search(0);
    EXPECT_TRUE(Shows("Results: 250 shown of 49152 matches"));
    EXPECT_TRUE(Shows(ResultRow(0)));
    EXPECT_TRUE(Shows(ResultRow(249)));
    Run(3);
    Search(5);
    Run(2);
    Search(6);
    // No frames run since the previous search, so this one compares unchanged memory.
    Search(1);
    Run(1);
    Search(2);
    char counter[8];
    // The search field takes hexadecimal, and the counter is read after the last Run() so that it
    // is still current.
    snprintf(counter, sizeof counter, "%X", Engine().GetOffsetCurrentValue(0x14, false));
    Search(7, counter);
    ASSERT_LE(cheater::s_totalMatches, 250u);
    EXPECT_TRUE(Shows("Results: " + std::to_string(cheater::s_totalMatches) + " matches"));
    cheater::s_search16Bit = 1;
    Settle();
    Search(0);
    Run(4);
    Search(3);
    Search(4);
    // The step file gets "ZZ" as typed, so the model has to fall back to 0 as well.
    Search(7, "ZZ");  // does not parse: searches for 0
    const std::vector<std::string> model = Model();
    ASSERT_EQ(model.size(), mSeen.size());
    for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(mSeen[i], model[i]) << "search " << i;
    // Index 5 is the exact-value search, and 20 is $14 in decimal. The added spaces let the number
    // match at the end of the line but not inside 120 or 201.
    EXPECT_NE((" " + mSeen[5] + " ").find(" 20 "), std::string::npos) << "the frame counter: " << mSeen[5];
}

// ">>" adds every shown result (250 of many), ">" the selected one, a double click the one
// clicked; each holds its address at the value it had.
TEST_F(CheaterTest, ResultsBecomeCheats) {
    Search(0);
    ASSERT_EQ(cheater::s_resultCount, 250u);
    Click(">>");
    ASSERT_EQ(Engine().GetCheatCount(), 250u);
    EXPECT_EQ(Engine().GetCheatByIndex(249).mAddress, cheater::s_resultOffsets[249]);
    // Result 7 is already a cheat through ">>"; adding it again appends a second entry for the
    // same address, making 251.
    Click(ResultRow(7).c_str());
    EXPECT_EQ(cheater::s_selectedResult, 7);
    Click(">");
    ASSERT_EQ(Engine().GetCheatCount(), 251u);
    EXPECT_EQ(Engine().GetCheatByIndex(250).mAddress, cheater::s_resultOffsets[7]);

    // The rectangle holds the left, top, right and bottom edges, so the averages give the row's
    // centre. The pointer first rests there with the button up, then two press and release pairs
    // make the double click.
    const ImVec4 r = Items()[ResultRow(9)];
    ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
    Frame();
    Frame(true);
    Frame();
    Frame(true);
    Frame();
    ASSERT_EQ(Engine().GetCheatCount(), 252u) << "a double click adds its result";
    const Cheat c = Engine().GetCheatByIndex(251);
    EXPECT_EQ(c.mAddress, cheater::s_resultOffsets[9]);
    EXPECT_TRUE(c.mbEnabled);
    EXPECT_FALSE(c.mb16Bit);
}

// Add, edit (in place, enabled again), switch off, delete; the cheat holds RAM at its value.
TEST_F(CheaterTest, CheatsAreAddedEditedAndHold) {
    Click("Add...");
    Edit("0600", "42", 0);
    Click("Add...");
    Edit("0602", "1234", 1);
    Click("Add...");
    Edit("0700", "5", 0);
    ASSERT_EQ(Engine().GetCheatCount(), 3u);
    EXPECT_TRUE(Shows("$0600 = $42 (66)"));
    EXPECT_TRUE(Shows("$0602 = $1234 (4660)"));

    // Clearing the bytes first means the values read after two frames can only have come from the
    // cheats.
    Sim().DebugGlobalWriteByte(0x0600, 0);
    Sim().DebugGlobalWriteByte(0x0602, 0);
    Run(2);
    EXPECT_EQ(Engine().GetOffsetCurrentValue(0x0600, false), 0x42u);
    EXPECT_EQ(Engine().GetOffsetCurrentValue(0x0602, true), 0x1234u);

    Click("##en1");
    EXPECT_FALSE(Engine().GetCheatByIndex(1).mbEnabled);
    Sim().DebugGlobalWriteByte(0x0602, 0);
    Run(2);
    // Read as 8 bits because only $0602 was cleared; $0603 still holds its half of the old value.
    EXPECT_EQ(Engine().GetOffsetCurrentValue(0x0602, false), 0u) << "a switched-off cheat writes nothing";

    Click("$0602 = $1234 (4660)");
    EXPECT_EQ(cheater::s_selectedCheat, 1);
    Click("Edit...");
    Settle();
    EXPECT_STREQ(cheater::s_editAddress, "0602");
    EXPECT_STREQ(cheater::s_editValue, "1234");
    EXPECT_EQ(cheater::s_editIs16Bit, 1);
    // Address, value and width all change, yet the count stays 3 and the entry keeps index 1. It
    // had been switched off above, so finding it enabled shows that the edit did that.
    Edit("0604", "7F", 0);
    ASSERT_EQ(Engine().GetCheatCount(), 3u);
    const Cheat edited = Engine().GetCheatByIndex(1);
    EXPECT_EQ(edited.mAddress, 0x0604u);
    EXPECT_EQ(edited.mValue, 0x7Fu);
    EXPECT_FALSE(edited.mb16Bit);
    EXPECT_TRUE(edited.mbEnabled) << "an edited cheat is enabled";

    Click("$0600 = $42 (66)");
    Click("Edit...");
    Edit("", "99", 0);
    EXPECT_EQ(Engine().GetCheatByIndex(0).mValue, 0x42u) << "an address that does not parse discards the edit";
    EXPECT_FALSE(Shows("##addr")) << "the dialog closes also then";

    Click("$0700 = $05 (5)");
    EXPECT_EQ(cheater::s_selectedCheat, 2);
    Click("Delete");
    EXPECT_EQ(Engine().GetCheatCount(), 2u);
    EXPECT_EQ(cheater::s_selectedCheat, -1);
    const std::vector<Cheat> before = Cheats();
    Click("Delete");
    EXPECT_EQ(Engine().GetCheatCount(), 2u) << "Delete without a selection";

    Click("Add...");
    Settle();
    Click("Cancel");
    EXPECT_EQ(Engine().GetCheatCount(), 2u);
    EXPECT_EQ(Cheats()[0].mAddress, before[0].mAddress);
}

// A save written through the dialog's callback parses in the model as the list; a file the model
// writes replaces the list on the next frame and drops the results and a selection past its end;
// a file that is none is reported on standard error.
TEST_F(CheaterTest, CheatFilesThroughTheDialogs) {
    const std::string model = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/../../machine/cheatfile.py'";
    Click("Add...");
    Edit("00A0", "0102", 1);
    Click("Add...");
    Edit("0600", "0A", 0);
    // Switches the first cheat off so that the saved file has to carry both states.
    Click("##en0");
    const std::string saved = mDir / "saved.qvcheats";
    const char* files[] = {saved.c_str(), nullptr};
    // The callback only hands over the path; the file is written during the next frame.
    cheater::SaveCheatsCallback(nullptr, files, 0);
    Frame();
    std::string out;
    ASSERT_EQ(QVTestRunCommand(model + " parse '" + saved + "'", &out), 0) << out;
    // Each line is address, value, width, enabled: 160 is $00A0, 258 is $0102, and the final 0 is
    // the cheat switched off above.
    EXPECT_EQ(out, "160 258 16 0\n1536 10 8 1\n");

    // Gives the load something to drop: a list of results, and selection 1, which lies past the
    // end of the one-cheat file.
    Search(0);
    Click("$0600 = $0A (10)");
    EXPECT_EQ(cheater::s_selectedCheat, 1);
    const std::string written = mDir / "written.qvcheats";
    ASSERT_EQ(QVTestRunCommand("printf '1280 7 8 1\\n' | " + model + " write '" + written + "'", &out), 0) << out;
    mState.showCheater = false;
    Frame();
    const char* load[] = {written.c_str(), nullptr};
    cheater::LoadCheatsCallback(nullptr, load, 0);
    Frame();
    ASSERT_EQ(Engine().GetCheatCount(), 2u) << "a result waits while the window is closed";
    mState.showCheater = true;
    Settle();
    ASSERT_EQ(Engine().GetCheatCount(), 1u);
    EXPECT_EQ(Engine().GetCheatByIndex(0).mAddress, 0x500u);
    EXPECT_EQ(cheater::s_resultCount, 0u);
    EXPECT_EQ(cheater::s_totalMatches, 0u);
    EXPECT_EQ(cheater::s_selectedCheat, -1);
    EXPECT_TRUE(Shows("Results: 0 matches"));

    const std::string bogus = mDir / "bogus.qvcheats";
    std::ofstream(bogus) << "not a cheat file\n";
    const char* bad[] = {bogus.c_str(), nullptr};
    cheater::LoadCheatsCallback(nullptr, bad, 0);
    // Capturing can start after the callback, since the error is printed by the frame that tries
    // to load. The message names the file without its directory.
    testing::internal::CaptureStderr();
    Frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[UI] ERROR: Failed to load cheats: File bogus.qvcheats is not a supported cheat file."),
              std::string::npos)
        << err;
    // The parent directories do not exist, so the file cannot be created.
    const std::string nowhere = mDir / "no/such/dir/x.qvcheats";
    const char* unwritable[] = {nowhere.c_str(), nullptr};
    cheater::SaveCheatsCallback(nullptr, unwritable, 0);
    testing::internal::CaptureStderr();
    Frame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[UI] ERROR: Failed to save cheats: "), std::string::npos);

    // Neither a null list nor one without entries may leave a path for the next frame to load.
    cheater::LoadCheatsCallback(nullptr, nullptr, 0);
    const char* empty[] = {nullptr};
    cheater::LoadCheatsCallback(nullptr, empty, 0);
    // The lock is held to the end of the test body and released before TearDown() draws its frame.
    std::lock_guard<std::mutex> lock(cheater::s_cheatFileMutex);
    EXPECT_TRUE(cheater::s_pendingCheatLoadPath.empty());
}

}  // namespace cheater_test
