// The host audio device through SDL 2 in queue mode: no callback, signed 16-bit little-endian
// stereo at the rate the output chose; SDL converts to the device's own format and drains the
// queue on its own thread.
#include <chips/audio/audiohost.h>

#include <base/timer.h>

#include <SDL.h>

namespace {

// Wraps one SDL playback device behind the host stream interface. The rate query and Open each
// bring up the audio subsystem first, so neither depends on the other having run. Until Open
// succeeds mDevice is 0; Put then refuses, the input rate reads 0, and pausing or resuming does
// nothing.
class QVAudioHostStreamSDL final : public IQVAudioHostStream {
public:
    ~QVAudioHostStreamSDL() override {
        // The device is closed before the subsystem it belongs to is shut down; the subsystem is
        // left running when something else had started it.
        if (mDevice)
            SDL_CloseAudioDevice(mDevice);
        if (mbInitedSubsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    uint32 QueryDeviceRate() override {
        if (!InitSubsystem())
            return 0;
        SDL_AudioSpec spec{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0)
            return 0;
        SDL_free(name);
        return spec.freq > 0 ? (uint32)spec.freq : 0;
    }

    bool Open(uint32 rate, const char*& error) override {
        if (!InitSubsystem()) {
            error = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = (int)rate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        want.callback = nullptr;
        SDL_AudioSpec have{};
        // With no changes allowed SDL converts from the requested format itself, so the requested
        // rate can be kept as the input rate. The device starts paused and is silent until
        // ResumeDevice.
        mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!mDevice) {
            error = SDL_GetError();
            return false;
        }
        mRate = rate;
        return true;
    }

    uint32 GetInputRate() override { return mDevice ? mRate : 0; }

    bool Put(const void* data, uint32 bytes) override { return mDevice && SDL_QueueAudio(mDevice, data, bytes) == 0; }

    void PauseDevice() override {
        if (mDevice)
            SDL_PauseAudioDevice(mDevice, 1);
    }

    void ResumeDevice() override {
        if (mDevice)
            SDL_PauseAudioDevice(mDevice, 0);
    }

    uint64 GetTickNS() override { return KQGetPreciseTick(); }

private:
    bool InitSubsystem() {
        if (SDL_WasInit(SDL_INIT_AUDIO))
            return true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        mbInitedSubsystem = true;
        return true;
    }

    SDL_AudioDeviceID mDevice = 0;
    uint32 mRate = 0;
    bool mbInitedSubsystem = false;
};

}  // namespace

std::unique_ptr<IQVAudioHostStream> QVCreateAudioHostStreamSDL() {
    return std::make_unique<QVAudioHostStreamSDL>();
}
