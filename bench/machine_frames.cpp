// qvmachineframes: the benchmark machine of machine_bench.cpp run for a given number of NTSC
// frames, for instruction counts under callgrind (scripts/machine_callgrind.sh).
//
//     qvmachineframes <kernel.rom> <frames>
#include <machine/headlessmachine.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: qvmachineframes <kernel.rom> <frames>\n");
        return 2;
    }
    std::vector<uint8> rom;
    if (FILE* f = fopen(argv[1], "rb")) {
        uint8 buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            rom.insert(rom.end(), buf, buf + n);
        fclose(f);
    }
    if (rom.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QVHeadlessMachine::Config config;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    QVHeadlessMachine machine(config);
    if (!machine.RunFrames((uint32)atoi(argv[2])))
        return 1;
    printf("%016llx\n", (unsigned long long)machine.GetLastFrameHash());
    return 0;
}
