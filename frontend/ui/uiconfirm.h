// Yes/no questions: any part of the UI queues one here instead of drawing its own popup. One
// question shows at a time, in the order they were asked, with keyboard handling that works
// without a mouse; the answer arrives through the requester's callbacks. Main thread only.
#pragma once

#include <base/function.h>

#include <string>

struct QVUIConfirmOptions {
    const char* title = nullptr;  // null: "Confirm"
    const char* message = nullptr;  // may hold line breaks; null: empty
    const char* confirmLabel = nullptr;  // null: "OK"
    const char* cancelLabel = nullptr;  // null: "Cancel"
    bool defaultCancel = false;
    kqfunction<void()> onConfirm;
    kqfunction<void()> onCancel;
};

void QVUIShowConfirm(QVUIConfirmOptions options);
void QVUIShowConfirm(const char* title, const char* message, kqfunction<void()> onConfirm, bool defaultCancel);
bool QVUIIsConfirmDialogActive();
// The texts of the question shown (the front of the queue); false when none is asked.
bool QVUIGetFrontConfirmTexts(std::string& title, std::string& message, std::string& confirmLabel,
                              std::string& cancelLabel);
// Once per frame: draws the front question and completes it when the user decides.
void QVUIRenderConfirmDialogs();
