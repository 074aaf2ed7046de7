/*
 * Captures the window's picture for the clipboard or a BMP file, and draws the status line and the
 * text selection over the emulated display. A clipboard copy spans two frames: a request sets a
 * flag, the end of the frame reads the pixels into a surface, and the start of the next encodes
 * them as BMP and pipes them to an external program. A save needs only a path, left under a mutex
 * and taken by the frame loop. The status line is split into gathering inputs, composing items and
 * drawing them, so the composing works without a machine or a window. The selection code relies on
 * the display rectangle stored by QVUISetMainDisplayRect.
 */
#include <frontend/ui/menus/uiframecapture.h>

#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/menus/uipaste.h>
#include <frontend/ui/menus/uitextselect.h>

#include <frontend/commands/uiaccel.h>
#include <frontend/display/displaybackend.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <base/string.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to the clipboard program, which finds the X display through environment variables.
extern char** environ;

namespace uiframecapture {

bool g_copyRequested = false;
// Set with or without a surface: pending with a null surface means the read failed, which the next
// frame reports.
bool g_copyPending = false;
SDL_Surface* g_pCopySurface = nullptr;  // the picture read for the pending copy
// Guards g_saveFramePath, which the file dialog's callback sets and the frame loop takes.
std::mutex g_saveFrameMutex;
// Empty means that no save is waiting.
std::string g_saveFramePath;
std::string g_clipboardProgram = "xclip";
// Left, top, width and height of the emulated display. A width or height of zero turns text
// selection off, as before the first QVUISetMainDisplayRect.
float g_displayRect[4] = {};

// An SDL stream that writes into a byte vector, growing it.
struct VectorStream {
    std::vector<uint8>* mpOut;
    size_t mPos;
};

// Valid only for streams set up by QVUIEncodeBMP, which stores the VectorStream's address in
// data1.
VectorStream& StreamOf(SDL_RWops* ops) { return *static_cast<VectorStream*>(ops->hidden.unknown.data1); }

size_t VectorWrite(SDL_RWops* ops, const void* data, size_t size, size_t count) {
    VectorStream& s = StreamOf(ops);
    const size_t n = size * count;
    // Grows only past the end, because SDL's BMP writer seeks back to fill in sizes in the header
    // and must not cut off what follows. Writing 4 bytes at position 10 of a 12 byte vector makes
    // it 14 long.
    if (s.mPos + n > s.mpOut->size())
        s.mpOut->resize(s.mPos + n);
    memcpy(s.mpOut->data() + s.mPos, data, n);
    s.mPos += n;
    // SDL counts in objects of the given size, not in bytes.
    return count;
}

Sint64 VectorSeek(SDL_RWops* ops, Sint64 offset, int whence) {
    VectorStream& s = StreamOf(ops);
    const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? (Sint64)s.mPos : (Sint64)s.mpOut->size();
    // Only positions before the start are refused, with the -1 that SDL_SetError returns. A
    // position past the end is allowed; the next write's resize fills the gap with zeros.
    if (base + offset < 0)
        return SDL_SetError("seek before start");
    s.mPos = (size_t)(base + offset);
    return (Sint64)s.mPos;
}

Sint64 VectorSize(SDL_RWops* ops) { return (Sint64)StreamOf(ops).mpOut->size(); }

// The stream is for writing only; 0 tells SDL that nothing was read.
size_t VectorRead(SDL_RWops*, void*, size_t, size_t) { return 0; }

int VectorClose(SDL_RWops* ops) {
    // Frees the SDL_RWops alone; the vector belongs to the caller and outlives the stream.
    SDL_FreeRW(ops);
    return 0;
}

// Writes everything to the descriptor; false on error.
bool WriteAll(int fd, const uint8* data, size_t n) {
    // One write may take less than was asked for, so the loop moves on by what was accepted: if
    // 65536 of 100000 bytes went out, the next pass offers the remaining 34464.
    while (n) {
        const ssize_t w = write(fd, data, n);
        if (w < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= (size_t)w;
    }
    return true;
}

// Alpha is fixed at 1, so the packed value is never 0, which the status items use for the default
// text colour.
uint32 Colour(float r, float g, float b) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 1)); }

}  // namespace uiframecapture

