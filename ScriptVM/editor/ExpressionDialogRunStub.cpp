// Stand-in for the dialog's compile and run until they land.
#include "ExpressionDialog.h"

namespace VmEditor {

bool ExpressionDialog::compile() { return false; }
void ExpressionDialog::doRun(int) {}
void ExpressionDialog::doRun() { doRun(RunNormal); }
void ExpressionDialog::doDebugStep() { doRun(RunStep); }

} // namespace VmEditor
