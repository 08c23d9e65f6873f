// Types written in scripts: resolveType, type sections and the read-only
// member check of assignments.

#include "TypingGenerator.h"

#include "ast/CodeMessageList.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/AttributeKind.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

using namespace TypingHelpers;

namespace {

// Resolves type texts against a TypingGenerator and its symbol table, collecting diagnostics in
// messages. A text is parsed into a syntax tree, which the type resolver turns into a TypeRef;
// tests then compare its TypeDef with the one registered under a name. Tests that work on native
// types, type sections or declaration checks also create a module first and release it at the end.
// Since messages accumulate, table-driven tests clear them before each row.
class TypeResolution : public ::testing::Test
{
protected:
    // The generator is given the address of messages, which is why that member is declared ahead
    // of it.
    TypeResolution() : generator(&messages) {}

    TypeRef resolve(const QString& text) { return generator.typeResolver()->resolveType(parseType(text)); }
    SymbolTable* symbols() { return generator.compileSymbols(); }
    // Names are given in their registered form, which is lower case: "int32", not "INT32".
    TypeDef* named(const char* name) { return symbols()->findType(QLatin1String(name)); }

    CodeMessageList messages;
    TypingGenerator generator;
};

// The type begins at column 19 of "PROGRAM P VAR x : <type>; ...".
struct ResolveCase
{
    const char* text;
    const char* name;     // registered name of the result; null: the void type
    // Both bounds are compared for array results only; rows for other results leave them at 0,
    // even a pointer to an array.
    qint64 low;
    qint64 high;
    const char* messages; // "|"-joined, full form
};

// Error columns follow from where the faulty part starts. The type starts at column 19 and "ARRAY
// [1..10] OF " is 17 characters long, so an unknown element type is reported at 19 + 17 = 36. For
// "^nosuch" the target is one character in, at column 20. Bounds may be constant expressions:
// 2*2..4*4-1 becomes 4..15.
const ResolveCase kResolveCases[] = {
    {"int32", "int32", 0, 0, ""},
    {"INT32", "int32", 0, 0, ""},
    {"nosuch", nullptr, 0, 0, "Error: 1:19: Undefined type"},
    {"ARRAY [1..10] OF int32", "array[1..10] of int32", 1, 10, ""},
    {"ARRAY [-2..2] OF float64", "array[-2..2] of float64", -2, 2, ""},
    // a single bound is the high one
    {"ARRAY [7] OF int8", "array[0..7] of int8", 0, 7, ""},
    {"ARRAY [0..10-1] OF int8", "array[0..9] of int8", 0, 9, ""},
    {"ARRAY [2*2..4*4-1] OF bool", "array[4..15] of bool", 4, 15, ""},
    {"ARRAY [0..9223372036854775807] OF int8", "array[0..9223372036854775807] of int8", 0,
     9223372036854775807LL, ""},
    {"ARRAY [1..2] OF ARRAY [0..3] OF uint16", "array[1..2] of array[0..3] of uint16", 1, 2, ""},
    // the element's error is reported, the array is still made, of void
    {"ARRAY [1..10] OF nosuch", "array[1..10] of ", 1, 10, "Error: 1:36: Undefined type"},
    {"ARRAY [0..3, 0..3] OF int8", nullptr, 0, 0, "Error: 1:19: Arrays with dimension other than 1 not supported"},
    {"ARRAY [0..n] OF int8", nullptr, 0, 0, "Error: 1:19: Arrays should have integral dimension"},
    {"ARRAY [0..n-1] OF int8", nullptr, 0, 0, "Error: 1:19: Arrays should have integral dimension"},
    {"ARRAY [n..3] OF int8", nullptr, 0, 0, "Error: 1:19: Arrays should have integral dimensions"},
    {"^int32", "pointer_int32", 0, 0, ""},
    {"^^int8", "pointer_pointer_int8", 0, 0, ""},
    {"^ARRAY [1..2] OF ^int8", "pointer_array[1..2] of pointer_int8", 0, 0, ""},
    {"^nosuch", "pointer_", 0, 0, "Error: 1:20: Undefined type"},
    {"SET OF int8", nullptr, 0, 0, "Error: 1:19: set_type is not implemented!"},
    {"FILE OF int8", nullptr, 0, 0, "Error: 1:19: file_type is not implemented!"},
    {"[1..5]", nullptr, 0, 0, "Error: 1:19: subrange_type is not implemented!"},
    {"(red, green)", nullptr, 0, 0, "Error: 1:19: enum_type is not implemented!"},
    {"FUNCTION", nullptr, 0, 0, "Error: 1:19: function_type is not implemented!"},
    {"ARRAY [1..2] OF SET OF int8", "array[1..2] of ", 1, 2, "Error: 1:35: set_type is not implemented!"},
    // a class is named by its type declaration only
    {"CLASS a : int32; END", nullptr, 0, 0, "Error: 1:19: Unnamed classes are not allowed."},
    {"RECORD a : int32; END", nullptr, 0, 0, "Error: 1:19: Unnamed classes are not allowed."},
};

} // namespace

