/*
 * Runs a simulator without a window, feeding it firmware from memory and keeping its last frames
 * for inspection. The constructor connects the firmware store to the simulator's firmware manager,
 * sets the machine up from the config, then loads the ROMs and starts it. RunFrames and RunCycles
 * advance it, and the display collects what the GTIA posts. The frame queries read from that
 * display, so a frame has to have been posted before they give a result.
 */
#include <machine/headlessmachine.h>

#include <base/cpufeatures.h>
#include <base/text.h>
#include <core/enumtable.h>
#include <pixmap/pixmap.h>
#include <pixmap/pngencoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64 kHeadlessFNVOffset = 0xCBF29CE484222325ull;
constexpr uint64 kHeadlessFNVPrime = 0x100000001B3ull;

// FNV-1a over bytes. The running hash comes in as h, so several pieces can be chained into one
// value by passing the previous result.
uint64 HeadlessFNV(uint64 h, const void* data, size_t n) {
    const uint8* p = (const uint8*)data;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * kHeadlessFNVPrime;
    return h;
}

}  // namespace

// ---- firmware in memory ------------------------------------------------------------------------

uint64 QVMemoryFirmwareStore::AddImage(const char* name, QVFirmwareType type, const void* data, size_t size,
                                       const wchar_t* path) {
    // The id comes from the name, not from the path as for registered files. Bit 63 marks it as a
    // registered id, which routes the manager's queries to this store.
    const uint64 id = HeadlessFNV(kHeadlessFNVOffset, name, strlen(name)) | (1ull << 63);
    Image image{id, type, name, {}, path ? KQStringW(path) : KQStringW()};
    image.mData.assign((const uint8*)data, size);
    // Adding under a known name replaces that image in place, so the id stays valid and defaults
    // pointing to it now mean the new data.
    for (Image& existing : mImages) {
        if (existing.mId == id) {
            existing = std::move(image);
            return id;
        }
    }
    mImages.push_back(std::move(image));
    return id;
}

void QVMemoryFirmwareStore::RemoveImage(uint64 id) {
    if (const Image* image = Find(id))
        mImages.erase(image);
    // A default left on the removed id would name an image that Find no longer knows.
    for (uint64& d : mDefaults) {
        if (d == id)
            d = 0;
    }
}

// The pointer leads into mImages, so it holds only until an image is added or removed.
const QVMemoryFirmwareStore::Image* QVMemoryFirmwareStore::Find(uint64 id) const {
    for (const Image& image : mImages) {
        if (image.mId == id)
            return &image;
    }
    return nullptr;
}

void QVMemoryFirmwareStore::GetFirmwareIds(kqfastvector<uint64>& ids) const {
    ids.clear();
    for (const Image& image : mImages)
        ids.push_back(image.mId);
    // Images are kept in order of adding, but the interface promises ascending ids.
    std::sort(ids.begin(), ids.end());
}

bool QVMemoryFirmwareStore::GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const {
    const Image* image = Find(id);
    if (!image)
        return false;
    info = QVFirmwareInfo();
    info.mId = id;
    info.mbVisible = true;
    info.mbAutoselect = true;
    info.mName = KQTextU8ToW(image->mpName, -1);
    info.mType = image->mType;
    info.mPath = image->mPath;
    return true;
}

