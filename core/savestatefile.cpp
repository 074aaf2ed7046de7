/*
 * Streams the snapshot and then its summary as two zip entries through a 4096-byte buffer into the
 * replacement file, with a separate serializer for each.
 */
#include <core/savestatefile.h>
#include <core/savestatepackage.h>

#include <base/filereplace.h>
#include <base/stream.h>
#include <base/zipwriter.h>

#include <memory>

void QVWriteSaveStateFile(const wchar_t* path, IQVSerializable& snapshot, IQVSerializable& info) {
    KQSafeReplaceFile(path, [&](KQFileStream& file) {
        KQBufferedWriteStream buffered(&file, 4096);
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(buffered));

        std::unique_ptr<IQVSaveStateSerializer> state(QVCreateSaveStateSerializer(L"savestate.json"));
        state->Serialize(*zip, snapshot);
        std::unique_ptr<IQVSaveStateSerializer> summary(QVCreateSaveStateSerializer(L"savestateinfo.json"));
        summary->Serialize(*zip, info);

        // Finishing the archive still writes its directory into the buffer, so the flush must come
        // after it.
        zip->Finalize();
        buffered.Flush();
    });
}
