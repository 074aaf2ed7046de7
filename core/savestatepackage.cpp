/*
 * Writes and reads a save state as a zip archive whose root member is a JSON array of records,
 * while large memory blocks sit in members of their own that a record names through "_path". The
 * writer numbers objects from 1 as they are first referenced, and writing one record may queue
 * more, so the array grows until no reference is left unwritten. The reader creates the objects of
 * known types first, then fills them in order and finally calls PostDeserialize, so references may
 * point forward or in circles. Directory sizes are checked before buffers are sized from them. If
 * the caller passes an owner for the archive, objects that support it receive a deferred handle
 * and load their block later.
 */
#include <core/savestatepackage.h>
#include <core/savestatereader.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/hashtable.h>
#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/stringhash.h>
#include <base/text.h>
#include <base/vector.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <utility>

namespace {

// Streams move at most sint32 bytes per call.
constexpr uint32 kMaxStreamChunk = 0x40000000;

// A package (with `records` false) or a plain document of records that claims more than it may.
[[noreturn]] void ThrowTooLarge(uint64 size, bool records = false, uint64 limit = kQVSaveStateMaxPackageSize) {
    // This text spells out its limit and ignores the limit argument, so it has to be changed
    // together with kQVSaveStateMaxDocumentSize.
    if (records)
        throw KQException("Data package is too large to read: %llu bytes, more than the 48 MiB a save state's records "
                          "may hold",
                          (unsigned long long)size);
    // Shifting by 20 turns bytes into whole MiB, rounding down: a limit of 0x30000000 prints as
    // 768.
    throw KQException("Data package is too large to read: %llu bytes, more than the %llu MiB a save state may hold",
                      (unsigned long long)size, (unsigned long long)(limit >> 20));
}

// The root member (the records) or a member a record names (a memory block).
enum class MemberKind { kRecords, kBlock };

// Advances by the amount asked for without looking at a result, so it depends on Read to throw
// when the stream runs short. ReadStoredBytes below uses ReadData instead, because it has to
// notice a short read itself.
void ReadExactly(IKQStream& stream, uint8* dst, size_t size) {
    for (size_t pos = 0; pos < size;) {
        // Keeps the cast to sint32 in range: 0x50000000 bytes go as one read of 0x40000000 and one
        // of 0x10000000.
        const size_t n = size - pos < kMaxStreamChunk ? size - pos : kMaxStreamChunk;
        stream.Read(dst + pos, (sint32)n);
        pos += n;
    }
}

// Deflate codes at most 258 bytes in two bits (a one-bit length code and a one-bit distance
// code), so no stream expands more than 1,032 times; Deflate64 codes up to 65,538 bytes in 18
// bits. The margin covers the block headers of tiny members.
constexpr uint64 kMaxDeflateRatio = 1032;
// 65,538 bytes * 8 / 18 bits = 29,128, just as 258 * 8 / 2 = 1,032 above.
constexpr uint64 kMaxDeflate64Ratio = 29128;
// Added on top of the ratio: 10 stored bytes may claim up to 10 * 1,032 + 65,536 = 75,856 bytes
// under plain Deflate.
constexpr uint64 kRatioMargin = 0x10000;

// Stored bytes are read in chunks that double, so a member claiming more bytes than the
// archive holds costs no more memory than the archive's own size before the end is met.
constexpr size_t kFirstReadChunk = 0x10000;

// What a member costs to read: its content, or its stored bytes when those are larger.
uint64 MemberReadSize(const KQZipArchive& zip, int index) {
    // Works from the directory alone and reads no data, which lets the package total be summed
    // before the first block is touched.
    const KQZipArchive::FileInfoInternal& fi = zip.GetFileInfo(index);
    return fi.mCompressedSize > fi.mUncompressedSize ? fi.mCompressedSize : fi.mUncompressedSize;
}

// Refuses a member whose directory entry cannot describe real data, before any buffer is
// sized from it: more than its kind may hold, a stored member whose two sizes differ, or a
// compressed one that claims more content than its method can produce from its stored bytes.
void CheckMemberSizes(const KQZipArchive::FileInfoInternal& fi, MemberKind kind, uint64 blockLimit) {
    // Comes first because the ratio test at the end means something only for a method the archive
    // can decode.
    if (!fi.mbSupported)
        throw KQException(L"Unsupported compression method in zip archive for file: %ls.", fi.mFileName.c_str());
    // Both sizes end up sizing a buffer, first for the stored bytes and then for the content, so
    // the larger one is held to the limit.
    const uint64 size = std::max(fi.mUncompressedSize, fi.mCompressedSize);
    if (kind == MemberKind::kRecords && size > kQVSaveStateMaxDocumentSize)
        throw KQException(L"The save state's records \"%ls\" declare %llu bytes, more than the 48 MiB a save "
                          L"state's records may hold.",
                          fi.mFileName.c_str(), (unsigned long long)size);
    // Only blocks follow the caller's limit; the records keep their fixed one whatever
    // SetSizeLimits was given.
    if (kind == MemberKind::kBlock && size > blockLimit)
        throw KQException(L"The save state's member \"%ls\" declares %llu bytes, more than the %llu MiB a saved "
                          L"memory block may hold.",
                          fi.mFileName.c_str(), (unsigned long long)size, (unsigned long long)(blockLimit >> 20));

    const uint64 stored = fi.mCompressedSize;
    const uint64 content = fi.mUncompressedSize;
    // An unpacked member must have equal sizes, since its stored bytes are used directly as
    // content. A packed one with 1,000 stored bytes may claim at most 1,032,000 + 65,536 =
    // 1,097,536 bytes under plain Deflate.
    if (!fi.mbPacked ? content != stored
                     : content > stored * (fi.mbEnhancedDeflate ? kMaxDeflate64Ratio : kMaxDeflateRatio) + kRatioMargin)
        throw QVInvalidSaveStateException();
}

// Exactly size bytes from the stream, which may hold fewer.
void ReadStoredBytes(IKQStream& stream, kqfastvector<uint8>& bytes, size_t size) {
    // The vector's size doubles as the progress counter of the outer loop, so it has to start at
    // zero even when the caller reuses a buffer.
    bytes.clear();
    while (bytes.size() < size) {
        size_t pos = bytes.size();
        const size_t chunk = pos < kFirstReadChunk ? kFirstReadChunk : pos;
        // For 200,000 bytes the buffer grows to 65,536, then 131,072, then 200,000. Comparing the
        // remainder with the chunk ends the last step exactly at size and never past it.
        bytes.resize(size - pos < chunk ? size : pos + chunk);
        while (pos < bytes.size()) {
            const size_t want = bytes.size() - pos < kMaxStreamChunk ? bytes.size() - pos : kMaxStreamChunk;
            // May deliver fewer bytes than wanted, so the inner loop repeats until this chunk is
            // full. A result of zero or less means the archive ended before the size its directory
            // promised.
            const sint32 got = stream.ReadData(bytes.data() + pos, (sint32)want);
            if (got <= 0)
                throw KQException(L"Failed to read from file '%ls': unexpected end of file", stream.GetNameForError());
            pos += (size_t)got;
        }
    }
}

// Reads a member's stored bytes; true when they are already its content (a stored member,
// whose CRC is then checked).
bool ReadRawMember(KQZipArchive& zip, int index, kqfastvector<uint8>& bytes, MemberKind kind,
                   uint64 blockLimit = kQVSaveStateMaxDirectMemberSize) {
    const KQZipArchive::FileInfoInternal& fi = zip.GetFileInfo(index);
    CheckMemberSizes(fi, kind, blockLimit);
    // Runs only after CheckMemberSizes, so the size taken from the directory is already bounded
    // here.
    ReadStoredBytes(*zip.OpenRawStream(index), bytes, fi.mCompressedSize);
    // The directory's CRC covers the content, not the compressed bytes, so it cannot be compared
    // until the member has been decompressed.
    if (fi.mbPacked)
        return false;
    // Zip's CRC-32 starts from all ones and is inverted at the end, hence the seed and the
    // complement.
    if (~KQCRCTable::CRC32.Process(0xFFFFFFFF, bytes.data(), bytes.size()) != fi.mCRC32)
        throw KQException("Read error on compressed data (CRC error).");
    return true;
}

// Reads a member whole with its CRC checked; false when the archive has no such member.
bool ReadMember(KQZipArchive& zip, const char* name, kqfastvector<uint8>& out, MemberKind kind,
                uint64 blockLimit = kQVSaveStateMaxDirectMemberSize) {
    // A missing member leaves out untouched and is not an error here; the callers in this code
    // turn false into QVInvalidSaveStateException.
    const int index = zip.FindFile(name);
    if (index < 0)
        return false;

    // Tested before any stored byte is read, so a refused member costs nothing.
    if (zip.GetFileInfo(index).mbEnhancedDeflate)
        throw KQException("Enhanced Deflate compression is not supported in save state files.");

    // The one buffer serves twice: it receives the stored bytes, and if those are still packed
    // DecompressStream replaces them with the content.
    if (!ReadRawMember(zip, index, out, kind, blockLimit))
        zip.DecompressStream(index, out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Deferred direct members

// Three functions bound to one open archive, each holding a reference on the archive's owner.
class QVSnapObjectDeferredContext final : public kqrefcount {
public:
    // Reads a member whole; a missing member is invalid.
    kqfunction<void(const char*, kqfastvector<uint8>&)> mReadMember;
    // Reads a member's stored bytes; -1 when they are already its content, else its index.
    kqfunction<int(const char*, kqfastvector<uint8>&)> mReadRaw;
    // Replaces stored bytes by the content of that member (CRC checked); touches no stream.
    kqfunction<void(int, kqfastvector<uint8>&)> mDecompress;
};

// A handle to one block that an object can keep after the reader is done. DeserializeDirect alone
// reads and decompresses in one go; calling Prefetch earlier splits the work, so that the reading
// is done at once and the decompression may run on another thread until DeserializeDirect collects
// it.
class QVSnapObjectDeferredObject final : public kqrefcounted<IQVDeferredDirectDeserializer> {
public:
    QVSnapObjectDeferredObject(QVSnapObjectDeferredContext* context, KQStringA name)
        : mpContext(context), mName(std::move(name)) {}

    void DeserializeDirect(IQVSerializable& obj) const override;
    void Prefetch() override;

private:
    // Through the functions in the context this keeps the archive's owner alive as long as the
    // handle exists.
    kqrefptr<QVSnapObjectDeferredContext> mpContext;
    KQStringA mName;  // UTF-8
    // Belongs to the decompression task from Prefetch until mCompletion.get() returns; touching it
    // in between would be a data race. Mutable because the const DeserializeDirect takes the bytes
    // out.
    mutable kqfastvector<uint8> mBytes;
    // Stays -1 when the stored bytes were already the content and nothing is left to decompress.
    sint32 mRawIndex = -1;
    // True while mBytes and mCompletion hold a result that has not been collected.
    mutable bool mbPrefetched = false;
    // Declared last: destroying it waits for a running decompression of mBytes.
    mutable std::future<void> mCompletion;
};

// A second call before the result is collected does nothing, so the stream is not read again and a
// running task keeps its buffer.
void QVSnapObjectDeferredObject::Prefetch() {
    if (mbPrefetched)
        return;

    // The stored bytes are read here, on the caller's thread; only the decompression moves.
    mRawIndex = mpContext->mReadRaw(mName.c_str(), mBytes);
    if (mRawIndex < 0) {
        // A future that is already fulfilled lets DeserializeDirect call get() in both cases
        // without knowing which one applied.
        std::promise<void> ready;
        ready.set_value();
        mCompletion = ready.get_future();
    } else {
        // The task gets plain pointers and adds no references. They stay valid because members are
        // destroyed in reverse order, so mCompletion goes before mBytes and mpContext.
        QVSnapObjectDeferredContext* context = mpContext;
        const int index = mRawIndex;
        kqfastvector<uint8>* bytes = &mBytes;
        // Both policies are allowed, so the library may start a thread or postpone the work;
        // postponed work runs inside get(), on the thread that calls DeserializeDirect.
        mCompletion = std::async(std::launch::async | std::launch::deferred,
                                 [context, index, bytes] { context->mDecompress(index, *bytes); });
    }
    // Set last, so if reading or starting the task throws, the flag stays false and
    // DeserializeDirect reads the member itself.
    mbPrefetched = true;
}

void QVSnapObjectDeferredObject::DeserializeDirect(IQVSerializable& obj) const {
    kqfastvector<uint8> bytes;
    if (mbPrefetched) {
        // Cleared before get(), which rethrows a failed decompression and can be called only once
        // per future. A later call then takes the ordinary path and reads the member again.
        mbPrefetched = false;
        mCompletion.get();
        // Moves the bytes into the local buffer, so the handle does not keep the block's memory
        // after this call.
        bytes.swap(mBytes);
    } else {
        mpContext->mReadMember(mName.c_str(), bytes);
    }

    // The size is passed on as 32 bits, so a block has to stay below 4 GiB whatever limit was set.
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    obj.DeserializeDirect(stream, (uint32)bytes.size());
}

// ---------------------------------------------------------------------------------------------
// Writer

class QVSnapObjectSerializer final : public IQVSaveStateSerializer {
public:
    explicit QVSnapObjectSerializer(const wchar_t* rootName) : mRootName(rootName) {}

    // Applies to the block members only; the records are written at kKQDeflateLevel_Best
    // regardless.
    void SetCompressionLevel(KQDeflateCompressionLevel level) override { mCompressionLevel = level; }
    void SetProgressFn(kqfunction<void(int, int)> fn) override { mProgressFn = std::move(fn); }
    void Serialize(IKQStream& stream, IQVSerializable& root, const wchar_t* type) override;
    void Serialize(IKQZipArchiveWriter& zip, IQVSerializable& root) override;
    // Keeps only a pointer: the zip writer must stay alive until EndSerialize, which clears it.
    void BeginSerialize(IKQZipArchiveWriter& zip) override { mpZip = &zip; }
    void PreSerializeDirect(IQVSerializable& obj) override;
    void EndSerialize(IQVSerializable& root) override;

    void CreateMember(const char* name) override;
    void OpenArray(bool compact) override;
    void CloseArray() override { mWriter.Close(); }
    void OpenObject(const char* name) override;
    void CloseObject() override { mWriter.Close(); }
    void WriteStringA(KQStringSpanA s) override;
    void WriteStringW(KQStringSpanW s) override { mWriter.WriteString(s.data(), s.size()); }
    void WriteBool(bool v) override { mWriter.WriteBool(v); }
    void WriteInt64(sint64 v) override { mWriter.WriteIntSafe(v); }
    // Values of 2^63 and above come out negative, as their signed reading.
    void WriteUint64(uint64 v) override { mWriter.WriteIntSafe((sint64)v); }
    void WriteDouble(double v) override { mWriter.WriteReal(v); }
    // Writes the object's number, 0 for null. An object seen for the first time is queued here and
    // gets its record later from the loop in Serialize.
    void WriteObject(IQVSerializable* obj) override { mWriter.WriteInt(AddObject(obj)); }
    void WriteNullInlineObject() override { mWriter.WriteNull(); }
    // Bulk data is dropped in this format, and the reader's matching calls return false.
    void WriteBulkData(const void*, uint32) override {}

    struct ObjectEntry {
        kqrefptr<IQVSerializable> mpObject;
        KQStringW mDirectName;  // empty until a member name is assigned
        // Set once the block's content has gone into the archive, so EndSerialize does not write
        // it a second time.
        bool mbWritten = false;
    };

private:
    uint32 AddObject(IQVSerializable* obj);
    KQStringW MakeUniqueDirectName(const wchar_t* path);
    IKQZipArchiveWriter& RequireZip() const;

    KQJSONWriter mWriter;
    // The entry at index i has number i + 1. Entry 1 is the root's and holds a null object while
    // only PreSerializeDirect has run.
    kqvector<ObjectEntry> mObjects;
    kqhashmap<IQVSerializable*, uint32> mObjectNumbers;
    // Counts the records written with a "_path", including blocks that PreSerializeDirect stored
    // early; used only for the progress total.
    uint32 mDirectCount = 0;
    IKQZipArchiveWriter* mpZip = nullptr;
    kqhashset<KQStringW, kqstringhashi, kqstringpred> mUsedNames;
    kqhashmap<KQStringW, uint32, kqstringhashi, kqstringpred> mNameCounters;
    KQStringW mRootName;
    KQDeflateCompressionLevel mCompressionLevel = kKQDeflateLevel_Best;
    kqfunction<void(int, int)> mProgressFn;
};

uint32 QVSnapObjectSerializer::AddObject(IQVSerializable* obj) {
    if (!obj)
        return 0;

    // An object referenced from several places keeps one number and one record, which also ends
    // circular references.
    const auto it = mObjectNumbers.find(obj);
    if (it != mObjectNumbers.end())
        return it->second;

    ObjectEntry& e = mObjects.emplace_back();
    // The entry's reference keeps the object alive until writing is done, so its address, the key
    // in mObjectNumbers, cannot come to mean another object.
    e.mpObject = obj;
    const uint32 number = (uint32)mObjects.size();
    mObjectNumbers[obj] = number;
    return number;
}

// The path itself when unused, else "-N" inserted before the first '.' (or appended), N
// counting on from the last number given for this path and skipping names already taken.
KQStringW QVSnapObjectSerializer::MakeUniqueDirectName(const wchar_t* path) {
    KQStringW name(path);
    // Held by reference so the final count can be stored at the end; the loop adds nothing to
    // mNameCounters that could move it.
    uint32& counter = mNameCounters.insert(name).first->second;
    uint32 c = counter;
    size_t numberEnd = 0;
    bool numbered = false;

    for (;;) {
        ++c;
        // The first use of a path (c = 1) tries it unchanged; numbers start at 2. "block.bin"
        // asked for three times gives "block.bin", "block-2.bin" and "block-3.bin".
        if (c >= 2) {
            if (!numbered) {
                // The first dot counts, not the last: "mem.tar.gz" becomes "mem-2.tar.gz".
                size_t dot = name.span().find(L'.');
                if (dot == KQStringSpanW::npos)
                    dot = name.size();
                KQStringW suffix;
                suffix.sprintf(L"-%u", c);
                name.insert((uint32)dot, suffix.c_str(), suffix.size());
                // Index just past the last digit: for "block-2.bin" it is 5 + 2 = 7.
                numberEnd = dot + suffix.size();
                numbered = true;
            } else {
                // Increment the decimal number that ends at numberEnd in place.
                size_t i = numberEnd;
                // Adds one with carry, from the last digit leftwards: "-19" turns its 9 into 0 and
                // its 1 into 2, giving "-20".
                for (;;) {
                    --i;
                    const wchar_t ch = name[(uint32)i];
                    if (ch == L'9') {
                        name[(uint32)i] = L'0';
                    } else if (ch >= L'0' && ch <= L'8') {
                        name[(uint32)i] = ch + 1;
                        break;
                    } else {
                        // Reached at the '-' when all digits were 9, so the number gets longer:
                        // "-9" has become "-0", and a 1 after the dash makes "-10". The dash is
                        // always there, so the walk cannot run off the front of the name.
                        name.insert((uint32)i + 1, L"1", 1);
                        ++numberEnd;
                        break;
                    }
                }
            }
        }
        // A numbered name can be taken already by another path that was literally spelled that
        // way, such as "block-2.bin", so each candidate is tested.
        if (mUsedNames.find(name) == mUsedNames.end())
            break;
    }

    mUsedNames.insert(name);
    // The next request for this path resumes here instead of trying every earlier number again.
    counter = c;
    return name;
}

// Throws when blocks are to be written without a BeginSerialize, or after EndSerialize has
// detached the archive.
IKQZipArchiveWriter& QVSnapObjectSerializer::RequireZip() const {
    if (!mpZip)
        throw QVSerializationException();
    return *mpZip;
}

void QVSnapObjectSerializer::CreateMember(const char* name) {
    const KQStringW w = KQTextU8ToW(KQStringSpanA(name));
    mWriter.WriteMemberName(w.c_str(), w.size());
}

void QVSnapObjectSerializer::OpenArray(bool compact) {
    mWriter.OpenArray();
    // Acts on the array that is open, so it has to follow OpenArray.
    if (compact)
        mWriter.SetArrayCompact();
}

void QVSnapObjectSerializer::OpenObject(const char* name) {
    if (name)
        CreateMember(name);
    mWriter.OpenObject();
}

void QVSnapObjectSerializer::WriteStringA(KQStringSpanA s) {
    const KQStringW w = KQTextU8ToW(s);
    mWriter.WriteString(w.c_str(), w.size());
}

// Writes only the JSON and needs no archive. Blocks are named here but not stored; EndSerialize
// does that afterwards from the names assigned in this pass.
void QVSnapObjectSerializer::Serialize(IKQStream& stream, IQVSerializable& root, const wchar_t* type) {
    if (mObjects.empty()) {
        AddObject(&root);
    } else {
        // Entry 1 was kept free for the root by PreSerializeDirect.
        mObjects[0].mpObject = &root;
        // Without this, a record that points back to the root would queue it again under a second
        // number.
        mObjectNumbers[&root] = 1;
    }

    KQJSONStreamOutput output(&stream);
    mWriter.Begin(&output, false);
    mWriter.OpenObject();
    mWriter.WriteMemberName(L"type");
    mWriter.WriteString(type ? type : L"");
    mWriter.WriteMemberName(L"objects");
    mWriter.OpenArray();

    // Records append the records they reference, which are written in turn.
    for (size_t i = 0; i < mObjects.size(); ++i) {
        // Fetched by index on every pass, because obj->Serialize can append to mObjects and move
        // its entries; a reference to an entry must not be kept across that call.
        IQVSerializable* obj = mObjects[i].mpObject;
        const wchar_t* path = obj->GetDirectPackagingPath();
        mWriter.OpenObject();
        mWriter.WriteMemberName(L"_type");
        mWriter.WriteStringASCII(obj->GetSerializationType().mpName);
        if (path) {
            // Blocks stored early already have a name, and the record has to repeat exactly that
            // one.
            if (mObjects[i].mDirectName.empty()) {
                KQStringW name = MakeUniqueDirectName(path);
                mObjects[i].mDirectName = std::move(name);
            }
            mWriter.WriteMemberName(L"_path");
            mWriter.WriteString(mObjects[i].mDirectName.c_str(), mObjects[i].mDirectName.size());
            ++mDirectCount;
        } else {
            QVSerializer writer(*this);
            obj->Serialize(writer);
        }
        mWriter.Close();
    }

    mWriter.Close();
    mWriter.Close();
    mWriter.End();
    // Pushes out text still held in the output buffer before the caller closes the member.
    output.Flush();
}

void QVSnapObjectSerializer::Serialize(IKQZipArchiveWriter& zip, IQVSerializable& root) {
    BeginSerialize(zip);
    EndSerialize(root);
}

// Writes the records first and then the blocks still outstanding. The order is needed because
// names and mDirectCount come from the pass over the records.
void QVSnapObjectSerializer::EndSerialize(IQVSerializable& root) {
    IKQZipArchiveWriter& zip = RequireZip();
    // Clears the serializer's own pointer, through the reference, on a normal return and on an
    // exception alike, so no later call can use an archive that may be gone.
    struct Detach {
        IKQZipArchiveWriter*& mpZip;
        ~Detach() { mpZip = nullptr; }
    } detach{mpZip};

    const KQStringW type = KQTextAToW(KQStringSpanA(root.GetSerializationType().mpName));
    Serialize(zip.BeginFile(mRootName.c_str(), kKQDeflateLevel_Best), root, type.c_str());
    zip.EndFile();

    int n = 0;
    for (size_t i = 0; i < mObjects.size(); ++i) {
        ObjectEntry& e = mObjects[i];
        // An empty name marks an object whose data is in its record.
        if (e.mDirectName.empty() || e.mbWritten)
            continue;
        e.mbWritten = true;
        // n counts only the blocks written in this loop, while the total covers all named blocks
        // plus one: with two blocks and none stored early, the calls are (1, 3) and (2, 3).
        if (mProgressFn)
            mProgressFn(++n, (int)mDirectCount + 1);
        IKQStream& out = zip.BeginFile(e.mDirectName.c_str(), mCompressionLevel);
        e.mpObject->SerializeDirect(out);
        zip.EndFile();
    }
}

// Stores one block ahead of the records, between BeginSerialize and EndSerialize. The object must
// be reachable from the root as well or, having no number there, at least be meant to get a
// record: every queued entry is written.
void QVSnapObjectSerializer::PreSerializeDirect(IQVSerializable& obj) {
    const wchar_t* path = obj.GetDirectPackagingPath();
    if (!path)
        return;
    IKQZipArchiveWriter& zip = RequireZip();

    // Reserves number 1 for the root, which the reader expects first and which is not known yet.
    if (mObjects.empty())
        mObjects.emplace_back();
    // A second call for the same object is ignored, so its block is stored once.
    if (mObjectNumbers.find(&obj) != mObjectNumbers.end())
        return;

    const uint32 number = AddObject(&obj);
    KQStringW name = MakeUniqueDirectName(path);
    // Taken after AddObject, which may have moved the entries; nothing is appended while e is in
    // use.
    ObjectEntry& e = mObjects[number - 1];
    e.mDirectName = std::move(name);
    e.mbWritten = true;
    IKQStream& out = zip.BeginFile(e.mDirectName.c_str(), mCompressionLevel);
    obj.SerializeDirectAndRelease(out);
    zip.EndFile();
}

// ---------------------------------------------------------------------------------------------
// Reader

class QVSnapObjectDeserializer final : public IQVSaveStateDeserializer {
public:
    explicit QVSnapObjectDeserializer(const wchar_t* rootName) : mRootName(rootName) {}

    void SetProgressFn(kqfunction<void(int, int)> fn) override { mProgressFn = std::move(fn); }
    // Takes effect with the next Deserialize; deferred handles made earlier keep the limit they
    // were created with.
    void SetSizeLimits(uint64 maxDirectMemberSize, uint64 maxPackageSize) override {
        mMaxDirectMemberSize = maxDirectMemberSize;
        mMaxPackageSize = maxPackageSize;
    }
    void Deserialize(IKQRandomAccessStream& stream, IQVSerializable** root) override;
    void Deserialize(KQZipArchive& zip, IQVSerializable** root, IKQRefCount* owner) override;

    bool OpenObject(const char* name) override;
    uint32 OpenArray(const char* name) override;
    void Close() override;
    bool ReadStringA(const char* name, KQStringA& s) override;
    bool ReadStringW(const char* name, KQStringW& s) override;
    bool ReadBool(const char* name, bool& v) override;
    bool ReadInt64(const char* name, sint64& v) override;
    bool ReadUint64(const char* name, uint64& v) override;
    bool ReadDouble(const char* name, double& v) override;
    bool ReadObject(const char* name, const QVSerializationTypeDef* expected, IQVSerializable*& out) override;
    bool ReadInlineObject(const char* name, const QVSerializationTypeDef* expected, int depth,
                          IQVSerializable*& out) override;
    bool ReadFixedBulkData(void*, uint32) override { return false; }
    bool ReadVariableBulkData(kqfastvector<uint8>&) override { return false; }

private:
    using FetchFn = kqfunction<bool(const char*, kqfastvector<uint8>&)>;
    // Stored size of a member as the archive's directory gives it; -1 when absent.
    using SizeFn = kqfunction<sint64(const char*)>;

    // What Close needs to resume: the enclosing value and the index of its next unread element.
    struct Position {
        KQJSONValueRef mValue;
        uint32 mIndex;
    };

    // The text is let go once it is parsed.
    void DeserializeDocument(kqfastvector<uint8>&& text, uint64 baseSize, const FetchFn& fetch, const SizeFn& size,
                             QVSnapObjectDeferredContext* context, IQVSerializable** root);
    KQJSONValueRef NextChild(const char* name);
    void Push(const KQJSONValueRef& v);
    template<class T, class Convert>
    bool ReadInteger(const char* name, T& v, Convert convert);

    KQJSONValueRef mCurrent;
    uint32 mIndex = 0;
    kqvector<Position> mStack;
    // Record i becomes entry i, which references call number i + 1. An entry is null when its type
    // is unknown.
    kqvector<kqrefptr<IQVSerializable>> mObjects;
    KQStringW mRootName;
    kqfunction<void(int, int)> mProgressFn;
    uint64 mMaxDirectMemberSize = kQVSaveStateMaxDirectMemberSize;
    uint64 mMaxPackageSize = kQVSaveStateMaxPackageSize;
};

// Creates all objects, checks the combined block size, fills the objects and then finishes them.
// The caller receives entry 0 together with its reference, null if its type is unknown; the others
// stay held here until the next document or the end of the reader.
void QVSnapObjectDeserializer::DeserializeDocument(kqfastvector<uint8>&& text, uint64 baseSize,
                                                   const FetchFn& fetch, const SizeFn& size,
                                                   QVSnapObjectDeferredContext* context, IQVSerializable** root) {
    KQJSONDocument document;
    {
        KQJSONReader reader;
        reader.SetMemoryLimit(kQVSaveStateMaxDocumentMemory);
        bool parsed = false;
        try {
            parsed = reader.Parse(text.data(), text.size(), document);
        } catch (const KQJSONMemoryLimitException&) {
            throw KQException("The save state's records would take more than the 352 MiB a save state may use while "
                              "they are read.");
        }
        if (!parsed)
            throw QVInvalidSaveStateException();
        // Swapping with an empty temporary frees the memory, which clear() need not do, before the
        // objects start allocating theirs.
        kqfastvector<uint8>().swap(text);
    }

    // Positions point into the document: forget them however this ends.
    struct Reset {
        QVSnapObjectDeserializer& mSelf;
        ~Reset() {
            mSelf.mCurrent = KQJSONValueRef();
            mSelf.mIndex = 0;
            mSelf.mStack.clear();
        }
    } reset{*this};

    const KQJSONValueRef objects = document.GetRoot()["objects"];
    // An empty array is refused because its first entry has to be the root.
    if (!objects.IsArray() || objects.GetArrayLength() == 0)
        throw QVInvalidSaveStateException();
    const size_t n = objects.GetArrayLength();

    mObjects.clear();
    mObjects.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const KQJSONValueRef type = objects[i]["_type"];
        const KQStringA name = KQTextWToA(KQStringSpanW(type.AsString(), type.GetStringLength()));
        // An unknown type is no error: its entry stays null, its record is skipped and references
        // to it read as null.
        if (const QVSerializationTypeDef* def = QVSerializationFindType(name.c_str()))
            mObjects[i] = QVSerializationCreateObject(*def);
    }

    // Direct members are bounded together before any of them is read, so that a small
    // archive cannot claim gigabytes across many members.
    if (size) {
        // Starts with the size of the records, which are part of the package too. A block named by
        // two records counts twice, as it would also be read twice.
        uint64 total = baseSize;
        for (size_t i = 0; i < n; ++i) {
            const KQJSONValueRef path = objects[i]["_path"];
            // Records of unknown type are left out because their blocks are never read.
            if (!mObjects[i] || !path.IsString() || !path.GetStringLength())
                continue;
            // A missing member gives -1 and adds nothing; the error comes when the block is read.
            const sint64 s = size(KQTextWToU8(KQStringSpanW(path.AsString(), path.GetStringLength())).c_str());
            if (s > 0)
                total += (uint64)s;
        }
        if (total > mMaxPackageSize)
            ThrowTooLarge(total, false, mMaxPackageSize);
    }

    for (size_t j = 0; j < n; ++j) {
        if (mProgressFn)
            mProgressFn((int)j, (int)n);
        IQVSerializable* obj = mObjects[j];
        if (!obj)
            continue;

        const KQJSONValueRef path = objects[j]["_path"];
        if (!path.IsString() || !path.GetStringLength()) {
            // Makes this record the open value, so the object's reads by name find its own
            // members.
            mCurrent = objects[j];
            mIndex = 0;
            QVDeserializer reader(*this, 0);
            obj->Deserialize(reader);
            continue;
        }

        KQStringA name = KQTextWToU8(KQStringSpanW(path.AsString(), path.GetStringLength()));
        // Deferring takes both an archive owner, without which there is no context, and an object
        // that supports it. Otherwise the block is read right away.
        if (context && obj->SupportsDirectDeserialization()) {
            // This local reference ends with the block, so an object that wants the handle later
            // must hold its own.
            kqrefptr<QVSnapObjectDeferredObject> deferred(new QVSnapObjectDeferredObject(context, std::move(name)));
            obj->DeserializeDirectDeferred(*deferred);
        } else {
            kqfastvector<uint8> bytes;
            if (!fetch(name.c_str(), bytes))
                throw QVInvalidSaveStateException();
            KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
            obj->DeserializeDirect(stream, (uint32)bytes.size());
        }
    }

    // A separate pass, so an object can rely on the ones it references having been filled. A
    // deferred block may still be unread at this point.
    for (size_t i = 0; i < n; ++i) {
        if (mObjects[i])
            mObjects[i]->PostDeserialize();
    }

    *root = mObjects[0].release();
}

void QVSnapObjectDeserializer::Deserialize(IKQRandomAccessStream& stream, IQVSerializable** root) {
    const sint64 length = stream.Length();
    // The cast also catches a negative length, which becomes a huge number and fails the limit.
    if ((uint64)length > kQVSaveStateMaxDocumentSize)
        ThrowTooLarge((uint64)length, true);

    kqfastvector<uint8> text((size_t)length);
    stream.Seek(0);
    ReadExactly(stream, text.data(), text.size());

    // A plain document has no members beside it, so a record with a "_path" cannot be satisfied.
    const FetchFn fetch = [](const char*, kqfastvector<uint8>&) -> bool {
        throw KQException("Data package contains an unsupported external reference.");
    };
    // The empty SizeFn skips the total check, and the null context rules out deferred blocks.
    DeserializeDocument(std::move(text), 0, fetch, SizeFn(), nullptr, root);
}

// With an owner, the archive must live as long as that owner does, since deferred handles use it
// after this call. Without one, all blocks are read before returning.
void QVSnapObjectDeserializer::Deserialize(KQZipArchive& zip, IQVSerializable** root, IKQRefCount* owner) {
    KQZipArchive* archive = &zip;
    kqrefptr<QVSnapObjectDeferredContext> context;
    if (owner) {
        context = new QVSnapObjectDeferredContext;
        const kqrefptr<IKQRefCount> hold(owner);
        // Copied into the functions, which can outlive this reader.
        const uint64 limit = mMaxDirectMemberSize;
        context->mReadMember = [archive, hold, limit](const char* name, kqfastvector<uint8>& bytes) {
            if (!ReadMember(*archive, name, bytes, MemberKind::kBlock, limit))
                throw QVInvalidSaveStateException();
        };
        context->mReadRaw = [archive, hold, limit](const char* name, kqfastvector<uint8>& bytes) -> int {
            const int index = archive->FindFile(name);
            if (index < 0)
                throw QVInvalidSaveStateException();
            // Folds the two outcomes into one number: -1 for finished content, otherwise the index
            // that mDecompress needs.
            return ReadRawMember(*archive, index, bytes, MemberKind::kBlock, limit) ? -1 : index;
        };
        // May run on another thread while the archive's stream is in use elsewhere, so nothing
        // that reads the stream may be added here.
        context->mDecompress = [archive, hold](int index, kqfastvector<uint8>& bytes) {
            archive->DecompressStream(index, bytes);
        };
    }

    const KQStringA rootName = KQTextWToA(mRootName);
    kqfastvector<uint8> text;
    if (!ReadMember(zip, rootName.c_str(), text, MemberKind::kRecords))
        throw QVInvalidSaveStateException();

    const uint64 blockLimit = mMaxDirectMemberSize;
    const FetchFn fetch = [archive, blockLimit](const char* name, kqfastvector<uint8>& bytes) {
        return ReadMember(*archive, name, bytes, MemberKind::kBlock, blockLimit);
    };
    const SizeFn size = [archive](const char* name) -> sint64 {
        const int index = archive->FindFile(name);
        return index < 0 ? -1 : (sint64)MemberReadSize(*archive, index);
    };
    const uint64 textSize = text.size();
    DeserializeDocument(std::move(text), textSize, fetch, size, context, root);
}

// Finds the value for the next read. In an object the name decides; in an array the name is
// ignored and each call moves on, so two reads inside [5, 7] give 5 and then 7.
KQJSONValueRef QVSnapObjectDeserializer::NextChild(const char* name) {
    if (mCurrent.IsObject())
        return name ? mCurrent[name] : KQJSONValueRef();
    if (mCurrent.IsArray())
        return mCurrent[(size_t)mIndex++];
    return KQJSONValueRef();
}

void QVSnapObjectDeserializer::Push(const KQJSONValueRef& v) {
    // NextChild has already advanced mIndex past the child, so Close resumes at the element after
    // it.
    mStack.push_back(Position{mCurrent, mIndex});
    mCurrent = v;
}

// Pushes even when the child is missing or of another kind, so every call needs its Close whatever
// it returns.
bool QVSnapObjectDeserializer::OpenObject(const char* name) {
    const KQJSONValueRef child = NextChild(name);
    Push(child);
    return child.IsObject();
}

uint32 QVSnapObjectDeserializer::OpenArray(const char* name) {
    // By name, also inside an array (where a name finds nothing); a null name takes the next
    // element of the array that is open.
    const KQJSONValueRef child = name ? mCurrent[name] : NextChild(nullptr);
    Push(child);
    // Must follow Push, which saves the outer array's index. Like OpenObject, this call needs a
    // Close even when the array is empty or missing.
    mIndex = 0;
    return (uint32)child.GetArrayLength();
}

void QVSnapObjectDeserializer::Close() {
    // A surplus Close is ignored and leaves the position as it is.
    if (mStack.empty())
        return;
    mCurrent = mStack.back().mValue;
    mIndex = mStack.back().mIndex;
    mStack.pop_back();
}

bool QVSnapObjectDeserializer::ReadStringA(const char* name, KQStringA& s) {
    const KQJSONValueRef v = NextChild(name);
    if (!v.IsString()) {
        // A failed read empties the string, so no earlier value survives in it.
        s.clear();
        return false;
    }
    s = KQTextWToA(KQStringSpanW(v.AsString(), v.GetStringLength()));
    return true;
}

bool QVSnapObjectDeserializer::ReadStringW(const char* name, KQStringW& s) {
    const KQJSONValueRef v = NextChild(name);
    if (!v.IsString()) {
        s.clear();
        return false;
    }
    s.assign(v.AsString(), v.GetStringLength());
    return true;
}

bool QVSnapObjectDeserializer::ReadBool(const char* name, bool& v) {
    const KQJSONValueRef c = NextChild(name);
    v = c.AsBool();
    return c.IsBool();
}

template<class T, class Convert>
bool QVSnapObjectDeserializer::ReadInteger(const char* name, T& v, Convert convert) {
    const KQJSONValueRef c = NextChild(name);
    v = 0;
    if (c.IsInt()) {
        // The cast undoes the writer's signed form: 2^64 - 1 is written as -1 and becomes 2^64 - 1
        // again when T is uint64.
        v = (T)c.AsInt64();
        return true;
    }
    if (!c.IsString())
        return false;

    // Large values are stored as decimal text; the whole text must convert.
    const KQStringA text = KQTextWToA(KQStringSpanW(c.AsString(), c.GetStringLength()));
    char* end = nullptr;
    const T parsed = convert(text.c_str(), &end);
    // Text with anything after the number, such as "12x", is refused and v stays 0.
    if (end != text.c_str() + text.size())
        return false;
    v = parsed;
    return true;
}

bool QVSnapObjectDeserializer::ReadInt64(const char* name, sint64& v) {
    return ReadInteger(name, v, [](const char* s, char** end) { return (sint64)strtoll(s, end, 10); });
}

bool QVSnapObjectDeserializer::ReadUint64(const char* name, uint64& v) {
    // strtoull accepts a minus sign and wraps, so "-9223372036854775808" gives back 2^63, matching
    // what WriteUint64 produces.
    return ReadInteger(name, v, [](const char* s, char** end) { return (uint64)strtoull(s, end, 10); });
}

// Reports success whatever it finds, so a caller cannot learn from the result that the value was
// absent.
bool QVSnapObjectDeserializer::ReadDouble(const char* name, double& v) {
    v = NextChild(name).ConvertToReal();
    return true;
}

// Hands out a borrowed pointer: mObjects keeps the reference, and the object may not have been
// filled yet. On failure out is left unchanged.
bool QVSnapObjectDeserializer::ReadObject(const char* name, const QVSerializationTypeDef* expected,
                                          IQVSerializable*& out) {
    const KQJSONValueRef c = NextChild(name);
    if (!c.IsInt())
        return false;
    const sint64 number = c.AsInt64();
    if (number < 0 || number > 0xFFFFFFFFll)
        return false;
    if (number == 0) {
        out = nullptr;
        return true;
    }
    // Numbers start at 1, so with three records 3 is the last valid one and 4 is refused.
    if ((uint64)number > mObjects.size())
        return false;

    IQVSerializable* obj = mObjects[(size_t)number - 1];
    // Types are compared by the address of their definition, so only an exact match passes. A null
    // entry skips the test and is returned as a null reference.
    if (obj && expected && &obj->GetSerializationType() != expected)
        return false;
    out = obj;
    return true;
}

// Reads an object stored in place of a number. It never enters mObjects, so no number can refer to
// it and the PostDeserialize pass does not reach it.
bool QVSnapObjectDeserializer::ReadInlineObject(const char* name, const QVSerializationTypeDef* expected, int depth,
                                                IQVSerializable*& out) {
    const KQJSONValueRef c = NextChild(name);
    if (c.IsNull()) {
        out = nullptr;
        return true;
    }
    if (!c.IsObject())
        return false;

    const KQJSONValueRef type = c["_type"];
    if (!type.IsString())
        return false;
    const KQStringA typeName = KQTextWToA(KQStringSpanW(type.AsString(), type.GetStringLength()));
    const QVSerializationTypeDef* def = QVSerializationFindType(typeName.c_str());
    // A record of another type than the caller asked for is refused, as for references, so a
    // crafted file cannot hand a caller a record it would then treat as its own type.
    if (!def || (expected && def != expected))
        return false;

    // Owned locally until the end, so the object is freed if its Deserialize throws.
    kqrefptr<IQVSerializable> obj = QVSerializationCreateObject(*def);
    Push(c);
    try {
        QVDeserializer reader(*this, depth + 1);
        obj->Deserialize(reader);
    } catch (...) {
        // Restores the position before passing the exception on, so a caller that catches it can
        // continue with the next value.
        Close();
        throw;
    }
    Close();
    // Passes the reference to the caller, unlike ReadObject, which lends its pointer.
    out = obj.release();
    return true;
}

}  // namespace

// The caller owns the new object; one is meant for one save state, as its numbers and used names
// are not reset.
IQVSaveStateSerializer* QVCreateSaveStateSerializer(const wchar_t* rootName) {
    return new QVSnapObjectSerializer(rootName);
}

IQVSaveStateDeserializer* QVCreateSaveStateDeserializer(const wchar_t* rootName) {
    return new QVSnapObjectDeserializer(rootName);
}

// Installs the reader function through QVSetSaveState2Reader; it uses the default size limits and
// reports no progress.
void QVInitSaveStateDeserializer() {
    QVSetSaveState2Reader([](KQZipArchive& zip, const wchar_t* rootName, IQVSerializable** root) {
        QVSnapObjectDeserializer reader(rootName);
        // The null owner makes all blocks load before this returns, so nothing refers to the
        // archive afterwards.
        reader.Deserialize(zip, root, nullptr);
    });
}
