#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <base/textstream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace textstream_test {

// Sequential source that hands out at most mChunk bytes per ReadData, so that every byte
// offset can be made a refill boundary of the reader.
class ChunkStream final : public IKQStream {
public:
    ChunkStream(std::string data, size_t chunk) : mData(std::move(data)), mChunk(chunk) {}

    const wchar_t* GetNameForError() override { return L"chunks"; }
    sint64 Pos() override { return (sint64)mPos; }
    void Read(void* dst, sint32 n) override {
        if (ReadData(dst, n) != n)
            throw KQIOReadPastEOFException();
    }
    sint32 ReadData(void* dst, sint32 n) override {
        size_t count = std::min({(size_t)std::max(n, 0), mChunk, mData.size() - mPos});
        memcpy(dst, mData.data() + mPos, count);
        mPos += count;
        return (sint32)count;
    }
    void Write(const void* src, sint32 n) override {
        ++mWrites;
        mData.append((const char*)src, (size_t)n);
        mPos = mData.size();
    }

    std::string mData;
    size_t mChunk;
    size_t mPos = 0;
    int mWrites = 0;
};

std::vector<std::string> ReadLines(const std::string& text, size_t chunk) {
    ChunkStream src(text, chunk);
    KQTextStream ts(&src);
    std::vector<std::string> lines;
    while (const char* line = ts.GetNextLine())
        lines.emplace_back(line);
    EXPECT_EQ(ts.GetNextLine(), nullptr);  // stays at the end
    return lines;
}

using Lines = std::vector<std::string>;

