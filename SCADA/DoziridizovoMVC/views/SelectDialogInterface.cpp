/*
 * Keeps the process-wide dialog factory in a function-local static, built on first use;
 * createSelectDialog tests it for emptiness first.
 */
#include "views/SelectDialogInterface.h"

#include <utility>

namespace {

SelectDialogFactory& factory()
{
    static SelectDialogFactory instance;
    return instance;
}

} // namespace

void setSelectDialogFactory(SelectDialogFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<SelectDialogInterface> createSelectDialog(QWidget* parent)
{
    return factory() ? factory()(parent) : nullptr;
}
