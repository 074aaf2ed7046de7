/*
 * Checks the zip reader against fixture archives and patched copies of them. A test loads a
 * fixture into a vector, may overwrite fields located with CentralEntryOffset, and wraps the bytes
 * in an Archive, whose constructor parses the directory. Contents are fetched along two paths that
 * have to agree: ReadDecoded pulls from a decoding stream, while ReadViaRawBytes takes the raw
 * bytes and decompresses them in a second step. Failures are mostly matched by exact exception
 * text, so rewording a message in the reader breaks tests here. Bare member indexes refer to
 * directory order, which InfoZipTree pins down for tree.zip.
 */
#include <support/testpaths.h>
#include <base/inflate.h>
#include <base/stream.h>
#include <base/ziparchive.h>

#include <gtest/gtest.h>
#include <support/testmessage.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ziparchive_test {

std::string FixturePath(const char* name) {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "data/compress/" + name;
}

// Reads until fread returns 0, so no size is needed in advance and the pipe in
// Deflate64MatchesUnzip works as well as a regular file.
std::vector<uint8> ReadStream(FILE* f) {
    std::vector<uint8> data;
    uint8 buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    return data;
}

// A file that can't be opened and one that is empty both give an empty vector and a non-fatal
// failure naming the fixture; the calling test goes on.
std::vector<uint8> LoadFixture(const char* name) {
    std::vector<uint8> data;
    if (FILE* f = fopen(FixturePath(name).c_str(), "rb")) {
        data = ReadStream(f);
        fclose(f);
    }
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

// Zip fields are little-endian: the bytes 50 4B read as 0x4B50. The caller has to make sure that
// at + 1 lies inside the vector.
uint16 Load16(const std::vector<uint8>& v, size_t at) { return (uint16)(v[at] | (v[at + 1] << 8)); }
uint32 Load32(const std::vector<uint8>& v, size_t at) { return Load16(v, at) | ((uint32)Load16(v, at + 2) << 16); }
// Patches four bytes in place, lowest first. The length stays the same, so the other offsets in
// the archive remain valid.
void Store32(std::vector<uint8>& v, size_t at, uint32 x) {
    for (int i = 0; i < 4; ++i)
        v[at + (size_t)i] = (uint8)(x >> (8 * i));
}

// Offset of the central directory entry of member `index`, found from the last end record.
size_t CentralEntryOffset(const std::vector<uint8>& zip, int index) {
    // An end record without a comment takes 22 bytes, so this is the last place one can start. The
    // walk back over a comment stops only at a signature, so the bytes have to contain one.
    size_t eod = zip.size() - 22;
    while (Load32(zip, eod) != 0x06054B50)
        --eod;
    // The end record holds the start of the central directory at offset 16.
    size_t at = Load32(zip, eod + 16);
    // An entry is 46 fixed bytes plus name, extra field and comment, whose lengths sit at offsets
    // 28, 30 and 32. A 14-byte name with neither of the others moves on by 60.
    for (int i = 0; i < index; ++i)
        at += 46 + Load16(zip, at + 28) + Load16(zip, at + 30) + Load16(zip, at + 32);
    return at;
}

// An archive over its own copy of the bytes.
struct Archive {
    // Members are initialised in declaration order, so data has to stay declared before stream,
    // which points into its buffer. Init parses the directory here, so a bad archive throws out of
    // the constructor; DirectoryErrors relies on that.
    explicit Archive(std::vector<uint8> bytes) : data(std::move(bytes)), stream(data.data(), (uint32)data.size()) {
        zip.Init(&stream);
    }
    // The stream reads this buffer itself, so a byte changed after construction is seen by the
    // next read; the damage tests depend on it. Don't resize the vector, since its buffer could
    // move away from under the stream.
    std::vector<uint8> data;
    KQMemoryStream stream;
    KQZipArchive zip;
};

// The result is sized from the directory's declared size, not from the data. VerifyCRC comes last
// because the checksum can only be judged once the bytes have been read; if it or Read throws, the
// caller gets nothing.
std::vector<uint8> ReadDecoded(KQZipArchive& zip, int index) {
    std::unique_ptr<IKQInflateStream> s(zip.OpenDecodedStream(index, false));
    std::vector<uint8> out(zip.GetFileInfo(index).mUncompressedSize);
    s->Read(out.data(), (sint32)out.size());
    s->VerifyCRC();
    return out;
}

std::vector<uint8> ReadViaRawBytes(KQZipArchive& zip, int index) {
    kqfastvector<uint8> buf;
    // The return value tells whether buf already holds the plain contents, which has to be the
    // opposite of mbPacked.
    const bool plain = zip.ReadRawStream(index, buf, false);
    EXPECT_EQ(plain, !zip.GetFileInfo(index).mbPacked);
    // Called for stored members too, so the tests also show that contents needing no decoding come
    // through this step unchanged.
    zip.DecompressStream(index, buf);
    return std::vector<uint8>(buf.begin(), buf.end());
}

// The bytes of gend64.py, which made d64.zip.
std::vector<uint8> Deflate64Original() {
    // Seed, constants and the order of the rnd calls all determine the bytes, so changing one of
    // them breaks the match with d64.zip. The multiplication wraps modulo 2^64 as part of the
    // sequence, and the shift keeps the upper 31 bits.
    uint64 state = 12345;
    auto rnd = [&](uint32 m) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32)((state >> 33) % m);
    };
    std::vector<uint8> out;
    // Each round writes a random chunk of 3000 to 4999 bytes, a run of one letter of 30000 to
    // 59999 bytes, and the chunk again. The repeat therefore lies 33000 to 64998 bytes back:
    // beyond Deflate's 32768 but within Deflate64's 65536. Eight rounds give at least 289600
    // bytes.
    for (int k = 0; k < 8; ++k) {
        std::vector<uint8> chunk(3000 + rnd(2000));
        for (uint8& b : chunk)
            b = (uint8)rnd(256);
        out.insert(out.end(), chunk.begin(), chunk.end());
        out.insert(out.end(), 30000 + rnd(30000), (uint8)(65 + k));
        out.insert(out.end(), chunk.begin(), chunk.end());
        for (int i = 0; i < 200; ++i)
            out.push_back((uint8)rnd(256));
    }
    return out;
}
// Pins the directory order, flags and contents of tree.zip. Other tests use index 2 for
// tree/text.txt because of the order fixed here.
TEST(ZipArchive, InfoZipTree) {
    const std::vector<uint8> text = LoadFixture("text.txt");
    Archive a(LoadFixture("tree.zip"));
    KQZipArchive& zip = a.zip;

    struct Member {
        const char* name;
        std::vector<uint8> content;
        bool packed;
    };
    // The two notes files differ only in the case of one letter, and hold the last and the first
    // 300 bytes of text.txt, so mixing them up shows in the contents.
    const Member members[] = {
        {"tree/", {}, false},
        {"tree/empty.txt", {}, false},
        {"tree/text.txt", text, true},
        {"tree/sub/", {}, false},
        {"tree/sub/notes.txt", std::vector<uint8>(text.end() - 300, text.end()), true},
        {"tree/sub/Notes.txt", std::vector<uint8>(text.begin(), text.begin() + 300), true},
    };
    ASSERT_EQ(zip.GetFileCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(members[i].name);
        const KQZipArchive::FileInfoInternal& fi = zip.GetFileInfo(i);
        EXPECT_STREQ(fi.mRawFileName.c_str(), members[i].name);
        EXPECT_EQ(fi.mbPacked, members[i].packed);
        EXPECT_TRUE(fi.mbSupported);
        EXPECT_FALSE(fi.mbEnhancedDeflate);
        EXPECT_EQ(fi.mUncompressedSize, members[i].content.size());
        EXPECT_EQ(ReadDecoded(zip, i), members[i].content);
        EXPECT_EQ(ReadViaRawBytes(zip, i), members[i].content);

        // Info-ZIP's local extra fields are longer than the central ones; the data offset
        // must come from the local header.
        const size_t local = fi.mLocalHeaderOffset;
        // The extra field's length is at offset 28 in a local header but at 30 in a directory
        // entry. If the two were equal, a reader using the directory's length would find the data
        // by luck and the test would prove nothing.
        EXPECT_GT(Load16(a.data, local + 28), Load16(a.data, CentralEntryOffset(a.data, i) + 30));
    }
}

