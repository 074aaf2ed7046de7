// Command aliases: the built-in set, clearing and listing them, and defining one.
#include <debugger/commands/cmdconsole.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>

#include <cctype>
#include <cstring>

namespace cmdalias {

// Rewrites one command line syntax into the debugger's own by registering name, pattern and
// template triples with the debugger object, which holds the aliases between commands. A built-in
// table supplies a whole set at once, while two commands define, replace or delete a single alias.
// Both of these check the name first, then look up whether the alias exists, and only then change
// it. With the table loaded, "m 600 10" fits the pattern "%1 %2" and becomes "db 600 L>10".
struct Alias {
    const char* mpName;
    const char* mpPattern;
    const char* mpTemplate;
};

// In the order they are set: within one name the more specific patterns come first, since the
// first pattern that matches wins.
constexpr Alias kA8Aliases[] = {
    {"cont", "", "g"},
    {"show", "", "r"},
    {"stack", "", "k"},
    {"setpc", "%1", "r pc %1"},
    {"seta", "%1", "r a %1"},
    {"sets", "%1", "r s %1"},
    {"setx", "%1", "r x %1"},
    {"sety", "%1", "r y %1"},
    {"setn", "%1", "r p.n %1"},
    {"setv", "%1", "r p.v %1"},
    {"setd", "%1", "r p.d %1"},
    {"seti", "%1", "r p.i %1"},
    {"setz", "%1", "r p.z %1"},
    {"setc", "%1", "r p.c %1"},
    {"setn", "", "r p.n 1"},
    {"setv", "", "r p.v 1"},
    {"setd", "", "r p.d 1"},
    {"seti", "", "r p.i 1"},
    {"setz", "", "r p.z 1"},
    {"setc", "", "r p.c 1"},
    {"clrn", "", "r p.n 0"},
    {"clrv", "", "r p.v 0"},
    {"clrd", "", "r p.d 0"},
    {"clri", "", "r p.i 0"},
    {"clrz", "", "r p.z 0"},
    {"clrc", "", "r p.c 0"},
    {"c", "%1 %*", "e %1 %*"},
    {"d", "", "u"},
    {"d", "%1", "u %1"},
    {"f", "%1 %2 %3 %*", "f %1 L>%2 %3 %*"},
    {"m", "", "db"},
    {"m", "%1", "db %1"},
    {"m", "%1 %2", "db %1 L>%2"},
    {"s", "%1 %2 %3 %*", "s %1 L>%2 %3 %*"},
    {"sum", "%1 %2", ".sum %1 L>%2"},
    {"bpc", "%1", "bp %1"},
    {"history", "", "h"},
    {"g", "", "t"},
    {"r", "", "gr"},
    {"b", "", "bl"},
    {"b", "?", ".help bp"},
    {"b", "c", "bc *"},
    {"b", "d %1", "bc %1"},
    {"b", "pc=%1", "bp %1"},
    {"antic", "", ".antic"},
    {"gtia", "", ".gtia"},
    {"pia", "", ".pia"},
    {"pokey", "", ".pokey"},
    {"dlist", "", ".dumpdlist"},
    {"dlist", "%1", ".dumpdlist %1"},
    {"labels", "%1", ".loadsym %1"},
    {"coldstart", "", ".restart"},
    {"warmstart", "", ".warmreset"},
    {"help", "", ".help"},
    {"?", "", ".help"},
    {"?", "%*", "? %*"},
};
// Pins the table's length, so adding or dropping an entry fails to compile until this count is
// changed too.
static_assert(std::size(kA8Aliases) == 56);

// An optional '.', a letter, then letters, digits and '_'.
bool IsValidAliasName(const char* s) {
    // A lone "." or an empty string fails at the letter test, which then sees the terminating
    // null.
    if (*s == '.')
        ++s;
    // The cast matters because isalpha is undefined for negative values, which a plain char above
    // 0x7F can be.
    if (!isalpha((unsigned char)*s))
        return false;
    while (*++s) {
        if (!isalnum((unsigned char)*s) && *s != '_')
            return false;
    }
    return true;
}

}  // namespace cmdalias

