// Reading a description's options and object initializers: the member parser, byte and word
// blobs, source files, segments and their fill, and the object kinds other than memory layers
// and the SIO device.
#include <devices/custom/customdevice.h>
#include <devices/custom/custommembers.h>

#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <base/stream.h>
#include <core/configvar.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>
#include <chips/audio/audiooutput.h>
#include <media/audio/audioreaderwav.h>
#include <pixmap/blt.h>
#include <pixmap/pngdecoder.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

// Turns the data objects of a parsed description into live objects. DefineHandlers connects the
// compiler to the methods below; a typical OnDefine method checks its initializer through a
// MemberParser, builds the object, registers it with DefineObjectVariable and then stores it with
// the device. Bad input ends in a thrown QVVMCompileError or in a reported error and false.
// ChargeMemory counts large buffers against the limit set here, and file data comes in through
// LoadDependency. Segments are only described at this stage; ReinitSegmentData gives them their
// contents.
QVConfigVarInt32 g_QVCVCustomDeviceMemoryLimitMB("devices.custom.memory_limit_mb", 512);

// ---------------------------------------------------------------------------------------------
// Classes

QVDeviceCustomPort::QVDeviceCustomPort(QVDeviceCustom& owner, bool printer) : mOwner(owner) {
    // The bus has to be added to the owner before Init, because Init takes the id that
    // AddDeviceBus returns.
    const sint32 id = owner.AddDeviceBus(&mBus);
    if (printer)
        mBus.Init(&owner, (uint32)id, IQVPrinterOutput::kTypeID, "parallel", L"Printer Port", "parport");
    else
        mBus.Init(&owner, (uint32)id, IQVDeviceSerial::kTypeID, "serial", L"Serial Port", "serport");
}

QVDeviceCustomPort::~QVDeviceCustomPort() {
    // A child outlives its bus on the custom device's disconnected bus.
    mOwner.RemoveDeviceBus(&mBus);
    mBus.Shutdown();
}

// ---------------------------------------------------------------------------------------------
// The member parser

QVDeviceCustom::MemberParser::MemberParser(const QVVMDataValue& object) : mObject(object), mpCurrent(&object) {
    // The type is checked before the member list is touched. The parser keeps pointers into the
    // object and copies nothing, so the object has to outlive it.
    if (object.GetType() != QVVMDataType::DataObject)
        throw QVVMCompileError(object, "Expected data object");
    for (sint32 i = 0; i < object.mLength; ++i)
        mMembers.push_back(&object.mpObjectMembers[i]);
}

const QVVMDataValue* QVDeviceCustom::MemberParser::Optional(const char* name) {
    const uint32 hash = KQHashString32(name);
    for (auto it = mMembers.begin(); it != mMembers.end(); ++it) {
        // The hash rules out most names cheaply and strcmp settles the rest, so two names with the
        // same hash are not confused. A member that is found leaves the list: asking again gives
        // null, and if a name was written twice the second one stays behind for AssertNoUnused to
        // report.
        if ((*it)->mNameHash == hash && !strcmp((*it)->mpName, name)) {
            mpCurrent = &(*it)->mValue;
            mMembers.erase(it);
            return mpCurrent;
        }
    }
    return nullptr;
}

const QVVMDataValue& QVDeviceCustom::MemberParser::Required(const char* name) {
    const QVVMDataValue* value = Optional(name);
    // There is no value to point at, so the error is placed at the object that lacks the member.
    if (!value)
        throw QVVMCompileError::Format(mObject, "Required member '%s' not found", name);
    return *value;
}

// An absent member gives nullopt, not false, so the caller can keep its own default. Any integer
// other than 0 counts as true.
std::optional<bool> QVDeviceCustom::MemberParser::OptionalBool(const char* name) {
    const QVVMDataValue* value = Optional(name);
    if (!value)
        return std::nullopt;
    if (value->GetType() != QVVMDataType::Integer)
        throw QVVMCompileError(*value, "Boolean expected");
    return value->mIntValue != 0;
}

std::optional<sint32> QVDeviceCustom::MemberParser::OptionalSint32(const char* name) {
    const QVVMDataValue* value = Optional(name);
    if (!value)
        return std::nullopt;
    if (value->GetType() != QVVMDataType::Integer)
        throw QVVMCompileError(*value, "Integer expected");
    return value->mIntValue;
}

uint32 QVDeviceCustom::MemberParser::RequiredUint32(const char* name) {
    const QVVMDataValue& value = Required(name);
    if (value.GetType() != QVVMDataType::Integer)
        throw QVVMCompileError(value, "Integer expected");
    // Script integers are signed, so a negative one is refused before the cast; -1 would otherwise
    // turn into 4294967295.
    if (value.mIntValue < 0)
        throw QVVMCompileError(value, "Negative integer not allowed");
    return (uint32)value.mIntValue;
}

