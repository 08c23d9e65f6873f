#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CodeGeneratorLLVM;
class CodeMessageList;
class ExtQVariant;
class ExternalRegistry;

namespace PascalLike {
struct ParseRun;
}

// The command line of "scriptfe ir" and "scriptfe run": one script FILE and
// one option that takes a value. takeValue checks and keeps the option's
// value and returns an empty text or the usage error's. Returns an empty
// text or the usage error's.
std::string scanScriptArguments(int argc, char** argv, const char* option, QString& file,
                                const std::function<std::string(const char* value)>& takeValue);

// The same for several options, each with its own takeValue.
struct ScriptOption
{
    const char* name;
    std::function<std::string(const char* value)> takeValue;
};
std::string scanScriptArguments(int argc, char** argv, const std::vector<ScriptOption>& options, QString& file);

// "--type-tree FILE": FILE kept in path.
ScriptOption typeTreeOption(QString& path);
// "--arch NAME": NAME kept in arch, hasArch set.
ScriptOption archOption(QString& arch, bool& hasArch);

// One script file read, preprocessed and parsed as "scriptfe parse" does it,
// then lowered by the native code generator.
class NativeCompile
{
public:
    explicit NativeCompile(const QString& file);
    ~NativeCompile();

    // The processor to lower for; the generator's default without it.
    void setArch(const QString& arch);
    // The configuration's type tree handed to the generator, as the script
    // object hands it over.
    void setTypeTree(const ExtQVariant& tree);
    // Reads a type tree document (YAML); false with the reason when it
    // cannot be read or is not a map of type names.
    static bool readTypeTree(const QString& path, ExtQVariant& tree, QString& reason);
    // Reads the type tree at path for the compile; none for an empty path.
    // False when it cannot be read: reported already, status holds the exit
    // status.
    bool loadTypeTree(const QString& path, int& status);

    // False when the script could not be read or has parse errors: both are
    // reported already and status holds the exit status. True once the
    // generator ran; its errors are in messages().
    bool compile(int& status);

    CodeGeneratorLLVM& generator() { return *generator_; }
    // The target parameters the generator was configured with.
    const ExtQVariant& targetParams() const { return *params_; }
    CodeMessageList& messages();

    // The compile messages in full text form on standard error.
    void writeMessages() const;

    // setArch when hasArch, loadTypeTree(treeFile) and compile(): false, with
    // status set, when one of them failed.
    bool compileFor(const QString& arch, bool hasArch, const QString& treeFile, int& status);

private:
    QString file_;
    QString arch_;
    bool hasArch_ = false;
    std::unique_ptr<ExtQVariant> typeTree_;
    std::unique_ptr<ExtQVariant> params_;
    std::unique_ptr<PascalLike::ParseRun> run_;
    std::unique_ptr<ExternalRegistry> registry_;
    std::unique_ptr<CodeGeneratorLLVM> generator_;
};
