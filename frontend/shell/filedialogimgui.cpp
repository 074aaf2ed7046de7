// The file dialog the UI draws when the desktop offers none: a folder listing with the caller's
// filters, a file-name field that also takes a whole path, and Open/Save and Cancel. Typing a
// path and Return chooses it; Escape cancels.
#include <frontend/shell/filedialogbackend.h>

#include <base/text.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace filedialogimgui {

// mName holds the name as the file system gives it; Shown converts it for display only.
struct Entry {
    std::string mName;
    bool mbFolder;
};

// The state of one dialog between frames. mFilter indexes both mNames and mPatterns of the
// request, so the two must be equally long.
struct Dialog {
    QVFileDialogRequest mRequest;
    QVFileDialogCompletion mCompletion;
    unsigned mId = 0;
    std::string mFolder;
    // Edited in place by ImGui; an empty string means nothing is typed or picked.
    char mName[4096] = {};
    int mFilter = 0;
    std::vector<Entry> mEntries;
    // Cleared to make the next Draw read the folder again.
    bool mbListed = false;
    bool mbFirstFrame = true;
    // Set by the first attempt to save over an existing file, so that the second one goes through.
    // A changed name or folder clears it, which keeps a confirmation from applying to another
    // file.
    bool mbConfirmOverwrite = false;
};

// Guards g_dialogs and g_nextId. The dialogs themselves are drawn without it, after
// QVUIRenderFileDialogs has taken them out of the list.
std::mutex g_mutex;
std::vector<std::unique_ptr<Dialog>> g_dialogs;
unsigned g_nextId = 1;

bool MatchesFilter(const Dialog& d, const std::string& name) {
    if (d.mRequest.mPatterns.empty())
        return true;
    const std::string& pattern = d.mRequest.mPatterns[(size_t)d.mFilter];
    if (pattern.empty() || pattern == "*")
        return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    // Only the part after the last dot counts, so "disk.tar.gz" is compared as "gz". The
    // comparison is case-sensitive: with "atr;ATR" a file ending in ".Atr" stays hidden.
    const std::string ext = name.substr(dot + 1);
    size_t pos = 0;
    while (pos <= pattern.size()) {
        size_t end = pattern.find(';', pos);
        if (end == std::string::npos)
            end = pattern.size();
        const std::string item = pattern.substr(pos, end - pos);
        if (item == "*" || item == ext)
            return true;
        // After the last item pos is one past the pattern's size, which ends the loop: "atr;ATR"
        // has 7 characters, and pos goes 0, 4, 8.
        pos = end + 1;
    }
    return false;
}

