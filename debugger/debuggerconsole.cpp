// Console lines: splitting and joining words, running a line, the active commands, the prompt
// and the target command.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/text.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/disasm.h>

#include <algorithm>
#include <cstring>

namespace {

void (*g_pEvaluator)(const char* expression) = nullptr;

}  // namespace

void QVConsoleSetEvaluator(void (*evaluate)(const char* expression)) { g_pEvaluator = evaluate; }

int QVDebuggerParseArgv(const char* line, kqfastvector<char>& buffer, kqfastvector<const char*>& argv) {
    buffer.clear();
    argv.clear();

    kqfastvector<size_t> starts;
    const char* s = line;
    for (;;) {
        while (*s == ' ')
            ++s;
        if (!*s)
            break;

        starts.push_back(buffer.size());

        bool escapes = false;
        if (s[0] == '\\' && s[1] == '"') {
            escapes = true;
            ++s;
        }

        if (*s == '"') {
            ++s;
            buffer.push_back('"');
            while (*s && *s != '"') {
                char c = *s++;
                if (escapes && c == '\\') {
                    if (!*s)
                        break;  // a backslash at the very end is dropped
                    c = *s++;
                    if (c == 'n')
                        c = '\n';
                }
                buffer.push_back(c);
            }
            if (*s == '"')
                ++s;
            buffer.push_back('"');
        } else {
            while (*s && *s != ' ')
                buffer.push_back(*s++);
        }
        buffer.push_back(0);
    }

    const int argc = (int)starts.size();
    argv.resize(starts.size() + 1);
    for (size_t i = 0; i < starts.size(); ++i)
        argv[i] = buffer.data() + starts[i];
    argv[starts.size()] = nullptr;
    return argc;
}

void QVDebuggerSerializeArgv(KQStringA& out, int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        if (i)
            out += ' ';

        const char* arg = argv[i];
        if (arg[0] != '"') {
            out += arg;
            continue;
        }

        // The content runs from after the opening quote to a closing quote that ends the word.
        const char* content = arg + 1;
        size_t len = strlen(content);
        if (len && content[len - 1] == '"')
            --len;

        bool needsEscapes = false;
        for (size_t j = 0; j < len; ++j) {
            if (content[j] == '\\' || content[j] == '"')
                needsEscapes = true;
        }

        if (needsEscapes)
            out += '\\';
        out += '"';
        for (size_t j = 0; j < len; ++j) {
            const char c = content[j];
            if (needsEscapes && (c == '\\' || c == '"'))
                out += '\\';
            out += c;
        }
        out += '"';
    }
}

QVDebuggerCmdParser::QVDebuggerCmdParser(int argc, const char* const* argv) {
    if (argc > 0)
        mArgs.assign(argv, (size_t)argc);
}

const char* QVDebuggerCmdParser::GetNextArgument() {
    if (mArgs.empty())
        return nullptr;
    const char* arg = mArgs.front();
    mArgs.erase(mArgs.begin());
    return arg;
}

QVDebuggerCmdParser& QVDebuggerCmdParser::operator>>(int) {
    if (!mArgs.empty())
        throw KQException("Extraneous argument: %s", mArgs.front());
    return *this;
}

void QVConsoleExecuteCommand(const char* line, bool echo) { QVGetDebuggerObject().ExecuteCommand(line, echo); }

