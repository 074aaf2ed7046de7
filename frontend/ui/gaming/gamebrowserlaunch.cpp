// Launching a library game, picker mode, the variant picker and the current game.
#include "gamebrowser.h"
#include "gamebrowserstate.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/coverart.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uirecord.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <imgui.h>

#include <cstdio>
#include <utility>

namespace gamebrowser {

// The function-local static is built on first use and lives until exit. Callers must take the
// result by reference: a copy would lose its changes, since all the functions here share picker,
// variant-picker, filter and current-game state through this one object.
ModuleState& State() {
    static ModuleState state;
    return state;
}

// Only the first character counts, and only ASCII letters have their own slot: "Zaxxon" and
// "zaxxon" give 25, while "3D Maze" or a name starting with an accented letter gives 26. An empty
// name gives -1, which callers must not use as an array index.
sint32 LetterIndexOf(const KQStringW& name) {
    if (name.empty())
        return -1;
    const uint32 c = (uint32)name[0];
    if (c >= 'A' && c <= 'Z')
        return (sint32)(c - 'A');
    if (c >= 'a' && c <= 'z')
        return (sint32)(c - 'a');
    return 26;
}

void RebuildLetterIndex(const QVGameLibrary& library) {
    ModuleState& s = State();
    // Cleared first, so a letter whose last game has left the library stops being offered.
    for (bool& b : s.availableLetters)
        b = false;
    for (const GameEntry& g : library.GetGames()) {
        const sint32 i = LetterIndexOf(g.displayName);
        if (i >= 0)
            s.availableLetters[i] = true;
    }
}

// Dropping the swap callback also releases whatever it captured, so code that still has to call it
// must move it out beforehand. Resetting variantPickerPrevOpen makes the next opening count as new
// and call ImGui::OpenPopup again. The entry index is left as it was.
void CloseVariantPicker() {
    ModuleState& s = State();
    s.variantPickerOpen = false;
    s.variantPickerSwapCb = nullptr;
    s.variantPickerPrevOpen = false;
}

// Returns a temporary, so a pointer from U8(x).c_str() is valid only until the end of the full
// expression that made it.
KQStringA U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()); }

}  // namespace gamebrowser


// A missing library or an index out of range returns before any state changes, so picker mode and
// an open variant picker survive a refused launch.
void LaunchGame(QVMobileUIState& mobile, size_t entryIndex, int variantIndex) {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (!library || entryIndex >= library->GetGames().size())
        return;
    const GameEntry& game = library->GetGames()[entryIndex];
    if (variantIndex < 0 || (size_t)variantIndex >= game.variants.size())
        return;
    const GameVariant& v = game.variants[(size_t)variantIndex];
    ModuleState& s = State();
    if (s.pickerMode && s.pickerCb) {
        // Copies, because v and game refer into the library's list, which the callback is free to
        // change.
        const KQStringW path = v.path, name = game.displayName, label = v.label;
        // Moved out before GameBrowser_ClosePicker, which nulls the stored callback. Closing
        // before the call also restores the return screen first, so a screen set by the callback,
        // or a new picker it opens, is not overwritten.
        auto cb = std::move(s.pickerCb);
        GameBrowser_ClosePicker();
        cb(path, (int)entryIndex, variantIndex, name, label);
        return;
    }
    QVUIPushDeferred(kQVDeferredAction_BootImage, U8(v.path).c_str(), 0);
    mobile.gameLoaded = true;
    mobile.screen = kQVMobileScreen_Game;
    s.currentGameVariantPath = v.path;
    library->RecordPlay(entryIndex);
    // The letter filter goes back to all games and the lists are marked stale, so the browser is
    // rebuilt unfiltered when it is next shown.
    s.letterFilter = -1;
    CloseVariantPicker();
    s.listsCurrent = false;
    if (IQVUIMachine* m = QVUIGetMachine())
        m->Resume();
}

void GameBrowser_OpenPicker(GameBrowserPickFn onPick, std::function<void()> onCancel, const char* banner) {
    using namespace gamebrowser;
    ModuleState& s = State();
    // Read from the current screen, so call this before switching to the browser; otherwise
    // closing the picker would lead back to the browser itself. Opening over an active picker
    // replaces its callbacks without calling them.
    s.pickerReturnScreen = g_mobileState.screen;
    s.pickerMode = true;
    s.pickerCb = std::move(onPick);
    s.pickerCancelCb = std::move(onCancel);
    s.pickerBanner = banner ? banner : "";
    s.listsCurrent = false;
}

