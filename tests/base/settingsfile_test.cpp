/*
 * Tests how the settings store is saved to a text file and loaded back, and how the configuration
 * folder is found. Each test builds a tree in a store of its own, flushes or loads it, and
 * compares the file's bytes, a canonical dump of the store and the messages on standard error. The
 * fixture points the environment at a temporary folder and clears the cached folder path, which
 * has to happen before the first lookup. Further cases cover unusable files, failed writes, folder
 * permissions, symbolic links and very deep trees.
 */
#include <base/exception.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <pthread.h>
#include <sys/resource.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace settingsfile_test {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, so a caller that needs the file to exist
// checks for that separately.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky. stat follows symbolic links, so a link reports the mode of its target.
mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Prints capitals without leading zeros, so byte 0A appears as A in the dumps.
std::string Hex(uint32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// Canonical listing of a tree: every key path, and every value with its type and contents,
// in the store's order.
void Dump(std::string& out, KQStringA& path, bool shared) {
    // Opened without create, so that dumping cannot add keys to the tree being compared. The empty
    // path opens the root.
    KQRegistryKey key(path.c_str(), shared, false);
    out += "[" + std::string(path.c_str()) + "]\n";
    {
        // The block ends the value enumeration before the walk goes down into the subkeys.
        KQRegistryValueIterator values(key);
        while (const char* name = values.Next()) {
            out += "  " + std::string(name) + " ";
            switch (key.getValueType(name)) {
                case 1:
                    out += "int " + std::to_string(key.getInt(name, 0));
                    break;
                case 2: {
                    // Strings are listed as character codes, which keeps control characters and
                    // similar-looking text distinguishable in a failed comparison.
                    KQStringW w;
                    key.getString(name, w);
                    out += "str";
                    for (wchar_t c : w)
                        out += " " + Hex((uint32)c);
                    break;
                }
                case 3: {
                    const int len = key.getBinaryLength(name);
                    std::string bytes((size_t)len, '\0');
                    key.getBinary(name, bytes.data(), len);
                    out += "bin";
                    // The cast to uint8 stops bytes from 80 upward from being sign-extended: FF
                    // prints as FF and not as FFFFFFFF.
                    for (char c : bytes)
                        out += " " + Hex((uint8)c);
                    break;
                }
            }
            out += "\n";
        }
    }
    KQRegistryKeyIterator subkeys(key);
    // One path buffer serves the whole recursion. A name is appended for the call and cut off
    // again afterwards, for example from \K to \K\Sub and back to length 2. Since the root is
    // empty, top-level keys are listed with a leading backslash.
    const uint32 len = path.size();
    while (const char* name = subkeys.Next()) {
        path += '\\';
        path += name;
        Dump(out, path, shared);
        path.resize(len);
    }
}

std::string DumpAll() {
    std::string out;
    KQStringA path;
    Dump(out, path, false);
    out += "--- shared\n";
    // The first walk has cut path back to empty, so this one starts at the root again.
    Dump(out, path, true);
    return out;
}

// Remembers an environment variable and puts it back on destruction. The optional tells a variable
// that was unset from one that was set to empty text. The name is kept as a pointer, so it must
// outlive the object; string literals do.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : mName(name) {
        // The value is copied into mOld, because the memory behind getenv may change with a later
        // setenv.
        if (const char* v = std::getenv(name))
            mOld = v;
    }
    ~ScopedEnv() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }
    void Set(const char* v) { setenv(mName, v, 1); }
    void Unset() { unsetenv(mName); }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

