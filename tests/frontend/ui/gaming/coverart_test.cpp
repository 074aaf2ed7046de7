// The cover-art cache over images made by PIL (coverartimages.py): thumbnail names against
// python's hashlib, the reduction table, header checks of oversized and broken files, the
// thumbnails read back by pngcheck and PIL, and the cache's rules (four uploads a frame,
// newest request first, eviction, Clear with loads in flight, Shutdown) on a counting back end.
#include <frontend/ui/gaming/coverart.h>

#include <base/text.h>
#include <base/vfspath.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace coverart_test {

std::string Script() { return QVTestSourceDir(__FILE__) + "/coverartimages.py"; }

KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

class CountingBackend final : public IQVArtTextureBackend {
public:
    uint64 CreateTexture(const KQPixmap& px, bool& gl) override {
        gl = false;
        mCreatedWidths.push_back(px.width);
        // Textures are made of opaque pixels (the X byte set), reduced or not.
        for (sint32 y = 0; y < px.height; ++y)
            for (sint32 x = 0; x < px.width; ++x)
                mAllOpaque &= ((const uint8*)px.data + px.pitch * y)[x * 4 + 3] == 255;
        ++mLive;
        return ++mNext;
    }
    void DestroyTexture(uint64, bool) override {
        --mLive;
        ++mDestroyed;
    }
    std::vector<int> mCreatedWidths;
    bool mAllOpaque = true;
    uint64 mNext = 100;
    int mLive = 0;
    int mDestroyed = 0;
};

class CoverArt : public ::testing::Test {
protected:
    // The images are made once for the suite; each test has its own settings folder.
    static void SetUpTestSuite() {
        sImages = new QVTestTempDir("qvcoverartimg");
        if (QVTestRunCommand(std::string(QV_PYTHON3) + " " + Script() + " make " + *sImages / "") != 0)
            sImagesMade = false;
    }
    static void TearDownTestSuite() {
        delete sImages;
        sImages = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(mDir.ok() && sImages->ok() && sImagesMade);
        std::filesystem::create_directories(mDir / "settings");
    }
    static KQStringW Image(const char* name) { return W(*sImages / name); }
    static inline QVTestTempDir* sImages = nullptr;
    static inline bool sImagesMade = true;

    // Frames until nothing is loading (bounded), as the browser's frames would run. A request
    // that a ready entry was asked again for still counts until the loader has finished it.
    void Pump(GameArtCache& cache, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            const bool idle = cache.WaitLoaderIdle(50);
            cache.ProcessPending();
            bool loading = false;
            for (const auto& e : cache.GetEntries())
                loading |= e.state == GameArtCache::kLoading;
            if (idle && !loading && cache.GetQueuedResultCount() == 0)
                return;
        }
    }

    QVTestTempDir mDir{"qvcoverart"};
    CountingBackend mBackend;
};

