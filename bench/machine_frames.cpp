// qvmachineframes: the benchmark machine of machine_bench.cpp run for a given number of NTSC
// frames, for instruction counts under callgrind (scripts/machine_callgrind.sh).
//
//     qvmachineframes <kernel.rom> <frames>
#include "machinebench.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: qvmachineframes <kernel.rom> <frames>\n");
        return 2;
    }
    const std::vector<uint8> rom = MachineBenchReadFile(argv[1]);
    if (rom.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    if (!machine.RunFrames((uint32)atoi(argv[2])))
        return 1;
    printf("%016llx\n", (unsigned long long)machine.GetLastFrameHash());
    return 0;
}
