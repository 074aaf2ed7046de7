/*
 * Tests the platform dialog functions without opening a window. A recording presenter catches each
 * box and supplies the scripted answer, and an in-memory registry holds the remembered answers, so
 * a test sets the answer, calls a dialog function, then compares the recorded text and the
 * returned value. The last test covers the pending save path and the calls whose answer is fixed
 * here.
 */
#include <frontend/platform/uiplatform.h>

#include "recordingpresenter.h"

#include <base/registry.h>
#include <gtest/gtest.h>

#include <optional>

namespace uiplatform_test {

class PlatformTest : public ::testing::Test {
protected:
    QVTestRecordingPresenter mPresenter;
    // Created in SetUp and registered by address, so it has to stay in place until TearDown
    // unregisters it. GoogleTest calls TearDown before it destroys the fixture's members, which
    // gives that order.
    std::optional<KQRegistryProviderMemory> mStore;

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        KQRegistryAppKey::setDefaultKey("QuelvanTest");
    }
    void TearDown() override { KQSetRegistryProvider(nullptr); }
};

// Each pair of mask bits adds its own buttons: 0x30 gives Yes and No, 0x03 OK and Cancel, 0x0C
// Allow and Deny. A mask of 0x00 or 0x40 selects none of them and falls back to a lone OK.
TEST_F(PlatformTest, GenericDialogButtonsFollowTheMask) {
    const struct {
        uint32 mMask;
        sint32 mIcon;
        const char* mpExpected;
    } cases[] = {
        {0x30, 0, "0|Quelvan|Body| Yes=4* No=5!"},
        {0x03, 2, "1|Quelvan|Body| OK=1* Cancel=0!"},
        {0x00, 3, "2|Quelvan|Body| OK=1*"},
        {0x3F, 1, "0|Quelvan|Body| Yes=4* No=5! OK=1* Cancel=0! Allow=2* Deny=3!"},
        {0x0C, 0, "0|Quelvan|Body| Allow=2* Deny=3!"},
        {0x40, 0, "0|Quelvan|Body| OK=1*"},
    };
    for (const auto& c : cases) {
        QVUIGenericDialogOptions o;
        o.mpMessage = L"Body";
        o.mResultMask = c.mMask;
        o.mIconKind = c.mIcon;
        // The dialog must return the presenter's value unchanged: 4 is expected even for mask
        // 0x03, whose buttons carry only 1 and 0.
        mPresenter.mAnswer = 4;
        mPresenter.mBoxes.clear();
        EXPECT_EQ(QVUIShowGenericDialog(o), 4);
        ASSERT_EQ(mPresenter.mBoxes.size(), 1u);
        EXPECT_EQ(mPresenter.Describe(0), c.mpExpected) << c.mMask;
    }
    // A given title replaces the "Quelvan" default and reaches the presenter as UTF-8; the caption
    // does not show in it. The scripted answer is still 4 from the loop.
    QVUIGenericDialogOptions titled;
    titled.mpTitle = L"Tître";
    titled.mpCaption = L"unused";
    EXPECT_EQ(QVUIShowGenericDialog(titled), 4);
    EXPECT_EQ(mPresenter.mBoxes.back().mTitle, "T\xC3\xAEtre");
    EXPECT_EQ(mPresenter.mBoxes.back().mMessage, "");
}

