/*
 * Draws and runs the window that edits a compatibility database: titles, the aliases whose rules
 * are matched to media, and tags. Each call of QVUIRenderCompatDB first takes the paths left by
 * the dialog callbacks, fills the database on first use, settles a requested close, and then draws
 * the menu, the two panes and the popups. The state lives in g_compatDB, with a few statics for
 * the widgets. edb owns the titles while filteredTitles holds raw pointers to them, so adding,
 * removing or replacing titles has to be followed by RefreshTitles before the list is used again.
 * Saving the source clears dirty and compiling clears needsCompile, and neither clears the other.
 */
#include "compatdbeditor.h"

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/path.h>
#include <base/text.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/compatengine.h>
#include <machine/simulator.h>
#include <media/cassetteimage.h>
#include <media/disk/diskimage.h>
#include <sio/cassette/cassette.h>
#include <sio/disk.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

CompatDBState g_compatDB;
// Guards the three pending paths below, which the dialog callbacks write and TakePendingFiles
// empties. An empty string means nothing is waiting.
std::mutex g_compatDBFileMutex;
std::string g_compatDBPendingLoad;
std::string g_compatDBPendingSave;
std::string g_compatDBPendingCompile;

namespace compatdbeditor {

// The title whose name was last copied into titleNameBuffer, compared by address only. Null forces
// a new copy; it must be nulled before that title is destroyed, because a later title could be
// given the same address.
const QVCompatEDBTitle* s_lastEditTitle = nullptr;
// Rules gathered from the mounted media for the alias editor. They are kept while the popup is
// open, so the images are not scanned again every frame.
kqvector<QVCompatEDBSourcedAliasRule> s_availRules;
bool s_availLoaded = false;
// Index into the rules of the alias being edited, -1 for none. It is stored apart from the alias,
// so it is checked against the current rule count before use.
sint32 s_activeRuleSel = -1;
char tagFilter[64] = {};

const QVUIDialogFileFilter kSourceFilters[] = {{"Quelvan CompatDB", "qvcompatdb"}, {"All Files", "*"}};
const QVUIDialogFileFilter kCompiledFilters[] = {{"Compat Engine", "qvcpengine"}, {"All Files", "*"}};

// Keeps the first chosen path for the next frame. A null list or an empty one, as when no file was
// picked, leaves the slot as it was; a second choice before the next frame replaces the first. The
// text is copied, so the dialog's own array is not needed after the callback returns.
void StorePending(std::string& slot, const char* const* files) {
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(g_compatDBFileMutex);
    slot = files[0];
}

KQStringA Narrow(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()); }

// Passes a widget's result through while recording its rectangle under the label. The argument is
// evaluated before the body runs, so the widget is already the last item drawn when its rectangle
// is taken; no other item may come between.
bool Recorded(bool pressed, const char* label) {
    QVUIRecordItemRect(label);
    return pressed;
}

// The display names of the known tags replace those the file gave.
void RefreshKnownTagNames(QVCompatEDB& edb) {
    for (auto& [key, def] : edb.mTagDefs) {
        if (const QVCompatKnownTag tag = QVCompatGetKnownTagByKey(key.c_str()))
            def.mDisplayName = QVUICompatGetKnownTagDisplayName(tag);
    }
}

// Replaces the titles and tag definitions but not the list shown. filteredTitles still points at
// the destroyed titles afterwards, so the caller must run RefreshTitles, as LoadSource and
// FirstOpen do.
void MoveIn(CompatDBState& s, QVCompatEDB& fresh) {
    s.edb.mTitles.Clear();
    s.edb.mTitles = std::move(fresh.mTitles);
    s.edb.mTagDefs = std::move(fresh.mTagDefs);
}

// Reads into a separate database first, so a file that fails to load leaves the current one, its
// paths and its flags as they were and returns false. It does not ask about unsaved edits; callers
// settle that beforehand.
bool LoadSource(CompatDBState& s, const KQStringW& path) {
    try {
        QVCompatEDB fresh;
        QVLoadCompatEDB(path.c_str(), fresh);
        RefreshKnownTagNames(fresh);
        MoveIn(s, fresh);
    } catch (const KQException& e) {
        fprintf(stderr, "[UI] ERROR: CompatDB load failed: %s\n", e.c_str());
        return false;
    }
    s.sourcePath = path;
    // The compiled path belonged to the previous database. With it empty, the next Compile asks
    // for a target instead of overwriting that file.
    s.compiledPath.clear();
    s.dirty = s.needsCompile = s.openedFromExternal = false;
    s.RefreshTitles();
    return true;
}