TEST_F(CoverArt, ThumbnailNamesAreTheMD5OfTheUTF8Path) {
    const std::vector<std::string> paths = {"/games/Pac-Man.png", "zip://%2Fg%2Fset.zip!Disks/game.png",
                                            "/home/j\xC3\xBCrgen/\xC3\x84rger.jpg", ""};
    std::string cmd = std::string(QV_PYTHON3) + " " + Script() + " md5";
    for (const std::string& p : paths)
        cmd += " '" + p + "'";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(cmd, &out), 0);
    std::istringstream lines(out);
    for (const std::string& p : paths) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(std::string(QVArtThumbName(W(p)).c_str()), expected + ".png") << p;
    }

    GameArtCache cache(&mBackend);
    EXPECT_TRUE(cache.GetThumbPath(W(paths[0])).empty());
    cache.SetCacheDir(KQStringA((mDir / "settings/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(mDir / "settings/thumbnails"));
    EXPECT_EQ(std::string(cache.GetThumbPath(W(paths[0])).c_str()),
              mDir / "settings/thumbnails/" + QVArtThumbName(W(paths[0])).c_str());
}

TEST_F(CoverArt, ReductionFitsIn320By240AndNeverEnlarges) {
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{640, 400, 320, 200}, {100, 50, 100, 50}, {1000, 1, 320, 1}, {320, 240, 320, 240},
                 {321, 240, 320, 239}, {1, 5000, 1, 240}, {4000, 3000, 320, 240}, {333, 777, 102, 240}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        QVArtFitSize(c.w, c.h, w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(CoverArt, HeadersGiveTheDeclaredSize) {
    struct Case {
        const char* name;
        bool ok;
        uint32 w, h;
    } cases[] = {{"wide.png", true, 640, 400}, {"square.jpg", true, 400, 400}, {"tall.bmp", true, 333, 777},
                 {"huge.png", true, 30000, 30000}, {"notimage.png", false, 0, 0}};
    for (const Case& c : cases) {
        std::ifstream in(*sImages / c.name, std::ios::binary);
        const std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint32 w = 0, h = 0;
        EXPECT_EQ(QVArtReadImageHeaderSize(bytes.data(), bytes.size(), w, h), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.name;
            EXPECT_EQ(h, c.h) << c.name;
        }
        // Every cut-short header is refused, not read past its end.
        for (size_t n = 0; n < std::min<size_t>(bytes.size(), 30); ++n)
            QVArtReadImageHeaderSize(bytes.data(), n, w, h);
    }
}

TEST_F(CoverArt, LoadsImagesWritesThumbnailsAndRefusesBadFiles) {
    const KQStringW zipWide = QVMakeVFSPathForZipFile(Image("art.zip").c_str(), L"covers/wide.png");
    const KQStringW zipBig = QVMakeVFSPathForZipFile(Image("art.zip").c_str(), L"covers/big.png");
    struct Case {
        KQStringW path;
        const char* source;  // null: no image
        int w, h;
    } cases[] = {{Image("wide.png"), "wide.png", 320, 200},     {Image("small.png"), "small.png", 100, 50},
                 {Image("line.png"), "line.png", 320, 1},       {Image("square.jpg"), "square.jpg", 240, 240},
                 {Image("tall.bmp"), "tall.bmp", 102, 240},     {Image("alpha.png"), "alpha.png", 200, 150},
                 {zipWide, "wide.png", 320, 200},               {Image("truncated.png"), nullptr, 0, 0},
                 {Image("notimage.png"), nullptr, 0, 0},        {Image("huge.png"), nullptr, 0, 0},
                 {zipBig, nullptr, 0, 0},                       {Image("missing.png"), nullptr, 0, 0}};

    GameArtCache cache(&mBackend);
    cache.SetCacheDir(KQStringA((mDir / "settings").c_str()));
    for (const Case& c : cases)
        EXPECT_EQ(cache.GetTexture(c.path), 0u);
    Pump(cache);

    for (const Case& c : cases) {
        const std::string name = KQTextWToU8(c.path.c_str(), -1).c_str();
        const GameArtCache::CacheEntry* e = cache.FindEntry(c.path);
        ASSERT_NE(e, nullptr) << name;
        const std::string thumb = cache.GetThumbPath(c.path).c_str();
        int w = 0, h = 0;
        const uint64 id = cache.GetTexture(c.path, &w, &h);
        if (!c.source) {
            EXPECT_EQ(e->state, GameArtCache::kFailed) << name;
            EXPECT_EQ(id, 0u) << name;
            EXPECT_FALSE(std::filesystem::exists(thumb)) << name;
            continue;
        }
        EXPECT_EQ(e->state, GameArtCache::kReady) << name;
        EXPECT_NE(id, 0u) << name;
        EXPECT_EQ(w, c.w) << name;
        EXPECT_EQ(h, c.h) << name;
        ASSERT_TRUE(std::filesystem::exists(thumb)) << name;
        EXPECT_EQ(QVTestRunCommand("pngcheck -q '" + thumb + "' >/dev/null"), 0) << name;
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + Script() + " check '" + thumb + "' " +
                                       *sImages / c.source,
                                   &out),
                  0);
        int tw = 0, th = 0, diff = 999;
        std::istringstream(out) >> tw >> th >> diff;
        EXPECT_EQ(tw, c.w) << name;
        EXPECT_EQ(th, c.h) << name;
        // Our linear reduction against PIL's; JPEG and the gradient's steps add a little.
        EXPECT_LE(diff, 12) << name;
    }

    EXPECT_TRUE(mBackend.mAllOpaque);

    // A thumbnail found is used as it is: neither reduced nor written again.
    const std::string thumb = cache.GetThumbPath(Image("wide.png")).c_str();
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"from PIL import Image;Image.new('RGB',(7,3),(1,2,3)).save('" +
                               thumb + "')\""),
              0);
    GameArtCache second(&mBackend);
    second.SetCacheDir(KQStringA((mDir / "settings").c_str()));
    second.GetTexture(Image("wide.png"));
    Pump(second);
    int w = 0, h = 0;
    EXPECT_NE(second.GetTexture(Image("wide.png"), &w, &h), 0u);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
}

