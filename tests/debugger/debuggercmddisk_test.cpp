// The disk sector commands on a machine with working drives, over images from the media tests'
// python writers: ATR images of 128, 256 and 8,192-byte sectors and an ATX image with phantom
// copies, a missing data field and a CRC error.
#include "debuggercmdtest.h"
#include "../media/mediatesthelpers.h"

#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <cstdio>
#include <string>
#include <vector>

namespace debuggercmddisk_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// The main CPU's target, the serial bus and D1: to D15: with their drives.
class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

// The contents disk_fixtures.py gives a 1-based sector.
std::vector<uint8> Pattern(uint32 sector, uint32 length) {
    std::vector<uint8> v(length);
    for (uint32 j = 0; j < length; ++j)
        v[j] = (uint8)(sector * 7 + j * 13 + 1 + (sector >> 8) * 3);
    return v;
}

class DebuggerCmdDisk : public CommandMachine {
protected:
    IQVSimulatorServiceFactory& Factory() override { return mDiskFactory; }

    // The scripts write their images into this test's own temporary directory, so the directory is
    // checked first. Mount can then open any of them by name.
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        ASSERT_TRUE(mDir.ok());
        QVTestRunMediaScript("disk_fixtures.py", DirPath());
        QVTestRunMediaScript("disk/protected_formats.py", "atx-fixtures " + DirPath());
        TakeOut();
    }

    // Mounts a fixture in the drive (0-based), writable in memory.
    void Mount(int drive, const char* name) {
        const std::string path = DirPath() + "/" + name;
        const KQStringW wpath = QVTestW(path);
        IQVDiskImage* image = nullptr;
        QVLoadDiskImage(wpath.c_str(), &image);
        ASSERT_TRUE(image) << path;
        IQVDiskInterface* disk = Sim().GetDiskInterface(drive);
        disk->LoadDisk(wpath.c_str(), wpath.c_str(), image);
        disk->SetWriteMode(kQVMediaWriteMode_AllowWrite);
        // Gives up the reference obtained from the loader. The drive must hold its own by now,
        // which the next check confirms by asking it for the image.
        image->Release();
        ASSERT_TRUE(Disk(drive).GetDiskImage());
    }
    // Joining with an empty name gives the directory with a slash at the end, and the last
    // character is then removed.
    std::string DirPath() const {
        std::string p = mDir / "";
        p.pop_back();
        return p;
    }
    QVDiskInterface& Disk(int drive) { return *dynamic_cast<QVDiskInterface*>(Sim().GetDiskInterface(drive)); }
    QVDiskEmulator& Drive1() { return *QVGetDiskDrive(Sim().GetDiskEmulator(0)); }

    DiskFactory mDiskFactory;
    QVTestTempDir mDir{"qvdiskcmd"};
};

// A dump line as the command describes it, written here on its own.
std::string DumpLine(uint32 offset, const uint8* p, uint32 n, bool internal) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03X:", offset);
    std::string s = buf;
    for (uint32 i = 0; i < n; ++i) {
        // The ninth byte is preceded by a dash in place of the space, which splits the row into
        // two halves.
        std::snprintf(buf, sizeof buf, "%c%02X", i == 8 ? '-' : ' ', p[i]);
        s += buf;
    }
    s.resize(53, ' ');
    s += '|';
    for (uint32 i = 0; i < n; ++i) {
        uint8 c = p[i];
        if (internal) {
            // Drops the top bit and maps screen codes to characters: $00-$1F become $20-$3F,
            // $20-$3F become $40-$5F, $40-$5F become $00-$1F and the rest stay. For example, $08
            // turns into $28, an opening parenthesis, and $22 into $42, the letter B.
            c &= 0x7F;
            c ^= c < 0x20 ? 0x20 : c < 0x40 ? 0x60 : c < 0x60 ? 0x40 : 0x00;
        }
        s += c >= 0x20 && c < 0x7F ? (char)c : '.';
    }
    s.resize(70, ' ');
    return s + "|\n";
}

