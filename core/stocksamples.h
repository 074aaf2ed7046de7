// The stock samples: our own syntheses (resources/samples/synthesize.py) of drive, speaker,
// modem relay and printer sounds, raw signed 16-bit little-endian PCM at 63,920.8 Hz.
#pragma once

#include <base/types.h>

extern const uint8 kQVSampleDiskSpin[63920];
extern const uint8 kQVSampleTrackStep[3836];
extern const uint8 kQVSampleTrackStep2[6392];
extern const uint8 kQVSampleTrackStep3[5112];
extern const uint8 kQVSampleSpeakerClick[1280];
extern const uint8 kQVSample1030Relay[2556];
extern const uint8 kQVSample1029Pin[512];
extern const uint8 kQVSample1029Platen[12784];
extern const uint8 kQVSample1029Retract[19176];
extern const uint8 kQVSample1029Home[6392];
extern const uint8 kQVSample1025Feed[25568];
