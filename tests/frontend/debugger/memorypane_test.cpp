// The memory panes: column rules, the character and bitmap conversions, digit entry and zoom
// steps, and the pane on the built-in machine stopped in the debugger: settings, the data window
// with its wrap and change marks, navigation history, editing through the keyboard with the
// read-back line, and Escape's three steps.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <base/registry.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <frontend/debugger/memorypane.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(MemoryPaneRules, ColumnsFollowTheModes) {
    const struct {
        uint32 mIn;
        uint8 mValue, mInterpret;
        uint32 mWant;
    } kCases[] = {
        {5, kQVMemoryValue_HexWords, kQVMemoryInterpret_None, 6},   {6, kQVMemoryValue_HexBytes, kQVMemoryInterpret_Font1, 8},
        {300, kQVMemoryValue_HexBytes, kQVMemoryInterpret_None, 256}, {0, kQVMemoryValue_HexBytes, kQVMemoryInterpret_None, 1},
        {255, kQVMemoryValue_DecWords, kQVMemoryInterpret_None, 256}, {1, kQVMemoryValue_HexBytes, kQVMemoryInterpret_Font2, 8},
        {17, kQVMemoryValue_DecBytes, kQVMemoryInterpret_Gfx8, 17},   {9, kQVMemoryValue_HexWords, kQVMemoryInterpret_Font1, 16},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(QVMemoryNormaliseColumns(c.mIn, c.mValue, c.mInterpret), c.mWant) << c.mIn;
}

TEST(MemoryPaneRules, CharactersTypedAndShown) {
    const struct {
        uint8 mByte;
        bool mbInternal;
        char mWant;
    } kShown[] = {{0x41, false, 'A'}, {0x1F, false, '.'}, {0x7F, false, '.'}, {0x20, false, ' '}, {0x7E, false, '~'},
                  {0x21, true, 'A'},  {0xA1, true, '.'},  {0x00, true, ' '},  {0x40, true, '.'},  {0x61, true, 'a'}};
    for (const auto& c : kShown)
        EXPECT_EQ(QVMemoryDisplayChar(c.mByte, c.mbInternal), c.mWant) << (int)c.mByte;
    // Typed characters become screen codes in Internal mode: the round trip gives them back.
    for (uint8 ch = 32; ch <= 126; ++ch) {
        EXPECT_EQ(QVMemoryTypedByte(ch, false), ch);
        EXPECT_EQ(QVMemoryDisplayChar(QVMemoryTypedByte(ch, true), true), (char)ch) << (int)ch;
    }
    EXPECT_EQ(QVMemoryTypedByte('A', true), 0x21);
    EXPECT_EQ(QVMemoryTypedByte(' ', true), 0x00);
}

