/*
 * Checks the registry that owns the type descriptions and the scope tree, and through which
 * programs declare and look up names. Each test creates a message list first and hands its address
 * to the registry, so the list outlives it; a refused declaration returns null and, for some
 * causes, leaves an error in that list. The registry has a current scope, moved by enterScope and
 * leaveScope, where lookups without an explicit scope begin and continue outwards. Types are
 * matched by structure: internType answers with a registered equal type or, if asked to, appends a
 * copy, after which pointers can be compared. The last tests cover resetting and the rows that
 * show variable values.
 */
#include "vm/TypeRegistry.h"

#include "ast/CodeMessageList.h"
#include "types/TypeDef.h"
#include "vm/ObjScope.h"
#include "vm/RuntimeNode.h"
#include "vm/SymbolObjects.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "QtPrinters.h"

namespace {

// Reducing the messages to their texts lets one comparison check number, order and wording
// together.
QStringList messageTexts(const CodeMessageList& messages)
{
    QStringList texts;
    for (const AST::CodeMessage& message : messages.messages())
        texts.append(message.text);
    return texts;
}

// With the defaults this describes a routine without parameters or result; an empty result name
// makes the registry use its void type.
FuncSignature signature(const QString& name, const QList<ParamDecl>& params = {},
                        const QString& resultTypeName = QString())
{
    FuncSignature result;
    result.name = name;
    result.params = params;
    result.resultTypeName = resultTypeName;
    return result;
}

// The typeRef is left unset, so the registry has to resolve typeName itself. An element count of 0
// asks for the plain type, a positive one for an array.
ParamDecl namedParam(const QString& name, const QString& typeName, int elementCount = 0, bool byReference = false)
{
    ParamDecl param;
    param.name = name;
    param.typeName = typeName;
    param.elementCount = elementCount;
    param.byReference = byReference;
    return param;
}

// ---- Built-in types ----

struct BuiltinName
{
    const char* name;
    // The index in the registry's type list. It is kept apart from the code because the two
    // diverge at "string", which has position 11 but code 12.
    int position;
    int code;
    // The name the description itself reports, whichever alias was used to find it: "byte" and
    // "usint" both give "uint8".
    const char* ownName;
};

const BuiltinName builtinNames[] = {
    {"boolean", 0, 0, "bool"},       {"bit", 0, 0, "bool"},           {"bool", 0, 0, "bool"},
    {"float", 1, 1, "float32"},      {"single", 1, 1, "float32"},     {"float32", 1, 1, "float32"},
    {"double", 2, 2, "float64"},     {"real", 2, 2, "float64"},       {"lreal", 2, 2, "float64"},
    {"float64", 2, 2, "float64"},    {"char", 3, 3, "int8"},          {"sint", 3, 3, "int8"},
    {"int8", 3, 3, "int8"},          {"byte", 4, 4, "uint8"},         {"usint", 4, 4, "uint8"},
    {"uint8", 4, 4, "uint8"},        {"smallint", 5, 5, "int16"},     {"int16", 5, 5, "int16"},
    {"word", 6, 6, "uint16"},        {"uint16", 6, 6, "uint16"},      {"int", 7, 7, "int32"},
    {"dint", 7, 7, "int32"},         {"integer", 7, 7, "int32"},      {"longint", 7, 7, "int32"},
    {"int32", 7, 7, "int32"},        {"longword", 8, 8, "uint32"},    {"uint", 8, 8, "uint32"},
    {"udint", 8, 8, "uint32"},       {"uint32", 8, 8, "uint32"},      {"lint", 9, 9, "int64"},
    {"int64", 9, 9, "int64"},        {"qword", 10, 10, "uint64"},     {"ulint", 10, 10, "uint64"},
    {"uint64", 10, 10, "uint64"},    {"string", 11, 12, "string"},    {"__string_char", 12, 13, "__string_char"},
    // The runtime library's signatures name the 32-bit integer so.
    {"int32_t", 7, 7, "int32"},
};

// The built-ins and the untyped "ptr" after them.
constexpr int BuiltinTypeCount = 14;

// Raises the characters at even positions, so "float32" becomes "FlOaT32"; digits stay as they
// are.
QString mixedCase(const QString& text)
{
    QString mixed = text;
    for (int i = 0; i < mixed.size(); i += 2)
        mixed[i] = mixed[i].toUpper();
    return mixed;
}

TEST(TypeRegistryBuiltins, EveryNameGivesItsTypeInAnyLetterCase)
{
    ASSERT_EQ(std::size(builtinNames), 37u);
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    // Stops the test here on a wrong count, since the positions in the table are used as indexes
    // below. The 14 are positions 0 to 12 and the untyped pointer at 13.
    ASSERT_EQ(registry.types().size(), BuiltinTypeCount);

    for (const BuiltinName& entry : builtinNames) {
        const QString name = QString::fromLatin1(entry.name);
        SCOPED_TRACE(entry.name);
        TypeDef* expected = registry.types().at(entry.position);
        for (const QString& spelling : {name, name.toUpper(), mixedCase(name)}) {
            TypeDef* found = registry.findType(spelling);
            // Compares addresses, not contents: aliases must lead to the one registered object,
            // because other code may compare types by pointer.
            EXPECT_EQ(found, expected) << spelling.toStdString();
        }
        EXPECT_EQ(expected->code(), entry.code);
        EXPECT_EQ(expected->category, TypeDef::Scalar);
        EXPECT_EQ(expected->name(), QString::fromLatin1(entry.ownName));
    }
    EXPECT_TRUE(messages.messages().isEmpty());
}

// The runtime library's address type: a pointer without target, as the
// native back end has it.
TEST(TypeRegistryBuiltins, PtrIsTheUntypedPointer)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef* ptr = registry.findType(QStringLiteral("PTR"));
    // An unknown name gives the void type and not null, so this is the check that the lookup
    // succeeded.
    ASSERT_FALSE(ptr->isVoid());
    EXPECT_EQ(ptr, registry.types().at(13));
    EXPECT_EQ(ptr->code(), TypeDef::Ptr);
    EXPECT_EQ(ptr->category, TypeDef::Pointer);
    // A pointer keeps its target as the first field type; an empty list therefore means that it
    // has no target.
    EXPECT_TRUE(ptr->fieldTypes.isEmpty());
    EXPECT_EQ(ptr->name(), QStringLiteral("ptr"));
    EXPECT_EQ(TypeRef(ptr).slotCount(), 1);
}

