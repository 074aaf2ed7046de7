#include <frontend/ui/netplay/sessionhud.h>

#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uimain.h>
#include <netplay/netplayglue.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace QVNetplayUI {

namespace sessionhud {

bool g_liveToastShown = false;
bool g_resyncToastShown = false;
bool g_desyncToastShown = false;
bool g_stallDismissed = false;
bool g_stallOpen = false;

constexpr uint64 kStallMs = 3000;
constexpr const char* kStallPopup = "Peer unresponsive##netplay_stall";

const ImVec4 kLive(0.40f, 0.92f, 0.45f, 1.0f);
const ImVec4 kWaiting(1.0f, 0.78f, 0.30f, 1.0f);
const ImVec4 kDesync(1.0f, 0.42f, 0.42f, 1.0f);
const ImVec4 kLabel(0.72f, 0.74f, 0.80f, 1.0f);
const ImVec4 kValue(0.96f, 0.96f, 0.98f, 1.0f);

SessionReadings ReadGlue(uint64 now) { return ReadSessionFromGlue(now); }
bool GlueLockstepping() { return QVNetplayGlue::IsLockstepping(); }
bool GlueSendEmote(uint8 n) { return QVNetplayGlue::SendEmote(n); }
void GlueDisconnect() { QVNetplayGlue::DisconnectActive(); }

const SessionLink kGlueLink = {ReadGlue, GlueLockstepping, GlueSendEmote, GlueDisconnect};
const SessionLink* g_link = &kGlueLink;

// A round mark the height of a text line, filled or as a ring, then the cursor after it.
void Dot(const ImVec4& colour, bool filled = true) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 c(p.x + h * 0.5f, p.y + h * 0.5f);
    const float r = h * 0.3f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (filled)
        dl->AddCircleFilled(c, r, ImGui::GetColorU32(colour), 16);
    else
        dl->AddCircle(c, r - 0.5f, ImGui::GetColorU32(colour), 16, 1.5f);
    ImGui::Dummy(ImVec2(h, h));
}

void EndSession() { g_link->disconnect(); }

void StallPrompt(uint64 s) {
    const bool silent = s >= kStallMs && s < kNoPeerPacket;
    if (!silent)
        g_stallDismissed = false;
    const bool want = silent && !g_stallDismissed;
    if (want && !ImGui::IsPopupOpen(kStallPopup)) {
        const ImVec2 o = GetSafeOrigin(), size = GetSafeSize();
        ImGui::SetNextWindowPos(ImVec2(o.x + size.x * 0.5f, o.y + size.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::OpenPopup(kStallPopup);
    }
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
    g_stallOpen = false;
    if (!ImGui::BeginPopupModal(kStallPopup, nullptr, ImGuiWindowFlags_NoSavedSettings))
        return;
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    g_stallOpen = true;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400.0f);
    ImGui::TextUnformatted(
        "The other player has stopped sending input \xE2\x80\x94 they may have paused the game, tabbed away, or lost "
        "the network connection.  The game will stay paused until they return.");
    ImGui::PopTextWrapPos();
    ImGui::Text("No input received for %llu seconds.", (unsigned long long)(s / 1000));
    ImGui::Separator();
    const float w = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    if (ImGui::Button("Keep Waiting", ImVec2(w, 0))) {
        g_stallDismissed = true;
        g_stallOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
    const bool end = ImGui::Button("End Session", ImVec2(w, 0));
    ImGui::PopStyleColor();
    if (end) {
        EndSession();
        g_stallOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void ResyncBanner(const SessionReadings& r) {
    if (!g_resyncToastShown) {
        PushToast("Resynchronizing with peer\xE2\x80\xA6", kToastInfo, 2500);
        g_resyncToastShown = true;
    }
    uint32 done = 0, total = 0;
    ResyncProgress(r, done, total);
    const std::string text = ResyncBannerText(done, total);
    const ImVec2 o = GetSafeOrigin(), size = GetSafeSize();
    ImGui::SetNextWindowPos(ImVec2(o.x + size.x * 0.5f, o.y + Dp(12)), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.92f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.08f, 0.08f, 0.12f, 0.92f));
    ImGui::PushStyleColor(ImGuiCol_Text, kValue);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##NetplayResyncBanner", nullptr, flags)) {
        ImGui::TextUnformatted(text.c_str());
        if (total != 0)
            ImGui::ProgressBar((float)done / (float)total, ImVec2(-1.0f, 0.0f), "");
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
}

void PathValue(uint8 path) {
    if (path == 2) {
        ImGui::TextColored(kWaiting, "R");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Routed via lobby reflector (extra latency).");
    } else {
        ImGui::TextColored(kLive, "D");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Direct UDP path (lowest latency).");
    }
}

// Returns the window's bottom edge.
float StatusWindow(const SessionReadings& r) {
    const LinkStatus status = SessionStatus(r);
    const ImVec4& colour = status == LinkStatus::Live ? kLive : status == LinkStatus::Waiting ? kWaiting : kDesync;
    const uint64 s = r.silenceMs;
    const bool noPacket = s >= kNoPeerPacket;
    const bool gaming = QVUIIsGamingMode();
    const ImVec2 o = GetSafeOrigin(), size = GetSafeSize();
    ImGui::SetNextWindowPos(ImVec2(o.x + size.x - 10.0f, o.y + 10.0f), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.08f, 0.09f, 0.12f, 0.82f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 1.0f, 1.0f, 0.18f));
    ImGui::PushStyleColor(ImGuiCol_Text, kValue);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, gaming ? ImVec2(10, 5) : ImVec2(10, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, gaming ? ImGui::GetStyle().ItemSpacing : ImVec2(8, 4));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    float bottom = o.y;
    if (ImGui::Begin("##netplay_hud", nullptr, flags)) {
        Dot(colour);
        ImGui::SameLine();
        if (gaming) {
            if (status != LinkStatus::Live || noPacket)
                ImGui::TextUnformatted("Off");
            else
                ImGui::Text("%04llums", (unsigned long long)s);
        } else {
            if (status == LinkStatus::Live)
                ImGui::TextUnformatted("Live");
            else if (status == LinkStatus::Waiting)
                ImGui::TextColored(kWaiting, "Waiting  (%llus)", (unsigned long long)(s / 1000));
            else
                ImGui::TextColored(kDesync, "DESYNC  @ frame %lld", (long long)r.desyncFrame);
            ImGui::SameLine();
            ImGui::TextColored(kLabel, "Peer");
            ImGui::SameLine();
            if (noPacket)
                ImGui::TextUnformatted("--");
            else
                ImGui::Text("%04llu ms", (unsigned long long)s);
            ImGui::SameLine();
            ImGui::TextColored(kLabel, "Delay");
            ImGui::SameLine();
            ImGui::TextUnformatted(InputDelayText(r.inputDelay).c_str());
            ImGui::SameLine();
            ImGui::TextColored(kLabel, "Path");
            ImGui::SameLine();
            PathValue(r.path);
            if (!noPacket && s >= 1000 && s <= 2999) {
                ImGui::SameLine();
                Dot(ImVec4(1.0f, 0.85f, 0.25f, 1.0f));
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Connection unstable \xE2\x80\x94 peer last seen %llu ms ago.",
                                      (unsigned long long)s);
            }
            ImGui::SameLine();
            const char* label = "Disconnect##netplay_hud";
            const float bw = ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
            const float right = ImGui::GetWindowContentRegionMax().x;
            if (ImGui::GetCursorPosX() + bw < right)
                ImGui::SetCursorPosX(right - bw);
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.30f, 0.10f, 0.10f, 0.85f));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.55f, 0.15f, 0.15f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.70f, 0.20f, 0.20f, 1.0f));
            const bool disconnect = ImGui::SmallButton(label);
            ImGui::PopStyleColor(3);
            if (disconnect)
                EndSession();
        }
        bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
    }
    ImGui::End();
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(3);
    return bottom;
}

