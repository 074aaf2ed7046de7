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

    Click("Analyze");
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