TEST_F(TypeResolution, ResolveTypeTable)
{
    for (const ResolveCase& c : kResolveCases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        const TypeRef type = resolve(QLatin1String(c.text));
        // Even a type that cannot be resolved yields a definition, never null, so the checks below
        // may dereference it.
        ASSERT_NE(type.def(), nullptr);
        EXPECT_EQ(messageTexts(messages).join('|'), QLatin1String(c.messages));
        if (!c.name) {
            // Failure is the symbol table's own void type, compared by address. It has neither a
            // name nor bounds to check, so the row ends here.
            EXPECT_EQ(type.def(), symbols()->voidType());
            continue;
        }
        EXPECT_EQ(type.def()->name(), QLatin1String(c.name));
        // Every result is the registered type of its name.
        EXPECT_EQ(symbols()->findType(QLatin1String(c.name)), type.def());
        if (type.def()->isArray()) {
            EXPECT_EQ(type.def()->lowBound, c.low);
            EXPECT_EQ(type.def()->highBound, c.high);
            // The basic code of an array is Void; what marks it as an array is its category, and
            // its single entry in fieldTypes is the element type.
            EXPECT_EQ(type.def()->code(), int(TypeDef::Void));
            ASSERT_EQ(type.def()->fieldTypes.size(), 1);
        }
    }
}

TEST_F(TypeResolution, ArrayLengthAndElement)
{
    const TypeRef type = resolve(QStringLiteral("ARRAY [1..10] OF int32"));
    ASSERT_TRUE(type.isValid());
    // Both bounds belong to the array: 1..10 has 10 - 1 + 1 = 10 elements.
    EXPECT_EQ(type.def()->arrayLength(), 10);
    EXPECT_EQ(type.def()->fieldTypes.value(0), named("int32"));
    EXPECT_EQ(type.def()->category, int(TypeDef::Array));

    const TypeRef unknown = resolve(QStringLiteral("ARRAY [1..10] OF nosuch"));
    ASSERT_EQ(unknown.def()->fieldTypes.size(), 1);
    // An unknown element type still fills the slot, as void, so code that takes the first entry of
    // fieldTypes finds one.
    EXPECT_TRUE(unknown.def()->fieldTypes.first()->isVoid());
}

TEST_F(TypeResolution, SameTypeIsResolvedToOneRegisteredType)
{
    const TypeRef first = resolve(QStringLiteral("ARRAY [1..10] OF int32"));
    // This differs from the first text in case and spacing alone. Both lead to the registered name
    // "array[1..10] of int32" and so to the same definition, whereas the lower bound 0 below makes
    // another name and another type.
    const TypeRef second = resolve(QStringLiteral("array[1..10] of INT32"));
    const TypeRef other = resolve(QStringLiteral("ARRAY [0..10] OF int32"));
    // Addresses are compared, since equal types are expected to be one object and not merely
    // alike.
    EXPECT_EQ(first.def(), second.def());
    EXPECT_NE(first.def(), other.def());
    EXPECT_TRUE(other.isValid());
    EXPECT_EQ(messages.messages().size(), 0);
}