TEST_F(DebuggerCmdDisk, DumpOfASingleDensitySector) {
    Mount(0, "sd720.atr");
    std::vector<uint8> data = Pattern(1, 128);
    std::string expected = "Sector 1 / $1 (128 bytes) #1:\n";
    for (uint32 o = 0; o < 128; o += 16)
        expected += DumpLine(o, data.data() + o, 16, false);
    const std::string out = RunLine(".diskdumpsec 1");
    EXPECT_EQ(out, expected);
    // The first line written out by hand.
    EXPECT_NE(out.find("\n000: 08 15 22 2F 3C 49 56 63-70 7D 8A 97 A4 B1 BE CB |..\"/<IVcp}......|\n"),
              std::string::npos)
        << out;

    // -I shows screen codes as text; -i the bytes as the controller sees them.
    const std::string internal = RunLine(".diskdumpsec -I 1");
    EXPECT_NE(internal.find("|(5BO\\..cp}*7DQ^.|\n"), std::string::npos) << internal;
    // Inverting the expected bytes in place lets the same line builder serve for -i, in the hex
    // columns as well as in the text.
    for (uint8& b : data)
        b = (uint8)~b;
    expected = "Sector 1 / $1 (128 bytes) #1:\n";
    for (uint32 o = 0; o < 128; o += 16)
        expected += DumpLine(o, data.data() + o, 16, false);
    EXPECT_EQ(RunLine(".diskdumpsec -i 1"), expected);
    // Shows that the drive switch and both display switches can be combined. The 34 characters are
    // the 30 of the heading with its newline and the first offset.
    EXPECT_EQ(RunLine(".diskdumpsec -d:1 -i -I 1").substr(0, 34), "Sector 1 / $1 (128 bytes) #1:\n000:");

    // The image has 720 sectors, so 721 parses and is refused by the image, while 0 is refused as
    // a number. Likewise D2: is a valid drive without a disk, and 16 is beyond the last drive.
    const Line errors[] = {
        {".diskdumpsec 721", "Invalid sector for disk image: 721.\n"},
        {".diskdumpsec 0", "Numeric argument out of range: 0\n"},
        {".diskdumpsec -d:2 1", "No disk image is mounted for drive D2:.\n"},
        {".diskdumpsec -d:16 1", "Numeric switch argument out of range: -d:16\n"},
        {".diskdumpsec 1 2", "Extraneous argument: 2\n"},
        {".diskdumpsec", "Missing numeric argument.\n"},
    };
    RunTranscript(errors);
}

TEST_F(DebuggerCmdDisk, PhantomCopiesAndTheirOrder) {
    Mount(0, "protected.atx");
    // Track 1, sector 9 (virtual sector 27): two copies, the second with a CRC error.
    const std::string out = RunLine(".diskdumpsec 27");
    EXPECT_NE(out.find("Sector 27 / $1B (128 bytes) #1:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sector 27 / $1B (128 bytes) #2:\n"), std::string::npos) << out;
    // Each copy takes a heading and 128 / 16 = 8 rows, so two copies make 18 lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 18);

    // A sector number without indices restores the automatic order. The indices count from 1 and
    // list the copies in the order wanted, so "27 2 1" puts the second copy first. Sector 21 has
    // two copies, so 3 and 0 are out of range.
    const Line lines[] = {
        {".diskorder", "Syntax: .diskorder <sector> <indices>...\n"},
        {".diskorder 0", "Invalid sector number: 0\n"},
        {".diskorder 1", "Automatic sector ordering restored for sector 1.\n"},
        {".diskorder 27 2 1", ""},
        {".diskorder 21 2 2", "Invalid repeated phantom sector index: 2\n"},
        {".diskorder 21 1 3", "Invalid phantom sector index: 3\n"},
        {".diskorder 21 0", "Invalid phantom sector index: 0\n"},
    };
    RunTranscript(lines);
    QVDiskEmulator& drive = Drive1();
    // The second argument is a copy counted from 0 and the result is its place in the forced
    // order. After "2 1" the first copy has place 1 and the second place 0.
    EXPECT_EQ(drive.GetForcedPhantomSector(27, 0), 1);
    EXPECT_EQ(drive.GetForcedPhantomSector(27, 1), 0);
    // A refused list changes nothing: sector 21 still orders itself.
    EXPECT_EQ(drive.GetForcedPhantomSector(21, 0), -1);
    EXPECT_EQ(drive.GetForcedPhantomSector(21, 1), -1);
    RunTranscript({{".diskorder 21 2", ""}});
    // A partial list is accepted. The copy that was named gets place 0, and the one left out gets
    // -1, the value for no forced place.
    EXPECT_EQ(drive.GetForcedPhantomSector(21, 0), -1);
    EXPECT_EQ(drive.GetForcedPhantomSector(21, 1), 0);
    RunTranscript({{".diskorder 27", "Automatic sector ordering restored for sector 27.\n"}});
    EXPECT_EQ(drive.GetForcedPhantomSector(27, 0), -1);
    EXPECT_EQ(drive.GetForcedPhantomSector(27, 1), -1);
}