TEST(TypeRegistryBuiltins, TheIecLookalikesAreTheWideTypes)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    // IEC 61131-3 defines REAL with 32 bits and INT and UINT with 16. Here they stand for 64-bit
    // and 32-bit types, so slot contents and conversions must not be derived from the standard.
    EXPECT_EQ(registry.findType("REAL")->code(), TypeDef::Float64);
    EXPECT_EQ(registry.findType("Int")->code(), TypeDef::Int32);
    EXPECT_EQ(registry.findType("uint")->code(), TypeDef::UInt32);
    EXPECT_EQ(registry.findType("char")->code(), TypeDef::Int8);
    EXPECT_EQ(registry.findType("real"), registry.findType("lreal"));
    EXPECT_EQ(registry.findType("float"), registry.findType("single"));
}

TEST(TypeRegistryBuiltins, EmptyAndUnknownNamesGiveVoid)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    // These are near misses. Blanks are not trimmed, "pointer" is no alias of "ptr", and the void
    // type cannot be found under the word "void".
    for (const char* name : {"", "pointer", "void", "int33", "real ", "bool8"}) {
        SCOPED_TRACE(name);
        TypeDef* found = registry.findType(QString::fromLatin1(name));
        // The void type is one shared object outside the type list, so callers can use the result
        // without a null check and compare its address.
        EXPECT_EQ(found, registry.voidType());
        EXPECT_TRUE(found->isVoid());
        EXPECT_TRUE(found->name().isEmpty());
    }
}

// ---- Duplicates ----

enum class Declare { Local, External, Retained, Class, Function };

// One attempt to declare a name that is already taken, with the kind of declaration and the
// spelling expected in the message.
struct DuplicateCase
{
    const char* what;
    Declare declare;
    const char* name;
    bool inBody;          // declared while the body scope of "start" is current
    const char* reported; // the name in the message
};

// The outermost scope holds external "Speed", routine "Start", class "Motor";
// the body scope of "Start" holds local "Count".
const DuplicateCase duplicateCases[] = {
    {"local over external", Declare::Local, "speed", true, "speed"},
    {"local over routine, other case", Declare::Local, "START", true, "START"},
    {"local over class", Declare::Local, "motor", true, "motor"},
    {"local over local", Declare::Local, "count", true, "count"},
    {"external from body over local", Declare::External, "Count", true, "Count"},
    {"external over external", Declare::External, "SPEED", false, "SPEED"},
    {"retained over external", Declare::Retained, "Speed", true, "Speed"},
    {"class over routine", Declare::Class, "Start", false, "Start"},
    {"routine over external (lower-cased)", Declare::Function, "SPEED", true, "speed"},
    {"routine over class", Declare::Function, "Motor", false, "motor"},
};

// The fixture adds no state; it only ties the test to its parameter type.
class TypeRegistryDuplicates : public ::testing::TestWithParam<DuplicateCase>
{
};