const char* QVDeviceCustom::MemberParser::RequiredString(const char* name) {
    const QVVMDataValue& value = Required(name);
    if (value.GetType() != QVVMDataType::String)
        throw QVVMCompileError(value, "String expected");
    return value.mpStrValue;
}

// Has to come after the last Optional or Required call, since whatever is still in the list counts
// as unexpected. This is how a misspelt optional member gets noticed: with sise in place of an
// optional size, the lookup finds nothing and the leftover name is reported here.
void QVDeviceCustom::MemberParser::AssertNoUnused() {
    if (!mMembers.empty())
        throw QVVMCompileError::Format(mObject, "Unexpected member '%s'", mMembers.front()->mpName);
}

// ---------------------------------------------------------------------------------------------
// Values

bool QVCustomParseBool(const QVVMDataValue& value) {
    if (value.GetType() != QVVMDataType::Integer)
        throw QVVMCompileError(value, "Expected boolean value");
    return value.mIntValue != 0;
}

uint32 QVCustomParseUint(const QVVMDataValue& value) {
    if (value.GetType() != QVVMDataType::Integer || value.mIntValue < 0)
        throw QVVMCompileError(value, "Value out of range");
    return (uint32)value.mIntValue;
}

const char* QVCustomParseString(const QVVMDataValue& value) {
    if (value.GetType() != QVVMDataType::String)
        throw QVVMCompileError(value, "Value out of range");
    return value.mpStrValue;
}

void* QVDeviceCustom::AllocDesc(size_t bytes, size_t align) { return mDescAllocator.Allocate(bytes, align); }

// Call it before allocating, so that an oversized description stops before the memory is taken.
// The limit is in megabytes: 512 gives 536870912 bytes, and a negative setting counts as 0. The
// sum is 64 bits wide and is not lowered here, so the charges of one description add up.
void QVDeviceCustom::ChargeMemory(uint64 bytes) {
    const uint64 limit = (uint64)std::max((int)g_QVCVCustomDeviceMemoryLimitMB, 0) << 20;
    mChargedMemory += bytes;
    if (mChargedMemory > limit)
        throw QVVMCompileError("Custom device description needs more memory than allowed.");
}

// Accepts three forms and gives bytes for each: the string AB becomes 41 42, the array [1, -1,
// 255] becomes 01 FF FF and the number 7 becomes 07. The length is at least 1 on return. The bytes
// are copied into the description's allocator, so the parsed value is not needed afterwards.
void QVDeviceCustom::ParseBlob(const QVVMDataValue& value, const uint8*& data, uint32& length) {
    switch (value.GetType()) {
        case QVVMDataType::String: {
            const size_t n = strlen(value.mpStrValue);
            if (!n)
                throw QVVMCompileError(value, "String cannot be empty");
            for (size_t i = 0; i < n; ++i) {
                const uint8 c = (uint8)value.mpStrValue[i];
                if (c < 32 || c > 126)
                    throw QVVMCompileError(value, "String data must be ASCII.");
            }
            uint8* p = (uint8*)AllocDesc(n);
            memcpy(p, value.mpStrValue, n);
            data = p;
            length = (uint32)n;
            return;
        }
        case QVVMDataType::Array: {
            if (value.mLength <= 0)
                throw QVVMCompileError(value, "Array cannot be empty");
            uint8* p = (uint8*)AllocDesc((size_t)value.mLength);
            for (sint32 i = 0; i < value.mLength; ++i) {
                const QVVMDataValue& e = value.mpArrayElements[i];
                if (e.GetType() != QVVMDataType::Integer)
                    throw QVVMCompileError(e, "Integer expected");
                // The range covers signed and unsigned bytes alike. The cast keeps the low eight
                // bits, so -1 and 255 both store FF and -128 stores 80.
                if (e.mIntValue < -128 || e.mIntValue > 255)
                    throw QVVMCompileError(e, "Value out of range");
                p[i] = (uint8)e.mIntValue;
            }
            data = p;
            length = (uint32)value.mLength;
            return;
        }
        default: {
            if (value.GetType() != QVVMDataType::Integer || value.mIntValue < 0)
                throw QVVMCompileError(value, "Value out of range");
            if (value.mIntValue > 255)
                throw QVVMCompileError(value, "Value out of range.");
            uint8* p = (uint8*)AllocDesc(1);
            p[0] = (uint8)value.mIntValue;
            data = p;
            length = 1;
            return;
        }
    }
}

