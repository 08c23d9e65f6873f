#pragma once

#include "definitions/FieldOptions.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QVariant>

#include <vector>

class ConfigurationItem;
class ExtQVariant;

// The network endpoints registered on one controller during a validation
// pass: listening (master false) and connecting (master true) ones, by port,
// then by address, each with its (local address, item path) pairs.
class PortRegistry
{
public:
    bool findConflict(const QString& address, int port, bool master, const QString& local, QString& path) const;
    void add(const QString& address, int port, bool master, const QString& local, const QString& path);

private:
    using Pairs = QList<QPair<QString, QString>>;
    QMap<int, QMap<QString, Pairs>> m_tables[2];
};

// What a validation pass over a whole tree gathers once for all its items:
// the keys of unique combinations by related-items set and rule, each with
// the number of related items that give it.
struct ParamsValidationPass
{
    QHash<QString, QHash<QString, int>> relatedKeys;
};
class TreeItemConfig;
class TreeItemConfigField;

// One parameter of an item.
struct ParamEntry
{
    QString title;
    QVariant value;
    QVariant defaultValue;
    QString typeHint;  // storage width of the exported value
    QString id;        // key of the value in the document
    const TreeItemConfigField* field = nullptr; // not owned
    bool alreadyUsed = false;   // set by validation
    bool invalidFormat = false; // set by validation
    int groupIndex = 0;
    int indexInGroup = 0;
};

// The parameters of one group, in field order.
struct ParamGroup
{
    QString title;
    QString name; // key of the group in the grouped document
    std::vector<ParamEntry> params;
};

// The grouped parameters of one configuration item as a two-level model:
// group rows at the top, parameter rows below, columns title and value.
class ParamsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ParamsModel(QObject* parent = nullptr);
    ~ParamsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Rebuilds every group and parameter. Values come from the document,
    // else (keepPrevious) from the parameter of the same id before, else
    // from the field's default. grouped: the document maps group names to
    // parameter maps; otherwise it maps ids to values.
    void importFromVariant(const ExtQVariant& document, bool keepPrevious, bool grouped);
    ExtQVariant exportToVariant(bool grouped) const;

    QVariant value(const QString& id, bool* used = nullptr) const;
    void setValue(const QString& id, const QVariant& value);
    bool isParamUsed(const ParamEntry& param) const;
    QPersistentModelIndex paramIndex(const QString& id) const;
    const ParamEntry* param(const QString& id) const { return m_paramsById.value(id, nullptr); }

    // Entry i of the important parameters (the parameter table columns).
    const TreeItemConfigField* fieldAt(int i) const;
    QVariant* valueAt(int i) const;
    bool isUsedAt(int i) const;
    int importantCount() const { return int(m_importantParams.size()); }

    FieldOptions fieldOptions(const TreeItemConfigField& field) const;

    TreeItemConfig* definition() const { return m_definition; }
    void setDefinition(TreeItemConfig* definition) { m_definition = definition; }
    ConfigurationItem* owner() const { return m_owner; }
    void setOwner(ConfigurationItem* owner) { m_owner = owner; }
    void setHeaders(const QStringList& headers) { m_headers = headers; }

    // Checks endpoints, unique combinations and value formats; marks the
    // offending parameters and appends one notice per finding.
    // pass, when given, is shared by every item of one pass; their values
    // must not change in between.
    bool validate(QList<class ValidationNotice>& notices, QMap<QString, PortRegistry>& registries,
                  const QString& controllerKey, const QMap<QString, QStringList>& addresses,
                  ParamsValidationPass* pass = nullptr);
    QString valuesKey(const QStringList& ids, bool& allUsed, bool& anyEmpty) const;

    const std::vector<ParamGroup>& groups() const { return m_groups; }
    // Validation marks; not saved, cleared by every rebuild.
    void setParamFlags(const QString& id, bool alreadyUsed, bool invalidFormat);

signals:
    void dependentDataChanged(ConfigurationItem* item = nullptr);

public slots:
    void someDataChanged();

private:
    const ParamGroup* groupOf(const QModelIndex& index) const;
    ParamEntry* entryOf(const QModelIndex& index) const;
    const TreeItemConfigField* fieldFor(const ParamEntry& entry) const;
    QVariant paramData(const ParamEntry& entry, int column, int role) const;
    QString groupTitle(const QString& name) const;

    TreeItemConfig* m_definition = nullptr;
    ConfigurationItem* m_owner = nullptr;
    std::vector<ParamGroup> m_groups;
    std::vector<ParamEntry*> m_importantParams;
    QMap<QString, ParamEntry*> m_paramsById;
    QStringList m_headers;
};
