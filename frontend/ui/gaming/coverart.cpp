/*
 * Turns image paths into textures in two halves joined by two queues. GetTexture records an entry
 * for a new path, queues the path and returns 0; LoaderThread takes it, decodes the thumbnail or
 * else the original, and queues the pixels; ProcessPending uploads them, and later GetTexture
 * calls return the id. mMutex guards the queues, the loader's flags and the cache directory. The
 * entries, their index and the frame counter have no lock, so the loader must not touch them.
 * SetCacheDir has to come before the first request if thumbnails are to be used from the start.
 */
#include "coverart.h"

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/ui/uimain.h>

#include <base/filereplace.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <core/checksum.h>
#include <core/imagefile.h>
#include <pixmap/pngencoder.h>
#include <pixmap/resampler.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <string_view>

namespace coverart {

// Translucent pixels are laid over the tiles' art background, so that an image and its
// thumbnail (the PNG writer keeps no alpha) look the same.
constexpr uint8 kBackR = 20, kBackG = 20, kBackB = 25;

// The cast comes before the shift because a byte is promoted to signed int, where 0x89 << 24 would
// not fit. Callers must have checked that the bytes exist. Example: 00 00 01 40 gives 320.
uint32 BE32(const uint8* p) { return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3]; }
uint32 LE32(const uint8* p) { return (uint32)p[3] << 24 | (uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0]; }
uint32 LE16(const uint8* p) { return (uint32)p[1] << 8 | p[0]; }
uint32 BE16(const uint8* p) { return (uint32)p[0] << 8 | p[1]; }
uint32 LE24(const uint8* p) { return (uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0]; }

// Walks the marker segments from just behind the two-byte start marker, which the caller has
// checked, until a frame header gives the size. The loop condition keeps each marker and its
// length field inside the buffer.
bool JPEGSize(const uint8* d, size_t n, uint32& w, uint32& h) {
    size_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8 m = d[i + 1];
        // Extra FF bytes before a marker are padding; moving on by one lets the last FF start the
        // marker.
        if (m == 0xFF) {
            ++i;
            continue;
        }
        // These markers have no length field; the bytes after them would be mistaken for one and
        // the walk would lose its place.
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        const uint32 len = BE16(d + i + 2);
        if (len < 2)
            return false;
        // C0 to CF are frame headers except C4, C8 and CC. A precision byte at i + 4 is followed
        // by the height and then the width, so nine bytes from i are needed.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > n)
                return false;
            h = BE16(d + i + 5);
            w = BE16(d + i + 7);
            return true;
        }
        if (m == 0xD9 || m == 0xDA)
            return false;
        // The length counts its own two bytes but not the marker's: a length of 16 moves i by 18.
        i += 2 + len;
    }
    return false;
}

// The whole file, at most kQVArtMaxFileSize bytes; false for a larger or empty one. Throws on
// read errors.
bool ReadWhole(const KQStringW& path, std::vector<uint8>& bytes) {
    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path.c_str(), false, &raw);
    kqrefptr<QVVFSFileView> view(raw);
    raw->Release();
    IKQRandomAccessStream& stream = view->GetStream();
    const sint64 length = stream.Length();
    // The sign is tested before the unsigned comparison. The 64 MiB limit also keeps the length
    // within the sint32 given to Read.
    if (length <= 0 || (uint64)length > kQVArtMaxFileSize)
        return false;
    bytes.resize((size_t)length);
    stream.Seek(0);
    stream.Read(bytes.data(), (sint32)length);
    return true;
}

// Blends in place, in the byte order blue, green, red, alpha. Adding 127 rounds the division: blue
// 200 at alpha 128 gives (25600 + 3175 + 127) / 255 = 113. A fully transparent pixel becomes
// exactly the background.
void MakeOpaque(KQPixmapBuffer& px) {
    for (sint32 y = 0; y < px.height; ++y) {
        uint8* p = (uint8*)px.data + px.pitch * y;
        for (sint32 x = 0; x < px.width; ++x, p += 4) {
            const uint32 a = p[3];
            if (a != 255) {
                p[0] = (uint8)((p[0] * a + kBackB * (255 - a) + 127) / 255);
                p[1] = (uint8)((p[1] * a + kBackG * (255 - a) + 127) / 255);
                p[2] = (uint8)((p[2] * a + kBackR * (255 - a) + 127) / 255);
                p[3] = 255;
            }
        }
    }
}