// Like ParseBlob, but for arrays of 16-bit words stored low byte first: [0x1234, -2] becomes 34 12
// FE FF. The length returned counts bytes, here 4, and callers compare it with sizes in bytes.
void QVDeviceCustom::ParseBlob16(const QVVMDataValue& value, const uint8*& data, uint32& length) {
    if (value.GetType() != QVVMDataType::Array)
        throw QVVMCompileError(value, "Array expected");
    if (value.mLength <= 0)
        throw QVVMCompileError(value, "Array cannot be empty");
    uint8* p = (uint8*)AllocDesc((size_t)value.mLength * 2);
    for (sint32 i = 0; i < value.mLength; ++i) {
        const QVVMDataValue& e = value.mpArrayElements[i];
        if (e.GetType() != QVVMDataType::Integer)
            throw QVVMCompileError(e, "Integer expected");
        if (e.mIntValue < -32768 || e.mIntValue > 65535)
            throw QVVMCompileError(e, "Value out of range");
        p[i * 2] = (uint8)e.mIntValue;
        p[i * 2 + 1] = (uint8)(e.mIntValue >> 8);
    }
    data = p;
    length = (uint32)value.mLength * 2;
}

// ---------------------------------------------------------------------------------------------
// Source files

namespace {

// The canonical host path of an existing file or folder; empty when it cannot be resolved.
KQStringA ResolveHostPath(const KQStringW& path) {
    KQStringA result;
    // With a null buffer realpath allocates its result, which has to be freed once it is copied.
    // It also follows symbolic links and removes dot parts, which is what makes the folder
    // comparison in LoadDependency meaningful. It returns null for a path that does not exist.
    if (char* resolved = realpath(KQTextWToU8(path.c_str(), -1).c_str(), nullptr)) {
        result = resolved;
        free(resolved);
    }
    return result;
}

}  // namespace

