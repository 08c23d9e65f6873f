#pragma once

// Description of a script type shared by every compiler stage: base code and
// category, name, array bounds, fields or element type, base type, field
// attributes and initial values, plus the LLVM caches and memory layout the
// native back end derives from it. Descriptions point at each other without
// ownership; the registries keep them alive.

#include "ExtQVariant.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace llvm {
class Constant;
class DIBuilder;
class DIType;
class Module;
class Type;
} // namespace llvm

namespace AST {
struct expr;
}

class TypeDef
{
public:
    // Base codes; the same numbers as the ScriptVariant kinds.
    enum Code {
        Bool = 0,
        Float32 = 1,
        Float64 = 2,
        Int8 = 3,
        UInt8 = 4,
        Int16 = 5,
        UInt16 = 6,
        Int32 = 7,
        UInt32 = 8,
        Int64 = 9,
        UInt64 = 10,
        Ptr = 11,
        String = 12,
        StringChar = 13,
        ArrayCode = 14,
        Void = 16,
    };

    enum TypeCategory {
        Scalar = 0,
        Array = 1,
        Pointer = 2,
        Structure = 3,
    };

    // An array-typed field of a class declared by the native back end.
    struct ArrayField
    {
        TypeDef* type = nullptr;
        QString name; // lower case
    };

    // (slot kind, count)
    using SlotRun = QPair<int, int>;

    TypeDef(int code, const QString& name, int category);
    TypeDef(const TypeDef& other);
    TypeDef& operator=(const TypeDef& other);
    virtual ~TypeDef();

    // Accessors and predicates.
    int code() const { return typeCode; }
    QString name() const { return typeName; }
    int arrayLength() const;
    bool isArray() const { return category == Array; }
    bool isPointer() const { return category == Pointer; }
    bool isStruct() const { return category == Structure; }
    bool isScalarBool() const { return category == Scalar && typeCode == Bool; }
    bool isVoid() const { return category == Scalar && typeCode == Void; }
    bool isInteger() const;
    bool isBasicScalar() const;
    bool isSigned() const;
    bool isInternalPointer() const { return internalPointer; }
    void markInternalPointer() { internalPointer = true; }

    // Counting. All counts saturate at the int maximum instead of wrapping.
    int valueCount() const;
    int scalarCount() const;
    int fieldSlot(const QString& name) const;
    QList<SlotRun> slotRuns() const;
    QList<int> slotKinds() const;

    // Fields.
    bool addField(const QString& name, TypeDef* type);
    TypeDef* fieldType(const QString& name) const;
    int fieldNameIndex(const QString& name) const;
    bool fieldTypeEquals(const TypeDef* type, int index) const;
    bool equals(const TypeDef* other) const;
    // False when both are pointers with a target and the targets differ; an
    // address without target type (ptr) goes with any pointer.
    bool pointerTargetsMatch(const TypeDef* other) const;

    // Attributes, keyed by lower-cased field name.
    int attributeOf(const QString& field) const;
    void setAttributeKind(const QString& field, int kind);
    void setAttribute(const QString& field, const QString& kindName);

    // The one shared void description (code 16, no name, Scalar).
    static TypeDef* voidDescription();

    // ---- Documents (TypeDefDocument.cpp) ----
    QStringList attributePaths(int kind, const QString& prefix) const;
    ExtQVariant fieldInitializer(const QString& path) const;
    ExtQVariant writeTree() const;
    // Null for an empty tree; the caller owns the result.
    static std::unique_ptr<TypeDef> readTree(const ExtQVariant& tree);
    void describeArray(ExtQVariant& node, ExtQVariant& types) const;
    bool describeInstance(ExtQVariant& node, ExtQVariant& types, int kind) const;

    // ---- Native types (TypeDefNative.cpp) ----
    // Built in the current LLVM context; a cache made under an earlier
    // context generation is rebuilt, never dereferenced.
    llvm::Type* llvmType();
    llvm::Constant* zeroValue();
    llvm::DIType* diType(llvm::DIBuilder* builder, llvm::Module* module);
    void computeLayout(llvm::Module* module);

    // ---- Members, in declaration order ----
    llvm::Type* llvmTypeCache = nullptr;      // not owned
    llvm::Constant* zeroValueCache = nullptr; // not owned
    // Generation of the LLVM context each cache was built in (0: none).
    quint64 llvmTypeCacheGeneration = 0;
    quint64 zeroValueCacheGeneration = 0;
    bool internalPointer = false;
    // Field name as written in the source -> initial value expression.
    QMap<QByteArray, std::shared_ptr<AST::expr>> fieldInitExprs;
    // Field name as written -> "FieldInitializeInfo" of a loaded class.
    QMap<QByteArray, ExtQVariant> fieldInitDocs;
    QList<ArrayField> arrayFields;
    bool signedInteger = true;
    qint32 typeCode = Void;
    qint32 category = Scalar;
    QString typeName;
    qint64 highBound = 0;
    qint64 lowBound = 0;
    quint8 registrationFlag = 0;
    QList<qint32> fieldOffsets;
    QList<qint32> fieldSizes;
    qint32 allocSize = 0;
    QMap<QString, int> fieldIndex; // lower-cased name -> position in fieldTypes
    QStringList fieldNames;        // lower case, field order
    QList<TypeDef*> fieldTypes;    // not owned; element / target / fields
    TypeDef* parent = nullptr;     // not owned
    QHash<QString, int> attributes; // lower-cased field name -> kind

    // ---- Documents: ownership (TypeDefDocument.cpp) ----
    // The element or target descriptions readTree made for this one; copies
    // share them, so fieldTypes of a copy stays valid.
    QList<std::shared_ptr<TypeDef>> treeChildren;
};

// A description pointer with the flags that change how the value is used.
class TypeRef
{
public:
    TypeRef() = default;
    TypeRef(TypeDef* def) : m_def(def) {}

    TypeDef* def() const { return m_def; }
    void setDef(TypeDef* def) { m_def = def; }
    // A description must be set.
    int code() const { return m_def->code(); }
    bool isValid() const { return m_def && !m_def->isVoid(); }
    int slotCount() const;

    // Native types (TypeDefNative.cpp): void type / null without description.
    llvm::Type* llvmType() const;
    llvm::Constant* zeroValue() const;

    bool isConst() const { return m_isConst; }
    TypeRef& setConst(bool value)
    {
        m_isConst = value;
        return *this;
    }
    TypeRef& setByReference(bool value)
    {
        byReference = value;
        return *this;
    }

    bool byReference = false;
    bool isLiteral = false;

private:
    TypeDef* m_def = nullptr;
    bool m_isConst = false;
};
