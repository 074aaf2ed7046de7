/*
 * Picks a banking mode for a headerless cartridge image and words the notices about it. The choice
 * reports both the mode and whether detection backs it, and the caller hands those two values on
 * to the notice text.
 */
#include <frontend/ui/uirawcart.h>

#include <base/path.h>
#include <base/text.h>
#include <base/vector.h>
#include <devices/cartridge/cartridgedetect.h>
#include <devices/cartridge/cartridgemodes.h>

#include <cstdio>

namespace {

std::string RawCartFileName(const wchar_t* path) {
    const KQStringA name = KQTextWToU8(KQFileSplitPath(path ? path : L""), -1);
    return std::string(name.c_str(), name.size());
}

}  // namespace

// Takes the first entry of the detected list. The list can hold modes although the returned count
// is 0; such a mode is used but not marked as recommended. The recommended pointer may be null.
sint32 QVUIChooseRawCartridgeMode(const uint8* data, uint32 size, bool* recommended) {
    kqfastvector<sint32> modes;
    const uint32 count = QVCartridgeAutodetectMode(data, size, modes);
    if (recommended)
        *recommended = count > 0;
    return modes.empty() ? 0 : modes[0];
}

std::string QVUIRawCartridgeNotice(const wchar_t* path, sint32 mode, bool recommended) {
    const KQStringA name = KQTextWToU8(QVGetCartridgeModeName(mode), -1);
    // snprintf cuts a very long file name's notice at 511 bytes and still terminates it.
    char text[512];
    snprintf(text, sizeof text,
             "\"%s\" has no cartridge header. It was loaded as \"%s\" (mode %d), %s.\n"
             "If it does not run, give the mode with --cartmapper or add a header (a .car file).",
             RawCartFileName(path).c_str(), name.c_str(), (int)mode,
             recommended ? "the banking mode its contents point to" : "the first banking mode of its size");
    return text;
}

std::string QVUIRawCartridgeRefusedNotice(const wchar_t* path, uint32 size) {
    char text[512];
    snprintf(text, sizeof text,
             "\"%s\" has no cartridge header, and no cartridge banking mode has its size (%u bytes): it was not "
             "loaded.",
             RawCartFileName(path).c_str(), size);
    return text;
}