TEST(ZipArchive, FindFile) {
    Archive a(LoadFixture("tree.zip"));
    const KQZipArchive& zip = a.zip;
    // The narrow overload compares exactly: a different case or a name one character short gives
    // -1.
    const int lower = zip.FindFile("tree/sub/notes.txt");
    const int upper = zip.FindFile("tree/sub/Notes.txt");
    ASSERT_GE(lower, 0);
    ASSERT_GT(upper, lower);
    EXPECT_EQ(zip.FindFile("tree/sub/NOTES.txt"), -1);
    EXPECT_EQ(zip.FindFile("tree/sub/notes.tx"), -1);
    // With false, case is ignored and the first match in directory order wins. Even the exact
    // spelling Notes.txt gives the earlier notes.txt; only true reaches the later member.
    EXPECT_EQ(zip.FindFile(L"tree/sub/NOTES.txt", false), lower);
    EXPECT_EQ(zip.FindFile(L"tree/sub/Notes.txt", false), lower);
    EXPECT_EQ(zip.FindFile(L"tree/sub/Notes.txt", true), upper);
    EXPECT_EQ(zip.FindFile(L"tree/sub/NOTES.txt", true), -1);
}

TEST(ZipArchive, NamesInCodePage437AndUTF8) {
    Archive cp(LoadFixture("cp437.zip"));  // Info-ZIP, name bytes 0x80 'a' 0xE1
    ASSERT_EQ(cp.zip.GetFileCount(), 1);
    // In code page 437, 0x80 is U+00C7 and 0xE1 is U+00DF. The wide name is the converted one,
    // while the narrow lookup below takes the raw bytes.
    EXPECT_STREQ(cp.zip.GetFileInfo(0).mFileName.c_str(), L"\u00C7a\u00DF.txt");
    // The literal is split because a hex escape takes as many hex digits as follow: "\x80a" would
    // be read as one escape.
    EXPECT_EQ(cp.zip.FindFile("\x80" "a\xE1.txt"), 0);
    const std::string content = "code page 437\n";
    EXPECT_EQ(ReadDecoded(cp.zip, 0), std::vector<uint8>(content.begin(), content.end()));

    Archive u8(LoadFixture("utf8.zip"));  // python's zipfile, flag bit 11
    ASSERT_EQ(u8.zip.GetFileCount(), 2);
    EXPECT_STREQ(u8.zip.GetFileInfo(0).mFileName.c_str(), L"\u00C7a\u00DF.txt");
    // The raw name stays in UTF-8, two bytes for each of the accented letters, while mFileName
    // above is the decoded form.
    EXPECT_STREQ(u8.zip.GetFileInfo(0).mRawFileName.c_str(), "\xC3\x87" "a\xC3\x9F.txt");
    EXPECT_STREQ(u8.zip.GetFileInfo(1).mFileName.c_str(), L"\u65E5\u672C\u8A9E.txt");
    EXPECT_EQ(u8.zip.FindFile(L"\u65E5\u672C\u8A9E.txt", true), 1);
}

