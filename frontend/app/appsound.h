// ALSA prints its own error lines when a program opens the default device on a machine that has
// no sound card; there they only say that sound is off, which the audio output says once.
#pragma once

// Before SDL starts its audio: on a machine without any ALSA card, ALSA's error lines go
// nowhere. With a card (or without ALSA) nothing changes.
void QVAppQuietenAlsaWithoutCards();
