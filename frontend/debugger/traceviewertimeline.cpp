// The analyzer's timeline: the time ruler, the row names, and the event area with one row per
// channel, the frame boundaries, the selection and the cursor, and the horizontal scroll bar.
#include <frontend/debugger/traceviewer.h>

#include <base/text.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <trace/tapetrace.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace traceviewertimeline {

// Each frame is laid out and drawn afresh from the context c, which holds the visible start time,
// the seconds per pixel, the label column width and the vertical scroll.
// QVImGuiTraceViewer_RenderTimeline measures the space, draws the ruler, then places labels,
// splitter and events side by side in one child window, with the scroll bar last. Channels are
// queried by time range while drawing, so their events are not copied into a list here. The event
// area paints first and handles the mouse afterwards, writing pans, zooms, selection and cursor
// back into c. Row positions are not stored: each walk over mGroupViews adds up the same header
// and row heights, and those walks must stay in step.
constexpr float kRulerHeight = 24;
// The drawing code has literals that fit this height: log circles centre at y + 11 and bars run
// from y + 1 to y + 21. Change them together.
constexpr float kRowHeight = 22;
constexpr float kSplitterWidth = 5;
constexpr float kLogRadius = 9;
constexpr float kMinEventWidth = 50;
// These floors keep the sizes positive in a tiny window; ImGui's InvisibleButton asserts on a zero
// size.
constexpr float kMinMainHeight = 50;
constexpr float kScrollHeight = 12;
constexpr float kMinThumbWidth = 20;
constexpr float kTooltipPixels = 4;
// A right click that moved less than this opens the tape row's menu.
constexpr float kClickSlop = 3;

// Remembered from opening the tape row's menu to choosing its item.
uint32 s_tapeContextSample = 0;
float s_tapeContextPixelsPerSample = 1;

constexpr ImU32 Rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
const ImU32 kTickColour = Rgba(180, 180, 180, 255);
const ImU32 kTickLabelColour = Rgba(220, 220, 220, 255);
const ImVec4 kGroupNameColour(200 / 255.0f, 200 / 255.0f, 1.0f, 1.0f);
const ImVec4 kChannelNameColour(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1.0f);
const ImU32 kSplitterColour = Rgba(80, 80, 80, 200);
const ImU32 kFrameLineColour = Rgba(80, 80, 120, 120);
const ImU32 kFrameShadeColour = Rgba(40, 40, 60, 50);
const ImU32 kSeparatorColour = Rgba(60, 60, 60, 255);
const ImU32 kBarTextColour = Rgba(0, 0, 0, 255);
const ImU32 kLogOutlineColour = Rgba(0, 0, 0, 180);
const ImU32 kSelectionColour = Rgba(100, 150, 255, 60);
const ImU32 kCursorColour = Rgba(255, 255, 0, 180);
const ImU32 kTrackColour = Rgba(30, 30, 30, 255);
const ImU32 kThumbColour = Rgba(100, 100, 120, 255);

