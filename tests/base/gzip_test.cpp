#include <base/gzip.h>
#include <base/stream.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gzip_test {

// Reads the member to its end the way the file system does: ReadData until it returns 0.
std::vector<uint8> ReadAll(KQGUnzipStream& s) {
    std::vector<uint8> out, buf(5000);
    for (;;) {
        const sint32 n = s.ReadData(buf.data(), (sint32)buf.size());
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}
TEST(Gzip, MembersOfGzipAndPython) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    struct Case {
        const char* file;
        const char* name;
        size_t begin, end;
    };
    const Case cases[] = {
        {"text.txt.gz", "text.txt", 0, text.size()},  // gzip -9N
        {"allflags.gz", "allflags.txt", 0, 3000},  // FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT
        {"emptyname.gz", "", 3000, 4000},  // FNAME holding only the terminating zero
        {"concat.gz", "", 0, 2000},  // two members, delivered one after the other (as gzip -dc)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8> gz = QVTestCompressFixture(c.file);
        KQMemoryStream src(gz.data(), (uint32)gz.size());
        auto s = std::make_unique<KQGUnzipStream>(&src, gz.size());
        EXPECT_STREQ(s->GetName().c_str(), c.name);
        EXPECT_EQ(ReadAll(*s), std::vector<uint8>(text.begin() + (sint64)c.begin, text.begin() + (sint64)c.end));
        EXPECT_NO_THROW(s->VerifyCRC());
    }
}

// The size hint is the last member's trailer length (so a concatenation gives only its last
// member's), 0 for a file too short for a member, and leaves the stream where it was.
TEST(Gzip, SizeHintIsTheLastTrailerLength) {
    const struct {
        const char* file;
        uint32 hint;
    } cases[] = {{"text.txt.gz", (uint32)QVTestCompressFixture("text.txt").size()}, {"concat.gz", 1000}};
    for (const auto& c : cases) {
        const std::vector<uint8> gz = QVTestCompressFixture(c.file);
        KQMemoryStream src(gz.data(), (uint32)gz.size());
        src.Seek(3);
        EXPECT_EQ(KQGUnzipSizeHint(src), c.hint) << c.file;
        EXPECT_EQ(src.Pos(), 3) << c.file;
    }
    const uint8 shortFile[19] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 9};
    KQMemoryStream src(shortFile, sizeof shortFile);
    EXPECT_EQ(KQGUnzipSizeHint(src), 0u);
}

// Every combination of the optional header fields (and the text and reserved flag bits, which
// are ignored) in front of gzip's own data and trailer.
TEST(Gzip, EveryHeaderFlagCombination) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> gz = QVTestCompressFixture("text.txt.gz");
    ASSERT_EQ(gz[3], 0x08);  // gzip -N: the name "text.txt" only
    const std::vector<uint8> body(gz.begin() + 19, gz.end());

    for (uint32 flags = 0; flags < 0x100; flags += (flags & 0x1F) == 0x1F ? 0x61 : 1) {
        SCOPED_TRACE(flags);
        std::vector<uint8> file = {0x1F, 0x8B, 8, (uint8)flags, 1, 2, 3, 4, 0, 3};
        if (flags & 0x04) {
            file.insert(file.end(), {0x2C, 0x01});  // 300 bytes
            for (int i = 0; i < 300; ++i)
                file.push_back((uint8)i);
        }
        if (flags & 0x08)
            file.insert(file.end(), {'n', 'a', 'm', 'e', 0});
        if (flags & 0x10)
            file.insert(file.end(), {'c', 'o', 'm', 'm', 'e', 'n', 't', 0});
        if (flags & 0x02)
            file.insert(file.end(), {0x12, 0x34});
        file.insert(file.end(), body.begin(), body.end());

        KQMemoryStream src(file.data(), (uint32)file.size());
        KQGUnzipStream s(&src, file.size());
        EXPECT_STREQ(s.GetName().c_str(), flags & 0x08 ? "name" : "");
        EXPECT_EQ(ReadAll(s), text);
    }
}