bool GameBrowser_IsPickerActive() { using namespace gamebrowser; return State().pickerMode; }

void GameBrowser_ClosePicker() {
    using namespace gamebrowser;
    ModuleState& s = State();
    // Remembered before the reset, so that closing with no picker active leaves the screen alone
    // instead of jumping to an old return screen. The variant picker is closed in either case.
    const bool was = s.pickerMode;
    s.pickerMode = false;
    s.pickerCb = nullptr;
    s.pickerCancelCb = nullptr;
    s.pickerBanner.clear();
    CloseVariantPicker();
    if (was)
        g_mobileState.screen = s.pickerReturnScreen;
}

void GameBrowser_CancelPicker() {
    using namespace gamebrowser;
    // Taken out before GameBrowser_ClosePicker clears it, and called last, so the callback sees
    // picker mode ended and the return screen restored. With no picker active there is nothing to
    // call.
    auto cb = std::move(State().pickerCancelCb);
    GameBrowser_ClosePicker();
    if (cb)
        cb();
}

const std::string& GameBrowser_GetPickerBanner() { using namespace gamebrowser; return State().pickerBanner; }

int GameBrowser_FindEntryForPath(const wchar_t* path) {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (!path || !*path || !library)
        return -1;
    return library->FindEntryByVariantPath(KQStringW(path));
}

// An invalid index counts as no variants, so the -1 of GameBrowser_FindEntryForPath can be passed
// straight in and gives 0.
int GameBrowser_GetVariantCount(int entryIndex) {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (entryIndex < 0 || !library || (size_t)entryIndex >= library->GetGames().size())
        return 0;
    return (int)library->GetGames()[(size_t)entryIndex].variants.size();
}

void GameBrowser_ShowVariantPickerForSwap(int entryIndex, std::function<void(const KQStringW& path)> onSwap) {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (entryIndex < 0 || !library || (size_t)entryIndex >= library->GetGames().size())
        return;
    // A stored swap callback is what makes a tap swap rather than launch. An invalid index has
    // returned by now, leaving a picker that is already open unchanged.
    ModuleState& s = State();
    s.variantPickerEntry = (size_t)entryIndex;
    s.variantPickerSwapCb = std::move(onSwap);
    s.variantPickerOpen = true;
}

// The index is not checked here; GameBrowser_RenderOverlays closes the picker when it lies past
// the end. Clearing the swap callback makes a tap launch the variant.
void GameBrowser_OpenVariantPicker(size_t entryIndex) {
    using namespace gamebrowser;
    ModuleState& s = State();
    s.variantPickerEntry = entryIndex;
    s.variantPickerSwapCb = nullptr;
    s.variantPickerOpen = true;
}

bool GameBrowser_IsVariantPickerOpen() { using namespace gamebrowser; return State().variantPickerOpen; }
void GameBrowser_CloseVariantPicker() { using namespace gamebrowser; CloseVariantPicker(); }

std::string GameBrowser_FormatFileSize(uint64 size) {
    using namespace gamebrowser;
    char text[32];
    // Kilobytes are cut to whole numbers and megabytes rounded to one decimal: 1023 gives "1023
    // B", 1536 gives "1 KB", 1048575 gives "1023 KB" and 1572864 gives "1.5 MB".
    if (size < 1024)
        snprintf(text, sizeof text, "%d B", (int)size);
    else if (size < 1048576)
        snprintf(text, sizeof text, "%d KB", (int)(size / 1024));
    else
        snprintf(text, sizeof text, "%.1f MB", (double)size / 1048576.0);
    return text;
}

