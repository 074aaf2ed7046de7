/*
 * Checks the update feed from raw bytes to callbacks: Base64 decoding, the signed header, the
 * XML-like parser, the extracted release items and the checker that hands the result on. The feed
 * files come from a Python script run once for the suite, and a test verifier stands in for the
 * platform's signature check. That verifier and its call counter are globals, so tests that
 * install it must also remove it. Parsed documents are compared through a compact text dump of
 * their node tree.
 */
#include <frontend/platform/updatecheck.h>
#include <frontend/platform/updatefeed.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/sha256.h>
#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace updatefeed_test {

// Tells a feed refused before its signature was checked (0) from one refused by the verifier or
// after it (1).
int g_verifyCalls = 0;

// The signature the python script makes: SHA-256 of the signed bytes, eight times.
bool Sha256Verifier(const void* signature, const void* data, size_t length) {
    ++g_verifyCalls;
    const QVChecksumSHA256 digest = QVComputeChecksumSHA256(data, length);
    // The signature must hold 256 bytes: eight copies of the 32-byte digest, at offsets 0, 32 and
    // so on up to 224.
    for (int i = 0; i < 8; ++i) {
        if (memcmp((const uint8*)signature + 32 * i, digest.mDigest, 32))
            return false;
    }
    return true;
}

std::string U8(const KQStringW& s) {
    // The std::string copies the characters before the temporary UTF-8 string is destroyed at the
    // end of the statement.
    return KQTextWToU8(s).c_str();
}

// Element names and texts in document order: "name[attr=value]{" ... "}" and "'text'".
std::string Dump(const QVUpdateFeedDoc& doc, QVUpdateFeedNodeRef node) {
    std::string s;
    // Walks siblings in this loop and children by recursion; a null reference ends both, so an
    // element without children dumps as "{}".
    for (; node; node = node.NextSibling()) {
        if (node.IsText()) {
            s += "'" + doc.GetTextString(*node.Get()) + "'";
            continue;
        }
        s += doc.GetName(node->mToken);
        // Attributes are stored in the nodes directly after their element, so indexes 1 to
        // mAttrsOrLength reach them. The first sibling or child has to be found through the
        // references, not by adding one.
        for (uint32 i = 1; i <= node->mAttrsOrLength; ++i)
            s += "[" + doc.GetName(node.Get()[i].mToken) + "=" + doc.GetTextString(node.Get()[i]) + "]";
        s += "{" + Dump(doc, node.FirstChild()) + "}";
    }
    return s;
}

std::string DumpDoc(const QVUpdateFeedDoc& doc) {
    // The first node is the root. Blank input parses successfully but may leave no node to refer
    // to, hence the empty check.
    return doc.mNodes.empty() ? std::string() : Dump(doc, QVUpdateFeedNodeRef(&doc, &doc.mNodes[0]));
}

bool ParsePlain(const std::string& text, QVUpdateFeedDoc& doc) {
    QVUpdateFeedParser parser;
    // The false argument parses without the signed header, so the verifier plays no part.
    return parser.Parse(text.data(), text.size(), false, doc);
}

class FeedFilesTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, which only read the generated files. A script that exits
    // with an error fails here rather than in each test.
    static void SetUpTestSuite() {
        s_dir = new QVTestTempDir("qvfeed");
        const std::string script = QVTestSourceDir(__FILE__) + "/make_feeds.py";
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + script + "' '" + (*s_dir / "") + "'"), 0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        QVUpdateSetSignatureVerifier(Sha256Verifier);
        g_verifyCalls = 0;
    }
    // The verifier is global and would otherwise stay installed for later tests.
    void TearDown() override { QVUpdateSetSignatureVerifier(nullptr); }

    static std::vector<uint8> File(const char* name) {
        std::vector<uint8> data = QVTestReadFile(*s_dir / name);
        // An EXPECT, because the ASSERT macros return void and cannot be used in a function that
        // returns a value. The caller then goes on with empty data.
        EXPECT_FALSE(data.empty()) << name;
        return data;
    }

    static QVTestTempDir* s_dir;
};
QVTestTempDir* FeedFilesTest::s_dir = nullptr;