// Builds the same scopes for each case, notes their contents, makes one clashing declaration and
// compares. Enclosing scopes count as well: the local "speed" in the body clashes with the
// external of the outermost scope.
TEST_P(TypeRegistryDuplicates, RefusedWithMessageAndNothingDeclared)
{
    const DuplicateCase& c = GetParam();
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    ASSERT_NE(registry.declareExternal("Speed", int32, 0), nullptr);
    FuncObj* start = registry.declareFunction(nullptr, signature("Start"), false);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(registry.declareClass("Motor", TypeRef(), QString()), nullptr);
    registry.enterScope(start->bodyScope());
    ASSERT_NE(registry.declareLocal("Count", int32, 0), nullptr);
    // The body scope is left again for cases that declare at the outermost level; its "Count"
    // stays where it is.
    if (!c.inBody)
        registry.leaveScope();
    // The setup must be silent, because the test later expects exactly one message and takes it to
    // come from the refused call.
    ASSERT_TRUE(messages.messages().isEmpty());

    ObjScope* outer = registry.outerScope();
    ObjScope* body = start->bodyScope();
    const int outerObjects = outer->objects().size();
    const int bodyObjects = body->objects().size();
    // The frame size is noted too: a local refused after its slots were reserved would leave a gap
    // that the object count does not show.
    const int bodySize = body->size();
    const int outerChildren = outer->children().size();

    const QString name = QString::fromLatin1(c.name);
    bool refused = false;
    switch (c.declare) {
    case Declare::Local:
        refused = !registry.declareLocal(name, int32, 0);
        break;
    case Declare::External:
        refused = !registry.declareExternal(name, int32, 0);
        break;
    case Declare::Retained:
        refused = !registry.declareRetained(name, int32);
        break;
    case Declare::Class:
        refused = !registry.declareClass(name, TypeRef(), QString());
        break;
    case Declare::Function:
        // A routine's name is reported in lower case, so "SPEED" turns into "speed"; the other
        // declarations repeat the spelling they were given.
        refused = !registry.declareFunction(nullptr, signature(name), false);
        break;
    }
    EXPECT_TRUE(refused);
    // This has to be an assertion, since first() on an empty list is not allowed.
    ASSERT_EQ(messages.messages().size(), 1);
    const AST::CodeMessage& message = messages.messages().first();
    EXPECT_EQ(message.text, QStringLiteral("Duplicate ident: ") + QString::fromLatin1(c.reported));
    EXPECT_EQ(message.severity, AST::CodeMessage::Error);
    // The declaring calls pass no source position, so the registry can only report the error with
    // an unknown one.
    EXPECT_TRUE(message.position.isUnknown());
    EXPECT_EQ(messages.errorCount(), 1);

    EXPECT_EQ(outer->objects().size(), outerObjects);
    EXPECT_EQ(body->objects().size(), bodyObjects);
    EXPECT_EQ(body->size(), bodySize);
    EXPECT_EQ(outer->children().size(), outerChildren); // no member scope made
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeRegistryDuplicates, ::testing::ValuesIn(duplicateCases),
                         [](const ::testing::TestParamInfo<DuplicateCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "local over local" becomes "local_over_local". The
                             // descriptions must still differ from each other after the
                             // replacement.
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(TypeRegistryScopes, SameNameInASiblingScopeIsNoDuplicate)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    FuncObj* first = registry.declareFunction(nullptr, signature("First"), false);
    FuncObj* second = registry.declareFunction(nullptr, signature("Second"), false);
    // The two bodies are siblings under the outermost scope. The duplicate check looks at the
    // current scope and outwards, never sideways, so "i" and "I" can coexist.
    registry.enterScope(first->bodyScope());
    VarObj* a = registry.declareLocal("i", int32, 0);
    registry.leaveScope();
    registry.enterScope(second->bodyScope());
    VarObj* b = registry.declareLocal("I", int32, 0);
    registry.leaveScope();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(messages.messages().isEmpty());
    // A scope passed to the lookup replaces the current one as its starting point, so a body can
    // be searched without entering it.
    EXPECT_EQ(registry.findVariable("i", first->bodyScope()), a);
    EXPECT_EQ(registry.findVariable("i", second->bodyScope()), b);
    EXPECT_EQ(registry.findVariable("i"), nullptr); // outermost scope is current again
}

TEST(TypeRegistryScopes, InnerNameHidesOuterNameOfAnotherKind)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    FuncObj* main = registry.declareFunction(nullptr, signature("Main"), false);
    registry.enterScope(main->bodyScope());
    // The inner name has to come first. With the routine "run" already in the outer scope, this
    // declaration would be refused as a duplicate.
    VarObj* inner = registry.declareLocal("Run", int32, 0);
    registry.leaveScope();
    // Declared later in the outer scope, so no duplicate.
    FuncObj* outerRun = registry.declareFunction(nullptr, signature("run"), false);
    ClassObj* outerClass = registry.declareClass("Pump", TypeRef(), QString());
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outerRun, nullptr);
    ASSERT_NE(outerClass, nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());

    registry.enterScope(main->bodyScope());
    EXPECT_EQ(registry.find("RUN"), inner);
    // The search ends at the nearest object of that name. As it is a variable, the result is null,
    // and the routine further out stays hidden.
    EXPECT_EQ(registry.findFunction("run"), nullptr);
    EXPECT_EQ(registry.findVariable("run"), inner);
    // Nothing in the body is called "pump", so here the same kind of search does continue to the
    // outer scope.
    EXPECT_EQ(registry.findClass("pump"), outerClass);
    registry.leaveScope();

    EXPECT_EQ(registry.findFunction("run"), outerRun);
    EXPECT_EQ(registry.findVariable("run"), nullptr);
    // The hiding depends on where the search starts and not on the current scope, which is the
    // outermost one again.
    EXPECT_EQ(registry.findFunction("run", main->bodyScope()), nullptr);
    EXPECT_EQ(registry.find(""), nullptr);
}

// ---- Classes ----

struct ParentCase
{
    const char* baseName;
    const char* reported;
};

// An unknown name and a name of another kind get the same message, with the base name in lower
// case.
const ParentCase undefinedParents[] = {
    {"Nothing", "Undefined parent name: nothing"},
    {"SPEED", "Undefined parent name: speed"}, // a variable, not a class
    {"Run", "Undefined parent name: run"},     // a routine
};

TEST(TypeRegistryClasses, BaseThatIsNoClassIsRefused)
{
    for (const ParentCase& c : undefinedParents) {
        SCOPED_TRACE(c.baseName);
        CodeMessageList messages;
        TypeRegistry registry(&messages);
        registry.declareExternal("Speed", TypeRef(registry.findType("int")), 0);
        registry.declareFunction(nullptr, signature("Run"), false);
        // Counts from before the attempt show that a refused class leaves neither an object nor an
        // empty member scope behind.
        const int objects = registry.outerScope()->objects().size();
        const int children = registry.outerScope()->children().size();

        EXPECT_EQ(registry.declareClass("Valve", TypeRef(), QString::fromLatin1(c.baseName)), nullptr);
        EXPECT_EQ(messageTexts(messages), QStringList{QString::fromLatin1(c.reported)});
        EXPECT_EQ(messages.messages().first().severity, AST::CodeMessage::Error);
        EXPECT_TRUE(messages.messages().first().position.isUnknown());
        EXPECT_EQ(registry.outerScope()->objects().size(), objects);
        EXPECT_EQ(registry.outerScope()->children().size(), children);
        EXPECT_EQ(registry.find("valve"), nullptr);
    }
}

TEST(TypeRegistryClasses, ClassIsLowerCasedAndMethodsChainThroughTheBase)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef motorType(TypeDef::Void, "motor", TypeDef::Structure);
    TypeDef pumpType(TypeDef::Void, "pump", TypeDef::Structure);
    ClassObj* motor = registry.declareClass("Motor", TypeRef(&motorType), QString());
    // The base is named in another letter case than its declaration and must still be found.
    ClassObj* pump = registry.declareClass("Pump", TypeRef(&pumpType), "MOTOR");
    ASSERT_NE(motor, nullptr);
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(motor->name(), QStringLiteral("motor"));
    EXPECT_EQ(pump->parentClass(), motor);
    EXPECT_EQ(pump->typeRef().def(), &pumpType);
    EXPECT_EQ(pump->scope(), registry.outerScope());
    // Classes are held by the scope like variables but take no slots in its frame.
    EXPECT_EQ(registry.outerScope()->size(), 0);

    // Passing a class puts the routine into that class's member scope and prefixes the lower-cased
    // name with the class: "motor@start". With a null class it goes to the current scope's level
    // instead.
    FuncObj* start = registry.declareFunction(motor, signature("Start"), false);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->qualifiedName(), QStringLiteral("motor@start"));
    EXPECT_EQ(start->name(), QStringLiteral("Start"));
    EXPECT_EQ(start->scope(), motor->classScope());
    EXPECT_EQ(motor->classScope()->find("start"), start);
    EXPECT_EQ(registry.outerScope()->find("start"), nullptr);
    // From the derived class's members through the base's.
    EXPECT_EQ(registry.findFunction("START", pump->classScope()), start);
    // A method body sees its own class's members.
    EXPECT_EQ(registry.findFunction("start", start->bodyScope()), start);
    // The outermost scope has depth 0 and the member scope depth 1; a routine is one level above
    // its scope, which makes 2.
    EXPECT_EQ(start->level(), 2);
}

