#include <chips/video/videodisplay.h>

namespace {

KQDBloomV2Settings g_bloomSettings;
uint32 g_bloomChangeCount = 0;

}  // namespace

void KQDSetBloomV2Settings(const KQDBloomV2Settings& settings) {
    g_bloomSettings = settings;
    ++g_bloomChangeCount;
}

const KQDBloomV2Settings& KQDGetBloomV2Settings() {
    return g_bloomSettings;
}

uint32 KQDGetBloomV2SettingsChangeCount() {
    return g_bloomChangeCount;
}
