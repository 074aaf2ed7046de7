#include <frontend/app/appsound.h>

#include <dlfcn.h>

namespace appsound {

// ALSA's error handler type: file, line, function, error number, printf format and arguments.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void Silent(const char*, int, const char*, int, const char*, ...) {}

}  // namespace appsound

void QVAppQuietenAlsaWithoutCards() {
    // The library SDL loads later is this same instance; it stays loaded so the handler holds.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa)
        return;
    const auto nextCard = (int (*)(int*))dlsym(alsa, "snd_card_next");
    const auto setHandler = (int (*)(appsound::AlsaErrorHandler))dlsym(alsa, "snd_lib_error_set_handler");
    int card = -1;
    if (nextCard && setHandler && nextCard(&card) == 0 && card < 0) {
        setHandler(appsound::Silent);
        return;
    }
    dlclose(alsa);
}