// Takes the colour as 0xRRGGBB and ignores the top byte, so 0xFF8000 gives red 255, green 128,
// blue 0, drawn opaque.
ImU32 EventColour(uint32 rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

// Depends on the current font, so it is a function rather than a constant and needs a live ImGui
// frame. Callers that place rows must run under the same font, or labels, bars and mouse hits
// drift apart.
float GroupHeaderHeight() { return ImGui::GetTextLineHeightWithSpacing() + 2; }

// Sums one header per group plus its rows. The result sets the scrolling extent and the length of
// the vertical lines, so it must match the stepping in RowAt, DrawLabels and DrawEventArea.
float ContentHeight(const QVImGuiTraceViewerContext& c) {
    float h = 0;
    for (const auto& g : c.mGroupViews)
        h += GroupHeaderHeight() + (float)g.mChannels.size() * kRowHeight;
    return h;
}

// The channel view at y pixels below the content top, or null.
const QVImGuiTraceViewerContext::ChannelView* RowAt(const QVImGuiTraceViewerContext& c, float y) {
    float top = 0;
    const float header = GroupHeaderHeight();
    for (const auto& g : c.mGroupViews) {
        top += header;
        for (const auto& ch : g.mChannels) {
            // Half-open bounds give a shared edge to the lower row: with a header of 20, the first
            // row covers 20 up to but not including 42, and y = 42 falls in the second. A y over a
            // header, above the content or below the last row matches nothing and ends in null.
            if (y >= top && y < top + kRowHeight)
                return &ch;
            top += kRowHeight;
        }
    }
    return nullptr;
}

// Ticks sit at whole multiples of the interval rather than at offsets from the view start, so they
// keep their times while the view pans. Multiplying the index each time also avoids the rounding
// error of a running sum.
void DrawRuler(QVImGuiTraceViewerContext& c, float aw, float eventWidth) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x + c.mLabelColumnWidth + kSplitterWidth;
    const float bottom = origin.y + kRulerHeight;
    const double interval = QVTraceViewerTickInterval(c.mZoomStep);
    const int decimals = QVTraceViewerTickDecimals(interval);
    const double spp = c.mSecondsPerPixel;
    // Starts one tick early and ends late so that a label centred just outside the view still
    // shows its visible half. With a view start of 0.25 and an interval of 0.1, ceil(2.5) - 1
    // gives tick 2, at 0.2.
    const sint64 first = (sint64)std::ceil(c.mViewStart / interval) - 1;
    const sint64 last = (sint64)std::ceil((c.mViewStart + eventWidth * spp) / interval) + 1;
    for (sint64 k = first; k <= last; ++k) {
        const float x = left + (float)(((double)k * interval - c.mViewStart) / spp);
        if (x < left - 50 || x > left + eventWidth + 50)
            continue;
        // Tied to the absolute index, so a tick stays major while panning; negative multiples of
        // five qualify too.
        const bool major = k % 5 == 0;
        draw->AddLine(ImVec2(x, bottom - (major ? 14.4f : 7.2f)), ImVec2(x, bottom), kTickColour);
        if (major) {
            char label[48];
            snprintf(label, sizeof label, "%.*f", decimals, (double)k * interval);
            const float tw = ImGui::CalcTextSize(label).x;
            draw->AddText(ImVec2(x - tw * 0.5f, origin.y + 1), kTickLabelColour, label);
        }
    }
    draw->AddLine(ImVec2(left, bottom), ImVec2(left + eventWidth, bottom), kTickColour);
    ImGui::Dummy(ImVec2(aw, kRulerHeight));
}

