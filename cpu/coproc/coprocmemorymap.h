// The 64 KB address space of a peripheral's processor: 256-entry read and write tables indexed
// by the address's high byte. An entry is either a direct page (the host address of the page's
// 256 bytes minus page * 256, so the byte of address a is at entry + a) or, with bit 0 set, a
// handler node plus 1 whose functions serve every access to the page. The owning device edits
// the tables through QVCoProcMemoryMapView whenever its banking changes.
#pragma once

#include <base/types.h>

#include <type_traits>

// Read handler of a page. The debug read returns the same byte without side effects (used by
// the debugger and history records, never by execution).
struct QVCoProcReadMemNode {
    using ReadFn = uint8 (*)(uint32 address, void* context);

    ReadFn mpRead = nullptr;
    ReadFn mpDebugRead = nullptr;
    void* mpContext = nullptr;

    // One member function uint8 T::Fn(uint32) serves both reads.
    template<auto Method, class T>
    void BindMethod(T* object) {
        mpRead = [](uint32 address, void* context) -> uint8 { return (static_cast<T*>(context)->*Method)(address); };
        mpDebugRead = mpRead;
        mpContext = object;
    }

    template<auto ReadMethod, auto DebugReadMethod, class T>
    void BindMethods(T* object) {
        mpRead = [](uint32 address, void* context) -> uint8 {
            return (static_cast<T*>(context)->*ReadMethod)(address);
        };
        mpDebugRead = [](uint32 address, void* context) -> uint8 {
            return (static_cast<T*>(context)->*DebugReadMethod)(address);
        };
        mpContext = object;
    }

    // Captureless callables (T&, uint32) -> uint8: the node has room for the object only.
    template<class T, class Read, class DebugRead>
    void BindLambdas(T* object, const Read&, const DebugRead&) {
        static_assert(std::is_empty_v<Read> && std::is_empty_v<DebugRead>, "handlers must not capture");
        mpRead = [](uint32 address, void* context) -> uint8 { return Read{}(*static_cast<T*>(context), address); };
        mpDebugRead = [](uint32 address, void* context) -> uint8 {
            return DebugRead{}(*static_cast<T*>(context), address);
        };
        mpContext = object;
    }
};

struct QVCoProcWriteMemNode {
    using WriteFn = void (*)(uint32 address, uint8 value, void* context);

    WriteFn mpWrite = nullptr;
    void* mpContext = nullptr;

    // void T::Fn(uint32 address, uint8 value)
    template<auto Method, class T>
    void BindMethod(T* object) {
        mpWrite = [](uint32 address, uint8 value, void* context) {
            (static_cast<T*>(context)->*Method)(address, value);
        };
        mpContext = object;
    }

    // A captureless callable (T&, uint32 address, uint8 value).
    template<class T, class Write>
    void BindLambda(T* object, const Write&) {
        static_assert(std::is_empty_v<Write>, "handlers must not capture");
        mpWrite = [](uint32 address, uint8 value, void* context) {
            Write{}(*static_cast<T*>(context), address, value);
        };
        mpContext = object;
    }
};

static_assert(alignof(QVCoProcReadMemNode) >= 2 && alignof(QVCoProcWriteMemNode) >= 2,
              "bit 0 of a table entry tags handler nodes");

// Editor over one core's tables, built on the stack for a batch of edits. Page numbers are
// 0-255 and counts are numbers of pages; first + count must not exceed 256 (not checked). Page
// memory must be at least 2-byte aligned. The traceable marks are null for cores without a
// trace cache; SetReadMemTraceable marks pages whose contents never change on their own.
struct QVCoProcMemoryMapView {
    uintptr* mpReadMap;
    uintptr* mpWriteMap;
    uint32* mpTraceMap;

    // Every page reads the dummy page and writes to the discard page; the first edit a device
    // makes.
    void Clear(const void* readPage, void* writePage);

    void SetMemory(uint32 first, uint32 count, void* mem);
    void SetReadMem(uint32 first, uint32 count, const void* mem);
    void SetReadMemTraceable(uint32 first, uint32 count, const void* mem);
    void SetWriteMem(uint32 first, uint32 count, void* mem);
    void SetHandlers(uint32 first, uint32 count, const QVCoProcReadMemNode& readNode,
                     const QVCoProcWriteMemNode& writeNode);
    void SetReadHandler(uint32 first, uint32 count, const QVCoProcReadMemNode& node);
    void SetWriteHandler(uint32 first, uint32 count, const QVCoProcWriteMemNode& node);

    // Every page of the run is served by the same 256 bytes.
    void RepeatPage(uint32 first, uint32 count, void* page);
    void RepeatReadPage(uint32 first, uint32 count, const void* page);
    void RepeatWritePage(uint32 first, uint32 count, void* page);

    // Pages dst.. behave as pages src..; entries are copied in ascending order, so a
    // destination that overlaps its source from above repeats the source pattern.
    void MirrorFwd(uint32 dstFirst, uint32 count, uint32 srcFirst);

    static void Fill(uintptr* entries, uint32 count, uintptr value);
    static void FillInc(uintptr* entries, uint32 count, uintptr start, uintptr step);
};

// Block transfers through a table, one handler call per byte on handler pages in ascending
// address order. Addresses from $10000 up read as 0 and are dropped on writes, without calls.
void QVCoProcReadMemory(const uintptr* readTable, void* dst, uint32 address, uint32 length);
void QVCoProcDebugReadMemory(const uintptr* readTable, void* dst, uint32 address, uint32 length);
void QVCoProcWriteMemory(const uintptr* writeTable, const void* src, uint32 address, uint32 length);