TEST_F(TypeResolution, PointersToDifferentTargetsDoNotClash)
{
    // The registered name of a pointer includes its target, pointer_int32 against pointer_int8,
    // which keeps the two apart while a repeated ^int32 finds the first one again.
    const TypeRef toInt = resolve(QStringLiteral("^int32"));
    const TypeRef toByte = resolve(QStringLiteral("^int8"));
    const TypeRef toIntAgain = resolve(QStringLiteral("^int32"));
    const TypeRef toArray = resolve(QStringLiteral("^ARRAY [1..2] OF int8"));
    for (const TypeRef& pointer : {toInt, toByte, toArray}) {
        ASSERT_TRUE(pointer.isValid());
        EXPECT_EQ(pointer.def()->category, int(TypeDef::Pointer));
        // As with arrays, the code is Void and the category tells what the type is; the target is
        // the one entry in fieldTypes.
        EXPECT_EQ(pointer.def()->code(), int(TypeDef::Void));
        EXPECT_EQ(pointer.def()->fieldTypes.size(), 1);
    }
    EXPECT_EQ(toInt.def(), toIntAgain.def());
    EXPECT_NE(toInt.def(), toByte.def());
    EXPECT_EQ(toInt.def()->fieldTypes.first(), named("int32"));
    EXPECT_EQ(toByte.def()->fieldTypes.first(), named("int8"));
    // Not the built-in untyped pointer either.
    EXPECT_NE(toInt.def(), named("ptr"));
    EXPECT_EQ(messages.messages().size(), 0);
}

TEST_F(TypeResolution, NativeTypesOfResolvedTypes)
{
    // llvmType() is asked for after a module has been created, unlike in the tests that look at
    // definitions alone.
    generator.createModule();
    std::string text;
    llvm::raw_string_ostream out(text);
    resolve(QStringLiteral("ARRAY [1..10] OF int32")).llvmType()->print(out);
    out << ' ';
    resolve(QStringLiteral("^ARRAY [0..3] OF bool")).llvmType()->print(out);
    out << ' ';
    // A high bound just below the low one gives an empty array: 4 - 5 + 1 = 0 elements, printed as
    // [0 x i8].
    resolve(QStringLiteral("ARRAY [5..4] OF int8")).llvmType()->print(out);
    // The stream may buffer its output, so it is flushed before text is read.
    out.flush();
    // Bounds 1..10 give 10 elements and 0..3 give 4. The "*" after the second type relies on
    // LLVM's typed pointers; with opaque pointers no element type would be printed.
    EXPECT_EQ(text, "[10 x i32] [4 x i1]* [0 x i8]");
    generator.releaseModule();
}

TEST_F(TypeResolution, ResolveTypeOfEmptyTypeIsVoidWithoutMessage)
{
    // A default-constructed syntax node stands for no type at all. It gives void like an unknown
    // name does, but without the "Undefined type" message.
    const TypeRef type = generator.typeResolver()->resolveType(AST::type());
    EXPECT_EQ(type.def(), symbols()->voidType());
    EXPECT_TRUE(messages.messages().isEmpty());
}

namespace {

struct SectionCase
{
    // Holds the type section alone; the test appends an empty program so that the text parses as a
    // whole script.
    const char* script;
    const char* name;     // class map key
    const char* typeName; // of the symbol's type; null: void
    const char* messages;
};

// A section that declares something other than a class is reported at 1:1, yet its name still
// enters the class map with the resolved type. For Bad there are two messages: the resolver's at
// 1:12, where nosuch starts after the 11 characters of "TYPE Bad : ", then the section's own.
const SectionCase kSectionCases[] = {
    {"TYPE T : int32 END_TYPE", "t", "int32", "Error: 1:1: Error compile type t"},
    {"TYPE Vec : ARRAY [1..3] OF int8 END_TYPE", "vec", "array[1..3] of int8", "Error: 1:1: Error compile type vec"},
    {"TYPE Bad : nosuch END_TYPE", "bad", nullptr, "Error: 1:12: Undefined type|Error: 1:1: Error compile type bad"},
    {"TYPE C : CLASS x : int32; END_CLASS END_TYPE", "c", "c", ""},
};

} // namespace

