#include "../ui/uiwindowtest.h"

#include <frontend/tools/tapecontrol.h>
#include <frontend/tools/tapeeditor.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <frontend/tools/tapeeditordecode.h>
#include <frontend/tools/tapeeditoredit.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <fstream>
#include <iterator>

namespace {

using uiwindowtest::Items;

// The machine services with a real cassette deck.
class DeckServices : public IQVSimulatorServiceFactory {
public:
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
};

class TapeEditorWindowTest : public uiwindowtest::WindowTest {
protected:
    IQVSimulatorServiceFactory& Factory() override {
        static DeckServices services;
        return services;
    }
    void SetUp() override {
        WindowTest::SetUp();
        mpDeck = dynamic_cast<QVCassetteEmulator*>(Sim().GetCassette());
        ASSERT_NE(mpDeck, nullptr);
        // Keys by scan code, as the program's SDL back end maps them.
        const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
            {ImGuiKey_A, SDL_SCANCODE_A}, {ImGuiKey_C, SDL_SCANCODE_C}, {ImGuiKey_V, SDL_SCANCODE_V},
            {ImGuiKey_X, SDL_SCANCODE_X}, {ImGuiKey_Y, SDL_SCANCODE_Y}, {ImGuiKey_Z, SDL_SCANCODE_Z},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE}};
        for (const auto& [key, code] : keys)
            ImGui::GetIO().KeyMap[key] = code;
    }
    void TearDown() override {
        mState.showTapeEditor = false;
        mState.showCassetteControl = false;
        Frame();
        WindowTest::TearDown();
    }

    // A tape of one standard record between gaps, mounted as if loaded from a file.
    void MountRecordTape(const wchar_t* path) {
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        image->InitNew();
        QVCassetteWriteCursor c;
        image->WriteBlankData(c, 20000, false);
        mRecord = {0x55, 0x55, 0xFC};
        uint32 sum = 0x55 + 0x55 + 0xFC - 255;
        for (uint32 i = 0; i < 128; ++i) {
            mRecord.push_back((uint8)(i * 5 + 1));
            sum += mRecord.back();
            if (sum > 255)
                sum -= 255;
        }
        mRecord.push_back((uint8)sum);
        for (uint8 b : mRecord)
            image->WriteStdData(c, b, 600, false);
        image->WriteBlankData(c, 20000, false);
        mpDeck->Load(image.get(), path, true);
    }

    ImGuiWindow* EditorWindow() { return ImGui::FindWindowByName("###TapeEditor"); }

    // Drags across the strip from one fraction of its width to another.
    void DragStrip(float from, float to, bool right = false) {
        ASSERT_TRUE(Items().count("Tape Strip"));
        const ImVec4 r = Items()["Tape Strip"];
        const float y = r.y + (r.w - r.y) * 0.6f;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r.x + (r.z - r.x) * from, y);
        Frame();
        io.MouseDown[right ? 1 : 0] = true;
        QVUIRenderFrame(&Sim(), nullptr, mState);
        for (int i = 1; i <= 4; ++i) {
            io.MousePos = ImVec2(r.x + (r.z - r.x) * (from + (to - from) * i / 4), y);
            QVUIRenderFrame(&Sim(), nullptr, mState);
        }
        io.MouseDown[right ? 1 : 0] = false;
        Frame();
        Frame();
    }

    // A key (by scan code) pressed with the modifiers held, one frame down and one up.
    void Key(SDL_Scancode key, bool ctrl = false, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[key] = true;
        Frame();
        io.KeysDown[key] = false;
        Frame();
        io.KeyCtrl = io.KeyShift = false;
    }
    void FocusEditor() {
        ImGui::SetWindowFocus("###TapeEditor");
        Frame();
    }
    // The editor over a tape of the given records (one second of leader, gaps between).
    void MountRecords(const std::vector<std::vector<uint8>>& records, const wchar_t* path = L"t.cas") {
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        image->InitNew();
        QVCassetteWriteCursor c;
        image->WriteBlankData(c, 32000, false);
        for (const auto& r : records) {
            for (uint8 b : r)
                image->WriteStdData(c, b, 600, false);
            image->WriteBlankData(c, 8000, false);
        }
        mpDeck->Load(image.get(), path, true);
        mState.showTapeEditor = true;
        Settle();
    }
    static std::vector<uint8> Record(uint8 control, uint8 seed, uint8 length = 0) {
        std::vector<uint8> r = {0x55, 0x55, control};
        for (uint32 i = 0; i < 128; ++i)
            r.push_back((uint8)(seed + i * 3));
        if (control == 0xFA)
            r[130] = length;
        uint32 s = 0;
        for (uint8 b : r) {
            s += b;
            s = (s & 0xFF) + (s >> 8);
        }
        r.push_back((uint8)s);
        return r;
    }
    static std::vector<uint8> ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
    }

    QVCassetteEmulator* mpDeck = nullptr;
    std::vector<uint8> mRecord;
};

