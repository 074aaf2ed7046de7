// The test-mode server's parts as its two halves share them (the server with its command
// dispatcher, testmodeserver.cpp; the widget capture and the queued actions, testmodecapture.cpp)
// and as the tests and the fuzz target reach them.
#pragma once

#include <base/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

class QVSimulator;
struct QVUIState;
struct ImGuiContext;

namespace QVTestMode {

// ImGui's item status bits (1.86 with the test-engine hooks), and the mark of an item that takes
// text input, which 1.86 keeps among the item flags (ImGuiItemFlags_Inputable) and the capture
// keeps here.
constexpr uint32 kStatusOpenable = 1u << 20;
constexpr uint32 kStatusOpened = 1u << 21;
constexpr uint32 kStatusCheckable = 1u << 22;
constexpr uint32 kStatusChecked = 1u << 23;
constexpr uint32 kStatusInputable = 1u << 24;

// One widget of the last UI frame, in screen coordinates as ImGui laid it out. Its label (empty
// until ImGui reports it) and the full name of the window being built when it was added (empty
// outside any) are kept in the frame's text: ItemLabel and ItemWindow give them.
struct TestItem {
    uint32 mId = 0;
    float mMinX = 0, mMinY = 0, mMaxX = 0, mMaxY = 0;
    uint32 mStatus = 0;
    uint32 mLabelOffset = 0, mWindowOffset = 0;  // 0: none (the text's first byte is a NUL)
};

constexpr sint32 kActionClick = 1;
constexpr sint32 kActionWait = 2;

struct PendingAction {
    sint32 mKind = 0;
    float mX = 0, mY = 0;  // clicks: the point, fixed at command time
    sint32 mFramesLeft = 0;  // waits
    sint32 mPhase = 0;  // clicks: 0 move, 1 press, 2 release
};

// More unread input than this (a wait holding back a flood of lines, or one endless line) costs
// the client its connection.
constexpr size_t kMaxReceived = 1u << 20;

// A reply of the bridge's JSON writers (bridgecodec.h) without its line feed.
std::string WithoutLineFeed(std::string reply);
// "x", "y", "w" and "h" of a rectangle, each truncated toward zero (saturating), and a comma.
void AddRect(std::string& body, float x, float y, float w, float h);

// The reply to one command line, without the line feed; empty: nothing is sent now.
std::string DispatchCommand(std::string_view line, QVSimulator& sim, QVUIState& state);
// Hands the queued reply bytes to the socket; what it does not take waits for the next flush.
void FlushSendBuffer();
// Queues a reply line (a line feed is added) when a client is connected.
void QueueReply(std::string_view reply);
void SetCommandsBlocked(bool blocked);
bool AreCommandsBlocked();

// The capture: the items of the last frame in the order ImGui added them.
std::span<const TestItem> GetItems();
std::string_view ItemLabel(const TestItem& item);
std::string_view ItemWindow(const TestItem& item);
// The first item in capture order whose label is exactly label (never an empty one) and, with a
// non-empty window, whose window name contains window.
const TestItem* FindItem(std::string_view window, std::string_view label);
std::string ListItems(std::string_view windowFilter);
// "click": true when the item was found and its click queued.
bool QueueClick(std::string_view window, std::string_view label);
// "wait_frames": at least one frame; blocks further commands until answered.
void QueueWait(sint32 frames);
const std::vector<PendingAction>& GetPendingActions();
void ClearPendingActions();
void ClearItems();

// Installs the hooks into the context (item hooks on, the frame hook registered) and removes them.
void InstallCapture(ImGuiContext* context);
void RemoveCapture(ImGuiContext* context);

}  // namespace QVTestMode