TEST_F(FeedFilesTest, ValidFeed) {
    const std::vector<uint8> data = File("valid.xml");
    QVUpdateFeedInfo info;
    ASSERT_TRUE(info.Parse(data.data(), data.size()));
    EXPECT_EQ(g_verifyCalls, 1);
    EXPECT_EQ(info.mVersion, 0x0004000500060007ull);
    EXPECT_EQ(U8(info.mRelease.mTitle), "Quelvan 4");
    EXPECT_EQ(U8(info.mRelease.mLink), "https://example.invalid/q?a=1&b=2");
    // The description is a parsed document of its own, so its markup appears as nodes and its
    // entities are already decoded.
    EXPECT_EQ(DumpDoc(info.mRelease.mDescription),
              "p[class=x]{'New & \"better\"'}ul{li{'a'}li{'b'}}");
    // The later end-of-life item replaces the earlier one.
    EXPECT_EQ(U8(info.mEndOfLife.mTitle), "End of life");
    EXPECT_EQ(DumpDoc(info.mEndOfLife.mDescription), "p{'second'}");
    EXPECT_TRUE(info.mEndOfLife.mLink.empty());
}

TEST_F(FeedFilesTest, BrokenFeedsFail) {
    const struct {
        const char* mpName;
        bool mbOk;
        // The two files with 0 are refused before the verifier runs. The others reach it once, and
        // a feed without a channel is still accepted.
        int mVerifyCalls;
    } cases[] = {
        {"tampered.xml", false, 1},     {"truncated.xml", false, 1},   {"mismatched.xml", false, 1},
        {"badversion.xml", false, 1},   {"badparen.xml", false, 1},    {"baddescription.xml", false, 1},
        {"noitemtext.xml", false, 1},   {"notrss.xml", false, 1},      {"unsigned.xml", false, 0},
        {"shortsig.xml", false, 0},     {"nochannel.xml", true, 1},    {"wrongentity.xml", true, 1},
    };
    for (const auto& c : cases) {
        // SetUp resets the counter only once per test, so each case has to start again from zero.
        g_verifyCalls = 0;
        const std::vector<uint8> data = File(c.mpName);
        QVUpdateFeedInfo info;
        EXPECT_EQ(info.Parse(data.data(), data.size()), c.mbOk) << c.mpName;
        EXPECT_EQ(g_verifyCalls, c.mVerifyCalls) << c.mpName;
    }
    const std::vector<uint8> data = File("wrongentity.xml");
    QVUpdateFeedInfo info;
    ASSERT_TRUE(info.Parse(data.data(), data.size()));
    // Entities the parser does not know stay in the text as written instead of failing the feed.
    EXPECT_EQ(U8(info.mRelease.mTitle), "Caf&eacute; &copy;");
    EXPECT_EQ(info.mVersion, 0x0001000200030004ull);
    QVUpdateFeedInfo empty;
    EXPECT_FALSE(empty.Parse("", 0));
}

// This platform has no verification key: every signed feed fails.
TEST_F(FeedFilesTest, PlatformRefusesEverySignature) {
    // Removes the verifier SetUp installed, so the same file that passes in ValidFeed is now
    // refused.
    QVUpdateSetSignatureVerifier(nullptr);
    const std::vector<uint8> data = File("valid.xml");
    QVUpdateFeedInfo info;
    EXPECT_FALSE(info.Parse(data.data(), data.size()));
}

TEST_F(FeedFilesTest, Base64AgreesWithPython) {
    std::ifstream in(*s_dir / "base64.txt");
    std::string hex, b64;
    int lines = 0;
    while (in >> hex >> b64) {
        // A "-" marks an empty field, since >> skips blanks and could not read one.
        if (hex == "-")
            hex.clear();
        if (b64 == "-")
            b64.clear();
        std::vector<uint8> expected;
        for (size_t i = 0; i < hex.size(); i += 2)
            expected.push_back((uint8)std::stoi(hex.substr(i, 2), nullptr, 16));
        // The extra byte keeps the buffer non-empty when nothing is to be decoded and is dropped
        // before the comparison. The 0xEE fill makes bytes the decoder failed to write stand out.
        std::vector<uint8> out(expected.size() + 1, 0xEE);
        EXPECT_TRUE(QVDecodeBase64(out.data(), expected.size(), b64.data(), b64.size())) << b64;
        out.pop_back();
        EXPECT_EQ(out, expected) << b64;
        ++lines;
    }
    // Without this count, a file that is missing or cut short would pass with few or no lines
    // compared.
    EXPECT_EQ(lines, 44);
}

