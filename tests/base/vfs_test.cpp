/*
 * Opens views through VFS paths and checks what they read, write, report and refuse: host files,
 * zip members, gzip streams, nested containers and paths served by installed handlers. Inputs come
 * from DataPath or are written into a TempDir; Wide turns their names into the wide text that Open
 * expects, and ReadAll fetches a view's whole stream. Failures go through OpenError to ErrorOf,
 * which hands back the message text for comparison, so wording changes show up here. Protocol
 * handlers sit in slots shared by the tests, and some tests rely on an empty slot, so a handler
 * has to be removed again before its test ends.
 */
#include <support/testpaths.h>
#include <base/crc.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/ziparchive.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vfs_test {

std::string DataPath(const std::string& name) {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "data/vfs/" + name;
}

std::wstring Wide(const std::string& s) {
    const KQStringW w = KQTextU8ToW(KQStringSpanA(s.data(), s.size()));
    return std::wstring(w.c_str(), w.size());
}

std::wstring W(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }

// Yields an empty string for a file that cannot be opened, so a test whose reference data might be
// absent has to check for emptiness itself.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/qvvfsXXXXXX";
        if (mkdtemp(tmpl))
            mPath = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which matters in a destructor
        // that can run during unwinding.
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// The view arrives twice, as the return value and through the out pointer, and both must agree.
// The out pointer carries a reference of its own: the smart pointer adds another, and Release
// gives up the first, leaving the returned kqrefptr as the holder. An exception from the open
// passes straight through to the caller.
kqrefptr<QVVFSFileView> Open(const std::wstring& path, bool write = false, bool update = false) {
    QVVFSFileView* raw = nullptr;
    QVVFSFileView* returned = QVVFSOpenFileView(path.c_str(), write, update, &raw);
    EXPECT_EQ(returned, raw);
    kqrefptr<QVVFSFileView> view(raw);
    raw->Release();
    return view;
}

std::string ReadAll(QVVFSFileView& view) {
    IKQRandomAccessStream& s = view.GetStream();
    // An earlier read or write may have moved the position, so reading starts from a known one;
    // this also lets a test read the same view twice.
    s.Seek(0);
    std::string data((size_t)s.Length(), '\0');
    if (!data.empty())
        s.Read(data.data(), (sint32)data.size());
    return data;
}

// The wide message of the KQException that fn throws; "<none>" when it returns.
std::wstring ErrorOf(const std::function<void()>& fn) {
    // Catches KQException and its derived types; anything else travels on and fails the test. The
    // text is copied out before the exception object goes away.
    try {
        fn();
    } catch (const KQException& e) {
        return e.wc_str();
    }
    return L"<none>";
}

std::wstring OpenError(const std::wstring& path, bool write = false, bool update = false) {
    // The view is dropped as soon as it opens, so an error that shows up here was raised by
    // opening, not by a later read.
    return ErrorOf([&] { Open(path, write, update); });
}

std::wstring ZipPath(const std::string& archive, const std::wstring& member) {
    return W(QVMakeVFSPathForZipFile(Wide(archive).c_str(), member.c_str()));
}

// Installs a handler for the test's duration.
struct SpecialHandlerScope {
    explicit SpecialHandlerScope(QVVFSTextProtocolHandler h) { QVVFSSetSpecialProtocolHandler(std::move(h)); }
    // Empties the slot instead of putting back an earlier handler, so two scopes of this kind must
    // not overlap. Handlers capture locals by reference; a scope declared after those locals is
    // destroyed before them.
    ~SpecialHandlerScope() { QVVFSSetSpecialProtocolHandler(nullptr); }
};

struct QvfsHandlerScope {
    explicit QvfsHandlerScope(QVVFSQvfsProtocolHandler h) { QVVFSSetQvfsProtocolHandler(std::move(h)); }
    ~QvfsHandlerScope() { QVVFSSetQvfsProtocolHandler(nullptr); }
};

// --- gzip files built here: stored blocks for small nests, and fixed-Huffman runs of zero
// bytes for the size ceiling (a 256 MiB run codes to under 2 MB).

void Put32(std::string& s, uint32 v) {
    // Least significant byte first, the order of the gzip trailer: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        s += (char)(v >> (8 * i));
}

// The explicit length is needed because the literal holds zero bytes; without it the string would
// end after three characters.
std::string GzipHeader() { return std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10); }

