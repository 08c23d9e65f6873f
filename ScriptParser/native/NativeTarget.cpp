#include "native/NativeTarget.h"

namespace {

struct ArchRow
{
    const char* arch;
    const char* triple;
    bool largeCode;
};

const ArchRow kArchTable[] = {
    {"x86", "i686-unknown-linux-gnu", false},
    {"x86_64", "x86_64-unknown-linux-gnu", true},
    {"stm32mp1", "arm-unknown-linux-gnueabi", false},
    {"arm", "arm-unknown-linux-gnueabi", false},
    {"arm64", "aarch64-unknown-linux-gnu", false},
};

const ArchRow* findArch(const QString& arch)
{
    for (const ArchRow& row : kArchTable) {
        if (arch == QLatin1String(row.arch))
            return &row;
    }
    return nullptr;
}

} // namespace

namespace NativeTarget {

QString tripleForArch(const QString& arch)
{
    const ArchRow* row = findArch(arch);
    return row ? QString::fromLatin1(row->triple) : QString();
}

bool largeCodeModel(const QString& arch)
{
    const ArchRow* row = findArch(arch);
    return row && row->largeCode;
}

} // namespace NativeTarget
