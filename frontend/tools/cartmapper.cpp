/*
 * Holds one load request in g_cartMapperState, runs mode detection on its image and draws the
 * window that turns a chosen row into a deferred load. Opening fills the state and clears
 * mbListBuilt, so the next render builds mDisplayList from mDetectedModes; toggling a checkbox
 * builds it again. The render marks recommended rows by position alone, so it depends on the
 * builder keeping them in front. OK or a double click queues the action with the chosen mode and
 * hides the window, while Cancel and Escape just hide it.
 */
#include "cartmapper.h"

#include <base/text.h>
#include <devices/cartridge/cartridgedetect.h>
#include <devices/cartridge/cartridgemodes.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <media/cart/cartridgeimage.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

QVCartridgeMapperDialogState g_cartMapperState;

namespace cartmapper {

constexpr int kLastMode = kQVCartridgeMode_Last;
// This mode has no entry in kModeDescriptions, and "Show All" does not add it to the list.
constexpr int kUnknownMode = 23;
constexpr int kLastCarMapper = 160;

struct ModeDescription {
    const char* mpText;
    int mModes[12];  // ended by 0; a negative entry -n after m stands for m+1 .. n
};

// What each mode's banking does, in the "Details" column.
constexpr ModeDescription kModeDescriptions[] = {
    {"8K fixed", {1, 30}},
    {"16K fixed", {2, 28, 29}},
    {"8K banked by CCTL data + 8K fixed (switchable)", {3, -11, 42, 43, 44, 79}},
    {"8K banked by CCTL address (switchable)", {12, 14, 37, 47, 60, 61, 62, 93, 98, -105}},
    {"8K banked + CCTL keyhole (switchable)", {13}},
    {"16K banked by CCTL data (switchable)", {15, -22, 72, 73}},
    {"4K+4K banked by $4/5FF6-9 + 8K fixed", {24, 34, 78}},
    {"4K banked by CCTL data + 4K fixed", {25, 26, 55, 56}},
    {"32K fixed", {27}},
    {"4K fixed", {31, 70}},
    {"8K+8K banked (complex)", {32, 33, 74, 75, 76}},
    {"8K banked by CCTL $D5E0-D5FF address (switchable)", {35, 54}},
    {"8K fixed + EEPROM", {36}},
    {"8K banked by CCTL $D5Dx (switchable)", {38}},
    {"8K banked by CCTL $D57x (switchable)", {39}},
    {"8K banked by CCTL $D5Ex (switchable)", {40, 59}},
    {"8K right slot fixed", {41}},
    {"8K banked by CCTL address + 8K fixed", {45}},
    {"8K banked by CCTL data (switchable)", {46, 63, 80}},
    {"8K fixed (one-time disable)", {48, 57}},
    {"16K fixed (one-time disable)", {49}},
    {"8K banked (autoincrement + disable)", {50}},
    {"16K banked by CCTL $D500-D51F access (8K+8K switchable)", {51, 52, 53, 92}},
    {"8K disableable + CCTL autoincrement by write", {58}},
    {"32K banked by $BFD0-BFFF access", {64, 65}},
    {"32K banked by $BFC0-BFFF access", {66, 67}},
    {"8K banked by CCTL access (autoincrement, switchable)", {68}},
    {"2K fixed", {69}},
    {"4K fixed right slot", {71}},
    {"16K banked by CCTL address (switchable)", {77}},
    {"8K banked by CCTL access (autoincrement)", {81, 82}},
    {"8K banked by CCTL $D500-D57F data (switchable) + RAM", {83}},
    {"8K or 16K banked by CCTL write", {84, -91}},
    {"8K banked by CCTL $D500-D57F data (switchable)", {94}},
    {"4K banked by CCTL access (4K+4K switchable)", {95}},
    {"16K banked by CCTL access", {96}},
    {"16K fixed + EEPROM", {97}},
    {"8K banked by CCTL write (switchable) + keyhole", {106}},
};

// Both arrays are indexed directly by mode number, hence the extra slot; slot 0 stays unused.
struct ModeTexts {
    std::array<std::string, kLastMode + 1> mNames;
    std::array<const char*, kLastMode + 1> mDescriptions{};