TEST_F(TapeEditorWindowTest, OpensFromTheRequestAndTitlesTheDecksTape) {
    mpDeck->Unload();
    QVUIRequestTapeEditor();
    Settle();
    EXPECT_TRUE(mState.showTapeEditor);
    ImGuiWindow* w = EditorWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor");

    mpDeck->LoadNew();
    Settle();
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - (new tape)");

    MountRecordTape(L"/some/folder/games.cas");
    Settle();
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - games.cas");
    ASSERT_NE(QVTapeEditorGetEditor(), nullptr);
    EXPECT_EQ(QVTapeEditorGetEditor()->GetTapeLength(), mpDeck->GetImage()->GetDataLength());

    // An edit marks the tape modified.
    QVTapeEditorGetEditor()->SetSelection(100, 200);
    QVTapeEditorGetEditor()->Delete();
    Settle();
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - *games.cas");
    EXPECT_TRUE(QVTapeEditorGetEditor()->CanUndo());

    // Another tape empties the history.
    MountRecordTape(L"other.cas");
    Settle();
    EXPECT_FALSE(QVTapeEditorGetEditor()->CanUndo());
}

TEST_F(TapeEditorWindowTest, GoToRequestZoomsAndPutsTheCaret) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    EXPECT_EQ(QVTapeEditorGetZoom(), -12);
    g_tapeEditorRequest.mSample = 21000;
    g_tapeEditorRequest.mPixelsPerSample = 0.3f;
    g_tapeEditorRequest.mbGoTo = true;
    Frame();
    EXPECT_FALSE(g_tapeEditorRequest.mbGoTo);
    EXPECT_EQ(QVTapeEditorGetZoom(), -1);
    const TapeSelection& sel = QVTapeEditorGetEditor()->GetSelection();
    EXPECT_TRUE(sel.mbValid);
    EXPECT_EQ(sel.mStart, 21000u);
    EXPECT_EQ(sel.mEnd, 21000u);
}

TEST_F(TapeEditorWindowTest, AnalyzeToolDecodesTheDraggedRangeAndEditMenuDeletes) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    // At zoom -7 the strip of about 880 pixels holds about 112,000 samples, the whole record.
    g_tapeEditorRequest.mSample = 55000;
    g_tapeEditorRequest.mPixelsPerSample = 1.0f / 128;
    g_tapeEditorRequest.mbGoTo = true;
    Settle();

    Click("Analyze (FSK sync)");
    DragStrip(0.02f, 0.98f);
    const TapeDecodedBlocks& r = QVTapeEditorGetAnalysis();
    ASSERT_EQ(r.mBlocks.size(), 1u);
    EXPECT_TRUE(r.mBlocks[0].mbValid);
    ASSERT_EQ(r.mBlocks[0].mByteCount, mRecord.size());
    for (size_t i = 0; i < mRecord.size(); ++i)
        EXPECT_EQ(r.mBytes[i].mData, mRecord[i]);
    EXPECT_FALSE(QVTapeEditorGetEditor()->GetSelection().mbValid);

    // Select a range with the Select tool, then delete it from the Edit menu and undo.
    const uint32 before = mpDeck->GetImage()->GetDataLength();
    Click("Select");
    DragStrip(0.3f, 0.5f);
    const TapeSelection sel = QVTapeEditorGetEditor()->GetSelection();
    ASSERT_FALSE(sel.IsEmpty());
    Choose({"Edit", "Delete"});
    EXPECT_EQ(mpDeck->GetImage()->GetDataLength(), before - (sel.mEnd - sel.mStart));
    Choose({"Edit", "Undo"});
    EXPECT_EQ(mpDeck->GetImage()->GetDataLength(), before);

    // A right drag scrolls whatever the tool: the sample under a point moves with the mouse.
    Click("Select");
    DragStrip(0.5f, 0.5f);
    const uint32 atMiddle = QVTapeEditorGetEditor()->GetSelection().mStart;
    DragStrip(0.6f, 0.4f, true);
    DragStrip(0.5f, 0.5f);
    EXPECT_GT(QVTapeEditorGetEditor()->GetSelection().mStart, atMiddle + 10000);
}

