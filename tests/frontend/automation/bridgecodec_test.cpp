// The bridge's codecs: numbers as clients write them, Base64 against Python's, JSON escaping of
// any bytes (every reply must pass Python's strict json.loads), tokens and the reply frame.
#include <frontend/automation/bridgecodec.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace bridgecodec_test {

using namespace QVBridge;

std::string ModelScript() { return QVTestSourceDir(__FILE__) + "/bridgemodel.py"; }

// What the model script prints for a file of these bytes in its mode.
std::string RunModel(const char* mode, const std::string& bytes) {
    QVTestTempDir dir;
    const std::string path = dir / "input.bin";
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    if (!f)
        return "";
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + ModelScript() + " " + mode + " " + path, &out), 0)
        << out;
    return out;
}

TEST(BridgeParseUint, AcceptsHexAndDecimalAndLeavesTheValueOnFailure) {
    struct Case {
        const char* mpText;
        bool mbOk;
        uint32 mValue;
    };
    const Case cases[] = {
        {"0x1F", true, 31},         {"0X1f", true, 31},          {"$1f", true, 31},
        {"31", true, 31},           {"010", true, 10},           {"0", true, 0},
        {"$0000000010", true, 16},  {"4294967295", true, 0xFFFFFFFF}, {"$FFFFFFFF", true, 0xFFFFFFFF},
        {"", false, 0},             {"$", false, 0},             {"0x", false, 0},
        {"-1", false, 0},           {"+1", false, 0},            {"1.0", false, 0},
        {"4294967296", false, 0},   {"$100000000", false, 0},    {"0x1G", false, 0},
        {"00x1", false, 0},         {" 1", false, 0},            {"1 ", false, 0},
        {"$-1", false, 0},          {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        uint32 value = 0xDEADBEEF;
        EXPECT_EQ(ParseUint(c.mpText, value), c.mbOk) << c.mpText;
        EXPECT_EQ(value, c.mbOk ? c.mValue : 0xDEADBEEF) << c.mpText;
    }
}

TEST(BridgeBase64, DecodesTheAlphabetWithBlanksAndRefusesMalformedText) {
    struct Case {
        const char* mpText;
        bool mbOk;
        std::vector<uint8> mBytes;
    };
    const Case cases[] = {
        {"", true, {}},
        {"QQ", true, {0x41}},
        {"QQ==", true, {0x41}},
        {"QQ=", true, {0x41}},
        {" Q\tQ\r\n=\n= ", true, {0x41}},
        {"QUI=", true, {0x41, 0x42}},
        {"QUJD", true, {0x41, 0x42, 0x43}},
        {"+/+/", true, {0xFB, 0xFF, 0xBF}},
        {"QR", false, {}},       // left-over bits not zero
        {"QUJ", false, {}},
        {"QQ=A", false, {}},     // alphabet after padding
        {"QQ==QQ==", false, {}},
        {"QQ-_", false, {}},     // the URL alphabet is another one
        {"QQ.=", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bytes = {1, 2, 3};
        EXPECT_EQ(Base64Decode(c.mpText, bytes), c.mbOk) << c.mpText;
        if (c.mbOk) {
            EXPECT_EQ(bytes, c.mBytes) << c.mpText;
        }
    }
}

// Every length from 0 to 1,000 bytes of varied data: our text is Python's, and it decodes back.
TEST(BridgeBase64, MatchesPythonForLengthsUpToAThousand) {
    std::vector<std::vector<uint8>> inputs;
    std::string records;
    uint32 seed = 12345;
    for (uint32 length = 0; length <= 1000; ++length) {
        std::vector<uint8> data(length);
        for (uint8& b : data) {
            seed = seed * 1103515245u + 12345u;
            b = (uint8)(seed >> 16);
        }
        for (int i = 0; i < 4; ++i)
            records += (char)(length >> (8 * i));
        records.append((const char*)data.data(), data.size());
        inputs.push_back(std::move(data));
    }
    const std::string out = RunModel("base64", records);
    std::istringstream lines(out);
    std::string expected;
    for (const std::vector<uint8>& data : inputs) {
        ASSERT_TRUE(std::getline(lines, expected)) << data.size();
        EXPECT_EQ(Base64Encode(data.data(), data.size()), expected) << data.size();
        std::vector<uint8> decoded;
        EXPECT_TRUE(Base64Decode(expected, decoded)) << data.size();
        EXPECT_EQ(decoded, data) << data.size();
    }
}

TEST(BridgeJsonEscape, EscapesControlsAndReplacesBytesThatAreNotUtf8) {
    struct Case {
        const char* mpIn;
        const char* mpOut;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\t\n\r\b\f", "\\t\\n\\r\\b\\f"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\x7f", "\x7f"},
        {"\xc3\xa9", "\xc3\xa9"},                          // U+00E9
        {"\xe2\x82\xac", "\xe2\x82\xac"},                  // U+20AC
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // U+1F600
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},          // U+10FFFF
        {"\xff", "\xef\xbf\xbd"},
        {"\x80", "\xef\xbf\xbd"},                          // a stray continuation byte
        {"\xc3", "\xef\xbf\xbd"},                          // cut short at the end
        {"\xc3(", "\xef\xbf\xbd("},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},          // an overlong '/'
        {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonEscape(c.mpIn), c.mpOut) << c.mpIn;
}