// Wraps data in one uncompressed Deflate block: header, block type byte, length, inverted length,
// data, CRC and size. The 16-bit length limits data to 65535 bytes. A layer adds 10 + 5 + 8 = 23
// bytes, so the 9 bytes of "innermost" become 32, then 55.
std::string GzipStored(const std::string& data) {
    std::string s = GzipHeader();
    s += '\x01';  // final stored block
    // For 9 bytes the four length bytes are 09 00 F6 FF; a decoder rejects the block when the
    // second pair is not the complement of the first.
    const uint16 len = (uint16)data.size();
    s += (char)len;
    s += (char)(len >> 8);
    s += (char)~len;
    s += (char)(~len >> 8);
    s += data;
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    crc.Process(data.data(), (int)data.size());
    Put32(s, crc.CRC());
    Put32(s, (uint32)data.size());
    return s;
}

class BitWriter {
public:
    void Bits(uint32 v, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i)
            Bit((v >> i) & 1);
    }
    void Code(uint32 code, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    std::string Done() {
        // A last partial byte goes out with its unused high bits zero. The accumulator is not
        // reset, so the writer is finished after this call.
        if (mCount)
            mOut += (char)mAcc;
        return mOut;
    }

private:
    void Bit(uint32 b) {
        // Fills a byte from its lowest bit upwards, as Deflate requires: the bits 1, 1, 0 give a
        // byte whose low three bits are 011.
        mAcc |= b << mCount;
        if (++mCount == 8) {
            mOut += (char)mAcc;
            mAcc = 0;
            mCount = 0;
        }
    }
    std::string mOut;
    uint32 mAcc = 0;
    int mCount = 0;
};

