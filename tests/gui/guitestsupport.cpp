#include "guitestsupport.h"

#include <support/testpaths.h>

#include <pixmap/blt.h>
#include <pixmap/pngdecoder.h>

#include <SDL_syswm.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace guitest {

bool InitVideo(std::string* error) {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    static std::string reason;
    if (!state) {
        if (!getenv("DISPLAY")) {
            reason = "no X display: run the gui tests through scripts/gui-session.sh";
            state = 2;
        } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            reason = SDL_GetError();
            state = 2;
        } else {
            state = 1;
        }
    }
    if (error)
        *error = reason;
    return state == 1;
}

GLWindow OpenGLWindow(int w, int h, bool es) {
    GLWindow result;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    result.window = SDL_CreateWindow("display test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!result.window)
        return result;
    result.context = SDL_GL_CreateContext(result.window);
    if (!result.context) {
        SDL_DestroyWindow(result.window);
        result.window = nullptr;
        return result;
    }
    SDL_GL_MakeCurrent(result.window, result.context);
    SDL_GL_SetSwapInterval(0);
    return result;
}

Image DecodePNGFile(const std::string& path) {
    Image img;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
    if (bytes.empty() || decoder->Decode(bytes.data(), (uint32)bytes.size()) != kPNGErrNone)
        return img;
    const KQPixmap& src = decoder->GetFrameBuffer();
    img.w = src.width;
    img.h = src.height;
    img.px.resize((size_t)img.w * (size_t)img.h);
    KQPixmap dst = {};
    dst.data = img.px.data();
    dst.width = img.w;
    dst.height = img.h;
    dst.pitch = (ptrdiff_t)img.w * 4;
    dst.format = kKQPixmapFormat_XRGB8888;
    KQPixmapBlt(dst, src);
    for (uint32& p : img.px)
        p &= 0xFFFFFF;
    return img;
}

Image LoadCard(int w, int h) {
    return DecodePNGFile(QVTestSourceDir(__FILE__) + "/data/card_" + std::to_string(w) + "x" + std::to_string(h) +
                         ".png");
}

Image ScaleNearest(const Image& src, int factor) {
    Image out;
    out.w = src.w * factor;
    out.h = src.h * factor;
    out.px.resize((size_t)out.w * (size_t)out.h);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.px[(size_t)y * (size_t)out.w + (size_t)x] = src.at(x / factor, y / factor);
    return out;
}

Image FromRGBA(const std::vector<uint8>& rgba, int w, int h) {
    Image img;
    img.w = w;
    img.h = h;
    img.px.resize((size_t)w * (size_t)h);
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = (uint32)rgba[4 * i] << 16 | (uint32)rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
    return img;
}

int MaxChannelDifference(const Image& a, const Image& b, std::string* where) {
    if (a.w != b.w || a.h != b.h)
        return 256;
    int worst = 0;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const uint32 p = a.at(x, y), q = b.at(x, y);
            for (int s = 0; s < 24; s += 8) {
                const int d = std::abs((int)((p >> s) & 0xFF) - (int)((q >> s) & 0xFF));
                if (d > worst) {
                    worst = d;
                    if (where) {
                        char text[96];
                        snprintf(text, sizeof text, "(%d, %d): %06X vs %06X", x, y, p, q);
                        *where = text;
                    }
                }
            }
        }
    }
    return worst;
}

Image CaptureWindow(SDL_Window* window) {
    Image img;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return img;
    SDL_RaiseWindow(window);
    const std::string png = TempPath("capture.png");
    char command[512];
    snprintf(command, sizeof command, "import -window 0x%lx '%s' 2>/dev/null", (unsigned long)info.info.x11.window,
             png.c_str());
    if (system(command) != 0)
        return img;
    return DecodePNGFile(png);
}

void WriteRaw(const std::string& path, const Image& img) {
    std::ofstream out(path, std::ios::binary);
    const uint32 header[2] = {(uint32)img.w, (uint32)img.h};
    out.write((const char*)header, sizeof header);
    out.write((const char*)img.px.data(), (std::streamsize)(img.px.size() * 4));
}

std::string TempPath(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/qv_gui_" + std::to_string(getpid()) + "_" + name;
}

int RunModel(const std::string& script, const std::string& args) {
    const std::string command =
        std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/" + script + "' " + args;
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace guitest
