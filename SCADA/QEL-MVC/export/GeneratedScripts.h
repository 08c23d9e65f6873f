#pragma once

#include "export/GeneratedScriptsCompiler.h"

#include <ExtQVariant.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class ConfigurationItem;
class ConfigurationManager;
class DeviceTable;

// One script of the soft-controller document: the module to run, its cycle
// and the tags (and messages) it declares. Copies share the declarations.
struct RuntimeScript
{
    // Declaration columns by index.
    enum Column { Ids = 0, StructIds, Name, Type, Value, ReadWrite, Object, StringType, Context };

    RuntimeScript();
    ~RuntimeScript();

    // script_id of the document: scriptId, or logName when that is empty.
    QString moduleName() const { return scriptId.isEmpty() ? logName : scriptId; }

    std::shared_ptr<DeviceTable> declarations;
    QList<int> columnHints;
    QString scriptData;
    QStringList libraries;
    QString logName;
    QString scriptId;
    int interrogation = 10;
    bool isLogicNode = false;
};

// A soft-table row as the generated script reads it.
struct TableRowEntry
{
    QString expression; // lower-cased, not trimmed
    QString name;       // tag identifier
    QString type;
    ExtQVariant rowIds;
};

struct TableRows
{
    QList<TableRowEntry> entries;
    QSet<QString> names;    // rows in use
    QSet<QString> offNames; // rows switched off
};

// The placeholder every record carries for its module data.
extern const char* const RuntimeScriptPlaceholder;

// The script identifier of a row's "name" cell: lower-cased, trimmed, runs
// of other characters than [a-zA-Z0-9_] as one "_", a leading digit behind
// "_". Empty when the row has no tag.
QString tagIdentifier(const QString& nameCell);

// Appends a declaration row: name, _ids, type 6, readwrite 2 or 0.
void addDeclarationRow(DeviceTable* declarations, const QString& name, const ExtQVariant& rowIds, bool written);

// Rows with a tag of one device table, in table order.
TableRows readTableRows(ConfigurationItem* device, DeviceTable* table);

// Declares the rows in use of the item's table of that kind.
void addTableDeclarations(ConfigurationItem* item, RuntimeScript& record, int tableKind, bool written);

// Replaces, in one pass, every whole-word occurrence of an identifier by
// tags.<identifier>.value; replaced text is never matched again.
QString replaceTagIdentifiers(const QString& statement, const QStringList& identifiers);

// The generated scripts of devices and a device's own script, built for the
// runtime export. Messages go out through the manager's Message signal.
class GeneratedScripts
{
public:
    explicit GeneratedScripts(ConfigurationManager* manager) : m_manager(manager) {}

    // The program of the device's soft-table expressions, compiled into the
    // module <script identifier>_gen. True when nothing was generated or the
    // compile succeeded (one record appended); false after a failed compile
    // or an expression that is not one assignment (nothing appended).
    bool createGeneratedScript(ConfigurationItem* device, QList<RuntimeScript>& scripts, bool useSlaveTable);
    // The record of the device's own script when it has one and it declares
    // a tag; always true.
    bool createDeviceScript(ConfigurationItem* device, QList<RuntimeScript>& scripts);

    // False, with "Script identifier %1 used twice." (severity 3), when two
    // records name the same module. Records without a module name are not
    // looked at.
    bool checkScriptIdentifiers(const QList<RuntimeScript>& scripts);

    // The module name of a device's generated program.
    static QString generatedScriptId(const ConfigurationItem* device);

    // What createGeneratedScript compiles for the device; an empty text when
    // no statement is generated. Fills the record's declarations. False (with
    // a message) when an expression is not one assignment.
    bool buildProgram(ConfigurationItem* device, bool useSlaveTable, RuntimeScript& record,
                      GeneratedScriptsCompiler::Program& program);

private:
    void reportScriptError(const QString& text, const QString& path);

    ConfigurationManager* m_manager = nullptr; // not owned
};