void QVDebugger::ExecuteCommand(const char* line, bool echo) {
    if (!mActiveCommands.empty()) {
        IQVDebuggerActiveCommand* cmd = mActiveCommands.back();
        if (!cmd->ProcessSubCommand(line)) {
            IQVDebuggerActiveCommand* const* pos = std::find(mActiveCommands.begin(), mActiveCommands.end(), cmd);
            if (pos != mActiveCommands.end())
                mActiveCommands.erase(pos);
            cmd->EndCommand();
            cmd->Release();
        }
        UpdatePrompt();
        return;
    }

    if (echo) {
        QVConsolePrintfImpl("%s> ", mPrompt.c_str());
        QVConsolePrintfImpl("%s\n", line);
    } else if (!*line) {
        return;
    }

    kqfastvector<char> buffer;
    kqfastvector<const char*> argv;
    int argc = QVDebuggerParseArgv(line, buffer, argv);
    if (!argc) {
        if (!echo)
            return;
        const KQStringA last = mLastCommand;
        argc = QVDebuggerParseArgv(last.c_str(), buffer, argv);
        if (!argc)
            return;
    } else if (echo) {
        mLastCommand = argv[0];
    }

    const char* word = argv[0];
    if (word[0] == '~') {
        QVConsoleCmdTarget(word, argc - 1, argv.data() + 1);
        return;
    }

    kqfastvector<char> aliasBuffer;
    kqfastvector<const char*> aliasArgv;
    const char* const* args = argv.data();
    if (word[0] == '`') {
        ++word;
    } else if (mCommands.MatchAlias(word, argv.data() + 1, argc - 1, aliasBuffer, aliasArgv)) {
        if (aliasArgv.empty() || !aliasArgv[0]) {
            QVConsolePrintfImpl("Incorrect parameters for alias '%s'.\n", word);
            return;
        }
        args = aliasArgv.data();
        argc = (int)aliasArgv.size() - 1;
        word = args[0];
    }

    QVDebuggerCmdParser parser(argc - 1, args + 1);
    if (mCommands.InvokeCommand(word, parser))
        return;

    if (!strcmp(word, "?") && g_pEvaluator) {
        if (argc < 2) {
            g_pEvaluator(nullptr);
            return;
        }
        // The line as typed from the first word after "?"; an alias's expansion joined again.
        KQStringA expression;
        if (args == argv.data() && *line) {
            const char* s = line;
            while (*s == ' ')
                ++s;
            while (*s && *s != ' ')
                ++s;
            while (*s == ' ')
                ++s;
            expression = s;
        } else {
            QVDebuggerSerializeArgv(expression, argc - 1, args + 1);
        }
        g_pEvaluator(expression.c_str());
        return;
    }

    QVConsolePrintfImpl("Unrecognized command '%s'. \".help\" for help\n", word);
}

void QVDebugger::StartActiveCommand(IQVDebuggerActiveCommand* command) {
    command->AddRef();
    mActiveCommands.push_back(command);
    try {
        command->BeginCommand(this);
    } catch (...) {
        if (!mActiveCommands.empty() && mActiveCommands.back() == command)
            mActiveCommands.pop_back();
        command->Release();
        throw;
    }
    UpdatePrompt();
}

void QVDebugger::UpdatePrompt() {
    KQStringA prompt;
    if (mActiveCommands.empty()) {
        if (mCurrentTargetIndex || mTargets.size() > 1)
            prompt.sprintf("Quelvan:%u", mCurrentTargetIndex);
        else
            prompt = "Quelvan";
    } else {
        IQVDebuggerActiveCommand* cmd = mActiveCommands.back();
        prompt = cmd->IsBusy() ? "BUSY" : cmd->GetPrompt();
    }

    if (prompt != mPrompt) {
        mPrompt = prompt;
        mPromptChanged.Raise(this, mPrompt.c_str());
    }
}

void QVConsoleCmdTarget(const char* word, int, const char* const*) {
    QVDebugger& dbg = QVGetDebuggerObject();

    if (!word[1]) {
        kqfastvector<IQVDebugTarget*> targets;
        dbg.GetTargetList(targets);
        QVConsoleWrite("ID  TimeSkew  Type                Name\n");
        for (size_t i = 0; i < targets.size(); ++i) {
            IQVDebugTarget* t = targets[i];
            if (!t)
                continue;
            KQStringA type = KQTextWToU8(KQStringSpanW(QVDebugGetDisasmModeDisplayName(t->GetDisasmMode())));
            type.append_sprintf(" @ %.3gMHz", t->GetDisplayCPUClock() / 1000000.0);
            QVConsolePrintfImpl("%2u  %7d   %-19s %s\n", (unsigned)i, (int)t->GetTimeSkew(), type.c_str(), t->GetName());
        }
        return;
    }

    const char* s = word + 1;
    if ((unsigned char)(*s - '0') > 9) {
        QVConsolePrintfImpl("Unknown target command: %s.\n", word);
        return;
    }

    uint32 index = 0;
    while ((unsigned char)(*s - '0') <= 9)
        index = index * 10 + (uint32)(*s++ - '0');

    if (!*s)
        return;

    if (s[0] == 's' && !s[1]) {
        if (dbg.SetTarget(index)) {
            QVCPUExecState state{};
            dbg.GetTarget()->GetExecState(state);
            dbg.SetFrameExtPC(state.mPC);
            QVConsolePrintfImpl("Target now set to %u:%s.\n", index, dbg.GetTarget()->GetName());
        } else
            QVConsolePrintfImpl("Invalid target ID: %u.\n", index);
        return;
    }

    QVConsolePrintfImpl("Unknown target command: %s.\n", word);
}
