// ARC archives: the reader against archives made by Debian's arc (members compared with what
// nomarch extracts, in data/arc/*.txt, written by arc_manifest.py), hand-built hostile members
// for each decompressor, and archives loaded as SpartaDOS disks.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskimagestore.h>

#include <base/stream.h>

#include <gtest/gtest.h>
#include "diskfstesthelpers.h"

#include <support/testmessage.h>

#include <fstream>
#include <set>
#include <iterator>

namespace diskfsarc_test {

// A path that cannot be opened yields an empty vector, not an error. For the manifest that leaves
// the set of methods empty, so the comparison with {2, 3, 4, 8} fails and the test cannot pass by
// accident.
std::vector<uint8> ReadHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

// Builds archives member by member; CRCs and sizes may be given wrong on purpose.
struct ArchiveBuilder {
    std::vector<uint8> bytes;

    // Here size is the length the header declares for the unpacked member, independent of
    // packed.size(). The default time 0x1E78 unpacks to 3 hours, 51 minutes and 24 * 2 = 48
    // seconds.
    void Add(uint8 method, const char* name, const std::vector<uint8>& packed, uint32 size, uint16 crc,
             uint16 date = 0x5D92, uint16 time = 0x1E78) {
        QVTestARCMember(bytes, method, name, packed, size, crc, date, time);
    }

    // Method 2 keeps the bytes as they are, so the same vector serves as packed data, declared
    // size and CRC input, and the member is a valid one.
    void AddStored(const char* name, const std::vector<uint8>& data) {
        Add(2, name, data, (uint32)data.size(), QVARCCRC().Compute(data.data(), data.size()));
    }
};

// The declaration order matters: members are built top to bottom and destroyed bottom to top. The
// stream is made over the buffer of data, and fs is mounted on the stream, so data must come first
// and fs last.
struct MountedArchive {
    explicit MountedArchive(const std::vector<uint8>& bytes)
        : data(bytes), stream(data.data(), (uint32)data.size()), fs(QVDiskMountImageARC(stream, nullptr)) {}

    std::vector<uint8> data;
    KQMemoryStream stream;
    kqautoptr<QVDiskFSARC> fs;
};

TEST(ARCReaderTest, CRC16OfTheCheckStringIsBB3D) {
    EXPECT_EQ(QVARCCRC().Compute("123456789", 9), 0xBB3D);
    EXPECT_EQ(QVARCCRC().Compute("", 0), 0);

    // Against python3-crcmod's CRC-16 (the ARC polynomial) over random buffers of every length
    // up to 64.
    QVTestTempDir dir("qvarccrc");
    // The buffers lie end to end, lengths 1 to 64, which takes 64 * 65 / 2 = 2080 bytes.
    std::vector<uint8> bytes(64 * 65 / 2);
    // A fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
    uint32 x = 7;
    for (uint8& b : bytes)
        b = (uint8)((x = x * 1103515245u + 12345u) >> 16);
    QVTestWriteFile(dir / "data", bytes);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                                   " -c \"import sys, crcmod.predefined as p; f = p.mkCrcFun('crc-16'); "
                                   "d = open(sys.argv[1], 'rb').read(); o = 0\n"
                                   "for n in range(1, 65): print(f(d[o:o + n])); o += n\" " +
                                   (dir / "data"),
                               &out),
              0);
    std::istringstream lines(out);
    size_t offset = 0;
    // This walk must step through the data exactly as the Python loop does: length n starts where
    // length n - 1 ended. If a line is missing, expected does not keep a valid value and the
    // comparison shows it.
    for (uint32 n = 1; n <= 64; ++n) {
        uint32 expected = 0;
        lines >> expected;
        EXPECT_EQ(QVARCCRC().Compute(bytes.data() + offset, n), expected) << n;
        offset += n;
    }
}

