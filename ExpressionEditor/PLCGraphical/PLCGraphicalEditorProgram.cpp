/*
 * Turns the diagram into program text, reports the validation result, and fills the help box and
 * the tool box. The text comes from the elements list alone, so deleting or adding an element
 * changes it while moving one does not. The tool box is rebuilt by setLanguageMode after each
 * change of mode.
 */
#include "PLCGraphical/PLCGraphicalEditor.h"

#include "PLCGraphical/ValidationResult.h"

#include <QMessageBox>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace PLCGraphical {

// The three languages are handled alike: fragments in creation order, one
// line feed between neighbours; wires and positions play no part.
QString PLCGraphicalEditor::generateProgramCode() const
{
    // A mode outside 0 to 2 gives a null string, whatever the diagram holds.
    if (languageMode < 0 || languageMode > 2)
        return QString();
    QStringList fragments;
    fragments.reserve(elements.size());
    for (const PLCGraphicalElement* element : elements)
        fragments << (element ? element->generateSTCode() : QString());
    return fragments.join(QLatin1Char('\n'));
}

// No rule adds anything: every diagram passes.
void PLCGraphicalEditor::validateProgram()
{
    const ValidationResult result;
    emit compilationResult(result.valid, result.errors.join(QLatin1Char('\n')));
}

QString PLCGraphicalEditor::languageHelpText() const
{
    return QStringLiteral("ST (Structured Text)\n\n"
                          "Доступен только текстовый язык ST. Графические языки отключены на уровне сборки.\n\n"
                          "Пример:\n"
                          "  IF A AND B THEN\n"
                          "    Q1 := TRUE;\n"
                          "  ELSE\n"
                          "    Q1 := FALSE;\n"
                          "  END_IF;\n");
}

void PLCGraphicalEditor::showHelp()
{
    QString text = languageHelpText();
    if (text.isEmpty())
        text = QStringLiteral("Нет описания для текущего режима.");
    // exec() blocks until the box is closed, so it can live on the stack.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Справка по языку"), text, QMessageBox::NoButton, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

// The graphical tools are switched off: the only page states so.
void PLCGraphicalEditor::rebuildToolBox()
{
    if (!toolBox)
        return;
    while (toolBox->count() > 0) {
        // removeItem() takes the page out without deleting it, so it is deleted here. The
        // remaining pages move up, which is why index 0 is used each time.
        QWidget* page = toolBox->widget(0);
        toolBox->removeItem(0);
        delete page;
    }

    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* notice = new QToolButton(page);
    notice->setText(QStringLiteral("Graphical editors disabled (ST only)"));
    notice->setEnabled(false);
    layout->addWidget(notice);
    toolBox->addItem(page, QStringLiteral("ST"));
}

} // namespace PLCGraphical
