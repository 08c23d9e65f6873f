#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

struct CodeBlockPair;
struct PrimaryResult;

namespace AST {
struct primary;
struct proc_def;
} // namespace AST

// Common base of the two code generators: keeps the progress callback through
// which a compile reports its steps and may be cancelled.
class CodeBlockProcessInterface : public QObject
{
    Q_OBJECT

public:
    enum CompileState {
        CompileStart = 0,    // "Compile start" with the text
        StepMessage = 1,     // "Compiling..." with the text appended
        CompileComplete = 2, // "Compile complete"
        CodeGenPoll = 3      // empty text; true asks for cancellation
    };

    using ProgressCallback = std::function<bool(CompileState, const QString &)>;

    CodeBlockProcessInterface() = default;
    ~CodeBlockProcessInterface() override;

    void setProgressCallback(const ProgressCallback &callback);
    const ProgressCallback &progressCallback() const { return m_progress; }

    // A primary with its accessors; callers pass flag 1.
    virtual PrimaryResult lowerPrimary(const AST::primary& node, int flag) = 0;
    // One procedure, function or method definition.
    virtual CodeBlockPair compile(const AST::proc_def& definition) = 0;
    virtual bool is64Bit() const { return false; }

protected:
    // Polls the callback with stage 3; throws CompileBreak on a true answer.
    void pollCancel();

private:
    ProgressCallback m_progress;
};

// Thrown by a generator whose progress poll was answered true.
class CompileBreak : public std::runtime_error
{
public:
    CompileBreak();
    explicit CompileBreak(const QString &text);
    QString text() const { return QString::fromUtf8(what()); }
};