TEST_F(PlatformTest, RememberedAnswersSkipTheBox) {
    {
        KQRegistryAppKey confirmations("Confirmations", true, false);
        confirmations.setInt("AskTwice", 1);
        confirmations.setInt("Negative", -3);
        KQRegistryAppKey defaults("DialogDefaults\\Sub", true, false);
        defaults.setInt("x", 1);
    }
    QVUIGenericDialogOptions o;
    o.mResultMask = 0x03;
    o.mpIgnoreTag = "AskTwice";
    // Differs from the stored 1, so the result shows whether it came from the registry or from the
    // box. The stored -3 does not count as an answer, and the box opens.
    mPresenter.mAnswer = 0;
    EXPECT_EQ(QVUIShowGenericDialog(o), 1);
    EXPECT_TRUE(mPresenter.mBoxes.empty());
    o.mpIgnoreTag = "Negative";
    EXPECT_EQ(QVUIShowGenericDialog(o), 0);
    EXPECT_EQ(mPresenter.mBoxes.size(), 1u);

    // Clears the remembered answers and the DialogDefaults subkey as well; the -1 read back below
    // is the caller's default for a missing value.
    QVUIGenericDialogUndoAllIgnores();
    o.mpIgnoreTag = "AskTwice";
    EXPECT_EQ(QVUIShowGenericDialog(o), 0);
    EXPECT_EQ(mPresenter.mBoxes.size(), 2u);
    EXPECT_EQ(KQRegistryAppKey("DialogDefaults\\Sub", false, false).getInt("x", -1), -1);
    // The dialog never stores an answer itself.
    EXPECT_EQ(KQRegistryAppKey("Confirmations", false, false).getInt("AskTwice", -1), -1);
}

TEST_F(PlatformTest, WarningConfirmAndAlertBoxes) {
    QVUIShowWarning(nullptr, L"text", nullptr);
    QVUIShowWarning(nullptr, nullptr, L"Cap");
    mPresenter.mAnswer = 1;
    EXPECT_TRUE(QVUIShowWarningConfirm(nullptr, L"Sure?", nullptr));
    mPresenter.mAnswer = 0;
    EXPECT_FALSE(QVUIShowWarningConfirm(nullptr, L"Sure?", L"Really"));
    testing::internal::CaptureStderr();
    kqrefptr<QVUIFutureWithResult<bool>> f = QVUIShowAlertError(L"bad", L"Load");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] Load: bad\n");
    // The future is already finished when the call returns, so its result can be read without
    // waiting.
    EXPECT_TRUE(f->IsFinished());
    EXPECT_TRUE(f->mResult);
    ASSERT_EQ(mPresenter.mBoxes.size(), 5u);
    EXPECT_EQ(mPresenter.Describe(0), "1|Warning|text|simple");
    EXPECT_EQ(mPresenter.Describe(1), "1|Cap||simple");
    EXPECT_EQ(mPresenter.Describe(2), "1|Confirm|Sure?| Yes=1* No=0!");
    EXPECT_EQ(mPresenter.Describe(3), "1|Really|Sure?| Yes=1* No=0!");
    EXPECT_EQ(mPresenter.Describe(4), "2|Load|bad|simple");
}

TEST_F(PlatformTest, PendingFrameSaveAndFixedAnswers) {
    KQStringA path;
    EXPECT_FALSE(QVUISaveFrame(nullptr));
    EXPECT_FALSE(QVUISaveFrame(L""));
    EXPECT_FALSE(QVUITakePendingSaveFrame(path));
    EXPECT_TRUE(QVUISaveFrame(L"/tmp/a.png"));
    // Only one path is pending at a time: this one replaces a.png, and taking it empties the slot,
    // so the second take fails.
    EXPECT_TRUE(QVUISaveFrame(L"/tmp/\u00e9.png"));
    EXPECT_TRUE(QVUITakePendingSaveFrame(path));
    EXPECT_STREQ(path.c_str(), "/tmp/\xC3\xA9.png");
    EXPECT_FALSE(QVUITakePendingSaveFrame(path));

    // A non-null start value that is never dereferenced; it proves that the call itself sets the
    // pointer to null.
    QVAsyncDownloader* dl = reinterpret_cast<QVAsyncDownloader*>(&path);
    bool called = false;
    QVAsyncDownloadUrl(L"https://example.invalid/", L"Quelvan/dev", 100,
                       [&called](const void*, size_t, bool) { called = true; }, &dl);
    EXPECT_EQ(dl, nullptr);
    EXPECT_FALSE(called);
    EXPECT_STREQ(QVGetNameForWindowMessageW32(0x10), "(unknown)");
    EXPECT_FALSE(QVUIIsElevationRequiredForMountVHDImage());
    const uint8 sig[256] = {};
    EXPECT_FALSE(QVUpdateVerifyFeedSignature(sig, "x", 1));
}

}  // namespace uiplatform_test