TEST_F(TapeEditorWindowTest, AModifiedTapeAsksBeforeNewOpenAndReload) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    QVTapeEditorGetEditor()->SetSelection(100, 200);
    QVTapeEditorGetEditor()->Delete();
    Settle();
    ASSERT_TRUE(mpDeck->IsDirty());
    const IQVCassetteImage* before = mpDeck->GetImage();

    // Cancel keeps the tape.
    Choose({"File", "New"});
    ASSERT_TRUE(Items().count("Cancel"));
    EXPECT_TRUE(Items().count("The current tape has not been saved. Continue anyway?"));
    Click("Cancel");
    Settle();
    EXPECT_EQ(mpDeck->GetImage(), before);
    EXPECT_FALSE(Items().count("Cancel"));

    // Ctrl+O asks too; OK opens the dialog, and a file that cannot be read keeps the tape.
    FocusEditor();
    Key(SDL_SCANCODE_O, true);
    EXPECT_TRUE(mRequests.empty());
    Click("OK");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_FALSE(mRequests[0].mbSave);
    EXPECT_EQ(mRequests[0].mNames, (std::vector<std::string>{"Cassette Images", "All Files"}));
    {
        std::ofstream bad(mDir / "bad.cas", std::ios::binary);
        bad << "FUJI nonsense";
    }
    testing::internal::CaptureStderr();
    Answer(mDir / "bad.cas");
    Settle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[TapeEditor] ERROR: File operation failed: "), std::string::npos) << err;
    EXPECT_EQ(mpDeck->GetImage(), before);

    // OK on New replaces it.
    Choose({"File", "New"});
    Click("OK");
    Settle();
    EXPECT_NE(mpDeck->GetImage(), before);
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - (new tape)");
}

TEST_F(TapeEditorWindowTest, SavingMakesTheFileTheDecksAndReloadKeepsTheView) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    QVTapeEditorGetEditor()->SetSelection(100, 200);
    QVTapeEditorGetEditor()->Delete();
    Settle();
    Choose({"File", "Save As CAS..."});
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_TRUE(mRequests[0].mbSave);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"Atari Cassette Image"});
    Answer(mDir / "saved.cas");
    Settle();
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - saved.cas");
    EXPECT_FALSE(ReadFile(mDir / "saved.cas").empty());

    // A reload reads the file again at the same zoom and scroll, without the history.
    g_tapeEditorRequest.mSample = 30000;
    g_tapeEditorRequest.mPixelsPerSample = 1.0f / 32;
    g_tapeEditorRequest.mbGoTo = true;
    Settle();
    QVTapeEditorGetEditor()->SetSelection(300, 400);
    QVTapeEditorGetEditor()->Delete();
    mpDeck->SetImageClean();
    const IQVCassetteImage* before = mpDeck->GetImage();
    const uint32 length = before->GetDataLength();
    const int64 scroll = QVTapeEditorGetScroll();
    ASSERT_EQ(QVTapeEditorGetZoom(), -5);
    Choose({"File", "Reload"});
    Settle();
    EXPECT_NE(mpDeck->GetImage(), before);
    EXPECT_EQ(QVTapeEditorGetZoom(), -5);
    EXPECT_EQ(QVTapeEditorGetScroll(), scroll);
    EXPECT_FALSE(QVTapeEditorGetEditor()->CanUndo());
    const std::string saved = mDir / "saved.cas";
    const std::wstring wsaved(saved.begin(), saved.end());
    EXPECT_EQ(mpDeck->GetImage()->GetDataLength(),
              QVLoadCassetteImage(wsaved.c_str(), nullptr, QVCassetteLoadContext{})->GetDataLength());
    EXPECT_NE(mpDeck->GetImage()->GetDataLength(), length);

    // Any other new image resets the view.
    Choose({"File", "New"});
    Settle();
    EXPECT_EQ(QVTapeEditorGetZoom(), -12);
}

