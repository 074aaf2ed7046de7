// The game browser's module state shared by its screen, tiles, launch and pickers
// (gamebrowser*.cpp, gametiles.cpp). UI thread only.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <functional>
#include <string>

class QVGameLibrary;
class IQVArtTextureBackend;

namespace gamebrowser {

struct ModuleState {
    bool listsCurrent = false;
    sint32 letterFilter = -1;
    bool availableLetters[27] = {};

    KQStringW currentGameVariantPath;
    bool pickerMode = false;
    std::function<void(const KQStringW&, int, int, const KQStringW&, const KQStringW&)> pickerCb;
    std::function<void()> pickerCancelCb;
    std::string pickerBanner;
    uint32 pickerReturnScreen = 0;
    bool variantPickerOpen = false;
    size_t variantPickerEntry = 0;
    std::function<void(const KQStringW&)> variantPickerSwapCb;
    bool variantPickerPrevOpen = false;
};

ModuleState& State();

// The letter filter index of a name: 0-25 for A-Z and a-z, 26 for anything else, -1 for an
// empty name.
sint32 LetterIndexOf(const KQStringW& name);
void RebuildLetterIndex(const QVGameLibrary& library);
void CloseVariantPicker();

}  // namespace gamebrowser