void DrawLabels(QVImGuiTraceViewerContext& c, float contentHeight) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 0));
    ImGui::BeginChild("##TVLabels", ImVec2(c.mLabelColumnWidth, 0), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::SetScrollY(c.mVerticalScroll);
    const float header = GroupHeaderHeight();
    const float textHeight = ImGui::GetTextLineHeight();
    float y = 0;
    for (const auto& g : c.mGroupViews) {
        ImGui::SetCursorPosY(y + (header - textHeight) * 0.5f);
        // Names go through "%s" so that a percent sign in one is not read as a format. The
        // converted string is a temporary that lives until the call returns.
        ImGui::TextColored(kGroupNameColour, "%s", KQTextWToU8(g.mName.c_str(), -1).c_str());
        y += header;
        for (const auto& ch : g.mChannels) {
            ImGui::SetCursorPos(ImVec2(10, y + (kRowHeight - textHeight) * 0.5f));
            ImGui::TextColored(kChannelNameColour, "%s", KQTextWToU8(ch.mName.c_str(), -1).c_str());
            y += kRowHeight;
        }
    }
    // Stretches the child to the full content height, so that it can scroll as far as the event
    // area and the names stay level with their rows.
    if (ImGui::GetCursorPosY() < contentHeight) {
        ImGui::SetCursorPosY(y);
        ImGui::Dummy(ImVec2(1, std::max(0.0f, contentHeight - y)));
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void DrawSplitter(QVImGuiTraceViewerContext& c, float aw, float mainHeight) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##TVSplitter", ImVec2(kSplitterWidth, mainHeight));
    if (ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Testing for active rather than hovered keeps the drag going when the mouse outruns the
    // narrow strip. The width is held between 50 pixels and half the available width; if half is
    // less than 50, the 50 wins.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        c.mLabelColumnWidth = std::max(50.0f, std::min(aw * 0.5f, c.mLabelColumnWidth + ImGui::GetIO().MouseDelta.x));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x + 2.5f, pos.y), ImVec2(pos.x + 2.5f, pos.y + mainHeight),
                                        kSplitterColour);
}

// Screen geometry of the event area for one frame, built by DrawEventArea and passed to the
// drawing and mouse functions. mContentTop moves with the vertical scroll, while mTop and mBottom
// stay with the window.
struct EventArea {
    float mLeft, mRight, mTop, mBottom;  // the visible event rectangle
    float mContentTop;                   // y of row 0
    float mContentHeight;
    double mViewEnd;
    // Maps a time to a screen x without limiting it. With a view start of 2 s and 0.01 s per
    // pixel, t = 3 lands 100 pixels right of mLeft.
    float X(const QVImGuiTraceViewerContext& c, double t) const {
        return mLeft + (float)((t - c.mViewStart) / c.mSecondsPerPixel);
    }
    // Pins a point outside the view to the nearer edge. A span wholly outside collapses to zero
    // width, which is why callers compare the two ends before filling.
    float Clamp(float x) const { return std::clamp(x, mLeft, mRight); }
};

void DrawFrames(QVImGuiTraceViewerContext& c, const EventArea& a, ImDrawList* draw) {
    if (!c.mpFrameChannel)
        return;
    IQVTraceChannel& frames = *c.mpFrameChannel;
    frames.StartIteration(c.mViewStart, a.mViewEnd, 0);
    QVTraceEvent ev;
    bool shade = false;
    const float bottom = a.mContentTop + a.mContentHeight;
    while (frames.GetNextEvent(ev)) {
        const float x1 = a.X(c, ev.mStart);
        // The boundary is tested unclamped: a frame that began before the view would otherwise get
        // a false line at the left edge.
        if (x1 >= a.mLeft && x1 <= a.mRight)
            draw->AddLine(ImVec2(x1, a.mContentTop), ImVec2(x1, bottom), kFrameLineColour);
        if (shade) {
            const float l = a.Clamp(x1), r = a.Clamp(a.X(c, ev.mEnd));
            if (r > l)
                draw->AddRectFilled(ImVec2(l, a.mContentTop), ImVec2(r, bottom), kFrameShadeColour);
        }
        shade = !shade;
    }
}

void DrawLogRow(QVImGuiTraceViewerContext& c, const EventArea& a, IQVTraceChannel& channel, float y, ImDrawList* draw) {
    // Widens the query by one radius in time, so that a circle centred just off screen still shows
    // the part that reaches into view.
    const double margin = kLogRadius * c.mSecondsPerPixel;
    channel.StartIteration(c.mViewStart - margin, a.mViewEnd + margin, 0);
    QVTraceEvent ev;
    bool havePrevious = false;
    long previous = 0;
    while (channel.GetNextEvent(ev)) {
        const float x = a.X(c, ev.mStart);
        const long xi = (long)x;
        // Draws just the first of consecutive events that fall on the same whole pixel, which
        // saves piling up circles in dense logs. Events at x = 100.2 and 100.9 both truncate to
        // 100, so the second is skipped.
        if (havePrevious && xi == previous)
            continue;
        havePrevious = true;
        previous = xi;
        if (x < a.mLeft - kLogRadius || x > a.mRight + kLogRadius)
            continue;
        draw->AddCircleFilled(ImVec2(x, y + 11), kLogRadius, EventColour(ev.mEventColor));
        draw->AddCircle(ImVec2(x, y + 11), kLogRadius, kLogOutlineColour);
    }
}

void DrawBarRow(QVImGuiTraceViewerContext& c, const EventArea& a, IQVTraceChannel& channel, float y, ImDrawList* draw) {
    channel.StartIteration(c.mViewStart, a.mViewEnd, 2 * c.mSecondsPerPixel);
    QVTraceEvent ev;
    const float textHeight = ImGui::GetTextLineHeight();
    while (channel.GetNextEvent(ev)) {
        const float x1 = a.Clamp(a.X(c, ev.mStart));
        float x2 = a.Clamp(a.X(c, ev.mEnd));
        // Drops events with no visible extent, including those of zero length. This must precede
        // the widening below, which would turn them into one-pixel bars at the view's edge.
        if (x1 >= x2)
            continue;
        if (x2 - x1 < 1)
            x2 = x1 + 1;
        draw->AddRectFilled(ImVec2(x1, y + 1), ImVec2(x2, y + 21), EventColour(ev.mEventColor));
        // Narrow bars stay unlabelled. Wider ones clip the text to the bar, intersected with the
        // outer clip, so a long label does not run into its neighbour.
        if (x2 - x1 > 40 && ev.mpLabel) {
            const KQStringA label = KQTextWToU8(ev.mpLabel, -1);
            draw->PushClipRect(ImVec2(x1, y), ImVec2(x2, y + kRowHeight), true);
            draw->AddText(ImVec2(x1 + 2, y + (kRowHeight - textHeight) / 2), kBarTextColour, label.c_str());
            draw->PopClipRect();
        }
    }
}

// Shows the first labelled event under the mouse in the channel's iteration order; a hit without a
// label is passed over and the search goes on.
void DrawTooltip(QVImGuiTraceViewerContext& c, const EventArea& a, double t, float mouseY) {
    const auto* row = RowAt(c, mouseY - a.mContentTop);
    if (!row || !row->mpChannel)
        return;
    IQVTraceChannel& channel = *row->mpChannel;
    const double spp = c.mSecondsPerPixel;
    const double near = kTooltipPixels * spp;
    channel.StartIteration(t - near, t + near, 0);
    QVTraceEvent ev;
    while (channel.GetNextEvent(ev)) {
        const double length = ev.mEnd - ev.mStart;
        // An event shorter than the tolerance is matched by distance from its start, since it is
        // too thin to point at. At 0.001 s per pixel the tolerance is 0.004 s, so an event from
        // 1.000 to 1.001 is hit between 0.996 and 1.004. Longer events must contain t, although
        // the query reaches a little past it.
        const bool hit = length <= 0 || length < near ? std::fabs(ev.mStart - t) < near
                                                      : ev.mStart <= t && t <= ev.mEnd;
        if (hit && ev.mpLabel) {
            ImGui::SetTooltip("%s\n%.6fs - %.6fs", KQTextWToU8(ev.mpLabel, -1).c_str(), ev.mStart, ev.mEnd);
            return;
        }
    }
}

void OpenTapeMenu(QVImGuiTraceViewerContext& c, const EventArea& a, double t, float mouseY);

void HandleMouse(QVImGuiTraceViewerContext& c, const EventArea& a, float width, float mainHeight) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetMouseCursor(c.mInteractionMode == 1 ? ImGuiMouseCursor_TextInput : ImGuiMouseCursor_Arrow);
    // The time under the mouse is taken before any zoom or pan below changes the view, so the
    // zoom, the selection and the cursor all use the time the user saw there.
    const double t = c.mViewStart + (io.MousePos.x - a.mLeft) * c.mSecondsPerPixel;
    // With Ctrl the wheel zooms about t, a wheel value of 1 giving two steps. Without it the same
    // value scrolls three rows, or 66 pixels.
    if (io.MouseWheel != 0) {
        if (io.KeyCtrl)
            c.ZoomDeltaSteps(t, (int)(io.MouseWheel * 2), width);
        else
            c.mVerticalScroll =
                std::max(0.0f, std::min(a.mContentHeight - mainHeight, c.mVerticalScroll - io.MouseWheel * kRowHeight * 3));
    }
    // A middle drag pans in both directions, a right drag just in time. A left drag pans in mode
    // 0, because in mode 1 it extends the selection.
    const bool middle = ImGui::IsMouseDragging(ImGuiMouseButton_Middle);
    if (middle || (c.mInteractionMode == 0 && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) ||
        ImGui::IsMouseDragging(ImGuiMouseButton_Right))
        c.PanPixels(io.MouseDelta.x);
    if (middle)
        c.mVerticalScroll = std::max(
            0.0f, std::min(std::max(0.0f, a.mContentHeight - mainHeight), c.mVerticalScroll - io.MouseDelta.y));
    // The press fixes the anchor and dragging moves the other end. Dragging leftwards leaves the
    // end before the anchor, so readers must order the two as DrawEventArea does.
    if (c.mInteractionMode == 1) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            c.mSelectionAnchor = c.mSelectionEnd = t;
            c.mbSelectionValid = true;
        } else if (c.mbSelectionValid && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            c.mSelectionEnd = t;
        }
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        c.mCursorTime = t;
        c.mbFollowCursorRequest = true;
    }
    DrawTooltip(c, a, t, io.MousePos.y);
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // The zero threshold makes ImGui report small movements. Its default drag threshold would
        // return zero for a move of 4 or 5 pixels, which would then pass as a click.
        const ImVec2 drag = ImGui::GetMouseDragDelta(ImGuiMouseButton_Right, 0.0f);
        if (std::fabs(drag.x) < kClickSlop && std::fabs(drag.y) < kClickSlop)
            OpenTapeMenu(c, a, t, io.MousePos.y);
    }
}