bool DecodeChecked(const std::vector<uint8>& bytes, KQPixmapBuffer& px) {
    uint32 w = 0, h = 0;
    if (!QVArtReadImageHeaderSize(bytes.data(), bytes.size(), w, h))
        return false;
    // 8192 x 8192 is exactly the pixel limit and passes; 16384 x 16384 is within the side limit
    // but has too many pixels. Testing the header's numbers first refuses such images before any
    // pixels are decoded.
    if (!w || !h || w > kQVArtMaxSide || h > kQVArtMaxSide || (uint64)w * h > kQVArtMaxPixels)
        return false;
    // Decoding goes into a local buffer that is swapped in last, so px is unchanged after a false
    // return or an exception.
    KQPixmapBuffer decoded;
    QVLoadFrameFromMemory(decoded, bytes.data(), bytes.size());
    if (decoded.width <= 0 || decoded.height <= 0)
        return false;
    MakeOpaque(decoded);
    px.swap(decoded);
    return true;
}

class ProgramBackend final : public IQVArtTextureBackend {
public:
    // gl reports which API made the texture. The caller must keep it with the id, because
    // DestroyTexture goes by it and not by the display back end in use at that time.
    uint64 CreateTexture(const KQPixmap& px, bool& gl) override {
        IDisplayBackend* backend = QVUIGetDisplayBackend();
        gl = backend && backend->GetType() == kDisplayBackendOpenGL;
        const size_t rowBytes = (size_t)px.width * 4;
        if (gl) {
            const GLuint texture = GLCreateXRGB8888Texture(px.width, px.height, true, nullptr);
            if (!texture)
                return 0;
            std::vector<uint8> packed(rowBytes * (size_t)px.height);
            for (sint32 y = 0; y < px.height; ++y)
                memcpy(&packed[rowBytes * (size_t)y], (const uint8*)px.data + px.pitch * y, rowBytes);
            glBindTexture(GL_TEXTURE_2D, texture);
            GLUploadXRGB8888(px.width, px.height, packed.data(), 0);
            glBindTexture(GL_TEXTURE_2D, 0);
            return texture;
        }
        SDL_Renderer* renderer = backend ? backend->GetSDLRenderer() : nullptr;
        if (!renderer)
            return 0;
        SDL_Texture* texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, px.width, px.height);
        if (!texture)
            return 0;
        void* pixels = nullptr;
        int pitch = 0;
        // The lock returns the texture's own pitch, which can differ from px.pitch, hence the copy
        // row by row below. On failure the texture is destroyed here, since the returned 0 leaves
        // the caller nothing to free.
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
            SDL_DestroyTexture(texture);
            return 0;
        }
        for (sint32 y = 0; y < px.height; ++y)
            memcpy((uint8*)pixels + (ptrdiff_t)pitch * y, (const uint8*)px.data + px.pitch * y, rowBytes);
        SDL_UnlockTexture(texture);
        return (uint64)(uintptr_t)texture;
    }

    void DestroyTexture(uint64 id, bool gl) override {
        if (!id)
            return;
        if (gl) {
            const GLuint name = (GLuint)id;
            glDeleteTextures(1, &name);
        } else {
            SDL_DestroyTexture((SDL_Texture*)(uintptr_t)id);
        }
    }
};

}  // namespace coverart

IQVArtTextureBackend& QVArtProgramTextureBackend() {
    static coverart::ProgramBackend backend;
    return backend;
}

size_t QVArtPathHash::operator()(const KQStringW& s) const noexcept {
    return std::hash<std::wstring_view>()(std::wstring_view(s.c_str(), s.size()));
}

KQStringA QVArtThumbName(const KQStringW& imagePath) {
    const KQStringA u8 = KQTextWToU8(imagePath.c_str(), (int)imagePath.size());
    const QVMD5Digest digest = QVComputeMD5(u8.c_str(), u8.size());
    static constexpr char kHex[] = "0123456789abcdef";
    // Room for 32 digits and the five bytes of ".png" with its terminating zero, which the memcpy
    // below brings along.
    char name[37];
    for (int i = 0; i < 16; ++i) {
        name[i * 2] = kHex[digest[(size_t)i] >> 4];
        name[i * 2 + 1] = kHex[digest[(size_t)i] & 15];
    }
    memcpy(name + 32, ".png", 5);
    return KQStringA(name);
}

