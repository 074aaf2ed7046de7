#include <sio/diskvirtualfolder.h>
#include <sio/diskvirtualfolderutil.h>

#include <base/directory.h>
#include <base/path.h>
#include <core/configvar.h>
#include <core/logchannel.h>

QVLogChannel g_QVLCVDisk(false, 0, "VDISK", "Virtual disk activity");
QVConfigVarInt32 g_QVCVDiskVSDFSMaxFilesInDir("disk.vsdfs.max_files_in_dir", 256);

static const bool sVDiskLogRegistered = (QVLogRegisterChannel(&g_QVLCVDisk), true);

void* QVDiskImageVirtualFolderBase::AsInterface(uint32 id) {
    return id == IQVDiskImage::kTypeID ? static_cast<IQVDiskImage*>(this) : nullptr;
}

void QVDiskImageVirtualFolderBase::WritePhysicalSector(uint32, const void*, uint32, uint8) {
    QVThrowDiskReadOnlyException();
}

bool QVDiskImageVirtualFolderBase::WriteVirtualSector(uint32, const void*, uint32) {
    QVThrowDiskReadOnlyException();
}

bool QVVirtualFolderAcceptLink(KQDirectoryIterator& it) {
    if (!it.IsLink())
        return true;

    // A link counts with what it leads to: its size is the target's, and links to folders (which
    // could lead back up the tree) or to nothing are left out.
    const uint32 attributes = KQFileGetAttributes(it.GetFullPath().c_str());
    if (attributes == kKQFileAttr_Invalid || (attributes & kKQFileAttr_Directory))
        return false;
    return it.ResolveLinkSize();
}
