// The registry of alternate video outputs: devices add their output when they start and remove
// it when they stop; a display side lists them, finds one by name and watches their activity.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/notifylist.h>
#include <vector>

class IQVDeviceVideoOutput;

class IQVDeviceVideoManager {
public:
    // Listeners of the added and removing events get the output's index.
    using IndexListener = kqfunction<void(uint32)>;
    using NotifyList = QVNotifyList<const IndexListener*>;

    // Takes every output's current activity counter as seen.
    virtual void ResetActivityCounters() = 0;
    // Takes every changed activity counter as seen; the index of the first output whose
    // counter changed, or -1.
    virtual int CheckForNewlyActiveOutputs() = 0;

    virtual uint32 GetOutputCount() const = 0;
    // Starts at 1 and grows by one with every addition and removal.
    virtual uint32 GetOutputListChangeCount() const = 0;
    // Null at or past the count.
    virtual IQVDeviceVideoOutput* GetOutput(uint32 index) const = 0;
    // The first output whose short name equals name exactly (case-sensitive), or null.
    virtual IQVDeviceVideoOutput* GetOutputByName(const char* name) const = 0;
    // -1 for null or an output that is not registered.
    virtual int IndexOfOutput(IQVDeviceVideoOutput* output) const = 0;

    // Inserts the output before every output whose display name does not sort below its own
    // (ignoring case), then raises the added event with its index. Null is ignored.
    virtual void AddVideoOutput(IQVDeviceVideoOutput* output) = 0;
    // Raises the removing event with the output's index, then takes it out. An output that is
    // not registered is ignored.
    virtual void RemoveVideoOutput(IQVDeviceVideoOutput* output) = 0;

    virtual NotifyList& OnAddedOutput() = 0;
    virtual NotifyList& OnRemovingOutput() = 0;

protected:
    ~IQVDeviceVideoManager() = default;
};

// The simulator's one manager; it does not own the outputs.
class QVVideoManager final : public IQVDeviceVideoManager {
public:
    QVVideoManager();
    QVVideoManager(const QVVideoManager&) = delete;
    QVVideoManager& operator=(const QVVideoManager&) = delete;
    ~QVVideoManager();

    void ResetActivityCounters() override;
    int CheckForNewlyActiveOutputs() override;
    uint32 GetOutputCount() const override;
    uint32 GetOutputListChangeCount() const override;
    IQVDeviceVideoOutput* GetOutput(uint32 index) const override;
    IQVDeviceVideoOutput* GetOutputByName(const char* name) const override;
    int IndexOfOutput(IQVDeviceVideoOutput* output) const override;
    void AddVideoOutput(IQVDeviceVideoOutput* output) override;
    void RemoveVideoOutput(IQVDeviceVideoOutput* output) override;
    NotifyList& OnAddedOutput() override;
    NotifyList& OnRemovingOutput() override;

    struct OutputInfo {
        IQVDeviceVideoOutput* mpOutput;
        uint32 mLastActivityCounter;
    };

private:
    std::vector<OutputInfo> mOutputs;
    uint32 mListChangeCount = 1;
    NotifyList mAddedList;
    NotifyList mRemovingList;
};
