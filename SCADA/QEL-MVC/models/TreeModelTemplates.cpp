/*
 * Keeps a tree of device templates in step with a folder that holds a subfolder for a protocol and
 * a YAML file for a template. Protocol nodes have to be added first, because loading attaches
 * templates to the node found under the subfolder's name. Loading records in m_sources which file
 * an item came from and whether it could be read, and saving relies on that to settle who may
 * write a file and which files must stay. A save runs in a fixed order: stageSave fills the save
 * set and m_pending, the set is committed, then finishSave takes over m_pending and asks about
 * leftover files.
 */
#include "models/TreeModelTemplates.h"
#include "models/TreeModelConfiguration.h"

#include <DocumentSave.h>
#include <ExtQVariant.h>
#include <items/ConfigurationItem.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QSet>

#include <algorithm>

namespace {

// Gets a protocol node whatever its meta type says, and old-style files in the folder of this name
// are converted while loading.
const QString kSoftPlc = QStringLiteral("softPLC_s");
const QString kTemplateSuffix = QStringLiteral("-template");
const QString kYamlFilter = QStringLiteral("*.yaml");

// Backslashes become "/" and the folder ends in exactly one "/"; empty
// stays empty.
QString normalisedFolder(QString folder)
{
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without this return the slash added below would turn an empty path into the root folder, and
    // the callers' isEmpty() tests would no longer see that no folder was given.
    if (folder.isEmpty())
        return folder;
    folder = QDir::cleanPath(folder);
    // cleanPath drops a trailing slash except on a root, so "/" passes unchanged while
    // "C:\dev\tpl\" ends as "C:/dev/tpl/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Links are left out, so loading, the change check and saving pass over a linked folder alike.
QFileInfoList subfolders(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}

// Loading and the listing of files that may be deleted leave links out. The places that work with
// modification times pass true; they have to agree on this, or a newer link would trigger a reload
// again and again.
QFileInfoList templateFiles(const QString& folder, bool withSymLinks = false)
{
    QDir::Filters filters = QDir::Files;
    if (!withSymLinks)
        filters |= QDir::NoSymLinks;
    return QDir(folder).entryInfoList({kYamlFilter}, filters, QDir::Name);
}

// Lower case, as stageSave writes ids, so that entries of the order file match: "Boiler.V1.yaml"
// gives "boiler.v1".
QString templateId(const QFileInfo& file)
{
    // The complete base name: "a.v1.yaml" and "a.v2.yaml" stay two templates.
    return file.completeBaseName().toLower();
}

// An id that names exactly one file inside its protocol folder.
bool namesAFile(const QString& id)
{
    // A separator would put the file into another folder. A leading dot would, on Unix, make a
    // hidden file, which templateFiles does not list, so the template would be missing after the
    // next load.
    return !id.isEmpty() && !id.startsWith(QLatin1Char('.')) && !id.contains(QLatin1Char('/'))
        && !id.contains(QLatin1Char('\\'));
}

// The name cells of a table in the table form.
QSet<QString> tableNames(const ExtQVariant& table)
{
    // Without a "name" column the set stays empty; rows that are no list or too short to reach
    // that column are skipped.
    QSet<QString> names;
    const int nameColumn = table.value(QStringLiteral("cols")).toStringList().indexOf(QStringLiteral("name"));
    for (const ExtQVariant& row : table.value(QStringLiteral("rows")).itemList) {
        if (row.kind == ExtQVariant::List && nameColumn >= 0 && nameColumn < row.itemList.size())
            names.insert(row.itemList.at(nameColumn).scalarText());
    }
    return names;
}

// Appends rows given in the columns cols to a table of the document: a
// table the file already holds keeps its rows and columns (columns it lacks
// are added at the end).
void appendToTable(ExtQVariant& document, const QString& key, const QStringList& cols,
                   const QList<ExtQVariant>& rows)
{
    ExtQVariant& table = document[key];
    QStringList tableCols = table.value(QStringLiteral("cols")).toStringList();
    for (const QString& col : cols) {
        if (!tableCols.contains(col))
            tableCols.append(col);
    }
    table[QStringLiteral("cols")] = ExtQVariant::fromStringList(tableCols);
    ExtQVariant& tableRows = table[QStringLiteral("rows")];
    // Covers a table that was just created as well as one whose "rows" entry is something other
    // than a list.
    if (tableRows.kind != ExtQVariant::List)
        tableRows.setKind(ExtQVariant::List);
    // Cells move from their place in cols to the place of the same column in the table. With table
    // columns [name, unit] and cols [name, datatype], the merged columns are [name, unit,
    // datatype], and a row [A, 3] is stored as [A, empty, 3].
    for (const ExtQVariant& row : rows) {
        ExtQVariant placed;
        placed.setKind(ExtQVariant::List);
        for (int i = 0; i < cols.size(); ++i) {
            // Cannot be -1, since the loop above has put the whole of cols into tableCols.
            const int at = tableCols.indexOf(cols.at(i));
            while (placed.itemList.size() <= at)
                placed.append(ExtQVariant());
            // value() instead of an index lets a row shorter than cols yield an empty cell.
            placed.itemList[at] = row.itemList.value(i);
        }
        tableRows.append(placed);
    }
}

// Older soft-logic templates keep every tag in table-master: rows with a
// non-zero result_type are soft tags, the others slave signals. The
// converted rows go beside those of any new-style tables the file holds.
// Gives the renamed tags as "old -> new".
QStringList convertSoftLogicTemplate(ExtQVariant& document)
{
    const ExtQVariant master = document.value(QStringLiteral("table-master"));
    const QStringList cols = master.value(QStringLiteral("cols")).toStringList();
    const int name = cols.indexOf(QStringLiteral("name"));
    const int resultType = cols.indexOf(QStringLiteral("result_type"));
    const int datatype = cols.indexOf(QStringLiteral("datatype"));
    const int expression = cols.indexOf(QStringLiteral("expression"));
    const int comment = cols.indexOf(QStringLiteral("comment"));

    QList<ExtQVariant> softRows;
    QList<ExtQVariant> slaveRows;
    const ExtQVariant& rows = master.value(QStringLiteral("rows"));
    if (rows.kind == ExtQVariant::List) {
        for (const ExtQVariant& row : rows.itemList) {
            // A missing column (-1), a row that is no list and a row that is too short give an
            // empty cell, so incomplete old files still convert.
            auto cell = [&row](int column) {
                if (column < 0 || row.kind != ExtQVariant::List || column >= row.itemList.size())
                    return ExtQVariant();
                return row.itemList.at(column);
            };
            ExtQVariant converted;
            converted.setKind(ExtQVariant::List);
            // An empty cell reads as 0, so in a file without a result_type column the rows become
            // slave signals.
            if (cell(resultType).scalar.toInt() != 0) {
                // This order has to match the column list passed for table-soft below, and the
                // name has to stay first because the renaming works on cell 0.
                for (int column : {name, datatype, expression, comment})
                    converted.append(cell(column));
                softRows.append(converted);
            } else {
                converted.append(cell(name));
                slaveRows.append(converted);
            }
        }
    }

    // Both kinds of tag share one name space in the logic, and rows of one
    // name would merge into one on import: an old tag whose name a new table
    // holds already takes the first free name "<name>_<n>".
    QSet<QString> present = tableNames(document.value(QStringLiteral("table-slave")))
        + tableNames(document.value(QStringLiteral("table-soft")));
    // A snapshot from before the loop: it decides what counts as a clash, while present goes on
    // growing by the names handed out, so that no new name is given twice.
    const QSet<QString> taken = present;
    QStringList clashes;
    for (QList<ExtQVariant>* converted : {&slaveRows, &softRows}) {
        for (ExtQVariant& row : *converted) {
            const QString tag = row.itemList.value(0).scalarText();
            if (!taken.contains(tag))
                continue;
            QString renamed;
            // The empty name forces the first pass. If the new tables hold "Pump" and "Pump_1", an
            // old "Pump" tries "Pump_1", finds it present and becomes "Pump_2".
            for (int n = 1; renamed.isEmpty() || present.contains(renamed); ++n)
                renamed = tag + QLatin1Char('_') + QString::number(n);
            present.insert(renamed);
            row.itemList[0] = ExtQVariant(renamed);
            clashes.append(tag + QStringLiteral(" -> ") + renamed);
        }
    }

    // The member and its place in the written order are stored separately, so the key has to leave
    // both.
    document.memberMap.remove(QStringLiteral("table-master"));
    document.keyOrder.removeAll(QStringLiteral("table-master"));
    appendToTable(document, QStringLiteral("table-slave"), {QStringLiteral("name")}, slaveRows);
    appendToTable(document, QStringLiteral("table-soft"),
                  {QStringLiteral("name"), QStringLiteral("datatype"), QStringLiteral("expression"),
                   QStringLiteral("comment")},
                  softRows);
    return clashes;
}

} // namespace

TreeModelTemplates::TreeModelTemplates(PascalWrapperInitializer* initializer, QObject* manager)
    : CommonTreeModel(initializer, manager)
{
    modelType = 2;
    // The signal comes before the rows go, while the items can still be reached through their
    // parent. Code that deletes items inside a model reset clears m_sources itself.
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TreeModelTemplates::forgetItems);
}

