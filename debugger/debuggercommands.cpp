// The command table and the command aliases.
#include <debugger/debuggercore.h>

#include <base/hash.h>
#include <cpu/cpuconsole.h>

#include <algorithm>
#include <cstring>

namespace {

// Splits at single spaces; two spaces in a row make an empty token.
kqvector<KQStringA> SplitTokens(const char* s) {
    kqvector<KQStringA> tokens;
    for (;;) {
        const char* end = strchr(s, ' ');
        if (!end) {
            tokens.push_back(KQStringA(s));
            return tokens;
        }
        tokens.push_back(KQStringA(s, (size_t)(end - s)));
        s = end + 1;
    }
}

struct Captures {
    const char* mpSlot[10] = {};
};

// Matches one pattern token against a word from its start; a token used up matches whatever
// follows in the word.
bool MatchToken(const KQStringA& token, const char* arg, Captures& captures) {
    bool escape = false;
    for (char c : token) {
        if (escape) {
            if (c == '%') {
                if (*arg != '%')
                    return false;
                ++arg;
                escape = false;
            } else if (c >= '0' && c <= '9') {
                captures.mpSlot[c - '0'] = arg;
                return true;
            } else {
                return false;
            }
        } else if (c == '%') {
            escape = true;
        } else {
            if (!*arg || *arg != c)
                return false;
            ++arg;
        }
    }
    return !escape;
}

void AppendText(kqfastvector<char>& buffer, const char* s) {
    while (*s)
        buffer.push_back(*s++);
    buffer.push_back(0);
}

}  // namespace

size_t QVDebuggerCommandTable::NameHash::operator()(const KQStringA& s) const {
    return KQHashString32(s.c_str(), (uint32)s.size());
}

void QVDebuggerCommandTable::AddCommand(const char* name, QVDebuggerCmdFn fn) {
    mCommands[KQStringA(name)] = fn;
}

bool QVDebuggerCommandTable::InvokeCommand(const char* name, QVDebuggerCmdParser& parser) const {
    const auto it = mCommands.find(KQStringA(name));
    if (it == mCommands.end())
        return false;
    it->second(parser);
    return true;
}

bool QVDebuggerCommandTable::HasCommand(const char* name) const {
    return mCommands.find(KQStringA(name)) != mCommands.end();
}

bool QVDebuggerIsCommandDefined(const char* name) { return QVGetDebuggerObject().IsCommandDefined(name); }

bool QVDebuggerCommandTable::IsAliasPresent(const char* name) const {
    return mAliases.find(KQStringA(name)) != mAliases.end();
}

const char* QVDebuggerCommandTable::GetAlias(const char* name, const char* pattern) const {
    const auto it = mAliases.find(KQStringA(name));
    if (it == mAliases.end() || !pattern)
        return nullptr;
    for (const auto& entry : it->second) {
        if (entry.first == pattern)
            return entry.second.c_str();
    }
    return nullptr;
}

void QVDebuggerCommandTable::SetAlias(const char* name, const char* pattern, const char* command) {
    const KQStringA key(name);
    if (command) {
        AliasEntries& entries = mAliases[key];
        if (!pattern) {
            entries.clear();
            entries.push_back({KQStringA("%*"), KQStringA(command)});
            return;
        }
        for (const auto& entry : entries) {
            if (entry.first == pattern)
                return;  // the first definition stays
        }
        entries.push_back({KQStringA(pattern), KQStringA(command)});
        return;
    }

    const auto it = mAliases.find(key);
    if (it == mAliases.end())
        return;
    if (!pattern) {
        mAliases.erase(it);
        return;
    }
    AliasEntries& entries = it->second;
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->first == pattern) {
            entries.erase(e);
            break;
        }
    }
    if (entries.empty())
        mAliases.erase(it);
}

bool QVDebuggerCommandTable::RedefineAlias(const char* name, const char* pattern, const char* command) {
    const auto it = mAliases.find(KQStringA(name));
    if (it == mAliases.end())
        return false;
    for (auto& entry : it->second) {
        if (entry.first == pattern) {
            entry.second = command;
            return true;
        }
    }
    return false;
}

void QVDebuggerCommandTable::ListAliases() const {
    if (mAliases.empty()) {
        QVConsoleWrite("No command aliases defined.\n");
        return;
    }

    QVConsoleWrite("Current command aliases:\n");
    kqvector<const std::pair<const KQStringA, AliasEntries>*> sorted;
    for (const auto& alias : mAliases)
        sorted.push_back(&alias);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return strcmp(a->first.c_str(), b->first.c_str()) < 0; });

    for (const auto* alias : sorted) {
        for (const auto& entry : alias->second) {
            KQStringA line(alias->first);
            line += ' ';
            line += entry.first;
            while (line.size() < 10)
                line += ' ';
            line += " -> ";
            line += entry.second;
            line += '\n';
            QVConsoleWrite(line.c_str());
        }
    }
}

bool QVDebuggerCommandTable::MatchAlias(const char* name, const char* const* argv, int argc,
                                        kqfastvector<char>& buffer, kqfastvector<const char*>& outArgv) const {
    const auto it = mAliases.find(KQStringA(name));
    if (it == mAliases.end())
        return false;

    buffer.clear();
    outArgv.clear();

    for (const auto& entry : it->second) {
        Captures captures;
        int i = 0;
        int restFrom = -1;
        bool ok = true;
        // An empty pattern has no token: it matches the alias typed without arguments.
        const kqvector<KQStringA> pattern =
            entry.first.empty() ? kqvector<KQStringA>() : SplitTokens(entry.first.c_str());
        for (const KQStringA& token : pattern) {
            if (token == "%*") {
                restFrom = i;
                break;
            }
            if (i == argc || !MatchToken(token, argv[i], captures)) {
                ok = false;
                break;
            }
            ++i;
        }
        if (!ok || (restFrom < 0 && i != argc))
            continue;

        // Offsets first: the buffer moves as it grows.
        kqfastvector<size_t> offsets;
        for (const KQStringA& token : SplitTokens(entry.second.c_str())) {
            if (token == "%*") {
                for (int j = restFrom < 0 ? argc : restFrom; j < argc; ++j) {
                    offsets.push_back(buffer.size());
                    AppendText(buffer, argv[j]);
                }
                continue;
            }

            offsets.push_back(buffer.size());
            for (size_t k = 0; k < token.size(); ++k) {
                const char c = token[k];
                if (c != '%') {
                    buffer.push_back(c);
                    continue;
                }
                if (++k >= token.size())
                    break;
                const char d = token[k];
                if (d == '%')
                    buffer.push_back('%');
                else if (d >= '0' && d <= '9' && captures.mpSlot[d - '0']) {
                    for (const char* s = captures.mpSlot[d - '0']; *s; ++s)
                        buffer.push_back(*s);
                }
            }
            buffer.push_back(0);
        }

        for (size_t offset : offsets)
            outArgv.push_back(buffer.data() + offset);
        outArgv.push_back(nullptr);
        return true;
    }

    return true;
}

void QVDebugger::DefineCommands(const QVDebuggerCmdDef* defs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        mCommands.AddCommand(defs[i].mpName, defs[i].mpFn);
}
