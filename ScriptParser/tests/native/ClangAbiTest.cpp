// Runtime entry declarations against clang: a C header of the same
// prototypes, generated from the table, compiled by clang-14 for each
// controller triple, must give the same LLVM types and the same
// zeroext/signext marks as our module's declarations.

#include "LibraryModule.h"

#include "ChildProcess.h"
#include "FolderFiles.h"
#include "native/LLVMStandartLibrary.h"
#include "native/NativeTarget.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Both sides start from the runtime entry table: declareEntries() puts the entries into an LLVM
// module, and headerOf() writes them as C prototypes under placeholder names. The module's text
// and clang's output then pass through the same declarations(), which turns each "declare" line
// into a comparable string keyed by function name. The test joins the two maps through
// CHeader::realName and compares string with string. A kind that cType() cannot spell gives null,
// which headerOf() records as a problem instead of stopping.
const char* cType(int code)
{
    switch (code) {
    case KindBool: return "_Bool";
    case KindFloat32: return "float";
    case KindFloat64: return "double";
    // The sign is spelled out because plain char is unsigned on ARM Linux targets, which would
    // turn signext into zeroext there.
    case KindInt8: return "signed char";
    case KindUInt8: return "unsigned char";
    case KindInt16: return "short";
    case KindUInt16: return "unsigned short";
    case KindInt32: return "int";
    case KindUInt32: return "unsigned int";
    // long long has 64 bits on all four targets, while long has only 32 on 32-bit x86 and ARM
    // Linux.
    case KindInt64: return "long long";
    case KindUInt64: return "unsigned long long";
    case KindPtr: return "void*";
    case KindString: return "char*";
    // Valid as a result only; headerOf() reports an argument of this kind as a problem.
    case KindUndefined: return "void";
    default: return nullptr;
    }
}

// Names such as "ttag_int8@create" are no C identifiers: every entry gets a
// placeholder, mapped back when the output is read.
struct CHeader
{
    QString text;
    // Its size also numbers the next placeholder, so nothing but headerOf() should add to it while
    // the header is built.
    std::map<std::string, std::string> realName; // placeholder -> entry name
    QStringList problems;
};

CHeader headerOf(const CoreStandartLibrary& library)
{
    CHeader header;
    QStringList table;
    std::set<std::string> seen;
    for (const RuntimeEntry& entry : library.entries) {
        // A hidden entry is skipped before its name is recorded, so it does not block a later
        // visible entry of the same name. Among visible entries of one name the first is written.
        if (entry.hidden || !seen.insert(entry.name).second)
            continue;
        // The size is read before the insertion below, so the names run abi_entry_0, abi_entry_1
        // and so on without gaps.
        const std::string placeholder = "abi_entry_" + std::to_string(header.realName.size());
        header.realName[placeholder] = entry.name;
        const char* result = cType(entry.resultType.kind);
        QStringList args;
        for (const RuntimeEntryArgument& arg : entry.args) {
            const char* type = cType(arg.type.kind);
            // void passes the null check, since cType() has a spelling for it, and must be refused
            // separately. The int keeps the header compilable, so the other entries still get
            // compared.
            if (!type || arg.type.kind == KindUndefined) {
                header.problems << QString::fromStdString(entry.name);
                type = "int";
            }
            // A reference becomes a pointer to the type: an int32 argument by reference is "int*",
            // a KindPtr one "void**".
            args << QString::fromLatin1(type) + (arg.byRef ? "*" : "");
        }
        if (entry.variadic)
            args << "...";
        // Empty parentheses would declare a function without a prototype, which clang emits as
        // "(...)". This check comes after the variadic one, so a lone "..." does not get a void
        // beside it.
        if (args.isEmpty())
            args << "void";
        if (!result) {
            header.problems << QString::fromStdString(entry.name);
            result = "void";
        }
        header.text += QStringLiteral("%1 %2(%3);\n")
                           .arg(QString::fromLatin1(result), QString::fromStdString(placeholder), args.join(", "));
        table << "(void*)" + QString::fromStdString(placeholder);
    }
    // Taking every address makes clang emit every declaration.
    header.text += "void* const abi_table[] = {\n    " + table.join(",\n    ") + "\n};\n";
    return header;
}

