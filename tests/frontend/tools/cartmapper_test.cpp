// The "Select Cartridge Mapper" window: the list it builds for an image against a python model of
// its order, the 2600 warning, the row labels, and a raw image booted from the deferred queue
// that loads only once a mode is chosen (OK, a double click), or not at all (Cancel, Escape).
#include "../ui/uiwindowtest.h"

#include <frontend/tools/cartmapper.h>

#include <base/text.h>
#include <frontend/app/appservices.h>
#include <devices/cartridge/cartridgemodes.h>
#include <frontend/ui/uideferred.h>
#include <machine/simservices.h>
#include <media/cart/cartridgeimage.h>
#include <support/testpaths.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace cartmapper_test {

using uiwindowtest::Items;

std::vector<uint8> RandomImage(uint32 size, uint32 seed) {
    std::mt19937 rng(seed);
    std::vector<uint8> image(size);
    for (uint8& b : image)
        b = (uint8)rng();
    return image;
}

// An 8K cartridge that loops on its start vector at $A000.
std::vector<uint8> LoopROM(uint32 size) {
    std::vector<uint8> rom(size, 0xFF);
    const uint8 code[] = {0x4C, 0x00, 0xA0};
    std::copy(std::begin(code), std::end(code), rom.end() - 8192);
    const uint8 trailer[] = {0x00, 0xA0, 0x00, 0x04, 0x00, 0xA0};
    std::copy(std::begin(trailer), std::end(trailer), rom.end() - 6);
    return rom;
}

void Open(const std::vector<uint8>& image, uint32 size, QVDeferredActionType action = kQVDeferredAction_BootImage) {
    QVUIOpenCartridgeMapperDialog(action, KQStringW(L"/tmp/x.bin"), 0, false,
                                  kqfastvector<uint8>(image.data(), image.size()), size);
}

std::vector<sint32> Shown() {
    const kqfastvector<sint32>& list = g_cartMapperState.mDisplayList;
    return std::vector<sint32>(list.begin(), list.end());
}

std::string JsonList(const std::vector<sint32>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

struct ModelCase {
    std::vector<sint32> mDetected;
    uint32 mRecommended;
    bool mbShowAll;
};

// The model's lists for the cases, given the mode tables the program has.
std::vector<std::string> ModelLists(const std::vector<ModelCase>& cases, const std::string& dir) {
    std::ostringstream json;
    json << "{\"modes\":{";
    for (int m = 0; m <= kQVCartridgeMode_Last; ++m) {
        json << (m ? "," : "") << "\"" << m << "\":{\"car\":" << QVGetCartridgeMapperForMode((QVCartridgeMode)m, 0)
             << ",\"is5200\":" << (QVIsCartridge5200Mode((QVCartridgeMode)m) ? "true" : "false") << ",\"name\":\""
             << QVUIGetCartridgeModeName(m) << "\"}";
    }
    json << "},\"carToMode\":[";
    for (int n = 0; n <= 160; ++n)
        json << (n ? "," : "") << (int)QVGetCartridgeModeForMapper(n);
    json << "],\"cases\":[";
    for (size_t i = 0; i < cases.size(); ++i)
        json << (i ? "," : "") << "{\"detected\":" << JsonList(cases[i].mDetected)
             << ",\"recommended\":" << cases[i].mRecommended
             << ",\"showAll\":" << (cases[i].mbShowAll ? "true" : "false") << "}";
    json << "]}";
    const std::string input = dir + "/cases.json";
    std::ofstream(input) << json.str();
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                   "/cartmapper_model.py' < '" + input + "'",
                               &out),
              0)
        << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CartMapperTest : public uiwindowtest::WindowTest {
protected:
    // The program's services: a real cartridge slot.
    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }
    void SetUp() override {
        g_cartMapperState = QVCartridgeMapperDialogState();
        WindowTest::SetUp();
        // The machine makes its cartridge slots as images come.
        QVSetSimulatorServiceFactory(&QVAppGetServiceFactory());
    }
    void TearDown() override {
        mState.showCartridgeMapper = false;
        Frame();
        QVUIPollDeferredActions();
        WindowTest::TearDown();
        QVSetSimulatorServiceFactory(nullptr);
    }
    bool Shows(const std::string& label) { return Items().count(label) > 0; }
    std::string Row(size_t i) {
        const sint32 m = g_cartMapperState.mDisplayList[i];
        const uint32 rec = g_cartMapperState.mRecommendedCount;
        const char* format = i == 0 && rec == 1 ? "%s (recommended)##m%d" : rec >= 2 && i < rec ? "*%s##m%d" : "%s##m%d";
        char label[256];
        snprintf(label, sizeof label, format, QVUIGetCartridgeModeName(m), (int)m);
        return label;
    }
    // A raw image booted through the deferred queue, as a drop or the file menu boots it.
    void BootRaw(const std::vector<uint8>& image) {
        const std::string path = mDir / "raw.bin";
        std::ofstream(path, std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
        QVUIPushDeferred(kQVDeferredAction_BootImage, path.c_str(), 0);
        QVUIPollDeferredActions();
        Settle();
    }
    IQVCartridgeSlot* Slot() { return Sim().IsCartridgeAttached(0) ? Sim().GetCartridgeSlot(0) : nullptr; }
};

