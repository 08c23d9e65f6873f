#pragma once

// Turns the ELF object of one native build into the compiled module (DOF)
// document and saves it as YAML and UBJSON under <project>/scripts/DOF/.
// One builder serves one build. LLVM headers stay in the .cpp files.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <memory>

class CodeGeneratorLLVM;
class ExtQVariant;

// One relocation of the object, as the builder classifies it.
struct RelocationRecord
{
    quint64 offset = 0;
    qint64 addend = 0;
    quint64 type = 0;
    QByteArray typeName;
    QByteArray symbolName;
    qint32 symbolKind = 0;
    qint32 symbolSection = -1;
    QByteArray relocationSectionName;
};

class DOFBuilder
{
public:
    // generator may be null (a document from a bare object): then the
    // document has no type description, classes, functions or libraries.
    explicit DOFBuilder(CodeGeneratorLLVM* generator);
    ~DOFBuilder();
    DOFBuilder(const DOFBuilder&) = delete;
    DOFBuilder& operator=(const DOFBuilder&) = delete;

    // Reads objectFile, fills the document and saves
    // projectDir/scripts/DOF/moduleName.yaml and .ubjson. Returns the failure
    // text, empty on success; on failure nothing is written.
    QString build(const QByteArray& projectDir, const QByteArray& objectFile, const QByteArray& moduleName);

    // The document of the last build (also when saving failed).
    const ExtQVariant& document() const;

    // "x" and two lower-case hex digits per byte.
    static QString hexText(const QByteArray& bytes);
    // A plain file name inside the DOF folder: not empty, no "/", "\\",
    // ".." or NUL.
    static bool isSafeModuleName(const QByteArray& name);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
