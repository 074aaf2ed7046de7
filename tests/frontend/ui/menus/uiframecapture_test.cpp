/*
 * Checks the texts of the status overlay, the encoding of a frame as BMP, and its way to a
 * clipboard program or a file. A software renderer's tiny picture takes the place of the display,
 * and a shell script that of the clipboard program; the script writes its arguments and input to
 * files which the tests read back. Copy requests and save paths are only noted when they are made
 * and are carried out by the per-frame calls, so the tests make those calls in frame order. The
 * display back end and the clipboard program are process-wide and are set back to null after use.
 * A POSIX shell is needed, and Python with PIL for the encoding test.
 */
#include <frontend/ui/menus/uiframecapture.h>

#include <frontend/display/displaybackend.h>
#include <frontend/ui/uimain.h>

#include <support/testpaths.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace uiframecapture_test {

// A clipboard program that keeps its arguments and input in files next to it.
std::string FakeClipboardProgram(const std::string& saved) {
    const std::string script = saved + ".sh";
    {
        // The block closes the stream, so the whole script is on disk before it is made executable
        // and run.
        std::ofstream out(script);
        // For a saved path of /t/clip the script is /t/clip.sh, which writes its arguments to
        // /t/clip.args and its standard input to /t/clip. The paths stand in single quotes, so
        // they may hold spaces but no single quote.
        out << "#!/bin/sh\necho \"$@\" > '" << saved << ".args'\ncat > '" << saved << "'\n";
    }
    // The script is started by its path, so it needs the execute bit.
    chmod(script.c_str(), 0755);
    return script;
}

// Takes the same base path as FakeClipboardProgram; the empty suffix is the saved input itself. A
// file that was never written is no error, since the result of remove is not looked at.
void RemoveFakeClipboardFiles(const std::string& saved) {
    for (const char* suffix : {"", ".sh", ".args"})
        remove((saved + suffix).c_str());
}

std::vector<std::string> Texts(const QVUIStatusInputs& in) {
    std::vector<QVUIStatusItem> items;
    QVUIComposeStatusItems(in, items);
    std::vector<std::string> texts;
    for (const QVUIStatusItem& item : items)
        texts.push_back(item.mText);
    return texts;
}

// The items come in a fixed order: frame rate, pause, recording, drives, tape. With no switch set
// the list is empty.
TEST(UIStatusOverlay, ItemsAndWhenNothingShows) {
    ImGui::CreateContext();
    QVUIStatusInputs in;
    EXPECT_TRUE(Texts(in).empty());
    // Drives and the tape count only with the indicators on.
    in.mDrivesLoaded = 5;
    in.mbTape = true;
    EXPECT_TRUE(Texts(in).empty());
    in.mbIndicators = true;
    in.mTapePosition = 125.4f;
    // mDrivesLoaded is a bit mask with drive 1 in bit 0: 5 is binary 101, hence D1 and D3. A tape
    // position of 125.4 seconds is 2 minutes and 5 seconds.
    EXPECT_EQ(Texts(in), (std::vector<std::string>{"D1", "D3", "C: 2:05"}));

    in.mbShowFPS = true;
    // With no measured rate set, ImGui's own is shown, rounded: 59.6 gives 60.
    in.mImGuiFPS = 59.6f;
    in.mbPaused = true;
    in.mbRecording = true;
    EXPECT_EQ(Texts(in), (std::vector<std::string>{"60 FPS", "PAUSED", "REC", "D1", "D3", "C: 2:05"}));
    // A measured rate goes before ImGui's, which is still 59.6 here: 49.9 is shown as 50.
    in.mMeasuredFPS = 49.9f;
    in.mbRecordingPaused = true;
    // Drives and tape disappear although their values are still set; the other items do not depend
    // on this switch.
    in.mbIndicators = false;
    EXPECT_EQ(Texts(in), (std::vector<std::string>{"50 FPS", "PAUSED", "REC PAUSED"}));
    ImGui::DestroyContext();
}

