// kqtool: runs the library's compression code on files, so that its output can be checked
// with gzip, unzip, python's zlib and friends, and theirs with it.
//
//   kqtool deflate [-0|-1|-2] [IN [OUT]]   raw Deflate data of IN
//   kqtool inflate [IN [OUT]]              content of raw Deflate data
//   kqtool gunzip [IN [OUT]]               content of a gzip file (trailer checked)
//   kqtool zipcat ARCHIVE MEMBER [OUT]     content of one zip member (size and CRC checked)
//   kqtool zip [-0|-1|-2] ARCHIVE FILE...  new archive of the files, named as given
//
// IN and OUT default to standard input and output; "-" names them explicitly. Levels: 0 quick,
// 1 thorough (the default), 2 stored blocks only.

#include <base/deflatestream.h>
#include <base/exception.h>
#include <base/gzip.h>
#include <base/inflate.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr sint32 kChunk = 65536;

[[noreturn]] void Usage() {
    fputs("usage: kqtool deflate [-0|-1|-2] [IN [OUT]]\n"
          "       kqtool inflate [IN [OUT]]\n"
          "       kqtool gunzip [IN [OUT]]\n"
          "       kqtool zipcat ARCHIVE MEMBER [OUT]\n"
          "       kqtool zip [-0|-1|-2] ARCHIVE FILE...\n",
          stderr);
    exit(2);
}

bool IsStdio(const char* path) {
    return !path || !strcmp(path, "-");
}

std::unique_ptr<KQFileStream> OpenInput(const char* path) {
    if (IsStdio(path))
        return std::make_unique<KQFileStream>(dup(STDIN_FILENO));
    return std::make_unique<KQFileStream>(path, nsKQFile::kRead | nsKQFile::kOpenExisting);
}

std::unique_ptr<KQFileStream> OpenOutput(const char* path) {
    if (IsStdio(path))
        return std::make_unique<KQFileStream>(dup(STDOUT_FILENO));
    return std::make_unique<KQFileStream>(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
}

// Copies a stream to its end in 64 KiB reads.
void Copy(IKQStream& src, IKQStream& dst) {
    std::vector<uint8> buf(kChunk);
    for (;;) {
        const sint32 n = src.ReadData(buf.data(), kChunk);
        if (n <= 0)
            break;
        dst.Write(buf.data(), n);
    }
}

// The whole input in memory, for decoders that need its length up front when it is a pipe.
struct SizedInput {
    std::unique_ptr<KQFileStream> file;
    KQMemoryBufferStream memory;
    IKQStream* stream = nullptr;
    uint64 length = 0;
};

void OpenSized(const char* path, SizedInput& in) {
    in.file = OpenInput(path);
    if (!IsStdio(path)) {
        in.stream = in.file.get();
        in.length = (uint64)in.file->Length();
        return;
    }
    Copy(*in.file, in.memory);
    in.memory.Seek(0);
    in.stream = &in.memory;
    in.length = (uint64)in.memory.Length();
}

// Parses an optional -0/-1/-2 at argv[*i].
KQDeflateCompressionLevel ParseLevel(int argc, char** argv, int* i) {
    if (*i < argc && argv[*i][0] == '-' && argv[*i][1] >= '0' && argv[*i][1] <= '2' && !argv[*i][2])
        return (KQDeflateCompressionLevel)(argv[(*i)++][1] - '0');
    return kKQDeflateLevel_Best;
}

void CmdDeflate(int argc, char** argv) {
    int i = 2;
    const KQDeflateCompressionLevel level = ParseLevel(argc, argv, &i);
    if (argc - i > 2)
        Usage();
    auto in = OpenInput(i < argc ? argv[i] : nullptr);
    auto out = OpenOutput(i + 1 < argc ? argv[i + 1] : nullptr);
    KQBufferedWriteStream buffered(out.get(), kChunk);

    KQDeflateStream ds(buffered, kKQDeflateChecksum_None, level);
    Copy(*in, ds);
    ds.Finalize();
    buffered.Flush();
}

void CmdInflate(int argc, char** argv, bool gzip) {
    if (argc > 4)
        Usage();
    SizedInput in;
    OpenSized(argc > 2 ? argv[2] : nullptr, in);
    auto out = OpenOutput(argc > 3 ? argv[3] : nullptr);

    if (gzip) {
        auto gz = std::make_unique<KQGUnzipStream>(in.stream, in.length);
        Copy(*gz, *out);
    } else {
        auto inflater = std::make_unique<KQInflateStream<false>>();
        inflater->Init(in.stream, in.length, false);
        Copy(*inflater, *out);
    }
}

void CmdZipCat(int argc, char** argv) {
    if (argc < 4 || argc > 5)
        Usage();
    KQFileStream file(argv[2], nsKQFile::kRead | nsKQFile::kOpenExisting);
    KQBufferedRandomAccessStream in(&file, kChunk);
    KQZipArchive archive;
    archive.Init(&in);

    int index = archive.FindFile(KQTextU8ToW(argv[3], -1).c_str(), true);
    if (index < 0)
        index = archive.FindFile(argv[3]);
    if (index < 0)
        throw KQException("No member named '%s' in %s.", argv[3], argv[2]);

    auto out = OpenOutput(argc > 4 ? argv[4] : nullptr);
    std::unique_ptr<IKQInflateStream> member(archive.OpenDecodedStream(index, true));
    Copy(*member, *out);
    // The stream stops at the declared size and fails when the data goes on; data that ends
    // early is as damaged.
    if ((uint64)member->Pos() != archive.GetFileInfo(index).mUncompressedSize)
        throw KQDeflateDecompressionException();
    member->VerifyCRC();
}

void CmdZip(int argc, char** argv) {
    int i = 2;
    const KQDeflateCompressionLevel level = ParseLevel(argc, argv, &i);
    if (argc - i < 1)
        Usage();
    auto out = OpenOutput(argv[i++]);
    KQBufferedWriteStream buffered(out.get(), kChunk);

    std::unique_ptr<IKQZipArchiveWriter> zw(KQCreateZipArchiveWriter(buffered));
    for (; i < argc; ++i) {
        KQFileStream file(argv[i], nsKQFile::kRead | nsKQFile::kOpenExisting);
        IKQStream& member = zw->BeginFile(KQTextU8ToW(argv[i], -1).c_str(), level);
        Copy(file, member);
        zw->EndFile();
    }
    zw->Finalize();
    buffered.Flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        Usage();

    const std::string cmd = argv[1];
    try {
        if (cmd == "deflate")
            CmdDeflate(argc, argv);
        else if (cmd == "inflate")
            CmdInflate(argc, argv, false);
        else if (cmd == "gunzip")
            CmdInflate(argc, argv, true);
        else if (cmd == "zipcat")
            CmdZipCat(argc, argv);
        else if (cmd == "zip")
            CmdZip(argc, argv);
        else
            Usage();
    } catch (const KQException& e) {
        fprintf(stderr, "kqtool: %s\n", e.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "kqtool: out of memory\n");
        return 1;
    }
    return 0;
}