TEST_F(TapeEditorWindowTest, TrimmedStandardBlocksAskBeforeSavingAsCAS) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    // Cut a piece out of the record's bytes.
    QVTapeEditorGetEditor()->SetSelection(25000, 26000);
    QVTapeEditorGetEditor()->Delete();
    Settle();
    ASSERT_TRUE(mpDeck->GetImage()->HasCASIncompatibleStdBlocks());
    Choose({"File", "Save As CAS..."});
    EXPECT_TRUE(mRequests.empty());
    EXPECT_TRUE(Items().count("Save"));
    Click("Save");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"Atari Cassette Image"});
    Answer(mDir / "trimmed.cas");
    Settle();
    EXPECT_FALSE(ReadFile(mDir / "trimmed.cas").empty());
}

TEST_F(TapeEditorWindowTest, ExtractWritesTheFileOfTheSelectedRecords) {
    const std::vector<uint8> full = Record(0xFC, 1), partial = Record(0xFA, 2, 10);
    MountRecords({full, partial, Record(0xFE, 0)});
    FocusEditor();
    Key(SDL_SCANCODE_A, true);
    ASSERT_FALSE(QVTapeEditorGetEditor()->GetSelection().IsEmpty());
    Choose({"Data", "Extract C: File..."});
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"All Files"});
    Answer(mDir / "file.bin");
    Settle();
    std::vector<uint8> want(full.begin() + 3, full.begin() + 131);
    want.insert(want.end(), partial.begin() + 3, partial.begin() + 13);
    EXPECT_EQ(ReadFile(mDir / "file.bin"), want);

    // The leader holds no record: nothing is written.
    QVTapeEditorGetEditor()->SetSelection(0, 20000);
    Choose({"Data", "Extract C: File..."});
    testing::internal::CaptureStderr();
    Answer(mDir / "none.bin");
    Settle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TapeEditor] ERROR: File operation failed: There is no data to extract.\n");
    EXPECT_FALSE(std::ifstream(mDir / "none.bin").good());
}