bool QVMemoryFirmwareStore::LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed,
                                         uint32* actualLength, kqfastvector<uint8>* vector, const uint8* fill,
                                         bool* usable) const {
    const Image* image = Find(id);
    if (!image)
        return false;
    const uint32 size = (uint32)image->mData.size();
    // Testing first keeps the unsigned subtraction from wrapping when the offset lies beyond the
    // end.
    const uint32 avail = offset < size ? size - offset : 0;
    kqfastvector<uint8> bytes;
    if (vector) {
        // As with files, the vector gets the image's full size: 100 bytes read from offset 30 give
        // 70 bytes of data and 30 of fill.
        bytes.resize(size);
        memset(bytes.data(), fill ? *fill : 0, size);
        if (avail)
            memcpy(bytes.data(), image->mData.data() + offset, avail);
        if (changed)
            *changed = vector->size() != bytes.size() || (size && memcmp(vector->data(), bytes.data(), size));
        vector->swap(bytes);
    } else {
        const uint32 n = avail < length ? avail : length;
        // With 50 bytes available and length 80, fill makes this 80 and its absence 50.
        const uint32 total = fill ? length : n;
        bytes.resize(total);
        if (total)
            memset(bytes.data(), fill ? *fill : 0, total);
        if (n)
            memcpy(bytes.data(), image->mData.data() + offset, n);
        // Compared before dst is overwritten, or the answer would always be false.
        if (changed)
            *changed = total && memcmp(dst, bytes.data(), total) != 0;
        if (total)
            memcpy(dst, bytes.data(), total);
    }
    if (actualLength)
        *actualLength = vector ? avail : (avail < length ? avail : length);
    if (usable) {
        *usable = false;
        for (uint32 i = offset; i < size; ++i) {
            if (image->mData[i] != 0x00 && image->mData[i] != 0xFF) {
                *usable = true;
                break;
            }
        }
    }
    return true;
}

// ---- display ----------------------------------------------------------------------------------

QVHeadlessDisplay::~QVHeadlessDisplay() { mFrames.clear(); }

void QVHeadlessDisplay::PostBuffer(KQVideoDisplayFrame* frame) {
    ++mPostedCount;
    // With two kept the oldest goes and the pending one becomes the previous one, in place.
    if (!mbRefusing && mFrames.size() == 2) {
        // (The new reference first: the frame may be the one that goes.)
        kqrefptr<KQVideoDisplayFrame> next(frame);
        mFrames[0] = std::move(mFrames[1]);
        mFrames[1] = std::move(next);
        return;
    }
    // While mbRefusing is set nothing is dropped here and RevokeBuffer gives nothing back, so the
    // frames pile up and the GTIA has to do without returned buffers.
    mFrames.push_back(frame);
    if (!mbRefusing && mFrames.size() > 2)
        mFrames.erase(mFrames.begin());
}

bool QVHeadlessDisplay::RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) {
    const size_t n = mFrames.size();
    // A single frame is the pending one, which is given up only if the caller allows it.
    if (mbRefusing || !n || (n == 1 && !allowPending))
        return false;
    *frame = mFrames[0].release();
    // (The previous and the pending frame, as GTIA leaves them each frame: the pending one moves
    // up without the general erase.)
    if (n == 2) {
        mFrames[0] = std::move(mFrames[1]);
        mFrames.pop_back();
    } else {
        // Reached with one frame, or with more than two left over from a time of refusing.
        mFrames.erase(mFrames.begin());
    }
    return true;
}

// ---- machine ------------------------------------------------------------------------------------

QVHeadlessMachine::QVHeadlessMachine(const Config& config)
    : mSavedExtensions(g_lCPUExtensionsEnabled), mpSim(std::make_unique<QVSimulator>()) {
    // Changes a setting of the whole process, which is why the previous value is saved in
    // mSavedExtensions and restored by the destructor.
    if (config.mbVectorExtensions)
        CPUEnableExtensions(CPUCheckForExtensions());
    QVSimulator& sim = *mpSim;
    sim.Init();
    // Has to precede SetKernel and LoadROMs, since the kernel's id is known to this store alone.
    sim.GetFirmwareManager()->SetStore(&mFirmware);

    QVFirmwareType type = kQVFirmwareType_KernelXL;
    if (config.mHardwareMode == kQVHardwareMode_800)
        type = kQVFirmwareType_Kernel800_OSB;
    else if (config.mHardwareMode == kQVHardwareMode_5200)
        type = kQVFirmwareType_Kernel5200;
    // Without a kernel in the config, the simulator's own choice of kernel stands.
    if (config.mpKernel)
        sim.SetKernel(mFirmware.AddImage("headless kernel", type, config.mpKernel, config.mKernelSize));

    sim.SetHardwareMode(config.mHardwareMode);
    sim.SetMemoryMode(config.mMemoryMode);
    sim.SetVideoStandard(config.mVideoStandard);
    sim.SetMemoryClearMode(config.mMemoryClearMode);
    sim.SetLockedRandomSeed(config.mLockedSeed);
    sim.SetPowerOnDelay(config.mPowerOnDelay);
    // The chip as the program's settings make it when they name no defect: the settings take
    // the fallback of the same table.
    sim.GetGTIA().SetDefectMode((QVGTIADefectMode)QVGetEnumLookupTable<QVGTIADefectMode>().mDefaultValue);
    if (config.mbAttachDisplay)
        sim.GetGTIA().SetVideoOutput(&mDisplay);
    // The ROMs are loaded after the modes and the kernel are set, and before the reset that starts
    // the CPU from them.
    sim.LoadROMs();
    sim.ColdReset();
    sim.Resume();
}

