#pragma once

#include <QString>

// Attribute kinds of fields: "tag" 1, "message" 2, "package" 3, "readonly" 4,
// "makefuncexec" 5; 0 for none, 6 for an unknown name.
enum AttributeKind {
    AttributeNone = 0,
    AttributeTag = 1,
    AttributeMessage = 2,
    AttributePackage = 3,
    AttributeReadonly = 4,
    AttributeMakeFuncExec = 5,
    AttributeUnknown = 6,
};

// Exact, case-sensitive; an empty text gives 0, any other unknown text 6.
int attributeKindFromName(const QString& name);
// The name of kinds 1 to 5; an empty text for any other kind.
QString attributeKindName(int kind);
