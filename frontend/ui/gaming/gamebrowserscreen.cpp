// The game browser screen: the filtered lists, the title and tool rows, the grid and list views
// and the letter-picker sheet.
#include "gamebrowser.h"
#include "gamebrowserstate.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>

#include <base/text.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gamebrowser {

// Draws the game browser each frame as an ImGui window with title and tool rows above a scrolling
// list, plus the letter sheet as a second window. ScreenState keeps the search text, filtered
// index lists and focus requests between frames, while the shared ModuleState keeps the letter
// filter and listsCurrent. A control that changes a filter lowers listsCurrent, and the next check
// in RenderGameBrowser has RebuildFilteredIndices refill the lists before they are drawn. Letter
// and search exclude each other: setting one drops the other. Focus moves are flags, carried out
// when the target widget is next drawn.
struct ScreenState {
    // Indices into the library's GetGames(), not copies of games, so they hold just until the
    // library's list changes; a consumed scan therefore forces a rebuild.
    std::vector<size_t> allGames;
    std::vector<size_t> lastPlayed;
    bool searchActive = false;
    char searchBuf[128] = {};
    std::string searchFilter;
    bool searchCursorToEnd = false;
    bool letterPickerOpen = false;
    // One-shot requests: each is lowered again by the code that moves the focus, so the user can
    // navigate away on the following frame.
    bool focusLetterPill = false, focusLetterBar = false, focusSearchInput = false, focusGameList = false;
    ImGuiID navIdOnUp = 0;
    float scrollOnUp = 0;
    bool checkUpExit = false;
};

ScreenState& Screen() {
    static ScreenState s;
    return s;
}

// Works byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values other than EOF, and bytes of non-ASCII letters are negative where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

ImVec4 BrowserColor(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// True just on the first frame of a press, so a held button makes one Back step and not one per
// frame.
bool PadPressed(ImGuiNavInput input) {
    return ImGui::GetIO().NavInputs[input] > 0 && ImGui::GetIO().NavInputsDownDuration[input] == 0;
}
bool KeyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

void ClearSearch() {
    ScreenState& sc = Screen();
    sc.searchBuf[0] = 0;
    sc.searchFilter.clear();
    sc.searchActive = false;
}

// Acts once per request. A field focused from code selects its text, so the next key would replace
// the letter that opened the search; collapsing the selection to the end makes typing append
// instead.
int SearchInputCallback(ImGuiInputTextCallbackData* data) {
    ScreenState& sc = Screen();
    if (sc.searchCursorToEnd) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        sc.searchCursorToEnd = false;
    }
    return 0;
}

// Sets gameLoaded even though no file was chosen; the Back action needs it to return from the
// browser to the machine started here.
void BootEmpty(QVMobileUIState& mobile) {
    mobile.gameLoaded = true;
    mobile.screen = kQVMobileScreen_Game;
    if (IQVUIMachine* m = QVUIGetMachine()) {
        m->ColdReset();
        m->Resume();
    }
}

// Gives an empty string without a machine. Array positions are the mode values, so the order of
// the names matters: hardware 1, video 1 and memory 4 with BASIC on give "XL / PAL / 320K Rambo /
// BASIC".
std::string MachineSummary() {
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return std::string();
    static const char* const kHardware[] = {"800", "XL", "5200", "XEGS", "1200XL", "XE"};
    static const char* const kVideo[] = {"NTSC", "PAL", "SECAM", "PAL-60", "NTSC-50"};
    static const char* const kMemory[] = {"48K",  "52K", "64K", "128K", "320K Rambo", "576K",       "1088K",     "16K",
                                          "8K",   "24K", "32K", "40K",  "320K Compy", "576K Compy", "256K Rambo"};
    std::string out;
    auto add = [&](const char* text) {
        if (!out.empty())
            out += " / ";
        out += text;
    };
    // The unsigned cast turns a negative mode into a huge number, so one upper-bound test drops it
    // together with values past the table's end. The limits 6, 5 and 15 must follow the table
    // sizes.
    const unsigned hw = (unsigned)m->GetHardwareMode(), video = (unsigned)m->GetVideoStandard(),
                   memory = (unsigned)m->GetMemoryMode();
    if (hw < 6)
        add(kHardware[hw]);
    if (video < 5)
        add(kVideo[video]);
    if (memory < 15)
        add(kMemory[memory]);
    if (m->IsUltimate1MBEnabled())
        add("U1MB");
    if (m->IsVBXEEnabled())
        add("VBXE");
    if (m->IsRapidusEnabled())
        add("Rapidus");
    if (m->IsBASICEnabled())
        add("BASIC");
    return out;
}

}  // namespace gamebrowser


