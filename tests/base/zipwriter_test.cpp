/*
 * Checks the zip writer from several sides: outside tools, the program's own reader, the exact
 * bytes of the headers, and the limits of the classic format. WriteArchive drives the writer
 * through its required order, BeginFile, writes to the returned stream, EndFile for each member
 * and Finalize at the end, and returns the archive as bytes. The limit tests call the writer
 * directly on an OffsetStream, which pretends to be gigabytes along without storing anything.
 * ErrorOf turns a thrown KQException into text so that success and failure can be compared.
 */
#include <support/testpaths.h>
#include <base/zipwriter.h>

#include <base/date.h>
#include <base/exception.h>
#include <base/inflate.h>
#include <base/ziparchive.h>
#include <base/stream.h>
#include <base/text.h>

#include <gtest/gtest.h>
#include <support/digesttool.h>
#include <support/testfiles.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zipwriter_test {

using Bytes = std::vector<uint8>;

// A file that can't be opened gives an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const void* data, size_t len) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data, (std::streamsize)len);
}

Bytes TextCorpus() {
    const std::string dir = std::filesystem::path(QVTestSourceDir(__FILE__)).string();
    return ReadFile(dir + "/data/licenses.txt");
}

// Both bytes are promoted to int before the shift, so nothing is lost: 50 4B gives 0x4B50. The
// offset has to leave room for both bytes.
uint32 Get16(const Bytes& b, size_t off) {
    return b[off] | b[off + 1] << 8;
}

uint32 Get32(const Bytes& b, size_t off) {
    return Get16(b, off) | Get16(b, off + 2) << 16;
}

// One row serves as input and expectation. The flags are the general purpose bits expected in the
// archive: 0x0008 for sizes in a trailing descriptor, 0x0002 or 0x0004 for the compression level,
// and 0x0800 for a UTF-8 name. A non-ASCII name at the best level thus expects 0x080A.
struct Member {
    const wchar_t* name;
    std::string storedName;  // UTF-8
    KQDeflateCompressionLevel level;
    uint32 flags;
    Bytes content;
};

// The writer refers to mem, so mem is declared first and destroyed last. The bytes are copied out
// only after Finalize has written the directory and the end record.
Bytes WriteArchive(const std::vector<Member>& members) {
    KQMemoryBufferStream mem;
    std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(mem));
    for (const Member& m : members) {
        // The returned stream belongs to the current member, so the writes have to come before
        // EndFile. An empty member gets no write at all and still has to give a valid entry.
        IKQStream& s = zw->BeginFile(m.name, m.level);
        // Uneven pieces, as a serializer writes them.
        for (size_t i = 0; i < m.content.size(); i += 7777)
            s.Write(m.content.data() + i, (sint32)std::min<size_t>(7777, m.content.size() - i));
        zw->EndFile();
    }
    zw->Finalize();
    return Bytes(mem.GetData(), mem.GetData() + mem.Length());
}

// Python's zipfile reads every member (checking its CRC-32) and compares names, flags, method,
// date and content with the expectation: member i is expected in content<i>, its name and
// flags in the lines of expect.txt.
constexpr const char* kZipCheck = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
d = sys.argv[2]
want = [l.rstrip('\n').split('\t') for l in open(d + '/expect.txt', encoding='utf-8')]
infos = z.infolist()
assert len(infos) == len(want), (len(infos), len(want))
assert len({i.date_time for i in infos}) == 1
for n, (i, (flags, name)) in enumerate(zip(infos, want)):
    assert i.filename == name, (i.filename, name)
    assert i.flag_bits == int(flags), (name, i.flag_bits)
    assert i.compress_type == zipfile.ZIP_DEFLATED
    assert z.read(i) == open(d + '/content%d' % n, 'rb').read(), name
print('ok')
)";

