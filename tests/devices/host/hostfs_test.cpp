// The H: device against a temporary host folder, called as the CIO hook calls it, with a
// stand-in for the hook's memory services.
#include "support/testfiles.h"

#include <base/text.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <devices/host/hostfs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hostfs_test {

namespace fs = std::filesystem;

// Drives one host device through the calls a CIO hook makes (open, get, put, special, close) and
// checks both the returned status and what is left in a temporary host folder. The fixture gives
// each test a new folder, device and 64K memory array, with unit 1 set to the folder "root" and
// writing allowed. XIO commands take their names from that array through the fake manager and
// leave text results in it. Tests mostly work on IOCB 1 and the listing helper uses IOCB 2. Steps
// within a test build on the files, open channels and current directory left by earlier steps, so
// their order matters.
class FakeCIOManager final : public IQVDeviceCIOManager {
public:
    void AddCIODevice(IQVDeviceCIO*) override { ++mAdded; }
    void RemoveCIODevice(IQVDeviceCIO*) override { ++mRemoved; }
    void NotifyCIODevicesChanged(IQVDeviceCIO*) override { ++mChanged; }
    // Copies until the first byte outside $20-$7F, so the EOL byte $9B ends a name, and keeps one
    // byte of the buffer for the closing zero. len must be at least 1. The uint16 cast wraps an
    // address past $FFFF to $0000.
    uint32 ReadFilename(uint8* buf, size_t len, uint16 address) override {
        uint32 n = 0;
        while (n < len - 1 && mMemory[(uint16)(address + n)] >= 0x20 && mMemory[(uint16)(address + n)] < 0x80) {
            buf[n] = mMemory[(uint16)(address + n)];
            ++n;
        }
        buf[n] = 0;
        return n;
    }
    // Each address is cast back to 16 bits, so a block that runs past $FFFF goes on at $0000 and
    // stays inside the array.
    void ReadMemory(void* dst, uint16 address, uint16 len) override {
        for (uint16 i = 0; i < len; ++i)
            ((uint8*)dst)[i] = mMemory[(uint16)(address + i)];
    }
    void WriteMemory(uint16 address, const void* src, uint16 len) override {
        for (uint16 i = 0; i < len; ++i)
            mMemory[(uint16)(address + i)] = ((const uint8*)src)[i];
    }
    uint8 ReadByte(uint16 address) override { return mMemory[address]; }
    void WriteByte(uint16 address, uint8 value) override { mMemory[address] = value; }
    bool IsBreakActive() override { return false; }

    // One byte for each 16-bit address, so a uint16 index is in range without a check. It starts
    // as zeros.
    std::vector<uint8> mMemory = std::vector<uint8>(65536);
    // The settings test reads mChanged to see whether a settings change sent a notice.
    int mAdded = 0, mRemoved = 0, mChanged = 0;
};

class HostFSTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        // The device's folder lies one level below the temporary folder, which lets a test put
        // files beside it and check that they stay out of reach.
        fs::create_directory(Root());
        mDevice.InitCIO(&mManager);
        mDevice.SetBasePath(0, Wide(Root()).c_str());
        // A new device is read-only: the settings test sees "readonly=0" listed as a difference
        // from the defaults. Without this line the commands that change files would return 135.
        mDevice.SetReadOnly(false);
    }
    // Also runs after a failed ASSERT, when channels may still be open.
    void TearDown() override {
        mDevice.ColdReset();
        mDevice.Shutdown();
        // Locked files and folders go with the folder.
        std::error_code ec;
        // The error_code forms keep a failure from throwing. The dangling link left by one test
        // needs this, because permissions follows links.
        for (auto& e : fs::recursive_directory_iterator(mDir.operator/(""), ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }

    static KQStringW Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }
    std::string Root() const { return mDir / "root"; }
    std::string At(const std::string& name) const { return Root() + "/" + name; }

    void WriteHost(const std::string& name, const std::string& data) {
        std::ofstream(At(name), std::ios::binary) << data;
    }
    std::string ReadHost(const std::string& name) {
        const std::vector<uint8> v = QVTestReadFile(At(name));
        return std::string(v.begin(), v.end());
    }

    // The second argument is 1 for each name, yet H1: and H6: behave differently in the tests, so
    // the unit must come from the name's text.
    sint32 Open(int iocb, uint8 mode, const std::string& name) {
        return mDevice.OnCIOOpen(iocb, 1, mode, 0, (const uint8*)name.c_str());
    }
    // The bytes read and the status.
    std::pair<std::string, sint32> Get(int iocb, uint32 len) {
        std::string buf(len, '\0');
        // Starts at zero and sets the length of the returned text, so a call that delivers nothing
        // gives an empty string and not a buffer of zeros.
        uint32 actual = 0;
        const sint32 status = mDevice.OnCIOGetBytes(iocb, 1, buf.data(), len, actual);
        buf.resize(actual);
        return {buf, status};
    }
    sint32 Put(int iocb, const std::string& data) {
        uint32 actual = 0;
        return mDevice.OnCIOPutBytes(iocb, 1, data.data(), (uint32)data.size(), actual);
    }
    // An XIO with the text at $3000 followed by EOL.
    sint32 Xio(uint8 command, const std::string& text, int iocb = 1, uint8* aux = nullptr) {
        for (size_t i = 0; i < text.size(); ++i)
            mManager.mMemory[0x3000 + i] = (uint8)text[i];
        // The EOL ends the name for ReadFilename. Without it the tail of an earlier, longer
        // command would be read too: "H:S*" written after "H:SUB" would become "H:S*B".
        mManager.mMemory[0x3000 + text.size()] = 0x9B;
        uint8 localAux[6] = {};
        // $3200 is where command 48 leaves the current directory. A caller that needs the aux
        // bytes, as NOTE, POINT and length do, passes its own array.
        return mDevice.OnCIOSpecial(iocb, 1, command, 0x3000, 0x3200, aux ? aux : localAux);
    }
    std::string Listing(const std::string& name) {
        // EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
        // function that returns a string.
        EXPECT_EQ(Open(2, 6, name), 1);
        std::string all;
        // The bound ends the test if the device never reaches the end of the listing.
        for (int i = 0; i < 10000; ++i) {
            // A file line has 18 bytes: 2 for the mark, 8 for the name, 3 for the extension, a
            // space, 3 digits and the EOL.
            auto [bytes, status] = Get(2, 18);
            // The closing line has only 17 bytes, one less than asked for, and must still come
            // with status 1. With any other status the loop would stop before adding it.
            EXPECT_NE(status, 3);
            if (status != 1)
                break;
            all += bytes;
            // The size is tested first because size() - 17 is unsigned and would wrap on a short
            // text.
            if (all.size() >= 17 && all.compare(all.size() - 17, 17, "999 FREE SECTORS\x9B") == 0)
                break;
        }
        mDevice.OnCIOClose(2, 1);
        return all;
    }

    // Members are destroyed in reverse order: the device goes before the manager whose address it
    // was given, and the folder goes last.
    QVTestTempDir mDir{"qvhostfs"};
    FakeCIOManager mManager;
    QVHostDeviceEmulator mDevice;
};

