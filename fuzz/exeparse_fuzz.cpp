// libFuzzer target for the executable loader's parser of binary-load files.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over devices/sio/exeparse.cpp and core/logchannel.cpp)
// into build-fuzz/exeparse_fuzz.
// Run:
//   build-fuzz/exeparse_fuzz -max_total_time=600 -max_len=70000 build-fuzz/exeparse_corpus
//
// Input: the file. Every segment lies inside the data (its offset plus length at most the
// size), is 1 to 4,096 bytes long, starts where the segment before it ended or after a header,
// and there are never more segments than a quarter of the file's bytes plus one.
#include <devices/sio/exeparse.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kqfastvector<QVExeSegment> segs;
    QVParseExecutable(data, size, 0, segs);
    if (segs.size() > size / 4 + 1)
        abort();
    uint32 end = 0;
    for (const QVExeSegment& s : segs) {
        if (s.mLength < 1 || s.mLength > kQVExeMaxSegment || s.mOffset < end || (size_t)s.mOffset + s.mLength > size)
            abort();
        end = s.mOffset + s.mLength;
    }
    return 0;
}
