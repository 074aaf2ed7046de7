/*
 * Writes each step's name as one line to a log opened on first use, and does nothing when no log
 * is open.
 */
#include <frontend/app/appsteps.h>

#include <cstdio>
#include <cstdlib>

namespace appsteps {

FILE* StepLogFile() {
    static FILE* const sFile = [] {
        const char* path = std::getenv("QUELVAN_STEP_LOG");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    return sFile;
}

}  // namespace appsteps

void QVAppStep(const char* name) {
    if (FILE* f = appsteps::StepLogFile()) {
        std::fputs(name, f);
        std::fputc('\n', f);
    }
}
