// The built-in music player programs: Atari binary-load files assembled from resources/music
// at build time. The SAP converter copies one and patches its fixed offsets; the VGM front end
// drives the VGM player device.
#pragma once

#include <base/types.h>

extern const uint8 kQVSAPPlayerTypeB[414];
extern const uint8 kQVSAPPlayerTypeC[429];
extern const uint8 kQVSAPPlayerTypeDNTSC[454];
extern const uint8 kQVSAPPlayerTypeDPAL[478];
extern const uint8 kQVSAPPlayerTypeDNoPlayer[193];  // a type D file without PLAYER
extern const uint8 kQVSAPPlayerTypeR[713];
extern const uint8 kQVVGMFrontEnd[329];
