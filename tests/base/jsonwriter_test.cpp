/*
 * Runs KQJSONWriter through small callback bodies and compares the exact text it produces, then
 * proves that the text can be read back. WriteBytes and WriteWide wrap a body in Begin and End
 * over a stream or string sink, so most tests supply a body and an expected string. The sink tests
 * drive the outputs directly to check buffering, line endings and stream errors. Later tests parse
 * JSON with KQJSONReader, rewrite it with KQJSONWriteValue and parse it again, and the last one
 * hands files in a scratch folder to python3 and jq for an independent opinion.
 */
#include <support/testpaths.h>
#include <base/jsonwriter.h>

#include <base/exception.h>
#include <base/json.h>
#include <base/stream.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace jsonwriter_test {

// What the writer produces through the UTF-8 stream sink.
std::string WriteBytes(bool compact, const std::function<void(KQJSONWriter&)>& body, bool crlf = false) {
    // Declared outside the inner block because the sinks hold a pointer to it and may still write
    // from their destructors. By the time its data is read, both sinks are gone.
    KQMemoryBufferStream stream;
    {
        KQJSONStreamOutput plain(&stream);
        KQJSONStreamOutputCRLF lines(&stream);
        // Both sinks sit on the same stream, but one of them receives no characters and so has
        // nothing to add. The reference lets the rest of the function ignore which line ending was
        // chosen.
        KQJSONStreamOutput& out = crlf ? lines : plain;
        KQJSONWriter writer;
        writer.Begin(&out, compact);
        body(writer);
        writer.End();
        // An explicit flush lets a stream error fail the test, since the sink's destructor would
        // swallow it.
        out.Flush();
    }
    return std::string((const char*)stream.GetData(), (size_t)stream.Length());
}

std::wstring WriteWide(bool compact, const std::function<void(KQJSONWriter&)>& body) {
    KQStringW s;
    KQJSONStringOutput out(s);
    KQJSONWriter writer;
    writer.Begin(&out, compact);
    body(writer);
    writer.End();
    // Built from pointer and length, so an embedded NUL would not cut the result short. Unlike the
    // stream helper, this one needs no flush before the string is read.
    return std::wstring(s.c_str(), s.size());
}

// Has the signature of a writer body, so tests pass it by name. It leaves both containers closed,
// as the caller goes straight on to End.
void SmallDocument(KQJSONWriter& w) {
    w.OpenObject();
    w.WriteMemberName(L"a");
    w.WriteInt(1);
    w.WriteMemberName(L"b");
    w.OpenArray();
    w.WriteBool(true);
    w.Close();
    w.Close();
}

// Splits on LF and keeps what follows the last one, so text that ends in a newline yields a final
// empty element: "a\nb\n" gives "a", "b" and "". A CR would stay at the end of its line.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = s.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(s.substr(start, lf - start));
    lines.push_back(s.substr(start));
    return lines;
}

// The reader is local and is destroyed on return, while callers go on using doc, so a parsed
// document has to stand without its reader.
bool Parse(const std::string& text, KQJSONDocument& doc) {
    KQJSONReader reader;
    return reader.Parse(text.data(), text.size(), doc);
}

