/*
 * Keeps one process-wide checker that requests the feed, stores the received bytes and passes the
 * parsed result to the waiting callbacks. The completion may arrive on another thread, so it only
 * stores the bytes and queues the parsing on the dispatcher. Shutting down cancels both stages.
 */
#include <frontend/platform/updatecheck.h>

#include <frontend/platform/uiplatform.h>

#include <core/asyncdispatcher.h>
#include <core/configvar.h>

#include <memory>

QVConfigVarBool g_QVCVUpdateUseLocalTestUrl("update.use_local_test_url", false);

namespace updatecheck {

std::unique_ptr<QVUpdateChecker> g_pChecker;

}  // namespace updatecheck

KQStringW QVUpdateGetFeedUrl(bool testChannel) {
    if (g_QVCVUpdateUseLocalTestUrl)
        return KQStringW(testChannel ? L"http://127.0.0.1:8000/quelvan-update-dev.xml"
                                     : L"http://127.0.0.1:8000/quelvan-update-release.xml");
    return KQStringW(testChannel ? L"https://quelvan.example/feeds/quelvan-update-dev.xml"
                                 : L"https://quelvan.example/feeds/quelvan-update-release.xml");
}

bool QVUpdateIsTestChannelDefault() {
    return true;
}

QVUpdateChecker::~QVUpdateChecker() {
    Shutdown();
}

// Nulling the pointer makes repeated calls harmless, which matters because Shutdown runs again
// from the destructor.
void QVUpdateChecker::ReleaseDownload() {
    if (mpDownloader) {
        mpDownloader->Cancel();
        mpDownloader->Release();
        mpDownloader = nullptr;
    }
}

void QVUpdateChecker::Init(bool testChannel) {
    ReleaseDownload();
    const KQStringW url = QVUpdateGetFeedUrl(testChannel);
    QVAsyncDownloadUrl(
        url.c_str(), L"Quelvan/dev", 0x400000,
        [this](const void* data, size_t length, bool ok) { OnDownloaded(ok ? data : nullptr, ok ? length : 0); },
        &mpDownloader);
}

void QVUpdateChecker::OnDownloaded(const void* data, size_t length) {
    const uint8* bytes = static_cast<const uint8*>(data);
    mBytes.assign(bytes, bytes + (bytes ? length : 0));
    // The bytes are stored before queueing, and the token lets Shutdown withdraw the call.
    mDispatcher.Queue(&mToken, [this] { Process(); });
}

void QVUpdateChecker::Process() {
    QVUpdateFeedInfo info;
    const bool ok = info.Parse(mBytes.data(), mBytes.size());
    std::vector<QVUpdateCallback> callbacks;
    // Swapped out first, so a callback may add another without disturbing this loop. The info is a
    // local: its pointer is valid only during the call.
    callbacks.swap(mCallbacks);
    for (QVUpdateCallback& callback : callbacks)
        callback(ok ? &info : nullptr);
}

void QVUpdateChecker::Shutdown() {
    // The download goes first; otherwise a completion could queue Process again just after it was
    // cancelled.
    ReleaseDownload();
    mDispatcher.Cancel(&mToken);
    mCallbacks.clear();
    mBytes.clear();
}

void QVUpdateInit(bool testChannel, IQVAsyncDispatcher& dispatcher, QVUpdateCallback callback) {
    // Only the call that creates the checker decides the channel and dispatcher; later calls just
    // add their callback.
    if (!updatecheck::g_pChecker) {
        updatecheck::g_pChecker = std::make_unique<QVUpdateChecker>(dispatcher);
        updatecheck::g_pChecker->Init(testChannel);
    }
    updatecheck::g_pChecker->AddCallback(std::move(callback));
}

void QVUpdateShutdown() {
    updatecheck::g_pChecker.reset();
}