// The end record behind comments: 65,535 bytes of comment, a short comment with a fake end
// signature inside the stored data before it, and an archive that is only an end record.
TEST(ZipArchive, EndRecordSearch) {
    const std::vector<uint8> text = LoadFixture("text.txt");
    Archive c(LoadFixture("comment.zip"));
    // 65557 is the 22-byte record plus the longest comment its 16-bit length field can describe,
    // 65535.
    ASSERT_EQ(Load32(c.data, c.data.size() - 65557), 0x06054B50u);  // the record lies at the far end of the search
    ASSERT_EQ(c.zip.GetFileCount(), 1);
    EXPECT_EQ(ReadDecoded(c.zip, 0), std::vector<uint8>(text.end() - 300, text.end()));

    Archive s(LoadFixture("stored.zip"));
    ASSERT_EQ(s.zip.GetFileCount(), 1);
    const std::vector<uint8> content = ReadViaRawBytes(s.zip, 0);
    const std::string fake(content.begin(), content.end());
    // Proves that the fixture really has the signature in its data, without which the member count
    // above would say nothing about the search.
    EXPECT_NE(fake.find("PK\x05\x06"), std::string::npos);
    EXPECT_EQ(ReadDecoded(s.zip, 0), content);

    // Zero counts, size and offset after the signature describe a valid archive with no members.
    std::vector<uint8> empty(22, 0);
    Store32(empty, 0, 0x06054B50);
    Archive e(empty);
    EXPECT_EQ(e.zip.GetFileCount(), 0);
}