// Every test runs with XDG_CONFIG_HOME and HOME pointing into a fresh temporary folder and
// with a fresh store installed.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/qv_settings_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mTemp = tmpl;
        mXdg.Set((mTemp / "config").c_str());
        mHome.Set((mTemp / "home").c_str());
        // Comes after the variables are set, so that the next lookup works out the folder from the
        // new values.
        QVResetConfigDirCache();
        InstallFreshStore();
    }

    // The store is detached while it still exists. The error_code form of remove_all keeps a
    // failed cleanup from throwing. The variables themselves are restored later, when the
    // fixture's members are destroyed.
    void TearDown() override {
        KQSetRegistryProvider(nullptr);
        QVResetConfigDirCache();
        std::error_code ec;
        fs::remove_all(mTemp, ec);
    }

    void InstallFreshStore() {
        // emplace destroys the old store first, so the global must let go of it before that. A key
        // object opened on the old store must not outlive this call, because its handle belongs to
        // that store.
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
    }

    fs::path SettingsPath() const { return mTemp / "config" / "quelvan" / "settings.ini"; }

    // The load and save functions take wide paths, so the UTF-8 bytes of the path are converted.
    static std::wstring Wide(const fs::path& p) {
        const KQStringW w = KQTextU8ToW(KQStringSpanA(p.c_str()));
        return std::wstring(w.c_str());
    }

    // Does not install a fresh store itself, so a second call in one test works on the store the
    // first one filled.
    std::string LoadText(const std::string& text) {
        const fs::path p = mTemp / "input.ini";
        WriteFile(p, text);
        QVUILoadRegistry(Wide(p).c_str());
        return DumpAll();
    }

    fs::path mTemp;
    ScopedEnv mXdg{"XDG_CONFIG_HOME"};
    ScopedEnv mHome{"HOME"};
    std::optional<KQRegistryProviderMemory> mStore;
};

// A tree with every value type, nested keys, a key with only subkeys, names with blanks,
// punctuation and UTF-8, and strings that need every kind of escape.
void FillTree() {
    {
        // Each key lives in its own block and is closed before the function returns, so the caller
        // may replace the store afterwards.
        KQRegistryKey k("QuelvanSDL\\Settings", false, true);
        k.setInt("Zero", 0);
        k.setInt("Min", INT_MIN);
        k.setInt("Max", INT_MAX);
        k.setInt("Minus one", -1);
        k.setBool("Flag", true);
        k.setString("Empty", L"");
        k.setString("Escapes", L"quote\" back\\ \a\b\t\n\v\f\r end");
        k.setString("Controls", L"\x01\x1F\x7F");
        k.setString("Latin", L"caf\u00E9 na\u00EFve");
        // The letters A, f9 and BEEF follow characters that are written as hex escapes and are hex
        // digits themselves. Left bare in the file, they could be read as part of the escape. The
        // g at the end is no hex digit and marks the opposite case.
        k.setString("Hex after escape", L"\u00E9A\u00E9f9\U0001F600BEEF\U0001F600g");
        // Covers the largest four-digit code and the first and last codes above it, where the
        // short escape no longer fits.
        k.setString("Wide", L"\u65E5\u672C\uFFFF \U00010000\U0010FFFF");
        k.setString("Plain 'text' [with] ;semicolon= and ? marks", L"x = [1] ; \"y\"");
        k.setString("D\xC3\xA9j\xC3\xA0 vu", L"name in UTF-8");
        k.setBinary("Empty binary", "", 0);
        std::string all;
        // Puts each byte value in once, starting with 0, so the data has to be written and read by
        // length.
        for (int i = 0; i < 256; ++i)
            all += (char)i;
        k.setBinary("All bytes", all.data(), (int)all.size());
    }
    {
        KQRegistryKey k("QuelvanSDL\\Only subkeys\\Deeper\\Deepest Key", false, true);
        k.setInt("leaf", 42);
    }
    {
        KQRegistryKey k("QuelvanSDL\\Only subkeys\\Second", false, true);
        k.setString("s", L"second");
    }
    {
        KQRegistryKey k("QuelvanSDL\\Caf\xC3\xA9 (key) = 1;", false, true);
        k.setBinary("b", "\x0A\x0B", 2);
    }
    {
        KQRegistryKey k("Machine\\Wide", true, true);
        k.setInt("shared value", 7);
    }
}

