// The package manager's script editor: colouring and block-end completion.
#include "VmEditorBenchDialog.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("F5: %s\n", qPrintable(runVmEditorDialogBench()));
    return 0;
}
