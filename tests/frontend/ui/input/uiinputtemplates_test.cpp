/*
 * Checks the input maps built from templates, both by calling the builder directly and by going
 * through the creation window. Each map is turned into one line of text, which makes a whole map
 * comparable with a single string. The broad test compares those lines with the output of a Python
 * script, a few combinations are also spelled out by hand, and the last test makes the window's
 * result match the builder's for the same choices.
 */
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/ui/input/uiinputmappings.h>
#include <frontend/ui/input/uiinputtemplates.h>

#include "inputwindowtest.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/text.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace uiinputtemplates_test {

// A map in the generator's line form: "name|type,unit|input:controller:target;...".
std::string Describe(const QVInputMap& map) {
    // Large enough for a separator and three hex fields of up to eight digits each. The name has
    // no such bound and is appended without passing through the buffer.
    char text[64];
    std::string out = KQTextWToU8(map.GetName(), -1).c_str();
    // Only the first controller is described, so the map must have one; Build checks that there is
    // exactly one.
    const QVInputMap::Controller& c = map.GetController(0);
    snprintf(text, sizeof text, "|%x,%x|", c.mType, c.mUnit);
    out += text;
    for (uint32 i = 0; i < map.GetMappingCount(); ++i) {
        const QVInputMap::Mapping& m = map.GetMapping(i);
        snprintf(text, sizeof text, "%s%x:%x:%x", i ? ";" : "", m.mInputCode, m.mControllerIndex, m.mTargetCode);
        out += text;
    }
    return out;
}

// The builder hands over a reference that has to be released, and the text is taken before that.
// The count uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value.
std::string Build(int t, int port, int source, int mode) {
    QVInputMap* map = QVUIBuildTemplateInputMap(t, port, source, mode);
    EXPECT_EQ(map->GetControllerCount(), 1u);
    const std::string d = Describe(*map);
    map->Release();
    return d;
}

TEST(InputTemplates, EveryChoiceMatchesTheGeneratorFromTheTables) {
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/data/input_templates.py",
                               &out),
              0);
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // The description contains bars of its own, so the first one marks the end of the
        // "t,port,source,mode" prefix.
        const size_t bar = line.find('|');
        int t, port, source, mode;
        ASSERT_EQ(sscanf(line.c_str(), "%d,%d,%d,%d", &t, &port, &source, &mode), 4) << line;
        EXPECT_EQ(Build(t, port, source, mode), line.substr(bar + 1)) << line.substr(0, bar);
        ++count;
    }
    // 544 combinations. Without this count the test would pass on empty or shortened output, since
    // the loop checks just the lines it gets.
    EXPECT_EQ(count, 17 * 4 * 4 * 2);
}

TEST(InputTemplates, WorkedExamples) {
    // Ports count from 0 in the call and from 1 in the name. After the name come type and unit,
    // then the mappings, all in hex: "25:0:102" sends input 0x25 to target 0x102 of controller 0.
    // The paddles below show two units per port: A on port index 1 is unit 2, B on port index 0 is
    // unit 1.
    EXPECT_EQ(Build(0, 0, 0, 0), "Keyboard (arrows) -> Joystick (port 1)|1,0|25:0:102;27:0:103;26:0:100;28:0:101;a2:0:0");
    // Paddle A, port 2, mouse, absolute: motion skipped, the virtual stick claims H, so the
    // mouse directions for left/right are dropped.
    EXPECT_EQ(Build(1, 1, 2, 0), "Mouse -> Paddle A (absolute; port 2)|2,2|1006:0:800;1800:0:0");
    // Relative: motion X claims H with the analog flags.
    EXPECT_EQ(Build(1, 1, 2, 1), "Mouse -> Paddle A (relative; port 2)|2,2|1000:0:6440800;1800:0:0");
    // Paddle B, game controller, relative: the hat keeps its directions next to the stick.
    EXPECT_EQ(Build(2, 0, 3, 1),
              "Gamepad -> Paddle B (relative; port 1)|2,1|2000:0:6440800;210c:0:a640102;210d:0:a640103;2800:0:0");
    const std::string pen = Build(7, 0, 2, 0);
    EXPECT_EQ(pen.substr(0, pen.find('|')), "Mouse -> Light Gun (XG-1) (absolute; port 1)");
    // The last ten characters are one whole mapping. Its leading semicolon shows that others come
    // before it.
    EXPECT_EQ(pen.substr(pen.size() - 10), ";0:0:60002");
    const std::string st = Build(3, 0, 2, 0);
    // The mode argument leaves no trace in this name, unlike the paddle and light gun names.
    EXPECT_EQ(st.substr(0, st.find('|')), "Mouse -> ST Mouse (port 1)");
}

TEST(InputTemplates, TheWindowAddsTheChosenMapActive) {
    static QVInputManager* s_manager = nullptr;
    QVInputManager manager;
    // The renderer lambda captures nothing, so it reaches the local manager through the static
    // pointer, which is cleared at the end of the test.
    s_manager = &manager;
    InputWindowDriver ui;
    QVUISetWindowRenderer(9, [](QVSimulator*, QVUIState& s) { QVUIRenderInputMappings(*s_manager, s); });
    ui.mState.showInputMappings = true;
    ui.Frames(2);
    ui.Click("Presets...");
    ui.Click("Create From Template...");
    ASSERT_TRUE(QVUICreateInputMapIsOpen());
    ui.Click("##ctrltype");
    ui.Click("template|Paddle B (CX30)");
    ui.Click("##analogmode");
    ui.Click("mode|Relative - Gradually move in input direction");
    ui.Click("##source");
    ui.Click("source|Gamepad");
    ui.Click("CreateInputMap|OK");
    EXPECT_FALSE(QVUICreateInputMapIsOpen());
    ASSERT_EQ(manager.GetInputMapCount(), 1u);
    QVInputMap* map = nullptr;
    manager.GetInputMapByIndex(0, &map);
    EXPECT_TRUE(manager.IsInputMapEnabled(map));
    // The port was left alone in the window, hence port index 0 in the comparison.
    EXPECT_EQ(Describe(*map), Build(2, 0, 3, 1));
    map->Release();

    // In 5200 mode the window starts on the 5200 controller; closing the list closes it.
    manager.Set5200Mode(true);
    ui.Click("Presets...");
    ui.Click("Create From Template...");
    // OK without choosing anything, so the map shows the starting values. The Paddle B, gamepad
    // and relative choices from before must not carry over.
    ui.Click("CreateInputMap|OK");
    QVInputMap* second = nullptr;
    std::string names;
    for (uint32 i = 0; i < manager.GetInputMapCount(); ++i) {
        // Each lookup hands out a reference to release. Collecting all names avoids relying on the
        // position of the new map.
        manager.GetInputMapByIndex(i, &second);
        names += KQTextWToU8(second->GetName(), -1).c_str();
        names += ";";
        second->Release();
    }
    EXPECT_NE(names.find("Keyboard (arrows) -> 5200 Controller (CX52) (absolute; port 1)"), std::string::npos) << names;
    ui.Click("Presets...");
    ui.Click("Create From Template...");
    ui.mState.showInputMappings = false;
    // The creation window closes when the list is rendered with its flag cleared, so one direct
    // call is enough.
    QVUIRenderInputMappings(manager, ui.mState);
    EXPECT_FALSE(QVUICreateInputMapIsOpen());
    manager.Shutdown();
    s_manager = nullptr;
}

}  // namespace uiinputtemplates_test
