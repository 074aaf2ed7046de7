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

#include <cstdio>

namespace QVTestMode {

namespace {

// The items of the frame: the first g_itemCount entries. Entries past it keep their strings'
// storage for the next frame, so that capture allocates nothing once the UI has settled.
std::vector<TestItem> g_items;
size_t g_itemCount = 0;
std::vector<PendingAction> g_pendingActions;

// The mouse input the next frame sees (a click's move, press or release).
struct SyntheticMouse {
    bool mbPending = false;
    float mX = 0, mY = 0;
    int mButton = 0;  // 0 none, 1 left down, -1 left up
};
SyntheticMouse g_mouse;

void ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    if (!g_testModeEnabled || id == 0)
        return;
    const ImGuiContext& g = *ctx;
    if (g_itemCount == g_items.size())
        g_items.emplace_back();
    TestItem& item = g_items[g_itemCount++];
    item.mId = id;
    item.mMinX = bb.Min.x;
    item.mMinY = bb.Min.y;
    item.mMaxX = bb.Max.x;
    item.mMaxY = bb.Max.y;
    item.mLabel.clear();
    if (g.CurrentWindow)
        item.mWindow.assign(g.CurrentWindow->Name);
    else
        item.mWindow.clear();
    // ImGui fills LastItemData before it calls the hook from ItemAdd; the button behaviour's
    // call for an item added without ItemAdd finds another item's data there.
    item.mStatus = 0;
    if (g.LastItemData.ID == id) {
        item.mStatus = (uint32)g.LastItemData.StatusFlags;
        if (g.LastItemData.InFlags & ImGuiItemFlags_Inputable)
            item.mStatus |= kStatusInputable;
    }
}

void ItemInfo(ImGuiContext*, ImGuiID id, const char* label, int flags) {
    if (!g_testModeEnabled || !label || !*label)
        return;
    for (size_t i = g_itemCount; i-- > 0;) {
        TestItem& item = g_items[i];
        if (item.mId == id) {
            item.mLabel.assign(label);
            item.mStatus = (uint32)flags | (item.mStatus & kStatusInputable);
            return;
        }
    }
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
    for (size_t i = 0; i < g_itemCount; ++i)
        if (g_items[i].mId == id && !g_items[i].mLabel.empty())
            return g_items[i].mLabel.c_str();
    return nullptr;
}

constexpr QVImGuiTestEngineHooks kHooks = {ItemAdd, ItemInfo, Log, FindItemDebugLabel};

// Before each new frame: the last frame's items go, and the frame sees the click's input.
void TestModeNewFrameHook(ImGuiContext* ctx, ImGuiContextHook*) {
    if (!g_testModeEnabled || QVImGuiGetTestEngineHooks() != &kHooks)
        return;
    g_itemCount = 0;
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

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::span<const TestItem> GetItems() { return {g_items.data(), g_itemCount}; }

const TestItem* FindItem(std::string_view window, std::string_view label) {
    if (label.empty())
        return nullptr;
    for (const TestItem& item : GetItems())
        if (item.mLabel == label && (window.empty() || Contains(item.mWindow, window)))
            return &item;
    return nullptr;
}

std::string ListItems(std::string_view windowFilter) {
    std::string items = "[";
    for (const TestItem& item : GetItems()) {
        if (item.mLabel.empty() || (!windowFilter.empty() && !Contains(item.mWindow, windowFilter)))
            continue;
        std::string body;
        QVBridge::AddString(body, "label", item.mLabel);
        QVBridge::AddString(body, "window", item.mWindow);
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

void ClearItems() { g_itemCount = 0; }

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
