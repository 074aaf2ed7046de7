// The host end of the audio output: a device that plays interleaved signed 16-bit stereo
// frames queued to it, and the clock by which the output estimates how much is still queued
// (the device is never asked). The SDL implementation is the one the program uses; tests drive
// the output through their own.
#pragma once

#include <base/types.h>

#include <memory>

class IQVAudioOutput;

class IQVAudioHostStream {
public:
    virtual ~IQVAudioHostStream() = default;

    // The default playback device's own sampling rate, 0 when unknown.
    virtual uint32 QueryDeviceRate() = 0;
    // Opens the default playback device for frames at rate (converted to the device's format
    // by the host); on failure returns false with the host's reason.
    virtual bool Open(uint32 rate, const char*& error) = 0;
    // The rate the open stream takes frames at, 0 when unknown.
    virtual uint32 GetInputRate() = 0;
    // Queues bytes of whole frames; false when the host refused them.
    virtual bool Put(const void* data, uint32 bytes) = 0;
    virtual void PauseDevice() = 0;
    virtual void ResumeDevice() = 0;
    // Monotonic nanoseconds.
    virtual uint64 GetTickNS() = 0;
};

// The SDL device in queue mode; SDL's audio subsystem is initialised when it is missing.
std::unique_ptr<IQVAudioHostStream> QVCreateAudioHostStreamSDL();

// The audio output over the given host (QVCreateAudioOutput uses the SDL one).
IQVAudioOutput* QVCreateAudioOutput(std::unique_ptr<IQVAudioHostStream> host);
