// The tests' precompiled header: GoogleTest, the standard headers and the base headers that many
// tests include. Every test file is compiled as if it began with this header; files still
// include what they use, so that they build the same without it (-DQV_PCH=OFF). Only headers
// that every test binary may see belong here (base/ and the test support), and only headers
// that change rarely: a change here recompiles every test.
#pragma once

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/exception.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/text.h>
#include <base/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
