/*
 * Edits the CPU verifier's check mask through an ImGui window. Opening copies the verifier's
 * current flags into a working copy, the checkboxes change that copy on later frames, and OK alone
 * writes it back to the simulator. Open state and working copy are globals shared by these
 * functions.
 */
#include <frontend/debugger/verifierdialog.h>

#include <machine/settings.h>
#include <machine/simulator.h>
#include <machine/verifier.h>

#include <imgui.h>

// Labels pair with flags by row. With fewer rows than the count, the rest would be zero-filled and
// reach the checkbox loop with a null label.
const QVVerifierCheck kQVVerifierChecks[kQVVerifierCheckCount] = {
    {"Undocumented OS entry", kQVVerifierFlag_UndocumentedKernelEntry},
    {"Recursive NMI execution", kQVVerifierFlag_RecursiveNMI},
    {"Interrupt handler register corruption", kQVVerifierFlag_InterruptRegs},
    {"Address indexing across 64K boundary", kQVVerifierFlag_64KWrap},
    {"Abnormal playfield DMA", kQVVerifierFlag_AbnormalDMA},
    {"OS calling convention violations", kQVVerifierFlag_CallingConventionViolations},
    {"Loading over active display list", kQVVerifierFlag_LoadingOverDisplayList},
    {"Loading absolute address zero", kQVVerifierFlag_AddressZero},
    {"Non-canonical hardware address", kQVVerifierFlag_NonCanonicalHardwareAddress},
    {"Stack overflow/underflow", kQVVerifierFlag_StackWrap},
    {"65C816: Stack pointer changed to page zero", kQVVerifierFlag_StackInZP816},
};

namespace verifierdialog {

bool g_open = false;
uint32 g_flags = 0;

}  // namespace verifierdialog

void QVUIShowDialogVerifier() {
    using namespace verifierdialog;
    g_open = true;
    QVSimulator* sim = QVSettingsGetSimulator();
    const QVCPUVerifier* verifier = sim ? sim->GetVerifier() : nullptr;
    // Reading the flags again at each opening discards ticks left from a cancelled session.
    g_flags = verifier ? verifier->GetFlags() : 0;
}

bool QVUIIsVerifierDialogOpen() { return verifierdialog::g_open; }

uint32 QVUIGetVerifierDialogFlags() { return verifierdialog::g_flags; }

void QVUIRenderVerifierDialog() {
    using namespace verifierdialog;
    if (!g_open)
        return;
    ImGui::SetNextWindowSize(ImVec2(420, 380), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::Begin("Verifier", &open, ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui requires End even when Begin returns false for a collapsed window.
        ImGui::End();
        g_open = open;
        return;
    }
    ImGui::TextUnformatted("Select verification checks to enable:");
    ImGui::Separator();
    for (const QVVerifierCheck& check : kQVVerifierChecks)
        ImGui::CheckboxFlags(check.mpLabel, &g_flags, check.mFlag);
    ImGui::Separator();
    if (ImGui::Button("OK", ImVec2(80, 0))) {
        if (QVSimulator* sim = QVSettingsGetSimulator()) {
            if (g_flags) {
                // Enabling comes before GetVerifier, which can return null, so the flags go to the
                // verifier present afterwards.
                sim->SetVerifierEnabled(true);
                if (QVCPUVerifier* verifier = sim->GetVerifier())
                    verifier->SetFlags(g_flags);
            } else {
                sim->SetVerifierEnabled(false);
            }
        }
        open = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        open = false;
    ImGui::End();
    // Close button, OK and Cancel all arrive here through the local flag.
    g_open = open;
}