TEST_F(CoverArt, AtMostFourUploadsAFrameAndNewestRequestFirst) {
    GameArtCache cache(&mBackend);
    cache.HoldLoaderForTests(true);
    const char* names[] = {"small.png", "line.png", "alpha.png", "tall.bmp", "wide.png"};
    for (const char* n : names)
        cache.GetTexture(Image(n));
    // The same path asked again before it loads is queued once.
    cache.GetTexture(Image("small.png"));
    cache.HoldLoaderForTests(false);
    ASSERT_TRUE(cache.WaitLoaderIdle(20000));
    ASSERT_EQ(cache.GetQueuedResultCount(), 5u);

    cache.ProcessPending();
    EXPECT_EQ(mBackend.mCreatedWidths, (std::vector<int>{320, 102, 200, 320}));
    EXPECT_EQ(cache.GetQueuedResultCount(), 1u);
    cache.ProcessPending();
    EXPECT_EQ(mBackend.mCreatedWidths, (std::vector<int>{320, 102, 200, 320, 100}));
    EXPECT_EQ(cache.GetQueuedResultCount(), 0u);
}

TEST_F(CoverArt, EvictsTheOldestUnusedEntryAndNoneDrawnThisFrame) {
    GameArtCache cache(&mBackend);
    cache.HoldLoaderForTests(true);
    auto path = [&](int i) { return W(*sImages / ("none" + std::to_string(i) + ".png")); };
    cache.ProcessPending();
    for (int i = 0; i < 512; ++i)
        cache.GetTexture(path(i));
    ASSERT_EQ(cache.GetEntries().size(), 512u);
    // Every entry was asked for in this frame: nothing is evicted, nothing queued.
    EXPECT_EQ(cache.GetTexture(path(512)), 0u);
    EXPECT_EQ(cache.FindEntry(path(512)), nullptr);
    EXPECT_EQ(cache.GetEntries().size(), 512u);

    // Next frame: all equally old, the lowest position goes and the last entry takes its place.
    cache.ProcessPending();
    cache.GetTexture(path(512));
    EXPECT_EQ(cache.FindEntry(path(0)), nullptr);
    ASSERT_NE(cache.FindEntry(path(512)), nullptr);
    EXPECT_EQ(cache.GetEntries()[0].path, path(511));
    EXPECT_EQ(cache.GetEntries()[511].path, path(512));

    // A frame later every entry but one is drawn again: that one is evicted.
    cache.ProcessPending();
    for (int i = 1; i <= 512; ++i)
        if (i != 7)
            cache.GetTexture(path(i));
    cache.GetTexture(path(513));
    EXPECT_EQ(cache.FindEntry(path(7)), nullptr);
    EXPECT_NE(cache.FindEntry(path(513)), nullptr);
    EXPECT_EQ(cache.GetEntries().size(), 512u);

    // The evicted entries' late results are dropped; the others end failed.
    cache.HoldLoaderForTests(false);
    Pump(cache);
    EXPECT_EQ(cache.FindEntry(path(0)), nullptr);
    EXPECT_EQ(cache.FindEntry(path(7)), nullptr);
    EXPECT_EQ(cache.FindEntry(path(300))->state, GameArtCache::kFailed);
    EXPECT_EQ(cache.GetEntries().size(), 512u);
}