// Returns a new surface that the caller must free, or null if there is no backend, no size or the
// read fails.
SDL_Surface* ReadFramebufferToSurface(IDisplayBackend* backend) {
    if (!backend)
        return nullptr;
    if (backend->GetType() != kDisplayBackendOpenGL) {
        SDL_Renderer* renderer = backend->GetSDLRenderer();
        int w = 0, h = 0;
        // Asks for the output size in pixels, which can exceed the window's size on a high-DPI
        // screen.
        if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
            return nullptr;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return nullptr;
        // The format named here must match the surface's, as SDL writes pixels of that layout
        // straight into its memory.
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) != 0) {
            SDL_FreeSurface(surface);
            return nullptr;
        }
        return surface;
    }
    int w = 0, h = 0;
    SDL_Window* window = backend->GetWindow();
    if (window)
        SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0)
        return nullptr;
    // On a little-endian machine ABGR8888 lies in memory as R, G, B, A bytes, the order of
    // OpenGL's RGBA reads.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface)
        return nullptr;
    if (!backend->ReadPixels(surface->pixels, surface->pitch, 0, 0, w, h)) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

SDL_Surface* QVUIReadFramebuffer() {
    return ReadFramebufferToSurface(QVUIGetDisplayBackend());
}

void QVUIRequestCopyFrame() {
    // Only a note: the frame is still being built at this point, so reading is left to
    // QVUIFrameEndCopyRequest.
    uiframecapture::g_copyRequested = true;
}

void QVUIFrameEndCopyRequest() {
    if (!uiframecapture::g_copyRequested)
        return;
    uiframecapture::g_copyRequested = false;
    uiframecapture::g_copyPending = true;
    // The picture is read now, complete and as it is about to be presented; the next frame
    // hands it over.
    if (uiframecapture::g_pCopySurface)
        SDL_FreeSurface(uiframecapture::g_pCopySurface);
    // A second copy replaces a picture not yet handed over, which was freed just above. The result
    // may be null; the pending flag stays set so that the failure gets printed.
    uiframecapture::g_pCopySurface = QVUIReadFramebuffer();
}

// Returns an empty vector on failure, which callers use as the error sign.
std::vector<uint8> QVUIEncodeBMP(SDL_Surface* surface) {
    std::vector<uint8> bytes;
    SDL_RWops* ops = SDL_AllocRW();
    if (!ops)
        return bytes;
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->size = uiframecapture::VectorSize;
    ops->seek = uiframecapture::VectorSeek;
    ops->read = uiframecapture::VectorRead;
    ops->write = uiframecapture::VectorWrite;
    ops->close = uiframecapture::VectorClose;
    // A local is enough here: SDL_SaveBMP_RW closes the stream before it returns, so nothing uses
    // the pointer afterwards.
    uiframecapture::VectorStream stream{&bytes, 0};
    ops->hidden.unknown.data1 = &stream;
    // The final 1 makes SDL close the stream on failure too, so it is not freed here. A
    // half-written picture is dropped.
    if (SDL_SaveBMP_RW(surface, ops, 1) != 0)
        bytes.clear();
    return bytes;
}

void QVUISetClipboardImageProgram(const char* program) {
    uiframecapture::g_clipboardProgram = program ? program : "xclip";
}

