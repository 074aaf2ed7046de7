/*
 * Checks the memory, buffered, write-buffered and file streams by their visible results and by the
 * number of calls they make on the stream beneath them. Most buffered cases put an adapter over an
 * in-memory source filled with position-dependent bytes, so a wrong offset shows up as wrong data
 * and a needless read or seek as a wrong count. The adapters take that stream by pointer, so it is
 * declared before them and outlives them. Error texts are checked too, including the position that
 * a failed read reports. The file cases work in a temporary directory created and removed around
 * them.
 */
#include <base/exception.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace stream_test {

// Runs f and returns the text of the KQException it throws, copied before the exception object
// goes away. Other exception types pass through and fail the test. The fallback string makes a
// call that did not throw fail the comparison with a readable value.
template<class F>
std::wstring MessageOf(F&& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.wc_str();
    }
    return L"<no exception>";
}

// In-memory random-access stream that counts the calls the adapters make on it.
class CountingStream final : public IKQRandomAccessStream {
public:
    explicit CountingStream(std::string data = {}) : mData(std::move(data)) {}

    // The non-ASCII letter shows whether a source's name reaches the adapters' wide error texts
    // intact.
    const wchar_t* GetNameForError() override { return L"counting \u00E9"; }
    sint64 Pos() override { return mPos; }
    // The bytes that exist are copied and the position moves before the short count is noticed, so
    // a failed Read still consumes the rest of the data.
    void Read(void* dst, sint32 n) override {
        if (ReadData(dst, n) != n)
            throw KQIOReadPastEOFException();
    }
    // Returns a short count at the end of the data and 0 for n <= 0, and counts the call even when
    // nothing is copied. The bytes go through memcpy, so an adapter asked to drop data must not
    // pass its null destination down to here.
    sint32 ReadData(void* dst, sint32 n) override {
        ++mReadCalls;
        // Seek accepts positions past the end, and without this test the unsigned subtraction
        // would wrap to a huge count.
        const size_t avail = mPos < mData.size() ? mData.size() - mPos : 0;
        const size_t count = n > 0 ? std::min(avail, (size_t)n) : 0;
        memcpy(dst, mData.data() + mPos, count);
        mPos += count;
        mLastRead = (sint32)count;
        return (sint32)count;
    }
    // Overwrites in place and grows the data only when the write passes the end, so patching the
    // middle keeps the length.
    void Write(const void* src, sint32 n) override {
        ++mWriteCalls;
        if (mPos + n > mData.size())
            mData.resize(mPos + n);
        memcpy(mData.data() + mPos, src, (size_t)n);
        mPos += (size_t)n;
    }
    sint64 Length() override { return (sint64)mData.size(); }
    void Seek(sint64 pos) override {
        ++mSeekCalls;
        mPos = (size_t)pos;
    }

    std::string mData;
    size_t mPos = 0;
    int mReadCalls = 0;
    int mWriteCalls = 0;
    int mSeekCalls = 0;
    // Size of the latest read only, which tells one large direct read from a buffer refill.
    sint32 mLastRead = 0;
};

// Byte i mixes i * 131, which takes 256 different values before it repeats because 131 is odd,
// with the number of its 256-byte block. Byte 0 is 0 and byte 256 is 1, so data that is off by one
// block still differs from the expected bytes.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(i * 131 + (i >> 8));
    return s;
}

