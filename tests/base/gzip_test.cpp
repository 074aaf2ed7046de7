#include <base/gzip.h>
#include <base/stream.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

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

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "no exception";
}

}  // namespace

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
        {"concat.gz", "", 0, 1000},  // two members: the first one's data only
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
    EXPECT_EQ(MessageOf(open(bad, bad.size())), "Gzip stream uses an unsupported compression method.");
    bad = gz;
    bad[1] = 0x8C;
    EXPECT_EQ(MessageOf(open(bad, bad.size())), "Source stream is not in gzip format.");

    // Header of 10 + 2 + 600 + 13 + 33 + 2 bytes: with the trailer, 668 is the least length.
    EXPECT_EQ(MessageOf(open(gz, 667)), "The gzip compressed data is invalid.");
    EXPECT_EQ(MessageOf(open(gz, 668)), "no exception");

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
        EXPECT_EQ(MessageOf([&] { s.ReadData(buf.data(), 1); }), "The gzip compressed data is invalid.") << fromEnd;
    }

    // A missing trailer is invalid too.
    const std::vector<uint8> cut(gz.begin(), gz.end() - 4);
    KQMemoryStream src(cut.data(), (uint32)cut.size());
    KQGUnzipStream s(&src, cut.size());
    EXPECT_EQ(MessageOf([&] { ReadAll(s); }), "The gzip compressed data is invalid.");

    // A Read that asks for more than the data checks the trailer before reporting the short
    // count.
    std::vector<uint8> bad = gz;
    bad[bad.size() - 1] ^= 1;
    KQMemoryStream src2(bad.data(), (uint32)bad.size());
    KQGUnzipStream s2(&src2, bad.size());
    std::vector<uint8> buf(text.size() + 1);
    EXPECT_EQ(MessageOf([&] { s2.Read(buf.data(), (sint32)buf.size()); }), "The gzip compressed data is invalid.");
}