// A back end whose framebuffer is a software renderer's 4 x 2 surface.
class PictureBackend final : public IDisplayBackend {
public:
    PictureBackend() {
        mpTarget = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_ARGB8888);
        // The value is in the surface's own ARGB layout: opaque, red 0x33, green 0x66, blue 0x99.
        // The save test looks for this colour in the written file.
        SDL_FillRect(mpTarget, nullptr, 0xFF336699);
        mpRenderer = SDL_CreateSoftwareRenderer(mpTarget);
    }
    ~PictureBackend() override {
        // The renderer draws into the surface, so it has to go before the surface does.
        SDL_DestroyRenderer(mpRenderer);
        SDL_FreeSurface(mpTarget);
    }
    int GetType() const override { return kDisplayBackendSDLRenderer; }
    SDL_Renderer* GetSDLRenderer() override { return mpRenderer; }
    SDL_Surface* mpTarget;
    SDL_Renderer* mpRenderer;

    // Reading through the back end fails, so the picture that the tests get can only have come by
    // way of GetSDLRenderer.
    bool ReadPixels(void*, int, int, int, int, int) override { return false; }
    // From here on the overrides only satisfy the interface: no window, no texture, no shaders and
    // no effect of any call.
    SDL_Window* GetWindow() override { return nullptr; }
    void UploadFrame(const void*, int, int, int) override {}
    void BeginFrame() override {}
    void RenderFrame(float, float, float, float, int, int) override {}
    void Present() override {}
    void OnResize(int, int) override {}
    bool SupportsScreenFX() const override { return false; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo&) override {}
    void SetFilterMode(int) override {}
    void SetFilterSharpness(float) override {}
    bool SupportsExternalShaders() const override { return false; }
    bool LoadShaderPreset(const char*) override { return false; }
    void ClearShaderPreset() override {}
    std::string GetShaderPresetPath() const override { return {}; }
    bool HasShaderPreset() const override { return false; }
    std::vector<LibrashaderParam> GetShaderParameters() const override { return {}; }
    bool SetShaderParameter(const char*, float) override { return false; }
    bool HasTexture() const override { return false; }
    int GetTextureWidth() const override { return 0; }
    int GetTextureHeight() const override { return 0; }
    uintptr_t GetImGuiTextureID() const override { return 0; }
};

// The picture is decoded by a different library than the one that made it, so a mistake shared by
// writer and reader cannot hide. The odd width would show wrong row padding: in a 24-bit file a
// row of 9 bytes is filled up to 12.
TEST(UIFrameCapture, BMPEncodingMatchesAnIndependentReader) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are found by the pitch, which may be larger than 3 x 4 bytes.
            uint8* p = (uint8*)surface->pixels + y * surface->pitch + x * 4;
            // On a little-endian machine the bytes of this packed format lie in the order R, G, B,
            // A. Red counts the columns and green the rows, so no two pixels are equal: the pixel
            // at (2, 1) is (12, 101, 200).
            p[0] = (uint8)(10 + x), p[1] = (uint8)(100 + y), p[2] = 200, p[3] = 255;
        }
    const std::vector<uint8> bmp = QVUIEncodeBMP(surface);
    SDL_FreeSurface(surface);
    // A BMP's file header of 14 bytes and info header of 40 make 54, so a good result has to be
    // longer.
    ASSERT_GT(bmp.size(), 54u);
    const std::string path = QVTestBuildPath("tests/uiframecapture_test.bmp");
    {
        // The block closes the file, so all of it is written before Python opens it.
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bmp.data(), (std::streamsize)bmp.size());
    }
    // PIL decodes the file; every pixel is printed as R,G,B.
    const std::string command = std::string(QV_PYTHON3) +
                                " -c \"import sys;from PIL import Image;im=Image.open(sys.argv[1]).convert('RGB');"
                                "print(im.size, list(im.getdata()))\" " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[512] = {};
    // One byte less than the buffer holds is read, so the terminator at text[n] fits even when the
    // output fills it.
    const size_t n = fread(text, 1, sizeof text - 1, pipe);
    // The exit status is not needed: if Python or PIL fails, no pixel list reaches standard output
    // and the comparison fails.
    pclose(pipe);
    text[n] = 0;
    EXPECT_STREQ(text, "(3, 2) [(10, 100, 200), (11, 100, 200), (12, 100, 200), (10, 101, 200), (11, 101, 200), (12, 101, 200)]\n");
    remove(path.c_str());
}

