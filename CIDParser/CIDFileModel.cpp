/*
 * Turns the parsed devices and type templates into a checkable tree, and the marked rows into a
 * flat list of tags. build walks the logical nodes and finds each instance's type, fc and offsets
 * in the expanded leaves of its DO type, which are computed once per type. The Qt overrides find
 * their row through the item pointer stored in the index, and two hashes tell nodes from tags.
 * collectTags reads the item fields, including edits made through setData, and needs the reader to
 * still hold the reports of the same file.
 */
#include "CIDFileModel.h"

#include "CIDReader.h"

namespace {

// Work cap of one expansion: a deep fan of structures that never reaches a
// leaf would otherwise be walked in full.
constexpr int MaxVisits = 1000000;

QString offsetText(const QList<int> &offsets)
{
    QStringList parts;
    parts.reserve(offsets.size());
    for (int v : offsets)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(' '));
}

} // namespace

struct CIDFileModel::TypeLeaves
{
    QList<CIDAttribute> leaves;
    int cap = 0;
    QHash<QStringList, int> lastByPath; // last leaf with each name path
    // Counts the members looked at on all levels, including structures that add no leaf and so
    // never reach the cap.
    int visits = 0;
};

CIDFileModel::CIDFileModel(CIDReader *reader)
    : reader(reader)
{
    // The order must follow CIDTagItem::Field, since a column number is used directly as a field
    // index. The thirteen titles end just before ValueFc, which keeps the fc fields out of the
    // view.
    headers << tr("Tag") << tr("Description") << QStringLiteral("DO type") << QStringLiteral("DA type")
            << tr("Tag value") << tr("Tag status") << tr("Tag timestamp") << tr("DOI")
            << QStringLiteral("vKind") << tr("Tag type") << tr("Value indexes") << tr("Stat indexes")
            << tr("Time indexes");
}

CIDFileModel::~CIDFileModel()
{
    clearNodes();
}

// Deleting a node deletes its tags too. The pointer hashes must be emptied along with them,
// otherwise an old index could still pass for a live item and be dereferenced.
void CIDFileModel::clearNodes()
{
    qDeleteAll(nodes);
    nodes.clear();
    nodeRows.clear();
    tagOwners.clear();
    qDeleteAll(leafMemo);
    leafMemo.clear();
    leavesKept = 0;
}

// Walks the members depth first and appends a leaf for each that is not a structure. The stack
// holds, innermost first, how many leaves precede the current member within each open structure,
// and a leaf's offsets are its running sums. With A holding x and y, and B holding u and v, leaf v
// sees the stack 1, 2 and gets offsets 1, 3: second within B, fourth within the type.
void CIDFileModel::flattenInto(TypeLeaves &out, QList<int> &stack, const QStringList &prefix,
                               const QList<CIDAttribute> &attributes, const QString &enclosingFc,
                               QSet<QString> &onPath, int level)
{
    const int start = out.leaves.size();
    for (const CIDAttribute &attribute : attributes) {
        // Returning before the push keeps the stack balanced, as the calling level removes its own
        // entry. The callers stop at their next member, since neither count ever goes down.
        if (out.leaves.size() >= out.cap || ++out.visits > MaxVisits)
            return;
        QStringList path = prefix;
        path.append(attribute.name);
        stack.prepend(out.leaves.size() - start);
        if (attribute.bType == QLatin1String("Struct") || attribute.kind == 1) {
            // A type already being expanded on this path, or one nested too
            // deep, adds nothing.
            if (level < MaxTypeDepth && !onPath.contains(attribute.type)) {
                // The id is on the path only while its members are walked, so two siblings of the
                // same type are both expanded and just true recursion is cut.
                onPath.insert(attribute.type);
                const auto inner = reader->dataTypes.constFind(attribute.type);
                // A structure's own fc applies to everything beneath it, until a deeper member
                // states another.
                if (inner != reader->dataTypes.constEnd())
                    flattenInto(out, stack, path, inner->attributes,
                                attribute.fc.isEmpty() ? enclosingFc : attribute.fc, onPath, level + 1);
                onPath.remove(attribute.type);
            }
        } else {
            CIDAttribute leaf = attribute;
            leaf.namePath = path;
            if (leaf.fc.isEmpty())
                leaf.fc = enclosingFc; // a BDA has none of its own
            int sum = 0;
            for (int entry : qAsConst(stack)) {
                sum += entry;
                leaf.offsets.append(sum);
            }
            out.lastByPath.insert(leaf.namePath, out.leaves.size());
            out.leaves.append(leaf);
        }
        stack.removeFirst();
    }
}

