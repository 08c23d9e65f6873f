// Structure layouts checked against a C compiler: every fixture structure gets
// a C twin whose sizeof and offsetof must equal computeLayout's numbers under
// the same target's data layout.

#include "ChildProcess.h"
#include "types/LLVMContextHolder.h"
#include "types/TypeDef.h"

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// The targets differ in pointer size and in int64 alignment: i386 aligns an int64 structure member
// to 4 bytes, while 32-bit ARM aligns it to 8 like the 64-bit targets.
const char* const kTriples[] = {"x86_64-linux-gnu", "i386-linux-gnu", "armv7-linux-gnueabihf",
                                "aarch64-linux-gnu"};

// Searches PATH for this one versioned name and returns an empty string when it is not there; the
// test asserts on that before it runs anything.
QString clangPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("clang-14"));
}

// The data layout clang itself uses for the target.
QString clangDataLayout(const QString& triple, QString* error)
{
    // Compiles an empty C input to LLVM IR on standard output. The IR header states the target's
    // data layout even when there is no code, and -x c is needed because /dev/null has no
    // extension to tell the language.
    const ProcessOutcome r = runProcess(clangPath(), {"--target=" + triple, "-S", "-emit-llvm", "-o", "-", "-x", "c",
                                              "/dev/null"});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("target datalayout = \"([^\"]*)\"")).match(QString::fromUtf8(r.out));
    // On failure the compiler's error output goes to *error and the result is empty, which the
    // caller tests for.
    if (r.exitCode != 0 || !m.hasMatch()) {
        *error = QString::fromUtf8(r.err);
        return QString();
    }
    return m.captured(1);
}

// The fixture descriptions, and their C spelling.
class Fixtures
{
public:
    Fixtures()
    {
        // The code passed to scalar is also the index into cNames in declaration, so the two must
        // agree: 3 is int8_t there and 9 is int64_t.
        TypeDef* int8 = scalar(3, "int8");
        TypeDef* int64 = scalar(9, "int64");
        // Pair has to be registered before Nested and Arrays, which contain it by value, because C
        // accepts a structure member only once its type is complete.
        pair = structure("Pair", {{"a", int8}, {"b", int64}});
        structure("Mixed", {{"flag", scalar(0, "bool")}, {"s", scalar(5, "int16")}, {"f", scalar(1, "float32")},
                            {"d", scalar(2, "float64")}, {"u", scalar(4, "uint8")}});
        structure("Texts", {{"k", int8}, {"text", scalar(12, "string")}, {"n", scalar(7, "int32")}});
        structure("Nested", {{"k", int8}, {"p", pair}, {"w", scalar(6, "uint16")}});
        // Checks padding at the end: the fields take 9 bytes, which round up to 16 where uint64 is
        // aligned to 8 and to 12 on i386.
        structure("Tail", {{"big", scalar(10, "uint64")}, {"small", int8}});
        structure("Doubles", {{"k", scalar(4, "uint8")}, {"d", scalar(2, "float64")}, {"m", int8}});
        // A pointer's target type is kept as its first field type, and declaration reads it back
        // from there.
        TypeDef* pointer = &store.emplace_back(TypeDef::Void, "PInt", TypeDef::Pointer);
        pointer->fieldTypes.append(scalar(7, "int32"));
        structure("Pointers", {{"k", int8}, {"p", pointer}, {"q", scalar(8, "uint32")}});
        TypeDef* bytes = array(int8, 1, 3);
        TypeDef* pairs = array(pair, 0, 1);
        TypeDef* grid = array(array(scalar(5, "int16"), 1, 3), 1, 2);
        structure("Arrays", {{"h", scalar(5, "int16")}, {"bytes", bytes}, {"pairs", pairs}, {"grid", grid},
                             {"last", int64}});
    }

    // Every fixture structure laid out under module's data layout, as C
    // declarations with static assertions on computeLayout's numbers.
    QString cTwins(llvm::Module& module)
    {
        QString c = QStringLiteral("#include <stddef.h>\n#include <stdint.h>\n");
        for (TypeDef* s : structures) {
            // Has to run before allocSize, fieldOffsets and fieldSizes are read below, since the
            // assertions are written from the numbers it computes.
            s->computeLayout(&module);
            c += QStringLiteral("struct %1 {\n").arg(s->name());
            for (int i = 0; i < s->fieldTypes.size(); ++i)
                c += QStringLiteral("    %1;\n").arg(declaration(s->fieldTypes.at(i), s->fieldNames.at(i)));
            c += QStringLiteral("};\n");
            c += QStringLiteral("_Static_assert(sizeof(struct %1) == %2, \"sizeof %1\");\n")
                     .arg(s->name())
                     .arg(s->allocSize);
            // value(i, -1) turns a missing entry into -1, which no real offset or size equals, so
            // the C compiler rejects the assertion.
            for (int i = 0; i < s->fieldTypes.size(); ++i) {
                const QString field = s->fieldNames.at(i);
                c += QStringLiteral("_Static_assert(offsetof(struct %1, %2) == %3, \"offsetof %1.%2\");\n")
                         .arg(s->name(), field)
                         .arg(s->fieldOffsets.value(i, -1));
                // The operand of sizeof is not evaluated, so the null pointer is never followed;
                // the expression just names the field's type.
                c += QStringLiteral("_Static_assert(sizeof(((struct %1 *)0)->%2) == %3, \"sizeof %1.%2\");\n")
                         .arg(s->name(), field)
                         .arg(s->fieldSizes.value(i, -1));
            }
        }
        return c;
    }