// The requested size must match the decoded length exactly: "TWE=" holds two bytes, so it succeeds
// for 2 and fails for 3 and for 1. A character outside the alphabet or a length that is not a
// multiple of four also fails.
TEST(Base64Test, FillRules) {
    uint8 out[4] = {};
    EXPECT_TRUE(QVDecodeBase64(out, 3, "TWFu", 4));
    EXPECT_EQ(memcmp(out, "Man", 3), 0);
    EXPECT_TRUE(QVDecodeBase64(out, 2, "TWE=", 4));
    EXPECT_EQ(memcmp(out, "Ma", 2), 0);
    EXPECT_FALSE(QVDecodeBase64(out, 3, "TWE=", 4));
    EXPECT_FALSE(QVDecodeBase64(out, 1, "TWE=", 4));
    EXPECT_TRUE(QVDecodeBase64(out, 1, "TQ==", 4));
    EXPECT_FALSE(QVDecodeBase64(out, 2, "TQ==", 4));
    EXPECT_FALSE(QVDecodeBase64(out, 3, "TW*u", 4));
    EXPECT_FALSE(QVDecodeBase64(out, 3, "TWFuTWFu", 8));
    EXPECT_FALSE(QVDecodeBase64(out, 3, "TWF", 3));
    EXPECT_TRUE(QVDecodeBase64(out, 0, "", 0));
}

TEST(FeedParserTest, Structure) {
    QVUpdateFeedDoc doc;
    ASSERT_TRUE(ParsePlain(" <e a=\"1\" b=\"x&amp;y\"/>\r\n", doc));
    // One element node plus its two attribute nodes.
    ASSERT_EQ(doc.mNodes.size(), 3u);
    EXPECT_EQ(doc.mNodes[0].mAttrsOrLength, 2u);
    // Zero means no child.
    EXPECT_EQ(doc.mNodes[0].mChildOrOffset, 0u);
    EXPECT_EQ(DumpDoc(doc), "e[a=1][b=x&y]{}");
    const QVUpdateFeedNodeRef e(&doc, &doc.mNodes[0]);
    EXPECT_EQ(doc.GetTextString(*e.GetAttribute("b").Get()), "x&y");
    EXPECT_FALSE(e.GetAttribute("c"));
    // Names get tokens in order of first appearance, starting at 2; a name the document has not
    // seen gives 1.
    EXPECT_EQ(doc.GetToken("e"), 2);
    EXPECT_EQ(doc.GetToken("a"), 3);
    EXPECT_EQ(doc.GetToken("zz"), 1);

    // Parsing into the same document replaces its earlier content. Decoding is a single pass:
    // "&amp;&copy;" becomes "&" followed by an untouched "&copy;", and the unfinished "&am" is
    // kept.
    ASSERT_TRUE(ParsePlain("<r><t>&lt;&amp;&amp;&copy;&gt;&quot;&am</t><u /></r>", doc));
    EXPECT_EQ(DumpDoc(doc), "r{t{'<&&&copy;>\"&am'}u{}}");
    const QVUpdateFeedNodeRef r(&doc, &doc.mNodes[0]);
    EXPECT_TRUE(r / "u");
    EXPECT_FALSE(r / "v");

    // Declarations, comments and CDATA are refused in plain mode, as are single-quoted values and
    // text before the root.
    const char* failing[] = {"<a></b>", "<?xml version=\"1.0\"?><a/>", "<!-- c --><a/>", "<1/>", "x<a/>",
                             "<a b='1'/>", "<a b=\"1/>", "<ab=\"1\"/>", "<a b/>", "</a>", "<a><![CDATA[x]]></a>",
                             "<a", "<a "};
    for (const char* text : failing)
        EXPECT_FALSE(ParsePlain(text, doc)) << text;
    // Input may end while elements are still open, so "<a>text" passes, but ending inside a tag,
    // as "<a" does above, fails.
    const char* passing[] = {"", "  \n\t", "<a>text", "<a><b/>tail", "<a_b.c-d/>", "<_x ></_x >"};
    for (const char* text : passing)
        EXPECT_TRUE(ParsePlain(text, doc)) << text;
}

