#include "VmEditorBenchDialog.h"

QString runVmEditorDialogBench()
{
    return QStringLiteral("not built");
}