TEST_F(HostFSTest, OpenStatusesFollowModesNamesAndUnits) {
    WriteHost("abc.txt", "xyz");
    struct Case {
        uint8 mode;
        const char* name;
        sint32 status;
    };
    // H: and H1: reach the same folder, and H2: has none in this fixture. 165 answers a bad unit,
    // device letter or name, such as a second dot, a control byte or nine name characters. 170
    // means no such file, and 132 a mode the device doesn't take. A wildcard is allowed and opens
    // a match.
    const Case cases[] = {
        {4, "H:ABC.TXT", 1},  {4, "H1:abc.txt", 1}, {4, "H5:ABC.TXT", 165}, {4, "H0:ABC.TXT", 165},
        {4, "HABC.TXT", 165}, {4, "D:ABC.TXT", 165}, {4, "H2:ABC.TXT", 165}, {4, "H:NONE.TXT", 170},
        {12, "H:NONE", 170},  {5, "H:ABC.TXT", 132}, {10, "H:ABC.TXT", 132}, {11, "H:ABC.TXT", 132},
        {3, "H:ABC.TXT", 132}, {13, "H:ABC.TXT", 132}, {4, "H:A.B.C", 165},  {4, "H:A\x01", 165},
        {4, "H:*.TXT", 1},    {4, "H:NINECHARS.X", 165},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(1, c.mode, c.name), c.status) << c.name << " mode " << (int)c.mode;
        // Closed even when the open was refused, so that a surprising success can't turn the next
        // case into 129.
        mDevice.OnCIOClose(1, 1);
    }
    ASSERT_EQ(Open(1, 4, "H:ABC.TXT"), 1);
    // IOCB 1 is still open, hence 129. The first channel survives the refusal: the put after it
    // gets 135 for a channel opened for reading, not the 133 of a closed one.
    EXPECT_EQ(Open(1, 4, "H:ABC.TXT"), 129);
    EXPECT_EQ(Put(1, "q"), 135);
    mDevice.OnCIOClose(1, 1);
    EXPECT_EQ(Get(1, 1).second, 133);
    EXPECT_EQ(Put(1, "q"), 133);

    // 127 bytes of name are read (and name nothing there); 128 are refused.
    const std::string name127 = "H:" + std::string(121, 'A').insert(8, ">") + ".TX";
    // 2 + 122 + 3 = 127 bytes, so the total length is allowed. The part after ">" has 113 letters,
    // and that is what gets the name refused.
    ASSERT_EQ(name127.size(), 127u);
    EXPECT_EQ(Open(1, 4, name127), 165) << "nine name characters";
    const std::string ok127 = "H:" + std::string(118, '>') + "ABCDEFGH.TXT";
    ASSERT_EQ(ok127.size(), 132u);
    const std::string ok127b = "H:" + std::string(113, '>') + "ABCDEFGH.TXT";
    ASSERT_EQ(ok127b.size(), 127u);
    // 2 + 113 + 12 = 127 bytes. Status 170 and not 165 shows that the whole name was read and
    // parsed, and that the file just isn't there.
    EXPECT_EQ(Open(1, 4, ok127b), 170);
    EXPECT_EQ(Open(1, 4, ok127b + ">"), 165);

    mDevice.SetReadOnly(true);
    // Update mode on a missing file gives 170 when writing is allowed and 135 here, so the
    // read-only test comes before the file is looked up.
    for (uint8 mode : {8, 9, 12})
        EXPECT_EQ(Open(1, mode, "H:NEW.TXT"), 135);
    EXPECT_FALSE(fs::exists(At("new.txt")));
}

TEST_F(HostFSTest, ReadsToTheEndThenReportsNothingLeft) {
    WriteHost("three.bin", "abc");
    ASSERT_EQ(Open(1, 4, "H:THREE.BIN"), 1);
    EXPECT_EQ(Get(1, 2), std::make_pair(std::string("ab"), (sint32)1));
    // Status 3 comes together with the last bytes of the file. 136 follows only on the next get,
    // when there is nothing left to deliver.
    EXPECT_EQ(Get(1, 10), std::make_pair(std::string("c"), (sint32)3));
    EXPECT_EQ(Get(1, 10), std::make_pair(std::string(), (sint32)136));
    mDevice.OnCIOClose(1, 1);

    // Write, append and update on a direct file.
    ASSERT_EQ(Open(1, 8, "H:OUT.BIN"), 1);
    EXPECT_EQ(Get(1, 1).second, 131);
    EXPECT_EQ(Put(1, "hello"), 1);
    mDevice.OnCIOClose(1, 1);
    ASSERT_EQ(Open(1, 9, "H:OUT.BIN"), 1);
    EXPECT_EQ(Put(1, "!"), 1);
    mDevice.OnCIOClose(1, 1);
    ASSERT_EQ(Open(1, 12, "H:OUT.BIN"), 1);
    // Update mode starts at byte 0 and shares one position between put and get: "J" replaces the
    // "h" of "hello!", and the get goes on from byte 1 with "ello!".
    EXPECT_EQ(Put(1, "J"), 1);
    EXPECT_EQ(Get(1, 10), std::make_pair(std::string("ello!"), (sint32)3));
    mDevice.OnCIOClose(1, 1);
    EXPECT_EQ(ReadHost("out.bin"), "Jello!");
}