TreeModelTemplates::~TreeModelTemplates()
{
    // In the base destructor the members and overrides of this class are already gone, so the
    // items are deleted while they still exist.
    baseItem()->deleteChildren();
}

// ---- protocol nodes --------------------------------------------------------

void TreeModelTemplates::addProtocols(const ExtQVariant& definitions)
{
    beginResetModel();
    insertProtocolNodes(definitions);
    endResetModel();
}

void TreeModelTemplates::addProtocol(const ExtQVariant& definitions)
{
    // Takes the same map keyed by protocol as addProtocols, not the bare definition of one
    // protocol.
    addProtocols(definitions);
}

// Sends no reset of its own, so the caller has to wrap it in one, as addProtocols does.
void TreeModelTemplates::insertProtocolNodes(const ExtQVariant& definitions)
{
    // The previous state is put back at the end, so a call made during a load does not end the
    // loading state early.
    const bool wasLoading = isLoading();
    setLoading(true);
    for (const QString& protocol : definitions.writtenKeys()) {
        const ExtQVariant& meta = definitions.value(protocol).value(QStringLiteral("meta"));
        // A protocol skipped here has no node: the files in its folder are not loaded as
        // templates, and saving does not offer them for deletion.
        if (meta.value(QStringLiteral("type")).scalar.toString() != QLatin1String("master") && protocol != kSoftPlc)
            continue;
        ConfigurationItem* node = insertItem(protocol + kTemplateSuffix, ConfigurationItem::Protocol, nullptr);
        node->setupNew(protocol, meta.value(QStringLiteral("name")).scalar.toString(), protocol);
    }
    setLoading(wasLoading);
}

