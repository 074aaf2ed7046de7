// Dear ImGui's test-engine hooks. qvimgui is built with IMGUI_ENABLE_TEST_ENGINE, so ImGui calls
// four functions of ours while a context's TestEngineHookItems switch is on: when it adds an item
// (its id and rectangle, with the item's data in the context's LastItemData), when a widget
// reports its label and status, for a log line, and for an item's label in its debug tools.
// qvimgui defines them as forwarders to one table that a test driver installs (the test mode,
// frontend/automation/testmode.h); without a table they do nothing and find no label. Main
// thread only, like ImGui.
#pragma once

#include <imgui.h>

#include <cstdarg>

struct ImRect;

struct QVImGuiTestEngineHooks {
    void (*mpItemAdd)(ImGuiContext* ctx, const ImRect& bb, ImGuiID id);
    // flags: ImGui's item status flags (ImGuiItemStatusFlags).
    void (*mpItemInfo)(ImGuiContext* ctx, ImGuiID id, const char* label, int flags);
    void (*mpLog)(ImGuiContext* ctx, const char* format, va_list args);
    const char* (*mpFindItemDebugLabel)(ImGuiContext* ctx, ImGuiID id);
};

// The table stays the caller's and must outlive its use; null removes it.
void QVImGuiSetTestEngineHooks(const QVImGuiTestEngineHooks* hooks);
const QVImGuiTestEngineHooks* QVImGuiGetTestEngineHooks();