// Codes n zero bytes, n at least 1: one literal, then matches of 258 bytes at distance 1 that
// repeat the byte before them, then literals for the rest. For n = 268435456 that is 1 + 1040447 *
// 258 + 129, at 13 bits a match.
std::string GzipZeros(uint64 n) {
    BitWriter w;
    w.Bits(1, 1);  // final
    w.Bits(1, 2);  // fixed Huffman codes
    // A match copies from earlier output, so one real byte has to come first; the n - 1 below
    // would wrap round for n = 0.
    w.Code(0x30, 8);  // literal 0
    uint64 left = n - 1;
    for (; left >= 258; left -= 258) {
        // Fixed codes for symbols 280 to 287 start at 0xC0, so 285 is 0xC5; it has no extra length
        // bits.
        w.Code(0xC5, 8);  // length 258 (symbol 285)
        w.Code(0, 5);  // distance 1
    }
    for (; left; --left)
        w.Code(0x30, 8);
    w.Code(0, 7);  // end of block

    std::string s = GzipHeader() + w.Done();
    static const std::vector<char> zeros(1 << 20);
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    for (uint64 done = 0; done < n;) {
        const uint64 step = std::min<uint64>(n - done, zeros.size());
        crc.Process(zeros.data(), (int)step);
        done += step;
    }
    Put32(s, crc.CRC());
    Put32(s, (uint32)n);
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(VFSOpen, PlainFiles) {
    TempDir dir;
    WriteFile(dir / "My Disk.atr", "disk bytes");

    for (const std::wstring& path : {Wide(dir / "My Disk.atr"), L"file://" + Wide(dir / "My%20Disk.atr")}) {
        const kqrefptr<QVVFSFileView> view = Open(path);
        EXPECT_EQ(ReadAll(*view), "disk bytes");
        EXPECT_STREQ(view->GetFileName(), L"My Disk.atr");
        EXPECT_FALSE(view->IsSourceReadOnly());
    }

    chmod((dir / "My Disk.atr").c_str(), 0444);
    EXPECT_TRUE(Open(Wide(dir / "My Disk.atr"))->IsSourceReadOnly());

    const std::wstring missing = Wide(dir / "missing.atr");
    const std::wstring err = OpenError(missing);
    EXPECT_EQ(err.rfind(L"Cannot open file '" + missing + L"': ", 0), 0u) << err;
}

TEST(VFSOpen, WritesPlainFilesWholeOrInPlace) {
    TempDir dir;
    const std::string path = dir / "out.atr";
    WriteFile(path, "0123456789");

    {
        // With update set the existing bytes stay and writes land in place; releasing the view at
        // the end of the scope is enough, without Commit.
        const kqrefptr<QVVFSFileView> view = Open(Wide(path), true, true);
        EXPECT_EQ(view->GetStream().Length(), 10);
        view->GetStream().Seek(2);
        view->GetStream().Write("ab", 2);
    }
    EXPECT_EQ(ReadFile(path), "01ab456789");

    // A whole new file replaces the old one at Commit, not before.
    {
        const kqrefptr<QVVFSFileView> view = Open(Wide(path), true);
        EXPECT_EQ(view->GetStream().Length(), 0);
        view->GetStream().Write("xyz", 3);
        EXPECT_EQ(ReadFile(path), "01ab456789");
        view->Commit();
    }
    EXPECT_EQ(ReadFile(path), "xyz");

    // A save abandoned halfway (the serializer threw, the view is released without Commit)
    // leaves the old file and nothing beside it.
    EXPECT_EQ(ErrorOf([&] {
                  // The exception unwinds this lambda, so the view is released before ErrorOf
                  // returns and the folder can be inspected.
                  const kqrefptr<QVVFSFileView> view = Open(Wide(path), true);
                  view->GetStream().Write("partial", 7);
                  throw KQException("serializer failed");
              }),
              L"serializer failed");
    EXPECT_EQ(ReadFile(path), "xyz");
    // One entry means out.atr alone; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""), std::filesystem::directory_iterator()), 1);

    Open(Wide(dir / "new.atr"), true);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.atr"));
    Open(Wide(dir / "new.atr"), true)->Commit();
    EXPECT_TRUE(std::filesystem::exists(dir / "new.atr"));
    EXPECT_NE(OpenError(Wide(dir / "absent.atr"), true, true), L"<none>");  // update needs the file

    // A file the user may not write stays protected, though its folder is writable.
    if (geteuid() != 0) {
        // Root passes permission checks regardless of the mode bits, so this part is skipped for
        // it.
        chmod(path.c_str(), 0444);
        EXPECT_EQ(OpenError(Wide(path), true), L"Cannot open file '" + Wide(path) + L"': Permission denied");
        EXPECT_EQ(ReadFile(path), "xyz");
    }
}

// Host files by every name the system allows: one whose path only looks like a URL ("gz:" as a
// folder, given whole or relative to the working folder) is that file, for reading, writing
// and the file-path test; where no such file exists the text keeps its URL meaning. A name that
// is no UTF-8 opens through its host text and writes back to the same file.
TEST(VFSOpen, HostFilesWhoseNamesLookLikeURLsOrAreNoUTF8) {
    TempDir dir;
    std::filesystem::create_directories(dir / "gz:/x");
    std::filesystem::create_directories(dir / "x");
    WriteFile(dir / "gz:/x/game.atr", "real file");
    WriteFile(dir / "x/hello.gz", ReadFile(DataPath("hello.txt.gz")));
    WriteFile(dir / "caf\xE9.atr", "latin-1 name");

    // The working folder belongs to the whole process, so it is saved here and put back once the
    // relative paths are done.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir / "").c_str()), 0);
    const std::wstring paths[] = {Wide(dir / "gz://x/game.atr"), L"gz://x/game.atr"};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(testing::Message() << path);
        EXPECT_TRUE(QVVFSIsFilePath(path.c_str()));
        // The loop's own writes change the first two bytes, real file to #eal file to ##al file,
        // so the comparison starts at the third.
        EXPECT_EQ(ReadAll(*Open(path)).substr(2), "al file");
        EXPECT_STREQ(Open(path)->GetFileName(), L"game.atr");
        // Each path writes its own place.
        const kqrefptr<QVVFSFileView> view = Open(path, true, true);
        view->GetStream().Seek(&path == paths ? 0 : 1);
        view->GetStream().Write("#", 1);
    }
    EXPECT_EQ(ReadFile(dir / "gz:/x/game.atr"), "##al file");
    // There is no gz:/x/hello.gz, so the text means the gzip file x/hello.gz relative to the
    // working folder.
    EXPECT_EQ(ReadAll(*Open(L"gz://x/hello.gz")), ReadFile(DataPath("src/hello.txt")));
    EXPECT_FALSE(QVVFSIsFilePath(L"gz://x/hello.gz"));
    EXPECT_EQ(chdir(cwd), 0);

    // The byte E9 followed by a full stop is not valid UTF-8, so this name goes through the host
    // conversion instead of Wide.
    const KQStringW latin1 = KQTextHostToW((dir / "caf\xE9.atr").c_str(), -1);
    EXPECT_EQ(ReadAll(*Open(latin1.c_str())), "latin-1 name");
    {
        const kqrefptr<QVVFSFileView> view = Open(latin1.c_str(), true);
        view->GetStream().Write("saved", 5);
        view->Commit();
    }
    EXPECT_EQ(ReadFile(dir / "caf\xE9.atr"), "saved");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""), std::filesystem::directory_iterator()), 3);
}

