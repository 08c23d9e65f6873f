#pragma once

// Reads the type fixture form shared by the typetree and vmregistry commands
// (YAML):
//   types:
//     - name: Motor                 # required, unique among the fixture and the built-ins
//       category: Structure         # Scalar, Array, Pointer, Structure or 0..3
//       code: 16                    # base code; default 16
//       bounds: [1, 5]              # array low and high bound
//       element: int32              # element (array) or target (pointer) type
//       parent: Base                # base type of a structure
//       fields:
//         - {name: speed, type: float32, attribute: tag}
// Type names refer to the built-ins or to any type of the fixture.

#include "types/TypeMap.h"

#include <QList>
#include <QString>

class ExtQVariant;
class TypeDef;

// A decimal integer scalar of the fixture.
bool readFixtureInteger(const ExtQVariant& node, qint64& out);

class FixtureReader
{
public:
    TypeMap map;          // the built-ins and the fixture's types, by lower-cased name
    QList<TypeDef*> order; // the fixture's types in document order
    QString error;

    // required: a missing or empty "types" list is an error.
    bool read(const ExtQVariant& doc, bool required = true);

private:
    bool failed(const QString& reason);
    bool declare(const ExtQVariant& item);
    TypeDef* lookup(const ExtQVariant& node, const QString& owner, const char* what);
    bool complete(TypeDef* def, const ExtQVariant& item);
};