TEST_F(CoverArt, FailedImagesAreNotRetriedUntilCleared) {
    GameArtCache cache(&mBackend);
    cache.GetTexture(Image("notimage.png"));
    Pump(cache);
    ASSERT_EQ(cache.FindEntry(Image("notimage.png"))->state, GameArtCache::kFailed);
    cache.GetTexture(Image("notimage.png"));
    EXPECT_TRUE(cache.WaitLoaderIdle(5000));
    EXPECT_EQ(cache.GetQueuedResultCount(), 0u);
    cache.Clear();
    cache.GetTexture(Image("notimage.png"));
    EXPECT_EQ(cache.FindEntry(Image("notimage.png"))->state, GameArtCache::kLoading);
    EXPECT_TRUE(cache.WaitLoaderIdle(5000));
    EXPECT_EQ(cache.GetQueuedResultCount(), 1u);
}

TEST_F(CoverArt, ClearLeavesLoadsRunningAndARepeatedRequestGetsTheResult) {
    GameArtCache cache(&mBackend);
    cache.SetCacheDir(KQStringA((mDir / "settings").c_str()));
    cache.HoldLoaderForTests(true);
    cache.GetTexture(Image("small.png"));
    cache.GetTexture(Image("wide.png"));
    cache.ProcessPending();
    cache.Clear();
    EXPECT_TRUE(cache.GetEntries().empty());
    cache.GetTexture(Image("small.png"));
    cache.HoldLoaderForTests(false);
    // Both loads are done before the results are taken: the entry is ready after the first, so
    // pumping alone could stop before the second (a loaded host's loader is slower than a pass).
    ASSERT_TRUE(cache.WaitLoaderIdle(10000));
    Pump(cache);
    ASSERT_NE(cache.FindEntry(Image("small.png")), nullptr);
    EXPECT_EQ(cache.FindEntry(Image("small.png"))->state, GameArtCache::kReady);
    EXPECT_EQ(cache.FindEntry(Image("wide.png")), nullptr);
    // The request made before Clear was still queued: both of its loads reach the new entry,
    // the later replacing the earlier texture; the cleared path's result is dropped.
    EXPECT_EQ(mBackend.mCreatedWidths, (std::vector<int>{100, 100}));
    EXPECT_EQ(mBackend.mLive, 1);
    // Both loads ran and wrote their thumbnails.
    EXPECT_TRUE(std::filesystem::exists(cache.GetThumbPath(Image("small.png")).c_str()));
    EXPECT_TRUE(std::filesystem::exists(cache.GetThumbPath(Image("wide.png")).c_str()));
}

TEST_F(CoverArt, ShutdownWithLoadsPendingFreesEverything) {
    {
        GameArtCache cache(&mBackend);
        cache.GetTexture(Image("small.png"));
        cache.GetTexture(Image("line.png"));
        Pump(cache);
        EXPECT_EQ(mBackend.mLive, 2);
        cache.HoldLoaderForTests(true);
        for (const char* n : {"wide.png", "tall.bmp", "alpha.png"})
            cache.GetTexture(Image(n));
        cache.HoldLoaderForTests(false);
        cache.WaitLoaderIdle(20000);
        cache.GetTexture(Image("square.jpg"));
        cache.Shutdown();
        EXPECT_TRUE(cache.GetEntries().empty());
        EXPECT_EQ(cache.GetQueuedResultCount(), 0u);
    }
    EXPECT_EQ(mBackend.mLive, 0);
    EXPECT_EQ(mBackend.mDestroyed, 2);
}

}  // namespace coverart_test
