/*
 * Adds graphical language tabs to the script window and keeps the tab, the language name and the
 * last generated code in step. The tabs are built once, when a graphical language or the graphical
 * mode is first asked for; after that they are only shown or hidden. Requests go through
 * updateTabs, which selects a tab and so triggers onTabChanged, the same slot that serves a click
 * by the user. Edits in a diagram refresh graphicalCode, a single store shared by the three
 * graphical languages.
 */
#include "ExtendedExpressionDialog.h"

#include "PLCGraphical/PLCGraphicalEditor.h"

#include <QDebug>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolBox>

namespace {

// Shown at most once per program run, whatever the window.
bool conversionNoticeDone = false;

bool isGraphical(const QString& language)
{
    return language == QLatin1String("lad") || language == QLatin1String("fbd")
        || language == QLatin1String("cfc");
}

// The numbers here, in languageOfTab and in editorAt must match the order in which
// createLanguageTabs adds the pages. Names are compared in lower case, and an unknown name falls
// back to the text tab.
int tabOfLanguage(const QString& language)
{
    if (language == QLatin1String("lad"))
        return 1;
    if (language == QLatin1String("fbd"))
        return 2;
    if (language == QLatin1String("cfc"))
        return 3;
    return 0;
}

QString languageOfTab(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("lad");
    case 2:
        return QStringLiteral("fbd");
    case 3:
        return QStringLiteral("cfc");
    default:
        return QStringLiteral("st");
    }
}

} // namespace

ExtendedExpressionDialog::ExtendedExpressionDialog(bool modal, QWidget* parent)
    : ExpressionDialog(modal, parent)
{
    setTitle(tr("Script Editor - Text and Graphical Languages"));
    resize(1200, 800);
}

ExtendedExpressionDialog::~ExtendedExpressionDialog() = default;

bool ExtendedExpressionDialog::conversionNoticeShown()
{
    return conversionNoticeDone;
}

// Switching on leaves the language as it is and selects its tab. Switching off selects tab 0, so
// with "lad" current onTabChanged sets the language to "st" and emits languageChanged.
void ExtendedExpressionDialog::setGraphicalEnabled(bool on)
{
    if (on == graphicalEnabled)
        return;
    graphicalEnabled = on;
    if (on && !languageTabs)
        createLanguageTabs();
    updateTabs();
}

void ExtendedExpressionDialog::setLanguage(const QString& name)
{
    // "LAD" after "lad" is the same language: no change, no signal.
    const QString lower = name.toLower();
    if (lower == language)
        return;
    // Stored before updateTabs: when the tab switch reaches onTabChanged, the tab's language
    // already equals this one, so a change to "fbd" is signalled once, below, and not twice.
    language = lower;
    const bool graphical = isGraphical(language);
    if (graphical != graphicalEnabled) {
        graphicalEnabled = graphical;
        if (graphical && !languageTabs)
            createLanguageTabs();
    }
    updateTabs();
    emit languageChanged(language);
}

void ExtendedExpressionDialog::createLanguageTabs()
{
    if (languageTabs)
        return;
    languageTabs = new QTabWidget(this);

    // Must be taken out before setCentralWidget further down, which deletes the central widget it
    // replaces.
    textPage = takeCentralWidget();
    if (textPage)
        languageTabs->addTab(textPage, tr("ST (Structured Text)"));

    const QString captions[3] = {tr("LAD (Ladder Diagram)"), tr("FBD (Function Block Diagram)"),
                                 tr("CFC (Continuous Function Chart)")};
    PLCGraphical::PLCGraphicalEditor** members[3] = {&ladEditor, &fbdEditor, &cfcEditor};
    // The text page holds tab 0, so the editor for mode 0, 1 or 2 lands on tab 1, 2 or 3.
    for (int mode = 0; mode < 3; ++mode) {
        auto* editor = new PLCGraphical::PLCGraphicalEditor(nullptr, this);
        if (editor->languageMode != mode)
            editor->setLanguageMode(mode);
        editor->applyPaletteColors();
        editor->setMinimumSize(800, 600);
        languageTabs->addTab(editor, captions[mode]);
        *members[mode] = editor;
    }

    // Connected only after the pages are in: adding the first page to an empty tab widget already
    // emits currentChanged, which would run onTabChanged on a half-built window.
    connect(languageTabs, &QTabWidget::currentChanged, this, &ExtendedExpressionDialog::onTabChanged);
    for (PLCGraphical::PLCGraphicalEditor* editor : {ladEditor, fbdEditor, cfcEditor})
        connect(editor, &PLCGraphical::PLCGraphicalEditor::programChanged, this,
                &ExtendedExpressionDialog::onGraphicalProgramChanged);

    setCentralWidget(languageTabs);
    updateGeometry();
    update();
    qDebug().noquote() << QStringLiteral("ExtendedExpressionDialog: графические вкладки созданы, палитра LAD %1")
                              .arg(ladEditor->toolBox ? QStringLiteral("есть") : QStringLiteral("отсутствует"));
}