void List(Dialog& d) {
    d.mEntries.clear();
    // Set even if reading fails, so an unreadable folder shows as empty and is not tried again
    // every frame.
    d.mbListed = true;
    std::error_code ec;
    // The error_code forms report failures without throwing; an error part-way keeps the entries
    // read so far.
    for (std::filesystem::directory_iterator it(d.mFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Has its own error code so that one entry of unreadable type counts as a file and does
        // not end the listing.
        std::error_code typeError;
        const bool folder = it->is_directory(typeError);
        // Folders pass whatever the filter says, as they are the way to navigate.
        if (folder || (!d.mRequest.mbFolder && MatchesFilter(d, name)))
            d.mEntries.push_back({name, folder});
    }
    std::sort(d.mEntries.begin(), d.mEntries.end(), [](const Entry& a, const Entry& b) {
        // Folders come first, then names by byte value, so "B" sorts before "a".
        return a.mbFolder != b.mbFolder ? a.mbFolder : a.mName < b.mName;
    });
}

void Enter(Dialog& d, const std::string& folder) {
    // Leaves mEntries alone until the next Draw, so a call from within the loop over the entries
    // does not invalidate it.
    d.mFolder = folder;
    d.mName[0] = 0;
    d.mbListed = false;
    d.mbConfirmOverwrite = false;
}

// Names are the system's bytes, kept as they are for the choice; the text shown needs UTF-8,
// so bytes that are no UTF-8 show escaped.
std::string Shown(const std::string& name) {
    const KQStringW wide = KQTextHostToW(name.c_str(), (int)name.size());
    return KQTextWToU8Escaped(wide.c_str(), (int)wide.size()).c_str();
}

std::string Join(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash at the root: "/" and "disks" give "/disks", while "/home" and "disks"
    // give "/home/disks".
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string Resolve(const Dialog& d) {
    const std::string name = d.mName;
    return !name.empty() && name[0] == '/' ? name : Join(d.mFolder, name);
}

// True when the dialog has finished with a choice.
bool Accept(Dialog& d, std::vector<std::string>& paths) {
    // The checks below use the error_code forms, so a path that cannot be examined counts as
    // absent and nothing is thrown. paths is filled only when the result is true.
    std::error_code ec;
    if (d.mRequest.mbFolder) {
        // The typed folder, or the one shown when nothing is typed.
        const std::string folder = d.mName[0] ? Resolve(d) : d.mFolder;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            return false;
        paths.push_back(folder);
        return true;
    }
    if (!d.mName[0])
        return false;
    const std::string path = Resolve(d);
    // A folder given in a file dialog is opened for browsing, not returned as the choice.
    if (std::filesystem::is_directory(path, ec)) {
        Enter(d, path);
        return false;
    }
    // The first attempt on an existing file only raises the flag, and Draw then shows the warning.
    // The next attempt skips this test and returns the path.
    if (d.mRequest.mbSave && !d.mbConfirmOverwrite && std::filesystem::exists(path, ec)) {
        d.mbConfirmOverwrite = true;
        return false;
    }
    // Opening needs an existing file; otherwise the dialog stays open with the typed name.
    if (!d.mRequest.mbSave && !std::filesystem::exists(path, ec))
        return false;
    paths.push_back(path);
    return true;
}

// Draws one dialog; true when it has finished (paths: the choice, empty: cancelled).
bool Draw(Dialog& d, std::vector<std::string>& paths) {
    if (!d.mbListed)
        List(d);

    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x * 0.95f, 640.0f), std::min(io.DisplaySize.y * 0.85f, 420.0f)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (d.mbFirstFrame)
        ImGui::SetNextWindowFocus();
    char title[64];
    // ImGui takes the window's identity from "###" onwards, so two dialogs titled "Open File" stay
    // separate windows through their ids.
    snprintf(title, sizeof title, "%s###filedialog%u",
             d.mRequest.mbFolder ? "Select Folder" : d.mRequest.mbSave ? "Save File" : "Open File", d.mId);
    // Begin clears this when the close box is clicked, which then counts as a cancel.
    bool open = true;
    ImGui::Begin(title, &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    bool done = !open;

    // Key repeat is off, so holding Escape cancels one dialog and not the next one that gets the
    // focus.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        done = true;

    if (ImGui::Button("Up")) {
        // The parent of "/" is "/" itself, so Up stays at the root. A relative folder with a
        // single part has an empty parent and is left as it is.
        const std::filesystem::path parent = std::filesystem::path(d.mFolder).parent_path();
        if (!parent.empty())
            Enter(d, parent.string());
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(d.mFolder.empty() ? "(no folder)" : Shown(d.mFolder).c_str());

    // Room for the rows below the list: filter, name and buttons, plus the overwrite warning when
    // it shows. The negative height makes the list fill what is left above them.
    const float footer = ImGui::GetFrameHeightWithSpacing() * (d.mbConfirmOverwrite ? 4.0f : 3.0f);
    ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
    // The folder change waits until the loop is over, because the remaining entries still belong
    // to the current folder.
    std::string enterFolder;
    for (const Entry& e : d.mEntries) {
        const std::string label = e.mbFolder ? "[" + Shown(e.mName) + "]" : Shown(e.mName);
        if (ImGui::Selectable(label.c_str(), !e.mbFolder && e.mName == d.mName, ImGuiSelectableFlags_AllowDoubleClick)) {
            if (e.mbFolder && ImGui::IsMouseDoubleClicked(0))
                enterFolder = Join(d.mFolder, e.mName);
            else if (!e.mbFolder) {
                // One click on a file copies its name into the field, and the matching entry is
                // highlighted from then on; a double click also accepts it. Folders react to a
                // double click only.
                snprintf(d.mName, sizeof d.mName, "%s", e.mName.c_str());
                d.mbConfirmOverwrite = false;
                if (ImGui::IsMouseDoubleClicked(0) && Accept(d, paths))
                    done = true;
            }
        }
    }
    ImGui::EndChild();
    if (!enterFolder.empty())
        Enter(d, enterFolder);

    if (!d.mRequest.mNames.empty()) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        const char* preview = d.mRequest.mNames[(size_t)d.mFilter].c_str();
        if (ImGui::BeginCombo("##filter", preview)) {
            for (size_t i = 0; i < d.mRequest.mNames.size(); ++i) {
                if (ImGui::Selectable(d.mRequest.mNames[i].c_str(), (int)i == d.mFilter)) {
                    d.mFilter = (int)i;
                    // The list is filtered when it is read, so a new filter needs a new reading.
                    d.mbListed = false;
                }
            }
            ImGui::EndCombo();
        }
    }

    // Applies to the next item, so a new dialog starts with the cursor in the name field.
    if (d.mbFirstFrame)
        ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    bool accept = ImGui::InputText("##name", d.mName, sizeof d.mName, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        d.mbConfirmOverwrite = false;
    if (d.mbConfirmOverwrite)
        ImGui::TextUnformatted("The file exists. Choose Save again to replace it.");
    // The compound assignment still calls Button when Return was pressed; a short-circuiting "or"
    // would leave the button undrawn for that frame.
    accept |= ImGui::Button(d.mRequest.mbFolder ? "Select" : d.mRequest.mbSave ? "Save" : "Open");
    ImGui::SameLine();
    if (ImGui::Button("Cancel"))
        done = true;
    // A cancel in the same frame wins, and a choice already made by double click is not added a
    // second time.
    if (accept && !done && Accept(d, paths))
        done = true;
    if (accept && !done)
        ImGui::SetKeyboardFocusHere(-1);

    d.mbFirstFrame = false;
    ImGui::End();
    return done;
}

class ImGuiBackend final : public IQVFileDialogBackend {
public:
    // Only queues the dialog; it appears when QVUIRenderFileDialogs next runs.
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        auto d = std::make_unique<Dialog>();
        d->mRequest = request;
        d->mCompletion = std::move(completion);
        std::error_code ec;
        // A location that is not an existing folder gives way to the current folder. If that
        // cannot be read either, the folder is empty and Draw shows "(no folder)".
        if (!request.mLocation.empty() && std::filesystem::is_directory(request.mLocation, ec))
            d->mFolder = request.mLocation;
        else
            d->mFolder = std::filesystem::current_path(ec).string();
        std::lock_guard lock(g_mutex);
        d->mId = g_nextId++;
        g_dialogs.push_back(std::move(d));
    }
};

}  // namespace filedialogimgui

std::unique_ptr<IQVFileDialogBackend> QVCreateImGuiFileDialogBackend() {
    return std::make_unique<filedialogimgui::ImGuiBackend>();
}

void QVUIRenderFileDialogs() {
    // The list is taken out under the lock and drawn without it: a completion may open another
    // dialog, and Show would then wait forever on a mutex its own thread holds.
    std::vector<std::unique_ptr<filedialogimgui::Dialog>> dialogs;
    {
        std::lock_guard lock(filedialogimgui::g_mutex);
        dialogs.swap(filedialogimgui::g_dialogs);
    }

    std::vector<std::unique_ptr<filedialogimgui::Dialog>> open;
    for (std::unique_ptr<filedialogimgui::Dialog>& d : dialogs) {
        std::vector<std::string> paths;
        // A dialog drawn here has no error outcome, so ok is always true and a cancel shows as an
        // empty list of paths.
        if (filedialogimgui::Draw(*d, paths))
            d->mCompletion(true, paths, d->mRequest.mNames.empty() ? -1 : d->mFilter);
        else
            open.push_back(std::move(d));
    }

    // Dialogs queued while drawing are put behind those still open, so none is lost when the lists
    // are swapped back.
    std::lock_guard lock(filedialogimgui::g_mutex);
    open.insert(open.end(), std::make_move_iterator(filedialogimgui::g_dialogs.begin()),
                std::make_move_iterator(filedialogimgui::g_dialogs.end()));
    filedialogimgui::g_dialogs.swap(open);
}

bool QVUIIsFileDialogOpen() {
    // Dialogs queued but not yet drawn count as open too.
    std::lock_guard lock(filedialogimgui::g_mutex);
    return !filedialogimgui::g_dialogs.empty();
}
