// Recording fakes of the services the layers above the machine build: the UI renderer, the
// serial bus, the CIO hook, the tape deck, disk interfaces and drives, light pen, input
// manager, cartridge slots, program loaders, the VGM player, the helpers on the CPU and the
// media layer with images of every kind. Every call that matters is appended to one log as a
// line "object.call(args)"; a test installs FakeServiceFactory before building its machine.
#pragma once

#include <base/exception.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>
#include <core/device.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <machine/simulatorloader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Collects formatted call lines in one list, so a test can check which services the machine
// called, with what arguments and in what order across services. FakeServiceFactory owns the log
// and hands a reference to it to each service it creates. Control comes in through the service
// interfaces: a setter writes a line, stores a flag that its getter gives back, or does both.
// Tests steer the answers through public fields of the fakes, the factory and FakeImage. Several
// destructors also write lines, so the factory must outlive the services it made.
// FakeSymbolDebugger stands apart, with its own registration and its own list.
struct FakeLog {
    std::vector<std::string> mLines;

    // The arguments are printf style and unchecked, so a std::string must be passed through
    // c_str() and 64-bit values need a matching format.
    void Add(const char* fmt, ...) {
        // vsnprintf cuts at the buffer's size, so a line keeps at most 255 characters; a very long
        // path loses its tail and the closing bracket instead of overrunning.
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        mLines.push_back(buf);
    }
    // The lines that start with the prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> r;
        for (const std::string& line : mLines) {
            // A line shorter than the prefix doesn't match, and an empty prefix matches every
            // line. Include the dot when asking for one unit: "disk1" would also match
            // "disk10.load", while "disk1." doesn't.
            if (line.compare(0, prefix.size(), prefix) == 0)
                r.push_back(line);
        }
        return r;
    }
    // Drops the lines logged while the machine was built, so that a test can look at just the
    // calls its next step causes.
    void Clear() { mLines.clear(); }
};

// Returns a std::string rather than a pointer because the converted text is a temporary that dies
// with the return statement. Callers take c_str() inside the Add call itself, where the returned
// string still lives.
inline std::string FakeNarrow(const wchar_t* s) { return s ? KQTextWToU8(s).c_str() : "(null)"; }

// The debugger's symbol services, registered while the object lives, recording what they are
// asked: files in mAccept load (ids from 1 up), files in mBroken throw as an unreadable file
// would, others are missing.
class FakeSymbolDebugger final : public IQVProgramLoaderDebugger {
public:
    FakeSymbolDebugger() { QVSetSymbolDebugger(this); }
    // Clears the registration rather than putting back an earlier one, so two of these objects
    // shouldn't overlap: the end of either leaves no debugger registered.
    ~FakeSymbolDebugger() { QVSetSymbolDebugger(nullptr); }

    bool IsSymbolLoadingEnabled() const override { return mbEnabled; }
    uint32 LoadSymbols(const std::wstring& path) override {
        // Copies character by character, cutting each wchar_t to a char. That is exact for ASCII
        // paths, which is what mAccept and mBroken should hold.
        const std::string name(path.begin(), path.end());
        // Logged before the outcome is known, so missing and broken files leave a "load" line too.
        mLog.push_back("load " + name);
        // The broken list is looked at first, so a name in both lists throws.
        if (std::find(mBroken.begin(), mBroken.end(), name) != mBroken.end())
            throw KQException("bad symbol file");
        // The counter goes up before it is returned and only on success: the first accepted file
        // gets 1, a missing file gives 0 and uses up no id, and the next accepted file gets 2.
        // Loading the same file twice gives two ids.
        return std::find(mAccept.begin(), mAccept.end(), name) != mAccept.end() ? ++mNextId : 0;
    }
    // Ids aren't checked against those handed out; an unload of an unknown id is simply recorded,
    // for the test to judge.
    void UnloadSymbols(uint32 id) override { mLog.push_back("unload " + std::to_string(id)); }
    void ProcessSymbolDirectives(uint32 id) override { mLog.push_back("directives " + std::to_string(id)); }
    void QueueAutoLoadBatchFile(const std::wstring& path) override {
        mLog.push_back("queue " + std::string(path.begin(), path.end()));
    }

    bool mbEnabled = true;
    uint32 mNextId = 0;
    std::vector<std::string> mAccept, mBroken, mLog;
};

