// libFuzzer target for the zip and gzip readers, checked against zlib.
//
// Not part of the CMake build. fuzz/build.sh builds it (clang, -fsanitize=fuzzer,address,
// undefined, linked with zlib) into build-fuzz/zipgzip_fuzz with a seed corpus of the zip and
// gzip test fixtures in build-fuzz/zipgzip_corpus. Run:
//   build-fuzz/zipgzip_fuzz -max_total_time=600 -rss_limit_mb=4096 -timeout=10 build-fuzz/zipgzip_corpus
//
// The first input byte picks the reader, the rest is the file:
//   bit 0 clear: gzip. KQGUnzipStream reads the file to its end in reads of 1, 7, 4,096 or
//     65,536 bytes (bits 1-2); with bit 3 the file is also opened as a gz:// view. The result
//     must equal a model of the gzip framing written here over zlib's raw inflate: the same
//     bytes, and success exactly when the model succeeds (header fields as the reader takes
//     them, every member's trailer checked, members one after another, zeros at the end
//     ignored, anything else refused).
//   bit 0 set: zip. Every member (up to 16, declared no larger than 1 MiB) is read through
//     the decoding stream, through its raw bytes and DecompressStream, and through the file
//     system's archive object; the three must agree. A member read successfully holds exactly
//     its declared size with its declared CRC; a Deflate member succeeds exactly when zlib
//     inflates its stored bytes to a final block holding the declared size and CRC.
// Where our inflater deliberately accepts what zlib rejects (see inflate_fuzz.cpp), the
// comparison is skipped.
#include <base/crc.h>
#include <base/exception.h>
#include <base/gzip.h>
#include <base/inflate.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/ziparchive.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kOutputCap = 1 << 20;
constexpr uint32 kMaxMemberSize = 1 << 20;
constexpr int kMaxMembers = 16;

// Aborts, naming the broken expectation, so that a finding says what differed.
#define CHECK(condition)                                                                   \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "zipgzip_fuzz: %s (line %d)\n", #condition, __LINE__);          \
            abort();                                                                       \
        }                                                                                  \
    } while (0)

bool Lenient(const char* message) {
    return message && (!strcmp(message, "invalid distance code") || !strcmp(message, "invalid literal/length code") ||
                       !strcmp(message, "invalid bit length repeat"));
}

struct Result {
    bool ok = false;
    bool capped = false;
    bool lenient = false;  // zlib refused for a reason our inflater deliberately accepts
    std::vector<uint8> out;
};

// zlib's raw inflate of data[0..size) appended to out: Z_STREAM_END, with the bytes consumed.
bool ZlibInflate(const uint8* data, size_t size, size_t* used, Result& r) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        abort();
    z.next_in = const_cast<uint8*>(data);
    z.avail_in = (uInt)size;
    uint8 buf[16384];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        r.out.insert(r.out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (r.out.size() > kOutputCap) {
            r.capped = true;
            break;
        }
    } while (rc == Z_OK && (z.avail_in || !z.avail_out));
    if (rc != Z_STREAM_END && !r.capped)
        r.lenient = Lenient(z.msg);
    *used = size - z.avail_in;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Runs read, which fills the output; ok unless it throws the library's exception.
template<class Read>
Result Attempt(Read&& read) {
    Result r;
    try {
        read(r.out);
        r.ok = true;
    } catch (const KQException&) {
    }
    return r;
}

// Exactly n bytes of the stream.
void ReadExactly(IKQStream& s, size_t n, std::vector<uint8>& out) {
    out.resize(n);
    if (n)
        s.Read(out.data(), (sint32)n);
}

