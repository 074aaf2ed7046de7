// Helpers the two virtual-folder disks share.
#pragma once

class KQDirectoryIterator;

// Whether a listed entry may be shown: plain entries always; a symbolic link only when it leads
// to an existing file, whose size then replaces the link's own.
bool QVVirtualFolderAcceptLink(KQDirectoryIterator& it);
