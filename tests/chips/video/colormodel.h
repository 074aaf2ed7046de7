// Runs the double-precision colour model (colormodel.py, under Debian's Python with numpy) and
// hands its output lines to the tests, split into words.
#pragma once

#include <support/testpaths.h>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace videotest {

struct ModelLine {
    std::vector<std::string> mWords;
};

inline std::vector<ModelLine> RunColorModel() {
    static std::vector<ModelLine> sLines;
    if (!sLines.empty())
        return sLines;

    std::string script = QVTestSourceDir(__FILE__) + "/colormodel.py";
    const std::string command = std::string(QV_PYTHON3) + " '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return sLines;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        return sLines;

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ModelLine l;
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            l.mWords.push_back(w);
        sLines.push_back(l);
    }
    return sLines;
}

}  // namespace videotest
