/*
 * Checks how VFS paths are parsed, encoded, decoded, built, resolved against a base, split and
 * traced back to a host file. Most tests walk a table of inputs and expected results, using small
 * helpers that turn the library's append-style output into fresh std::wstring values, and each
 * failure message carries the row's input. The blob and special handlers are global state shared
 * by the tests: a test that installs one sets it back to null before it ends, because one test
 * begins by expecting none. The encoding table is read from a data file beside this source.
 */
#include <support/testpaths.h>
#include <base/vfs.h>
#include <base/vfspath.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vfspath_test {

// Copies by size rather than up to a terminator, so a NUL inside the result would show up as a
// mismatch instead of being cut off.
std::wstring W(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }

struct Parsed {
    QVVFSProtocol protocol;
    std::wstring outer;
    std::wstring inner;
};

// Starts from empty strings on each call because the parser appends to its outputs. The two
// strings are returned even when the protocol is Invalid, so a caller must look at the protocol
// first.
Parsed Parse(const wchar_t* path) {
    KQStringW outer, inner;
    const QVVFSProtocol protocol = QVParseVFSPath(path, outer, inner);
    return {protocol, W(outer), W(inner)};
}

std::wstring Encode(const std::wstring& s, bool backslashToSlash = false) {
    KQStringW out;
    // The span takes an explicit length so that a NUL within the input reaches the encoder; the
    // quote table test depends on this.
    QVEncodeVFSPath(out, KQStringSpanW(s.data(), s.size()), backslashToSlash);
    return W(out);
}

bool Decode(const wchar_t* s, std::wstring* result = nullptr) {
    KQStringW out;
    const bool ok = QVDecodeVFSPath(out, KQStringSpanW(s));
    // Filled on failure too, since the decoder keeps what it had appended before the error and the
    // tests check that remainder.
    if (result)
        *result = W(out);
    return ok;
}

std::string DataPath(const char* name) {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "data/vfs/" + name;
}

TEST(VFSPath, ParsesPlainAndFilePaths) {
    const struct {
        const wchar_t* path;
        QVVFSProtocol protocol;
        const wchar_t* outer;
    } cases[] = {
        {L"C:\\x.atr", kQVVFSProtocol_File, L"C:\\x.atr"},
        {L"a:b", kQVVFSProtocol_File, L"a:b"},
        {L"/tmp/x.atr", kQVVFSProtocol_File, L"/tmp/x.atr"},
        {L"ab:/x", kQVVFSProtocol_File, L"ab:/x"},
        {L"ab:", kQVVFSProtocol_File, L"ab:"},
        {L"/d/x:y://z", kQVVFSProtocol_File, L"/d/x:y://z"},  // the first colon decides
        {L"", kQVVFSProtocol_File, L""},
        {L"file:///Users/a/My%20Disk.atr", kQVVFSProtocol_File, L"/Users/a/My Disk.atr"},
        {L"file:///a\\b%21", kQVVFSProtocol_File, L"/a\\b!"},
        {L"abc://x", kQVVFSProtocol_Invalid, L""},
        {L"ZIP:///a.zip!b", kQVVFSProtocol_Invalid, L""},  // schemes are case-sensitive
        {L"file://Users/a", kQVVFSProtocol_Invalid, L""},
        {L"file:///", kQVVFSProtocol_Invalid, L""},
        {L"file:///a%2", kQVVFSProtocol_Invalid, L""},
        {L"gz://", kQVVFSProtocol_Invalid, L""},
        {L"gz:///d/x.atr.gz", kQVVFSProtocol_GZip, L"/d/x.atr.gz"},
        // A decoded NUL would end the host path early: /etc/passwd, not a disk image.
        {L"file:///etc/passwd%00.atr", kQVVFSProtocol_Invalid, L""},
        {L"file:///etc/passwd%C0%80.atr", kQVVFSProtocol_Invalid, L""},  // overlong NUL
        {L"gz:///etc/passwd%00.gz", kQVVFSProtocol_Invalid, L""},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.path);
        EXPECT_EQ(p.protocol, c.protocol) << c.path;
        // The outer text is compared only when the expected protocol is nonzero, whereas the inner
        // text must be empty for every row, failed ones included.
        if (c.protocol) {
            EXPECT_EQ(p.outer, c.outer) << c.path;
        }
        EXPECT_EQ(p.inner, L"") << c.path;
    }
}