// A program that cannot be started is reported by its name, one that starts and fails by its exit
// status, and one that succeeds has to get the data unchanged.
TEST(UIFrameCapture, ClipboardProgramFailuresAreReported) {
    std::string error;
    QVUISetClipboardImageProgram("qv-no-such-clipboard-program");
    EXPECT_FALSE(QVUICopyBMPToClipboard({1, 2, 3}, error));
    EXPECT_NE(error.find("qv-no-such-clipboard-program"), std::string::npos) << error;
    // The false command exits with 1 without reading its input, so the copy has to cope with a
    // program that is gone before the data is taken.
    QVUISetClipboardImageProgram("false");
    EXPECT_FALSE(QVUICopyBMPToClipboard({1, 2, 3}, error));
    EXPECT_EQ(error, "false exited with status 1");
    // A program that reads everything and succeeds.
    const std::string saved = QVTestBuildPath("tests/uiframecapture_fakeclip");
    const std::string script = FakeClipboardProgram(saved);
    QVUISetClipboardImageProgram(script.c_str());
    // One MiB is more than a pipe holds by default, so the copy has to keep writing while the
    // program reads.
    std::vector<uint8> data(1 << 20);
    // The pattern i * 7 alone repeats after 256 bytes; adding i >> 9 changes it with every block
    // of 512, so neighbouring blocks that were lost or swapped would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7 + (i >> 9));
    EXPECT_TRUE(QVUICopyBMPToClipboard(data, error)) << error;
    std::ifstream in(saved, std::ios::binary);
    // char may be signed, so the byte read is cast back before it is compared; 200 would otherwise
    // come back as -56.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), std::istreambuf_iterator<char>(in),
                           [](uint8 a, char b) { return a == (uint8)b; }));
    std::ifstream args(saved + ".args");
    std::string line;
    std::getline(args, line);
    // A program set as the clipboard program has to accept these options, in the form xclip takes,
    // and read the picture from its standard input.
    EXPECT_EQ(line, "-selection clipboard -t image/bmp -i");
    RemoveFakeClipboardFiles(saved);
    // The script has just been removed, so its path must not stay set.
    QVUISetClipboardImageProgram(nullptr);
}

// Two requests made in one frame give one copy, which is done at the start of the next frame. A
// save takes its path from the dialog's callback and writes at the next pending call.
TEST(UIFrameCapture, CopyRequestsCollapseAndSaveWritesBMP) {
    PictureBackend backend;
    ASSERT_NE(backend.mpRenderer, nullptr);
    QVUISetDisplayBackend(&backend);
    const std::string clipFiles = QVTestBuildPath("tests/uiframecapture_fakeclip2");
    QVUISetClipboardImageProgram(FakeClipboardProgram(clipFiles).c_str());

    testing::internal::CaptureStdout();
    QVUIRequestCopyFrame();
    QVUIRequestCopyFrame();
    QVUIFrameStartCopyPending();  // asked during this frame: copied after its end
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // The end of the frame turns the requests into one pending copy, and the next start carries it
    // out. The second end and start find nothing left, which is why the message appears once.
    QVUIFrameEndCopyRequest();
    QVUIFrameStartCopyPending();
    QVUIFrameEndCopyRequest();
    QVUIFrameStartCopyPending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UI] Frame copied to clipboard\n");
    // The script saved what it got on its input, so loading it shows that a whole BMP arrived.
    SDL_Surface* copied = SDL_LoadBMP(clipFiles.c_str());
    ASSERT_NE(copied, nullptr) << SDL_GetError();
    EXPECT_EQ(copied->w, 4);
    SDL_FreeSurface(copied);
    RemoveFakeClipboardFiles(clipFiles);

    // An empty path is no request; a ".png" name still gets BMP bytes.
    testing::internal::CaptureStdout();
    const char* empty[] = {"", nullptr};
    QVUISaveFrameCallback(nullptr, empty, 0);
    QVUISaveFrameCallback(nullptr, nullptr, 0);
    QVUIFrameSaveFramePending();
    const std::string path = QVTestBuildPath("tests/uiframecapture_test.png");
    // The callback takes a list of paths that ends with a null pointer.
    const char* paths[] = {path.c_str(), nullptr};
    QVUISaveFrameCallback(nullptr, paths, 0);
    QVUIFrameSaveFramePending();
    QVUIFrameSaveFramePending();  // the path was taken
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UI] Frame saved to " + path + "\n");
    SDL_Surface* saved = SDL_LoadBMP(path.c_str());
    ASSERT_NE(saved, nullptr) << SDL_GetError();
    EXPECT_EQ(saved->w, 4);
    EXPECT_EQ(saved->h, 2);
    uint8 r, g, b;
    // SDL_GetRGB takes the colour apart by the loaded surface's own format, whose channel order
    // may differ from the source's, so the comparison holds for either.
    SDL_GetRGB(*(const uint32*)saved->pixels, saved->format, &r, &g, &b);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x336699);
    SDL_FreeSurface(saved);
    remove(path.c_str());

    QVUISetClipboardImageProgram(nullptr);
    // The back end is a local, so the global pointer is cleared before it goes out of scope.
    QVUISetDisplayBackend(nullptr);
}

}  // namespace uiframecapture_test