// An image of any kind; the media fake reads its flags.
class FakeImage final : public kqrefcounted<IQVImage> {
public:
    // The name is what identifies the image in log lines, so give images in one test different
    // names.
    FakeImage(QVImageType type, const char* name) : mType(type), mName(name) {}
    void* AsInterface(uint32) override { return nullptr; }
    QVImageType GetImageType() const override { return mType; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return std::nullopt; }

    QVImageType mType;
    std::string mName;
    bool mb5200 = false;         // cartridge for the 5200
    bool mbOverlapsBasic = false;  // executable writing into $A000-$BFFF
    bool mbDiskSupported = true;
    std::vector<uint8> mBytes;  // the file, for the kinds held whole
    // The object it points to must outlive the use of this image, since no reference is taken.
    const IQVSerializable* mpSaveStateRoot = nullptr;  // not owned
};

// A fake's name; a real image by its kind ("kind2" a disk).
inline std::string FakeName(IQVImage* image) {
    // "-" marks a null image, which keeps a load of nothing apart from a load of an image in the
    // log.
    if (!image)
        return "-";
    // The cast is a checked one because real images reach the fakes as well; for those it gives
    // null and the kind number is used instead.
    if (auto* fake = dynamic_cast<FakeImage*>(image))
        return fake->mName;
    return "kind" + std::to_string((int)image->GetImageType());
}

class FakeUIRenderer final : public QVNullUIRenderer {
public:
    explicit FakeUIRenderer(FakeLog& log) : mLog(log) {}
    void SetPendingHeldButtons(uint8 s) override { mLog.Add("ui.held(%u)", s); }
    void SetPendingHeldKey(int k) override { mLog.Add("ui.key(%d)", k); }
    void SetAudioDisplayEnabled(bool display, bool scope) override { mLog.Add("ui.display(%d,%d)", display, scope); }
    void SetAudioScopeEnabled(bool on) override { mLog.Add("ui.scope(%d)", on); }
    // Records just whether a status was given, since the pointed-to values may change from call to
    // call and would make the lines hard to compare.
    void SetAudioStatus(const QVUIAudioStatus* status) override { mLog.Add("ui.status(%s)", status ? "set" : "null"); }
    FakeLog& mLog;
};

class FakeSIOManager final : public IQVSIOManager {
public:
    explicit FakeSIOManager(FakeLog& log) : mLog(log) {}
    void Init(QVCPUEmulator*, QVSimulator*) override {}
    void Shutdown() override {}
    IQVDeviceSIOManager* GetDeviceInterface() override { return nullptr; }
    void SetFrameTime(uint32 cycles) override { mLog.Add("sio.frame(%u)", cycles); }
    void SetReadyState(bool) override {}
    void ColdReset() override {}
    void WarmReset() override {}
    // The five acceleration and burst switches share mFlags, one index for each setter and getter
    // pair. They write no log line; a test reads them back through the getters.
    void SetDiskSIOAccelEnabled(bool e) override { mFlags[0] = e; }
    bool IsDiskSIOAccelEnabled() const override { return mFlags[0]; }
    void SetSIOPatchEnabled(bool e) override { mFlags[1] = e; }
    bool IsSIOPatchEnabled() const override { return mFlags[1]; }
    void SetOtherSIOAccelEnabled(bool e) override { mFlags[2] = e; }
    bool IsOtherSIOAccelEnabled() const override { return mFlags[2]; }
    void SetDiskBurstTransfersEnabled(bool e) override { mFlags[3] = e; }
    bool GetDiskBurstTransfersEnabled() const override { return mFlags[3]; }
    void SetOtherBurstTransfersEnabled(bool e) override { mFlags[4] = e; }
    bool GetOtherBurstTransfersEnabled() const override { return mFlags[4]; }
    void ReinitHooks() override { mLog.Add("sio.reinit"); }
    void SetCassetteSIOPatchEnabled(bool e) override { mLog.Add("sio.cassette(%d)", e); }
    // Sets the output to null so that the caller sees "no state" rather than whatever its pointer
    // held before.
    void SaveState(IQVObjectState** out) const override { *out = nullptr; }
    void PreLoadState() override {}
    void LoadState(const IQVObjectState*) override {}
    void PostLoadState() override {}
    FakeLog& mLog;
    bool mFlags[5] = {};
};

