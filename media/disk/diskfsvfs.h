// "qvfs://" paths: a file inside the DOS file system of a disk image, opened read-only
// through the virtual file system.
#pragma once

class QVVFSFileView;

// Installs QVVFSOpenQvfsFileView as the virtual file system's qvfs handler.
void QVVFSInstallQvfsHandler();

// Loads the outer view as a disk image, mounts its file system read-only and returns a new
// view (one reference) over the bytes of the file the inner path names. Throws KQException.
void QVVFSOpenQvfsFileView(QVVFSFileView& outer, const wchar_t* innerPath, QVVFSFileView** out);
