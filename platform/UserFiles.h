#pragma once
// The files the program keeps for the user: where they go, a file replaced
// in one step that survives a power cut, and a journal appended to.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace solvane::platform {

// The user's folder for the program's data: $XDG_DATA_HOME, else
// ~/.local/share (Linux); %LOCALAPPDATA% (Windows).
std::filesystem::path UserDataFolder();

// What a written file must pass before it takes the old one's place: empty
// when it may, else why not.
using WrittenCheck = std::function<std::string(const std::filesystem::path& written)>;

// Writes text to a new file beside file, makes it durable, has check look at
// it, and puts it in file's place in one step (readers see the old file or
// the new one, never a part). On failure the reason, with the file's name,
// goes to error, and the old file stays.
bool ReplaceFileDurably(const std::filesystem::path& file, std::string_view text, std::string* error,
                        const WrittenCheck& check = {});

// Removes a file of the user's (an old backup, its journal); one that is not
// there counts as removed. On failure the reason, with the file's name.
// Replacing and removing wait briefly (about two seconds) for a file that
// another program holds open (Windows).
bool RemoveFile(const std::filesystem::path& file, std::string* error = nullptr);

// Makes the entries of a folder (a new file or folder in it) durable; false
// with errno set when it cannot.
bool FlushFolder(const std::filesystem::path& folder);

// Opens file for appending, made when missing (readable by the user only
// where the system has such a mode), never through a symbolic link on Linux;
// nullptr when it cannot be opened.
std::FILE* OpenForAppending(const std::filesystem::path& file);

}  // namespace solvane::platform
