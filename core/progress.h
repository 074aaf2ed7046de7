// Progress reporting for long operations in the core (parsing a large tape image, creating a
// hard-disk image, scanning for firmware) without knowing the user interface. The interface
// installs one process-wide handler; without a handler every report does nothing. A user's
// cancellation travels as KQUserCancelException out of the status check. Main thread only.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <cstdarg>

class IQVTaskProgressContext {
public:
    virtual bool CheckForCancellationOrStatus() = 0;
    virtual void SetProgress(double fraction) = 0;
    virtual void SetProgressF(double fraction, const wchar_t* format, ...) = 0;

protected:
    ~IQVTaskProgressContext() = default;
};

// Never cancelled, never asks for a status, ignores progress.
class QVTaskProgressContextNull final : public IQVTaskProgressContext {
public:
    bool CheckForCancellationOrStatus() override { return false; }
    void SetProgress(double) override {}
    void SetProgressF(double, const wchar_t*, ...) override {}
};

class IQVProgressHandler {
public:
    // The status format takes the current and total counts, e.g. L"Processing %uK of %uK".
    virtual void Begin(uint32 total, const wchar_t* statusFormat, const wchar_t* description) = 0;
    virtual void BeginF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat,
                        va_list args) = 0;
    virtual void Update(uint32 current) = 0;
    // Throws KQUserCancelException once the user has cancelled; otherwise says whether the
    // caller should update its status text.
    virtual bool CheckForCancellationOrStatus() = 0;
    virtual void UpdateStatus(const wchar_t* text) = 0;
    virtual void End() = 0;
    // True when the handler ran the task itself.
    virtual bool RunTask(const wchar_t* description, const kqfunction<void(IQVTaskProgressContext&)>& task) = 0;

protected:
    ~IQVProgressHandler() = default;
};

// The installed handler (not owned), null when none.
extern IQVProgressHandler* g_pQVProgressHandler;

// Installs a handler, or removes it with null.
void QVSetProgressHandler(IQVProgressHandler* handler);

void QVBeginProgress(uint32 total, const wchar_t* statusFormat, const wchar_t* description);
void QVBeginProgressF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat, va_list args);
void QVUpdateProgress(uint32 current);
// False without a handler.
bool QVCheckProgressStatusUpdate();
void QVUpdateProgressStatus(const wchar_t* text);
void QVEndProgress();

// One progress report for a scope: InitF begins it, the destructor ends it, also when the scope
// is left by an exception.
class QVProgress {
public:
    QVProgress() = default;
    ~QVProgress() {
        if (mbStarted) {
            mbStarted = false;
            QVEndProgress();
        }
    }
    QVProgress(const QVProgress&) = delete;
    QVProgress& operator=(const QVProgress&) = delete;

    void InitF(uint32 total, const wchar_t* status, const wchar_t* titleFormat, ...);

private:
    bool mbStarted = false;
};

// Lets the handler run the task; when there is none or it declines, runs the task here with a
// null context. A cancellation leaving a task run here ends the call quietly.
void QVRunTaskWithProgress(const wchar_t* description, const kqfunction<void(IQVTaskProgressContext&)>& task);