// Expects backslashes and repeated slashes to become single slashes and leading ones to vanish.
// The check script also requires Deflate as the method for each member, even at the store level
// and for empty contents. The last row casts 7 to a level and expects neither level bit to be set.
TEST(ZipWriterTest, ArchivePassesZipTools) {
    const Bytes text = TextCorpus();
    const std::vector<Member> members = {
        {L"\\dir\\\\sub/file.json", "dir/sub/file.json", kKQDeflateLevel_Best, 0x000A, Bytes(text.begin(), text.begin() + 3000)},
        {L"caf\u00e9/\u03bb.txt", "caf\xc3\xa9/\xce\xbb.txt", kKQDeflateLevel_Best, 0x080A, Bytes(text.begin() + 100, text.begin() + 900)},
        {L"empty", "empty", kKQDeflateLevel_Best, 0x000A, {}},
        {L"text-quick", "text-quick", kKQDeflateLevel_Quick, 0x000C, text},
        {L"text-best", "text-best", kKQDeflateLevel_Best, 0x000A, text},
        {L"random-store", "random-store", kKQDeflateLevel_Store, 0x000C, QVTestMakeBytes(150000, 2)},
        {L"//lead//slashes", "lead/slashes", (KQDeflateCompressionLevel)7, 0x0008, Bytes(5000, 'z')},
    };
    // The archive is built in memory first, so the tools below test the same bytes that
    // WriteArchive returns to the other tests.
    const Bytes zip = WriteArchive(members);

    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "test.zip";
    WriteFile(path, zip.data(), zip.size());

    std::ofstream expect(dir / "expect.txt", std::ios::binary);
    for (size_t i = 0; i < members.size(); ++i) {
        // The line order ties things together: line i, content file i and directory entry i
        // describe the same member. The tab separates the flags from the name, so a stored name
        // must not contain one.
        expect << members[i].flags << '\t' << members[i].storedName << '\n';
        WriteFile(dir / ("content" + std::to_string(i)), members[i].content.data(), members[i].content.size());
    }
    // Closed here so that its contents are on disk before Python reads them. The script's own
    // stream below is a temporary, closed at the end of its statement.
    expect.close();
    std::ofstream(dir / "check.py") << kZipCheck;

    std::string out;
    // Error output is merged into out so that a failed assertion in the script appears in the
    // test's message.
    EXPECT_EQ(QVTestRunCommand("python3 " + (dir / "check.py") + " " + path + " " + (dir / "") + " 2>&1", &out), 0) << out;
    out.clear();
    EXPECT_EQ(QVTestRunCommand("unzip -t " + path + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(QVTestRunCommand("python3 -m zipfile -t " + path + " 2>&1", &out), 0) << out;
    out.clear();
    EXPECT_EQ(QVTestRunCommand("zipinfo -v " + path + " 2>&1", &out), 0) << out;
    // The tool's wording for a member whose CRC and sizes follow the data, as flag bit 0x0008
    // announces.
    EXPECT_NE(out.find("extended local header:                          yes"), std::string::npos) << out;
    EXPECT_NE(out.find("dir/sub/file.json"), std::string::npos);
    // unzip extracts what was written, names included.
    out.clear();
    // Error output isn't merged this time, because out is compared with the member's contents byte
    // for byte.
    EXPECT_EQ(QVTestRunCommand("unzip -p " + path + " dir/sub/file.json", &out), 0);
    EXPECT_EQ(out, std::string(text.begin(), text.begin() + 3000));
}

// A round trip through the two halves of the program, with names that need slash conversion and
// UTF-8 and one member without contents.
TEST(ZipWriterTest, ReadsBackThroughZipReader) {
    const Bytes text = TextCorpus();
    const std::vector<Member> members = {
        {L"save\\state.json", "save/state.json", kKQDeflateLevel_Best, 0x000A, text},
        {L"\u00fcber", "\xc3\xbc" "ber", kKQDeflateLevel_Quick, 0x080C, QVTestMakeBytes(70000, 9)},
        {L"nothing", "nothing", kKQDeflateLevel_Store, 0x000C, {}},
    };
    const Bytes zip = WriteArchive(members);

    // The stream reads from zip and the archive reads through the stream, so the three have to be
    // declared in this order.
    KQMemoryStream src(zip.data(), (uint32)zip.size());
    KQZipArchive archive;
    archive.Init(&src);
    ASSERT_EQ(archive.GetFileCount(), (int)members.size());
    for (int i = 0; i < archive.GetFileCount(); ++i) {
        const Member& m = members[(size_t)i];
        SCOPED_TRACE(m.storedName);
        const auto& info = archive.GetFileInfo(i);
        // Built with the stored length, so the comparison covers the whole name and wouldn't stop
        // at a zero byte.
        EXPECT_EQ(std::string(info.mRawFileName.c_str(), info.mRawFileName.size()), m.storedName);
        EXPECT_TRUE(info.mFileName == KQTextU8ToW(m.storedName.c_str(), (int)m.storedName.size()));
        EXPECT_EQ(info.mUncompressedSize, m.content.size());

        std::unique_ptr<IKQInflateStream> s(archive.OpenDecodedStream(i, false));
        // Sized from what was written, which the check above has compared with the declared size.
        // VerifyCRC follows once the contents have been read.
        Bytes got(m.content.size());
        s->Read(got.data(), (sint32)got.size());
        EXPECT_TRUE(got == m.content);
        EXPECT_NO_THROW(s->VerifyCRC());
    }
}

TEST(ZipWriterTest, ArchiveWithoutMembersIsTheEndRecord) {
    const Bytes zip = WriteArchive({});
    // Only the four signature bytes are set: with no members, the counts, the directory's size and
    // offset, and the comment length are all zero.
    Bytes expected(22, 0);
    expected[0] = 0x50;
    expected[1] = 0x4B;
    expected[2] = 0x05;
    expected[3] = 0x06;
    EXPECT_EQ(zip, expected);
}

// Pins single fields at fixed offsets. The first member is empty, so its length is known exactly
// and the second one's offset follows from it; from there the test works backwards from the end
// record.
TEST(ZipWriterTest, HeaderLayout) {
    const Bytes content(1000, 'q');
    const Bytes zip = WriteArchive({
        {L"a/b", "a/b", kKQDeflateLevel_Best, 0x000A, {}},
        {L"c", "c", kKQDeflateLevel_Quick, 0x000C, content},
    });

    // Empty member: local header, name, the empty final fixed block, descriptor.
    ASSERT_GE(zip.size(), 30u + 3 + 2 + 12);
    EXPECT_EQ(Get32(zip, 0), 0x04034B50u);
    EXPECT_EQ(Get16(zip, 4), 20u);
    EXPECT_EQ(Get16(zip, 6), 0x000Au);
    EXPECT_EQ(Get16(zip, 8), 8u);
    // CRC and sizes stay zero in the local header because the descriptor carries them. The field
    // at 18 shows it: it is 0 although the compressed size is 2.
    EXPECT_EQ(Get32(zip, 14), 0u);
    EXPECT_EQ(Get32(zip, 18), 0u);
    EXPECT_EQ(Get32(zip, 22), 0u);
    EXPECT_EQ(Get16(zip, 26), 3u);
    EXPECT_EQ(Get16(zip, 28), 0u);
    EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 33), "a/b");
    // The bits are a final-block flag of 1, the two-bit type for fixed codes, and a seven-bit
    // end-of-block code of zeros. These ten bits fill the two bytes 03 00.
    EXPECT_EQ(zip[33], 0x03);
    EXPECT_EQ(zip[34], 0x00);
    // The descriptor starts right after the data with the CRC, then the compressed and the
    // uncompressed size. It has no signature of its own, so it takes 12 bytes.
    EXPECT_EQ(Get32(zip, 35), 0u);  // CRC-32 of nothing
    EXPECT_EQ(Get32(zip, 39), 2u);
    EXPECT_EQ(Get32(zip, 43), 0u);

    // The 30-byte header, 3 bytes of name, 2 of data and 12 of descriptor add up to 47.
    const uint32 second = 47;
    EXPECT_EQ(Get32(zip, second), 0x04034B50u);
    EXPECT_EQ(Get16(zip, second + 6), 0x000Cu);
    // All members carry the writer's one date and time.
    EXPECT_EQ(Get32(zip, second + 10), Get32(zip, 10));

    // End record and the central directory it points to.
    const size_t end = zip.size() - 22;
    EXPECT_EQ(Get32(zip, end), 0x06054B50u);
    // The entry count is stored twice, for this disk and for the whole archive; in a single-file
    // archive both are the same.
    EXPECT_EQ(Get16(zip, end + 8), 2u);
    EXPECT_EQ(Get16(zip, end + 10), 2u);
    const uint32 dirStart = Get32(zip, end + 16);
    // The directory has to end exactly where the end record begins, with nothing in between.
    EXPECT_EQ(dirStart + Get32(zip, end + 12), end);

    // The first entry is 46 fixed bytes plus the 3-byte name a/b, with no extra field or comment.
    const size_t c2 = dirStart + 46 + 3;
    EXPECT_EQ(Get32(zip, dirStart), 0x02014B50u);
    EXPECT_EQ(Get32(zip, dirStart + 20), 2u);
    EXPECT_EQ(Get32(zip, dirStart + 42), 0u);
    EXPECT_EQ(Get32(zip, c2), 0x02014B50u);
    EXPECT_EQ(Get16(zip, c2 + 8), 0x000Cu);
    // Date and time sit at offset 12 in a directory entry but at 10 in a local header, and have to
    // be equal in both.
    EXPECT_EQ(Get32(zip, c2 + 12), Get32(zip, 10));
    EXPECT_EQ(Get32(zip, c2 + 24), 1000u);
    // Offset 42 holds the position of the member's local header.
    EXPECT_EQ(Get32(zip, c2 + 42), second);
    // The descriptor of the second member repeats the directory's CRC and sizes.
    EXPECT_EQ(Get32(zip, dirStart - 12), Get32(zip, c2 + 16));
    EXPECT_EQ(Get32(zip, dirStart - 8), Get32(zip, c2 + 20));
    // The second member's data starts after its 30-byte header and one-byte name, hence 31, and
    // ends where its 12-byte descriptor begins. The distance has to equal the recorded compressed
    // size.
    EXPECT_EQ(Get32(zip, dirStart - 8), dirStart - 12 - (second + 31));
}

