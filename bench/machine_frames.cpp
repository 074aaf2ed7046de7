// qvmachineframes: the benchmark machine of machine_bench.cpp run for a given number of NTSC
// frames, for instruction counts under callgrind (scripts/machine_callgrind.sh).
//
//     qvmachineframes <kernel.rom> <frames> [scalar]
//
// The processor's vector extensions are on, as in the program, unless "scalar" is given.
#include "benchextensions.h"
#include "machinebench.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "scalar")) {
        fprintf(stderr, "usage: qvmachineframes <kernel.rom> <frames> [scalar]\n");
        return 2;
    }
    const std::vector<uint8> rom = MachineBenchReadFile(argv[1]);
    if (rom.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const BenchExtensions extensions(argc == 3);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    if (!machine.RunFrames((uint32)atoi(argv[2])))
        return 1;
    printf("%016llx\n", (unsigned long long)machine.GetLastFrameHash());
    return 0;
}
