#include <frontend/ui/uiexit.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uistate.h>

namespace {

std::string& GetExitMessage() {
    static std::string message;
    return message;
}

struct DropProviders {
    QVUIDropRectFn mpDiskExplorer = nullptr;
    QVUIDropRectFn mpFirmwareManager = nullptr;
};

DropProviders& GetDropProviders() {
    static DropProviders providers;
    return providers;
}

void ExitAppendStorageLine(std::string& message, uint32 id) {
    char line[64] = "";
    const uint32 unit = id & 0xFF;
    switch (id & 0xFF00) {
    case 0x100:
        snprintf(line, sizeof line, "  Disk (D%u:)", unit + 1);
        break;
    case 0x200:
        if (unit)
            snprintf(line, sizeof line, "  Cartridge %u", unit + 1);
        else
            snprintf(line, sizeof line, "  Cartridge");
        break;
    case 0x300:
        snprintf(line, sizeof line, "  Tape");
        break;
    case 0x400: {
        static const char* const kFirmwareNames[] = {"  IDE main firmware", "  IDE SDX firmware",
                                                     "  Ultimate1MB firmware", "  Rapidus flash firmware",
                                                     "  Rapidus PBI firmware"};
        if (unit < 5)
            snprintf(line, sizeof line, "%s", kFirmwareNames[unit]);
        break;
    }
    default:
        break;
    }
    message += line;
    message += "\n";
}

bool DropContains(float x0, float y0, float x1, float y1, float x, float y) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

}  // namespace

const std::string& QVUIGetExitMessage() { return GetExitMessage(); }

void QVUIRenderExitConfirm(QVSimulator*, QVUIState& state) {
    state.showExitConfirm = false;
    if (QVUIIsConfirmDialogActive())
        return;
    std::vector<uint32> simIds;
    std::vector<uint32> debuggerIds;
    if (IQVUIMachine* m = QVUIGetMachine()) {
        m->GetDirtyStorage(simIds);
        if (m->HasDebugger())
            m->GetDebuggerDirtyStorage(debuggerIds);
    }
    std::sort(simIds.begin(), simIds.end());
    std::sort(debuggerIds.begin(), debuggerIds.end());

    std::string& message = GetExitMessage();
    if (simIds.empty() && debuggerIds.empty()) {
        message = "Any unsaved work in emulation memory will be lost.\n\nAre you sure you want to exit?";
    } else {
        message = "The following modified items have not been saved:\n\n";
        message += "  Contents of emulation memory\n";
        for (uint32 id : simIds)
            ExitAppendStorageLine(message, id);
        for (uint32 id : debuggerIds) {
            if (id == 0x100)
                message += "  Debugger: Custom Symbols\n";
        }
        message += "\nAre you sure you want to exit?";
    }

    QVUIConfirmOptions options;
    options.title = "Confirm Exit";
    options.message = message.c_str();
    options.confirmLabel = "Exit";
    options.cancelLabel = "Cancel";
    options.defaultCancel = true;
    QVUIState* pState = &state;
    options.onConfirm = [pState] {
        pState->exitConfirmed = true;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    QVUIShowConfirm(std::move(options));
}

QVUIDragState& QVUIGetDragState() {
    static QVUIDragState state;
    return state;
}

void QVUISetDropRectProviders(QVUIDropRectFn diskExplorer, QVUIDropRectFn firmwareManager) {
    GetDropProviders() = {diskExplorer, firmwareManager};
}

QVUIDropTarget QVUIComputeDropTarget(float vx, float vy, float vw, float vh, float tw, float th) {
    const QVUIDragState& drag = QVUIGetDragState();
    const DropProviders& providers = GetDropProviders();
    QVUIDropTarget target{{vx, vy, vx + vw, vy + vh}, "Boot image", 0, 0};
    float r[4];
    if (providers.mpDiskExplorer && providers.mpDiskExplorer(r[0], r[1], r[2], r[3]) &&
        DropContains(r[0], r[1], r[2], r[3], drag.mX, drag.mY)) {
        std::copy(r, r + 4, target.mRect);
        target.mpLabel = "Import to disk image";
    } else if (providers.mpFirmwareManager && providers.mpFirmwareManager(r[0], r[1], r[2], r[3]) &&
               DropContains(r[0], r[1], r[2], r[3], drag.mX, drag.mY)) {
        std::copy(r, r + 4, target.mRect);
        target.mpLabel = "Add firmware";
    }
    // The label box follows the pointer and flips to its other side at the viewport's edges.
    target.mBoxX = drag.mX + 16;
    target.mBoxY = drag.mY + 16;
    if (target.mBoxX + tw + 16 > vx + vw)
        target.mBoxX = drag.mX - tw - 20;
    if (target.mBoxY + th + 8 > vy + vh)
        target.mBoxY = drag.mY - th - 12;
    return target;
}

void QVUIRenderDragDropOverlay() {
    if (!QVUIGetDragState().mbActive)
        return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The label decides the text size, and the target decides the label.
    QVUIDropTarget target = QVUIComputeDropTarget(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, 0, 0);
    const ImVec2 t = ImGui::CalcTextSize(target.mpLabel);
    target = QVUIComputeDropTarget(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, t.x, t.y);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 r0(target.mRect[0], target.mRect[1]);
    const ImVec2 r1(target.mRect[2], target.mRect[3]);
    draw->AddRectFilled(r0, r1, IM_COL32(80, 160, 255, 30));
    draw->AddRect(r0, r1, IM_COL32(80, 160, 255, 200), 0.0f, 0, 3.0f);
    const ImVec2 b0(target.mBoxX, target.mBoxY);
    const ImVec2 b1(target.mBoxX + t.x + 16, target.mBoxY + t.y + 8);
    draw->AddRectFilled(b0, b1, IM_COL32(30, 30, 30, 220), 4.0f);
    draw->AddRect(b0, b1, IM_COL32(80, 160, 255, 200), 4.0f, 0, 1.0f);
    draw->AddText(ImVec2(b0.x + 8, b0.y + 4), IM_COL32(255, 255, 255, 255), target.mpLabel);
}