class FakeCIOHook final : public IQVHLECIOHook {
public:
    explicit FakeCIOHook(FakeLog& log) : mLog(log) {}
    void* GetCIOManager() override { return nullptr; }
    // The page is logged as two hex digits, so page 0x0A reads "cio.reinit(0A)".
    void ReinitHooks(uint8 page) override { mLog.Add("cio.reinit(%02X)", page); }
    void SetCassetteSIOPatchEnabled(bool e, uint8 page) override { mLog.Add("cio.cassette(%d,%02X)", e, page); }
    void SetPBIHookEnabled(bool) override {}
    bool GetBurstTransfersEnabled() const override { return mbBurst; }
    void SetBurstTransfersEnabled(bool e) override { mbBurst = e; }
    // H: is the one device this hook claims to have, which lets a test see both answers.
    bool HasCIODevice(char d) const override { return d == 'H'; }
    bool GetCIOPatchEnabled(char d) const override { return d == 'H' && mbPatchH; }
    // Requests for other devices are dropped: after SetCIOPatchEnabled('P', true), asking for 'P'
    // still gives false.
    void SetCIOPatchEnabled(char d, bool e) override {
        if (d == 'H')
            mbPatchH = e;
    }
    FakeLog& mLog;
    bool mbBurst = false;
    bool mbPatchH = false;
};

class FakeCassette final : public IQVCassette {
public:
    explicit FakeCassette(FakeLog& log) : mLog(log) {}
    void Init(QVPokeyEmulator*, QVScheduler*, QVScheduler*, IQVAudioMixer*, QVDeferredEventManager*,
              IQVDeviceSIOManager*, QVPortManager*) override {}
    void Shutdown() override {}
    void ColdReset() override {}
    void SetRandomizedStartEnabled(bool e) override { mLog.Add("tape.random(%d)", e); }
    void SetAutoRewindEnabled(bool e) override { mbAutoRewind = e; }
    bool IsAutoRewindEnabled() const override { return mbAutoRewind; }
    IQVPokeyCassetteDevice* GetPokeyDevice() override { return nullptr; }
    // Follows mpImage, so loading a null image logs "tape.load(-,...)" and leaves the deck counted
    // as empty.
    bool IsLoaded() const override { return mpImage != nullptr; }
    bool IsMotorRunning() const override { return false; }
    bool IsRecording() const override { return false; }
    bool IsPlaying() const override { return false; }
    float GetPosition() const override { return 0; }
    float GetLength() const override { return 0; }
    uint16 AutodetectBasicNeeded() override { return mBasicNeeded; }
    void SetNextVerticalBlankTime(uint64) override {}
    // Takes a reference to the image through mpImage, so the tape stays valid after the caller
    // lets go of its own. The last argument isn't recorded.
    void Load(IQVImage* image, const wchar_t* name, bool) override {
        mpImage = image;
        mLog.Add("tape.load(%s,%s)", FakeName(image).c_str(), FakeNarrow(name).c_str());
    }
    void Play() override { mLog.Add("tape.play"); }
    void Unload() override {
        mpImage = nullptr;
        mLog.Add("tape.unload");
    }
    bool IsDirty() const override { return mbDirty; }
    void GetLoadOptions(QVCassetteLoadContext&) const override {}
    FakeLog& mLog;
    kqrefptr<IQVImage> mpImage;
    bool mbAutoRewind = true;
    // Set by the test alone. Load and Unload leave it as it is, so a test that goes on after an
    // unload must reset it itself.
    bool mbDirty = false;
    uint16 mBasicNeeded = 0;  // AutodetectBasicNeeded's answer
};