    ModeTexts() {
        for (int m = 1; m <= kLastMode; ++m) {
            // The converted text is a local that dies with each pass, so it is copied into mNames,
            // whose strings back the pointers handed out later.
            const KQStringA name = KQTextWToU8(QVGetCartridgeModeName(m), -1);
            mNames[m].assign(name.c_str(), name.size());
        }
        for (const ModeDescription& d : kModeDescriptions) {
            // Holds the latest positive entry, the start of a range. For {3, -11, 42}, 3 sets last
            // to 3, -11 then fills 4 to 11, and 42 is set by itself.
            int last = 0;
            for (int v : d.mModes) {
                if (v == 0)
                    break;
                if (v > 0) {
                    mDescriptions[v] = d.mpText;
                    last = v;
                } else {
                    for (int m = last + 1; m <= -v; ++m)
                        mDescriptions[m] = d.mpText;
                }
            }
        }
    }
};

const ModeTexts& Texts() {
    // Built on the first call and kept until the program ends, so pointers into it can be passed
    // around without copying.
    static const ModeTexts texts;
    return texts;
}

// Modes by ".CAR" number, and those without one (key 1000) by name.
bool ModeBefore(sint32 a, sint32 b) {
    const int ka = QVGetCartridgeMapperForMode((QVCartridgeMode)a, 0);
    const int kb = QVGetCartridgeMapperForMode((QVCartridgeMode)b, 0);
    // 1000 lies above kLastCarMapper, so modes without a number sort after the numbered ones.
    const int keyA = ka ? ka : 1000;
    const int keyB = kb ? kb : 1000;
    if (keyA != keyB)
        return keyA < keyB;
    // Two modes that share a real number compare as equal in both directions, which leaves their
    // order to the stable sort.
    return keyA == 1000 && strcmp(QVUIGetCartridgeModeName(a), QVUIGetCartridgeModeName(b)) < 0;
}

void SortModes(sint32* first, sint32* last) { std::stable_sort(first, last, ModeBefore); }

// The mode travels as the integer argument of the deferred action; mCallerValue and mbCallerFlag
// are not passed on.
void QueueRequest(const QVCartridgeMapperDialogState& s, sint32 mode) {
    const KQStringA path = KQTextWToU8(s.mPath.c_str(), -1);
    QVUIPushDeferred(s.mActionType, path.c_str(), mode);
}

// The widget call is written as the first argument, so it has already been drawn when the body
// records its rectangle, and the result passes through unchanged.
bool Recorded(bool pressed, const char* label) {
    QVUIRecordItemRect(label);
    return pressed;
}

}  // namespace cartmapper

// The pointer refers to the static table and stays valid, so callers need not copy or free it.
const char* QVUIGetCartridgeModeName(int mode) {
    if (mode < 1 || mode > cartmapper::kLastMode)
        return "Unknown";
    return cartmapper::Texts().mNames[mode].c_str();
}

const char* QVUIGetCartridgeModeDescription(int mode) {
    if (mode < 1 || mode > cartmapper::kLastMode)
        return "";
    const char* text = cartmapper::Texts().mDescriptions[mode];
    // A mode without a table entry, such as 23, has a null pointer here; callers get an empty
    // string and can print it directly.
    return text ? text : "";
}

void QVUIOpenCartridgeMapperDialog(QVDeferredActionType action, const KQStringW& path, int value, bool flag,
                                   const kqfastvector<uint8>& image, uint32 size) {
    QVCartridgeMapperDialogState& s = g_cartMapperState;
    s.mPath = path;
    s.mActionType = action;
    s.mCallerValue = value;
    s.mbCallerFlag = flag;
    s.mImage = image;
    s.mImageSize = size;
    // mDisplayList still holds the previous request's rows at this point; clearing this flag makes
    // the render replace them before it reads any.
    s.mbListBuilt = false;
    s.mSelection = 0;
    s.mbShowAll = false;
    s.mbShowDetails = false;
    s.mb2600Warning = false;
    s.mDetectedModes.clear();
    s.mRecommendedCount = 0;

    // The bytes looked at are the ones there are, whatever size the caller gave.
    const uint32 have = std::min<uint32>(size, (uint32)s.mImage.size());
    // For 4096 bytes the offsets tested below are 4091, 4093 and 4095. All three must be 0xF0 or
    // more, meaning vectors that point to $F000 or above. The test have == size comes first, so a
    // buffer shorter than the stated size is never indexed past its end.
    const bool small = size == 2048 || size == 4096;
    if (!(small && s.mImage.empty())) {
        // The high bytes of the three 6502 vectors at the end of a 2600 cartridge.
        if (small && have == size && s.mImage[size - 5] >= 0xF0 && s.mImage[size - 3] >= 0xF0 &&
            s.mImage[size - 1] >= 0xF0)
            s.mb2600Warning = true;
        // The 2600 warning does not stop detection. With no bytes at all, the mode list stays
        // empty and the recommended count stays 0.
        if (!s.mImage.empty())
            s.mRecommendedCount = QVCartridgeAutodetectMode(s.mImage.data(), have, s.mDetectedModes);
    }
    // This is the overload without parameters, not recursion. It comes last, when the state is
    // complete.
    QVUIOpenCartridgeMapperDialog();
}