    TypeDef* pair = nullptr;
    // Owns every TypeDef that the other members and field lists point to. A deque keeps existing
    // elements in place when it grows at the end, whereas a vector could move them and leave those
    // pointers dangling.
    std::deque<TypeDef> store;
    // In creation order, which is also the order of the C declarations, so a structure must be
    // created after those it contains.
    QList<TypeDef*> structures;

private:
    // Makes a new TypeDef on each call, so two int16 fields may have distinct but equal
    // descriptions.
    TypeDef* scalar(int code, const char* name) { return &store.emplace_back(code, name, TypeDef::Scalar); }
    TypeDef* array(TypeDef* element, int low, int high)
    {
        TypeDef* def = &store.emplace_back(TypeDef::Void, QString(), TypeDef::Array);
        def->lowBound = low;
        def->highBound = high;
        def->fieldTypes.append(element);
        return def;
    }
    TypeDef* structure(const char* name, std::initializer_list<std::pair<const char*, TypeDef*>> fields)
    {
        TypeDef* def = &store.emplace_back(TypeDef::Void, name, TypeDef::Structure);
        for (const auto& field : fields)
            def->addField(field.first, field.second);
        structures.append(def);
        return def;
    }

    // Builds the C declarator by wrapping the name while walking inward to the base type. A field
    // p of type PInt becomes a call for int32 with the name *p, which gives "int32_t *p".
    static QString declaration(const TypeDef* type, const QString& name)
    {
        if (type->isArray()) {
            // The outer bound comes first in C.
            QString dims;
            // The outermost array is visited first and its bound appended first, so for grid the
            // bound of the 1 to 2 array precedes that of the 1 to 3 array, as C expects.
            while (type->isArray()) {
                dims += QStringLiteral("[%1]").arg(type->arrayLength());
                type = type->fieldTypes.first();
            }
            return declaration(type, name + dims);
        }
        if (type->isStruct())
            return QStringLiteral("struct %1 %2").arg(type->name(), name);
        if (type->isPointer())
            return declaration(type->fieldTypes.first(), QLatin1Char('*') + name);
        // Indexed by scalar code, 0 to 12. Arrays, structures and pointers carry the Void code and
        // have to be handled above before this lookup.
        static const char* const cNames[] = {"_Bool",   "float",    "double",  "int8_t",   "uint8_t",
                                             "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t",
                                             "uint64_t", "void *",  "char *"};
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(cNames[type->code()]), name);
    }
};

TEST(LayoutAgainstClang, StructuresMatchTheCCompilerPerTarget)
{
    // A missing compiler fails this test instead of skipping it.
    ASSERT_FALSE(clangPath().isEmpty()) << "clang-14 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    for (const char* triple : kTriples) {
        SCOPED_TRACE(triple);
        QString error;
        const QString layout = clangDataLayout(QString::fromLatin1(triple), &error);
        ASSERT_FALSE(layout.isEmpty()) << error.toStdString();

        // The context is declared before the module so that it is destroyed after it, as LLVM
        // requires. It is put into the holder before Fixtures creates its types.
        llvm::LLVMContext context;
        LLVMContextHolder::setContext(&context);
        Fixtures fixtures;
        llvm::Module module("layout", context);
        // Must be set before cTwins, because computeLayout is given this module to lay the
        // structures out for the target.
        module.setDataLayout(layout.toStdString());
        const QString twins = fixtures.cTwins(module);
        // The holder is cleared before the local context goes away, and ahead of the assertion
        // below, which can leave the function early.
        LLVMContextHolder::setContext(nullptr);

        const QString path = dir.filePath(QStringLiteral("%1.c").arg(QString::fromLatin1(triple)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(twins.toUtf8());
        file.close();

        // Static assertions are checked by the compiler front end, so a syntax pass is enough and
        // no assembler or linker for the target is needed. -ffreestanding lets the headers work
        // without the target's C library.
        const ProcessOutcome r =
            runProcess(clangPath(), {QStringLiteral("--target=%1").arg(QString::fromLatin1(triple)), "-fsyntax-only",
                              "-ffreestanding", "-Werror", path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString() << "\n" << twins.toStdString();

        // The worked example: {int8, int64}.
        const bool i386 = QByteArray(triple).startsWith("i386");
        // These numbers are fixed by hand, independently of clang. With int64 aligned to 8, b sits
        // at 8 and the size is 16; on i386 b sits at 4 and the size is 12.
        EXPECT_EQ(fixtures.pair->fieldOffsets.value(1), i386 ? 4 : 8);
        EXPECT_EQ(fixtures.pair->allocSize, i386 ? 12 : 16);
    }
}

} // namespace