TEST_F(SettingsFile, FlushThenLoadGivesTheSameTree) {
    FillTree();
    // Taken before the flush, so it also shows up a save that changes the store.
    const std::string before = DumpAll();

    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    const std::string flushed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(flushed, "[QuelvanSDL] Settings saved to: " + SettingsPath().string() + "\n");

    // The folder and its missing parent are created private; so is the file.
    EXPECT_EQ(Mode(mTemp / "config"), 0700u);
    EXPECT_EQ(Mode(SettingsPath().parent_path()), 0700u);
    EXPECT_EQ(Mode(SettingsPath()), 0600u);
    // One directory entry means that nothing but the settings file remains in the folder after the
    // save.
    EXPECT_EQ(std::distance(fs::directory_iterator(SettingsPath().parent_path()), fs::directory_iterator()), 1);

    // With an empty store, the matching dump further down can only come from the file.
    InstallFreshStore();
    testing::internal::CaptureStderr();
    QVRegistryLoadFromDisk();
    const std::string loaded = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, "[QuelvanSDL] Settings loaded from: " + SettingsPath().string() + "\n");

    EXPECT_EQ(DumpAll(), before);

    // Writing the same tree again gives the same bytes.
    const std::string first = ReadFile(SettingsPath());
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    testing::internal::GetCapturedStderr();
    // Byte equality shows that the order and the choice of escapes survive a round trip, so
    // repeated saves do not alter the file.
    EXPECT_EQ(ReadFile(SettingsPath()), first);
}

TEST_F(SettingsFile, WriterFormat) {
    {
        KQRegistryKey root("", false, true);
        root.setInt("rootvalue", 1);
        // App and Empty parent hold no values and get no header of their own in the expected text;
        // the child's path implies them.
        KQRegistryKey k("App\\Empty parent\\Child", false, true);
        k.setInt("n", -5);
        // The bell character is written as a one-letter escape, which has a fixed end, so the F
        // after it can stay bare.
        k.setString("s", L"A\aF");
        k.setString("e", L"\u00E9A");
        k.setString("big", L"\U0001F600A!");
        k.setBinary("b", "\x0A\x0B", 2);
        k.setBinary("none", "", 0);
        KQRegistryKey s("X", true, true);
        s.setString("q", L"\"\\");
    }
    const fs::path p = mTemp / "out.ini";
    QVUISaveRegistry(Wide(p).c_str());
    // Lines end in CR LF, a blank line stands before each section, and bytes are written as two
    // hex digits separated by blanks.
    EXPECT_EQ(ReadFile(p),
              "; Quelvan settings file. EDIT AT YOUR OWN RISK.\r\n"
              "\r\n"
              "[User]\r\n"
              "\"rootvalue\" = 1\r\n"
              "\r\n"
              "[User\\App\\Empty parent\\Child]\r\n"
              "\"n\" = -5\r\n"
              "\"s\" = \"A\\aF\"\r\n"
              "\"e\" = \"\\u00E9\\u0041\"\r\n"
              "\"big\" = \"\\x1F600\\u0041!\"\r\n"
              "\"b\" = [0A 0B]\r\n"
              "\"none\" = []\r\n"
              "\r\n"
              "[Shared\\X]\r\n"
              "\"q\" = \"\\\"\\\\\"\r\n");
}