// The tape position under the mouse, for the tape row's menu.
void OpenTapeMenu(QVImGuiTraceViewerContext& c, const EventArea& a, double t, float mouseY) {
    const auto* row = RowAt(c, mouseY - a.mContentTop);
    if (!row || row->mRowKind != QVImGuiTraceViewerContext::kRowKind_Tape || !row->mpChannel)
        return;
    // The row kind alone does not prove the class. The cast gives null for another channel type,
    // and the menu then stays closed.
    auto* tape = dynamic_cast<QVTraceChannelTape*>(row->mpChannel.get());
    if (!tape)
        return;
    // Asks for events from t to the end of the tape and uses the first one returned as the
    // reference for the position.
    tape->StartIteration(t, tape->GetDuration(), 0);
    QVTraceEvent ev;
    // GetLastEvent belongs to the event just fetched, so it is called after GetNextEvent succeeds;
    // with no event, info is null.
    const QVTraceChannelTape::EventInfo* info = tape->GetNextEvent(ev) ? tape->GetLastEvent() : nullptr;
    if (!info)
        return;
    const double rate = tape->GetPositionRate();
    s_tapeContextSample = QVTraceViewerTapeSample(info->mValue, t, ev.mStart, rate);
    // Inverse of samples per pixel, which hands the timeline's scale to the tape editor. At 1000
    // samples per second and 0.0005 s per pixel, a pixel spans half a sample, giving 2 pixels per
    // sample.
    s_tapeContextPixelsPerSample = (float)(1.0 / (rate * c.mSecondsPerPixel));
    ImGui::OpenPopup("##TapeContextMenu");
}