TEST(MemoryPaneBitmap, RowsFollowThePalettesAndGeometry) {
    // 4 bpp: nibbles 0 and 1 share grey $10.
    const uint8 four[] = {0x00, 0x01, 0x10, 0x11, 0xF2};
    std::vector<uint32> px(10);
    QVMemoryGenerateBitmapRow(kQVMemoryInterpret_Gfx4, px.data(), 10, four, 5);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px[(size_t)i], 0xFF101010u) << i;
    EXPECT_EQ(px[8], 0xFFF0F0F0u);
    EXPECT_EQ(px[9], 0xFF202020u);

    const uint8 bytes[] = {0xA5, 0x1B};
    px.assign(16, 0);
    QVMemoryGenerateBitmapRow(kQVMemoryInterpret_Gfx1, px.data(), 16, bytes, 2);
    const char* const bits = "1010010100011011";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(px[(size_t)i], bits[i] == '1' ? 0xFFF0F0F0u : 0xFF101010u) << i;
    px.assign(8, 0);
    QVMemoryGenerateBitmapRow(kQVMemoryInterpret_Gfx2, px.data(), 8, bytes, 2);
    const uint32 pal2[4] = {0xFF101010, 0xFF5B5B5B, 0xFFA5A5A5, 0xFFF0F0F0};
    const int twos[8] = {2, 2, 1, 1, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px[(size_t)i], pal2[twos[i]]) << i;
    px.assign(2, 0);
    QVMemoryGenerateBitmapRow(kQVMemoryInterpret_Gfx8, px.data(), 2, bytes, 2);
    EXPECT_EQ(px[0], 0xFFA5A5A5u);
    EXPECT_EQ(px[1], 0xFF1B1B1Bu);

    // A 2-bpp font row of 16 bytes: two glyphs of 4 x 8 pixels; byte 8g + y is row y of glyph g.
    uint8 font[16];
    for (int i = 0; i < 16; ++i)
        font[i] = (uint8)(i < 8 ? 0x1B : 0xE4);
    uint32 w = 0, r = 0;
    ASSERT_TRUE(QVMemoryBitmapGeometry(kQVMemoryInterpret_Font2, 16, w, r));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(r, 8u);
    px.assign(8 * 8, 0);
    QVMemoryGenerateBitmapRow(kQVMemoryInterpret_Font2, px.data(), 8, font, 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[(size_t)(y * 8 + x)], pal2[x < 4 ? x : 3 - (x - 4)]) << x << "," << y;

    // A texture limit keeps the rows that fit, and none of a row too wide for it.
    EXPECT_EQ(QVMemoryBitmapRowsThatFit(100, 512, 1, 4096), 100u);
    EXPECT_EQ(QVMemoryBitmapRowsThatFit(600, 64, 8, 4096), 512u);
    EXPECT_EQ(QVMemoryBitmapRowsThatFit(10, 2048, 1, 1024), 0u);
    EXPECT_EQ(QVMemoryBitmapRowsThatFit(10, 8, 0, 1024), 0u);

    const struct {
        uint8 mMode;
        uint32 mColumns, mW, mR;
        bool mbOk;
    } kGeometry[] = {{kQVMemoryInterpret_Gfx1, 64, 512, 1, true}, {kQVMemoryInterpret_Gfx2, 64, 256, 1, true},
                     {kQVMemoryInterpret_Gfx4, 64, 128, 1, true}, {kQVMemoryInterpret_Font1, 16, 16, 8, true},
                     {kQVMemoryInterpret_Font2, 1, 0, 8, false},  {kQVMemoryInterpret_Atascii, 16, 0, 0, false}};
    for (const auto& g : kGeometry) {
        w = r = 0;
        EXPECT_EQ(QVMemoryBitmapGeometry(g.mMode, g.mColumns, w, r), g.mbOk) << (int)g.mMode;
        if (g.mbOk) {
            EXPECT_EQ(w, g.mW);
            EXPECT_EQ(r, g.mR);
        }
    }
}

TEST(MemoryPaneEditing, DigitsBuildTheValue) {
    // Hex bytes on $A5: 3 replaces the high nibble, C completes the byte.
    int32 v = 0xA5, d = 0;
    EXPECT_FALSE(QVMemoryTypeHexDigit(v, d, 3, false));
    EXPECT_EQ(v, 0x35);
    EXPECT_EQ(QVMemoryEditText(kQVMemoryValue_HexBytes, v, d), "3_");
    EXPECT_EQ(QVMemoryEditText(kQVMemoryValue_HexBytes, 0xA5, 0), "_5");
    EXPECT_TRUE(QVMemoryTypeHexDigit(v, d, 0xC, false));
    EXPECT_EQ(v, 0x3C);
    // Hex words on $ABC5: 1, 2 show "12_5".
    v = 0xABC5, d = 0;
    EXPECT_FALSE(QVMemoryTypeHexDigit(v, d, 1, true));
    EXPECT_FALSE(QVMemoryTypeHexDigit(v, d, 2, true));
    EXPECT_EQ(QVMemoryEditText(kQVMemoryValue_HexWords, v, d), "12_5");
    EXPECT_FALSE(QVMemoryTypeHexDigit(v, d, 3, true));
    EXPECT_TRUE(QVMemoryTypeHexDigit(v, d, 4, true));
    EXPECT_EQ(v, 0x1234);
    // Decimal: from 0, a digit past the limit is ignored.
    v = -1;
    for (uint32 digit : {2u, 5u, 6u})
        QVMemoryTypeDecDigit(v, digit, false);
    EXPECT_EQ(v, 25);
    EXPECT_EQ(QVMemoryEditText(kQVMemoryValue_DecBytes, v, 0), " 25_");
    v = 6553;
    QVMemoryTypeDecDigit(v, 5, true);
    EXPECT_EQ(v, 65535);
    QVMemoryTypeDecDigit(v, 0, true);
    EXPECT_EQ(v, 65535);
    EXPECT_EQ(QVMemoryEditText(kQVMemoryValue_DecWords, v, 0), "65535_");
}