TEST_F(SettingsFile, ReaderGrammar) {
    // Feeds the reader one irregular line after another. Values are dropped when they come before
    // a header, under an unknown root, under the bare [User] header or after a header without its
    // closing bracket. Blanks before a header and text after its bracket are ignored. Names need
    // both quotes and an equals sign, and a line whose value starts like none of the three types
    // is skipped.
    const std::string text =
        "\"before\" = 1\n"
        "[Elsewhere\\K]\n"
        "\"elsewhere\" = 1\n"
        "[User]\n"
        "\"bare root\" = 1\n"
        "[User\\K\n"
        "\"no bracket\" = 1\n"
        "  \t[User\\K] trailing text\r\n"
        "; comment\r"
        "name = 1\n\r"
        "\"no equals\" 1\n"
        "\"no closing quote = 1\n"
        "\"unknown\" = x\n"
        "\"nothing\" =\n"
        "\t\"dec\"\t=\t-5 junk\n"
        "\"oct\" = 010\n"
        "\"hex\" = 0x10\n"
        "\"HEXNEG\" = -0X1f\n"
        "\"minus\" = -\n"
        "\"wrap\" = 4294967297\n"
        "\"int min\" = 2147483648\n"
        "\"saturate\" = 99999999999999999999999\n"
        "\"saturate neg\" = -99999999999999999999999\n"
        "\"u\" = \"\\u00e9\"\n"
        "\"x\" = \"\\x41\\x000000000000000042\"\n"
        "\"u then B\" = \"\\u0041B\"\n"
        "\"bad escape\" = \"ab\\qcd\"\n"
        "\"end backslash\" = \"ab\\\n"
        "\"u no digits\" = \"ab\\uZ\"\n"
        "\"simple escapes\" = \"\\\"\\'\\?\\\\\\a\\b\\f\\n\\r\\t\\v\" after\n"
        "\"utf8 bytes\" = \"\xC3\xA9\"\n"
        "\"unterminated\" = \"abc\n"
        "\"\" = \"empty name\"\n"
        "\"two\" = [0A 0B]\n"
        "\"one\" = [0A0B]\n"
        "\"trailing blank\" = [0a ]\n"
        "\"empty\" = []\n"
        "\"junk\" = [zz]\n"
        "[Shared\\S\\T]\n"
        "\"s\" = 3\n"
        "[User\\K]\n"
        "\"dec\" = \"replaced by a string\"\n";

    EXPECT_EQ(LoadText(text),
              "[]\n"
              "[\\K]\n"
              "  dec str 72 65 70 6C 61 63 65 64 20 62 79 20 61 20 73 74 72 69 6E 67\n"
              "  oct int 8\n"
              "  hex int 16\n"
              "  HEXNEG int -31\n"
              "  minus int 0\n"
              "  wrap int 1\n"
              "  int min int -2147483648\n"
              "  saturate int -1\n"
              "  saturate neg int 0\n"
              "  u str E9\n"
              "  x str 41 42\n"
              "  u then B str 41 42\n"
              "  bad escape str 61 62\n"
              "  end backslash str 61 62\n"
              "  u no digits str 61 62\n"
              "  simple escapes str 22 27 3F 5C 7 8 C A D 9 B\n"
              "  utf8 bytes str C3 A9\n"
              "  unterminated str 61 62 63\n"
              "   str 65 6D 70 74 79 20 6E 61 6D 65\n"
              "  two bin A B\n"
              "  one bin A\n"
              "  trailing blank bin A\n"
              "  empty bin\n"
              "  junk bin\n"
              "--- shared\n"
              "[]\n"
              "[\\S]\n"
              "[\\S\\T]\n"
              "  s int 3\n");
}

// The last line of the input has no break at all and must still be read.
TEST_F(SettingsFile, ReaderLineBreaks) {
    // LF, CR, CR LF and LF CR each end one line; a doubled break is an empty line.
    EXPECT_EQ(LoadText("[User\\K]\r\"a\" = 1\n\r\"b\" = 2\r\n\"c\" = 3\n\n\"d\" = 4\r\r\"e\" = 5"),
              "[]\n[\\K]\n  a int 1\n  b int 2\n  c int 3\n  d int 4\n  e int 5\n--- shared\n[]\n");
}

TEST_F(SettingsFile, MissingFileLeavesStoreEmpty) {
    // SetUp does not create the settings file, so this is an ordinary first start: one line of
    // information and no warning.
    testing::internal::CaptureStderr();
    QVRegistryLoadFromDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QuelvanSDL] No settings file found, using defaults\n");
    EXPECT_EQ(DumpAll(), "[]\n--- shared\n[]\n");
}

