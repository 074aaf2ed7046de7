/*
 * Drives a command manager through small test commands and checks lookup, return values,
 * exceptions, argument passing and the lifetime of the command context. The commands are plain
 * functions that cannot capture anything, so they report through the global g_log, while the
 * completion callback built by Recording() reports into the fixture's mCalls. The fixture resets
 * the log and registers the table before each of its tests. The last test goes through the
 * process-wide manager and compares what is printed to stderr.
 */
#include <frontend/commands/uicommands.h>

#include <base/exception.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace uicommands_test {

// What the commands and the completion callbacks saw.
struct Log {
    std::vector<std::string> mLines;
    bool mbAvailable = true;
    // Carries the reference taken in HoldContext. Resetting the log drops the pointer without
    // releasing it, so the test that stored it has to call Release.
    QVUICommandContext* mpHeld = nullptr;
};
Log g_log;

void RunA() { g_log.mLines.push_back("A"); }
void RunB() { g_log.mLines.push_back("B"); }
bool TestAvailable() { return g_log.mbAvailable; }
void ThrowKQ() { throw KQException("broken"); }
void ThrowStd() { throw std::runtime_error("std"); }
// Copies input i to output 2*i+1. With the inputs x and yz it records outputs 1 and 3, and 0 and 2
// come back empty.
void EchoArgs(QVUICommandContext* ctx) {
    KQStringW arg;
    ctx->SetArg(0, L"not recorded");
    ctx->SetOutputRecording(true);
    size_t i = 0;
    while (ctx->GetArg(i, arg)) {
        ctx->SetArg(2 * i + 1, arg.c_str());
        ++i;
    }
    EXPECT_FALSE(ctx->GetArg(i, arg));
    EXPECT_TRUE(arg.empty());
}
// The extra reference keeps the context alive after the command returns and leaves the run
// uncompleted until MarkCompleted is called.
void HoldContext(QVUICommandContext* ctx) {
    ctx->AddRef();
    g_log.mpHeld = ctx;
}

// FNV-1, written out here independently of the library.
uint32 Fnv1(const char* s) {
    uint32 h = 0x811C9DC5u;
    // Multiplying before the xor is what makes this FNV-1; the other order is FNV-1a and gives
    // other buckets. The uint8 cast keeps a char above 0x7F from being sign-extended into the
    // upper bits.
    for (; *s; ++s)
        h = (h * 16777619u) ^ (uint8)*s;
    return h;
}

// The static_cast checks the signature at compile time. The result has the wrong type for a direct
// call and must be cast back first; the true in the third field of the table marks the rows where
// that applies.
template<class F>
void (*Ctx(F f))() {
    return reinterpret_cast<void (*)()>(static_cast<void (*)(QVUICommandContext*)>(f));
}

// Lookup returns the address of these entries, so the table must outlive the managers it is
// registered with.
const QVUICommand kCommands[] = {
    {"Test.A", RunA, false, nullptr, nullptr, nullptr},
    {"Test.Guarded", RunA, false, TestAvailable, nullptr, nullptr},
    {"Test.ThrowKQ", ThrowKQ, false, nullptr, nullptr, nullptr},
    {"Test.ThrowStd", ThrowStd, false, nullptr, nullptr, nullptr},
    {"Test.Echo", Ctx(EchoArgs), true, nullptr, nullptr, nullptr},
    {"Test.Hold", Ctx(HoldContext), true, nullptr, nullptr, nullptr},
};
const QVUICommand kShadow = {"Test.A", RunB, false, nullptr, nullptr, nullptr};

class CommandTest : public ::testing::Test {
protected:
    QVUICommandManager mManager;
    std::vector<std::string> mCalls;

    void SetUp() override {
        g_log = Log();
        mManager.RegisterCommands(kCommands, std::size(kCommands));
    }

    // The callback captures this, so the options must not be run after the fixture is gone. A line
    // is the command name, or null for a failed run, followed by a bar and the text of each
    // output: outputs a and b give Name|a|b. Narrowing to char is enough for the ASCII used here.
    QVUICommandOptions Recording() {
        QVUICommandOptions o;
        o.mCompletion = [this](const QVUICommand* cmd, kqvector_view<const KQStringW> out) {
            std::string line = cmd ? cmd->mpName : "null";
            for (const KQStringW& s : out) {
                line += '|';
                for (wchar_t c : s)
                    line += (char)c;
            }
            mCalls.push_back(line);
        };
        return o;
    }
};

TEST_F(CommandTest, LookupIsExactAndLaterDuplicatesShadow) {
    EXPECT_EQ(mManager.GetCommand("Test.A"), &kCommands[0]);
    EXPECT_EQ(mManager.GetCommand("test.a"), nullptr);
    EXPECT_EQ(mManager.GetCommand("Test.Missing"), nullptr);
    mManager.RegisterCommand(&kShadow);
    EXPECT_EQ(mManager.GetCommand("Test.A"), &kShadow);
    EXPECT_TRUE(mManager.ExecuteCommand("Test.A", QVUICommandOptions()));
    EXPECT_EQ(g_log.mLines, std::vector<std::string>{"B"});
}

