// The hard disks made from host folders: binds their device kinds to their factories.
#pragma once

void QVBindVirtualHardDiskFactories();
