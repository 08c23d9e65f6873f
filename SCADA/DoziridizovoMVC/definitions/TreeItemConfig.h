#pragma once

#include "definitions/TreeItemConfigField.h"
#include "definitions/UseCondition.h"

#include <ExtQVariant.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class TreeItemConfigManagerInterface;

// The definition of one item kind or table section: its fields in order,
// its tables, limits and flags. Built from the meta-definitions by the
// registry, which owns it; items and tables keep plain pointers to it.
class TreeItemConfig
{
public:
    // Item kinds.
    enum Kind : int {
        KindNone = 0,          // tree root; parameter and table sub-definitions
        KindController = 1,
        KindProtocol = 2,
        KindInterface = 3,
        KindDevice = 4,
        KindDeviceConfTemplate = 5,
        KindLogicNode = 6,
        KindScriptNode = 7,
        KindGlobalDeclarations = 8,
        KindChannel = 9,
    };

    // Table kinds; their section keys and titles are in TableKinds.h.
    enum Table : int {
        Master = 0,
        Slave = 1,
        SoftSlave = 2,         // slave table of soft protocols
        Soft = 3,
        SoftExternal = 4,      // external tags
        Messages = 5,
        MessageProtocol = 6,   // messages of message protocols
        ScriptBinding = 7,
        Types = 8,
        Packages = 9,
        Dictionary = 10,
        Interfaces = 11,
        Devices = 12,
        SoftTagsInit = 13,     // init values
    };

    // Fields whose values together must be unique.
    struct AddressGroup
    {
        QStringList fields;
        UseCondition condition;
        bool checkParents = false;
    };

    struct ValidationRule
    {
        int level = 0;
        QList<QStringList> groups;
    };

    // An endpoint the parameter validation checks ("ipvalidation-<section>").
    struct IpValidation
    {
        QString fieldIp;
        QString fieldPort;
        QString fieldIpLocal;
        bool master = false;
    };

    explicit TreeItemConfig(TreeItemConfigManagerInterface* registry = nullptr);
    // Without a registry the definition is free-standing (not owned by anyone).
    TreeItemConfig(int kind, TreeItemConfigManagerInterface* registry);

    QString idTemplate;        // "%1" stands for a number unique among siblings
    QString titleTemplate;
    QString tableTitle;
    QString registryName;      // protocol id (also of table definitions), variant name, ...
    bool removable = true;
    bool editable = true;      // tree columns absent from columnEditable
    bool rowsEditable = true;
    bool deviceTableVisible = true;
    bool checkable = false;
    bool hasScript = false;
    bool showDefinitionTitle = false;
    bool addDeviceManual = false;
    int limit = -1;            // most children; -1 none
    ExtQVariant document;      // script settings of new items ("forbidExternal")
    QMap<int, bool> columnEditable;
    QMap<QString, QString> names; // field and group titles by id
    QList<TreeItemConfigField> fields;
    QHash<QString, int> fieldIndexById;
    QList<AddressGroup> addressGroups;
    QStringList keyFields{QStringLiteral("#ID"), QStringLiteral("name")};
    int kind = KindNone;
    int tableType = Master;
    // Link kind that device tables built from this definition take over:
    // 1 message table, 4 IEC 104 slave, 5 IEC 61850 slave, 6 archiver.
    int tableVariant = 0;
    // Context of the last loadDefinition; 1 marks a device template.
    int viewMode = 0;
    QSet<int> tableTypes;
    TreeItemConfig* paramsDefinition = nullptr; // not owned
    QMap<int, TreeItemConfig*> tables;          // not owned
    QList<ValidationRule> validationRules;
    QList<IpValidation> ipValidations;
    QString autoIncrementFieldId;
    QString typeColumnId;
    QString rwModeColumnId;
    QStringList rwModeColumnIds;
    bool rootDefinition = false; // the registry's answer when a look-up finds nothing

    // Makes sure "id", "title", "device", "protocol" and "plc" exist, in this order.
    void setupReservedFields();

    // Reads the field list under `section` of a meta-definition document,
    // with its "-addresses", "validation-" and "ipvalidation-" companions.
    void loadDefinition(const ExtQVariant& document, const QString& section,
                        const QMap<QString, TreeItemConfig>& commonLists,
                        const QMap<QString, TreeItemConfigField>& commonFields, int viewMode,
                        const QString& variantName);

    // Index of the field; with create a missing field is appended. -1 when absent.
    int fieldIndex(const QString& id, bool create);
    int fieldIndex(const QString& id) const;
    QList<int> fieldIndexes(const QStringList& ids) const;
    QVariant defaultValue(const QString& id) const;
    QList<QVariant> defaultValues() const;
    void fieldIds(QStringList& out) const;
    QString nameFieldId() const;
    QStringList keyFieldIds() const;
    QString fieldTitle(int index) const;
    bool isCheckboxField(int index) const;
    void fieldGroups(QStringList& out, bool mainForEmpty) const;
    QList<const TreeItemConfigField*> fieldsOfGroup(const QString& group, bool mainMatchesEmpty) const;
    int markedFieldIndex() const;
    QList<int> markedFieldIndexes() const;
    QList<int> ubjsonHints() const;
    bool isColumnEditable(int column) const { return columnEditable.value(column, editable); }

    // Appends a field after the present ones and indexes it by its id.
    int appendField(const TreeItemConfigField& field);

private:
    void takeInCandidate(TreeItemConfigField field);
    void readAddressGroups(const ExtQVariant& document, const QString& section);
    void readValidationRules(const ExtQVariant& document, const QString& section);
    void readIpValidations(const ExtQVariant& document, const QString& section);
};