TEST(ZipArchive, DirectoryErrors) {
    const std::vector<uint8> tree = LoadFixture("tree.zip");
    // Returns a callable that builds the Archive only when QVTestMessageOf runs it, so the
    // constructor's exception is caught there. The bytes are captured by value, so later changes
    // to bad don't reach it.
    auto init = [](std::vector<uint8> bytes) { return [bytes] { Archive a(bytes); }; };

    EXPECT_EQ(QVTestMessageOf(init({})), "The .zip file is empty.");
    // 21 bytes is one less than the smallest end record.
    EXPECT_EQ(QVTestMessageOf(init(std::vector<uint8>(21, 0))), "The file is too short to be a .zip archive.");
    // The last byte missing: the end record no longer fits, and nothing else qualifies.
    EXPECT_EQ(QVTestMessageOf(init(std::vector<uint8>(tree.begin(), tree.end() - 1))),
              "Zip file has missing or bad central directory");

    std::vector<uint8> bad = tree;
    // Spoils the first signature byte of the fourth entry, so three good entries are parsed before
    // the error.
    bad[CentralEntryOffset(bad, 3)] = 'X';
    EXPECT_EQ(QVTestMessageOf(init(bad)), "Zip directory is bad");

    // A directory cut short fails with the stream's error.
    bad = tree;
    // Moves the directory start to 40 bytes before the end of the archive. An entry's fixed part
    // needs 46, so reading the first one runs out of data.
    Store32(bad, bad.size() - 22 + 16, (uint32)bad.size() - 40);
    EXPECT_THROW(Archive a(bad), KQIOReadPastEOFException);

    bad = tree;
    Archive a(bad);
    // Damages the local header's signature after Init has succeeded. Opening the member has to
    // notice it, as the directory has already been parsed.
    a.data[a.zip.GetFileInfo(2).mLocalHeaderOffset + 2] = 0;
    EXPECT_EQ(QVTestMessageOf([&] { a.zip.OpenRawStream(2); }), "Bad header for file in zip archive");
}

// Unsupported methods and encrypted members are refused on both paths.
TEST(ZipArchive, UnsupportedMembers) {
    for (const char* file : {"bzip2.zip", "encrypted.zip"}) {
        SCOPED_TRACE(file);
        Archive a(LoadFixture(file));
        ASSERT_EQ(a.zip.GetFileCount(), 1);
        // Init still lists such a member and only marks it; the refusal comes when its data is
        // asked for.
        EXPECT_FALSE(a.zip.GetFileInfo(0).mbSupported);
        const std::string expected = std::string("Unsupported compression method in zip archive for file: ") +
                                     a.zip.GetFileInfo(0).mRawFileName.c_str() + ".";
        // The delete frees the stream should the call return one instead of throwing.
        EXPECT_EQ(QVTestMessageOf([&] { delete a.zip.OpenDecodedStream(0, false); }), expected);
        kqfastvector<uint8> buf;
        EXPECT_EQ(QVTestMessageOf([&] { a.zip.ReadRawStream(0, buf, true); }), expected);
    }
}