// Every member of an archive from arc (stored, packed, squeezed, crunched) reads back as nomarch
// extracts it.
TEST(ARCReaderTest, MembersMadeByArcReadAsNomarchExtractsThem) {
    kqautoptr<QVDiskFSARC> fs(QVDiskMountImageARC(QVTestW(QVTestMediaDataPath("arc/mixed.arc")).c_str()));
    std::vector<std::string> expected;
    std::set<int> methods;
    const std::vector<uint8> manifest = ReadHostFile(QVTestMediaDataPath("arc/mixed.txt"));
    for (const std::string& line : QVTestLines(std::string(manifest.begin(), manifest.end()))) {
        std::istringstream words(line);
        std::string name, sha;
        int method, size, date, time;
        words >> name >> method >> size >> sha >> date >> time;
        methods.insert(method);
        // The manifest holds the packed date and time words as numbers. Years count from 1980 in
        // the top 7 bits, and seconds are stored halved in the low 5 bits, so odd seconds cannot
        // occur.
        KQExpandedDate d;
        d.mYear = (date >> 9) + 1980u;
        d.mMonth = (uint8)((date >> 5) & 15);
        d.mDay = (uint8)(date & 31);
        d.mHour = (uint8)(time >> 11);
        d.mMinute = (uint8)((time >> 5) & 63);
        d.mSecond = (uint8)((time & 31) * 2);
        expected.push_back("F " + name + " " + std::to_string(size) + " " + sha + " " + QVTestDateText(d));
    }
    // Guards the fixture itself: without this check, an archive regenerated with fewer methods
    // would still pass while leaving a decompressor untested.
    EXPECT_EQ(methods, (std::set<int> {2, 3, 4, 8}));
    EXPECT_EQ(QVTestListVolume(*fs), expected);

    QVDiskFSInfo info;
    fs->GetInfo(info);
    EXPECT_STREQ(info.mFSType.c_str(), "Compressed archive");
    EXPECT_TRUE(fs->IsReadOnly());
    // Keys are member positions counted from 1, since 0 is both the root directory and the result
    // for a name that is not found. The lookups below therefore show that case matters and that a
    // file key cannot act as a directory.
    EXPECT_EQ(fs->LookupFile(0, "TEXT.TXT"), 9u);
    EXPECT_EQ(fs->LookupFile(0, "text.txt"), 0u);
    EXPECT_EQ(fs->LookupFile(1, "TEXT.TXT"), 0u);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "X", "", 0); }), kQVDiskFSError_ReadOnly);
    EXPECT_EQ(QVTestFSError([&] { fs->DeleteFile(1); }), kQVDiskFSError_ReadOnly);
    EXPECT_EQ(QVTestFSError([&] { fs->CreateDir(0, "X"); }), kQVDiskFSError_NotSupported);
}

TEST(ARCReaderTest, SquashedMembersAreAnUnsupportedMode) {
    kqautoptr<QVDiskFSARC> fs(QVDiskMountImageARC(QVTestW(QVTestMediaDataPath("arc/squashed.arc")).c_str()));
    ASSERT_EQ(fs->GetMemberCount(), 1u);
    kqfastvector<uint8> data;
    EXPECT_EQ(QVTestFSError([&] { fs->ReadFile(1, data); }), kQVDiskFSError_UnsupportedCompressionMode);

    ArchiveBuilder b;
    // The payload and the CRC of 0 are made up. The expected error is still the unsupported mode,
    // so the method has to be judged before the data is unpacked or its CRC compared.
    b.Add(9, "NINE", {1, 2, 3}, 3, 0);
    b.Add(5, "FIVE", {1, 2, 3}, 3, 0);
    MountedArchive a(b.bytes);
    EXPECT_EQ(QVTestFSError([&] { a.fs->ReadFile(1, data); }), kQVDiskFSError_UnsupportedCompressionMode);
    EXPECT_EQ(QVTestFSError([&] { a.fs->ReadFile(2, data); }), kQVDiskFSError_UnsupportedCompressionMode);
}

