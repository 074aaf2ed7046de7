// The PCLink file server on the real serial bus of the SIO bench: command frames from a
// scripted computer, parameter blocks and data frames after the device's ACK, and every reply
// byte as POKEY receives it, over a temporary host folder.
#include <core/checksum.h>
#include <devices/host/pclink.h>
#include <support/fakeindicators.h>
#include <support/siobench.h>
#include <support/testfiles.h>

#include <base/text.h>
#include <core/consoleoutput.h>
#include <core/logchannel.h>
#include <core/propertyset.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace pclink_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8>;

// The parameter is a copy, so the caller's bytes stay as they were. The checksum covers the bytes
// present before it is appended, so an already checksummed frame must not be passed in again.
Bytes WithChecksum(Bytes v) {
    v.push_back(QVComputeSIOChecksum(v.data(), v.size()));
    return v;
}

// ACK, Complete, then a data frame with its checksum.
Bytes Reply(const Bytes& data) {
    // Reply({9}) gives 41 43 09 09: for a single byte the SIO checksum is the byte itself.
    Bytes v{0x41, 0x43};
    const Bytes d = WithChecksum(data);
    v.insert(v.end(), d.begin(), d.end());
    return v;
}

// ACK for the command frame, ACK for the data frame, then Complete. It says that the block
// arrived, not that the function worked: a bad handle or a missing file gets these same three
// bytes, and its error shows up in the status or in the read phase.
const Bytes kPutOK = {0x41, 0x41, 0x43};

// Builds the 100-byte parameter block. The setters return the block so that calls can be chained.
// Bytes without a setter, such as the stamp at 2-7 and the attribute change at 10, are written
// straight into b by the tests that need them.
struct Block {
    // The parentheses matter: they make 100 zeros, where braces would make the two bytes 100 and
    // 0. The zeros also end any path shorter than its field.
    Bytes b = Bytes(100, 0);

    Block(uint8 fn, uint8 handle = 0) {
        b[0] = fn;
        b[1] = handle;
    }
    // Low byte first, 24 bits; bits 24-31 are dropped. fseek takes its target position from the
    // same three bytes, and a created file's day, month and year lie there too, so an open block
    // cannot carry both.
    Block& Count(uint32 n) {
        b[2] = (uint8)n;
        b[3] = (uint8)(n >> 8);
        b[4] = (uint8)(n >> 16);
        return *this;
    }
    // The tests use 4 to read, 8 to create, 9 to append and 12 for a handle that can both read and
    // write.
    Block& Mode(uint8 m) {
        b[8] = m;
        return *this;
    }
    Block& Attr(uint8 filter) {
        b[9] = filter;
        return *this;
    }
    // 8 + 3 characters at offset 11 (or 23), space-padded.
    Block& Name(const std::string& n, size_t at = 11) {
        // resize also cuts: a string longer than 11 characters loses its end without notice, so
        // the extension has to start at character 8 of the literal.
        std::string field = n;
        field.resize(11, ' ');
        for (size_t i = 0; i < 11; ++i)
            b[at + i] = (uint8)field[i];
        return *this;
    }
    // The field runs from 35 to the last byte of the block, 35 + 65 = 100. A path of 65 characters
    // fills it and has no zero after it.
    Block& Path(const std::string& p) {
        for (size_t i = 0; i < p.size() && i < 65; ++i)
            b[35 + i] = (uint8)p[i];
        return *this;
    }
};