// The list walks buckets 0..256 (FNV-1 mod 257), each chain from its head.
TEST_F(CommandTest, ListFollowsBucketOrder) {
    mManager.RegisterCommand(&kShadow);
    kqfastvector<KQAccelToCommandEntry> list;
    mManager.ListCommands(list);
    ASSERT_EQ(list.size(), std::size(kCommands) + 1);
    // Independent order: sort by bucket, later registrations first within a bucket.
    std::vector<const QVUICommand*> regs;
    for (const QVUICommand& c : kCommands)
        regs.push_back(&c);
    regs.push_back(&kShadow);
    // The negated index puts later registrations first: Test.A has the key (bucket, 0) and kShadow
    // (bucket, -6). Distinct indices also rule out ties, so the unstable sort has one possible
    // result.
    std::vector<std::pair<uint32, int>> keyed;
    for (int i = 0; i < (int)regs.size(); ++i)
        keyed.push_back({Fnv1(regs[(size_t)i]->mpName) % 257, -i});
    std::vector<int> order(regs.size());
    for (int i = 0; i < (int)order.size(); ++i)
        order[(size_t)i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keyed[(size_t)a] < keyed[(size_t)b]; });
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].mId, 0u);
        EXPECT_STREQ(list[i].mpName, regs[(size_t)order[i]]->mpName);
    }
}

TEST_F(CommandTest, RefusedCommandNeitherRunsNorCallsBack) {
    g_log.mbAvailable = false;
    EXPECT_FALSE(mManager.ExecuteCommand("Test.Guarded", Recording()));
    // True here means that nothing was thrown; a refusal does not count as an error for this form.
    EXPECT_TRUE(mManager.ExecuteCommandNT("Test.Guarded", Recording()));
    EXPECT_TRUE(g_log.mLines.empty());
    EXPECT_TRUE(mCalls.empty());
    g_log.mbAvailable = true;
    EXPECT_TRUE(mManager.ExecuteCommand("Test.Guarded", Recording()));
    EXPECT_EQ(mCalls, std::vector<std::string>{"Test.Guarded"});
}

TEST_F(CommandTest, ExceptionsFailTheRunAndReachTheRightCaller) {
    EXPECT_THROW(mManager.ExecuteCommand("Test.ThrowKQ", Recording()), KQException);
    EXPECT_TRUE(mManager.GetCurrentContext()->IsFailed());
    EXPECT_FALSE(mManager.ExecuteCommandNT("Test.ThrowKQ", Recording()));
    EXPECT_THROW(mManager.ExecuteCommand("Test.ThrowStd", Recording()), std::runtime_error);
    EXPECT_EQ(mCalls, (std::vector<std::string>{"null", "null", "null"}));
    // Unknown names: false from the throwing form, true from the non-throwing one.
    EXPECT_FALSE(mManager.ExecuteCommand("Test.Missing", Recording()));
    EXPECT_TRUE(mManager.ExecuteCommandNT("Test.Missing", Recording()));
    EXPECT_EQ(mCalls.size(), 3u);
}

TEST_F(CommandTest, ArgumentsGoInAndRecordedOutputsComeBack) {
    QVUICommandOptions o = Recording();
    o.mInputArgs.push_back(KQStringSpanW(L"x"));
    o.mInputArgs.push_back(KQStringSpanW(L"yz"));
    EXPECT_TRUE(mManager.ExecuteCommand("Test.Echo", o));
    // Index 0 was set before recording started; the list grows with empty strings.
    EXPECT_EQ(mCalls, std::vector<std::string>{"Test.Echo||x||yz"});
    // A reused context starts the next run with no outputs and no inputs.
    EXPECT_TRUE(mManager.ExecuteCommand("Test.Echo", Recording()));
    // Without inputs the loop writes nothing, and a recording flag left on from the first run
    // would have let output 0 show up.
    EXPECT_EQ(mCalls.back(), "Test.Echo");
}

// A command that holds the context finishes later; a new run abandons the held context.
TEST_F(CommandTest, HeldContextCompletesLaterOrIsAbandoned) {
    EXPECT_TRUE(mManager.ExecuteCommand("Test.Hold", Recording()));
    EXPECT_TRUE(mCalls.empty());
    QVUICommandContext* held = g_log.mpHeld;
    held->MarkCompleted(true);
    held->MarkCompleted(false);  // completed already: ignored
    EXPECT_EQ(mCalls, std::vector<std::string>{"Test.Hold"});
    held->Release();

    EXPECT_TRUE(mManager.ExecuteCommand("Test.Hold", Recording()));
    held = g_log.mpHeld;
    // The held context is still unfinished, so the manager must take another one for this run and
    // cut its tie to the old one.
    EXPECT_TRUE(mManager.ExecuteCommand("Test.A", Recording()));
    EXPECT_NE(mManager.GetCurrentContext(), held);
    EXPECT_TRUE(held->IsCompleted());
    EXPECT_TRUE(held->IsFailed());
    EXPECT_EQ(held->GetManager(), nullptr);
    held->MarkCompleted(true);  // abandoned: no callback
    held->Release();
    EXPECT_EQ(mCalls, (std::vector<std::string>{"Test.Hold", "Test.A"}));
}

TEST(CommandStringTest, ErrorsPrintUnlessQuiet) {
    // Static because the process-wide manager keeps the pointer after the test ends.
    static const QVUICommand cmd = {"CommandStringTest.Throw", ThrowKQ, false, nullptr, nullptr, nullptr};
    QVUIGetCommandManager()->RegisterCommand(&cmd);
    QVUICommandOptions quiet;
    quiet.mbQuiet = true;
    struct Case {
        const char* mpName;
        const QVUICommandOptions* mpOptions;
        std::string mExpected;
    } cases[] = {
        {"", nullptr, ""},
        {nullptr, nullptr, ""},
        {"CommandStringTest.Missing", nullptr, "[error] Command failed or not registered: CommandStringTest.Missing\n"},
        {"CommandStringTest.Missing", &quiet, ""},
        {"CommandStringTest.Throw", nullptr, "[error] Command failed or not registered: CommandStringTest.Throw\n"},
        {"CommandStringTest.Throw", &quiet, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        QVUIExecuteCommandStringAndShowErrors(c.mpName, c.mpOptions);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.mExpected) << (c.mpName ? c.mpName : "(null)");
    }
}

}  // namespace uicommands_test
