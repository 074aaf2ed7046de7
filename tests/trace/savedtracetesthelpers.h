// Shared by the saved-trace tests: the processor-extension flags set for a scope, and a job run
// through the python model of the saved CPU trace (savedtrace_model.py).
#pragma once

#include <base/cpufeatures.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>
#include <trace/savedtrace.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>
#include <iterator>
#include <string>

// Restores the processor-extension flags when it goes.
class QVTestExtensionScope {
public:
    explicit QVTestExtensionScope(long ext) : mSaved(g_lCPUExtensionsEnabled) { CPUEnableExtensions(ext); }
    ~QVTestExtensionScope() { CPUEnableExtensions(mSaved); }

    QVTestExtensionScope(const QVTestExtensionScope&) = delete;
    QVTestExtensionScope& operator=(const QVTestExtensionScope&) = delete;

private:
    long mSaved;
};

// Runs the model over the job text (written into dir) and returns what it wrote to its output
// file; a failure when the model fails.
inline ::testing::AssertionResult QVTestRunSavedTraceModel(const QVTestTempDir& dir, const std::string& job,
                                                           std::string& output) {
    const std::string jobPath = dir / "job.txt";
    const std::string outPath = dir / "model-out.bin";
    std::ofstream(jobPath) << job;
    std::string log;
    const int rc = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/savedtrace_model.py " +
                                        jobPath + " " + outPath,
                                    &log);
    if (rc)
        return ::testing::AssertionFailure() << "model exit " << rc << ": " << log;
    std::ifstream in(outPath, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ::testing::AssertionSuccess();
}

// A package of the root the function fills, written as the trace viewer writes it.
inline std::vector<uint8> SaveRoot(const std::function<void(QVSavedTraceRoot&, IQVSaveStateSerializer&)>& fill) {
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSavedTraceSerializer());
        kqrefptr<QVSavedTraceRoot> root(new QVSavedTraceRoot);
        s->BeginSerialize(*zip);
        fill(*root, *s);
        s->EndSerialize(*root);
        zip->Finalize();
    }
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

// The root record of a package (null when it is of an unknown type); direct members read at once.
inline kqrefptr<QVSavedTraceRoot> LoadRoot(const std::vector<uint8>& bytes) {
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    KQZipArchive zip;
    zip.Init(&stream);
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSavedTraceDeserializer());
    IQVSerializable* root = nullptr;
    d->Deserialize(zip, &root, nullptr);
    kqrefptr<QVSavedTraceRoot> r(static_cast<QVSavedTraceRoot*>(root));
    if (root)
        root->Release();
    return r;
}