TEST(VFSOpen, DirectViewsOpenSiblings) {
    TempDir dir;
    WriteFile(dir / "a.cas", "A");
    WriteFile(dir / "b.txt", "B");

    const kqrefptr<QVVFSFileView> view = Open(Wide(dir / "a.cas"));
    const kqrefptr<QVVFSFileView> sibling = view->TryOpenSibling(L"b.txt");
    ASSERT_TRUE(sibling);
    EXPECT_EQ(ReadAll(*sibling), "B");
    EXPECT_STREQ(sibling->GetFileName(), L"b.txt");
    EXPECT_FALSE(view->TryOpenSibling(L"missing.txt"));
}

// Only regular files open, once links are followed: a named pipe would hold the opener until a
// writer came, and a device feed it without end. Each is refused at once with what it is, for
// reading, for writing in place and as a sibling; a link to a regular file opens as the file.
TEST(VFSOpen, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.atr").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir / "pipe.atr").c_str(), (dir / "link-to-pipe.xex").c_str()), 0);
    std::filesystem::create_directory(dir / "folder.cas");
    WriteFile(dir / "real.atr", "disk bytes");
    ASSERT_EQ(symlink((dir / "real.atr").c_str(), (dir / "link-to-real.atr").c_str()), 0);

    // Opens in a thread of its own: a pipe that blocks it is given a writer after a while, so
    // that the test ends and reports what happened.
    const auto openWithin = [&](const std::function<std::wstring()>& open) {
        // This text stays when the opener needs longer than 100 * 50 ms = 5 seconds.
        std::wstring result = L"<blocked>";
        std::atomic<bool> done = false;
        std::thread opener([&] {
            const std::wstring r = open();
            // Whoever sets done first decides the outcome: a late opener finds it true and leaves
            // result alone.
            if (!done.exchange(true))
                result = r;
        });
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.exchange(true)) {
            // Both ends at once: wakes a reader and a writer alike.
            const int fd = ::open((dir / "pipe.atr").c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        // join comes before result is read: done turns true before the assignment to result, so
        // done alone does not show that the text is complete.
        opener.join();
        return result;
    };

    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {dir / "pipe.atr", "named pipe"},
        {dir / "link-to-pipe.xex", "named pipe"},
        {"/dev/zero", "character device"},
        {"/dev/urandom", "character device"},
        {dir / "folder.cas", "folder"},
    };
    for (const auto& c : cases) {
        const std::wstring path = Wide(c.path);
        const std::wstring refused = L"Cannot open '" + path + L"': it is a " + Wide(c.kind) + L", not a regular file.";
        EXPECT_EQ(openWithin([&] { return OpenError(path); }), refused) << c.path;
        if (c.path.rfind("/dev/", 0) != 0) {
            // In place needs a reader on a pipe; a folder cannot be opened for writing at all.
            const std::wstring update = openWithin([&] { return OpenError(path, true, true); });
            EXPECT_TRUE(update == refused || update.rfind(L"Cannot open file '" + path + L"': ", 0) == 0)
                << c.path << ": " << update;
        }
    }

    const kqrefptr<QVVFSFileView> view = Open(Wide(dir / "link-to-real.atr"));
    EXPECT_EQ(ReadAll(*view), "disk bytes");
    EXPECT_STREQ(view->GetFileName(), L"link-to-real.atr");
    // Runs under openWithin too, so a sibling lookup that hangs on the pipe is reported as blocked
    // instead of stopping the test.
    for (const wchar_t* sibling : {L"pipe.atr", L"link-to-pipe.xex", L"folder.cas"})
        EXPECT_EQ(openWithin([&] { return std::wstring(view->TryOpenSibling(sibling) ? L"opened" : L"null"); }), L"null")
            << sibling;
}