TEST(ZipArchive, SizeLimits) {
    const std::vector<uint8> stored = LoadFixture("stored.zip");
    std::vector<uint8> big = stored;
    // Offset 24 is the uncompressed size. 0x18000001 is 402653185, one byte more than 384 MiB.
    Store32(big, CentralEntryOffset(big, 0) + 24, 0x18000001);
    Archive a(big);
    kqfastvector<uint8> buf;
    const char* const kTooLarge = "Zip file item is too large (402653185 bytes).";
    EXPECT_EQ(QVTestMessageOf([&] { delete a.zip.OpenDecodedStream(0, false); }), kTooLarge);
    EXPECT_EQ(QVTestMessageOf([&] { a.zip.ReadRawStream(0, buf, false); }), kTooLarge);
    // Passing true lifts this limit. The stream is only opened, not read, because the archive
    // doesn't hold that much data.
    std::unique_ptr<IKQInflateStream> s(a.zip.OpenDecodedStream(0, true));
    EXPECT_TRUE(s != nullptr);

    std::vector<uint8> huge = stored;
    // Offset 20 is the compressed size, and 0x80000000 is one more than a signed 32-bit value can
    // hold. This is refused even with true, and the message still quotes the uncompressed size.
    Store32(huge, CentralEntryOffset(huge, 0) + 20, 0x80000000);
    Archive h(huge);
    EXPECT_EQ(QVTestMessageOf([&] { delete h.zip.OpenDecodedStream(0, true); }),
              "Zip file item is too large (" + std::to_string(h.zip.GetFileInfo(0).mUncompressedSize) + " bytes).");
}

TEST(ZipArchive, CRCIsVerifiedOnEveryPath) {
    const char* const kCRCError = "Read error on compressed data (CRC error).";

    // A damaged byte in a stored member.
    Archive s(LoadFixture("stored.zip"));
    // The raw stream's position right after opening is where the member's data starts in the
    // archive, so this flips a bit of the eleventh data byte.
    s.data[(size_t)s.zip.OpenRawStream(0)->Pos() + 10] ^= 1;
    kqfastvector<uint8> buf;
    EXPECT_EQ(QVTestMessageOf([&] { s.zip.ReadRawStream(0, buf, false); }), kCRCError);
    EXPECT_EQ(QVTestMessageOf([&] { ReadDecoded(s.zip, 0); }), kCRCError);

    // A Deflate member whose directory CRC is wrong.
    std::vector<uint8> tree = LoadFixture("tree.zip");
    const size_t entry = CentralEntryOffset(tree, 2);
    // Offset 16 of the entry is the CRC. Flipping one bit there leaves the Deflate data intact, so
    // decoding succeeds and only the checksum comparison can fail.
    Store32(tree, entry + 16, Load32(tree, entry + 16) ^ 0x100);
    Archive t(tree);
    EXPECT_EQ(QVTestMessageOf([&] { ReadViaRawBytes(t.zip, 2); }), kCRCError);
    EXPECT_EQ(QVTestMessageOf([&] { ReadDecoded(t.zip, 2); }), kCRCError);
}

