// The game folder of the library picker's tests: copies of a ca65-built disk and executable
// under names that make four games, one of two variants ("Rally Racer", PAL disk and NTSC
// executable), one starting with a digit ("3D Maze") and one with two spaces ("  zebra Hunt").
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace pickergames {

inline void CopyPickerGames(const std::string& folder, const std::string& disk, const std::string& exe) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const auto& [from, name] : std::initializer_list<std::pair<std::string, const char*>>{
             {disk, "Rally Racer (PAL).atr"},
             {exe, "Rally Racer (NTSC).xex"},
             {exe, "3D Maze.xex"},
             {disk, "  zebra Hunt.atr"},
             {exe, "Mixed Case Quest.xex"}})
        fs::copy_file(from, fs::path(folder) / name);
}

}  // namespace pickergames
