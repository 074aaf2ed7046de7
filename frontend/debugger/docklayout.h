// The debugger's dock layer on Dear ImGui 1.86, which has no docking of its own: one split tree
// (frontend/debugger/docktree.h) per dock space, whose leaves place the windows docked in them
// each frame, show tabs when two or more of them are shown, and take floating windows dropped
// on them. The tree is kept in its own section of the UI's layout file.
#pragma once

#include <frontend/debugger/docktree.h>

#include <imgui.h>

QVDockTree& QVDockGetTree();
// A window's id as ImGui makes it from the window's name ("###" honoured).
uint32 QVDockWindowId(const char* name);

// Adds the tree's section to the layout file; called before the first frame reads the file.
void QVDockInstallSettingsHandler();

// The dock builder. Node ids are ImGui ids (the dock space's is ImGui::GetID of its name).
QVDockNode* QVDockBuilderGetNode(uint32 id);
void QVDockBuilderRemoveNode(uint32 id);
void QVDockBuilderAddNode(uint32 id);
void QVDockBuilderSetNodeSize(uint32 id, ImVec2 size);
uint32 QVDockBuilderSplitNode(uint32 id, ImGuiDir dir, float ratio, uint32* atDir, uint32* opposite);
void QVDockBuilderDockWindow(const char* name, uint32 node);
void QVDockBuilderFinish(uint32 id);
// Floats a docked window where it was; false when it was not docked.
bool QVDockUndockWindow(const char* name);
uint32 QVDockGetWindowNode(const char* name);

// Inside the host window: lays out the dock space over pos/size and draws its splitters and tab
// strips.
void QVDockSpace(uint32 id, ImVec2 pos, ImVec2 size);
// Before Begin of a dockable window: places a docked window and adds the flags that keep it in
// place. False when the window is a tab not selected (nothing is drawn for it this frame).
// focus selects the window's tab.
bool QVDockPrepareWindow(const char* name, ImGuiWindowFlags& flags, bool focus);
// After all dockable windows: shows the drop zones under a dragged floating window and docks it
// when it is let go over one.
void QVDockEndFrame();