// ---- Routines ----

TEST(TypeRegistryRoutines, ForwardThenFullGiveOneObject)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    FuncObj* forward = registry.declareFunction(nullptr, signature("Start", {namedParam("a", "int")}, "real"), true);
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(forward->isForward());
    EXPECT_EQ(forward->flags(), int(NamedObj::ForwardFlag));

    // The second declaration brings other parameters and no result type. They are neither compared
    // nor taken over: the existing object is returned with its forward flag cleared.
    FuncObj* full =
        registry.declareFunction(nullptr, signature("START", {namedParam("x", "bool"), namedParam("y", "bool")}), false);
    EXPECT_EQ(full, forward);
    EXPECT_FALSE(full->isForward());
    // The forward declaration's form stays.
    EXPECT_EQ(full->name(), QStringLiteral("Start"));
    EXPECT_EQ(full->paramCount(), 1);
    EXPECT_EQ(full->typeRef().def(), registry.findType("float64"));
    EXPECT_EQ(full->scope(), registry.outerScope());

    // Once the full declaration is there, a repeat gives null without a message, unlike a clash
    // with a variable or class. A caller has to check the result to notice it.
    EXPECT_EQ(registry.declareFunction(nullptr, signature("start"), false), nullptr);
    EXPECT_EQ(registry.declareFunction(nullptr, signature("start"), true), nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_EQ(registry.outerScope()->objects().size(), 1);
}

TEST(TypeRegistryRoutines, RepeatsThatAreRefusedSilently)
{
    // (first forward, second forward): only forward then full is accepted.
    const bool sequences[][2] = {{false, false}, {false, true}, {true, true}};
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(testing::Message() << sequence[0] << "," << sequence[1]);
        CodeMessageList messages;
        TypeRegistry registry(&messages);
        FuncObj* first = registry.declareFunction(nullptr, signature("Tick"), sequence[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(registry.declareFunction(nullptr, signature("tick"), sequence[1]), nullptr);
        // The refusal must not touch the first object: after two forward declarations it is still
        // forward, and a late forward declaration does not reopen a full one.
        EXPECT_EQ(first->isForward(), sequence[0]);
        EXPECT_TRUE(messages.messages().isEmpty());
        EXPECT_EQ(registry.outerScope()->objects().size(), 1);
    }
}

TEST(TypeRegistryRoutines, ScalarParameterWithCountBecomesOneInternedArray)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    const int typesBefore = registry.types().size();
    // An element count of 8 turns the type into an array with the bounds 0 to 7. No reference is
    // requested here, yet the check below finds the parameter passed by reference.
    FuncObj* first = registry.declareFunction(nullptr, signature("Fill", {namedParam("buffer", "int32", 8)}), false);
    // "INTEGER" is an alias of int32, so this parameter describes the same array and must reuse
    // the one registered for the first routine.
    FuncObj* second =
        registry.declareFunction(nullptr, signature("Clear", {namedParam("data", "INTEGER", 8, true)}), false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const TypeRef firstParam = first->params().first().typeRef;
    TypeDef* array = firstParam.def();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->category, TypeDef::Array);
    // The array itself has the void code; what it contains is told by its single field type.
    EXPECT_EQ(array->code(), TypeDef::Void);
    EXPECT_EQ(array->lowBound, 0);
    EXPECT_EQ(array->highBound, 7);
    ASSERT_EQ(array->fieldTypes.size(), 1);
    EXPECT_EQ(array->fieldTypes.first(), registry.findType("int32"));
    EXPECT_TRUE(firstParam.byReference);
    EXPECT_EQ(first->paramSlots(), 1); // by reference: one slot

    EXPECT_EQ(second->params().first().typeRef.def(), array);
    // Two parameters add one type in total, appended at the end, so positions of earlier types do
    // not move.
    EXPECT_EQ(registry.types().size(), typesBefore + 1);
    EXPECT_EQ(registry.types().last(), array);
    EXPECT_EQ(first->params().first().name, QStringLiteral("buffer"));

    // The same type as a declared array[0..7] of int32.
    TypeDef declared(TypeDef::Void, QString(), TypeDef::Array);
    declared.highBound = 7;
    declared.fieldTypes.append(registry.findType("int32"));
    // With false the registry only searches. Getting the same pointer shows that arrays made from
    // parameters and arrays described by hand share one identity.
    EXPECT_EQ(registry.internType(declared, false), array);
}

// One parameter given by type name, with the type, bound and reference mark expected after
// resolution.
struct ParamCase
{
    const char* what;
    const char* typeName;
    // Zero and negative counts mean a single value; from 1 upwards the parameter is an array.
    int count;
    bool byReference;
    int code; // of an array: its element's
    int category;
    // For an array this is the count minus one, since numbering starts at 0; for other types it
    // stays 0.
    qint64 highBound;
    bool expectByReference;
    bool builtin; // the registry's own built-in description
};

// One element still makes an array, with bounds 0..0. An unknown element type makes none: the
// parameter is void and nothing is registered, despite its count of 4.
const ParamCase paramCases[] = {
    {"scalar by value", "Int", 0, false, TypeDef::Int32, TypeDef::Scalar, 0, false, true},
    {"scalar by reference", "real", 0, true, TypeDef::Float64, TypeDef::Scalar, 0, true, true},
    {"negative count is a scalar", "bool", -3, false, TypeDef::Bool, TypeDef::Scalar, 0, false, true},
    {"string array", "string", 2, false, TypeDef::String, TypeDef::Array, 1, true, false},
    {"one element", "byte", 1, false, TypeDef::UInt8, TypeDef::Array, 0, true, false},
    {"unknown type stays void", "nosuch", 4, false, TypeDef::Void, TypeDef::Scalar, 0, false, false},
    {"name in any case", "LREAL", 3, true, TypeDef::Float64, TypeDef::Array, 2, true, false},
};

