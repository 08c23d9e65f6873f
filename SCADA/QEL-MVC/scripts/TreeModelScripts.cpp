/*
 * Keeps the child items of the base item in step with the yaml files of one folder. Loading
 * rebuilds the items from the files; a moved row or a reported script change writes every item
 * back and then deletes the files no item stands for. The loading flag keeps the two directions
 * apart, since filling an item must not trigger a save. The const queries and scriptsByIds read
 * the items in memory, not the disk. Saving needs the folder that loadScripts stores, so until
 * then it is refused with a message.
 */
#include "scripts/TreeModelScripts.h"

#include "models/FileNameId.h"

#include <items/ConfigurationItem.h>
#include <scripts/ScriptHolder.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kScriptNode = QStringLiteral("scriptNode");
const QString kSuffix = QStringLiteral(".yaml");

// Load and clean-up share this listing, so a file that loading would not pick up, such as a
// symbolic link or one with another suffix, is never deleted as stale either.
QFileInfoList scriptFiles(const QString& folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("*.yaml")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
}

} // namespace

TreeModelScripts::TreeModelScripts(PascalWrapperInitializer* initializer, QObject* parent)
    : CommonTreeModel(initializer, parent)
{
    modelType = 3;
    // The slot takes no arguments, so the moved range is dropped and the whole library is saved.
    connect(this, &QAbstractItemModel::rowsMoved, this, &TreeModelScripts::rowsHasMoved);
}

TreeModelScripts::~TreeModelScripts() = default;

QModelIndex TreeModelScripts::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, the usual rule for Qt tree models.
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    if (column < 0 || column >= columnCount(parent))
        return QModelIndex();
    ConfigurationItem* parentItem = itemFromIndex(parent);
    // The row is checked before childAt is called, so a view asking with an outdated row gets an
    // invalid index.
    if (row < 0 || row >= parentItem->childCount())
        return QModelIndex();
    return createIndex(row, column, parentItem->childAt(row));
}

// The save comes first, so listeners of scriptChanged find the folder already updated when it
// succeeded. The signal is sent whatever rowsHasMoved returns; a failed save is reported through
// Message only.
void TreeModelScripts::notifyScriptChanged(const QString& itemId)
{
    // A load fills the holders; that is no change to write back.
    if (isLoading())
        return;
    rowsHasMoved();
    emit scriptChanged(itemId);
}

// Returns true even when files are unreadable: each such file gives a message and still becomes a
// node, filled from an empty map.
bool TreeModelScripts::loadScripts(const QString& folder)
{
    m_folder = folder;
    // Paths are later built by plain joining, m_folder + fileName, so the separator has to be in
    // place here.
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');

    // The former state is restored at the end instead of false, so a load started inside another
    // loading phase does not end that phase early.
    const bool wasLoading = isLoading();
    setLoading(true);
    // The old children are deleted inside the reset, so views drop their indexes to them.
    beginResetModel();
    baseItem()->deleteChildren();

    // An empty path would list the working folder.
    const QFileInfoList files = m_folder.isEmpty() ? QFileInfoList() : scriptFiles(m_folder);
    const QString absolute = QDir(m_folder).absolutePath();
    emit Message(tr("Loading scripts from '%1'").arg(absolute), absolute, 6);

    for (const QFileInfo& file : files) {
        ExtQVariant document;
        if (!document.load(file.filePath(), ExtQVariant::BySuffix)) {
            document = ExtQVariant();
            emit Message(tr("Script file '%1' cannot be read").arg(file.fileName()), file.absoluteFilePath(), 4);
        }
        // A file whose top level is a list or a single value is treated like an unreadable one;
        // the code below needs a map.
        if (document.kind != ExtQVariant::Map)
            document = ExtQVariant();
        document.setKind(ExtQVariant::Map);
        document[QStringLiteral("id")];
        qDebug().noquote().nospace() << "LoadScripts id=" << document.value(QStringLiteral("id")).scalar.toString();

        // Files written before the "script" member kept text and type on top.
        if (document.contains(QStringLiteral("text"))) {
            // Text and type are copied before "script" is added to the same map. A "script" map
            // already present keeps its other members, but its text and type are overwritten by
            // those from the top level.
            const ExtQVariant text = document.value(QStringLiteral("text"));
            const ExtQVariant type = document.value(QStringLiteral("type"));
            ExtQVariant& script = document[QStringLiteral("script")];
            if (script.kind != ExtQVariant::Map)
                script = ExtQVariant();
            script[QStringLiteral("text")] = text;
            script[QStringLiteral("type")] = type;
        }

        ConfigurationItem* item = insertItem(kScriptNode, ConfigurationItem::ScriptNode, baseItem());
        item->importFromVariant(document);
    }

    endResetModel();
    setLoading(wasLoading);
    baseItem()->requestUpdate();
    return true;
}

// Stops at the first bad id, so one message is sent per attempt. With the ids "Lib" and "lib", the
// first stores the key "lib" and the second finds it and is refused; both would end up in one file
// where letter case is ignored.
bool TreeModelScripts::checkIds()
{
    QSet<QString> seen;
    for (const ConfigurationItem* item : baseItem()->children()) {
        const QString id = item->id();
        if (!isFileNameId(id)) {
            emit Message(tr("Script id '%1' cannot be a file name").arg(id), m_folder, 3);
            return false;
        }
        // One file per script, also where file names ignore letter case.
        const QString key = id.toLower();
        if (seen.contains(key)) {
            emit Message(tr("Script id '%1' is used twice").arg(id), m_folder, 3);
            return false;
        }
        seen.insert(key);
    }
    return true;
}

