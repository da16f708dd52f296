#pragma once
// The files the program keeps for the user: where they go, a file replaced
// in one step that survives a power cut, and a journal appended to.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::platform {

// The user's folder for the program's data: $XDG_DATA_HOME, else
// ~/.local/share (Linux); %LOCALAPPDATA% (Windows).
std::filesystem::path UserDataFolder();

// The program's folder in it must be the user's own, for what it reads
// back from it is written to an instrument: a folder, not a link to one,
// that belongs to this user and that no other user may enter (mode 0700; on
// Windows an access list that lets no account in but the user, the system
// and the administrators). Empty when it is, or is missing; otherwise what
// is wrong and what to do, naming the folder.
std::string PrivateFolderProblem(const std::filesystem::path& folder);

// Makes the folder when it is missing, private to the user (and each folder
// made on the way durable in its parent), and checks it as
// PrivateFolderProblem does. False with the reason when it cannot be made or
// is not the user's own.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error);

// A plain file of the user's, read without following a link and without
// waiting on a pipe or a device (opened without blocking and then examined
// through the handle it is read with), and that this user owns. Whole, or
// refused when longer than limit; ReadUserFileEnd gives its last limit
// bytes instead. Nothing, with the reason, for anything else.
std::optional<std::string> ReadUserFile(const std::filesystem::path& file, std::size_t limit, std::string* error);
std::optional<std::string> ReadUserFileEnd(const std::filesystem::path& file, std::size_t limit, std::string* error);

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
// where the system has such a mode), never through a symbolic link and only
// a plain file of the user's on Linux; nullptr when it cannot be opened.
std::FILE* OpenForAppending(const std::filesystem::path& file);

}  // namespace solvane::platform