void PeerPhaseBanner(const SessionReadings& r) {
    const char* text = PeerPhaseBannerText(r.peerPhase, r.peerPhaseAgeMs);
    if (!text)
        return;
    const ImVec2 o = GetSafeOrigin(), size = GetSafeSize();
    ImGui::SetNextWindowPos(ImVec2(o.x + size.x * 0.5f, o.y + Dp(50)), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.08f, 0.08f, 0.12f, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, kValue);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##NetplayPeerPhaseBanner", nullptr, flags))
        ImGui::TextUnformatted(text);
    ImGui::End();
    ImGui::PopStyleColor(2);
}

// Below the status window (whose bottom edge is given) rather than over its Disconnect button.
void QualityGlyph(const SessionReadings& r, float statusBottom) {
    const int grade = LinkQualityGrade(r.heartbeat, r.heartbeatAgeMs);
    if (grade < 0)
        return;
    static const ImVec4 kGrades[4] = {ImVec4(1.0f, 0.42f, 0.42f, 0.95f), ImVec4(1.0f, 0.55f, 0.25f, 0.95f),
                                      ImVec4(1.0f, 0.78f, 0.30f, 0.95f), ImVec4(0.40f, 0.92f, 0.45f, 0.95f)};
    const ImVec2 o = GetSafeOrigin(), size = GetSafeSize();
    const float top = std::max(o.y + Dp(12), statusBottom + Dp(4));
    ImGui::SetNextWindowPos(ImVec2(o.x + size.x - Dp(12), top), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.06f, 0.06f, 0.10f, 0.55f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##NetplayQualityGlyph", nullptr, flags)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 0.0f));
        ImGui::BeginGroup();
        for (int i = 1; i <= 3; ++i) {
            if (i > 1)
                ImGui::SameLine();
            Dot(kGrades[grade], grade >= i);
        }
        ImGui::EndGroup();
        ImGui::PopStyleVar();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("RTT: %u ms\nLoss: %u%%\nBehind: %u frames", (unsigned)r.heartbeat.rttMs,
                              (unsigned)r.heartbeat.lossPercent, (unsigned)r.heartbeat.framesBehind);
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace sessionhud

const SessionLink& GetSessionLink() { return *sessionhud::g_link; }
void SetSessionLinkForTests(const SessionLink* link) { sessionhud::g_link = link ? link : &sessionhud::kGlueLink; }

SessionReadings ReadSessionFromGlue(uint64 now) {
    SessionReadings r;
    r.lockstepping = QVNetplayGlue::IsLockstepping();
    r.resyncing = QVNetplayGlue::IsResyncing(&r.chunksDone, &r.chunksTotal, &r.sentDone, &r.sentTotal);
    r.desynced = QVNetplayGlue::IsDesynced(&r.desyncFrame);
    r.silenceMs = QVNetplayGlue::MsSinceLastPeerPacket(now);
    r.inputDelay = QVNetplayGlue::CurrentInputDelay();
    r.path = QVNetplayGlue::ActivePeerPath();
    r.peerPhase = QVNetplayGlue::GetPeerPhase();
    r.peerPhaseAgeMs = QVNetplayGlue::MsSincePeerPhase(now);
    r.heartbeat = QVNetplayGlue::GetPeerHeartbeat();
    r.heartbeatAgeMs = QVNetplayGlue::MsSincePeerHeartbeat(now);
    return r;
}

LinkStatus SessionStatus(const SessionReadings& r) {
    if (r.desynced)
        return LinkStatus::Desync;
    if (r.silenceMs <= 500 || r.silenceMs >= kNoPeerPacket)
        return LinkStatus::Live;
    return LinkStatus::Waiting;
}

void ResyncProgress(const SessionReadings& r, uint32& done, uint32& total) {
    if (r.chunksTotal != 0) {
        done = r.chunksDone;
        total = r.chunksTotal;
    } else {
        done = r.sentDone;
        total = r.sentTotal;
    }
}

std::string ResyncBannerText(uint32 done, uint32 total) {
    if (total == 0)
        return "Resynchronizing with peer\xE2\x80\xA6";
    char text[96];
    snprintf(text, sizeof text, "Resynchronizing with peer\xE2\x80\xA6 (%u / %u)", done, total);
    return text;
}

const char* PeerPhaseBannerText(uint8 phase, uint64 ageMs) {
    if (ageMs > 4999)
        return nullptr;
    switch (phase) {
        case 3: return "Opponent is connecting\xE2\x80\xA6";
        case 4: return "Opponent is preparing the session\xE2\x80\xA6";
        case 5: return "Opponent is loading game state\xE2\x80\xA6";
        case 6: return "Opponent is starting the game\xE2\x80\xA6";
        case 8: return "Opponent ended the session.";
        case 9: return "Opponent reported an unrecoverable desync.";
        case 10: return "Opponent reported a session error.";
        case 11: return "Opponent is recovering from desync\xE2\x80\xA6";
        default: return nullptr;
    }
}

int LinkQualityGrade(const QVNetplay::NetHeartbeat& hb, uint64 ageMs) {
    if (ageMs > 2999)
        return -1;
    const unsigned rtt = hb.rttMs, loss = hb.lossPercent;
    if (ageMs >= 2001 || rtt >= 1001 || loss >= 81)
        return 0;
    if (rtt >= 501 || loss >= 51)
        return 1;
    if (loss < 21 && rtt < 251)
        return 3;
    return 2;
}

std::string InputDelayText(uint32 frames) {
    char text[32];
    snprintf(text, sizeof text, "%u %s", frames, frames == 1 ? "frame" : "frames");
    return text;
}

void RenderInSessionHUD() {
    using namespace sessionhud;
    const SessionReadings r = g_link->read(NetplayNowMs());
    if (r.lockstepping) {
        if (!g_liveToastShown) {
            PushToast("Connected \xE2\x80\x94 you are playing online.", kToastSuccess, 3000);
            g_liveToastShown = true;
        }
    } else {
        g_liveToastShown = false;
    }
    if (r.resyncing)
        ResyncBanner(r);
    else
        g_resyncToastShown = false;
    if (r.lockstepping) {
        if (r.desynced && !g_desyncToastShown) {
            char text[96];
            snprintf(text, sizeof text, "Desync detected at frame %lld \xE2\x80\x94 ending session.",
                     (long long)r.desyncFrame);
            PushToast(text, kToastError, 6000);
            g_desyncToastShown = true;
        }
    } else {
        g_desyncToastShown = false;
    }
    if (!r.lockstepping) {
        // A prompt left open from the session closes with it.
        if (ImGui::IsPopupOpen(kStallPopup))
            StallPrompt(0);
        g_stallOpen = false;
        return;
    }
    StallPrompt(r.silenceMs);
    if (!GetState().showSessionHUD)
        return;
    const float statusBottom = StatusWindow(r);
    PeerPhaseBanner(r);
    QualityGlyph(r, statusBottom);
}

bool IsStallPromptOpen() { return sessionhud::g_stallOpen; }
bool IsStallDismissed() { return sessionhud::g_stallDismissed; }

void ResetSessionHUDForTests() {
    using namespace sessionhud;
    g_liveToastShown = g_resyncToastShown = g_desyncToastShown = g_stallDismissed = g_stallOpen = false;
}

}  // namespace QVNetplayUI
