// The bridge's screen-capture verbs: the last completed frame as a PNG file or as raw XRGB8888
// pixels, inline as base64 or written to a file the client names (through the bridge's file
// hook). Nothing is rendered or advanced: the frame is the one GTIA finished last.
#include <frontend/automation/bridge.h>
#include <frontend/automation/bridgepng.h>
#include <frontend/automation/bridgeverbs.h>

#include <chips/video/gtia.h>
#include <machine/simulator.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <cstring>

namespace QVBridge {

namespace {

void AppendDimField(std::string& body, uint32 width, uint32 height) {
    AddU32(body, "width", width);
    AddU32(body, "height", height);
}

// The last completed frame as packed XRGB8888 pixels, rows of exactly width pixels; false when
// there is none yet or it has no size.
bool CaptureFrame(QVSimulator& sim, std::vector<uint32>& pixels, uint32& width, uint32& height) {
    KQPixmapBuffer effects;
    KQPixmap frame{};
    if (!sim.GetGTIA().GetLastFrameBuffer(effects, frame) || frame.width <= 0 || frame.height <= 0)
        return false;
    KQPixmapBuffer rgb;
    rgb.init(frame.width, frame.height, kKQPixmapFormat_XRGB8888);
    KQPixmapBlt(rgb, frame);
    width = (uint32)frame.width;
    height = (uint32)frame.height;
    pixels.resize((size_t)width * height);
    for (uint32 y = 0; y < height; ++y)
        memcpy(pixels.data() + (size_t)y * width, (const uint8*)rgb.data + (ptrdiff_t)y * rgb.pitch,
               (size_t)width * 4);
    return true;
}

std::string Capture(QVSimulator& sim, const Tokens& tokens, bool png) {
    const std::string verb = png ? "SCREENSHOT" : "RAWSCREEN";
    std::string path;
    bool hasPath = false;
    bool inlineOut = true;
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string_view value;
        if (MatchKey(tokens[i], "path", value)) {
            path = value;
            hasPath = true;
        } else if (MatchKey(tokens[i], "inline", value)) {
            inlineOut = value == "1" || value == "on" || value == "yes" || value == "true";
        } else {
            return JsonError(verb + ": unknown option: " + tokens[i]);
        }
    }
    if (!hasPath && !inlineOut)
        return JsonError(verb + ": must specify path= or inline=true");

    std::vector<uint32> pixels;
    uint32 width = 0, height = 0;
    if (!CaptureFrame(sim, pixels, width, height))
        return JsonError(verb + ": no frame available yet");

    std::vector<uint8> encoded;
    const uint8* bytes;
    size_t size;
    if (png) {
        EncodePng(pixels.data(), width, height, encoded);
        bytes = encoded.data();
        size = encoded.size();
    } else {
        bytes = (const uint8*)pixels.data();
        size = pixels.size() * 4;
    }

    std::string body;
    AppendDimField(body, width, height);
    if (png) {
        AddString(body, "format", "png");
    } else {
        AddString(body, "format", "xrgb8888");
        AddString(body, "endian", "little");
        AddU32(body, "stride", width * 4);
    }
    if (hasPath) {
        // A NUL inside the path would name another file.
        if (path.find('\0') != std::string::npos || !GetHooks().mpWriteFile(path.c_str(), bytes, size))
            return JsonError(verb + ": failed to write " + path);
        AddString(body, "path", path);
        AddField(body, "bytes", std::to_string(size));
    } else {
        AddString(body, "encoding", "base64");
        // Base64 needs no escaping.
        AddField(body, "data", '"' + Base64Encode(bytes, size) + '"');
    }
    return JsonOk(body);
}

}  // namespace

std::string CmdScreenshot(QVSimulator& sim, const Tokens& tokens) { return Capture(sim, tokens, true); }

std::string CmdRawScreen(QVSimulator& sim, const Tokens& tokens) { return Capture(sim, tokens, false); }

std::string CmdRenderFrame(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() > 1)
        return JsonError("RENDER_FRAME: unknown option: " + tokens[1]);
    return CmdScreenshot(sim, {"SCREENSHOT", "inline=true"});
}

}  // namespace QVBridge
