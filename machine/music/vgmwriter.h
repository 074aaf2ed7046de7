// Records the machine's POKEY register writes as a VGM 1.72 file: writes are gathered per
// 44.1 kHz sample and only changes against the state already in the file are written, before
// the wait that follows them. A Gd3 tag naming the system closes the file.
#pragma once

#include <base/refcount.h>
#include <base/types.h>

class QVSimulator;

class IQVVgmWriter : public IKQRefCount {
public:
    virtual void Init(const wchar_t* path, QVSimulator& sim) = 0;
    virtual void Shutdown() = 0;
    virtual void CheckExceptions() = 0;

    virtual ~IQVVgmWriter() = default;
};

kqrefptr<IQVVgmWriter> QVCreateVgmWriter();