TEST(TypeRegistryRoutines, ParameterTypesByName)
{
    for (const ParamCase& c : paramCases) {
        SCOPED_TRACE(c.what);
        CodeMessageList messages;
        TypeRegistry registry(&messages);
        FuncObj* routine = registry.declareFunction(
            nullptr, signature("f", {namedParam("p", c.typeName, c.count, c.byReference)}), false);
        ASSERT_NE(routine, nullptr);
        const TypeRef ref = routine->params().first().typeRef;
        ASSERT_NE(ref.def(), nullptr);
        EXPECT_EQ(ref.def()->category, c.category);
        // An array's own code is void, so the expected code is compared with the element; for a
        // single value the type itself carries it.
        if (c.category == TypeDef::Array) {
            EXPECT_EQ(ref.def()->code(), TypeDef::Void);
            ASSERT_EQ(ref.def()->fieldTypes.size(), 1);
            EXPECT_EQ(ref.def()->fieldTypes.first()->code(), c.code);
        } else {
            EXPECT_EQ(ref.def()->code(), c.code);
        }
        EXPECT_EQ(ref.def()->highBound, c.highBound);
        EXPECT_EQ(ref.byReference, c.expectByReference);
        if (c.builtin) {
            // The parameter must refer to the registered description itself, not to an equal copy.
            EXPECT_EQ(ref.def(), registry.findType(c.typeName));
        }
        // Each case has a fresh registry, so the list grows by one for an array and by nothing
        // otherwise.
        EXPECT_EQ(registry.types().size(), BuiltinTypeCount + (c.category == TypeDef::Array ? 1 : 0));
    }
}

TEST(TypeRegistryRoutines, GivenTypeReferencesAndResultTypes)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef record(TypeDef::Void, "rec", TypeDef::Structure);
    ParamDecl byRef;
    byRef.name = "r";
    byRef.typeRef = TypeRef(&record);
    byRef.typeName = "int32"; // ignored: the reference is set
    // The count is ignored along with the name, so no array is registered; the by-reference mark
    // further down does still apply.
    byRef.elementCount = 8;
    byRef.byReference = true;
    ParamDecl byValue = byRef;
    // The two marks add up: a reference already marked stays so, although the parameter's own mark
    // is false.
    byValue.typeRef.setByReference(true); // already marked stays marked
    byValue.byReference = false;

    FuncSignature sig = signature("Use", {byRef, byValue}, "int8");
    // A result type given as a reference wins over the name, so the routine returns uint16 and not
    // the "int8" of the signature.
    sig.resultType = TypeRef(registry.findType("uint16"));
    FuncObj* routine = registry.declareFunction(nullptr, sig, false);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(routine->typeRef().def(), registry.findType("uint16"));
    EXPECT_EQ(routine->params().at(0).typeRef.def(), &record);
    EXPECT_TRUE(routine->params().at(0).typeRef.byReference);
    EXPECT_EQ(routine->params().at(1).typeRef.def(), &record);
    EXPECT_TRUE(routine->params().at(1).typeRef.byReference);
    EXPECT_EQ(registry.types().size(), BuiltinTypeCount);

    // A void result reference falls back to the name; no name gives void.
    FuncSignature voidResult = signature("Other", {}, "Int8");
    // The void type stands for "not given" here, which makes the registry look at the name "Int8"
    // instead.
    voidResult.resultType = TypeRef(registry.voidType());
    EXPECT_EQ(registry.declareFunction(nullptr, voidResult, false)->typeRef().def(), registry.findType("int8"));
    EXPECT_EQ(registry.declareFunction(nullptr, signature("Proc"), false)->typeRef().def(), registry.voidType());
}

// ---- Variables, offsets and levels ----

TEST(TypeRegistryVariables, OffsetsFlagsAndLevels)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    TypeDef quad(TypeDef::Int32, QString(), TypeDef::Array);
    quad.highBound = 3;
    quad.fieldTypes.append(registry.findType("int32"));
    TypeRef four(registry.internType(quad, true));
    // The offsets expected below are computed with this width, so the test stops if it does not
    // hold.
    ASSERT_EQ(four.slotCount(), 4);

    VarObj* outerLocal = registry.declareLocal("Total", int32, 0);
    VarObj* external = registry.declareExternal("Level", int32, 3);
    FuncObj* routine = registry.declareFunction(nullptr, signature("Step"), false);
    registry.enterScope(routine->bodyScope());
    VarObj* a = registry.declareLocal("a", int32, 0);
    // The last argument ends up above the two marker bits: 1 * 4 = 4, which marks the variable as
    // neither external nor retained.
    VarObj* b = registry.declareLocal("b", four, 1);
    VarObj* c = registry.declareLocal("c", four, 0);
    VarObj* kept = registry.declareRetained("kept", int32);
    VarObj* late = registry.declareExternal("Late", int32, 0);
    registry.leaveScope();

    // All pointers are checked before they are dereferenced, as a refused declaration would return
    // null.
    for (VarObj* v : {outerLocal, external, a, b, c, kept, late})
        ASSERT_NE(v, nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());

    EXPECT_EQ(a->address(), 0);
    EXPECT_EQ(b->address(), 1);
    // Declaration order decides the offsets: a takes slot 0, b slots 1 to 4, and c starts at 5.
    // With its four slots the frame ends at 9.
    EXPECT_EQ(c->address(), 5);
    EXPECT_EQ(c->size(), 4);
    EXPECT_EQ(routine->bodyScope()->size(), 9);
    EXPECT_EQ(b->flags(), 4);
    EXPECT_FALSE(b->isExternal());
    EXPECT_FALSE(b->isRetained());

    EXPECT_EQ(external->address(), -1);
    EXPECT_EQ(external->size(), 0);
    // The value 3 is stored above the marker bits and the external bit is added: 3 * 4 + 2 = 14.
    EXPECT_EQ(external->flags(), 3 * 4 + 2);
    EXPECT_TRUE(external->isExternal());
    // Address 0 does not collide with a: a retained variable adds nothing to the frame, which
    // counts 1 + 4 + 4 slots for the locals alone.
    EXPECT_EQ(kept->address(), 0);
    EXPECT_EQ(kept->flags(), 1);
    EXPECT_TRUE(kept->isRetained());
    EXPECT_EQ(routine->bodyScope()->find("kept"), kept);
    EXPECT_EQ(kept->scope(), routine->bodyScope());
    EXPECT_EQ(kept->level(), 1);

    // Externals always go to the outermost scope and leave frame sizes alone.
    EXPECT_EQ(registry.outerScope()->find("late"), late);
    EXPECT_EQ(routine->bodyScope()->find("late"), nullptr);
    // Of the variables out here only "Total" has a size; "Level" and "Late" are externals of size
    // 0.
    EXPECT_EQ(registry.outerScope()->size(), 1);

    // The routine is declared at depth 0 and gets level 1, the same as the locals in its body.
    EXPECT_EQ(routine->level(), 1);
    EXPECT_EQ(a->level(), 1);
    EXPECT_EQ(outerLocal->level(), 0);
    EXPECT_EQ(external->level(), 0);
    EXPECT_EQ(routine->qualifiedName(), QStringLiteral("step"));
}

