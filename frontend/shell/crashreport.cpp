/*
 * Carries crash text from a failing run to a window in the next one. Writing appends a block to a
 * log file; loading replaces the text in memory with that file's content and moves the file aside.
 * A failure in the running session is added to the same text without touching the file, so loading
 * has to come first or it would discard that block.
 */
#include <frontend/shell/crashreport.h>

#include <base/settingsfile.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace crashreport {

constexpr long kMaxLoadBytes = 262144;

std::string s_pendingReport;
bool s_viewerOpen = false;
std::string s_logPath;
std::string s_seenPath;

// Built on first use and then kept, so a later change of the settings folder goes unnoticed until
// the test reset clears it.
const std::string& CrashLogPath() {
    if (s_logPath.empty())
        s_logPath = std::string(QVGetConfigDir().c_str()) + "/last_crash.txt";
    return s_logPath;
}

const std::string& CrashLogSeenPath() {
    if (s_seenPath.empty())
        s_seenPath = std::string(QVGetConfigDir().c_str()) + "/last_crash.txt.seen";
    return s_seenPath;
}

}  // namespace crashreport

void QVCrashReportWrite(const char* phase, const char* message) {
    FILE* f = fopen(crashreport::CrashLogPath().c_str(), "a");
    if (!f)
        return;

    char timeText[64];
    const time_t now = time(nullptr);
    // A failed strftime leaves the buffer's content undefined, so the fallback rewrites it.
    struct tm local;
    if (!localtime_r(&now, &local) || !strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local))
        snprintf(timeText, sizeof timeText, "?");

    fprintf(f, "=== Quelvan crash report ===\nTime:    %s\nPhase:   %s\nMessage: %s\n\n", timeText,
            phase ? phase : "?", message ? message : "?");
    fclose(f);
}

void QVCrashReportLoadPrevious() {
    const std::string& path = crashreport::CrashLogPath();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return;

    // Starting at -1 sends a failed seek down the same exit as a failed ftell; the file then stays
    // for the next start.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return;
    }

    std::string text((size_t)std::min(size, crashreport::kMaxLoadBytes), '\0');
    text.resize(fread(text.data(), 1, text.size(), f));
    fclose(f);
    crashreport::s_pendingReport = std::move(text);

    const std::string& seen = crashreport::CrashLogSeenPath();
    remove(seen.c_str());
    // If the rename fails the report is deleted instead, so that the next start does not show it
    // again.
    if (rename(path.c_str(), seen.c_str()) != 0)
        remove(path.c_str());

    if (!crashreport::s_pendingReport.empty()) {
        crashreport::s_viewerOpen = true;
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quelvan: previous-session crash report loaded (%zu bytes)",
                    crashreport::s_pendingReport.size());
    }
}

void QVCrashReportShowNow(const char* phase, const char* message) {
    char block[256];
    // A block longer than 255 characters is cut by snprintf, which still ends the string.
    snprintf(block, sizeof block, "=== Quelvan crash report (this session) ===\nPhase:   %s\nMessage: %s\n\n",
             phase ? phase : "?", message ? message : "?");
    if (!crashreport::s_pendingReport.empty())
        crashreport::s_pendingReport += '\n';
    crashreport::s_pendingReport += block;
    crashreport::s_viewerOpen = true;
}

void QVCrashReportRender() {
    std::string& text = crashreport::s_pendingReport;
    if (!crashreport::s_viewerOpen || text.empty())
        return;

    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // A 600 by 400 display gives 570 by 340, a 1920 by 1080 one the cap of 700 by 500. Set only on
    // appearing, so the user can resize it.
    ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x * 0.95f, 700.0f), std::min(io.DisplaySize.y * 0.85f, 500.0f)),
                             ImGuiCond_Appearing);
    // Begin returns false when the window is collapsed, and End is still required then.
    if (!ImGui::Begin("Crash report", &crashreport::s_viewerOpen, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }

    ImGui::TextWrapped("Quelvan recorded a fatal error. The full log below has also been written to the Android system "
                       "log (logcat, tag \"SDL\"). You can long-press / drag inside the text area to select, or hit "
                       "\"Copy to clipboard\" to grab the whole thing.");
    ImGui::Separator();
    if (ImGui::Button("Copy to clipboard"))
        ImGui::SetClipboardText(text.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Close"))
        crashreport::s_viewerOpen = false;
    ImGui::Separator();
    // The size counts the terminating null that std::string keeps behind its data; the read-only
    // flag keeps ImGui from editing the string's buffer.
    ImGui::InputTextMultiline("##crashtext", text.data(), text.size() + 1, ImVec2(-FLT_MIN, -FLT_MIN),
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::End();
}

bool QVCrashReportIsViewerOpen() {
    return crashreport::s_viewerOpen;
}

const std::string& QVCrashReportGetText() {
    return crashreport::s_pendingReport;
}

void QVCrashReportResetForTests() {
    crashreport::s_pendingReport.clear();
    crashreport::s_viewerOpen = false;
    crashreport::s_logPath.clear();
    crashreport::s_seenPath.clear();
}