ExtQVariant TreeModelScripts::scriptDocument(const ConfigurationItem* item)
{
    ExtQVariant document;
    item->exportToVariant(document, false, false, false);
    return document;
}

// Runs in a fixed order: check the folder and ids, create the folder, write all files, remove
// stale ones. A write error returns before the removal, so a renamed script's old file survives
// until a save gets through. Files written before the error stay replaced.
bool TreeModelScripts::rowsHasMoved()
{
    if (m_folder.isEmpty()) {
        emit Message(tr("Scripts cannot be saved: no scripts folder"), QString(), 3);
        return false;
    }
    // Everything that could stop the save is checked before the folder is touched.
    if (!checkIds())
        return false;
    if (!QDir().mkpath(m_folder)) {
        emit Message(tr("Cannot create scripts folder '%1'").arg(m_folder), m_folder, 3);
        return false;
    }

    QStringList written;
    for (const ConfigurationItem* item : baseItem()->children()) {
        const QString fileName = item->id() + kSuffix;
        const QString path = m_folder + fileName;
        // Each file is replaced whole or not at all.
        if (!scriptDocument(item).saveReplacing(path, ExtQVariant::BySuffix)) {
            emit Message(tr("Cannot write script file '%1'").arg(path), path, 3);
            return false;
        }
        written.append(fileName);
    }
    removeStaleFiles(written);
    baseItem()->requestUpdate();
    return true;
}

// Must run after the writing, because the fresh listing tells a renamed file from a second one.
// Example: "lib.yaml" was written and only "Lib.yaml" is listed, so they are the same file and it
// stays. If both are listed, the file system tells them apart and "Lib.yaml" is removed.
void TreeModelScripts::removeStaleFiles(const QStringList& kept)
{
    const QFileInfoList files = scriptFiles(m_folder);
    QStringList present;
    for (const QFileInfo& file : files)
        present.append(file.fileName());
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (kept.contains(name))
            continue;
        // Where names ignore letter case, "Lib.yaml" is the file just written
        // as "lib.yaml": the listing then lacks the exact name.
        bool sameFile = false;
        for (const QString& keptName : kept) {
            if (keptName.compare(name, Qt::CaseInsensitive) == 0 && !present.contains(keptName)) {
                sameFile = true;
                break;
            }
        }
        // A file that cannot be removed gives a message but does not make the save fail; the next
        // load would bring it back as a script.
        if (!sameFile && !QFile::remove(file.filePath()))
            emit Message(tr("Cannot remove script file '%1'").arg(file.filePath()), file.filePath(), 4);
    }
}

// Letter case is ignored, matching the uniqueness rule of checkIds. An unknown name and a node
// without a script holder both give an empty text.
QString TreeModelScripts::scriptTextByName(const QString& name) const
{
    for (const ConfigurationItem* item : baseItem()->children()) {
        if (item->id().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const std::shared_ptr<ScriptHolder> script = item->script();
        return script ? script->text() : QString();
    }
    return QString();
}

QStringList TreeModelScripts::scriptNames() const
{
    QStringList names;
    for (const ConfigurationItem* item : baseItem()->children()) {
        qDebug().noquote().nospace() << "ScriptHolder=" << item->id();
        names.append(item->id());
    }
    return names;
}

ExtQVariant TreeModelScripts::libraryTitles(ConfigurationItem* except) const
{
    ExtQVariant titles;
    titles.setKind(ExtQVariant::Map);
    for (ConfigurationItem* item : baseItem()->children()) {
        const std::shared_ptr<ScriptHolder> script = item->script();
        // Offers only loaded modules without a main function, leaving out the item passed in; a
        // null argument leaves none out.
        if (item == except || !script || !script->moduleLoaded || script->hasMainFunction)
            continue;
        const QString title = item->title();
        // An untitled script is listed under its id, so no entry is blank.
        titles[item->id()] = ExtQVariant(title.isEmpty() ? item->id() : title);
    }
    return titles;
}

ExtQVariant TreeModelScripts::mergedScriptTrees() const
{
    ExtQVariant merged;
    for (const ConfigurationItem* item : baseItem()->children()) {
        if (const std::shared_ptr<ScriptHolder> script = item->script())
            merged.merge(script->declarations, QStringList(), true);
    }
    return merged;
}

// The result follows library order, not the order of the ids; unknown ids, and scripts with a main
// function, are left out silently. Ids are matched with exact case here, unlike in
// scriptTextByName. The raw pointers do not keep the holders alive, so they must not outlive the
// items' scripts.
QList<ScriptTextInterface*> TreeModelScripts::scriptsByIds(const QStringList& ids)
{
    QList<ScriptTextInterface*> scripts;
    for (const ConfigurationItem* item : baseItem()->children()) {
        const std::shared_ptr<ScriptHolder> script = item->script();
        const QString id = item->id();
        if (!script || script->hasMainFunction || !ids.contains(id))
            continue;
        script->libraryId = id;
        scripts.append(script.get());
    }
    return scripts;
}

ExtQVariant TreeModelScripts::exportScripts() const
{
    ExtQVariant scripts;
    scripts.setKind(ExtQVariant::Map);
    for (const ConfigurationItem* item : baseItem()->children())
        scripts[item->id().toLower()] = scriptDocument(item);
    return scripts;
}
