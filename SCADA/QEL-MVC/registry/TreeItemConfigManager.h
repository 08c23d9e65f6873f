#pragma once

#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <definitions/TreeItemConfigManagerInterface.h>

#include <ExtQVariant.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

// Holds every item-kind definition of the configurator and answers
// look-ups by item kind and definition name. Owns every definition that
// registers with it; filled once at start-up from the meta-definitions.
class TreeItemConfigManager : public QObject, public TreeItemConfigManagerInterface
{
    Q_OBJECT

public:
    TreeItemConfigManager();
    ~TreeItemConfigManager() override;

    TreeItemConfig* configFor(int kind, const QString& name) override;
    QList<TreeItemConfig*> configsOf(int kind) override;
    void registerConfig(TreeItemConfig* config) override;

    // Reads the common fields ("fields") and common lists ("lists").
    void loadCommonFields(const QString& path);
    void loadCommonFields(const ExtQVariant& document);
    void buildPlc(const QString& alternative, ExtQVariant document);
    // The thirteen definitions of one protocol meta-definition.
    void buildProtocol(const QString& protocolId, ExtQVariant document);
    // The logic node (with its parameters) and the script node.
    void buildLogicNode(ExtQVariant document);
    void buildGlobalDeclarations(const QString& path);
    void buildChannel(const QString& path);
    // One table definition per table kind, stored in the owner's tables.
    void buildTables(TreeItemConfig* owner, const QSet<int>& tableKinds, const ExtQVariant& document,
                     const QString& name);

    // Translated title of a table kind; empty for an unknown kind.
    QString tableTitle(int tableKind) const { return m_tableTitles.value(tableKind); }

    TreeItemConfig* rootConfig() const { return m_root; }
    TreeItemConfig* interfacesTableConfig() const { return m_interfacesTable; }
    TreeItemConfig* devicesTableConfig() const { return m_devicesTable; }
    const QMap<QString, TreeItemConfigField>& commonFields() const { return m_commonFields; }
    const QMap<QString, TreeItemConfig>& commonLists() const { return m_commonLists; }
    // Every definition owned, in order of construction.
    const QList<TreeItemConfig*>& ownedConfigs() const { return m_owned; }

private:
    void registerUnder(int kind, const QString& name, TreeItemConfig* config);
    void loadFields(TreeItemConfig* config, const ExtQVariant& document, const QString& section, int context,
                    const QString& variantName = QString());
    void setMainGroupTitle(TreeItemConfig* config) const;
    TreeItemConfig* buildParams(TreeItemConfig* owner, const ExtQVariant& document, const QString& namesKey,
                                const QString& section, int context);
    TreeItemConfigField scriptLanguageField() const;

    QMap<QString, TreeItemConfigField> m_commonFields;
    QMap<QString, TreeItemConfig> m_commonLists;
    QMap<int, QMap<QString, TreeItemConfig*>> m_registry;
    QList<TreeItemConfig*> m_owned;
    QMap<int, QString> m_tableTitles;
    TreeItemConfig* m_root = nullptr;
    TreeItemConfig* m_interfacesTable = nullptr;
    TreeItemConfig* m_devicesTable = nullptr;
};
