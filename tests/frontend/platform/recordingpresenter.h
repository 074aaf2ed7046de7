// A message-box presenter that records every box and answers with a scripted result.
#pragma once

#include <frontend/platform/uiplatform.h>

#include <string>
#include <vector>

class QVTestRecordingPresenter final : public IQVUIMessageBoxPresenter {
public:
    QVTestRecordingPresenter() { QVUISetMessageBoxPresenter(this); }
    ~QVTestRecordingPresenter() { QVUISetMessageBoxPresenter(nullptr); }
    QVTestRecordingPresenter(const QVTestRecordingPresenter&) = delete;
    QVTestRecordingPresenter& operator=(const QVTestRecordingPresenter&) = delete;

    int Show(const QVUIMessageBoxRequest& request) override {
        mBoxes.push_back(request);
        return mAnswer;
    }

    // "icon|title|message|buttons" with buttons as "text=result" plus "*" for the Return default
    // and "!" for the Escape default; "simple" for a plain box.
    std::string Describe(size_t index) const {
        const QVUIMessageBoxRequest& r = mBoxes.at(index);
        std::string s = std::to_string((int)r.mIcon) + "|" + r.mTitle + "|" + r.mMessage + "|";
        if (r.mbSimple)
            s += "simple";
        for (const QVUIMessageBoxButton& b : r.mButtons) {
            s += std::string(" ") + b.mpText + "=" + std::to_string(b.mResult);
            if (b.mbReturnDefault)
                s += "*";
            if (b.mbEscapeDefault)
                s += "!";
        }
        return s;
    }

    std::vector<QVUIMessageBoxRequest> mBoxes;
    int mAnswer = 0;
};
