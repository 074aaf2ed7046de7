// Cheat files: any bytes load or fail with an exception, and the cheats that load write only
// inside the 48 KB window when applied; what loads saves and loads again to the same list.
#include <machine/cheatengine.h>

#include <base/exception.h>
#include <base/text.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string& Dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/qv_cheatfile_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        dir = tmpl;
    }
    return dir;
}

KQStringW Wide(const std::string& path) { return KQTextU8ToW(KQStringSpanA(path.c_str())); }

std::vector<QVCheatEngine::Cheat> List(const QVCheatEngine& engine) {
    std::vector<QVCheatEngine::Cheat> cheats;
    for (uint32 i = 0; i < engine.GetCheatCount(); ++i)
        cheats.push_back(engine.GetCheatByIndex(i));
    return cheats;
}

bool Same(const std::vector<QVCheatEngine::Cheat>& a, const std::vector<QVCheatEngine::Cheat>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].mAddress != b[i].mAddress || a[i].mValue != b[i].mValue || a[i].mb16Bit != b[i].mb16Bit ||
            a[i].mbEnabled != b[i].mbEnabled)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = Dir() + "/in.qvcheats";
    const std::string out = Dir() + "/out.qvcheats";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f))
        abort();

    // An exact-size heap block: a write past the window is one past the allocation.
    std::vector<uint8> ram(0xC000);
    QVCheatEngine engine;
    engine.Init(ram.data(), (uint32)ram.size());
    try {
        engine.Load(Wide(in).c_str());
    } catch (const KQException&) {
    }
    engine.ApplyCheats();
    engine.GetValidOffsets(nullptr, 0);
    const std::vector<QVCheatEngine::Cheat> loaded = List(engine);
    if (loaded.empty())
        return 0;

    engine.Save(Wide(out).c_str());
    QVCheatEngine again;
    again.Init(ram.data(), (uint32)ram.size());
    again.Load(Wide(out).c_str());
    if (!Same(loaded, List(again)))
        abort();
    return 0;
}
