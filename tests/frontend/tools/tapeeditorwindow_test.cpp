#include "../ui/uiwindowtest.h"
#include "taperecord.h"

#include <frontend/tools/tapecontrol.h>
#include <frontend/tools/tapeeditor.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <frontend/tools/tapeeditordecode.h>
#include <frontend/tools/tapeeditoredit.h>
#include <frontend/tools/tapeeditorview.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <base/registry.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <imgui_internal.h>

#include <SDL_scancode.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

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
        // Large meshes, as both of the program's renderers draw them (the spectrogram's).
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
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
        return TapeTestRecord(control, seed, 3, length);
    }
    // Centres the view on a sample at a zoom, as another window's request does.
    void GoTo(uint32 sample, float pixelsPerSample) {
        g_tapeEditorRequest.mSample = sample;
        g_tapeEditorRequest.mPixelsPerSample = pixelsPerSample;
        g_tapeEditorRequest.mbGoTo = true;
        Settle();
    }
    // The Analyze tool dragged across the record tape at zoom -7, where the strip of about 880
    // pixels holds about 112,000 samples, the whole record.
    void AnalyzeWholeRecord() {
        GoTo(55000, 1.0f / 128);
        Click("Analyze (FSK sync)");
        DragStrip(0.02f, 0.98f);
    }
    // The record tape with a piece cut out of its leader by the editor: modified.
    void MountModifiedTape() {
        MountRecordTape(L"t.cas");
        mState.showTapeEditor = true;
        Settle();
        QVTapeEditorGetEditor()->SetSelection(100, 200);
        QVTapeEditorGetEditor()->Delete();
        Settle();
    }
    static std::vector<uint8> ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
    }

    // An 8-bit mono 44,100 Hz WAV file of phase-continuous FSK: mark tone for the leader, then
    // the bytes at 600 baud, then mark again.
    static void WriteFSKWave(const std::string& path, double leaderSeconds, const std::vector<uint8>& bytes) {
        std::vector<int> bits((size_t)(leaderSeconds * 600), 1);
        for (uint8 b : bytes) {
            bits.push_back(0);
            for (int k = 0; k < 8; ++k)
                bits.push_back((b >> k) & 1);
            bits.push_back(1);
        }
        bits.insert(bits.end(), 300, 1);
        std::vector<uint8> pcm;
        double phase = 0;
        const double perBit = 44100.0 / 600.0;
        for (size_t i = 0; i < (size_t)(bits.size() * perBit); ++i) {
            phase += 2 * M_PI * (bits[(size_t)(i / perBit)] ? 5327.0 : 3995.0) / 44100.0;
            pcm.push_back((uint8)(128 + 90 * std::sin(phase)));
        }
        std::ofstream f(path, std::ios::binary);
        const auto u32 = [&](uint32 v) { f.write((const char*)&v, 4); };
        const auto u16 = [&](uint16 v) { f.write((const char*)&v, 2); };
        f.write("RIFF", 4);
        u32(36 + (uint32)pcm.size());
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(44100);
        u32(44100);
        u16(1);
        u16(8);
        f.write("data", 4);
        u32((uint32)pcm.size());
        f.write((const char*)pcm.data(), (std::streamsize)pcm.size());
    }
    // The editor window's vertices of one colour, after the last frame.
    static std::vector<ImVec2> Vertices(ImGuiWindow* w, ImU32 colour) {
        std::vector<ImVec2> v;
        for (const ImDrawVert& d : w->DrawList->VtxBuffer) {
            if (d.col == colour)
                v.push_back(d.pos);
        }
        return v;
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
    AnalyzeWholeRecord();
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
    MountModifiedTape();
    ASSERT_TRUE(mpDeck->IsDirty());
    // Held, so that a replacement cannot be made at the freed one's address.
    const kqrefptr<IQVCassetteImage> before(mpDeck->GetImage());

    // Cancel keeps the tape.
    Choose({"File", "New"});
    ASSERT_TRUE(Items().count("Cancel"));
    EXPECT_TRUE(Items().count("The current tape has not been saved. Continue anyway?"));
    Click("Cancel");
    Settle();
    EXPECT_EQ(mpDeck->GetImage(), before.get());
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
    EXPECT_EQ(mpDeck->GetImage(), before.get());

    // OK on New replaces it.
    Choose({"File", "New"});
    Click("OK");
    Settle();
    EXPECT_NE(mpDeck->GetImage(), before.get());
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - (new tape)");
}