class FakeDiskInterface final : public IQVDiskInterface {
public:
    explicit FakeDiskInterface(FakeLog& log) : mLog(log) {}
    // The index names the unit in log lines. Until Init has run it is 0, so earlier calls would be
    // logged as "disk0".
    void Init(uint32 index, IQVUIRenderer*) override { mIndex = index; }
    void Flush() override {}
    void Shutdown() override {}
    uint32 GetClientCount() const override { return mClients; }
    bool IsDiskLoaded() const override { return mpImage != nullptr; }
    // The image comes first in the line though it is the last argument:
    // "disk0.load(game,path,name)".
    void LoadDisk(const wchar_t* path, const wchar_t* name, IQVImage* image) override {
        mpImage = image;
        mLog.Add("disk%u.load(%s,%s,%s)", mIndex, FakeName(image).c_str(), FakeNarrow(path).c_str(), FakeNarrow(name).c_str());
    }
    // Lets go of the image but keeps the write mode and the dirty flag, so these carry over to the
    // next disk unless they are set again.
    void UnloadDisk() override {
        mpImage = nullptr;
        mLog.Add("disk%u.unload", mIndex);
    }
    bool IsDirty() const override { return mbDirty; }
    // Real images count as supported; a FakeImage answers with its own flag, so a test can make a
    // drive refuse it.
    bool IsImageSupported(IQVImage& image) const override {
        auto* fake = dynamic_cast<FakeImage*>(&image);
        return !fake || fake->mbDiskSupported;
    }
    void SetWriteMode(QVMediaWriteMode mode) override {
        mWriteMode = mode;
        mLog.Add("disk%u.mode(%u)", mIndex, (unsigned)mode);
    }
    QVMediaWriteMode GetWriteMode() const override { return mWriteMode; }
    void SwapSettings(IQVDiskInterface& other) override {
        // The cast is unchecked, so the other interface must come from the same factory.
        auto& o = static_cast<FakeDiskInterface&>(other);
        // Image, write mode and dirty flag move between the drives. The index, the client count
        // and the timing and counter switches stay, because they belong to the drive and not to
        // the disk in it.
        std::swap(mpImage, o.mpImage);
        std::swap(mWriteMode, o.mWriteMode);
        std::swap(mbDirty, o.mbDirty);
        mLog.Add("disk%u.swap(%u)", mIndex, o.mIndex);
    }
    void SetAccurateSectorTimingEnabled(bool e) override { mbAccurate = e; }
    bool IsAccurateSectorTimingEnabled() const override { return mbAccurate; }
    void SetSectorCounterEnabled(bool e) override { mbSectorCounter = e; }
    FakeLog& mLog;
    uint32 mIndex = 0;
    // One client by default, as if a drive were attached to the interface; a test sets 0 to have
    // an interface with no drive.
    uint32 mClients = 1;
    kqrefptr<IQVImage> mpImage;
    QVMediaWriteMode mWriteMode = kQVMediaWriteMode_ReadOnly;
    bool mbDirty = false;
    bool mbAccurate = false;
    bool mbSectorCounter = false;
};

class FakeDiskEmulator final : public IQVDiskEmulator {
public:
    explicit FakeDiskEmulator(FakeLog& log) : mLog(log) {}
    void InitSIO(IQVDeviceSIOManager*) override {}
    void Init(uint32 index, IQVDiskInterface*, QVScheduler*, QVScheduler*, IQVSyncAudioSamplePlayer*) override {
        mIndex = index;
    }
    void Reset() override {}
    void SetEnabled(bool e) override {
        // Only changes are logged. A drive starts disabled, so a first SetEnabled(false) leaves no
        // line, and enabling it twice leaves one.
        if (e != mbEnabled)
            mLog.Add("drive%u.enable(%d)", mIndex, e);
        mbEnabled = e;
    }
    bool IsEnabled() const override { return mbEnabled; }
    FakeLog& mLog;
    uint32 mIndex = 0;
    bool mbEnabled = false;
};

class FakeLightPen final : public IQVLightPenPort {
public:
    explicit FakeLightPen(FakeLog& log) : mLog(log) {}
    void Init(QVAnticEmulator*, QVGTIAEmulator*) override {}
    bool GetImmediateUpdateEnabled() const override { return mbImmediate; }
    void SetImmediateUpdateEnabled(bool enable) override { mbImmediate = enable; }
    void SetPortTriggerState(uint32, bool) override {}
    void SetIgnorePort34(bool ignore) override { mLog.Add("pen.ignore34(%d)", ignore); }
    FakeLog& mLog;
    bool mbImmediate = false;
};

