#include <machine/videomanager.h>

#include <algorithm>
#include <base/string.h>
#include <cstring>
#include <machine/machinedevices.h>

QVVideoManager::QVVideoManager() = default;
QVVideoManager::~QVVideoManager() = default;

void QVVideoManager::ResetActivityCounters() {
    for (OutputInfo& info : mOutputs)
        info.mLastActivityCounter = info.mpOutput->GetActivityCounter();
}

int QVVideoManager::CheckForNewlyActiveOutputs() {
    int first = -1;
    for (size_t i = 0; i < mOutputs.size(); ++i) {
        OutputInfo& info = mOutputs[i];
        const uint32 counter = info.mpOutput->GetActivityCounter();
        if (counter != info.mLastActivityCounter) {
            info.mLastActivityCounter = counter;
            if (first < 0)
                first = (int)i;
        }
    }
    return first;
}

uint32 QVVideoManager::GetOutputCount() const { return (uint32)mOutputs.size(); }

uint32 QVVideoManager::GetOutputListChangeCount() const { return mListChangeCount; }

IQVDeviceVideoOutput* QVVideoManager::GetOutput(uint32 index) const {
    return index < mOutputs.size() ? mOutputs[index].mpOutput : nullptr;
}

IQVDeviceVideoOutput* QVVideoManager::GetOutputByName(const char* name) const {
    for (const OutputInfo& info : mOutputs) {
        if (!std::strcmp(info.mpOutput->GetName(), name))
            return info.mpOutput;
    }
    return nullptr;
}

int QVVideoManager::IndexOfOutput(IQVDeviceVideoOutput* output) const {
    if (!output)
        return -1;
    for (size_t i = 0; i < mOutputs.size(); ++i) {
        if (mOutputs[i].mpOutput == output)
            return (int)i;
    }
    return -1;
}

void QVVideoManager::AddVideoOutput(IQVDeviceVideoOutput* output) {
    if (!output)
        return;

    const wchar_t* name = output->GetDisplayName();
    const auto pos = std::lower_bound(mOutputs.begin(), mOutputs.end(), name, [](const OutputInfo& info, const wchar_t* key) {
        const wchar_t* s = info.mpOutput->GetDisplayName();
        return KQStringSpanW(s).comparei(key) < 0;
    });
    const uint32 index = (uint32)(pos - mOutputs.begin());
    mOutputs.insert(pos, OutputInfo{output, output->GetActivityCounter()});
    ++mListChangeCount;

    mAddedList.InvokeAll(index);
}

void QVVideoManager::RemoveVideoOutput(IQVDeviceVideoOutput* output) {
    const int index = IndexOfOutput(output);
    if (index < 0)
        return;

    mRemovingList.InvokeAll((uint32)index);

    // A listener may have changed the list; take out the entry wherever it is now.
    const int now = IndexOfOutput(output);
    if (now >= 0) {
        mOutputs.erase(mOutputs.begin() + now);
        ++mListChangeCount;
    }
}

IQVDeviceVideoManager::NotifyList& QVVideoManager::OnAddedOutput() { return mAddedList; }

IQVDeviceVideoManager::NotifyList& QVVideoManager::OnRemovingOutput() { return mRemovingList; }