bool QVUICopyBMPToClipboard(const std::vector<uint8>& bmp, std::string& error) {
    if (bmp.empty()) {
        error = "no picture";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps the pipe's write end out of the child. If the child held a copy, it
    // would never see the end of its input.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not inherit close-on-exec, so the pipe's read end
    // survives as the program's standard input.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // xclip stays behind to serve the selection: it must not hold on to our output streams (a
    // caller reading them to their end would wait for it).
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string& program = uiframecapture::g_clipboardProgram;
    const char* argv[] = {program.c_str(), "-selection", "clipboard", "-t", "image/bmp", "-i", nullptr};
    pid_t pid = 0;
    // posix_spawnp looks the name up in PATH and returns the error number itself instead of
    // setting errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our read end closed, writing to a program that has quit fails at once instead of
    // filling a pipe nobody reads.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        error = program + ": " + strerror(rc);
        return false;
    }
    // A program that quits early must not end this one with SIGPIPE.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const bool written = uiframecapture::WriteAll(fds[1], bmp.data(), bmp.size());
    // Saved now because close, sigaction and waitpid below may overwrite errno.
    const int writeErrno = errno;
    // Closing marks the end of the picture. It must come before waitpid, or the program would wait
    // for more data while we wait for it.
    close(fds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    // xclip leaves a child behind to serve the selection and returns once it has the data.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the write result: when the program fails early, its status says more than the
    // broken pipe that follows from it. An end by signal is shown as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        char text[96];
        snprintf(text, sizeof text, "%s exited with status %d", program.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        error = text;
        return false;
    }
    if (!written) {
        error = std::string("writing to ") + program + ": " + strerror(writeErrno);
        return false;
    }
    return true;
}

void QVUIFrameStartCopyPending() {
    if (!uiframecapture::g_copyPending)
        return;
    // Cleared before the work, so a failed copy is reported once and not retried every frame.
    uiframecapture::g_copyPending = false;
    SDL_Surface* surface = uiframecapture::g_pCopySurface;
    // Ownership moves to the local pointer, which is freed as soon as the BMP bytes exist.
    uiframecapture::g_pCopySurface = nullptr;
    if (!surface) {
        printf("[UI] ERROR: Copy frame: failed to read pixels: %s\n", SDL_GetError());
        return;
    }
    const std::vector<uint8> bmp = QVUIEncodeBMP(surface);
    SDL_FreeSurface(surface);
    std::string error;
    if (bmp.empty())
        error = SDL_GetError();
    if (!bmp.empty() && QVUICopyBMPToClipboard(bmp, error))
        printf("[UI] Frame copied to clipboard\n");
    else
        printf("[UI] ERROR: Failed to copy frame to clipboard: %s\n", error.c_str());
}

void QVUISaveFrameCallback(void*, const char* const* paths, int) {
    // A null list, an empty list or an empty name leaves any waiting path as it was. Only the
    // first chosen path is used.
    if (!paths || !paths[0] || !paths[0][0])
        return;
    QVUISetSaveFramePath(paths[0]);
}

void QVUISetSaveFramePath(const char* path) {
    std::lock_guard<std::mutex> lock(uiframecapture::g_saveFrameMutex);
    // Copies the text, so the caller's buffer need not last. Null or an empty path withdraws a
    // waiting save.
    uiframecapture::g_saveFramePath = path ? path : "";
}

void QVUIFrameSaveFramePending() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(uiframecapture::g_saveFrameMutex);
        // The swap takes the path and leaves an empty one in a single step. The lock ends with
        // this block and is not held during the slow pixel read and file write.
        path.swap(uiframecapture::g_saveFramePath);
    }
    // QVUISaveFrame (scripts, the command line) leaves its request with the platform layer.
    KQStringA pending;
    // With a path already in hand the second test is skipped, so the platform layer's request is
    // not taken in this call.
    if (path.empty() && QVUITakePendingSaveFrame(pending))
        path.assign(pending.c_str(), pending.size());
    if (path.empty())
        return;
    SDL_Surface* surface = QVUIReadFramebuffer();
    if (!surface) {
        printf("[UI] ERROR: Failed to read pixels: %s\n", SDL_GetError());
        return;
    }
    if (SDL_SaveBMP(surface, path.c_str()) == 0)
        printf("[UI] Frame saved to %s\n", path.c_str());
    else
        printf("[UI] ERROR: Failed to save frame: %s\n", SDL_GetError());
    SDL_FreeSurface(surface);
}

