#pragma once

// A native back end for tests and scriptfe: logs every call it gets, and on
// emitModule writes a small, deterministic compiled-module document from its
// symbol tables instead of machine code.

#include "script/NativeBackEnd.h"

#include <QStringList>

#include <memory>

class CodeMessageList;
class ExternalRegistry;

class RecordingBackEnd : public NativeBackEnd
{
public:
    // First compile time handed out, in microseconds since 1970 (UTC); every
    // module document gets the next microsecond, so rebuilds differ.
    static constexpr qint64 defaultClockStart = 1767225600000000; // 2026-01-01

    RecordingBackEnd(CodeMessageList *messages, ExternalRegistry *registry);
    ~RecordingBackEnd() override;

    SymbolTable *symbolTable() override;
    SymbolTable *workingSymbolTable() override;
    void addLibrary(const QString &name) override;
    void clearLibraries() override;
    void resetSymbols() override;
    void resetExternals() override;
    void setModuleName(const QString &name) override;
    void setSourceLocation(const QString &folder, const QString &fileName) override;
    void declareTag(const QString &name, const QString &typeName, bool tagPrefix) override;
    void setTargetParams(const ExtQVariant &params) override;
    void compileProgram(const AST::pascalSource &source) override;
    QString programName() const override { return m_programName; }
    void writeAssembly(const QString &path) override;
    QString emitModule(const QByteArray &projectDir, const QByteArray &fileName,
                       const ExtQVariant &targetParams, bool listing) override;
    void releaseModule() override;
    bool is64Bit() const override { return false; }

    // The document emitModule writes for the module being built.
    ExtQVariant moduleDocument() const;
    // Microseconds since 1601-01-01, the compiled-module time unit.
    static quint64 toFileTime(qint64 usecSince1970);

    // One line per call: the operation's name and its arguments.
    QStringList calls;
    // Paths written, in order.
    QStringList filesWritten;
    // When not empty, emitModule returns it (module or listing build).
    QString moduleError;
    QString listingError;
    // Polls the progress callback while "lowering", as the real one does.
    bool pollProgress = true;
    qint64 clock = defaultClockStart;

private:
    CodeMessageList *m_messages;
    ExternalRegistry *m_registry;
    std::unique_ptr<SymbolTable> m_library;
    std::unique_ptr<SymbolTable> m_working;
    QStringList m_libraries;
    QString m_moduleName;
    QString m_programName;
    bool m_haveModule = false;
};