TEST_F(TapeEditorWindowTest, SavingMakesTheFileTheDecksAndReloadKeepsTheView) {
    MountModifiedTape();
    Choose({"File", "Save As CAS..."});
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_TRUE(mRequests[0].mbSave);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"Atari Cassette Image"});
    Answer(mDir / "saved.cas");
    Settle();
    EXPECT_EQ(QVTapeEditorTitle(mpDeck), "Tape Editor - saved.cas");
    EXPECT_FALSE(ReadFile(mDir / "saved.cas").empty());

    // A reload reads the file again at the same zoom and scroll, without the history.
    GoTo(30000, 1.0f / 32);
    QVTapeEditorGetEditor()->SetSelection(300, 400);
    QVTapeEditorGetEditor()->Delete();
    mpDeck->SetImageClean();
    const kqrefptr<IQVCassetteImage> before(mpDeck->GetImage());
    const uint32 length = before->GetDataLength();
    const int64 scroll = QVTapeEditorGetScroll();
    ASSERT_EQ(QVTapeEditorGetZoom(), -5);
    Choose({"File", "Reload"});
    Settle();
    EXPECT_NE(mpDeck->GetImage(), before.get());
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
    AnalyzeWholeRecord();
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
    // A record as the deck's decoder hands it over, one byte every 533 samples.
    const std::vector<uint8> record = Record(0xFC, 40);
    for (uint32 i = 0; i < record.size(); ++i)
        mpDeck->mByteDecoded.InvokeAll(20000 + 533 * i, 20530 + 533 * i, record[i], false, 1491u);
    ASSERT_EQ(QVTapeEditorGetCapture().mBlocks.size(), 1u);
    EXPECT_TRUE(QVTapeEditorGetCapture().mBlocks[0].mbValid);

    // Drawn in the second decoded row: at zoom -4 a byte is 33 pixels wide, its value written
    // in the valid colour and its bit ticks above it; the first row, without analysis, is empty.
    GoTo(20000 + 533 * 60, 1.0f / 16);
    ASSERT_TRUE(Items().count("Tape Strip"));
    const ImVec4 r = Items()["Tape Strip"];
    const float y0 = r.y + 3 * (r.w - r.y) / 4;
    const auto rows = [&](ImU32 colour) {
        std::set<int> found;
        for (const ImVec2& p : Vertices(EditorWindow(), colour)) {
            if (p.x >= r.x && p.x < r.z)
                found.insert(p.y >= y0 + 24 && p.y <= y0 + 42 ? 1 : p.y >= y0 + 4 && p.y <= y0 + 22 ? 0 : -1);
        }
        return found;
    };
    EXPECT_EQ(rows(0xFFE0FF80), std::set<int>{1});
    EXPECT_EQ(rows(0xFF606060), std::set<int>{1});
    EXPECT_EQ(rows(0xFFC4FF80), std::set<int>{1});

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

