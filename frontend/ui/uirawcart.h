// A cartridge image without a header does not say which banking mode it needs. Until the
// mapper window lets the user choose, such an image loads with the mode that the autodetection
// ranks first, and a notice in the window names that mode.
#pragma once

#include <base/types.h>

#include <string>

// The mode to load the raw image with; 0 when no mode fits its size. *recommended: whether the
// contents point to it (otherwise it is only the first mode of that size).
sint32 QVUIChooseRawCartridgeMode(const uint8* data, uint32 size, bool* recommended);
// What the user is told after the image at path was loaded with the mode.
std::string QVUIRawCartridgeNotice(const wchar_t* path, sint32 mode, bool recommended);
// What the user is told when no mode fits the image.
std::string QVUIRawCartridgeRefusedNotice(const wchar_t* path, uint32 size);
