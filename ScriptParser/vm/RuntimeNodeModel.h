#pragma once

// Item model of a runtime value tree: columns name, type and value. Values
// are typed in column 2 and bound by variable name to the external registry.

#include <QAbstractItemModel>
#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

class ExternalRegistry;
class RuntimeNode;
class ScriptVariant;

class RuntimeNodeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit RuntimeNodeModel(QObject* parent = nullptr);
    // Unbinds the names applyToRegistry bound.
    ~RuntimeNodeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Nothing changes when tree equals the current one, so typed values stay.
    void resetFrom(const RuntimeNode& tree);
    // values: a map of variable name -> list of that variable's leaf values.
    void updateValuesByName(const ScriptVariant& values);
    // values: a list of every leaf value of every variable, in order.
    void updateValuesInOrder(const ScriptVariant& values);
    // The opposite of updateValuesByName: values becomes a map (members it
    // has stay); each top-level node's member is an array of its leaf
    // values, resized to their count.
    void writeValuesByName(ScriptVariant& values) const;
    // Binds each variable's leaf values by name. The registry keeps pointers
    // into this model; the model remembers it (not owned: it must outlive the
    // model or be detached first), rebinds those names whenever resetFrom
    // replaces the tree and leaves them unbound when the model is destroyed.
    void applyToRegistry(ExternalRegistry& registry);
    // Forgets the registry (one about to be destroyed) without touching it;
    // its bindings into this model are then the caller's business.
    void detachRegistry();

    const RuntimeNode& anchor() const { return *m_anchor; }

private:
    RuntimeNode* nodeOf(const QModelIndex& index) const;
    void emitAllValuesChanged();
    void rebindAfterReset();
    void unbindAll();

    QStringList m_headers;
    std::unique_ptr<RuntimeNode> m_anchor;
    ExternalRegistry* m_registry = nullptr; // not owned
    QList<QByteArray> m_boundNames;
    // Bound in place of a variable that a reset removed.
    std::vector<ScriptVariant*> m_emptyRefs;
};
