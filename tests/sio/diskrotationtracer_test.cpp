// The disk head trace: which sector passes under the head, revolution after revolution, with a
// standing motor, phantom copies, copies at one position, warps and head moves.
#include <core/scheduler.h>
#include <media/disk/diskimage.h>
#include <sio/diskrotationtracer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diskrotationtracer_test {

struct RotEvent {
    uint64 mTick;
    uint32 mColour;
    std::string mLabel;

    bool operator==(const RotEvent&) const = default;
};

class RotOutput final : public IQVDiskRotationTraceOutput {
public:
    void TruncateLastEvent(uint64 tick) override { mTruncations.push_back(tick); }
    void AddSectorEvent(uint64 tick, uint32 colour, uint32 sector, uint32 copy) override {
        mEvents.push_back(RotEvent{
            tick, colour, copy ? std::to_string(sector) + "/" + std::to_string(copy) : std::to_string(sector)});
    }

    std::vector<RotEvent> mEvents;
    std::vector<uint64> mTruncations;
};

// A 720-sector disk whose track 1 (sectors 19-36) has sector 19 + i at i/18 of a revolution.
kqrefptr<IQVDiskImage> RotImage() {
    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(720, 3, 128, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    auto* editable = static_cast<IQVEditableDiskImage*>(image->AsInterface(IQVEditableDiskImage::kTypeID));
    for (uint32 i = 0; i < 18; ++i) {
        QVDiskVirtualSectorInfo vsi{};
        image->GetVirtualSectorInfo(18 + i, vsi);
        QVDiskPhysicalSectorInfo info{};
        image->GetPhysicalSectorInfo(vsi.mStartPhysSector, info);
        info.mRotPos = (float)i / 18.0f;
        editable->UpdatePhysicalSector(vsi.mStartPhysSector, info);
    }
    return image;
}

uint64 RotTick(uint32 i) { return (uint64)(1000.0 * i / 18.0 + 0.5); }

struct RotRig {
    RotRig() {
        scheduler.RebaseTick64(0);
        tracer.Init(&scheduler, 1000, &output);
    }

    // Track 1 of the image, the motor running, the head at the index.
    void Start(IQVDiskImage* image) {
        tracer.SetDiskImage(image);
        tracer.SetTrack(1);
        tracer.SetMotorRunning(true);
        tracer.Warp(0);
    }

    void At(uint64 t) {
        scheduler.RebaseTick64(t);
        tracer.Flush();
    }

    QVScheduler scheduler;
    RotOutput output;
    QVDiskRotationTracer tracer;
};

TEST(DiskRotationTracer, OneRevolutionFromTheIndex) {
    RotRig rig;
    kqrefptr<IQVDiskImage> image = RotImage();
    rig.Start(image.get());
    rig.At(1000);

    ASSERT_EQ(rig.output.mEvents.size(), 19u);
    for (uint32 i = 0; i < 18; ++i) {
        EXPECT_EQ(
            rig.output.mEvents[i],
            (RotEvent{RotTick(i), i ? QVDiskRotationTracer::kSectorColour : QVDiskRotationTracer::kFirstSectorColour,
                      std::to_string(19 + i)}))
            << i;
    }
    EXPECT_EQ(rig.output.mEvents[18], (RotEvent{1000, QVDiskRotationTracer::kFirstSectorColour, "19"}));
    // Each event closes the one before it.
    EXPECT_EQ(std::vector<uint64>(rig.output.mTruncations.end() - 19, rig.output.mTruncations.end())[5], RotTick(5));

    // Warp(0) later: the next event is the track's first sector again.
    rig.At(1100);
    rig.tracer.Warp(0);
    const size_t before = rig.output.mEvents.size();
    rig.At(1110);
    ASSERT_EQ(rig.output.mEvents.size(), before + 1);
    EXPECT_EQ(rig.output.mEvents.back(), (RotEvent{1100, QVDiskRotationTracer::kFirstSectorColour, "19"}));
}

TEST(DiskRotationTracer, AStandingMotorKeepsThePhase) {
    RotRig rig;
    kqrefptr<IQVDiskImage> image = RotImage();
    rig.Start(image.get());
    rig.At(250);
    EXPECT_EQ(rig.output.mEvents.size(), 5u);  // positions 0, 56, 111, 167, 222
    rig.tracer.SetMotorRunning(false);
    rig.At(5000);
    EXPECT_EQ(rig.output.mEvents.size(), 5u);
    rig.tracer.SetMotorRunning(true);
    rig.At(5030);
    ASSERT_EQ(rig.output.mEvents.size(), 6u);
    // Sector 24 (position 278) comes 28 cycles after the restart.
    EXPECT_EQ(rig.output.mEvents.back(),
              (RotEvent{5000 + RotTick(5) - 250, QVDiskRotationTracer::kSectorColour, "24"}));
}

TEST(DiskRotationTracer, CopiesAndMoves) {
    RotRig rig;
    kqrefptr<IQVDiskImage> image = RotImage();
    auto* editable = static_cast<IQVEditableDiskImage*>(image->AsInterface(IQVEditableDiskImage::kTypeID));
    // Sector 21 gets a second copy at 0.8 of the turn; sector 22 a second copy at its own position.
    for (const auto& [sector, pos] : {std::pair<uint32, float>{20, 0.8f}, {21, 3.0f / 18.0f}}) {
        QVDiskVirtualSectorInfo vsi{};
        image->GetVirtualSectorInfo(sector, vsi);
        QVDiskPhysicalSectorInfo info{};
        image->GetPhysicalSectorInfo(vsi.mStartPhysSector, info);
        info.mRotPos = pos;
        editable->AddPhysicalSector(sector, info, true, nullptr, 0);
    }
    rig.Start(image.get());
    rig.At(999);

    std::vector<std::string> labels;
    for (const RotEvent& e : rig.output.mEvents)
        labels.push_back(e.mLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"19", "20", "21/1", "22/1", "23", "24", "25", "26", "27", "28", "29",
                                                "30", "31", "32", "33", "21/2", "34", "35", "36"}));

    // Moving the head closes the open event at once; the new track has no positions set, so
    // its sectors follow the image's own.
    rig.At(1200);
    rig.output.mTruncations.clear();
    rig.tracer.SetTrack(2);
    EXPECT_EQ(rig.output.mTruncations, std::vector<uint64>{1200});
    const size_t before = rig.output.mEvents.size();
    rig.At(2200);
    EXPECT_GE(rig.output.mEvents.size(), before + 18);
    EXPECT_EQ(rig.output.mEvents[before].mLabel.size(), 2u);  // sectors 37-54

    // No track, no events; shutting down closes the last one.
    rig.tracer.SetTrack(-1);
    const size_t stopped = rig.output.mEvents.size();
    rig.At(4000);
    EXPECT_EQ(rig.output.mEvents.size(), stopped);
    rig.tracer.Shutdown();
    EXPECT_EQ(rig.output.mTruncations.back(), 4000u);
}

}  // namespace diskrotationtracer_test