void GameBrowser_RenderOverlays(QVMobileUIState& mobile) {
    using namespace gamebrowser;
    ModuleState& s = State();
    if (!s.variantPickerOpen) {
        s.variantPickerSwapCb = nullptr;
        s.variantPickerPrevOpen = false;
        return;
    }
    QVGameLibrary* library = GetGameLibrary();
    if (!library)
        return;
    // Checked every frame, because the library may have shrunk since the picker was opened.
    if (s.variantPickerEntry >= library->GetGames().size()) {
        CloseVariantPicker();
        return;
    }
    const float c = QVMobileUI_GetContentScale();
    // True for one frame per opening. OpenPopup, the placement and the initial focus belong to
    // that frame alone; repeating the focus request would pull it back to the first variant every
    // frame.
    const bool opening = !s.variantPickerPrevOpen;
    if (opening) {
        ImGui::OpenPopup("##MobileVariantPicker");
        s.variantPickerPrevOpen = true;
        ImGui::SetNextWindowSize(ImVec2(360 * c, 0));
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // The pivot of 0.5, 0.5 puts the popup's centre, not its corner, on the middle of the
        // viewport, so its height need not be known.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
    }
    bool keepOpen = true;
    bool closed = false;
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal("##MobileVariantPicker", &keepOpen, kFlags)) {
        const GameEntry& game = library->GetGames()[s.variantPickerEntry];
        const QVMobilePalette& pal = QVMobileGetPalette();
        ImGui::SetWindowFontScale(1.1f);
        ImGui::TextUnformatted(U8(game.displayName).c_str());
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Separator();
        ImGui::Spacing();
        const size_t entry = s.variantPickerEntry;
        for (size_t i = 0; i < game.variants.size() && !closed; ++i) {
            const GameVariant& v = game.variants[i];
            // ImGui hides the text from "##" on but uses it for the widget's ID, so two variants
            // with equal label and size stay separate buttons. The first might read "Side A    90
            // KB##var0".
            const std::string label = std::string(U8(v.label).c_str()) + "    " + GameBrowser_FormatFileSize(v.fileSize) +
                                      "##var" + std::to_string(i);
            // The cursor position is the row's origin: the type's colour bar covers the first 4
            // units and the button starts at 12, all times the content scale.
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 4 * c, p.y + 48 * c),
                                                      GameTypeColor(v.type, pal.isDark));
            ImGui::SetCursorScreenPos(ImVec2(p.x + 12 * c, p.y));
            if (i == 0 && opening)
                ImGui::SetKeyboardFocusHere();
            const bool tapped = QVTouchButton(label.c_str(), ImVec2(-1, 48 * c), kQVTouchButtonStyle_Plain);
            QVUIRecordItemRect(label.c_str());
            if (!tapped)
                continue;
            if (s.variantPickerSwapCb) {
                // The callback is moved out before CloseVariantPicker nulls it, and the path is
                // copied because v belongs to the library, which the callback may change.
                auto cb = std::move(s.variantPickerSwapCb);
                const KQStringW path = v.path;
                CloseVariantPicker();
                ImGui::CloseCurrentPopup();
                cb(path);
            } else {
                LaunchGame(mobile, entry, (int)i);
                // LaunchGame closes the picker itself when it boots or hands over a pick, but not
                // when it refuses an index; this call covers that case.
                CloseVariantPicker();
                ImGui::CloseCurrentPopup();
            }
            closed = true;
        }
        if (!closed) {
            ImGui::Spacing();
            if (QVTouchButton("Cancel##variant", ImVec2(-1, 40 * c), kQVTouchButtonStyle_TextOnly)) {
                CloseVariantPicker();
                ImGui::CloseCurrentPopup();
                closed = true;
            }
            QVUIRecordItemRect("Cancel##variant");
        }
        ImGui::EndPopup();
    } else if (!closed) {
        // BeginPopupModal returns false once ImGui has closed the popup, for example through its
        // title-bar button. Clearing the state here keeps the open flag in step, so a later
        // opening starts afresh. EndPopup must not be called on this path.
        CloseVariantPicker();
        return;
    }
    if (!keepOpen)
        CloseVariantPicker();
}

void GameBrowser_OnBootedGame(const KQStringW& path) {
    using namespace gamebrowser;
    // A file can be booted before the library has been set up, so it is started on demand. It is
    // fetched again below because it may still be null.
    if (!GetGameLibrary())
        GameBrowser_Init();
    ModuleState& s = State();
    // Stored even without a library. An empty path therefore clears the current game and leaves
    // the library untouched.
    s.currentGameVariantPath = path;
    s.listsCurrent = false;
    QVGameLibrary* library = GetGameLibrary();
    if (library && !path.empty()) {
        const bool add = library->GetSettings().AddBootedToLibrary;
        // Called whether or not the setting is on, with the setting passed along; the registry is
        // flushed only when it is on.
        library->AddBootedGame(path, add);
        if (add)
            QVRegistryFlushToDisk();
        s.letterFilter = -1;
    }
}

bool GameBrowser_HasCurrentGame() { using namespace gamebrowser; return !State().currentGameVariantPath.empty(); }