TEST(ARCReaderTest, ScanStopsAtABadOrShortHeaderAndDropsATruncatedMember) {
    ArchiveBuilder b;
    b.AddStored("A", {1, 2, 3});
    b.AddStored("B", {4, 5, 6, 7});
    const std::vector<uint8> whole = b.bytes;

    struct Case {
        const char* what;
        std::vector<uint8> bytes;
        uint32 members;
    };
    // One byte less leaves B with 3 of its 4 data bytes, so B is dropped and A remains.
    std::vector<uint8> truncated(whole.begin(), whole.end() - 1);
    std::vector<uint8> shortHeader = whole;
    // Four bytes begin like a third header, with marker, method and a name, but end before the
    // header is complete. The two members before it must stay listed.
    shortHeader.insert(shortHeader.end(), {0x1A, 2, 'C', 0});
    std::vector<uint8> badMarker = whole;
    // A takes a 29-byte header plus 3 data bytes, so the header of B starts at offset 32 with its
    // marker.
    badMarker[32] = 0x1B;
    std::vector<uint8> endMarker = whole;
    // Offset 33 is the method byte of B. Method 0 marks the end of the archive, so the scan stops
    // there although more bytes follow.
    endMarker[33] = 0;
    const Case cases[] = {
        {"whole", whole, 2},       {"last data cut short", truncated, 1}, {"short header", shortHeader, 2},
        {"bad marker", badMarker, 1}, {"end of archive", endMarker, 1},    {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        MountedArchive a(c.bytes);
        EXPECT_EQ(a.fs->GetMemberCount(), c.members) << c.what;
        QVDiskFSEntryInfo info;
        QVDiskFSFindHandle h = a.fs->FindFirst(0, info);
        // An archive without members still mounts; FindFirst then returns null, and there is no
        // handle to pass to FindEnd.
        EXPECT_EQ(h != nullptr, c.members > 0) << c.what;
        if (h)
            a.fs->FindEnd(h);
    }
}

TEST(ARCReaderTest, DamagedMembersAndSizeLimit) {
    kqfastvector<uint8> data;
    const std::vector<uint8> abc {'a', 'b', 'c'};
    const uint16 crc = QVARCCRC().Compute(abc.data(), 3);

    ArchiveBuilder b;
    // The CRC is right for the three bytes, so only the declared length of 4 can cause the error.
    b.Add(2, "SIZES", abc, 4, crc);
    // Flipping one bit of the CRC while the length stays right separates the checksum error from
    // the size error above.
    b.Add(1, "BADCRC", abc, 3, (uint16)(crc ^ 1));
    // Without a $90 in it, run-length data unpacks to itself, so these three bytes are valid for
    // method 3.
    b.Add(3, "PACKED", {'a', 'b', 'c'}, 3, crc);
    MountedArchive a(b.bytes);
    EXPECT_EQ(QVTestFSError([&] { a.fs->ReadFile(1, data); }), kQVDiskFSError_CorruptedFileSystem);
    EXPECT_EQ(QVTestFSError([&] { a.fs->ReadFile(2, data); }), kQVDiskFSError_DecompressionCRCError);
    // A failed member leaves the archive usable.
    EXPECT_EQ(QVTestFSError([&] { a.fs->ReadFile(3, data); }), -1);
    EXPECT_EQ(std::vector<uint8>(data.begin(), data.end()), abc);

    // 16777216 bytes is 16 MiB, the largest size allowed. Both members are stored whole with
    // correct CRCs, so the single extra byte of the second is the only reason for it to be
    // refused.
    const std::vector<uint8> big(16777216, 0x5A);
    ArchiveBuilder large;
    large.AddStored("LIMIT", big);
    std::vector<uint8> over(16777217, 0x5A);
    large.AddStored("OVER", over);
    MountedArchive l(large.bytes);
    EXPECT_EQ(QVTestFSError([&] { l.fs->ReadFile(1, data); }), -1);
    EXPECT_EQ(data.size(), big.size());
    EXPECT_EQ(QVTestFSError([&] { l.fs->ReadFile(2, data); }), kQVDiskFSError_FileTooLarge);
}

TEST(ARCReaderTest, MemberThreeHundredOfALargeArchive) {
    ArchiveBuilder b;
    for (uint32 i = 0; i < 400; ++i) {
        char name[13];
        snprintf(name, sizeof name, "F%u.DAT", i);
        // Length and fill byte both vary with i, so reading a neighbouring member would be
        // noticed. For i = 299 the length is 299 % 7 + 1 = 6 and the byte is 299 - 256 = 43.
        b.AddStored(name, std::vector<uint8>(i % 7 + 1, (uint8)i));
    }
    MountedArchive a(b.bytes);
    ASSERT_EQ(a.fs->GetMemberCount(), 400u);
    // F299.DAT is the 300th member because numbering of names starts at 0 and keys start at 1. A
    // key above 255 also shows that it is not cut to one byte.
    const QVDiskFSKey key = a.fs->LookupFile(0, "F299.DAT");
    EXPECT_EQ(key, 300u);
    kqfastvector<uint8> data;
    a.fs->ReadFile(key, data);
    EXPECT_EQ(std::vector<uint8>(data.begin(), data.end()), std::vector<uint8>(299 % 7 + 1, (uint8)299));
}

// Runs one decompressor; "" when it fails, else the output as hex.
using Decompressor = bool (*)(uint8*, uint32, const uint8*, uint32);
std::string Decode(Decompressor fn, const std::vector<uint8>& in, uint32 outLength) {
    // One guard byte follows the output. It must still be $EE after a successful run, which
    // catches a decompressor that writes past outLength.
    std::vector<uint8> out(outLength + 1, 0xEE);
    // The text "fail" cannot be mistaken for output, as i and l are not hex digits. A successful
    // run of length 0 gives the empty string instead.
    if (!fn(out.data(), outLength, in.data(), (uint32)in.size()))
        return "fail";
    EXPECT_EQ(out[outLength], 0xEE) << "wrote past the output";
    return QVTestHex(out.data(), outLength);
}

TEST(ARCReaderTest, RunLengthStage) {
    struct Case {
        std::vector<uint8> in;
        uint32 outLength;
        const char* out;
    };
    // The count after $90 is the total run length, including the byte already written: 41 90 03
    // gives three $41, so two are added. A count of 0 stands for a literal $90. Success depends on
    // filling the output exactly; unread input is no error.
    const Case cases[] = {
        {{0x41, 0x90, 0x03}, 3, "414141"},
        {{0x90, 0x00, 0x42, 0x90, 0x03}, 4, "90424242"},  // $90 0 is a literal that repeats
        {{0x90, 0x00, 0x90, 0x02}, 2, "9090"},
        {{0x41, 0x90, 0x01, 0x42}, 2, "4142"},            // a count of 1 adds nothing
        {{0x41, 0x90}, 3, "fail"},                        // lone final $90
        {{0x41, 0x90, 0x05}, 3, "fail"},                  // repeat overruns
        {{0x41}, 2, "fail"},                              // input ends first
        {{0x41, 0x42, 0x43}, 2, "4142"},                  // full output with input left
        {{}, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode3, c.in, c.outLength), c.out) << QVTestHex(c.in.data(), c.in.size());
}

// Writes the node count and then two children per node, all as 16-bit words, low byte first. A
// child of 0 or more is a node index; a leaf is stored as the complement of its value. For 'A' the
// caller passes -0x41 - 1 = -66, which becomes ~0x41 = $FFBE and is written as BE FF.
std::vector<uint8> SqueezeTree(const std::vector<std::pair<int, int>>& nodes) {
    // A child below 0 is the leaf of value -child - 1.
    std::vector<uint8> v {(uint8)nodes.size(), (uint8)(nodes.size() >> 8)};
    for (auto [zero, one] : nodes) {
        for (int c : {zero, one}) {
            const uint16 word = c < 0 ? (uint16)~(uint16)(-c - 1) : (uint16)c;
            v.push_back((uint8)word);
            v.push_back((uint8)(word >> 8));
        }
    }
    return v;
}

TEST(ARCReaderTest, SqueezeTreesAndBits) {
    // Node 0: bit 0 -> 'A', bit 1 -> node 1; node 1: bit 0 -> 'B', bit 1 -> $90.
    const std::vector<uint8> tree = SqueezeTree({{-0x41 - 1, 1}, {-0x42 - 1, -0x90 - 1}});
    auto with = [&](std::vector<uint8> bits) {
        std::vector<uint8> v = tree;
        v.insert(v.end(), bits.begin(), bits.end());
        return v;
    };
    // Bits LSB first: 0, 1 0, 1 0, 0, 0, 0 = A B B A A A.
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode4, with({0x0A}), 6), "414242414141");
    // The byte holds exactly six symbols in its 8 bits, so a seventh has nothing left to read.
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode4, with({0x0A}), 7), "fail");  // bits run out
    // 0 1 1 0: A, $90, then the leaf A ($41) as the count: $40 more A.
    std::string sixtyFiveA;
    for (int i = 0; i < 65; ++i)
        sixtyFiveA += "41";
    // Squeezed data goes through two stages: the tree yields bytes, and run-length expansion then
    // works on those bytes. The count is therefore itself a tree symbol, here $41 = 65, which
    // includes the first A.
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode4, with({0x06}), 65), sixtyFiveA);

    // The end code 256 is an ordinary leaf whose low byte is 0.
    const std::vector<uint8> endLeaf = SqueezeTree({{-256 - 1, -0x43 - 1}});
    std::vector<uint8> e = endLeaf;
    e.push_back(0x02);
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode4, e, 2), "0043");

    struct Bad {
        const char* what;
        std::vector<uint8> in;
    };
    // Each entry must be refused for its node table, not for lack of bits. In "child reached
    // twice", for example, the bits 0 0 would lead through node 1 to a leaf and fill the one
    // output byte if the shape of the tree were not checked.
    const Bad bad[] = {
        {"no nodes", {0, 0, 0xFF}},
        {"node table cut short", std::vector<uint8>(tree.begin(), tree.end() - 2)},
        {"points back", SqueezeTree({{1, -1}, {0, -2}})},
        {"child reached twice", SqueezeTree({{1, 1}, {-1, -2}, {-1, -1}})},
        {"index out of range", SqueezeTree({{5, -1}})},
        {"self loop", SqueezeTree({{0, -1}})},
    };
    for (const Bad& b : bad) {
        std::vector<uint8> in = b.in;
        // Supplies eight zero bits after the table. The shortened table has 8 of its 10 bytes, so
        // even with this one it stays a byte short.
        in.push_back(0);
        EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode4, in, 1), "fail") << b.what;
    }
}

