#include <frontend/ui/netplay/librarypicker.h>

#include <base/text.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

namespace QVNetplayUI {

namespace librarypicker {

LibraryPickerState g_state;

constexpr const char kTitle[] = "Pick a Game to Host";

std::string ToU8(const KQStringW& text) {
    const KQStringA s = KQTextWToU8(text.c_str(), (int)text.size());
    return std::string(s.c_str(), s.size());
}

// ASCII A-Z folded to a-z; every other byte as it is.
void FoldAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
}

void Muted(const char* text) {
    if (QVUIIsGamingMode()) {
        QVTouchMutedText(text);
        return;
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", text);
    ImGui::PopTextWrapPos();
}

// The match rule; folded: the entry's name in UTF-8 with A-Z folded already, or null.
bool Matches(const GameEntry& entry, const std::string* folded, const char* lowerSearch, int letter) {
    if (entry.variants.empty())
        return false;
    if (letter != -1 && LibPickLetterBucket(entry.displayName.c_str()) != letter)
        return false;
    if (!lowerSearch || !lowerSearch[0])
        return true;
    if (folded)
        return folded->find(lowerSearch) != std::string::npos;
    std::string name = ToU8(entry.displayName);
    FoldAscii(name);
    return name.find(lowerSearch) != std::string::npos;
}

// The folded names of one generation of the library, made when a search needs them: typing in
// a library of thousands of games converts each name once, not once a frame.
struct FoldedNames {
    const QVGameLibrary* library = nullptr;
    uint32 generation = 0;
    const GameEntry* data = nullptr;
    size_t size = 0;
    std::vector<std::string> names;
};
FoldedNames g_folded;

const std::vector<std::string>& FoldedNamesOf(const QVGameLibrary& library) {
    const std::vector<GameEntry>& games = library.GetGames();
    FoldedNames& f = g_folded;
    if (f.library == &library && f.generation == library.GetGeneration() && f.data == games.data() &&
        f.size == games.size())
        return f.names;
    f.library = &library;
    f.generation = library.GetGeneration();
    f.data = games.data();
    f.size = games.size();
    f.names.resize(games.size());
    for (size_t i = 0; i < games.size(); ++i) {
        f.names[i] = ToU8(games[i].displayName);
        FoldAscii(f.names[i]);
    }
    return f.names;
}

void UpdateLetters(const std::vector<GameEntry>& games) {
    LibraryPickerState& s = g_state;
    if (!s.lettersComputed) {
        std::fill(std::begin(s.letterAvailable), std::end(s.letterAvailable), false);
        for (const GameEntry& g : games)
            if (!g.variants.empty())
                s.letterAvailable[LibPickLetterBucket(g.displayName.c_str())] = true;
        s.lettersComputed = true;
    } else if (games.empty()) {
        std::fill(std::begin(s.letterAvailable), std::end(s.letterAvailable), false);
    }
}

void LetterBar() {
    LibraryPickerState& s = g_state;
    const ImVec2 size(Dp(28), Dp(28));
    const auto style = [](bool current) { return current ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain; };
    if (QVTouchButton("All##libpickL", ImVec2(Dp(40), Dp(28)), style(s.letter == -1)))
        s.letter = -1;
    for (int i = 0; i < 26; ++i) {
        char label[24];
        snprintf(label, sizeof label, "%c##libpickL%d", 'A' + i, i);
        ImGui::SameLine(0, Dp(2));
        ImGui::BeginDisabled(!s.letterAvailable[i]);
        if (QVTouchButton(label, size, style(s.letter == i)))
            s.letter = i;
        ImGui::EndDisabled();
    }
    if (s.letterAvailable[26]) {
        ImGui::SameLine(0, Dp(2));
        // "#" alone: a label of "#" and "##..." would read as an id of its own.
        ImGui::PushID("libpickL26");
        if (QVTouchButton("#", size, style(s.letter == 26)))
            s.letter = 26;
        ImGui::PopID();
    }
}

// One row of the desktop table; whether it was chosen (a click, a double click on it, or Enter
// while it has the keyboard focus, not repeated).
bool TableRow(const GameEntry& g, size_t index) {
    const std::string name = ToU8(g.displayName);
    ImGui::PushID((int)index);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const bool clicked = ImGui::Selectable(name.c_str(), false,
                                           ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick);
    const bool doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    const bool entered = ImGui::IsItemFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    ImGui::TableSetColumnIndex(1);
    ImGui::Text("%zu", g.variants.size());
    ImGui::TableSetColumnIndex(2);
    const std::string path = g.variants.empty() ? std::string() : ToU8(g.variants[0].path);
    ImGui::TextUnformatted(path.c_str(), path.c_str() + path.size());
    ImGui::PopID();
    return clicked || doubleClicked || entered;
}

// The table of the desktop; the chosen entry's index, or -1.
int DesktopTable(const std::vector<GameEntry>& games, const std::vector<size_t>& listed) {
    int chosen = -1;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y;
    if (ImGui::BeginChild("##libpick_body", ImVec2(0, ImGui::GetContentRegionAvail().y - room))) {
        const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                      ImGuiTableFlags_ScrollY;
        if (ImGui::BeginTable("##libpick_tbl", 3, flags)) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Game");
            ImGui::TableSetupColumn("Variants", ImGuiTableColumnFlags_WidthFixed, 80.0f);
            ImGui::TableSetupColumn("Path");
            ImGui::TableHeadersRow();
            // Only the rows in view are drawn: a library of thousands of games stays cheap.
            ImGuiListClipper clipper;
            clipper.Begin((int)listed.size());
            while (clipper.Step())
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
                    if (TableRow(games[listed[(size_t)row]], listed[(size_t)row]))
                        chosen = (int)listed[(size_t)row];
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    return chosen;
}

// The sizes of the grid's tiles.
struct TileLook {
    float tw, artH, th;
};

// One tile of the grid at the cursor; whether it was tapped (a press that was no drag beyond
// the touch slop).
bool Tile(const GameEntry& g, size_t index, const TileLook& look) {
    const float tw = look.tw, artH = look.artH, th = look.th;
    const QVMobilePalette& pal = QVMobileGetPalette();
    GameArtCache* cache = GetGameArtCache();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    bool chosen = false;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    char id[32];
    snprintf(id, sizeof id, "##ltile_%zu", index);
    ImGui::PushID((int)index);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable(id, false, 0, ImVec2(tw, th));
    ImGui::PopStyleColor(3);
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImGui::PopID();
    if (clicked && !QVTouchIsDraggingBeyondSlop())
        chosen = true;

    const ImVec2 a0 = p, a1(p.x + tw, p.y + artH);
    dl->AddRectFilled(a0, a1, IM_COL32(20, 20, 25, 255), Dp(4));
    int w = 0, h = 0;
    const uint64 tex = (cache && !g.artPath.empty()) ? cache->GetTexture(g.artPath, &w, &h) : 0;
    if (tex && w > 0 && h > 0) {
        const float aspect = (float)w / (float)h;
        const bool wider = aspect > tw / artH;
        const float dw = wider ? tw : artH * aspect, dh = wider ? tw / aspect : artH;
        const ImVec2 i0(p.x + (tw - dw) * 0.5f, p.y + (artH - dh) * 0.5f);
        dl->AddImage((ImTextureID)(uintptr_t)tex, i0, ImVec2(i0.x + dw, i0.y + dh), ImVec2(0, 0),
                     ImVec2(1, 1));
    } else {
        const ImVec2 ts = ImGui::CalcTextSize("*");
        dl->AddText(ImVec2(p.x + (tw - ts.x) * 0.5f, p.y + (artH - ts.y) * 0.5f), IM_COL32(180, 180, 190, 200),
                    "*");
    }
    if (g.variants.size() >= 2) {
        char badge[24];
        snprintf(badge, sizeof badge, "x%zu", g.variants.size());
        const ImVec2 ts = ImGui::CalcTextSize(badge);
        const float pad = Dp(4);
        const ImVec2 t0(a1.x - pad - ts.x, a0.y + pad);
        dl->AddRectFilled(ImVec2(t0.x - pad, a0.y), ImVec2(a1.x, t0.y + ts.y + pad), IM_COL32(0, 0, 0, 180),
                          pad);
        dl->AddText(t0, IM_COL32(255, 255, 255, 220), badge);
    }
    if (lit)
        dl->AddRect(a0, a1, QVMobileColorU32(pal.focusRing), Dp(4), 0, Dp(2));
    const std::string name = ToU8(g.displayName);
    const float nameW = ImGui::CalcTextSize(name.c_str(), name.c_str() + name.size()).x;
    const float y = a1.y + Dp(4);
    const ImVec4 clip(p.x, p.y, p.x + tw, p.y + th);
    dl->AddText(nullptr, 0.0f, ImVec2(std::max(p.x, p.x + (tw - nameW) * 0.5f), y),
                QVMobileColorU32(pal.text), name.c_str(), name.c_str() + name.size(), 0.0f, &clip);
    return chosen;
}

// The tile grid of Gaming Mode; the chosen entry's index, or -1.
int Grid(const std::vector<GameEntry>& games, const std::vector<size_t>& listed) {
    PumpArtCache();
    const float avail = ImGui::GetContentRegionAvail().x;
    const int columns = LibPickGridColumns(avail, Dp(1));
    const float gap = Dp(8);
    const float tw = (avail - (float)(columns - 1) * gap) / (float)columns;
    const float artH = 0.75f * tw;
    const TileLook look = {tw, artH, 1.6f * ImGui::GetTextLineHeight() + artH + Dp(6)};
    int chosen = -1;
    if (ImGui::BeginChild("##libpickgrid", ImVec2(0, 0), false, ImGuiWindowFlags_NavFlattened)) {
        QVTouchDragScroll();
        // Only the rows of tiles in view are drawn.
        const size_t cols = (size_t)columns;
        ImGuiListClipper clipper;
        clipper.Begin((int)((listed.size() + cols - 1) / cols), look.th + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step())
            for (size_t n = (size_t)clipper.DisplayStart * cols;
                 n < std::min(listed.size(), (size_t)clipper.DisplayEnd * cols); ++n) {
                if (n % cols != 0)
                    ImGui::SameLine(0, gap);
                if (Tile(games[listed[n]], listed[n], look))
                    chosen = (int)listed[n];
            }
        if (listed.empty()) {
            ImGui::Spacing();
            if (games.empty())
                QVTouchEmptyState("Game Library is empty",
                                  "Add source folders in Settings \xE2\x86\x92 Game Library, then come back here to pick "
                                  "a game to host.");
            else
                QVTouchEmptyState("No games match",
                                  "Clear the search box or letter filter to see every library entry again.");
        }
        QVTouchEndDragScroll();
    }
    ImGui::EndChild();
    return chosen;
}

// The chooser of one of several variants; the picked variant's index, or -1.
int VariantChooser(const std::vector<GameEntry>& games) {
    LibraryPickerState& s = g_state;
    if (s.variantEntry < 0)
        return -1;
    if ((size_t)s.variantEntry >= games.size() || games[(size_t)s.variantEntry].variants.empty()) {
        s.variantEntry = -1;
        return -1;
    }
    const GameEntry& g = games[(size_t)s.variantEntry];
    const std::string title = "Select variant \xE2\x80\x94 " + ToU8(g.displayName) + "###libpickvariant";
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // 380 dp wide, as high as its buttons.
    ImGui::SetNextWindowSizeConstraints(ImVec2(Dp(380), 0.0f), ImVec2(Dp(380), FLT_MAX));
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    bool open = true;
    int picked = -1;
    bool cancel = false;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), &open, flags)) {
        ImGui::TextUnformatted("Which variant to host?");
        ImGui::Spacing();
        for (size_t i = 0; i < g.variants.size(); ++i) {
            const GameVariant& v = g.variants[i];
            char index[32];
            snprintf(index, sizeof index, "##vpv%zu", i);
            const std::string label = ToU8(v.label) + "    " + LibPickSizeText(v.fileSize) + index;
            if (ImGui::Button(label.c_str(), ImVec2(-1.0f, Dp(48))))
                picked = (int)i;
            if (i == 0)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::Spacing();
        cancel = QVTouchButton("Cancel", ImVec2(-1.0f, Dp(40)), kQVTouchButtonStyle_TextOnly);
    }
    ImGui::End();
    if (picked < 0 && (cancel || !open))
        s.variantEntry = -1;
    return picked;
}

}  // namespace librarypicker

