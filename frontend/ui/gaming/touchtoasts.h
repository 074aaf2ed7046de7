// Gaming Mode's toasts: short rounded banners stacked at the top of the safe area that fade in
// and out by themselves, and the feedback call pages report outcomes through. UI thread only.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

enum QVTouchToastSeverity : int {
    kQVTouchToastSeverity_Info = 0,
    kQVTouchToastSeverity_Success = 1,
    kQVTouchToastSeverity_Warning = 2,
    kQVTouchToastSeverity_Error = 3,
};

struct TouchToast {
    std::string text;  // UTF-8
    int severity;
    uint64 createdMs;
    uint64 lifetimeMs;
};

// At most four, oldest first. The same text and severity as the newest toast restarts that one.
void QVTouchPushToast(const char* text, QVTouchToastSeverity severity, uint64 lifetimeMs);
// A toast of "title — detail" (either alone when the other is empty), or with asModal the
// information modal with the title and the detail (the title when there is no detail).
void QVTouchPushFeedback(const char* title, const char* detail, QVTouchToastSeverity severity, bool asModal, uint64 lifetimeMs);
void QVTouchClearToasts();
// Expires and draws the toasts on the foreground draw list; once per frame inside the UI frame.
void QVTouchRenderToasts();
const std::vector<TouchToast>& QVTouchGetToasts();

// Where feedback asked as a modal goes; until one is set it becomes a toast.
using QVTouchInfoModalPresenter = void (*)(const char* title, const char* text);
void QVTouchSetInfoModalPresenter(QVTouchInfoModalPresenter presenter);
// The millisecond clock of the toasts (SDL_GetTicks64 unless replaced; null restores it).
using QVTouchToastClock = uint64 (*)();
void QVTouchSetToastClock(QVTouchToastClock clock);