uint32 Load32(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// ---------------------------------------------------------------------------------------------
// gzip

// The gzip framing as the reader defines it, with zlib for the Deflate data.
Result GzipModel(const uint8* data, size_t size) {
    Result r;
    size_t pos = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            if (pos == size) {
                r.ok = true;
                return r;
            }
            if (!data[pos]) {
                while (pos < size && !data[pos])
                    ++pos;
                r.ok = pos == size;
                return r;
            }
        }

        if (size - pos < 10 || data[pos] != 0x1F || data[pos + 1] != 0x8B || data[pos + 2] != 8)
            return r;
        const uint8 flags = data[pos + 3];
        size_t at = pos + 10;
        if (flags & 0x04) {
            if (size - at < 2)
                return r;
            const size_t xlen = data[at] | (data[at + 1] << 8);
            if (size - at - 2 < xlen)
                return r;
            at += 2 + xlen;
        }
        for (const uint8 field : {0x08, 0x10}) {
            if (!(flags & field))
                continue;
            const void* zero = memchr(data + at, 0, size - at);
            if (!zero)
                return r;
            at = (size_t)((const uint8*)zero - data) + 1;
        }
        if (flags & 0x02) {
            if (size - at < 2)
                return r;
            at += 2;
        }
        if (size - at < 8)  // the first member's declared length check, harmless for the others
            return r;

        const size_t before = r.out.size();
        size_t used = 0;
        if (!ZlibInflate(data + at, size - at, &used, r))
            return r;
        at += used;
        if (size - at < 8)
            return r;
        const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, r.out.data() + before, r.out.size() - before);
        if (Load32(data + at) != crc || Load32(data + at + 4) != (uint32)(r.out.size() - before))
            return r;
        pos = at + 8;
    }
}

Result GzipOurs(const uint8* data, size_t size, sint32 chunk) {
    Result r;
    KQMemoryStream src(data, (uint32)size);
    static std::vector<uint8> buf(65536);
    try {
        KQGUnzipStream s(&src, size);
        for (;;) {
            const sint32 n = s.ReadData(buf.data(), chunk);
            CHECK(n >= 0 && n <= chunk);
            if (!n) {
                r.ok = true;
                break;
            }
            r.out.insert(r.out.end(), buf.begin(), buf.begin() + n);
            if (r.out.size() > kOutputCap) {
                r.capped = true;
                break;
            }
        }
        if (r.ok)
            CHECK((uint64)s.Pos() == r.out.size());
    } catch (const KQException&) {
    }
    return r;
}

// The same file opened as a gz:// view, which reads it whole into memory.
Result GzipView(const uint8* data, size_t size) {
    static const std::string path = "/tmp/zipgzip_fuzz." + std::to_string(getpid()) + ".gz";
    FILE* f = fopen(path.c_str(), "wb");
    CHECK(f != nullptr);
    CHECK(fwrite(data, 1, size, f) == size);
    fclose(f);

    return Attempt([](std::vector<uint8>& out) {
        const KQStringW vfsPath = QVMakeVFSPathForGZipFile(KQTextU8ToW(path.c_str(), -1).c_str());
        QVVFSFileView* raw = nullptr;
        QVVFSOpenFileView(vfsPath.c_str(), false, &raw);
        const kqrefptr<QVVFSFileView> view(raw);
        raw->Release();
        ReadExactly(view->GetStream(), (size_t)view->GetStream().Length(), out);
    });
}

void FuzzGzip(uint8 mode, const uint8* data, size_t size) {
    static const sint32 kChunks[4] = {1, 7, 4096, 65536};
    const Result ours = GzipOurs(data, size, kChunks[(mode >> 1) & 3]);
    const Result model = GzipModel(data, size);

    if (ours.capped || model.capped) {
        // Both delivered the same bytes as far as they went.
        const size_t n = std::min(ours.out.size(), model.out.size());
        CHECK(!n || !memcmp(ours.out.data(), model.out.data(), n));
        return;
    }
    if (model.lenient && ours.ok)
        return;
    CHECK(ours.ok == model.ok);
    if (ours.ok)
        CHECK(ours.out == model.out);

    if (mode & 8) {
        const Result view = GzipView(data, size);
        CHECK(view.ok == ours.ok);
        if (view.ok)
            CHECK(view.out == ours.out);
    }
}

// ---------------------------------------------------------------------------------------------
// zip

Result ReadDecoded(KQZipArchive& zip, int index) {
    return Attempt([&](std::vector<uint8>& out) {
        std::unique_ptr<IKQInflateStream> s(zip.OpenDecodedStream(index, false));
        ReadExactly(*s, zip.GetFileInfo(index).mUncompressedSize, out);
        s->VerifyCRC();
    });
}

