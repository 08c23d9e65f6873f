#pragma once

#include <ExtQVariant.h>

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

// One choice of an option field.
struct FieldOption
{
    QString title;
    QVariant value;        // position in the block unless a key or, chosen by value, the title
    int rwMode = -1;       // read/write mode the choice implies; -1 none
    int addressScope = -1; // -1 none
    QString type;          // type the choice implies (type columns)
    QString desc;
};

// The options of a field as the meta-definition gives them. With
// selectValue a stored value is the option's text, otherwise its number.
class FieldOptions
{
public:
    QList<FieldOption> options;
    QString optionTemplate;
    QString autocomplete;       // names a run-time option source the models fill
    QString multiselectType;    // non-empty: multi-value editor
    QMap<QString, QString> migrate; // old stored value text -> new one
    ExtQVariant typeTree;       // filled by the table model for "type_list"
    QMap<QString, int> indexByTitle; // filled by makeOptions only
    bool isTypeCol = false;
    bool isRwmodeCol = false;
    bool selectValue = false;
    bool hasDescriptions = false;

    // Reads the option keys of a field entry (they stand beside the field keys).
    void load(const ExtQVariant& entry);

    // Appends one option per text after the present ones; the value is the
    // text's position in `texts`, or the text itself with selectValue.
    void makeOptions(const QStringList& texts, bool textsAreTypes);

    // Title of the first option holding the value; the value as text when
    // options are chosen by value, multi-selected, absent or none matches.
    QString titleOf(const QVariant& value) const;
    // Title of the option at the index the value gives (empty when out of
    // range); with selectValue the value as text.
    QString titleByIndex(const QVariant& value) const;
    // The type an option of a type column stands for: its own "type" when it
    // has one, else what titleByIndex gives.
    QString typeByIndex(const QVariant& value) const;
    // "title: desc" of the option at the index the value gives, when it has a desc.
    QString optionToolTip(const QVariant& value) const;
    // Resets an out-of-range index to 0 (only for options chosen by index).
    void clampIndex(QVariant& value) const;
    // Each option's value as an integer to its title; later ones overwrite.
    QMap<int, QString> titlesByValue() const;

private:
    const FieldOption* optionAt(const QVariant& index) const;
};

Q_DECLARE_METATYPE(FieldOptions)
