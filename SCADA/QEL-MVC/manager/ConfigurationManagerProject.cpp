#include "manager/ConfigurationManager.h"

#include "models/TreeModelConfiguration.h"
#include "models/TreeModelTemplates.h"
#include "scripts/TreeModelScripts.h"

#include <definitions/MibList.h>
#include <internal/MetaDefinitionResources.h>
#include <items/ItemProfiling.h>

#include <CustomWidgetsResources.h>
#include <DataFolder.h>
#include <DocumentSave.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTranslator>

namespace {

QString absoluteFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Symlinks are neither copied nor followed below the source: a link could
// lead out of the tree (or back into it). Only folders and regular files
// are copied; anything else fails the copy.
bool copyEntry(const QFileInfo& source, const QString& target)
{
    if (source.isSymLink())
        return false;
    if (source.isDir()) {
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink())
            return false;
        if (!QDir(targetInfo.absolutePath()).mkdir(targetInfo.fileName()))
            return false;
        const QFileInfoList entries = QDir(source.filePath())
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        // The other entries are still copied after a failure, so that as
        // little as possible is missing; the result still says it failed.
        bool ok = true;
        for (const QFileInfo& entry : entries) {
            if (!copyEntry(entry, target + QLatin1Char('/') + entry.fileName()))
                ok = false;
        }
        return ok;
    }
    // A FIFO or device node would block or never end; only regular files.
    if (!source.isFile())
        return false;
    return QFile::copy(source.filePath(), target);
}

// Reads the project file; empty when it was read whole as a project
// document, else why not. A tree that lacks part of the file is never opened:
// the next save would write it back without that part.
QString readProjectDocument(const QString& filePath, ExtQVariant& document, DocumentDiagnostics& diagnostics)
{
    const QFileInfo info(filePath);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("a folder of that name is in the way");
    // A FIFO or device node would block the reading.
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QString error;
    if (!document.load(filePath, ExtQVariant::BySuffix, &error, &diagnostics)) {
        const DocumentDiagnostic* failure = firstDocumentError(diagnostics);
        return failure ? failure->reason() : error;
    }
    if (const DocumentDiagnostic* lost = firstDocumentError(diagnostics))
        return lost->reason();
    return TreeModelConfiguration::documentShapeProblem(document);
}

QList<QTranslator*>& installedTranslators()
{
    static QList<QTranslator*> translators;
    return translators;
}

} // namespace

QString ConfigurationManager::projectFilePath() const
{
    return m_projectFolder + QLatin1Char('/') + m_projectFileName;
}

void ConfigurationManager::setProject(const QString& description, const QString& folder, bool loadLibraries)
{
    // An empty folder would put the project's folders at the file system root.
    if (folder.isEmpty())
        return;
    m_projectFolder = absoluteFolder(folder);
    m_projectDescription = description;
    m_configurationModel->setProjectFolder(m_projectFolder);

    QDir project(m_projectFolder);
    project.mkpath(QStringLiteral("scripts/DOF/SRC"));
    project.mkpath(QStringLiteral("config/reserv"));

    // A project with its own "devices" keeps it: the copy refuses an existing target.
    const QString shipped = programDataPath(QStringLiteral("devices"));
    if (!shipped.isEmpty())
        copyRecursively(shipped, m_projectFolder + QStringLiteral("/devices"));

    if (loadLibraries)
        loadProjectLibraries();
}

void ConfigurationManager::loadProjectLibraries()
{
    if (!m_projectFolder.isEmpty()) {
        m_scriptsModel->loadScripts(m_projectFolder + QStringLiteral("/scripts/"));
        m_templatesModel->loadTemplates(m_projectFolder + QStringLiteral("/devices/"));
    }
    m_templatesModified = false;
    const QString mibList = programDataPath(QStringLiteral("miblist.txt"));
    if (!mibList.isEmpty())
        loadMibList(mibList);
}

bool ConfigurationManager::openConfig(QString projectPath, bool clearData, QSet<QString> skipList)
{
    m_openFailure.clear();
    if (projectPath.isEmpty()) {
        m_openFailure = QStringLiteral("no project folder");
        return false;
    }
    ItemProfileScope profile(QStringLiteral("openConfig"));

    // The document is read before anything changes: a failed open leaves
    // the open project as it was.
    const QString folder = absoluteFolder(projectPath);
    const QString filePath = folder + QLatin1Char('/') + m_projectFileName;
    ExtQVariant document;
    DocumentDiagnostics diagnostics;
    {
        ItemProfileScope reading(QStringLiteral("loadFromFile"));
        m_openFailure = readProjectDocument(filePath, document, diagnostics);
        if (!m_openFailure.isEmpty())
            return false;
    }

    m_projectFolder = folder;
    m_configurationModel->setProjectFolder(folder);
    loadProjectLibraries();
    emit Message(tr("Loading config from '%1'.").arg(native(filePath)));
    reportDocumentDiagnostics(diagnostics);
    m_templatesModel->scanTemplateFiles(m_projectFolder + QStringLiteral("/devices/"));
    const bool loaded = m_configurationModel->load(document, m_projectDescription, clearData, skipList);
    validateModels(false, true);
    m_configurationModified = false;
    return loaded;
}

bool ConfigurationManager::openScripts()
{
    if (m_projectFolder.isEmpty())
        return false;
    return m_scriptsModel->loadScripts(m_projectFolder + QStringLiteral("/scripts/"));
}