TEST(StreamMemoryTest, ReadOnlyMemoryStream) {
    const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    KQMemoryStream s(data, 10);
    EXPECT_STREQ(s.GetNameForError(), L"memory stream");
    EXPECT_EQ(s.Length(), 10);

    char buf[12] = {};
    s.Seek(4);
    // From position 4 only 6 of the 12 bytes exist. They are delivered and the position ends at 10
    // even though the call throws.
    EXPECT_THROW(s.Read(buf, 12), KQIOReadPastEOFException);
    EXPECT_EQ(s.Pos(), 10);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_STREQ(KQIOReadPastEOFException().c_str(), "Attempt to read beyond end of stream.");

    s.Seek(4);
    EXPECT_EQ(s.ReadData(buf, 12), 6);
    EXPECT_EQ(s.ReadData(buf, 12), 0);
    // ReadData takes a negative count as nothing to read while Read rejects it. A zero-byte Read
    // at the end succeeds.
    EXPECT_EQ(s.ReadData(buf, -1), 0);
    s.Read(buf, 0);
    EXPECT_THROW(s.Read(buf, -1), KQIOReadPastEOFException);

    // The end itself is a valid position, one past it is not, and a rejected seek leaves the
    // position alone.
    s.Seek(10);
    EXPECT_EQ(s.Pos(), 10);
    EXPECT_EQ(MessageOf([&] { s.Seek(11); }), L"Invalid seek position");
    EXPECT_EQ(MessageOf([&] { s.Seek(-1); }), L"Invalid seek position");
    EXPECT_EQ(s.Pos(), 10);
    EXPECT_EQ(MessageOf([&] { s.Write("x", 1); }), L"Memory streams are read-only.");
}

TEST(StreamMemoryTest, GrowableMemoryBuffer) {
    KQMemoryBufferStream s;
    EXPECT_STREQ(s.GetNameForError(), L"memory buffer stream");
    EXPECT_EQ(s.Length(), 0);
    char buf[16] = {};
    EXPECT_EQ(s.ReadData(buf, 4), 0);

    s.Write("hello", 5);
    s.Write("", 0);
    // A negative size is ignored just like zero, so the position stays at 5.
    s.Write("x", -1);
    EXPECT_EQ(s.Pos(), 5);
    s.Seek(3);
    s.Write("p me", 4);  // overwrites two bytes and extends by two
    EXPECT_EQ(s.Length(), 7);
    EXPECT_EQ(std::string((const char*)s.GetData(), 7), "help me");

    s.Seek(5);
    EXPECT_THROW(s.Read(buf, 3), KQIOReadPastEOFException);
    EXPECT_EQ(s.Pos(), 7);
    EXPECT_EQ(std::string(buf, 2), "me");
    EXPECT_EQ(MessageOf([&] { s.Seek(8); }), L"Invalid seek position");

    s.Clear();
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Pos(), 0);
    s.Write("ab", 2);
    s.Seek(0);
    s.Read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
}

// A read of at least twice the buffer size goes straight to the source, here 9,000 against 2 *
// 4,096 = 8,192. With a null destination the bytes are only dropped, and that has to go through
// the buffer.
TEST(StreamBufferedTest, LargeReadsBypassTheBuffer) {
    for (bool nullDst : {false, true}) {
        CountingStream src(Pattern(10000));
        KQBufferedStream s(&src, 4096);
        std::vector<char> buf(9000);
        s.Read(nullDst ? nullptr : buf.data(), 9000);
        EXPECT_EQ(s.Pos(), 9000);
        if (nullDst) {
            EXPECT_EQ(src.mReadCalls, 3);  // three refills of the buffer
        } else {
            EXPECT_EQ(src.mReadCalls, 1);  // one direct read
            EXPECT_EQ(src.mLastRead, 9000);
            EXPECT_EQ(std::string(buf.data(), 9000), src.mData.substr(0, 9000));
        }
    }

    // A read just under twice the buffer size still goes through the buffer; so do the
    // bytes needed after the buffered ones are used up.
    CountingStream src(Pattern(20000));
    KQBufferedRandomAccessStream s(&src, 4096);
    std::vector<char> buf(9000);
    // One byte short of 8,192, so two refills of 4,096 serve it and leave a single byte buffered
    // for the next read.
    s.Read(buf.data(), 8191);
    EXPECT_EQ(src.mReadCalls, 2);
    EXPECT_EQ(std::string(buf.data(), 8191), src.mData.substr(0, 8191));
    s.Read(buf.data(), 8193);  // 1 buffered byte, then 8,192 direct
    EXPECT_EQ(src.mReadCalls, 3);
    EXPECT_EQ(std::string(buf.data(), 8193), src.mData.substr(8191, 8193));
    EXPECT_EQ(s.Pos(), 16384);
}