void TreeModelTemplates::removeProtocols()
{
    beginResetModel();
    // The keys are pointers to the items deleted next, so they must not outlive them.
    m_sources.clear();
    baseItem()->deleteChildren();
    endResetModel();
}

QList<TemplatesModelInterface::ProtocolItem> TreeModelTemplates::protocolItems() const
{
    QList<ProtocolItem> items;
    for (const ConfigurationItem* protocol : baseItem()->children()) {
        ProtocolItem entry{protocol->id(), protocol->title(), {}};
        for (const ConfigurationItem* device : protocol->children())
            entry.templates.append({device->id(), device->title()});
        items.append(entry);
    }
    return items;
}

void TreeModelTemplates::notifyScriptChanged(const QString& id)
{
    // Building nodes and templates runs with the loading flag set, so changes made by a load are
    // not announced as script changes.
    if (!isLoading())
        emit scriptChanged(id);
}

// Drops the m_sources entries of rows about to go. An entry left behind could later match a new
// item allocated at the same address and give it a foreign file path.
void TreeModelTemplates::forgetItems(const QModelIndex& parent, int first, int last)
{
    ConfigurationItem* parentItem = itemFromIndex(parent);
    for (int row = first; row <= last; ++row) {
        ConfigurationItem* item = parentItem->childAt(row);
        if (!item)
            continue;
        // Removing a protocol row takes its templates along, so the items below the row are
        // forgotten together with it.
        QList<ConfigurationItem*> gone{item};
        item->collectItems(gone, 0);
        for (ConfigurationItem* each : qAsConst(gone))
            m_sources.remove(each);
    }
}

// ---- loading ---------------------------------------------------------------