TEST(Gzip, HeaderErrors) {
    const std::vector<uint8> gz = QVTestCompressFixture("allflags.gz");
    auto open = [](std::vector<uint8> bytes, uint64 length) {
        return [bytes, length] {
            KQMemoryStream src(bytes.data(), (uint32)bytes.size());
            KQGUnzipStream s(&src, length);
        };
    };

    std::vector<uint8> bad = gz;
    bad[2] = 9;
    EXPECT_EQ(QVTestMessageOf(open(bad, bad.size())), "Gzip stream uses an unsupported compression method.");
    bad = gz;
    bad[1] = 0x8C;
    EXPECT_EQ(QVTestMessageOf(open(bad, bad.size())), "Source stream is not in gzip format.");

    // Header of 10 + 2 + 600 + 13 + 33 + 2 bytes: with the trailer, 668 is the least length.
    EXPECT_EQ(QVTestMessageOf(open(gz, 667)), "The gzip compressed data is invalid.");
    EXPECT_EQ(QVTestMessageOf(open(gz, 668)), "no exception");

    // A header that runs past the end of the source fails with the source's error.
    const std::vector<uint8> cut(gz.begin(), gz.begin() + 640);
    KQMemoryStream src(cut.data(), (uint32)cut.size());
    EXPECT_THROW(KQGUnzipStream(&src, gz.size()), KQIOReadPastEOFException);
}

// The trailer's CRC-32 and length are checked once the data has ended.
TEST(Gzip, TrailerMismatchIsInvalid) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> gz = QVTestCompressFixture("text.txt.gz");

    for (size_t fromEnd : {8, 5, 4, 1}) {
        std::vector<uint8> bad = gz;
        bad[bad.size() - fromEnd] ^= 0x10;
        KQMemoryStream src(bad.data(), (uint32)bad.size());
        KQGUnzipStream s(&src, bad.size());
        std::vector<uint8> buf(text.size());
        s.Read(buf.data(), (sint32)buf.size());  // all the data is there and delivered
        EXPECT_EQ(buf, text);
        EXPECT_EQ(QVTestMessageOf([&] { s.ReadData(buf.data(), 1); }), "The gzip compressed data is invalid.") << fromEnd;
    }

    // A missing trailer is invalid too.
    const std::vector<uint8> cut(gz.begin(), gz.end() - 4);
    KQMemoryStream src(cut.data(), (uint32)cut.size());
    KQGUnzipStream s(&src, cut.size());
    EXPECT_EQ(QVTestMessageOf([&] { ReadAll(s); }), "The gzip compressed data is invalid.");

    // A Read that asks for more than the data checks the trailer before reporting the short
    // count.
    std::vector<uint8> bad = gz;
    bad[bad.size() - 1] ^= 1;
    KQMemoryStream src2(bad.data(), (uint32)bad.size());
    KQGUnzipStream s2(&src2, bad.size());
    std::vector<uint8> buf(text.size() + 1);
    EXPECT_EQ(QVTestMessageOf([&] { s2.Read(buf.data(), (sint32)buf.size()); }), "The gzip compressed data is invalid.");
}

// Reads everything in reads of `chunk` bytes; the message of the error that stopped it, or
// "ok".
std::string ReadAllIn(const std::vector<uint8>& file, sint32 chunk, std::vector<uint8>* out) {
    KQMemoryStream src(file.data(), (uint32)file.size());
    return QVTestMessageOf([&] {
        KQGUnzipStream s(&src, file.size());
        std::vector<uint8> buf((size_t)chunk);
        for (;;) {
            const sint32 n = s.ReadData(buf.data(), chunk);
            if (n <= 0)
                break;
            out->insert(out->end(), buf.begin(), buf.begin() + n);
        }
        throw KQException("ok");
    });
}