TEST(MemoryPaneEditing, CellsFormatAsPrintfWould) {
    const uint8 modes[] = {kQVMemoryValue_HexBytes, kQVMemoryValue_HexWords, kQVMemoryValue_DecBytes,
                           kQVMemoryValue_DecWords};
    const char* const formats[] = {"%02X", "%04X", "%3u", "%5u"};
    for (int m = 0; m < 4; ++m) {
        const uint32 limit = m == 0 || m == 2 ? 256 : 65536;
        for (uint32 v = 0; v < limit; v += m == 0 || m == 2 ? 1 : 7) {
            char got[8], want[8];
            QVMemoryFormatCell(got, modes[m], v);
            snprintf(want, sizeof want, formats[m], v);
            ASSERT_STREQ(got, want) << m << " " << v;
        }
    }
}

TEST(MemoryPaneEditing, ZoomAndWatchExpressions) {
    EXPECT_FLOAT_EQ(QVMemoryZoomAfterWheel(1.0f, 1.0f), std::exp2(0.1f));
    EXPECT_EQ(QVMemoryZoomAfterWheel(std::exp2(0.1f), -0.9f), 1.0f);  // within 5 % of 1: snapped
    EXPECT_FLOAT_EQ(QVMemoryZoomAfterWheel(1.0f, 1e9f), 10.0f);
    EXPECT_FLOAT_EQ(QVMemoryZoomAfterWheel(1.0f, -1e9f), 0.1f);
    EXPECT_EQ(QVMemoryZoomAfterWheel(2.0f, std::nanf("")), 2.0f);
    EXPECT_EQ(QVMemoryWatchExpression(0x12345, false), "db $2345");
    EXPECT_EQ(QVMemoryWatchExpression(0x40000080, true), "dw $0080");
}

class MemoryPaneTest : public DebuggerUITest {
protected:
    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        DebuggerUITest::SetUp();
        if (HasFatalFailure())
            return;
        mpUI = std::make_unique<HeadlessUI>(1.0f, 1280, 720);
        QVUIDebuggerOpen();
        // The console's command line takes the keys whenever the machine stops; the dump needs
        // them here (Escape brings the console back).
        QVUIDebuggerClosePaneById(kQVPaneId_Console);
        QVGetDebugger()->Break();
        QVUIDebuggerTick();
        ASSERT_FALSE(QVGetDebugger()->IsRunning());
        mpTarget = QVGetDebugger()->GetTarget();
        ASSERT_TRUE(mpTarget);
    }
    void TearDown() override {
        QVUIDebuggerClose();
        QVUIDebuggerShutdown();
        mpUI.reset();
        DebuggerUITest::TearDown();
        KQSetRegistryProvider(nullptr);
    }
    QVImGuiMemoryPaneImpl& Pane(int index = 0) {
        QVActivateUIPane(kQVPaneId_Memory1 + (uint32)index, true, true, 0, 0);
        Frame();
        Frame();
        return *static_cast<QVImGuiMemoryPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_Memory1 + (uint32)index));
    }
    void Frame(int key = ImGuiKey_COUNT) {
        testing::internal::CaptureStderr();
        mpUI->Frame(mState, key);
        mLog += testing::internal::GetCapturedStderr();
    }
    void Press(int key) {
        Frame(key);
        Frame();
    }
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            ImGui::GetIO().AddInputCharacter((unsigned)*c);
            Frame();
        }
    }
    QVDebuggerSystemState State(uint32 cycle) {
        QVDebuggerSystemState s;
        s.mCycle = cycle;
        s.mpDebugTarget = mpTarget;
        return s;
    }
    // Clicks the dump so that its child window has the keys, then locks the selection there.
    void FocusDump(QVImGuiMemoryPaneImpl& pane, uint32 address) {
        // On the first row's address label: inside the dump, on no value.
        const ImGuiWindow* dump = DumpWindow();
        ASSERT_TRUE(dump);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(dump->Pos.x + 4, dump->Pos.y + ImGui::GetTextLineHeight() * 0.5f);
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
        pane.SelectLocked(address, false);
        Frame();
        const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
        ASSERT_EQ(focused, dump) << (focused ? focused->Name : "none") << " at " << io.MousePos.x << "," << io.MousePos.y
                                 << " dump " << dump->Pos.x << "," << dump->Pos.y << " " << dump->Size.x << "x"
                                 << dump->Size.y;
    }

    // The first memory pane's dump (its child window).
    static ImGuiWindow* DumpWindow() {
        ImGuiWindow* window = ImGui::FindWindowByName("Memory 1");
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (window && w->ParentWindow == window && strstr(w->Name, "MemoryHex"))
                return w;
        return nullptr;
    }
    // Moves the mouse along the dump's first row until the value at the address has the hover.
    bool HoverValue(QVImGuiMemoryPaneImpl& pane, const ImGuiWindow& dump, uint32 address) {
        for (float x = dump.Pos.x; x < dump.Pos.x + dump.Size.x; x += 1) {
            ImGui::GetIO().MousePos = ImVec2(x, dump.Pos.y + ImGui::GetTextLineHeight() * 0.5f);
            Frame();
            if (pane.IsSelectionOn() && pane.GetSelection() == address && !pane.IsTextColumn())
                return true;
        }
        return false;
    }

    std::optional<KQRegistryProviderMemory> mStore;
    std::unique_ptr<HeadlessUI> mpUI;
    QVUIState mState;
    IQVDebugTarget* mpTarget = nullptr;
    std::string mLog;
};