std::string ReadFixture(const char* name) {
    std::ifstream f((std::filesystem::path(QVTestSourceDir(__FILE__)) / "data" / "json" / name).string(),
                    std::ios::binary);
    // A missing fixture records a failure and the function still returns, with an empty string.
    // The fatal ASSERT form cannot be used here, because it needs a function that returns void.
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A stream whose writes fail.
class FailingStream final : public IKQStream {
public:
    const wchar_t* GetNameForError() override { return L"failing"; }
    sint64 Pos() override { return 0; }
    void Read(void*, sint32) override { throw KQException("no reads"); }
    sint32 ReadData(void*, sint32) override { return 0; }
    void Write(const void*, sint32) override {
        // Counted before the throw, so that failed attempts show up in the total.
        ++mWrites;
        throw KQException("disk full");
    }
    int mWrites = 0;
};

// A scratch folder for files handed to python3 and jq; removed at the end of the test.
class ScratchDir {
public:
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Two objects with the same tag inside one process would share a folder, and the first to be
    // destroyed would empty it for both.
    explicit ScratchDir(const char* tag)
        : mPath(std::filesystem::temp_directory_path() /
                (std::string("qv_json_") + tag + "_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(mPath);
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor:
        // an exception leaving it would end the process.
        std::filesystem::remove_all(mPath, ec);
    }

    // The stream closes when the function returns, so the data has left its buffer before another
    // program opens the returned path. Binary mode keeps CRLF and LF exactly as the writer made
    // them.
    std::string Put(const std::string& name, const std::string& data) const {
        const std::string path = (mPath / name).string();
        std::ofstream f(path, std::ios::binary);
        f.write(data.data(), (std::streamsize)data.size());
        return path;
    }

private:
    std::filesystem::path mPath;
};

// The command's exit status; 127 when the shell cannot find it.
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // If the shell did not exit normally, for instance because a signal ended it, the result is
    // -1. That equals neither 0 nor 127, so the caller sees a failure and not a skip.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
TEST(JSONWriter, PrettyLayout) {
    // The pretty layout ends with a newline after the root value; the compact layout in the next
    // test does not.
    EXPECT_EQ(WriteBytes(false, SmallDocument), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue\n\t]\n}\n");
    EXPECT_EQ(WriteWide(false, SmallDocument), L"{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue\n\t]\n}\n");

    // Empty containers close on the line that opens them.
    EXPECT_EQ(WriteBytes(false,
                         [](KQJSONWriter& w) {
                             w.OpenObject();
                             w.WriteMemberName(L"o");
                             w.OpenObject();
                             w.Close();
                             w.WriteMemberName(L"a");
                             w.OpenArray();
                             w.Close();
                             w.WriteMemberName(L"x");
                             w.OpenArray();
                             w.OpenObject();
                             w.Close();
                             w.WriteNull();
                             w.Close();
                             w.Close();
                         }),
              "{\n\t\"o\": {},\n\t\"a\": [],\n\t\"x\": [\n\t\t{},\n\t\tnull\n\t]\n}\n");

    EXPECT_EQ(WriteBytes(false, [](KQJSONWriter& w) {
                  w.OpenArray();
                  w.Close();
              }),
              "[]\n");
}

TEST(JSONWriter, CompactLayout) {
    EXPECT_EQ(WriteBytes(true, SmallDocument), "{\"a\":1,\"b\":[true]}");
    // Forty values are more than the 32 that a compact array puts on a line, so this also shows
    // that the compact layout does not break lines by count.
    EXPECT_EQ(WriteBytes(true,
                         [](KQJSONWriter& w) {
                             w.OpenArray();
                             for (int i = 0; i < 40; ++i)
                                 w.WriteInt(i);
                             w.OpenObject();
                             w.Close();
                             w.Close();
                         })
                  .find_first_of("\n\t "),
              std::string::npos);
}

TEST(JSONWriter, CompactArraysListThirtyTwoToALine) {
    const std::string text = WriteBytes(false, [](KQJSONWriter& w) {
        w.OpenArray();
        w.SetArrayCompact();
        for (int i = 1; i <= 70; ++i)
            w.WriteInt(i);
        w.Close();
    });
    std::string expected = "[";
    for (int i = 1; i <= 70; ++i) {
        if (i > 1)
            expected += ",";
        // A break comes before values 1, 33 and 65, which splits the 70 values into lines of 32,
        // 32 and 6. The comma is added first, so it ends the old line and does not start the new
        // one.
        if (i % 32 == 1)
            expected += "\n\t";
        expected += std::to_string(i);
    }
    expected += "\n]\n";
    EXPECT_EQ(text, expected);

    // The flag reaches nested arrays and ends with the array that set it.
    EXPECT_EQ(WriteBytes(false,
                         [](KQJSONWriter& w) {
                             w.OpenArray();
                             w.OpenArray();
                             w.SetArrayCompact();
                             w.WriteInt(1);
                             w.OpenArray();
                             w.WriteInt(2);
                             w.WriteInt(3);
                             w.Close();
                             w.Close();
                             w.WriteInt(4);
                             w.Close();
                         }),
              "[\n\t[\n\t\t1,[\n\t\t\t2,3\n\t\t]\n\t],\n\t4\n]\n");
}

TEST(JSONWriter, IndentationWrapsEveryEightLevels) {
    const std::string text = WriteBytes(false, [](KQJSONWriter& w) {
        for (int i = 0; i < 9; ++i)
            w.OpenArray();
        w.WriteInt(1);
        for (int i = 0; i < 9; ++i)
            w.Close();
    });
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[7], "\t\t\t\t\t\t\t[");
    EXPECT_EQ(lines[8], "[");    // depth 8 indents like depth 0
    EXPECT_EQ(lines[9], "\t1");  // depth 9: one tab
    EXPECT_EQ(lines[10], "]");
    EXPECT_EQ(lines[11], "\t\t\t\t\t\t\t]");
    EXPECT_EQ(lines[18], "]");
    EXPECT_EQ(lines[19], "");
}

