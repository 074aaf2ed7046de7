// The help window and the topic renderer in headless UI frames over the built-in help: the first
// topic without a history entry, the history's limit, topic requests with anchors and their
// fallback, shutdown, and what the renderer records (block positions, find matches).
#include "frontend/ui/uitestsupport.h"

#include <frontend/ui/help/helpblocks.h>
#include <frontend/ui/help/helpdata.h>
#include <frontend/ui/help/helprender.h>
#include <frontend/ui/help/helpwindow.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uistate.h>

#include <gtest/gtest.h>
#include <imgui.h>

namespace helpwindow_test {

constexpr int kHelpWindowOrder = 17;

class HelpWindowTest : public ::testing::Test {
protected:
    static void RenderHelp(QVSimulator*, QVUIState& state) { QVUIRenderHelpContents(state); }

    void SetUp() override {
        QVUISetWindowRenderer(kHelpWindowOrder, RenderHelp);
        QVUIHelpShutdown();
        mState.showHelpContents = true;
        ASSERT_TRUE(Help().EnsureLoaded());
    }
    void TearDown() override {
        QVUISetWindowRenderer(kHelpWindowOrder, RenderHelp);
        QVUIHelpShutdown();
    }

    static QVHelp::HelpData& Help() { return QVHelp::GetHelpData(); }
    static int Topic(const char* name) { return Help().FindTopicByFilename(name); }

    HeadlessUI mUI;
    QVUIState mState;
};

TEST_F(HelpWindowTest, OpensOnIndexAndKeepsAtMostThirtyTwoHistoryEntries) {
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetCurrentTopic(), Topic("index.html"));
    EXPECT_EQ(qvuihelp::GetHistorySize(), 1);
    EXPECT_EQ(qvuihelp::GetHistoryIndex(), 0);
    const char* names[] = {"disks.html", "tapes.html"};
    for (int i = 0; i < 40; ++i) {
        QVUIShowHelpTopic(names[i & 1], nullptr);
        mUI.Frame(mState);
        EXPECT_EQ(qvuihelp::GetCurrentTopic(), Topic(names[i & 1]));
    }
    EXPECT_EQ(qvuihelp::GetHistorySize(), 32);
    EXPECT_EQ(qvuihelp::GetHistoryIndex(), 31);
    // Closing keeps the state; shutting down forgets it.
    mState.showHelpContents = false;
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetCurrentTopic(), Topic("tapes.html"));
    QVUIHelpShutdown();
    EXPECT_EQ(qvuihelp::GetCurrentTopic(), -1);
    EXPECT_EQ(qvuihelp::GetHistorySize(), 0);
}

TEST_F(HelpWindowTest, TopicRequestsScrollToTheirAnchorAndFallBackToIndex) {
    mUI.Frame(mState);
    const int saves = Topic("save-states.html");
    const int rewind = Help().FindAnchor(saves, "rewind");
    ASSERT_GT(rewind, 0);
    QVUIShowHelpTopic("save-states.html", "rewind");
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetCurrentTopic(), saves);
    // Applied on two frames, so that a layout that settles in the second still lands on it.
    EXPECT_EQ(qvuihelp::GetPendingScrollBlock(), rewind);
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetPendingScrollBlock(), -1);

    QVUIShowHelpTopic("save-states.html", "nowhere");
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetPendingScrollBlock(), -1);
    QVUIShowHelpTopic("no-such-topic.html", nullptr);
    mUI.Frame(mState);
    EXPECT_EQ(qvuihelp::GetCurrentTopic(), Topic("index.html"));
    EXPECT_EQ(qvuihelp::GetHistorySize(), 4);
}

QVHelp::RenderContext g_context;
int g_topic = -1;

void RenderOneTopic(QVSimulator*, QVUIState&) {
    ImGui::SetNextWindowSize(ImVec2(700, 600));
    ImGui::Begin("Topic");
    QVHelp::RenderTopic(QVHelp::GetHelpData().GetTopics()[g_topic], g_context);
    ImGui::End();
}

TEST_F(HelpWindowTest, RendererRecordsBlockPositionsAndParagraphMatches) {
    QVUISetWindowRenderer(kHelpWindowOrder, RenderOneTopic);
    g_topic = Topic("bridge.html");
    ASSERT_GE(g_topic, 0);
    const QVHelp::Topic& topic = Help().GetTopics()[g_topic];
    g_context = QVHelp::RenderContext();
    g_context.mFindText = "CLIENT";
    mUI.Frame(mState);
    ASSERT_EQ(g_context.mBlockPositions.size(), topic.mBlockCount);
    // The paragraphs with the word in any case, and only paragraphs; paragraphs and headings
    // start further down one after another (table cells share their row's top).
    std::vector<sint32> expected;
    QVHelp::BlockReader reader(topic);
    QVHelp::Block block;
    std::vector<QVHelp::Run> runs;
    float last = -1.0f;
    for (sint32 index = 0; reader.Next(block); ++index) {
        if (block.mKind >= QVHelp::kBlockParagraph && block.mKind <= QVHelp::kBlockHeading3) {
            EXPECT_GT(g_context.mBlockPositions[index], last) << index;
            last = g_context.mBlockPositions[index];
        }
        QVHelp::DecodeRuns(block.mpPayload, block.mLength, runs);
        std::string text = QVHelp::RunsText(Help(), runs);
        for (char& c : text)
            c = (char)tolower((unsigned char)c);
        if (block.mKind == QVHelp::kBlockParagraph && text.find("client") != std::string::npos)
            expected.push_back(index);
    }
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(g_context.mMatchBlocks, expected);
    EXPECT_TRUE(g_context.mPendingLink.empty());
}

}  // namespace helpwindow_test