// Members of an archive made by Info-ZIP read back equal to the files that went in, directly
// and through a gzip-compressed copy of the archive.
TEST(VFSOpen, ZipMembersMatchTheOriginals) {
    const struct {
        const wchar_t* member;
        const char* original;
    } members[] = {
        {L"data.bin", "src/data.bin"},  // deflated
        {L"hello.txt", "src/hello.txt"},  // stored
        {L"dir/odd name!%.txt", "src/dir/odd name!%.txt"},
    };
    const std::wstring gz = W(QVMakeVFSPathForGZipFile(Wide(DataPath("sample.zip.gz")).c_str()));
    for (const auto& m : members) {
        const std::string original = ReadFile(DataPath(m.original));
        ASSERT_FALSE(original.empty()) << m.original;

        const kqrefptr<QVVFSFileView> view = Open(ZipPath(DataPath("sample.zip"), m.member));
        EXPECT_EQ(ReadAll(*view), original) << m.original;
        // The reported name keeps the folder part; the ! and % in it show that the path builder
        // escapes what the path syntax uses itself.
        EXPECT_STREQ(view->GetFileName(), m.member);
        EXPECT_TRUE(view->IsSourceReadOnly());

        const kqrefptr<QVVFSFileView> nested = Open(W(QVMakeVFSPathForZipFile(gz.c_str(), m.member)));
        EXPECT_EQ(ReadAll(*nested), original) << m.original;
    }
}

TEST(VFSOpen, ZipViewsKeepTheirArchiveAndOpenSiblingsFromTheRoot) {
    kqrefptr<QVVFSFileView> view = Open(ZipPath(DataPath("sample.zip"), L"dir/odd name!%.txt"));
    // Names are looked up from the archive root, not from dir/, and case counts, so both of these
    // find nothing.
    EXPECT_FALSE(view->TryOpenSibling(L"odd name!%.txt"));
    EXPECT_FALSE(view->TryOpenSibling(L"HELLO.TXT"));
    const kqrefptr<QVVFSFileView> sibling = view->TryOpenSibling(L"hello.txt");
    // The sibling must hold the archive open by itself once the view it came from is gone.
    view.reset();
    ASSERT_TRUE(sibling);
    EXPECT_EQ(ReadAll(*sibling), ReadFile(DataPath("src/hello.txt")));
    const kqrefptr<QVVFSFileView> again = sibling->TryOpenSibling(L"data.bin");
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadAll(*again), ReadFile(DataPath("src/data.bin")));
}

TEST(VFSOpen, ZipFailures) {
    const std::string archive = DataPath("sample.zip");
    EXPECT_EQ(OpenError(ZipPath(archive, L"hello.txt"), true), L"Cannot open .zip file for write access: " + Wide(archive));
    EXPECT_EQ(OpenError(ZipPath(archive, L"HELLO.TXT")), L"Cannot find within zip file: HELLO.TXT");
    EXPECT_EQ(OpenError(ZipPath(DataPath("src/hello.txt"), L"x")), L"Zip file has missing or bad central directory");

    // A stored member whose bytes no longer match the recorded CRC.
    TempDir dir;
    std::string bytes = ReadFile(archive);
    // The member is stored uncompressed, so its text can be found and changed in the raw archive.
    // One letter swapped keeps the sizes and offsets right and leaves the CRC as the single
    // mismatch; opening, not reading, reports it.
    const size_t at = bytes.find("Hello from");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'J';
    WriteFile(dir / "bad.zip", bytes);
    EXPECT_EQ(OpenError(ZipPath(dir / "bad.zip", L"hello.txt")), L"Read error on compressed data (CRC error).");
}

// Members whose directory entries declare other sizes than their data holds
// (data/compress/make_zip_sizes.py) are refused, not cut or padded.
TEST(VFSOpen, ZipMembersMustHoldTheDeclaredSize) {
    const std::string archive = DataPath("../compress/sizes.zip");
    EXPECT_EQ(ReadAll(*Open(ZipPath(archive, L"intact.txt"))).size(), 1000u);
    for (const wchar_t* member : {L"short.txt", L"short-stored.txt", L"long.txt"})
        EXPECT_EQ(OpenError(ZipPath(archive, member)), L"Decompression error while reading Deflate-compressed data.")
            << member;
}

// A gzip file of several members (cat a.gz b.gz) opens as their contents one after another.
TEST(VFSOpen, GzipViewsJoinMembers) {
    const std::string text = ReadFile(DataPath("../compress/text.txt"));
    const std::wstring path = W(QVMakeVFSPathForGZipFile(Wide(DataPath("../compress/concat.gz")).c_str()));
    EXPECT_EQ(ReadAll(*Open(path)), text.substr(0, 2000));
}