TEST(JSONWriter, Scalars) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Expected texts pin the number format. Reals carry up to 17 significant digits, enough to
    // read back the same double, so 0.1 shows its tail while 1.0 shrinks to "1" and negative zero
    // keeps its sign. WriteIntSafe changes from a number to a quoted string between 16777215 and
    // 16777216, with the same limits on the negative side.
    const struct {
        std::function<void(KQJSONWriter&)> write;
        const char* expected;
    } cases[] = {
        {[](KQJSONWriter& w) { w.WriteNull(); }, "null"},
        {[](KQJSONWriter& w) { w.WriteBool(false); }, "false"},
        {[](KQJSONWriter& w) { w.WriteInt(INT64_MIN); }, "-9223372036854775808"},
        {[](KQJSONWriter& w) { w.WriteIntAsString(-5); }, "\"-5\""},
        {[](KQJSONWriter& w) { w.WriteIntSafe(16777215); }, "16777215"},
        {[](KQJSONWriter& w) { w.WriteIntSafe(-16777215); }, "-16777215"},
        {[](KQJSONWriter& w) { w.WriteIntSafe(16777216); }, "\"16777216\""},
        {[](KQJSONWriter& w) { w.WriteIntSafe(-16777216); }, "\"-16777216\""},
        {[](KQJSONWriter& w) { w.WriteIntSafe(INT64_MAX); }, "\"9223372036854775807\""},
        {[](KQJSONWriter& w) { w.WriteReal(0.1); }, "0.10000000000000001"},
        {[](KQJSONWriter& w) { w.WriteReal(1.0); }, "1"},
        {[](KQJSONWriter& w) { w.WriteReal(-0.0); }, "-0"},
        {[](KQJSONWriter& w) { w.WriteReal(1e300); }, "1.0000000000000001e+300"},
        {[](KQJSONWriter& w) { w.WriteReal(5e-324); }, "4.9406564584124654e-324"},
        // JSON has no NaN or infinity.
        {[nan](KQJSONWriter& w) { w.WriteReal(nan); }, "null"},
        {[inf](KQJSONWriter& w) { w.WriteReal(inf); }, "null"},
        {[inf](KQJSONWriter& w) { w.WriteReal(-inf); }, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteBytes(true, c.write), c.expected);
}