TEST(ZipWriterTest, DosDateAndTime) {
    // The DOS date packs years since 1980, month and day as 7, 4 and 5 bits; the time packs hour,
    // minute and half seconds as 5, 6 and 5 bits. An odd second is rounded down, so 31 is stored
    // as 15 and 59 as 29.
    struct Case {
        KQExpandedDate date;
        uint16 dosDate, dosTime;
    };
    auto date = [](uint32 y, uint8 mo, uint8 d, uint8 h, uint8 mi, uint8 s) {
        KQExpandedDate e;
        e.mYear = y;
        e.mMonth = mo;
        e.mDay = d;
        e.mHour = h;
        e.mMinute = mi;
        e.mSecond = s;
        return e;
    };
    // Clamping replaces the whole moment, not just the year: 1979-12-31 23:59:59 becomes
    // 1980-01-01 00:00, which is 0x0021 and 0, and 2108-01-01 becomes the last moment that can be
    // stored, 0xFF9F and 0xBF7D.
    const Case cases[] = {
        {date(2024, 5, 17, 13, 45, 31), (44 << 9) | (5 << 5) | 17, (13 << 11) | (45 << 5) | 15},
        {date(1980, 1, 1, 0, 0, 0), 0x0021, 0},
        {date(2107, 12, 31, 23, 59, 59), 0xFF9F, 0xBF7D},
        // Outside the fields' range: clamped, not wrapped.
        {date(1979, 12, 31, 23, 59, 59), 0x0021, 0},
        {date(1970, 1, 1, 0, 0, 0), 0x0021, 0},
        {KQExpandedDate(), 0x0021, 0},
        {date(2108, 1, 1, 0, 0, 0), 0xFF9F, 0xBF7D},
        {date(3000, 6, 6, 6, 6, 6), 0xFF9F, 0xBF7D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.mYear);
        uint16 d = 0, t = 0;
        KQGetZipDosDateTime(c.date, d, t);
        EXPECT_EQ(d, c.dosDate);
        EXPECT_EQ(t, c.dosTime);
    }
}

