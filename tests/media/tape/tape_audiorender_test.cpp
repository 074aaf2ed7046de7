// The sound of tape blocks: the mark tone continues across calls, sampled direct levels pass the
// 7-sample filter, recorded sound is interpolated between tape samples.
#include "tapetest.h"

#include <media/tape/tapeblocks.h>

#include <cmath>

namespace tape_audiorender_test {

TEST(TapeAudioRenderTest, BlankToneContinuesAcrossCalls) {
    QVCassetteImageBlockBlank blank;
    float whole[4] = {};
    float* dst = whole;
    uint32 offset = 0, cycle = 0;
    EXPECT_EQ(blank.AccumulateAudio(dst, offset, cycle, 4, 1.0f), 4u);
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(cycle, 0u);

    float pieces[4] = {};
    dst = pieces;
    offset = cycle = 0;
    blank.AccumulateAudio(dst, offset, cycle, 2, 1.0f);
    blank.AccumulateAudio(dst, offset, cycle, 1, 1.0f);
    blank.AccumulateAudio(dst, offset, cycle, 1, 1.0f);
    EXPECT_EQ(dst, pieces + 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pieces[i], whole[i]) << i;
    EXPECT_NE(whole[1], whole[0]);
}

TEST(TapeAudioRenderTest, DirectLevelsPassTheSevenSampleFilter) {
    for (const bool level : {true, false}) {
        kqrefptr<QVCassetteImage> image = QVTestNewTape();
        QVCassetteWriteCursor cursor;
        image->WritePulse(cursor, level, 100, false, false);
        std::vector<float> out(200, 0.0f);
        float* dst = out.data();
        uint32 pos = 0, cycle = 0;
        image->AccumulateAudio(dst, pos, cycle, 200, 127.0f);
        // Inside the block the window holds seven equal levels: +-90 at a scale of 1.
        for (int i = 20; i < 180; ++i)
            EXPECT_FLOAT_EQ(out[(size_t)i], level ? 90.0f : -90.0f) << i;
        // At the start, levels before the block count as 0.
        EXPECT_LT(out[0], level ? 90.0f : -89.0f);
    }
}

TEST(TapeAudioRenderTest, RecordedSoundIsInterpolated) {
    QVCassetteImageBlockRawAudio block;
    uint8* codes = block.Extend(3);
    codes[0] = QVEncodeModifiedALaw(0.5f);
    codes[1] = QVEncodeModifiedALaw(-0.25f);
    codes[2] = QVEncodeModifiedALaw(0.0f);
    float out[8] = {};
    float* dst = out;
    uint32 offset = 0, cycle = 0;
    EXPECT_EQ(block.AccumulateAudio(dst, offset, cycle, 8, 1.0f / 127), 6u);
    const float a = kQVDecodeModifiedALawTable[codes[0]];
    const float b = kQVDecodeModifiedALawTable[codes[1]];
    EXPECT_FLOAT_EQ(out[0], a);
    EXPECT_FLOAT_EQ(out[1], 0.5f * (a + b));
    EXPECT_FLOAT_EQ(out[2], b);
    EXPECT_EQ(offset, 3u);
    EXPECT_FLOAT_EQ(out[6], 0.0f);
}

}  // namespace tape_audiorender_test