// Expands a type at its first use and returns the stored result later. The reference points to a
// heap object owned by leafMemo, so it stays valid when the hash grows, until clearNodes deletes
// it.
const CIDFileModel::TypeLeaves &CIDFileModel::expanded(const QString &typeId)
{
    TypeLeaves *&memo = leafMemo[typeId];
    if (!memo) {
        memo = new TypeLeaves;
        // With 450000 leaves kept, the next type may add 50000 instead of 100000. Once 500000 are
        // kept the cap is 0 and further types come out empty.
        memo->cap = qMin(MaxLeaves, MaxTotalLeaves - leavesKept);
        const auto type = reader->dataTypes.constFind(typeId);
        if (type != reader->dataTypes.constEnd()) {
            QList<int> stack;
            QSet<QString> onPath{typeId};
            flattenInto(*memo, stack, QStringList(), type->attributes, QString(), onPath, 1);
        }
        leavesKept += memo->leaves.size();
    }
    return *memo;
}

QList<CIDAttribute> CIDFileModel::flattenType(const QString &typeId)
{
    return expanded(typeId).leaves;
}

// Rebuilds all rows from the reader, which must have been filled before. The whole change lies
// between the reset calls so that attached views discard their old indexes and read the model
// afresh.
void CIDFileModel::build()
{
    beginResetModel();
    clearNodes();
    for (const CIDLDevice &device : qAsConst(reader->logicalDevices)) {
        for (const CIDLogicalNode &ln : device.nodes) {
            auto *node = new CIDNodeItem;
            node->ldInst = device.inst;
            node->lnRef = ln.prefix + ln.lnClass + ln.inst;
            node->title = device.inst + QLatin1Char('$') + node->lnRef;
            node->desc = ln.desc;
            nodeRows.insert(node, nodes.size());
            // An unknown type id gives an empty type, so the tags are still listed, with an empty
            // DO type.
            const CIDLNodeType lnType = reader->lnodeTypes.value(ln.lnType);
            for (const CIDAttrInstance &instance : ln.instances) {
                auto *tag = new CIDTagItem;
                QString *f = tag->fields;
                const QString tagName = instance.doName + QLatin1Char('$') + instance.namePath.join(QLatin1Char('$'));
                f[CIDTagItem::Tag] = tagName;
                f[CIDTagItem::TagValue] = tagName;
                QString description = instance.desc;
                if (!instance.value.isEmpty()) {
                    if (!description.isEmpty())
                        description += QLatin1Char(' ');
                    description += QStringLiteral("Value: %1").arg(instance.value);
                }
                f[CIDTagItem::Description] = description;
                f[CIDTagItem::DoType] = lnType.doTypes.value(instance.doName);

                const TypeLeaves &leaves = expanded(f[CIDTagItem::DoType]);
                // The instance path must match a leaf's full name path. Without a match the fc
                // stays empty, which later makes collectTags skip the tag.
                const int own = leaves.lastByPath.value(instance.namePath, -1);
                if (own >= 0) {
                    const CIDAttribute &leaf = leaves.leaves.at(own);
                    f[CIDTagItem::DaType] = leaf.type;
                    f[CIDTagItem::TagType] = leaf.bType;
                    f[CIDTagItem::ValueFc] = leaf.fc;
                    f[CIDTagItem::VKind] = instance.valKind == 1 ? QStringLiteral("SET") : QStringLiteral("RO");
                    f[CIDTagItem::ValueIndexes] = offsetText(leaf.offsets);
                }
                // Status and time are looked up directly under the data object, so all attributes
                // of Pos share Pos$q and Pos$t.
                const int q = leaves.lastByPath.value(QStringList(QStringLiteral("q")), -1);
                if (q >= 0) {
                    f[CIDTagItem::StatusFc] = leaves.leaves.at(q).fc;
                    f[CIDTagItem::StatIndexes] = offsetText(leaves.leaves.at(q).offsets);
                    f[CIDTagItem::TagStatus] = instance.doName + QStringLiteral("$q");
                }
                const int t = leaves.lastByPath.value(QStringList(QStringLiteral("t")), -1);
                if (t >= 0) {
                    f[CIDTagItem::TimeFc] = leaves.leaves.at(t).fc;
                    f[CIDTagItem::TimeIndexes] = offsetText(leaves.leaves.at(t).offsets);
                    f[CIDTagItem::TagTime] = instance.doName + QStringLiteral("$t");
                }
                tagOwners.insert(tag, nodes.size());
                node->tags.append(tag);
            }
            nodes.append(node);
        }
    }
    endResetModel();
}

