// Custom-device descriptions: arbitrary text compiled by the "custom" device's own handlers on a
// device attached to nothing and without a file (so no source file opens); the objects it
// declares are created and torn down again. No crash, no leak, and every failure is a compile
// error: "(line,column): message" after the (empty) path.
#include <base/text.h>
#include <core/propertyset.h>
#include <devices/custom/customdevice.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPropertySet settings;
    IQVDevice* raw = nullptr;
    QVCreateDeviceCustom(settings, &raw);
    auto* device = static_cast<QVDeviceCustom*>(raw);
    KQStringW error;
    if (!device->LoadFromText((const char*)data, size, error)) {
        const KQStringA text = KQTextWToU8(error.c_str(), -1);
        unsigned line = 0, column = 0;
        int consumed = 0;
        if (sscanf(text.c_str(), "(%u,%u): %n", &line, &column, &consumed) != 2 || !consumed || !text.c_str()[consumed])
            abort();
        if (device->IsLoaded())
            abort();
    } else {
        device->ColdReset();
        device->WarmReset();
    }
    device->Shutdown();
    raw->Release();
    return 0;
}
