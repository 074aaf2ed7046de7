// The test mode's view of the UI and its hands: every widget ImGui lays out in a frame, recorded
// through the test-engine hooks, and the queued clicks and waits, moved on after each frame.
//
// ImGui 1.86 has no input event queue, and the SDL back end rewrites the mouse position and
// buttons in its NewFrame: a click's input, posted after frame N, is written into ImGui's io by
// the frame hook at the start of ImGui::NewFrame of frame N + 1, after the back end and the
// shell's held-mouse tracking have had their say.
#include <frontend/automation/testmode.h>
#include <frontend/automation/testmodeinternal.h>

#include <frontend/automation/bridgecodec.h>
#include <frontend/imgui/testenginehooks.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QVTestMode {

namespace {

// The items of the frame (the first g_itemCount entries of g_items), and their labels and window
// names one after another, each ended by a NUL, after the NUL at offset 0 that stands for no text
// (the first g_textSize bytes of g_text). Both keep their storage from frame to frame, so that
// capture allocates nothing once the UI has settled, and grow out of the hooks' way; a window's
// name is added once for each run of items in it.
std::vector<TestItem> g_items(256);
size_t g_itemCount = 0;
std::vector<char> g_text(4096, '\0');
uint32 g_textSize = 1;
const ImGuiWindow* g_lastWindow = nullptr;
uint32 g_lastWindowOffset = 0;
std::vector<PendingAction> g_pendingActions;

// The mouse input the next frame sees (a click's move, press or release).
struct SyntheticMouse {
    bool mbPending = false;
    float mX = 0, mY = 0;
    int mButton = 0;  // 0 none, 1 left down, -1 left up
};
SyntheticMouse g_mouse;

// A label that came before its item: a tab item reports it ahead of its ItemAdd (with the status
// of the item before, so only the label is kept).
struct EarlyLabel {
    ImGuiID mId = 0;
    uint32 mLabelOffset = 0;
};
EarlyLabel g_earlyLabel;

[[gnu::cold, gnu::noinline]] void GrowItems() { g_items.resize(g_items.size() * 2); }
[[gnu::cold, gnu::noinline]] void GrowText(size_t needed) { g_text.resize(std::max(needed, g_text.size() * 2)); }

// The offset in the frame's text of a copy of text, NUL included. Labels are short: one pass
// copies while there is room, and a text that does not fit goes again once the storage grew.
uint32 AddText(const char* text) {
    const uint32 offset = g_textSize;
    char* const start = g_text.data() + offset;
    const size_t room = g_text.size() - offset;
    for (size_t i = 0; i < room; ++i) {
        if ((start[i] = text[i]) == '\0') {
            g_textSize = offset + (uint32)i + 1;
            return offset;
        }
    }
    GrowText(offset + strlen(text) + 1);
    return AddText(text);
}

// Items join the window's last run of items, or start a run with a copy of its name.
[[gnu::noinline]] void StartWindowRun(const ImGuiWindow* window) {
    g_lastWindow = window;
    g_lastWindowOffset = window && *window->Name ? AddText(window->Name) : 0;
}

void ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    if (!g_testModeEnabled || id == 0)
        return;
    const ImGuiContext& g = *ctx;
    if (g.CurrentWindow != g_lastWindow) [[unlikely]]
        StartWindowRun(g.CurrentWindow);
    // ImGui fills LastItemData before it calls the hook from ItemAdd; the button behaviour's
    // call for an item added without ItemAdd finds another item's data there.
    uint32 status = 0;
    if (g.LastItemData.ID == id) {
        status = (uint32)g.LastItemData.StatusFlags;
        if (g.LastItemData.InFlags & ImGuiItemFlags_Inputable)
            status |= kStatusInputable;
    }
    if (g_itemCount == g_items.size()) [[unlikely]]
        GrowItems();
    g_items[g_itemCount++] = {id, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y, status, 0, g_lastWindowOffset};
    if (g_earlyLabel.mId == id) [[unlikely]] {
        g_items[g_itemCount - 1].mLabelOffset = g_earlyLabel.mLabelOffset;
        g_earlyLabel = {};
    }
}

void ItemInfo(ImGuiContext*, ImGuiID id, const char* label, int flags) {
    if (!g_testModeEnabled || !label || !*label)
        return;
    for (size_t i = g_itemCount; i-- > 0;) {
        TestItem& item = g_items[i];
        if (item.mId == id) {
            item.mLabelOffset = AddText(label);
            item.mStatus = (uint32)flags | (item.mStatus & kStatusInputable);
            return;
        }
    }
    g_earlyLabel = {id, AddText(label)};
}

void Log(ImGuiContext*, const char* format, va_list args) {
    if (!g_testModeEnabled)
        return;
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    fprintf(stderr, "[TestMode] %s\n", text);
}

const char* FindItemDebugLabel(ImGuiContext*, ImGuiID id) {
    if (!g_testModeEnabled)
        return nullptr;
    for (const TestItem& item : GetItems())
        if (item.mId == id && item.mLabelOffset)
            return &g_text[item.mLabelOffset];
    return nullptr;
}

constexpr QVImGuiTestEngineHooks kHooks = {ItemAdd, ItemInfo, Log, FindItemDebugLabel};