void QVArtFitSize(int w, int h, int& outW, int& outH) {
    outW = w;
    outH = h;
    if (w <= 0 || h <= 0 || (w <= kQVArtThumbWidth && h <= kQVArtThumbHeight))
        return;
    // The smaller factor makes both sides fit: 640 x 640 has 0.5 and 0.375 and becomes 240 x 240.
    // Truncation can reach 0, so 2560 x 4, scaled to 320 x 0.5, has its height raised to 1.
    const double f = std::min((double)kQVArtThumbWidth / w, (double)kQVArtThumbHeight / h);
    outW = std::max(1, (int)(w * f));
    outH = std::max(1, (int)(h * f));
}

// Each format's length test covers the last byte its fields need, such as 24 for PNG, whose height
// ends at byte 23. A zero size can come back with true; DecodeChecked refuses it.
bool QVArtReadImageHeaderSize(const uint8* d, size_t n, uint32& w, uint32& h) {
    using namespace coverart;
    if (!d)
        return false;
    if (n >= 24 && !memcmp(d, "\x89PNG\r\n\x1a\n", 8) && !memcmp(d + 12, "IHDR", 4)) {
        w = BE32(d + 16);
        h = BE32(d + 20);
        return true;
    }
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return JPEGSize(d, n, w, h);
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
        const uint32 headerSize = LE32(d + 14);
        if (headerSize == 12) {
            w = LE16(d + 18);
            h = LE16(d + 20);
        } else {
            // A negative height marks rows stored from the top down, so its absolute value counts.
            // INT32_MIN has no positive counterpart in 32 bits and is refused before the negation.
            const sint32 sw = (sint32)LE32(d + 18), sh = (sint32)LE32(d + 22);
            if (sw <= 0 || sh == INT32_MIN)
                return false;
            w = (uint32)sw;
            h = (uint32)(sh < 0 ? -sh : sh);
        }
        return true;
    }
    if (n >= 10 && (!memcmp(d, "GIF87a", 6) || !memcmp(d, "GIF89a", 6))) {
        w = LE16(d + 6);
        h = LE16(d + 8);
        return true;
    }
    if (n >= 30 && !memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WEBP", 4)) {
        if (!memcmp(d + 12, "VP8 ", 4)) {
            // The low 14 bits are the size; the two above them are a scaling hint.
            w = LE16(d + 26) & 0x3FFF;
            h = LE16(d + 28) & 0x3FFF;
            return true;
        }
        if (!memcmp(d + 12, "VP8L", 4) && d[20] == 0x2F) {
            // Two 14-bit fields, each stored minus 1: 319 in the low one means a width of 320.
            const uint32 bits = LE32(d + 21);
            w = (bits & 0x3FFF) + 1;
            h = ((bits >> 14) & 0x3FFF) + 1;
            return true;
        }
        if (!memcmp(d + 12, "VP8X", 4)) {
            w = LE24(d + 24) + 1;
            h = LE24(d + 27) + 1;
            return true;
        }
    }
    return false;
}

bool QVArtLoadImageFile(const KQStringW& path, KQPixmapBuffer& px) {
    // The loader thread calls this, and an exception leaving a thread's function would end the
    // program, so read and decode errors become false.
    try {
        std::vector<uint8> bytes;
        return coverart::ReadWhole(path, bytes) && coverart::DecodeChecked(bytes, px);
    } catch (...) {
        return false;
    }
}

void QVArtWritePNG(const KQPixmap& px, const wchar_t* path) {
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data = nullptr;
    uint32 size = 0;
    encoder->Encode(px, data, size, false);
    KQFileReplacement file(path);
    file.GetStream().Write(data, (sint32)size);
    // Reached only after the whole image has been written; an exception from the encoder or from
    // Write skips it.
    file.Commit();
}

void QVArtReduce(KQPixmapBuffer& px) {
    int w = 0, h = 0;
    QVArtFitSize(px.width, px.height, w, h);
    if (w == px.width && h == px.height)
        return;
    KQPixmapBuffer scaled;
    scaled.init(w, h, kKQPixmapFormat_XRGB8888);
    // The full-size image stays when the resampler cannot take it.
    if (!KQPixmapResample(scaled, px, nsKQPixmap::kFilterLinear))
        return;
    // The resampler leaves the X byte clear; textures with an alpha channel would draw the
    // picture see-through.
    for (sint32 y = 0; y < scaled.height; ++y) {
        uint8* p = (uint8*)scaled.data + scaled.pitch * y;
        for (sint32 x = 0; x < scaled.width; ++x)
            p[x * 4 + 3] = 255;
    }
    px.swap(scaled);
}

// ---- the cache

