// libFuzzer target for the JSON reader and writer.
//
// Build with fuzz/build.sh, which compiles this file and the base sources it needs with
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
// into build-fuzz/json_fuzz, seeded by build-fuzz/json_corpus (the JSON test fixtures). Run:
//   build-fuzz/json_fuzz -max_total_time=600 -max_len=8192 build-fuzz/json_corpus
//
// Any input must parse or fail without a fault. When it parses (with and without line
// tracking, to the same value), the writer's output in every layout must read back; one
// rewrite reaches a fixed point: writing what was read from the writer's own output gives the
// same text again.
#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/stream.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Collects what the stream sink writes (keeps the stream implementations out of the link).
class StringStream final : public IKQStream {
public:
    const wchar_t* GetNameForError() override { return L"string"; }
    sint64 Pos() override { return (sint64)mData.size(); }
    void Read(void*, sint32) override { abort(); }
    sint32 ReadData(void*, sint32) override { return 0; }
    void Write(const void* buffer, sint32 n) override { mData.append((const char*)buffer, (size_t)n); }

    std::string mData;
};

std::string Dump(const KQJSONDocument& doc, bool compact, bool crlf) {
    StringStream stream;
    {
        KQJSONStreamOutput plain(&stream);
        KQJSONStreamOutputCRLF lines(&stream);
        KQJSONStreamOutput& out = crlf ? lines : plain;
        KQJSONWriter writer;
        writer.Begin(&out, compact);
        KQJSONWriteValue(writer, doc.mRoot, doc.mNameTable);
        writer.End();
        out.Flush();
    }
    return stream.mData;
}

bool Parse(const std::string& text, KQJSONDocument& doc) {
    KQJSONReader reader;
    return reader.Parse(text.data(), text.size(), doc);
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "json_fuzz: %s\n", what);
        abort();
    }
}

// Touches every value through the accessors, line lookups included.
uint64 Walk(const KQJSONValueRef& v, uint32 depth) {
    uint64 h = v.GetType() + v.GetLineNumber() + (v.ConvertToReal() != 0.0) + v.GetStringLength();
    if (v.IsArray()) {
        for (const KQJSONValueRef e : v.AsArray())
            h += Walk(e, depth + 1);
        h += v[v.GetArrayLength()].GetType();
    } else if (v.IsObject()) {
        const KQJSONNameTable& names = v.GetDocument()->mNameTable;
        for (const KQJSONMember* m = v.GetFirstMember(); m; m = m->mpNext) {
            h += names.GetNameLength(m->mToken);
            h += v[m->mToken].GetType();
            h += Walk(KQJSONValueRef(v.GetDocument(), &m->mValue), depth + 1);
        }
    }
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KQJSONDocument doc;
    KQJSONReader reader;
    const bool ok = reader.Parse(data, size, doc);
    uint32 line, column;
    reader.GetErrorLocation(line, column);

    KQJSONDocument tracked(true);
    KQJSONReader reader2;
    Check(reader2.Parse(data, size, tracked) == ok, "line tracking changed the result");
    if (!ok)
        return 0;

    Walk(tracked.GetRoot(), 0);

    const std::string first = Dump(doc, true, false);
    Check(first == Dump(tracked, true, false), "line tracking changed the value");

    KQJSONDocument reread;
    Check(Parse(first, reread), "compact output does not read back");
    const std::string second = Dump(reread, true, false);

    for (int form = 0; form < 2; ++form) {
        KQJSONDocument pretty;
        Check(Parse(Dump(doc, false, form == 1), pretty), "pretty output does not read back");
        Check(Dump(pretty, true, false) == second, "pretty output reads back differently");
    }

    KQJSONDocument third;
    Check(Parse(second, third), "rewritten output does not read back");
    Check(Dump(third, true, false) == second, "rewriting is not stable");
    return 0;
}
