/*
 * Puts a worker thread between the recorder and a media encoder. The caller's methods fill the
 * next slot of a ring of jobs and raise queued; ThreadRun takes jobs from the other end, runs them
 * on the encoder without holding the lock and raises done. Frame pixels travel in a smaller ring
 * of pixmap buffers with its own pair of counters. The first exception on the worker is kept in
 * the shared state, to be thrown by a later write or handed over by Finalize. When no thread runs,
 * the same methods call the encoder directly.
 */
#include <frontend/recording/encoderworker.h>

#include <base/thread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace encoderworker {

struct Job {
    bool video = false;
    uint32 frameBuffer = 0;
    uint32 audioBytes = 0;
    uint32 audioSamples = 0;
    std::vector<uint8> audio;  // capacity kept from job to job
};

}  // namespace encoderworker

// The mutex guards the counters, flags and error. Slots and frame buffers are filled and read
// without it, because the counters decide which thread owns them.
struct QVMediaEncoderWorker::State final : KQThread {
    using Job = encoderworker::Job;

    explicit State(std::unique_ptr<IQVMediaEncoder> e) : KQThread("Video encoder"), encoder(std::move(e)) {}
    ~State() { Stop(); }

    std::unique_ptr<IQVMediaEncoder> encoder;
    bool threaded = false;

    std::mutex mutex;
    std::condition_variable changed;
    // Jobs [done, queued) wait in the ring; frames likewise in the frame buffers.
    uint64 queued = 0;
    // Rises only after a job has run, so its slot cannot be refilled while the worker still reads
    // it. The counters keep growing and the slot is the remainder: job 18 uses slot 18 % 16 = 2.
    uint64 done = 0;
    uint64 framesQueued = 0;
    uint64 framesDone = 0;
    bool quit = false;
    bool failed = false;     // the worker met an error and writes nothing more
    bool reported = false;   // and the caller has been told
    KQException error;
    std::atomic<sint64> size{0};

    Job jobs[kJobSlots];
    KQPixmapBuffer frames[kFrameBuffers];
    Job* pAudio = nullptr;   // the audio frame being filled, not yet queued

    void Run(Job& job) {
        if (job.video) {
            encoder->WriteVideo(frames[job.frameBuffer]);
        } else {
            encoder->BeginAudioFrame(job.audioBytes, job.audioSamples);
            if (!job.audio.empty())
                encoder->WriteAudio((const sint16*)job.audio.data(), (uint32)job.audio.size());
            encoder->EndAudioFrame();
        }
    }

    void ThreadRun() override {
        std::unique_lock lock(mutex);
        for (;;) {
            // quit alone does not end the loop: jobs still queued run first, and the return comes
            // once done has caught up.
            changed.wait(lock, [this] { return quit || done != queued; });
            if (done == queued)
                return;
            Job& job = jobs[done % kJobSlots];
            // After a failure, jobs are still counted as done but not run, so that a caller
            // waiting for room wakes up.
            const bool skip = failed;
            lock.unlock();
            KQException caught;
            bool threw = false;
            if (!skip) {
                try {
                    Run(job);
                } catch (KQException& e) {
                    caught = std::move(e);
                    threw = true;
                } catch (const std::exception& e) {
                    caught = KQException(e.what());
                    threw = true;
                }
                size.store(encoder->GetCurrentSize(), std::memory_order_relaxed);
            }
            lock.lock();
            if (threw && !failed) {
                failed = true;
                error = std::move(caught);
            }
            if (job.video)
                ++framesDone;
            ++done;
            changed.notify_all();
        }
    }

    // Called with the lock held.
    void ThrowIfFailed() {
        if (failed && !reported) {
            // Set before the throw, so later writes do not raise the same error again; their jobs
            // are queued and skipped.
            reported = true;
            throw KQException(error);
        }
    }

    void WaitForSlot(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return queued - done < kJobSlots; });
    }

    void Push(std::unique_lock<std::mutex>& lock) {
        ++queued;
        // Released before the notify, so the woken thread need not wait for the mutex. The caller
        // gets its lock back unlocked.
        lock.unlock();
        changed.notify_all();
    }

    void Drain() {
        std::unique_lock lock(mutex);
        // With the queue empty the worker touches the encoder no more, so the caller may use it
        // until it queues another job.
        changed.wait(lock, [this] { return done == queued; });
    }

    void Stop() {
        if (!threaded)
            return;
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        ThreadWait();
        // Makes the second call, from the destructor after Finalize, do nothing.
        threaded = false;
    }
};

