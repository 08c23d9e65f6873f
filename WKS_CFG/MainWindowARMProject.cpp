#include "MainWindowARM.h"

#include "GlimraConfig.h"
#include "MainTab.h"
#include "TableTab.h"

#include <CustomLogWidget.h>
#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <FileInput.h>
#include <FolderInput.h>
#include <models/DeviceTableModel.h>
#include <views/UserPrompts.h>

#include <QComboBox>
#include <QFileInfo>
#include <QSpinBox>

// The workstation project document: one YAML file "<name>.wkscfg-yaml".

namespace {

const QString kSuffix = QStringLiteral(".wkscfg-yaml");
const QString kSeparator = QStringLiteral("$$$");

// A tab without a model has no table to read or fill.
DeviceTable* tableOf(TableTab* tab)
{
    return tab && tab->model ? &tab->model->table : nullptr;
}

int intValue(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar ? node.scalar.toInt() : 0;
}

// The save name for a path that lacks the project suffix: a ".yaml" ending
// of the file name gives way to it.
QString withProjectSuffix(const QString& path)
{
    if (path.toLower().endsWith(kSuffix))
        return path;
    QString name = path;
    if (name.endsWith(QLatin1String(".yaml")))
        name.chop(5);
    return name + kSuffix;
}

} // namespace

QStringList MainWindowARM::extraConfigurations() const
{
    QStringList names;
    for (const FileInput* input : extraConfigInputs) {
        if (!input->text().trimmed().isEmpty())
            names.append(input->text());
    }
    return names;
}

void MainWindowARM::configToTree(ExtQVariant& document)
{
    document["folder"] = scadaFolderInput->text();
    document["mainConfiguration"] = mainConfigInput->text();
    QList<ExtQVariant>& extras = document["extraConfigurations"].makeList();
    for (const QString& name : extraConfigurations())
        extras.append(name);

    ExtQVariant& tablesNode = document["tables"];
    tablesNode.makeMap();
    for (auto it = tableTabs.cbegin(); it != tableTabs.cend(); ++it) {
        if (const DeviceTable* table = tableOf(it.value()))
            tablesNode[it.key()] = table->exportToVariant();
    }

    document["MaximumJournalSizeGlimra"] = maxMessagesGlimra->value();
    document["MaximumJournalSizePanvis"] = maxMessagesPanvis->value();
    document["IEC104s_HMI_ActiveIndex"] = hmiDeviceCombo->currentIndex();
    QStringList devices;
    for (int i = 0; i < hmiDeviceCombo->count(); ++i)
        devices.append(hmiDeviceCombo->itemText(i));
    document["IEC104s_HMI"] = devices.join(kSeparator);

    ExtQVariant& glimra = document["Glimra"];
    glimra.makeMap();
    glimraConfig->saveToTree(glimra);
    ExtQVariant& main = document["main"];
    main.makeMap();
    mainTab->saveToTree(main);

    modified = false;
}

void MainWindowARM::configFromTree(const ExtQVariant& document)
{
    scadaFolderInput->setText(document.value(QStringLiteral("folder")).scalarText());

    const ExtQVariant& tablesNode = document.value(QStringLiteral("tables"));
    for (auto it = tableTabs.cbegin(); it != tableTabs.cend(); ++it) {
        TableTab* tab = it.value();
        DeviceTable* table = tableOf(tab);
        if (!table)
            continue;
        // Not silent: a silent removal leaves the key index pointing at the
        // places of the old rows, and the next import merges rows into them.
        table->removeRows(0, table->rowCount(), false);
        if (tablesNode.contains(it.key()))
            table->importFromVariant(tablesNode.value(it.key()), tab->definition);
        tab->resetModel();
        tab->revalidate();
    }

    // After start-up a changed text runs the update from the main configuration here.
    mainConfigInput->setText(document.value(QStringLiteral("mainConfiguration")).scalarText());

    const QStringList extras = document.value(QStringLiteral("extraConfigurations")).toStringList();
    for (int i = 0; i < extraConfigInputs.size(); ++i)
        extraConfigInputs.at(i)->setText(extras.value(i));

    glimraConfig->loadFromTree(document.value(QStringLiteral("Glimra")));
    mainTab->loadFromTree(document.value(QStringLiteral("main")));

    if (document.contains(QStringLiteral("MaximumJournalSizeGlimra"))) {
        maxMessagesGlimra->setValue(intValue(document.value(QStringLiteral("MaximumJournalSizeGlimra"))));
        maxMessagesPanvis->setValue(intValue(document.value(QStringLiteral("MaximumJournalSizePanvis"))));
    }

    updateTitle();

    hmiDeviceCombo->clear();
    const QStringList devices = document.value(QStringLiteral("IEC104s_HMI")).scalarText().split(kSeparator);
    for (const QString& device : devices)
        hmiDeviceCombo->addItem(device);
    hmiDeviceCombo->setCurrentIndex(intValue(document.value(QStringLiteral("IEC104s_HMI_ActiveIndex"))));

    modified = false;
}