// Lists a tag when it is checked or when its value lies in a data set of a checked report. With
// ldInst LD0, lnRef XCBR1, fc ST and value Pos$stVal, valueRef is XCBR1$ST$Pos$stVal and the name
// LD0_XCBR1_ST_Pos_stVal.
QList<CIDTagInfo> CIDFileModel::collectTags(const QSet<QString> &checkedReports) const
{
    QList<CIDTagInfo> result;
    CIDTagInfo info;
    const QChar dollar(QLatin1Char('$'));
    const QSet<QString> memberKeys = reader->reportMemberKeys(checkedReports);
    for (const CIDNodeItem *node : nodes) {
        for (const CIDTagItem *tag : node->tags) {
            const QString *f = tag->fields;
            auto reference = [&](int column, int fcField) {
                if (f[column].isEmpty() || f[fcField].isEmpty())
                    return QString();
                return node->lnRef + dollar + f[fcField] + dollar + f[column];
            };
            info.ldInst = node->ldInst;
            info.valueRef = reference(CIDTagItem::TagValue, CIDTagItem::ValueFc);
            info.statusRef = reference(CIDTagItem::TagStatus, CIDTagItem::StatusFc);
            info.timeRef = reference(CIDTagItem::TagTime, CIDTagItem::TimeFc);
            // Without an fc or a path there is nothing to address; references ending in $d are
            // left out as well, even when checked.
            if (info.valueRef.isEmpty() || info.valueRef.endsWith(QLatin1String("$d")))
                continue;
            info.name = info.ldInst + QLatin1Char('_') + info.valueRef;
            info.valueInReport = CIDReader::isInMemberKeys(memberKeys, info.ldInst,
                                                           node->lnRef + dollar + f[CIDTagItem::ValueFc],
                                                           f[CIDTagItem::TagValue]);
            info.statusInReport = CIDReader::isInMemberKeys(memberKeys, info.ldInst,
                                                            node->lnRef + dollar + f[CIDTagItem::StatusFc],
                                                            f[CIDTagItem::TagStatus]);
            info.timeInReport = CIDReader::isInMemberKeys(memberKeys, info.ldInst,
                                                          node->lnRef + dollar + f[CIDTagItem::TimeFc],
                                                          f[CIDTagItem::TagTime]);
            info.valueOffsets = f[CIDTagItem::ValueIndexes];
            info.statusOffsets = f[CIDTagItem::StatIndexes];
            info.timeOffsets = f[CIDTagItem::TimeIndexes];
            info.type = f[CIDTagItem::TagType];
            info.settable = f[CIDTagItem::VKind] == QLatin1String("SET");
            info.description = f[CIDTagItem::Description];
            // A tag taken in through a report alone keeps just the status and time references the
            // checked data sets also contain. A checked tag keeps all it has.
            if (!tag->checked) {
                if (!info.valueInReport)
                    continue;
                if (!info.statusInReport)
                    info.statusRef.clear();
                if (!info.timeInReport)
                    info.timeRef.clear();
            }
            info.name.replace(dollar, QLatin1Char('_'));
            result.append(info);
            // A settable tag is listed twice: the settable entry, then a copy with the suffix _RD
            // that is not settable.
            if (info.settable) {
                CIDTagInfo readCopy = info;
                readCopy.settable = false;
                readCopy.name += QStringLiteral("_RD");
                result.append(readCopy);
            }
        }
    }
    CIDTagInfo link;
    link.name = QStringLiteral("LINK");
    link.type = QStringLiteral("boolean");
    result.append(link);
    return result;
}

