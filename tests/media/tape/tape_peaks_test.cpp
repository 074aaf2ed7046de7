// Peak maps and waveform buffers: entries against counts over the samples, the audio rule for
// recorded sound, columns of ReadPeakMap, and upkeep through the dirty range after edits.
#include "tapetest.h"

#include <random>

namespace tape_peaks_test {

// Recorded sound codes on the audio track, from position 0.
void PutAudio(QVCassetteImage& image, const std::vector<uint8>& codes) {
    QVTapePieceTable& track = image.GetAudioTrack();
    track.Clear();
    auto* block = track.InsertNewBlock<QVCassetteImageBlockRawAudio>(0, 0);
    std::copy(codes.begin(), codes.end(), block->Extend((uint32)codes.size()));
    track.ShiftSpansRight(1, (uint32)codes.size());
}

int Level(uint8 code) {
    return (int)(kQVDecodeModifiedALawTable[code] * 127.0f + 127.5f) - 128;
}
TEST(TapePeaks, DataEntriesCountSpace) {
    std::mt19937 rng(9);
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WritePulse(cursor, false, 1024, false, true);  // pure space
    image->WriteBlankData(cursor, 1024, false);           // pure mark
    while (cursor.mPosition < 1024 * 5 + 476)
        image->WritePulse(cursor, rng() & 1, 1 + rng() % 40, false, true);
    QVCassetteWriteCursor trim{1024 * 5 + 476, 0};
    image->WriteBlankData(trim, 0, false);
    image->DeleteRange(1024 * 5 + 476, image->GetDataLength());
    ASSERT_EQ(image->GetDataLength(), 1024u * 5 + 476);

    image->UpdatePeakMaps();
    const kqfastvector<uint8>& map = image->GetDataPeakMap();
    ASSERT_EQ(map.size(), 12u);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 255);
    EXPECT_EQ(map[2], 128);
    EXPECT_EQ(map[3], 128);
    for (uint32 e = 0; e < 6; ++e) {
        const uint32 n = e < 5 ? 1024 : 476;
        const uint32 h = image->GetBitSum(e * 1024, n, false);
        EXPECT_EQ(map[e * 2], 127 * h / n + 1) << e;
        EXPECT_EQ(map[e * 2 + 1], 255 - 127 * h / n) << e;
    }

    // Columns in -1..1: the space block, the mark block, a column narrower than an entry, one
    // before the start, one past the end.
    const float entry = 1024 / 31960.223f;
    float data[10], audio[10];
    image->ReadPeakMap(0.0f, entry, 2, data, audio);
    EXPECT_FLOAT_EQ(data[0], -1.0f);
    EXPECT_FLOAT_EQ(data[1], 1.0f);
    EXPECT_FLOAT_EQ(data[2], 0.0f);
    EXPECT_FLOAT_EQ(data[3], 0.0f);
    EXPECT_EQ(audio[0], data[0]);  // no audio track: the data map
    image->ReadPeakMap(entry * 1.1f, entry * 0.01f, 1, data, audio);
    EXPECT_FLOAT_EQ(data[0], 0.0f);
    image->ReadPeakMap(-5.0f, 0.001f, 1, data, audio);
    EXPECT_FLOAT_EQ(data[0], -1.0f);
    image->ReadPeakMap(100.0f, 1.0f, 1, data, audio);
    EXPECT_EQ(data[0], ((float)map[10] - 128) / 127);
    // A wide column takes the extremes of every entry whose centre it covers.
    image->ReadPeakMap(0.0f, entry * 6, 1, data, audio);
    EXPECT_FLOAT_EQ(data[0], -1.0f);
    EXPECT_FLOAT_EQ(data[1], 1.0f);

    // An empty tape writes zeros.
    kqrefptr<QVCassetteImage> empty = QVTestNewTape();
    data[0] = data[1] = 5.0f;
    empty->ReadPeakMap(0.0f, 1.0f, 1, data, audio);
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_EQ(data[1], 0.0f);
}

TEST(TapePeaks, AudioEntriesFromSoundAndBits) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 1500, false);
    image->CreateAudioTrack();
    std::vector<uint8> codes(1500, 128);
    for (uint32 i = 0; i < 1500; ++i)
        codes[i] = (uint8)(128 + (int)(60 * std::sin(i * 0.05)));
    PutAudio(*image, codes);
    image->InvalidatePeakMaps();
    image->UpdatePeakMaps();

    const kqfastvector<uint8>& map = image->GetAudioPeakMap();
    ASSERT_EQ(map.size(), 4u);
    for (uint32 e = 0; e < 2; ++e) {
        const uint32 n = e ? 476 : 1024;
        const uint8 mn = *std::min_element(codes.begin() + e * 1024, codes.begin() + e * 1024 + n);
        const uint8 mx = *std::max_element(codes.begin() + e * 1024, codes.begin() + e * 1024 + n);
        // The divisor stays 1,024 for the short last entry.
        EXPECT_EQ(map[e * 2], (131584 + Level(mn) * (int)n) / 1024) << e;
        EXPECT_EQ(map[e * 2 + 1], (131584 + Level(mx) * (int)n) / 1024) << e;
    }

    // Bits on the audio track count their space samples.
    QVTapePieceTable& track = image->GetAudioTrack();
    track.Clear();
    QVCassetteWriteCursor c;
    const QVTapePieceTable::Pulse p[2] = {{false, 100}, {true, 924}};
    track.WritePulses(c, p, 2, 1024, false, true);
    image->InvalidatePeakMaps();
    image->UpdatePeakMaps();
    EXPECT_EQ(map[0], (131584 - 127 * 100) / 1024);
    EXPECT_EQ(map[1], (131584 + 127 * 100) / 1024);
}