// A file that cannot be used is set aside under the next free name, with whatever it holds, and
// takes nothing into the store: the program starts with the defaults, says so once on standard
// error and once in its notice, and its next flush writes a new file. A named pipe is refused
// without waiting for a writer.
TEST_F(SettingsFile, UnusableFilesAreSetAside) {
    const fs::path path = SettingsPath();
    // Put in front of the zeros in one case, to show that good lines ahead of the damage are not
    // loaded either.
    const std::string valid = "[User\\QuelvanSDL\\Window Placement]\r\n\"Width\" = 800\r\n";
    // make builds the unusable file at path, and why is the reason expected both on standard error
    // and in the notice.
    const struct {
        const char* label;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"folder", [&] { fs::create_directories(path); },
         "Cannot open '" + path.string() + "': it is a folder, not a regular file."},
        {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "Cannot open '" + path.string() + "': it is a named pipe, not a regular file."},
        {"zeros", [&] { WriteFile(path, std::string(4096, '\0')); }, "It holds bytes that are not text."},
        {"values, then zeros", [&] { WriteFile(path, valid + std::string(512, '\0')); },
         "It holds bytes that are not text."},
        {"too large", [&] {
             WriteFile(path, valid);
             // Grows the file with zeros to one byte above 16 MiB: 16 << 20 is 16777216. The
             // reason reported is the size and not the zeros, so the length is judged first.
             fs::resize_file(path, (16 << 20) + 1);
         },
         "It is 16777217 bytes long, more than the 16 MiB a settings file may be."},
    };
    fs::create_directories(path.parent_path());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InstallFreshStore();
        c.make();
        // The files from earlier cases stay where they are, so the names count up: .unusable for
        // the first case, then .unusable-2, .unusable-3 and so on.
        const std::string aside = path.string() + ".unusable" + (n ? "-" + std::to_string(n + 1) : "");
        ++n;
        testing::internal::CaptureStderr();
        QVRegistryLoadFromDisk();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QuelvanSDL] Warning: the settings file " + path.string() +
                                                              " cannot be used. " + c.why + " It was kept as " + aside +
                                                              "; the defaults are used\n");
        EXPECT_EQ(DumpAll(), "[]\n--- shared\n[]\n");
        // symlink_status looks at the entry itself and does not open it, which also suits the
        // named pipe.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        EXPECT_EQ(std::string(QVRegistryTakeLoadNotice().c_str()), "The settings file could not be used.\n" + c.why +
                                                                       "\n\nIt was kept as\n" + aside +
                                                                       "\nand Quelvan started with the default settings.");
        // Taking the notice clears it, so the program can show it once.
        EXPECT_EQ(std::string(QVRegistryTakeLoadNotice().c_str()), "");
    }
    // The fourth case went to suffix 4, and its bytes are unchanged, readable lines included.
    EXPECT_EQ(ReadFile(path.string() + ".unusable-4"), valid + std::string(512, '\0'));

    // The next flush writes a fresh file; a usable one loads without a notice.
    {
        KQRegistryKey k("QuelvanSDL\\Settings", false, true);
        k.setInt("fresh", 1);
    }
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    InstallFreshStore();
    QVRegistryLoadFromDisk();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(DumpAll().find("fresh int 1"), std::string::npos) << DumpAll();
    EXPECT_EQ(std::string(QVRegistryTakeLoadNotice().c_str()), "");
    // Loading a named file that does not exist throws, whereas the load at startup treats a
    // missing file as normal.
    EXPECT_THROW(QVUILoadRegistry(Wide(mTemp / "missing.ini").c_str()), KQException);
}

