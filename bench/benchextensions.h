// Processor extensions for a benchmark: every extension this processor has (vector paths on) or
// none; the previous mask is restored afterwards.
#pragma once

#include <base/cpufeatures.h>

class BenchExtensions {
public:
    explicit BenchExtensions(bool vector) : mSaved(g_lCPUExtensionsEnabled) {
        CPUEnableExtensions(vector ? CPUCheckForExtensions() : 0);
    }
    ~BenchExtensions() { CPUEnableExtensions(mSaved); }
    BenchExtensions(const BenchExtensions&) = delete;
    BenchExtensions& operator=(const BenchExtensions&) = delete;

private:
    long mSaved;
};
