// Test files made at test time by a Python script with real tools (flac, sox, ffmpeg, ...), in
// a temporary folder that goes when the process ends. The script exits with 77 and a message
// when a tool is missing; the test then skips with that message.
#pragma once

#include <support/testpaths.h>
#include <base/types.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct QVTestToolFiles {
    std::string mDir;
    std::string mSkip;
    std::string mFailure;
    std::vector<std::vector<std::string>> mManifest;  // the words of each line

    std::string Path(const std::string& name) const { return mDir + "/" + name; }
};

// Runs `script command DIR` once per script and command in this process.
inline const QVTestToolFiles& QVTestGetToolFiles(const std::string& script, const std::string& command) {
    struct Store {
        std::map<std::string, QVTestToolFiles> mSets;
        ~Store() {
            for (const auto& [key, set] : mSets)
                if (!set.mDir.empty())
                    std::filesystem::remove_all(set.mDir);
        }
    };
    static Store sStore;
    const std::string key = script + " " + command;
    auto it = sStore.mSets.find(key);
    if (it != sStore.mSets.end())
        return it->second;

    QVTestToolFiles& set = sStore.mSets[key];
    char dirTemplate[] = "/tmp/qv_toolfiles_XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        set.mFailure = "cannot make a temporary folder";
        return set;
    }
    set.mDir = dirTemplate;
    const std::string log = set.mDir + "/log.txt";
    const std::string cmd = std::string(QV_PYTHON3) + " " + script + " " + command + " " + set.mDir + " > " + log + " 2>&1";
    const int status = std::system(cmd.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::vector<uint8> text = QVTestReadFile(log);
        (WIFEXITED(status) && WEXITSTATUS(status) == 77 ? set.mSkip : set.mFailure) = std::string(text.begin(), text.end());
        return set;
    }
    std::ifstream manifest(set.mDir + "/manifest.txt");
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        if (!fields.empty())
            set.mManifest.push_back(fields);
    }
    return set;
}

// A script beside the calling test's source file.
#define QV_TEST_TOOL_FILES(var, scriptName, command)                                                      \
    const QVTestToolFiles& var = QVTestGetToolFiles(                                                      \
        QVTestSourceDir(__FILE__) + "/" + scriptName, command);   \
    if (!var.mFailure.empty())                                                                            \
        FAIL() << "file script failed: " << var.mFailure;                                                 \
    if (!var.mSkip.empty())                                                                               \
        GTEST_SKIP() << var.mSkip;
