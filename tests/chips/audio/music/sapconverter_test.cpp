#include <chips/audio/music/sapconverter.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sapconverter_test {

std::string Script() {
    return std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/sapfixtures.py";
}

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

kqfastvector<uint8> Convert(const std::string& sap) {
    kqfastvector<uint8> out;
    QVConvertSAPToPlayer(sap.data(), (uint32)sap.size(), out);
    return out;
}

// The message of the exception the conversion raises, prefixed by its kind; "ok" without one.
std::string Outcome(const std::string& sap) {
    try {
        Convert(sap);
        return "ok";
    } catch (const QVInvalidSAPFileException& e) {
        return std::string("invalid: ") + e.c_str();
    } catch (const QVUnsupportedSAPFileException& e) {
        return std::string("unsupported: ") + e.c_str();
    } catch (const KQException& e) {
        return std::string("general: ") + e.c_str();
    }
}

// A segment of n bytes at first.
std::string Segment(uint32 first, uint32 n) {
    const uint32 last = first + n - 1;
    std::string s = {(char)first, (char)(first >> 8), (char)last, (char)(last >> 8)};
    return s + std::string(n, '\x60');
}

const std::string kBin = "\xFF\xFF" + Segment(0x2000, 4);
const std::string kTypeB = "SAP\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2003\r\n";

const std::string kInvalid = "invalid: The input file is not a valid SAP file.";
const std::string kUnsupported = "unsupported: The input SAP file is not supported.";

TEST(SAPConverter, HeaderRules) {
    struct Case {
        std::string mSAP;
        std::string mOutcome;
    };
    const Case cases[] = {
        {kTypeB + "\r\n" + kBin, "ok"},
        {kTypeB + kBin, "ok"},  // $FF $FF at a line start ends the header
        {"SAP\r", kInvalid},
        {"SAP\nTYPE B\r\n\r\n" + kBin, kInvalid},
        {"SAP\r\nTYPE B\nINIT 2000\r\n\r\n", kUnsupported},  // a lone LF stays inside the TYPE value
        {"SAP\r\nTYPE B\r\nINIT 2000\r\rPLAYER 2003\r\n\r\n" + kBin, kInvalid},
        {"SAP\r\nTYPE B\r\nINIT 2000", kInvalid},              // no CR before the end
        {kTypeB + "NAME Plain\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "AUTHOR \"\r\n\r\n" + kBin, kInvalid},       // one quote is not quoted
        {kTypeB + "NAME \"\"\r\n\r\n" + kBin, "ok"},
        {kTypeB + "SONGS 0\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "SONGS 3x\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "SONGS 100\r\n\r\n" + kBin, kUnsupported},
        {kTypeB + "SONGS 99\r\nDEFSONG 98\r\n\r\n" + kBin, "ok"},
        {kTypeB + "DEFSONG 100\r\n\r\n" + kBin, kUnsupported},
        {kTypeB + "SONGS 2\r\nDEFSONG 2\r\n\r\n" + kBin, kInvalid},  // B checks DEFSONG < SONGS too
        {kTypeB + "FASTPLAY 1\r\n\r\n" + kBin, kUnsupported},
        {kTypeB + "FASTPLAY 0\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "INIT 10000\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "INIT 20G0\r\n\r\n" + kBin, kInvalid},
        {kTypeB + "TIME 03:00\r\nDATE whenever\r\ninit 0\r\n\r\n" + kBin, "ok"},  // other tags ignored
        {"SAP\r\nTYPE B\r\nINIT 2000\r\n\r\n" + kBin, kInvalid},          // no PLAYER
        {kTypeB + "\r\n" + Segment(0x2000, 4), kInvalid},                 // no $FF $FF
        {"SAP\r\nTYPE BB\r\n\r\n", kUnsupported},
        {"SAP\r\nTYPE S\r\n\r\n", "general: SAP type S is not currently supported."},
        {"SAP\r\ntype B\r\nINIT 2000\r\nPLAYER 2003\r\n\r\n" + kBin, kUnsupported},  // tags are case-sensitive
        {"SAP\r\nTYPES B\r\n\r\n" + kBin, kUnsupported},  // tags match by their full length
        {"SAP\r\nTYPE 1\r\n\r\n", kUnsupported},
        {"SAP\r\nTYPE C\r\nMUSIC 3000\r\nPLAYER 2000\r\nSONGS 2\r\nDEFSONG 2\r\n\r\n" + kBin, kInvalid},
        {"SAP\r\nTYPE C\r\nPLAYER 2000\r\n\r\n" + kBin, kInvalid},  // no MUSIC
        {"SAP\r\nTYPE D\r\nPLAYER 2000\r\n\r\n" + kBin, kInvalid},  // no INIT
        {"SAP\r\nTYPE D\r\nINIT 0480\r\n\r\n\xFF\xFF" + Segment(0x0480, 4), "ok"},  // D: no address check
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.mSAP), c.mOutcome) << c.mSAP;
}