void GameBrowser_Invalidate() { using namespace gamebrowser; State().listsCurrent = false; }

// Collects passing indices in one walk, so allGames keeps library order and lastPlayed comes from
// the same narrowed set. Without a library both lists end up empty and listsCurrent is not raised,
// which leaves a pending rebuild pending.
void RebuildFilteredIndices() {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    ModuleState& s = State();
    ScreenState& sc = Screen();
    sc.allGames.clear();
    sc.lastPlayed.clear();
    if (!library)
        return;
    RebuildLetterIndex(*library);
    const std::string search = Lower(sc.searchFilter);
    const auto& games = library->GetGames();
    for (size_t i = 0; i < games.size(); ++i) {
        const GameEntry& g = games[i];
        bool pass;
        // A letter takes precedence over search text. The search is a case-insensitive substring
        // match, so "man" finds "Pac-Man", whereas letter 2 keeps the names that LetterIndexOf
        // puts under C.
        if (s.letterFilter >= 0) {
            pass = LetterIndexOf(g.displayName) == s.letterFilter;
        } else if (search.empty()) {
            pass = true;
        } else {
            const std::string name = Lower(KQTextWToU8(g.displayName.c_str(), (int)g.displayName.size()).c_str());
            pass = name.find(search) != std::string::npos;
        }
        if (!pass)
            continue;
        sc.allGames.push_back(i);
        if (g.lastPlayed != 0)
            sc.lastPlayed.push_back(i);
    }
    // Newest first, then cut to five. Cutting before the sort would keep the first five played
    // games in library order instead of the latest five.
    std::sort(sc.lastPlayed.begin(), sc.lastPlayed.end(),
              [&](size_t a, size_t b) { return (uint64)games[a].lastPlayed > (uint64)games[b].lastPlayed; });
    if (sc.lastPlayed.size() > 5)
        sc.lastPlayed.resize(5);
    s.listsCurrent = true;
}

const std::vector<size_t>& GameBrowser_GetFilteredGames() { using namespace gamebrowser; return Screen().allGames; }
const std::vector<size_t>& GameBrowser_GetLastPlayedGames() { using namespace gamebrowser; return Screen().lastPlayed; }

// Fits columns of 110 plus an 8 gap, both scaled, then takes away gridSize thirds. With 1000
// available at scale 1, c0 is 8 and a third is 2: size 0 gives 8 columns, size 1 gives 6 and size
// 2 gives 4. A size outside 0 to 2 counts as 1.
int GameBrowser_GridColumns(float available, sint32 gridSize, float s) {
    using namespace gamebrowser;
    const int g = gridSize >= 3 || gridSize < 0 ? 1 : gridSize;
    int c0 = (int)(available / (110 * s + 8 * s));
    if (c0 < 4)
        c0 = 3;
    return std::max(1, c0 - g * (c0 / 3));
}

// Replaces any letter filter with a search. The filter is copied from the buffer, not from the
// argument, so both agree when text longer than 127 bytes is cut. Null counts as empty text, which
// still opens the field.
void GameBrowser_SetSearch(const char* text) {
    using namespace gamebrowser;
    ScreenState& sc = Screen();
    snprintf(sc.searchBuf, sizeof sc.searchBuf, "%s", text ? text : "");
    sc.searchFilter = sc.searchBuf;
    sc.searchActive = true;
    State().letterFilter = -1;
    State().listsCurrent = false;
}
bool GameBrowser_IsSearchActive() { using namespace gamebrowser; return Screen().searchActive; }
const char* GameBrowser_GetSearchText() { using namespace gamebrowser; return Screen().searchBuf; }
bool GameBrowser_IsLetterPickerOpen() { using namespace gamebrowser; return Screen().letterPickerOpen; }
bool GameBrowser_TakeLetterButtonFocus() { using namespace gamebrowser; return Screen().focusLetterBar || Screen().focusLetterPill; }
void GameBrowser_ResetScreenForTests() { using namespace gamebrowser; Screen() = ScreenState(); }

