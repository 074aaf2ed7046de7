#include <debugger/search/cmdwords.h>

#include <base/exception.h>

QVCmdWords::QVCmdWords(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i)
        mWords.push_back(argv[i]);
}

const char* QVCmdWords::TakeFront() {
    if (mWords.empty())
        return nullptr;
    const char* w = mWords.front();
    mWords.erase(mWords.begin());
    return w;
}

const char* QVCmdWords::TakeFirst(const kqfunction<bool(const char*)>& test) {
    for (auto it = mWords.begin(); it != mWords.end(); ++it) {
        if (test(*it)) {
            const char* w = *it;
            mWords.erase(it);
            return w;
        }
    }
    return nullptr;
}

void QVCmdWords::CheckEnd() const {
    if (!mWords.empty())
        throw KQException("Extraneous argument: %s", mWords.front());
}