// Produces up to three sorted blocks: recommended modes, others for the same machine, then the
// rest. Call it whenever mbShowAll changes, since the render draws mDisplayList as it stands.
void QVUIBuildCartridgeMapperList() {
    using namespace cartmapper;
    QVCartridgeMapperDialogState& s = g_cartMapperState;
    kqfastvector<sint32>& list = s.mDisplayList;
    list.assign(s.mDetectedModes.data(), s.mDetectedModes.size());

    if (s.mbShowAll) {
        // Marks the modes already listed, so that "Show All" adds no mode a second time.
        bool present[kLastMode + 1] = {};
        present[0] = true;
        present[kUnknownMode] = true;
        // The range test protects the array index; a detected mode outside it stays in the list
        // but is not marked.
        for (sint32 m : list) {
            if (m >= 0 && m <= kLastMode)
                present[m] = true;
        }
        // Several mapper numbers may lead to one mode, and a number may lead to none; the test
        // below takes a mode at its first appearance and skips results of 0 or less.
        for (int n = 0; n <= kLastCarMapper; ++n) {
            const int m = (int)QVGetCartridgeModeForMapper(n);
            if (m > 0 && m <= kLastMode && !present[m]) {
                present[m] = true;
                list.push_back(m);
            }
        }
        // Picks up the modes that no mapper number from 0 to 160 led to.
        for (int m = 1; m <= kLastMode; ++m) {
            if (!present[m])
                list.push_back(m);
        }
    }

    // Clamped so that begin + n cannot pass the end of the list.
    const size_t n = std::min<size_t>(s.mRecommendedCount, list.size());
    // Taken only after the last push_back, since growing the list may move its storage and leave
    // earlier pointers dangling.
    sint32* const begin = list.data();
    sint32* const end = begin + list.size();
    // Sorting just the first n entries changes the order among the recommended modes but keeps
    // them ahead of everything else.
    SortModes(begin, begin + n);
    sint32* split = begin + n;
    if (s.mRecommendedCount && n) {
        // Tells whether the first recommended mode is a 5200 mode; n is nonzero here, so begin[0]
        // exists.
        const bool family = QVIsCartridge5200Mode((QVCartridgeMode)begin[0]);
        bool same = true;
        for (size_t i = 1; i < n; ++i)
            same = same && QVIsCartridge5200Mode((QVCartridgeMode)begin[i]) == family;
        // When the recommendations agree on the machine, the remaining modes for that machine move
        // forward and split marks where they end. With n = 2, ten entries and five more of the
        // same family, split is begin + 7, giving blocks of 2, 5 and 3. When they disagree, split
        // stays at begin + n and the middle block is empty.
        if (same)
            split = std::stable_partition(begin + n, end, [&](sint32 m) {
                return QVIsCartridge5200Mode((QVCartridgeMode)m) == family;
            });
    }
    SortModes(begin + n, split);
    SortModes(split, end);
    // Each rebuild drops the user's earlier choice, because a row index has no meaning in the new
    // order.
    s.mSelection = list.empty() ? -1 : 0;
}

