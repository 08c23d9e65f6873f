/*
 * Finds the script language of an item in its parameters and shows the item's script as a tab,
 * either in the text editor or in a diagram editor. addScriptTab asks getScriptLanguage and hands
 * lad, fbd and cfc on to addGraphicalScriptTab; both paths store their tab in m_scriptTabIndex and
 * hide the other path's editor. The diagram editor is built on first use and kept, so later calls
 * load another script into the same widget.
 */
#include "MainWindowQEL.h"
#include "ProjectScripts.h"

#include <ExpressionDialog.h>
#include <ExtendedExpressionDialog.h>
#include <PLCGraphical/PLCGraphicalEditor.h>
#include <ScriptEditor.h>
#include <ScriptRedactorSci.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <scripts/ScriptHolder.h>

#include <QApplication>
#include <QDebug>
#include <QTabWidget>
#include <QVBoxLayout>

// Script language of an item, its tag maps, the editors' theme and the
// script tab of the item tabs.

namespace {

bool isGraphicalLanguage(const QString& language)
{
    return language == QLatin1String("lad") || language == QLatin1String("fbd")
        || language == QLatin1String("cfc");
}

bool isKnownLanguage(const QString& language)
{
    return isGraphicalLanguage(language) || language == QLatin1String("st");
}

} // namespace

// The order is a precedence: getScriptLanguage takes the first key that holds a known language, so
// moving a key can change the language found for an item that has several of them.
const QStringList& MainWindowQEL::scriptLanguageKeys()
{
    static const QStringList keys{
        QStringLiteral("script_language"), QStringLiteral("plc_language_type"),
        QStringLiteral("scriptLanguage"),  QStringLiteral("language"),
        QStringLiteral("lang"),            QStringLiteral("language_type"),
        QStringLiteral("logic_language"),
    };
    return keys;
}

// Falls back to "st" when the holder, its item, the parameters or a known value is missing, so the
// result is one of lad, fbd, cfc and st. Unknown text does not end the search: with
// script_language "il" and lang " FBD ", the first is passed over and the result is "fbd".
QString MainWindowQEL::getScriptLanguage(ScriptHolder* holder)
{
    ConfigurationItem* item = holder ? holder->ownerItem() : nullptr;
    if (!item)
        return QStringLiteral("st");

    QString report = QStringLiteral("=== getScriptLanguage DEBUG ===\n");
    report += QStringLiteral("Parent ID: %1\n").arg(item->id());
    report += QStringLiteral("Parent Type: %1\n").arg(item->kind());

    QString result;
    const ParamsModel* params = item->paramsModel();
    if (!params) {
        report += QStringLiteral("ParamsModel is NULL!\n");
    } else {
        report += QStringLiteral("=== CHECKING PARAMS ===\n");
        for (const QString& key : scriptLanguageKeys()) {
            const QVariant value = params->value(key);
            const QString text = value.toString();
            // The three-argument arg() replaces its markers in one pass, so a "%2" inside the
            // parameter's own text is not taken for a marker.
            report += QStringLiteral("Key '%1': valid=%2, value='%3'\n")
                          .arg(key, value.isValid() ? QStringLiteral("YES") : QStringLiteral("NO"), text);
            const QString candidate = text.trimmed().toLower();
            if (!value.isValid() || candidate.isEmpty())
                continue;
            report += QStringLiteral("Candidate: '%1'\n").arg(candidate);
            if (isKnownLanguage(candidate)) {
                result = candidate;
                report += QStringLiteral("DETECTED LANGUAGE: '%1'\n").arg(result);
                break;
            }
        }
    }
    if (result.isEmpty())
        result = QStringLiteral("st");
    report += QStringLiteral("=== FINAL RESULT: '%1' ===\n").arg(result);
    // Logged as one message; noquote() keeps the line breaks of the report from being escaped.
    qDebug().noquote() << report;
    return result;
}

void MainWindowQEL::buildTagMaps(const DeviceTableModel* externalTags,
                                 QMap<QString, QMap<QString, QString>>& nested,
                                 QMultiMap<QString, QString>& flat)
{
    ProjectScripts::buildTagMaps(externalTags, nested, flat);
}