TEST_F(TapeEditorWindowTest, ShortcutsOfTheFocusedWindow) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    FocusEditor();
    QVTapeEditor* ed = QVTapeEditorGetEditor();
    const uint32 length = ed->GetTapeLength();
    const auto select = [&] { ed->SetSelection(1000, 1500); };
    const struct {
        SDL_Scancode key;
        bool ctrl, shift;
        std::function<void()> before;
        uint32 length;
        bool selected;
    } steps[] = {
        {SDL_SCANCODE_A, true, false, nullptr, length, true},
        {SDL_SCANCODE_A, true, true, nullptr, length, false},
        {SDL_SCANCODE_C, true, false, select, length, true},
        // The clip replaces the selection; the caret follows it.
        {SDL_SCANCODE_V, true, false, nullptr, length, false},
        {SDL_SCANCODE_Z, true, false, nullptr, length, true},
        {SDL_SCANCODE_DELETE, false, false, select, length - 500, false},
        {SDL_SCANCODE_Z, true, false, nullptr, length, true},
        {SDL_SCANCODE_Z, true, true, nullptr, length - 500, false},
        {SDL_SCANCODE_Z, true, false, nullptr, length, true},
        {SDL_SCANCODE_Y, true, false, nullptr, length - 500, false},
        {SDL_SCANCODE_Z, true, false, nullptr, length, true},
        {SDL_SCANCODE_X, true, false, select, length - 500, false},
        {SDL_SCANCODE_V, true, false, nullptr, length, false},
    };
    int i = 0;
    for (const auto& st : steps) {
        if (st.before)
            st.before();
        Key(st.key, st.ctrl, st.shift);
        EXPECT_EQ(ed->GetTapeLength(), st.length) << i;
        EXPECT_EQ(!ed->GetSelection().IsEmpty(), st.selected) << i;
        ++i;
    }
    EXPECT_TRUE(ed->HasClip());

    // Z repeats the last analysis over its range, Shift+Z with the other FSK decoder; a modified
    // tape makes Ctrl+R ask first, and the prompt holds the other keys back.
    g_tapeEditorRequest.mSample = 55000;
    g_tapeEditorRequest.mPixelsPerSample = 1.0f / 128;
    g_tapeEditorRequest.mbGoTo = true;
    Settle();
    Click("Analyze (FSK sync)");
    DragStrip(0.02f, 0.98f);
    ASSERT_EQ(QVTapeEditorGetAnalysis().mBlocks.size(), 1u);
    EXPECT_TRUE(QVTapeEditorGetAnalysis().mBlocks[0].mbValid);
    // A few bits of the record's bytes drawn to 0.
    ed->Draw(50000, 200, false);
    FocusEditor();
    Key(SDL_SCANCODE_Z);
    ASSERT_FALSE(QVTapeEditorGetAnalysis().mBlocks.empty());
    EXPECT_FALSE(QVTapeEditorGetAnalysis().mBlocks[0].mbValid);
    Key(SDL_SCANCODE_Z, false, true);
    EXPECT_TRUE(Items().count("Analyze (FSK PLL)"));
    Key(SDL_SCANCODE_R, true);
    EXPECT_TRUE(Items().count("Cancel"));
    const uint32 now = ed->GetTapeLength();
    Key(SDL_SCANCODE_Z, true);
    EXPECT_EQ(ed->GetTapeLength(), now);
    Click("Cancel");
}

TEST_F(TapeEditorWindowTest, CaptureListensWhileOnAndClosingStopsIt) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    ASSERT_TRUE(mpDeck->mByteDecoded.empty());
    Choose({"Options", "Capture SIO Tape Decoding"});
    EXPECT_TRUE(QVTapeEditorIsCaptureEnabled());
    EXPECT_EQ(mpDeck->mByteDecoded.size(), 1u);
    mpDeck->mByteDecoded.InvokeAll(5000u, 5530u, (uint8)0x55, false, 1491u);
    ASSERT_EQ(QVTapeEditorGetCapture().mBlocks.size(), 1u);

    // Only while the deck has a tape.
    mpDeck->Unload();
    Settle();
    EXPECT_TRUE(mpDeck->mByteDecoded.empty());
    mpDeck->LoadNew();
    Settle();
    EXPECT_EQ(mpDeck->mByteDecoded.size(), 1u);

    // Closing turns it off and keeps what it caught.
    Choose({"File", "Close"});
    EXPECT_FALSE(mState.showTapeEditor);
    EXPECT_FALSE(QVTapeEditorIsCaptureEnabled());
    EXPECT_TRUE(mpDeck->mByteDecoded.empty());
    EXPECT_EQ(QVTapeEditorGetCapture().mBlocks.size(), 1u);
}