void QVUIRenderCartridgeMapper(QVUIState& state) {
    using namespace cartmapper;
    if (!state.showCartridgeMapper)
        return;
    QVCartridgeMapperDialogState& s = g_cartMapperState;
    // The list is built on the first frame after a request, not while opening.
    if (!s.mbListBuilt) {
        QVUIBuildCartridgeMapperList();
        s.mbListBuilt = true;
    }

    // Size and position apply only when the window appears, so the user can move and resize it
    // afterwards. The 0.5 pivot puts the window's centre, not its corner, on the viewport's
    // centre.
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Select Cartridge Mapper", &state.showCartridgeMapper,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui requires End after Begin even when Begin returns false, so each early return from
        // here on calls it.
        ImGui::End();
        return;
    }
    // Escape counts only while this window or one of its children has focus, and holding the key
    // does not repeat it.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        state.showCartridgeMapper = false;
        ImGui::End();
        return;
    }

    if (s.mb2600Warning) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.8f, 0.2f, 1.0f));
        ImGui::TextWrapped("Warning: This image appears to be an Atari 2600 cartridge. Quelvan is an Atari "
                           "800/5200 emulator and cannot run 2600 games.");
        ImGui::PopStyleColor();
        QVUIRecordItemRect("2600 warning");
        ImGui::Separator();
    }
    // Shows the size the caller stated and the number of detected modes; "Show All" changes
    // neither.
    ImGui::Text("Image size: %u bytes  |  %zu mapper(s) detected", s.mImageSize, s.mDetectedModes.size());
    ImGui::Spacing();

    const int count = (int)s.mDisplayList.size();
    if (count == 0) {
        ImGui::TextWrapped("No compatible mappers found for this image size.");
        QVUIRecordItemRect("No compatible mappers found for this image size.");
    } else {
        // Must match the number of TableSetupColumn calls below, where "Details" is conditional
        // too.
        const int columns = s.mbShowDetails ? 3 : 2;
        const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                      ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                      ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_ScrollY;
        // Leaves 36 pixels under the table for the checkboxes and buttons. EndTable belongs inside
        // this branch, as it may be called only when BeginTable returned true.
        if (ImGui::BeginTable("MapperList", columns, flags,
                              ImVec2(0, ImGui::GetContentRegionAvail().y - 36))) {
            // Keeps the header row in view while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 40);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            if (s.mbShowDetails)
                ImGui::TableSetupColumn("Details", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                const sint32 m = s.mDisplayList[i];
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                // Uses the real image size, whereas the sort passes 0. A result of 0 leaves the
                // cell blank.
                const int carNumber = QVGetCartridgeMapperForMode((QVCartridgeMode)m, s.mImageSize);
                if (carNumber)
                    ImGui::Text("%d", carNumber);
                ImGui::TableSetColumnIndex(1);
                // ImGui hides the text from "##" on but uses it in the item's ID, so modes with
                // equal names stay separate rows. A single recommendation is spelled out on row 0;
                // with two or more, each gets a star, so mode 5 among three becomes "*name##m5".
                const char* format = "%s##m%d";
                if (i == 0 && s.mRecommendedCount == 1)
                    format = "%s (recommended)##m%d";
                else if (s.mRecommendedCount >= 2 && (uint32)i < s.mRecommendedCount)
                    format = "*%s##m%d";
                char label[256];
                snprintf(label, sizeof label, format, QVUIGetCartridgeModeName(m), (int)m);
                if (ImGui::Selectable(label, i == s.mSelection,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                    s.mSelection = i;
                    // The first click of a pair has already selected the row; AllowDoubleClick
                    // makes the Selectable report the second one too, which then acts like OK.
                    if (ImGui::IsMouseDoubleClicked(0)) {
                        QueueRequest(s, m);
                        state.showCartridgeMapper = false;
                    }
                }
                QVUIRecordItemRect(label);
                if (s.mbShowDetails) {
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(QVUIGetCartridgeModeDescription(m));
                }
            }
            ImGui::EndTable();
        }
    }

    bool changed = Recorded(ImGui::Checkbox("Show All", &s.mbShowAll), "Show All");
    ImGui::SameLine();
    // The checkbox call must stay to the left of ||. With changed first, short-circuiting would
    // leave this checkbox undrawn in the frame where "Show All" is toggled.
    changed = Recorded(ImGui::Checkbox("Show Details", &s.mbShowDetails), "Show Details") || changed;
    // The table has already been drawn, so the new list shows on the next frame.
    if (changed)
        QVUIBuildCartridgeMapperList();

    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Right-aligns the two buttons: 160 is twice their width of 80, and the rest covers the gap
    // between them and the window's padding.
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 160 - style.ItemSpacing.x - style.WindowPadding.x);
    if (Recorded(ImGui::Button("OK", ImVec2(80, 0)), "OK")) {
        // With an empty list mSelection is -1, so OK does nothing and the window stays open.
        if (s.mSelection >= 0 && s.mSelection < (sint32)s.mDisplayList.size()) {
            QueueRequest(s, s.mDisplayList[s.mSelection]);
            state.showCartridgeMapper = false;
        }
    }
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Cancel", ImVec2(80, 0)), "Cancel"))
        state.showCartridgeMapper = false;
    ImGui::End();
}
