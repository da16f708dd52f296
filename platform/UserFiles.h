#pragma once
// The files the program keeps for the user: where they go, a file replaced
// in one step that survives a power cut, and a journal appended to.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace solvane::platform {

// The user's folder for the program's data: $XDG_DATA_HOME, else
// ~/.local/share (Linux); %LOCALAPPDATA% (Windows).
std::filesystem::path UserDataFolder();

// Writes text to a new file beside file, makes it durable, and puts it in
// file's place in one step (readers see the old file or the new one, never a
// part). On failure the reason, with the file's name, goes to error.
bool ReplaceFileDurably(const std::filesystem::path& file, std::string_view text, std::string* error);

// Opens file for appending, made when missing (readable by the user only
// where the system has such a mode), never through a symbolic link on Linux;
// nullptr when it cannot be opened.
std::FILE* OpenForAppending(const std::filesystem::path& file);

}  // namespace solvane::platform
