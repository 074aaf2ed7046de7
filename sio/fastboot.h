// Shortens the OS's cold start: the RAM test of one page, the memory clear and the ROM checksum
// loops, recognised by their bytes in the kernel ROM images, run natively in one step each.
#pragma once

#include <base/types.h>

class QVCPUEmulator;
struct QVCPUHookNode;
struct QVCPUHookInitNode;

class QVHLEFastBootHook {
public:
    explicit QVHLEFastBootHook(QVCPUEmulator* cpu);
    ~QVHLEFastBootHook();

    QVHLEFastBootHook(const QVHLEFastBootHook&) = delete;
    QVHLEFastBootHook& operator=(const QVHLEFastBootHook&) = delete;

    // The kernel ROM images at $C000 and at $D800 (either may be null): places the hooks for the
    // loops they contain.
    void OnInitHooks(const uint8* lower, const uint8* upper);

private:
    uint8 OnMemCheck(uint16 pc);
    uint8 OnMemClear(uint16 pc);
    uint8 OnChecksum(uint16 pc);
    void RemovePCHooks();

    QVCPUEmulator* mpCPU;
    QVCPUHookInitNode* mpInitHook = nullptr;
    QVCPUHookNode* mpChecksumHook = nullptr;
    QVCPUHookNode* mpMemClearHook = nullptr;
    QVCPUHookNode* mpMemCheckHook = nullptr;
};

QVHLEFastBootHook* QVCreateHLEFastBootHook(QVCPUEmulator* cpu);
void QVDestroyHLEFastBootHook(QVHLEFastBootHook* hook);