// The compiled image replaces the file only once it is written whole; the engine reloads then.
void CompileTo(CompatDBState& s, const KQStringW& path) {
    // A failure in compiling or writing throws out of here before the path and needsCompile are
    // touched, so the database still counts as uncompiled. The callers catch it.
    kqblock<char> image;
    QVCompileCompatEDB(image, s.edb);
    KQSafeReplaceFile(
        path.c_str(), [&](KQFileStream& file) { file.Write(image.data(), (sint32)image.size()); }, 0644);
    s.compiledPath = path;
    s.needsCompile = false;
    QVCompatReloadExtDatabase();
}

// Drops the current database without asking; the menu and the unsaved prompt decide whether that
// is allowed. RefreshTitles then empties the list and brings the selection to -1.
void NewDatabase(CompatDBState& s) {
    s.edb.mTitles.Clear();
    s.edb.mTagDefs.clear();
    s.sourcePath.clear();
    s.compiledPath.clear();
    s.dirty = s.needsCompile = s.openedFromExternal = false;
    s.RefreshTitles();
}

void TakePendingFiles(CompatDBState& s) {
    std::string load, save, compile;
    {
        // The paths are swapped out and the lock is released before any file work, so a callback
        // on another thread never waits for a load, save or compile.
        std::lock_guard<std::mutex> lock(g_compatDBFileMutex);
        load.swap(g_compatDBPendingLoad);
        save.swap(g_compatDBPendingSave);
        compile.swap(g_compatDBPendingCompile);
    }
    if (!load.empty()) {
        const KQStringW path = KQTextU8ToW(load.c_str(), (int)load.size());
        if (s.dirty) {
            // Unsaved edits are not replaced without asking.
            s.promptLoadPath = path;
            // The load itself happens in Prompts if the user picks Discard; until then the path
            // waits in promptLoadPath.
            s.promptAction = CompatDBState::PromptAction::Load;
            s.showUnsavedPrompt = true;
        } else {
            LoadSource(s, path);
        }
    }
    if (!save.empty()) {
        try {
            const KQStringW path = KQTextU8ToW(save.c_str(), (int)save.size());
            QVSaveCompatEDB(path.c_str(), s.edb);
            // Reached only when the save did not throw, so after a failure the old path stays and
            // the edits still count as unsaved.
            s.sourcePath = path;
            s.dirty = false;
        } catch (const KQException& e) {
            fprintf(stderr, "[UI] ERROR: CompatDB save failed: %s\n", e.c_str());
        }
    }
    if (!compile.empty()) {
        try {
            CompileTo(s, KQTextU8ToW(compile.c_str(), (int)compile.size()));
        } catch (const KQException& e) {
            fprintf(stderr, "[UI] ERROR: CompatDB compile failed: %s\n", e.c_str());
        }
    }
}

// The engine's external database's source, read into a fresh database and taken only whole.
void FirstOpen(CompatDBState& s) {
    // Set before loading, so a source that is absent or broken is tried once and not on every
    // frame. Reset clears it, and the next opening tries again.
    s.initialized = true;
    if (QVCompatIsExtDatabaseLoaded()) {
        const KQStringW external = QVCompatGetExtDatabasePath();
        if (!external.empty()) {
            // The source is looked for beside the compiled file under the same base name:
            // games.qvcpengine leads to games.qvcompatdb.
            KQStringW source = KQFileSplitExtLeft(external);
            source.append(L".qvcompatdb");
            try {
                QVCompatEDB fresh;
                QVLoadCompatEDB(source.c_str(), fresh);
                RefreshKnownTagNames(fresh);
                MoveIn(s, fresh);
                s.sourcePath = source;
                // Keeping the engine's own file as the target lets Compile write straight back to
                // it, and openedFromExternal makes closing ask when that file is behind the edits.
                s.compiledPath = external;
                s.openedFromExternal = true;
            } catch (const KQException& e) {
                fprintf(stderr, "[UI] ERROR: CompatDB load failed: %s\n", e.c_str());
            }
        }
    }
    // Runs even when nothing was loaded; the window then starts with an empty, unnamed database.
    s.RefreshTitles();
}

void Close(CompatDBState& s, QVUIState& state) {
    s.Reset();
    state.showCompatDB = false;
}

// A close asked for: a prompt when something would be lost (or, hidden, a close that waits).
void AskClose(CompatDBState& s, QVUIState& state, bool hidden) {
    s.closeRequested = false;
    const bool ask = s.dirty || (s.openedFromExternal && s.needsCompile);
    if (ask && hidden) {
        s.closeRequested = true;
        return;
    }
    // Unsaved edits are asked about first, and Discard then closes without the compile question. A
    // database that did not come from the engine's external file closes without that question too,
    // even if it was never compiled.
    if (s.dirty) {
        s.promptAction = CompatDBState::PromptAction::Close;
        s.showUnsavedPrompt = true;
    } else if (s.openedFromExternal && s.needsCompile) {
        s.showCompilePrompt = true;
    } else {
        Close(s, state);
    }
}