// Gives each test its own folder, bus and device. Put, Read and Status are the three exchanges a
// computer makes, and Call and Open chain them in the order the device expects: block first,
// result after. Members are destroyed in reverse order, so the device goes before the bench and
// indicators it was given, and the folder goes last.
class PCLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        // The served folder is a child of the temporary one, which leaves room beside it for files
        // the device must not reach.
        fs::create_directory(Root());
        mDevice.InitIndicators(&mIndicators);
        mDevice.InitSIO(&mBench.mBus);
        QVPropertySet p;
        p.SetString("path", KQTextU8ToW(Root().c_str(), -1).c_str());
        p.SetBool("write", true);
        mDevice.SetSettings(p);
    }
    // A test that stops early can leave entries without write permission, so the owner's rights
    // are put back before the temporary folder is destroyed.
    void TearDown() override {
        mDevice.ColdReset();
        mDevice.Shutdown();
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(mDir / "", ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }

    std::string Root() const { return mDir / "root"; }
    std::string At(const std::string& n) const { return Root() + "/" + n; }
    // The stream is a temporary, closed at the end of the statement, so the data is in the file
    // before the next command runs.
    void Write(const std::string& n, const std::string& data) { std::ofstream(At(n), std::ios::binary) << data; }

    // One command: frame, optional data frame after the ACK, every byte back.
    Bytes Run(uint8 command, uint8 aux1, uint8 aux2 = 0, const Bytes& data = {}, uint32 cyclesPerBit = 93,
              uint8 device = 0x6F) {
        // The data is sent as given, so callers add the checksum themselves. 93 cycles a bit is
        // the standard SIO rate, about 19,200 bits a second.
        return mBench.Exchange(mStart, device, command, aux1, aux2, data, cyclesPerBit);
    }
    // aux1 carries the length of the data frame, here the whole block.
    Bytes Put(const Block& block) { return Run(0x50, 100, 0, WithChecksum(block.b)); }
    // The reply's data frame (without ACK, Complete and checksum); empty when there is none.
    Bytes Read() {
        // The command carries no function number: it fetches the result of the block put last. A
        // reply of 41 43 0E 00 00 0E comes back as {14, 0, 0}.
        const Bytes r = Run(0x52, 0);
        return r.size() > 3 ? Bytes(r.begin() + 2, r.end() - 1) : Bytes();
    }
    Bytes Status() {
        // Seven bytes are ACK, Complete, four status bytes and the checksum. A reply of another
        // size is returned whole, so that a failed comparison prints what really came.
        const Bytes r = Run(0x53, 0);
        return r.size() == 7 ? Bytes(r.begin() + 2, r.end() - 1) : r;
    }
    // Byte 1 is the error, with 1 for success. at() throws on a reply too short to have one, which
    // fails the test instead of reading past the end.
    uint8 Error() { return Status().at(1); }
    // A function whose result is its error byte.
    uint8 Call(const Block& block) {
        // This stops after the status. For a function with a read phase, such as fread, the caller
        // still has to fetch the data with Read.
        EXPECT_EQ(Put(block), kPutOK);
        return Error();
    }
    // fopen or ffirst; the handle and the entry.
    Bytes Open(const Block& block) {
        // No status is asked for here; tests that expect the open to fail use Put and Error
        // instead.
        EXPECT_EQ(Put(block), kPutOK);
        return Read();
    }
    static std::string EntName(const Bytes& entry, size_t at = 6) {
        // The entry must hold at least at + 11 bytes. Replies put a handle or status byte in front
        // of the entry, which is why the tests pass 7 and not the default 6.
        return std::string(entry.begin() + (ptrdiff_t)at, entry.begin() + (ptrdiff_t)at + 11);
    }

    QVTestTempDir mDir{"qvpclink"};
    SIOBench mBench;
    FakeIndicatorManager mIndicators;
    QVPCLinkDevice mDevice;
    uint64 mStart = 1000;
};

TEST_F(PCLinkTest, AnswersOnlyItsIdAtTheRatesItListensAt) {
    // The answer 9 is a POKEY divisor: 2 x (9 + 7) = 32 cycles a bit, the middle of the high-speed
    // range tried below.
    EXPECT_EQ(Run(0x3F, 0), Reply({9}));
    EXPECT_TRUE(Run(0x3F, 0, 0, {}, 93, 0x70).empty()) << "another id";
    EXPECT_EQ(Run(0x3F, 0, 0, {}, 32), Reply({9})) << "30-34 cycles a bit";
    // 40 and 28 lie on either side of that range. The frame is ignored, with no NAK, unlike the
    // unsupported command that follows.
    EXPECT_TRUE(Run(0x3F, 0, 0, {}, 40).empty());
    EXPECT_TRUE(Run(0x3F, 0, 0, {}, 28).empty());
    EXPECT_EQ(Run(0x51, 0), Bytes{0x4E}) << "unsupported: NAK";

    // Bit 7 set: the reply goes at 45 cycles a bit; high speed without it at 34.
    auto lastRate = [&] {
        // Searches the recorded calls from the newest back, so it finds the last byte of the
        // latest reply.
        for (auto it = mBench.mPokey.mCalls.rbegin(); it != mBench.mPokey.mCalls.rend(); ++it) {
            if (it->mText.rfind("receive ", 0) == 0) {
                // "receive " is 8 characters long, so the search from 8 finds the space after the
                // first field, and the rate starts behind it. If nothing follows the rate, the
                // second find gives npos and substr takes the rest.
                const size_t rate = it->mText.find(' ', 8) + 1;
                return it->mText.substr(rate, it->mText.find(' ', rate) - rate);
            }
        }
        return std::string();
    };
    EXPECT_EQ(Run(0xBF, 0, 0, {}, 32), Reply({9}));
    EXPECT_EQ(lastRate(), "45");
    EXPECT_EQ(Run(0x3F, 0, 0, {}, 33), Reply({9}));
    EXPECT_EQ(lastRate(), "34");

    // No folder: silent.
    QVPropertySet none;
    mDevice.SetSettings(none);
    EXPECT_TRUE(Run(0x3F, 0).empty());
}