TEST(StreamBufferedTest, ShortReadReportsPositionReached) {
    CountingStream src(Pattern(10000));
    KQBufferedRandomAccessStream s(&src, 4096);
    s.Seek(9996);
    char buf[10];
    // Only 4 of the 10 bytes exist after 9996. The message names the place where the data ran out,
    // 10000 or 0x2710, not the place where the read began.
    EXPECT_EQ(MessageOf([&] { s.Read(buf, 10); }), L"Cannot read 10 bytes at location 00002710 from counting \u00E9");
    EXPECT_EQ(s.Pos(), 10000);
    EXPECT_EQ(s.ReadData(buf, 10), 0);
    EXPECT_EQ(MessageOf([&] { s.Write("x", 1); }), L"Buffered streams are read-only.");
    EXPECT_STREQ(s.GetNameForError(), L"counting \u00E9");
    EXPECT_EQ(s.Length(), 10000);

    KQBufferedStream b(&src, 16);
    src.Seek(0);
    EXPECT_EQ(MessageOf([&] { b.Write("x", 1); }), L"Buffered streams are read-only.");
}

TEST(StreamBufferedTest, SeeksInsideTheWindowDoNoIO) {
    CountingStream src(Pattern(100000));
    KQBufferedRandomAccessStream s(&src, 4096);
    s.Seek(50000);
    char buf[8];
    s.Read(buf, 8);
    // Baseline after the first read, which filled the window with 4,096 bytes from 50000. The
    // later counts are measured against it.
    const int reads = src.mReadCalls, seeks = src.mSeekCalls;
    ASSERT_EQ(seeks, 1);

    // Back and forth inside [50000, 54096], including both ends of the window.
    for (sint64 pos : {50000, 54000, 50001, 54096, 52000}) {
        s.Seek(pos);
        EXPECT_EQ(s.Pos(), pos);
    }
    // The last seek left the position at 52000, so these bytes must come from the window that is
    // already loaded.
    s.Read(buf, 8);
    EXPECT_EQ(std::string(buf, 8), src.mData.substr(52008 - 8, 8));
    EXPECT_EQ(src.mReadCalls, reads);
    EXPECT_EQ(src.mSeekCalls, seeks);

    // Skips inside the window are free as well.
    s.Skip(1000);
    s.Skip(-2000);
    EXPECT_EQ(s.Pos(), 51008);
    EXPECT_EQ(src.mReadCalls, reads);
    EXPECT_EQ(src.mSeekCalls, seeks);

    // A skip to just past the window reads on instead of seeking.
    s.Skip(54096 + 100 - 51008);
    EXPECT_EQ(s.Pos(), 54196);
    // The source already stands at 54096, the end of the old window, so one refill from there
    // covers the target 100 bytes further on.
    EXPECT_EQ(src.mReadCalls, reads + 1);
    EXPECT_EQ(src.mSeekCalls, seeks);
    s.Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), src.mData.substr(54196, 4));

    // Leaving the window costs one source seek.
    s.Seek(10);
    // The count rises before any data is read, so a seek out of the window moves the source at
    // once.
    EXPECT_EQ(src.mSeekCalls, seeks + 1);
    s.Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), src.mData.substr(10, 4));
    s.Skip(20000);
    // The read of 4 bytes ended at 14, and 14 + 20,000 is far beyond the window that was loaded at
    // 10.
    EXPECT_EQ(src.mSeekCalls, seeks + 2);
    s.Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), src.mData.substr(20014, 4));
}

