/*
 * Keeps the recent-image list in the registry, holds one quick save state in memory, and opens the
 * file dialogs whose results are handled later. The dialog callbacks do little themselves: image
 * paths go to the deferred action queue, and a source path waits in a mutex-guarded string until
 * QVUIProcessDeferredMenuDialogs opens it. Quick save and load go through a replaceable target,
 * which falls back to the simulator the settings hold. The quick state itself has no lock, unlike
 * the pending source path.
 */
#include <frontend/ui/menus/uimenufiles.h>

#include <frontend/ui/menus/uiframecapture.h>

#include <base/registry.h>
#include <base/string.h>
#include <base/text.h>
#include <core/serialization.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uideferred.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <cstdio>
#include <cwctype>
#include <mutex>
#include <string>

float g_menuBarHeight = 0;

namespace uimenufiles {

class SimulatorQuickStateTarget final : public IQVUIQuickStateTarget {
public:
    kqrefptr<IQVSerializable> CreateSnapshot() override {
        QVSimulator* sim = QVSettingsGetSimulator();
        // Without a simulator this throws, so QVUIQuickSaveState takes its failure path and keeps
        // the earlier state.
        if (!sim)
            throw std::runtime_error("no machine");
        IQVSerializable* state = nullptr;
        IQVSerializable* info = nullptr;
        sim->CreateSnapshot(&state, &info);
        kqrefptr<IQVSerializable> result(state);
        // The smart pointer holds the state by now, so the raw reference that the simulator handed
        // out is given up here. The info object is not needed and is released too, when there is
        // one.
        state->Release();
        if (info)
            info->Release();
        return result;
    }
    void ApplySnapshot(const IQVSerializable& state) override {
        if (QVSimulator* sim = QVSettingsGetSimulator())
            sim->ApplySnapshot(state, nullptr);
    }
    void Resume() override {
        if (QVSimulator* sim = QVSettingsGetSimulator())
            sim->Resume();
    }
};

SimulatorQuickStateTarget g_simulatorTarget;
// Null selects g_simulatorTarget. The pointer is not owned, so a target that is set must outlive
// its use or be reset to null first.
IQVUIQuickStateTarget* g_pTarget = nullptr;
kqrefptr<IQVSerializable> g_quickState;

std::mutex g_sourceMutex;
std::string g_pendingSource;
std::mutex g_toolsDialogMutex;

IQVUIQuickStateTarget& Target() { return g_pTarget ? *g_pTarget : g_simulatorTarget; }

bool SamePathNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towlower((wint_t)*a) != std::towlower((wint_t)*b))
            return false;
    }
    // The loop stops at the first terminator, so the strings match only if both end there; a path
    // that is a mere prefix of the other is different.
    return *a == *b;
}

constexpr QVUIDialogFileFilter kImageFilters[] = {
    {"Atari Images", "atr;xfd;dcm;xex;obx;com;bin;rom;car;cas;wav;gz;zip;atz"},
    {"All Files", "*"},
};
constexpr QVUIDialogFileFilter kSourceFilters[] = {
    {"Source Files", "s;asm;src;lst;inc;txt"},
    {"All Files", "*"},
};
constexpr QVUIDialogFileFilter kFrameFilters[] = {
    {"BMP Images", "bmp"},
};

// Packs four characters with the first in the highest byte: "load" gives 0x6C6F6164. The array
// parameter takes exactly four characters plus the terminator, which is why "src " is padded with
// a space.
constexpr long FourCC(const char (&code)[5]) {
    return ((long)code[0] << 24) | ((long)code[1] << 16) | ((long)code[2] << 8) | (long)code[3];
}

void QueueFirstPath(QVDeferredActionType type, const char* const* paths) {
    // A null list or a null first entry queues nothing, and any paths after the first are ignored.
    if (paths && paths[0])
        QVUIPushDeferred(type, paths[0], 0);
}

}  // namespace uimenufiles

void QVAddMRU(const wchar_t* path) {
    KQRegistryAppKey key("MRU List", true, false);
    KQStringA order;
    key.getString("Order", order);
    // Each character of "Order" names the value that holds a path, most recent first.
    std::string letters(order.c_str(), order.size());

    for (size_t i = 0; i < letters.size(); ++i) {
        const char name[2] = {letters[i], 0};
        KQStringW stored;
        if (key.getString(name, stored) && uimenufiles::SamePathNoCase(stored.c_str(), path)) {
            // A known path only moves its letter: with "CAB" and a path stored under B, the order
            // becomes "BCA". No path is rewritten, so the stored spelling stays even if the case
            // differs.
            letters.erase(i, 1);
            letters.insert(letters.begin(), name[0]);
            key.setString("Order", letters.c_str());
            return;
        }
    }

    int slot;
    // A full list reuses the slot of its oldest entry: "JIHGFEDCBA" overwrites A and becomes
    // "AJIHGFEDCB". A last letter outside A to J falls back to slot A.
    if (letters.size() >= 10) {
        const char last = letters.back();
        slot = (last >= 'A' && last <= 'J') ? last - 'A' : 0;
        letters.resize(9);
    } else {
        // The next slot comes from the count, so three entries lead to D. This relies on the
        // letters in use being the first ones without gaps.
        slot = (int)letters.size();
    }
    const char name[2] = {(char)('A' + slot), 0};
    letters.insert(letters.begin(), name[0]);
    key.setString(name, path);
    key.setString("Order", letters.c_str());
}