TEST(VFSOpen, GzipViews) {
    const std::string hello = ReadFile(DataPath("src/hello.txt"));
    const kqrefptr<QVVFSFileView> view = Open(L"gz://" + Wide(DataPath("hello.txt.gz")));
    EXPECT_EQ(ReadAll(*view), hello);
    EXPECT_STREQ(view->GetFileName(), L"hello.txt");
    EXPECT_TRUE(view->IsSourceReadOnly());
    EXPECT_FALSE(view->TryOpenSibling(L"hello.txt.gz"));

    // A gzip file inside a zip archive.
    EXPECT_EQ(ReadAll(*Open(L"gz://" + ZipPath(DataPath("nested.zip"), L"hello.txt.gz"))), hello);

    TempDir dir;
    const std::string gz = ReadFile(DataPath("hello.txt.gz"));
    const struct {
        const char* file;
        const wchar_t* name;
    } names[] = {{"x.atr.gz", L"x.atr"}, {"GAME.ATR.GZ", L"GAME.ATR"}, {".gz", L".gz"}, {"a.Gz", L"a"}, {"plain", L"plain"}};
    // The files hold identical bytes, so the name comes from the path: a .gz ending is cut
    // whatever the case of its letters, but a name that is nothing else stays whole.
    for (const auto& n : names) {
        WriteFile(dir / n.file, gz);
        EXPECT_STREQ(Open(W(QVMakeVFSPathForGZipFile(Wide(dir / n.file).c_str())))->GetFileName(), n.name) << n.file;
    }

    const std::wstring path = Wide(DataPath("hello.txt.gz"));
    EXPECT_EQ(OpenError(L"gz://" + path, true), L"Cannot open .gz file for write access: " + path);
    EXPECT_EQ(OpenError(L"gz://" + Wide(DataPath("src/hello.txt"))), L"Source stream is not in gzip format.");
}

TEST(VFSOpen, GzipSizeCeiling) {
    TempDir dir;
    constexpr uint64 kCeiling = 268435456;

    // The limit is exclusive: 2^28 bytes are refused, one fewer opens.
    WriteFile(dir / "big.gz", GzipZeros(kCeiling));
    EXPECT_EQ(OpenError(L"gz://" + Wide(dir / "big.gz")), L"Gzip stream is too large (exceeds 256MB in size).");

    WriteFile(dir / "fits.gz", GzipZeros(kCeiling - 1));
    const kqrefptr<QVVFSFileView> view = Open(L"gz://" + Wide(dir / "fits.gz"));
    IKQRandomAccessStream& s = view->GetStream();
    EXPECT_EQ(s.Length(), (sint64)(kCeiling - 1));
    // Four bytes before the end, as the length is kCeiling - 1; a request for 8 then returns 4.
    s.Seek((sint64)kCeiling - 5);
    char tail[8];
    EXPECT_EQ(s.ReadData(tail, 8), 4);
    EXPECT_EQ(std::string(tail, 4), std::string(4, '\0'));
}

// Containers nest up to the bound; one level more is invalid input, not a deeper recursion.
TEST(VFSOpen, NestingIsBounded) {
    TempDir dir;
    std::string data = "innermost";
    // Runs one past the bound, so that layer N holds N gzip layers and the last file is one level
    // too deep.
    for (int i = 0; i <= kQVVFSMaxNesting; ++i) {
        data = GzipStored(data);
        WriteFile(dir / ("layer" + std::to_string(i + 1)), data);
    }

    std::wstring path = Wide(dir / ("layer" + std::to_string(kQVVFSMaxNesting)));
    for (int i = 0; i < kQVVFSMaxNesting; ++i)
        path = L"gz://" + path;
    EXPECT_EQ(ReadAll(*Open(path)), "innermost");

    std::wstring deeper = Wide(dir / ("layer" + std::to_string(kQVVFSMaxNesting + 1)));
    for (int i = 0; i <= kQVVFSMaxNesting; ++i)
        deeper = L"gz://" + deeper;
    EXPECT_THROW(Open(deeper), QVInvalidVFSPathException);
    EXPECT_EQ(OpenError(deeper), L"Invalid VFS path: " + deeper + L".");

    // 100000 levels in half a million characters: recursion that went all the way down before
    // refusing could exhaust the stack.
    std::wstring huge;
    for (int i = 0; i < 100000; ++i)
        huge += L"gz://";
    huge += L"/x";
    EXPECT_THROW(Open(huge), QVInvalidVFSPathException);
}