TEST(SAPConverter, AddressChecks) {
    struct Case {
        std::string mData;
        std::string mOutcome;
    };
    const Case cases[] = {
        {Segment(0x0480, 16), "general: Unable to load SAP player: address range $0480-048F conflicts with driver at "
                              "$0400-0591."},
        {Segment(0x03F0, 16), "ok"},
        {Segment(0x03F0, 17), "general: Unable to load SAP player: address range $03F0-0400 conflicts with driver at "
                              "$0400-0591."},
        {Segment(0xE000, 256), "general: Unable to load SAP player: address range $E000-E0FF conflicts with OS ROM."},
        {Segment(0xBFF0, 32), "general: Unable to load SAP player: address range $BFF0-C00F conflicts with OS ROM."},
        {Segment(0xD200, 256), "ok"},
        {Segment(0xD7F0, 32), "general: Unable to load SAP player: address range $D7F0-D80F conflicts with OS ROM."},
        {Segment(0x2000, 4) + "\xFF\xFF" + Segment(0x3000, 2) + "\x01\x02", "ok"},  // separators, trailing bytes
        {std::string("\x00\x30\xFF\x2F", 4), "general: Unable to load SAP player: invalid address range $3000-2FFF "
                                             "found."},
        {Segment(0x3000, 8).substr(0, 10), "general: Unable to load SAP player: invalid address range $3000-3007 "
                                           "found."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(kTypeB + "\r\n\xFF\xFF" + c.mData), c.mOutcome);

    EXPECT_EQ(Outcome("SAP\r\nTYPE C\r\nMUSIC 3000\r\nPLAYER 2000\r\n\r\n\xFF\xFF" + Segment(0x11A0, 1)),
              "general: Unable to load SAP player: address range $11A0-11A0 conflicts with driver at $1000-11A0.");
    EXPECT_EQ(Outcome("SAP\r\nTYPE C\r\nMUSIC 3000\r\nPLAYER 2000\r\n\r\n\xFF\xFF" + Segment(0x0480, 16)), "ok");
}

TEST(SAPConverter, PatchedPlayerBytes) {
    const std::string name(40, 'N');
    kqfastvector<uint8> b = Convert(kTypeB + "NAME \"" + name + "\"\r\nSONGS 12\r\nDEFSONG 3\r\nFASTPLAY 1000\r\n\r\n" +
                                    kBin);
    ASSERT_EQ(b.size(), 414u + kBin.size() - 2);
    EXPECT_EQ(b[12], 255);  // FASTPLAY > 511
    EXPECT_EQ(b[13], 3);
    EXPECT_EQ(b[14], 12);
    EXPECT_EQ(b[25 + 29], 'N' - 0x20);
    EXPECT_EQ(b[25 + 30], 0);  // the name stops at 30 characters
    EXPECT_EQ(b[108], 0x11);
    EXPECT_EQ(b[109], 0x12);

    EXPECT_EQ(Convert(kTypeB + "FASTPLAY 312\r\n\r\n" + kBin)[12], 156);
    EXPECT_EQ(Convert(kTypeB + "NTSC\r\n\r\n" + kBin)[12], 131);
    EXPECT_EQ(Convert(kTypeB + "\r\n" + kBin)[108], 0);  // one song: the tens digit is blank

    // ATASCII to internal codes: the XOR by bits 6-5, inverse video kept.
    kqfastvector<uint8> d = Convert("SAP\r\nTYPE D\r\nINIT 2000\r\nPLAYER 2003\r\nNAME \"a A!\xE1\"\r\n\r\n" + kBin);
    ASSERT_EQ(d.size(), 478u + kBin.size() - 2);
    EXPECT_EQ(d[22], 'a');
    EXPECT_EQ(d[23], 0x00);
    EXPECT_EQ(d[24], 'A' - 0x20);
    EXPECT_EQ(d[25], '!' - 0x20);
    EXPECT_EQ(d[26], 0xE1);
    EXPECT_EQ(d[10] | d[11] << 8, 0x2003);
    // PLAYER absent: the loader of its own, whose second jump goes to an RTS of the image.
    kqfastvector<uint8> x = Convert("SAP\r\nTYPE D\r\nINIT 2000\r\nNAME \"a A!\xE1\"\r\n\r\n" + kBin);
    ASSERT_EQ(x.size(), 193u + kBin.size() - 2);
    EXPECT_EQ(x[22], 'a');
    EXPECT_EQ(x[7] | x[8] << 8, 0x2000);
    EXPECT_EQ(x[(x[10] | x[11] << 8) - 0x0400 + 6], 0x60);
}

// The stream of a type R file: the bytes of the segment that follows the player image.
std::vector<uint8> RStream(const std::string& header, const std::string& frames) {
    kqfastvector<uint8> x = Convert("SAP\r\nTYPE R\r\n" + header + "\r\n" + frames);
    EXPECT_GE(x.size(), 717u);
    if (x.size() < 717u)
        return {};
    EXPECT_EQ(x[713], 0x00);
    EXPECT_EQ(x[714], 0x10);
    const uint32 last = x[715] | x[716] << 8;
    EXPECT_EQ(last - 0x0FFF, x.size() - 717);
    return std::vector<uint8>(x.begin() + 717, x.end());
}

std::string Frames(uint32 n, const uint8 (&regs)[9]) {
    std::string s;
    for (uint32 i = 0; i < n; ++i)
        s.append((const char*)regs, 9);
    return s;
}

TEST(SAPConverter, TypeRStream) {
    const uint8 tone[9] = {0x40, 0xA6, 0, 0, 0, 0, 0, 0, 0};
    // 200 unchanged frames: a 127-frame record carrying the full load, then 73 frames.
    const std::vector<uint8> held = RStream("", Frames(200, tone));
    const std::vector<uint8> heldExpected = {0x7F, 0x02, 0, 0, 0, 0, 0, 0, 0, 0xA6, 0x40, 0x49, 0x00, 0x81};
    EXPECT_EQ(held, heldExpected);

    // AUDCTL alone: the empty mask is found in the (zeroed) ring.
    uint8 ctl[9] = {0x40, 0xA6, 0, 0, 0, 0, 0, 0, 0x01};
    const std::vector<uint8> ctlOnly = RStream("", Frames(1, tone) + Frames(1, ctl));
    const std::vector<uint8> ctlExpected = {0x82, 0, 0, 0, 0, 0, 0, 0, 0xA6, 0x40, 0x01, 0x61, 0x01, 0x81};
    EXPECT_EQ(ctlOnly, ctlExpected);

    // A register falling to zero counts as changed; a new mask enters the ring with $04.
    const uint8 quiet[9] = {0x40, 0x00, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8> drop = RStream("", Frames(1, tone) + Frames(2, quiet));
    const std::vector<uint8> dropExpected = {0x82, 0, 0, 0, 0, 0, 0, 0, 0xA6, 0x40, 0x02, 0x04, 0x02, 0x00, 0x81};
    EXPECT_EQ(drop, dropExpected);

    // Stereo: the second POKEY's records follow the first's; $80 then $81 at the end.
    const std::vector<uint8> stereo = RStream("STEREO\r\n", Frames(1, tone) + Frames(1, quiet));
    EXPECT_EQ(stereo.size(), 2u * 11u + 2u);
    EXPECT_EQ(stereo[stereo.size() - 2], 0x80);

    // A trailing partial frame is dropped.
    EXPECT_EQ(RStream("", std::string(7, '\0')), std::vector<uint8>{0x81});

    // A header ended by $FF $FF: the two bytes are the first frame's AUDF1 and AUDC1.
    kqfastvector<uint8> x = Convert("SAP\r\nTYPE R\r\n\xFF\xFF" + std::string(7, '\0'));
    ASSERT_EQ(x.size(), 717u + 12u);
    EXPECT_EQ(x[717 + 9], 0xFF);
    EXPECT_EQ(x[717 + 10], 0xFF);
}

TEST(SAPConverter, TypeRPlayingTimeAndLimit) {
    const uint8 tone[9] = {0x40, 0xA6, 0, 0, 0, 0, 0, 0, 0};
    auto timeText = [&](const std::string& header, uint32 frames) {
        kqfastvector<uint8> x = Convert("SAP\r\nTYPE R\r\n" + header + "\r\n" + Frames(frames, tone));
        std::string t;
        for (int i = 109; i < 117; ++i)
            t += (char)(x[i] + 0x20);
        return t + "|" + std::string((const char*)x.data() + 120, 4);
    };
    EXPECT_EQ(timeText("", 3000).substr(0, 8), "00:01:00");
    EXPECT_EQ(timeText("", 1).substr(0, 8), "00:00:01");
    EXPECT_EQ(timeText("NTSC\r\n", 3600).substr(0, 8), "00:01:01");  // 3,600 x 262 lines = 60.35 s
    EXPECT_EQ(timeText("FASTPLAY 156\r\n", 6000).substr(0, 8), "00:01:00");  // four calls a PAL frame
    EXPECT_EQ(timeText("", 1).substr(9), std::string("\x30\x21\x2C\x00", 4));  // "PAL " as internal codes
    EXPECT_EQ(timeText("NTSC\r\n", 1).substr(9), std::string("\x2E\x34\x33\x23", 4));

    // Every frame different in all nine registers: 11 bytes a frame; 45,056 bytes fit.
    std::string frames;
    for (uint32 f = 0; f < 4200; ++f) {
        for (int r = 0; r < 9; ++r)
            frames += (char)((f & 1) ? 0x11 * (r + 1) : 0xEE - r);
    }
    EXPECT_EQ(Outcome("SAP\r\nTYPE R\r\n\r\n" + frames), "ok");
    frames += frames;
    EXPECT_EQ(Outcome("SAP\r\nTYPE R\r\n\r\n" + frames),
              "general: The sound data is too large to play: it encodes to 84002 bytes, more than the 45056 that fit.");
}

TEST(SAPConverter, FixturesCheckedByTheModel) {
    QVTestTempDir dir("qvsap");
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(QVTestRunCommand(Script() + " make " + (dir / "")), 0);
    for (const char* name : {"b", "c", "d", "dntsc", "dnoplayer", "r", "rstereo"}) {
        const std::string sap = dir / (std::string(name) + ".sap");
        const std::string xex = dir / (std::string(name) + ".xex");
        QVConvertSAPToPlayer(Wide(xex).c_str(), Wide(sap).c_str());
        std::string out;
        EXPECT_EQ(QVTestRunCommand(Script() + " check " + sap + " " + xex + " 2>&1", &out), 0) << name;
        EXPECT_EQ(out, "ok\n") << name;
    }

    // An independent player accepts the B and C fixtures and plays sound from them.
    for (const char* name : {"b", "c"}) {
        std::string out;
        QVTestRunCommand(Script() + " gme " + (dir / (std::string(name) + ".sap")), &out);
        ASSERT_EQ(out.compare(0, 5, "peak "), 0) << out;
        EXPECT_GT(std::stoi(out.substr(5)), 1000) << name;
    }
}

TEST(SAPConverter, FileFormWritesNothingOnFailure) {
    QVTestTempDir dir("qvsap");
    ASSERT_TRUE(dir.ok());
    const std::string src = dir / "bad.sap";
    const std::string dst = dir / "out.xex";
    FILE* f = fopen(src.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("SAP\r\nTYPE S\r\n\r\n", f);
    fclose(f);
    EXPECT_THROW(QVConvertSAPToPlayer(Wide(dst).c_str(), Wide(src).c_str()), KQException);
    EXPECT_FALSE(std::filesystem::exists(dst));

    // Over 16 MiB is refused before reading.
    f = fopen(src.c_str(), "wb");
    ASSERT_TRUE(f);
    fseek(f, 16 * 1024 * 1024, SEEK_SET);
    fputc(0, f);
    fclose(f);
    try {
        QVConvertSAPToPlayer(Wide(dst).c_str(), Wide(src).c_str());
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "The input file is too large to read as a SAP file.");
    }
    EXPECT_FALSE(std::filesystem::exists(dst));
}

}  // namespace sapconverter_test