void QVConsoleCmdAliasA8(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVDebugger& dbg = QVGetDebuggerObject();
    // Nothing is cleared beforehand, and the names skip IsValidAliasName, which would refuse "?".
    for (const cmdalias::Alias& a : cmdalias::kA8Aliases)
        dbg.SetCommandAlias(a.mpName, a.mpPattern, a.mpTemplate);
    QVConsoleWrite("Atari800-compatible command aliases set.\n");
}

void QVConsoleCmdAliasClearAll(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().ClearCommandAliases();
    QVConsoleWrite("Command aliases cleared.\n");
}

void QVConsoleCmdAliasList(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().ListCommandAliases();
}

// Defines an alias for a bare command or, when the command is left out, deletes it.
void QVConsoleCmdAliasSet(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    QVDebuggerCmdName command(false);
    parser >> name >> command >> 0;

    const char* alias = name.mName.c_str();
    if (!cmdalias::IsValidAliasName(alias))
        throw KQException("Invalid alias name: %s\n", alias);

    QVDebugger& dbg = QVGetDebuggerObject();
    // Read before the change, since it picks both the message and whether there is anything to
    // delete.
    const bool existed = dbg.IsCommandAliasPresent(alias);
    if (command.mbValid) {
        // The added " %*" hands on whatever follows the alias: the command "db" is stored as "db
        // %*".
        KQStringA text = command.mName;
        text += " %*";
        dbg.SetCommandAlias(alias, nullptr, text.c_str());
        QVConsolePrintfImpl(existed ? "Redefined alias: %s.\n" : "Defined alias: %s.\n", alias);
    } else if (existed) {
        dbg.SetCommandAlias(alias, nullptr, nullptr);
        QVConsolePrintfImpl("Deleted alias: %s.\n", alias);
    } else {
        QVConsolePrintfImpl("Unknown alias: %s.\n", alias);
    }
}

// Like QVConsoleCmdAliasSet, but for one pattern of a name, with the template stored exactly as
// given and no " %*" added.
void QVConsoleCmdAliasPattern(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString spec(true);
    QVDebuggerCmdString command(false);
    parser >> spec >> command >> 0;

    const char* s = spec.mName.c_str();
    // Splits at the first space only: "m %1 %2" gives the name "m" and the pattern "%1 %2".
    // Without a space the pattern is empty, and a leading space leaves an empty name, which is
    // rejected below.
    const char* space = strchr(s, ' ');
    const KQStringA alias = space ? KQStringA(s, (size_t)(space - s)) : KQStringA(s);
    const KQStringA pattern = space ? KQStringA(space + 1) : KQStringA();
    if (!cmdalias::IsValidAliasName(alias.c_str()))
        throw KQException("Invalid alias name: %s\n", alias.c_str());

    QVDebugger& dbg = QVGetDebuggerObject();
    // The lookup takes name and pattern together, so "m %1" can be new while "m %1 %2" is already
    // defined.
    const bool existed = dbg.GetCommandAlias(alias.c_str(), pattern.c_str()) != nullptr;
    if (command.mbValid) {
        // A pattern already there keeps its place in the list and takes the new template.
        if (existed)
            dbg.RedefineCommandAlias(alias.c_str(), pattern.c_str(), command.mName.c_str());
        else
            dbg.SetCommandAlias(alias.c_str(), pattern.c_str(), command.mName.c_str());
        QVConsolePrintfImpl(existed ? "Redefined alias: %s %s.\n" : "Defined alias: %s %s.\n", alias.c_str(),
                            pattern.c_str());
    } else if (existed) {
        // The null template asks for deletion, and passing the pattern names which of the alias's
        // entries is meant.
        dbg.SetCommandAlias(alias.c_str(), pattern.c_str(), nullptr);
        QVConsolePrintfImpl("Deleted alias: %s %s.\n", alias.c_str(), pattern.c_str());
    } else {
        QVConsolePrintfImpl("Unknown alias: %s %s.\n", alias.c_str(), pattern.c_str());
    }
}
