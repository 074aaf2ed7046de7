// Keyboard map files: any input either is refused or gives sorted entries without duplicates,
// all with valid results; what is accepted is written and read back to the same entries.
#include <frontend/ui/input/uikeymapfile.h>
#include <frontend/ui/input/uikeynames.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    kqfastvector<uint32> entries;
    if (!QVKeyMapFileParse(data, size, entries))
        return 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!QVIsValidScanCodeLocal(entries[i] & 0x1FF) || (i && entries[i - 1] >= entries[i]))
            abort();
    }
    const KQStringA text = QVKeyMapFileFormat(entries);
    kqfastvector<uint32> again;
    if (!QVKeyMapFileParse(text.data(), text.size(), again) || again.size() != entries.size())
        abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (again[i] != entries[i])
            abort();
    return 0;
}