void ExtendedExpressionDialog::updateTabs()
{
    if (!languageTabs)
        return;
    if (graphicalEnabled) {
        for (int i = 0; i < languageTabs->count(); ++i)
            languageTabs->setTabVisible(i, true);
        const int target = tabOfLanguage(language);
        if (target < languageTabs->count())
            languageTabs->setCurrentIndex(target);
        return;
    }
    // Tab 0 first: hiding the current tab would make the next visible one
    // current, passing through languages that were never asked for.
    languageTabs->setCurrentIndex(0);
    for (int i = 1; i < languageTabs->count(); ++i)
        languageTabs->setTabVisible(i, false);
}

// Null stands for the text tab and for an index outside 1 to 3, including the -1 of a tab widget
// without a current page.
PLCGraphical::PLCGraphicalEditor* ExtendedExpressionDialog::editorAt(int index) const
{
    switch (index) {
    case 1:
        return ladEditor;
    case 2:
        return fbdEditor;
    case 3:
        return cfcEditor;
    default:
        return nullptr;
    }
}

QString ExtendedExpressionDialog::currentGraphicalCode() const
{
    if (!languageTabs)
        return QString();
    if (PLCGraphical::PLCGraphicalEditor* editor = editorAt(languageTabs->currentIndex())) {
        const QString code = editor->generateProgramCode();
        // An empty diagram falls back to the kept code, whichever language made it: an empty LAD
        // tab can return what FBD generated earlier.
        return code.isEmpty() ? graphicalCode : code;
    }
    return graphicalCode;
}

void ExtendedExpressionDialog::onTabChanged(int index)
{
    if (updatingCode)
        return;
    if (index == 0) {
        onGraphicalProgramChanged();
    } else {
        if (graphicalEnabled)
            showConversionNotice(graphicalCode);
        if (PLCGraphical::PLCGraphicalEditor* editor = editorAt(index)) {
            editor->applyPaletteColors();
            editor->update();
            if (editor->toolBox) {
                editor->toolBox->show();
                qDebug().noquote()
                    << QStringLiteral("ExtendedExpressionDialog: палитра инструментов обновлена для вкладки %1").arg(index);
            } else {
                qDebug().noquote()
                    << QStringLiteral("ExtendedExpressionDialog: палитра инструментов не найдена для вкладки %1").arg(index);
            }
        }
    }
    const QString tabLanguage = languageOfTab(index);
    // Differs when the user clicked a tab or the graphical mode was switched off; after
    // setLanguage the names already agree and nothing is emitted.
    if (tabLanguage != language) {
        language = tabLanguage;
        emit languageChanged(language);
    }
}

void ExtendedExpressionDialog::onGraphicalProgramChanged()
{
    if (updatingCode || !graphicalEnabled)
        return;
    const QString code = currentGraphicalCode();
    // Clearing a diagram does not wipe the kept code; the last non-empty program stays.
    if (code.isEmpty())
        return;
    updatingCode = true;
    graphicalCode = code;
    updatingCode = false;
}

void ExtendedExpressionDialog::onTextProgramChanged()
{
    if (!updatingCode && graphicalEnabled)
        showConversionNotice(graphicalCode);
}

// The text is not shown, it only decides whether there is kept code worth a notice. While the text
// tab is current the call returns without using up the single showing.
void ExtendedExpressionDialog::showConversionNotice(const QString& text)
{
    if (text.isEmpty() || !graphicalEnabled || !languageTabs || languageTabs->currentIndex() == 0
        || conversionNoticeDone)
        return;
    // Set first: the box runs its own event loop, in which tabs may change.
    conversionNoticeDone = true;
    QMessageBox::information(languageTabs, tr("Graphical Editor"),
                             tr("Converting text code to graphical representation is not yet implemented.\n"
                                "You can create graphical program from scratch or edit the text version."),
                             QMessageBox::Ok);
}