TEST_F(DebuggerCmdDisk, ATrackInRotationalOrder) {
    Mount(1, "protected.atx");
    const std::string out = RunLine(".disktrack -d:2 1");
    // Expected from the writer's positions (of 26,042 a turn), sorted; the copies of sectors 3
    // and 9 stand at their own positions.
    struct Copy {
        double mPos;
        std::string mLine;
    };
    std::vector<Copy> copies;
    // Builds one expected row. Track 1 starts after the 18 sectors of track 0, hence 18 + s for
    // the number on the disk, and the position is printed as a fraction of a turn.
    const auto add = [&](int s, int copy, int position, const char* status) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%4d/%d  %2d   %5.3f  %4d  %s\n", 18 + s, copy, s, position / 26042.0, 128,
                      status);
        copies.push_back({position / 26042.0, buf});
    };
    for (int s = 1; s <= 18; ++s) {
        // Sector 7 has a spacing of its own: 1000 + 7 * 1400 = 10800, which prints as 0.415.
        if (s == 7) {
            add(s, 1, 1000 + s * 1400, "$EF   missing-data-field");
            continue;
        }
        // The image chains a sector's later-listed copy first.
        const bool twice = s == 3 || s == 9;
        // The remainder matters for sector 18: 18 * 1447 = 26046 passes the end of the turn and
        // wraps to 4, so that sector is listed first, at 0.000.
        add(s, twice ? 2 : 1, (s * 1447) % 26042, "$FF  ");
        if (s == 3)
            add(s, 1, (s * 1447 + 13000) % 26042, "$FF  ");
        // The first copy of sector 9 stands at 13023 + 13000 = 26023, just before the end of the
        // turn, and prints as 0.999. It is the copy with the bad checksum.
        if (s == 9)
            add(s, 1, (s * 1447 + 13000) % 26042, "$F7   data-crc");
    }
    // Sorting uses the exact positions and not the three printed decimals, so rows that look equal
    // still have a definite order.
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.mPos < b.mPos; });
    std::string expected = "Track 1:\n";
    for (const Copy& c : copies)
        expected += c.mLine;
    EXPECT_EQ(out, expected);

    // A long sector of 512 bytes on a track of 128-byte sectors.
    Mount(2, "long.atx");
    const std::string longTrack = RunLine(".disktrack -d:3 0");
    EXPECT_NE(longTrack.find("\n   4/1   4   0.215   512  $FB   long\n"), std::string::npos) << longTrack;

    // Every status marker, from a track the ATX writer makes with one sector of each kind.
    const std::string marks = DirPath() + "/marks.atx";
    // Six sectors get status bits and the other twelve fill the track with none. The command
    // prints the status inverted: $08 shows as $F7, and $2C, which combines $08, $04 and $20,
    // shows as $D3 with three markers.
    QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + QVTestSourceDir(__FILE__) +
                     "/../media/disk'); import protected_formats as p; t = p.Track(0)\n"
                     "for s, st in ((1, 0x08), (2, 0x10), (3, 0x18), (4, 0x04), (5, 0x20), (6, 0x2C)):\n"
                     "    t.add(s, st, s * 1000, p.sector_bytes(0, s, 128))\n"
                     "for s in range(7, 19):\n"
                     "    t.add(s, 0, s * 1000, p.sector_bytes(0, s, 128))\n"
                     "open('" + marks + "', 'wb').write(p.atx_file([t]))\"");
    Mount(3, "marks.atx");
    const std::string markTrack = RunLine(".disktrack -d:4 0");
    const char* const markLines[] = {
        "   1/1   1   0.038   128  $F7   data-crc\n",
        "   2/1   2   0.077   128  $EF   missing-data-field\n",
        "   3/1   3   0.115   128  $E7   address-crc\n",
        "   4/1   4   0.154   256  $FB   long\n",  // a long sector without a size record: 256
        "   5/1   5   0.192   128  $DF   deleted\n",
        "   6/1   6   0.230   256  $D3   data-crc long deleted\n",
        "   7/1   7   0.269   128  $FF  \n",
    };
    for (const char* l : markLines)
        EXPECT_NE(markTrack.find(l), std::string::npos) << l << markTrack;

    // The test mounts disks in D2: to D4:, so D1: is empty. The drive can also be given as a
    // separate word after -d, and the extra argument is still found after it.
    const Line errors[] = {
        {".disktrack", "Syntax: .disktrack [-d disknum] <track>...\n"},
        {".disktrack 1", "No disk mounted in D1:.\n"},
        {".disktrack -d 2 1 5", "Extraneous argument: 5\n"},
    };
    RunTranscript(errors);
}