TEST_F(MemoryPaneTest, SettingsAreReadInRangeAndSavedAtDestruction) {
    {
        KQRegistryAppKey key("Debugger\\Memory 1", true, false);
        key.setInt("ViewStart", 0x40001000);
        key.setInt("AddrSpace", 2);
        key.setInt("Columns", 300);
        key.setInt("ValueMode", 7);
        key.setInt("InterpretMode", 4);
    }
    {
        KQRegistryAppKey key("Debugger\\Memory 2", true, false);
        key.setInt("ViewStart", (int)0x80000000);
        key.setInt("AddrSpace", 6);
        key.setInt("InterpretMode", 9);
        key.setInt("Columns", 5);
        key.setInt("ValueMode", 3);
    }
    QVImGuiMemoryPaneImpl& one = Pane(1);
    EXPECT_EQ(one.GetTitle(), std::string("Memory 2"));
    EXPECT_EQ(one.GetAddressSpace(), 4u);  // from the view start, whatever AddrSpace says
    EXPECT_EQ(one.GetColumns(), 256u);
    EXPECT_EQ(one.GetValueMode(), kQVMemoryValue_HexBytes);  // 7 is ignored
    EXPECT_EQ(one.GetInterpretMode(), kQVMemoryInterpret_Font2);
    QVImGuiMemoryPaneImpl& two = Pane(2);
    EXPECT_EQ(two.GetAddressSpace(), 6u);  // a negative view start: AddrSpace decides
    EXPECT_EQ(two.GetInterpretMode(), kQVMemoryInterpret_Atascii);
    EXPECT_EQ(two.GetColumns(), 6u);

    two.SetColumns(40);
    QVUIDebuggerUnregisterPane(kQVPaneId_Memory1 + 2);
    KQRegistryAppKey key("Debugger\\Memory 2", false, false);
    EXPECT_EQ(key.getInt("Columns", 0), 40);
    EXPECT_EQ(key.getInt("ValueMode", 0), 3);
    EXPECT_EQ(key.getInt("AddrSpace", 0), 6);
}

