// libFuzzer target for the test-mode server's command lines: each line of the input goes through
// DispatchCommand with a UI state, a headless machine running the bridge tests' kernel (its path
// compiled in as QV_TESTMODELINE_KERNEL) and an ImGui context without a back end that has drawn a
// few frames of a test window, so that the widgets are captured; after every line whose first
// byte is odd a UI frame is drawn and the post-render step runs, so that clicks and waits move on.
// Deferred actions and screenshots are recorded instead of run: this file defines the two entry
// points of the UI shell that the server calls. The emote pictures are GL textures, which a context
// without a back end cannot have, so this file also stands in for their lookup with an id per
// icon, and each frame draws two of them over everything for list_emotes to find; a question is
// queued for query_confirm to read.
//
// Build with fuzz/build.sh. Checks: no crash or hang; every reply is one line that the library's
// JSON reader parses into an object whose first member is "ok"; only "wait_frames" answers
// nothing now.
#include <frontend/automation/testmode.h>
#include <frontend/automation/testmodeinternal.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uistate.h>

#include <base/json.h>
#include <machine/headlessmachine.h>

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Recorded {
    std::vector<std::string> mDeferred;
    std::string mSaveFramePath;
};
Recorded g_recorded;

struct Fixture {
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVUIState mUI;
    bool mChecks[4] = {true, false, false, true};
    char mText[64] = "text";
    int mSlider = 5;
    float mDrag = 0.5f;
};

Fixture* g_fixture = nullptr;

// The emote textures' ids: any distinct non-null values do, as nothing draws them.
char g_emoteTextures[QVEmotes::kCount];

void Check(bool ok, const char* what, std::string_view detail) {
    if (!ok) {
        fprintf(stderr, "testmodeline_fuzz: %s %.*s\n", what, (int)std::min<size_t>(detail.size(), 300), detail.data());
        abort();
    }
}

// The test window: every kind of widget the capture tells apart, labels with bytes that need
// escaping, a window name with blanks and a second window with a twin label.
void DrawFrame() {
    Fixture& f = *g_fixture;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(400, 500), ImGuiCond_FirstUseEver);
    ImGui::Begin("Test Window");
    ImGui::Checkbox("Check", &f.mChecks[0]);
    ImGui::Checkbox("Tab\there \"q\" \x01\xff##odd", &f.mChecks[1]);
    if (ImGui::TreeNode("Node")) {
        ImGui::Button("Inner");
        ImGui::TreePop();
    }
    ImGui::InputText("Text", f.mText, sizeof f.mText);
    ImGui::SliderInt("Slider", &f.mSlider, 0, 10);
    ImGui::DragFloat("Drag", &f.mDrag);
    if (ImGui::Button("Open popup"))
        ImGui::OpenPopup("popup");
    if (ImGui::BeginPopup("popup")) {
        ImGui::MenuItem("Item", nullptr, &f.mChecks[2]);
        ImGui::EndPopup();
    }
    ImGui::InvisibleButton("##unnamed", ImVec2(20, 20));
    ImGui::End();
    ImGui::Begin("Second \\ window");
    ImGui::Checkbox("Check", &f.mChecks[3]);
    ImGui::End();
    ImDrawList* overlay = ImGui::GetForegroundDrawList();
    overlay->AddImage(QVEmotes::GetTexture(3, nullptr, nullptr), ImVec2(20, 20), ImVec2(84, 84));
    overlay->AddImage(QVEmotes::GetTexture(15, nullptr, nullptr), ImVec2(700, 500), ImVec2(764, 564));
    ImGui::Render();
    QVTestModePostRender(f.mpMachine->Sim(), f.mUI);
}

void Setup() {
    static Fixture fixture;
    g_fixture = &fixture;
    std::ifstream in(QV_TESTMODELINE_KERNEL, std::ios::binary);
    const std::vector<uint8> rom((std::istreambuf_iterator<char>(in)), {});
    Check(rom.size() == 16384, "no kernel at", QV_TESTMODELINE_KERNEL);
    QVHeadlessMachine::Config config;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    fixture.mpMachine = std::make_unique<QVHeadlessMachine>(config);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    g_testModeEnabled = true;
    QVTestMode::InstallCapture(ImGui::GetCurrentContext());
    // Never answered: the frames here do not draw the questions.
    QVUIConfirmOptions question;
    question.title = "Reset \"now\"?";
    question.message = "Line one\nline\ttwo \x01\xff";
    question.confirmLabel = "Reset";
    QVUIShowConfirm(std::move(question));
    for (int i = 0; i < 3; ++i)
        DrawFrame();
    // The fixture reaches both: the question reads back, and both emotes list.
    const std::string confirm = QVTestMode::DispatchCommand("query_confirm", fixture.mpMachine->Sim(), fixture.mUI);
    Check(confirm.find("\"open\":true") != std::string::npos, "no question in", confirm);
    const std::string emotes = QVTestMode::DispatchCommand("list_emotes", fixture.mpMachine->Sim(), fixture.mUI);
    Check(emotes.find("\"icon\":3") != std::string::npos && emotes.find("\"icon\":15") != std::string::npos,
          "no emotes in", emotes);
}

void CheckReply(std::string_view line, const std::string& reply) {
    if (reply.empty()) {
        Check(line.find("wait_frames") != std::string_view::npos, "no reply to", line);
        return;
    }
    Check(reply.find('\n') == std::string::npos, "a reply of more than one line:", reply);
    Check(reply.compare(0, 6, "{\"ok\":") == 0, "a reply that does not start with \"ok\":", reply);
    KQJSONReader reader;
    KQJSONDocument doc;
    Check(reader.Parse(reply.data(), reply.size(), doc) && doc.GetRoot().IsObject(), "not a JSON object:", reply);
}

}  // namespace

void QVUIPushDeferred(QVDeferredActionType type, const char* path, int value) {
    g_recorded.mDeferred.push_back(std::to_string((int)type) + " " + std::to_string(value) + " " + path);
}

void QVUISetSaveFramePath(const char* path) { g_recorded.mSaveFramePath = path; }

ImTextureID QVEmotes::GetTexture(int n, int* w, int* h) {
    if (n < 0 || n >= kCount)
        return nullptr;
    if (w)
        *w = 64;
    if (h)
        *h = 64;
    return &g_emoteTextures[n];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_fixture)
        Setup();
    Fixture& f = *g_fixture;
    f.mUI = QVUIState();
    g_recorded = Recorded();
    QVTestMode::ClearPendingActions();
    QVTestMode::SetCommandsBlocked(false);
    std::string_view input((const char*)data, size);
    while (!input.empty()) {
        const size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const std::string reply = QVTestMode::DispatchCommand(line, f.mpMachine->Sim(), f.mUI);
        CheckReply(line, reply);
        if (!line.empty() && (line[0] & 1))
            DrawFrame();
    }
    // Whatever the lines asked, the UI still draws, and its items still list.
    DrawFrame();
    CheckReply("list_items", QVTestMode::ListItems(""));
    return 0;
}