TEST(TapePeaks, EditsRefreshFromTheirPosition) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 10240, false);
    image->WritePulse(cursor, false, 4096, false, true);
    float data[4], audio[4];
    image->ReadPeakMap(0.0f, 1.0f, 1, data, audio);
    EXPECT_EQ(image->GetDirtyPeakEnd(), 0u);
    EXPECT_EQ(image->GetDataPeakMap().size(), 28u);

    // Deleting the first 2,048 samples moves the space two entries back.
    image->DeleteRange(0, 2048);
    EXPECT_EQ(image->GetDirtyPeakStart(), 0u);
    EXPECT_EQ(image->GetDirtyPeakEnd(), 0xFFFFFFFFu);
    image->UpdatePeakMaps();
    EXPECT_EQ(image->GetDataPeakMap().size(), 24u);
    EXPECT_EQ(image->GetDataPeakMap()[7 * 2], 128);
    EXPECT_EQ(image->GetDataPeakMap()[8 * 2], 1);

    // An overwrite marks its own range only.
    QVCassetteWriteCursor at{3000, 0};
    image->WriteBlankData(at, 100, false);
    EXPECT_EQ(image->GetDirtyPeakStart(), 3000u);
    EXPECT_EQ(image->GetDirtyPeakEnd(), 3100u);
    image->UpdatePeakMaps();
    QVCassetteWriteCursor std{5000, 0};
    image->WriteStdData(std, 0x00, 600, false);
    EXPECT_EQ(image->GetDirtyPeakStart(), 5000u);
    EXPECT_EQ(image->GetDirtyPeakEnd(), std.mPosition);
}

TEST(TapePeaks, WaveformBuffers) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    kqfastvector<uint8>& first = image->GetWaveformBuffer(false);
    for (int i = 0; i < 100; ++i)
        first.push_back((uint8)(60 + i));
    image->GetWaveformBuffer(true).push_back(200);
    EXPECT_EQ(image->GetWaveformLength(), 100u);

    float out[200];
    EXPECT_EQ(image->ReadWaveform(out, 90, 50, false), 10u);
    EXPECT_EQ(out[0], kQVDecodeModifiedALawTable[150]);
    out[0] = 7.0f;
    EXPECT_EQ(image->ReadWaveform(out, 100, 5, false), 0u);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(image->ReadWaveform(out, 0, 5, true), 1u);

    const QVCassetteWaveformMinMax mm = image->ReadWaveformMinMax(10, 40, false);
    EXPECT_EQ(mm.mMin, kQVDecodeModifiedALawTable[70]);
    EXPECT_EQ(mm.mMax, kQVDecodeModifiedALawTable[109]);
    const QVCassetteWaveformMinMax none = image->ReadWaveformMinMax(10, 0, false);
    EXPECT_EQ(none.mMin, 0.0f);
    EXPECT_EQ(none.mMax, 0.0f);
}

TEST(TapePeaks, ColumnsTakeTheEntriesWhoseCentresTheyCover) {
    std::mt19937 rng(4);
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    while (cursor.mPosition < 1024 * 300)
        image->WritePulse(cursor, rng() % 5 != 0, 1 + rng() % (rng() % 7 ? 30 : 3000), false, true);
    image->UpdatePeakMaps();
    const kqfastvector<uint8>& map = image->GetDataPeakMap();
    const uint32 m = (uint32)map.size() / 2;

    for (const float width : {0.01f, 0.5f, 1.3f, 2.9f}) {
        const uint32 n = 40;
        std::vector<float> data(n * 2), audio(n * 2);
        image->ReadPeakMap(0.2f, width, n, data.data(), audio.data());
        float x0 = 0.2f * 31.211155f;
        for (uint32 i = 0; i < n; ++i) {
            const float x1 = x0 + width * 31.211155f;
            const uint32 first = (uint32)std::clamp(std::ceil(x0 - 0.5f), 0.0f, (float)m - 1);
            const uint32 stop = std::max(first + 1, (uint32)std::clamp(std::ceil(x1 - 0.5f), 0.0f, (float)m));
            uint8 lo = 255, hi = 0;
            for (uint32 e = first; e < stop; ++e) {
                lo = std::min(lo, map[e * 2]);
                hi = std::max(hi, map[e * 2 + 1]);
            }
            EXPECT_EQ(data[i * 2], ((float)lo - 128) / 127) << width << " " << i;
            EXPECT_EQ(data[i * 2 + 1], ((float)hi - 128) / 127) << width << " " << i;
            x0 = x1;
        }
    }
}

}  // namespace tape_peaks_test