QVHeadlessMachine::~QVHeadlessMachine() {
    // The display is a member of this object, so the GTIA is detached from it before anything is
    // torn down.
    mpSim->GetGTIA().SetVideoOutput(nullptr);
    mpSim->Shutdown();
    CPUEnableExtensions(mSavedExtensions);
}

// Nothing runs between the passes here, so each runs as far as a pass may (to line 248 or the
// frame's end): the run's start costs the loop a path of its own.
bool QVHeadlessMachine::RunFrames(uint32 n) {
    QVSimulator& sim = *mpSim;
    const uint32 target = sim.GetAntic().mFrame + n;
    // Tests for inequality, not order, so a frame counter that wraps past its maximum still
    // reaches the target. With n = 0 nothing runs and the result is true.
    while (sim.GetAntic().mFrame != target) {
        if (sim.Advance(false, QVAnticEmulator::kMaxScanlines) != 1)
            return false;
    }
    return true;
}

// Single-cycle mode stops the machine after every cycle, so a stop of the CPU (a KIL opcode, a
// breakpoint) is told from that by the CPU's own flag; resuming it would run on past the stop.
// A machine already stopped runs nothing, as with RunFrames.
bool QVHeadlessMachine::RunCycles(uint32 n) {
    QVSimulator& sim = *mpSim;
    if (!sim.IsRunning())
        return false;
    for (uint32 i = 0; i < n; ++i) {
        const uint32 before = sim.GetTimestamp();
        sim.ResumeSingleCycle();
        sim.Advance(false);
        // An unchanged timestamp means that no cycle was executed.
        if (sim.GetTimestamp() == before || sim.GetCPU().IsStoppedMidInstruction())
            return false;
    }
    // Leaves single-cycle mode, so that a later RunFrames runs freely again.
    sim.Resume();
    return true;
}

bool QVHeadlessMachine::GetLastFrame(KQPixmap& px) const {
    const KQVideoDisplayFrame* frame = mDisplay.GetLastFrame();
    if (!frame || !frame->mPixmap.data)
        return false;
    px = frame->mPixmap;
    // An indexed pixmap may come without its own palette; the one kept beside it in the frame then
    // completes it.
    if (px.format == kKQPixmapFormat_Pal8 && !px.palette)
        px.palette = frame->mpPalette;
    return true;
}

uint64 QVHeadlessMachine::GetLastFrameHash() const {
    KQPixmap px;
    if (!GetLastFrame(px))
        return 0;
    // Counts the visible pixels, not the pitch, so padding at the row ends cannot influence the
    // hash. A row of 320 pixels is 320 bytes when indexed and 1280 otherwise.
    const size_t rowBytes = (size_t)px.width * (px.format == kKQPixmapFormat_Pal8 ? 1 : 4);
    // Width and height go in first, so frames of different shape with the same bytes differ. The
    // palette is left out: indexed frames are compared by index, not by colour.
    uint64 h = HeadlessFNV(kHeadlessFNVOffset, &px.width, sizeof px.width);
    h = HeadlessFNV(h, &px.height, sizeof px.height);
    for (sint32 y = 0; y < px.height; ++y)
        h = HeadlessFNV(h, (const uint8*)px.data + y * px.pitch, rowBytes);
    return h;
}

bool QVHeadlessMachine::WriteLastFramePNG(const char* path) const {
    KQPixmap px;
    if (!GetLastFrame(px))
        return false;
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data;
    uint32 size;
    encoder->Encode(px, data, size, true);
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write, and an error on
    // flushing the last data also gives false.
    return fclose(f) == 0 && ok;
}
