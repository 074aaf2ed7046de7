// The sounds of a disk drive that a device emulates itself: the spindle's loop while the
// rotation sound is on and head-step clicks queued at a delay in machine cycles. A later click
// cuts off the clicks queued at or after its start. It answers the audio-output interface of
// the device that owns it. Emulation thread only.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <machine/machinedevices.h>

class QVDiskDriveAudioPlayer final : public IQVDeviceAudioOutput {
public:
    // Stock samples: the spindle loop and the drives' head steps.
    static constexpr QVAudioSampleId kSampleSpindle = 1;
    static constexpr QVAudioSampleId kSampleStep = 2;

    QVDiskDriveAudioPlayer() = default;
    ~QVDiskDriveAudioPlayer() { Shutdown(); }

    QVDiskDriveAudioPlayer(const QVDiskDriveAudioPlayer&) = delete;
    QVDiskDriveAudioPlayer& operator=(const QVDiskDriveAudioPlayer&) = delete;

    // A null mixer, or one without a sample player, plays nothing.
    void InitAudioOutput(IQVAudioMixer* mixer) override;
    void Shutdown();

    void SetRotationSoundEnabled(bool enabled);
    bool IsRotationSoundEnabled() const { return mbRotation; }
    // A negative volume plays the sample inverted.
    void PlayStepSound(QVAudioSampleId sample, float volume, uint32 delay);

private:
    IQVSyncAudioSamplePlayer* mpPlayer = nullptr;
    kqrefptr<IQVAudioSoundGroup> mpRotationGroup;
    kqrefptr<IQVAudioSoundGroup> mpStepGroup;
    bool mbRotation = false;
};
