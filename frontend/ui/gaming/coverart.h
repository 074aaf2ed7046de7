// The cover-art cache of the game browser: image files (a game's artPath, plain or inside an
// archive) become textures that tiles and rows draw. A loader thread reads, decodes and reduces
// every image to fit 320 x 240 and keeps the result as a PNG thumbnail in the settings folder's
// "thumbnails" (named by the MD5 of the image path), so that later runs read the small file;
// the UI thread only turns finished images into textures, at most four per frame. At most 512
// textures are kept; the least recently drawn one makes room. One instance, owned by the game
// browser (GetGameArtCache). Every method but the loader's runs on the UI thread.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <pixmap/pixmap.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// Where textures come from: the program's (GL textures on the OpenGL back end, streaming SDL
// textures otherwise) or a test's.
class IQVArtTextureBackend {
public:
    virtual ~IQVArtTextureBackend() = default;
    // px is XRGB8888 with opaque pixels; the id ImGui draws, 0 when none could be made.
    virtual uint64 CreateTexture(const KQPixmap& px, bool& gl) = 0;
    virtual void DestroyTexture(uint64 id, bool gl) = 0;
};

// The program's back end, by the UI's display back end at the time of each call.
IQVArtTextureBackend& QVArtProgramTextureBackend();

// Images and files above these are refused before decoding (from the file's header).
inline constexpr uint64 kQVArtMaxFileSize = 64u << 20;
inline constexpr uint32 kQVArtMaxSide = 16384;
inline constexpr uint64 kQVArtMaxPixels = 64u << 20;
inline constexpr int kQVArtThumbWidth = 320;
inline constexpr int kQVArtThumbHeight = 240;

// The 32 lower-case hexadecimal digits of the MD5 of the path in UTF-8, then ".png".
KQStringA QVArtThumbName(const KQStringW& imagePath);
// The size an image of w x h is reduced to (never enlarged; each side at least 1).
void QVArtFitSize(int w, int h, int& outW, int& outH);
// The width and height a PNG, JPEG, BMP, GIF or WebP header declares; false for anything else or
// a header cut short.
bool QVArtReadImageHeaderSize(const uint8* data, size_t size, uint32& width, uint32& height);
// Reads (at most kQVArtMaxFileSize), checks the header's size and decodes an image file (a
// virtual file system path with "://" or a host file) into px as opaque XRGB8888 (a translucent
// image over the art background). False, px untouched, for every failure.
bool QVArtLoadImageFile(const KQStringW& path, KQPixmapBuffer& px);
// Writes px as an 8-bit truecolour PNG, replacing the file whole; throws KQException.
void QVArtWritePNG(const KQPixmap& px, const wchar_t* path);
// Reduces px in place to QVArtFitSize's size with a linear filter; nothing when it fits.
void QVArtReduce(KQPixmapBuffer& px);

struct QVArtPathHash {
    size_t operator()(const KQStringW& s) const noexcept;
};

class GameArtCache {
public:
    enum : sint32 { kEmpty = 0, kLoading = 1, kReady = 2, kFailed = 3 };
    static constexpr size_t kMaxEntries = 512;
    static constexpr int kMaxUploadsPerFrame = 4;

    struct CacheEntry {
        sint32 state = kEmpty;
        uint64 textureId = 0;
        bool gl = false;
        sint32 width = 0, height = 0;
        uint32 lastUsed = 0;
        KQStringW path;
    };

    // Starts the loader thread (std::system_error when it cannot). A null back end is the
    // program's.
    explicit GameArtCache(IQVArtTextureBackend* backend = nullptr);
    ~GameArtCache();
    GameArtCache(const GameArtCache&) = delete;
    GameArtCache& operator=(const GameArtCache&) = delete;

    // dir + "/thumbnails" (no second '/' when dir ends in one; "thumbnails" for an empty dir),
    // created when missing.
    void SetCacheDir(const KQStringA& dir);
    // Empty until SetCacheDir.
    KQStringA GetThumbPath(const KQStringW& imagePath);
    // A thumbnail as opaque XRGB8888; false for an empty path or a file that does not decode.
    static bool LoadCachedThumb(const KQStringA& thumbPath, KQPixmapBuffer& px);
    // Writes px as a PNG (replacing the file whole); failures are ignored.
    static void SaveThumb(const KQStringA& thumbPath, const KQPixmap& px);

    // The texture id of a ready image (its size through the non-null pointers), else 0; the
    // first request of a path queues it for the loader.
    uint64 GetTexture(const KQStringW& imagePath, int* width = nullptr, int* height = nullptr);
    // Once per frame, before that frame's GetTexture calls: the frame counter advances and at
    // most four finished images become textures.
    void ProcessPending();
    // Forgets every entry; loads already requested go on, and a path requested again receives
    // their result.
    void Clear();
    // Stops and joins the loader, clears, drops queued results. Only destruction follows.
    void Shutdown();

    // For tests: the entries, the frame counter, the requests waiting and whether the loader is
    // between requests with nothing to do.
    const std::vector<CacheEntry>& GetEntries() const { return mEntries; }
    const CacheEntry* FindEntry(const KQStringW& path) const;
    uint32 GetFrameCounter() const { return mFrameCounter; }
    // Waits (bounded by the number of calls the test makes) until the loader has taken and
    // finished every request; true when it has.
    bool WaitLoaderIdle(int timeoutMs);
    size_t GetQueuedResultCount();
    // While held the loader takes no request (tests queue several and see the order served).
    void HoldLoaderForTests(bool held);

private:
    struct LoadResult {
        KQStringW path;
        std::unique_ptr<KQPixmapBuffer> image;  // null: no image
    };

    void EvictOldest();
    void UploadSurface(CacheEntry& entry, const KQPixmapBuffer* image);
    void DestroyEntry(CacheEntry& entry);
    void LoaderThread();

    IQVArtTextureBackend* mpBackend;
    std::unordered_map<KQStringW, size_t, QVArtPathHash> mIndex;
    std::vector<CacheEntry> mEntries;
    uint32 mFrameCounter = 0;

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::vector<KQStringW> mRequests;
    std::vector<LoadResult> mResults;
    bool mbStop = false;
    bool mbLoaderBusy = false;
    bool mbHeld = false;
    KQStringA mCacheDir;  // under mMutex
    std::thread mLoader;
};