// The log hooks are plain function pointers with no context argument, so the text has to be
// gathered in a global.
std::string gLog;
void LogText(QVLogChannel*, const char* text) { gLog += text; }
void LogTextV(QVLogChannel*, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    gLog += buf;
}

// The trace of the "PCLINK" channel, for the commands and functions that write one.
TEST_F(PCLinkTest, TracesCommandsAndFunctions) {
    // The hooks belong to the whole process. They are saved here and put back before the
    // comparison, so that a wrong trace does not leave later tests writing into gLog.
    const QVLogWriteFn oldText = g_pQVLogWrite;
    const QVLogWriteVFn oldFormat = g_pQVLogWriteV;
    g_pQVLogWrite = LogText;
    g_pQVLogWriteV = LogTextV;
    g_QVLCPCLink.mbEnabled = true;
    gLog.clear();
    Write("t.bin", "x");
    Run(0x3F, 0);
    Run(0x51, 0);
    Call(Block(8));
    Open(Block(9).Mode(4).Name("T       BIN").Path("\\"));
    // Ten bytes are asked of a one-byte file, so the trace shows a length of 1 in the status and
    // in the read.
    Call(Block(0, 1).Count(10));
    Read();
    Call(Block(2, 1).Count(0));
    // Put alone leaves out the status command, so ftell and fnext add one line each where a Call
    // adds two.
    Put(Block(3, 1));
    Put(Block(6, 1));
    Call(Block(7, 1));
    Call(Block(16).Path("X"));
    Call(Block(12).Name("NONE"));
    Call(Block(40));
    g_QVLCPCLink.mbEnabled = false;
    g_pQVLogWrite = oldText;
    g_pQVLogWriteV = oldFormat;
    // The length in a status line is the last one set, not one for the current function: 6f00
    // comes from init and stays through fopen, and the 0001 of the fread is still there when later
    // functions fail.
    EXPECT_EQ(gLog, "Sending high-speed index\n"
                    "Unsupported command $51\n"
                    "Received init command.\n"
                    "Sending status: Flags=$00, Error=  1, Length=6f00\n"
                    "Received fopen() command: [\\]\n"
                    "Received fread($01,10) command.\n"
                    "Sending status: Flags=$00, Error=  1, Length=0001\n"
                    "Read at pos 0/1, len 1, actual 1\n"
                    "Received fseek($01,0) command.\n"
                    "Sending status: Flags=$00, Error=  1, Length=0001\n"
                    "Received ftell($01) command.\n"
                    "Received fnext($01) command.\n"
                    "Received close($01) command.\n"
                    "Sending status: Flags=$00, Error=  1, Length=0001\n"
                    "Received chdir() command: [X]\n"
                    "Sending status: Flags=$00, Error=150, Length=0001\n"
                    "Received remove() command.\n"
                    "Sending status: Flags=$00, Error=170, Length=0001\n"
                    "Unsupported put for function $28\n"
                    "Sending status: Flags=$00, Error=146, Length=0001\n");
}