QVMediaEncoderWorker::QVMediaEncoderWorker(std::unique_ptr<IQVMediaEncoder> encoder)
    : mpState(std::make_unique<State>(std::move(encoder))) {
    mpState->size.store(mpState->encoder->GetCurrentSize());
    mpState->threaded = mpState->ThreadStart();
}

// Defined here because unique_ptr needs the complete State to delete it.
QVMediaEncoderWorker::~QVMediaEncoderWorker() = default;

bool QVMediaEncoderWorker::IsThreaded() const { return mpState->threaded; }

sint64 QVMediaEncoderWorker::GetCurrentSize() {
    State& s = *mpState;
    if (!s.threaded)
        return s.encoder ? s.encoder->GetCurrentSize() : 0;
    return s.size.load(std::memory_order_relaxed);
}

bool QVMediaEncoderWorker::GetDebugInfo(QVVideoRecordingDebugInfo& info) {
    State& s = *mpState;
    if (!s.encoder)
        return false;
    s.Drain();
    return s.encoder->GetDebugInfo(info);
}

void QVMediaEncoderWorker::WriteVideo(const KQPixmap& frame) {
    State& s = *mpState;
    if (!s.threaded) {
        s.encoder->WriteVideo(frame);
        return;
    }
    std::unique_lock lock(s.mutex);
    s.ThrowIfFailed();
    // With 5 frames queued and 2 done all three buffers are taken; when frame 2 (counted from 0)
    // is done, its buffer, 5 % 3 = 2, is free again.
    s.changed.wait(lock, [&s] { return s.framesQueued - s.framesDone < kFrameBuffers; });
    s.WaitForSlot(lock);
    const uint32 buffer = (uint32)(s.framesQueued % kFrameBuffers);
    // The worker reads neither this buffer nor this slot until the job is queued; a copy that
    // fails (out of memory) leaves both unused.
    lock.unlock();
    s.frames[buffer].assign(frame);
    lock.lock();
    State::Job& job = s.jobs[s.queued % kJobSlots];
    job.video = true;
    job.frameBuffer = buffer;
    ++s.framesQueued;
    s.Push(lock);
}

void QVMediaEncoderWorker::BeginAudioFrame(uint32 bytes, uint32 samples) {
    State& s = *mpState;
    if (!s.threaded) {
        s.encoder->BeginAudioFrame(bytes, samples);
        return;
    }
    std::unique_lock lock(s.mutex);
    s.ThrowIfFailed();
    // The slot is claimed here but counted only in EndAudioFrame. No other job may be queued in
    // between, as it would take the same slot.
    s.WaitForSlot(lock);
    State::Job& job = s.jobs[s.queued % kJobSlots];
    job.video = false;
    job.audioBytes = bytes;
    job.audioSamples = samples;
    job.audio.clear();
    job.audio.reserve(bytes);
    s.pAudio = &job;
}

void QVMediaEncoderWorker::WriteAudio(const sint16* samples, uint32 bytes) {
    State& s = *mpState;
    if (!s.threaded) {
        s.encoder->WriteAudio(samples, bytes);
        return;
    }
    // Null while no audio frame is open; the samples are then dropped.
    if (s.pAudio) {
        const uint8* p = (const uint8*)samples;
        s.pAudio->audio.insert(s.pAudio->audio.end(), p, p + bytes);
    }
}

void QVMediaEncoderWorker::EndAudioFrame() {
    State& s = *mpState;
    if (!s.threaded) {
        s.encoder->EndAudioFrame();
        return;
    }
    if (!s.pAudio)
        return;
    s.pAudio = nullptr;
    std::unique_lock lock(s.mutex);
    s.Push(lock);
}

bool QVMediaEncoderWorker::Finalize(KQException& error) {
    State& s = *mpState;
    s.pAudio = nullptr;
    s.Stop();
    // The worker has been joined by now, so its fields can be read without the lock.
    if (s.failed && !s.reported) {
        s.reported = true;
        // An error the caller passes in already set is kept, and makes the result false.
        if (!error.c_str() || !*error.c_str())
            error = s.error;
    }
    if (!s.encoder)
        return !error.c_str() || !*error.c_str();
    const bool ok = s.encoder->Finalize(error);
    // No write may follow: with the thread stopped it would go straight to the released encoder.
    s.encoder.reset();
    return ok && (!error.c_str() || !*error.c_str());
}