TEST(VFSPath, SplitsContainersAtTheLastBang) {
    const struct {
        const wchar_t* path;
        QVVFSProtocol protocol;
        const wchar_t* outer;
        const wchar_t* inner;
    } cases[] = {
        {L"zip:///d/a.zip!b!c.atr", kQVVFSProtocol_Zip, L"/d/a.zip!b", L"c.atr"},
        {L"zip:///d/x%21y.zip!dir/m%20n.atr", kQVVFSProtocol_Zip, L"/d/x!y.zip", L"dir/m n.atr"},
        {L"qvfs:///d/a.atr!DOS.SYS", kQVVFSProtocol_Qvfs, L"/d/a.atr", L"DOS.SYS"},
        {L"zip://gz:///d/a.zip.gz!m.atr", kQVVFSProtocol_Zip, L"gz:///d/a.zip.gz", L"m.atr"},
        {L"zip:///d/a.zip!", kQVVFSProtocol_Invalid, L"/d/a.zip", L""},
        {L"zip://!m", kQVVFSProtocol_Invalid, L"", L""},
        {L"zip:///d/a.zip", kQVVFSProtocol_Invalid, L"", L""},
        {L"qvfs:///d/a.atr!%ZZ", kQVVFSProtocol_Invalid, L"/d/a.atr", L""},
        {L"zip:///etc/passwd%00.zip!m.atr", kQVVFSProtocol_Invalid, L"", L""},
        {L"zip:///d/a.zip!m%00.atr", kQVVFSProtocol_Invalid, L"", L""},
        {L"qvfs:///d/a.atr!DOS%00.SYS", kQVVFSProtocol_Invalid, L"", L""},
        {L"zip://file:%2F%2F%2Fetc%2Fpasswd%2500.zip!m.atr", kQVVFSProtocol_Zip, L"file:///etc/passwd%00.zip",
         L"m.atr"},  // valid here; the nested level is refused when opened
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.path);
        EXPECT_EQ(p.protocol, c.protocol) << c.path;
        if (c.protocol) {
            EXPECT_EQ(p.outer, c.outer) << c.path;
            EXPECT_EQ(p.inner, c.inner) << c.path;
        }
    }
}

TEST(VFSPath, ParseAppendsToTheCallersStrings) {
    KQStringW outer(L">"), inner(L"<");
    EXPECT_EQ(QVParseVFSPath(L"zip:///a.zip!b", outer, inner), kQVVFSProtocol_Zip);
    EXPECT_EQ(W(outer), L">/a.zip");
    EXPECT_EQ(W(inner), L"<b");
}

TEST(VFSPath, HandlerSchemesNeedAnInstalledHandler) {
    // These two checks hold only while no handler is installed, so they must come before the
    // setters below.
    EXPECT_EQ(Parse(L"blob://abc").protocol, kQVVFSProtocol_Invalid);
    EXPECT_EQ(Parse(L"special://rom").protocol, kQVVFSProtocol_Invalid);

    // An empty body is enough here, as the expectations concern only the parse result and not any
    // opened view.
    const QVVFSTextProtocolHandler handler = [](const wchar_t*, bool, bool, QVVFSFileView**) {};
    QVVFSSetBlobProtocolHandler(handler);
    QVVFSSetSpecialProtocolHandler(handler);

    const Parsed blob = Parse(L"blob://a%20b!c");
    EXPECT_EQ(blob.protocol, kQVVFSProtocol_Blob);
    EXPECT_EQ(blob.outer, L"a%20b!c");  // not decoded
    EXPECT_EQ(blob.inner, L"");
    EXPECT_EQ(Parse(L"special://rom").protocol, kQVVFSProtocol_Special);
    // An installed handler does not make an empty name acceptable.
    EXPECT_EQ(Parse(L"special://").protocol, kQVVFSProtocol_Invalid);

    // Handlers outlive the test, so leaving one in place would change what later tests see.
    QVVFSSetBlobProtocolHandler(nullptr);
    QVVFSSetSpecialProtocolHandler(nullptr);
    EXPECT_EQ(Parse(L"blob://abc").protocol, kQVVFSProtocol_Invalid);
}

