// Writing a whole file so that a failure never costs the file that was
// there: the bytes go to a new file in the target's folder, which takes the
// target's place in one step only once every byte is on disk. The key files
// (keytable/) and the diagnostic report (report/) are written this way.
// Nothing here asks or shows anything: the caller tells the user.
#pragma once

#include <cstddef>

// Longest path taken, in characters: longer than MAX_PATH, as the system allows.
const std::size_t REPLACE_PATH_ROOM = 1024;

// Writes `size` bytes to a new file beside `target` (UTF-16 path) and puts
// it in place of the target, which may or may not exist. True when the
// target now holds exactly these bytes; false when any step failed, and
// then the target is as it was and no new file is left behind.
bool ReplaceFileWhole(const wchar_t *target, const void *bytes, std::size_t size);