void TreeModelTemplates::loadTemplates(const QString& devicesFolder)
{
    // Rebuilds the templates from disk while the protocol nodes stay; unsaved changes to templates
    // are lost. An empty folder name leaves the nodes without templates, and stageSave then
    // refuses to save.
    m_devicesFolder = normalisedFolder(devicesFolder);
    m_orderFilePath = m_devicesFolder.isEmpty() ? QString() : m_devicesFolder + QStringLiteral("templateOrders.yaml");
    setLoading(true);
    beginResetModel();

    m_sources.clear();
    for (ConfigurationItem* protocol : baseItem()->children())
        protocol->deleteChildren();

    // Start value that loadProtocolFolder raises to the newest file time it meets;
    // scanTemplateFiles compares against the result.
    m_lastModification = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    if (!m_devicesFolder.isEmpty()) {
        const QFileInfoList folders = subfolders(m_devicesFolder);
        const QString absolute = QDir(m_devicesFolder).absolutePath();
        emit Message(tr("Loading templates from '%1'").arg(absolute), absolute, 6);

        ExtQVariant order;
        // A missing or unreadable order file is no error: the nodes keep their places and
        // templates come in file name order.
        if (!order.load(m_orderFilePath, ExtQVariant::Yaml) || order.kind != ExtQVariant::Map)
            order = ExtQVariant();

        const QStringList orderKeys = order.writtenKeys();
        // Keys of the order file give the order of the protocol nodes. With nodes [A, B, C] and
        // keys [C, A], C moves from row 2 to 0, giving [C, A, B], and A then already stands at row
        // 1.
        for (int i = 0; i < orderKeys.size(); ++i) {
            ConfigurationItem* node = baseItem()->findChild(orderKeys.at(i));
            if (!node)
                continue;
            const int row = node->row();
            // Inside the reset the rows move without notifications.
            if (row != i && i < baseItem()->childCount())
                baseItem()->moveChild(row, i);
        }

        for (const QFileInfo& folder : folders) {
            ConfigurationItem* protocol = baseItem()->findChild(folder.fileName());
            loadProtocolFolder(folder.filePath(), protocol, order.value(folder.fileName()).toStringList());
        }
    }

    baseItem()->requestUpdate();
    endResetModel();
    setLoading(false);
}

void TreeModelTemplates::loadProtocolFolder(const QString& folder, ConfigurationItem* protocol,
                                            const QStringList& order)
{
    struct Candidate
    {
        QFileInfo file;
        QString id;
        int position;
    };
    // Every file the change check looks at counts, also a link or one of a
    // folder without protocol node: otherwise each check would reload.
    for (const QFileInfo& file : templateFiles(folder, true)) {
        if (file.lastModified() > m_lastModification)
            m_lastModification = file.lastModified();
    }
    QList<Candidate> candidates;
    for (const QFileInfo& file : templateFiles(folder)) {
        const QString id = templateId(file);
        // An id the order file does not list gets position -1.
        candidates.append({file, id, order.indexOf(id)});
    }
    if (!protocol)
        return;

    // Listed templates come first in their listed order, the others after them. The explicit test
    // is needed because -1 would otherwise sort ahead of 0, and the stable sort keeps the others
    // in name order. Files a, b, c with the order [c, a] have positions 1, -1, 0 and load as c, a,
    // b.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if ((a.position < 0) != (b.position < 0))
            return a.position >= 0;
        return a.position < b.position;
    });

    const QString protocolId = protocol->id();
    const bool softLogic = QFileInfo(folder).fileName().toLower() == kSoftPlc.toLower();
    for (const Candidate& candidate : qAsConst(candidates)) {
        // stageSave builds its targets and its disk listing in the same clean absolute form; the
        // paths are compared as strings, so the forms must not drift apart.
        const QString path = QDir::cleanPath(candidate.file.absoluteFilePath());
        ExtQVariant document;
        QString error;
        DocumentDiagnostics diagnostics;
        bool readable = document.load(path, ExtQVariant::Yaml, &error, &diagnostics);
        for (const DocumentDiagnostic& diagnostic : qAsConst(diagnostics)) {
            if (diagnostic.severity == DocumentDiagnostic::Warning)
                emit Message(diagnostic.toString(), QString(), 4);
        }
        // An empty file passes as a template without content, whereas a list or a bare value is
        // refused.
        if (readable && document.kind != ExtQVariant::Map && !document.isEmpty()) {
            readable = false;
            error = tr("The file holds no template document.");
        }
        // A template not read whole would give its devices only part of
        // its rows, and a save would write that part back.
        if (const DocumentDiagnostic* lost = readable ? firstDocumentError(diagnostics) : nullptr) {
            readable = false;
            error = lost->toString();
        } else if (readable) {
            // The check answers with a description of the problem, and an empty text means there
            // is none.
            error = TreeModelConfiguration::recordShapeProblem(document, QString());
            readable = error.isEmpty();
        }
        // The template still gets an item, holding nothing but its id, so that it stays visible.
        // Its m_sources entry is marked unreadable, which makes stageSave leave the file alone and
        // keep its place in the order.
        if (!readable) {
            document = ExtQVariant();
            emit Message(tr("Template file '%1' cannot be read; its template will not be saved over it.").arg(path),
                         error, 3);
        }

        ConfigurationItem* item =
            insertItem(protocolId + kTemplateSuffix, ConfigurationItem::Device, protocol);
        // The file name decides the id, overriding one written in the document, so renaming a file
        // on disk renames its template.
        document[QStringLiteral("id")] = ExtQVariant(candidate.id);
        if (softLogic && document.contains(QStringLiteral("table-master"))) {
            const QStringList clashes = convertSoftLogicTemplate(document);
            if (!clashes.isEmpty()) {
                emit Message(tr("Template file '%1' holds tags of the same name in its old and its new tables; "
                                "the old ones were renamed: %2")
                                 .arg(path, clashes.join(QStringLiteral(", "))),
                             path, 4);
            }
        }
        item->importFromVariant(document);
        m_sources.insert(item, {path, readable});
    }
}