TEST(VFSOpen, InvalidAndUnsupportedPaths) {
    EXPECT_EQ(OpenError(L"abc://x"), L"Invalid VFS path: abc://x.");
    // A NUL in a component would open the host file before it.
    EXPECT_EQ(OpenError(L"file:///etc/passwd%00.atr"), L"Invalid VFS path: file:///etc/passwd%00.atr.");
    // Decoding happens once per level: %2500 becomes %00 in the archive path, and that level then
    // meets the NUL. The message therefore names the inner path.
    EXPECT_EQ(OpenError(L"zip://file:%2F%2F%2Fetc%2Fpasswd%2500.zip!m.atr"),
              L"Invalid VFS path: file:///etc/passwd%00.zip.");
    EXPECT_EQ(OpenError(L"gz:///etc/passwd%00.gz"), L"Invalid VFS path: gz:///etc/passwd%00.gz.");
    EXPECT_THROW(Open(L"zip:///a.zip!"), QVInvalidVFSPathException);
    EXPECT_EQ(OpenError(L"zip://abc://x!m"), L"Invalid VFS path: abc://x.");
    EXPECT_EQ(OpenError(L"blob://x"), L"Invalid VFS path: blob://x.");  // no handler installed
    EXPECT_EQ(W(KQStringW(QVUnsupportedVFSPathException(L"special://x").wc_str())), L"Unsupported VFS path: special://x.");
}

TEST(VFSOpen, VFSExceptionMessages) {
    const struct {
        std::function<void()> bare;
        std::function<void()> withPath;
        const wchar_t* bareMessage;
        const wchar_t* pathMessage;
    } cases[] = {
        {[] { throw QVVFSNotFoundException(); }, [] { QVVFSNotFoundException().RethrowWithPath(L"a://b"); },
         L"VFS path not found.", L"VFS path not found: a://b."},
        {[] { throw QVVFSReadOnlyException(); }, [] { QVVFSReadOnlyException().RethrowWithPath(L"a://b"); },
         L"VFS path is read only.", L"VFS path is read only: a://b."},
        {[] { throw QVVFSNotAvailableException(); }, [] { QVVFSNotAvailableException().RethrowWithPath(L"a://b"); },
         L"VFS path is not available.", L"VFS path is not available: a://b."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.bare), c.bareMessage);
        EXPECT_EQ(ErrorOf(c.withPath), c.pathMessage);
    }
    EXPECT_FALSE(QVVFSReadOnlyException().HasPath());
    EXPECT_TRUE(QVVFSReadOnlyException(L"x").HasPath());
    EXPECT_STREQ(QVVFSReadOnlyException(L"x").what(), "VFS path is read only: x.");
    EXPECT_THROW(QVVFSReadOnlyException().RethrowWithPath(L"x"), QVVFSReadOnlyException);
}

TEST(VFSOpen, HandlerFailuresGetThePathOfTheLevelThatSeesThem) {
    int calls = 0;
    // The handler throws with no path, with a path of its own, a plain KQException, or returns
    // without storing a view. Of these the first and the last are reported as not found with the
    // path filled in; the other two pass unchanged.
    SpecialHandlerScope scope([&calls](const wchar_t* text, bool, bool, QVVFSFileView**) {
        ++calls;
        if (!wcscmp(text, L"missing"))
            throw QVVFSNotFoundException();
        if (!wcscmp(text, L"locked"))
            throw QVVFSReadOnlyException(L"elsewhere");
        if (!wcscmp(text, L"plain"))
            throw KQException("Handler failure.");
        // any other text: stores nothing
    });

    try {
        Open(L"special://missing");
        ADD_FAILURE() << "no exception";
    } catch (const QVVFSNotFoundException& e) {
        EXPECT_TRUE(e.HasPath());
        EXPECT_STREQ(e.wc_str(), L"VFS path not found: special://missing.");
    }
    EXPECT_EQ(OpenError(L"zip://special://missing!m"), L"VFS path not found: special://missing.");
    EXPECT_EQ(OpenError(L"special://locked"), L"VFS path is read only: elsewhere.");
    EXPECT_EQ(OpenError(L"special://plain"), L"Handler failure.");
    EXPECT_EQ(OpenError(L"special://nothing"), L"VFS path not found: special://nothing.");
    EXPECT_EQ(calls, 5);
}