// A current game need not have an entry: a booted file that is not in the library gives -1 here
// while GameBrowser_HasCurrentGame is true.
int GameBrowser_FindCurrentEntry() {
    using namespace gamebrowser;
    const KQStringW& path = State().currentGameVariantPath;
    QVGameLibrary* library = GetGameLibrary();
    if (path.empty() || !library || library->GetGames().empty())
        return -1;
    return library->FindEntryByVariantPath(path);
}

bool GameBrowser_CurrentEntryNeedsArt() {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    const int i = GameBrowser_FindCurrentEntry();
    return library && i >= 0 && library->GetGames()[(size_t)i].artPath.empty();
}

void GameBrowser_ClearArtCache() {
    using namespace gamebrowser;
    if (GameArtCache* cache = GetGameArtCache())
        cache->Clear();
}

// Everything that can be refused is checked before the disk is touched, and the entry changes only
// after the PNG is written, so a reported error leaves the game's previous artPath in place.
std::string GameBrowser_SetCurrentFrameAsArt() {
    using namespace gamebrowser;
    QVGameLibrary* library = GetGameLibrary();
    if (!library)
        return "Game library is not initialised.";
    const int index = GameBrowser_FindCurrentEntry();
    if (index < 0)
        return "No currently-booted game is in the library.";
    if ((size_t)index >= library->GetGames().size() || library->GetGames()[(size_t)index].variants.empty())
        return "Library entry is invalid.";
    KQPixmapBuffer buffer;
    KQPixmap frame{};
    IQVUIMachine* machine = QVUIGetMachine();
    if (!machine || !machine->GetLastFrame(buffer, frame) || !frame.data || frame.width <= 0 || frame.height <= 0)
        return "No emulator frame is available yet.";

    GameEntry& game = library->GetGames()[(size_t)index];
    const KQStringA configDir = QVGetConfigDir();
    const KQStringA folder = configDir + "/custom_art";
    // Failure is ignored because the folder may already exist; if it is really unusable, writing
    // the PNG below fails and reports it.
    try {
        KQCreateDirectory(KQTextU8ToW(folder.c_str(), (int)folder.size()).c_str());
    } catch (...) {
    }
    // Named after the first variant whichever one is running, so a game booted from its second
    // disk replaces the same picture instead of adding another.
    const KQStringA name = QVArtThumbName(game.variants[0].path);
    const KQStringA file = folder + "/" + name;
    const KQStringW fileW = KQTextU8ToW(file.c_str(), (int)file.size());
    try {
        QVArtWritePNG(frame, fileW.c_str());
    } catch (const std::exception& e) {
        return e.what();
    }
    const KQStringA thumbs = configDir + "/thumbnails/";
    // Thumbnails of both the old art and the new file are removed. The new file may overwrite a
    // picture of the same name, whose thumbnail would otherwise go on showing the earlier frame.
    // The loop points at game.artPath, so that field is assigned only afterwards.
    for (const KQStringW* old : {(const KQStringW*)&game.artPath, &fileW}) {
        if (old->empty())
            continue;
        const KQStringA t = thumbs + QVArtThumbName(*old);
        KQRemoveFile(KQTextU8ToW(t.c_str(), (int)t.size()).c_str());
    }
    game.artPath = fileW;
    library->SaveCache();
    // The art already loaded is dropped too, since an overwritten file keeps its path and the path
    // alone would not reveal the change.
    GameBrowser_ClearArtCache();
    State().listsCurrent = false;
    return std::string();
}

sint32 GameBrowser_GetLetterFilter() { using namespace gamebrowser; return State().letterFilter; }
void GameBrowser_SetLetterFilter(sint32 filter) {
    using namespace gamebrowser;
    State().letterFilter = filter;
    State().listsCurrent = false;
}

// Assigning a fresh state drops pending callbacks without calling them and does not restore the
// screen, unlike GameBrowser_CancelPicker.
void GameBrowser_ResetForTests() { using namespace gamebrowser; State() = ModuleState(); }

void GameBrowser_SetCurrentFrameAsArtAndReport() {
    const std::string error = GameBrowser_SetCurrentFrameAsArt();
    if (error.empty())
        QVTouchPushFeedback("Game Art Saved", "The current screenshot is now the cover art for this game.",
                            kQVTouchToastSeverity_Success, false, 4000);
    else
        ShowInfoModal("Save Game Art Failed", error.c_str());
}
