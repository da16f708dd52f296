#pragma once
// The console as the user had it before the program changed it (code page,
// modes), for the Windows side of the platform only.

namespace solvane::platform::windows {

// Gives the console back its code page and modes; at every way out.
void RestoreConsole();

}  // namespace solvane::platform::windows
