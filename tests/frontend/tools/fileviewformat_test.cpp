// The file viewer's six modes: the cases that show each rule, byte for byte, then generated
// files (random bytes, executables, MAC/65 sources) and a cc65-built executable against an
// independent python model of the same tables.
#include <frontend/tools/fileviewformat.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fileviewformat_test {

using Bytes = std::vector<uint8>;

// The string starts as "stale" so that a formatter which appends instead of replacing fails, above
// all where a case expects nothing.
std::string View(const Bytes& data, int mode) {
    KQStringA out("stale");
    QVFormatFileView(out, data.data(), data.size(), mode);
    // Built from pointer and size, so a zero byte in the output can't cut the compared text short.
    return std::string(out.c_str(), out.size());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// A MAC/65 file: $FE $FE, the end offset, then the lines.
Bytes MAC65File(const std::vector<Bytes>& lines, int endWord = -1) {
    Bytes body;
    for (const Bytes& l : lines)
        body.insert(body.end(), l.begin(), l.end());
    // By default the word is the offset just past the last line: the body plus the four header
    // bytes. One line holding one token takes 4 bytes, so the word is 8. An endWord of zero or
    // more replaces it, to test headers that disagree with the body.
    const size_t end = endWord >= 0 ? (size_t)endWord : body.size() + 4;
    return Concat({{0xFE, 0xFE, (uint8)end, (uint8)(end >> 8)}, body});
}

// One MAC/65 line: number, length byte, tokens.
Bytes Line(uint16 number, const Bytes& tokens) {
    // The length byte counts its own three-byte line header as well as the tokens, low byte of the
    // number first: Line(10, {0x1A}) gives 0A 00 04 1A.
    return Concat({{(uint8)number, (uint8)(number >> 8), (uint8)(tokens.size() + 3)}, tokens});
}

// A text run token with its bytes.
Bytes TextRun(const std::string& s) { return Concat({{(uint8)(0x80 + s.size())}, Text(s)}); }

struct Case {
    const char* mpName;
    Bytes mData;
    // A plain int, so that a case can also pass 6, a mode the viewer doesn't know.
    int mMode;
    std::string mExpected;
};

TEST(FileViewFormat, EachModeByteForByte) {
    // 80 is 38 + 38 + 4, so 38-column breaking must give two full rows and a short one.
    const std::string a80(80, 'A');
    // Exactly one full row: the end of line that follows it falls on the column break, and the two
    // must give a single newline.
    const std::string a38(38, 'B');
    const std::vector<Case> cases = {
        {"empty file, every mode", {}, 3, ""},
        {"empty file, unknown mode", {}, 6, ""},
        {"unknown mode", {1}, 6, "(unknown view mode)"},
        {"unbroken text", Text(a80), 0, a80},
        {"window-wrapped text is unbroken", Text(a80), 1, a80},
        {"38-column breaking", Text(a80), 2, a80.substr(0, 38) + "\n" + a80.substr(38, 38) + "\n" + a80.substr(76)},
        {"end of line mid-line", Concat({Text("AB"), {0x9B}, Text("C")}), 2, "AB\nC"},
        {"end of line after 38 breaks once", Concat({Text(a38), {0x9B}, Text("C")}), 2, a38 + "\nC"},
        {"inverse video dropped, low table, specials", {0x80, 0xFB, 0x1B, 0x1F, 0x60, 0x7C, 0x7D, 0x7E, 0xFF, 0xC1}, 0,
         "\u2665\u2660\u241B\u2192\u2666|\u21B0\u25C0\u25B6A"},
        {"hex dump, 17 bytes", Concat({Text("0123456789ABCDE"), {0x7F, 0x41}}), 3,
         "000000: 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 7F  |0123456789ABCDE.|\n"
         "000010: 41                                                |A|\n"},
        {"executable with RUN and INIT",
         {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xA9, 0x60, 0xE2, 0x02, 0xE3, 0x02, 0x01, 0x20,
          0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20}, 4,
         "Atari executable file\n\n"
         "Segment 0: $2000-$2001 (2 bytes)\n"
         "Segment 1: $02E2-$02E3 (2 bytes)  [INIT $2001]\n"
         "Segment 2: $02E0-$02E1 (2 bytes)  [RUN $2000]\n"},
        {"no header, a second $FFFF skipped, truncated last segment",
         {0x00, 0x30, 0x00, 0x30, 0xEA, 0xFF, 0xFF, 0x00, 0x40, 0x0F, 0x40, 1, 2, 3}, 4,
         "Not a standard Atari executable (no $FFFF header)\n\n"
         "Segment 0: $3000-$3000 (1 bytes)\n"
         "Segment 1: $4000-$400F (16 bytes)\n"
         "  (truncated: 3 bytes remaining, segment needs 16)\n"},
        {"RUN segment without its address", {0xFF, 0xFF, 0xE0, 0x02, 0xE1, 0x02, 0x00}, 4,
         "Atari executable file\n\n"
         "Segment 0: $02E0-$02E1 (2 bytes)\n"
         "  (truncated: 1 bytes remaining, segment needs 2)\n"},
        {"invalid range", {0xFF, 0xFF, 0x10, 0x20, 0x00, 0x20, 0xFF}, 4,
         "Atari executable file\n\nSegment 0: $2010-$2000 (invalid range)\n"},
        {"not MAC/65", {0xFE, 0xFF, 0x10, 0x00}, 5, "[Invalid MAC/65 source file]\n"},
        {"MAC/65 header word below 7", MAC65File({Line(10, {0x1A})}, 6), 5, ""},
        {"MAC/65 label, statement, operands",
         MAC65File({Line(10, Concat({TextRun("START"), {81, 62, 6, 0x2A}})),
                    Line(1000, {80, 5, 0x34, 0x12, 57}),
                    Line(20000, {0, 11, 7, 0x39, 0x30, 61, 8, 200, 61, 10, 0x07}),
                    Line(0, {43}),
                    Line(40, Concat({TextRun("LONGLABEL1"), {44}}))}),
         5,
         "10 START LDA #$2A\n"
         "1000     STA $1234,X\n"
         "020000   ERROR - %$12345,200,<$07>\n"
         "0        BRK \n"
         "40 LONGLABEL1 CLC \n"},
        {"MAC/65 comments: token 59 and statement 88",
         MAC65File({Line(5, Concat({{79, 6, 0x01, 59}, Text("ADD ONE")})),
                    Line(6, Concat({{88}, Text("* WHOLE\x01")})),
                    Line(7, Concat({TextRun("X"), {88}, Text(";NOTE")})),
                    Line(30, Concat({{81, 5, 0x34, 0x12, 57, 57, 59}, Text("HI")}))}),
         5,
         "05       ADC $01     ADD ONE\n"
         "06 * WHOLE<$01>\n"
         "07 X;NOTE\n"
         "30       LDA $1234,X,X  HI\n"},
        {"MAC/65 header word bounds the listing", MAC65File({Line(1, {44}), Line(2, {45})}, 4 + 4), 5, "01       CLC \n"},
        {"MAC/65 line length 2", MAC65File({Line(1, {44}), {0x02, 0x00, 0x02}}), 5,
         "01       CLC \n[Invalid line header]\n"},
        {"MAC/65 run longer than its line", MAC65File({Line(3, {0x85, 'A', 'B'})}), 5, "03 \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(View(c.mData, c.mMode), c.mExpected) << c.mpName;
}

TEST(FileViewFormat, EncodesCodePointsInOneTwoOrThreeBytes) {
    KQStringA s;
    // The values on both sides of each change in length: $7F is the last of one byte, $80 and $7FF
    // the first and last of two, $800 and $FFFF of three. $80 splits into 2 and 0, hence C2 80.
    for (uint32 cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu})
        QVAppendUTF8(s, cp);
    EXPECT_EQ(std::string(s.c_str(), s.size()), "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
}

// Generated files of every kind the viewer reads, valid and damaged.
std::vector<Bytes> GeneratedFiles() {
    // The fixed seed gives the same files on each run, so a file index in a failure message can be
    // looked up again. Adding or removing a draw changes the files after it.
    std::mt19937 rng(126);
    auto byte = [&] { return (uint8)(rng() & 0xFF); };
    std::vector<Bytes> files;
    // Lengths gather around the layout limits: 16 bytes to a hex row, 38 columns to a text row,
    // and 77 for two text rows and one character.
    for (size_t len : {1, 2, 3, 4, 5, 15, 16, 17, 37, 38, 39, 77, 200, 1000}) {
        Bytes b(len);
        for (uint8& x : b)
            x = byte();
        files.push_back(b);
        // The same bytes again, with an end of line at offsets 0, 7, 14 and so on.
        for (size_t i = 0; i < len; i += 7)
            b[i] = 0x9B;
        files.push_back(b);
    }
    for (int n = 0; n < 40; ++n) {
        Bytes exe;
        // Files whose n divides by 3 get no $FFFF here, though the first segment may still draw
        // one below.
        if (n % 3)
            exe = {0xFF, 0xFF};
        const int segments = 1 + (int)(rng() % 5);
        for (int s = 0; s < segments; ++s) {
            if (rng() % 4 == 0)
                exe.insert(exe.end(), {0xFF, 0xFF});
            uint16 start = (uint16)rng(), size = (uint16)(1 + rng() % 40);
            // A quarter of the segments load at the RUN or INIT address; size 2 makes them hold
            // one whole address.
            if (rng() % 4 == 0)
                start = rng() % 2 ? 0x2E0 : 0x2E2, size = 2;
            // One in 16 ends just before its start, an invalid range. A start near $FFFF can do so
            // too, as the sum wraps: $FFFE with size 4 ends at $0001.
            const uint16 end = (uint16)(rng() % 16 == 0 ? start - 1 : start + size - 1);
            exe.insert(exe.end(), {(uint8)start, (uint8)(start >> 8), (uint8)end, (uint8)(end >> 8)});
            for (int k = 0; k < size; ++k)
                exe.push_back(byte());
        }
        // Every fourth file loses 0 to 7 bytes from its end. The remainder is below the file's
        // size, so at least one byte stays.
        if (n % 4 == 0)
            exe.resize(exe.size() - rng() % std::min<size_t>(exe.size(), 8));
        files.push_back(exe);
    }
    for (int n = 0; n < 60; ++n) {
        std::vector<Bytes> lines;
        const int count = 1 + (int)(rng() % 8);
        for (int l = 0; l < count; ++l) {
            Bytes tokens;
            const int len = (int)(rng() % 24);
            for (int k = 0; k < len; ++k) {
                const uint32 r = rng() % 10;
                if (r < 2) {
                    const uint8 runLen = (uint8)(rng() % 6);
                    // One run in eight claims three bytes more than follow it, so it swallows
                    // later tokens or passes the end of its line.
                    tokens.push_back((uint8)(0x80 + runLen + (rng() % 8 == 0 ? 3 : 0)));
                    for (int j = 0; j < runLen; ++j)
                        tokens.push_back(byte());
                } else if (r < 3) {
                    tokens.push_back(rng() % 2 ? 59 : 88);
                } else {
                    // Values stay below 100, so this branch can't start a text run, which needs
                    // $80 or more.
                    tokens.push_back((uint8)(rng() % 100));
                }
            }
            // A quarter of the numbers are below 100, to reach the listing's zero padding (5
            // prints as 05), which full 16-bit numbers would seldom do.
            const uint16 number = (uint16)(rng() % 4 == 0 ? rng() % 100 : rng());
            lines.push_back(Line(number, tokens));
            // Index 2 is the length byte; 0 to 2 is less than the line header itself takes.
            if (rng() % 20 == 0)
                lines.back()[2] = (uint8)(rng() % 3);
        }
        // One file in five gets an end offset from 0 to 299, which may fall inside a line or
        // beyond the file; -1 keeps the computed one.
        const int word = rng() % 5 == 0 ? (int)(rng() % 300) : -1;
        files.push_back(MAC65File(lines, word));
    }
    return files;
}

// Runs the model over the files; the views in file order, seven modes each.
std::vector<std::string> ModelViews(const std::vector<std::string>& paths) {
    std::string cmd = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/fileviewmodel.py'";
    for (const std::string& p : paths)
        cmd += " '" + p + "'";
    std::string text;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the caller's count check stops the comparison.
    EXPECT_EQ(QVTestRunCommand(cmd, &text), 0) << cmd;
    std::vector<std::string> views;
    size_t pos = 0;
    // Each view comes as its decimal length, a newline and exactly that many bytes, since views
    // contain newlines themselves. For "4\nAB\nC" the view starts at 2, is "AB\nC", and the next
    // length is read at 6.
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;
        const size_t len = std::stoul(text.substr(pos, nl - pos));
        views.push_back(text.substr(nl + 1, len));
        pos = nl + 1 + len;
    }
    return views;
}

void CompareWithModel(const std::vector<Bytes>& files, const QVTestTempDir& dir) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < files.size(); ++i) {
        paths.push_back(dir / ("f" + std::to_string(i)));
        FILE* f = std::fopen(paths.back().c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(files[i].data(), 1, files[i].size(), f);
        // Closing writes out the buffered bytes before the model opens the file.
        std::fclose(f);
    }
    const std::vector<std::string> model = ModelViews(paths);
    // Seven views a file: the six modes and the unknown mode 6. The count must match before
    // indexing: file 2 in mode 3 is view 17.
    ASSERT_EQ(model.size(), files.size() * 7);
    for (size_t i = 0; i < files.size(); ++i)
        for (int mode = 0; mode < 7; ++mode)
            EXPECT_EQ(View(files[i], mode), model[i * 7 + mode]) << "file " << i << " mode " << mode;
}

TEST(FileViewFormat, GeneratedFilesAgreeWithTheModel) {
    QVTestTempDir dir("qvfileview");
    ASSERT_TRUE(dir.ok());
    CompareWithModel(GeneratedFiles(), dir);
}

TEST(FileViewFormat, Cc65ExecutableListsItsRunAndInitSegments) {
    QVTestTempDir dir("qvfileviewcc65");
    ASSERT_TRUE(dir.ok());
    {
        FILE* f = std::fopen((dir / "t.c").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("int main(void) { return 0; }\n", f);
        std::fclose(f);
    }
    // Compiles inside the temporary directory, so the outputs stay there; 2>&1 brings the
    // compiler's messages into the log shown on failure.
    const std::string cmd = "cd '" + dir / "" + "' && cl65 -t atari -o t.xex t.c 2>&1";
    std::string log;
    ASSERT_EQ(QVTestRunCommand(cmd, &log), 0) << log;
    const Bytes exe = QVTestReadFile(dir / "t.xex");
    // The $FFFF marker and one address pair take 6 bytes, so a longer file has room for data.
    ASSERT_GT(exe.size(), 6u);
    const std::string view = View(exe, kQVFileViewExecutable);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(view.rfind("Atari executable file\n\n", 0), 0u) << view;
    // The match stops at the dollar sign because the addresses are up to the cc65 tools.
    EXPECT_NE(view.find("  [RUN $"), std::string::npos) << view;
    EXPECT_NE(view.find("  [INIT $"), std::string::npos) << view;
    EXPECT_EQ(view.find("truncated"), std::string::npos) << view;
    CompareWithModel({exe}, dir);
}

}  // namespace fileviewformat_test
