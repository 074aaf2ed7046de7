/*
 * Draws the cassette deck window and turns its menu, slider and button input into calls on the
 * deck. New, Unload, seeking and the transport act at once, while the answers of the load and save
 * dialogs are queued as deferred actions. The deck's state is read afresh in each frame, so the
 * lit buttons and the slider follow changes made elsewhere. Whether a tape is loaded decides what
 * is enabled and whether a button press reaches the deck.
 */
#include "tapecontrol.h"

#include <frontend/shell/filedialog.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tapecontrol {

const QVUIDialogFileFilter kTapeCtrlLoadFilters[] = {{"Cassette Images", "cas;wav"}, {"All Files", "*"}};
// The order matters: QVTapeControlSaveAction takes filter index 0 as the choice of WAV.
const QVUIDialogFileFilter kTapeCtrlSaveFilters[] = {{"Cassette Audio (*.wav)", "wav"}, {"Cassette Tape (*.cas)", "cas"}};

// A cancelled or failed dialog gives no first path, and then nothing is queued.
void TapeCtrlLoadCallback(void*, const char* const* files, int) {
    if (!files || !files[0])
        return;
    QVUIPushDeferred(kQVDeferredAction_LoadTapeAndPlay, files[0], 0);
}

void TapeCtrlSaveCallback(void*, const char* const* files, int filter) {
    if (!files || !files[0])
        return;
    QVUIPushDeferred((QVDeferredActionType)QVTapeControlSaveAction(files[0], filter), files[0], 0);
}

// The style colour is pushed and popped under the same condition, so ImGui's style stack stays
// balanced whether or not the button is lit.
bool Button(const char* label, float width, bool highlight, bool record) {
    if (highlight)
        ImGui::PushStyleColor(ImGuiCol_Button, record ? ImVec4(0.8f, 0.2f, 0.2f, 1.0f) : ImVec4(0.2f, 0.7f, 0.2f, 1.0f));
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    QVUIRecordItemRect(label);
    if (highlight)
        ImGui::PopStyleColor();
    return clicked;
}

bool MenuItem(const char* label, bool enabled = true) {
    const bool r = ImGui::MenuItem(label, nullptr, false, enabled);
    QVUIRecordItemRect(label);
    return r;
}

}  // namespace tapecontrol


// Digits are cut off, not rounded, and negative times count as zero. For 3725.46 seconds, s is
// 3725 and tenths is 37254 % 10 = 4, which gives "1:02:05.4".
std::string QVTapeControlFormatTime(float seconds) {
    const float t = std::max(seconds, 0.0f);
    const int s = (int)t;
    const int tenths = (int)(10 * t) % 10;
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%d:%02d:%02d.%d", s / 3600, s / 60 % 60, s % 60, tenths);
    else
        snprintf(text, sizeof text, "%d:%02d.%d", s / 60, s % 60, tenths);
    return text;
}

// The name can override the CAS filter but not the WAV one: "a.WAV" with filter 1 is saved as WAV,
// and so is "a.cas" with filter 0. The length test keeps the suffix pointer inside short names,
// and a null path counts as empty.
int QVTapeControlSaveAction(const char* path, int filter) {
    const size_t n = path ? strlen(path) : 0;
    const bool wavName = n >= 4 && !strcasecmp(path + n - 4, ".wav");
    return filter == 0 || wavName ? kQVDeferredAction_SaveTapeWAV : kQVDeferredAction_SaveTapeCAS;
}

void QVUIRenderCassetteControl(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    // Null when the simulator's cassette object is of another type or absent. The window is still
    // drawn then, and loaded stays false, which keeps the deck calls below from running.
    QVCassetteEmulator* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(460, 170), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 150), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::Begin("Cassette Tape Control", &state.showCassetteControl,
                      ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui needs End after Begin even when Begin returns false.
        ImGui::End();
        return;
    }

    // The menu updates this copy after New and Unload, so the slider and buttons below already
    // match the deck in the same frame.
    bool loaded = deck && deck->IsLoaded();
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu("File")) {
            QVUIRecordItemRect("File");
            if (tapecontrol::MenuItem("New", deck != nullptr)) {
                deck->LoadNew();
                loaded = true;
            }
            if (tapecontrol::MenuItem("Load..."))
                QVUIShowOpenFileDialog(QVUIDialogKey("cass"), tapecontrol::TapeCtrlLoadCallback, nullptr, window,
                                       tapecontrol::kTapeCtrlLoadFilters, 2, false, nullptr);
            // The single | evaluates both sides, so "Save As..." is still drawn in the frame in
            // which "Save" is clicked.
            if (tapecontrol::MenuItem("Save", loaded) | tapecontrol::MenuItem("Save As...", loaded))
                QVUIShowSaveFileDialog(QVUIDialogKey("cass"), tapecontrol::TapeCtrlSaveCallback, nullptr, window,
                                       tapecontrol::kTapeCtrlSaveFilters, 2, nullptr);
            ImGui::Separator();
            if (tapecontrol::MenuItem("Unload", loaded)) {
                deck->Unload();
                loaded = false;
            }
            ImGui::EndMenu();
        } else {
            QVUIRecordItemRect("File");
        }
        ImGui::EndMenuBar();
    }

    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        state.showCassetteControl = false;
        ImGui::End();
        return;
    }

    bool stopLit = true, pauseLit = false, playLit = false, recLit = false;
    if (loaded) {
        const float position = deck->GetPosition();
        float length = deck->GetLength();
        // Gives the slider a usable range for an empty tape; written this way, the test also
        // catches a NaN.
        if (!(length > 0))
            length = 1;
        char label[80];
        snprintf(label, sizeof label, "%s / %s", QVTapeControlFormatTime(position).c_str(),
                 QVTapeControlFormatTime(length).c_str());
        float value = position;
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The slider reports true when the user changes the value, so playback moving the position
        // does not cause a seek. The label serves as its number format and is shown as it is,
        // having no percent sign.
        if (ImGui::SliderFloat("##TapePos", &value, 0, length, label))
            deck->SeekToTime(value);
        QVUIRecordItemRect(label);

        stopLit = !deck->IsPlaying() && !deck->IsRecording();
        pauseLit = deck->IsPaused();
        playLit = deck->IsPlaying() && !deck->IsPaused();
        recLit = deck->IsRecording();
    } else {
        ImGui::TextDisabled("There is no tape in the cassette tape drive.");
        QVUIRecordItemRect("There is no tape in the cassette tape drive.");
    }

    // The presses are collected first and acted on afterwards, so the whole row is drawn even
    // without a tape.
    const bool stop = tapecontrol::Button("Stop", 50, stopLit, false);
    ImGui::SameLine();
    const bool pause = tapecontrol::Button("Pause", 50, pauseLit, false);
    ImGui::SameLine();
    const bool play = tapecontrol::Button("Play", 50, playLit, false);
    ImGui::SameLine();
    const bool rewind = tapecontrol::Button("|<", 34, false, false);
    ImGui::SameLine();
    const bool wind = tapecontrol::Button(">|", 34, false, false);
    ImGui::SameLine();
    const bool rec = tapecontrol::Button("Rec", 50, recLit, true);

    if (loaded) {
        if (stop)
            deck->Stop();
        if (pause)
            deck->SetPaused(!deck->IsPaused());
        if (play && !deck->IsPlaying())
            deck->Play();
        if (rewind)
            deck->SeekToTime(0);
        // Asks the deck again, as the length used by the slider may have been raised to 1.
        if (wind)
            deck->SeekToTime(deck->GetLength());
        if (rec)
            deck->Record();
    }
    ImGui::End();
}
