/*
 * Draws the program's fixed-text dialogs and the compatibility warning as ImGui windows, and
 * builds the command-line help as plain text. The three text dialogs share BeginFixedDialog, which
 * places the window and handles Escape, and RightAlignedButton for the closing row. Each takes its
 * flag in QVUIState by reference, so the title bar's close button, Escape and OK all end in the
 * same cleared flag. The help tables feed both the dialog and the text version, which keeps the
 * two alike. The compatibility warning does its own window handling, because closing it is also an
 * answer that must store the mute choices and resume the machine.
 */
#include <frontend/ui/menus/uidialogs.h>

#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

namespace uidialogs {

// Opens a centred window of fixed size (both set each time it appears); false when it is not
// drawn this frame, including when Escape closed it.
bool BeginFixedDialog(const char* title, bool& open, float w, float h) {
    // Size and position apply to the next Begin, so both calls must come before it.
    // ImGuiCond_Appearing lets the user move or resize the window while it stays open.
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre. In
    // a 1280 x 720 viewport at 0, 0 a 440 x 280 dialog is centred on 640, 360, so its corner lands
    // on 420, 220.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Begin returns false for a collapsed or fully clipped window, yet ImGui still wants the
    // matching End. On false this function has already called End; on true the caller must call
    // it.
    if (!ImGui::Begin(title, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return false;
    }
    // Only the focused dialog, or one whose child window has the focus, reacts to Escape, so one
    // key press does not close several open dialogs at once.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        open = false;
        ImGui::End();
        return false;
    }
    return true;
}

// A right-aligned button of the given width; extra is the room of buttons to its right.
bool RightAlignedButton(const char* label, float width, float extra = 0) {
    // With a window 440 wide and padding and spacing of 8, the About dialog's 110 wide button with
    // extra 88 starts at 440 - 110 - 88 - 8 = 234 and ends at 344. The 80 wide OK then fills 352
    // to 432, right up to the padding.
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - width - extra - ImGui::GetStyle().WindowPadding.x);
    return ImGui::Button(label, ImVec2(width, 0));
}

// Indexed by tag number minus one, so the order is part of the meaning: a name inserted in the
// middle would shift the names of the tags after it.
constexpr const wchar_t* kTagNames[] = {
    L"Requires BASIC",
    L"Requires Atari BASIC revision A",
    L"Requires Atari BASIC revision B",
    L"Requires Atari BASIC revision C",
    L"Requires BASIC disabled",
    L"Requires OS-A",
    L"Requires OS-B",
    L"Requires XL/XE OS",
    L"Requires accurate disk timing",
    L"Requires no additional CIO devices",
    L"Requires no expanded memory",
    L"Requires CTIA",
    L"Incompatible with Ultimate1MB",
    L"Requires 6502 undocumented opcodes",
    L"Incompatible with 65C816 24-bit addressing",
    L"Requires writable disk",
    L"Incompatible with floating data bus",
    L"Cart: Use 5200 8K mapper",
    L"Cart: Use 5200 one-chip 16K mapper",
    L"Cart: Use 5200 two-chip 16K mapper",
    L"Cart: Use 5200 32K mapper",
    L"Requires 60Hz (NTSC ANTIC)",
    L"Requires 50Hz (PAL ANTIC)",
};

// One collapsible section of the help. The text holds its own line breaks and column padding, with
// no break at the end because QVUIGetCommandLineHelpText adds one.
struct OptionGroup {
    const char* mpHeader;
    const char* mpText;
};

constexpr char kHelpUsage[] = "Usage: QuelvanSDL [options] [image-file ...]";
constexpr char kHelpImages[] =
    "Positional arguments are loaded as boot images (ATR, XEX, BIN, ROM, CAR, CAS, WAV, ATX). Dropping a file on "
    "the window also loads it. Settings are stored in \"~/.config/quelvan/settings.ini\".";

