/*
 * Opens file and folder dialogs for path fields and brings the chosen path back to the main
 * thread. A click leads to one of the DevBrowseFor functions, which hands the dialog a
 * heap-allocated request; the callback turns it into a queue entry under the mutex, and
 * DevBrowseApplyPending later writes the text into the field.
 */
#include <frontend/ui/devices/devbrowse.h>
#include <frontend/ui/devices/devconfig.h>

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace devbrowse {

// Owned by the dialog from the moment it is opened until Complete deletes it.
struct Request {
    char* mpTarget;
    int mSize;
    uint32 mGeneration;
};

// Holds its own copy of the path, so the dialog's strings need not outlive the callback.
struct Pending {
    char* mpTarget;
    int mSize;
    uint32 mGeneration;
    std::string mPath;
};

std::mutex s_devBrowseMutex;
std::vector<Pending> s_devBrowsePending;
// Written on the main thread only; requests copy it when they are made.
uint32 s_generation = 1;
bool s_fieldHovered = false;

Request* NewRequest(char* buffer, int size) { return new Request{buffer, size, s_generation}; }

void Complete(void* userData, const char* const* files) {
    Request* request = static_cast<Request*>(userData);
    if (!request)
        return;
    // A null or empty list means nothing was chosen; the field then keeps its text.
    if (files && files[0] && request->mpTarget) {
        std::lock_guard lock(s_devBrowseMutex);
        s_devBrowsePending.push_back({request->mpTarget, request->mSize, request->mGeneration, files[0]});
    }
    delete request;
}

}  // namespace devbrowse

bool InputTextWithBrowse(const char* label, char* buffer, int size, const char* id) {
    ImGui::InputText(label, buffer, (size_t)size);
    // Must directly follow InputText, because ImGui answers for the last item drawn.
    devbrowse::s_fieldHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    QVUIDevRecordItem(label);
    ImGui::SameLine();
    ImGui::PushID(id);
    const bool clicked = ImGui::SmallButton("...");
    QVUIDevRecordItem(id);
    ImGui::PopID();
    return clicked;
}

bool DevBrowseFieldHovered() { return devbrowse::s_fieldHovered; }

void DevBrowseForFile(char* buffer, int size, const QVUIDialogFileFilter* filters, int filterCount) {
    QVUIShowOpenFileDialog(kQVDevBrowseDialogKey, DevBrowseFileCallback, devbrowse::NewRequest(buffer, size),
                           SDL_GetKeyboardFocus(), filters, filterCount, false, nullptr);
}

void DevBrowseForSaveFile(char* buffer, int size, const QVUIDialogFileFilter* filters, int filterCount) {
    QVUIShowSaveFileDialog(kQVDevBrowseDialogKey, DevBrowseFileCallback, devbrowse::NewRequest(buffer, size),
                           SDL_GetKeyboardFocus(), filters, filterCount, nullptr);
}

void DevBrowseForFolder(char* buffer, int size) {
    QVUIShowOpenFolderDialog(DevBrowseFolderCallback, devbrowse::NewRequest(buffer, size), SDL_GetKeyboardFocus(),
                             nullptr);
}

void DevBrowseFileCallback(void* request, const char* const* files, int) { devbrowse::Complete(request, files); }

void DevBrowseFolderCallback(void* request, const char* const* files, int) { devbrowse::Complete(request, files); }

void DevBrowseApplyPending() {
    std::lock_guard lock(devbrowse::s_devBrowseMutex);
    for (const devbrowse::Pending& p : devbrowse::s_devBrowsePending) {
        // The generation test keeps a stale target pointer from being written through.
        if (!p.mpTarget || p.mSize <= 0 || p.mGeneration != devbrowse::s_generation)
            continue;
        // With mSize 8, "/tmp/a.atr" is cut to the seven bytes "/tmp/a." plus the zero.
        const size_t n = std::min(p.mPath.size(), (size_t)p.mSize - 1);
        memcpy(p.mpTarget, p.mPath.data(), n);
        p.mpTarget[n] = 0;
    }
    devbrowse::s_devBrowsePending.clear();
}

void DevBrowseNewGeneration() { ++devbrowse::s_generation; }