int LibPickLetterBucket(const wchar_t* name) {
    if (!name)
        return 26;
    while (*name == L' ' || *name == L'\t')
        ++name;
    if (*name >= L'a' && *name <= L'z')
        return (int)(*name - L'a');
    if (*name >= L'A' && *name <= L'Z')
        return (int)(*name - L'A');
    return 26;
}

bool LibPickEntryMatches(const GameEntry& entry, const char* lowerSearch, int letter) {
    return librarypicker::Matches(entry, nullptr, lowerSearch, letter);
}

// The game browser's variant picker words sizes the same way.
std::string LibPickSizeText(uint64 bytes) { return GameBrowser_FormatFileSize(bytes); }

int LibPickGridColumns(float availWidth, float dp) {
    const float tile = 140.0f * (dp > 0 ? dp : 1.0f);
    const int columns = (int)(availWidth / tile);
    return std::clamp(columns, 1, 6);
}

void StoreLibraryPick(const KQStringW& path, sint32 entry, sint32 variant, const KQStringW& title,
                      const KQStringW& variantLabel) {
    State& st = GetState();
    st.pickPath = librarypicker::ToU8(path);
    st.pickName = librarypicker::ToU8(title);
    st.pickSource = 1;
    st.pickVariantLabel = librarypicker::ToU8(variantLabel);
    st.pickLibraryEntry = entry;
    st.pickLibraryVariant = variant;
}

