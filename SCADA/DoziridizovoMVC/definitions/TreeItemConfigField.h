#pragma once

#include "definitions/FieldOptions.h"
#include "definitions/UseCondition.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

class ExtQVariant;

// One field of an item kind or table: one parameter of an item, one column
// of a device table. Read from a field entry of a meta-definition.
class TreeItemConfigField
{
public:
    QString type;              // normalised: "string", "int", "double", "select", ...
    QString id;
    QString typeHint;          // storage width in the runtime export ("int16", "float", ...)
    QString title;
    QString desc;
    FieldOptions options;
    UseCondition useCondition;
    QString group;
    QVariant defaultValue;
    QString format;
    QString numberSource;
    QString autocompleteMib;
    QString filter;            // input pattern of the cell editor
    QString validationPattern;
    QStringList onchangeValues;
    QString onchangeColumn;
    QString onchangeValue;
    QString commonField;
    QVariant min;
    QVariant max;
    bool autoincrement = false;
    bool editable = true;
    bool selectable = true;
    bool editableInTemplate = true;
    bool important = false;
    bool checkMesFormat = false;
    bool optional = true;
    bool numberSourceEmpty = false;
    bool isPrimary = true;
    bool showTemplateParams = false;
    bool showTemplateConfParams = true;
    bool showDeviceParams = true;
    bool showInTemplate = true;
    bool showMaster = true;
    bool isHidden = false;

    // Starts this field from the common field the entry names in
    // "common_field". False when it names one that does not exist.
    bool applyCommonField(const ExtQVariant& entry, const QMap<QString, TreeItemConfigField>& commonFields);

    // Reads the entry's own keys over the present values. variantName picks
    // "alt_default" and "alt_is_hidden" entries (controller variants).
    bool load(const ExtQVariant& entry, const QString& variantName);

    bool isEditable(bool inTemplate) const { return editable && (!inTemplate || editableInTemplate); }
};

Q_DECLARE_METATYPE(TreeItemConfigField)

// Registers TreeItemConfigField and FieldOptions under their class names so
// they travel in variants and queued signals. Safe to call more than once.
void registerFieldMetaTypes();

// Process-wide: "hexint" values are shown in hexadecimal. Set by the
// application from its settings; false until then.
extern bool hexEnabled;

// The value as a cell shows it: "0x" and upper-case hex digits for "hexint"
// while hexEnabled is on, otherwise unchanged. A value without an integer
// (empty, invalid, not a number) is left unchanged.
QVariant fieldDisplayValue(const QString& type, const QVariant& value);

// Item name rule: a Latin or Cyrillic letter, then 1 to 254 letters,
// digits, "_", "-" or ".".
QString itemNamePattern();