// Groups appear in this order in both outputs, and the first one starts unfolded in the dialog.
// Descriptions begin at column 21, and continuation lines carry 21 spaces to line up with them.
constexpr OptionGroup kOptionGroups[] = {
    {"Display & Video",
     "--f                  Start in full screen\n"
     "--ntsc, --pal, --secam\n"
     "                     Select the video standard\n"
     "--ntsc50, --pal60    NTSC at 50 Hz, PAL at 60 Hz\n"
     "--artifact <mode>    Artifacting: none, ntsc, ntschi, pal, palhi\n"
     "--vsync, --novsync   Synchronise with the display's refresh, or not"},
    {"Hardware",
     "--hardware <mode>    Hardware type (800, 800xl, 1200xl, 130xe, xegs, 1400xl, 5200)\n"
     "--kernel <name>      Operating system ROM\n"
     "--kernelref <ref>    Operating system ROM by reference\n"
     "--basicref <ref>     BASIC ROM by reference\n"
     "--memsize <size>     Memory size\n"
     "--axlonmemsize <size>\n"
     "                     Axlon banked memory size\n"
     "--highbanks <n>      65C816 high memory banks\n"
     "--stereo, --nostereo Second POKEY on or off\n"
     "--basic, --nobasic   Internal BASIC on or off"},
    {"Acceleration",
     "--burstio, --burstiopolled, --noburstio\n"
     "                     Burst disk transfers\n"
     "--siopatch, --siopatchsafe, --nosiopatch\n"
     "                     Accelerated serial I/O\n"
     "--fastboot, --nofastboot\n"
     "                     Skip the memory test at start\n"
     "--accuratedisk, --noaccuratedisk\n"
     "                     Accurate disk sector timing\n"
     "--randmem, --norandmem\n"
     "                     Random memory when an executable loads\n"
     "--randdelay, --norandelay\n"
     "                     Random delay before an executable starts\n"
     "                     (also --randlaunchdelay, --norandlaunchdelay)"},
    {"Cassette",
     "--casautoboot, --nocasautoboot\n"
     "                     Boot a loaded tape automatically\n"
     "--casautobasicboot, --nocasautobasicboot\n"
     "                     Switch BASIC as the tape needs\n"
     "--tape <file>        Load a tape\n"
     "--tapepos <time>     Start the tape at HH:MM:SS.sss"},
    {"Media Loading",
     "--cart <file>        Load a cartridge\n"
     "--disk <file>        Mount a disk (repeatable: D1:, D2:, ...)\n"
     "--run <file>         Run an executable\n"
     "--runbas <file>      Run a BASIC program\n"
     "--bootro, --bootrw, --bootvrw, --bootvrwsafe\n"
     "                     Write mode of booted disks\n"
     "--cartmapper <id>    Cartridge mapper\n"
     "--nocartchecksum     Ignore the cartridge header's checksum"},
    {"Devices",
     "--soundboard <base>  Sound board at d2c0, d500 or d600\n"
     "--nosoundboard       No sound board\n"
     "--slightsid, --noslightsid\n"
     "                     SID cartridge on or off\n"
     "--covox, --nocovox   Covox on or off\n"
     "--cleardevices       Remove every device\n"
     "--adddevice <tag[,params]>\n"
     "                     Add a device\n"
     "--setdevice <tag[,params]>\n"
     "                     Add or reconfigure a device\n"
     "--removedevice <tag> Remove a device\n"
     "--pclink <mode,path> Host folder over the serial bus\n"
     "--nopclink           No host folder link\n"
     "--hdpath <path>, --hdpathrw <path>\n"
     "                     Host folder as H: (read only, or writable)\n"
     "--nohdpath           No H: device"},
    {"Online Play",
     "--join-session <id>  Join an online session\n"
     "--join-code <code>   Join an online session by its code\n"
     "--host-session <title>\n"
     "                     Host an online session"},
    {"Debugger",
     "--debug              Open the debugger\n"
     "--debugcmd <cmd>     Run a debugger command (repeatable)\n"
     "--debugbrkrun, --nodebugbrkrun\n"
     "                     Break at an executable's run address\n"
     "--autotest           Automated test mode"},
    {"Other",
     "--help, --?          Print this text and exit\n"
     "--type <text>        Type text into the machine (~ = Enter, ` = quote)\n"
     "--rawkeys, --norawkeys\n"
     "                     Raw keyboard mode\n"
     "--diskemu <mode>     Disk drive emulation mode\n"
     "--nocheats           No cheats\n"
     "--cheats <file>      Load cheats"},
};