TEST_F(TypeResolution, TypeSectionTable)
{
    generator.createModule();
    // An enclosing scope is opened first, so that the check after lowering can tell whether the
    // section returned to exactly this scope.
    LLVMScopeBlock* outer = symbols()->pushScope();
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.script);
        messages.clear();
        const ParseHelpers::Parsed parsed =
            ParseHelpers::parseScript(QLatin1String(c.script) + QStringLiteral(" PROGRAM P END_PROGRAM"));
        ASSERT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
        const auto& parts = ParseHelpers::program(parsed)._decl_part_list._parts;
        ASSERT_FALSE(parts.isEmpty());
        // This refers into the syntax tree held by parsed, which must stay alive until the section
        // has been lowered.
        const auto& section = parts[0].get<AST::type_def_part>();
        const CodeBlock block = generator.lowerTypeSection(section);
        // A type section hands no statements back to its caller; its result is the class map entry
        // examined below.
        EXPECT_TRUE(block.isEmpty());
        EXPECT_EQ(messageTexts(messages).join('|'), QLatin1String(c.messages));
        // The section's scope is closed again, its bookkeeping balanced.
        EXPECT_EQ(symbols()->currentScope(), outer);
        EXPECT_TRUE(generator.typeResolver()->typeNameStack.isEmpty());
        EXPECT_TRUE(generator.typeResolver()->compiledBlocks.empty());

        // value() gives null for a missing key, so the pointer is asserted before it is used. The
        // key is in lower case: "TYPE Vec" is found as "vec".
        LLVMSym* symbol = generator.classMap().value(QLatin1String(c.name));
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->name, QByteArray(c.name));
        ASSERT_NE(symbol->type, nullptr);
        if (c.typeName)
            EXPECT_EQ(symbol->type->name(), QLatin1String(c.typeName));
        else
            EXPECT_TRUE(symbol->type->isVoid());
    }
    symbols()->popScope();
    // verifyModule returns true when the module is broken. One call after the loop covers what the
    // rows together have put into the module.
    EXPECT_FALSE(llvm::verifyModule(*generator.module(), &llvm::errs()));
    generator.releaseModule();
}

TEST_F(TypeResolution, TypeSectionReplacesTheClassMapEntry)
{
    generator.createModule();
    symbols()->pushScope();
    // The two names differ in case only and share the key "t", so the int64 declaration has to
    // take the place of the int32 one instead of adding a second entry.
    for (const char* script : {"TYPE T : int32 END_TYPE PROGRAM P END_PROGRAM",
                               "TYPE t : int64 END_TYPE PROGRAM P END_PROGRAM"}) {
        const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QLatin1String(script));
        // The syntax tree is destroyed at the end of each pass, while the class map entry is read
        // after the loop, so the entry must not depend on the tree.
        generator.lowerTypeSection(ParseHelpers::program(parsed)._decl_part_list._parts[0].get<AST::type_def_part>());
    }
    ASSERT_EQ(generator.classMap().size(), 1);
    EXPECT_EQ(generator.classMap().value(QStringLiteral("t"))->type, named("int64"));
    symbols()->popScope();
    generator.releaseModule();
}