// Two readers run side by side against a model that is just an offset into data. A buffer of 1
// byte makes nearly everything cross a window edge, while 4,096 gives many hits inside it. The
// assertion message names the buffer size and the step.
TEST(StreamBufferedTest, RandomOperationsMatchTheSource) {
    // Reads, seeks and skips of assorted sizes against the plain data.
    const std::string data = Pattern(50000);
    std::mt19937 rng(12345);
    for (uint32 bufSize : {1u, 7u, 512u, 4096u}) {
        CountingStream src(data);
        KQBufferedRandomAccessStream s(&src, bufSize);
        CountingStream seqSrc(data);
        KQBufferedStream seq(&seqSrc, bufSize);
        sint64 pos = 0, seqPos = 0;
        std::vector<char> buf(20000);

        for (int i = 0; i < 400; ++i) {
            const int op = (int)(rng() % 4);
            // Half of the sizes stay below 64 and half range up to 11,999, so both buffered and
            // direct reads occur with each buffer size.
            const sint32 n = (sint32)(rng() % (rng() % 2 ? 64 : 12000));
            if (op == 0) {
                // The + 1 lets the end of the data come up as a seek target.
                pos = rng() % (data.size() + 1);
                s.Seek(pos);
            } else if (op == 1) {
                const sint64 delta = (sint64)(rng() % 8000) - 4000;
                // Skips that would leave the data are left out of the run, so both ends are
                // reached but not crossed.
                if (pos + delta >= 0 && pos + delta <= (sint64)data.size()) {
                    s.Skip(delta);
                    pos += delta;
                }
            } else {
                // A null destination must advance the position and return the same count as a real
                // read.
                char* dst = op == 3 ? nullptr : buf.data();
                const sint32 got = s.ReadData(dst, n);
                const sint64 expect = std::min<sint64>(n, (sint64)data.size() - pos);
                ASSERT_EQ(got, expect) << bufSize << " " << i;
                if (dst) {
                    ASSERT_EQ(std::string(dst, (size_t)got), data.substr((size_t)pos, (size_t)got));
                }
                pos += got;
            }
            ASSERT_EQ(s.Pos(), pos);

            // The sequential reader only moves forward.
            if (seqPos + n <= (sint64)data.size()) {
                if (op == 1) {
                    seq.Skip(n);
                } else {
                    seq.Read(buf.data(), n);
                    ASSERT_EQ(std::string(buf.data(), (size_t)n), data.substr((size_t)seqPos, (size_t)n));
                }
                seqPos += n;
                ASSERT_EQ(seq.Pos(), seqPos);
            }
        }
    }
}

TEST(StreamBufferedTest, SequentialSkip) {
    CountingStream src(Pattern(100));
    KQBufferedStream s(&src, 16);
    s.Skip(0);
    // An empty skip must not trigger a refill.
    EXPECT_EQ(src.mReadCalls, 0);
    s.Skip(50);
    EXPECT_EQ(s.Pos(), 50);
    char c;
    s.Read(&c, 1);
    EXPECT_EQ(c, src.mData[50]);
    // Skipping forward is a read without a destination, so a negative distance fails with the
    // message of a read.
    EXPECT_EQ(MessageOf([&] { s.Skip(-1); }).substr(0, 18), L"Cannot read -1 byt");
    // The position is 51, so 49 bytes remain. They are consumed, and the message reports 100,
    // which is 0x64.
    EXPECT_EQ(MessageOf([&] { s.Skip(60); }), L"Cannot read 60 bytes at location 00000064 from counting \u00E9");
    EXPECT_EQ(s.Pos(), 100);

    // A source that is not at its start: positions continue from where it stands.
    CountingStream mid(Pattern(100));
    mid.Seek(40);
    KQBufferedStream m(&mid, 16);
    EXPECT_EQ(m.Pos(), 40);
    m.Read(&c, 1);
    EXPECT_EQ(c, mid.mData[40]);
}

TEST(StreamWriteBufferTest, BufferingAndPositions) {
    CountingStream dst;
    KQBufferedWriteStream s(&dst, 16);
    const std::string data = Pattern(200);

    s.Write(data.data(), 10);
    s.Write(data.data() + 10, 10);
    // The first 10 bytes wait in the buffer. The next 10 fill it to 16, which go out, and 4 stay
    // behind. Pos counts those 4, but Length is that of the destination and does not.
    EXPECT_EQ(dst.mData, data.substr(0, 16));
    EXPECT_EQ(s.Pos(), 20);
    EXPECT_EQ(s.Length(), 16);

    // Larger than the buffer: flush, then one direct write.
    const int writes = dst.mWriteCalls;
    s.Write(data.data() + 20, 17);
    EXPECT_EQ(dst.mWriteCalls, writes + 2);
    EXPECT_EQ(dst.mData, data.substr(0, 37));
    EXPECT_EQ(s.Pos(), 37);

    // Exactly filling the buffer keeps it; a seek to the current position does nothing.
    s.Write(data.data() + 37, 16);
    // 37 written plus 16 buffered is 53, the current position, so nothing is flushed.
    s.Seek(53);
    EXPECT_EQ(dst.mData.size(), 37u);
    s.Seek(5);  // flushes, then moves the target
    EXPECT_EQ(dst.mData, data.substr(0, 53));
    s.Write("ABC", 3);
    EXPECT_EQ(s.Pos(), 8);
    // A skip is a relative seek, so it flushes ABC to offset 5 before it moves on to 10.
    s.Skip(2);
    EXPECT_EQ(dst.mData.substr(5, 3), "ABC");
    EXPECT_EQ(s.Pos(), 10);
    s.Write("Z", 1);
    s.Flush();
    s.Flush();
    EXPECT_EQ(dst.mData[10], 'Z');
    EXPECT_EQ(s.Pos(), 11);

    char buf[4];
    EXPECT_EQ(MessageOf([&] { s.Read(buf, 1); }), L"Buffered write streams are write-only.");
    EXPECT_EQ(s.ReadData(buf, 1), -1);
    EXPECT_STREQ(s.GetNameForError(), L"counting \u00E9");
}

