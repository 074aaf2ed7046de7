// The loader tests' files, made by loader_fixtures.py: "bas" a tokenised BASIC program, "xex"
// an executable with an init routine.
#pragma once

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<uint8> QVTestLoaderFixture(const char* kind) {
    QVTestTempDir dir("loaderfixture");
    const std::string out = dir / "fixture";
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/loader_fixtures.py " +
                               kind + " " + out),
              0);
    return QVTestReadFile(out);
}