TEST(TextStreamTest, LineEndings) {
    const std::pair<std::string, Lines> cases[] = {
        {"a\r\nb\n\rc", {"a", "b", "c"}},
        {"", {}},
        {"x\n", {"x"}},
        {"x\r\n", {"x"}},
        {"\n", {""}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r\n\rb", {"a", "", "b"}},
        {"ccc\r\n\r\nd\re\n", {"ccc", "", "d", "e"}},
        {"no terminator", {"no terminator"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(ReadLines(text, 4096), lines) << text;
}

TEST(TextStreamTest, LineEndsSplitAtEveryRefillBoundary) {
    // With chunk sizes 1 to 7 every byte offset of the text falls on a refill boundary for
    // some size, so each CR LF and LF CR pair gets split somewhere.
    const std::string text = "a\r\nbb\n\rccc\r\n\r\nd\re\n\nf\r\n";
    const Lines expected = {"a", "bb", "ccc", "", "d", "e", "", "f"};
    for (size_t chunk = 1; chunk <= 7; ++chunk)
        EXPECT_EQ(ReadLines(text, chunk), expected) << chunk;
}

TEST(TextStreamTest, PairsAcrossTheReaderBuffer) {
    // The reader's own 4,096-byte buffer: the pair straddles its end exactly.
    for (const char* pair : {"\r\n", "\n\r"}) {
        const std::string first(4095, 'x');
        const std::string text = first + pair + "y";
        EXPECT_EQ(ReadLines(text, 1 << 20), (Lines{first, "y"})) << (int)pair[0];
    }

    // Lines longer than the buffer accumulate whole.
    const std::string longLine(10000, 'q');
    EXPECT_EQ(ReadLines(longLine + "\n" + longLine, 1 << 20), (Lines{longLine, longLine}));
}

class TextStreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvtextXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    KQStringW WPath(const wchar_t* name) const { return KQMakePath(KQTextU8ToW(mDir.c_str(), -1).c_str(), name); }
    std::string mDir;
};

TEST_F(TextStreamFileTest, WriteThenReadBack) {
    const KQStringW path = WPath(L"t\u00E9xt.ini");
    {
        KQFileStream f(path.c_str(), nsKQFile::kWrite | nsKQFile::kCreateAlways);
        KQTextOutputStream out(&f);
        out.PutLine("[Section]");
        out.FormatLine("%ls=%d", L"\u00FCber", 42);
        out.PutLine("partial line ignored", 7);
        out.PutLine();
        out.Write("last");
        // The destructor flushes.
    }

    // The writer opened write-only; the reader adds the read bit itself.
    KQTextInputFile in(path.c_str(), nsKQFile::kOpenExisting);
    std::vector<std::string> lines;
    while (const char* line = in.GetNextLine())
        lines.emplace_back(line);
    EXPECT_EQ(lines, (Lines{"[Section]", "\xC3\xBC" "ber=42", "partial", "", "last"}));
    EXPECT_EQ(in.Length(), 9 + 2 + 8 + 2 + 7 + 2 + 2 + 4);

    try {
        KQTextInputFile missing(WPath(L"missing").c_str(), nsKQFile::kOpenExisting);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_EQ(std::wstring(e.wc_str()), L"Cannot open file '" + std::wstring(WPath(L"missing").c_str()) + L"': " +
                                                std::wstring(KQTextU8ToW(strerror(ENOENT), -1).c_str()));
    }
}

TEST(TextStreamOutputTest, BufferingAndLineEnds) {
    ChunkStream dst("", 0);
    {
        KQTextOutputStream out(&dst);
        out.Write("ab", 2);
        out.PutData("cd", 2);
        out.Write("x", 0);
        out.PutData("x", -5);
        out.PutLine("e");
        EXPECT_EQ(out.Pos(), 7);
        EXPECT_EQ(dst.mWrites, 0);
        out.Flush();
        out.Flush();
        EXPECT_EQ(dst.mWrites, 1);
        EXPECT_EQ(dst.mData, "abcde\r\n");

        // A full buffer goes out in one 4,096-byte write; copying continues.
        const std::string big(10000, 'b');
        out.Write(big.c_str());
        EXPECT_EQ(dst.mWrites, 3);
        EXPECT_EQ(dst.mData.size(), 7u + 8192u);
        EXPECT_EQ(out.Pos(), 7 + 10000);
    }
    EXPECT_EQ(dst.mData, "abcde\r\n" + std::string(10000, 'b'));
}

void CallFormat2(KQTextOutputStream& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    out.Format2(fmt, ap);
    va_end(ap);
}

TEST(TextStreamOutputTest, Formatting) {
    ChunkStream dst("", 0);
    std::string expected;
    {
        KQTextOutputStream out(&dst);

        // Straight into the buffer, then near its end (fewer than 5 bytes free), then text
        // that does not fit the free space.
        out.Format("%d-%s", 7, "x");
        expected += "7-x";
        const std::string fill(4090, '.');
        out.Write(fill.c_str());
        expected += fill;
        out.Format("%05d", 42);
        expected += "00042";
        const std::string mid(300, 'm');
        out.Format("[%s]", mid.c_str());
        expected += "[" + mid + "]";
        CallFormat2(out, "%ls|%u", L"\u65E5", 9u);
        expected += "\xE6\x97\xA5|9";

        // One formatted piece is cut at 3,071 bytes; FormatLine still ends the line.
        const std::string huge(5000, 'h');
        out.FormatLine("%s", huge.c_str());
        expected += std::string(3071, 'h') + "\r\n";
        out.Format("%s", "");
        out.FormatLine("%s", "");
        expected += "\r\n";
        out.Flush();
        EXPECT_EQ(dst.mData, expected);
        EXPECT_EQ(out.Pos(), (sint64)expected.size());
    }
}

TEST(TextStreamOutputTest, DestructorReportsFailedFlush) {
    KQFileStream full(L"/dev/full", nsKQFile::kWrite | nsKQFile::kOpenExisting);
    testing::internal::CaptureStderr();
    {
        KQTextOutputStream out(&full);
        out.PutLine("lost");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Error [Text output flush failed]: Failed to write to file '/dev/full': ") + strerror(ENOSPC) +
                  "\n");
}

}  // namespace textstream_test