TEST_F(HostFSTest, TranslatedUnitsTurnLineEndsIntoEOLAndBack) {
    struct Case {
        const char* host;
        const char* machine;
    };
    // CR LF counts as one line end, and a CR or LF alone as one each: "\n\r\n" is LF and then CR
    // LF, so two EOLs. A CR as the file's last byte still gives its EOL, and a stored $9B passes
    // unchanged.
    const Case cases[] = {
        {"a\r\nb", "a\x9B" "b"}, {"\r\n\r", "\x9B\x9B"}, {"\n\r\n", "\x9B\x9B"},
        {"\r\r", "\x9B\x9B"},    {"x\ny", "x\x9By"},      {"\x9B", "\x9B"},
    };
    for (const Case& c : cases) {
        WriteHost("t.txt", c.host);
        ASSERT_EQ(Open(1, 4, "H6:T.TXT"), 1);
        EXPECT_EQ(Get(1, 100).first, c.machine) << c.host;
        mDevice.OnCIOClose(1, 1);
        // Untranslated, the same file reads as stored.
        ASSERT_EQ(Open(1, 4, "H1:T.TXT"), 1);
        EXPECT_EQ(Get(1, 100).first, c.host);
        mDevice.OnCIOClose(1, 1);
    }

    ASSERT_EQ(Open(1, 8, "H6:W.TXT"), 1);
    // The literal is split because a hex escape takes as many hex digits as follow, and "\x9BC"
    // would be a single escape.
    EXPECT_EQ(Put(1, "AB\x9B" "C"), 1);
    mDevice.OnCIOClose(1, 1);
    EXPECT_EQ(ReadHost("w.txt"), "AB\r\nC");

    // A warm reset writes back what is open and returns every unit to its root.
    ASSERT_EQ(Xio(34, "H:SUB"), 1);
    ASSERT_EQ(Xio(41, "H:SUB"), 1);
    // The leading ">" starts from the unit's root, so this appends to the W.TXT written above
    // although the current directory is SUB.
    ASSERT_EQ(Open(3, 9, "H6:>W.TXT"), 1);
    EXPECT_EQ(Put(3, "\x9B"), 1);
    // The channel is left open on purpose. The second CR LF can reach the file only if the reset
    // writes it.
    mDevice.WarmReset();
    EXPECT_EQ(ReadHost("w.txt"), "AB\r\nC\r\n");
    // The name has no path, so the file lands in the root only if the reset dropped the current
    // directory. Otherwise it would be sub/rooted.
    ASSERT_EQ(Open(1, 8, "H:ROOTED"), 1);
    mDevice.OnCIOClose(1, 1);
    EXPECT_TRUE(fs::exists(At("rooted")));
}

TEST_F(HostFSTest, ListingsShowSectorsMarksAndFreeSectors) {
    WriteHost("empty.dat", "");
    // Sizes are shown in sectors of 125 bytes, rounded up: 125 bytes give 1 and 126 give 2. The
    // 200000 bytes below would be 1600 sectors and show as 999, the most that three digits hold.
    WriteHost("one.dat", std::string(125, 'x'));
    WriteHost("two.dat", std::string(126, 'x'));
    WriteHost("big.dat", std::string(200000, 'x'));
    WriteHost("Long Name Here.text", "");
    WriteHost("locked.dat", "abc");
    chmod(At("locked.dat").c_str(), 0444);
    fs::create_directory(At("folder"));

    // With encoding off, a long name loses its spaces and is cut to 8 and 3 characters, which
    // gives LONGNAME and TEX without hash characters.
    mDevice.SetLongNameEncodingEnabled(false);
    // In byte order of the host names; folders show no size.
    EXPECT_EQ(Listing("H:*.*"), "  LONGNAMETEX 000\x9B"
                                "  BIG     DAT 999\x9B"
                                "  EMPTY   DAT 000\x9B"
                                " :FOLDER      000\x9B"
                                "* LOCKED  DAT 001\x9B"
                                "  ONE     DAT 001\x9B"
                                "  TWO     DAT 002\x9B"
                                "999 FREE SECTORS\x9B");
    EXPECT_EQ(Listing("H:T*.*"), "  TWO     DAT 002\x9B" "999 FREE SECTORS\x9B");
    // A name without extension matches only names without one.
    EXPECT_EQ(Listing("H:F*"), " :FOLDER      000\x9B" "999 FREE SECTORS\x9B");
    EXPECT_EQ(Listing("H:NOTHING"), "999 FREE SECTORS\x9B");

    // Long names longer than the columns are marked.
    mDevice.SetSettings([] {
        QVPropertySet p;
        p.SetBool("longfilenames", true);
        p.SetBool("readonly", false);
        return p;
    }());
    // SetSettings replaces the folders too, and the set above has no path1, so unit 1 must get its
    // folder again.
    mDevice.SetBasePath(0, Wide(Root()).c_str());
    // A cut part ends in "+" in its last column: "Long Name Here" keeps 7 characters and "text"
    // keeps 2.
    EXPECT_EQ(Listing("H:Long*"), "  LONG NA+TE+ 000\x9B" "999 FREE SECTORS\x9B");
}

