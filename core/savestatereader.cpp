#include <core/savestatereader.h>

#include <base/exception.h>

#include <utility>

namespace {

QVSaveState2ReaderFn& Reader() {
    static QVSaveState2ReaderFn sReader;
    return sReader;
}

}  // namespace

void QVSetSaveState2Reader(QVSaveState2ReaderFn reader) {
    Reader() = std::move(reader);
}

void QVCallSaveState2Reader(KQZipArchive& zip, const wchar_t* rootName, IQVSerializable** root) {
    // A copy, so that a reader may replace itself while it runs.
    const QVSaveState2ReaderFn reader = Reader();
    if (!reader)
        throw KQException("Save states are not supported.");
    reader(zip, rootName, root);
}