TEST(TypeRegistryScopes, EnterWithoutScopeMakesAChildAndLeaveReturns)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    ObjScope* outer = registry.outerScope();
    EXPECT_EQ(registry.currentScope(), outer);
    // Without an argument this makes a new child of the current scope and enters it. With an
    // argument it enters a scope that exists already, such as a routine's body.
    registry.enterScope();
    ObjScope* block = registry.currentScope();
    EXPECT_NE(block, outer);
    EXPECT_EQ(block->parent(), outer);
    // The new scope belongs to its parent's children, so leaving it later only changes what is
    // current and does not delete it.
    EXPECT_TRUE(outer->children().contains(block));
    registry.enterScope();
    ObjScope* inner = registry.currentScope();
    EXPECT_EQ(inner->parent(), block);
    EXPECT_EQ(inner->depth(), 2);
    registry.leaveScope();
    EXPECT_EQ(registry.currentScope(), block);
    registry.leaveScope();
    EXPECT_EQ(registry.currentScope(), outer);
    registry.leaveScope(); // one too many: stays outermost
    EXPECT_EQ(registry.currentScope(), outer);
}

TEST(TypeRegistryScopes, FindSelfLooksInTheCurrentScopeOnly)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    FuncObj* method = registry.declareFunction(nullptr, signature("m"), false);
    registry.enterScope(method->bodyScope());
    VarObj* self = registry.declareLocal("Self", int32, 0);
    EXPECT_EQ(registry.findSelf(), self);
    registry.enterScope();
    // The search for "self" does not go outwards, unlike findVariable on the next line; in a
    // nested block it gives null although the method's scope has one.
    EXPECT_EQ(registry.findSelf(), nullptr);
    EXPECT_EQ(registry.findVariable("self"), self);
    registry.leaveScope();
    registry.leaveScope();
    EXPECT_EQ(registry.findSelf(), nullptr);
}

// ---- Reset ----

TEST(TypeRegistryReset, BackToBuiltinsWithChildScopesEmptied)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    registry.declareExternal("e", int32, 0);
    // The element count makes the registry add an array type, so the reset has more than the
    // built-ins to remove.
    FuncObj* routine = registry.declareFunction(nullptr, signature("r", {namedParam("p", "int", 3)}), false);
    // This pointer is taken before the reset, which deletes the routine but keeps its body scope
    // as a child of the outermost scope.
    ObjScope* body = routine->bodyScope();
    registry.enterScope(body);
    VarObj* local = registry.declareLocal("l", int32, 0);
    registry.enterScope();
    // All three completion members are set, so that the checks below can tell which of them a
    // reset clears: the names and the ready mark go, while the request stays pending.
    registry.completionNames = QStringList{"a"};
    registry.completionReady = true;
    registry.completionRequested = true;
    ASSERT_EQ(registry.types().size(), BuiltinTypeCount + 1);
    ObjScope* inner = registry.currentScope();
    // Added straight to the scope, two levels below the outermost one, to show that the reset
    // empties nested scopes and not just direct children.
    inner->addVariable(VarObj::createLocal(QStringLiteral("deep"), int32, 0, 1, 0));

    // With true the built-in types are created anew and take the same positions as before;
    // pointers to the earlier ones are no longer valid.
    registry.reset(true);
    EXPECT_EQ(registry.types().size(), BuiltinTypeCount);
    EXPECT_TRUE(registry.outerScope()->objects().isEmpty());
    EXPECT_EQ(registry.outerScope()->size(), 0);
    EXPECT_EQ(registry.currentScope(), registry.outerScope());
    EXPECT_TRUE(registry.completionNames.isEmpty());
    EXPECT_FALSE(registry.completionReady);
    EXPECT_TRUE(registry.completionRequested);
    EXPECT_EQ(registry.find("e"), nullptr);
    EXPECT_EQ(registry.find("r"), nullptr);
    EXPECT_EQ(registry.findType("integer")->code(), TypeDef::Int32);
    EXPECT_EQ(registry.findType("integer"), registry.types().at(7));

    // The idle scopes are still owned, but none of their objects is left
    // to point at the deleted types.
    (void)local;
    EXPECT_TRUE(registry.outerScope()->children().contains(body));
    EXPECT_TRUE(body->objects().isEmpty());
    EXPECT_EQ(body->find("l"), nullptr);
    EXPECT_EQ(body->size(), 0);
    EXPECT_TRUE(inner->objects().isEmpty());

    // A name of the old program can be declared again.
    EXPECT_NE(registry.declareExternal("E", TypeRef(registry.findType("int32")), 0), nullptr);
    EXPECT_TRUE(messages.messages().isEmpty());

    // With false the built-ins are not put back, so even "int32" leads to the void type
    // afterwards.
    registry.reset(false);
    EXPECT_TRUE(registry.types().isEmpty());
    EXPECT_EQ(registry.findType("int32"), registry.voidType());
}