// When no name is free to set the file aside, it is left as it is and no flush overwrites it.
TEST_F(SettingsFile, AnUnusableFileThatCannotBeSetAsideIsLeftAlone) {
    const fs::path path = SettingsPath();
    fs::create_directories(path.parent_path());
    WriteFile(path, std::string(100, '\0'));
    WriteFile(path.string() + ".unusable", "");
    // Together with the plain .unusable name this occupies 999 names, after which the loader gives
    // up and reports that the file exists.
    for (int n = 2; n < 1000; ++n)
        WriteFile(path.string() + ".unusable-" + std::to_string(n), "");
    testing::internal::CaptureStderr();
    QVRegistryLoadFromDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[QuelvanSDL] Warning: the settings file " + path.string() +
                  " cannot be used. It holds bytes that are not text. It could not be set aside (File exists); the "
                  "defaults are used and the file is left as it is\n");
    // The user has to be told that changes made in this run will be lost.
    EXPECT_NE(std::string(QVRegistryTakeLoadNotice().c_str()).find("will not save them"), std::string::npos);
    {
        KQRegistryKey k("QuelvanSDL\\Settings", false, true);
        k.setInt("new", 1);
    }
    testing::internal::CaptureStderr();
    // The store now holds a value worth saving, but the flush still refuses, because writing would
    // destroy the contents that could not be moved away.
    QVRegistryFlushToDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QuelvanSDL] Warning: settings not saved: the unusable settings "
                                                      "file " + path.string() + " is kept as it is\n");
    EXPECT_EQ(ReadFile(path), std::string(100, '\0'));
}

TEST_F(SettingsFile, FailedFlushKeepsTheOldFileAndSaysSo) {
    {
        KQRegistryKey k("QuelvanSDL\\Settings", false, true);
        k.setInt("old", 1);
    }
    // This first save succeeds and provides the file that the failing one must leave alone.
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    testing::internal::GetCapturedStderr();
    const std::string old = ReadFile(SettingsPath());
    ASSERT_FALSE(old.empty());

    {
        KQRegistryKey k("QuelvanSDL\\Settings", false, true);
        const std::string big(4096, 'x');
        k.setBinary("big", big.data(), (int)big.size());
    }

    // Files may not grow past a few hundred bytes: the write fails part-way (EFBIG).
    struct rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that the flush can handle.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = oldLimit;
    // Lowers just the soft limit, so the old value can be restored without privileges. The
    // 4096-byte value cannot fit in 512 bytes.
    limit.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit and the handler go back before the checks below, so that a failing check can still
    // write its report.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(err, "[QuelvanSDL] Warning: failed to save settings to " + SettingsPath().string() + "\n");
    // The old contents are complete, so the failed write did not go into the settings file itself.
    EXPECT_EQ(ReadFile(SettingsPath()), old);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(SettingsPath().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFile, FlushIntoUncreatableFolderIsReported) {
    WriteFile(mTemp / "file", "not a folder");
    // A regular file stands where the folder should be, so creating quelvan below it fails
    // whatever permissions the test runs with.
    mXdg.Set((mTemp / "file").c_str());
    // SetUp's cache reset is not enough here, as the variable has changed since; a folder cached
    // in between would hide the change.
    QVResetConfigDirCache();
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    // The load that follows finds no file and says so in the usual way, without a second warning.
    QVRegistryLoadFromDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[QuelvanSDL] Warning: failed to save settings to " + (mTemp / "file/quelvan/settings.ini").string() +
                  "\n[QuelvanSDL] No settings file found, using defaults\n");
}

TEST_F(SettingsFile, FolderOthersCanWriteToIsNotUsed) {
    const fs::path dir = SettingsPath().parent_path();
    fs::create_directories(dir);
    WriteFile(SettingsPath(), "[User\\K]\r\n\"v\" = 1\r\n");
    // Set explicitly, because the mode given by create_directories depends on the process's umask.
    chmod(dir.c_str(), 0777);
    {
        KQRegistryKey k("QuelvanSDL", false, true);
        k.setInt("secret", 1);
    }
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    // An empty store makes sure that the dump below shows what the load brought in and not the
    // value set above.
    InstallFreshStore();
    QVRegistryLoadFromDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[QuelvanSDL] Warning: failed to save settings to " + SettingsPath().string() +
                  "\n[QuelvanSDL] No settings file found, using defaults\n");
    // The refused save left the file as it was, and the dump shows that the refused load took
    // nothing from it.
    EXPECT_EQ(ReadFile(SettingsPath()), "[User\\K]\r\n\"v\" = 1\r\n");
    EXPECT_EQ(DumpAll(), "[]\n--- shared\n[]\n");

    // With the folder private again the same file loads, which shows that the folder's mode was
    // the reason for both refusals.
    chmod(dir.c_str(), 0700);
    testing::internal::CaptureStderr();
    QVRegistryLoadFromDisk();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(DumpAll(), "[]\n[\\K]\n  v int 1\n--- shared\n[]\n");
}