void TreeModelTemplates::scanTemplateFiles(const QString& devicesFolder)
{
    const QString folder = normalisedFolder(devicesFolder);
    // Passing an empty name on to loadTemplates would clear the loaded templates.
    if (folder.isEmpty())
        return;
    bool changed = false;
    for (const QFileInfo& subfolder : subfolders(folder)) {
        // Joining the names directly relies on normalisedFolder having ended the folder with "/".
        for (const QFileInfo& file : templateFiles(folder + subfolder.fileName(), true)) {
            // Strictly newer, so the file that set m_lastModification does not itself count as a
            // change.
            if (file.lastModified() > m_lastModification) {
                changed = true;
                break;
            }
        }
        if (changed)
            break;
    }
    // A full reload, which replaces the template items: pointers to them held elsewhere become
    // invalid.
    if (changed)
        loadTemplates(folder);
}

// ---- saving ----------------------------------------------------------------

QStringList TreeModelTemplates::unreadableFiles() const
{
    QStringList files;
    for (const SourceFile& source : m_sources) {
        if (!source.readable)
            files.append(source.path);
    }
    // m_sources is keyed by pointers, whose order says nothing to a reader and may differ between
    // runs.
    files.sort();
    return files;
}

bool TreeModelTemplates::save()
{
    DocumentSaveSet files;
    // A false result does not stop the save: the templates that could be staged are still
    // committed, and the failure shows in the return value.
    bool ok = stageSave(files);
    QString why;
    if (!files.commit(&why)) {
        emit Message(tr("Template files cannot be written.") + QLatin1Char(' ') + why, m_devicesFolder, 3);
        // Dropping the pending state keeps a later finishSave from adopting paths that were not
        // written or offering files for deletion.
        m_pending = PendingSave();
        return false;
    }
    // finishSave stands first so that it runs even if ok is false; swapped, the short circuit
    // would skip it after a partly successful staging.
    return finishSave() && ok;
}

