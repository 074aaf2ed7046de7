// Reader of the older chunked save-state files, which are still loaded but never written.
// The file is the 12-byte header kQVSaveStateHeader followed by chunks, each a four-letter id,
// a 32-bit length and that many bytes of payload (all little-endian); a payload may hold
// chunks itself. Components register handlers per load section and chunk id; the reader hands
// each chunk to them with bounds-checked reads, so a short or corrupt file throws
// QVInvalidSaveStateException and nothing is read past the chunk.
#pragma once

#include <base/allocator.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

extern const uint8 kQVSaveStateHeader[12];

// A chunk id from its four letters in file order, such as QVSaveStateChunkId("POKY").
constexpr uint32 QVSaveStateChunkId(const char (&id)[5]) {
    return (uint32)(uint8)id[0] | ((uint32)(uint8)id[1] << 8) | ((uint32)(uint8)id[2] << 16) |
           ((uint32)(uint8)id[3] << 24);
}

enum QVSaveStateSection : uint32 {
    kQVSaveStateSection_Arch = 0,          // architectural state
    kQVSaveStateSection_Private = 1,       // implementation-specific state
    kQVSaveStateSection_ResetPrivate = 2,  // no implementation-specific state was loaded (id 0)
    kQVSaveStateSection_End = 3,           // end of the load (id 0)
    kQVSaveStateSectionCount = 4,
};

class QVSaveStateReader;

// A handler record: its own size, its dispatch function, then whatever a subclass adds. The
// reader keeps a byte copy, so subclasses must be trivially copyable.
struct QVSaveStateReadHandler {
    using DispatchFunction = void (*)(QVSaveStateReader& reader, const QVSaveStateReadHandler* handler);

    uint32 mSize;
    DispatchFunction mpDispatchFn;
};

// Calls a member function of an object with the reader.
template<class T>
struct QVSaveStateMethodReadHandler : QVSaveStateReadHandler {
    using Method = void (T::*)(QVSaveStateReader&);

    QVSaveStateMethodReadHandler(T* obj, Method method)
        : QVSaveStateReadHandler{sizeof(QVSaveStateMethodReadHandler), &DispatchFn}, mpObject(obj), mpMethod(method) {}

    static void DispatchFn(QVSaveStateReader& reader, const QVSaveStateReadHandler* handler) {
        static_assert(sizeof(QVSaveStateMethodReadHandler) == 40);
        const auto* self = static_cast<const QVSaveStateMethodReadHandler*>(handler);
        (self->mpObject->*self->mpMethod)(reader);
    }

    T* mpObject;
    Method mpMethod;
};

class QVSaveStateReader {
public:
    // data stays owned by the caller and must outlive the reader.
    QVSaveStateReader(const uint8* data, uint32 size);
    ~QVSaveStateReader();

    QVSaveStateReader(const QVSaveStateReader&) = delete;
    QVSaveStateReader& operator=(const QVSaveStateReader&) = delete;

    // Copies the handler and appends it to the handlers of that id in that section. Id 0 is an
    // ordinary id, used for the dispatches that reach every handler of a section.
    void RegisterHandler(QVSaveStateSection section, uint32 id, const QVSaveStateReadHandler& handler);

    // A non-zero id goes to the first handler still registered for it, which is then removed:
    // each handler serves one chunk, in registration order, and chunks beyond are ignored.
    // Id 0 goes to every handler registered for it, which are all removed.
    void DispatchChunk(QVSaveStateSection section, uint32 id);

    uint32 GetAvailable() const { return mLimit - mPosition; }
    bool CheckAvailable(uint32 n) const { return mLimit - mPosition >= n; }

    // Limits reads to the next length bytes until CloseChunk, which skips whatever is left.
    void OpenChunk(uint32 length);
    void CloseChunk();

    bool ReadBool() { return ReadUint8() != 0; }
    uint8 ReadUint8();
    sint8 ReadSint8() { return (sint8)ReadUint8(); }
    uint16 ReadUint16();
    sint16 ReadSint16() { return (sint16)ReadUint16(); }
    uint32 ReadUint32();
    sint32 ReadSint32() { return (sint32)ReadUint32(); }
    uint64 ReadUint64();
    void ReadData(void* dst, uint32 n);

    // A 7-bit-group length (least significant group first, bit 7 set on all bytes but the
    // last) followed by that many bytes of UTF-8.
    void ReadString(KQStringW& s);

private:
    struct HandlerNode {
        HandlerNode* mpNext;
        QVSaveStateReadHandler* mpHandler;
    };

    struct HandlerList {
        HandlerNode* mpHead = nullptr;
        HandlerNode* mpTail = nullptr;
    };

    const uint8* Consume(uint32 n);

    const uint8* mpData;
    uint32 mPosition = 0;
    uint32 mLimit;
    kqfastvector<uint32> mLimitStack;
    kqhashmap<uint32, HandlerList> mHandlers[kQVSaveStateSectionCount];
    KQLinearAllocator mArena{4096};
};

// What a legacy load needs of the machine beyond the registered handlers.
class IQVLegacySaveStateHost {
public:
    // At "MACH": reads the machine description from the open chunk and has every component
    // register its handlers.
    virtual void LoadMachineDescription(QVSaveStateReader& reader) = 0;
    // For a "REFS" list: reads the external references that follow the list type.
    virtual void LoadReferences(QVSaveStateReader& reader) = 0;

protected:
    ~IQVLegacySaveStateHost() = default;
};

// Loads a whole legacy file: checks the header, walks the top-level chunks ("MACH", "ISVR"
// and the "ARCH", "QLVN" and "REFS" lists; anything else is skipped), then dispatches the reset
// of implementation-specific state when none was loaded and the end of the load. Throws
// QVInvalidSaveStateException for a wrong header, a list before "MACH", a file without "MACH"
// or without an "ARCH" list, and any read beyond the data; the caller then cold-resets the
// machine, whose components may hold part of the file's state.
void QVLoadLegacySaveState(QVSaveStateReader& reader, IQVLegacySaveStateHost& host);
