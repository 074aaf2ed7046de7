// Runs a media encoder on a worker thread, so that compressing and writing a recorded frame
// does not hold up the emulation. The caller's thread copies each frame into one of a few
// buffers kept for the whole recording and queues it, and each audio frame, in call order; the
// worker hands them to the wrapped encoder in that order, so the file is the one the encoder
// alone would write. When every buffer is in use the caller waits for the worker.
#pragma once

#include <frontend/recording/videowriter.h>

#include <memory>

class QVMediaEncoderWorker final : public IQVMediaEncoder {
public:
    static constexpr uint32 kFrameBuffers = 3;
    static constexpr uint32 kJobSlots = 16;

    // Falls back to running the encoder on the caller's thread when no thread can be started.
    explicit QVMediaEncoderWorker(std::unique_ptr<IQVMediaEncoder> encoder);
    // Writes what is queued, then stops the worker; without Finalize the encoder is destroyed
    // as it would be on its own.
    ~QVMediaEncoderWorker() override;

    // The size after the last finished job.
    sint64 GetCurrentSize() override;
    // Waits for the queue to empty.
    bool GetDebugInfo(QVVideoRecordingDebugInfo& info) override;
    // These throw the worker's first error, once; after it nothing more is written.
    void WriteVideo(const KQPixmap& frame) override;
    void BeginAudioFrame(uint32 bytes, uint32 samples) override;
    void WriteAudio(const sint16* samples, uint32 bytes) override;
    void EndAudioFrame() override;
    // Waits for the queue, stops the worker and finalizes; an error the worker met and nobody
    // was told of yet comes first.
    bool Finalize(KQException& error) override;

    bool IsThreaded() const;

private:
    struct State;
    std::unique_ptr<State> mpState;
};