// Adds the documents to files but neither commits them nor touches m_sources; the caller commits
// and then calls finishSave. False means that something was left out, yet the rest is staged
// unless one of the early returns was taken.
bool TreeModelTemplates::stageSave(DocumentSaveSet& files)
{
    m_pending = PendingSave();
    if (m_devicesFolder.isEmpty()) {
        emit Message(tr("No templates folder has been loaded; templates are not saved."), QString(), 3);
        return false;
    }
    if (!QDir().mkpath(m_devicesFolder)) {
        emit Message(tr("Templates folder '%1' cannot be created.").arg(m_devicesFolder), QString(), 3);
        return false;
    }
    bool ok = true;

    // Template files on disk, by protocol folder. Only folders that this
    // model shows: files of a protocol it does not know are not its to delete.
    QMap<QString, QStringList> onDisk;
    for (const QFileInfo& folder : subfolders(m_devicesFolder)) {
        if (!baseItem()->findChild(folder.fileName()))
            continue;
        QStringList& paths = onDisk[folder.fileName()];
        for (const QFileInfo& file : templateFiles(folder.filePath()))
            paths.append(QDir::cleanPath(file.absoluteFilePath()));
    }

    struct Entry
    {
        ConfigurationItem* item;
        QString protocol;
        QString id;
        QString target;
        SourceFile source;
        bool hasSource;
        ExtQVariant document;
        bool writable;
    };
    QList<Entry> entries;
    for (ConfigurationItem* protocol : baseItem()->children()) {
        const QString protocolId = protocol->id();
        for (ConfigurationItem* item : protocol->children()) {
            Entry entry{item, protocolId, QString(), QString(), SourceFile(), false, ExtQVariant(), true};
            const auto source = m_sources.constFind(item);
            if (source != m_sources.constEnd()) {
                entry.source = source.value();
                entry.hasSource = true;
            }
            if (entry.hasSource && !entry.source.readable) {
                // Keeps the broken file and its place in the order.
                entry.id = templateId(QFileInfo(entry.source.path));
                entry.writable = false;
                emit Message(tr("Template '%1' is not saved: its file '%2' could not be read.")
                                 .arg(item->id(), entry.source.path),
                             QString(), 3);
                ok = false;
            } else {
                item->exportToVariant(entry.document, true, false, false);
                // Lower-cased because the next load derives the id from the file name in lower
                // case; "Pump" is saved as pump.yaml and comes back as "pump".
                entry.id = entry.document.value(QStringLiteral("id")).scalar.toString().toLower();
                entry.document[QStringLiteral("id")] = ExtQVariant(entry.id);
            }
            if (entry.writable && (!namesAFile(entry.id) || !namesAFile(protocolId))) {
                emit Message(tr("Template id '%1' cannot name a file.").arg(entry.id),
                             QStringLiteral("%1/%2").arg(protocolId, entry.id), 3);
                entry.writable = false;
                ok = false;
            }
            const QString relative = protocolId + QLatin1Char('/') + entry.id + QStringLiteral(".yaml");
            entry.target = QDir::cleanPath(QDir(m_devicesFolder).absoluteFilePath(relative));
            entries.append(entry);
        }
    }

    // Which item may write a file: the one read from it first, then the
    // first one in row order. A file of an item that is not written is
    // written by no other item.
    QHash<QString, int> claims;
    // If one template was read from pump.yaml and now has the id "valve", while another still
    // belongs to valve.yaml, this pass gives valve.yaml to the second and the next pass refuses
    // the first. If the two have swapped ids, neither claims here, and the next pass lets both
    // write.
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        if (!entry.hasSource)
            continue;
        if (!entry.writable)
            claims.insert(entry.source.path, i);
        else if (entry.source.path == entry.target && !claims.contains(entry.target))
            claims.insert(entry.target, i);
    }
    for (int i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (!entry.writable)
            continue;
        // The default i makes a file without a claim belong to the item at hand.
        const int owner = claims.value(entry.target, i);
        if (owner != i) {
            emit Message(tr("Template id '%1' of %2 is taken by another template; it is not saved.")
                             .arg(entry.item->id(), entry.protocol),
                         entry.target, 3);
            entry.writable = false;
            ok = false;
            continue;
        }
        claims.insert(entry.target, i);
    }

    // Lists the ids by protocol in tree order, which the next load follows. A protocol gets its
    // entry with the first id appended, so one without ids does not appear.
    ExtQVariant order;
    order.setKind(ExtQVariant::Map);
    QSet<QString> kept; // files that stay whatever the question's answer
    QDir devices(m_devicesFolder);
    for (Entry& entry : entries) {
        // Not being written must not cost an item its file, so the source is kept. The order lists
        // it only if it was unreadable, since its id then comes from the file itself; a refused id
        // names no file of this item.
        if (!entry.writable) {
            if (entry.hasSource)
                kept.insert(entry.source.path);
            if (entry.hasSource && !entry.source.readable)
                order[entry.protocol].append(ExtQVariant(entry.id));
            continue;
        }
        if (!QFileInfo(devices.filePath(entry.protocol)).isDir() && !devices.mkdir(entry.protocol)) {
            emit Message(tr("Template folder '%1' cannot be created.").arg(devices.filePath(entry.protocol)),
                         entry.target, 3);
            ok = false;
            if (entry.hasSource)
                kept.insert(entry.source.path);
            continue;
        }
        order[entry.protocol].append(ExtQVariant(entry.id));
        kept.insert(entry.target);
        QString why;
        if (!files.add(entry.document, entry.target, ExtQVariant::Yaml, &why)) {
            emit Message(tr("Template file '%1' cannot be written.").arg(entry.target) + QLatin1Char(' ') + why,
                         QString(), 3);
            ok = false;
            // The new file will not be written, so the old one, possibly under another name, is
            // still the last saved state and has to survive the clean-up.
            if (entry.hasSource)
                kept.insert(entry.source.path);
            continue;
        }
        // Held back in m_pending until the commit has succeeded, so a failed commit leaves
        // m_sources with the old paths.
        m_pending.sources.insert(entry.item, {entry.target, true});
    }

    QString why;
    if (!files.add(order, m_orderFilePath, ExtQVariant::Yaml, &why)) {
        emit Message(tr("Template order file '%1' cannot be written.").arg(m_orderFilePath) + QLatin1Char(' ') + why,
                     QString(), 3);
        ok = false;
    }
    m_pending.onDisk = onDisk;
    m_pending.kept = kept;
    // Set even when single templates failed; it tells finishSave that the lists in m_pending are
    // complete.
    m_pending.staged = true;
    return ok;
}

