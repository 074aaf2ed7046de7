// The help container's loader on hand-made containers (every check that refuses one, lookups,
// run decoding, the block walk), the compiler's refusals, and the built-in container read by an
// independent reader (tests/resources/help_reader.py) against its sources.
#include <base/crc.h>
#include <frontend/ui/help/helpblocks.h>
#include <frontend/ui/help/helpdata.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace helpdata_test {

using Bytes = std::vector<uint8>;

// Stores the low byte first and drops the bits above the sixteenth, so 0x12345 becomes 45 23.
void Put16(Bytes& b, uint32 v) {
    b.push_back((uint8)v);
    b.push_back((uint8)(v >> 8));
}
void Put32(Bytes& b, uint32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites four bytes the buffer already has and does not grow it, so at + 4 must not exceed its
// size.
void Set32(Bytes& b, size_t at, uint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (uint8)(v >> (8 * i));
}

// One gzip member holding the data in stored Deflate blocks.
Bytes Gzip(const Bytes& data) {
    // The ten-byte gzip header: magic 1f 8b, method 8 (Deflate), no flags, no time, unknown
    // system. With no flags set, the first block follows at once.
    Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
    size_t pos = 0;
    // The body runs at least once, so empty data still gets the one final block that a Deflate
    // stream needs.
    do {
        // A stored block keeps its length in 16 bits, so 70000 bytes become blocks of 65535 and
        // 4465.
        const size_t n = std::min<size_t>(data.size() - pos, 65535);
        // Bit 0 marks the last block and the two type bits above it stay 0 for "stored". The
        // length starts on the next byte boundary, so the block header fills one whole byte.
        out.push_back(pos + n == data.size() ? 1 : 0);
        Put16(out, (uint32)n);
        Put16(out, (uint32)(~n & 0xFFFF));
        out.insert(out.end(), data.begin() + pos, data.begin() + pos + n);
        pos += n;
    } while (pos < data.size());
    // The gzip trailer is the CRC-32 of the unpacked data and then its length, both low byte
    // first.
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    crc.Process(data.data(), (int)data.size());
    Put32(out, crc.CRC());
    Put32(out, (uint32)data.size());
    return out;
}

// Puts a 16-byte header before the packed body: seven signature bytes and the version at 0, the
// unpacked size at 8, the packed size at 12. The damage cases below rely on these positions.
Bytes Container(const Bytes& body) {
    Bytes out = {'Q', 'V', 'H', 'E', 'L', 'P', 0, 1};
    const Bytes packed = Gzip(body);
    Put32(out, (uint32)body.size());
    Put32(out, (uint32)packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// Offsets of the parts of the sample body, for tests that damage one of them.
struct Sample {
    Bytes mBody;
    size_t mStringOffsets = 0;  // body offset of string 1's offset entry
    // Start of topic 0's record. Each record takes 24 bytes, so topic 1's begins at mTopicTable +
    // 24.
    size_t mTopicTable = 0;
    // Start of the first contents node. A node is four 16-bit values: title, target, child flag
    // and next sibling.
    size_t mNodes = 0;
};

// Strings 1-7: "a.xml", "A", "Index.xml", "Index", "top", "link", "Contents". Topic 0 "a.xml"
// (no anchors), topic 1 "Index.xml" with the anchor "top" on its block 2. Contents: "Contents"
// (target "link") with one child.
Sample MakeSample() {
    const std::vector<std::string> strings = {"", "a.xml", "A", "Index.xml", "Index", "top", "link", "Contents"};
    Sample s;
    Bytes& b = s.mBody;
    // The 32-byte header is reserved first and filled in through Set32 as each part's position
    // becomes known.
    b.resize(32, 0);
    Set32(b, 0, 2);
    Set32(b, 4, 0);
    // String table.
    Set32(b, 20, (uint32)b.size());
    Put32(b, (uint32)strings.size());
    // Skips the entry of string 0, which is the empty string, so that damage here hits a string
    // with text.
    s.mStringOffsets = b.size() + 4;
    Bytes data;
    for (const std::string& t : strings) {
        // Offsets count from the start of the string data, not of the body. An empty string takes
        // 3 bytes (length and terminator) and "a.xml" takes 8, so strings 1 and 2 start at 3 and
        // 11.
        Put32(b, (uint32)data.size());
        Put16(data, (uint32)t.size());
        data.insert(data.end(), t.begin(), t.end());
        data.push_back(0);
    }
    b.insert(b.end(), data.begin(), data.end());
    // Topic bodies: a paragraph of one run (string 2), a rule, a paragraph with the anchor "top".
    const size_t body0 = b.size();
    // A block is kind, flags, an anchor index if flag 1 is set, a 16-bit payload length and the
    // payload. The three blocks take 9, 4 and 11 bytes.
    const Bytes topic = {1, 0, 5, 0, 1, 0, 0, 2, 0, /**/ 24, 0, 0, 0, /**/ 1, 1, 5, 0, 5, 0, 1, 0, 0, 4, 0};
    b.insert(b.end(), topic.begin(), topic.end());
    const size_t anchors = b.size();
    // An anchor entry is a string index (5, "top") and the 32-bit number of its block.
    Put16(b, 5);
    Put32(b, 2);
    s.mTopicTable = b.size();
    Set32(b, 12, (uint32)b.size());
    // Both records point at the same blocks and the same anchor entry. They differ in name, title
    // and anchor count, so topic 0 has no anchors only because its count is 0.
    for (int i = 0; i < 2; ++i) {
        Put16(b, i ? 3 : 1);
        Put16(b, i ? 4 : 2);
        Put32(b, (uint32)body0);
        Put32(b, (uint32)topic.size());
        Put32(b, (uint32)anchors);
        Put32(b, i ? 1 : 0);
        Put32(b, 3);
    }
    Set32(b, 16, (uint32)b.size());
    // Contents tree: two nodes.
    Set32(b, 8, (uint32)b.size());
    Put16(b, 0);
    Put16(b, 0);
    // The byte size of the node area: two nodes of 8 bytes.
    Put32(b, 16);
    s.mNodes = b.size();
    // The child follows its parent directly, at offset 8. 0xFFFF in the last place means no
    // further sibling.
    for (uint32 v : {7u, 6u, 1u, 0xFFFFu, 2u, 3u, 0u, 0xFFFFu})
        Put16(b, v);
    return s;
}

TEST(HelpData, LoadsAHandMadeContainerAndLooksUpTopicsStringsAndAnchors) {
    const Bytes c = Container(MakeSample().mBody);
    QVHelp::HelpData help(c.data(), c.size());
    ASSERT_TRUE(help.EnsureLoaded());
    // Loading again after a success must succeed too.
    ASSERT_TRUE(help.EnsureLoaded());
    ASSERT_EQ(help.GetTopics().size(), 2u);
    EXPECT_STREQ(help.GetString(3), "Index.xml");
    EXPECT_STREQ(help.GetString(0), "");
    EXPECT_STREQ(help.GetString(help.GetStringCount()), "");
    EXPECT_STREQ(help.GetString(0xFFFF), "");

    // The fragment is cut off before the extension. In "a.html#x.y" the last dot would otherwise
    // be the one in "x.y", and "a.html" would be left instead of "a".
    const struct {
        const char* mpName;
        int mTopic;
    } kNames[] = {
        {"index.html", 1}, {"INDEX.HTML#top", 1}, {"index", 1}, {"Index.xml", 1}, {"a.html#x.y", 0},
        // The last dot of the whole name, even before a later path component.
        {"a.b/c", 0}, {"#index", -1}, {"", -1}, {nullptr, -1}, {"index.htm.bak", -1}, {"b.html", -1},
    };
    for (const auto& n : kNames)
        EXPECT_EQ(help.FindTopicByFilename(n.mpName), n.mTopic) << (n.mpName ? n.mpName : "(null)");

    // The result is the block's index within the topic. Anchor names are compared with their case,
    // unlike file names.
    EXPECT_EQ(help.FindAnchor(1, "top"), 2);
    EXPECT_EQ(help.FindAnchor(1, "Top"), -1);
    EXPECT_EQ(help.FindAnchor(1, ""), -1);
    EXPECT_EQ(help.FindAnchor(1, nullptr), -1);
    EXPECT_EQ(help.FindAnchor(0, "top"), -1);
    // Index 2 is one past the last topic.
    EXPECT_EQ(help.FindAnchor(2, "top"), -1);

    QVHelp::ContentsNode node;
    ASSERT_TRUE(help.GetContentsNode(help.GetFirstContentsNode(), node));
    EXPECT_STREQ(help.GetString(node.mTitleIdx), "Contents");
    EXPECT_TRUE(node.mbHasChildren);
    // Nodes are addressed by their byte offset in the node area: 8 is the child and 16 is the end.
    ASSERT_TRUE(help.GetContentsNode(8, node));
    EXPECT_STREQ(help.GetString(node.mTitleIdx), "A");
    EXPECT_FALSE(help.GetContentsNode(16, node));
}

TEST(HelpData, RefusesDamagedContainersForGood) {
    const Sample s = MakeSample();
    const Bytes good = Container(s.mBody);
    struct Case {
        const char* mpWhat;
        Bytes mContainer;
    };
    std::vector<Case> cases;
    // Damages the finished container, so the packed data no longer has to agree with its header or
    // checksum.
    auto with = [&](const char* what, auto&& damage) {
        Bytes c = good;
        damage(c);
        cases.push_back({what, c});
    };
    // Damages the body and packs it afresh, so sizes and checksum agree and the refusal has to
    // come from the checks on the body itself.
    auto withBody = [&](const char* what, auto&& damage) {
        Bytes body = s.mBody;
        damage(body);
        cases.push_back({what, Container(body)});
    };
    with("version 2", [](Bytes& c) { c[7] = 2; });
    with("signature", [](Bytes& c) { c[0] = 'q'; });
    with("shorter than a header", [](Bytes& c) { c.resize(15); });
    // The packed data is the container less its 16-byte header, so size - 15 claims one byte too
    // many.
    with("compressed size past the end", [](Bytes& c) { Set32(c, 12, (uint32)c.size() - 15); });
    with("stated body larger than the data", [&](Bytes& c) { Set32(c, 8, (uint32)s.mBody.size() + 1); });
    // The last eight bytes are the checksum and length, so this flips a bit in the last data byte.
    // The block structure stays intact and the checksum no longer matches.
    with("corrupt gzip data", [](Bytes& c) { c[c.size() - 9] ^= 0x40; });
    with("bad gzip header", [](Bytes& c) { c[16] = 0; });
    // Twenty bytes cannot hold the 32-byte body header, though they unpack without fault.
    cases.push_back({"a short body", Container(Bytes(20, 0))});
    {
        Bytes longer = s.mBody;
        longer.push_back(0);
        Bytes c = Container(longer);
        Set32(c, 8, (uint32)s.mBody.size());
        cases.push_back({"data beyond the stated body", c});
    }
    withBody("string table past the body", [](Bytes& b) { Set32(b, 20, (uint32)b.size() - 2); });
    withBody("string offset past the data", [&](Bytes& b) { Set32(b, s.mStringOffsets, 0x10000); });
    // Offset 8 in the record is the length of the topic's blocks. A length equal to the whole body
    // must overrun, as the blocks start well after its beginning.
    withBody("topic body past the body", [&](Bytes& b) { Set32(b, s.mTopicTable + 8, (uint32)b.size()); });
    // Topic 1's anchor count, at offset 16 of the second record.
    withBody("anchor table past the body", [&](Bytes& b) { Set32(b, s.mTopicTable + 24 + 16, 0x40000000); });
    // This many 24-byte records need 0x180000000 bytes, more than 32 bits can express.
    withBody("topic table past the body", [](Bytes& b) { Set32(b, 0, 0x10000000); });
    withBody("contents node past its area", [&](Bytes& b) { b[s.mNodes + 6] = 16; b[s.mNodes + 7] = 0; });
    // The first node's sibling becomes offset 8, which is already its child.
    withBody("contents node reached twice", [&](Bytes& b) {
        b[s.mNodes + 6] = 8;
        b[s.mNodes + 7] = 0;
    });
    // The second node, at offset 8, names itself as its next sibling, which would make a plain
    // walk endless.
    withBody("contents sibling pointing back", [&](Bytes& b) {
        b[s.mNodes + 14] = 8;
        b[s.mNodes + 15] = 0;
    });
    for (Case& c : cases) {
        QVHelp::HelpData help(c.mContainer.data(), c.mContainer.size());
        EXPECT_FALSE(help.EnsureLoaded()) << c.mpWhat;
        EXPECT_TRUE(help.GetTopics().empty()) << c.mpWhat;
        EXPECT_EQ(help.FindTopicByFilename("index.html"), -1) << c.mpWhat;
    }
    // A failure is final: the same object does not try again once the bytes would load.
    Bytes c = good;
    c[7] = 2;
    QVHelp::HelpData help(c.data(), c.size());
    EXPECT_FALSE(help.EnsureLoaded());
    c[7] = 1;
    EXPECT_FALSE(help.EnsureLoaded());
    // A new object over the same bytes loads, so the second refusal above came from the remembered
    // failure and not from the data.
    QVHelp::HelpData fresh(c.data(), c.size());
    EXPECT_TRUE(fresh.EnsureLoaded());
}

// A payload is a 16-bit count, then for each run a flag byte and a text index, plus a link index
// if flag 8 is set.
TEST(HelpData, DecodesRunsAllOrNothing) {
    const struct {
        const char* mpWhat;
        Bytes mPayload;
        uint32 mCount;
    } kCases[] = {
        {"three runs claimed, bytes for two", {3, 0, 1, 5, 0, 0, 6, 0}, 0},
        {"a link index cut short", {1, 0, 8, 5, 0, 6}, 0},
        {"shorter than the count", {1}, 0},
        {"no runs", {0, 0, 1, 2, 0}, 0},
        {"two runs and a link, trailing bytes ignored", {2, 0, 1, 5, 0, 8, 6, 0, 7, 0, 0xEE}, 2},
    };
    std::vector<QVHelp::Run> runs;
    for (const auto& c : kCases) {
        // Starts with four runs in the vector, so entries left over from before the call would
        // show in its size.
        runs.assign(4, QVHelp::Run{});
        EXPECT_EQ(QVHelp::DecodeRuns(c.mPayload.data(), (uint32)c.mPayload.size(), runs), c.mCount) << c.mpWhat;
        EXPECT_EQ(runs.size(), c.mCount) << c.mpWhat;
    }
    const Bytes links = {2, 0, 1, 5, 0, 8, 6, 0, 7, 0};
    ASSERT_EQ(QVHelp::DecodeRuns(links.data(), (uint32)links.size(), runs), 2u);
    EXPECT_EQ(runs[0].mFlags, 1);
    EXPECT_EQ(runs[0].mTextIdx, 5);
    EXPECT_EQ(runs[0].mLinkIdx, 0);
    EXPECT_EQ(runs[1].mTextIdx, 6);
    EXPECT_EQ(runs[1].mLinkIdx, 7);
}

TEST(HelpData, BlockWalkStopsAtTheFirstBlockThatRunsPastTheBody) {
    // A rule, a paragraph with anchor 9, then a block claiming 8 payload bytes of 2.
    const Bytes body = {24, 0, 0, 0, 1, 1, 9, 0, 2, 0, 0, 0, 21, 0, 8, 0, 1, 0};
    std::vector<int> kinds;
    QVHelp::BlockReader reader(body.data(), body.data() + body.size());
    QVHelp::Block block;
    uint16 anchor = 0;
    while (reader.Next(block)) {
        kinds.push_back(block.mKind);
        // The anchor index is read only under its flag, because a block without one has no such
        // field.
        if (block.mFlags & QVHelp::kBlockHasAnchor)
            anchor = block.mAnchorIdx;
    }
    EXPECT_EQ(kinds, (std::vector<int>{24, 1}));
    EXPECT_EQ(anchor, 9);
    // A header cut inside its anchor field.
    const Bytes cut = {1, 1, 9, 0, 2};
    QVHelp::BlockReader reader2(cut.data(), cut.data() + cut.size());
    EXPECT_FALSE(reader2.Next(block));
}

std::string HelpSourceDir() { return std::string(QVTestSourceRoot()) + "/resources/help"; }

TEST(HelpContainer, TheBuiltInContainerIsTheCompiledHelpAndAgreesWithItsSources) {
    const std::string built = QVTestBuildPath("frontend/help.qvhelp");
    const Bytes file = QVTestReadFile(built);
    ASSERT_FALSE(file.empty());
    // Must stop the test on a mismatch, since memcmp below reads file.size() bytes from both
    // sides.
    ASSERT_EQ(file.size(), kQVHelpDataSize);
    EXPECT_EQ(memcmp(file.data(), kQVHelpData, file.size()), 0);
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    ASSERT_TRUE(help.EnsureLoaded());
    EXPECT_EQ(help.FindTopicByFilename("index.html"), 0);

    const std::string reader = std::string(QV_PYTHON3) + " " + QVTestSourceRoot() + "/tests/resources/help_reader.py ";
    std::string out;
    EXPECT_EQ(QVTestRunCommand(reader + built + " " + HelpSourceDir() + " --shipped 2>&1", &out), 0) << out;

    // The reader compares with the sources: one changed word in a copy of them is a fault.
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(QVTestRunCommand("cp -r " + HelpSourceDir() + " " + dir / "help"), 0);
    // sed succeeds even if nothing matches, so index.xml must contain "emulates" for the next
    // check to hold.
    ASSERT_EQ(QVTestRunCommand("sed -i 's/emulates/imitates/' " + dir / "help/index.xml"), 0);
    EXPECT_NE(QVTestRunCommand(reader + built + " " + dir / "help" + " 2>&1", &out), 0) << out;
}

TEST(HelpCompiler, RefusesBadSourcesWithFileAndLine) {
    const struct {
        const char* mpBody;
        const char* mpMessage;
    } kCases[] = {
        {"<p>one</p>\n  <blink>two</blink>", "t.xml:4: unknown block <blink>"},
        {"<p>see <a href=\"none.html\">x</a></p>", "t.xml:3: link to no topic"},
        {"<p>see <a href=\"index.html#nowhere\">x</a></p>", "t.xml:3: link to no anchor"},
        {"<p id=\"a\">x</p>\n<p id=\"a\">y</p>", "t.xml:4: anchor 'a' given twice"},
        {"<ul><p>x</p><h2>y</h2></ul>", "t.xml:3: <h2> inside a list"},
        {"<img src=\"images/missing.png\"/>", "t.xml:3: no picture images/missing.png"},
        {"<p>x</p", "t.xml:4: "},
    };
    for (const auto& c : kCases) {
        QVTestTempDir dir;
        ASSERT_TRUE(dir.ok());
        // The index and the contents are valid, so a refusal can only come from t.xml. Each
        // temporary stream closes at the end of its statement, so the files are complete before
        // the compiler runs.
        std::ofstream(dir / "index.xml") << "<topic title=\"Home\"><p>home</p></topic>\n";
        std::ofstream(dir / "contents.xml") << "<contents><node title=\"Home\" target=\"index.html\"/></contents>\n";
        std::ofstream(dir / "t.xml") << "<?xml version=\"1.0\"?>\n<topic title=\"T\">\n" << c.mpBody << "\n</topic>\n";
        std::string out;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceRoot() + "/tools/helpc.py " +
                                                dir / "" + " " + dir / "out.qvhelp" + " 2>&1",
                                            &out);
        EXPECT_NE(status, 0) << c.mpBody;
        EXPECT_NE(out.find(c.mpMessage), std::string::npos) << c.mpBody << "\n" << out;
        // A refused compile must not leave a partial container behind.
        EXPECT_TRUE(QVTestReadFile(dir / "out.qvhelp").empty()) << c.mpBody;
    }
}

}  // namespace helpdata_test