TEST_F(SettingsFile, FlushKeepsASymbolicLink) {
    // Lies outside the configuration folder, so the link has to be followed to another directory.
    const fs::path real = mTemp / "real.ini";
    WriteFile(real, "old");
    fs::create_directories(SettingsPath().parent_path());
    fs::create_symlink(real, SettingsPath());
    {
        KQRegistryKey k("QuelvanSDL", false, true);
        k.setInt("v", 1);
    }
    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    testing::internal::GetCapturedStderr();
    // Renaming a new file over the link would have left a regular file here and the old text in
    // the target.
    EXPECT_TRUE(fs::is_symlink(SettingsPath()));
    EXPECT_NE(ReadFile(real).find("\"v\" = 1"), std::string::npos);
}

TEST_F(SettingsFile, ConfigDirFromEnvironment) {
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // relative to the temporary folder; null: unset
        std::string expected;
    };
    // Kept in a variable because the first case stores a pointer into it.
    const std::string xdg = (mTemp / "xdg").string();
    // XDG_CONFIG_HOME wins over HOME when it has a value. Empty counts the same as unset, and both
    // lead to .config below HOME.
    const Case cases[] = {
        {xdg.c_str(), "h", xdg + "/quelvan"},
        {"", "home/u", (mTemp / "home/u/.config/quelvan").string()},
        {nullptr, "home/v", (mTemp / "home/v/.config/quelvan").string()},
    };
    for (const Case& c : cases) {
        if (c.xdg)
            mXdg.Set(c.xdg);
        else
            mXdg.Unset();
        mHome.Set((mTemp / c.home).c_str());
        // Without this, the folder cached by the previous case would be returned again.
        QVResetConfigDirCache();
        EXPECT_EQ(std::string(QVGetConfigDir().c_str()), c.expected);
        // Asking for the folder also creates it along with missing parents, and makes it private.
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
        EXPECT_EQ(Mode(c.expected), 0700u);

        // Cached: a later change of the environment has no effect.
        mXdg.Set("/nonexistent-elsewhere");
        EXPECT_EQ(std::string(QVGetConfigDir().c_str()), c.expected);
    }
}