void QVUIComposeStatusItems(const QVUIStatusInputs& in, std::vector<QVUIStatusItem>& items) {
    using uiframecapture::Colour;
    // Clearing keeps the vector's capacity, which lets the caller reuse it each frame.
    items.clear();
    const bool tape = in.mbIndicators && in.mbTape;
    const bool drives = in.mbIndicators && in.mDrivesLoaded;
    if (!in.mbShowFPS && !in.mbRecording && !in.mbPaused && !drives && !tape)
        return;
    // Items keep their text inline: a shown overlay allocates nothing per frame.
    auto add = [&items](uint32 colour) -> char* {
        // The returned pointer leads into the newest item and holds only until the next add, which
        // may move the items. Each caller therefore prints into it at once.
        items.emplace_back();
        items.back().mColour = colour;
        return items.back().mText;
    };
    constexpr size_t n = sizeof(QVUIStatusItem::mText);
    // ImGui's own rate stands in while no measured rate is available. Colour 0 selects the default
    // text colour.
    if (in.mbShowFPS)
        snprintf(add(0), n, "%.0f FPS", in.mMeasuredFPS > 0 ? in.mMeasuredFPS : in.mImGuiFPS);
    if (in.mbPaused)
        snprintf(add(Colour(1, 1, 0)), n, "PAUSED");
    if (in.mbRecording) {
        if (in.mbRecordingPaused)
            snprintf(add(Colour(1, 0.6f, 0.3f)), n, "REC PAUSED");
        else
            snprintf(add(Colour(1, 0.3f, 0.3f)), n, "REC");
    }
    if (!in.mbIndicators)
        return;
    // Bit 0 is drive D1, so a mask of 5 (bits 0 and 2) shows D1 and D3.
    for (int i = 0; i < 15; ++i) {
        if (in.mDrivesLoaded & (1u << i))
            snprintf(add(Colour(0.5f, 0.8f, 0.5f)), n, "D%d", i + 1);
    }
    if (in.mbTape) {
        // Clamped before the cast, since converting a negative float to unsigned is undefined. The
        // upper limit prints as 99999:59, and a position of 125.7 seconds as 2:05.
        const unsigned seconds = (unsigned)std::clamp(in.mTapePosition, 0.0f, 5999999.0f);
        snprintf(add(in.mbTapeMoving ? Colour(0.2f, 1, 0.2f) : Colour(0.5f, 0.5f, 0.5f)), n, "C: %u:%02u",
                 seconds / 60, seconds % 60);
    }
}

void QVUIRenderStatusOverlay() {
    QVUIStatusInputs in;
    in.mbShowFPS = QVUIGetShowFPS();
    in.mbIndicators = QVUIGetDisplayIndicators();
    in.mImGuiFPS = ImGui::GetIO().Framerate;
    in.mbRecording = QVUIIsRecording();
    in.mbRecordingPaused = QVUIIsRecordingPaused();
    QVSimulator* sim = QVSettingsGetSimulator();
    if (sim) {
        in.mbPaused = sim->IsPaused();
        if (in.mbIndicators) {
            for (int i = 0; i < 15; ++i) {
                IQVDiskInterface* disk = sim->GetDiskInterface(i);
                // A drive is listed only if something is attached to its interface and a disk is
                // in it.
                if (disk && disk->GetClientCount() > 0 && disk->IsDiskLoaded())
                    in.mDrivesLoaded |= (uint16)(1u << i);
            }
            if (IQVCassette* cassette = sim->GetCassette(); cassette && cassette->IsLoaded()) {
                in.mbTape = true;
                in.mbTapeMoving = cassette->IsPlaying() || cassette->IsRecording();
                in.mTapePosition = cassette->GetPosition();
            }
        }
    }
    static std::vector<QVUIStatusItem> items;
    // At most 19 items can occur: frame rate, pause, recording, 15 drives and the tape. Room for
    // 20 thus means one allocation for the program's lifetime.
    items.reserve(20);
    QVUIComposeStatusItems(in, items);
    if (items.empty())
        return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot 1, 1 pins the window's bottom right corner 10 pixels inside the viewport's, so the
    // window grows to the left as items are added.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 10, viewport->Pos.y + viewport->Size.y - 10),
                            ImGuiCond_Always, ImVec2(1, 1));
    ImGui::SetNextWindowBgAlpha(0.5f);
    // Without mouse input, navigation or focus the overlay does not take clicks or keys meant for
    // the display beneath it.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##StatusOverlay", nullptr, flags)) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (i)
                ImGui::SameLine();
            if (items[i].mColour)
                ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(items[i].mColour), "%s", items[i].mText);
            else
                ImGui::TextUnformatted(items[i].mText);
        }
    }
    ImGui::End();
}