// "declare" lines by function name: result and parameters with only the
// types and the extension marks kept.
std::map<std::string, std::string> declarations(const QString& ir)
{
    // Captures the result, the name and the parameters. The last group is greedy up to the final
    // parenthesis of the line, and an attribute group such as "#1" after it is dropped.
    static const QRegularExpression line(QStringLiteral("^declare (.*?)@(\"[^\"]+\"|[A-Za-z0-9_.$]+)\\((.*)\\)"),
                                         QRegularExpression::MultilineOption);
    // Marks that say nothing about how a value is passed. With them removed, "i8 noundef signext"
    // becomes "i8 signext" and can equal a declaration that never had noundef.
    static const QSet<QString> ignored = {"noundef", "dso_local", "nonnull", "local_unnamed_addr"};
    auto clean = [](const QString& part) {
        QStringList kept;
        for (const QString& token : part.split(' ', Qt::SkipEmptyParts)) {
            if (!ignored.contains(token))
                kept << token;
        }
        return kept.join(' ');
    };
    std::map<std::string, std::string> result;
    auto it = line.globalMatch(ir);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString name = m.captured(2);
        // LLVM quotes names with characters such as "@"; the quotes must go, or the key would not
        // match the entry name from the table.
        if (name.startsWith('"'))
            name = name.mid(1, name.size() - 2);
        QStringList params;
        for (const QString& p : m.captured(3).split(',', Qt::SkipEmptyParts))
            params << clean(p);
        // A line "declare signext i8 @f(i8 noundef signext, i32 noundef) #1" is stored under "f"
        // as "signext i8 (i8 signext, i32)".
        result[name.toStdString()] = (clean(m.captured(1)) + " (" + params.join(", ") + ")").toStdString();
    }
    return result;
}

std::string moduleText(const llvm::Module& module)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    module.print(out, nullptr);
    // str() flushes the stream first; text itself might still lack buffered output.
    return out.str();
}

class ClangAbiTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ClangAbiTest, DeclarationsMatchClang)
{
    const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang-14"));
    if (clang.isEmpty())
        GTEST_SKIP() << "clang-14 is not installed";
    const QString triple = NativeTarget::tripleForArch(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(triple.isEmpty());

    LibraryModule m(triple.toStdString());
    LLVMStandartLibrary library(nullptr, m.scope, nullptr, m.module.get(), 0);
    library.declareEntries();
    ASSERT_EQ(m.verifyErrors(), "");
    const std::map<std::string, std::string> ours = declarations(QString::fromStdString(moduleText(*m.module)));
    // Counts every declaration of the module, so a visible entry added to or removed from the
    // table changes this number and the one at the end of the test.
    ASSERT_EQ(ours.size(), 182u);

    const CHeader header = headerOf(library);
    EXPECT_TRUE(header.problems.isEmpty()) << header.problems.join(' ').toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("entries.c");
    ASSERT_TRUE(writeTestFile(source, header.text.toUtf8()));
    const QString output = dir.filePath("entries.ll");
    // Stopping at textual IR needs neither a linker nor a sysroot for the target, and the source
    // includes no headers, so one clang serves all triples.
    const ProcessOutcome r = runProcess(clang, {"-S", "-emit-llvm", "-O0", "-w", "--target=" + triple,
                                                source, "-o", output});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile ll(output);
    ASSERT_TRUE(ll.open(QIODevice::ReadOnly));
    const std::map<std::string, std::string> theirs = declarations(QString::fromUtf8(ll.readAll()));
    // Without this check, a declaration the pattern failed to match would simply be left out of
    // the loop below.
    ASSERT_EQ(theirs.size(), header.realName.size());

    int compared = 0;
    for (const auto& [placeholder, declaration] : theirs) {
        auto real = header.realName.find(placeholder);
        ASSERT_NE(real, header.realName.end()) << placeholder;
        auto mine = ours.find(real->second);
        // Fatal, because the iterator is dereferenced next; the comparison after it is not, so one
        // run lists every entry that differs.
        ASSERT_NE(mine, ours.end()) << real->second;
        EXPECT_EQ(mine->second, declaration) << real->second;
        ++compared;
    }
    EXPECT_EQ(compared, 182);
}

INSTANTIATE_TEST_SUITE_P(Targets, ClangAbiTest, ::testing::Values("x86", "x86_64", "arm", "arm64"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