// ---- Interning ----

TypeDef arrayOf(TypeDef* element, qint64 low, qint64 high)
{
    // Both bounds are inclusive. The element is stored as a pointer, so it has to live at least as
    // long as the description returned here.
    TypeDef array(TypeDef::Void, QString(), TypeDef::Array);
    array.lowBound = low;
    array.highBound = high;
    array.fieldTypes.append(element);
    return array;
}

// A pointer type holds its target as its one field type. The target is only referred to, not
// copied.
TypeDef pointerTo(TypeDef* target)
{
    TypeDef pointer(TypeDef::Ptr, QString(), TypeDef::Pointer);
    pointer.fieldTypes.append(target);
    return pointer;
}

TEST(TypeRegistryIntern, EqualTypeFoundAmongMany)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef* int32 = registry.findType("int32");
    TypeDef* float64 = registry.findType("float64");

    // Many distinct arrays and pointers, some sharing bounds or codes.
    QList<TypeDef*> arrays;
    for (int i = 0; i < 300; ++i) {
        // The upper bound i makes all 300 arrays distinct, while element and low bound repeat: 101
        // gives int32 with bounds 2..101, and 150 gives float64 with bounds 0..150.
        TypeDef* a = registry.internType(arrayOf(i % 2 ? int32 : float64, i % 3, i), true);
        arrays.append(a);
    }
    // Registered before the loop, so the loop finds this one again and adds 299 more: 300 pointers
    // in all.
    TypeDef* pointerToArray = registry.internType(pointerTo(arrays.at(150)), true);
    for (TypeDef* a : arrays)
        registry.internType(pointerTo(a), true);
    const int count = registry.types().size();
    EXPECT_EQ(count, BuiltinTypeCount + 300 + 300);

    // Fresh, equal descriptions find the registered ones.
    TypeDef arrayQuery = arrayOf(int32, 101 % 3, 101);
    // A name is not part of an array's identity, so this description still equals the registered
    // array.
    arrayQuery.typeName = "named differently";
    EXPECT_EQ(registry.internType(arrayQuery, true), arrays.at(101));
    TypeDef elementCopy(*float64);
    elementCopy.typeName = "other";
    // The element is compared by what it describes and not by its address; the copy is another
    // object with another name.
    EXPECT_EQ(registry.internType(arrayOf(&elementCopy, 150 % 3, 150), false), arrays.at(150));
    TypeDef arrayCopy = arrayOf(&elementCopy, 150 % 3, 150);
    // Equality is followed through two levels here, from the pointer to the copied array and on to
    // the copied element.
    EXPECT_EQ(registry.internType(pointerTo(&arrayCopy), false), pointerToArray);
    EXPECT_EQ(registry.types().size(), count);

    // Nothing equal: void without append, a registered copy with it.
    TypeDef missing = arrayOf(int32, 0, 1000);
    EXPECT_EQ(registry.internType(missing, false), registry.voidType());
    TypeDef* added = registry.internType(missing, true);
    // The registry keeps a copy of its own, so the caller's description may be a temporary.
    EXPECT_NE(added, &missing);
    EXPECT_EQ(registry.types().size(), count + 1);
    EXPECT_EQ(registry.internType(missing, false), added);
}

TEST(TypeRegistryIntern, FirstEqualTypeWins)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    // A scalar equal to a built-in is the built-in, whatever its name.
    TypeDef scalar(TypeDef::Int16, "my16", TypeDef::Scalar);
    EXPECT_EQ(registry.internType(scalar, true), registry.findType("int16"));
    EXPECT_EQ(registry.types().size(), BuiltinTypeCount);

    // Renaming can make two registered structures equal: the earlier answers.
    TypeDef* first = registry.internType(TypeDef(TypeDef::Void, "a", TypeDef::Structure), true);
    TypeDef* second = registry.internType(TypeDef(TypeDef::Void, "b", TypeDef::Structure), true);
    TypeDef* third = registry.internType(TypeDef(TypeDef::Void, "c", TypeDef::Structure), true);
    ASSERT_NE(first, second);
    // Naming third before second leaves three equal structures, and the order of naming differs
    // from that of registration. Interning goes by registration and gives first, while the name
    // lookup below gives second.
    registry.nameType(third, "a");
    registry.nameType(second, "a");
    EXPECT_EQ(registry.internType(TypeDef(TypeDef::Void, "a", TypeDef::Structure), true), first);
    EXPECT_EQ(registry.types().size(), BuiltinTypeCount + 3);
    // The name index follows the last naming.
    EXPECT_EQ(registry.findType("a"), second);
}

TEST(TypeRegistryIntern, StructureWithFieldsAddedLaterIsStillFound)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef declared(TypeDef::Void, "motor", TypeDef::Structure);
    TypeDef* registered = registry.internType(declared, true);
    ASSERT_NE(registered, &declared);
    // Fields come after interning, as the code generator adds them.
    registered->addField("Speed", registry.findType("real"));
    registered->addField("on", registry.findType("bool"));
    // Other structures registered in between make sure that a match is not found merely because it
    // is the latest entry.
    for (int i = 0; i < 50; ++i)
        registry.internType(TypeDef(TypeDef::Void, QStringLiteral("other%1").arg(i), TypeDef::Structure), true);

    TypeDef query(TypeDef::Void, "motor", TypeDef::Structure);
    // Field names are compared without regard to letter case, and "real" and "float64" are the
    // same type, so this description matches field by field.
    query.addField("speed", registry.findType("float64"));
    query.addField("ON", registry.findType("boolean"));
    EXPECT_EQ(registry.internType(query, false), registered);

    // Arrays of it are found too, though the element grew after interning.
    TypeDef* motorArray = registry.internType(arrayOf(registered, 1, 4), true);
    EXPECT_EQ(registry.internType(arrayOf(&query, 1, 4), false), motorArray);
    // Renaming keeps it findable under its new identity.
    TypeDef renamedQuery = query;
    renamedQuery.typeName = "drive";
    // The fields still agree, but the name is part of a structure's identity, so nothing matches
    // until the registered type is renamed below.
    EXPECT_EQ(registry.internType(renamedQuery, false), registry.voidType());
    registry.nameType(registered, "Drive");
    EXPECT_EQ(registry.internType(renamedQuery, false), registered);
    EXPECT_EQ(registry.findType("DRIVE"), registered);
}