void QVDeviceCustom::LoadDependency(const QVVMDataValue& value, kqrefptr<QVVFSFileView>& view) {
    // The name is checked twice: here as text, so that it holds no separators, and further down as
    // a resolved path, because a plain name can still be a link to somewhere else.
    const KQStringW name = KQTextU8ToW(QVCustomParseString(value), -1);
    KQStringW plain;
    if (!QVVFSExtractFilePath(name.c_str(), &plain) || plain.empty() ||
        std::any_of(plain.begin(), plain.end(), [](wchar_t c) { return c == L'/' || c == L'\\' || c == L':' || c == L'%'; }))
        throw QVVMCompileError(value, "Source file must be a local filename with no directory component.");

    const KQStringW path = QVMakeVFSPath(mBaseFolder.c_str(), name.c_str());
    if (path.empty())
        throw QVVMCompileError(value, "Source file must be a local filename with no directory component.");

    // Links may not lead out of the description's folder; a description without a file (text
    // compiled on its own) has no folder, and no sources.
    KQStringW descFile, sourceFile;
    if (mPath.empty() || !QVVFSExtractFilePath(mPath.c_str(), &descFile) || !QVVFSExtractFilePath(path.c_str(), &sourceFile))
        throw QVVMCompileError(value, "Source file must be a local filename with no directory component.");
    // Cuts the file name off the description's path and keeps the folder with its separator. A
    // bare file name leaves nothing, and the current folder stands in for it.
    const wchar_t* descName = QVVFSSplitPathFile(descFile.c_str());
    KQStringW descFolder(descFile.c_str(), (size_t)(descName - descFile.c_str()));
    if (descFolder.empty())
        descFolder = L".";
    const KQStringA folder = ResolveHostPath(descFolder);
    const KQStringA source = ResolveHostPath(sourceFile);
    // A source that does not resolve, such as a missing file, skips the comparison and goes on to
    // OpenViewWithTracking.
    if (!source.empty()) {
        // A matching prefix is not enough: with the folder /a/dev, the source /a/dev2/x.bin starts
        // the same but has 2 where a slash must follow. When the folder is the root its own last
        // character is the slash, so that case is accepted separately.
        const bool inside = !folder.empty() && source.size() > folder.size() &&
                            !memcmp(source.c_str(), folder.c_str(), folder.size()) &&
                            (folder.back() == '/' || source[folder.size()] == '/');
        if (!inside)
            throw QVVMCompileError(value, "Source file must be a local filename with no directory component.");
    }
    OpenViewWithTracking(path.c_str(), view);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void QVDeviceCustom::DefineHandlers(QVVMCompiler& compiler) {
    using Handler = bool (QVDeviceCustom::*)(QVVMCompiler&, const char*, const QVVMDataValue*);
    // Wraps a member function so that the compiler can call it with this device. The closure keeps
    // this, so the device must outlive the compiler's use of it. The init argument is null when
    // the script gives no initializer, which each handler has to deal with.
    const auto define = [&](const QVVMObjectClass& cls, Handler handler) {
        compiler.DefineClass(cls, [this, handler](QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
            return (this->*handler)(c, name, init);
        });
    };
    compiler.DefineClass(QVDeviceCustomConsole::kVMObjectClass);
    define(QVDeviceCustomThreadObject::kVMObjectClass, &QVDeviceCustom::OnDefineThread);
    define(QVDeviceCustomCondition::kVMObjectClass, &QVDeviceCustom::OnDefineCondition);
    define(QVDeviceCustomSegment::kVMObjectClass, &QVDeviceCustom::OnDefineSegment);
    define(QVDeviceCustomMemoryLayer::kVMObjectClass, &QVDeviceCustom::OnDefineMemoryLayer);
    define(QVDeviceCustomSIODevice::kVMObjectClass, &QVDeviceCustom::OnDefineSIODevice);
    define(QVDeviceCustomControllerPort::kVMObjectClass, &QVDeviceCustom::OnDefineControllerPort);
    define(QVDeviceCustomPBIDevice::kVMObjectClass, &QVDeviceCustom::OnDefinePBIDevice);
    define(QVDeviceCustomImage::kVMObjectClass, &QVDeviceCustom::OnDefineImage);
    define(QVDeviceCustomVideoOutput::kVMObjectClass, &QVDeviceCustom::OnDefineVideoOutput);
    define(QVDeviceCustomSound::kVMObjectClass, &QVDeviceCustom::OnDefineSound);
    define(QVDeviceCustomSoundParams::kVMObjectClass, &QVDeviceCustom::OnDefineSoundParams);
    // Serial and printer ports share one handler, so the flag that tells them apart needs a
    // closure of its own.
    compiler.DefineClass(QVDeviceCustomSerialPort::kVMObjectClass, [this](QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
        return OnDefinePort(c, name, init, false);
    });
    compiler.DefineClass(QVDeviceCustomPrinterPort::kVMObjectClass, [this](QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
        return OnDefinePort(c, name, init, true);
    });

    // The compiler does not catch what these two throw.
    compiler.SetBindEventHandler([this](QVVMCompiler& c, const char* name, const QVVMScriptFragment& fragment) {
        try {
            return OnBindEvent(c, name, fragment);
        } catch (const QVVMCompileError& e) {
            // An error made from a value knows its place in the source, and the offset is passed
            // on. A negative offset means that no place is known, and only the text is reported.
            return e.mSrcOffset >= 0 ? c.ReportError(e.mSrcOffset, e.c_str()) : c.ReportError(e.c_str());
        } catch (const KQException& e) {
            return c.ReportError(e.c_str());
        }
    });
    compiler.SetOptionHandler([this](QVVMCompiler& c, const char* name, const QVVMDataValue& value) {
        try {
            return OnSetOption(c, name, value);
        } catch (const QVVMCompileError& e) {
            return e.mSrcOffset >= 0 ? c.ReportError(e.mSrcOffset, e.c_str()) : c.ReportError(e.c_str());
        } catch (const KQException& e) {
            return c.ReportError(e.c_str());
        }
    });
}

bool QVDeviceCustom::OnSetOption(QVVMCompiler&, const char* name, const QVVMDataValue& value) {
    if (!strcmp(name, "name")) {
        if (value.GetType() != QVVMDataType::String)
            throw QVVMCompileError(value, "Option 'name' must be a string");
        mDisplayName = KQTextU8ToW(value.mpStrValue, -1);
        return true;
    }
    if (!strcmp(name, "network")) {
        if (value.GetType() != QVVMDataType::DataObject)
            throw QVVMCompileError(value, "Option 'network' must be a data object");
        MemberParser mp(value);
        const QVVMDataValue& port = mp.Required("port");
        // The value is kept apart from its number so that a range error points at the port itself.
        // The port is stored only after AssertNoUnused has passed. StartNetwork takes a port of 0
        // to mean that there is no link, which this range cannot produce.
        const uint32 p = QVCustomParseUint(port);
        if (p < 1024 || p > 49150)
            throw QVVMCompileError(port, "Invalid network port (not in 1024-49150).");
        mp.AssertNoUnused();
        mNetworkPort = (uint16)p;
        return true;
    }
    throw QVVMCompileError::Format(value, "Unknown option '%s'", name);
}

bool QVDeviceCustom::OnBindEvent(QVVMCompiler& c, const char* name, const QVVMScriptFragment& fragment) {
    // The position in kEventNames is also the slot in mpEvents, so the names must stay in the
    // order of the event constants used elsewhere, such as kEvNetworkInterrupt. A slot that is
    // filled means the event was bound before, and a second binding is an error.
    for (uint32 i = 0; i < kEventCount; ++i) {
        if (strcmp(name, kEventNames[i]))
            continue;
        if (mpEvents[i])
            return c.ReportErrorF("Event '%s' already bound", name);
        mpEvents[i] = c.DeferCompile(kQVVMTypeVoid, fragment, 0, 0);
        return mpEvents[i] != nullptr;
    }
    return c.ReportErrorF("Unknown event '%s'", name);
}

bool QVDeviceCustom::OnDefineThread(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (init)
        return c.ReportError("Thread object does not take initializers");
    auto object = std::make_unique<QVDeviceCustomThreadObject>();
    object->mpOwner = this;
    object->mpName = mDomain.StoreString(name);
    // If the name cannot be defined, the unique_ptr frees the object and the device has stored
    // nothing. On success the variable refers to the object by address, which stays the same when
    // the list grows because only the pointer moves.
    if (!c.DefineObjectVariable(name, object.get(), QVDeviceCustomThreadObject::kVMObjectClass))
        return false;
    object->mThread.Init(mDomain);
    mThreadObjects.push_back(std::move(object));
    return true;
}

bool QVDeviceCustom::OnDefineCondition(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (init)
        return c.ReportError("Condition object does not take initializers");
    auto object = std::make_unique<QVDeviceCustomCondition>();
    object->mpOwner = this;
    if (!c.DefineObjectVariable(name, object.get(), QVDeviceCustomCondition::kVMObjectClass))
        return false;
    mObjects.push_back(std::move(object));
    return true;
}

bool QVDeviceCustom::OnDefineSegment(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        return c.ReportError("Segment object must be initialized");
    if (init->GetType() != QVVMDataType::DataObject)
        return c.ReportError("Segment initializer is not an object.");
    MemberParser mp(*init);
    const uint32 size = mp.RequiredUint32("size");
    // The limit holds for all segments together, so that many segments cannot exhaust memory.
    if (size > kMaxSegmentTotal || mSegmentTotal + size > kMaxSegmentTotal)
        return c.ReportError("Total segment size is too large.");
    // The size was tested alone before the sum, so one huge value is refused by itself and
    // mSegmentTotal stays within kMaxSegmentTotal.
    mSegmentTotal += size;
    ChargeMemory(size);

    auto* seg = NewDesc<QVDeviceCustomSegment>();
    seg->mpName = mDomain.StoreString(name);
    seg->mSize = size;
    // Rounded up to whole groups of eight bytes: a size of 13 gives 20 with the low three bits
    // cleared, which is 16. mSize keeps the exact 13, and range checks go by that.
    seg->mpData = (uint8*)AllocDesc(((size_t)size + 7) & ~(size_t)7, 8);
    seg->mInitLength = 1;

    // The three ways to give contents exclude each other. Only the first one present is read, so a
    // second one is left over and AssertNoUnused rejects it. The same happens to source_offset
    // without source, as it is looked up only in this branch.
    if (const QVVMDataValue* source = mp.Optional("source")) {
        uint32 offset = 0;
        if (const QVVMDataValue* off = mp.Optional("source_offset"))
            offset = QVCustomParseUint(*off);
        kqrefptr<QVVFSFileView> view;
        LoadDependency(*source, view);
        // The file's data is a second buffer of the same size, kept so that the segment can be
        // filled again later. A segment of 1 MB with a source is therefore charged 2 MB.
        ChargeMemory(size);
        uint8* initData = (uint8*)AllocDesc(((size_t)size + 7) & ~(size_t)7, 8);
        IKQRandomAccessStream& stream = view->GetStream();
        stream.Seek(offset);
        stream.Read(initData, (sint32)size);
        seg->mpInitData = initData;
        seg->mInitLength = size;
    } else if (const QVVMDataValue* pattern = mp.Optional("init_pattern")) {
        const uint8* data;
        uint32 length;
        ParseBlob(*pattern, data, length);
        // ReinitSegmentData relies on this: its short cases copy the start of the pattern without
        // comparing the pattern's length with the segment. A pattern has at least one byte, so a
        // segment of size 0 cannot have one.
        if (length > size)
            return c.ReportError("Init pattern is larger than the segment size.");
        seg->mpInitData = data;
        seg->mInitLength = length;
    } else if (const QVVMDataValue* words = mp.Optional("init_pattern_word")) {
        const uint8* data;
        uint32 length;
        ParseBlob16(*words, data, length);
        if (length > size)
            return c.ReportError("Init pattern is larger than the segment size.");
        seg->mpInitData = data;
        seg->mInitLength = length;
    }

    if (const QVVMDataValue* persistence = mp.Optional("persistence")) {
        if (persistence->GetType() != QVVMDataType::String)
            throw QVVMCompileError(*persistence, "Value out of range");
        if (!strcmp(persistence->mpStrValue, "nonvolatile"))
            seg->mbNonVolatile = true;
        else if (strcmp(persistence->mpStrValue, "volatile"))
            return c.ReportError("Unknown segment persistence mode.");
    }
    mp.AssertNoUnused();
    if (!c.DefineObjectVariable(name, seg, QVDeviceCustomSegment::kVMObjectClass))
        return false;
    // The order of this list is the index by which the device server addresses segments, so a
    // segment enters it only once it is fully defined.
    mSegments.push_back(seg);
    return true;
}

// Puts segments back to their starting contents. With full set this covers all of them; without
// it, nonvolatile segments keep what they hold. A segment with no initial data is cleared to zero.
void QVDeviceCustom::ReinitSegmentData(bool full) {
    for (QVDeviceCustomSegment* seg : mSegments) {
        if (!seg->mpData || (!full && seg->mbNonVolatile))
            continue;
        uint8* dst = seg->mpData;
        const uint32 size = seg->mSize;
        const uint8* init = seg->mpInitData;
        const uint32 n = seg->mInitLength;
        if (!init) {
            memset(dst, 0, size);
        } else if (n == 1) {
            memset(dst, init[0], size);
        } else if (n == 4) {
            uint32 i = 0;
            for (; i + 4 <= size; i += 4)
                memcpy(dst + i, init, 4);
            // Copies the part of the pattern that still fits: with size 10, whole copies go to 0
            // and 4 and the last two bytes get the first two of the pattern. With a multiple of
            // four it copies nothing.
            memcpy(dst + i, init, size - i);
        } else if (n == 2) {
            uint32 i = 0;
            for (; i + 2 <= size; i += 2)
                memcpy(dst + i, init, 2);
            if (i < size)
                dst[i] = init[0];
        } else {
            const uint32 first = std::min(n, size);
            // The pattern is laid down once, then each byte repeats the one n places earlier,
            // which has already been written. Three bytes A B C in a segment of 7 give A B C A B C
            // A. Data from a file has n equal to size, so the loop does not run.
            memcpy(dst, init, first);
            for (uint32 i = first; i < size; ++i)
                dst[i] = dst[i - n];
        }
    }
}

QVDeviceCustomSegment* QVDeviceCustom::FindSegment(const char* name) const {
    for (QVDeviceCustomSegment* seg : mSegments) {
        if (!strcmp(seg->mpName, name))
            return seg;
    }
    return nullptr;
}

bool QVDeviceCustom::OnDefineControllerPort(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        return c.ReportError("ControllerPort object must be initialized.");
    const uint32 index = QVCustomParseUint(*init);
    if (index > 3)
        throw QVVMCompileError(*init, "Invalid controller port index.");
    if (mpControllerPorts[index])
        throw QVVMCompileError(*init, "Controller port is already bound.");
    auto* port = NewDesc<QVDeviceCustomControllerPort>();
    port->mIndex = (int)index;
    // Without a port manager the object is still defined and its slot taken; it just gets no port
    // allocated.
    if (auto* ports = static_cast<IQVDevicePortManager*>(GetService(kQVServiceID_PortManager)))
        ports->AllocControllerPort((int)index, &port->mpPort);
    mpControllerPorts[index] = port;
    return c.DefineObjectVariable(name, port, QVDeviceCustomControllerPort::kVMObjectClass);
}

bool QVDeviceCustom::OnDefinePBIDevice(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (mPBIDeviceId)
        throw QVVMCompileError("PBI device already defined");
    if (!init)
        throw QVVMCompileError("PBIDevice object requires initialization");
    MemberParser mp(*init);
    const QVVMDataValue& idValue = mp.Required("device_id");
    // A power of two has a single bit set, so clearing the lowest one leaves zero: 64 & 63 is 0,
    // while 96 & 95 is 64 and is refused. Zero would pass that test too, which is why the range
    // starts at 1.
    if (idValue.GetType() != QVVMDataType::Integer || idValue.mIntValue < 1 || idValue.mIntValue > 128 ||
        (idValue.mIntValue & (idValue.mIntValue - 1)))
        throw QVVMCompileError(idValue, "PBI device ID must be a power of two byte value.");
    bool hasIRQ = false;
    if (const QVVMDataValue* irq = mp.Optional("has_irq"))
        hasIRQ = QVCustomParseBool(*irq);
    mp.AssertNoUnused();
    auto* device = NewDesc<QVDeviceCustomPBIDevice>();
    device->mpOwner = this;
    if (!c.DefineObjectVariable(name, device, QVDeviceCustomPBIDevice::kVMObjectClass))
        return false;
    // Stored only after the variable has been defined. A nonzero id is also the mark that a PBI
    // device exists, which the check at the top uses to refuse a second one.
    mPBIDeviceId = (uint8)idValue.mIntValue;
    mbPBIHasIRQ = hasIRQ;
    return true;
}

namespace {

// The sides are limited before the product is formed in 64 bits, so it cannot wrap. 2048 by 2048
// is exactly 4194304 and passes, while 65536 by 65 does not. A negative size cast from a PNG
// header becomes huge and fails the side limit.
void CheckImageSize(uint64 width, uint64 height) {
    if (!width || !height)
        throw QVVMCompileError("Width or height cannot be zero");
    if (width > 65536 || height > 65536)
        throw QVVMCompileError("Image width or height cannot exceed 65536");
    if (width * height > 4194304)
        throw QVVMCompileError("Image exceeds size limit of 4M pixels");
}

}  // namespace

bool QVDeviceCustom::OnDefineImage(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        throw QVVMCompileError("Image object requires initialization");
    MemberParser mp(*init);
    auto image = std::make_unique<QVDeviceCustomImage>();
    if (const QVVMDataValue* source = mp.Optional("source")) {
        kqrefptr<QVVFSFileView> view;
        LoadDependency(*source, view);
        IKQRandomAccessStream& stream = view->GetStream();
        const sint64 length = stream.Length();
        // The length is bounded before the buffer is made.
        if (length < 0 || (uint64)length > kMaxDescriptionSize)
            throw QVVMCompileError(*source, "Image source file is too large (>256MB)");
        std::vector<uint8> bytes((size_t)length);
        stream.Seek(0);
        stream.Read(bytes.data(), (sint32)length);
        int w = 0, h = 0;
        bool alpha = false;
        // The header is read first so that the size limit and the memory charge apply before the
        // decoder unpacks the pixels; a small file can describe a very large picture. At four
        // bytes a pixel, 640 by 480 is charged 1228800 bytes.
        if (!KQDecodePNGHeader(bytes.data(), (uint32)bytes.size(), w, h, alpha))
            throw QVVMCompileError(*source, "Unsupported image file (must be PNG format)");
        CheckImageSize((uint64)w, (uint64)h);
        ChargeMemory((uint64)w * (uint64)h * 4);
        std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
        if (decoder->Decode(bytes.data(), (uint32)bytes.size()) != kPNGErrNone)
            throw QVVMCompileError(*source, "Unable to decode PNG image");
        image->Init((uint32)w, (uint32)h);
        KQPixmapBlt(image->mBuffer, decoder->GetFrameBuffer());
    } else {
        // Width and height are required only without a source. Next to a source they are never
        // looked up, so AssertNoUnused rejects them.
        const uint32 width = mp.RequiredUint32("width");
        const uint32 height = mp.RequiredUint32("height");
        CheckImageSize(width, height);
        ChargeMemory((uint64)width * height * 4);
        image->Init(width, height);
    }
    mp.AssertNoUnused();
    if (!c.DefineObjectVariable(name, image.get(), QVDeviceCustomImage::kVMObjectClass))
        return false;
    mImages.push_back(std::move(image));
    return true;
}

bool QVDeviceCustom::OnDefineVideoOutput(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        throw QVVMCompileError("VideoOutput object requires initialization");
    MemberParser mp(*init);
    const KQStringW displayName = KQTextU8ToW(mp.RequiredString("display_name"), -1);
    const QVVMFunction* functions[2] = {};
    // The order matters: entry 0 becomes mpComposite and entry 1 mpPreCopy below. Both scripts are
    // optional, and an absent one leaves its pointer null.
    const char* const names[2] = {"composite", "pre_copy"};
    for (int i = 0; i < 2; ++i) {
        if (const QVVMDataValue* script = mp.Optional(names[i])) {
            if (script->GetType() != QVVMDataType::Script)
                throw QVVMCompileError(*script, "Expected script function");
            functions[i] = c.DeferCompile(kQVVMTypeVoid, *script->mpScript, 0, 0);
        }
    }
    mp.AssertNoUnused();
    KQStringA outputName("customdevice_");
    // The prefix is joined to the variable's name, so an output called screen is handed over as
    // customdevice_screen. The text from display_name is passed separately.
    outputName += name;
    auto* manager = static_cast<IQVDeviceVideoManager*>(GetService(kQVServiceID_VideoOutputManager));
    auto output = std::make_unique<QVDeviceCustomVideoOutput>(this, manager, outputName.c_str(), displayName.c_str());
    output->mpComposite = functions[0];
    output->mpPreCopy = functions[1];
    if (!c.DefineObjectVariable(name, output.get(), QVDeviceCustomVideoOutput::kVMObjectClass))
        return false;
    mVideoOutputs.push_back(std::move(output));
    return true;
}

bool QVDeviceCustom::OnDefineSound(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        throw QVVMCompileError("Sound object requires initialization");
    MemberParser mp(*init);
    const QVVMDataValue& source = mp.Required("source_file");
    if (source.GetType() != QVVMDataType::String)
        throw QVVMCompileError(source, "String expected");
    mp.AssertNoUnused();
    kqrefptr<QVVFSFileView> view;
    LoadDependency(source, view);
    // The reader works on the view's stream, so the view has to live as long as it does; declared
    // earlier, it is destroyed later. A null reader means the format was not recognised.
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderDetect(view->GetStream()));
    if (!reader)
        throw QVVMCompileError(source, "Source audio file has unsupported format");
    auto* mixer = static_cast<IQVAudioMixer*>(GetService(kQVServiceID_AudioMixer));
    auto sound = std::make_unique<QVDeviceCustomSound>(mixer ? mixer->GetAsyncSamplePlayer() : nullptr);
    const uint32 rate = reader->GetFormatInfo().mSampleRate;
    std::vector<sint16> samples;
    std::vector<sint16> frames(8192 * 2);
    for (;;) {
        const uint32 n = reader->ReadStereo16(frames.data(), 8192);
        if (!n)
            break;
        // Charged block by block before the samples are added, so a very long file stops at the
        // limit and is not unpacked whole first. A full block of 8192 frames costs 16384 bytes, as
        // one sample is kept for each frame.
        ChargeMemory((uint64)n * sizeof(sint16));
        // Left and right are averaged into one channel, with halves rounded up: 3 and 4 give 4, -3
        // and -4 give -3. The sum is made in 32 bits, since 32767 + 32767 does not fit in 16; the
        // result does.
        for (uint32 i = 0; i < n; ++i)
            samples.push_back((sint16)(((sint32)frames[i * 2] + frames[i * 2 + 1] + 1) >> 1));
    }
    sound->SetSoundData(std::move(samples), rate);
    if (!c.DefineObjectVariable(name, sound.get(), QVDeviceCustomSound::kVMObjectClass))
        return false;
    mObjects.push_back(std::move(sound));
    return true;
}