void MainWindowARM::createCfg()
{
    projectPath.clear();
    configFromTree(ExtQVariant());
}

void MainWindowARM::saveCfg(bool force)
{
    // The name the user gave: chosen in the dialog, or the open project's.
    QString named = projectPath;
    if (projectPath.isEmpty() || force) {
        UserPrompts::FileChoice choice;
        choice.parent = this;
        choice.save = true;
        choice.title = tr("Save File");
        choice.folder = projectPath;
        choice.filter = tr("Config ARM (*.wkscfg-yaml)");
        const QString chosen = UserPrompts::fileName(choice);
        if (chosen.isEmpty())
            return;
        const QFileInfo info(chosen);
        named = info.absoluteFilePath();
        const QString derived = info.absolutePath() + QLatin1Char('/') + info.baseName() + kSuffix;
        if (!confirmOverwrite(named, derived))
            return;
        projectPath = derived;
    }

    const QString target = withProjectSuffix(projectPath);
    if (target != projectPath) {
        if (!confirmOverwrite(named, target))
            return;
        projectPath = target;
    }

    ExtQVariant document;
    configToTree(document);
    // Always YAML, whatever the letter case of the suffix; through a
    // temporary file, so a failed write keeps the previous project.
    QString error;
    if (saveDocumentReplacing(document, projectPath, ExtQVariant::Yaml, &error)) {
        logWidget->logMessage(tr("Config saved to:%1").arg(projectPath), QString(), 6);
    } else {
        // The changes are still unsaved.
        modified = true;
        logWidget->logMessage(tr("Cannot save the config to %1: %2").arg(projectPath, error), QString(), 3);
    }
    updateTitle();
}

bool MainWindowARM::confirmOverwrite(const QString& named, const QString& target)
{
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(named).absoluteFilePath() || !QFileInfo::exists(target))
        return true;
    return UserPrompts::askYesNo(this, QMessageBox::Question, tr("Save File"),
                                 tr("The file %1 already exists. Overwrite it?").arg(target));
}

void MainWindowARM::saveCfg()
{
    saveCfg(false);
}

void MainWindowARM::saveCfgAs()
{
    saveCfg(true);
}

void MainWindowARM::openCfg()
{
    UserPrompts::FileChoice choice;
    choice.parent = this;
    choice.title = tr("Open File");
    choice.folder = projectPath;
    choice.filter = tr("Config ARM (*.wkscfg-yaml);;All (*.yaml)");
    const QString chosen = UserPrompts::fileName(choice);
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    projectPath = chosen;
    loadCfg();
}

void MainWindowARM::loadCfg()
{
    ExtQVariant document;
    DocumentDiagnostics diagnostics;
    if (projectPath.isEmpty() || !document.load(projectPath, ExtQVariant::Yaml, nullptr, &diagnostics))
        return;
    // A tree that lacks part of the text is not applied: the next save
    // would write the project back without it.
    if (const DocumentDiagnostic* lost = firstDocumentError(diagnostics)) {
        logWidget->logMessage(tr("Config not loaded from %1: %2").arg(projectPath, lost->reason()), QString(), 3);
        return;
    }
    configFromTree(document);
    logWidget->logMessage(tr("Config loaded from:%1").arg(projectPath), QString(), 6);
}
