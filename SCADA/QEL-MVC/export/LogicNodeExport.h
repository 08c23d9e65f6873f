#pragma once

class ExtQVariant;
class QString;

// The IEC 61850 data model of a published signal: a DO (or DA) node with
// type, nameString, attributeType, children and, for a field of a class,
// count.

// Attribute type code of a basic type name; 0 for any other name.
int attributeTypeCode(const QString& typeName);

// Logical-node name of a slave row's "_conf" text: the path parts after the
// first, joined with "_", cut before the first "%".
QString logicalNodeName(const QString& conf);

// Fills out with the DO (asDataAttribute false) or DA node of that name and
// type. A class of typeClasses gives one child per field, anything else the
// stVal, q and t attributes. Nesting stops at maxDataObjectDepth: a field
// deeper than that is written as a basic type even when it names a class,
// so a class that contains itself still ends.
void buildDataObject(const QString& typeName, const QString& name, bool asDataAttribute, ExtQVariant& out,
                     const ExtQVariant& typeClasses);

constexpr int maxDataObjectDepth = 16;
