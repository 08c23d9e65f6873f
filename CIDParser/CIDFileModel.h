#pragma once

// Checkable two-level tree of an SCL file: one row per logical node, under it
// one row per instantiated data attribute, with the attribute's type, status
// and time leaves resolved from the templates.

#include "CIDTagInfo.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

class CIDReader;
struct CIDAttribute;

struct CIDTagItem
{
    enum Field {
        Tag, Description, DoType, DaType, TagValue, TagStatus, TagTime, Doi, VKind,
        TagType, ValueIndexes, StatIndexes, TimeIndexes,
        ValueFc, StatusFc, TimeFc, FieldCount
    };
    QString fields[FieldCount];
    bool checked = false;
};

struct CIDNodeItem
{
    ~CIDNodeItem() { qDeleteAll(tags); }
    QString title;
    QString desc;
    QString ldInst;
    QString lnRef;
    bool checked = false;
    QList<CIDTagItem *> tags;
};

class CIDFileModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Expansion limits: a type on its own path, nesting deeper than this and
    // leaves past the cap contribute nothing.
    static constexpr int MaxTypeDepth = 32;
    static constexpr int MaxLeaves = 100000;
    // Leaves kept for all types of one file together, so that many large
    // types cannot add up without bound.
    static constexpr int MaxTotalLeaves = 500000;

    explicit CIDFileModel(CIDReader *reader);
    ~CIDFileModel() override;

    void build();
    QList<CIDTagInfo> collectTags(const QSet<QString> &checkedReports) const;

    // Leaves of one DOType or DAType, innermost offsets first (memoised until
    // the next build).
    QList<CIDAttribute> flattenType(const QString &typeId);

    int nodeCount() const { return nodes.size(); }
    const CIDNodeItem *node(int row) const { return nodes.value(row); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct TypeLeaves;
    const TypeLeaves &expanded(const QString &typeId);
    void clearNodes();
    void flattenInto(TypeLeaves &out, QList<int> &stack, const QStringList &prefix,
                     const QList<CIDAttribute> &attributes, const QString &enclosingFc,
                     QSet<QString> &onPath, int level);
    CIDNodeItem *nodeOf(const QModelIndex &index) const;
    CIDTagItem *tagOf(const QModelIndex &index) const;

    CIDReader *reader;
    QList<CIDNodeItem *> nodes;
    QStringList headers;
    QHash<QString, TypeLeaves *> leafMemo;
    int leavesKept = 0;
    // Row of each node and owning node row of each tag, to tell the two apart.
    QHash<const void *, int> nodeRows;
    QHash<const void *, int> tagOwners;
};