GameArtCache::GameArtCache(IQVArtTextureBackend* backend)
    : mpBackend(backend ? backend : &QVArtProgramTextureBackend()) {
    // Started in the body, when the mutex, condition variables, queues and flags the loader uses
    // have been constructed.
    mLoader = std::thread([this] { LoaderThread(); });
}

GameArtCache::~GameArtCache() { Shutdown(); }

void GameArtCache::SetCacheDir(const KQStringA& dir) {
    KQStringA path = dir;
    if (!path.empty() && path[path.size() - 1] != '/')
        path += "/";
    path += "thumbnails";
    try {
        KQCreateDirectory(KQTextU8ToW(path.c_str(), (int)path.size()).c_str());
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mCacheDir = path;
}

KQStringA GameArtCache::GetThumbPath(const KQStringW& imagePath) {
    KQStringA dir;
    {
        // Copied under the lock because the loader calls this while SetCacheDir may be writing.
        // The caller must not hold mMutex, as one thread cannot lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(mMutex);
        dir = mCacheDir;
    }
    if (dir.empty())
        return KQStringA();
    dir += "/";
    dir += QVArtThumbName(imagePath);
    return dir;
}

bool GameArtCache::LoadCachedThumb(const KQStringA& thumbPath, KQPixmapBuffer& px) {
    if (thumbPath.empty())
        return false;
    return QVArtLoadImageFile(KQTextU8ToW(thumbPath.c_str(), (int)thumbPath.size()), px);
}

void GameArtCache::SaveThumb(const KQStringA& thumbPath, const KQPixmap& px) {
    if (thumbPath.empty() || px.width <= 0 || px.height <= 0)
        return;
    try {
        QVArtWritePNG(px, KQTextU8ToW(thumbPath.c_str(), (int)thumbPath.size()).c_str());
    } catch (...) {
    }
}

// The pointer leads into mEntries, so adding or removing entries can invalidate it.
const GameArtCache::CacheEntry* GameArtCache::FindEntry(const KQStringW& path) const {
    const auto it = mIndex.find(path);
    return it == mIndex.end() ? nullptr : &mEntries[it->second];
}

uint64 GameArtCache::GetTexture(const KQStringW& imagePath, int* width, int* height) {
    if (imagePath.empty())
        return 0;
    const auto it = mIndex.find(imagePath);
    if (it != mIndex.end()) {
        CacheEntry& e = mEntries[it->second];
        // Loading and failed entries are marked too, so a path asked for every frame keeps its
        // place. A failed one is not queued again until it has been evicted or cleared.
        e.lastUsed = mFrameCounter;
        if (e.state != kReady)
            return 0;
        if (width)
            *width = e.width;
        if (height)
            *height = e.height;
        return e.textureId;
    }
    if (mEntries.size() >= kMaxEntries) {
        EvictOldest();
        // When all entries were used in this frame, none can go. The path is then not recorded, so
        // a later call tries again.
        if (mEntries.size() >= kMaxEntries)
            return 0;
    }
    CacheEntry e;
    e.state = kLoading;
    e.lastUsed = mFrameCounter;
    e.path = imagePath;
    // The size before push_back is the new entry's index. With the entry recorded, further calls
    // for this path do not queue it again.
    mIndex.emplace(imagePath, mEntries.size());
    mEntries.push_back(std::move(e));
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(imagePath);
    }
    mWake.notify_one();
    return 0;
}

void GameArtCache::EvictOldest() {
    size_t best = mEntries.size();
    for (size_t i = 0; i < mEntries.size(); ++i) {
        // Entries used in the current frame are spared, because their ids have been handed out for
        // drawing in it. Among equally old ones the lowest index goes.
        if (mEntries[i].lastUsed < mFrameCounter && (best == mEntries.size() || mEntries[i].lastUsed < mEntries[best].lastUsed))
            best = i;
    }
    if (best == mEntries.size())
        return;
    mIndex.erase(mEntries[best].path);
    DestroyEntry(mEntries[best]);
    // The last entry fills the gap and its index is corrected, so nothing else shifts: evicting
    // entry 3 of 512 moves entry 511 to 3.
    if (best + 1 != mEntries.size()) {
        mEntries[best] = std::move(mEntries.back());
        mIndex[mEntries[best].path] = best;
    }
    mEntries.pop_back();
}

