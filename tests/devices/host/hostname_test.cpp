// The host folder name codec: the documented examples, and random names against an
// independent Python model.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <devices/host/hostname.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace hostname_test {

// Checks the functions that turn host file names into machine names and back, test for reserved
// names and fill in rename patterns. Fixed tables come first, then random names are compared with
// a Python model. That last test collects the model's input and the expected answers in the same
// order, runs the model once over all of them and compares the output line by line. Names travel
// as hex digits, so spaces and odd bytes can't break a line.
std::string Encode(const wchar_t* name, bool marks, bool longNames) {
    KQStringA out;
    QVHostDeviceEncodeName(out, name, marks, longNames);
    return out.c_str();
}

TEST(HostName, EncodesHostNamesInShortAndLongForm) {
    struct Case {
        const wchar_t* host;
        bool marks;
        bool longNames;
        const char* expected;
    };
    const std::wstring seventy(70, L'x');
    // With marks, a name that loses characters ends in "_" and two hash characters within the
    // eight columns: "Long File Name.text" gives LONGF_MQ.TEX. Cutting only the extension is
    // enough, as in DATA_J2.JSO. A leading "!" is dropped without a mark. Long names keep case and
    // spaces but lose characters outside ASCII.
    const Case cases[] = {
        {L"readme.txt", true, false, "README.TXT"},
        {L"Makefile", true, false, "MAKEFILE."},
        {L"Long File Name.text", true, false, "LONGF_MQ.TEX"},
        {L"archive.tar.gz", true, false, "ARCHI_JS.GZ"},
        {L".profile", true, false, "_RC.PRO"},
        {L"data.json", true, false, "DATA_J2.JSO"},
        {L"!bang.txt", true, false, "BANG.TXT"},
        {L"a b", true, false, "AB_GC."},
        {L"Long File Name.text", false, false, "LONGFILE.TEX"},
        {L".profile", false, false, ".PRO"},
        {L"$x.y", false, false, "X.Y"},
        {L"Long File Name.text", true, true, "Long File Name.text"},
        {L"Long File Name.text", false, true, "Long File Name.text"},
        {L"caf\u00e9", false, true, "caf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.host, c.marks, c.longNames), c.expected) << KQTextWToU8(c.host, -1).c_str();

    const std::string withMarks = Encode(seventy.c_str(), true, true);
    // Long names stop at 64 characters: 61 kept, "_" and two more. The last two are not compared,
    // and without marks the name is just cut at 64.
    ASSERT_EQ(withMarks.size(), 64u);
    EXPECT_EQ(withMarks.substr(0, 62), std::string(61, 'x') + "_");
    EXPECT_EQ(Encode(seventy.c_str(), false, true), std::string(64, 'x'));
}

TEST(HostName, ParsesMachineNames) {
    struct Case {
        const char* name;
        bool allowEmpty;
        bool allowWild;
        bool lowerCase;
        bool longNames;
        const wchar_t* prefix;
        const wchar_t* expected;  // null: the parse fails
    };
    // A long extension is cut to three characters, but a ninth name character fails the parse.
    // Reserved names get a "!" in front, and in long form a name that starts with "!" gets a
    // second one. ".." removes one folder and stops at the root. A wildcard in a folder part fails
    // even where wildcards are allowed.
    const Case cases[] = {
        {"FILE.TEXT", true, true, false, false, L"", L"FILE.TEX"},
        {"FILE.TEXT>X", true, true, false, false, L"", L"FILE.TEX"},
        {"FILENAME9.X", true, true, false, false, L"", nullptr},
        {"FILENAM8.X", true, true, false, false, L"", L"FILENAM8.X"},
        {"A.B.C", true, true, false, false, L"", nullptr},
        {"con.txt", true, true, false, false, L"", L"!CON.TXT"},
        {"con.txt", true, true, true, false, L"", L"!con.txt"},
        {"LPT1>X", true, true, false, false, L"", L"!LPT1\\X"},
        {"SUB>..>X", true, true, false, false, L"", L"X"},
        {"..>..>..>X", true, true, false, false, L"A", L"X"},
        {"..", true, true, false, false, L"A\\B", L"A"},
        {"DIR*\\X", true, true, false, false, L"", nullptr},
        {"D.>X", true, true, false, false, L"", nullptr},
        {"..", true, true, false, false, L"", L""},
        {"", false, true, false, false, L"", nullptr},
        {".", false, true, false, false, L"", nullptr},
        {"A\\", false, true, false, false, L"", nullptr},
        {"*.*", true, false, false, false, L"", nullptr},
        {"*.*", true, true, true, false, L"", L"*.*"},
        {"X", true, true, false, false, L"SUB", L"SUB\\X"},
        {"a b.c", true, true, false, false, L"", nullptr},
        {"a b.c", true, true, false, true, L"", L"a b.c"},
        {"!x", true, true, false, true, L"", L"!!x"},
        {"..\\..\\x", true, true, false, true, L"", L"x"},
        {"a/b", true, true, false, true, L"", nullptr},
        {"../x", true, true, false, true, L"", nullptr},
    };
    for (const Case& c : cases) {
        // The path goes in as the current directory and comes out as the result: "X" with "SUB"
        // gives "SUB\X", and ".." with "A\B" gives "A".
        KQStringW path(c.prefix);
        const bool ok = QVHostDeviceParseFilename(c.name, c.allowEmpty, c.allowWild, true, c.lowerCase, c.longNames, path);
        if (!c.expected) {
            EXPECT_FALSE(ok) << c.name;
        } else {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_EQ(KQTextWToU8(path.c_str(), -1), KQTextWToU8(c.expected, -1)) << c.name;
        }
    }
    // Without paths, directory syntax is refused.
    for (const char* name : {"A>B", ".", ".."}) {
        KQStringW path;
        EXPECT_FALSE(QVHostDeviceParseFilename(name, true, true, false, false, false, path)) << name;
    }
}

TEST(HostName, TellsReservedDeviceNames) {
    // Case doesn't matter, and only the part before the first dot counts, so "COM1.X.Y" is
    // reserved.
    for (const wchar_t* name : {L"CON", L"con.txt", L"Lpt9", L"COM1.X.Y", L"nul"})
        EXPECT_TRUE(QVHostDeviceIsDevice(name)) << KQTextWToU8(name, -1).c_str();
    // The number must be a single digit from 1 to 9, which rules out COM0 and LPT10. In "X.CON"
    // the reserved word is only the extension.
    for (const wchar_t* name : {L"CONX", L"COM0", L"LPT10", L"X.CON", L""})
        EXPECT_FALSE(QVHostDeviceIsDevice(name)) << KQTextWToU8(name, -1).c_str();
}

TEST(HostName, MergesWildcardRenames) {
    struct Case {
        const wchar_t* existing;
        const wchar_t* pattern;
        const char* expected;
    };
    // "?" copies the character at the same place and "*" copies the rest of that part: "A?.T*" on
    // ABC.DOC gives "AB" and then "T" with "OC". A name is cut to eight characters, and a pattern
    // without a dot drops the extension.
    const Case cases[] = {
        {L"ABC.DOC", L"*.TXT", "ABC.TXT"},  {L"ABC.DOC", L"X*.*", "XBC.DOC"},
        {L"AB.C", L"??Z.*", "ABZ.C"},       {L"ABC.DOC", L"A.TXT", "A.TXT"},
        {L"ABC.DOC", L"A?.T*", "AB.TOC"},   {L"ABCDEFGHIJ.X", L"*.*", "ABCDEFGH.X"},
        {L"NOEXT", L"*.*", "NOEXT"},        {L"ABC.DOC", L"*", "ABC"},
    };
    for (const Case& c : cases) {
        // The junk shows that the function replaces the old contents and doesn't add to them.
        KQStringW out(L"junk");
        QVHostDeviceMergeWildPath(out, c.existing, c.pattern);
        EXPECT_EQ(KQTextWToU8(out.c_str(), -1), c.expected) << KQTextWToU8(c.pattern, -1).c_str();
    }
}

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The bytes must be unsigned, or one from $80 up could be negative and index before the digit
    // table.
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    // An empty result becomes "-", so that it still fills its place in a line of several fields.
    return h.empty() ? "-" : h;
}

// Random host names (UTF-8, spaces, dots, reserved names, long names) and random machine names
// through both codecs, compared line by line with the model.
TEST(HostName, AgreesWithTheIndependentModel) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run tests
    // the same names. Adding or moving a call to rng() changes all the cases after it.
    std::mt19937 rng(116);
    const std::vector<std::string> pieces = {"a", "Z", "0", "_", " ", ".", "..", "!", "$", "-", "\xC3\xA9",
                                             "\xE2\x82\xAC", "con", "LPT3", "x", "~", "{", "readme", "TXT"};
    const std::vector<std::string> machinePieces = {"A", "z", "9", "_", ".", "..", ">", "\\", "*", "?", " ", "!",
                                                    "con", "NUL", "LONGNAME", "~", "{", "/", "x"};
    auto build = [&](const std::vector<std::string>& from, int maxPieces) {
        std::string s;
        // The count runs from 0 to maxPieces - 1, so empty names occur too.
        const int n = (int)(rng() % (unsigned)maxPieces);
        for (int i = 0; i < n; ++i)
            s += from[rng() % from.size()];
        return s;
    };

    QVTestTempDir dir("qvhostname");
    ASSERT_TRUE(dir.ok());
    std::ostringstream input;
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
        std::string host = build(pieces, 12);
        // Each fiftieth name is a 70-letter one, to be sure that the 64-character limit is
        // reached.
        if (i % 50 == 0)
            host = std::string(70, (char)('a' + i % 26)) + ".longextension";
        const KQStringW w = KQTextU8ToW(host.c_str(), (int)host.size());
        input << "E " << (host.empty() ? "" : Hex(host)) << "\n";
        std::string line;
        // The four modes are short with marks, short without, long with marks and long without.
        // Their results share one line, in the order the model has to print them.
        for (int mode = 0; mode < 4; ++mode) {
            line += (mode ? " " : "") + Hex(Encode(w.c_str(), mode == 0 || mode == 2, mode >= 2));
        }
        expected.push_back(line);
    }
    for (int i = 0; i < 600; ++i) {
        const std::string name = build(machinePieces, 8);
        // Six random bits, written lowest first: empty allowed, wildcards, paths, lower case, long
        // names, and a starting path of PRE. The value 37 gives "101001": empty names and paths
        // allowed, starting from PRE.
        const unsigned flags = rng() & 63;
        std::string f;
        for (int b = 0; b < 6; ++b)
            f += (flags >> b) & 1 ? '1' : '0';
        input << "P " << f << " " << (name.empty() ? "" : Hex(name)) << "\n";
        KQStringW path((flags >> 5) & 1 ? L"PRE" : L"");
        const bool ok = QVHostDeviceParseFilename(name.c_str(), flags & 1, (flags >> 1) & 1, (flags >> 2) & 1,
                                                  (flags >> 3) & 1, (flags >> 4) & 1, path);
        // After a failed parse only "fail" is compared, since the path's contents then don't
        // matter.
        expected.push_back(ok ? "ok " + Hex(KQTextWToU8(path.c_str(), -1).c_str()) : "fail");
    }
    {
        // The inner block closes the file, and so writes it out, before the model reads it.
        std::ofstream out(dir / "in.txt");
        out << input.str();
    }
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/hostname_model.py < " +
                                   (dir / "in.txt"),
                               &output),
              0);
    std::istringstream lines(output);
    std::istringstream inputs(input.str());
    std::string got, in;
    size_t i = 0;
    for (; std::getline(lines, got) && i < expected.size(); ++i) {
        // Reads the input line that belongs to this answer, so that a mismatch shows the case
        // behind it.
        std::getline(inputs, in);
        EXPECT_EQ(got, expected[i]) << in;
    }
    // Without this check a model that stopped early would pass, because the loop ends with its
    // output.
    EXPECT_EQ(i, expected.size());
}

}  // namespace hostname_test