TEST(FeedParserTest, SignedHeaderIsExact) {
    QVUpdateSetSignatureVerifier(Sha256Verifier);
    g_verifyCalls = 0;
    const std::string sig(344, 'A');
    // Each header departs from the accepted form in one detail: the case of the encoding, the
    // quotes around the version, or a blank before the comment.
    const char* headers[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- sig:",
        "<?xml version='1.0' encoding=\"utf-8\"?><!-- sig:",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> <!-- sig:",
    };
    QVUpdateFeedDoc doc;
    QVUpdateFeedParser parser;
    for (const char* h : headers) {
        const std::string text = std::string(h) + sig + " --><rss/>";
        EXPECT_FALSE(parser.Parse(text.data(), text.size(), true, doc)) << h;
    }
    const std::string good = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- sig:";
    const std::string noBlank = good + sig + "--><rss/>";
    EXPECT_FALSE(parser.Parse(noBlank.data(), noBlank.size(), true, doc));
    // 342 letters and "==" make 344 characters, or 86 groups of three bytes less two: 256 bytes,
    // the size Sha256Verifier reads. The comment's end is a dash short.
    const std::string wrongEnd = good + std::string(342, 'A') + "== ->";
    EXPECT_FALSE(parser.Parse(wrongEnd.data(), wrongEnd.size(), true, doc));
    EXPECT_EQ(g_verifyCalls, 0);
    // There is no fixture here to remove the verifier.
    QVUpdateSetSignatureVerifier(nullptr);
}

// The checker: nothing is downloaded on this platform; a feed handed in by hand reaches every
// callback added before it was processed, once.
TEST(UpdateCheckerTest, CallbacksRunOnceOnTheDispatcher) {
    EXPECT_NE(U8(QVUpdateGetFeedUrl(true)), U8(QVUpdateGetFeedUrl(false)));
    EXPECT_TRUE(QVUpdateIsTestChannelDefault());
    QVAsyncDispatcher dispatcher;
    QVUpdateChecker checker(dispatcher);
    checker.Init(true);
    std::vector<std::string> seen;
    checker.AddCallback([&seen](const QVUpdateFeedInfo* info) { seen.push_back(info ? "info" : "null"); });
    checker.AddCallback([&seen](const QVUpdateFeedInfo* info) { seen.push_back(info ? "info" : "null"); });
    dispatcher.RunCallbacks();
    EXPECT_TRUE(seen.empty());
    // A feed that fails to parse still reaches the callbacks, with a null info, so each callback
    // has to handle null.
    checker.OnDownloaded("<rss/>", 6);  // not signed: no feed
    dispatcher.RunCallbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"null", "null"}));
    // The callbacks were dropped once they had run, so this second delivery finds none and the
    // count stays at 2.
    checker.OnDownloaded("<rss/>", 6);
    dispatcher.RunCallbacks();
    EXPECT_EQ(seen.size(), 2u);

    checker.AddCallback([&seen](const QVUpdateFeedInfo*) { seen.push_back("late"); });
    checker.OnDownloaded("x", 1);
    checker.Shutdown();  // withdraws the queued processing
    dispatcher.RunCallbacks();
    EXPECT_EQ(seen.size(), 2u);

    // The global checker follows the same rule: shut down before the dispatcher is drained, it
    // never calls back.
    QVUpdateInit(false, dispatcher, [&seen](const QVUpdateFeedInfo*) { seen.push_back("global"); });
    QVUpdateShutdown();
    dispatcher.RunCallbacks();
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace updatefeed_test