bool QVDeviceCustom::OnDefineSoundParams(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    auto params = std::make_unique<QVDeviceCustomSoundParams>();
    if (init) {
        MemberParser mp(*init);
        struct Range {
            const char* mpName;
            sint32 mMin;
            sint32 mMax;
            const char* mpError;
            float* mpValue;
        };
        // The script gives whole percentages, and the loop below stores them divided by 100: a pan
        // of -50 becomes -0.5 and a rate of 1000 becomes 10. Each row points at the field it sets,
        // and a member that is absent leaves that field at its default.
        const Range ranges[] = {
            {"pan", -100, 100, "Sound panning value must be in range [-100, +100]", &params->mPan},
            {"volume", 0, 100, "Sound volume value must be in range [0, 100]", &params->mVolume},
            {"rate", 10, 1000, "Sound rate value must be in range [10, 1000]", &params->mRate},
        };
        for (const Range& r : ranges) {
            const QVVMDataValue* value = mp.Optional(r.mpName);
            if (!value)
                continue;
            if (value->GetType() != QVVMDataType::Integer)
                throw QVVMCompileError(*value, "Integer expected");
            if (value->mIntValue < r.mMin || value->mIntValue > r.mMax)
                throw QVVMCompileError(*value, r.mpError);
            *r.mpValue = (float)value->mIntValue / 100.0f;
        }
        if (const std::optional<bool> looping = mp.OptionalBool("looping"))
            params->mbLooping = *looping;
        mp.AssertNoUnused();
    }
    if (!c.DefineObjectVariable(name, params.get(), QVDeviceCustomSoundParams::kVMObjectClass))
        return false;
    mObjects.push_back(std::move(params));
    return true;
}

