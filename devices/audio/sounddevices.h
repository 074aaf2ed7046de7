// The sound add-on devices ("covox", "simcovox", "soundboard", "slightsid", "vgmplayer").
#pragma once

// Binds the built-in device kinds to their factories; called once at start-up, before any
// device is created.
void QVBindSoundDeviceFactories();