TEST_F(PCLinkTest, InitFreeSpaceAndPutFrames) {
    EXPECT_EQ(Call(Block(8)), 1);
    EXPECT_EQ(Status(), (Bytes{0, 1, 0x00, 0x6F}));

    EXPECT_EQ(Put(Block(19)), kPutOK);
    Bytes free(64, 0);
    const Bytes head = {0x21, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 'P', 'C', 'L', 'i', 'n', 'k', ' ', ' ',
                        0x00, 0x01, 0x80, 0x00, 0x02, 0x00, 0x00, 0x01};
    // The 30 bytes of head are laid over 64 zeros, so the comparison also requires the remaining
    // 34 to be zero.
    std::copy(head.begin(), head.end(), free.begin());
    EXPECT_EQ(Read(), free);

    // A 256-byte frame (aux1 0) keeps its first 100 bytes; a short one replaces only its own.
    Bytes big(256, 0xEE);
    big[0] = 17;  // getcwd
    EXPECT_EQ(Run(0x50, 0, 0, WithChecksum(big)), kPutOK);
    EXPECT_EQ(Read(), Bytes(64, 0));
    // These two bytes replace just the function number and the handle; the path field at 35-99 is
    // untouched.
    Bytes small = {16, 0};
    EXPECT_EQ(Run(0x50, 2, 0, WithChecksum(small)), kPutOK);
    EXPECT_EQ(Error(), 165) << "the chdir path is still the 0xEE bytes of the big frame";

    // Function numbers the device does not carry out: the block is still accepted, and 146 appears
    // in the status.
    for (uint8 fn : {5, 18, 20, 33})
        EXPECT_EQ(Call(Block(fn)), 146) << (int)fn;
}

TEST_F(PCLinkTest, OpensReadsWritesAndCountsHandles) {
    Write("data.bin", "0123456789abcd");
    Bytes r = Open(Block(9).Mode(4).Name("DATA    BIN"));
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0x08);
    // The length is in bytes 4-6, low byte first. Shifts bind tighter than |, so no brackets are
    // needed.
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16, 14);
    EXPECT_EQ(EntName(r, 7), "DATA    BIN");

    // From position 10 of 14, a request for 10 bytes succeeds with 4. The status gives that count,
    // which tells the computer how long a data frame to expect. The next request finds nothing
    // left and gets 136.
    EXPECT_EQ(Call(Block(2, 1).Count(10)), 1);
    EXPECT_EQ(Call(Block(0, 1).Count(10)), 1);
    EXPECT_EQ(Status(), (Bytes{0, 1, 4, 0})) << "four bytes left";
    EXPECT_EQ(Read(), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(Call(Block(0, 1).Count(10)), 136);
    EXPECT_EQ(Call(Block(1, 1).Count(1)), 135) << "not open for writing";
    EXPECT_EQ(Put(Block(3, 1)), kPutOK);
    EXPECT_EQ(Read(), (Bytes{14, 0, 0}));
    EXPECT_EQ(Put(Block(3, 0)), kPutOK);
    EXPECT_EQ(Read(), (Bytes{0, 0, 0})) << "ftell on a bad handle sends zeros";
    EXPECT_EQ(Error(), 134);
    EXPECT_EQ(Put(Block(0, 20).Count(2)), kPutOK);
    EXPECT_EQ(Error(), 134);

    // Fifteen handles, then 161 and handle 16, whose read phase reports 134.
    for (int i = 2; i <= 15; ++i)
        EXPECT_EQ(Open(Block(9).Mode(4).Name("DATA    BIN"))[0], i);
    EXPECT_EQ(Put(Block(9).Mode(4).Name("DATA    BIN")), kPutOK);
    EXPECT_EQ(Error(), 161);
    r = Read();
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(Error(), 134);

    testing::internal::CaptureStdout();
    // Collects the dump's lines in a string; standard output is captured around the call and
    // thrown away.
    struct Lines final : QVConsoleOutput {
        void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
        std::string mText;
    } lines;
    mDevice.DumpStatus(lines);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.mText.find("Current directory: \n\nHandle $01: Read [DATA.BIN]\n"), std::string::npos)
        << lines.mText;

    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(Call(Block(7, (uint8)i)), 1);
    // Closing a handle that cannot exist succeeds, whereas fread and ftell on a bad handle give
    // 134.
    EXPECT_EQ(Call(Block(7, 99)), 1);
}

