// ".help" over the built-in help document.
#include <debugger/commands/cmdhelp.h>

#include <base/stream.h>
#include <base/textstream.h>
#include <core/resources.h>
#include <cpu/cpuconsole.h>

#include <cctype>
#include <cstring>

namespace cmdhelp {

constexpr int kHelpDocumentId = 143;

bool LoadBuiltInDocument(kqfastvector<uint8>& buffer) { return QVLoadMiscResource(kHelpDocumentId, buffer); }

QVHelpDocumentLoader g_pLoader = LoadBuiltInDocument;

// The line as shown: without its marker and one space after it.
const char* DisplayedForm(const char* line) {
    if (!*line)
        return line;
    ++line;
    return *line == ' ' ? line + 1 : line;
}

void WriteLine(const char* text) {
    QVConsoleWrite(text);
    QVConsoleWrite("\n");
}

bool SameName(const char* a, size_t len, const char* name, size_t nameLen) {
    if (len != nameLen)
        return false;
    for (size_t i = 0; i < len; ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)name[i]))
            return false;
    }
    return true;
}

// Whether a heading's name list holds the name: names end at a space, a comma or the line
// end; spaces after a comma lead to the next name, anything else ends the list.
bool HeadingHolds(const char* heading, const char* name) {
    const size_t nameLen = strlen(name);
    const char* p = DisplayedForm(heading);
    for (;;) {
        const char* start = p;
        while (*p && *p != ' ' && *p != ',')
            ++p;
        if (SameName(start, (size_t)(p - start), name, nameLen))
            return true;
        if (*p != ',')
            return false;
        ++p;
        while (*p == ' ')
            ++p;
    }
}

void PrintOverview(KQTextStream& text) {
    while (const char* line = text.GetNextLine()) {
        switch (line[0]) {
            case '!':
            case '+':
            case '.':
            case '>':
                WriteLine(DisplayedForm(line));
                break;
            default:
                break;
        }
    }
}

void PrintDetail(KQTextStream& text, const char* name) {
    bool inSection = false;
    bool detailShown = false;
    while (const char* line = text.GetNextLine()) {
        const char marker = line[0];
        if (marker == '!' || marker == '>')
            continue;
        if (marker == '+' || marker == '^') {
            // Only the first matching section is shown.
            if (inSection)
                break;
            if (HeadingHolds(line, name)) {
                inSection = true;
                WriteLine(DisplayedForm(line));
            }
        } else if (inSection) {
            WriteLine(DisplayedForm(line));
            if (marker && marker != '.')
                detailShown = true;
        }
    }
    if (!detailShown) {
        QVConsoleWrite("\n  No detailed help available for command: ");
        QVConsoleWrite(name);
        QVConsoleWrite(".\n");
    }
}

}  // namespace cmdhelp

using namespace cmdhelp;

void QVConsoleCmdHelpSetLoader(QVHelpDocumentLoader loader) { g_pLoader = loader ? loader : LoadBuiltInDocument; }

void QVConsoleCmdHelp(QVDebuggerCmdParser& parser) {
    const char* name = parser.GetNextArgument();

    kqfastvector<uint8> document;
    if (!g_pLoader(document)) {
        QVConsoleWrite("Unable to load help.\n");
        return;
    }
    KQMemoryStream stream(document.data(), (uint32)document.size());
    KQTextStream text(&stream);
    if (name)
        PrintDetail(text, name);
    else
        PrintOverview(text);
}