// Runs every frame, even with the mouse outside the event area, because an open popup must be
// submitted each frame to stay open. It has to be called in the same child window as OpenPopup,
// since ImGui resolves the popup name against the current ID stack.
void RenderTapeMenu() {
    if (!ImGui::BeginPopup("##TapeContextMenu"))
        return;
    if (ImGui::MenuItem("Go To Tape Editor...")) {
        g_tapeEditorRequest.mbOpen = true;
        g_tapeEditorRequest.mbGoTo = true;
        g_tapeEditorRequest.mSample = s_tapeContextSample;
        g_tapeEditorRequest.mPixelsPerSample = s_tapeContextPixelsPerSample;
    }
    ImGui::EndPopup();
}

void DrawEventArea(QVImGuiTraceViewerContext& c, float width, float mainHeight, float contentHeight) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##TVEvents", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::SetScrollY(c.mVerticalScroll);
    const ImVec2 contentStart = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, contentHeight));
    const ImVec2 winPos = ImGui::GetWindowPos();
    // The placeholder above sets the scrolling extent. Moving the cursor back to the window's top
    // keeps the input button over the visible rectangle, however far the content has scrolled.
    ImGui::SetCursorScreenPos(ImVec2(contentStart.x, winPos.y));
    ImGui::InvisibleButton("##TVEventsInput", ImVec2(width, mainHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // Active counts as well as hovered, so a drag that began here continues when the mouse leaves
    // the area.
    const bool mouse = ImGui::IsItemHovered() || ImGui::IsItemActive();

    EventArea a;
    a.mLeft = contentStart.x;
    a.mRight = contentStart.x + width;
    a.mTop = winPos.y;
    a.mBottom = winPos.y + mainHeight;
    a.mContentTop = contentStart.y;
    a.mContentHeight = contentHeight;
    a.mViewEnd = c.mViewStart + width * c.mSecondsPerPixel;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(ImVec2(a.mLeft, a.mTop), ImVec2(a.mRight, a.mBottom), true);
    // Drawn first so that frame lines and shading lie behind the events; the selection and the
    // cursor come after the rows and lie over them.
    DrawFrames(c, a, draw);
    float y = a.mContentTop;
    const float header = GroupHeaderHeight();
    for (const auto& g : c.mGroupViews) {
        y += header;
        for (const auto& ch : g.mChannels) {
            // A row without a channel is left blank but still takes its height, which keeps the
            // rows below level with their labels.
            if (ch.mpChannel) {
                if (ch.mRowKind == QVImGuiTraceViewerContext::kRowKind_Log)
                    DrawLogRow(c, a, *ch.mpChannel, y, draw);
                else
                    DrawBarRow(c, a, *ch.mpChannel, y, draw);
                draw->AddLine(ImVec2(a.mLeft, y + kRowHeight), ImVec2(a.mRight, y + kRowHeight), kSeparatorColour);
            }
            y += kRowHeight;
        }
    }
    const float contentBottom = a.mContentTop + contentHeight;
    if (c.mbSelectionValid) {
        const float l = a.Clamp(a.X(c, std::min(c.mSelectionAnchor, c.mSelectionEnd)));
        const float r = a.Clamp(a.X(c, std::max(c.mSelectionAnchor, c.mSelectionEnd)));
        if (r > l)
            draw->AddRectFilled(ImVec2(l, a.mContentTop), ImVec2(r, contentBottom), kSelectionColour);
    }
    // A negative time means that there is no cursor to draw.
    if (c.mCursorTime >= 0) {
        const float x = a.X(c, c.mCursorTime);
        if (x >= a.mLeft && x <= a.mRight)
            draw->AddLine(ImVec2(x, a.mContentTop), ImVec2(x, contentBottom), kCursorColour, 1.5f);
    }
    draw->PopClipRect();
    if (mouse)
        HandleMouse(c, a, width, mainHeight);
    RenderTapeMenu();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// The horizontal scroll bar shows while the trace is longer than the visible span.
bool HasScrollBar(const QVImGuiTraceViewerContext& c, float width) {
    return c.mTraceDuration > 0 && c.mTraceDuration > width * c.mSecondsPerPixel;
}

void DrawScrollBar(QVImGuiTraceViewerContext& c, float aw, float width) {
    const double span = width * c.mSecondsPerPixel;
    // Past this check the trace is longer than the span, so the divisions by the duration and by
    // duration minus span below are above zero.
    if (!HasScrollBar(c, width))
        return;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##TVHScroll", ImVec2(aw, kScrollHeight));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, ImVec2(pos.x + aw, pos.y + kScrollHeight), kTrackColour);
    // The thumb's share of the track equals the visible share of the trace. For a 10 s trace, a
    // 2.5 s span and an 800 pixel track it is 200 wide with 600 free; a view start of 3.75 gives f
    // = 0.5 and puts it at 300. The minimum keeps it easy to grab in long traces.
    const float thumb = std::max(kMinThumbWidth, (float)(span / c.mTraceDuration * aw));
    const float free = aw - thumb;
    const float f = std::clamp((float)(c.mViewStart / (c.mTraceDuration - span)), 0.0f, 1.0f);
    draw->AddRectFilled(ImVec2(pos.x + f * free, pos.y + 1), ImVec2(pos.x + f * free + thumb, pos.y + 11), kThumbColour);
    // Without free travel the thumb cannot move, and the division by free below could be by zero.
    if (free > 1 && ((ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) ||
                     (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)))) {
        // Centres the thumb on the mouse, so a click on the track jumps there. In the 800 pixel
        // example, x = 400 gives (400 - 100) / 600 = 0.5 and a view start of 3.75.
        const float nf = std::clamp((ImGui::GetIO().MousePos.x - pos.x - thumb * 0.5f) / free, 0.0f, 1.0f);
        c.mViewStart = (c.mTraceDuration - span) * nf;
    }
}

}  // namespace traceviewertimeline

