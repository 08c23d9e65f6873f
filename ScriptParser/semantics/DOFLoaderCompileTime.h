#pragma once

// Reads compiled-module (DOF) documents of libraries a script uses and
// declares their classes and exported functions in a symbol table. Also
// answers, for an already compiled module, its externals, whether it has a
// main function and whether its dependencies are still current.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

class ExtQVariant;
class JsonTree;
class SymbolTable;
class TypeDef;

class DOFLoaderCompileTime
{
public:
    // Declares into the table's scopes, beside what they already hold.
    explicit DOFLoaderCompileTime(SymbolTable* table);
    virtual ~DOFLoaderCompileTime();

    DOFLoaderCompileTime(const DOFLoaderCompileTime&) = delete;
    DOFLoaderCompileTime& operator=(const DOFLoaderCompileTime&) = delete;

    // Reads folder/DOF_<name>.ubjson and its dependencies and declares the
    // module. On failure appends a message to errors (no separators) and
    // returns false. Callers pass keepClasses = false.
    virtual bool load(const QByteArray& folder, const QByteArray& name, QByteArray& errors,
                      bool keepClasses = false);

    // load, then moves the table's declarations tree into tree (in either case).
    bool loadDeclarations(ExtQVariant& tree, const QByteArray& folder, const QByteArray& name,
                          QByteArray& errors);

    // Reads the module's externals and main-function flag and checks its
    // dependencies' compile times; declares nothing. A changed dependency is
    // printed and kept in staleIdents, the check still succeeds.
    bool checkDependencies(ExtQVariant& externals, const QByteArray& folder, const QByteArray& name);

    // Links field types (and array elements at any depth) of a loaded class
    // to the shared class descriptions in loadedClasses.
    void resolveClassTypes(TypeDef* type);

    // "DOF_" + name + ".ubjson"
    static QByteArray moduleFileName(const QByteArray& name);
    // folder + "/DOF_" + name + ".ubjson"
    static QByteArray modulePath(const QByteArray& folder, const QByteArray& name);
    // False for a name holding "..", a backslash or a control character:
    // such a name never reaches the file system.
    static bool isSafeModuleName(const QByteArray& name);

    SymbolTable* symbolTable = nullptr; // not owned
    // Class name (exact) -> the description the loader made; not owned.
    QMap<QString, TypeDef*> loadedClasses;
    // Set by checkDependencies.
    bool hasMainFunction = false;
    // "DOF_<name>.ubjson" -> compile time of every module this loader read.
    QMap<QByteArray, quint64> compileTimes;
    // Dependencies checkDependencies found changed since the module was
    // built, in the order found (no repeats).
    QList<QByteArray> staleIdents;

private:
    bool readModule(const QByteArray& path, std::vector<char>& buffer, JsonTree& tree) const;
    void recordCompileTime(const QByteArray& name, quint64 time);
    bool loadModule(const QByteArray& folder, const QByteArray& name, QByteArray& errors,
                    bool keepClasses);
    bool checkModule(ExtQVariant& externals, const QByteArray& folder, const QByteArray& name);
    void loadClasses(const JsonTree& classes);
    void loadFunctions(const JsonTree& functions);

    // Modules on the current load / check chain; a repeat is a cycle.
    QSet<QByteArray> visiting;
};
