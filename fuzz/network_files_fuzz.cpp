// Arbitrary text as a controller network file of one init-system kind (the
// first byte, 1..4), parsed, regenerated from its own rows and parsed again.
// Every entry gives one row; an ifcfg file regenerated from unchanged rows
// reads back as the same row. The same text also goes through the result
// check of every controller command.

#include "remote/NetworkFiles.h"
#include "remote/RemoteCommand.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    FileRecord file;
    file.initSystem = 1 + (data[0] & 3);
    file.content = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QList<FileRecord> files{file};
    QList<InterfaceRow> rows;
    NetworkFiles::parseAll(files, rows);
    if (rows.size() != files.at(0).entries.size())
        __builtin_trap();
    for (const InterfaceEntry &entry : files.at(0).entries) {
        if (entry.matchPos < 0 || entry.matchPos + entry.matchLength > file.content.size())
            __builtin_trap();
    }
    static const VelmarCommandContainer commandSet;
    for (int position = 0; position < commandSet.count(); ++position)
        commandSet.commands(position).checkResult(file.content);

    const bool generated = NetworkFiles::generateAll(files, rows);
    if (generated != !files.at(0).output.isEmpty())
        __builtin_trap();
    if (file.initSystem != 4)
        return 0;
    FileRecord again = files.at(0);
    again.content = again.output;
    QList<InterfaceRow> rowsAgain;
    again.parse(rowsAgain);
    if (rowsAgain.size() != 1 || !(rowsAgain.at(0) == rows.at(0)))
        __builtin_trap();
    return 0;
}