TEST_F(PCLinkTest, CreatesAppendsAndWrites) {
    // A created file: flags $08, length 0 and the requested name; left open.
    Bytes r = Open(Block(9).Mode(8).Name("NEW     TXT"));
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0x08);
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16, 0);
    EXPECT_EQ(EntName(r, 7), "NEW     TXT");
    EXPECT_TRUE(fs::exists(At("NEW.TXT")));
    EXPECT_EQ(Call(Block(1, 1).Count(5)), 1);
    // fwrite takes two exchanges: the block announces the count, then command $52 carries the data
    // from the computer. In this direction the reply is that of a put.
    EXPECT_EQ(Run(0x52, 0, 0, WithChecksum({'h', 'e', 'l', 'l', 'o'})), kPutOK);
    EXPECT_EQ(Error(), 1);
    EXPECT_EQ(Call(Block(7, 1)), 1);
    EXPECT_EQ(QVTestReadFile(At("NEW.TXT")), (Bytes{'h', 'e', 'l', 'l', 'o'}));

    // Append: ftell gives the old length.
    EXPECT_EQ(Open(Block(9).Mode(9).Name("NEW     TXT"))[0], 1);
    EXPECT_EQ(Put(Block(3, 1)), kPutOK);
    EXPECT_EQ(Read(), (Bytes{5, 0, 0}));
    // A handle not open for reading seeks no further than its end; writes stop at 16,777,215.
    EXPECT_EQ(Call(Block(2, 1).Count(0xFFFFFF)), 166);
    // Closing frees handle 1, so the next open gets the same number.
    EXPECT_EQ(Call(Block(7, 1)), 1);
    EXPECT_EQ(Open(Block(9).Mode(12).Name("NEW     TXT"))[0], 1);
    EXPECT_EQ(Call(Block(2, 1).Count(0xFFFFFF)), 1);
    // The position is already 16,777,215, the largest value 24 bits can hold, so a single byte
    // more is refused with 162.
    EXPECT_EQ(Call(Block(1, 1).Count(1)), 162);
    EXPECT_EQ(Call(Block(7, 1)), 1);

    // A wildcard that names nothing cannot be created; read mode finds nothing.
    EXPECT_EQ(Put(Block(9).Mode(8).Name("X?      TXT")), kPutOK);
    EXPECT_EQ(Error(), 163);
    EXPECT_EQ(Put(Block(9).Mode(4).Name("NONE    TXT")), kPutOK);
    EXPECT_EQ(Error(), 170);
}

TEST_F(PCLinkTest, DirectoryStreamsSortFoldersFirst) {
    Write("zeta.txt", "z");
    Write("Alpha.txt", "aa");
    Write("not valid name.txt", "");
    Write("!con.txt", "escaped");
    Write("con", "plain reserved");
    fs::create_directory(At("Sub"));
    fs::create_directory(At("bdir"));
    Write("Sub/inner.dat", "123");

    // The second star is character 8, the first of the extension, so the pattern takes any name
    // with any extension.
    Bytes r = Open(Block(10).Name("*       *"));
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0x28);
    EXPECT_EQ(r[2] | r[3] << 8, 0) << "first sector of the root";
    EXPECT_EQ(EntName(r, 7), "MAIN       ");
    std::vector<std::string> names;
    // The bound keeps a stream that never reports its end from hanging the test; 136 is the
    // expected way out.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Put(Block(6, 1)), kPutOK);
        const Bytes e = Read();
        ASSERT_EQ(e.size(), 24u);
        if (e[0] != 1) {
            EXPECT_EQ(e[0], 136);
            break;
        }
        names.push_back(EntName(e, 7));
    }
    // "not valid name.txt" has no 8.3 form and plain "con" is reserved, so both are left out;
    // "!con.txt" is listed without its escape mark.
    EXPECT_EQ(names, (std::vector<std::string>{"BDIR       ", "SUB        ", "ALPHA   TXT", "CON     TXT",
                                               "ZETA    TXT"}));
    // An entry takes 23 bytes, the 24-byte reply without its first byte. The length counts six of
    // them, one more than the five names listed: 138.
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16, 23 * 6);

    // A subfolder's stream: its own name and first sector 1; a pattern and fnext on a file.
    r = Open(Block(10).Path("SUB").Name("*       DAT"));
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(EntName(r, 7), "SUB        ");
    EXPECT_EQ(r[2] | r[3] << 8, 1);
    EXPECT_EQ(Put(Block(6, 2)), kPutOK);
    EXPECT_EQ(EntName(Read(), 7), "INNER   DAT");
    Write("f.txt", "");
    EXPECT_EQ(Open(Block(9).Mode(4).Name("F       TXT"))[0], 3);
    EXPECT_EQ(Put(Block(6, 3)), kPutOK);
    // fnext reports its errors in the first byte of the reply: 156 for a handle that is a file,
    // 134 for one that is not open.
    EXPECT_EQ(Read()[0], 156);
    EXPECT_EQ(Put(Block(6, 9)), kPutOK);
    EXPECT_EQ(Read()[0], 134);
    // The escaped reserved name opens by its 8.3 name.
    EXPECT_EQ(Open(Block(9).Mode(4).Name("CON     TXT"))[0], 4);
    // Seven bytes reading "escaped" show that the name led to "!con.txt" and not to the plain
    // "con" beside it.
    EXPECT_EQ(Call(Block(0, 4).Count(7)), 1);
    EXPECT_EQ(Read(), (Bytes{'e', 's', 'c', 'a', 'p', 'e', 'd'}));
}

