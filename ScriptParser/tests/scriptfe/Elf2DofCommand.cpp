/*
 * Builds a module document from an object file by handing the command words to DOFBuilder, whose
 * empty result text means success.
 */
#include "Elf2DofCommand.h"

#include "CommandOutput.h"

#include "native/DOFBuilder.h"

#include <QFile>

void printElf2DofUsage(FILE* stream)
{
    std::fputs("       scriptfe elf2dof OBJECT DIR NAME\n", stream);
}

int runElf2DofCommand(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("scriptfe elf2dof: an object file, a project folder and a module name\n", stderr);
        printElf2DofUsage(stderr);
        return 2;
    }
    DOFBuilder builder(nullptr);
    // The builder takes the folder before the object, the reverse of the command line.
    const QString failure = builder.build(argv[1], argv[0], argv[2]);
    std::fflush(stdout);
    if (!failure.isEmpty())
        return fail(QFile::decodeName(argv[0]), failure);
    return 0;
}
