// The update checker: fetches the update feed once, reads it on the emulation thread and hands
// the result (null when the feed could not be read) to every callback added before then.
// Nothing starts it on this platform, whose download operation starts no download.
#pragma once

#include <frontend/platform/updatefeed.h>

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>

#include <vector>

class IQVAsyncDispatcher;
class QVAsyncDownloader;

using QVUpdateCallback = kqfunction<void(const QVUpdateFeedInfo*)>;

KQStringW QVUpdateGetFeedUrl(bool testChannel);
bool QVUpdateIsTestChannelDefault();

class QVUpdateChecker {
public:
    explicit QVUpdateChecker(IQVAsyncDispatcher& dispatcher) : mDispatcher(dispatcher) {}
    ~QVUpdateChecker();
    QVUpdateChecker(const QVUpdateChecker&) = delete;
    QVUpdateChecker& operator=(const QVUpdateChecker&) = delete;

    void Init(bool testChannel);
    void AddCallback(QVUpdateCallback callback) { mCallbacks.push_back(std::move(callback)); }

    // Download completion (any thread): keeps the bytes and queues Process.
    void OnDownloaded(const void* data, size_t length);
    // Emulation thread: reads the feed and calls (then drops) the callbacks.
    void Process();

    void Shutdown();

private:
    void ReleaseDownload();

    IQVAsyncDispatcher& mDispatcher;
    QVAsyncDownloader* mpDownloader = nullptr;
    std::vector<uint8> mBytes;
    uint64 mToken = 0;
    std::vector<QVUpdateCallback> mCallbacks;
};

void QVUpdateInit(bool testChannel, IQVAsyncDispatcher& dispatcher, QVUpdateCallback callback);
void QVUpdateShutdown();
