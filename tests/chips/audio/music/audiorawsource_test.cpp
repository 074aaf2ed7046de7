#include <chips/audio/music/audiorawsource.h>

#include <chips/audio/audionulloutput.h>

#include <gtest/gtest.h>

#include <vector>

namespace audiorawsource_test {

// A mixer whose edge player keeps what it is handed.
class EdgeMixer final : public QVNullAudioOutput, public IQVSyncAudioEdgePlayer {
public:
    struct Call {
        std::vector<QVSyncAudioEdge> mEdges;
        float mVolume;
    };
    void AddSyncAudioSource(IQVSyncAudioSource* s) override { mSources.push_back(s); }
    void RemoveSyncAudioSource(IQVSyncAudioSource* s) override { std::erase(mSources, s); }
    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return this; }
    void AddEdges(const QVSyncAudioEdge* edges, size_t count, float volume) override {
        mCalls.push_back({std::vector<QVSyncAudioEdge>(edges, edges + count), volume});
    }
    void AddEdgeBuffer(QVSyncAudioEdgeBuffer*) override {}

    std::vector<IQVSyncAudioSource*> mSources;
    std::vector<Call> mCalls;
};

void Mix(QVAudioRawSource& src, uint64 start, uint32 count) {
    const float levels[kQVAudioMixCount] = {0.8f, 1.0f, 0.7f, 0.5f, 0.25f};
    QVSyncAudioMixInfo info{};
    info.mStartTime = start;
    info.mCount = count;
    info.mNumCycles = 28 * count;
    info.mpMixLevels = levels;
    src.WriteAudio(info);
}

TEST(AudioRawSource, EdgesMergeAndReachTheMixerByBlock) {
    EdgeMixer mixer;
    QVAudioRawSource src;
    src.Init(&mixer);
    ASSERT_EQ(mixer.mSources.size(), 1u);
    EXPECT_FALSE(src.RequiresStereoMixingNow());

    src.SetOutput(100, 1.0f);
    src.SetOutput(100, 0.5f);   // same cycle: one edge with the summed delta
    src.SetOutput(150, 0.5f);   // no change: nothing
    src.SetOutput(3000, 0.0f);  // the first cycle of the next block
    EXPECT_EQ(src.GetPendingCount(), 2u);

    Mix(src, 200, 100);  // cycles 200-2999: the earlier edge moves to the block start
    ASSERT_EQ(mixer.mCalls.size(), 1u);
    ASSERT_EQ(mixer.mCalls[0].mEdges.size(), 1u);
    EXPECT_EQ(mixer.mCalls[0].mEdges[0].mTime, 200u);
    EXPECT_EQ(mixer.mCalls[0].mEdges[0].mValue, 0.5f);
    EXPECT_EQ(mixer.mCalls[0].mVolume, 0.25f);  // the "other sources" level
    EXPECT_EQ(src.GetPendingCount(), 1u);

    // An edge stamped exactly at a block's start is mixed in that block.
    Mix(src, 3000, 100);
    ASSERT_EQ(mixer.mCalls.size(), 2u);
    EXPECT_EQ(mixer.mCalls[1].mEdges[0].mTime, 3000u);
    EXPECT_EQ(mixer.mCalls[1].mEdges[0].mValue, -0.5f);
    EXPECT_EQ(src.GetPendingCount(), 0u);

    // A handed-over edge is never merged into: a change at its cycle starts a new edge.
    src.SetOutput(5800, 1.0f);
    Mix(src, 5800, 1);
    src.SetOutput(5800, 0.0f);
    EXPECT_EQ(src.GetPendingCount(), 1u);

    src.Shutdown();
    EXPECT_TRUE(mixer.mSources.empty());
}

}  // namespace audiorawsource_test
