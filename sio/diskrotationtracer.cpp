/*
 * Turns elapsed scheduler time into one event for each sector position that passes the head. Flush
 * does the work: it walks the sorted entries of the current track from the last flush to now, and
 * the setters call it before they change anything. The track is scanned lazily, by the first Flush
 * with the motor running after a change.
 */
#include <sio/diskrotationtracer.h>

#include <core/scheduler.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cmath>

QVDiskRotationTracer::QVDiskRotationTracer() = default;
QVDiskRotationTracer::~QVDiskRotationTracer() = default;

void QVDiskRotationTracer::Init(QVScheduler* scheduler, uint32 revolution, IQVDiskRotationTraceOutput* output) {
    mpScheduler = scheduler;
    // A length of 0 would divide by zero in Warp and keep the loop in Flush from ever advancing.
    mRevolution = revolution ? revolution : 1;
    mpOutput = output;
    mLastFlushTime = mRevolutionStartTime = scheduler->GetTick64();
}

void QVDiskRotationTracer::Shutdown() {
    if (!mpScheduler)
        return;
    // Must come while the output is still set. The scheduler pointer marks the tracer as active,
    // so a second Shutdown does nothing.
    Flush();
    mpImage = nullptr;
    mpOutput->TruncateLastEvent(mpScheduler->GetTick64());
    mpOutput = nullptr;
    mpScheduler = nullptr;
}

void QVDiskRotationTracer::SetDiskImage(IQVDiskImage* image) {
    // New contents in the same image object go unnoticed here; they need InvalidateTrack.
    if (mpImage.get() == image)
        return;
    Flush();
    mbTrackScanned = false;
    mpImage = image;
}

void QVDiskRotationTracer::InvalidateTrack() {
    Flush();
    mbTrackScanned = false;
}

void QVDiskRotationTracer::SetTrack(sint32 track) {
    if (mTrack == track)
        return;
    Flush();
    mbTrackScanned = false;
    // Closes the old track's last sector at the moment the head leaves it.
    if (mpOutput)
        mpOutput->TruncateLastEvent(mpScheduler->GetTick64());
    mTrack = track;
}

void QVDiskRotationTracer::SetMotorRunning(bool running) {
    if (mbMotorRunning == running)
        return;
    Flush();
    mbMotorRunning = running;
}

void QVDiskRotationTracer::Warp(uint32 position) {
    Flush();
    // Flush has just brought mLastFlushTime up to now. With a revolution of 1000, position 2300
    // puts the start 300 cycles back.
    mRevolutionStartTime = mLastFlushTime - position % mRevolution;
    mNextIndex = -1;
}

void QVDiskRotationTracer::Flush() {
    if (!mpScheduler)
        return;

    const uint64 now = mpScheduler->GetTick64();
    if (now <= mLastFlushTime)
        return;
    const uint64 previous = mLastFlushTime;
    mLastFlushTime = now;

    // A standing disk keeps its phase against the clock shifting.
    if (!mbMotorRunning) {
        // With start 1000, last flush 1500 and now 1800, the start becomes 1300 and the phase
        // stays 500.
        mRevolutionStartTime += now - previous;
        return;
    }

    if (!mbTrackScanned)
        RescanTrack();
    // The loop below would never end without entries.
    if (mEntries.empty())
        return;

    if (mNextIndex < 0) {
        uint64 e = previous - mRevolutionStartTime;
        if (e >= mRevolution) {
            e %= mRevolution;
            mRevolutionStartTime = previous - e;
        }
        // With entries at 100, 500 and 900, position 500 gives index 1; 950 gives 3, which the
        // loop wraps to 0.
        mNextIndex = (sint32)(std::lower_bound(mEntries.begin(), mEntries.end(), e,
                                               [](const SectorEntry& entry, uint64 pos) {
                                                   return entry.mPosition < pos;
                                               }) -
                              mEntries.begin());
    }

    for (;;) {
        if ((size_t)mNextIndex >= mEntries.size()) {
            mNextIndex = 0;
            mRevolutionStartTime += mRevolution;
        }
        const SectorEntry& entry = mEntries[mNextIndex];
        const uint64 t = mRevolutionStartTime + entry.mPosition;
        if (t > now)
            break;
        const bool first = mNextIndex == 0;
        ++mNextIndex;
        // Closing the previous event at t keeps the row free of overlaps.
        mpOutput->TruncateLastEvent(t);
        mpOutput->AddSectorEvent(t, first ? kFirstSectorColour : kSectorColour, entry.mSector + 1u,
                                 entry.mOrdinal < 0 ? 0 : (uint32)entry.mOrdinal + 1);
    }
}

void QVDiskRotationTracer::RescanTrack() {
    mEntries.clear();
    mbTrackScanned = true;
    mNextIndex = -1;

    if (mTrack < 0 || !mpImage)
        return;
    const QVDiskGeometryInfo geometry = mpImage->GetGeometry();
    if (geometry.mTrackCount < 2)
        return;

    const uint32 first = (uint32)mTrack * geometry.mSectorsPerTrack;
    // The minimum cuts short a last track that the image doesn't fill.
    const uint32 end = std::min<uint32>(first + geometry.mSectorsPerTrack, mpImage->GetVirtualSectorCount());
    for (uint32 v = first; v < end; ++v) {
        QVDiskVirtualSectorInfo info{};
        mpImage->GetVirtualSectorInfo(v, info);
        for (const QVDiskImagePSecEntry& copy : QVDiskImagePSecRange(*mpImage, v)) {
            // Ties go to even, as the default rounding mode does.
            const double position = std::nearbyint((double)mRevolution * copy.mInfo.mRotPos);
            mEntries.push_back(SectorEntry{(uint32)position, (uint16)v,
                                           (sint16)(info.mNumPhysSectors < 2 ? -1 : (sint32)copy.mOrdinal)});
        }
    }

    // Flush needs ascending positions. The stable sort keeps the entry gathered first in front of
    // others at its position, and that one survives below: 100, 100, 300 becomes 100, 300.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const SectorEntry& a, const SectorEntry& b) { return a.mPosition < b.mPosition; });
    // Copies recorded at one position pass as one.
    size_t kept = 0;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (!kept || mEntries[i].mPosition != mEntries[kept - 1].mPosition)
            mEntries[kept++] = mEntries[i];
    }
    mEntries.resize(kept);
}
