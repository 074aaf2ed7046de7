// The input map's settings record (sizes, packing, version 1, refusals) and which machine
// ports a map occupies.
#include <frontend/input/inputmap.h>

#include <base/registry.h>

#include <gtest/gtest.h>

#include <vector>

namespace inputmap_test {

// Joins the saved bytes into little-endian words so records can be compared as numbers. The top
// byte is widened to uint32 before its shift by 24, since as a promoted int a value of 0x80 or
// more would reach the sign bit. Up to three trailing bytes are dropped by the division.
static std::vector<uint32> Words(const kqfastvector<uint8>& bytes) {
    std::vector<uint32> w(bytes.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | (uint32)bytes[4 * i + 3] << 24;
    return w;
}

// The inverse of Words: byte k of a word is bits 8k to 8k+7, so 0x420041 is stored as 41 00 42 00.
static kqfastvector<uint8> Bytes(const std::vector<uint32>& words) {
    kqfastvector<uint8> b(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + k] = (uint8)(words[i] >> (8 * k));
    return b;
}

TEST(InputMap, EmptyMapIsTwentyBytes) {
    QVInputMap map;
    kqfastvector<uint8> bytes;
    map.SaveToBytes(bytes);
    // The five header words are version, name length, controller count, mapping count and unit. An
    // unset unit of -1 is stored as 0xFFFFFFFF.
    EXPECT_EQ(Words(bytes), (std::vector<uint32>{2, 0, 0, 0, 0xFFFFFFFF}));
    QVInputMap back;
    // A unit set beforehand shows that loading overwrites it with the stored -1.
    back.SetSpecificInputUnit(5);
    ASSERT_TRUE(back.LoadFromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(back.GetSpecificInputUnit(), -1);
    EXPECT_STREQ(back.GetName(), L"");
    EXPECT_EQ(back.GetControllerCount(), 0u);
    EXPECT_EQ(back.GetMappingCount(), 0u);
}

TEST(InputMap, RecordLayoutAndRoundTrip) {
    QVInputMap map;
    map.SetName(L"AB\U0001F600");  // the third character loses its high bits
    map.SetSpecificInputUnit(3);
    map.SetQuickMap(true);
    const uint32 c = map.AddController(kQVInputControllerType_Joystick, 1);
    map.AddController(kQVInputControllerType_Paddle, 7);
    map.AddMapping(0x25, c, 0x0102);
    map.AddMapping(0x80002800, 1, 0x0A640103);
    kqfastvector<uint8> bytes;
    map.SaveToBytes(bytes);
    // Seventeen words: five of header, two of name, two per controller (type, unit) and three per
    // mapping (input code, controller index, target code). Name characters are packed two to a
    // word, low half first: 'A' and 'B' give 0x420041, and the odd third one, cut from 0x1F600 to
    // 0xF600, has a word to itself.
    EXPECT_EQ(Words(bytes), (std::vector<uint32>{2, 3, 2, 2, 3, 0x420041, 0xF600, 1, 1, 2, 7, 0x25, 0, 0x0102,
                                                 0x80002800, 1, 0x0A640103}));

    QVInputMap back;
    ASSERT_TRUE(back.LoadFromBytes(bytes.data(), bytes.size()));
    EXPECT_STREQ(back.GetName(), L"AB\xF600");
    EXPECT_EQ(back.GetSpecificInputUnit(), 3);
    EXPECT_FALSE(back.IsQuickMap());  // not part of the record
    ASSERT_EQ(back.GetControllerCount(), 2u);
    EXPECT_EQ(back.GetController(1).mType, (uint32)kQVInputControllerType_Paddle);
    EXPECT_EQ(back.GetController(1).mUnit, 7u);
    ASSERT_EQ(back.GetMappingCount(), 2u);
    EXPECT_EQ(back.GetMapping(1).mInputCode, 0x80002800u);
    EXPECT_EQ(back.GetMapping(1).mTargetCode, 0x0A640103u);
}

TEST(InputMap, VersionOneHasNoUnit) {
    // Name "X", one console controller, no mappings.
    const kqfastvector<uint8> bytes = Bytes({1, 1, 1, 0, 'X', 4, 0});
    QVInputMap map;
    // Version 1 stores no unit, so the 2 set here must be reset to -1 and not survive the load.
    map.SetSpecificInputUnit(2);
    ASSERT_TRUE(map.LoadFromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(map.GetSpecificInputUnit(), -1);
    EXPECT_STREQ(map.GetName(), L"X");
    EXPECT_TRUE(map.HasControllerType(kQVInputControllerType_Console));

    // Four words are a complete version 1 record. Loading it over the map above also has to drop
    // that map's console controller.
    const kqfastvector<uint8> empty = Bytes({1, 0, 0, 0});
    EXPECT_TRUE(map.LoadFromBytes(empty.data(), empty.size()));
    EXPECT_EQ(map.GetControllerCount(), 0u);
}

TEST(InputMap, RefusesBadRecords) {
    const std::vector<std::vector<uint32>> bad = {
        {2, 0, 0},                          // shorter than 16 bytes
        {0, 0, 0, 0, 0},                    // version 0
        {3, 0, 0, 0, 0},                    // version 3
        {2, 0, 0, 0},                       // version 2 without its unit word
        {2, 0x1000000, 0, 0, 0},            // name count too large
        {2, 0, 0, 0x1000000, 0},            // mapping count too large
        {2, 0, 0, 0xFFFFFF, 0},             // counts beyond the data
        {2, 0, 0, 2, 0, 1, 0, 2, 3, 0},     // one mapping more than the data holds
        {2, 3, 0, 0, 0, 0x410041},          // the name's second word is missing
    };
    // The name set before the attempt must survive it: a refused record leaves the map's name as
    // it was.
    for (const auto& words : bad) {
        const kqfastvector<uint8> bytes = Bytes(words);
        QVInputMap map;
        map.SetName(L"keep");
        EXPECT_FALSE(map.LoadFromBytes(bytes.data(), bytes.size())) << words.size() << " words";
        EXPECT_STREQ(map.GetName(), L"keep");
    }
    // A value whose length is not a multiple of 4 is read with its last word zero-padded.
    kqfastvector<uint8> odd = Bytes({2, 1, 0, 0, 0xFFFFFFFF, 'Q'});
    // Drops the three zero bytes of the last word. 21 bytes remain, the 20 of the header and the
    // single byte of 'Q'.
    odd.resize(odd.size() - 3);
    QVInputMap map;
    ASSERT_TRUE(map.LoadFromBytes(odd.data(), odd.size()));
    EXPECT_STREQ(map.GetName(), L"Q");
}

TEST(InputMap, SavesAndLoadsThroughTheSettings) {
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    {
        KQRegistryKey key("QuelvanSDL\\Input maps", false, true);
        QVInputMap map;
        map.SetName(L"Pad");
        map.AddController(kQVInputControllerType_Keypad, 2);
        map.Save(key, "Input map 0");
        // 20 bytes of header, 8 for three 16-bit characters rounded up to two words, and 8 for one
        // controller.
        EXPECT_EQ(key.getBinaryLength("Input map 0"), 20 + 8 + 8);
        QVInputMap back;
        ASSERT_TRUE(back.Load(key, "Input map 0"));
        EXPECT_STREQ(back.GetName(), L"Pad");
        EXPECT_EQ(back.GetController(0).mUnit, 2u);
        EXPECT_FALSE(back.Load(key, "Input map 1"));
    }
    // The inner scope has closed the key by now, and the provider is reset before the store it
    // points to is destroyed.
    KQSetRegistryProvider(nullptr);
}

TEST(InputMap, UsesPhysicalPort) {
    struct Case {
        uint32 type, unit;
        int port;
        bool uses;
    };
    // Paddles sit two to a port, so unit 7 is on port 3 (7 / 2) and unit 2 is on port 1, not 0.
    // Joystick, light pen and 5200 units equal their port here. Console and input state
    // controllers occupy no port, and neither does the unknown type 19.
    const Case cases[] = {
        {kQVInputControllerType_Paddle, 1, 0, true},    {kQVInputControllerType_Paddle, 2, 0, false},
        {kQVInputControllerType_Paddle, 7, 3, true},    {kQVInputControllerType_Joystick, 4, 0, false},
        {kQVInputControllerType_Joystick, 2, 2, true},  {kQVInputControllerType_Driving, 11, 3, false},
        {kQVInputControllerType_Console, 0, 0, false},  {kQVInputControllerType_InputState, 0, 0, false},
        {kQVInputControllerType_LightPen, 1, 1, true},  {kQVInputControllerType_5200Controller, 3, 3, true},
        {kQVInputControllerType_STMouse, 0, 1, false},  {19, 0, 0, false},
    };
    for (const Case& c : cases) {
        QVInputMap map;
        map.AddController(c.type, c.unit);
        EXPECT_EQ(map.UsesPhysicalPort(c.port), c.uses) << c.type << "/" << c.unit << " port " << c.port;
    }
}

TEST(InputMap, RelativeScaleAndClear) {
    // The values up to 10 fit (n / 5) squared: 6 gives 1.2 * 1.2 = 1.44 and 10 gives 4. The
    // settings above 10 tried here give 0.
    EXPECT_FLOAT_EQ(QVInputGetRelativeScale(0), 0.0f);
    EXPECT_FLOAT_EQ(QVInputGetRelativeScale(6), 1.44f);
    EXPECT_FLOAT_EQ(QVInputGetRelativeScale(10), 4.0f);
    EXPECT_FLOAT_EQ(QVInputGetRelativeScale(11), 0.0f);
    EXPECT_FLOAT_EQ(QVInputGetRelativeScale(15), 0.0f);
    EXPECT_TRUE(QVInputIs5200ControllerType(5) && QVInputIs5200ControllerType(13));
    EXPECT_FALSE(QVInputIs5200ControllerType(1) || QVInputIs5200ControllerType(12));

    QVInputMap map;
    map.SetName(L"n");
    map.SetQuickMap(true);
    map.SetSpecificInputUnit(4);
    map.AddController(1, 0);
    map.AddMapping(1, 0, 0);
    // Clear empties the controllers and mappings and resets the unit to -1, but the name and the
    // quick flag stay.
    map.Clear();
    EXPECT_EQ(map.GetControllerCount() + map.GetMappingCount(), 0u);
    EXPECT_EQ(map.GetSpecificInputUnit(), -1);
    EXPECT_STREQ(map.GetName(), L"n");
    EXPECT_TRUE(map.IsQuickMap());
}

}  // namespace inputmap_test