TEST(TypeRegistryIntern, SelfReferringPointerIsInternedOnce)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef node(TypeDef::Ptr, QString(), TypeDef::Pointer);
    // The type is its own target, so a comparison or hash that simply followed the targets would
    // never end.
    node.fieldTypes.append(&node);
    TypeDef* registered = registry.internType(node, true);
    ASSERT_NE(registered, registry.voidType());

    TypeDef other(TypeDef::Ptr, "link", TypeDef::Pointer);
    other.fieldTypes.append(&other);
    // Two separate cycles of the same shape count as equal. The name "link" makes no difference,
    // as this is a pointer and not a structure.
    EXPECT_EQ(registry.internType(other, true), registered);
    EXPECT_EQ(registry.types().size(), BuiltinTypeCount + 1);
}

TEST(TypeRegistryIntern, NameTypeIndexesOnlyRegisteredTypes)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeDef* added = registry.internType(arrayOf(registry.findType("int"), 0, 2), true);
    EXPECT_TRUE(registry.nameType(added, "Triple"));
    // The name is stored in lower case, whatever spelling was passed in.
    EXPECT_EQ(added->name(), QStringLiteral("triple"));
    EXPECT_EQ(registry.findType("TRIPLE"), added);
    // An alias keeps the earlier names.
    EXPECT_TRUE(registry.nameType(added, "Three"));
    EXPECT_EQ(registry.findType("triple"), added);
    EXPECT_EQ(registry.findType("three"), added);

    TypeDef stranger(TypeDef::Int32, "x", TypeDef::Scalar);
    // The call reports success for a type the registry does not own, but neither renames it nor
    // makes the name findable. The return value does not tell whether the type is registered.
    EXPECT_TRUE(registry.nameType(&stranger, "Alien"));
    EXPECT_EQ(stranger.name(), QStringLiteral("x"));
    EXPECT_EQ(registry.findType("alien"), registry.voidType());
}

// ---- Runtime value tree rows ----

QStringList rowSummary(const RuntimeNode& root)
{
    // Each row becomes name, type name, value text and number of children, joined by colons:
    // "speed:int32:42:0" is a value without children.
    QStringList rows;
    for (const RuntimeNode* child : root.children) {
        rows.append(QStringLiteral("%1:%2:%3:%4")
                        .arg(child->name, child->typeName, child->valueText)
                        .arg(child->children.size()));
        // Checking the parent link here covers the direct rows of each tree that the test
        // summarises.
        EXPECT_EQ(child->parent, &root);
    }
    return rows;
}

TEST(TypeRegistryRuntimeModel, BothRowLists)
{
    CodeMessageList messages;
    TypeRegistry registry(&messages);
    TypeRef int32(registry.findType("int32"));
    TypeDef pair(TypeDef::Void, QString(), TypeDef::Array);
    // The bounds 0..1 give the array two elements, which show up as two child rows.
    pair.highBound = 1;
    pair.fieldTypes.append(registry.findType("real"));
    TypeRef pairRef(registry.internType(pair, true));

    VarObj* speed = registry.declareExternal("Speed", int32, 0);
    speed->setValueText("42");
    // A local and a retained variable of the outermost scope. Neither belongs in the list of
    // externals, and only the local gets a row when that scope is listed.
    registry.declareLocal("OuterLocal", int32, 0);
    registry.declareRetained("OuterKept", int32);
    registry.declareExternal("PAIR", pairRef, 0);
    FuncObj* routine = registry.declareFunction(nullptr, signature("Run", {namedParam("p", "int")}), false);
    registry.enterScope(routine->bodyScope());
    registry.declareLocal("P", int32, 0); // the parameter, as the code generator declares it
    VarObj* local = registry.declareLocal("Values", pairRef, 0);
    local->setValueText("1, 2");
    registry.declareRetained("Kept", int32);
    registry.declareExternal("FromBody", TypeRef(), 0); // no description: a void row
    registry.declareClass("Inner", TypeRef(), QString());
    // An external held by this scope itself is no row of it either.
    routine->bodyScope()->addVariable(VarObj::createExternal("Stray", int32, 0));
    registry.leaveScope();
    ASSERT_TRUE(messages.messages().isEmpty());

    RuntimeNode externals;
    // Lists the externals of the outermost scope in declaration order, including the one declared
    // from within the routine's body.
    registry.fillRuntimeModel(externals);
    EXPECT_EQ(rowSummary(externals),
              (QStringList{"speed:int32:42:0", "pair:::2", "frombody:::0"}));
    ASSERT_EQ(externals.children.size(), 3);
    // The assertion on the count comes first because the rows are then accessed by index.
    EXPECT_TRUE(externals.children.at(0)->hasValue);
    EXPECT_EQ(externals.children.at(1)->children.at(0)->typeName, QStringLiteral("float64"));

    RuntimeNode body;
    registry.fillRuntimeModelScope(body, routine->bodyScope());
    // Only the locals get rows: the retained variable, the class and the external in this scope
    // are left out. The second row reads as an empty type name, the value "1, 2" and two children.
    EXPECT_EQ(rowSummary(body), (QStringList{"p:int32::0", "values::1, 2:2"}));

    RuntimeNode outerRows;
    registry.fillRuntimeModelScope(outerRows, registry.outerScope());
    EXPECT_EQ(rowSummary(outerRows), (QStringList{"outerlocal:int32::0"}));

    RuntimeNode none;
    // A null scope is accepted and adds no rows.
    registry.fillRuntimeModelScope(none, nullptr);
    EXPECT_TRUE(none.children.isEmpty());
}

} // namespace
