#include <frontend/ui/uiemuerror.h>

#include <algorithm>

#include <imgui.h>

#include <debugger/debugger.h>
#include <frontend/ui/uilog.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <machine/options.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>

namespace {

void EmuErrorComputeApplicable(IQVUIMachine& m, QVEmuErrorDialogState& s) {
    const QVHardwareMode hw = m.GetHardwareMode();
    const bool is5200 = hw == kQVHardwareMode_5200;
    const uint32 kernel = m.GetActiveKernelKind();
    const QVVideoStandard video = m.GetVideoStandard();
    s.mbApplicable[kQVEmuErrorRemedy_Hardware] = hw != kQVHardwareMode_800XL && !is5200;
    s.mbApplicable[kQVEmuErrorRemedy_Firmware] = !is5200 && (kernel == 1 || kernel == 2 || kernel == 4);
    s.mbApplicable[kQVEmuErrorRemedy_Memory] = !is5200 && m.GetMemoryMode() != kQVMemoryMode_320K;
    s.mbApplicable[kQVEmuErrorRemedy_Video] = !is5200;
    s.mTargetVideoStandard = video == kQVVideoStandard_NTSC ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC;
    s.mbApplicable[kQVEmuErrorRemedy_BASIC] = m.IsBASICEnabled();
    s.mbApplicable[kQVEmuErrorRemedy_CPU] = m.GetCPUMode() != QVCPUMode::k6502;
    s.mbApplicable[kQVEmuErrorRemedy_Debugging] =
        m.IsPathBreakEnabled() || !m.IsIllegalInsnsEnabled() || m.IsStopOnBRKEnabled();
    s.mbApplicable[kQVEmuErrorRemedy_Disk] = !m.IsAccurateDiskTimingEnabled() || m.IsDiskSIOPatchEnabled();
}

bool EmuErrorWanted(const QVEmuErrorDialogState& s, QVEmuErrorRemedy r) { return s.mbChecked[r] && s.mbApplicable[r]; }

void EmuErrorHide() { QVGetEmuErrorDialogState().mbShown = false; }

bool EmuErrorHasDebugger() {
    IQVUIMachine* m = QVUIGetMachine();
    return m && m->HasDebugger();
}

enum class EmuErrorChoice { None, Debug, WarmReset, Restart, Pause };

void EmuErrorAct(EmuErrorChoice choice, QVSimulator* sim) {
    IQVUIMachine* m = QVUIGetMachine();
    QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
    switch (choice) {
    case EmuErrorChoice::None:
        return;
    case EmuErrorChoice::Debug:
        EmuErrorHide();
        s.mbDebuggerRequested = true;
        break;
    case EmuErrorChoice::WarmReset:
        EmuErrorHide();
        if (m) {
            m->WarmReset();
            m->Resume();
        }
        break;
    case EmuErrorChoice::Restart:
        EmuErrorHide();
        ApplyChanges(sim);
        if (m) {
            m->ColdReset();
            m->Resume();
        }
        break;
    case EmuErrorChoice::Pause:
        EmuErrorHide();
        break;
    }
}

EmuErrorChoice EmuErrorRenderDesktop() {
    QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
    if (s.mbNeedsOpening) {
        ImGui::OpenPopup("Program Error");
        s.mbNeedsOpening = false;
    }
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    EmuErrorChoice choice = EmuErrorChoice::None;
    if (!ImGui::BeginPopupModal("Program Error", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return choice;
    ImGui::TextWrapped(
        "The emulated computer has stopped due to a program error.\nYou can try changing one of these options and "
        "restarting:");
    ImGui::Spacing();
    for (uint32 i = 0; i < kQVEmuErrorRemedy_Count; ++i) {
        ImGui::BeginDisabled(!s.mbApplicable[i]);
        ImGui::Checkbox(QVEmuErrorRemedyLabel(i), &s.mbChecked[i]);
        ImGui::EndDisabled();
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const bool debugger = EmuErrorHasDebugger();
    ImGui::BeginDisabled(!debugger);
    if (ImGui::Button("Debug", ImVec2(100, 0)))
        choice = EmuErrorChoice::Debug;
    ImGui::EndDisabled();
    if (!debugger && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("The debugger is not available yet.");
    ImGui::SameLine();
    if (ImGui::Button("Warm Reset", ImVec2(100, 0)))
        choice = EmuErrorChoice::WarmReset;
    ImGui::SameLine();
    if (ImGui::Button("Restart", ImVec2(100, 0)))
        choice = EmuErrorChoice::Restart;
    ImGui::SameLine();
    if (ImGui::Button("Pause", ImVec2(100, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        choice = choice == EmuErrorChoice::None ? EmuErrorChoice::Pause : choice;
    if (choice != EmuErrorChoice::None)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return choice;
}

const char* const kEmuErrorGamingLabels[kQVEmuErrorRemedy_Count] = {
    "Change hardware to XL/XE", "Change firmware to Default", "Change memory to 320K", nullptr,
    "Disable BASIC",            "Disable CPU diagnostics",    "Disable debugging options", "Use accurate disk timing"};

bool EmuErrorGamingButton(const char* label, float w, float h, bool blue) {
    const ImVec4 normal = blue ? ImVec4(0.25f, 0.55f, 0.9f, 1) : ImVec4(0.3f, 0.32f, 0.38f, 1);
    const ImVec4 hovered = blue ? ImVec4(0.3f, 0.62f, 0.95f, 1) : ImVec4(0.38f, 0.4f, 0.48f, 1);
    const ImVec4 pressed = blue ? ImVec4(0.2f, 0.48f, 0.85f, 1) : ImVec4(0.22f, 0.24f, 0.3f, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, normal);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pressed);
    const bool clicked = ImGui::Button(label, ImVec2(w, h));
    ImGui::PopStyleColor(3);
    return clicked;
}

EmuErrorChoice EmuErrorRenderGaming() {
    QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
    s.mbNeedsOpening = false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                  IM_COL32(0, 0, 0, 160));
    const float u = std::min(QVUIGetGamingScale(), 5.0f);
    const float w = std::max(std::min(520 * u, vp->Size.x - 32 * u), 300 * u);
    const float h = std::max(std::min(8 * 56 * u + 130 * u + 170 * u, vp->Size.y - 48 * u), 300 * u);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14 * u);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, u);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.10f, 0.12f, 0.18f, 0.98f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.27f, 0.51f, 0.82f, 1.0f));
    EmuErrorChoice choice = EmuErrorChoice::None;
    if (ImGui::Begin("##GamingEmuError", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::Dummy(ImVec2(0, 8 * u));
        ImGui::SetWindowFontScale(1.25f);
        ImGui::TextColored(ImVec4(0.4f, 0.7f, 1.0f, 1.0f), "Program Error");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::PushTextWrapPos(ImGui::GetWindowWidth() - 24 * u);
        ImGui::TextColored(ImVec4(0.9f, 0.92f, 0.96f, 1.0f),
                           "The emulated computer has stopped due to a program error.\nYou can try changing these "
                           "options and restarting:");
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8 * u));
        const float childHeight =
            std::max(ImGui::GetContentRegionAvail().y - (2 * 56 * u + 24 * u + 8 * u + 28 * u), 100 * u);
        if (ImGui::BeginChild("##EmuErrorToggles", ImVec2(0, childHeight))) {
            for (uint32 i = 0; i < kQVEmuErrorRemedy_Count; ++i) {
                const char* label = kEmuErrorGamingLabels[i];
                if (!label)
                    label = s.mTargetVideoStandard == kQVVideoStandard_PAL ? "Change video to PAL"
                                                                           : "Change video to NTSC";
                ImGui::BeginDisabled(!s.mbApplicable[i]);
                ImGui::Checkbox(label, &s.mbChecked[i]);
                ImGui::EndDisabled();
            }
        }
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 4 * u));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 8 * u));
        const float bw = (ImGui::GetContentRegionAvail().x - 12 * u) / 2;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12 * u, 12 * u));
        if (EmuErrorGamingButton("Restart", bw, 56 * u, true))
            choice = EmuErrorChoice::Restart;
        ImGui::SameLine();
        if (EmuErrorGamingButton("Warm Reset", bw, 56 * u, false))
            choice = EmuErrorChoice::WarmReset;
        ImGui::BeginDisabled(!EmuErrorHasDebugger());
        if (EmuErrorGamingButton("Debug", bw, 56 * u, false))
            choice = EmuErrorChoice::Debug;
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (EmuErrorGamingButton("Pause", bw, 56 * u, false))
            choice = EmuErrorChoice::Pause;
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 8 * u));
        const bool noActive = !ImGui::IsAnyItemActive();
        if (choice == EmuErrorChoice::None &&
            (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && noActive))
            choice = EmuErrorChoice::Pause;
        if (choice == EmuErrorChoice::None && noActive && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace)))
            choice = EmuErrorChoice::Pause;
        if (choice == EmuErrorChoice::None && ImGui::GetIO().NavInputs[ImGuiNavInput_Cancel] > 0 &&
            ImGui::GetIO().NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f)
            choice = EmuErrorChoice::Pause;
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    return choice;
}

}  // namespace

