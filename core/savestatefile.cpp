#include <core/savestatefile.h>
#include <core/savestatepackage.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/zipwriter.h>

#include <memory>
#include <unistd.h>

namespace {

// Opens a file that did not exist before, named after the target, beside it.
KQStringW CreateTemporaryFile(const wchar_t* path, KQFileStream& file) {
    for (unsigned attempt = 0;; ++attempt) {
        KQStringW temp(path);
        temp.append_sprintf(L".%u-%u.tmp", (unsigned)getpid(), attempt);
        if (file.openNT(temp.c_str(), nsKQFile::kWrite | nsKQFile::kCreateNew))
            return temp;
        // Anything but a name clash (a missing folder, no permission) fails the same way on
        // every name: report it with the system's text.
        if (!KQDoesPathExist(temp.c_str()) || attempt >= 100) {
            file.open(temp.c_str(), nsKQFile::kWrite | nsKQFile::kCreateNew);
            return temp;
        }
    }
}

}  // namespace

void QVWriteSaveStateFile(const wchar_t* path, IQVSerializable& snapshot, IQVSerializable& info) {
    KQFileStream file;
    const KQStringW temp = CreateTemporaryFile(path, file);

    try {
        {
            KQBufferedWriteStream buffered(&file, 4096);
            std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(buffered));

            std::unique_ptr<IQVSaveStateSerializer> state(QVCreateSaveStateSerializer(L"savestate.json"));
            state->Serialize(*zip, snapshot);
            std::unique_ptr<IQVSaveStateSerializer> summary(QVCreateSaveStateSerializer(L"savestateinfo.json"));
            summary->Serialize(*zip, info);

            zip->Finalize();
            buffered.Flush();
        }
        file.flush();
        file.close();
        KQMoveFile(temp.c_str(), path);
    } catch (...) {
        file.closeNT();
        KQRemoveFile(temp.c_str());
        throw;
    }
}
