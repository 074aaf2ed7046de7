#include <core/progress.h>

#include <base/exception.h>

IQVProgressHandler* g_pQVProgressHandler = nullptr;

void QVSetProgressHandler(IQVProgressHandler* handler) { g_pQVProgressHandler = handler; }

void QVBeginProgress(uint32 total, const wchar_t* statusFormat, const wchar_t* description) {
    if (g_pQVProgressHandler)
        g_pQVProgressHandler->Begin(total, statusFormat, description);
}

void QVBeginProgressF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat, va_list args) {
    if (g_pQVProgressHandler)
        g_pQVProgressHandler->BeginF(total, statusFormat, descriptionFormat, args);
}

void QVUpdateProgress(uint32 current) {
    if (g_pQVProgressHandler)
        g_pQVProgressHandler->Update(current);
}

bool QVCheckProgressStatusUpdate() {
    return g_pQVProgressHandler && g_pQVProgressHandler->CheckForCancellationOrStatus();
}

void QVUpdateProgressStatus(const wchar_t* text) {
    if (g_pQVProgressHandler)
        g_pQVProgressHandler->UpdateStatus(text);
}

void QVEndProgress() {
    if (g_pQVProgressHandler)
        g_pQVProgressHandler->End();
}

void QVProgress::InitF(uint32 total, const wchar_t* status, const wchar_t* titleFormat, ...) {
    va_list args;
    va_start(args, titleFormat);
    QVBeginProgressF(total, status, titleFormat, args);
    va_end(args);
    mbStarted = true;
}

void QVRunTaskWithProgress(const wchar_t* description, const kqfunction<void(IQVTaskProgressContext&)>& task) {
    if (g_pQVProgressHandler && g_pQVProgressHandler->RunTask(description, task))
        return;

    QVTaskProgressContextNull context;
    try {
        task(context);
    } catch (const KQUserCancelException&) {
    }
}