bool ConfigurationManager::saveConfig(bool withTemplates)
{
    // Without a project folder the file would land at the file system root.
    if (m_projectFolder.isEmpty()) {
        emit Message(tr("Saving config to '%1' failed.").arg(m_projectFileName), QString(), 3);
        return false;
    }
    if (!writeProjectFiles(projectFilePath(), withTemplates))
        return false;
    m_configurationModified = false;
    if (withTemplates)
        m_templatesModified = false;
    return true;
}

bool ConfigurationManager::saveConfigAs(const QString& path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!m_projectFolder.isEmpty() && target == QFileInfo(projectFilePath()).absoluteFilePath())
        return saveConfig();
    return writeProjectFiles(target, false);
}

bool ConfigurationManager::writeProjectFiles(const QString& path, bool withTemplates)
{
    // A device whose template could not be read was loaded without the
    // template's rows: the save would drop them and their pool entries.
    const QStringList unreadable = m_templatesModel->unreadableFiles();
    if (!unreadable.isEmpty()) {
        emit Message(tr("Saving config to '%1' failed.").arg(native(path))
                         + QStringLiteral(" The template file '%1' could not be read at loading; saving would drop "
                                          "the rows of its devices.")
                               .arg(native(unreadable.first())),
                     QString(), 3);
        return false;
    }
    DocumentSaveSet files;
    if (withTemplates && !m_templatesModel->stageSave(files)) {
        emit Message(tr("Saving config to '%1' failed.").arg(native(path))
                         + QStringLiteral(" The templates could not be written; no file of the project is replaced."),
                     QString(), 3);
        return false;
    }
    if (!m_configurationModel->saveToFile(path, m_projectDescription, &files)) {
        emit Message(tr("Saving config to '%1' failed.").arg(native(path)), QString(), 3);
        return false;
    }
    emit Message(tr("Saving config to '%1'.").arg(native(path)));
    if (withTemplates) {
        if (!m_templatesModel->finishSave()) {
            m_configurationModified = false;
            emit Message(tr("Saving templates failed."), QString(), 3);
            return false;
        }
        emit Message(tr("Templates saved."));
    }
    return true;
}

void ConfigurationManager::clearConfig()
{
    emit Message(tr("Configuration cleared."));
    ExtQVariant empty;
    empty.setKind(ExtQVariant::Map);
    // The description belongs to the project, not to its tree: loading the
    // empty document would blank it and the next save would lose it.
    QString description = m_projectDescription;
    m_configurationModel->load(empty, description, true, QSet<QString>());
}

void ConfigurationManager::templatesSave()
{
    if (!m_templatesModel->save()) {
        emit Message(tr("Saving templates failed."), QString(), 3);
        return;
    }
    m_templatesModified = false;
    emit Message(tr("Templates saved."));
}

bool copyRecursively(const QString& source, const QString& target)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists() || target.isEmpty())
        return false;
    // The named source may itself be a link (a packaged "devices" often
    // is); what lies below it is never followed.
    const QString resolved = sourceInfo.canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    const QString targetPath = absoluteFolder(target);
    // A target inside the source would be copied into itself without end.
    const QString canonicalParent = QFileInfo(QFileInfo(targetPath).absolutePath()).canonicalFilePath();
    const QString effectiveTarget = canonicalParent.isEmpty()
                                        ? targetPath
                                        : canonicalParent + QLatin1Char('/') + QFileInfo(targetPath).fileName();
    if (effectiveTarget == resolved || effectiveTarget.startsWith(resolved + QLatin1Char('/')))
        return false;
    return copyEntry(QFileInfo(resolved), targetPath);
}

void loadMibList(const QString& path)
{
    // Only a regular file: a FIFO or device would block the reading.
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());

    QList<MibEntry> entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 5)
            continue;
        MibEntry entry;
        entry.name = parts.at(0);
        entry.identifier = parts.at(1);
        entry.type = parts.at(2);
        entry.flag = parts.at(3) != QLatin1String("-1");
        entries.append(entry);
    }
    replaceMibList(std::move(entries));
}

void loadTranslations(const QStringList& extraModules)
{
    QList<QTranslator*>& translators = installedTranslators();
    if (!translators.isEmpty())
        return;
    // The libraries are static: their resources reach the program only
    // when registered. The script parser registers its own.
    registerCustomWidgetsResources();
    initMetaDefinitionResources();
    Q_INIT_RESOURCE(QEL_MVC);

    static const char* const modules[] = {
        "SCADA/qt_ru",
        "ExpressionEditor/ExpressionEditorDialog",
        "SCADA/DoziridizovoMVC",
        "SCADA/QEL-MVC",
        "ScriptManager/ScriptManager",
        "ScriptParser/ScriptParser",
        "CustomWidgets/CustomWidgets",
    };
    QStringList all;
    for (const char* module : modules)
        all.append(QLatin1String(module));
    all += extraModules;
    for (const QString& module : qAsConst(all)) {
        auto* translator = new QTranslator;
        const QString path = QStringLiteral(":/") + module + QStringLiteral(".qm");
        if (translator->load(path) && QCoreApplication::installTranslator(translator))
            translators.append(translator);
        else
            delete translator;
    }
}

void unloadTranslations()
{
    QList<QTranslator*>& translators = installedTranslators();
    for (QTranslator* translator : qAsConst(translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translators.clear();
}
