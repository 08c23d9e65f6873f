#pragma once

#include <string>
#include <vector>

// Replaces the file at path with data so that readers see either the old or
// the new content, never a half-written file: the bytes go to a new file
// beside it, which is then renamed over it. The old file's mode and owner
// are kept; a symbolic link is followed to the file it names. A file that
// the caller may not write is refused. False on any failure, with the old
// file left as it was.
bool replaceFile(const std::string& path, const std::vector<char>& data);
