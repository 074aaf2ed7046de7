/*
 * Keeps questions in a queue and draws the front one as a modal popup, frame after frame, until it
 * is answered. Asking copies the texts and moves the callbacks into a queue entry, so the caller's
 * strings need not outlive the call. The renderer opens the popup once, merges keys, buttons and
 * the close box into one result, then removes the entry and runs the matching callback. The next
 * question appears at the following render call.
 */
#include <frontend/ui/uiconfirm.h>

#include <cstdio>
#include <deque>
#include <string>

#include <imgui.h>

#include <base/types.h>

namespace {

// One question together with its display state, which has to last from frame to frame until the
// answer comes.
struct PendingConfirm {
    std::string mTitle;
    std::string mMessage;
    std::string mConfirmLabel;
    std::string mCancelLabel;
    kqfunction<void()> mOnConfirm;
    kqfunction<void()> mOnCancel;
    bool mbOpened = false;
    uint32 mSelectedButton = 0;  // 0 confirm, 1 cancel
    // False asks for the keyboard focus to move to the selected button at the next draw; each
    // change of selection clears it again.
    bool mbFocusApplied = false;
};

// A deque leaves existing elements in place when others are added at the back. The popup ID
// contains the front entry's address, so it stays the same while more questions are queued.
std::deque<PendingConfirm>& GetConfirmQueue() {
    static std::deque<PendingConfirm> queue;
    return queue;
}

enum class ConfirmResult { None, Confirm, Cancel };

ConfirmResult ConfirmHandleKeys(PendingConfirm& c) {
    // While a text field takes input, Enter, Space and the arrows belong to it and must not answer
    // the question.
    if (ImGui::GetIO().WantTextInput)
        return ConfirmResult::None;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab))) {
        // With two buttons, either arrow and Tab all mean the other one: 0 becomes 1, and 1
        // becomes 0.
        c.mSelectedButton ^= 1;
        c.mbFocusApplied = false;
    }
    // Escape cancels whichever button is selected, unlike Enter and Space, which take the selected
    // one.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        return ConfirmResult::Cancel;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space)))
        return c.mSelectedButton == 0 ? ConfirmResult::Confirm : ConfirmResult::Cancel;
    return ConfirmResult::None;
}

bool ConfirmButton(PendingConfirm& c, uint32 index, const std::string& label) {
    // SetKeyboardFocusHere acts on the next widget, so it must come before the button. It is
    // called once per selection, since asking every frame would keep pulling the focus back.
    if (c.mSelectedButton == index && !c.mbFocusApplied) {
        ImGui::SetKeyboardFocusHere();
        c.mbFocusApplied = true;
    }
    const bool pressed = ImGui::Button(label.c_str(), ImVec2(120, 0));
    if (c.mSelectedButton == index) {
        ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive);
        // Full opacity keeps the outline visible under a theme whose active button colour is
        // translucent.
        colour.w = 1.0f;
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2),
                                            ImGui::ColorConvertFloat4ToU32(colour), 3.0f, 0, 2.0f);
    }
    return pressed;
}

}  // namespace

void QVUIShowConfirm(QVUIConfirmOptions options) {
    PendingConfirm c;
    c.mTitle = options.title ? options.title : "Confirm";
    c.mMessage = options.message ? options.message : "";
    c.mConfirmLabel = options.confirmLabel ? options.confirmLabel : "OK";
    c.mCancelLabel = options.cancelLabel ? options.cancelLabel : "Cancel";
    c.mOnConfirm = std::move(options.onConfirm);
    c.mOnCancel = std::move(options.onCancel);
    c.mSelectedButton = options.defaultCancel ? 1 : 0;
    GetConfirmQueue().push_back(std::move(c));
}

void QVUIShowConfirm(const char* title, const char* message, kqfunction<void()> onConfirm, bool defaultCancel) {
    QVUIConfirmOptions options;
    options.title = title;
    options.message = message;
    options.defaultCancel = defaultCancel;
    options.onConfirm = std::move(onConfirm);
    QVUIShowConfirm(std::move(options));
}

bool QVUIIsConfirmDialogActive() { return !GetConfirmQueue().empty(); }

bool QVUIGetFrontConfirmTexts(std::string& title, std::string& message, std::string& confirmLabel,
                              std::string& cancelLabel) {
    const auto& queue = GetConfirmQueue();
    if (queue.empty())
        return false;
    const PendingConfirm& c = queue.front();
    title = c.mTitle;
    message = c.mMessage;
    confirmLabel = c.mConfirmLabel;
    cancelLabel = c.mCancelLabel;
    return true;
}

void QVUIRenderConfirmDialogs() {
    auto& queue = GetConfirmQueue();
    if (queue.empty())
        return;
    PendingConfirm& c = queue.front();
    char id[160];
    // ImGui hides the text after ## but counts it in the ID, so two queued questions with the same
    // title do not share a popup.
    snprintf(id, sizeof id, "%s##QVConfirm_%p", c.mTitle.c_str(), (void*)&c);
    // The popup is opened once per question. Opening it on later frames would bring it back after
    // the user closed it, and the check for a closed popup below would not see that.
    if (!c.mbOpened) {
        ImGui::OpenPopup(id);
        c.mbOpened = true;
        c.mbFocusApplied = false;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(320, 0), ImVec2(600, FLT_MAX));
    bool open = true;
    ConfirmResult result = ConfirmResult::None;
    if (ImGui::BeginPopupModal(id, &open,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560.0f);
        ImGui::TextUnformatted(c.mMessage.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();

        // Keys are read only while the popup is being drawn. A button pressed in the same frame is
        // evaluated later and replaces their result.
        result = ConfirmHandleKeys(c);

        const float avail = ImGui::GetContentRegionAvail().x;
        // Two buttons of 120 plus the gap between them. With 400 available and a spacing of 8 the
        // pair takes 248, so it moves right by 76; without room to spare it stays at the left.
        const float pair = 240.0f + ImGui::GetStyle().ItemSpacing.x;
        if (avail > pair)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - pair) * 0.5f);
        if (ConfirmButton(c, 0, c.mConfirmLabel))
            result = ConfirmResult::Confirm;
        ImGui::SameLine();
        if (ConfirmButton(c, 1, c.mCancelLabel))
            result = ConfirmResult::Cancel;
        if (result != ConfirmResult::None)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // No answer yet: the question stays in the queue as long as its popup is open. A popup that
    // was closed without a choice counts as cancelled.
    if (result == ConfirmResult::None) {
        if (open && ImGui::IsPopupOpen(id))
            return;
        result = ConfirmResult::Cancel;  // the close box
    }
    // c refers to the entry about to be removed, so the callbacks must be moved out first. Running
    // them after the removal lets a callback queue another question, and this one no longer counts
    // as active.
    kqfunction<void()> onConfirm = std::move(c.mOnConfirm);
    kqfunction<void()> onCancel = std::move(c.mOnCancel);
    queue.pop_front();
    if (result == ConfirmResult::Confirm) {
        if (onConfirm)
            onConfirm();
    } else if (onCancel) {
        onCancel();
    }
}
