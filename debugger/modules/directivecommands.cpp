/*
 * Turns directive texts into console command lines and cuts command text back into single
 * commands. The two halves must agree on quoting: the builders open a quoted section with a
 * backslash and a double quote and escape inside it, and the splitter recognises that opening, so
 * a semicolon within an argument does not end the command.
 */
#include <debugger/modules/directivecommands.h>

#include <debugger/debugger.h>

#include <cstring>

namespace directivecommands {

// Backslash, double quote, the text with every backslash and double quote escaped, double quote.
void AppendQuoted(KQStringA& out, const char* text, size_t length) {
    // The text a"b comes out as \"a\"b" here; the closing quote carries no backslash.
    out += '\\';
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// For a format text: as AppendQuoted's body, with "%" doubled and control bytes dropped.
void AppendFormatText(KQStringA& out, const char* text) {
    for (const char* s = text; *s; ++s) {
        const uint8 c = (uint8)*s;
        // Line feeds, DEL and the bytes 128 to 159 go, which keeps the command on one line.
        if (c < 32 || (c >= 127 && c <= 159))
            continue;
        if (c == '\\' || c == '"')
            out += '\\';
        else if (c == '%')
            out += '%';
        out += (char)c;
    }
}

}  // namespace directivecommands

KQStringA QVDebuggerMakeTraceCommand(const char* arguments) {
    namespace dc = directivecommands;
    kqfastvector<char> buffer;
    kqfastvector<const char*> argv;
    const int argc = QVDebuggerParseArgv(arguments, buffer, argv);

    KQStringA cmd("`.printf ");
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const size_t len = strlen(arg);
        if (arg[0] == '"') {
            // A lone double quote has length 1 and counts as unclosed, so the length passed below
            // is 0 and does not wrap.
            const bool closed = len > 1 && arg[len - 1] == '"';
            dc::AppendQuoted(cmd, arg + 1, len - 1 - (closed ? 1 : 0));
        } else if (strpbrk(arg, ";\"")) {
            // Left bare, a semicolon would split the command and a quote would open a section.
            dc::AppendQuoted(cmd, arg, len);
        } else {
            cmd += arg;
        }
        cmd += ' ';
    }
    return cmd;
}

KQStringA QVDebuggerMakeAssertCommand(uint32 address, const char* fileName, uint32 line, const char* expression) {
    KQStringA cmd(".printf \\\"");
    if (fileName && *fileName) {
        cmd.append_sprintf("Assert failed at $%04X (", address);
        directivecommands::AppendFormatText(cmd, fileName);
        cmd.append_sprintf(":%u): ", line);
    } else {
        cmd.append_sprintf("Assert failed at $%04X: ", address);
    }
    directivecommands::AppendFormatText(cmd, expression);
    cmd += '"';
    return cmd;
}

void QVDebuggerSplitCommands(const char* text, kqvector<KQStringA>& out) {
    const char* s = text;
    while (*s) {
        while (*s == ' ')
            ++s;
        const char* start = s;
        bool quoted = false;
        bool escapes = false;
        for (; *s; ++s) {
            const char c = *s;
            if (quoted) {
                // The s[1] test keeps a final backslash from carrying the scan past the
                // terminator.
                if (escapes && c == '\\' && s[1])
                    ++s;
                else if (c == '"')
                    quoted = false;
            } else if (c == ';') {
                break;
            } else if (c == '"') {
                quoted = true;
                escapes = false;
            } else if (c == '\\' && s[1] == '"') {
                quoted = true;
                escapes = true;
                ++s;
            }
        }
        // For "a;; b" this yields "a" and "b". An unclosed quote runs to the end of the text, and
        // blanks after a command are kept.
        if (s != start)
            out.push_back(KQStringA(KQStringSpanA(start, (size_t)(s - start))));
        if (*s == ';')
            ++s;
    }
}