Result ReadRaw(KQZipArchive& zip, int index) {
    return Attempt([&](std::vector<uint8>& out) {
        kqfastvector<uint8> buf;
        zip.ReadRawStream(index, buf, false);
        zip.DecompressStream(index, buf);
        out.assign(buf.begin(), buf.end());
    });
}

Result ReadThroughView(IQVVFSZipArchive& archive, int index) {
    return Attempt([&](std::vector<uint8>& out) {
        const kqrefptr<QVVFSFileView> view = archive.OpenStream(index);
        ReadExactly(view->GetStream(), (size_t)view->GetStream().Length(), out);
    });
}

// zlib's verdict on a Deflate member: its stored bytes inflate to a final block holding
// exactly the declared size with the declared CRC. Null when zlib refuses for a lenient reason.
const bool* ZlibVerdict(KQZipArchive& zip, int index, bool& verdict) {
    const KQZipArchive::FileInfoInternal& fi = zip.GetFileInfo(index);
    kqfastvector<uint8> raw;
    try {
        zip.ReadRawStream(index, raw, false);
    } catch (const KQException&) {
        verdict = false;
        return &verdict;
    }
    Result r;
    size_t used = 0;
    const bool ended = ZlibInflate(raw.data(), raw.size(), &used, r);
    if (r.lenient)
        return nullptr;
    verdict = ended && !r.capped && r.out.size() == fi.mUncompressedSize &&
              ~KQCRCTable::CRC32.Process(0xFFFFFFFF, r.out.data(), r.out.size()) == fi.mCRC32;
    return &verdict;
}

void FuzzZip(const uint8* data, size_t size) {
    KQMemoryStream stream(data, (uint32)size);
    KQZipArchive zip;
    try {
        zip.Init(&stream);
    } catch (const KQException&) {
        return;
    }

    kqrefptr<IQVVFSZipArchive> archive;
    const kqrefptr<QVVFSFileView> wrapped = QVVFSWrapStream(stream, L"fuzz.zip");
    try {
        archive = QVVFSOpenZipArchiveFromView(wrapped);
    } catch (const KQException&) {
        abort();  // the same directory read again
    }

    const int count = std::min(zip.GetFileCount(), kMaxMembers);
    for (int i = 0; i < count; ++i) {
        const KQZipArchive::FileInfoInternal& fi = zip.GetFileInfo(i);
        // Names are looked up as C strings: one holding a NUL cannot be asked for whole.
        if (!memchr(fi.mRawFileName.data(), 0, fi.mRawFileName.size())) {
            const int byRaw = zip.FindFile(fi.mRawFileName.c_str());
            CHECK(byRaw >= 0 && byRaw <= i);
        }
        if (!wmemchr(fi.mFileName.data(), 0, fi.mFileName.size())) {
            const int exact = zip.FindFile(fi.mFileName.c_str(), true);
            CHECK(exact >= 0 && exact <= i && zip.FindFile(fi.mFileName.c_str(), false) <= exact);
        }
        if (fi.mUncompressedSize > kMaxMemberSize || fi.mCompressedSize > size)
            continue;

        const Result decoded = ReadDecoded(zip, i);
        const Result raw = ReadRaw(zip, i);
        const Result viewed = ReadThroughView(*archive, i);
        // ReadRawStream does not look at the local header of a member without stored bytes.
        CHECK(decoded.ok == viewed.ok);
        CHECK(decoded.ok == raw.ok || (raw.ok && !fi.mCompressedSize));
        if (decoded.ok) {
            CHECK(decoded.out == raw.out && decoded.out == viewed.out);
            CHECK(decoded.out.size() == fi.mUncompressedSize);
            CHECK(~KQCRCTable::CRC32.Process(0xFFFFFFFF, decoded.out.data(), decoded.out.size()) == fi.mCRC32);
        }

        if (fi.mbSupported && fi.mbPacked && !fi.mbEnhancedDeflate) {
            bool verdict;
            if (const bool* v = ZlibVerdict(zip, i, verdict))
                CHECK(*v == decoded.ok);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8 mode = data[0];
    if (mode & 1)
        FuzzZip(data + 1, size - 1);
    else
        FuzzGzip(mode, data + 1, size - 1);
    return 0;
}