TEST_F(PCLinkTest, PathsMapToHostNamesOfAnyCase) {
    fs::create_directories(At("Games/Arcade"));
    Write("Games/Arcade/Pac.Xex", "pac");
    EXPECT_EQ(Call(Block(16).Path("games>arcade")), 1);
    EXPECT_EQ(Put(Block(17)), kPutOK);
    Bytes cwd(64, 0);
    const std::string text = "\\GAMES\\ARCADE";
    std::copy(text.begin(), text.end(), cwd.begin());
    EXPECT_EQ(Read(), cwd);
    EXPECT_EQ(Open(Block(9).Mode(4).Name("PAC     XEX"))[0], 1);
    EXPECT_EQ(Call(Block(0, 1).Count(3)), 1);
    EXPECT_EQ(Read(), (Bytes{'p', 'a', 'c'}));

    // The current folder is two levels deep, so the third step up has nowhere to go.
    EXPECT_EQ(Call(Block(16).Path("<<<")), 150) << "above the root";
    EXPECT_EQ(Call(Block(16).Path("\\NOWHERE")), 150);
    EXPECT_EQ(Call(Block(16).Path("A..B")), 165);
    // Two steps up work only from \GAMES\ARCADE, so this also shows that the failed changes above
    // left the current folder alone.
    EXPECT_EQ(Call(Block(16).Path("..\\..")), 1);
    std::string deep;
    for (int i = 0; i < 7; ++i)
        deep += "\\ABCDEFGH.IJK";
    // One "\ABCDEFGH.IJK" is 13 characters, so 65 hold exactly five whole names. No name is cut,
    // and 182 is about the path's length, not its spelling.
    EXPECT_EQ(Call(Block(16).Path(deep.substr(0, 65))), 182);

    // Changes reach the host entries of other case; new entries get the upper-case name.
    EXPECT_EQ(Call(Block(14).Path("\\GAMES").Name("NEWDIR")), 1);
    EXPECT_TRUE(fs::is_directory(At("Games/NEWDIR")));
    EXPECT_EQ(Call(Block(15).Path("\\GAMES").Name("NEWDIR")), 1);
    EXPECT_FALSE(fs::exists(At("Games/NEWDIR")));
    // The old name is at offset 11 and the new one at 23; both belong to the folder given in the
    // path.
    EXPECT_EQ(Call(Block(11).Path("\\GAMES\\ARCADE").Name("PAC     XEX").Name("MS      XEX", 23)), 1);
    EXPECT_TRUE(fs::exists(At("Games/Arcade/MS.XEX")));
    EXPECT_EQ(Call(Block(12).Path("\\GAMES\\ARCADE").Name("MS      XEX")), 1);
    EXPECT_FALSE(fs::exists(At("Games/Arcade/MS.XEX")));
}

TEST_F(PCLinkTest, RenamesNeverReplaceAndWriteOffRefusesChanges) {
    Write("a.txt", "a");
    Write("b.txt", "b");
    EXPECT_EQ(Call(Block(11).Name("A       TXT").Name("B       TXT", 23)), 255);
    EXPECT_EQ(QVTestReadFile(At("a.txt")), Bytes{'a'});
    EXPECT_EQ(QVTestReadFile(At("b.txt")), Bytes{'b'});
    EXPECT_EQ(Call(Block(11).Name("A       TXT").Name("C       TXT", 23)), 1);
    EXPECT_TRUE(fs::exists(At("C.TXT")));
    EXPECT_EQ(Call(Block(11).Name("NONE    TXT").Name("D       TXT", 23)), 170);

    // A set without "write" turns writing off. The folder stays the same, so the refusals below
    // come from that setting alone.
    QVPropertySet p;
    p.SetString("path", KQTextU8ToW(Root().c_str(), -1).c_str());
    mDevice.SetSettings(p);
    for (uint8 fn : {11, 12, 13, 14, 15})
        EXPECT_EQ(Call(Block(fn).Name("B       TXT").Name("E       TXT", 23)), 135) << (int)fn;
    for (uint8 mode : {8, 9, 12}) {
        EXPECT_EQ(Put(Block(9).Mode(mode).Name("B       TXT")), kPutOK);
        EXPECT_EQ(Error(), 135) << (int)mode;
    }
    EXPECT_EQ(QVTestReadFile(At("b.txt")), Bytes{'b'});
    QVPropertySet out;
    mDevice.GetSettings(out);
    // The path comes back with a slash at its end, and "write" is left out while it is off.
    EXPECT_EQ(KQTextWToU8(out.ToCommandLineString().c_str(), -1), ("path=" + Root() + "/").c_str());
}