TEST(VFSPath, Decodes) {
    // Worked example: E2 82 AC carries the bits 2, 02 and 2C, giving 0x2000 + 0x80 + 0x2C =
    // 0x20AC. The overlong C1 81 gives (1 << 6) + 1 = 0x41, the letter A.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } good[] = {
        {L"%e2%82%ac", L"\u20AC"},
        {L"%E2%82%AC", L"\u20AC"},
        {L"a%20b", L"a b"},
        {L"%F0%9F%98%80", L"\U0001F600"},
        {L"%C3%BCx", L"\u00FCx"},
        {L"\u00FC!", L"\u00FC!"},  // characters other than '%' are copied, even unsafe ones
        {L"%C1%81", L"A"},  // overlong forms decode as they stand
    };
    for (const auto& c : good) {
        std::wstring out;
        EXPECT_TRUE(Decode(c.in, &out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }

    // Decoding stops at the first error and returns false. Complete characters before it stay in
    // the output, but the broken sequence adds nothing, so "a%C3x" leaves just "a". Empty input is
    // a failure as well.
    const struct {
        const wchar_t* in;
        const wchar_t* partial;  // what stays appended
    } bad[] = {
        {L"", L""},
        {L"%E2%82", L""},      // truncated sequence
        {L"a%C3x", L"a"},      // lead byte then a plain character
        {L"%ED%A0%80", L""},   // encoded high surrogate
        {L"%ED%BF%BF", L""},   // encoded low surrogate
        {L"ab%4", L"ab"},      // lone digit at the end
        {L"%", L""},
        {L"%G0", L""},
        {L"%80", L""},         // continuation byte without a lead
        {L"%F8%80%80%80%80", L""},
        {L"%C3%C3", L""},      // lead byte where a continuation belongs
        {L"%E2%82%", L""},
        {L"a%00b", L"a"},      // NUL, plain or overlong
        {L"%C0%80", L""},
        {L"%E0%80%80", L""},
    };
    for (const auto& c : bad) {
        std::wstring out;
        EXPECT_FALSE(Decode(c.in, &out)) << c.in;
        EXPECT_EQ(out, c.partial) << c.in;
    }
}

// The expected encodings come from python's urllib.parse.quote (make_quote_table.py).
TEST(VFSPath, EncodesLikePythonQuote) {
    std::ifstream f(DataPath("quote_table.txt"));
    // ASSERT leaves the test at once, so a missing file is reported by path rather than as a wrong
    // row count.
    ASSERT_TRUE(f) << DataPath("quote_table.txt");
    std::string line;
    int count = 0;
    // Each row holds hexadecimal code points with one character between them, then a tab, then the
    // expected encoding. A row needs at least one code point, because an empty input would encode
    // to empty text, which the decoder refuses.
    while (std::getline(f, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::wstring in;
        size_t pos = 0;
        while (pos < tab) {
            size_t used = 0;
            in += (wchar_t)std::stoul(line.substr(pos, tab - pos), &used, 16);
            // Skips the digits and the separator. For "41 42" followed by a tab at index 5, pos
            // goes 0, 3, 6 and the loop ends past the tab.
            pos += used + 1;
        }
        // Widens each byte to one wide character, which suits percent-encoded ASCII text but would
        // not decode multi-byte characters.
        const std::wstring expected(line.begin() + (long)tab + 1, line.end());

        EXPECT_EQ(Encode(in), expected) << line;
        std::wstring back;
        if (in.find(L'\0') != std::wstring::npos) {
            EXPECT_FALSE(Decode(expected.c_str(), &back)) << line;  // a NUL never decodes
        } else {
            EXPECT_TRUE(Decode(expected.c_str(), &back)) << line;
            EXPECT_EQ(back, in) << line;
        }
        ++count;
    }
    // Catches a truncated table, which would otherwise pass quietly. Adding or removing rows means
    // changing this number.
    EXPECT_EQ(count, 147);
}

TEST(VFSPath, EncodesSpecialCases) {
    EXPECT_EQ(Encode(L"a b!\u00FC"), L"a b%21%C3%BC");
    EXPECT_EQ(Encode(L"50%"), L"50%25");
    EXPECT_EQ(Encode(L"a\\b", true), L"a/b");
    EXPECT_EQ(Encode(L"a\\b", false), L"a\\b");
    // A UTF-16 pair is joined; lone surrogates keep their own three bytes.
    EXPECT_EQ(Encode(std::wstring{(wchar_t)0xD83D, (wchar_t)0xDE00}), L"%F0%9F%98%80");
    // 0xD83D splits into D, 20 and 3D, hence ED A0 BD. The decoder refuses encoded surrogates, so
    // such text does not make the round trip.
    EXPECT_EQ(Encode(std::wstring{(wchar_t)0xD83D, L'x'}), L"%ED%A0%BDx");
    // A low surrogate followed by a high one is not a pair, so order matters and each is encoded
    // alone.
    EXPECT_EQ(Encode(std::wstring{(wchar_t)0xDE00, (wchar_t)0xD83D}), L"%ED%B8%80%ED%A0%BD");
    // Needs a wchar_t wider than 16 bits, or the cast would drop the high bits. This value still
    // fits the four-byte form, while the much larger one on the next line becomes U+FFFD, encoded
    // EF BF BD.
    EXPECT_EQ(Encode(std::wstring{(wchar_t)0x110000}), L"%F4%90%80%80");
    EXPECT_EQ(Encode(std::wstring{(wchar_t)0x7FFFFFFF}), L"%EF%BF%BD");

    KQStringW out(L"x");
    QVEncodeVFSPath(out, KQStringSpanW(L"?"), false);
    EXPECT_EQ(W(out), L"x%3F");  // appends
}

TEST(VFSPath, BuildsPathsThatParseBack) {
    EXPECT_EQ(W(QVMakeVFSPath(kQVVFSProtocol_Zip, L"/d/x!y.zip", L"dir/m.atr")), L"zip:///d/x%21y.zip!dir/m.atr");
    EXPECT_EQ(W(QVMakeVFSPathForZipFile(L"/d/x!y.zip", L"dir\\m.atr")), L"zip:///d/x%21y.zip!dir/m.atr");
    // Backslashes become slashes inside URLs, and no extra slash is put before the drive letter.
    EXPECT_EQ(W(QVMakeVFSPath(kQVVFSProtocol_Qvfs, L"C:\\a.atr", L"D1")), L"qvfs://C:/a.atr!D1");
    EXPECT_EQ(W(QVMakeVFSPathForGZipFile(L"/d/a b.gz")), L"gz:///d/a b.gz");
    // A gzip stream has no member name, so the inner argument is dropped.
    EXPECT_EQ(W(QVMakeVFSPath(kQVVFSProtocol_GZip, L"/x.gz", L"ignored")), L"gz:///x.gz");
    // A File path is returned as plain text, with no scheme, encoding or slash conversion.
    EXPECT_EQ(W(QVMakeVFSPath(kQVVFSProtocol_File, L"C:\\x y", L"")), L"C:\\x y");
    for (QVVFSProtocol p : {kQVVFSProtocol_Invalid, kQVVFSProtocol_Blob, kQVVFSProtocol_Special})
        EXPECT_EQ(W(QVMakeVFSPath(p, L"a", L"b")), L"");

    // Nesting encodes the outer path once more and parses back level by level.
    const KQStringW gz = QVMakeVFSPathForGZipFile(L"/d/50% off!.zip.gz");
    const KQStringW zip = QVMakeVFSPathForZipFile(gz.c_str(), L"ü!.atr");
    // The gz step turns '%' into "%25" and '!' into "%21"; the zip step then encodes those percent
    // signs again, giving "%2525" and "%2521". Spaces stay as they are at both levels.
    EXPECT_EQ(W(zip), L"zip://gz:///d/50%2525 off%2521.zip.gz!%C3%BC%21.atr");
    const Parsed p = Parse(zip.c_str());
    EXPECT_EQ(p.protocol, kQVVFSProtocol_Zip);
    EXPECT_EQ(p.outer, W(gz));
    // The member's own '!' survives because the split happens before decoding: "%21" is not yet a
    // bang when the separator is sought.
    EXPECT_EQ(p.inner, L"ü!.atr");
    EXPECT_EQ(Parse(gz.c_str()).outer, L"/d/50% off!.zip.gz");
}

TEST(VFSPath, ResolvesNamesAgainstBases) {
    const struct {
        const wchar_t* base;
        const wchar_t* name;
        const wchar_t* result;
    } cases[] = {
        {L"zip:///d/a.zip!dir", L"m.atr", L"zip:///d/a.zip!dir/m.atr"},
        {L"zip:///d/a.zip!dir/", L"a b!.atr", L"zip:///d/a.zip!dir/a b%21.atr"},
        {L"zip:///d/a.zip!dir", L"sub\\m.atr", L"zip:///d/a.zip!dir/sub/m.atr"},
        {L"/d", L"gz://x.gz", L"gz:///d/x.gz"},
        {L"/d", L"zip://gz://x.zip.gz!m", L"zip://gz:///d/x.zip.gz!m"},
        {L"/d", L"x.atr", L"/d/x.atr"},
        {L"/d/", L"x.atr", L"/d/x.atr"},
        {L"", L"x.atr", L"x.atr"},
        {L"/d", L"abc://x", L""},
        {L"/d", L"zip://a.zip!", L""},
        {L"/d", L"zip://abc://x!m", L""},  // an invalid outer level fails the whole name
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(QVMakeVFSPath(c.base, c.name)), c.result) << c.base << L" + " << c.name;

    // Handler names resolve to nothing even while the handler is installed.
    QVVFSSetSpecialProtocolHandler([](const wchar_t*, bool, bool, QVVFSFileView**) {});
    EXPECT_EQ(W(QVMakeVFSPath(L"/d", L"special://x")), L"");
    QVVFSSetSpecialProtocolHandler(nullptr);
}

TEST(VFSPath, SplitsAtTheLastComponent) {
    const struct {
        const wchar_t* path;
        const wchar_t* file;
    } cases[] = {
        {L"/d/x.atr", L"x.atr"},
        {L"C:\\d\\x.atr", L"x.atr"},
        {L"x.atr", L"x.atr"},
        {L"zip:///d/a.zip!m.atr", L"m.atr"},
        {L"zip:///d/a.zip!dir/m.atr", L"m.atr"},
        {L"gz:///d/a.gz", L"a.gz"},
        {L"zip:///d/a.zip!dir\\m.atr", L"dir\\m.atr"},  // a URL splits only at '/' and '!'
    };
    for (const auto& c : cases) {
        const wchar_t* split = QVVFSSplitPathFile(c.path);
        EXPECT_EQ(std::wstring(split), c.file) << c.path;
        // The result must point into the caller's own string, not at a copy, so it lives only as
        // long as that string. The end position is allowed.
        EXPECT_GE(split, c.path);
        EXPECT_LE(split, c.path + wcslen(c.path));
    }
}

// Containers are peeled from the outside in. For the qvfs row, dropping "DOS.SYS" leaves a zip
// path, and dropping "x.atr" from that leaves "/d/a b.zip". A failure at any level in these rows
// leaves the output empty.
TEST(VFSPath, ExtractsTheHostFile) {
    const struct {
        const wchar_t* path;
        bool ok;
        const wchar_t* file;
    } cases[] = {
        {L"zip://gz:///d/a.zip.gz!m.atr", true, L"/d/a.zip.gz"},
        {L"qvfs://zip:///d/a%20b.zip!x.atr!DOS.SYS", true, L"/d/a b.zip"},
        {L"file:///d/x.atr", true, L"/d/x.atr"},
        {L"C:\\x.atr", true, L"C:\\x.atr"},
        {L"zip://abc://x!m", false, L""},
        {L"abc://x", false, L""},
    };
    for (const auto& c : cases) {
        KQStringW out;
        EXPECT_EQ(QVVFSExtractFilePath(c.path, &out), c.ok) << c.path;
        EXPECT_EQ(W(out), c.file) << c.path;
        // The output pointer may be null when only the verdict is wanted, and the verdict must be
        // the same.
        EXPECT_EQ(QVVFSExtractFilePath(c.path, nullptr), c.ok) << c.path;
    }
    EXPECT_TRUE(QVVFSIsFilePath(L"file:///x"));
    EXPECT_TRUE(QVVFSIsFilePath(L"x"));
    EXPECT_FALSE(QVVFSIsFilePath(L"gz:///x"));
    EXPECT_FALSE(QVVFSIsFilePath(L"file://x"));

    // The special handler's text is parsed as a path again.
    QVVFSSetSpecialProtocolHandler([](const wchar_t*, bool, bool, QVVFSFileView**) {});
    KQStringW out;
    EXPECT_TRUE(QVVFSExtractFilePath(L"special:///d/fw.rom", &out));
    EXPECT_EQ(W(out), L"/d/fw.rom");
    QVVFSSetSpecialProtocolHandler(nullptr);
}

// A path nested deeper than any real stack of containers is refused instead of recursing as
// far as the text goes.
TEST(VFSPath, BoundsNesting) {
    auto nest = [](int levels, const wchar_t* file = L"/d/x") {
        std::wstring p;
        for (int i = 0; i < levels; ++i)
            p += L"gz://";
        return p + file;
    };
    KQStringW out;
    // The limit is inclusive: exactly kQVVFSMaxNesting container levels pass, and one more fails.
    EXPECT_TRUE(QVVFSExtractFilePath(nest(kQVVFSMaxNesting).c_str(), &out));
    EXPECT_EQ(W(out), L"/d/x");
    EXPECT_FALSE(QVVFSExtractFilePath(nest(kQVVFSMaxNesting + 1).c_str(), nullptr));

    // Name resolution keeps the same limit as extraction, but signals refusal with an empty string
    // instead of false.
    EXPECT_EQ(W(QVMakeVFSPath(L"/b", nest(kQVVFSMaxNesting, L"x").c_str())), nest(kQVVFSMaxNesting, L"/b/x"));
    EXPECT_EQ(W(QVMakeVFSPath(L"/b", nest(kQVVFSMaxNesting + 1, L"x").c_str())), L"");

    // Very deep text must neither overflow the stack nor be accepted.
    const std::wstring deep = nest(200000);
    EXPECT_EQ(W(QVMakeVFSPath(L"/b", deep.c_str())), L"");
    EXPECT_FALSE(QVVFSExtractFilePath(deep.c_str(), nullptr));
}

}  // namespace vfspath_test