bool QVDeviceCustom::OnDefinePort(QVVMCompiler& c, const char* name, const QVVMDataValue* init, bool printer) {
    // A reference to one of two flags, so the rest of the method serves both kinds. It is set at
    // the very end, and a definition that fails does not count as the one allowed port.
    bool& defined = printer ? mbPrinterPortDefined : mbSerialPortDefined;
    if (defined)
        throw QVVMCompileError(printer ? "Only one printer port can be defined" : "Only one serial port can be defined");
    // An initializer may be given but has to be an empty data object: the parser refuses other
    // types, and any member at all is unexpected.
    if (init) {
        MemberParser mp(*init);
        mp.AssertNoUnused();
    }
    bool ok;
    if (printer) {
        auto port = std::make_unique<QVDeviceCustomPrinterPort>(*this);
        ok = c.DefineObjectVariable(name, port.get(), QVDeviceCustomPrinterPort::kVMObjectClass);
        mObjects.push_back(std::move(port));
    } else {
        auto port = std::make_unique<QVDeviceCustomSerialPort>(*this);
        ok = c.DefineObjectVariable(name, port.get(), QVDeviceCustomSerialPort::kVMObjectClass);
        mObjects.push_back(std::move(port));
    }
    if (!ok)
        return false;
    defined = true;
    return true;
}