namespace {

// A structure "big" of the member "virtual" and an int8 array of n elements:
// n + 2 element slots.
struct LimitCase
{
    int arrayElements;
    const char* messages;
};

// The rows sit on both sides of two limits, counting two slots more than the array's elements.
// 59998 + 2 = 60000 passes silently and 60001 is the first warning; 65533 + 2 = 65535 is still a
// warning and 65536 the first error.
const LimitCase kLimitCases[] = {
    {59998, ""},
    {59999, "Warning: 3:4: Structure big element count(max 65535) too big 60001"},
    {65533, "Warning: 3:4: Structure big element count(max 65535) too big 65535"},
    {65534, "Error: 3:4: Structure big element count(max 65535) too big 65536"},
    {100000, "Error: 3:4: Structure big element count(max 65535) too big 100002"},
};

} // namespace

TEST_F(TypeResolution, StructureElementCountLimits)
{
    generator.createModule();
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.arrayElements);
        messages.clear();
        // The types are built by hand and never registered. The structure keeps the address of the
        // array, so the array is declared first and outlives it.
        TypeDef array(TypeDef::Void, QStringLiteral("array[1..%1] of int8").arg(c.arrayElements), TypeDef::Array);
        array.lowBound = 1;
        // With the low bound at 1, the high bound equals the number of elements.
        array.highBound = c.arrayElements;
        array.fieldTypes.append(named("int8"));
        TypeDef big(TypeDef::Void, QStringLiteral("big"), TypeDef::Structure);
        big.addField(QStringLiteral("virtual"), named("int8"));
        big.addField(QStringLiteral("data"), &array);
        // The position's second and third arguments are the line and column, which appear as "3:4"
        // in the messages.
        generator.typeResolver()->checkDeclaredType(QStringLiteral("big"), &big, SourcePosition(0, 3, 4));
        EXPECT_EQ(messageTexts(messages).join('|'), QLatin1String(c.messages));
    }
    generator.releaseModule();
}

TEST_F(TypeResolution, OnlyStructuresMayBeDeclared)
{
    generator.createModule();
    // Three declarations must be refused: a structure without members, one with a void member, and
    // a null definition. The last structure, with one int8 member, must pass without a message.
    TypeDef empty(TypeDef::Void, QStringLiteral("e"), TypeDef::Structure);
    TypeDef withVoid(TypeDef::Void, QStringLiteral("w"), TypeDef::Structure);
    withVoid.addField(QStringLiteral("x"), symbols()->voidType());
    TypeDef fine(TypeDef::Void, QStringLiteral("f"), TypeDef::Structure);
    fine.addField(QStringLiteral("virtual"), named("int8"));
    LLVMTypeResolver* resolver = generator.typeResolver();
    // Every call gets its own column, so the joined text shows which of them reported. Column 4
    // must be absent from it.
    resolver->checkDeclaredType(QStringLiteral("e"), &empty, SourcePosition(0, 1, 1));
    resolver->checkDeclaredType(QStringLiteral("w"), &withVoid, SourcePosition(0, 1, 2));
    // A null definition is a permitted argument and is reported under the name passed in, so that
    // name is given separately from the type.
    resolver->checkDeclaredType(QStringLiteral("n"), nullptr, SourcePosition(0, 1, 3));
    resolver->checkDeclaredType(QStringLiteral("f"), &fine, SourcePosition(0, 1, 4));
    EXPECT_EQ(messageTexts(messages).join('|'),
              QStringLiteral("Error: 1:1: Error compile type e|Error: 1:2: Error compile type w|"
                             "Error: 1:3: Error compile type n"));
    generator.releaseModule();
}

namespace {

struct WritableCase
{
    const char* statement;
    bool writable;
};

// What counts is the last member and the type that directly holds it: outer.inner.limit is refused
// because of limits, however it is reached, while outer.inner.other is not. Member names match
// regardless of case, as obj.LIMIT shows.
const WritableCase kWritableCases[] = {
    {"obj.limit := 1", false},
    {"obj.LIMIT := 1", false},
    {"obj.other := 1", true},
    {"x := 1", true},
    {"outer.inner.limit := 1", false},
    {"outer.inner.other := 1", true},
    {"outer.count := 1", true},
    // an untyped left side is left to the assignment
    {"nosuch.limit := 1", true},
    // structures that are not in the class map: each member is looked up in
    // the type it belongs to, not in a class with a member of that name
    {"device.id := 1", false},
    {"device.limit := 1", true},
    {"outer.dev.id := 1", false},
};

} // namespace