// Before each new frame: the last frame's items go, and the frame sees the click's input.
void TestModeNewFrameHook(ImGuiContext* ctx, ImGuiContextHook*) {
    if (!g_testModeEnabled || QVImGuiGetTestEngineHooks() != &kHooks)
        return;
    ClearItems();
    if (!g_mouse.mbPending)
        return;
    ImGuiIO& io = ctx->IO;
    io.MousePos = ImVec2(g_mouse.mX, g_mouse.mY);
    if (g_mouse.mButton)
        io.MouseDown[0] = g_mouse.mButton > 0;
    g_mouse = {};
}

void PostMouse(const PendingAction& click, int button) {
    g_mouse.mbPending = true;
    g_mouse.mX = click.mX;
    g_mouse.mY = click.mY;
    g_mouse.mButton = button;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::span<const TestItem> GetItems() { return {g_items.data(), g_itemCount}; }

std::string_view ItemLabel(const TestItem& item) { return &g_text[item.mLabelOffset]; }

std::string_view ItemWindow(const TestItem& item) { return &g_text[item.mWindowOffset]; }

const TestItem* FindItem(std::string_view window, std::string_view label) {
    if (label.empty())
        return nullptr;
    for (const TestItem& item : GetItems())
        if (ItemLabel(item) == label && (window.empty() || Contains(ItemWindow(item), window)))
            return &item;
    return nullptr;
}

std::string ListItems(std::string_view windowFilter) {
    std::string items = "[";
    for (const TestItem& item : GetItems()) {
        if (!item.mLabelOffset || (!windowFilter.empty() && !Contains(ItemWindow(item), windowFilter)))
            continue;
        std::string body;
        QVBridge::AddString(body, "label", ItemLabel(item));
        QVBridge::AddString(body, "window", ItemWindow(item));
        QVBridge::AddU32(body, "id", item.mId);
        if (item.mStatus & kStatusCheckable) {
            QVBridge::AddString(body, "type", "checkbox");
            QVBridge::AddFlag(body, "checked", item.mStatus & kStatusChecked);
        } else if (item.mStatus & kStatusOpenable) {
            QVBridge::AddString(body, "type", "treenode");
            QVBridge::AddFlag(body, "opened", item.mStatus & kStatusOpened);
        } else {
            QVBridge::AddString(body, "type", item.mStatus & kStatusInputable ? "input" : "button");
        }
        AddRect(body, item.mMinX, item.mMinY, item.mMaxX - item.mMinX, item.mMaxY - item.mMinY);
        if (items.size() > 1)
            items += ',';
        items += QVBridge::WrapObject(body);
    }
    items += ']';
    std::string body;
    QVBridge::AddField(body, "items", items);
    return WithoutLineFeed(QVBridge::JsonOk(body));
}

bool QueueClick(std::string_view window, std::string_view label) {
    const TestItem* item = FindItem(window, label);
    if (!item)
        return false;
    PendingAction click;
    click.mKind = kActionClick;
    click.mX = (item->mMinX + item->mMaxX) * 0.5f;
    click.mY = (item->mMinY + item->mMaxY) * 0.5f;
    g_pendingActions.push_back(click);
    return true;
}

void QueueWait(sint32 frames) {
    PendingAction wait;
    wait.mKind = kActionWait;
    wait.mFramesLeft = frames < 1 ? 1 : frames;
    g_pendingActions.push_back(wait);
    SetCommandsBlocked(true);
}

const std::vector<PendingAction>& GetPendingActions() { return g_pendingActions; }

void ClearPendingActions() { g_pendingActions.clear(); }

void ClearItems() {
    g_itemCount = 0;
    g_textSize = 1;
    g_lastWindow = nullptr;
    g_earlyLabel = {};
}

void InstallCapture(ImGuiContext* context) {
    QVImGuiSetTestEngineHooks(&kHooks);
    if (!context)
        return;
    context->TestEngineHookItems = true;
    // Once per context: the hook stays when the server stops, and does nothing then.
    for (const ImGuiContextHook& hook : context->Hooks)
        if (hook.Type == ImGuiContextHookType_NewFramePre && hook.Callback == TestModeNewFrameHook)
            return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = TestModeNewFrameHook;
    ImGui::AddContextHook(context, &hook);
}

void RemoveCapture(ImGuiContext* context) {
    QVImGuiSetTestEngineHooks(nullptr);
    g_mouse = {};
    if (context)
        context->TestEngineHookItems = false;
}

}  // namespace QVTestMode

void QVTestModePostRender(QVSimulator&, QVUIState&) {
    using namespace QVTestMode;
    if (!g_testModeEnabled)
        return;
    bool clicked = false;
    for (size_t i = 0; i < g_pendingActions.size();) {
        PendingAction& action = g_pendingActions[i];
        if (action.mKind == kActionWait) {
            if (action.mFramesLeft-- <= 1) {
                QueueReply("{\"ok\":true}");
                g_pendingActions.erase(g_pendingActions.begin() + (ptrdiff_t)i);
                SetCommandsBlocked(false);
                continue;
            }
        } else if (action.mKind == kActionClick && !clicked) {
            // One click acts at a time: move, then press, then release, a frame each.
            clicked = true;
            if (action.mPhase == 0) {
                PostMouse(action, 0);
                action.mPhase = 1;
            } else if (action.mPhase == 1) {
                PostMouse(action, 1);
                action.mPhase = 2;
            } else {
                PostMouse(action, -1);
                g_pendingActions.erase(g_pendingActions.begin() + (ptrdiff_t)i);
                continue;
            }
        }
        ++i;
    }
    FlushSendBuffer();
}