TEST_F(TapeEditorWindowTest, StatusLineByTool) {
    MountRecordTape(L"t.cas");
    mState.showTapeEditor = true;
    Settle();
    // The decoder chosen in the drop-down names the Analyze tool.
    Choose({"##analyze_drop", "T2000"});
    EXPECT_TRUE(Items().count("Analyze (T2000)"));
    Choose({"##analyze_drop", "FSK (using sync)"});
    QVTapeEditor* ed = QVTapeEditorGetEditor();
    ed->SetSelection(31960, 31961);
    const struct {
        const char* tool;
        const char* text;
    } tools[] = {
        {"Scroll", "Scroll tool: left-drag to scroll to other parts of the tape"},
        {"Draw", "Draw tool: left-click or drag to set or reset bits"},
        {"Select", "Selected 0.000s in range 1.000s-1.000s | 1 sample in 31960-31961"},
        {"Insert", "Selected 0.000s in range 1.000s-1.000s | 1 sample in 31960-31961"},
        {"Analyze (FSK sync)", "Selected 0.000s in range 1.000s-1.000s | 1 sample in 31960-31961"},
    };
    for (const auto& tc : tools) {
        Click(tc.tool);
        Frame();
        EXPECT_TRUE(Items().count(tc.text)) << tc.tool;
    }
    ed->SetSelection(0, 47940);
    Frame();
    EXPECT_TRUE(Items().count("Selected 1.500s in range 0.000s-1.500s | 47940 samples in 0-47940"));
    ed->ClearSelection();
    Frame();
    EXPECT_TRUE(Items().count("Analyze tool: left-drag over range to decode as standard bytes"));
    Click("Select");
    Frame();
    EXPECT_TRUE(Items().count("Select tool: left-drag to select a region of bits"));
}

TEST(TapeControl, TimeTextsAndTheSaveAction) {
    const struct {
        float seconds;
        const char* text;
    } times[] = {{0, "0:00.0"}, {1, "0:01.0"}, {59.96f, "0:59.9"}, {3725.5f, "1:02:05.5"}, {-3, "0:00.0"}, {600.25f, "10:00.2"}};
    for (const auto& tc : times)
        EXPECT_EQ(QVTapeControlFormatTime(tc.seconds), tc.text) << tc.seconds;

    // Filter 0 is the WAV one.
    const struct {
        const char* path;
        int filter;
        int action;
    } saves[] = {{"a.cas", 1, kQVDeferredAction_SaveTapeCAS}, {"a.cas", 0, kQVDeferredAction_SaveTapeWAV},
                 {"a.WaV", 1, kQVDeferredAction_SaveTapeWAV}, {"wav", 1, kQVDeferredAction_SaveTapeCAS},
                 {"a.wav.cas", 1, kQVDeferredAction_SaveTapeCAS}};
    for (const auto& tc : saves)
        EXPECT_EQ(QVTapeControlSaveAction(tc.path, tc.filter), tc.action) << tc.path << " " << tc.filter;
}

TEST_F(TapeEditorWindowTest, TapeControlWorksTheDeck) {
    mpDeck->Unload();
    mpDeck->Stop();
    mState.showCassetteControl = true;
    Settle();
    ASSERT_NE(ImGui::FindWindowByName("Cassette Tape Control"), nullptr);
    EXPECT_TRUE(mState.showCassetteControl);
    EXPECT_TRUE(Items().count("There is no tape in the cassette tape drive."));
    Click("Play");
    EXPECT_FALSE(mpDeck->IsPlaying());

    // An empty tape reads as one second long.
    mpDeck->LoadNew();
    mpDeck->Stop();
    Settle();
    EXPECT_TRUE(Items().count("0:00.0 / 0:01.0"));

    MountRecordTape(L"t.cas");
    Settle();
    Click("Play");
    EXPECT_TRUE(mpDeck->IsPlaying());
    Click("Pause");
    EXPECT_TRUE(mpDeck->IsPaused());
    // Play does not resume a paused deck.
    Click("Play");
    EXPECT_TRUE(mpDeck->IsPaused());
    Click("Pause");
    EXPECT_FALSE(mpDeck->IsPaused());
    Click(">|");
    EXPECT_EQ(mpDeck->GetSamplePosition(), mpDeck->GetSampleLength());
    Click("|<");
    EXPECT_EQ(mpDeck->GetSamplePosition(), 0u);
    Click("Stop");
    EXPECT_FALSE(mpDeck->IsPlaying());

    // Escape closes it while it has the focus.
    ImGui::SetWindowFocus("Cassette Tape Control");
    Frame();
    PressEscape();
    Frame();
    EXPECT_FALSE(mState.showCassetteControl);
}

}  // namespace