// The destructor writes out what is still buffered, so the destination has to outlive the write
// stream. A failure there is printed to stderr instead of being thrown.
TEST(StreamWriteBufferTest, DestructorFlushesAndReportsFailure) {
    CountingStream dst;
    {
        KQBufferedWriteStream s(&dst, 64);
        s.Write("unflushed", 9);
    }
    EXPECT_EQ(dst.mData, "unflushed");

    // On Linux this device opens normally and fails writes with ENOSPC. The 4 bytes fit the
    // buffer, so the error first appears in the destructor.
    KQFileStream full(L"/dev/full", nsKQFile::kWrite | nsKQFile::kOpenExisting);
    testing::internal::CaptureStderr();
    {
        KQBufferedWriteStream s(&full, 64);
        s.Write("lost", 4);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Error [Write buffer flush failed]: Failed to write to file '/dev/full': ") + strerror(ENOSPC) +
                  "\n");
}

class StreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, which needs a writable array.
        char tmpl[] = "/tmp/qvstreamXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    std::string mDir;
};

TEST_F(StreamFileTest, FileStreamMapsToTheFile) {
    // The non-ASCII name takes the path through the conversion from wide text to the bytes the
    // system expects.
    const KQStringW path = KQMakePath(KQTextU8ToW(mDir.c_str(), -1).c_str(), L"s\u00FC.bin");
    {
        KQFileStream f(path.c_str(), nsKQFile::kReadWrite | nsKQFile::kCreateAlways);
        EXPECT_STREQ(f.GetNameForError(), path.c_str());
        f.Write("0123456789", 10);
        EXPECT_EQ(f.Pos(), 10);
        EXPECT_EQ(f.Length(), 10);
        f.Seek(6);
        char buf[8];
        EXPECT_EQ(f.ReadData(buf, 8), 4);
        f.Seek(2);
        f.Read(buf, 3);
        EXPECT_EQ(std::string(buf, 3), "234");
        // The reads above ended at offset 5 of a 10-byte file, so 8 bytes cannot be had. This
        // message gives the offset where the read began.
        EXPECT_EQ(MessageOf([&] { f.Read(buf, 8); }),
                  L"Failed to read from file '" + std::wstring(path.c_str()) +
                      L"': the file is truncated (8 bytes wanted at offset 5, it ends after 5 of them).");

        // Buffered reading over a real file.
        KQBufferedRandomAccessStream b(&f, 4);
        // f has been moved by the reads above, so the buffered reader sets its own position first.
        // Six bytes then span more than one 4-byte window.
        b.Seek(1);
        b.Read(buf, 6);
        EXPECT_EQ(std::string(buf, 6), "123456");
        b.Seek(3);
        b.Read(buf, 2);
        EXPECT_EQ(std::string(buf, 2), "34");
    }

    // dup gives the stream a descriptor of its own, so standard input stays open whatever happens
    // to the copy. Without a path there is no name to report.
    KQFileStream adopted(dup(0));
    EXPECT_STREQ(adopted.GetNameForError(), L"<unknown>");
}

}  // namespace stream_test
