#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Path in the platform's own form; both slashes are accepted on input.
std::string nativePath(const std::string& path);

// Whole file into data. False when the file cannot be opened or fully read;
// data is then left as it was. An empty file gives true and an empty buffer.
bool readWholeFile(const std::string& path, std::vector<char>& data);

// All of data into the file, appending or truncating. Empty data gives false
// and creates nothing.
bool writeWholeFile(const std::string& path, const std::vector<char>& data, bool append);

// Exactly size bytes from or to a descriptor, going on after EINTR and short
// transfers. False on an error or an early end of the file.
bool readFully(int fd, void* data, size_t size);
bool writeFully(int fd, const void* data, size_t size);

// Runs program with arguments split at every single blank (no quoting) and
// collects its standard output. False only when the program cannot start.
bool runShellCommand(const std::string& arguments, const std::string& program, std::string& output);
