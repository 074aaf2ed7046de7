#include <core/legacysavestate.h>
#include <core/serialization.h>

#include <base/text.h>

#include <cstring>

const uint8 kQVSaveStateHeader[12] = {'Q', 'e', 'l', 'S', 'a', 'v', 'e', 0x0D, 0x0A, 0x1A, 0x00, 0x80};

QVSaveStateReader::QVSaveStateReader(const uint8* data, uint32 size) : mpData(data), mLimit(size) {}

// The handler copies live in the arena and hold only trivially copyable data.
QVSaveStateReader::~QVSaveStateReader() = default;

void QVSaveStateReader::RegisterHandler(QVSaveStateSection section, uint32 id, const QVSaveStateReadHandler& handler) {
    void* copy = mArena.Allocate(handler.mSize);
    memcpy(copy, &handler, handler.mSize);

    auto* node = mArena.Allocate<HandlerNode>();
    node->mpNext = nullptr;
    node->mpHandler = static_cast<QVSaveStateReadHandler*>(copy);

    HandlerList& list = mHandlers[section][id];
    if (list.mpTail)
        list.mpTail->mpNext = node;
    else
        list.mpHead = node;
    list.mpTail = node;
}

void QVSaveStateReader::DispatchChunk(QVSaveStateSection section, uint32 id) {
    auto& table = mHandlers[section];
    const auto it = table.find(id);
    if (it == table.end() || !it->second.mpHead)
        return;

    HandlerList& list = it->second;
    if (id) {
        // Unlinked before the call, so a handler that throws is not called again.
        HandlerNode* node = list.mpHead;
        list.mpHead = node->mpNext;
        if (!list.mpHead)
            list.mpTail = nullptr;
        node->mpHandler->mpDispatchFn(*this, node->mpHandler);
    } else {
        HandlerNode* node = list.mpHead;
        list.mpHead = nullptr;
        list.mpTail = nullptr;
        for (; node; node = node->mpNext)
            node->mpHandler->mpDispatchFn(*this, node->mpHandler);
    }
}

void QVSaveStateReader::OpenChunk(uint32 length) {
    if (!CheckAvailable(length))
        throw QVInvalidSaveStateException();
    mLimitStack.push_back(mLimit);
    mLimit = mPosition + length;
}

void QVSaveStateReader::CloseChunk() {
    mPosition = mLimit;
    mLimit = mLimitStack.back();
    mLimitStack.pop_back();
}

const uint8* QVSaveStateReader::Consume(uint32 n) {
    if (!CheckAvailable(n))
        throw QVInvalidSaveStateException();
    const uint8* p = mpData + mPosition;
    mPosition += n;
    return p;
}

uint8 QVSaveStateReader::ReadUint8() { return *Consume(1); }

uint16 QVSaveStateReader::ReadUint16() {
    const uint8* p = Consume(2);
    return (uint16)(p[0] | (p[1] << 8));
}

uint32 QVSaveStateReader::ReadUint32() {
    const uint8* p = Consume(4);
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

uint64 QVSaveStateReader::ReadUint64() {
    const uint8* p = Consume(8);
    uint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void QVSaveStateReader::ReadData(void* dst, uint32 n) {
    const uint8* p = Consume(n);
    if (n)
        memcpy(dst, p, n);
}

void QVSaveStateReader::ReadString(KQStringW& s) {
    uint32 length = 0;
    for (uint32 shift = 0;; shift += 7) {
        const uint8 c = ReadUint8();
        length |= (uint32)(c & 0x7F) << (shift & 31);
        if (!(c & 0x80))
            break;
    }

    const uint8* p = Consume(length);
    s = KQTextU8ToW(KQStringSpanA((const char*)p, (size_t)length));
}

// ---------------------------------------------------------------------------------------------
// Whole-file walk

namespace {

constexpr uint32 kChunkMachine = QVSaveStateChunkId("MACH");
constexpr uint32 kChunkVersion = QVSaveStateChunkId("ISVR");
constexpr uint32 kChunkList = QVSaveStateChunkId("LIST");
constexpr uint32 kListArch = QVSaveStateChunkId("ARCH");
constexpr uint32 kListPrivate = QVSaveStateChunkId("QLVN");
constexpr uint32 kListReferences = QVSaveStateChunkId("REFS");

// The implementation-specific lists are only understood when written by this program.
constexpr char kVersionText[] = "Quelvan save state V1";
constexpr uint32 kVersionLength = sizeof(kVersionText) - 1;

void DispatchList(QVSaveStateReader& reader, QVSaveStateSection section) {
    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);
        reader.DispatchChunk(section, id);
        reader.CloseChunk();
    }
}

}  // namespace

void QVLoadLegacySaveState(QVSaveStateReader& reader, IQVLegacySaveStateHost& host) {
    uint8 header[sizeof kQVSaveStateHeader];
    reader.ReadData(header, sizeof header);
    if (memcmp(header, kQVSaveStateHeader, sizeof header))
        throw QVInvalidSaveStateException();

    bool machineSeen = false;
    bool archLoaded = false;
    bool versionMatched = false;
    bool privateLoaded = false;

    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);

        if (id == kChunkMachine) {
            machineSeen = true;
            host.LoadMachineDescription(reader);
        } else if (id == kChunkVersion) {
            char text[kVersionLength];
            versionMatched = false;
            if (length == kVersionLength) {
                reader.ReadData(text, kVersionLength);
                versionMatched = !memcmp(text, kVersionText, kVersionLength);
            }
        } else if (id == kChunkList) {
            if (!machineSeen)
                throw QVInvalidSaveStateException();

            const uint32 listType = reader.ReadUint32();
            if (listType == kListArch) {
                DispatchList(reader, kQVSaveStateSection_Arch);
                archLoaded = true;
            } else if (listType == kListPrivate) {
                if (archLoaded && versionMatched) {
                    DispatchList(reader, kQVSaveStateSection_Private);
                    privateLoaded = true;
                }
            } else if (listType == kListReferences) {
                host.LoadReferences(reader);
            }
        }

        reader.CloseChunk();
    }

    if (!machineSeen || !archLoaded)
        throw QVInvalidSaveStateException();

    if (!privateLoaded)
        reader.DispatchChunk(kQVSaveStateSection_ResetPrivate, 0);
    reader.DispatchChunk(kQVSaveStateSection_End, 0);
}