class FakeInputManager final : public IQVInputManager {
public:
    explicit FakeInputManager(FakeLog& log) : mLog(log) {}
    void Init(QVScheduler*, QVScheduler*, QVPokeyEmulator*, QVPortManager*, IQVLightPenPort*) override {}
    void Shutdown() override {}
    void ColdReset() override { mLog.Add("input.coldreset"); }
    void Poll(float) override {}
    void SelectMultiJoy(uint8) override {}
    void Select5200Controller(int, bool) override {}
    void Set5200Mode(bool e) override { mLog.Add("input.5200(%d)", e); }
    FakeLog& mLog;
};

class FakeCartridgeSlot final : public IQVCartridgeSlot {
public:
    // Slot() reads mBase, which is set in the initializer list before the body runs. The port is
    // logged and not kept.
    FakeCartridgeSlot(FakeLog& log, int port, int base, bool fast) : mLog(log), mBase(base) {
        mLog.Add("cart%d.new(%d,%d,%d)", Slot(), port, base, fast);
    }
    ~FakeCartridgeSlot() override { mLog.Add("cart%d.delete", Slot()); }
    IQVDevice* GetDevice() override { return nullptr; }
    void Load(IQVImage* image) override {
        // Throws before anything changes: the earlier image stays in mpImage and no load line is
        // written, so a test can check how a failed load is handled.
        if (mbFailLoads)
            throw KQException("bad cartridge");
        mpImage = image;
        mLog.Add("cart%d.load(%s)", Slot(), FakeName(image).c_str());
    }
    // Logs the stream's length in place of its content. It neither touches mpImage nor looks at
    // mbFailLoads.
    void Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext*) override {
        mLog.Add("cart%d.loadstream(%s,%lld)", Slot(), FakeNarrow(path).c_str(), (long long)stream.Length());
    }
    void LoadNewCartridge(uint32 mode) override { mLog.Add("cart%d.new-mode(%u)", Slot(), mode); }
    void Load5200Default() override { mLog.Add("cart%d.default5200", Slot()); }
    void Unload() override { mLog.Add("cart%d.unload", Slot()); }
    const wchar_t* GetPath() const override { return nullptr; }
    bool IsDirty() const override { return mbDirty; }
    void SetFastBus(bool fast) override { mLog.Add("cart%d.fast(%d)", Slot(), fast); }
    int GetBank() const override { return -1; }
    // The slot number comes from the base passed at creation: 24 gives "cart0", any other value
    // "cart1".
    int Slot() const { return mBase == 24 ? 0 : 1; }
    FakeLog& mLog;
    int mBase;
    kqrefptr<IQVImage> mpImage;
    bool mbDirty = false;
    // Shared by all slots, so it can be set before a slot exists. It also outlasts the test that
    // set it, which must put it back to false or later image loads will throw.
    static inline bool mbFailLoads = false;
};

class FakeProgramLoader final : public IQVHLEProgramLoader {
public:
    explicit FakeProgramLoader(FakeLog& log) : mLog(log) {}
    void Shutdown() override { mLog.Add("exe.shutdown"); }
    // A launch stays pending for the loader's whole life, so code that waits for it to end won't
    // see that happen here.
    bool IsLaunchPending() const override { return true; }
    void SetRandomFillEnabled(bool e) override { mLog.Add("exe.randomfill(%d)", e); }
    void LoadProgram(const wchar_t* path, IQVImage* image, QVHLEProgramLoadMode mode, bool player) override {
        mLog.Add("exe.load(%s,%s,%u,%d)", FakeName(image).c_str(), FakeNarrow(path).c_str(), (unsigned)mode, player);
    }
    FakeLog& mLog;
};

class FakeBasicLoader final : public IQVHLEBasicLoader {
public:
    explicit FakeBasicLoader(FakeLog& log) : mLog(log) {}
    void Shutdown() override { mLog.Add("bas.shutdown"); }
    bool IsLaunchPending() const override { return true; }
    // Not logged, unlike the same call on FakeProgramLoader, so its absence from the log proves
    // nothing.
    void SetRandomFillEnabled(bool) override {}
    void LoadProgram(IQVImage* image) override { mLog.Add("bas.load(%s)", FakeName(image).c_str()); }
    void LoadTape(bool pressKey) override { mLog.Add("bas.tape(%d)", pressKey); }
    FakeLog& mLog;
};