TEST_F(HostFSTest, PointNoteAndLengthUseTheAuxBytes) {
    WriteHost("f.bin", std::string(300, 'x'));
    uint8 aux[6] = {};
    EXPECT_EQ(Xio(37, "", 1, aux), 133);
    ASSERT_EQ(Open(1, 4, "H:F.BIN"), 1);
    ASSERT_EQ(Get(1, 130).first.size(), 130u);
    // NOTE gives the position as a sector, low byte first in aux[2] and aux[3], and a byte within
    // it in aux[4]. After 130 bytes that is 1 * 125 + 5.
    EXPECT_EQ(Xio(38, "", 1, aux), 1);
    EXPECT_EQ(aux[2], 1);
    EXPECT_EQ(aux[3], 0);
    EXPECT_EQ(aux[4], 5);
    EXPECT_EQ(Xio(39, "", 1, aux), 1);
    // The length is a plain byte count in three bytes, low first, and not a sector and byte pair:
    // 300 is 44 + 256 * 1.
    EXPECT_EQ(aux[2] + 256 * aux[3] + 65536 * aux[4], 300);

    struct Point {
        uint8 sector, byte;
        sint32 status;
    };
    // The file has 300 bytes, which is 2 * 125 + 50. Sector 2 byte 50 is exactly the end and is
    // allowed, while byte 51 is past it and gives 171 on a channel open for reading.
    for (const Point& p : {Point{2, 125, 171}, Point{2, 50, 1}, Point{2, 51, 171}, Point{0, 0, 1}}) {
        uint8 a[6] = {0, 0, p.sector, 0, p.byte, 0};
        EXPECT_EQ(Xio(37, "", 1, a), p.status) << (int)p.sector << "/" << (int)p.byte;
    }
    uint8 a[6] = {0, 0, 2, 0, 50, 0};
    ASSERT_EQ(Xio(37, "", 1, a), 1);
    EXPECT_EQ(Get(1, 1), std::make_pair(std::string(), (sint32)136));
    mDevice.OnCIOClose(1, 1);

    // Writable buffered channels take a position past the end, and the gap fills with zeros.
    ASSERT_EQ(Open(1, 8, "H6:G.TXT"), 1);
    uint8 b[6] = {0, 0, 0, 0, 3, 0};
    ASSERT_EQ(Xio(37, "", 1, b), 1);
    EXPECT_EQ(Put(1, "Z"), 1);
    // The length is 4 before the close, so it already counts the gap of three bytes and the byte
    // just put.
    EXPECT_EQ(Xio(39, "", 1, b), 1);
    EXPECT_EQ(b[2], 4);
    mDevice.OnCIOClose(1, 1);
    EXPECT_EQ(ReadHost("g.txt"), std::string("\0\0\0Z", 4));
}

TEST_F(HostFSTest, ReadOnlyRefusesChangesBeforeReadingTheName) {
    WriteHost("keep.txt", "k");
    mDevice.SetReadOnly(true);
    for (uint8 cmd : {32, 33, 34, 35, 36, 42, 43})
        EXPECT_EQ(Xio(cmd, cmd == 32 ? "H:KEEP.TXT,X.TXT" : "H:KEEP.TXT"), 135) << (int)cmd;
    // Even a name that could not be read.
    EXPECT_EQ(Xio(33, "Q5:BAD"), 135);
    EXPECT_EQ(ReadHost("keep.txt"), "k");
    // The one entry is keep.txt, so no command made a folder or removed the file before it was
    // refused.
    EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 1);
    EXPECT_EQ(Listing("H:*.*"), "  KEEP    TXT 001\x9B" "999 FREE SECTORS\x9B");
    // An unknown command gives 146 even on a read-only device, so 135 is kept for commands that
    // would change something.
    EXPECT_EQ(Xio(99, "H:X"), 146);
}

