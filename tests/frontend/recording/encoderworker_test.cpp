// The encoder worker with a slow fake encoder behind it: calls reach the encoder in the order
// given with copies of frames the caller has since redrawn, the caller waits when the buffers
// are full, the worker's first error comes back once (at a later call or from Finalize) and
// nothing is written after it. Also built under ThreadSanitizer by tsan_encoderworker.sh.
#include <frontend/recording/encoderworker.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace encoderworker_test {

// Logs "v<first pixel>p<palette entry 1>" per frame, "a<bytes>/<samples>:<first sample>" per
// audio frame and "finalize".
class FakeEncoder final : public IQVMediaEncoder {
public:
    std::vector<std::string>* pLog;
    int failAt;         // the call (counting from 1) that throws, or 0
    bool slow;
    sint64 size = 0;

    FakeEncoder(std::vector<std::string>* log, int fail, bool isSlow) : pLog(log), failAt(fail), slow(isSlow) {}

    sint64 GetCurrentSize() override { return size; }
    bool GetDebugInfo(QVVideoRecordingDebugInfo& info) override {
        info.mImageWidth = (uint32)pLog->size();
        return true;
    }
    void WriteVideo(const KQPixmap& frame) override {
        Step();
        pLog->push_back("v" + std::to_string(*(const uint8*)frame.data) + "p" + std::to_string(frame.palette[1]));
    }
    void BeginAudioFrame(uint32 bytes, uint32 samples) override {
        Step();
        mAudio = "a" + std::to_string(bytes) + "/" + std::to_string(samples);
        mFirst = true;
    }
    void WriteAudio(const sint16* samples, uint32 bytes) override {
        if (mFirst && bytes)
            mAudio += ":" + std::to_string(samples[0]);
        mFirst = false;
    }
    void EndAudioFrame() override { pLog->push_back(mAudio); }
    bool Finalize(KQException&) override {
        pLog->push_back("finalize");
        return true;
    }

private:
    void Step() {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        size += 100;
        if (++mCalls == failAt)
            throw KQException("disk full at call %d", mCalls);
    }

    int mCalls = 0;
    std::string mAudio;
    bool mFirst = false;
};

struct Feeder {
    uint8 pixels[16] = {};
    uint32 palette[256] = {};
    sint16 samples[8] = {};

    KQPixmap Frame(int k) {
        pixels[0] = (uint8)k;
        palette[1] = (uint32)(1000 + k);
        KQPixmap px{};
        px.data = pixels;
        px.palette = palette;
        px.width = 4;
        px.height = 4;
        px.pitch = 4;
        px.format = kKQPixmapFormat_Pal8;
        return px;
    }

    // Frame k, then its audio: 16 bytes, 4 samples, in two writes.
    void Feed(IQVMediaEncoder& enc, int k, std::vector<std::string>& expected) {
        enc.WriteVideo(Frame(k));
        // Redrawn at once: the encoder must see the copy.
        pixels[0] = 0xEE;
        palette[1] = 0;
        expected.push_back("v" + std::to_string(k) + "p" + std::to_string(1000 + k));
        enc.BeginAudioFrame(16, 4);
        samples[0] = (sint16)(-k);
        enc.WriteAudio(samples, 8);
        samples[0] = 0;
        enc.WriteAudio(samples, 8);
        enc.EndAudioFrame();
        expected.push_back("a16/4:" + std::to_string(-k));
    }
};

TEST(EncoderWorker, KeepsOrderAndCopiesFramesWhileTheEncoderLags) {
    std::vector<std::string> log, expected;
    auto fake = std::make_unique<FakeEncoder>(&log, 0, true);
    QVMediaEncoderWorker worker(std::move(fake));
    ASSERT_TRUE(worker.IsThreaded());
    Feeder feeder;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 20; ++k)
        feeder.Feed(worker, k, expected);
    // 40 slow calls cannot all be done yet unless the caller waited for room in the queue: with
    // three frame buffers it is at most three frames (six calls, 12 ms) ahead.
    const double fed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(fed, 0.002 * (40 - 2 * QVMediaEncoderWorker::kFrameBuffers) * 0.9);

    QVVideoRecordingDebugInfo info;
    EXPECT_TRUE(worker.GetDebugInfo(info));
    EXPECT_EQ(info.mImageWidth, 40u);
    EXPECT_EQ(worker.GetCurrentSize(), 4000);
    KQException error;
    EXPECT_TRUE(worker.Finalize(error));
    EXPECT_STREQ(error.c_str(), "");
    expected.push_back("finalize");
    EXPECT_EQ(log, expected);
}

TEST(EncoderWorker, FirstErrorIsThrownOnceAndStopsWriting) {
    std::vector<std::string> log, expected;
    auto fake = std::make_unique<FakeEncoder>(&log, 5, false);
    QVMediaEncoderWorker worker(std::move(fake));
    Feeder feeder;
    for (int k = 0; k < 3; ++k)
        feeder.Feed(worker, k, expected);
    QVVideoRecordingDebugInfo info;
    worker.GetDebugInfo(info);  // waits for the worker: call 5 (frame 2) has failed
    std::string message;
    try {
        worker.WriteVideo(feeder.Frame(3));
    } catch (const KQException& e) {
        message = e.c_str();
    }
    EXPECT_EQ(message, "disk full at call 5");
    // Told once; what follows is dropped.
    EXPECT_NO_THROW(feeder.Feed(worker, 4, expected));
    KQException error;
    EXPECT_TRUE(worker.Finalize(error));
    expected.resize(4);
    expected.push_back("finalize");
    EXPECT_EQ(log, expected);
}

TEST(EncoderWorker, ErrorNobodyWasToldOfComesFromFinalize) {
    std::vector<std::string> log, expected;
    auto fake = std::make_unique<FakeEncoder>(&log, 6, false);
    QVMediaEncoderWorker worker(std::move(fake));
    Feeder feeder;
    for (int k = 0; k < 3; ++k)
        feeder.Feed(worker, k, expected);
    KQException error;
    EXPECT_FALSE(worker.Finalize(error));
    EXPECT_STREQ(error.c_str(), "disk full at call 6");
    expected.resize(5);
    expected.push_back("finalize");
    EXPECT_EQ(log, expected);
}

// Destroyed without Finalize: what was queued is still handed over, and the encoder goes
// unfinalized.
TEST(EncoderWorker, DestructionWritesWhatIsQueued) {
    std::vector<std::string> log, expected;
    auto fake = std::make_unique<FakeEncoder>(&log, 0, true);
    {
        QVMediaEncoderWorker worker(std::move(fake));
        Feeder feeder;
        for (int k = 0; k < 4; ++k)
            feeder.Feed(worker, k, expected);
    }
    EXPECT_EQ(log, expected);
}

}  // namespace encoderworker_test