// Error replies that echo any byte, alone or in the sequences above, parse with Python's strict
// reader, and valid UTF-8 comes back as the same code points.
TEST(BridgeJsonEscape, EveryReplyPassesPythonsStrictParser) {
    std::vector<std::string> messages;
    for (int b = 0; b < 256; ++b)
        messages.push_back(std::string(1, (char)b));
    for (const char* s : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\xf0\x9f\x98", "caf\xc3\xa9"})
        messages.push_back(s);
    std::string replies;
    for (const std::string& m : messages)
        replies += JsonError(m);
    const std::string out = RunModel("json", replies);
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> decoded;
    while (std::getline(lines, line))
        decoded.push_back(line);
    ASSERT_EQ(decoded.size(), messages.size());
    EXPECT_EQ(decoded['A'], "41");
    EXPECT_EQ(decoded[0], "0");
    EXPECT_EQ(decoded[0xFF], "fffd");
    EXPECT_EQ(decoded[256 + 3], "fffd fffd");  // a cut-short sequence
    EXPECT_EQ(decoded.back(), "63 61 66 e9");
}

TEST(BridgeTokens, SplitAtEveryBlankAndDropEmptyTokens) {
    EXPECT_EQ(TokenizeCommand("  PEEK\t$10  \r 4\n"), (Tokens{"PEEK", "$10", "4"}));
    EXPECT_EQ(TokenizeCommand(" \t\r "), Tokens{});
    EXPECT_EQ(TokenizeCommand("a\"b"), Tokens{"a\"b"});
}

TEST(BridgeReplies, FrameOneObjectPerLine) {
    EXPECT_EQ(JsonOk(), "{\"ok\":true}\n");
    EXPECT_EQ(JsonOk(""), "{\"ok\":true}\n");
    EXPECT_EQ(JsonOk(","), "{\"ok\":true}\n");
    std::string body;
    AddU32(body, "n", 0xFFFFFFFF);
    AddField(body, "w", Hex16(0x1ABCD));
    AddField(body, "b", Hex8(0x0F));
    AddString(body, "t", "a\"\n");
    AddFlag(body, "f", false);
    EXPECT_EQ(JsonOk(body), "{\"ok\":true,\"n\":4294967295,\"w\":\"$abcd\",\"b\":\"$0f\",\"t\":\"a\\\"\\n\",\"f\":false}\n");
    EXPECT_EQ(WrapObject(body), "{" + body.substr(0, body.size() - 1) + "}");
    EXPECT_EQ(JsonError("x\ty"), "{\"ok\":false,\"error\":\"x\\ty\"}\n");
}

}  // namespace bridgecodec_test