QVEmuErrorDialogState& QVGetEmuErrorDialogState() {
    static QVEmuErrorDialogState state;
    return state;
}

const char* QVEmuErrorRemedyLabel(uint32 remedy) {
    static const char* const kLabels[kQVEmuErrorRemedy_Count] = {
        "Change hardware mode to XL/XE", "Change firmware to Default", "Change memory to 320K", nullptr,
        "Disable BASIC", "Disable CPU diagnostics (use 6502)", "Disable debugging options",
        "Enable accurate floppy disk timing"};
    if (remedy >= kQVEmuErrorRemedy_Count)
        return "";
    if (remedy == kQVEmuErrorRemedy_Video)
        return QVGetEmuErrorDialogState().mTargetVideoStandard == kQVVideoStandard_PAL
                   ? "Change video standard to PAL"
                   : "Change video standard to NTSC";
    return kLabels[remedy];
}

void ApplyChanges(QVSimulator*) {
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    const QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Hardware)) {
        m->SetHardwareMode(kQVHardwareMode_800XL);
        if (QVIsMemoryModeBelow64KNot16K(m->GetMemoryMode()))
            m->SetMemoryMode(kQVMemoryMode_64K);
    }
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Memory))
        m->SetMemoryMode(kQVMemoryMode_320K);
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Firmware))
        m->SetKernel(0);
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Video))
        m->SetVideoStandard((QVVideoStandard)s.mTargetVideoStandard);
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_BASIC))
        m->SetBASICEnabled(false);
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_CPU))
        m->SetCPUMode(QVCPUMode::k6502, 1);
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Debugging)) {
        m->SetIllegalInsnsEnabled(true);
        m->SetPathBreakEnabled(false);
        m->SetStopOnBRKEnabled(false);
    }
    if (EmuErrorWanted(s, kQVEmuErrorRemedy_Disk)) {
        m->SetDiskSIOPatchEnabled(false);
        m->SetAccurateDiskTimingEnabled(true);
    }
}

