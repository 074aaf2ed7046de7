/*
 * Forwards ImGui's test-engine callbacks to g_hooks, testing first the table and then the single
 * entry, so that a driver may leave entries null.
 */
#include <frontend/imgui/testenginehooks.h>

#include <imgui_internal.h>

namespace {

const QVImGuiTestEngineHooks* g_hooks = nullptr;

}  // namespace

void QVImGuiSetTestEngineHooks(const QVImGuiTestEngineHooks* hooks) { g_hooks = hooks; }

const QVImGuiTestEngineHooks* QVImGuiGetTestEngineHooks() { return g_hooks; }

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    if (g_hooks && g_hooks->mpItemAdd)
        g_hooks->mpItemAdd(ctx, bb, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (g_hooks && g_hooks->mpItemInfo)
        g_hooks->mpItemInfo(ctx, id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext* ctx, const char* fmt, ...) {
    if (!g_hooks || !g_hooks->mpLog)
        return;
    // The table entry takes a va_list because variadic arguments cannot be passed on as they are.
    // The null test comes first, so va_start is reached only with va_end to follow.
    va_list args;
    va_start(args, fmt);
    g_hooks->mpLog(ctx, fmt, args);
    va_end(args);
}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    return g_hooks && g_hooks->mpFindItemDebugLabel ? g_hooks->mpFindItemDebugLabel(ctx, id) : nullptr;
}
