/*
 * Plays the spindle loop in one sound group and step clicks in another, both made by the mixer's
 * sample player, so that stopping the loop leaves queued clicks alone.
 */
#include <devices/drives/diskdriveaudioplayer.h>

void QVDiskDriveAudioPlayer::InitAudioOutput(IQVAudioMixer* mixer) {
    // Releases the groups of an earlier mixer and clears mbRotation, so the rotation sound must be
    // enabled again after each call.
    Shutdown();
    mpPlayer = mixer ? mixer->GetSamplePlayer() : nullptr;
    if (!mpPlayer)
        return;
    mpRotationGroup = mpPlayer->CreateGroup({kQVAudioMix_Drive, false});
    mpStepGroup = mpPlayer->CreateGroup({kQVAudioMix_Drive, true});
}

void QVDiskDriveAudioPlayer::Shutdown() {
    if (mpRotationGroup)
        mpRotationGroup->StopAllSounds();
    if (mpStepGroup)
        mpStepGroup->StopAllSounds();
    mpRotationGroup = nullptr;
    mpStepGroup = nullptr;
    mpPlayer = nullptr;
    mbRotation = false;
}

void QVDiskDriveAudioPlayer::SetRotationSoundEnabled(bool enabled) {
    if (enabled == mbRotation)
        return;
    mbRotation = enabled;
    if (!mpPlayer || !mpRotationGroup)
        return;
    if (enabled)
        mpPlayer->AddLoopingSound(*mpRotationGroup, 0, kSampleSpindle, 1.0f);
    else
        mpRotationGroup->StopAllSounds();
}

void QVDiskDriveAudioPlayer::PlayStepSound(QVAudioSampleId sample, float volume, uint32 delay) {
    if (mpPlayer && mpStepGroup)
        mpPlayer->AddSound(*mpStepGroup, delay, sample, volume);
}
