// The Disk drives window's per-drive menu (new, save, revert, swap, shift, interleave,
// file-system conversion, folder mounts, boot sectors, archive expansion) and the Create Disk
// window it opens.
#pragma once

#include <media/disk/diskgeometry.h>

#include <string>

class QVDiskInterface;
class QVSimulator;
struct QVUIState;
struct SDL_Window;

void QVUIRenderDiskDriveContextMenu(int drive, QVDiskInterface& disk, QVSimulator& sim, QVUIState& state,
                                    SDL_Window* window);
void QVUIRenderCreateDiskDialog(QVSimulator& sim);

// Whether Create Disk accepts a geometry for a file system (0 None .. 5 SpartaDOS).
bool QVUICreateDiskGeometryValid(int fileSystem, int sectorCount, int bootSectors, int sectorSize);
// The save-as dialog's filter index to the image format (ATR for "All Files" and any other).
QVDiskImageFormat QVUIDiskSaveFormatForFilter(int filter);

// "Show disk image file": the percent-encoded file URL of the folder that holds the image's host
// file (through any nesting); empty when that folder does not exist.
std::string QVUIDiskFolderURL(const wchar_t* imagePath);

// Applied on the main thread from the disk windows' pending list.
void QVUIDiskApplySaveAs(QVSimulator& sim, int drive, const char* path, int filter);
void QVUIDiskApplyBootSectors(QVSimulator& sim, int drive, const char* path);
void QVUIDiskApplyMountFolder(QVSimulator& sim, int drive, const char* folder, bool spartaDOS);