void QVUISetQuickStateTarget(IQVUIQuickStateTarget* target) {
    uimenufiles::g_pTarget = target;
}

void QVUIQuickSaveState() {
    // The old state stays until a new one exists, so that a failed save loses nothing.
    try {
        kqrefptr<IQVSerializable> state = uimenufiles::Target().CreateSnapshot();
        // Reached only when the snapshot succeeded; the assignment then drops the previous state.
        uimenufiles::g_quickState = std::move(state);
        printf("[UI] Quick save state created\n");
    } catch (...) {
        printf("[UI] ERROR: Quick save failed\n");
    }
}

void QVUIQuickLoadState() {
    if (!uimenufiles::g_quickState)
        return;
    try {
        // Resume runs only after the state was applied; if applying throws, it is skipped. The
        // state is kept either way, so it can be loaded again.
        uimenufiles::Target().ApplySnapshot(*uimenufiles::g_quickState);
        uimenufiles::Target().Resume();
        printf("[UI] Quick load state applied\n");
    } catch (...) {
        printf("[UI] ERROR: Quick load failed\n");
    }
}

bool QVUIHasQuickSaveState() {
    return (bool)uimenufiles::g_quickState;
}

void QVUIReleaseQuickSaveState() {
    uimenufiles::g_quickState = nullptr;
}

void QVUIBootImageCallback(void*, const char* const* paths, int) {
    uimenufiles::QueueFirstPath(kQVDeferredAction_BootImage, paths);
}

void QVUIOpenImageCallback(void*, const char* const* paths, int) {
    uimenufiles::QueueFirstPath(kQVDeferredAction_OpenImage, paths);
}

void QVUIOpenSourceFileCallback(void*, const char* const* paths, int) {
    if (!paths || !paths[0])
        return;
    std::lock_guard<std::mutex> lock(uimenufiles::g_sourceMutex);
    // There is one slot, so a second choice made before the next frame step replaces the first.
    uimenufiles::g_pendingSource = paths[0];
}

void QVUIShowBootImageDialog(SDL_Window* window) {
    QVUIShowOpenFileDialog(uimenufiles::FourCC("load"), QVUIBootImageCallback, nullptr, window,
                           uimenufiles::kImageFilters, 2, false, nullptr);
}

void QVUIShowOpenImageDialog(SDL_Window* window) {
    QVUIShowOpenFileDialog(uimenufiles::FourCC("load"), QVUIOpenImageCallback, nullptr, window,
                           uimenufiles::kImageFilters, 2, false, nullptr);
}

void QVUIShowOpenSourceFileDialog(SDL_Window* window) {
    QVUIShowOpenFileDialog(uimenufiles::FourCC("src "), QVUIOpenSourceFileCallback, nullptr, window,
                           uimenufiles::kSourceFilters, 2, false, nullptr);
}

void QVUIShowSaveFrameDialog(SDL_Window* window) {
    QVUIShowSaveFileDialog(uimenufiles::FourCC("scrn"), QVUISaveFrameCallback, nullptr, window,
                           uimenufiles::kFrameFilters, 1, nullptr);
}

void QVUIProcessDeferredMenuDialogs(SDL_Window*) {
    std::string source;
    {
        std::lock_guard<std::mutex> lock(uimenufiles::g_sourceMutex);
        // Swapping with an empty string takes the path and clears the slot in one step, so each
        // choice opens once. The window is opened after the lock is released, so a callback never
        // waits for it.
        source.swap(uimenufiles::g_pendingSource);
    }
    if (!source.empty()) {
        const KQStringW wide = KQTextU8ToW(KQStringSpanA(source.data(), source.size()));
        QVOpenSourceWindow(wide.c_str());
    }
    // Tool dialogs whose answers arrive on other threads would be finished here.
    std::lock_guard<std::mutex> lock(uimenufiles::g_toolsDialogMutex);
}

void QVUIMenuShortcutContextMenu(const char* command) {
    // Attaches to the item drawn just before, so call this directly after that item. The command
    // name doubles as the popup's ID, and EndPopup may be called only when this returns true.
    if (ImGui::BeginPopupContextItem(command)) {
        if (ImGui::MenuItem("Assign Keyboard Shortcut..."))
            QVUIOpenShortcutEditor(command);
        ImGui::EndPopup();
    }
}
