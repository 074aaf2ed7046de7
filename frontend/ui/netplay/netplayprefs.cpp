/*
 * Edits the online play preferences in two forms, a touch sheet and a desktop window with tabs,
 * over the same state. Most controls bind straight to that state, while the nickname passes
 * through an edit buffer and is cut to its byte limit on the way in and out. Both forms leave
 * through LeavePrefs, which saves the record. The emote switches keep their value elsewhere and go
 * through a getter and a setter.
 */
#include <frontend/ui/netplay/netplayprefs.h>

#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uiwidgets.h>
#include <machine/settings.h>

#include <imgui.h>

#include <cstring>
#include <string>

namespace QVNetplayUI {

namespace netplayprefs {

// Edit buffers: 32 bytes, of which a nickname fills at most kMaxNicknameBytes.
char g_sharedBuffer[32] = {};
// The desktop window has its own buffer, refilled on the first visible frame of each opening. The
// shared buffer has no such flag and is refilled by a focus request.
char g_desktopBuffer[32] = {};
bool g_desktopSeeded = false;

// ImGui counts the terminator in the size it is given, so this lets the user type exactly
// kMaxNicknameBytes bytes, though the buffers are larger.
constexpr size_t kFieldBytes = kMaxNicknameBytes + 1;

// The cut text and its zero must fit the 32 bytes, so kMaxNicknameBytes may not grow past 31
// without larger buffers.
void Fill(char (&buffer)[32], const std::string& nickname) {
    const std::string cut = CutUtf8(nickname, kMaxNicknameBytes);
    memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = 0;
}

void TakeNickname(const char* buffer) { GetState().nickname = CutUtf8(buffer, kMaxNicknameBytes); }

// An emote switch drawn by `control`: set and saved with the environment settings the moment it
// changes.
void EmoteSwitch(bool (*control)(const char*, bool*), const char* label, bool (*get)(), void (*set)(bool)) {
    // Read anew in each frame, so a change made in the other form or elsewhere shows at once. The
    // setter and the save run only when the control reports a change.
    bool value = get();
    if (!control(label, &value))
        return;
    set(value);
    QVSaveSettings(kQVSettingsCategory_Environment);
}

// Saves before going back, so the record is written whichever way the form is left.
void LeavePrefs() {
    SaveToRegistry();
    Back();
}

}  // namespace netplayprefs

bool RenderOnlinePlayPrefsBody() {
    using namespace netplayprefs;
    State& st = GetState();
    bool changed = false;
    QVTouchSection("Nickname");
    // Without this request the field keeps showing what the buffer last held, even if the nickname
    // has changed since.
    if (ConsumeFocusRequest(kFocusPrefsNickname)) {
        Fill(g_sharedBuffer, st.nickname);
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-1.0f);
    if (QVTouchInputTextScrollAware("##handle", g_sharedBuffer, kFieldBytes)) {
        TakeNickname(g_sharedBuffer);
        changed = true;
    }
    // The control stands on the right of |=, so it is drawn in every frame. With a
    // short-circuiting || the controls after the first change would vanish for that frame.
    changed |= QVTouchToggle("Anonymous (random per session)", &st.anonymous);
    ImGui::Spacing();
    QVTouchSection("Notifications");
    changed |= QVTouchToggle("Flash window", &st.notify.flashWindow);
    changed |= QVTouchToggle("System notification", &st.notify.desktopNotification);
    changed |= QVTouchToggle("Chime", &st.notify.chime);
    ImGui::Spacing();
    QVTouchSection("Input delay");
    changed |= QVTouchSlider("LAN (frames)", &st.inputDelayLan, 1, 10, "%d frames");
    changed |= QVTouchSlider("Internet (frames)", &st.inputDelayNet, 1, 10, "%d frames");
    ImGui::Spacing();
    QVTouchSection("Display");
    changed |= QVTouchToggle("Show game art in Online Play", &st.showBrowserArt);
    changed |= QVTouchToggle("Show in-session HUD", &st.showSessionHUD);
    ImGui::Spacing();
    QVTouchSection("Communication Icons");
    EmoteSwitch(QVTouchToggle, "Send icons to the other player", QVEmoteNetplay::GetSendEnabled,
                QVEmoteNetplay::SetSendEnabled);
    EmoteSwitch(QVTouchToggle, "Receive icons from the other player", QVEmoteNetplay::GetReceiveEnabled,
                QVEmoteNetplay::SetReceiveEnabled);
    return changed;
}

void RenderPrefs() {
    using namespace netplayprefs;
    bool open = true;
    if (!BeginSheet("Online Play Preferences", &open, ImVec2(Dp(480), Dp(520)), ImVec2(Dp(720), Dp(780))))
        return;
    // The header's way out skips the body for this frame, but the sheet was begun and must still
    // be ended before returning.
    if (ScreenHeader("Preferences")) {
        LeavePrefs();
        EndSheet();
        return;
    }
    BeginScreenBody(0);
    if (ConsumeFocusRequest(kFocusPrefsScreen))
        ImGui::SetKeyboardFocusHere();
    RenderOnlinePlayPrefsBody();
    EndScreenBody();
    // Tested after the body, so an edit made in the closing frame is saved as well.
    if (!open)
        LeavePrefs();
    EndSheet();
}

void RenderDesktopPrefs() {
    using namespace netplayprefs;
    State& st = GetState();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(520, 480), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    bool open = true;
    const bool visible = ImGui::Begin("Online Play Preferences##netplay", &open,
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    bool done = false;
    if (visible) {
        // Filled once per opening, as a refill in every frame would work against the typing.
        if (!g_desktopSeeded) {
            Fill(g_desktopBuffer, st.nickname);
            g_desktopSeeded = true;
        }
        if (ImGui::BeginTabBar("##netplay_prefs_tabs")) {
            if (ImGui::BeginTabItem("General")) {
                ImGui::Spacing();
                ImGui::SetNextItemWidth(260);
                // Each edit reaches the state at once. There is no cancel: Done and the close
                // button do the same.
                if (ImGui::InputText("Nickname", g_desktopBuffer, kFieldBytes))
                    TakeNickname(g_desktopBuffer);
                ImGui::Checkbox("Anonymous (random nickname each session)", &st.anonymous);
                ImGui::Spacing();
                QVUISeparatorText("In-session HUD");
                ImGui::Checkbox("Show in-session HUD", &st.showSessionHUD);
                EmoteSwitch(ImGui::Checkbox, "Show Emoticons (send communication icons)",
                            QVEmoteNetplay::GetSendEnabled, QVEmoteNetplay::SetSendEnabled);
                EmoteSwitch(ImGui::Checkbox, "Receive Emoticons from the other player",
                            QVEmoteNetplay::GetReceiveEnabled, QVEmoteNetplay::SetReceiveEnabled);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Hosting")) {
                ImGui::Spacing();
                QVUISeparatorText("When someone joins");
                ImGui::TextDisabled("  A modal asks you Allow / Deny.  Auto-declines after 20 s.");
                ImGui::Spacing();
                QVUISeparatorText("Notifications on incoming join");
                ImGui::Checkbox("Flash window", &st.notify.flashWindow);
                ImGui::Checkbox("System notification", &st.notify.desktopNotification);
                ImGui::Checkbox("Chime", &st.notify.chime);
                ImGui::Spacing();
                QVUISeparatorText("Default input delay");
                ImGui::TextDisabled(
                    "  Buffer for the joiner's input \xE2\x80\x94 bigger absorbs more jitter, costs feel.");
                // ImGui lets the user type a number into a slider; AlwaysClamp holds typed values
                // to 1 to 10 as well.
                ImGui::SliderInt("LAN (frames)", &st.inputDelayLan, 1, 10, "%d", ImGuiSliderFlags_AlwaysClamp);
                ImGui::SliderInt("Internet (frames)", &st.inputDelayNet, 1, 10, "%d", ImGuiSliderFlags_AlwaysClamp);
                ImGui::Spacing();
                QVUISeparatorText("Display");
                ImGui::Checkbox("Show game art in Online Play", &st.showBrowserArt);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::Separator();
        done = ImGui::Button("Done", ImVec2(120, 0));
    }
    ImGui::End();
    if (done || !open) {
        // Makes the next opening read the nickname again, which the touch controls may have
        // changed meanwhile.
        g_desktopSeeded = false;
        LeavePrefs();
    }
}

void OpenPrefsFromMenu() {
    Navigate(Screen::Prefs);
    // Only the shared controls answer this request, by refilling their buffer and focusing the
    // field; the desktop window relies on its own flag.
    FocusOnceNextFrame(kFocusPrefsNickname);
}

const char* SharedNicknameBuffer() { return netplayprefs::g_sharedBuffer; }
const char* DesktopNicknameBuffer() { return netplayprefs::g_desktopBuffer; }

void ResetPrefsForTests() {
    using namespace netplayprefs;
    g_sharedBuffer[0] = g_desktopBuffer[0] = 0;
    g_desktopSeeded = false;
}

}  // namespace QVNetplayUI