TEST_F(TapeEditorWindowTest, SpectrogramOfAStoredWaveformWithItsGuideLines) {
    // A tape read from FSK audio keeps its waveform only when asked.
    WriteFSKWave(mDir / "fsk.wav", 1.5, Record(0xFC, 9));
    mpDeck->LoadNew();
    mState.showTapeEditor = true;
    Settle();
    Choose({"Options", "Store Waveform On Load"});
    Choose({"File", "Open..."});
    ASSERT_EQ(mRequests.size(), 1u);
    Answer(mDir / "fsk.wav");
    Settle();
    ASSERT_NE(mpDeck->GetImage(), nullptr);
    ASSERT_GT(mpDeck->GetImage()->GetWaveformLength(), 0u);

    // Zoomed into the leader's mark tone.
    GoTo(24000, 1.0f / 16);
    ImGuiWindow* win = EditorWindow();
    ASSERT_TRUE(Items().count("Tape Strip"));
    const ImVec4 r = Items()["Tape Strip"];
    const float h = r.w - r.y, areaTop = r.y + h / 8, areaBottom = r.y + 3 * h / 8;

    // The waveform: white columns in the signal area.
    Choose({"View", "Waveform"});
    Frame();
    const auto inArea = [&](const std::vector<ImVec2>& v) {
        return std::count_if(v.begin(), v.end(), [&](const ImVec2& p) { return p.y >= areaTop && p.y <= areaBottom + 1; });
    };
    EXPECT_GT(inArea(Vertices(win, 0xFFFFFFFF)), 400);

    Choose({"View", "Spectrogram"});
    Frame();
    EXPECT_LT(inArea(Vertices(win, 0xFFFFFFFF)), 10);
    // The brightest colour of the area lies on the 5,327 Hz row (bin 21.33), 0.4 of the way down.
    QVTapeSpectrogram spec;
    int brightest = -1;
    float brightestY = 0;
    for (int i = 255; i >= 0 && brightest < 0; --i) {
        for (const ImVec2& p : Vertices(win, spec.GetPalette()[i])) {
            if (p.y >= areaTop && p.y < areaBottom && p.x > r.x + 50 && p.x < r.z - 50) {
                brightest = i;
                brightestY = p.y;
                break;
            }
        }
    }
    ASSERT_GT(brightest, 100);
    EXPECT_NEAR(brightestY - areaTop, 10.666666f / 26.666664f * (areaBottom - areaTop), 4.0f);

    // The guide lines: one-pixel pieces at both tones, eight columns on and eight off.
    const auto guideRows = [&] {
        std::map<float, std::vector<float>> rows;
        for (const ImVec2& p : Vertices(win, 0xFF404040)) {
            if (p.y > areaTop && p.y < areaBottom)
                rows[p.y].push_back(p.x);
        }
        return rows;
    };
    EXPECT_TRUE(guideRows().empty());
    Choose({"View", "Show Frequency Guidelines"});
    Frame();
    const std::map<float, std::vector<float>> rows = guideRows();
    std::vector<float> want;
    for (float f : {10.666666f / 26.666664f, 15.999998f / 26.666664f}) {
        want.push_back(std::floor(areaTop + f * (areaBottom - areaTop)));
        want.push_back(want.back() + 1);
    }
    std::vector<float> got;
    for (const auto& [y, xs] : rows)
        got.push_back(y);
    EXPECT_EQ(got, want);
    // Columns lit at the upper line: runs of eight.
    std::set<int> lit;
    for (float x : rows.begin()->second)
        lit.insert((int)std::floor(x - r.x));
    int runs = 0;
    for (int x : lit)
        runs += !lit.count(x - 1);
    EXPECT_NEAR((double)lit.size() / runs, 9.0, 1.5);  // eight columns and the right edge of the last

    // The density ramp follows the zoom: 2^8 + 1 grays at -12 and beyond.
    EXPECT_EQ(QVTapeEditorGetDensityShift(), 0);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    Frame();
    io.MouseWheel = -8;
    Frame();
    io.MouseWheel = 0;
    Frame();
    EXPECT_EQ(QVTapeEditorGetZoom(), -12);
    EXPECT_EQ(QVTapeEditorGetDensityShift(), 4);

    // Closing stores the display.
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    Choose({"File", "Close"});
    {
        KQRegistryAppKey key("Settings", false, false);
        KQStringA mode;
        EXPECT_TRUE(key.getString("Tape Editor: Waveform Mode", mode));
        EXPECT_STREQ(mode.c_str(), "spectrogram");
        EXPECT_TRUE(key.getBool("Tape Editor: Show Frequency Guidelnes", false));
    }
    KQSetRegistryProvider(nullptr);
    mState.showTapeEditor = true;
    Settle();
    Choose({"View", "Show Frequency Guidelines"});
    Choose({"View", "Waveform"});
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