// Reaches text editors at any depth inside the four windows, and passes over a window that does
// not exist.
void MainWindowQEL::applyEditorTheme(bool dark)
{
    const QList<QWidget*> editors{m_scriptEditor, m_scriptDialog, m_graphicalDialog, m_expressionDialog};
    for (QWidget* editor : editors) {
        if (!editor)
            continue;
        for (ScriptRedactorSci* text : editor->findChildren<ScriptRedactorSci*>())
            text->setDarkTheme(dark);
    }
}

void MainWindowQEL::addScriptTab(const std::shared_ptr<ScriptHolder>& holder)
{
    // Without a holder or a text editor no tab is added and m_scriptTabIndex keeps its former
    // value.
    if (!holder || !m_scriptEditor) {
        if (m_scriptEditor)
            m_scriptEditor->hide();
        if (m_graphicalEditor)
            m_graphicalEditor->hide();
        return;
    }
    const QString language = getScriptLanguage(holder.get());
    if (isGraphicalLanguage(language)) {
        addGraphicalScriptTab(holder, language);
        return;
    }
    m_scriptEditor->setScriptHolder(holder->ownerItem(), holder);
    m_scriptEditor->show();
    m_scriptTabIndex = m_itemTabs->addTab(m_scriptEditor, tr("Script"));
    if (m_graphicalEditor)
        m_graphicalEditor->hide();
}

// Needs m_scriptEditor to exist, which addScriptTab has checked: it is hidden at the end without a
// test.
void MainWindowQEL::addGraphicalScriptTab(const std::shared_ptr<ScriptHolder>& holder, const QString& language)
{
    if (!m_graphicalEditor) {
        m_graphicalPage = new QWidget(this);
        m_graphicalPage->hide();
        auto* layout = new QVBoxLayout(m_graphicalPage);
        layout->setContentsMargins(0, 0, 0, 0);
        m_graphicalEditor = new PLCGraphical::PLCGraphicalEditor(m_manager ? m_manager->scriptObject() : nullptr, this);
        m_graphicalEditor->hide();
        layout->addWidget(m_graphicalEditor);
        // One connection for the editor's life: a double-click edits the
        // script shown now, never one shown before.
        connect(m_graphicalEditor, &PLCGraphical::PLCGraphicalEditor::doubleClicked, this, [this] {
            // The editor refers to its script weakly: lock() gives null once the script is gone,
            // and otherwise keeps it alive while editScript runs.
            if (const std::shared_ptr<ScriptHolder> shown = m_graphicalEditor->scriptHolder.lock())
                editScript(shown.get());
        });
    }

    QString caption;
    // Mode 2 remains for a language that is neither lad nor fbd: "fbd" gives mode 1 and the
    // caption FBD, "cfc" keeps 2.
    int mode = 2;
    if (language == QLatin1String("lad")) {
        mode = 0;
        caption = tr("LAD");
    } else if (language == QLatin1String("fbd")) {
        mode = 1;
        caption = tr("FBD");
    } else {
        caption = tr("CFC");
    }
    m_graphicalEditor->setLanguageMode(mode);

    const QPalette application = QApplication::palette();
    // Copied from the application on each call, so colours changed since the last call reach the
    // page.
    QPalette palette = m_graphicalPage->palette();
    palette.setColor(QPalette::Window, application.color(QPalette::Window));
    palette.setColor(QPalette::Base, application.color(QPalette::Base));
    m_graphicalPage->setPalette(palette);
    // A plain child widget does not paint its own background; without this the Window colour set
    // above would not show.
    m_graphicalPage->setAutoFillBackground(true);
    // The editor was hidden explicitly, when built or by addScriptTab, and such a child does not
    // appear together with its page.
    m_graphicalEditor->show();

    m_graphicalEditor->setScriptHolder(holder);
    m_scriptTabIndex = m_itemTabs->addTab(m_graphicalPage, caption);
    m_scriptEditor->hide();
}
