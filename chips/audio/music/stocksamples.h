// Registers the twelve stock samples (drive, speaker, modem relay and printer sounds) from the
// embedded resources into the sample pool, once at start-up.
#pragma once

class QVAudioSamplePool;

void QVAudioRegisterStockSamples(QVAudioSamplePool& pool);
