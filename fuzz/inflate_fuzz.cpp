// libFuzzer target for the inflate streams, checked against zlib's raw inflate.
//
// Not part of the CMake build. Build and run with fuzz/build.sh (clang with
// -fsanitize=fuzzer,address,undefined over the few base sources it needs, linked with zlib):
//   fuzz/build.sh                      # writes build-fuzz/inflate_fuzz
//   build-fuzz/inflate_fuzz -max_total_time=600 build-fuzz/corpus
// The first input byte picks the variant and the read pattern, the rest is the stream:
//   bit 0: Deflate64 (zlib cannot check it; only the stream's own invariants are checked)
//   bit 1: stored mode, which must copy the input unchanged
//   bits 2-3: read size 1, 7, 4,096 or 65,536 bytes
//   bits 4-7: how many bytes at the end of the input lie beyond the counted length
// Checked: no crash or sanitizer report; the source is never read beyond the counted length;
// Pos and CRC agree with the bytes delivered when the data ends; where zlib and the stream both accept a Deflate
// stream, they deliver the same bytes; a stream zlib accepts is never rejected. With
// INFLATE_FUZZ_STRICT set, a stream that zlib rejects must be rejected too, except for the
// deliberate leniencies listed at Lenient().
#include <base/crc.h>
#include <base/inflate.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kOutputCap = 256 << 10;  // enough to wrap either window twice

// A source that counts how far it was read; its bytes past `limit` are poison.
class FuzzSource final : public IKQStream {
public:
    FuzzSource(const uint8* p, size_t n) : mpData(p), mSize(n) {}

    const wchar_t* GetNameForError() override { return L"fuzz input"; }
    sint64 Pos() override { return (sint64)mPos; }
    void Read(void* dst, sint32 n) override {
        if (n < 0 || (size_t)n > mSize - mPos)
            throw KQException("fuzz source: read past the end");
        memcpy(dst, mpData + mPos, (size_t)n);
        mPos += (size_t)n;
    }
    sint32 ReadData(void* dst, sint32 n) override {
        const size_t take = n <= 0 ? 0 : std::min((size_t)n, mSize - mPos);
        memcpy(dst, mpData + mPos, take);
        mPos += take;
        return (sint32)take;
    }
    void Write(const void*, sint32) override { abort(); }

    size_t mPosMax() const { return mPos; }

private:
    const uint8* mpData;
    size_t mSize;
    size_t mPos = 0;
};

struct Result {
    bool ok = false;
    bool capped = false;
    std::vector<uint8> out;
    const char* message = nullptr;  // zlib's reason for rejecting
};

template<bool T64>
Result RunOurs(const uint8* data, size_t size, size_t counted, bool stored, sint32 chunk) {
    Result r;
    FuzzSource src(data, size);
    // One stream per variant for the whole run: Init must leave nothing of the previous input
    // reachable.
    static KQInflateStream<T64>* const s = new KQInflateStream<T64>;
    static std::vector<uint8> buf(65536);
    try {
        s->Init(&src, counted, stored);
        s->EnableCRC();
        for (;;) {
            const sint32 n = s->ReadData(buf.data(), chunk);
            if (n < 0 || n > chunk)
                abort();
            if (n == 0) {
                r.ok = true;
                break;
            }
            r.out.insert(r.out.end(), buf.begin(), buf.begin() + n);
            if (r.out.size() > kOutputCap) {
                r.capped = true;
                break;
            }
        }
    } catch (const KQDeflateDecompressionException&) {
    } catch (const KQException&) {
        // Only the source's own error may appear, and it cannot: the counted length fits.
        abort();
    }

    if (src.mPosMax() > counted)
        abort();  // read beyond the counted length
    if ((r.ok || r.capped) && (uint64)s->Pos() != r.out.size())
        abort();
    if (r.ok) {
        // The CRC covers what was produced, which equals what was delivered only at the end.
        const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, r.out.data(), r.out.size());
        if (s->CRC() != crc)
            abort();
    }
    return r;
}

Result RunZlib(const uint8* data, size_t counted) {
    Result r;
    static std::vector<uint8> buf(kOutputCap + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    z.next_in = const_cast<uint8*>(data);
    z.avail_in = (uInt)counted;
    z.next_out = buf.data();
    z.avail_out = (uInt)buf.size();
    const int rc = inflate(&z, Z_FINISH);
    r.out.assign(buf.begin(), buf.end() - z.avail_out);
    r.ok = rc == Z_STREAM_END;
    r.message = z.msg;
    r.capped = !r.ok && z.avail_out == 0;
    inflateEnd(&z);
    return r;
}

// zlib's rejections that the stream deliberately does not share: an incomplete code made of a
// single one-bit code decodes its symbol for either bit, an empty distance code decodes
// distance code 0, and a leading repeat code 16 repeats zeros.
bool Lenient(const char* message) {
    return message && (!strcmp(message, "invalid distance code") || !strcmp(message, "invalid literal/length code") ||
                       !strcmp(message, "invalid bit length repeat"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8 mode = data[0];
    ++data;
    --size;

    const bool d64 = mode & 1;
    const bool stored = mode & 2;
    static const sint32 kChunks[4] = {1, 7, 4096, 65536};
    const sint32 chunk = kChunks[(mode >> 2) & 3];
    const size_t spare = std::min<size_t>(mode >> 4, size);
    const size_t counted = size - spare;

    const Result ours = d64 ? RunOurs<true>(data, size, counted, stored, chunk)
                            : RunOurs<false>(data, size, counted, stored, chunk);

    if (stored) {
        if (!ours.ok || ours.out.size() != counted || (counted && memcmp(ours.out.data(), data, counted) != 0))
            abort();
        return 0;
    }
    if (d64 || ours.capped)
        return 0;

    const Result ref = RunZlib(data, counted);
    if (ref.capped)
        return 0;
    if (ref.ok && !ours.ok)
        abort();  // valid data rejected
    if (ref.ok && ours.out != ref.out)
        abort();  // different bytes
    if (!ref.ok && ours.ok && getenv("INFLATE_FUZZ_STRICT") && !Lenient(ref.message))
        abort();  // accepted what zlib rejects
    return 0;
}
