/*
 * Checks the free progress functions both with no handler installed and with a handler that
 * records what reaches it. The functions take no handler argument and use the one last given to
 * QVSetProgressHandler, so that pointer is state shared between tests, and the fixture clears it
 * after each one. Comparing the whole log fixes the order of the calls as well as their text.
 * Tasks are tried with a handler that runs them, one that declines and none at all.
 */
#include <core/progress.h>

#include <base/exception.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace progress_test {

// Nests reports as the interface's handler does: each Begin opens a level, each End closes
// one; asks for a status update only while exactly one level is open; throws once cancelled.
class TestHandler final : public IQVProgressHandler {
public:
    void Begin(uint32 total, const wchar_t* statusFormat, const wchar_t* description) override {
        ++mLevel;
        mTotal = total;
        mStatusFormat = statusFormat;
        mDescription = description;
        mLog.push_back(L"begin " + mDescription);
    }

    // Expands the description and hands over to Begin, so a formatted report changes the level and
    // the log exactly as a plain one does.
    void BeginF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat, va_list args) override {
        wchar_t buf[128];
        vswprintf(buf, 128, descriptionFormat, args);
        Begin(total, statusFormat, buf);
    }

    void Update(uint32 current) override { mLog.push_back(L"update " + std::to_wstring(current)); }

    bool CheckForCancellationOrStatus() override {
        // Cancellation is tested before the level, so the exception is thrown at any depth.
        if (mCancelled)
            throw KQUserCancelException();
        return mLevel == 1;
    }

    void UpdateStatus(const wchar_t* text) override { mLog.push_back(std::wstring(L"status ") + text); }

    void End() override {
        --mLevel;
        mLog.push_back(L"end");
    }

    // The log line is written before the decision, so a declined task leaves one too. The result
    // tells the caller whether the task was run: on false the caller still has to run it.
    bool RunTask(const wchar_t* description, const kqfunction<void(IQVTaskProgressContext&)>& task) override {
        mLog.push_back(std::wstring(L"task ") + description);
        if (!mRunsTasks)
            return false;
        Context ctx;
        task(ctx);
        return true;
    }

    struct Context final : IQVTaskProgressContext {
        // Answers true, whereas the context a task gets without the handler's help answers false;
        // the answer shows which context was passed.
        bool CheckForCancellationOrStatus() override { return true; }
        void SetProgress(double) override {}
        void SetProgressF(double, const wchar_t*, ...) override {}
    };

    int mLevel = 0;
    bool mCancelled = false;
    bool mRunsTasks = false;
    uint32 mTotal = 0;
    std::wstring mStatusFormat;
    std::wstring mDescription;
    std::vector<std::wstring> mLog;
};

// QVBeginProgressF takes a va_list, so the tests need a function with variable arguments to build
// one.
void BeginF(uint32 total, const wchar_t* statusFormat, const wchar_t* descriptionFormat, ...) {
    va_list ap;
    va_start(ap, descriptionFormat);
    QVBeginProgressF(total, statusFormat, descriptionFormat, ap);
    va_end(ap);
}

class ProgressTest : public testing::Test {
protected:
    // The handler is a member of the fixture and is destroyed with it, so the pointer must be
    // withdrawn first.
    void TearDown() override { QVSetProgressHandler(nullptr); }

    TestHandler mHandler;
};

TEST_F(ProgressTest, WithoutHandlerEverythingIsQuiet) {
    QVBeginProgress(10, L"%u of %u", L"Work");
    BeginF(10, L"%u of %u", L"Work %d", 2);
    QVUpdateProgress(5);
    EXPECT_FALSE(QVCheckProgressStatusUpdate());
    QVUpdateProgressStatus(L"status");
    QVEndProgress();

    int runs = 0;
    // Starts as true so that the false expected below can only come from the context.
    bool askedStatus = true;
    QVRunTaskWithProgress(L"task", [&](IQVTaskProgressContext& ctx) {
        ++runs;
        askedStatus = ctx.CheckForCancellationOrStatus();
        ctx.SetProgress(0.5);
        ctx.SetProgressF(0.75, L"%d", 3);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(askedStatus);
}

TEST_F(ProgressTest, CallsReachTheHandlerAndNest) {
    QVSetProgressHandler(&mHandler);

    QVBeginProgress(100, L"Processing %uK of %uK", L"Outer");
    EXPECT_TRUE(QVCheckProgressStatusUpdate());
    BeginF(7, L"%u/%u", L"Inner %d of %ls", 3, L"nine");
    EXPECT_EQ(mHandler.mLevel, 2);
    EXPECT_EQ(mHandler.mTotal, 7u);
    EXPECT_EQ(mHandler.mStatusFormat, L"%u/%u");
    // Two levels are open here, so the handler answers false; the same check gave true after the
    // first begin.
    EXPECT_FALSE(QVCheckProgressStatusUpdate());
    QVUpdateProgress(4);
    QVEndProgress();
    QVUpdateProgressStatus(L"half");
    QVEndProgress();

    EXPECT_EQ(mHandler.mLevel, 0);
    EXPECT_EQ(mHandler.mLog, (std::vector<std::wstring> {L"begin Outer", L"begin Inner 3 of nine", L"update 4",
                                                          L"end", L"status half", L"end"}));

    // Removing the handler stops the reports.
    QVSetProgressHandler(nullptr);
    QVUpdateProgress(9);
    // The six entries compared above are still the only ones: "update 9" was not recorded.
    EXPECT_EQ(mHandler.mLog.size(), 6u);
}

TEST_F(ProgressTest, CancellationLeavesTheStatusCheck) {
    QVSetProgressHandler(&mHandler);
    QVBeginProgress(10, L"", L"Scan");
    // Set after the begin, so only the status check can throw. The exception has to pass through
    // the free function unchanged.
    mHandler.mCancelled = true;
    EXPECT_THROW(QVCheckProgressStatusUpdate(), KQUserCancelException);
}

TEST_F(ProgressTest, RunTask) {
    int runs = 0;
    auto counting = [&runs](IQVTaskProgressContext&) { ++runs; };

    // A handler that runs the task: it is not run a second time.
    mHandler.mRunsTasks = true;
    QVSetProgressHandler(&mHandler);
    QVRunTaskWithProgress(L"copy", counting);
    EXPECT_EQ(runs, 1);

    // A handler that declines: the task runs here with the null context.
    mHandler.mRunsTasks = false;
    // The handler's own context would leave this true; only the null context turns it false.
    bool askedStatus = true;
    QVRunTaskWithProgress(L"copy", [&](IQVTaskProgressContext& ctx) {
        ++runs;
        askedStatus = ctx.CheckForCancellationOrStatus();
    });
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(askedStatus);
    // One line per call, the declined one included, so the handler was asked exactly once each
    // time.
    EXPECT_EQ(mHandler.mLog, (std::vector<std::wstring> {L"task copy", L"task copy"}));

    // Cancellation of a task run here ends the call quietly; other exceptions pass through.
    QVSetProgressHandler(nullptr);
    EXPECT_NO_THROW(QVRunTaskWithProgress(L"x", [](IQVTaskProgressContext&) { throw KQUserCancelException(); }));
    EXPECT_THROW(QVRunTaskWithProgress(L"x", [](IQVTaskProgressContext&) { throw KQException("disk full"); }),
                 KQException);
    EXPECT_THROW(QVRunTaskWithProgress(L"x", [](IQVTaskProgressContext&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

}  // namespace progress_test