TEST_F(HostFSTest, DirectoryCommandsDeleteLockAndCurrentDirectory) {
    ASSERT_EQ(Xio(34, "H:SUB"), 1);
    EXPECT_TRUE(fs::is_directory(At("sub")));
    EXPECT_EQ(Xio(34, "H:S*"), 165);
    ASSERT_EQ(Xio(41, "H:SUB"), 1);
    ASSERT_EQ(Xio(48, ""), 1);
    EXPECT_EQ(std::string((const char*)&mManager.mMemory[0x3200]), ">sub");
    ASSERT_EQ(Open(1, 8, "H:IN.TXT"), 1);
    mDevice.OnCIOClose(1, 1);
    // A name without a path is taken from the current directory that command 41 set.
    EXPECT_TRUE(fs::exists(At("sub/in.txt")));
    EXPECT_EQ(Xio(41, "H:NOWHERE"), 150);
    ASSERT_EQ(Xio(41, "H:<"), 1);
    ASSERT_EQ(Xio(48, ""), 1);
    // The root is an empty text. The zero has to be written over the ">" that the earlier call
    // left at this address.
    EXPECT_EQ(mManager.mMemory[0x3200], 0);

    // Lock, refuse the rename of a locked file, unlock, delete.
    ASSERT_EQ(Xio(35, "H:SUB>IN.TXT"), 1);
    EXPECT_EQ(Listing("H:SUB>*.*"), "* IN      TXT 000\x9B" "999 FREE SECTORS\x9B");
    EXPECT_EQ(Xio(32, "H:SUB>IN.TXT,OUT.TXT"), 167);
    ASSERT_EQ(Xio(36, "H:SUB>IN.TXT"), 1);
    EXPECT_EQ(Xio(35, "H:NONE"), 170);
    EXPECT_EQ(Xio(33, "H:SUB>*.*"), 1);
    EXPECT_FALSE(fs::exists(At("sub/in.txt")));
    // The same pattern now matches nothing, which is 170, as for a single missing file. Directory
    // commands give 150 for a missing folder.
    EXPECT_EQ(Xio(33, "H:SUB>*.*"), 170);
    EXPECT_EQ(Xio(43, "H:NONE"), 150);
    ASSERT_EQ(Xio(43, "H:SUB"), 1);
    EXPECT_FALSE(fs::exists(At("sub")));
}

TEST_F(HostFSTest, RenamesNeverReplaceAnEntry) {
    WriteHost("abc.doc", "1");
    WriteHost("taken.txt", "2");
    struct Case {
        const char* command;
        sint32 status;
    };
    // A comma or a space parts the two names, and a semicolon does not. The new name may be
    // neither empty nor a path. An existing target gives 163 and a missing source 170.
    const Case cases[] = {
        {"H:ABC.DOC,TAKEN.TXT", 163}, {"H:ABC.DOC TAKEN.TXT", 163}, {"H:ABC.DOC;X", 165},
        {"H:ABC.DOC,", 165},           {"H:ABC.DOC,A>B", 165},        {"H:NONE.DOC,X", 170},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xio(32, c.command), c.status) << c.command;
    EXPECT_EQ(ReadHost("abc.doc"), "1");
    EXPECT_EQ(ReadHost("taken.txt"), "2");

    ASSERT_EQ(Xio(32, "H:ABC.DOC,  A.TXT"), 1);
    EXPECT_EQ(ReadHost("a.txt"), "1");
    // The new name is a pattern filled in from the old one: "*" keeps "A", and DOC replaces TXT.
    ASSERT_EQ(Xio(32, "H:A.TXT,*.DOC"), 1);
    EXPECT_EQ(ReadHost("a.doc"), "1");

    // Two names mapped onto one: the first moves, the second stops the command.
    WriteHost("x1.dat", "x1");
    WriteHost("x2.dat", "x2");
    // "Y.*" keeps only the extension, so both files would become Y.DAT. The first rename is not
    // undone when the second fails.
    EXPECT_EQ(Xio(32, "H:X?.DAT,Y.*"), 163);
    EXPECT_EQ(ReadHost("y.dat"), "x1");
    EXPECT_EQ(ReadHost("x2.dat"), "x2");

    // A name too long for the buffer.
    EXPECT_EQ(Xio(32, "H:X2.DAT," + std::string(250, ' ') + "Q"), 165);
}