TEST_F(MemoryPaneTest, TheWindowWrapsAndMarksWhatChangedSinceTheLastRun) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    EXPECT_GE(pane.GetVisibleRows(), 4u);
    // 64 bytes from 16 before the end of the 64 KB of RAM.
    pane.SetColumns(16);
    pane.SetVisibleRows(4);
    pane.NavigateToAddress("r:$FFF0");
    ASSERT_EQ(pane.GetViewStart(), 0x4000FFF0u);
    EXPECT_EQ(pane.GetAddressSpace(), 4u);
    for (uint32 i = 0; i < 16; ++i) {
        mpTarget->WriteByte(0x4000FFF0 + i, (uint8)(0xE0 + i));
        mpTarget->WriteByte(0x40000000 + i, (uint8)(0x10 + i));
    }
    pane.OnDebuggerSystemStateUpdate(State(1000));
    pane.RebuildView();
    ASSERT_EQ(pane.GetData().size(), 64u);
    for (uint32 i = 0; i < 64; ++i)
        EXPECT_EQ(pane.GetData()[i], mpTarget->DebugReadByte(0x40000000 | ((0xFFF0 + i) & 0xFFFF))) << i;
    EXPECT_EQ(pane.GetData()[15], 0xEF);
    EXPECT_EQ(pane.GetData()[16], 0x10);

    // The machine runs and stores two bytes: those are marked, nothing else.
    pane.NavigateToAddress("$0600");
    pane.RebuildView();
    pane.OnDebuggerSystemStateUpdate(State(2000));
    const uint8 before = mpTarget->DebugReadByte(0x0605);
    mpTarget->WriteByte(0x0605, (uint8)(before ^ 0xFF));
    mpTarget->WriteByte(0x0630, (uint8)(mpTarget->DebugReadByte(0x0630) ^ 0x0F));
    pane.RebuildView();
    std::vector<uint32> marked;
    for (uint32 i = 0; i < pane.GetChanged().size(); ++i)
        if (pane.GetChanged()[i])
            marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<uint32>{0x05, 0x30}));

    // Scrolled on by two rows: $0630 is still inside the old window, $0605 has left the view;
    // the new last rows were not in the old window and stay unmarked.
    pane.NavigateToAddress("$0620");
    pane.RebuildView();
    marked.clear();
    for (uint32 i = 0; i < pane.GetChanged().size(); ++i)
        if (pane.GetChanged()[i])
            marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<uint32>{0x10}));
}

TEST_F(MemoryPaneTest, HistoryKeepsTwentyDistinctEntriesNewestFirst) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.NavigateToAddress("$1000");
    pane.NavigateToAddress("$2000");
    pane.NavigateToAddress("$1000");
    ASSERT_EQ(pane.GetHistory().size(), 2u);
    EXPECT_STREQ(pane.GetHistory()[0].c_str(), "$1000");
    for (int i = 0; i < 21; ++i) {
        char text[16];
        snprintf(text, sizeof text, "$%X", 0x3000 + i);
        pane.NavigateToAddress(text);
    }
    ASSERT_EQ(pane.GetHistory().size(), 20u);
    EXPECT_STREQ(pane.GetHistory()[0].c_str(), "$3014");
    EXPECT_STREQ(pane.GetHistory()[19].c_str(), "$3001");
    // A failed expression: no change, no message.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    pane.NavigateToAddress("$$nonsense(");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pane.GetViewStart(), 0x3014u);
    EXPECT_EQ(pane.GetHistory().size(), 20u);
}

TEST_F(MemoryPaneTest, TypedDigitsWriteAndReadBack) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.NavigateToAddress("$0600");
    Frame();
    mpTarget->WriteByte(0x0604, 0xA5);
    FocusDump(pane, 0x0604);
    ASSERT_TRUE(pane.IsSelectionLocked());
    Type("3");
    EXPECT_EQ(pane.GetEditValue(), 0x35);
    EXPECT_EQ(mpTarget->DebugReadByte(0x0604), 0xA5);  // not written yet
    mLog.clear();
    Type("c");
    EXPECT_EQ(mpTarget->DebugReadByte(0x0604), 0x3C);
    EXPECT_NE(mLog.find("[Debugger] addr=00000604 wrote=3C readback=3C OK\n"), std::string::npos) << mLog;
    EXPECT_EQ(pane.GetSelection(), 0x0605u);

    // ROM does not take the write: reported as a mismatch.
    pane.NavigateToAddress("$E000");
    Frame();
    const uint8 rom = mpTarget->DebugReadByte(0xE000);
    FocusDump(pane, 0xE000);
    mLog.clear();
    Type(rom == 0x12 ? "34" : "12");
    EXPECT_NE(mLog.find(rom == 0x12 ? "wrote=34" : "wrote=12"), std::string::npos) << mLog;
    EXPECT_NE(mLog.find("MISMATCH!\n"), std::string::npos) << mLog;

    // Decimal bytes: 2, 5, 6 then Enter writes 25; the selection moves on.
    pane.NavigateToAddress("$0610");
    pane.SetValueMode(kQVMemoryValue_DecBytes);
    Frame();
    FocusDump(pane, 0x0610);
    Type("256");
    EXPECT_EQ(pane.GetEditValue(), 25);
    Press(ImGuiKey_Enter);
    EXPECT_EQ(mpTarget->DebugReadByte(0x0610), 25);
    EXPECT_EQ(pane.GetSelection(), 0x0611u);
}