TEST_F(SettingsFile, ConfigDirFallsBackToTmp) {
    // This folder lies outside the test's temporary directory and may belong to something else, so
    // it is removed at the end only if it was absent before. fs::remove does not delete a folder
    // that has contents.
    const bool existed = fs::exists("/tmp/quelvan");
    mXdg.Unset();
    mHome.Unset();
    QVResetConfigDirCache();
    EXPECT_STREQ(QVGetConfigDir().c_str(), "/tmp/quelvan");
    if (!existed) {
        std::error_code ec;
        fs::remove("/tmp/quelvan", ec);
    }
}
// Runs fn on a thread with a small stack of its own, so that a walk whose depth of calls grows
// with the tree would overflow it.
void RunOnSmallStack(void (*fn)(void*), void* arg) {
    // A thread start passes a single pointer, so the function and its argument travel together.
    // The struct lives in this frame, which stays valid because the thread is joined before the
    // function returns.
    struct Call {
        void (*fn)(void*);
        void* arg;
    } call{fn, arg};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 KiB must be set before the thread is created; it cannot be changed afterwards.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      Call* c = (Call*)p;
                      c->fn(c->arg);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Joins the name to itself with backslashes: three levels give k\k\k, and zero levels an empty
// path.
std::string KeyChain(int levels, const char* name = "k") {
    std::string path;
    for (int i = 0; i < levels; ++i) {
        if (i)
            path += '\\';
        path += name;
    }
    return path;
}
// A damaged or hostile file with absurdly deep key headers: those headers are skipped with
// their values and one line says so; everything else loads, and the program can still save.
TEST_F(SettingsFile, DeepHeadersAreSkippedWhenReading) {
    // Tries both limits from either side. 64 levels pass and 65 do not; the Shared path has just
    // two levels but 1021 + 1 + 3 = 1025 bytes, one too many. With the 60000-level header that
    // makes the three skipped keys of the warning. Empty parts between backslashes do not count as
    // levels.
    const std::string text = "[User\\" + KeyChain(64) + "]\r\n\"at 64\" = 1\r\n" +           // kept
                             "[User\\" + KeyChain(65) + "]\r\n\"at 65\" = 2\r\n" +            // skipped
                             "[User\\\\\\" + KeyChain(3) + "\\\\]\r\n\"empty parts\" = 3\r\n" +  // 3 levels
                             "[Shared\\" + KeyChain(1, std::string(1021, 'x').c_str()) + "\\abc]\r\n\"long\" = 4\r\n" +
                             "[User\\" + KeyChain(60000) + "]\r\n\"hostile\" = 5\r\n" +
                             "[User\\Normal]\r\n\"after\" = 6\r\n";

    testing::internal::CaptureStderr();
    const std::string dump = LoadText(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[QuelvanSDL] Warning: skipped 3 settings keys nested deeper than 64 levels or 1024 bytes\n");
    EXPECT_NE(dump.find("[\\" + KeyChain(64) + "]\n  at 64 int 1\n"), std::string::npos);
    EXPECT_EQ(dump.find("at 65"), std::string::npos);
    EXPECT_EQ(dump.find("long"), std::string::npos);
    EXPECT_EQ(dump.find("hostile"), std::string::npos);
    EXPECT_NE(dump.find("[\\k\\k\\k]\n  empty parts int 3\n"), std::string::npos);
    // A skipped header drops the values up to the next header, and this later section loads
    // normally.
    EXPECT_NE(dump.find("[\\Normal]\n  after int 6\n"), std::string::npos);

    // A file without such headers says nothing more than before.
    testing::internal::CaptureStderr();
    // The silence shows that the count of skipped keys starts again with each load.
    LoadText("[User\\A]\r\n\"v\" = 1\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    QVRegistryFlushToDisk();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[QuelvanSDL] Settings saved to: " + SettingsPath().string() + "\n");
}

// The writer keeps its own stack: a tree far deeper than any file may hold (program code can
// build one) is written from a thread with a small stack.
TEST_F(SettingsFile, WriterWalksADeepTreeWithoutRecursion) {
    constexpr int kLevels = 4000;
    {
        // Keys created by code are not held to the 64 levels that apply to headers in a file.
        KQRegistryKey deep(KeyChain(kLevels).c_str(), false, true);
        deep.setInt("bottom", 7);
        // k\k now has two subkeys, so after reaching the bottom of the chain the writer must find
        // its way back up to this one.
        KQRegistryKey side((KeyChain(2) + "\\side").c_str(), false, true);
        side.setInt("s", 1);
    }
    const fs::path out = mTemp / "deep.ini";
    // A static can be used by the lambda without a capture, and a capturing lambda would not
    // convert to the plain function pointer that RunOnSmallStack takes.
    static std::wstring sPath;
    sPath = Wide(out);
    RunOnSmallStack([](void*) { QVUISaveRegistry(sPath.c_str()); }, nullptr);

    const std::string text = ReadFile(out);
    // The long chain comes before side because it was created first. The text is compared
    // directly, as Dump itself recurses once per level.
    EXPECT_EQ(text,
              "; Quelvan settings file. EDIT AT YOUR OWN RISK.\r\n"
              "\r\n[User\\" + KeyChain(kLevels) + "]\r\n\"bottom\" = 7\r\n"
              "\r\n[User\\k\\k\\side]\r\n\"s\" = 1\r\n");
}

}  // namespace settingsfile_test