TEST_F(HostFSTest, NothingReachesOutsideTheFolder) {
    fs::create_directory(mDir / "outside");
    std::ofstream(mDir / "outside/secret.txt") << "secret";
    WriteHost("inner.txt", "inner");
    fs::create_directory_symlink("../outside", At("escape"));
    fs::create_symlink(mDir / "outside/secret.txt", At("leak.txt"));
    fs::create_symlink("inner.txt", At("alias.txt"));
    fs::create_symlink("../outside/new.txt", At("dangling.txt"));

    // The listing leaves out links that lead outside or nowhere. alias.txt stays because its
    // target is in the folder.
    EXPECT_EQ(Listing("H:*.*"), "  ALIAS   TXT 001\x9B" "  INNER   TXT 001\x9B" "999 FREE SECTORS\x9B");
    ASSERT_EQ(Open(1, 4, "H:ALIAS.TXT"), 1);
    EXPECT_EQ(Get(1, 10).first, "inner");
    mDevice.OnCIOClose(1, 1);

    const char* refused[] = {"H:LEAK.TXT", "H:ESCAPE>SECRET.TXT", "H:..>OUTSIDE>SECRET.TXT", "H:<<SECRET.TXT"};
    for (const char* name : refused) {
        // The answer is the same as for a missing file, so it does not tell that something exists
        // outside.
        EXPECT_EQ(Open(1, 4, name), 170) << name;
        mDevice.OnCIOClose(1, 1);
    }
    // Writing is the harder case: following dangling.txt would create new.txt in the outside
    // folder. Any status but 1 will do here.
    for (const char* name : {"H:LEAK.TXT", "H:DANGLING.TXT", "H:ESCAPE>NEW.TXT"}) {
        EXPECT_NE(Open(1, 8, name), 1) << name;
        mDevice.OnCIOClose(1, 1);
    }
    EXPECT_EQ(Xio(33, "H:LEAK.TXT"), 170);
    EXPECT_EQ(Xio(35, "H:LEAK.TXT"), 170);
    EXPECT_EQ(Xio(41, "H:ESCAPE"), 150);
    EXPECT_EQ(Xio(34, "H:ESCAPE>MADE"), 163);
    EXPECT_EQ(Xio(32, "H:INNER.TXT,..\\X"), 165);
    EXPECT_EQ(std::string(fs::read_symlink(At("leak.txt"))), mDir / "outside/secret.txt");
    // secret.txt is still the only entry outside, so neither new.txt nor the folder MADE was
    // created through a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir / "outside"), fs::directory_iterator()), 1);
    struct stat st;
    ASSERT_EQ(stat((mDir / "outside/secret.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & 0200) << "not locked through the link";

    // Long names: '/' would be a separator on the host; '..' stays clamped at the root.
    QVPropertySet p;
    p.SetBool("longfilenames", true);
    p.SetBool("readonly", false);
    p.SetString("path1", Wide(Root()).c_str());
    mDevice.SetSettings(p);
    EXPECT_EQ(Open(1, 8, "H:../../x"), 165);
    EXPECT_EQ(Open(1, 8, "H:..\\..\\escaped"), 1);
    mDevice.OnCIOClose(1, 1);
    EXPECT_TRUE(fs::exists(At("escaped")));
    EXPECT_FALSE(fs::exists(mDir / "escaped"));
    // Control bytes and bytes from $80 never reach a host path.
    EXPECT_EQ(Open(1, 8, "H:a{"), 1);
    mDevice.OnCIOClose(1, 1);
    EXPECT_EQ(Open(1, 8, "H:a\x7f"), 165);
    EXPECT_EQ(Open(1, 8, "H:a\x80"), 165);
    EXPECT_EQ(Open(1, 8, "H:a\x1f"), 165);
}

TEST_F(HostFSTest, SettingsWriteOnlyWhatDiffersAndFakeDiskRebuildsTheDeviceList) {
    QVHostDeviceEmulator fresh;
    QVPropertySet out;
    out.SetBool("stale", true);
    fresh.GetSettings(out);
    // A device with default values writes nothing, and the "stale" entry put in before the call is
    // gone, so GetSettings clears the set first.
    EXPECT_EQ(KQTextWToU8(out.ToCommandLineString().c_str(), -1), "");

    QVPropertySet in;
    in.SetBool("readonly", false);
    in.SetBool("encodelfn", false);
    in.SetBool("lowercase", false);
    in.SetBool("fakedisk", true);
    in.SetBool("longfilenames", true);
    in.SetString("path3", Wide(Root()).c_str());
    EXPECT_TRUE(mDevice.SetSettings(in));
    // Turning on the fake disk adds the letter D to the device list, which calls for one notice.
    // The same settings applied again send none.
    EXPECT_EQ(mManager.mChanged, 1);
    mDevice.GetSettings(out);
    EXPECT_EQ(KQTextWToU8(out.ToCommandLineString().c_str(), -1),
              ("encodelfn=0,fakedisk=1,longfilenames=1,lowercase=0,path3=" + Root() + "/,readonly=0").c_str());
    EXPECT_TRUE(mDevice.SetSettings(in));
    EXPECT_EQ(mManager.mChanged, 1) << "no change, no notice";

    struct Lister final : IQVDeviceCIODeviceList {
        void AddDevice(uint8 letter, uint32 mask) override { mText += (char)letter, mMask |= mask; }
        std::string mText;
        uint32 mMask = 0;
    } withDisk, withoutDisk;
    mDevice.GetCIODevices(withDisk);
    EXPECT_EQ(withDisk.mText, "DH");
    EXPECT_EQ(withDisk.mMask, kQVCIOUnitMaskAll);

    WriteHost("file.txt", "d");
    // D3: opens a file from the folder set as path3, so the D: units use the same folders as H:.
    ASSERT_EQ(Open(1, 4, "D3:file.txt"), 1);
    EXPECT_EQ(Get(1, 1).first, "d");
    mDevice.OnCIOClose(1, 1);

    in.SetBool("fakedisk", false);
    mDevice.SetSettings(in);
    EXPECT_EQ(mManager.mChanged, 2);
    mDevice.GetCIODevices(withoutDisk);
    EXPECT_EQ(withoutDisk.mText, "H");
    EXPECT_EQ(Open(1, 4, "D3:file.txt"), 165);
    // SetUp gave unit 1 a folder, but the settings applied here have no path1, and that cleared
    // it.
    EXPECT_EQ(mDevice.GetBasePath(0), KQStringW());
    EXPECT_EQ(mDevice.GetBasePath(7), KQStringW());
}

TEST_F(HostFSTest, MapsHostPathsOfItsFoldersOnly) {
    fs::create_directory(At("Sub Dir"));
    WriteHost("Sub Dir/readme.txt", "");
    EXPECT_TRUE(mDevice.CanSupportPathMapping());
    KQStringA out;
    ASSERT_TRUE(mDevice.MapNativePathToCIOPath(out, Wide(At("Sub Dir/readme.txt")).c_str()));
    // "Sub Dir" has a space and can't be kept as it is, so it takes the encoded form with "_" and
    // two hash characters. "readme.txt" fits and is only put in capitals.
    EXPECT_STREQ(out.c_str(), "H1:SUBDI_BI.>README.TXT");
    // The same folder in other case is another folder on this host.
    std::string upper = Root();
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);
    EXPECT_FALSE(mDevice.MapNativePathToCIOPath(out, Wide(upper + "/x.txt").c_str()));
    // The folder itself has no machine path; only what lies below it does.
    EXPECT_FALSE(mDevice.MapNativePathToCIOPath(out, Wide(Root()).c_str()));
    QVHostDeviceEmulator empty;
    EXPECT_FALSE(empty.CanSupportPathMapping());
}

TEST_F(HostFSTest, ShortNamesFindHostFoldersOfAnyCase) {
    fs::create_directory(At("Mixed Case"));
    WriteHost("Mixed Case/Data.Bin", "m");
    KQStringA enc;
    ASSERT_EQ(Open(1, 4, "H:MIXED_AD>DATA.BIN"), 170) << "the folder's encoded name carries its hash";
    mDevice.SetLongNameEncodingEnabled(false);
    // With encoding off, "Mixed Case" loses its space and is cut to eight characters, and the
    // device finds the folder by that form whatever its case on the host.
    ASSERT_EQ(Open(1, 4, "H:MIXEDCAS>DATA.BIN"), 1);
    EXPECT_EQ(Get(1, 1).first, "m");
    mDevice.OnCIOClose(1, 1);
}

}  // namespace hostfs_test