TEST_F(MemoryPaneTest, TheMouseFindsEachValueAndAClickLocksIt) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.SetColumns(16);
    pane.NavigateToAddress("$0600");
    Frame();
    ImGuiWindow* dump = DumpWindow();
    ASSERT_TRUE(dump);
    // Across the first row: every value in turn takes the hover, in order, none twice apart.
    ImGuiIO& io = ImGui::GetIO();
    std::vector<uint32> seen;
    for (float x = dump->Pos.x; x < dump->Pos.x + dump->Size.x; x += 2) {
        io.MousePos = ImVec2(x, dump->Pos.y + ImGui::GetTextLineHeight() * 0.5f);
        Frame();
        if (pane.IsSelectionOn() && (seen.empty() || seen.back() != pane.GetSelection()))
            seen.push_back(pane.GetSelection());
    }
    std::vector<uint32> want;
    for (uint32 a = 0x0600; a < 0x0610; ++a)
        want.push_back(a);
    // The character column follows the values and hovers the same bytes again.
    ASSERT_GE(seen.size(), 16u);
    EXPECT_EQ(std::vector<uint32>(seen.begin(), seen.begin() + 16), want);
    EXPECT_FALSE(pane.IsSelectionLocked());

    // A click on the fourth value locks it in the value column.
    ASSERT_TRUE(HoverValue(pane, *dump, 0x0603));
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    io.MousePos = ImVec2(dump->Pos.x + 2, dump->Pos.y + 2);
    Frame();
    EXPECT_TRUE(pane.IsSelectionLocked());
    EXPECT_EQ(pane.GetSelection(), 0x0603u);
    EXPECT_FALSE(pane.IsTextColumn());
}

TEST_F(MemoryPaneTest, TheContextMenuActsOnTheClickedValue) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.SetColumns(16);
    pane.NavigateToAddress("$0600");
    Frame();
    ImGuiItemFinder items;
    ImGuiWindow* dump = DumpWindow();
    ASSERT_TRUE(dump);
    ImGuiIO& io = ImGui::GetIO();
    // A right click on the value of $0605.
    ASSERT_TRUE(HoverValue(pane, *dump, 0x0605));
    const auto click = [&](int button) {
        io.MouseDown[button] = true;
        Frame();
        io.MouseDown[button] = false;
        Frame();
    };
    const auto choose = [&](const char* label) {
        ImVec2 at;
        ASSERT_TRUE(items.Centre(label, at)) << label;
        io.MousePos = at;
        Frame();
        Frame();
        click(0);
    };
    click(1);
    Frame();
    // Track On-Screen: the debugger's on-screen watch of one byte at the address (the debugger's
    // watches outlive its shutdown: one left by an earlier run goes first).
    QVDebugger& debugger = QVGetDebuggerObject();
    if (const sint32 left = debugger.FindWatch(0x0605); left >= 0)
        debugger.ClearWatch(left);
    EXPECT_LT(debugger.FindWatch(0x0605), 0);
    choose("Track On-Screen");
    EXPECT_GE(QVGetDebuggerObject().FindWatch(0x0605), 0);
    // Show Values As > Words (Hex): a word mode, columns kept even.
    io.MousePos = ImVec2(dump->Pos.x + 2, dump->Pos.y + ImGui::GetTextLineHeight() * 0.5f);
    Frame();
    ASSERT_TRUE(HoverValue(pane, *dump, 0x0602));
    click(1);
    Frame();
    choose("Show Values As");
    choose("Words (Hex)");
    EXPECT_EQ(pane.GetValueMode(), kQVMemoryValue_HexWords);
    EXPECT_EQ(pane.GetColumns(), 16u);
}