TEST(JSONWriter, Strings) {
    const struct {
        std::wstring text;
        const char* expected;
    } cases[] = {
        {L"\t\"\u00e9", "\"\\u0009\\\"\xC3\xA9\""},
        {L"a\\b/c", "\"a\\\\b/c\""},
        {std::wstring(L"\0\x1f\x7f", 3), "\"\\u0000\\u001F\x7F\""},
        {L"\u2028\u20ac\U0001F600", "\"\xE2\x80\xA8\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        // Code points without a UTF-8 form become U+FFFD, so the output stays readable.
        {std::wstring{L'a', (wchar_t)0xD800, L'b'}, "\"a\xEF\xBF\xBD" "b\""},
        {std::wstring{(wchar_t)0xDFFF}, "\"\xEF\xBF\xBD\""},
        {std::wstring{(wchar_t)0x110000, (wchar_t)-1}, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {L"", "\"\""},
    };
    for (const auto& c : cases) {
        // The length is passed explicitly, since one case starts with a NUL and would look empty
        // as a terminated string.
        EXPECT_EQ(WriteBytes(true, [&](KQJSONWriter& w) { w.WriteString(c.text.data(), c.text.size()); }),
                  c.expected);
    }

    EXPECT_EQ(WriteBytes(true,
                         [](KQJSONWriter& w) {
                             w.OpenObject();
                             w.WriteMemberName(L"q\"\n", 3);
                             w.WriteStringASCII("x\x01");
                             w.Close();
                         }),
              "{\"q\\\"\\u000A\":\"x\\u0001\"}");

    // ASCII text is converted in runs; escapes across the run boundaries come out the same.
    std::string ascii;
    // Quotes land at multiples of 50 and tabs at the remaining multiples of 77, so the 400
    // characters have escapes at uneven distances. Index 0 is a quote, as the first test wins.
    for (int i = 0; i < 400; ++i)
        ascii += (i % 50 == 0) ? '"' : (i % 77 == 0) ? '\t' : (char)('a' + i % 26);
    const std::wstring wide(ascii.begin(), ascii.end());
    // The wide path serves as the reference here, so no expected text has to be spelled out.
    EXPECT_EQ(WriteBytes(true, [&](KQJSONWriter& w) { w.WriteStringASCII(ascii.c_str()); }),
              WriteBytes(true, [&](KQJSONWriter& w) { w.WriteString(wide.c_str()); }));

    // Raw strings carry no separator.
    EXPECT_EQ(WriteBytes(true,
                         [](KQJSONWriter& w) {
                             w.OpenArray();
                             w.WriteInt(1);
                             w.WriteRawString(L"r", 1);
                             w.WriteRawStringASCII("s", 1);
                             w.Close();
                         }),
              "[1\"r\"\"s\"]");
}

TEST(JSONWriter, CRLFSinks) {
    const std::string text = WriteBytes(false, SmallDocument, true);
    EXPECT_EQ(text, "{\r\n\t\"a\": 1,\r\n\t\"b\": [\r\n\t\ttrue\r\n\t]\r\n}\r\n");

    KQStringW s;
    KQJSONStringOutputCRLF out(s);
    KQJSONWriter w;
    w.Begin(&out, false);
    SmallDocument(w);
    w.End();
    EXPECT_EQ(std::wstring(s.c_str(), s.size()), L"{\r\n\t\"a\": 1,\r\n\t\"b\": [\r\n\t\ttrue\r\n\t]\r\n}\r\n");

    // A long document: LF bytes that straddle the 512-byte buffer still get their CR.
    const std::string big = WriteBytes(
        false,
        [](KQJSONWriter& w) {
            w.OpenArray();
            for (int i = 0; i < 500; ++i)
                w.WriteString(L"\u20ac\u20ac\u20ac");
            w.Close();
        },
        true);
    size_t lines = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        if (big[i] == '\n') {
            // Stops before the lookup below could index in front of the first byte.
            ASSERT_GT(i, 0u);
            ASSERT_EQ(big[i - 1], '\r') << i;
            ++lines;
        }
    }
    // One line break follows the opening bracket, one follows each of the 500 strings and one
    // follows the closing bracket.
    EXPECT_EQ(lines, 502u);
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(big, doc));
    EXPECT_EQ(doc.GetRoot().GetArrayLength(), 500u);
    EXPECT_STREQ(doc.GetRoot()[499].AsString(), L"\u20ac\u20ac\u20ac");
}

TEST(JSONWriter, StreamSinkBuffersAndFlushes) {
    KQMemoryBufferStream stream;
    std::wstring text;
    for (int i = 0; i < 100; ++i)
        text += L"\u20ac\U0001F600x";  // 8 bytes a round, so pieces split inside characters' reach
    {
        KQJSONStreamOutput out(&stream);
        out.WriteChars(text.data(), (uint32)text.size());
        // The 100 rounds make 800 bytes, so 288 are still waiting in the sink at this point.
        EXPECT_EQ(stream.Length(), 512);  // one full buffer so far
        out.WriteChars(L"!", 1);
        // The destructor writes the rest.
    }
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "\xE2\x82\xAC\xF0\x9F\x98\x80x";
    expected += "!";
    EXPECT_EQ(std::string((const char*)stream.GetData(), (size_t)stream.Length()), expected);

    // Stream errors reach Flush and a write that fills the buffer; the destructor swallows.
    FailingStream failing;
    {
        KQJSONStreamOutput out(&failing);
        out.WriteChars(L"abc", 3);
        EXPECT_THROW(out.Flush(), KQException);
        const std::wstring fill(600, L'z');
        EXPECT_THROW(out.WriteChars(fill.data(), (uint32)fill.size()), KQException);
        // This must fit in the buffer: if it reached the stream it would throw and fail the test.
        // Its purpose is to leave something unwritten for the destructor.
        out.WriteChars(L"q", 1);
    }
    // The three attempts are the explicit Flush, the 600-character write and the destructor. The
    // count is read after the block because the last attempt happens at its end.
    EXPECT_EQ(failing.mWrites, 3);
}