// Images of every size the modes have and some they do not, makecart.py's images, detected and
// then listed with and without "Show All", and made-up detections of one and two recommended
// modes of one family and of both: the lists agree with the model's; "Show All" lists every mode
// but 0 and 23 once.
TEST_F(CartMapperTest, ListsAgreeWithTheModel) {
    std::vector<ModelCase> cases;
    std::vector<std::vector<sint32>> lists;
    const auto add = [&](bool showAll) {
        g_cartMapperState.mbShowAll = showAll;
        QVUIBuildCartridgeMapperList();
        const QVCartridgeMapperDialogState& s = g_cartMapperState;
        cases.push_back({std::vector<sint32>(s.mDetectedModes.begin(), s.mDetectedModes.end()), s.mRecommendedCount,
                         showAll});
        lists.push_back(Shown());
        EXPECT_EQ(s.mSelection, lists.back().empty() ? -1 : 0);
    };
    std::set<uint32> recommended;
    const uint32 sizes[] = {2048, 3000, 4096, 8192, 16384, 32768, 40960, 65536, 131072, 1048576};
    for (uint32 size : sizes) {
        for (uint32 seed = 0; seed < 2; ++seed) {
            Open(seed ? LoopROM(std::max<uint32>(size, 8192)) : RandomImage(size, size), seed ? std::max<uint32>(size, 8192) : size);
            recommended.insert(g_cartMapperState.mRecommendedCount);
            add(false);
            add(true);
        }
    }
    // The raw images tests/devices/cartridge/makecart.py writes for the modes it knows.
    for (int mode : {1, 2, 3, 4, 5, 25, 40, 54, 59, 69, 70, 71, 80}) {
        const std::string path = mDir / ("mode" + std::to_string(mode) + ".bin");
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceRoot() +
                                       "/tests/devices/cartridge/makecart.py' --mode " + std::to_string(mode) + " '" +
                                       path + "'",
                                   &out),
                  0)
            << out;
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8> image((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(image.empty()) << mode;
        Open(image, (uint32)image.size());
        recommended.insert(g_cartMapperState.mRecommendedCount);
        add(false);
        add(true);
    }
    const std::vector<std::pair<std::vector<sint32>, uint32>> madeUp = {
        {{30, 1, 2}, 1}, {{27, 3, 28, 29}, 2}, {{1, 30, 2}, 2}, {{2, 1}, 0}, {{105, 98, 12}, 3}};
    for (const auto& [detected, rec] : madeUp) {
        g_cartMapperState.mDetectedModes.assign(detected.data(), detected.size());
        g_cartMapperState.mRecommendedCount = rec;
        add(false);
        add(true);
    }
    EXPECT_GE(recommended.size(), 2u) << "images with and without recommended modes";

    const std::vector<std::string> model = ModelLists(cases, mDir / ".");
    ASSERT_EQ(model.size(), lists.size());
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(JsonList(lists[i]), model[i]) << "case " << i << " detected " << JsonList(cases[i].mDetected)
                                                << " recommended " << cases[i].mRecommended;
        if (cases[i].mbShowAll) {
            std::vector<sint32> sorted = lists[i];
            std::sort(sorted.begin(), sorted.end());
            std::vector<sint32> expected;
            for (sint32 m = 1; m <= kQVCartridgeMode_Last; ++m) {
                if (m != 23)
                    expected.push_back(m);
            }
            EXPECT_EQ(sorted, expected) << "case " << i;
        }
    }
}

// The 2600 check looks at the vectors' high bytes of 2 KB and 4 KB images only; an empty image
// skips the detection.
TEST_F(CartMapperTest, The2600WarningAndTheEmptyImage) {
    struct Case {
        uint32 mSize;
        uint8 mHigh;  // the three vector high bytes
        bool mbWarn;
    } cases[] = {{4096, 0xF0, true}, {2048, 0xFF, true}, {4096, 0xEF, false}, {8192, 0xF0, false}};
    for (const Case& c : cases) {
        std::vector<uint8> image(c.mSize, 0x00);
        image[c.mSize - 5] = image[c.mSize - 3] = image[c.mSize - 1] = c.mHigh;
        Open(image, c.mSize);
        EXPECT_EQ(g_cartMapperState.mb2600Warning, c.mbWarn) << c.mSize << " " << (int)c.mHigh;
    }
    Open({}, 4096);
    EXPECT_FALSE(g_cartMapperState.mb2600Warning);
    EXPECT_TRUE(g_cartMapperState.mDetectedModes.empty());

    // Drawn: the warning above the list; an empty image lists nothing and OK does nothing.
    std::vector<uint8> image(4096, 0xEA);
    image[4091] = image[4093] = image[4095] = 0xF0;
    Open(image, 4096);
    Settle();
    ASSERT_TRUE(mState.showCartridgeMapper);
    ASSERT_TRUE(Shows("2600 warning"));
    ASSERT_TRUE(Shows(Row(0)));
    EXPECT_LT(Items()["2600 warning"].w, Items()[Row(0)].y);

    Open({}, 4096);
    Settle();
    EXPECT_FALSE(Shows("2600 warning"));
    EXPECT_TRUE(Shows("No compatible mappers found for this image size."));
    Click("OK");
    EXPECT_TRUE(mState.showCartridgeMapper) << "OK with nothing to choose";
    Click("Show All");
    EXPECT_EQ(g_cartMapperState.mDisplayList.size(), (size_t)kQVCartridgeMode_Last - 1);
    EXPECT_EQ(g_cartMapperState.mSelection, 0);
    Click("Cancel");
    EXPECT_FALSE(mState.showCartridgeMapper);
}