TEST(VFSOpen, TextHandlersReceiveTheBodyAndFlags) {
    std::string content = "firmware";
    KQMemoryStream stream(content.data(), (uint32)content.size());
    std::vector<std::wstring> seen;
    // The released pointer hands its reference to the opener, which passes it on to Open. The
    // stream is not owned by the view, so content and stream are declared before anything that
    // uses them.
    const QVVFSTextProtocolHandler handler = [&](const wchar_t* text, bool write, bool update, QVVFSFileView** result) {
        seen.push_back(std::wstring(text) + (write ? L" w" : L"") + (update ? L" u" : L""));
        *result = QVVFSWrapStream(stream, L"fw.rom").release();
    };
    QVVFSSetBlobProtocolHandler(handler);
    SpecialHandlerScope scope(handler);

    EXPECT_EQ(ReadAll(*Open(L"blob://a%20b")), "firmware");
    Open(L"special://os", true, true);
    Open(L"special://os", true);
    const kqrefptr<QVVFSFileView> view = Open(L"blob://x");
    EXPECT_STREQ(view->GetFileName(), L"fw.rom");
    QVVFSSetBlobProtocolHandler(nullptr);

    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a%20b", L"os w u", L"os w", L"x"}));
}

TEST(VFSOpen, QvfsHandlerSlot) {
    const std::wstring zipMember = ZipPath(DataPath("sample.zip"), L"hello.txt");
    const std::wstring path = W(QVMakeVFSPath(kQVVFSProtocol_Qvfs, zipMember.c_str(), L"DOS/README.TXT"));

    EXPECT_EQ(OpenError(path), L"Inner filesystems are not supported.");
    EXPECT_EQ(OpenError(path, true), L"Inner filesystems are not supported.");

    std::string image, inner, name;
    std::string served = "inner file";
    KQMemoryStream stream(served.data(), (uint32)served.size());
    // The handler receives an open view of the zip member and the path inside it, and copies both
    // out for the checks below.
    QvfsHandlerScope scope([&](QVVFSFileView* outer, const wchar_t* innerPath, QVVFSFileView** result) {
        image = ReadAll(*outer);
        name = KQTextWToU8(KQStringSpanW(outer->GetFileName())).c_str();
        inner = KQTextWToU8(KQStringSpanW(innerPath)).c_str();
        if (!wcscmp(innerPath, L"GONE"))
            throw QVVFSNotFoundException();
        *result = QVVFSWrapStream(stream, L"README.TXT").release();
    });

    const kqrefptr<QVVFSFileView> view = Open(path);
    EXPECT_EQ(ReadAll(*view), "inner file");
    // These checks come before the GONE open, which runs the handler again and overwrites the
    // three strings.
    EXPECT_EQ(image, ReadFile(DataPath("src/hello.txt")));
    EXPECT_EQ(name, "hello.txt");
    EXPECT_EQ(inner, "DOS/README.TXT");

    EXPECT_EQ(OpenError(path, true), L"Cannot open inner filesystem for write access: " + zipMember);
    const std::wstring gone = W(QVMakeVFSPath(kQVVFSProtocol_Qvfs, zipMember.c_str(), L"GONE"));
    EXPECT_EQ(OpenError(gone), L"VFS path not found: " + gone + L".");
}

TEST(VFSOpen, WrappedViewsAndSharedArchives) {
    std::string bytes = "abc";
    KQMemoryStream stream(bytes.data(), 3);
    const kqrefptr<QVVFSFileView> wrapped = QVVFSWrapStream(stream, L"name.bin");
    // The view serves the caller's stream itself, so bytes and stream have to outlive it.
    EXPECT_EQ(&wrapped->GetStream(), &stream);
    EXPECT_STREQ(wrapped->GetFileName(), L"name.bin");
    EXPECT_TRUE(wrapped->IsSourceReadOnly());
    EXPECT_FALSE(wrapped->TryOpenSibling(L"x"));

    kqrefptr<QVVFSFileView> file = Open(Wide(DataPath("sample.zip")));
    const kqrefptr<IQVVFSZipArchive> archive = QVVFSOpenZipArchiveFromView(file);
    file.reset();  // the archive keeps its view
    EXPECT_EQ(archive->GetZipArchive().GetFileCount(), 3);
    EXPECT_FALSE(archive->TryOpenStream(L"missing"));
    const int index = archive->GetZipArchive().FindFile(L"data.bin", true);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ReadAll(*archive->OpenStream(index)), ReadFile(DataPath("src/data.bin")));

    const kqrefptr<QVVFSFileView> notZip = QVVFSWrapStream(stream, L"abc");
    EXPECT_EQ(ErrorOf([&] { QVVFSOpenZipArchiveFromView(notZip); }), L"The file is too short to be a .zip archive.");
}

}  // namespace vfs_test