// Discards what is written and reports positions from a settable base, so that archives
// reach the 4 GiB limits without writing them.
class OffsetStream final : public IKQStream {
public:
    const wchar_t* GetNameForError() override { return L"offset stream"; }
    // The position is the sum of both fields, so a test can raise mBase in the middle of a member
    // and the writer sees a jump without any data behind it.
    sint64 Pos() override { return (sint64)(mBase + mWritten); }
    // Reading throws, so a writer that tried to read back its output would fail the test.
    void Read(void*, sint32) override { throw KQException("write-only"); }
    sint32 ReadData(void*, sint32) override { throw KQException("write-only"); }
    void Write(const void*, sint32 n) override { mWritten += (uint64)n; }

    uint64 mBase = 0;
    uint64 mWritten = 0;
};

// An empty result means that nothing was thrown. Exceptions other than KQException pass through
// and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "";
}

TEST(ZipWriterTest, ClassicLimitsFailInsteadOfTruncating) {
    const uint8 data[100] = {};

    {
        SCOPED_TRACE("header offset beyond 32 bits");
        OffsetStream out;
        // 40 bytes remain below 0xFFFFFFFE. The first member's header and name take 35 and its
        // descriptor 12, so even without its data the second header would start beyond 32 bits.
        out.mBase = 0xFFFFFFFEull - 40;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(out));
        zw->BeginFile(L"first", kKQDeflateLevel_Best).Write(data, 100);
        zw->EndFile();
        EXPECT_NE(ErrorOf([&] { zw->BeginFile(L"second", kKQDeflateLevel_Best); }), "");
    }
    {
        SCOPED_TRACE("directory beyond 32 bits");
        OffsetStream out;
        // The member starts within range and ends beyond it, so EndFile still succeeds; the
        // failure is due only in Finalize, when the directory's own offset no longer fits.
        out.mBase = 0xFFFFFFFEull - 100;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(out));
        zw->BeginFile(L"first", kKQDeflateLevel_Store).Write(data, 100);
        zw->EndFile();
        EXPECT_NE(ErrorOf([&] { zw->Finalize(); }), "");
    }
    {
        SCOPED_TRACE("compressed size beyond 32 bits");
        OffsetStream out;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(out));
        zw->BeginFile(L"big", kKQDeflateLevel_Best).Write(data, 100);
        // Raised while the member is open, so its start and end appear 4 GiB apart although only
        // 100 bytes went in.
        out.mBase += 0x100000000ull;  // as if 4 GiB of compressed data had gone out
        EXPECT_NE(ErrorOf([&] { zw->EndFile(); }), "");
    }
    {
        SCOPED_TRACE("just inside the limits");
        OffsetStream out;
        // Besides the compressed data, the archive needs 120 bytes: 35 for header and name, 12 for
        // the descriptor, 51 for the directory entry and 22 for the end record. The 100 zero bytes
        // compress well within the other 280.
        out.mBase = 0xFFFFFFFEull - 400;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(out));
        zw->BeginFile(L"first", kKQDeflateLevel_Best).Write(data, 100);
        zw->EndFile();
        EXPECT_EQ(ErrorOf([&] { zw->Finalize(); }), "");
    }

    {
        SCOPED_TRACE("name longer than its 16-bit field");
        KQMemoryBufferStream mem;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(mem));
        // The field can hold at most 65535. The name has to be refused before the header goes out,
        // which is why the output must still be empty.
        const std::wstring name(70000, L'n');
        EXPECT_NE(ErrorOf([&] { zw->BeginFile(name.c_str(), kKQDeflateLevel_Best); }), "");
        EXPECT_EQ(mem.Length(), 0);
    }

    // Sizes and member counts through lowered limits.
    KQZipWriterLimits limits;
    // The limit itself is allowed: 100000 bytes pass and 100001 fail.
    limits.mMaxSize = 100000;
    limits.mMaxEntries = 3;
    {
        SCOPED_TRACE("uncompressed size");
        OffsetStream out;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(out, limits));
        IKQStream& s = zw->BeginFile(L"ok", kKQDeflateLevel_Best);
        const Bytes zeros(100000, 0);
        s.Write(zeros.data(), 100000);
        EXPECT_EQ(ErrorOf([&] { zw->EndFile(); }), "");

        IKQStream& s2 = zw->BeginFile(L"too big", kKQDeflateLevel_Best);
        s2.Write(zeros.data(), 100000);
        // The extra byte is accepted by Write; the size is expected to be refused only in EndFile,
        // the one call wrapped in ErrorOf.
        s2.Write(zeros.data(), 1);
        EXPECT_NE(ErrorOf([&] { zw->EndFile(); }), "");
    }
    {
        SCOPED_TRACE("member count");
        KQMemoryBufferStream mem;
        std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(mem, limits));
        for (const wchar_t* name : {L"1", L"2", L"3"}) {
            zw->BeginFile(name, kKQDeflateLevel_Quick);
            zw->EndFile();
        }
        // Taken after three complete members, so a header written before the refusal of the fourth
        // would show up as growth.
        const sint64 len = mem.Length();
        EXPECT_NE(ErrorOf([&] { zw->BeginFile(L"4", kKQDeflateLevel_Quick); }), "");
        // Nothing of the refused member was written; the archive can still be completed.
        EXPECT_EQ(mem.Length(), len);
        zw->Finalize();
        const Bytes zip(mem.GetData(), mem.GetData() + mem.Length());
        // 12 bytes before the end is offset 10 of the end record, the total entry count. The
        // refused member must not be counted.
        EXPECT_EQ(Get16(zip, zip.size() - 12), 3u);
    }
}

}  // namespace zipwriter_test