std::vector<uint8> Cat(std::vector<uint8> a, const std::vector<uint8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// What follows a member's trailer: another member (decoded and appended), zeros (ignored), or
// nothing else. crossref.gz (make_gzip_members.py) holds a second member whose Deflate data
// refers back into the first member's bytes; gzip and zlib reject it too.
TEST(Gzip, WhatMayFollowAMember) {
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");
    const std::vector<uint8> concat = QVTestCompressFixture("concat.gz");
    const std::vector<uint8> whole = QVTestCompressFixture("text.txt.gz");
    const std::vector<uint8> allflags = QVTestCompressFixture("allflags.gz");
    const std::string kInvalid = "The gzip compressed data is invalid.";

    std::vector<uint8> badSecondTrailer = concat;
    badSecondTrailer[badSecondTrailer.size() - 6] ^= 1;
    std::vector<uint8> secondMethod9 = concat;
    const size_t second = (size_t)(std::search(concat.begin() + 1, concat.end(), concat.begin(), concat.begin() + 4) -
                                   concat.begin());
    ASSERT_LT(second, concat.size());
    secondMethod9[second + 2] = 9;

    const struct {
        const char* what;
        std::vector<uint8> file;
        std::string result;
        size_t length;  // of the content delivered: a prefix of text.txt, except the one case
    } cases[] = {
        {"two members", concat, "ok", 2000},
        {"zero padding", Cat(concat, std::vector<uint8>(700, 0)), "ok", 2000},
        {"a lone zero", Cat(concat, {0}), "ok", 2000},
        {"garbage", Cat(concat, {'j', 'u', 'n', 'k'}), kInvalid, 2000},
        {"zeros then garbage", Cat(concat, {0, 0, 0, 1}), kInvalid, 2000},
        {"one magic byte", Cat(concat, {0x1F}), kInvalid, 2000},
        {"a header cut short", Cat(concat, {0x1F, 0x8B, 8, 0}), kInvalid, 2000},
        {"a member after zeros", Cat(Cat(concat, {0, 0}), concat), kInvalid, 2000},
        {"second trailer", badSecondTrailer, kInvalid, 2000},
        {"second method", secondMethod9, "Gzip stream uses an unsupported compression method.", 1000},
        {"refers to the first member", QVTestCompressFixture("crossref.gz"),
         "Decompression error while reading Deflate-compressed data.", 1000},
        {"three members", Cat(concat, whole), "ok", 2000 + text.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (sint32 chunk : {1, 997, 65536}) {
            std::vector<uint8> out;
            EXPECT_EQ(ReadAllIn(c.file, chunk, &out), c.result) << chunk;
            std::vector<uint8> expected(text.begin(), text.begin() + (sint64)std::min<size_t>(c.length, 2000));
            if (c.length > 2000)
                expected.insert(expected.end(), text.begin(), text.end());
            // An error may come before the data of the member that has it is delivered.
            if (c.result == "ok")
                EXPECT_EQ(out, expected) << chunk;
            else
                EXPECT_TRUE(out.size() <= expected.size() && std::equal(out.begin(), out.end(), expected.begin()))
                    << chunk;
        }
    }

    // The name is the first member's; the trailer of every member is checked.
    const std::vector<uint8> mixed = Cat(whole, allflags);
    KQMemoryStream src(mixed.data(), (uint32)mixed.size());
    KQGUnzipStream s(&src, mixed.size());
    EXPECT_STREQ(s.GetName().c_str(), "text.txt");
    std::vector<uint8> expected = text;
    expected.insert(expected.end(), text.begin(), text.begin() + 3000);
    EXPECT_EQ(ReadAll(s), expected);
    EXPECT_NO_THROW(s.VerifyCRC());
    EXPECT_EQ(s.Pos(), (sint64)expected.size());
}

}  // namespace gzip_test
