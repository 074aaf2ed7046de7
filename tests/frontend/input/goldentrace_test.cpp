// Golden traces: one scripted input sequence per controller type, through the input manager,
// writes every port change (lines, trigger, pots, with the machine cycle and frame) as text and is
// compared with data/<type>.trace. Set QV_UPDATE_GOLDEN=1 to rewrite the files after an
// intended change, and read the difference before committing it.
#include "inputfakes.h"

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace goldentrace_test {

using namespace inputfakes;

struct Console final : public IQVInputConsoleCallback {
    void SetConsoleTrigger(uint32 function, bool state) override { mpLog->Add("console %04X %d", function, state ? 1 : 0); }
    Log* mpLog = nullptr;
};

std::string RunScript(uint32 type) {
    QVScheduler fast, slow;
    FakePortManager ports;
    FakePokey pokey;
    FakeChips chips;
    QVLightPenPort pen;
    Console console;
    QVInputManager manager;
    ports.mpLightPen = &pen;
    pen.Init(&chips, &chips);
    manager.Init(&fast, &slow, &pokey, &ports, &pen);
    console.mpLog = &ports.mLog;
    manager.SetConsoleCallback(&console);
    ports.mLog.SetScheduler(&fast);  // times in machine cycles
    manager.Set5200Mode(QVInputIs5200ControllerType(type));

    kqrefptr<QVInputMap> map(new QVInputMap);
    map->AddController(type, 1);
    const QVInputMap::Mapping mappings[] = {
        {0x20, 0, 0x0000}, {0x21, 0, 0x0001}, {0x22, 0, 0x0002}, {0x23, 0, 0x0003}, {0x24, 0, 0x0004},
        {0x25, 0, 0x0102}, {0x26, 0, 0x0100}, {0x27, 0, 0x0103}, {0x28, 0, 0x0101}, {0x29, 0, 0x0401},
        {0x2A, 0, 0x0405}, {0x2B, 0, 0x0009}, {0x2C, 0, 0x0200}, {0x2D, 0, 0x0900},
        {0x2000, 0, 0x0800}, {0x2001, 0, 0x0801}, {0x1000, 0, 0x0103}, {0x1001, 0, 0x0101},
    };
    map->AddMappings(mappings, std::size(mappings));
    manager.AddInputMap(map);
    manager.ActivateInputMap(map, true);

    int frame = 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            for (int line = 0; line < 262; ++line) {
                RunTicks(fast, 114);
                RunTicks(slow, 1);
                if (line == 100 && chips.mCallback)
                    chips.mCallback(100);
            }
            manager.Poll(1.0f / 60);
            ports.mLog.Add("frame %d", ++frame);
        }
    };
    auto tap = [&](uint32 id, int hold) {
        manager.OnButtonDown(0, id);
        frames(hold);
        manager.OnButtonUp(0, id);
        frames(1);
    };
    ports.mLog.Add("start");
    manager.Select5200Controller(1, true);
    frames(1);
    for (uint32 id = 0x20; id <= 0x2D; ++id)
        tap(id, id == 0x27 ? 3 : 1);
    manager.OnButtonDown(0, 0x22);  // on-screen for the light pens
    manager.OnAxisInput(0, 0x2000, 20000, 20000);
    manager.OnAxisInput(0, 0x2001, -30000, -30000);
    frames(2);
    for (int i = 0; i < 4; ++i) {
        manager.OnMouseMove(0, 40, -20);
        frames(1);
    }
    frames(3);
    manager.OnButtonUp(0, 0x22);
    manager.ColdReset();
    frames(1);
    manager.Shutdown();

    std::string text;
    for (const std::string& line : ports.mLog.Take())
        text += line + "\n";
    return text;
}

TEST(GoldenTrace, EveryControllerType) {
    const char* update = getenv("QV_UPDATE_GOLDEN");
    for (uint32 type = 1; type <= 18; ++type) {
        const std::string trace = RunScript(type);
        const std::string path = QVTestSourceDir(__FILE__) + "/data/type" + std::to_string(type) + ".trace";
        if (update && *update == '1') {
            std::ofstream(path, std::ios::binary) << trace;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(trace, expected.str()) << "controller type " << type;
    }
}

}  // namespace goldentrace_test