TEST_F(MemoryPaneTest, WheelPagesAndTypedCharacters) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.SetColumns(16);
    pane.NavigateToAddress("$1000");
    Frame();
    ImGuiWindow* dump = DumpWindow();
    ASSERT_TRUE(dump);
    ImGuiIO& io = ImGui::GetIO();
    // One notch down scrolls 3 rows of 16; with Ctrl it zooms by 2^0.1 instead.
    io.MousePos = ImVec2(dump->Pos.x + 4, dump->Pos.y + 4);
    io.MouseWheel = -1;
    Frame();
    io.MouseWheel = 0;
    EXPECT_EQ(pane.GetViewStart(), 0x1030u);
    io.KeyCtrl = true;
    io.MouseWheel = 1;
    Frame();
    io.MouseWheel = 0;
    io.KeyCtrl = false;
    EXPECT_FLOAT_EQ(pane.GetZoom(), std::exp2(0.1f));
    EXPECT_EQ(pane.GetViewStart(), 0x1030u);
    // A wheel far up stops at the start of the space.
    io.MouseWheel = 1000;
    Frame();
    io.MouseWheel = 0;
    EXPECT_EQ(pane.GetViewStart(), 0u);

    // Page Down moves by the rows shown; Page Up back, not below 0.
    pane.NavigateToAddress("$2000");
    Frame();
    FocusDump(pane, 0x2000);
    const uint32 page = pane.GetVisibleRows() * pane.GetColumns();
    Press(ImGuiKey_PageDown);
    EXPECT_EQ(pane.GetViewStart(), 0x2000u + page);
    Press(ImGuiKey_PageUp);
    Press(ImGuiKey_PageUp);
    EXPECT_EQ(pane.GetViewStart(), 0x2000u - std::min<uint32>(0x2000, page));

    // Tab moves the selection to the character column, where typed characters are written at
    // once; in Internal mode as screen codes.
    pane.NavigateToAddress("$0680");
    Frame();
    FocusDump(pane, 0x0680);
    Press(ImGuiKey_Tab);
    ASSERT_TRUE(pane.IsTextColumn());
    Type("Hi");
    EXPECT_EQ(mpTarget->DebugReadByte(0x0680), 'H');
    EXPECT_EQ(mpTarget->DebugReadByte(0x0681), 'i');
    EXPECT_EQ(pane.GetSelection(), 0x0682u);
    pane.SetInterpretMode(kQVMemoryInterpret_Internal);
    Frame();
    FocusDump(pane, 0x0690);
    Press(ImGuiKey_Tab);
    Type("A ");
    EXPECT_EQ(mpTarget->DebugReadByte(0x0690), 0x21);
    EXPECT_EQ(mpTarget->DebugReadByte(0x0691), 0x00);
}

TEST_F(MemoryPaneTest, EscapeDropsTheValueThenUnlocksThenGoesToTheConsole) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.NavigateToAddress("$0600");
    Frame();
    FocusDump(pane, 0x0600);
    Type("7");
    ASSERT_GE(pane.GetEditValue(), 0);
    Press(ImGuiKey_Escape);
    EXPECT_EQ(pane.GetEditValue(), -1);
    EXPECT_TRUE(pane.IsSelectionLocked());
    Press(ImGuiKey_Escape);
    EXPECT_FALSE(pane.IsSelectionLocked());
    QVImGuiDebuggerPane* console = QVUIDebuggerGetPane(kQVPaneId_Console);
    ASSERT_TRUE(console);
    console->mbFocusRequested = false;
    Press(ImGuiKey_Escape);
    EXPECT_TRUE(console->mbFocusRequested || console->mbHasFocus);
}

TEST_F(MemoryPaneTest, SelectionStopsAtTheEndsOfTheSpace) {
    QVImGuiMemoryPaneImpl& pane = Pane();
    pane.NavigateToAddress("r:$FFC0");
    Frame();
    FocusDump(pane, 0x4000FFFF);
    Press(ImGuiKey_RightArrow);
    EXPECT_EQ(pane.GetSelection(), 0x4000FFFFu);
    // A byte typed into the last one: written, and the selection stays on it.
    Type("42");
    EXPECT_EQ(mpTarget->DebugReadByte(0x4000FFFF), 0x42);
    EXPECT_EQ(pane.GetSelection(), 0x4000FFFFu);
    Press(ImGuiKey_Enter);
    EXPECT_EQ(pane.GetSelection(), 0x4000FFFFu);

    pane.NavigateToAddress("$0000");
    Frame();
    FocusDump(pane, 0x0000);
    Press(ImGuiKey_LeftArrow);
    EXPECT_EQ(pane.GetSelection(), 0u);
    Press(ImGuiKey_UpArrow);
    EXPECT_EQ(pane.GetSelection(), 0u);
    Press(ImGuiKey_DownArrow);
    EXPECT_EQ(pane.GetSelection(), pane.GetColumns());
}

}  // namespace
