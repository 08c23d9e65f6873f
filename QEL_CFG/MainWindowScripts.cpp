#include "MainWindowQEL.h"

#include <ExpressionDialog.h>
#include <ScriptEditor.h>
#include <ScriptRedactorSci.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <scripts/ScriptHolder.h>

#include <QDebug>
#include <QTabWidget>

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

QString cellText(const DeviceTableModel* model, int row, int column)
{
    return model->data(model->index(row, column), Qt::DisplayRole).toString().toLower();
}

} // namespace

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
    qDebug().noquote() << report;
    return result;
}

void MainWindowQEL::buildTagMaps(const DeviceTableModel* externalTags,
                                 QMap<QString, QMap<QString, QString>>& nested,
                                 QMultiMap<QString, QString>& flat)
{
    nested.clear();
    flat.clear();
    if (!externalTags)
        return;
    const int rows = externalTags->rowCount(QModelIndex());
    for (int row = 0; row < rows; ++row) {
        const QString name = cellText(externalTags, row, 0);
        const QString device = cellText(externalTags, row, 4);
        const QString tag = cellText(externalTags, row, 5);
        flat.replace(tag, name);
        nested[device][tag] = name;
    }
}

void MainWindowQEL::applyEditorTheme(bool dark)
{
    const QList<QWidget*> editors{m_scriptEditor, m_scriptDialog, m_expressionDialog};
    for (QWidget* editor : editors) {
        if (!editor)
            continue;
        for (ScriptRedactorSci* text : editor->findChildren<ScriptRedactorSci*>())
            text->setDarkTheme(dark);
    }
}

void MainWindowQEL::addScriptTab(const std::shared_ptr<ScriptHolder>& holder)
{
    if (!m_scriptEditor)
        return;
    // The graphical languages have their own editor; it is not part of the
    // program yet, so such a script gets no tab here.
    if (!holder || isGraphicalLanguage(getScriptLanguage(holder.get()))) {
        m_scriptEditor->hide();
        return;
    }
    m_scriptEditor->setScriptHolder(holder->ownerItem(), holder);
    m_scriptEditor->show();
    m_scriptTabIndex = m_itemTabs->addTab(m_scriptEditor, tr("Script"));
}