// Packs crunch codes LSB first after the leading 12; pad inserts whole bytes after aligning.
struct CodePacker {
    std::vector<uint8> bytes {12};
    // Counts bits from the start of bytes, so 8 is the first position after the leading 12.
    uint64 bit = 8;

    // Codes may straddle bytes. 'A' in 9 bits fills byte 1 with $41 and puts its top bit, 0, in
    // bit 0 of byte 2; the next code starts at bit 1 there.
    void Put(uint32 code, uint32 width) {
        for (uint32 i = 0; i < width; ++i, ++bit) {
            if (bit / 8 >= bytes.size())
                bytes.push_back(0);
            if (code >> i & 1)
                bytes[bit / 8] |= (uint8)(1 << (bit & 7));
        }
    }
    // Aligning comes first, then n whole bytes are added as zeros. After three 9-bit codes bit is
    // 8 + 27 = 35, which aligns to 40; skipping 5 bytes gives 80, exactly 9 bytes after the start
    // of the codes, the size of a group of eight 9-bit codes.
    void SkipBytes(uint32 n) {
        bit = (bit + 7) & ~(uint64)7;
        bit += n * 8;
        bytes.resize(bit / 8, 0x00);
    }
};

TEST(ARCReaderTest, CrunchCodesResetsAndKwKwK) {
    // A, B, reset after 2 codes of 9 bits: skip (7 - 2) * 9 / 8 = 5 bytes, then C at 9 bits.
    CodePacker p;
    p.Put('A', 9);
    p.Put('B', 9);
    p.Put(256, 9);
    p.SkipBytes(5);
    p.Put('C', 9);
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, p.bytes, 3), "414243");

    // KwKwK: code 257 is the entry being defined: A then AA.
    CodePacker k;
    k.Put('A', 9);
    // The first code defines no entry, so 257 is the next free one. It is used before it exists
    // and means the previous string plus its own first byte.
    k.Put(257, 9);
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, k.bytes, 3), "414141");

    // 300 codes grow the width to 10 (at F = 512); after the reset codes are 9 bits again.
    CodePacker w;
    std::string expected;
    // Tracks the entry that the next code completes: 256 plus the codes written so far. It reaches
    // 512 at i = 256, so 256 codes take 9 bits and the remaining 44 take 10. Writer and decoder
    // must switch at the same code, or all later bits are misread.
    uint32 f = 256;
    for (uint32 i = 0; i < 300; ++i) {
        w.Put('a' + i % 26, f >= 512 ? 10 : 9);
        ++f;
        expected += QVTestHex((const uint8*)"abcdefghijklmnopqrstuvwxyz" + i % 26, 1);
    }
    w.Put(256, 10);
    // 300 & 7 is 4, so the skip is 3 * 10 / 8 = 3 bytes. The 44 letters and the reset use 450 bits
    // at width 10, which align to 456; 24 more make 480, a whole number of 80-bit groups.
    w.SkipBytes((7 - (300 & 7)) * 10 / 8);
    w.Put('Z', 9);
    w.Put('Y', 9);
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, w.bytes, 302), expected + "5a59");

    CodePacker tooHigh;
    tooHigh.Put('A', 9);
    // After one code the next free entry is 257, so 258 is neither defined nor being defined.
    tooHigh.Put(258, 9);
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, tooHigh.bytes, 3), "fail");

    // The codes are those that decoded above; only the leading byte differs, so the failure comes
    // from a value other than 12.
    std::vector<uint8> eleven = p.bytes;
    eleven[0] = 11;
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, eleven, 3), "fail");
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, {12}, 0), "");
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, p.bytes, 4), "fail");  // codes run out

    CodePacker shortSkip;
    shortSkip.Put('A', 9);
    shortSkip.Put(256, 9);
    // After one code and the reset, the skip is (7 - 1) * 9 / 8 = 6 bytes, but the input ends
    // right after the reset.
    EXPECT_EQ(Decode(QVDiskFSARC::DecompressMode8, shortSkip.bytes, 2), "fail");  // the skip passes the end
}