class FakeVGMPlayer final : public IQVVGMPlayer {
public:
    explicit FakeVGMPlayer(FakeLog& log) : mLog(log) {}
    IQVDevice* GetDevice() override { return nullptr; }
    void LoadFile(IQVImage* image, QVPokeyEmulator&, double rate) override {
        // The rate is rounded to one decimal, so 1789772.5 is logged as "1789772.5".
        mLog.Add("vgm.load(%s,%.1f)", FakeName(image).c_str(), rate);
    }
    bool IsStereo() const override { return true; }
    // A fixed PAL and stereo answer, so a test can tell that the machine took its settings from
    // the player when it starts from others.
    QVVideoStandard GetVideoStandard() const override { return kQVVideoStandard_PAL; }
    IQVImage* CreatePlayerProgram() override {
        IQVImage* image = new FakeImage(kQVImageType_Program, "vgmplayer");
        // The caller gets a reference of its own and must release it.
        image->AddRef();
        return image;
    }
    FakeLog& mLog;
};

// The media layer: a stream load returns the factory's next image (and its update flag).
class FakeMediaServices final : public IQVMediaImageServices {
public:
    // Next image and update flag are held as references to the factory's fields, so a test can
    // change them after the machine is built and the next load sees the change.
    FakeMediaServices(FakeLog& log, kqrefptr<IQVImage>& next, bool& canUpdate)
        : mLog(log), mNext(next), mbCanUpdate(canUpdate) {}
    bool LoadImage(const wchar_t* path, const wchar_t* name, QVVFSFileView* view, IKQRandomAccessStream*,
                   QVImageLoadContext& ctx, const IQVCassette&, KQStringW* outPath, bool* canUpdate,
                   IQVImage** image) override {
        // The view or stream word shows which way the file came in, and the unit is the load index
        // from the context. The line is written even when the load then fails.
        mLog.Add("media.load(%s,%s,%s,unit %d)", FakeNarrow(path).c_str(), FakeNarrow(name).c_str(),
                 view ? "view" : "stream", ctx.mLoadIndex);
        // A resolved path is given back only for a load through a view: the name "a.atr" becomes
        // "/resolved/a.atr". For a stream the caller's string keeps its value.
        if (outPath && view)
            *outPath = KQStringW(L"/resolved/") + name;
        *canUpdate = mbCanUpdate;
        *image = mNext.get();
        // Adds the reference that the caller will own. The factory keeps its own, so the same
        // image is returned again by later loads until the test replaces it.
        if (*image)
            (*image)->AddRef();
        // With no next image set the load reports failure and the output is null.
        return *image != nullptr;
    }
    // Offers the same next image as LoadImage but writes no log line.
    bool LoadCartridgeImage(const wchar_t*, IKQRandomAccessStream&, QVCartLoadContext*, IQVImage** image) override {
        *image = mNext.get();
        if (*image)
            (*image)->AddRef();
        return *image != nullptr;
    }
    // An unchecked cast, here and in the methods below that read an image's fields: the image must
    // be a FakeImage, since a real one would be read as the wrong type.
    bool IsCartridge5200(IQVImage& image) const override { return static_cast<FakeImage&>(image).mb5200; }
    // The answer is the image's flag whatever the range; the range is logged so the test can check
    // what was asked, as in "media.overlaps(game,A000,2000)".
    bool ProgramOverlaps(IQVImage& image, uint32 start, uint32 length) const override {
        mLog.Add("media.overlaps(%s,%04X,%04X)", FakeName(&image).c_str(), start, length);
        return static_cast<FakeImage&>(image).mbOverlapsBasic;
    }
    IQVImage* ConvertSAPToExecutable(IQVImage& sap) override {
        // The new name keeps the source visible in later lines: an image called "tune" becomes
        // "player-of-tune".
        IQVImage* image = new FakeImage(kQVImageType_Program, ("player-of-" + static_cast<FakeImage&>(sap).mName).c_str());
        image->AddRef();
        return image;
    }
    const uint8* GetImageBytes(IQVImage& image, uint32* size) const override {
        const std::vector<uint8>& bytes = static_cast<FakeImage&>(image).mBytes;
        *size = (uint32)bytes.size();
        // An empty file gives null and size 0. Otherwise the pointer leads into the image's own
        // vector and holds until that vector changes or the image is freed.
        return bytes.empty() ? nullptr : bytes.data();
    }
    const IQVSerializable* GetSaveStateRoot(IQVImage& image) const override {
        return static_cast<FakeImage&>(image).mpSaveStateRoot;
    }
    FakeLog& mLog;
    kqrefptr<IQVImage>& mNext;
    bool& mbCanUpdate;
};

