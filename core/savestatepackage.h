// Save-state packages: a graph of records stored as a zip archive whose root member (for
// example "savestate.json") is a JSON document listing every record once, plus one member per
// record that is packaged directly as raw bytes (memory images, the thumbnail, trace blocks).
//
// The document is {"type": ..., "objects": [...]}: element i (from 1) is record number i,
// numbered in order of first reference with the root first; each element starts with "_type"
// and holds either "_path" (the record's own member) or the members its Serialize wrote. A
// reference is a record number, 0 for null. Integers of magnitude 2^24 or more are written as
// strings so that readers holding numbers as doubles lose nothing.
//
// QVCreateSaveStateSerializer writes packages, QVCreateSaveStateDeserializer reads them; both
// implement the front-end contracts of core/serializer.h. Reading with an owner defers the
// direct members: their bytes stay in the archive until the record asks for them, and may be
// decompressed ahead of need on a worker thread.
#pragma once

#include <core/serializer.h>

#include <base/deflate.h>
#include <base/function.h>
#include <base/types.h>

class IKQStream;
class IKQRandomAccessStream;
class IKQZipArchiveWriter;
class KQZipArchive;

class IQVSaveStateSerializer : public IQVSerializationOutput {
public:
    // Level of the direct members; the root member is always written with level 1.
    virtual void SetCompressionLevel(KQDeflateCompressionLevel level) = 0;
    // Called with (n, total) before each direct member written at the end.
    virtual void SetProgressFn(kqfunction<void(int, int)> fn) = 0;
    // Writes only the JSON document, with type as its "type", to a plain stream.
    virtual void Serialize(IKQStream& stream, IQVSerializable& root, const wchar_t* type) = 0;
    // BeginSerialize(zip), then EndSerialize(root).
    virtual void Serialize(IKQZipArchiveWriter& zip, IQVSerializable& root) = 0;
    // Attaches the archive writer, which must outlive EndSerialize.
    virtual void BeginSerialize(IKQZipArchiveWriter& zip) = 0;
    // Writes a record's direct member now and lets the record free its bytes.
    virtual void PreSerializeDirect(IQVSerializable& obj) = 0;
    // Writes the root member and every direct member not yet written; detaches the writer.
    virtual void EndSerialize(IQVSerializable& root) = 0;
};

class IQVSaveStateDeserializer : public IQVSerializationInput {
public:
    // Called with (j, N) before each of the N records is read.
    virtual void SetProgressFn(kqfunction<void(int, int)> fn) = 0;
    // What one direct member and the package together may claim; kQVSaveStateMaxDirectMemberSize
    // and kQVSaveStateMaxPackageSize unless set (packages of bulk data such as saved traces).
    virtual void SetSizeLimits(uint64 maxDirectMemberSize, uint64 maxPackageSize) = 0;
    // Reads a plain JSON document (no archive); a "_path" record is refused. *root receives
    // the root with one reference, or null when its type is not registered.
    virtual void Deserialize(IKQRandomAccessStream& stream, IQVSerializable** root) = 0;
    // Reads a package. With an owner (the object that keeps the archive and its stream alive)
    // the direct members are deferred and hold references on it; without one they are read
    // now. The archive must stay open while deferred members remain.
    virtual void Deserialize(KQZipArchive& zip, IQVSerializable** root, IKQRefCount* owner) = 0;
};

// New writers and readers for a root member name, owned by the caller.
IQVSaveStateSerializer* QVCreateSaveStateSerializer(const wchar_t* rootName);
IQVSaveStateDeserializer* QVCreateSaveStateDeserializer(const wchar_t* rootName);

// Installs the reader of core/savestatereader.h: a deserializer for the root member name reads
// the package without an owner, so every direct member is read at once. Called once at
// start-up.
void QVInitSaveStateDeserializer();

// What a package may claim, each checked before memory is reserved for it and refused with a
// message that names the limit:
// - the root member (and a plain document): kQVSaveStateMaxDocumentSize, room for the records
//   of the largest machine with every device's RAM written inline at four characters a byte;
// - its records while they are read: kQVSaveStateMaxDocumentMemory (the JSON reader's limit;
//   an array of zeros takes 24 times its text);
// - a direct member (a memory block, the thumbnail): kQVSaveStateMaxDirectMemberSize, the
//   largest block a machine saves being the 65C816's 255 banks of linear memory (16,711,680
//   bytes);
// - the root member and the direct members its records name, together, as their sizes stand
//   in the archive's directory: kQVSaveStateMaxPackageSize.
// A member is also refused when it is stored and its two sizes differ, or when it is
// compressed and claims more content than its method can make of its stored bytes (1,032
// times for Deflate, plus 64 KiB). Stored bytes are read as they come, so a member running
// past the end of the file costs no more than the file's size and fails with "unexpected end
// of file".
constexpr uint64 kQVSaveStateMaxDocumentSize = 48u << 20;
constexpr uint64 kQVSaveStateMaxDocumentMemory = 352u << 20;
constexpr uint64 kQVSaveStateMaxDirectMemberSize = 16u << 20;
constexpr uint64 kQVSaveStateMaxPackageSize = 80u << 20;