// The archive through the disk loader: a SpartaDOS disk holding the same names, sizes, data and
// dates, also as the DOS file-systems' python model reads the saved image.
TEST(ARCDiskTest, ArchiveLoadsAsASpartaDOSDisk) {
    const std::string path = QVTestMediaDataPath("arc/mixed.arc");
    IQVDiskImage* raw = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &raw);
    kqrefptr<IQVDiskImage> image(raw);
    // The loader hands out a reference of its own. The smart pointer now holds the image, so that
    // first reference is given back here.
    raw->Release();

    EXPECT_FALSE(image->IsUpdatable());
    EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_None);
    EXPECT_FALSE(image->IsDirty());
    EXPECT_EQ(image->GetSectorSize(), 128u);
    EXPECT_EQ(image->GetVirtualSectorCount(), 1440u);

    kqautoptr<QVDiskFSARC> arc(QVDiskMountImageARC(QVTestW(path).c_str()));
    // Mounting the image without naming a file system shows that the generated sectors are
    // recognised as a SpartaDOS disk by their content.
    kqautoptr<IQVDiskFS> sdx(QVDiskMountImage(image.get(), true));
    ASSERT_TRUE(sdx);
    QVDiskFSInfo info;
    sdx->GetInfo(info);
    EXPECT_STREQ(info.mFSType.c_str(), "SpartaDOS X");
    const std::vector<std::string> members = QVTestListVolume(*arc);
    EXPECT_EQ(QVTestListVolume(*sdx), members);

    QVTestTempDir dir("qvarcdisk");
    image->Save(QVTestW(dir / "out.atr").c_str(), kQVDiskImageFormat_ATR);
    std::vector<std::string> model = QVTestLines(QVTestRunMediaScript("dosfs_model.py", "read " + (dir / "out.atr")));
    ASSERT_FALSE(model.empty());
    // The first line of the model's output does not describe a file, and the check above makes
    // sure it exists before it is erased.
    model.erase(model.begin());
    for (std::string& line : model) {
        std::istringstream words(line);
        std::string f, name, size, sha;
        words >> f >> name >> size >> sha;
        // Keeps only the first four words of each line. The archive is listed with false below so
        // that both sides leave out the date.
        line = f + " " + name + " " + size + " " + sha;
    }
    EXPECT_EQ(model, QVTestListVolume(*arc, false));
}