// sizes.zip (make_zip_sizes.py): directory entries that declare fewer or more bytes than the
// member's data holds, the CRC fitting the declared bytes. No path hands out a member cut to
// the declared size or one shorter than declared.
TEST(ZipArchive, DeclaredSizeMustMatchTheData) {
    const std::vector<uint8> text = LoadFixture("text.txt");
    const std::vector<uint8> first(text.begin(), text.begin() + 1000);
    const std::string kDamaged = "Decompression error while reading Deflate-compressed data.";

    std::vector<uint8> sizes = LoadFixture("sizes.zip");
    Archive a(sizes);
    ASSERT_EQ(a.zip.GetFileCount(), 4);
    ASSERT_EQ(a.zip.FindFile("intact.txt"), 0);
    EXPECT_EQ(ReadDecoded(a.zip, 0), first);
    EXPECT_EQ(ReadViaRawBytes(a.zip, 0), first);

    for (const char* name : {"short.txt", "short-stored.txt", "long.txt"}) {
        SCOPED_TRACE(name);
        const int index = a.zip.FindFile(name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(QVTestMessageOf([&] { ReadDecoded(a.zip, index); }), kDamaged);
        EXPECT_EQ(QVTestMessageOf([&] { ReadViaRawBytes(a.zip, index); }), kDamaged);

        // Reading to the end in chunks never delivers more than declared.
        std::unique_ptr<IKQInflateStream> s(a.zip.OpenDecodedStream(index, false));
        std::vector<uint8> buf(4096);
        sint32 got = 0;
        // If ReadData throws, got keeps its 0. The 4096-byte buffer is larger than any of the data
        // involved here, so one call reaches the end.
        const std::string error = QVTestMessageOf([&] { got = s->ReadData(buf.data(), (sint32)buf.size()); });
        // A declared size below 1000 means that data is left over, which the stream itself
        // reports. Otherwise the data ends first: all 1000 bytes arrive and the next call returns
        // 0.
        if (a.zip.GetFileInfo(index).mUncompressedSize < 1000) {
            EXPECT_EQ(error, kDamaged);
        } else {
            // Data that ends early is the reader's to notice from the count.
            EXPECT_EQ(got, 1000);
            EXPECT_EQ(s->ReadData(buf.data(), (sint32)buf.size()), 0);
        }
    }

    // A member declared empty whose data holds bytes: nothing is read, VerifyCRC notices.
    const size_t entry = CentralEntryOffset(sizes, 0);
    // The CRC-32 of no bytes is 0, so the checksum fits the declared empty contents and only the
    // leftover data can give the member away.
    Store32(sizes, entry + 16, 0);
    Store32(sizes, entry + 24, 0);
    Archive e(sizes);
    EXPECT_EQ(QVTestMessageOf([&] { ReadDecoded(e.zip, 0); }), kDamaged);
    EXPECT_EQ(QVTestMessageOf([&] { ReadViaRawBytes(e.zip, 0); }), kDamaged);
}

TEST(ZipArchive, DecompressOnSeveralThreads) {
    const std::vector<uint8> text = LoadFixture("text.txt");
    Archive a(LoadFixture("tree.zip"));
    kqfastvector<uint8> raw;
    // The raw bytes are fetched once, before the threads start, because that read goes through the
    // archive's single stream. False means that they still need decompressing.
    ASSERT_FALSE(a.zip.ReadRawStream(2, raw, false));

    // Created at full size so that the references captured by the threads stay valid; growing the
    // vector later could move its elements.
    std::vector<std::vector<uint8>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&a, &raw, &r] {
            // DecompressStream replaces the buffer's contents, so each thread works on its own
            // copy of raw. The archive is the only object they share while decompressing.
            kqfastvector<uint8> buf = raw;
            a.zip.DecompressStream(2, buf);
            r.assign(buf.begin(), buf.end());
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (const auto& r : results)
        EXPECT_EQ(r, text);
}

// 7-Zip's Deflate64: distances past 32 KiB with distance codes 30 and 31, and more than the
// 128 KiB window in all.
TEST(ZipArchive, Deflate64From7Zip) {
    const std::vector<uint8> original = Deflate64Original();
    Archive a(LoadFixture("d64.zip"));
    ASSERT_EQ(a.zip.GetFileCount(), 1);
    const KQZipArchive::FileInfoInternal& fi = a.zip.GetFileInfo(0);
    EXPECT_TRUE(fi.mbEnhancedDeflate);
    EXPECT_TRUE(fi.mbPacked);
    ASSERT_EQ(fi.mUncompressedSize, original.size());

    std::unique_ptr<IKQInflateStream> s(a.zip.OpenDecodedStream(0, false));
    // The true variant of the stream is the one expected for Deflate64 members.
    EXPECT_NE(dynamic_cast<KQZipStream<true>*>(s.get()), nullptr);
    std::vector<uint8> out(original.size());
    s->Read(out.data(), (sint32)out.size());
    EXPECT_NO_THROW(s->VerifyCRC());
    EXPECT_TRUE(out == original);
    EXPECT_TRUE(ReadViaRawBytes(a.zip, 0) == original);
}

// The same member through Info-ZIP's unzip, when it is installed.
TEST(ZipArchive, Deflate64MatchesUnzip) {
    // The pipe carries only the member's bytes, as unzip's messages are discarded. The path is in
    // single quotes, so spaces in it do no harm.
    FILE* p = popen(("unzip -p '" + FixturePath("d64.zip") + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    const std::vector<uint8> fromUnzip = ReadStream(p);
    // The pipe is read to its end before pclose collects the exit status. A missing unzip, or one
    // that fails on this method, skips the test instead of failing it.
    if (pclose(p) != 0 || fromUnzip.empty())
        GTEST_SKIP() << "unzip is not available";

    Archive a(LoadFixture("d64.zip"));
    EXPECT_TRUE(ReadDecoded(a.zip, 0) == fromUnzip);
}

}  // namespace ziparchive_test
