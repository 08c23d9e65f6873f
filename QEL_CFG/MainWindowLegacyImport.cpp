/*
 * Carries data from an older installation into the open project. The ini commands share one path:
 * prompt for a folder or files, read the ini files into an IniFileSet, then pass that set to a
 * LegacyImport function together with the part of the manager's models it works on. An empty
 * answer to a prompt, or a folder without the expected file, ends a command before anything is
 * imported.
 */
#include "MainWindowQEL.h"

#include "LegacyImport.h"

#include <CaseInsensitiveFiles.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <views/UserPrompts.h>

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Imports from an older installation: its configuration folder, alarm
// messages and Modbus device templates.

namespace {

QString chooseFolder(QWidget* parent)
{
    return UserPrompts::folderName({parent, MainWindowQEL::tr("Select SCADA directory"), QString()});
}

} // namespace

void MainWindowQEL::ImportOldConfINI()
{
    const QString folder = chooseFolder(this);
    if (folder.isEmpty())
        return;
    QStringList found;
    // Either file is enough for the import. A missing one is skipped, and the command gives up
    // only when neither is in the folder.
    for (const char* name : {"DeviceManager.ini", "iec104_srv.ini"}) {
        const QString path = findFileIgnoringCase(folder, QLatin1String(name));
        if (!path.isEmpty())
            found.append(path);
    }
    if (found.isEmpty())
        return;
    IniFileSet files;
    LegacyIni::readIniFiles(found, files, true);
    LegacyImport::importDeviceManager(m_manager->configurationModel(), files);
}

void MainWindowQEL::ImportOldConfXLS()
{
    // Nothing is read from the spreadsheet: the import runs over no data,
    // which leaves the configuration as it is.
    const QString path = UserPrompts::fileName({this, false, tr("Import File"), QString(), tr("Config (*.xls)")});
    if (path.isEmpty())
        return;
    LegacyImport::importDeviceManager(m_manager->configurationModel(), IniFileSet());
}

void MainWindowQEL::ImportOldConfMessages()
{
    const QString folder = chooseFolder(this);
    if (folder.isEmpty())
        return;
    const QString path = findFileIgnoringCase(folder, QStringLiteral("iec104_clnt.ini"));
    if (path.isEmpty())
        return;
    IniFileSet files;
    LegacyIni::readIniFiles({path}, files, true);

    QHash<QString, QString> replacements;
    // The replacement list is optional. Without id_replace.txt the QFile has an empty name, so the
    // name is tested before open() and the import runs with an empty table.
    QFile replace(findFileIgnoringCase(folder, QStringLiteral("id_replace.txt")));
    if (!replace.fileName().isEmpty() && replace.open(QIODevice::ReadOnly))
        replacements = LegacyIni::parseReplacements(replace.readAll());

    const LegacyImport::AlarmReport report =
        LegacyImport::importAlarmMessages(m_manager->configurationModel()->baseItem(), files, replacements);

    // The alarm messages are already imported when this report opens, so the way it is closed
    // changes nothing and its result is ignored. The dialog lives on the stack and owns the
    // widgets created below, which go with it on return.
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("alarmImportReport"));
    dialog.resize(1000, 700);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QPlainTextEdit(&dialog);
    text->setPlainText(report.text());
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), &dialog);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    UserPrompts::exec(dialog);
}

void MainWindowQEL::ImportOldTemlateINI()
{
    const QStringList paths = LegacyImport::chooseFiles(this, tr("Import File"), tr("Ini templates (*.ini)"));
    if (paths.isEmpty())
        return;
    // Several template files may be chosen; they are read into one set and imported in a single
    // call.
    IniFileSet files;
    LegacyIni::readIniFiles(paths, files, true);
    LegacyImport::importModbusTemplates(m_manager->templatesModel(), m_templatesView, this, files);
}

void MainWindowQEL::ImportOldTemlateXLS()
{
    const QString path = UserPrompts::fileName({this, false, tr("Import File"), QString(), tr("Config (*.xls)")});
    if (path.isEmpty())
        return;
    LegacyImport::importModbusTemplates(m_manager->templatesModel(), m_templatesView, this, IniFileSet());
}