namespace {
// Tiles or rows submitted under ALL GAMES in the last frame that reached the list. Clipping can
// keep it below the number of filtered games, and LAST PLAYED entries are not counted.
int g_drawnCount = 0;
}
int GameBrowser_GetDrawnCount() { return g_drawnCount; }
void GameBrowser_SetDrawnCountForTests(int count) { g_drawnCount = count; }

namespace gamebrowser {

// Covers the browser's own rectangle. The ways out just set closing, and letterPickerOpen drops
// after End and the style pops, so the ImGui stacks stay balanced whichever control closed the
// sheet.
void RenderLetterPickerModal(const ImVec2& pos, const ImVec2& size) {
    ScreenState& sc = Screen();
    ModuleState& s = State();
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, BrowserColor(pal.sheetBottom));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16 * c, 16 * c));
    // Survives between frames so the sheet asks for focus once, on its first frame, instead of
    // pulling it back on every frame.
    static bool wasOpen = false;
    if (!wasOpen)
        ImGui::SetNextWindowFocus();
    wasOpen = true;
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##LetterPickerSheet", nullptr, kFlags);
    bool closing = false;
    if (!QVMobileUI_IsConfirmDialogOpen() && !QVMobileUI_IsInfoModalOpen() &&
        (KeyPressed(ImGuiKey_Escape) || KeyPressed(ImGuiKey_Backspace) || PadPressed(ImGuiNavInput_Cancel))) {
        closing = true;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, BrowserColor(pal.titleText));
    ImGui::TextUnformatted("Filter by letter");
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, BrowserColor(pal.textMuted));
    ImGui::TextUnformatted("Pick a letter to narrow the game list.");
    ImGui::PopStyleColor();
    ImGui::Spacing();
    ImGui::BeginChild("##LetterPickerGrid", ImVec2(0, std::max(80 * c, ImGui::GetContentRegionAvail().y - 72 * c)), false,
                      ImGuiWindowFlags_NoSavedSettings);
    struct Tile {
        sint32 index;
        char label[4];
    };
    std::vector<Tile> tiles;
    tiles.push_back({-1, "All"});
    for (sint32 i = 0; i < 27; ++i)
        if (s.availableLetters[i])
            tiles.push_back({i, {i == 26 ? '$' : (char)('A' + i), 0, 0, 0}});
    // The added 8 stands for the gap that the last tile in a row does not need. At scale 1, a
    // width of 352 gives 360 / 72 = 5 columns, exactly 5 * 64 + 4 * 8. Anything under 4 becomes 3.
    int columns = (int)((ImGui::GetContentRegionAvail().x + 8 * c) / (64 * c + 8 * c));
    if (columns < 4)
        columns = 3;
    // The filtered letter has no tile when it is no longer marked in availableLetters; the All
    // tile is then highlighted instead.
    bool matched = false;
    for (const Tile& t : tiles)
        matched |= t.index == s.letterFilter;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Tile& t = tiles[i];
        if (i > 0 && i % (size_t)columns != 0)
            ImGui::SameLine(0, 8 * c);
        char label[32];
        snprintf(label, sizeof label, "%s##Ltp%d", t.label, t.index);
        const bool current = matched ? t.index == s.letterFilter : t.index == -1;
        if (current && !closing)
            ImGui::SetItemDefaultFocus();
        if (QVTouchButton(label, ImVec2(64 * c, 64 * c), current ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain)) {
            // The search is cleared as well because a letter overrides it in the rebuild: the old
            // text would stay in the field without effect.
            s.letterFilter = t.index;
            ClearSearch();
            s.listsCurrent = false;
            closing = true;
        }
        QVUIRecordItemRect(label);
    }
    ImGui::EndChild();
    ImGui::Spacing();
    if (QVTouchButton("Cancel##letters", ImVec2(-1, 48 * c), kQVTouchButtonStyle_Plain))
        closing = true;
    QVUIRecordItemRect("Cancel##letters");
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (closing) {
        // The letter button has already been drawn in this frame, so the focus request waits for
        // the next tool row. Lowering wasOpen lets the sheet take focus when it is opened again.
        sc.letterPickerOpen = false;
        sc.focusLetterPill = true;
        wasOpen = false;
    }
}

}  // namespace gamebrowser

