// Unpacks arbitrary bytes as a zip, tar.xz or 7z archive (chosen by the first
// byte) into a sub-folder of a per-run folder. Whatever the bytes, nothing
// may appear outside the sub-folder except the archive file itself, and no
// symbolic link may be created.
#include "ArchiveFuzzInput.h"

#include <archive/ArchiveUnpack.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    archiveFuzzQuiet();
    QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QString archive = archiveFuzzInput(root, QStringLiteral("input"), data, size);
    if (archive.isEmpty())
        return 0;
    const QString target = root.filePath(QStringLiteral("out"));
    unpackToFolder(archive, target);
    archiveFuzzContained("archive_unpack_fuzz", root, archive, target);
    return 0;
}