// Converts a time to a sample counted from an event's known position. With position 1000, start
// 1.5, t = 2.0 and rate 100, the offset is 50.5, cut to 50, and the result is 1050.
uint32 QVTraceViewerTapeSample(uint32 position, double t, double start, double rate) {
    // Far past either end of the range: kept where the conversion to 64 bits is defined.
    const double samples = std::clamp((t - start) * rate + 0.5, -1e12, 1e12);
    const sint64 offset = (sint64)samples;
    // The sum is made in 64 bits and then limited to the unsigned 32-bit range, so a time far
    // before the start gives 0 instead of wrapping to a huge position.
    return (uint32)std::clamp<sint64>((sint64)position + offset, 0, 0xFFFFFFFF);
}

void QVImGuiTraceViewer_RenderTimeline(QVImGuiTraceViewerContext& c) {
    using namespace traceviewertimeline;
    // Leaves before any layout or channel access, with just the hint on screen.
    if (!c.mpCollection) {
        ImGui::TextUnformatted("No trace loaded. Use Trace > Start Trace to record, or File > Load to open a trace file.");
        return;
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float contentHeight = ContentHeight(c);
    const float width = std::max(kMinEventWidth, avail.x - c.mLabelColumnWidth - kSplitterWidth);
    DrawRuler(c, avail.x, width);
    // The ruler, the main area and the scroll bar fit the child, with the spacing between them,
    // so that the scroll bar is not pushed below its bottom edge.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float below = HasScrollBar(c, width) ? spacing + kScrollHeight : 0;
    // With 400 pixels available, a spacing of 4 and a scroll bar, this gives 400 - 24 - 4 - 16 =
    // 356. In a very short window the floor wins and the parts no longer fit.
    const float mainHeight = std::max(kMinMainHeight, avail.y - kRulerHeight - spacing - below);
    ImGui::BeginChild("##TVMain", ImVec2(0, mainHeight), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    DrawLabels(c, contentHeight);
    // Zero spacing here and after the splitter makes the event area begin at label width plus
    // splitter width, the same left edge DrawRuler computes. A gap would shift the events against
    // the ticks.
    ImGui::SameLine(0, 0);
    DrawSplitter(c, avail.x, mainHeight);
    ImGui::SameLine(0, 0);
    DrawEventArea(c, width, mainHeight, contentHeight);
    ImGui::EndChild();
    DrawScrollBar(c, avail.x, width);
}