TEST(ARCDiskTest, DiskSizeFollowsTheEstimate) {
    struct Case {
        uint32 bytes;
        uint32 sectors;
    };
    // One file: C = ceil(b/128) + its map sectors + 5 + the bitmap sectors.
    const Case cases[] = {{1, 720}, {977 * 128, 1040}, {1468 * 128, 1500}};
    for (const Case& c : cases) {
        ArchiveBuilder b;
        b.AddStored("FILE.DAT", std::vector<uint8>(c.bytes, 0x33));
        KQMemoryStream stream(b.bytes.data(), (uint32)b.bytes.size());
        kqrefptr<QVDiskImage> image(new QVDiskImage);
        // The contents come from the stream, so nothing has to exist at this path; it is only kept
        // and returned by GetPath.
        image->Load(L"/nowhere/game.arc", L"/nowhere/game.arc", stream);
        EXPECT_EQ(image->GetVirtualSectorCount(), c.sectors) << c.bytes;
        EXPECT_STREQ(image->GetPath(), L"/nowhere/game.arc");
        EXPECT_FALSE(image->IsUpdatable());
        kqautoptr<IQVDiskFS> fs(QVDiskMountImage(image.get(), true));
        kqfastvector<uint8> data;
        fs->ReadFile(fs->LookupFile(0, "FILE.DAT"), data);
        EXPECT_EQ(data.size(), c.bytes);
    }
}