TEST_F(DebuggerCmdDisk, SectorsToAndFromMemory) {
    Mount(0, "dd720_packed.atr");
    Mount(2, "size8192.atr");
    EXPECT_EQ(RunLine(".diskreadsec 4 2000"), "Read sector 4 to 2000-20FF.\n");
    // The copy starts one byte before the target, at $1FFF, so the sector's own bytes begin at
    // index 1.
    std::vector<uint8> mem(258);
    for (uint32 i = 0; i < mem.size(); ++i)
        mem[i] = mpMachine->Peek((uint16)(0x1FFF + i));
    const std::vector<uint8> four = Pattern(4, 256);
    EXPECT_EQ(std::vector<uint8>(mem.begin() + 1, mem.end() - 1), four);
    // A boot sector holds 128 bytes.
    EXPECT_EQ(RunLine(".diskreadsec 2 $2400"), "Read sector 2 to 2400-247F.\n");

    // Memory into sector 5, then read back from the image.
    std::vector<uint8> fill(256);
    for (uint32 i = 0; i < 256; ++i)
        fill[i] = (uint8)(0xA5 ^ i);
    Dbg().WriteMemoryCPU(0x3000, fill.data(), (uint32)fill.size());
    EXPECT_EQ(RunLine(".diskwritesec 5 3000"), "Wrote to 3000-30FF to sector 5.\n");
    std::vector<uint8> back(256);
    // The image counts its sectors from 0, so the command's sector 5 is number 4 here.
    EXPECT_EQ(Disk(0).GetDiskImage()->ReadVirtualSector(4, back.data(), 256), 256u);
    EXPECT_EQ(back, fill);
    EXPECT_TRUE(Disk(0).IsDirty());

    // The largest sectors are copied whole.
    EXPECT_EQ(RunLine(".diskreadsec -d:3 2 4000"), "Read sector 2 to 4000-5FFF.\n");
    const std::vector<uint8> two = Pattern(2, 8192);
    EXPECT_EQ(mpMachine->Peek(0x4000), two[0]);
    EXPECT_EQ(mpMachine->Peek(0x5FFF), two[8191]);
    EXPECT_EQ(mpMachine->Peek(0x6000), 0);

    const Line errors[] = {
        {".diskreadsec 721 2000", "Invalid sector count for disk image: 721.\n"},
        {".diskwritesec 721 2000", "Invalid sector count for disk image: 721.\n"},
        {".diskreadsec -d:2 1 2000", "No disk image is mounted for drive D2:.\n"},
        {".diskwritesec -d:2 1 2000", "No disk image is mounted for drive D2:.\n"},
        {".diskreadsec 0 2000", "Numeric argument out of range: 0\n"},
        {".diskreadsec 1", "Missing numeric argument.\n"},
        {".diskwritesec 1 2000 3", "Extraneous argument: 3\n"},
    };
    RunTranscript(errors);
}

}  // namespace debuggercmddisk_test