// Runs in a fixed order: take in scan results, handle Back, draw the title and tool rows, then the
// games, then the letter sheet. The lists are checked again after Back and after the tool row, so
// a filter changed there shows in the same frame.
void RenderGameBrowser(QVUIState&, QVMobileUIState& mobile, SDL_Window*) {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (!library) {
        GameBrowser_Init();
        return;
    }
    ModuleState& s = State();
    ScreenState& sc = Screen();
    GameArtCache* cache = GetGameArtCache();
    if (cache)
        cache->ProcessPending();
    // New results can change which game an index means, so the lists are marked stale and the
    // variant picker, which remembers its game by index, is closed. The cached art is dropped too.
    if (library->HasScanResults()) {
        library->ConsumeScanResults();
        RebuildLetterIndex(*library);
        s.listsCurrent = false;
        CloseVariantPicker();
        if (cache)
            cache->Clear();
    }
    if (!s.listsCurrent)
        RebuildFilteredIndices();

    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, QVMobileColorU32(pal.background));
    const QVTouchLayoutInsets& in = mobile.layout.insets;
    const ImVec2 pos((float)in.left, (float)in.top);
    const ImVec2 size(display.x - (float)in.left - (float)in.right, display.y - (float)in.top - (float)in.bottom);
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoSavedSettings;
    const bool visible = ImGui::Begin("##GameBrowser", nullptr, kFlags);
    if (!visible) {
        ImGui::End();
        if (sc.letterPickerOpen)
            RenderLetterPickerModal(pos, size);
        return;
    }

    // Back action.
    if (!QVMobileUI_IsConfirmDialogOpen() && !QVMobileUI_IsInfoModalOpen() && !sc.letterPickerOpen) {
        // The pad's Cancel works even while an item is active, but Escape and Backspace do not: in
        // the search field Backspace has to delete text, and Escape is handled after the field is
        // drawn.
        const bool trigger = PadPressed(ImGuiNavInput_Cancel) ||
                             (!ImGui::IsAnyItemActive() && (KeyPressed(ImGuiKey_Escape) || KeyPressed(ImGuiKey_Backspace)));
        if (trigger) {
            // One press undoes one layer. With a search active in picker mode, the first Back
            // clears the search and the second cancels the picker.
            if (s.variantPickerOpen) {
                CloseVariantPicker();
            } else if (sc.searchActive) {
                ClearSearch();
                s.letterFilter = -1;
                s.listsCurrent = false;
            } else if (s.letterFilter >= 0) {
                s.letterFilter = -1;
                s.listsCurrent = false;
            } else if (s.pickerMode) {
                GameBrowser_CancelPicker();
            } else if (mobile.gameLoaded) {
                mobile.screen = kQVMobileScreen_Game;
                if (IQVUIMachine* m = QVUIGetMachine())
                    m->Resume();
            }
        }
    }
    if (!s.listsCurrent)
        RebuildFilteredIndices();

    const float right = ImGui::GetWindowContentRegionMax().x;
    if (s.pickerMode) {
        ImGui::TextColored(BrowserColor(pal.titleText), "%s", s.pickerBanner.empty() ? "Pick a game" : s.pickerBanner.c_str());
        const float w = ImGui::CalcTextSize("Cancel").x + 32 * c;
        ImGui::SameLine(right - w);
        if (QVTouchButton("Cancel##pickchrome", ImVec2(w, 36 * c), kQVTouchButtonStyle_TextOnly))
            GameBrowser_CancelPicker();
        QVUIRecordItemRect("Cancel##pickchrome");
    } else {
        const std::string summary = MachineSummary();
        const size_t n = sc.allGames.size();
        ImGui::TextColored(BrowserColor(pal.textMuted), "QUELVAN  %s  (%d game%s)", summary.c_str(), (int)n, n == 1 ? "" : "s");
        QVUIRecordItemRect("##title");
        const float wS = ImGui::CalcTextSize("Settings").x + 32 * c, wE = ImGui::CalcTextSize("Exit Gaming Mode").x + 32 * c;
        ImGui::SameLine(right - (6 * c + wS + wE));
        if (QVTouchButton("Settings##chrome", ImVec2(wS, 36 * c))) {
            QVMobileSettingsReturn& r = QVMobileUI_SettingsReturn();
            r.page = 0;
            r.returnScreen = kQVMobileScreen_GameBrowser;
            mobile.screen = kQVMobileScreen_Settings;
        }
        QVUIRecordItemRect("Settings##chrome");
        ImGui::SameLine(0, 6 * c);
        if (QVTouchButton("Exit Gaming Mode##chrome", ImVec2(wE, 36 * c))) {
            QVUISetMode(kQVUIMode_Desktop);
            QVUISaveMode();
            QVUIApplyModeStyle(QVUISanitizeContentScale(QVUIGetContentScale()));
        }
        QVUIRecordItemRect("Exit Gaming Mode##chrome");
        if (library->IsScanning()) {
            const KQStringA status = library->GetScanStatus();
            if (status.empty())
                ImGui::TextColored(BrowserColor(pal.sectionText), "Scanning... %d found", (int)library->GetScanFileCount());
            else
                ImGui::TextColored(BrowserColor(pal.sectionText), "Scanning %s... %d found", status.c_str(),
                                   (int)library->GetScanFileCount());
        }
        if (QVTouchButton("Boot Game", ImVec2(0, 48 * c), kQVTouchButtonStyle_Accent)) {
            QVMobileUI_InvalidateFileBrowser();
            mobile.screen = kQVMobileScreen_FileBrowser;
        }
        QVUIRecordItemRect("Boot Game");
        ImGui::SameLine();
        if (QVTouchButton("Online Play", ImVec2(0, 48 * c)))
            QVNetplayUI_OpenMyHostedGames();
        QVUIRecordItemRect("Online Play");
        ImGui::SameLine();
        if (QVTouchButton("Boot Empty", ImVec2(0, 48 * c)))
            BootEmpty(mobile);
        QVUIRecordItemRect("Boot Empty");
    }

    // Tool row.
    GameLibrarySettings settings = library->GetSettings();
    // Fixed before the buttons run, so this frame still draws the old view and a tap on Grid shows
    // the grid on the next one. Testing it also keeps a tap on the current view from saving
    // unchanged settings.
    const bool grid = settings.ViewMode == 1;
    if (QVTouchButton("Grid##view", ImVec2(56 * c, 36 * c), grid ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain) &&
        !grid) {
        settings.ViewMode = 1;
        library->SetSettings(settings);
        library->SaveSettingsToRegistry();
    }
    QVUIRecordItemRect("Grid##view");
    ImGui::SameLine(0, 2 * c);
    if (QVTouchButton("List##view", ImVec2(56 * c, 36 * c), grid ? kQVTouchButtonStyle_Plain : kQVTouchButtonStyle_Accent) &&
        grid) {
        settings.ViewMode = 0;
        library->SetSettings(settings);
        library->SaveSettingsToRegistry();
    }
    QVUIRecordItemRect("List##view");
    ImGui::SameLine(0, 8 * c);
    char letterLabel[32];
    if (s.letterFilter < 0)
        snprintf(letterLabel, sizeof letterLabel, "Letter: All##letterpill");
    else if (s.letterFilter == 26)
        snprintf(letterLabel, sizeof letterLabel, "Letter: $##letterpill");
    else
        snprintf(letterLabel, sizeof letterLabel, "Letter: %c##letterpill", 'A' + s.letterFilter);
    // Takes the window focus back first, because the sheet or the list child may hold it, then
    // aims the keyboard focus at the next item, the letter button.
    if (sc.focusLetterPill || sc.focusLetterBar) {
        ImGui::SetWindowFocus();
        ImGui::SetKeyboardFocusHere();
        sc.focusLetterPill = sc.focusLetterBar = false;
    }
    if (QVTouchButton(letterLabel, ImVec2(ImGui::CalcTextSize("Letter: All").x + 32 * c, 36 * c),
                      s.letterFilter >= 0 ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain))
        sc.letterPickerOpen = true;
    QVUIRecordItemRect("##letterpill");
    bool topBarFocus = ImGui::IsItemFocused();
    ImGui::SameLine(0, 8 * c);
    if (sc.searchActive) {
        if (sc.focusSearchInput) {
            ImGui::SetKeyboardFocusHere();
            sc.focusSearchInput = false;
        }
        ImGui::SetNextItemWidth(std::max(80 * c, ImGui::GetContentRegionAvail().x));
        if (ImGui::InputText("##search", sc.searchBuf, sizeof sc.searchBuf, ImGuiInputTextFlags_CallbackAlways,
                             SearchInputCallback)) {
            s.letterFilter = -1;
            sc.searchFilter = sc.searchBuf;
            s.listsCurrent = false;
        }
        QVUIRecordItemRect("##search");
        topBarFocus |= ImGui::IsItemFocused() || ImGui::IsItemActive();
        // Checked after InputText, which restores its earlier text on Escape; clearing before it
        // would let that text come back as the filter.
        if (!QVMobileUI_IsConfirmDialogOpen() && !QVMobileUI_IsInfoModalOpen() && KeyPressed(ImGuiKey_Escape)) {
            ClearSearch();
            s.listsCurrent = false;
        } else if (ImGui::IsItemDeactivatedAfterEdit() && !sc.searchBuf[0]) {
            sc.searchActive = false;
        }
    } else {
        if (QVTouchButton("Search##search", ImVec2(0, 36 * c))) {
            sc.searchActive = sc.focusSearchInput = true;
            sc.searchBuf[0] = 0;
            sc.searchFilter.clear();
            s.letterFilter = -1;
            s.listsCurrent = false;
        }
        QVUIRecordItemRect("Search##search");
        topBarFocus |= ImGui::IsItemFocused();
        const ImGuiIO& io = ImGui::GetIO();
        if (!s.variantPickerOpen && !sc.letterPickerOpen && !ImGui::IsAnyItemActive()) {
            if (io.KeyCtrl && ImGui::IsKeyPressed('F', false)) {
                sc.searchActive = sc.focusSearchInput = true;
                sc.searchBuf[0] = 0;
                sc.searchFilter.clear();
                s.letterFilter = -1;
                s.listsCurrent = false;
            } else if (!io.KeyCtrl && !io.KeyAlt) {
                // The field does not exist until the next frame, so the key that opens it is
                // written into the buffer by hand: M puts "m" in buffer and filter, and a
                // following A makes "ma". If two letters go down in one frame, the earlier in the
                // alphabet wins.
                for (int k = 'A'; k <= 'Z'; ++k) {
                    if (ImGui::IsKeyPressed(k, false)) {
                        sc.searchActive = sc.focusSearchInput = sc.searchCursorToEnd = true;
                        sc.searchBuf[0] = (char)tolower(k);
                        sc.searchBuf[1] = 0;
                        sc.searchFilter = sc.searchBuf;
                        s.letterFilter = -1;
                        s.listsCurrent = false;
                        break;
                    }
                }
            }
        }
    }
    ImGui::Separator();
    if (!s.listsCurrent)
        RebuildFilteredIndices();

    // Empty library.
    if (library->GetSources().empty() && library->GetGames().empty() && !library->IsScanning()) {
        // This page depends on the library and not on the filtered lists, so a search without hits
        // still shows the list area with a count of 0.
        const float cx = size.x * 0.5f, y0 = size.y * 0.4f;
        auto centred = [&](const char* text, float y) {
            ImGui::SetCursorPos(ImVec2(cx - ImGui::CalcTextSize(text).x * 0.5f, y));
            ImGui::TextUnformatted(text);
        };
        centred("No games in your library yet.", y0);
        centred("Add a folder containing Atari games", y0 + 24 * c);
        centred("in Settings > Game Library.", y0 + 48 * c);
        ImGui::SetCursorPos(ImVec2(cx - 120 * c, y0 + 96 * c));
        if (QVTouchButton("Open Settings", ImVec2(240 * c, 48 * c), kQVTouchButtonStyle_Accent)) {
            QVMobileSettingsReturn& r = QVMobileUI_SettingsReturn();
            r.page = 8;
            r.returnScreen = kQVMobileScreen_GameBrowser;
            mobile.screen = kQVMobileScreen_Settings;
        }
        QVUIRecordItemRect("Open Settings");
        ImGui::SetCursorPos(ImVec2(cx - 120 * c, y0 + 160 * c));
        if (QVTouchButton("Boot Atari without game", ImVec2(240 * c, 48 * c)))
            BootEmpty(mobile);
        QVUIRecordItemRect("Boot Atari without game");
        ImGui::End();
        if (sc.letterPickerOpen)
            RenderLetterPickerModal(pos, size);
        return;
    }

    // List area.
    if (topBarFocus && !s.variantPickerOpen &&
        (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)) || PadPressed(ImGuiNavInput_DpadDown)))
        sc.focusGameList = true;
    ImGui::BeginChild("##GameList", ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings);
    QVTouchDragScroll();
    // The request applies to the next item that can take focus, here the first tile or row, so
    // Down from the tool row enters the list at its top.
    if (sc.focusGameList) {
        ImGui::SetWindowFocus();
        ImGui::SetKeyboardFocusHere();
        sc.focusGameList = false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float avail = ImGui::GetContentRegionAvail().x;
    int drawn = 0;
    if (grid) {
        const int cols = GameBrowser_GridColumns(avail, settings.GridSize, c);
        // Shares what is left after the gaps: 400 available and 3 columns at scale 1 give (400 -
        // 16) / 3 = 128. The height is then 36 for the name plus 96 for the art, the same 0.75
        // ratio that RenderGameTile uses.
        const float tw = (avail - (float)(cols - 1) * 8 * c) / (float)cols;
        const float th = 36 * c + 0.75f * tw;
        if (!sc.lastPlayed.empty()) {
            // A recently played game also appears under ALL GAMES with the same index and so the
            // same widget id; this extra id scope keeps the two apart.
            ImGui::PushID("lp");
            ImGui::TextColored(BrowserColor(pal.textMuted), "LAST PLAYED");
            ImGui::Spacing();
            for (size_t i = 0; i < sc.lastPlayed.size(); ++i) {
                if (i > 0 && i % (size_t)cols != 0)
                    ImGui::SameLine(0, 8 * c);
                RenderGameTile(mobile, sc.lastPlayed[i], tw, th);
            }
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
            ImGui::PopID();
        }
        ImGui::TextColored(BrowserColor(pal.textMuted), "ALL GAMES (%d)", (int)sc.allGames.size());
        ImGui::Spacing();
        // Rounds up so a partly filled last row counts: 10 games in 3 columns give 12 / 3 = 4
        // rows, and an empty list gives 0.
        const int rows = (int)((sc.allGames.size() + (size_t)cols - 1) / (size_t)cols);
        ImGuiListClipper clipper;
        clipper.Begin(rows, th + style.ItemSpacing.y);
        // Keeps the first row submitted even when it is scrolled out of view. It has to be called
        // before the first Step.
        clipper.ForceDisplayRangeByIndices(0, 1);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                for (int k = 0; k < cols; ++k) {
                    const size_t p = (size_t)r * (size_t)cols + (size_t)k;
                    if (p >= sc.allGames.size())
                        break;
                    if (k > 0)
                        ImGui::SameLine(0, 8 * c);
                    RenderGameTile(mobile, sc.allGames[p], tw, th);
                    ++drawn;
                }
            }
        }
    } else {
        const float rowH = GameBrowser_RowHeight(settings.ListSize, c);
        if (!sc.lastPlayed.empty()) {
            ImGui::PushID("lp");
            ImGui::TextColored(BrowserColor(pal.textMuted), "LAST PLAYED");
            ImGui::Spacing();
            for (size_t i : sc.lastPlayed)
                RenderGameRow(mobile, i, true);
            ImGui::Spacing();
            ImGui::Separator();
            ImGui::Spacing();
            ImGui::PopID();
        }
        ImGui::TextColored(BrowserColor(pal.textMuted), "ALL GAMES (%d)", (int)sc.allGames.size());
        ImGui::Spacing();
        ImGuiListClipper clipper;
        clipper.Begin((int)sc.allGames.size(), rowH + style.ItemSpacing.y);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                RenderGameRow(mobile, sc.allGames[(size_t)i], false);
                ++drawn;
            }
        }
    }
    ImGui::Spacing();
    GameBrowser_SetDrawnCountForTests(drawn);

    // Up on the first row leaves the list for the letter button.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Compares with the snapshot from the frame of the key press, which gives ImGui time to carry
    // out the move. The same item and a scroll change below 1 mean there was nothing further up.
    // The check must stand before the block that takes the snapshot, or it would compare a press
    // with itself.
    if (sc.checkUpExit) {
        sc.checkUpExit = false;
        if (g.NavId == sc.navIdOnUp && std::abs(ImGui::GetScrollY() - sc.scrollOnUp) < 1.0f)
            sc.focusLetterBar = true;
    }
    if ((ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)) || PadPressed(ImGuiNavInput_DpadUp)) &&
        !sc.searchActive && !s.variantPickerOpen) {
        sc.navIdOnUp = g.NavId;
        sc.scrollOnUp = ImGui::GetScrollY();
        sc.checkUpExit = true;
    }
    QVTouchEndDragScroll();
    ImGui::EndChild();
    ImGui::End();
    if (sc.letterPickerOpen)
        RenderLetterPickerModal(pos, size);
}
