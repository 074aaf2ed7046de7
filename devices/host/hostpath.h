// Host paths kept inside a shared folder: every path a host folder device opens, creates,
// lists, moves, deletes or makes current is resolved (links followed in the part that exists)
// and must lie inside the folder's own resolved path. A link that leads outside is treated as
// absent and never followed.
#pragma once

#include <base/string.h>

// The folder with links resolved and a trailing '/'; empty when it does not exist.
KQStringW QVHostFolderResolve(const wchar_t* folder);

// The resolved form of path when it lies inside the resolved folder (or is the folder itself).
// An existing path resolves through its links; with mayCreate, a missing last component is
// accepted below an existing, contained parent (a dangling link is not). False otherwise.
bool QVHostPathResolveInside(const KQStringW& resolvedFolder, const wchar_t* path, bool mayCreate,
                             KQStringW& resolved);

// Opens a resolved path with the open(2) flags plus O_NOFOLLOW; -1 on failure.
int QVHostPathOpen(const KQStringW& resolved, int flags);

// Moves an entry without ever replacing one of the target name. Throws KQException.
void QVHostPathMoveNoReplace(const wchar_t* from, const wchar_t* to);