TEST(JSONWriter, WritesParsedValues) {
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(R"({"n": null, "t": true, "i": -3, "r": 0.5, "s": "x\ty", "o": {"e": []}, "a": [1, {}]})", doc));
    KQStringW s;
    KQJSONStringOutput out(s);
    KQJSONWriter w;
    w.Begin(&out, false);
    // Member names are looked up through the name table, so the value and the table passed here
    // come from the same document. The expected text also fixes that members keep their source
    // order.
    KQJSONWriteValue(w, doc.mRoot, doc.mNameTable);
    w.End();
    EXPECT_EQ(std::wstring(s.c_str(), s.size()),
              L"{\n\t\"n\": null,\n\t\"t\": true,\n\t\"i\": -3,\n\t\"r\": 0.5,\n\t\"s\": \"x\\u0009y\",\n"
              L"\t\"o\": {\n\t\t\"e\": []\n\t},\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t]\n}\n");
}

TEST(JSONWriter, SurrogateEscapesSurviveARewrite) {
    // An escaped pair is one character; a lone surrogate is written as U+FFFD. Either way the
    // rewritten file reads back.
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(R"(["\uD83D\uDE00", "a\uD800b", "\uDC00"])", doc));
    const std::string text = WriteBytes(true, [&](KQJSONWriter& w) { KQJSONWriteValue(w, doc.mRoot, doc.mNameTable); });
    EXPECT_EQ(text, "[\"\xF0\x9F\x98\x80\",\"a\xEF\xBF\xBD" "b\",\"\xEF\xBF\xBD\"]");

    KQJSONDocument again;
    ASSERT_TRUE(Parse(text, again));
    EXPECT_STREQ(again.GetRoot()[0].AsString(), L"\U0001F600");
    EXPECT_STREQ(again.GetRoot()[1].AsString(), L"a\uFFFDb");
}

// The writer's output of a document with the awkward cases, as python should load it.
void AwkwardDocument(KQJSONWriter& w) {
    w.OpenObject();
    w.WriteMemberName(L"nan");
    w.WriteReal(std::numeric_limits<double>::quiet_NaN());
    w.WriteMemberName(L"inf");
    w.WriteReal(-std::numeric_limits<double>::infinity());
    w.WriteMemberName(L"reals");
    w.OpenArray();
    w.WriteReal(0.1);
    w.WriteReal(-1e-300);
    w.WriteReal(123456789.125);
    w.Close();
    w.WriteMemberName(L"safe");
    w.OpenArray();
    w.WriteIntSafe(16777215);
    w.WriteIntSafe(16777216);
    w.WriteIntSafe(-16777216);
    w.WriteIntAsString(7);
    w.Close();
    w.WriteMemberName(L"text");
    // The seven characters start with a NUL and include a lone surrogate, hence the explicit
    // length. The temporary string lives until the call returns.
    w.WriteString(std::wstring{L'\0', L'\x1f', L'"', L'\\', (wchar_t)0xD800, L'\u00e9', L'\U0001F600'}.c_str(), 7);
    w.WriteMemberName(L"ascii");
    w.WriteStringASCII("tab\there");
    w.WriteMemberName(L"k\u00e9y\n");
    w.WriteBool(false);
    w.WriteMemberName(L"compact");
    w.OpenArray();
    w.SetArrayCompact();
    // Seventy values pass the 32-value line break twice.
    for (int i = 0; i < 70; ++i)
        w.WriteInt(i);
    w.Close();
    w.WriteMemberName(L"deep");
    // Twenty levels pass the eight-level indentation wrap twice, and the brackets must still
    // balance for the other parsers.
    for (int i = 0; i < 20; ++i)
        w.OpenArray();
    w.WriteNull();
    for (int i = 0; i < 20; ++i)
        w.Close();
    w.Close();
}