void QVEmuErrorHandlerSDL2::Init(QVSimulator* sim) {
    Shutdown();
    mpSimulator = sim;
    mbActive = true;
    if (IQVDebugger* debugger = sim ? QVGetDebugger() : nullptr) {
        mOpenDelegate.Bind(this, &QVEmuErrorHandlerSDL2::OnOpenEvent);
        debugger->OnDebuggerOpen().Add(mOpenDelegate);
    }
}

void QVEmuErrorHandlerSDL2::Shutdown() {
    if (IQVDebugger* debugger = mpSimulator ? QVGetDebugger() : nullptr)
        debugger->OnDebuggerOpen().Remove(mOpenDelegate);
    mpSimulator = nullptr;
    mbActive = false;
}

void QVEmuErrorHandlerSDL2::OnOpenEvent(IQVDebugger*, bool* open) {
    QVDebuggerOpenEvent event;
    OnDebuggerOpen(&event);
    if (!event.mbOpenDebugger)
        *open = false;
}

void QVEmuErrorHandlerSDL2::OnDebuggerOpen(QVDebuggerOpenEvent* event) {
    IQVUIMachine* m = QVUIGetMachine();
    if (!mbActive || !m)
        return;
    uint16 pc;
    uint8 a, x, y, sp, p;
    m->GetCPURegisters(pc, a, x, y, sp, p);
    g_QVLCNetplay("emu error: PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X mode=%d illegal=%d stopOnBRK=%d pathBrk=%d\n",
                  pc, a, x, y, sp, p, (int)m->GetCPUMode(), (int)m->IsIllegalInsnsEnabled(),
                  (int)m->IsStopOnBRKEnabled(), (int)m->IsPathBreakEnabled());
    const int mode = g_QVOptions.mErrorMode;
    if (mode == 1)
        return;
    if (mode == 3) {
        m->ColdReset();
        m->Resume();
    } else if (mode == 2) {
        m->Pause();
    } else {
        m->Pause();
        QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
        std::fill(std::begin(s.mbChecked), std::end(s.mbChecked), false);
        EmuErrorComputeApplicable(*m, s);
        s.mbShown = true;
        s.mbNeedsOpening = true;
    }
    if (event)
        event->mbOpenDebugger = false;
}

QVEmuErrorHandlerSDL2& QVGetEmuErrorHandler() {
    static QVEmuErrorHandlerSDL2 handler;
    return handler;
}

void QVInitEmuErrorHandlerSDL2(QVSimulator* sim) { QVGetEmuErrorHandler().Init(sim); }
void QVShutdownEmuErrorHandlerSDL2() { QVGetEmuErrorHandler().Shutdown(); }

bool QVUIIsEmuErrorDialogOpen() { return QVGetEmuErrorDialogState().mbShown; }

void QVUIRenderEmuErrorDialog(QVSimulator* sim) {
    QVEmuErrorDialogState& s = QVGetEmuErrorDialogState();
    if (s.mbDebuggerRequested) {
        s.mbDebuggerRequested = false;
        if (IQVUIMachine* m = QVUIGetMachine())
            m->OpenDebugger();
    }
    if (!s.mbShown)
        return;
    EmuErrorAct(QVUIIsGamingMode() ? EmuErrorRenderGaming() : EmuErrorRenderDesktop(), sim);
}
