// The dialog's compile, run and step.
#include "ExpressionDialog.h"

namespace VmEditor {

bool ExpressionDialog::compile() { return false; }
void ExpressionDialog::doRun(int) {}
void ExpressionDialog::doRun() { doRun(RunNormal); }
void ExpressionDialog::doDebugStep() { doRun(RunStep); }

} // namespace VmEditor