TEST_F(TypeResolution, LeftSideWritableTable)
{
    TypeDef* int32 = named("int32");
    TypeDef limits(TypeDef::Void, QStringLiteral("limits"), TypeDef::Structure);
    limits.addField(QStringLiteral("virtual"), named("int8"));
    limits.addField(QStringLiteral("limit"), int32);
    limits.addField(QStringLiteral("other"), int32);
    // The attribute belongs to the member within this one type; device has a member limit too,
    // which remains writable.
    limits.setAttributeKind(QStringLiteral("limit"), AttributeReadonly);
    TypeDef holder(TypeDef::Void, QStringLiteral("holder"), TypeDef::Structure);
    holder.addField(QStringLiteral("inner"), &limits);
    holder.addField(QStringLiteral("count"), int32);
    TypeDef device(TypeDef::Void, QStringLiteral("device"), TypeDef::Structure);
    device.addField(QStringLiteral("id"), int32);
    device.addField(QStringLiteral("limit"), int32);
    device.setAttributeKind(QStringLiteral("id"), AttributeReadonly);
    // dev is added last because device is built after holder; together they give the nested path
    // outer.dev.id.
    holder.addField(QStringLiteral("dev"), &device);

    LLVMSym limitsClass("limits", &limits);
    LLVMSym holderClass("holder", &holder);
    // device is left out of the class map on purpose. Its rows pass only if the check goes by the
    // member's own type: a search of the classes by member name would find limit in limits and
    // wrongly refuse device.limit.
    const QMap<QString, LLVMSym*> classMap{{QStringLiteral("holder"), &holderClass},
                                           {QStringLiteral("limits"), &limitsClass}};
    // These entries give the names in the statements their types. nosuch is not among them and so
    // has no type. The definitions are locals of this test, so the entries are of use only within
    // its body.
    generator.variables.insert(QStringLiteral("obj"), &limits);
    generator.variables.insert(QStringLiteral("outer"), &holder);
    generator.variables.insert(QStringLiteral("x"), int32);
    generator.variables.insert(QStringLiteral("device"), &device);

    for (const WritableCase& c : kWritableCases) {
        SCOPED_TRACE(c.statement);
        messages.clear();
        // The statement is placed on the second line of the script, which the position check at
        // the end of the loop relies on.
        const ParseHelpers::Parsed parsed =
            ParseHelpers::parseScript(QStringLiteral("PROGRAM P\n  %1;\nEND_PROGRAM").arg(QLatin1String(c.statement)));
        ASSERT_EQ(parsed.errors, 0) << parsed.messages.join('\n').toStdString();
        const auto& statements = ParseHelpers::programStatements(parsed);
        ASSERT_EQ(statements.size(), 1);
        const auto& assignment = statements[0].get<AST::assignmentst>();
        // The check takes the resolver, class map and message list as arguments and is run on the
        // parsed assignment alone; the assignment is not lowered.
        const bool writable =
            LLVMTypeResolver::checkLeftSideWritable(assignment, generator.typeResolver(), classMap, &messages);
        EXPECT_EQ(writable, c.writable);
        if (c.writable) {
            EXPECT_TRUE(messages.messages().isEmpty());
        } else {
            // A refusal gives exactly one message, placed at the assignment as a whole and not at
            // the member that is read-only.
            ASSERT_EQ(messages.messages().size(), 1);
            EXPECT_EQ(messages.messages().first().text, QStringLiteral("left side is const"));
            EXPECT_EQ(messages.messages().first().position, assignment.position);
            EXPECT_EQ(messages.messages().first().position.line, 2);
        }
    }
}