LibraryPickerState& GetLibraryPickerState() { return librarypicker::g_state; }
void ResetLibraryPickerForTests() {
    librarypicker::g_state = LibraryPickerState();
    librarypicker::g_folded = librarypicker::FoldedNames();
}

void RenderLibraryPicker() {
    using namespace librarypicker;
    LibraryPickerState& s = g_state;
    QVGameLibrary& library = LibrarySingleton();
    // A scan's new list may hold other letters than the one the flags were made from.
    if (library.HasScanResults()) {
        library.ConsumeScanResults();
        s.lettersComputed = false;
    }
    const std::vector<GameEntry>& games = static_cast<const QVGameLibrary&>(library).GetGames();
    UpdateLetters(games);

    const bool gaming = QVUIIsGamingMode();
    bool open = true;
    if (!BeginSheet(kTitle, &open, ImVec2(Dp(640), Dp(520)), ImVec2(Dp(1400), Dp(900))))
        return;
    bool leave = ScreenHeader(kTitle);
    if (gaming)
        BeginScreenBody(0.0f);

    Muted("Select a game from your Library to host \xE2\x80\x94 Esc/Back to cancel and keep the previous selection.");
    if (library.IsScanning()) {
        const KQStringA status = library.GetScanStatus();
        Muted(status.empty() ? "Scanning game sources\xE2\x80\xA6" : status.c_str());
    } else if (games.empty()) {
        Muted("Game Library is empty \xE2\x80\x94 add sources in Settings \xE2\x86\x92 Game Library, then re-open "
              "this picker.");
    }

    ImGui::Spacing();
    ImGui::SetNextItemWidth(std::min(Dp(280), 0.4f * ImGui::GetContentRegionAvail().x));
    if (QVTouchInputTextWithHintScrollAware("##libpicksearch", "Search\xE2\x80\xA6", s.search, sizeof s.search))
        s.letter = -1;
    ImGui::SameLine();
    if (QVTouchButton("Clear##libpick", ImVec2(Dp(70), Dp(28)), kQVTouchButtonStyle_TextOnly)) {
        s.search[0] = 0;
        s.letter = -1;
    }
    if (gaming)
        LetterBar();

    ImGui::Spacing();
    std::string lower(s.search);
    FoldAscii(lower);
    const std::vector<std::string>* folded = lower.empty() ? nullptr : &FoldedNamesOf(library);
    std::vector<size_t> listed;
    for (size_t i = 0; i < games.size(); ++i)
        if (Matches(games[i], folded ? &(*folded)[i] : nullptr, lower.c_str(), s.letter))
            listed.push_back(i);

    int chosen = -1;
    if (gaming) {
        chosen = Grid(games, listed);
    } else {
        chosen = DesktopTable(games, listed);
        ImGui::Separator();
        if (ImGui::Button("Close", ImVec2(Dp(120), 0)))
            leave = true;
        // Esc leaves as the back control does, unless a field or the chooser takes it.
        if (s.variantEntry < 0 && !ImGui::IsAnyItemActive() &&
            ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            leave = true;
    }

    sint32 pickEntry = -1, pickVariant = -1;
    if (chosen >= 0) {
        if (games[(size_t)chosen].variants.size() == 1) {
            pickEntry = chosen;
            pickVariant = 0;
        } else {
            s.variantEntry = chosen;
        }
    }
    const int variant = VariantChooser(games);
    if (variant >= 0) {
        pickEntry = s.variantEntry;
        pickVariant = variant;
    }
    if (pickEntry >= 0) {
        const GameEntry& g = games[(size_t)pickEntry];
        const GameVariant& v = g.variants[(size_t)pickVariant];
        StoreLibraryPick(v.path, pickEntry, pickVariant, g.displayName, v.label);
        s.variantEntry = -1;
        leave = true;
    }

    if (gaming)
        EndScreenBody();
    if (!open)
        leave = true;
    EndSheet();
    if (leave) {
        s.variantEntry = -1;
        Back();
    }
}

}  // namespace QVNetplayUI