void GameArtCache::ProcessPending() {
    ++mFrameCounter;
    std::vector<LoadResult> results;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Swapping keeps the lock short; the uploads below then run without holding up the loader.
        results.swap(mResults);
    }
    int uploads = 0;
    std::vector<LoadResult> later;
    for (LoadResult& r : results) {
        const auto it = mIndex.find(r.path);
        // The entry was evicted or cleared while its image was loading, so the result is dropped.
        if (it == mIndex.end())
            continue;
        CacheEntry& e = mEntries[it->second];
        // Failures do not count as uploads. Ten finished images take three frames, with 4, 4 and 2
        // uploads.
        if (!r.image) {
            e.state = kFailed;
        } else if (uploads < kMaxUploadsPerFrame) {
            UploadSurface(e, r.image.get());
            ++uploads;
        } else {
            later.push_back(std::move(r));
        }
    }
    if (!later.empty()) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (LoadResult& r : later)
            mResults.push_back(std::move(r));
    }
}

void GameArtCache::UploadSurface(CacheEntry& e, const KQPixmapBuffer* image) {
    if (!image || image->width <= 0 || image->height <= 0) {
        e.state = kFailed;
        return;
    }
    // An entry can receive two results when its path was requested, cleared and requested again;
    // the earlier texture is freed before its id is overwritten.
    DestroyEntry(e);
    e.width = image->width;
    e.height = image->height;
    bool gl = false;
    const uint64 id = mpBackend->CreateTexture(*image, gl);
    if (!id) {
        e.state = kFailed;
        return;
    }
    e.textureId = id;
    e.gl = gl;
    e.state = kReady;
}

void GameArtCache::DestroyEntry(CacheEntry& e) {
    if (e.textureId)
        mpBackend->DestroyTexture(e.textureId, e.gl);
    e.textureId = 0;
    e.gl = false;
    e.state = kEmpty;
}

void GameArtCache::Clear() {
    // CacheEntry has no destructor that frees its texture, so this must happen before the vector
    // is emptied.
    for (CacheEntry& e : mEntries)
        DestroyEntry(e);
    mEntries.clear();
    mIndex.clear();
}

void GameArtCache::Shutdown() {
    if (mLoader.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Set under the lock so that the loader cannot test the flag, miss the change and then
            // sleep through the notification.
            mbStop = true;
        }
        mWake.notify_all();
        mLoader.join();
    }
    // After the join the loader can add no more results. A second call, as from the destructor
    // after an explicit Shutdown, finds no thread to join and only empties what is already empty.
    Clear();
    std::lock_guard<std::mutex> lock(mMutex);
    mResults.clear();
    mRequests.clear();
}

bool GameArtCache::WaitLoaderIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    // While the loader is held, waiting requests do not count, since they would never be taken and
    // the wait could only time out.
    return mIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return (mRequests.empty() || mbHeld) && !mbLoaderBusy; });
}

void GameArtCache::HoldLoaderForTests(bool held) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mbHeld = held;
    }
    mWake.notify_all();
}

size_t GameArtCache::GetQueuedResultCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mResults.size();
}

void GameArtCache::LoaderThread() {
    for (;;) {
        KQStringW path;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // mbStop is tested apart from mbHeld, so a held loader can still be shut down.
            mWake.wait(lock, [this] { return mbStop || (!mbHeld && !mRequests.empty()); });
            if (mbStop)
                break;
            // The newest request is served first, so images asked for last do not wait behind a
            // long queue. mbLoaderBusy is set under the same lock, so WaitLoaderIdle cannot see an
            // empty queue while this path is still unfinished.
            path = std::move(mRequests.back());
            mRequests.pop_back();
            mbLoaderBusy = true;
        }
        // GetThumbPath locks mMutex itself, so the block above must have released it.
        const KQStringA thumb = GetThumbPath(path);
        auto image = std::make_unique<KQPixmapBuffer>();
        bool ok = LoadCachedThumb(thumb, *image);
        if (!ok) {
            ok = QVArtLoadImageFile(path, *image);
            if (ok) {
                QVArtReduce(*image);
                SaveThumb(thumb, *image);
            }
        }
        if (!ok)
            image.reset();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // A null image tells ProcessPending to mark the entry as failed. The result is queued
            // and the busy flag cleared under one lock, so a waiter that sees the loader idle also
            // finds the result.
            mResults.push_back(LoadResult{std::move(path), std::move(image)});
            mbLoaderBusy = false;
        }
        mIdle.notify_all();
    }
    // SDL keeps its error text per thread; this thread is not SDL's, so free it here.
    SDL_TLSCleanup();
}
