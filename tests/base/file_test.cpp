/*
 * Exercises KQFile and the write-behind IKQFileAsync against real files, pipes and a device that
 * refuses writes. Each FileTest case gets its own temporary directory, and contents are prepared
 * and checked through stdio or POSIX calls, so the classes under test are not trusted to judge
 * themselves. Expected error texts are built from strerror, which ties every message to one errno
 * value. Throwing calls go through MessageOf, while variants that return a bool are checked
 * directly, often followed by a position or state check to show that a failure changed nothing.
 */
#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace file_test {

std::wstring W(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }
// Takes the wording from the C library at run time, so the expectations hold whatever text it uses
// for an errno value.
std::wstring ErrorText(int err) { return W(KQTextU8ToW(strerror(err), -1)); }

// A file that cannot be opened gives the marker "<missing>", which keeps it distinct from an empty
// file, whose result is "".
std::string ReadAll(const std::string& path) {
    std::string data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

// Mode "wb" discards any earlier contents. The ASSERT leaves only this helper when it fails; the
// calling test goes on.
void WriteAll(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Returns the exception's text, or a marker when nothing was thrown, so one comparison checks both
// that the call failed and why. Only KQException is caught; another exception type reaches the
// test framework.
template<class F>
std::wstring MessageOf(F&& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.wc_str();
    }
    return L"<no exception>";
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qvfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }

    void TearDown() override {
        // The error_code overload keeps remove_all from throwing during teardown; a failed removal
        // becomes an ordinary test failure.
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // Wide path and its UTF-8 form for a name inside the directory.
    KQStringW WPath(const wchar_t* name) const { return KQMakePath(KQTextU8ToW(mDir.c_str(), -1).c_str(), name); }
    // POSIX and stdio calls need this narrow form of the same path that KQFile receives as wide
    // text.
    std::string Path8(const wchar_t* name) const {
        const KQStringA s = KQTextWToU8(WPath(name));
        return std::string(s.c_str(), s.size());
    }

    std::string mDir;
};

TEST_F(FileTest, DispositionsModesAndOpenErrors) {
    using namespace nsKQFile;
    // The accented and Japanese letters take two and three bytes in UTF-8, so a faulty path
    // conversion would show in the file name or in the messages.
    const wchar_t* name = L"\u00E9t\u00E9 \u65E5.bin";
    const KQStringW path = WPath(name);
    const std::wstring enoent = L"Cannot open file '" + W(path) + L"': " + ErrorText(ENOENT);

    // Missing file: only the creating dispositions succeed.
    for (uint32 disp : {0u, (uint32)kOpenExisting, (uint32)kTruncateExisting}) {
        // A disposition of 0 has to fail on a missing file just like the two named ones. The three
        // ways to open differ in reporting: open throws, openNT and tryOpen return false.
        KQFile f;
        EXPECT_EQ(MessageOf([&] { f.open(path.c_str(), kReadWrite | disp); }), enoent) << disp;
        EXPECT_FALSE(f.isOpen());
        EXPECT_FALSE(f.openNT(path.c_str(), kRead | disp));
        EXPECT_FALSE(f.tryOpen(path.c_str(), kRead | disp));
    }
    // Makes sure that none of the failed attempts left a file behind.
    EXPECT_FALSE(KQDoesPathExist(path.c_str()));

    // The narrow constructor reports the narrow path, decoded correctly.
    const std::string path8 = Path8(name);
    EXPECT_EQ(MessageOf([&] { KQFile f(path8.c_str(), kRead | kOpenExisting); }), enoent);

    // New files get 0644 whatever the caller's umask allows beyond it, and are close-on-exec.
    const mode_t oldMask = umask(0);
    {
        // With the process umask at 0, the mode found later is exactly the one requested at
        // creation. The umask is process-wide, so it is put back right after this line.
        KQFile f(path.c_str(), kWrite | kDenyAll | kCreateNew);
        umask(oldMask);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.tell(), 0);
        f.write("0123456789", 10);
        EXPECT_EQ(f.tell(), 10);
        EXPECT_TRUE(fcntl(f.getRawHandle(), F_GETFD) & FD_CLOEXEC);
    }
    umask(oldMask);
    struct stat st;
    ASSERT_EQ(stat(path8.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadAll(path8), "0123456789");

    // Create-new on an existing file fails.
    KQFile g;
    EXPECT_EQ(MessageOf([&] { g.open(path.c_str(), kWrite | kCreateNew); }),
              L"Cannot open file '" + W(path) + L"': " + ErrorText(EEXIST));

    // Open-always keeps the contents; create-always and truncate-existing empty them.
    g.open(path.c_str(), kWrite | kOpenAlways);
    EXPECT_EQ(g.size(), 10);
    // The object is reopened without a close in between. Read-only access does not stop
    // create-always from emptying the file: the size drops from 10 to 0.
    g.open(path.c_str(), kRead | 0x30 | kCreateAlways);
    EXPECT_EQ(g.size(), 0);
    WriteAll(path8, "abc");
    g.open(path.c_str(), kReadWrite | kTruncateExisting);
    EXPECT_EQ(g.size(), 0);
    g.write("xyz", 3);
    g.close();
    EXPECT_FALSE(g.isOpen());
    EXPECT_EQ(ReadAll(path8), "xyz");

    // Read-only access refuses writes.
    KQFile r(path.c_str(), kRead | kOpenExisting);
    EXPECT_EQ(MessageOf([&] { r.write("q", 1); }),
              L"Failed to write to file '" + W(path) + L"': " + ErrorText(EBADF));
    // A refused write must not advance the tracked position.
    EXPECT_EQ(r.tell(), 0);
}

TEST_F(FileTest, OpenAlwaysTellsWhetherTheFileExisted) {
    const KQStringW path = WPath(L"always.bin");
    KQFile f;
    // The result says whether the file was there before, not whether the open succeeded. False can
    // therefore mean "created" or "failed", and isOpen tells the two apart.
    EXPECT_FALSE(f.openAlways(path.c_str(), nsKQFile::kWrite | nsKQFile::kOpenAlways));
    EXPECT_TRUE(f.isOpen());
    f.write("ab", 2);
    EXPECT_TRUE(f.openAlways(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenAlways));
    EXPECT_EQ(f.size(), 2);
    // A failed open returns false and never throws.
    EXPECT_FALSE(f.openAlways(WPath(L"no/such/dir").c_str(), nsKQFile::kWrite));
    // The object still held always.bin before the failing call, so a failed open also gives up the
    // earlier file.
    EXPECT_FALSE(f.isOpen());
}

TEST_F(FileTest, ReadsSeeksAndSizes) {
    const std::string path8 = Path8(L"data.bin");
    WriteAll(path8, "0123456789ABCDEF");
    const KQStringW path = WPath(L"data.bin");
    KQFile f(path.c_str(), nsKQFile::kReadWrite | nsKQFile::kOpenExisting);

    EXPECT_EQ(f.size(), 16);
    EXPECT_EQ(f.seek(12), 12);
    char buf[16] = {};
    // The file ends first: it is named as truncated, not as a failing device.
    EXPECT_EQ(MessageOf([&] { f.read(buf, 10); }),
              L"Failed to read from file '" + W(path) +
                  L"': the file is truncated (10 bytes wanted at offset 12, it ends after 4 of them).");
    // Although read throws, the four available bytes were consumed and delivered: 12 + 4 = 16, and
    // the buffer holds "CDEF".
    EXPECT_EQ(f.tell(), 16);
    EXPECT_EQ(std::string(buf, 4), "CDEF");

    f.seek(-4, nsKQFile::kSeekEnd);
    // Unlike read, readData accepts a short result. Seeking to 16 - 4 = 12 leaves four bytes, and
    // the next call returns 0 for end of file.
    EXPECT_EQ(f.readData(buf, 10), 4);
    EXPECT_EQ(f.tell(), 16);
    EXPECT_EQ(f.readData(buf, 10), 0);
    EXPECT_EQ(f.readData(buf, 0), 0);
    EXPECT_EQ(f.readData(buf, -3), 0);

    EXPECT_EQ(MessageOf([&] { f.seek(0, (nsKQFile::eSeekMode)3); }),
              L"Cannot seek in file: " + ErrorText(EINVAL));
    EXPECT_EQ(MessageOf([&] { f.seek(-1); }), L"Cannot seek in file: " + ErrorText(EINVAL));
    EXPECT_FALSE(f.seekNT(-1));
    EXPECT_FALSE(f.seekNT(0, (nsKQFile::eSeekMode)3));
    // Four rejected seeks, two by bad mode and two by negative target, leave the position where it
    // was.
    EXPECT_EQ(f.tell(), 16);

    // The position goes 2, then 5 after the skip, then 6, and reading "67" brings it to 8.
    // Skipping by -100 would land before the start and is refused; skipping by -8 lands exactly on
    // 0.
    EXPECT_TRUE(f.seekNT(2, nsKQFile::kSeekStart));
    f.skip(3);
    EXPECT_EQ(f.tell(), 5);
    EXPECT_TRUE(f.seekNT(1, nsKQFile::kSeekCur));
    f.read(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "67");
    EXPECT_EQ(MessageOf([&] { f.skip(-100); }), L"Cannot skip in file: " + ErrorText(EINVAL));
    EXPECT_FALSE(f.skipNT(-100));
    EXPECT_TRUE(f.skipNT(-8));
    EXPECT_EQ(f.tell(), 0);

    // Truncate cuts at the tracked position; extendValid sets the length.
    f.seek(5);
    f.truncate();
    EXPECT_EQ(f.size(), 5);
    f.extendValid(9);
    EXPECT_EQ(f.size(), 9);
    // Setting the length can also shrink the file: 5 grows to 9, then falls to 7. What remains is
    // five digits and two zero bytes.
    EXPECT_TRUE(f.extendValidNT(7));
    EXPECT_TRUE(f.enableExtendValid());
    EXPECT_EQ(MessageOf([&] { f.extendValid(-1); }), L"Cannot extend file: " + ErrorText(EINVAL));
    f.flush();
    EXPECT_TRUE(f.flushNT());
    // The explicit length keeps the embedded zero bytes, which would otherwise end the literal at
    // "01234".
    EXPECT_EQ(ReadAll(path8), std::string("01234\0\0", 7));

    // Times and attributes come from fstat.
    struct stat st;
    ASSERT_EQ(stat(path8.c_str(), &st), 0);
    // The factor turns whole seconds into ticks of 100 nanoseconds, and the constant shifts the
    // zero point. Fractions of a second are not part of the expected value.
    EXPECT_EQ(f.getLastWriteTime().mTicks, (uint64)st.st_mtime * 10000000u + 116444736000000000u);
    // The creation time is taken from st_ctime, the inode's last status change. The chmod below
    // would alter it, so the times are compared first.
    EXPECT_EQ(f.getCreationTime().mTicks, (uint64)st.st_ctime * 10000000u + 116444736000000000u);
    EXPECT_EQ(f.getAttributes(), 0u);
    ASSERT_EQ(chmod(path8.c_str(), 0444), 0);
    EXPECT_EQ(f.getAttributes(), (uint32)kKQFileAttr_ReadOnly);

    EXPECT_TRUE(f.closeNT());
    // A second close has nothing to close and says so. After that the time and attribute getters
    // answer 0, whereas size, truncate and flush throw EBADF.
    EXPECT_FALSE(f.closeNT());
    EXPECT_EQ(f.getAttributes(), 0u);
    EXPECT_EQ(f.getLastWriteTime().mTicks, 0u);
    EXPECT_EQ(MessageOf([&] { f.size(); }), L"Cannot get file size: " + ErrorText(EBADF));
    EXPECT_EQ(MessageOf([&] { f.truncate(); }), L"Cannot truncate file: " + ErrorText(EBADF));
    EXPECT_EQ(MessageOf([&] { f.flush(); }), L"Cannot flush file: " + ErrorText(EBADF));
}

TEST_F(FileTest, AdoptedDescriptorsAndMoves) {
    const std::string path8 = Path8(L"adopt.bin");
    WriteAll(path8, "hello world");
    const int fd = ::open(path8.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Moves the descriptor before it is adopted, to show that KQFile starts from the current
    // offset and not from 0.
    ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);

    KQFile a(fd);
    EXPECT_EQ(a.getPath(), nullptr);
    EXPECT_EQ(a.tell(), 6);
    // An adopted descriptor has no path, so messages use a placeholder. The write fails because
    // the descriptor was opened read-only.
    EXPECT_EQ(MessageOf([&] { a.write("x", 1); }), L"Failed to write to file '<unknown>': " + ErrorText(EBADF));
    char buf[8] = {};
    EXPECT_EQ(MessageOf([&] { a.read(buf, 8); }),
              L"Failed to read from file '<unknown>': the file is truncated (8 bytes wanted at offset 6, it ends "
              L"after 5 of them).");
    EXPECT_EQ(std::string(buf, 5), "world");

    // Moving leaves the source closed; move assignment swaps, so the old descriptor closes
    // with the source.
    KQFile b(std::move(a));
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(b.getRawHandle(), fd);
    // The tracked position travels with the descriptor: 6 plus the five bytes read.
    EXPECT_EQ(b.tell(), 11);

    const KQStringW path = WPath(L"adopt.bin");
    KQFile c(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    const int cfd = c.getRawHandle();
    {
        // tmp takes cfd and leaves c empty. Assigning b to c then gives c the adopted descriptor
        // and b the -1; assigning tmp to b hands cfd on and leaves tmp with -1.
        KQFile tmp(std::move(c));
        c = std::move(b);
        EXPECT_EQ(c.getRawHandle(), fd);
        EXPECT_EQ(c.getPath(), nullptr);
        EXPECT_EQ(b.getRawHandle(), -1);
        b = std::move(tmp);
        EXPECT_STREQ(b.getPath(), path.c_str());
        EXPECT_EQ(tmp.getRawHandle(), -1);
    }
    EXPECT_EQ(b.getRawHandle(), cfd);
    // tmp has been destroyed by now. A valid answer from fcntl shows that its destructor did not
    // close the descriptor it had passed on.
    EXPECT_NE(fcntl(cfd, F_GETFD), -1);

    void* p = KQFile::AllocUnbuffer(4096);
    ASSERT_NE(p, nullptr);
    // The block must start on a 512-byte boundary and is returned through the matching
    // FreeUnbuffer.
    EXPECT_EQ((uintptr_t)p % 512, 0u);
    KQFile::FreeUnbuffer(p);
}

// Reads and writes on a pipe while another thread keeps interrupting the caller with a signal
// whose handler does not restart system calls.
std::atomic<int> gSignals{0};
// Runs on the interrupted thread, where a handler may do very little; an atomic increment is
// enough to prove delivery.
void CountSignal(int) { ++gSignals; }

TEST(FileInterruptTest, InterruptedTransfersAreRetried) {
    struct sigaction sa = {}, old = {};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Pipes cannot be seeked, so adopting a descriptor must also work when it has no file offset.
    KQFile reader(fds[0]);
    KQFile writer(fds[1]);
    // The helper threads need this handle to aim signals at the thread that is blocked in the
    // transfer, not at themselves.
    const pthread_t self = pthread_self();
    gSignals = 0;

    // Reader blocks on an empty pipe; the data comes after a burst of signals.
    std::thread t([&] {
        for (int i = 0; i < 20; ++i) {
            pthread_kill(self, SIGUSR1);
            usleep(1000);
        }
        (void)!::write(fds[1], "ABCDEFGH", 8);
    });
    char buf[8] = {};
    sint32 got = -1;
    // An exception must not skip the join below, since destroying a joinable std::thread
    // terminates the process.
    try {
        got = reader.readData(buf, 8);
    } catch (const KQException& e) {
        ADD_FAILURE() << e.c_str();
    }
    t.join();
    EXPECT_EQ(got, 8);
    EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
    // Without at least one delivered signal, the read would have proved nothing about
    // interruption.
    EXPECT_GT(gSignals.load(), 0);

    // Writer blocks on a full pipe; the other end drains it after a burst of signals.
    const int pipeSize = fcntl(fds[1], F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    // Three times the pipe's capacity cannot fit at once, so writeData has to block and carry on
    // after partial writes.
    const std::vector<char> big((size_t)pipeSize * 3, 'z');
    size_t drained = 0;
    std::thread d([&] {
        for (int i = 0; i < 20; ++i) {
            pthread_kill(self, SIGUSR1);
            usleep(1000);
        }
        char tmp[4096];
        while (drained < big.size()) {
            const ssize_t r = ::read(fds[0], tmp, sizeof tmp);
            if (r <= 0)
                break;
            drained += (size_t)r;
        }
    });
    sint32 written = -1;
    try {
        written = writer.writeData(big.data(), (sint32)big.size());
    } catch (const KQException& e) {
        ADD_FAILURE() << e.c_str();
    }
    writer.closeNT();  // the drain ends at end of file even when the write failed
    // The join also makes it correct to read drained here, as the plain counter is written by the
    // other thread.
    d.join();
    EXPECT_EQ(written, (sint32)big.size());
    EXPECT_EQ(drained, big.size());

    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(FileTest, WriteBehindBuffer) {
    const KQStringW path = WPath(L"async.bin");
    const std::string path8 = Path8(L"async.bin");
    std::unique_ptr<IKQFileAsync> w(KQCreateFileAsync(IKQFileAsync::kModeBuffered));
    EXPECT_FALSE(w->IsOpen());
    EXPECT_EQ(w->GetFastWritePos(), 0);
    w->SetPreemptiveExtend(true);
    EXPECT_TRUE(w->IsPreemptiveExtendActive());
    // Before a file is open, the extension settings are accepted and Extend reports success.
    EXPECT_TRUE(w->Extend(1000));

    WriteAll(path8, "old contents");
    w->Open(path.c_str(), 4, 1 << 20);
    EXPECT_TRUE(w->IsOpen());
    EXPECT_EQ(ReadAll(path8), "");

    // 70,000 bytes: one whole block reaches the file, 4,464 stay buffered.
    std::vector<uint8> data(70000);
    // The term i * 7 alone repeats every 256 bytes. Adding i / 256 makes neighbouring runs differ
    // (byte 0 is 0, byte 256 is 1), so misplaced data is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7 + i / 256);
    w->FastWrite(data.data(), (uint32)data.size());
    // The fast-write position counts what has reached the file, not what was handed over: 65,536
    // of 70,000.
    EXPECT_EQ(w->GetFastWritePos(), 65536);
    EXPECT_EQ(w->GetSize(), 65536);
    EXPECT_EQ(ReadAll(path8), std::string((const char*)data.data(), 65536));

    // Null data pads with zeros.
    w->FastWrite(nullptr, 16);
    EXPECT_EQ(w->GetFastWritePos(), 65536);

    // A positioned write first writes out the buffer, and leaves the sequential stream alone.
    w->Write(8, "HDR!", 4);
    // The 4,464 buffered bytes and the 16 zeros went out first: 65,536 + 4,480 = 70,016. The write
    // at offset 8 does not move this position.
    EXPECT_EQ(w->GetFastWritePos(), 70016);
    EXPECT_EQ(w->GetSize(), 70016);
    std::string expected((const char*)data.data(), data.size());
    expected.append(16, '\0');
    expected.replace(8, 4, "HDR!");
    EXPECT_EQ(ReadAll(path8), expected);

    w->FastWrite("tail", 4);
    w->FastWriteEnd();
    EXPECT_EQ(w->GetFastWritePos(), 70020);
    expected += "tail";
    EXPECT_EQ(ReadAll(path8), expected);

    // Writing past the end stretches the file to 80,003 bytes, while the sequential position stays
    // at 70,020.
    w->Write(80000, "far", 3);
    EXPECT_EQ(w->GetSize(), 80003);
    w->Truncate(100);
    EXPECT_EQ(w->GetSize(), 100);
    w->FastWrite("more", 4);
    w->Close();
    EXPECT_FALSE(w->IsOpen());
    // The sequential stream continues at its own position after the truncation.
    expected.resize(100);
    // The bytes between the cut at 100 and the stream's position form a gap that reads as zeros.
    expected.resize(70020, '\0');
    expected += "more";
    EXPECT_EQ(ReadAll(path8), expected);
    w->Close();

    EXPECT_EQ(MessageOf([&] { w->Open(3, 0, 0); }), L"KQFileAsyncSDL3::Open(handle) is not implemented.");
    EXPECT_EQ(MessageOf([&] { w->Open(WPath(L"no/dir/x").c_str(), 0, 0); }),
              L"Cannot open file '" + W(WPath(L"no/dir/x")) + L"': " + ErrorText(ENOENT));
    EXPECT_FALSE(w->IsOpen());
}

TEST_F(FileTest, WriteBehindCloseAndDestruction) {
    const KQStringW path = WPath(L"safe.bin");
    const std::string path8 = Path8(L"safe.bin");
    {
        KQFileAsyncSDL3 w;
        w.Open(path.c_str(), 0, 0);
        w.FastWrite("0123456789", 10);
        // All ten bytes are still buffered here; they have to be written out before the cut to
        // six.
        w.SafeTruncateAndClose(6);
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(ReadAll(path8), "012345");
        w.SafeTruncateAndClose(2);  // closed: nothing happens

        // The destructor writes out what is buffered.
        w.Open(path.c_str(), 0, 0);
        w.FastWrite("abc", 3);
    }
    EXPECT_EQ(ReadAll(path8), "abc");

    // A flush that fails in the destructor is reported on stderr instead of vanishing.
    testing::internal::CaptureStderr();
    {
        auto w = std::make_unique<KQFileAsyncSDL3>();
        w->Open(L"/dev/full", 0, 0);
        // Three bytes only fill the buffer, so the device's refusal first shows when Close flushes
        // them.
        w->FastWrite("abc", 3);
        EXPECT_EQ(MessageOf([&] { w->Close(); }),
                  L"Failed to write to file '/dev/full': " + ErrorText(ENOSPC));
        // A failed Close keeps the file open and the data buffered. The destructor therefore tries
        // again, and that second failure is the one printed.
        EXPECT_TRUE(w->IsOpen());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("Error [File write-behind flush failed]: Failed to write to file '/dev/full': ") +
                       strerror(ENOSPC) + "\n");

    // SafeTruncateAndClose swallows the same failure and still closes.
    KQFileAsyncSDL3 w;
    w.Open(L"/dev/full", 0, 0);
    w.FastWrite("abc", 3);
    w.SafeTruncateAndClose(0);
    EXPECT_FALSE(w.IsOpen());
}

}  // namespace file_test