TEST_F(PCLinkTest, StampsAndLocksApplyToFiles) {
    QVPropertySet p;
    p.SetString("path", KQTextU8ToW(Root().c_str(), -1).c_str());
    p.SetBool("write", true);
    p.SetBool("set_timestamps", true);
    mDevice.SetSettings(p);
    Block open = Block(9).Mode(8).Name("STAMP   TXT");
    const uint8 stamp[6] = {24, 12, 99, 10, 30, 15};  // 24 Dec 1999 10:30:15 local time
    // Day, month, two-digit year, hour, minute, second, in bytes 2-7 of the block; 99 is read as
    // 1999.
    std::copy(stamp, stamp + 6, open.b.begin() + 2);
    EXPECT_EQ(Open(open)[0], 1);
    EXPECT_EQ(Call(Block(7, 1)), 1);
    KQExpandedDate d;
    d.mYear = 1999, d.mMonth = 12, d.mDay = 24, d.mHour = 10, d.mMinute = 30, d.mSecond = 15;
    struct stat st;
    ASSERT_EQ(stat(At("STAMP.TXT").c_str(), &st), 0);
    // The expected time goes through the same local-time conversion, so the test does not depend
    // on the host's time zone.
    EXPECT_EQ((sint64)st.st_mtime, KQGetDateAsTimeT(KQDateFromLocalDate(d)));

    EXPECT_EQ(Call(Block(13).Name("STAMP   TXT").Attr(0)), 1) << "no change asked";
    Block lock = Block(13).Name("STAMP   TXT");
    // Byte 10 holds the change to make and byte 9 the filter: $01 locks here and $10 unlocks
    // further down. With both at 0, as above, the call succeeds and changes nothing.
    lock.b[10] = 0x01;
    EXPECT_EQ(Call(lock), 1);
    ASSERT_EQ(stat(At("STAMP.TXT").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; a locked file has none of them. After
    // unlocking, only the owner's bit is required.
    EXPECT_FALSE(st.st_mode & 0222);
    // Locked entries pass a filter that asks for them.
    EXPECT_EQ(Open(Block(10).Name("*       *").Attr(0x01))[1], 0x28);
    EXPECT_EQ(Put(Block(6, 1)), kPutOK);
    Bytes e = Read();
    EXPECT_EQ(e[0], 1);
    // $08 as for any file, plus $01 for the lock.
    EXPECT_EQ(e[1], 0x09);
    lock.b[10] = 0x10;
    EXPECT_EQ(Call(lock), 1);
    ASSERT_EQ(stat(At("STAMP.TXT").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & 0200);
}

TEST_F(PCLinkTest, NothingOutsideTheFolderIsReached) {
    fs::create_directory(mDir / "outside");
    std::ofstream(mDir / "outside/secret.txt") << "secret";
    // A relative target is resolved from the link's own folder, so this leads from root to its
    // sibling "outside". The next link has a full path, so both kinds of link are tried.
    fs::create_directory_symlink("../outside", At("escape"));
    fs::create_symlink(mDir / "outside/secret.txt", At("leak.txt"));
    Write("in.txt", "in");
    fs::create_symlink("in.txt", At("alias.txt"));

    Bytes r = Open(Block(10).Name("*       *"));
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Put(Block(6, 1)), kPutOK);
        const Bytes e = Read();
        if (e.empty() || e[0] != 1)
            break;
        names.push_back(EntName(e, 7));
    }
    // A link whose target stays inside the folder is listed like a file; the two that lead out are
    // missing.
    EXPECT_EQ(names, (std::vector<std::string>{"ALIAS   TXT", "IN      TXT"}));
    EXPECT_EQ(Put(Block(9).Mode(4).Name("LEAK    TXT")), kPutOK);
    EXPECT_EQ(Error(), 170);
    EXPECT_EQ(Call(Block(16).Path("ESCAPE")), 150);
    EXPECT_EQ(Put(Block(9).Mode(8).Path("ESCAPE").Name("NEW     TXT")), kPutOK);
    // Which error comes back is left open here; what counts is that the open fails and, as checked
    // below, creates nothing outside.
    EXPECT_NE(Error(), 1);
    EXPECT_EQ(Call(Block(12).Name("LEAK    TXT")), 170);
    EXPECT_TRUE(fs::exists(mDir / "outside/secret.txt"));
    EXPECT_FALSE(fs::exists(mDir / "outside/NEW.TXT"));
    // The directory stream still holds handle 1, and the failed opens used none up, so this one
    // gets 2.
    EXPECT_EQ(Open(Block(9).Mode(4).Name("ALIAS   TXT"))[0], 2);
}

// These name functions need neither bus nor device, so no fixture is used.
TEST(PCLinkNames, ParsesResolvesAndMerges) {
    struct PathCase {
        const char* path;
        const char* current;
        uint8 status;
        const char* resolved;
    };
    // 150 is for a step above the root and 165 for a malformed name. A single separator at the end
    // and an empty extension are accepted, two separators in a row are not, and an empty path
    // gives the current folder.
    const PathCase paths[] = {
        {"games>arcade", "", 1, "\\GAMES\\ARCADE"}, {"\\X", "\\A\\B", 1, "\\X"},
        {"<", "\\A\\B", 1, "\\A"},                   {"..>C", "\\A\\B", 1, "\\A\\C"},
        {"..", "", 150, ""},                         {"<", "", 150, ""},
        {"A>>B", "", 165, ""},                       {"\\\\A", "", 165, ""},
        {"NINECHARS", "", 165, ""},                  {"A.B.C", "", 165, ""},
        {"A.EXTX", "", 165, ""},                     {"X.", "", 1, "\\X"},
        {".", "", 165, ""},                          {"A\\", "", 1, "\\A"},
        {"a-b", "", 165, ""},                        {"", "\\Q", 1, "\\Q"},
    };
    for (const PathCase& c : paths) {
        KQStringA out;
        EXPECT_EQ(QVPCLinkResolvePathStatic((const uint8*)c.path, strlen(c.path), c.current, out), c.status)
            << c.path;
        // The resolved text is compared for successes only; nothing is required of it after an
        // error.
        if (c.status == 1) {
            EXPECT_STREQ(out.c_str(), c.resolved) << c.path;
        }
    }

    QVPCLinkFileName n;
    ASSERT_TRUE(n.ParseFromNet((const uint8*)"ab*     t* "));
    EXPECT_EQ(std::string((const char*)n.mName, 11), "AB??????T??");
    EXPECT_FALSE(n.ParseFromNet((const uint8*)"A-B        "));
    for (const wchar_t* bad : {L"con", L"$readme.txt", L"toolongname.txt", L"a.b.c", L"x.long", L".hidden", L"sp ace"})
        EXPECT_FALSE(n.ParseFromNative(bad)) << KQTextWToU8(bad, -1).c_str();
    ASSERT_TRUE(n.ParseFromNative(L"!lpt1.x"));
    KQStringW native;
    n.AppendNative(native);
    // The escape mark is not part of the 8.3 name; it is put back because LPT1 is reserved.
    EXPECT_EQ(KQTextWToU8(native.c_str(), -1), "!LPT1.X");
    ASSERT_TRUE(n.ParseFromNative(L"abc.doc"));
    QVPCLinkFileName pattern;
    ASSERT_TRUE(pattern.ParseFromNet((const uint8*)"X*      TXT"));
    // Question marks take the character of ABC.DOC at the same place and other characters replace
    // it: X, then B and C, with TXT for DOC.
    EXPECT_EQ(std::string((const char*)n.WildMerge(pattern).mName, 11), "XBC     TXT");
    ASSERT_TRUE(pattern.ParseFromNet((const uint8*)"?? ?       "));
    // The space at index 2 removes the C. The question mark at index 3 takes the padding after
    // ABC, and the blank extension removes DOC, which leaves AB.
    EXPECT_EQ(std::string((const char*)n.WildMerge(pattern).mName, 11), "AB         ");
}

}  // namespace pclink_test
