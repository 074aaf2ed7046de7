// Small text helpers the symbol file readers share: blanks are spaces and tabs.
#pragma once

#include <cstring>

namespace qvsymfiletext {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

inline bool StartsWith(const char* line, const char* prefix) { return !strncmp(line, prefix, strlen(prefix)); }

}  // namespace qvsymfiletext