// To be called once after a successful commit. It returns false without doing anything if nothing
// is staged, which includes a second call.
bool TreeModelTemplates::finishSave()
{
    if (!m_pending.staged)
        return false;
    const PendingSave pending = std::move(m_pending);
    m_pending = PendingSave();
    // From here on a renamed template counts as read from its new file, so it has first claim to
    // that file in the next save.
    for (auto it = pending.sources.cbegin(); it != pending.sources.cend(); ++it)
        m_sources.insert(it.key(), it.value());
    bool ok = true;
    const QMap<QString, QStringList>& onDisk = pending.onDisk;
    const QSet<QString>& kept = pending.kept;
    // Starting from the present covers a folder without files, and a file time ahead of the local
    // clock still raises the value.
    QDateTime newest = QDateTime::currentDateTime();
    // After the writes, over what a change check looks at: the files just
    // written are not news to it.
    for (const QFileInfo& folder : subfolders(m_devicesFolder)) {
        for (const QFileInfo& file : templateFiles(folder.filePath(), true))
            newest = std::max(newest, file.lastModified());
    }
    m_lastModification = newest;

    // If a template from pump.yaml was saved as valve.yaml, pump.yaml is on disk but not in kept,
    // so it is offered for deletion. Files are asked about one protocol at a time.
    for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it) {
        QStringList stale;
        for (const QString& path : it.value()) {
            if (!kept.contains(path))
                stale.append(path);
        }
        if (stale.isEmpty())
            continue;
        std::stable_sort(stale.begin(), stale.end(), [](const QString& a, const QString& b) {
            return QFileInfo(a).completeBaseName().toLower() < QFileInfo(b).completeBaseName().toLower();
        });
        // A refusal leaves the files of this protocol in place and does not count as a failed
        // save; the next load reads them as templates again.
        if (!confirmDeletion(it.key(), stale))
            continue;
        for (const QString& path : qAsConst(stale)) {
            if (!QFile::remove(path)) {
                emit Message(tr("Template file '%1' cannot be deleted.").arg(path), QString(), 3);
                ok = false;
            }
        }
    }

    baseItem()->requestUpdate();
    return ok;
}

bool TreeModelTemplates::confirmDeletion(const QString& protocol, const QStringList& paths)
{
    // A function set here replaces the message box entirely and its answer is final.
    if (m_confirmDeletion)
        return m_confirmDeletion(protocol, paths);
    // Without a widget application nobody can answer: the files stay.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString text = tr("Confirm deletion these files for %1 protocol:").arg(protocol) + QStringLiteral("\r\n")
        + paths.join(QStringLiteral("\r\n"));
    // No is the default button, so pressing Enter straight away keeps the files.
    return QMessageBox::warning(nullptr, tr("Warning"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