// One recommended mode reads "(recommended)" after its name; two or more each start with "*";
// "Show Details" adds the descriptions; a toggle moves the selection back to the first row.
TEST_F(CartMapperTest, RowLabelsAndDetails) {
    Open(LoopROM(8192), 8192);
    g_cartMapperState.mDetectedModes = {1, 30, 2};
    g_cartMapperState.mRecommendedCount = 1;
    Settle();
    EXPECT_TRUE(Shows("8K (recommended)##m1"));
    EXPECT_TRUE(Shows("5200 8K##m30"));

    g_cartMapperState.mRecommendedCount = 2;
    g_cartMapperState.mbListBuilt = false;
    Settle();
    EXPECT_TRUE(Shows("*8K##m1"));
    EXPECT_TRUE(Shows("*5200 8K##m30"));
    EXPECT_TRUE(Shows("16K##m2"));

    Click("16K##m2");
    EXPECT_EQ(g_cartMapperState.mSelection, 2);
    Click("Show Details");
    EXPECT_EQ(g_cartMapperState.mSelection, 0);
    EXPECT_STREQ(QVUIGetCartridgeModeDescription(2), "16K fixed");
    EXPECT_STREQ(QVUIGetCartridgeModeDescription(100), "8K banked by CCTL address (switchable)");
    EXPECT_STREQ(QVUIGetCartridgeModeDescription(23), "");
    EXPECT_STREQ(QVUIGetCartridgeModeName(106), "DCart");
    EXPECT_STREQ(QVUIGetCartridgeModeName(0), "Unknown");
    EXPECT_STREQ(QVUIGetCartridgeModeName(107), "Unknown");
    for (int m = 1; m <= kQVCartridgeMode_Last; ++m)
        EXPECT_EQ(*QVUIGetCartridgeModeDescription(m) == 0, m == 23) << m;
}

// A raw 16 KB image booted from the queue waits for the window; a row chosen and OK boots it in
// that mode, a double click at once; Cancel and Escape load nothing.
TEST_F(CartMapperTest, TheChosenModeLoadsTheImage) {
    const std::vector<uint8> image = LoopROM(16384);
    BootRaw(image);
    ASSERT_TRUE(mState.showCartridgeMapper);
    EXPECT_EQ(Slot(), nullptr);
    const std::vector<sint32> shown = Shown();
    ASSERT_GE(shown.size(), 2u);

    // A computer mode other than the first (a 5200 one would switch the machine).
    size_t pick = 1;
    while (pick < shown.size() && QVIsCartridge5200Mode((QVCartridgeMode)shown[pick]))
        ++pick;
    ASSERT_LT(pick, shown.size()) << JsonList(shown);
    Click(Row(pick).c_str());
    EXPECT_EQ(g_cartMapperState.mSelection, (sint32)pick);
    Click("OK");
    EXPECT_FALSE(mState.showCartridgeMapper);
    QVUIPollDeferredActions();
    ASSERT_NE(Slot(), nullptr) << QVUIGetToolResult().mMessage;
    EXPECT_EQ((sint32)Slot()->GetMode(), shown[pick]);

    Sim().UnloadCartridge(0);
    BootRaw(image);
    ASSERT_TRUE(mState.showCartridgeMapper);
    const ImVec4 r = Items()[Row(0)];
    ImGui::GetIO().MousePos = ImVec2((r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f);
    Frame();
    Frame(true);
    Frame();
    Frame(true);
    Frame();
    EXPECT_FALSE(mState.showCartridgeMapper) << "a double click loads at once";
    QVUIPollDeferredActions();
    ASSERT_NE(Slot(), nullptr);
    EXPECT_EQ((sint32)Slot()->GetMode(), shown[0]);

    Sim().UnloadCartridge(0);
    BootRaw(image);
    Click("Cancel");
    EXPECT_FALSE(mState.showCartridgeMapper);
    BootRaw(image);
    ASSERT_TRUE(mState.showCartridgeMapper);
    PressEscape();
    Frame();
    EXPECT_FALSE(mState.showCartridgeMapper);
    QVUIPollDeferredActions();
    EXPECT_EQ(Slot(), nullptr) << "Cancel and Escape drop the request";
}

}  // namespace cartmapper_test
