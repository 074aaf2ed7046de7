// qvloadprobe: opens one file the way the command line does (QVSimulator::Load with the real
// image loaders, the tape loader and the save-state reader the program installs; the slots,
// drives and deck it loads into are the recording fakes) and reports how it went, for the
// tests that run it under a memory limit.
//
//     qvloadprobe --vmsize                  prints "VmSize: <kB>" once the machine is up
//     qvloadprobe [--disk|--cart|--run|--tape] FILE
//
// The second form prints "result: 0|1", "message: <text of the failure>", "routed: <n>" (how
// many slots, drives, the deck or the loaders were given an image), "VmHWM: <kB>" (the peak
// resident size) and "VmRSS: <kB>" (after the machine has let the image go), and exits 0
// whenever the load returned or threw; anything else (a crash, the allocator giving up) is what
// the tests look for.
#include <support/simfakes.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/savestatepackage.h>
#include <media/cart/cartridgeimage.h>
#include <media/disk/diskfsvfs.h>
#include <media/machinemedia.h>
#include <sio/cassette/cassette.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class ProbeFactory final : public FakeServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

std::string StatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const size_t digits = line.find_first_of("0123456789");
            return digits == std::string::npos ? "0" : line.substr(digits, line.find(' ', digits) - digits);
        }
    }
    return "0";
}

}  // namespace

int main(int argc, char** argv) {
    static const struct {
        const char* mpSwitch;
        QVImageType mType;
    } kKinds[] = {{"--disk", kQVImageType_Disk},
                  {"--cart", kQVImageType_Cartridge},
                  {"--run", kQVImageType_Program},
                  {"--tape", kQVImageType_Tape}};
    QVImageType type = kQVImageType_None;
    const char* path = nullptr;
    bool vmsizeOnly = false;
    for (int i = 1; i < argc; ++i) {
        const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const auto& k) { return !strcmp(argv[i], k.mpSwitch); });
        if (!strcmp(argv[i], "--vmsize"))
            vmsizeOnly = true;
        else if (kind != std::end(kKinds))
            type = kind->mType;
        else
            path = argv[i];
    }
    if (!vmsizeOnly && !path) {
        fprintf(stderr, "usage: qvloadprobe --vmsize | [--disk|--cart|--run|--tape] FILE\n");
        return 2;
    }

    QVInitSaveStateDeserializer();
    QVVFSInstallQvfsHandler();
    QVBindCassetteImageLoader();
    bool result = false;
    std::string message;
    int routed = 0;
    {
        ProbeFactory factory;
        QVSimulator sim;
        sim.Init();
        if (vmsizeOnly) {
            printf("VmSize: %s\n", StatusField("VmSize").c_str());
            sim.Shutdown();
            return 0;
        }

        QVCartLoadContext cart;
        cart.mMode = -1;
        QVImageLoadContext image;
        image.mLoadType = type;
        image.mpCartLoadContext = &cart;
        QVMediaLoadContext ctx;
        ctx.mPath = KQTextU8ToW(path, -1);
        ctx.mImageName = ctx.mPath;
        ctx.mpImageLoadContext = &image;
        ctx.mbStopOnModeIncompatibility = true;
        ctx.mbStopOnIncompatibleDiskFormat = true;
        try {
            result = sim.Load(ctx);
        } catch (const KQException& e) {
            message = KQTextWToU8(e.wc_str(), -1).c_str();
        } catch (const std::exception& e) {
            message = std::string("std::exception: ") + e.what();
        }
        for (const std::string& line : factory.mLog.mLines) {
            if (line.find(".load(") != std::string::npos)
                ++routed;
        }
        sim.UnloadAll(~0u);
        sim.Shutdown();
    }
    printf("result: %d\nmessage: %s\nrouted: %d\nVmHWM: %s\nVmRSS: %s\n", result ? 1 : 0, message.c_str(), routed,
           StatusField("VmHWM").c_str(), StatusField("VmRSS").c_str());
    return 0;
}