// Counts the services a setter makes on the CPU.
class FakeHelper final : public IQVSimulatorService {
public:
    // The line uses the member, not the parameter, because the parameter has already been moved
    // from.
    FakeHelper(FakeLog& log, std::string name) : mLog(log), mName(std::move(name)) { mLog.Add("%s.new", mName.c_str()); }
    ~FakeHelper() override { mLog.Add("%s.delete", mName.c_str()); }
    FakeLog& mLog;
    std::string mName;
};

class FakeCheatEngine final : public IQVCheatEngine {
public:
    // The length is logged in hex without a prefix, so 0x10000 reads "cheat.new(10000)".
    FakeCheatEngine(FakeLog& log, uint32 length) : mLog(log) { mLog.Add("cheat.new(%X)", length); }
    ~FakeCheatEngine() override { mLog.Add("cheat.delete"); }
    void ApplyCheats() override {}
    FakeLog& mLog;
};

class FakeVirtualScreen final : public IQVVirtualScreenHandler {
public:
    explicit FakeVirtualScreen(FakeLog& log) : mLog(log) { mLog.Add("vscreen.new"); }
    ~FakeVirtualScreen() override { mLog.Add("vscreen.delete"); }
    void SetEnabled(bool e) override { mLog.Add("vscreen.enable(%d)", e); }
    void Resize(int w, int h) override { mLog.Add("vscreen.size(%d,%d)", w, h); }
    void ColdReset() override {}
    void WarmReset() override {}
    void CheckForDisplayListReplaced() override {}
    FakeLog& mLog;
};

class FakeU1MB final : public IQVUltimate1MB, public IKQUnknown {
public:
    explicit FakeU1MB(FakeLog& log) : mLog(log) {}
    ~FakeU1MB() override { mLog.Add("u1mb.delete"); }
    void* AsInterface(uint32) override { return nullptr; }
    IKQUnknown& GetUnknown() override { return *this; }
    void Init(void* ram, QVMMUEmulator* mmu, QVPBIManager* pbi, QVMemoryManager* memory, IQVUIRenderer* ui,
              QVScheduler* scheduler, QVCPUHookManager* hooks, QVDeviceManager* devices) override {
        // Boils eight pointers down to one digit: 1 when none is null, 0 as soon as one is.
        mLog.Add("u1mb.init(%d)", ram && mmu && pbi && memory && ui && scheduler && hooks && devices);
    }
    void Shutdown() override { mLog.Add("u1mb.shutdown"); }
    bool LoadFirmware(QVFirmwareManager&, uint64 id) override {
        // The two overloads write different names, so the log shows whether firmware came by id or
        // as raw bytes. Both report success.
        mLog.Add("u1mb.firmware(%llu)", (unsigned long long)id);
        return true;
    }
    bool LoadFirmware(const void*, uint32 length) override {
        mLog.Add("u1mb.firmware-bytes(%u)", length);
        return true;
    }
    // Writes no file and leaves mbDirty alone, so IsFirmwareDirty answers the same before and
    // after.
    void SaveFirmware(const wchar_t* path) override { mLog.Add("u1mb.save(%s)", FakeNarrow(path).c_str()); }
    bool IsFirmwareDirty() const override { return mbDirty; }
    void SetROMLayers(QVMemoryLayer* lower, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*,
                      const void*) override {
        // Looks at the first layer alone to tell setting the layers from clearing them.
        mLog.Add("u1mb.layers(%s)", lower ? "set" : "null");
    }
    // The callbacks are stored and not called here; a test runs mOnVBXE or mOnSoundBoard itself to
    // act out a page change.
    void SetOnVBXEPageChanged(kqfunction<void()> fn) override { mOnVBXE = std::move(fn); }
    void SetOnSoundBoardPageChanged(kqfunction<void()> fn) override { mOnSoundBoard = std::move(fn); }
    bool IsIORAMEnabled() const override { return false; }
    bool IsPBIOverlayActive() const override { return false; }
    bool IsSoundBoardEnabled() const override { return mbSoundBoard; }
    uint8 GetVBXEPage() const override { return 0xD6; }
    FakeLog& mLog;
    kqfunction<void()> mOnVBXE;
    kqfunction<void()> mOnSoundBoard;
    bool mbDirty = false;
    bool mbSoundBoard = false;
};