// Stores the warning's two tick boxes in the machine. Unticked boxes make no call, so this can set
// a mute but not lift one.
void ApplyCompatMutes(IQVUIMachine* m, const QVUICompatWarningState& w) {
    if (!m)
        return;
    // The wider choice wins: with both boxes ticked only the all-titles mute is set, and the title
    // is not recorded separately.
    if (w.mbAllMuted)
        m->SetCompatAllMuted();
    else if (w.mbTitleMuted)
        m->SetCompatTitleMuted(w.mTitle);
}

}  // namespace uidialogs

void QVUIRenderAboutDialog(QVUIState& state) {
    if (!uidialogs::BeginFixedDialog("About QuelvanSDL", state.showAbout, 440, 280))
        return;
    ImGui::Text("QuelvanSDL %s", "4.40");
    ImGui::Separator();
    ImGui::TextWrapped("An emulator of the Atari 800, 800XL and 5200 class machines, with an SDL2 and "
                       "Dear ImGui front end.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextDisabled("Built: %s %s UTC", __DATE__, __TIME__);
    ImGui::TextDisabled("Commit: %s", "unknown");
    ImGui::Spacing();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The extra room is the OK button's width of 80 plus the gap that SameLine leaves before it.
    // Changing the OK button's width means changing this number too.
    if (uidialogs::RightAlignedButton("Debug Log...", 110, spacing + 80))
        state.showDebugLog = true;
    ImGui::SameLine();
    if (ImGui::Button("OK", ImVec2(80, 0)))
        state.showAbout = false;
    // Reached also in the frame where OK was pressed: the cleared flag takes effect from the next
    // frame, and the window begun above must still be ended.
    ImGui::End();
}

void QVUIRenderChangeLogDialog(QVUIState& state) {
    if (!uidialogs::BeginFixedDialog("Change Log", state.showChangeLog, 520, 400))
        return;
    // This text is itself the format string of TextWrapped, so a percent sign added to it has to
    // be written twice.
    ImGui::TextWrapped(
        "QuelvanSDL - the SDL2 and Dear ImGui front end\n\n"
        "- Emulation core: cycle-exact 6502 CPU, ANTIC, GTIA and POKEY\n"
        "- Hardware modes: 400/800, 1200XL, 800XL, 130XE, XEGS, 1400XL and 5200\n"
        "- Disk drives with accurate sector timing and accelerated serial I/O\n"
        "- Cassette tapes from CAS and WAV files\n"
        "- Cartridges with mapper detection\n"
        "- Input: keyboard, joysticks and gamepads, paddles, mice and light pens\n"
        "- Audio output with a second POKEY for stereo\n"
        "- Save states, rewind, text selection and frame capture\n"
        "- A debugger with source-level stepping");
    ImGui::Spacing();
    if (uidialogs::RightAlignedButton("OK", 80))
        state.showChangeLog = false;
    ImGui::End();
}

void QVUIRenderCommandLineHelpDialog(QVUIState& state) {
    if (!uidialogs::BeginFixedDialog("Command-Line Help", state.showCommandLineHelp, 580, 520))
        return;
    ImGui::TextWrapped("%s", uidialogs::kHelpUsage);
    ImGui::Separator();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Height kept free under the scrolling part for the button row. With a frame height of 19 and
    // vertical spacing of 4 it is 23 + 4 + 4 = 31 pixels; the negative child height below means
    // "all but this much".
    const float reserve = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y + 4;
    if (ImGui::BeginChild("##cmdhelp_scroll", ImVec2(0, -reserve))) {
        ImGui::TextWrapped("%s", uidialogs::kHelpImages);
        bool first = true;
        for (const uidialogs::OptionGroup& group : uidialogs::kOptionGroups) {
            // DefaultOpen only sets the state a header starts with; after that ImGui remembers
            // what the user folded.
            if (ImGui::CollapsingHeader(group.mpHeader, first ? ImGuiTreeNodeFlags_DefaultOpen : 0))
                ImGui::TextWrapped("%s", group.mpText);
            first = false;
        }
    }
    // EndChild is due whatever BeginChild returned, so it stands outside the if.
    ImGui::EndChild();
    ImGui::Spacing();
    if (uidialogs::RightAlignedButton("OK", 80))
        state.showCommandLineHelp = false;
    ImGui::End();
}

std::string QVUIGetCommandLineHelpText() {
    std::string text = std::string(uidialogs::kHelpUsage) + "\n\n" + uidialogs::kHelpImages + "\n";
    for (const uidialogs::OptionGroup& group : uidialogs::kOptionGroups) {
        text += std::string("\n") + group.mpHeader + ":\n  ";
        // Indents every line by two: the first gets its spaces from the heading's string, and each
        // line break is replaced by a break plus two spaces. Descriptions thus move from column 21
        // to column 23.
        for (const char* p = group.mpText; *p; ++p)
            text += *p == '\n' ? std::string("\n  ") : std::string(1, *p);
        text += "\n";
    }
    return text;
}

const wchar_t* QVUICompatGetKnownTagDisplayName(uint32 tag) {
    // Tags count from 1, so 0 is rejected before the subtraction could wrap around. Tag 1 gives
    // entry 0, "Requires BASIC", and tag 23 gives entry 22, the last.
    if (tag >= 1 && tag <= std::size(uidialogs::kTagNames))
        return uidialogs::kTagNames[tag - 1];
    return L"<Unknown tag>";
}

void QVUIRenderCompatWarning(QVSimulator*, QVUIState& state) {
    QVUICompatWarningState& w = QVUIGetCompatWarningState();
    IQVUIMachine* m = QVUIGetMachine();
    // Taken before Begin, which clears the flag itself when the close button is clicked; comparing
    // the two values afterwards reveals that click.
    const bool wasOpen = state.showCompatWarning;
    ImGui::SetNextWindowSize(ImVec2(480, 320), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const bool visible = ImGui::Begin("Compatibility Warning", &state.showCompatWarning,
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    bool closeByUser = wasOpen && !state.showCompatWarning;
    if (visible && !closeByUser && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
        closeByUser = true;
    if (closeByUser) {
        // Closing is "Boot anyway".
        state.showCompatWarning = false;
        // Every way out of the warning stores the mutes first, so a ticked box counts whichever
        // answer is chosen.
        uidialogs::ApplyCompatMutes(m, w);
        if (m)
            m->Resume();
        ImGui::End();
        return;
    }
    // Collapsed or clipped without having been closed: no answer has been given, so the flag and
    // the machine stay as they are.
    if (!visible) {
        ImGui::End();
        return;
    }
    if (!w.mTitle.empty())
        ImGui::TextWrapped("The title \"%s\" being booted has compatibility issues with current settings:", w.mTitle.c_str());
    ImGui::Spacing();
    for (const std::string& tag : w.mTags)
        ImGui::BulletText("%s", tag.c_str());
    ImGui::Spacing();
    ImGui::TextWrapped("Do you want to automatically adjust emulation settings for better compatibility?");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const ImVec2 full(-1, 0);
    if (ImGui::Button("Auto-adjust settings and reboot", full)) {
        uidialogs::ApplyCompatMutes(m, w);
        // The order matters: the settings are adjusted first so that the cold reset starts the
        // machine with them, and only then does it run on.
        if (m) {
            m->CompatAdjust(w.mTags);
            m->ColdReset();
            m->Resume();
        }
        state.showCompatWarning = false;
    }
    if (ImGui::Button("Pause emulation to adjust manually", full)) {
        // The machine is left paused here, while the other answers end in Resume.
        uidialogs::ApplyCompatMutes(m, w);
        if (m)
            m->Pause();
        state.showCompatWarning = false;
    }
    if (ImGui::Button("Boot anyway", full)) {
        uidialogs::ApplyCompatMutes(m, w);
        if (m)
            m->Resume();
        state.showCompatWarning = false;
    }
    ImGui::Spacing();
    // The boxes write straight into the shared warning state, where ticks survive from frame to
    // frame until an answer passes them to the machine.
    ImGui::Checkbox("Turn off compatibility checks for this title", &w.mbTitleMuted);
    ImGui::Checkbox("Turn off all compatibility warnings", &w.mbAllMuted);
    ImGui::End();
}