void QVUISetMainDisplayRect(float x, float y, float w, float h) {
    // Kept until the next call, so it has to be set again whenever the display moves or changes
    // size.
    float* r = uiframecapture::g_displayRect;
    r[0] = x, r[1] = y, r[2] = w, r[3] = h;
}

void QVUIRenderMainDisplayTextSelection() {
    const float* r = uiframecapture::g_displayRect;
    if (QVUIDebuggerIsOpen() || r[2] <= 0 || r[3] <= 0)
        return;
    const ImVec2 pos(r[0], r[1]);
    const ImVec2 size(r[2], r[3]);
    // Free means neither captured by the emulated machine nor wanted by an ImGui window.
    const bool mouseFree = !QVUIIsMouseCaptured() && !ImGui::GetIO().WantCaptureMouse;
    // A drag in progress owns the mouse until it ends.
    if (QVUIGetTextSelection().mbDragging || QVUIIsTextSelected() || mouseFree)
        QVUITextSelectionHandleMouse(pos, size);
    const ImVec2 mouse = ImGui::GetMousePos();
    // The left and top edges count as inside, the right and bottom ones do not: a display at x 100
    // and 400 wide takes clicks from 100 up to, but not including, 500.
    if (mouseFree && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && mouse.x >= pos.x && mouse.y >= pos.y &&
        mouse.x < pos.x + size.x && mouse.y < pos.y + size.y)
        ImGui::OpenPopup("##DisplayContextMenu");
    // The name must equal the one given to OpenPopup. Unlike End for windows, EndPopup is called
    // only when BeginPopup returned true.
    if (ImGui::BeginPopup("##DisplayContextMenu")) {
        const bool selected = QVUIIsTextSelected();
        if (ImGui::MenuItem("Copy Text", QVUIGetShortcutStringForCommand("Edit.CopyText"), false, selected))
            QVUITextCopy(kQVTextCopyMode_Text);
        if (ImGui::MenuItem("Copy Escaped Text", nullptr, false, selected))
            QVUITextCopy(kQVTextCopyMode_Escaped);
        if (ImGui::MenuItem("Copy Hex", nullptr, false, selected))
            QVUITextCopy(kQVTextCopyMode_Hex);
        if (ImGui::MenuItem("Copy Unicode", nullptr, false, selected))
            QVUITextCopy(kQVTextCopyMode_Unicode);
        ImGui::Separator();
        if (ImGui::MenuItem("Paste", QVUIGetShortcutStringForCommand("Edit.PasteText"), false, QVUIClipIsTextAvailable()))
            QVUIPasteText();
        ImGui::EndPopup();
    }
    // The background list is drawn behind all ImGui windows, so the highlight does not cover menus
    // and dialogs.
    QVUITextSelectionDrawOverlay(pos, size, ImGui::GetBackgroundDrawList());
}
