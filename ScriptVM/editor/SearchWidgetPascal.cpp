#include "SearchWidgetPascal.h"

namespace VmEditor {

SearchWidgetPascal::SearchWidgetPascal(ScriptRedactor* editor, QWidget* parent) : QFrame(parent), m_editor(editor)
{
}
SearchWidgetPascal::~SearchWidgetPascal() = default;
void SearchWidgetPascal::startSearch(const QString&) {}
bool SearchWidgetPascal::findNext() { return false; }
bool SearchWidgetPascal::findPrev() { return false; }
bool SearchWidgetPascal::replace() { return false; }
bool SearchWidgetPascal::replaceAndFind() { return false; }
int SearchWidgetPascal::replaceAll() { return 0; }
void SearchWidgetPascal::keyPressEvent(QKeyEvent* event) { QFrame::keyPressEvent(event); }
bool SearchWidgetPascal::find(bool) { return false; }
bool SearchWidgetPascal::selectionMatches() const { return false; }

} // namespace VmEditor