class FakeServiceFactory : public IQVSimulatorServiceFactory {
public:
    // Installs itself at once, so it must exist before the machine is built. Declared ahead of the
    // machine in a test, it is also destroyed after it, which keeps the log alive for the
    // services' last lines.
    FakeServiceFactory() { QVSetSimulatorServiceFactory(this); }
    ~FakeServiceFactory() override { QVSetSimulatorServiceFactory(nullptr); }

    IQVUIRenderer* CreateUIRenderer() override { return new FakeUIRenderer(mLog); }
    // The factory keeps a plain pointer for the test to look through and owns nothing by it. It is
    // valid as long as the service lives, and a second machine would overwrite it.
    IQVSIOManager* CreateSIOManager() override { return mpSIO = new FakeSIOManager(mLog); }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator*, QVSimulator*, QVMemoryManager*) override {
        return mpCIO = new FakeCIOHook(mLog);
    }
    IQVCassette* CreateCassette() override { return mpCassette = new FakeCassette(mLog); }
    IQVDiskInterface* CreateDiskInterface() override {
        // Kept in creation order, so a position in the list matches a unit number as long as units
        // are created in order and one machine is built per factory.
        mDisks.push_back(new FakeDiskInterface(mLog));
        return mDisks.back();
    }
    IQVDiskEmulator* CreateDiskEmulator() override {
        mDrives.push_back(new FakeDiskEmulator(mLog));
        return mDrives.back();
    }
    IQVLightPenPort* CreateLightPenPort() override { return new FakeLightPen(mLog); }
    IQVInputManager* CreateInputManager() override { return new FakeInputManager(mLog); }
    IQVSimulatorService* CreateFPAccelerator(QVCPUEmulator*) override { return new FakeHelper(mLog, "fp"); }
    IQVCheatEngine* CreateCheatEngine(uint8*, uint32 length) override { return new FakeCheatEngine(mLog, length); }
    IQVVirtualScreenHandler* CreateVirtualScreenHandler(QVCPUEmulator*) override {
        return new FakeVirtualScreen(mLog);
    }
    IQVSimulatorService* CreateAudioMonitor(QVPokeyEmulator* pokey, IQVUIRenderer*) override {
        // The second POKEY can't be told from the first by the call itself. A test must set
        // mpSecondPokey before the monitors are made, or both are logged as "monitor0".
        return new FakeHelper(mLog, mpSecondPokey == pokey ? "monitor1" : "monitor0");
    }
    IQVMediaImageServices* CreateMediaImageServices() override {
        return new FakeMediaServices(mLog, mpNextImage, mbNextCanUpdate);
    }
    IQVCartridgeSlot* CreateCartridgeSlot(int port, int base, bool fast) override {
        return new FakeCartridgeSlot(mLog, port, base, fast);
    }
    IQVHLEProgramLoader* CreateProgramLoader(QVCPUEmulator*, QVSimulatorEventManager*, QVSimulator*,
                                             IQVDeviceSIOManager*) override {
        return new FakeProgramLoader(mLog);
    }
    IQVHLEBasicLoader* CreateBasicLoader(QVCPUEmulator*, QVSimulatorEventManager*, QVSimulator*) override {
        return new FakeBasicLoader(mLog);
    }
    IQVVGMPlayer* CreateVGMPlayer() override { return new FakeVGMPlayer(mLog); }
    IQVUltimate1MB* CreateUltimate1MB() override { return mpU1MB = new FakeU1MB(mLog); }

    FakeLog mLog;
    FakeSIOManager* mpSIO = nullptr;
    FakeCIOHook* mpCIO = nullptr;
    FakeCassette* mpCassette = nullptr;
    std::vector<FakeDiskInterface*> mDisks;
    std::vector<FakeDiskEmulator*> mDrives;
    FakeU1MB* mpU1MB = nullptr;
    QVPokeyEmulator* mpSecondPokey = nullptr;
    // Holds a reference, so a test may drop its own pointer; set it to null to make loads fail.
    kqrefptr<IQVImage> mpNextImage;
    bool mbNextCanUpdate = true;
};