// Backslashes are doubled so that Python, not the C++ compiler, decodes the escapes.
const char* const kAwkwardDocumentInPython =
    "{'nan': None, 'inf': None, 'reals': [0.1, -1e-300, 123456789.125],"
    " 'safe': [16777215, '16777216', '-16777216', '7'],"
    " 'text': '\\x00\\x1f\"\\\\\\ufffd\\u00e9\\U0001F600', 'ascii': 'tab\\there',"
    " 'k\\u00e9y\\n': False, 'compact': list(range(70)),"
    " 'deep': [[[[[[[[[[[[[[[[[[[[None]]]]]]]]]]]]]]]]]]]]}";
TEST(JSONWriter, OutputLoadsInPythonAndJq) {
    ScratchDir dir("json");
    std::string pairs, checks, written;

    // Documents made by python and jq, read and written back in all three layouts.
    for (const char* name : {"python_ascii.json", "python_utf8.json", "python_compact.json", "jq_tab.json"}) {
        const std::string source = ReadFixture(name);
        KQJSONDocument doc;
        ASSERT_TRUE(Parse(source, doc)) << name;
        const std::string original = dir.Put(name, source);
        // Form 0 is pretty with LF, form 1 compact and form 2 pretty with CRLF. The number also
        // prefixes the file name, which keeps the three outputs apart from each other and from the
        // source copy.
        for (int form = 0; form < 3; ++form) {
            const std::string text = WriteBytes(
                form == 1, [&](KQJSONWriter& w) { KQJSONWriteValue(w, doc.mRoot, doc.mNameTable); }, form == 2);
            const std::string out = dir.Put(std::to_string(form) + name, text);
            // Builds Python tuples as text, while the list below collects the same paths as shell
            // arguments. Both rely on single quotes, so the scratch path must not contain one.
            pairs += "('" + original + "', '" + out + "'), ";
            written += " '" + out + "'";

            KQJSONDocument again;
            EXPECT_TRUE(Parse(text, again)) << name << " " << form;
        }
    }

    for (int form = 0; form < 3; ++form) {
        const std::string out = dir.Put("awkward" + std::to_string(form) + ".json",
                                        WriteBytes(form == 1, AwkwardDocument, form == 2));
        checks += "'" + out + "', ";
        written += " '" + out + "'";
    }

    // json.load of each rewritten file equals json.load of its source, where the source's
    // integers beyond 64 bits count as reals, as the reader reads them.
    const std::string script = dir.Put("check.py", "import json, sys\n"
                                                   "def num(s):\n"
                                                   "    v = int(s)\n"
                                                   "    return v if -2**63 <= v < 2**63 else float(s)\n"
                                                   "def load(path, **kw):\n"
                                                   "    with open(path, encoding='utf-8') as f:\n"
                                                   "        return json.load(f, **kw)\n"
                                                   "bad = 0\n"
                                                   "for src, out in [" + pairs + "]:\n"
                                                   "    if load(src, parse_int=num) != load(out):\n"
                                                   "        print('differs:', out)\n"
                                                   "        bad = 1\n"
                                                   "expected = " + std::string(kAwkwardDocumentInPython) + "\n"
                                                   "for out in [" + checks + "]:\n"
                                                   "    if load(out) != expected:\n"
                                                   "        print('differs:', out)\n"
                                                   "        bad = 1\n"
                                                   "sys.exit(bad)\n");
    const int python = RunCommand("python3 '" + script + "'");
    // With -e, jq also reports failure when its last output is null or false. The last file listed
    // is an awkward document, whose root is an object, so a nonzero status here points to a real
    // parsing problem.
    const int jq = RunCommand("jq -e . " + written + " >/dev/null");
    // One missing tool skips both exit checks, but failures recorded earlier by the parse checks
    // above still count.
    if (python == 127 || jq == 127)
        GTEST_SKIP() << "python3 or jq not available";
    EXPECT_EQ(python, 0);
    EXPECT_EQ(jq, 0);
}

}  // namespace jsonwriter_test
