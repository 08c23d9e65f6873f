#pragma once

// Compiled-module fuzz targets: one scratch folder per run, and an input
// split at "|DEP|" into a module DOF_M.ubjson and its library DOF_D.ubjson
// (empty when the input has no "|DEP|").

#include <QByteArray>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// A folder made once from a mkdtemp pattern such as "/tmp/name.XXXXXX".
inline QByteArray makeFuzzFolder(const char* pattern)
{
    std::string name(pattern);
    const char* made = mkdtemp(&name[0]);
    if (!made)
        std::abort();
    return QByteArray(made);
}

inline void writeFuzzFile(const QByteArray& folder, const QByteArray& name, const char* data, size_t size)
{
    const QByteArray path = folder + "/" + name;
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline void writeModuleAndLibrary(const QByteArray& folder, const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("|DEP|");
    const size_t moduleSize = cut == std::string::npos ? size : cut;
    writeFuzzFile(folder, "DOF_M.ubjson", input.data(), moduleSize);
    if (cut == std::string::npos)
        writeFuzzFile(folder, "DOF_D.ubjson", nullptr, 0);
    else
        writeFuzzFile(folder, "DOF_D.ubjson", input.data() + cut + 5, size - cut - 5);
}