// Members that would need more sectors than SpartaDOS numbers, or one that declares more than a
// member may hold, are refused before the disk is sized from them, by the sizes they declare
// (and the member by its name).
TEST(ARCDiskTest, ArchivesBeyondSixteenBitSectorNumbersAreRefused) {
    ArchiveBuilder huge;
    // 65536 * 128 = 8388608 bytes is one sector's worth more than 65,535 sectors hold, even before
    // any map or directory. It is below 16 MiB, so the total is what is refused, not the member.
    huge.AddStored("HUGE.DAT", std::vector<uint8>(65536 * 128, 0));
    ArchiveBuilder lying;
    lying.AddStored("A.COM", {1, 2, 3});
    // The size is close to the 32-bit limit: adding 127 to round it up to sectors would wrap to
    // $6F and look tiny. The valid A.COM before it shows that the message names the right member.
    lying.Add(2, "LIAR.COM", {1, 2, 3}, 0xFFFFFFF0, 0);
    ArchiveBuilder many;
    for (int i = 0; i < 9; ++i)
        many.Add(2, ("F" + std::to_string(i) + ".DAT").c_str(), {}, 1u << 20, 0);
    const struct {
        ArchiveBuilder& archive;
        const char* message;
    } cases[] = {
        {huge, "The files in the ARC archive declare 8388608 bytes, more than a SpartaDOS disk of 65,535 sectors "
               "holds."},
        {lying, "The file \"LIAR.COM\" in the ARC archive declares 4294967280 bytes, more than the 16 MiB an ARC "
                "member may hold."},
        {many, "The files in the ARC archive declare 9437184 bytes, more than a SpartaDOS disk of 65,535 sectors "
               "holds."},
    };
    for (const auto& c : cases) {
        KQMemoryStream stream(c.archive.bytes.data(), (uint32)c.archive.bytes.size());
        IQVDiskImage* raw = nullptr;
        EXPECT_EQ(QVTestMessageOf([&] { QVLoadDiskImage(L"huge.arc", L"huge.arc", stream, &raw); }), c.message);
        // A refused archive must leave the caller's pointer null, so there is no image to release.
        EXPECT_EQ(raw, nullptr);
    }
}

}  // namespace diskfsarc_test
