#pragma once

// The pieces DOFBuilder puts together: what the object file holds, copied
// out of LLVM's reader (DOFBuilderObject.cpp), the relocation classes by
// processor, and the declarations the generator offers
// (DOFBuilderDeclarations.cpp). No LLVM types here.

#include "native/DOFBuilder.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QVector>

class CodeGeneratorLLVM;
class ExtQVariant;

// The builder's account of the object ("section ...", "symbol Ident=...",
// "relocation typeStr=..."); off by default.
Q_DECLARE_LOGGING_CATEGORY(lcDofBuilder)

// One symbol of the object as the document lists it.
struct DofSymbol
{
    QByteArray name;
    quint32 elfType = 0;
    quint64 value = 0;
};

struct DofObjectContents
{
    // Bytes of every executable section with contents, in header order.
    QByteArray code;
    // Header indices; -1 when there is no such section with contents.
    qint32 codeSegmentIndex = -1;
    qint32 rodataSegmentIndex = -1;
    // Initialised non-executable data sections by header index.
    QMap<qint32, QByteArray> dataSections;
    // Sections with contents (uninitialised data left out) by name; a later
    // section of one name replaces an earlier one.
    QMap<QByteArray, qint32> sectionNumbers;
    QVector<RelocationRecord> relocations;
    // By name, ordered by bytes; of several symbols of one name the last in
    // the symbol table stays.
    QMap<QByteArray, DofSymbol> exported;
    QMap<QByteArray, DofSymbol> plain;
    QMap<QByteArray, DofSymbol> weak;
    QMap<QByteArray, DofSymbol> undefined;
    // ELF e_machine; 0 for an object of another format.
    quint16 machine = 0;
};

// Reads objectFile into contents, writing the account of sections to the
// standard output and the Qt debug log on the way. Empty on success, else
// the failure text.
QString readDofObject(const QByteArray& objectFile, DofObjectContents& contents);

enum class DofRelocationClass { Ignored, Absolute, PcRelative };

// The class of an ELF relocation type on the processor (e_machine); types
// the run-time loader cannot apply are ignored.
DofRelocationClass classifyDofRelocation(quint16 machine, quint64 type);

// "symbols" / "classes" entries: the module's own classes (see the builder).
// An empty list when there are none.
ExtQVariant dofClassEntries(CodeGeneratorLLVM& generator);