void FileMenu(CompatDBState& s) {
    if (!ImGui::BeginMenuBar())
        return;
    const bool open = ImGui::BeginMenu("File");
    QVUIRecordItemRect("File");
    if (open) {
        // Used as the parent of the file dialogs; SDL returns null when none of its windows has
        // the keyboard focus.
        SDL_Window* window = SDL_GetKeyboardFocus();
        if (Recorded(ImGui::MenuItem("New"), "New")) {
            if (s.dirty) {
                s.promptAction = CompatDBState::PromptAction::New;
                s.showUnsavedPrompt = true;
            } else {
                NewDatabase(s);
            }
        }
        // Unsaved edits are not checked here but when the chosen path arrives in TakePendingFiles,
        // so cancelling the dialog raises no prompt.
        if (Recorded(ImGui::MenuItem("Load..."), "Load..."))
            QVUIShowOpenFileDialog(QVUIDialogKey("cpdb"), CompatDBLoadCallback, nullptr, window, kSourceFilters, 2,
                                   false, nullptr);
        if (Recorded(ImGui::MenuItem("Save"), "Save")) {
            if (s.sourcePath.empty()) {
                QVUIShowSaveFileDialog(QVUIDialogKey("cpdb"), CompatDBSaveCallback, nullptr, window, kSourceFilters,
                                       2, nullptr);
            } else {
                try {
                    // Only dirty is cleared: a saved source still has to be compiled before the
                    // engine sees the changes.
                    QVSaveCompatEDB(s.sourcePath.c_str(), s.edb);
                    s.dirty = false;
                } catch (const KQException& e) {
                    fprintf(stderr, "[UI] ERROR: Save failed: %s\n", e.c_str());
                }
            }
        }
        if (Recorded(ImGui::MenuItem("Save As..."), "Save As..."))
            QVUIShowSaveFileDialog(QVUIDialogKey("cpdb"), CompatDBSaveCallback, nullptr, window, kSourceFilters, 2,
                                   nullptr);
        ImGui::Separator();
        if (Recorded(ImGui::MenuItem("Compile..."), "Compile...")) {
            if (s.compiledPath.empty()) {
                QVUIShowSaveFileDialog(QVUIDialogKey("cpdc"), CompatDBCompileCallback, nullptr, window,
                                       kCompiledFilters, 2, nullptr);
            } else {
                try {
                    // Compiles the database in memory, not the saved source, so edits that are not
                    // yet saved go into the image and dirty stays set.
                    CompileTo(s, s.compiledPath);
                } catch (const KQException& e) {
                    fprintf(stderr, "[UI] ERROR: Compile failed: %s\n", e.c_str());
                }
            }
        }
        if (Recorded(ImGui::MenuItem("Compile To..."), "Compile To..."))
            QVUIShowSaveFileDialog(QVUIDialogKey("cpdc"), CompatDBCompileCallback, nullptr, window, kCompiledFilters,
                                   2, nullptr);
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

// Finds a title again after RefreshTitles has rebuilt and sorted the list, since its position may
// have moved. If the search text hides the title, there is no match and the selection stays where
// RefreshTitles left it.
void SelectById(CompatDBState& s, uint32 id) {
    for (size_t i = 0; i < s.filteredTitles.size(); ++i) {
        if (s.filteredTitles[i]->mId == id) {
            s.selectedTitle = (sint32)i;
            s.selectedAlias = s.selectedTag = -1;
            return;
        }
    }
}

void TitlePane(CompatDBState& s) {
    ImGui::BeginChild("TitlePane", ImVec2(ImGui::GetContentRegionAvail().x * 0.4f, 0), false);
    ImGui::TextUnformatted("Titles");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // True on each change of the text, so the list narrows while the user types.
    if (ImGui::InputTextWithHint("##search", "Quick search...", s.searchText, sizeof s.searchText))
        s.RefreshTitles();
    QVUIRecordItemRect("##search");
    if (ImGui::BeginListBox("##titles", ImVec2(-FLT_MIN, ImGui::GetContentRegionAvail().y - 30))) {
        for (size_t i = 0; i < s.filteredTitles.size(); ++i) {
            // Titles may share a name, and ImGui builds an item's identity from its label, so the
            // index is added to tell them apart.
            ImGui::PushID((int)i);
            const KQStringA name = Narrow(s.filteredTitles[i]->mName);
            if (ImGui::Selectable(name.c_str(), (sint32)i == s.selectedTitle)) {
                s.selectedTitle = (sint32)i;
                // Both are indices into the selected title's own lists and mean nothing for
                // another title.
                s.selectedAlias = s.selectedTag = -1;
            }
            QVUIRecordItemRect(name.c_str());
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    if (Recorded(ImGui::Button("Add Title"), "Add Title")) {
        QVCompatEDBTitle& title = s.edb.mTitles.Create();
        title.mName = L"(New Title)";
        s.MarkChanged();
        s.RefreshTitles();
        // The new title is sorted in by its name, not appended at the end, so it has to be looked
        // up by id.
        SelectById(s, title.mId);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(s.selectedTitle < 0);
    if (Recorded(ImGui::Button("Delete Title"), "Delete Title") && s.selectedTitle >= 0 &&
        s.selectedTitle < (sint32)s.filteredTitles.size()) {
        // The id is read before Destroy, because the pointer in filteredTitles is dead after it.
        const uint32 id = s.filteredTitles[s.selectedTitle]->mId;
        if (s_lastEditTitle == s.filteredTitles[s.selectedTitle])
            s_lastEditTitle = nullptr;
        s.edb.mTitles.Destroy(id);
        s.MarkChanged();
        // Removes the dangling pointer from the list. The selection keeps its position, so the
        // following title becomes the selected one; with five titles and the last (4) deleted,
        // four remain and the selection is clamped to 3.
        s.RefreshTitles();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}

// Popup for the rules of the selected alias. ImGui derives a popup's identity from the window and
// ID stack it is opened in, so this has to be called from the same child window where DetailPane
// calls OpenPopup.
void AliasEditor(CompatDBState& s, QVSimulator& sim, QVCompatEDBTitle& title) {
    if (!ImGui::BeginPopupModal("Edit Alias", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    const bool valid = s.selectedAlias >= 0 && s.selectedAlias < (sint32)title.mAliases.size();
    if (valid) {
        QVCompatEDBAlias& alias = title.mAliases[s.selectedAlias];
        ImGui::TextUnformatted("Rules in this alias:");
        // Scans the media once per opening. Close clears the flag, so a disk changed between two
        // openings shows up in the next one.
        if (!s_availLoaded) {
            s_availRules.clear();
            QVCompatGatherLoadedMediaRules(sim, s_availRules);
            s_availLoaded = true;
        }
        ImGui::TextUnformatted("Active rules:");
        if (ImGui::BeginListBox("##activerules", ImVec2(400, 120))) {
            for (size_t i = 0; i < alias.mRules.size(); ++i) {
                ImGui::PushID((int)i);
                const KQStringA label = Narrow(alias.mRules[i].ToDisplayString());
                if (ImGui::Selectable(label.c_str(), (sint32)i == s_activeRuleSel))
                    s_activeRuleSel = (sint32)i;
                // The prefix keeps this record apart from the same rule in the list of available
                // rules, which is recorded with "avail:".
                QVUIRecordItemRect(("rule:" + std::string(label.c_str())).c_str());
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        if (Recorded(ImGui::Button("Remove Selected Rule"), "Remove Selected Rule") && s_activeRuleSel >= 0 &&
            s_activeRuleSel < (sint32)alias.mRules.size()) {
            alias.mRules.erase(alias.mRules.begin() + s_activeRuleSel);
            s.MarkChanged();
            // Later rules have moved down by one, so the old index would now mean another rule.
            s_activeRuleSel = -1;
        }
        ImGui::TextUnformatted("Available rules from loaded media:");
        if (ImGui::BeginListBox("##availrules", ImVec2(400, 120))) {
            for (size_t i = 0; i < s_availRules.size(); ++i) {
                ImGui::PushID(1000 + (int)i);
                const KQStringA label = Narrow(s_availRules[i].ToDisplayString());
                // With AllowDoubleClick the entry reports single clicks as well; the second test
                // lets only the double click add the rule.
                if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
                    ImGui::IsMouseDoubleClicked(0)) {
                    const QVCompatEDBAliasRule& rule = s_availRules[i].mRule;
                    // Two rules are the same when the type and all bytes of the value agree. The
                    // source is not compared, so one image mounted in two drives adds its rule
                    // only once.
                    const bool present = std::any_of(alias.mRules.begin(), alias.mRules.end(), [&](const auto& r) {
                        return r.mRuleType == rule.mRuleType && !memcmp(r.mValue, rule.mValue, sizeof r.mValue);
                    });
                    if (!present) {
                        alias.mRules.push_back(rule);
                        s.MarkChanged();
                    }
                }
                QVUIRecordItemRect(("avail:" + std::string(label.c_str())).c_str());
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        ImGui::TextDisabled("Double-click to add a rule to the alias.");
    }
    // Stands outside the validity check, so the popup can be closed even when no alias is
    // selected.
    if (Recorded(ImGui::Button("Close", ImVec2(80, 0)), "Close")) {
        s_availLoaded = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Shows and edits the selected title: its name, aliases and tags. It runs after TitlePane in the
// same frame, so it already sees a selection changed there, and it checks the index again because
// a deletion may have emptied the list.
void DetailPane(CompatDBState& s, QVSimulator& sim) {
    ImGui::BeginChild("DetailPane", ImVec2(0, 0), false);
    if (s.selectedTitle < 0 || s.selectedTitle >= (sint32)s.filteredTitles.size()) {
        ImGui::TextDisabled("Select a title to view details.");
        ImGui::EndChild();
        return;
    }
    // Refers to the title owned by edb, not to the list entry, so it stays valid when
    // RefreshTitles rebuilds the list further down.
    QVCompatEDBTitle& title = *s.filteredTitles[s.selectedTitle];
    // The buffer is filled only when another title is shown; copying the name every frame would
    // wipe out what the user is typing.
    if (s_lastEditTitle != &title) {
        const KQStringA name = Narrow(title.mName);
        // One byte is kept for the terminating zero, so a longer name is cut to fit the field.
        const size_t n = std::min<size_t>(name.size(), sizeof s.titleNameBuffer - 1);
        memcpy(s.titleNameBuffer, name.c_str(), n);
        s.titleNameBuffer[n] = 0;
        s_lastEditTitle = &title;
    }
    ImGui::TextUnformatted("Title:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The name is taken over only on Enter; until then the edit exists in the buffer alone.
    if (ImGui::InputText("##titlename", s.titleNameBuffer, sizeof s.titleNameBuffer,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        title.mName = KQTextU8ToW(s.titleNameBuffer, -1);
        const uint32 id = title.mId;
        s.MarkChanged();
        s.RefreshTitles();
        // The new name may sort elsewhere, so the same title is selected again by id. Clearing
        // s_lastEditTitle makes the next frame fill the field from the stored name.
        SelectById(s, id);
        s_lastEditTitle = nullptr;
    }
    QVUIRecordItemRect("##titlename");

    ImGui::Text("Aliases (%d):", (int)title.mAliases.size());
    if (ImGui::BeginListBox("##aliases", ImVec2(-FLT_MIN, (ImGui::GetContentRegionAvail().y - 30) * 0.5f))) {
        for (size_t i = 0; i < title.mAliases.size(); ++i) {
            ImGui::PushID((int)i);
            // An alias has no name of its own; its label is its rules joined by commas.
            KQStringW text;
            for (size_t r = 0; r < title.mAliases[i].mRules.size(); ++r) {
                if (r)
                    text.append(L", ");
                text.append(title.mAliases[i].mRules[r].ToDisplayString());
            }
            const KQStringA label = Narrow(text);
            if (ImGui::Selectable(label.c_str(), (sint32)i == s.selectedAlias))
                s.selectedAlias = (sint32)i;
            QVUIRecordItemRect(("alias:" + std::string(label.c_str())).c_str());
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    // Taken once before the buttons, so both judge the same selection. While it is false they are
    // disabled and report no press, which is why Edit tests only the upper bound.
    const bool aliasChosen = s.selectedAlias >= 0;
    ImGui::BeginDisabled(!aliasChosen);
    if (Recorded(ImGui::Button("Edit Alias..."), "Edit Alias...") && s.selectedAlias < (sint32)title.mAliases.size())
        ImGui::OpenPopup("Edit Alias");
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Delete Alias"), "Delete Alias") && aliasChosen &&
        s.selectedAlias < (sint32)title.mAliases.size()) {
        title.mAliases.erase(title.mAliases.begin() + s.selectedAlias);
        s.MarkChanged();
        s.selectedAlias = -1;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Puts the rules of all mounted media together into one new alias: a disk giving two rules and
    // a cartridge giving one make a single alias of three. With no rules found, nothing is added
    // and the database is not marked changed.
    if (Recorded(ImGui::Button("Add From Loaded Media"), "Add From Loaded Media")) {
        kqvector<QVCompatEDBSourcedAliasRule> rules;
        QVCompatGatherLoadedMediaRules(sim, rules);
        if (!rules.empty()) {
            QVCompatEDBAlias alias;
            for (const QVCompatEDBSourcedAliasRule& r : rules)
                alias.mRules.push_back(r.mRule);
            title.mAliases.push_back(std::move(alias));
            s.MarkChanged();
        }
    }
    AliasEditor(s, sim, title);

    ImGui::Text("Tags (%d):", (int)title.mTags.size());
    if (ImGui::BeginListBox("##tags", ImVec2(-FLT_MIN, ImGui::GetContentRegionAvail().y - 30))) {
        for (size_t i = 0; i < title.mTags.size(); ++i) {
            ImGui::PushID(10000 + (int)i);
            KQStringA label;
            // A known tag shows its display name. One that is not known shows its raw key in
            // brackets, so key "foo" reads "[foo]".
            if (const QVCompatKnownTag tag = QVCompatGetKnownTagByKey(title.mTags[i].c_str())) {
                label = KQTextWToU8(QVUICompatGetKnownTagDisplayName(tag), -1);
            } else {
                char text[300];
                snprintf(text, sizeof text, "[%s]", title.mTags[i].c_str());
                label = text;
            }
            if (ImGui::Selectable(label.c_str(), (sint32)i == s.selectedTag))
                s.selectedTag = (sint32)i;
            QVUIRecordItemRect(("tag:" + std::string(label.c_str())).c_str());
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    // This button is inside the child window, while the picker is drawn in the main window. The
    // flag carries the request there, so OpenPopup and BeginPopupModal run in the same window and
    // agree on the popup's identity.
    if (Recorded(ImGui::Button("Add Tag"), "Add Tag"))
        s.openTagPicker = true;
    ImGui::SameLine();
    ImGui::BeginDisabled(s.selectedTag < 0);
    if (Recorded(ImGui::Button("Delete Tag"), "Delete Tag") && s.selectedTag >= 0 &&
        s.selectedTag < (sint32)title.mTags.size()) {
        // Only the title loses the tag; its definition stays in mTagDefs, where other titles may
        // refer to it.
        title.mTags.erase(title.mTags.begin() + s.selectedTag);
        s.MarkChanged();
        s.selectedTag = -1;
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}

// Lower-cases copies of both texts byte by byte and searches for one in the other, so "BAS" is
// found in "No Basic" and an empty word is found everywhere. The casts matter because tolower is
// undefined for negative char values.
bool ContainsNoCase(const char* text, const char* word) {
    std::string a(text), b(word);
    for (char& c : a)
        c = (char)tolower((unsigned char)c);
    for (char& c : b)
        c = (char)tolower((unsigned char)c);
    return a.find(b) != std::string::npos;
}

// Lists the known tags and adds one to the selected title on a double click; a single click only
// highlights it. Both ways out clear the filter, so the next opening starts with the full list.
void TagPicker(CompatDBState& s) {
    if (!ImGui::BeginPopupModal("Select Tag", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##tagfilter", "Filter tags...", tagFilter, sizeof tagFilter);
    QVUIRecordItemRect("##tagfilter");
    if (ImGui::BeginListBox("##taglist", ImVec2(300, 300))) {
        // Starts at 1 because tag 0 stands for "not known" in the lookups by key.
        for (uint32 tag = 1; tag < kQVCompatKnownTagCount; ++tag) {
            const KQStringA name = KQTextWToU8(QVUICompatGetKnownTagDisplayName(tag), -1);
            if (tagFilter[0] && !ContainsNoCase(name.c_str(), tagFilter))
                continue;
            if (ImGui::Selectable(name.c_str(), (sint32)tag == s.pickedTag, ImGuiSelectableFlags_AllowDoubleClick)) {
                s.pickedTag = (sint32)tag;
                if (ImGui::IsMouseDoubleClicked(0) && s.selectedTitle >= 0 &&
                    s.selectedTitle < (sint32)s.filteredTitles.size()) {
                    QVCompatEDBTitle& title = *s.filteredTitles[s.selectedTitle];
                    const KQStringA key(QVCompatGetKeyForKnownTag((QVCompatKnownTag)tag));
                    // The database carries a definition for each known tag used this way, so one
                    // is added before the key is given to the title; an existing definition is
                    // kept.
                    if (s.edb.mTagDefs.find(key) == s.edb.mTagDefs.end())
                        s.edb.mTagDefs[key] = QVCompatEDBTag{key, KQStringW(QVUICompatGetKnownTagDisplayName(tag))};
                    // A tag the title already has is not added twice and does not mark the
                    // database changed, but the picker closes all the same.
                    if (std::find(title.mTags.begin(), title.mTags.end(), key) == title.mTags.end()) {
                        title.mTags.push_back(key);
                        s.MarkChanged();
                    }
                    tagFilter[0] = 0;
                    ImGui::CloseCurrentPopup();
                }
            }
            QVUIRecordItemRect(("pick:" + std::string(name.c_str())).c_str());
        }
        ImGui::EndListBox();
    }
    if (Recorded(ImGui::Button("Cancel"), "Cancel")) {
        tagFilter[0] = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Opens and draws the two closing questions. Each request flag is cleared as soon as its popup is
// opened, because OpenPopup belongs to the moment of the request, not to every frame.
void Prompts(CompatDBState& s, QVUIState& state) {
    if (s.showUnsavedPrompt) {
        ImGui::OpenPopup("Unsaved Changes");
        s.showUnsavedPrompt = false;
    }
    if (s.showCompilePrompt) {
        ImGui::OpenPopup("Compile Before Exit?");
        s.showCompilePrompt = false;
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal("Unsaved Changes", nullptr, flags)) {
        ImGui::TextUnformatted("Unsaved changes will be lost. Are you sure?");
        if (Recorded(ImGui::Button("Discard", ImVec2(120, 0)), "Discard")) {
            ImGui::CloseCurrentPopup();
            // Carries out what was held back when the prompt was raised: the menu's New, a chosen
            // file, or the close.
            switch (s.promptAction) {
                case CompatDBState::PromptAction::New:
                    NewDatabase(s);
                    break;
                case CompatDBState::PromptAction::Load: {
                    // Copied out so that the stored path can be cleared before the load and is not
                    // left behind if the load fails.
                    const KQStringW path = s.promptLoadPath;
                    s.promptLoadPath.clear();
                    LoadSource(s, path);
                    break;
                }
                case CompatDBState::PromptAction::Close:
                    Close(s, state);
                    break;
            }
        }
        ImGui::SameLine();
        if (Recorded(ImGui::Button("Cancel", ImVec2(120, 0)), "Cancel")) {
            s.promptLoadPath.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("Compile Before Exit?", nullptr, flags)) {
        ImGui::TextWrapped(
            "The external compatibility database still needs to be compiled before changes will take effect.\n"
            "Compile it before exiting?");
        if (Recorded(ImGui::Button("Compile & Close", ImVec2(140, 0)), "Compile & Close")) {
            ImGui::CloseCurrentPopup();
            // AskClose reaches this question only when dirty is false, so the source holds no
            // unsaved edits here. The window closes after the attempt, and a failed compile is
            // reported on stderr.
            if (!s.compiledPath.empty()) {
                try {
                    CompileTo(s, s.compiledPath);
                } catch (const KQException& e) {
                    fprintf(stderr, "[UI] ERROR: Compile failed: %s\n", e.c_str());
                }
            }
            Close(s, state);
        }
        ImGui::SameLine();
        if (Recorded(ImGui::Button("Close Without Compile", ImVec2(180, 0)), "Close Without Compile")) {
            ImGui::CloseCurrentPopup();
            Close(s, state);
        }
        ImGui::SameLine();
        if (Recorded(ImGui::Button("Cancel", ImVec2(80, 0)), "Cancel"))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// Names compared character by character after lower-casing; a prefix first.
bool NameBefore(const QVCompatEDBTitle* a, const QVCompatEDBTitle* b) {
    const wchar_t* x = a->mName.c_str();
    const wchar_t* y = b->mName.c_str();
    for (;; ++x, ++y) {
        const wint_t cx = towlower((wint_t)*x);
        const wint_t cy = towlower((wint_t)*y);
        // Equal characters with *x at zero mean that both names ended, and 0 < 0 gives false, as a
        // sort order requires for equal names. With "Ace" and "ace 2" the first three match, then
        // 0 is compared with the space (32) and "Ace" comes first.
        if (cx != cy || !*x)
            return cx < cy;
    }
}

}  // namespace compatdbeditor

// Like the two callbacks below, this only stores the path; the file work waits for
// TakePendingFiles in the next drawn frame, because the database itself is not locked.
void CompatDBLoadCallback(void*, const char* const* files, int) {
    compatdbeditor::StorePending(g_compatDBPendingLoad, files);
}
void CompatDBSaveCallback(void*, const char* const* files, int) {
    compatdbeditor::StorePending(g_compatDBPendingSave, files);
}
void CompatDBCompileCallback(void*, const char* const* files, int) {
    compatdbeditor::StorePending(g_compatDBPendingCompile, files);
}

// Rebuilds the visible list from edb with the current search text. Alias and tag selections are
// dropped, while selectedTitle is kept as a position, not as a title, so callers that must stay on
// one title use SelectById afterwards.
void CompatDBState::RefreshTitles() {
    filteredTitles.clear();
    selectedAlias = selectedTag = -1;
    std::wstring word;
    // An empty search leaves the word empty and lets every title through; otherwise the
    // lower-cased word may occur anywhere in the lower-cased name.
    if (searchText[0]) {
        const KQStringW w = KQTextU8ToW(searchText, -1);
        for (size_t i = 0; i < w.size(); ++i)
            word.push_back((wchar_t)towlower((wint_t)w.c_str()[i]));
    }
    for (const auto& title : edb.mTitles) {
        if (!word.empty()) {
            std::wstring name;
            for (size_t i = 0; i < title->mName.size(); ++i)
                name.push_back((wchar_t)towlower((wint_t)title->mName.c_str()[i]));
            if (name.find(word) == std::wstring::npos)
                continue;
        }
        filteredTitles.push_back(title.get());
    }
    // Stable, so titles whose names differ only in case keep their order from the database.
    std::stable_sort(filteredTitles.begin(), filteredTitles.end(), compatdbeditor::NameBefore);
    // Keeps the position inside the list: 7 with three titles left becomes 2, and with none left
    // it becomes -1, which the panes read as no selection.
    if (selectedTitle >= (sint32)filteredTitles.size())
        selectedTitle = (sint32)filteredTitles.size() - 1;
}

// Builds a caption such as "*games.qvcompatdb - Compatibility Database", where the star marks
// unsaved edits and only the last part of the path is shown.
KQStringA CompatDBState::GetCaption() const {
    KQStringA caption(dirty ? "*" : "");
    if (sourcePath.empty())
        caption.append("New file");
    else
        caption.append(KQTextWToU8(KQFileSplitPath(sourcePath.c_str()), -1));
    caption.append(" - Compatibility Database");
    return caption;
}

// Back to the state before the first opening. Clearing initialized makes the next drawn frame run
// FirstOpen again, and the list is emptied together with the titles it points to.
void CompatDBState::Reset() {
    edb.mTitles.Clear();
    edb.mTagDefs.clear();
    sourcePath.clear();
    compiledPath.clear();
    dirty = needsCompile = openedFromExternal = initialized = false;
    filteredTitles.clear();
    selectedTitle = selectedAlias = selectedTag = -1;
    searchText[0] = 0;
    titleNameBuffer[0] = 0;
    openTagPicker = false;
    promptLoadPath.clear();
    compatdbeditor::s_lastEditTitle = nullptr;
}

// Appends one rule per marker of the image, each labelled with the source. A null image adds
// nothing, so callers may pass on an empty slot without a check.
void QVCompatAddSourcedRulesForImage(kqvector<QVCompatEDBSourcedAliasRule>& rules, IQVImage* image,
                                     const wchar_t* source) {
    if (!image)
        return;
    kqfastvector<QVCompatMarker> markers;
    QVCompatGetMarkersForImage(markers, image);
    for (const QVCompatMarker& m : markers) {
        QVCompatEDBSourcedAliasRule r{};
        r.mRule.mRuleType = m.mRuleType;
        // The copy below takes the marker's size, so the build stops if the two value arrays ever
        // differ in size.
        static_assert(sizeof r.mRule.mValue == sizeof m.mValue);
        memcpy(r.mRule.mValue, m.mValue, sizeof m.mValue);
        r.mSource = source;
        rules.push_back(r);
    }
}

// Appends the rules in a fixed order: drives, cartridges, cassette, loaded program. The vector is
// not cleared here, so a caller that reuses one has to empty it first.
void QVCompatGatherLoadedMediaRules(QVSimulator& sim, kqvector<QVCompatEDBSourcedAliasRule>& rules) {
    for (int drive = 0; drive < 15; ++drive) {
        // The cast yields null for a missing interface or one of another type, and that drive is
        // skipped.
        auto* disk = dynamic_cast<QVDiskInterface*>(sim.GetDiskInterface(drive));
        if (IQVImage* image = disk ? disk->GetDiskImage() : nullptr) {
            wchar_t source[8];
            // Drives count from 0 but are shown from 1. The longest label, "D15:", needs five
            // characters with its zero and fits the eight.
            swprintf(source, 8, L"D%u:", (unsigned)drive + 1);
            QVCompatAddSourcedRulesForImage(rules, image, source);
        }
    }
    for (uint32 slot = 0; slot < 2; ++slot) {
        if (IQVCartridgeSlot* cart = sim.GetCartridgeSlot(slot))
            QVCompatAddSourcedRulesForImage(rules, cart->GetImage(), L"Cart");
    }
    if (auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette()))
        QVCompatAddSourcedRulesForImage(rules, deck->GetImage(), L"Tape");
    QVCompatAddSourcedRulesForImage(rules, sim.GetLoadingProgramImage(), L"Exe");
}

void QVUIRenderCompatDB(QVSimulator& sim, QVUIState& state) {
    using namespace compatdbeditor;
    CompatDBState& s = g_compatDB;
    // Runs only while the window is being drawn, so a path chosen just before closing waits for
    // the next opening.
    TakePendingFiles(s);
    if (!s.initialized)
        FirstOpen(s);

    // The caption shows the file and its state; the window keeps one identity.
    const std::string title = std::string(s.GetCaption().c_str()) + "###CompatDB";
    ImGui::SetNextWindowSize(ImVec2(750, 550), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = state.showCompatDB;
    const bool shown = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings);
    // False when the window is collapsed or fully clipped. Its close button can still have been
    // used, and End is due whatever Begin returned.
    if (!shown) {
        if (!open)
            AskClose(s, state, true);
        ImGui::End();
        return;
    }
    // Escape closes only when this window or a child has the focus and no popup is open, so
    // pressing it inside a popup does not also ask to close the editor.
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) &&
                        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (!open || s.closeRequested || escape)
        AskClose(s, state, false);
    // AskClose may have closed and reset everything just now; drawing on would show the emptied
    // database for a frame.
    if (!state.showCompatDB) {
        ImGui::End();
        return;
    }

    FileMenu(s);
    TitlePane(s);
    ImGui::SameLine();
    DetailPane(s, sim);
    if (s.openTagPicker) {
        ImGui::OpenPopup("Select Tag");
        s.openTagPicker = false;
    }
    TagPicker(s);
    // Comes after the menu and the close check, so a question raised by either opens in the same
    // frame.
    Prompts(s, state);
    ImGui::End();
}