// The pointer is looked up among the known nodes before the cast, so an index of a tag gives null
// here and callers can try tagOf next.
CIDNodeItem *CIDFileModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !nodeRows.contains(index.internalPointer()))
        return nullptr;
    return static_cast<CIDNodeItem *>(index.internalPointer());
}

CIDTagItem *CIDFileModel::tagOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !tagOwners.contains(index.internalPointer()))
        return nullptr;
    return static_cast<CIDTagItem *>(index.internalPointer());
}

QModelIndex CIDFileModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= headers.size() || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < nodes.size() ? createIndex(row, column, nodes.at(row)) : QModelIndex();
    // Only column 0 has children, here and in rowCount; parent returns an index in column 0 to
    // match.
    if (parent.column() != 0)
        return QModelIndex();
    const CIDNodeItem *node = nodeOf(parent);
    if (!node || row >= node->tags.size())
        return QModelIndex();
    return createIndex(row, column, node->tags.at(row));
}

QModelIndex CIDFileModel::parent(const QModelIndex &index) const
{
    if (!tagOf(index))
        return QModelIndex();
    const int row = tagOwners.value(index.internalPointer());
    return createIndex(row, 0, nodes.at(row));
}

int CIDFileModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return nodes.size();
    if (parent.column() != 0)
        return 0;
    const CIDNodeItem *node = nodeOf(parent);
    return node ? node->tags.size() : 0;
}

int CIDFileModel::columnCount(const QModelIndex &) const
{
    return headers.size();
}

QVariant CIDFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers.at(section);
    return QVariant();
}

Qt::ItemFlags CIDFileModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CIDFileModel::data(const QModelIndex &index, int role) const
{
    const CIDNodeItem *node = nodeOf(index);
    const CIDTagItem *tag = node ? nullptr : tagOf(index);
    if (!node && !tag)
        return QVariant();
    const int column = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (tag)
            return column < CIDTagItem::ValueFc ? QVariant(tag->fields[column]) : QVariant();
        if (column == 0)
            return node->title;
        if (column == 1)
            return node->desc;
        return QVariant();
    }
    if (role == Qt::CheckStateRole && column == 0)
        return (tag ? tag->checked : node->checked) ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

// A mark on a node is copied to all its tags, while a mark on a tag leaves its node alone. Edited
// text changes what collectTags produces: TagValue enters the reference and the name, and VKind
// set to SET makes the tag settable.
bool CIDFileModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    CIDNodeItem *node = nodeOf(index);
    CIDTagItem *tag = node ? nullptr : tagOf(index);
    if ((!node && !tag) || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    const int column = index.column();
    if (role == Qt::CheckStateRole) {
        const bool on = value.toInt() == Qt::Checked;
        if (tag) {
            tag->checked = on;
        } else {
            node->checked = on;
            for (CIDTagItem *t : qAsConst(node->tags))
                t->checked = on;
        }
    } else if (tag) {
        // The DO and DA types and the offsets keep what build derived from the templates.
        const bool stored = column <= CIDTagItem::Description
                            || (column >= CIDTagItem::TagValue && column <= CIDTagItem::TagType);
        if (stored)
            tag->fields[column] = value.toString();
    }
    emit dataChanged(index, index);
    return true;
}
