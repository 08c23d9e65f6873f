/*
 * Checks how a name in a script expression turns, step by step, into a variable, field, method or
 * routine with its type, slot and class. The fixture declares a small script in a TypeRegistry and
 * leaves the body scope of Start entered, because both variable lookup and "self" depend on the
 * current scope. A test takes a state from inStart() or a bare one, resolves a name, and then
 * applies steps such as enterMember, index, takeAddress, dereference or takeCallResult. Where a
 * step returns false, the tests that look at the state afterwards expect it unchanged.
 */
#include "vm/AccessState.h"

#include "ast/CodeMessageList.h"
#include "types/TypeDef.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// A script with a base class and a class with methods, compiled inside the
// body of method Start:
//   base   { a: int32; b: int64 }                       slots 0, 1
//   motor  (base) { speed: int32; run: int16;            slots 2, 3
//                   level: float64; start.count: int16 }  slots 4, 5
//   inner  { x: int32; y: float64 }  (a class, method Reset)
//   middle { pad: array[0..2] of int32; in: inner }     slots 0..2, 3
//   external level: int32; middle m; array[3..7] of int16 arr; string s
//   routine Tick; routine Speed2(): int32; class methods Start, Run, Stop
//   body of Start: self: motor; n: int32 (const)
class AccessStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int32 = registry.findType(QStringLiteral("int32"));
        int16 = registry.findType(QStringLiteral("int16"));
        int64 = registry.findType(QStringLiteral("int64"));
        float64 = registry.findType(QStringLiteral("float64"));

        // Fields get their slots in the order they are listed, and a slot counts values, not
        // bytes: the int64 b takes one slot like the int32 a.
        baseType = record(QStringLiteral("base"), {{"a", int32}, {"b", int64}});
        // The two inherited fields come first, so speed has slot 2 and start.count has 2 + 3 = 5.
        // The names run and level are also used by a method and an external variable, which the
        // lookup order tests rely on.
        motorType = record(QStringLiteral("motor"),
                           {{"speed", int32}, {"run", int16}, {"level", float64}, {"start.count", int16}}, baseType);
        innerType = record(QStringLiteral("inner"), {{"x", int32}, {"y", float64}});
        // The array bounds 0..2 make three elements, which fill slots 0, 1 and 2 of middle and
        // push the field "in" to slot 3.
        padType = own(TypeDef::Void, QString(), TypeDef::Array);
        padType->highBound = 2;
        padType->fieldTypes.append(int32);
        middleType = record(QStringLiteral("middle"), {{"pad", padType}, {"in", innerType}});
        arrayType = own(TypeDef::Void, QString(), TypeDef::Array);
        // A low bound other than 0 lets IndexRecordsTheLowBound tell a recorded bound from the
        // default.
        arrayType->lowBound = 3;
        arrayType->highBound = 7;
        arrayType->fieldTypes.append(int16);

        // The base class is declared first because Motor refers to it by name. The reference is
        // written "base" and the declaration "Base": names match without regard to case.
        baseClass = registry.declareClass(QStringLiteral("Base"), TypeRef(baseType), QString());
        motorClass = registry.declareClass(QStringLiteral("Motor"), TypeRef(motorType), QStringLiteral("base"));
        innerClass = registry.declareClass(QStringLiteral("Inner"), TypeRef(innerType), QString());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // pointers without checking them again.
        ASSERT_TRUE(baseClass && motorClass && innerClass);

        // Shares its name with the float64 field of motor but has type int32, so a test can tell
        // from the kind or the type which one was found.
        ASSERT_TRUE(registry.declareExternal(QStringLiteral("level"), TypeRef(int32), 0));
        ASSERT_TRUE(registry.declareExternal(QStringLiteral("m"), TypeRef(middleType), 0));
        ASSERT_TRUE(registry.declareExternal(QStringLiteral("arr"), TypeRef(arrayType), 0));
        ASSERT_TRUE(registry.declareExternal(QStringLiteral("s"), TypeRef(registry.findType(QStringLiteral("string"))), 0));
        tick = registry.declareFunction(nullptr, signature(QStringLiteral("Tick")), false);
        speed2 = registry.declareFunction(nullptr, signature(QStringLiteral("Speed2"), int32), false);
        reset = registry.declareFunction(innerClass, signature(QStringLiteral("Reset")), false);
        start = registry.declareFunction(motorClass, signature(QStringLiteral("Start")), false);
        run = registry.declareFunction(motorClass, signature(QStringLiteral("Run"), int16), false);
        stop = registry.declareFunction(baseClass, signature(QStringLiteral("Stop")), false);
        ASSERT_TRUE(tick && speed2 && reset && start && run && stop);

        // The scope must be entered before the locals are declared, so that they belong to the
        // body of Start. It stays entered when SetUp returns, since setObject and resolve look
        // into the current scope.
        registry.enterScope(start->bodyScope());
        self = registry.declareLocal(QStringLiteral("self"), TypeRef(motorType), 0);
        TypeRef constInt(int32);
        // Const is set on this reference and not on the shared int32 type, so other int32 values
        // stay writable.
        constInt.setConst(true);
        n = registry.declareLocal(QStringLiteral("n"), constInt, 0);
        ASSERT_TRUE(self && n);
        // The declarations above must also pass without a compile message, not merely return an
        // object.
        ASSERT_EQ(messages.errorCount(), 0);
    }

    // The state the code generator starts a primary with inside Start.
    AccessState inStart()
    {
        AccessState state(&registry);
        // Picks up "self" from the current scope, so inStart() has to be called while the body of
        // Start is entered.
        state.setObject(motorClass);
        // Names the routine being compiled, whose name is the prefix used to look up fields such
        // as start.count.
        state.setFunction(start);
        return state;
    }

    // Keeps the type alive until the fixture ends and returns a borrowed pointer. The pointer
    // stays valid when the vector grows, because each type has its own heap allocation.
    TypeDef* own(int code, const QString& name, int category)
    {
        types.push_back(std::make_unique<TypeDef>(code, name, category));
        return types.back().get();
    }

    // Builds a structure type whose fields keep the order of the list. The parent's fields are not
    // copied in; the type refers to them through its parent pointer.
    TypeDef* record(const QString& name, const std::vector<std::pair<const char*, TypeDef*>>& fields,
                    TypeDef* parent = nullptr)
    {
        TypeDef* def = own(TypeDef::Void, name, TypeDef::Structure);
        for (const auto& field : fields)
            def->addField(QString::fromLatin1(field.first), field.second);
        def->parent = parent;
        return def;
    }

    // Without a result type the signature describes a procedure, whose type TakeCallResult expects
    // to read as void.
    static FuncSignature signature(const QString& name, TypeDef* result = nullptr)
    {
        FuncSignature s;
        s.name = name;
        s.resultType = TypeRef(result);
        return s;
    }

    // Members are destroyed in reverse order: the registry goes first, while the message list it
    // points to and the types it refers to still exist.
    CodeMessageList messages;
    std::vector<std::unique_ptr<TypeDef>> types;
    TypeRegistry registry{&messages};
    // The pointers from here on are borrowed from the registry or from the types vector and are
    // not deleted by the fixture.
    TypeDef *int32 = nullptr, *int16 = nullptr, *int64 = nullptr, *float64 = nullptr;
    TypeDef *baseType = nullptr, *motorType = nullptr, *innerType = nullptr, *padType = nullptr,
            *middleType = nullptr, *arrayType = nullptr;
    ClassObj *baseClass = nullptr, *motorClass = nullptr, *innerClass = nullptr;
    FuncObj *tick = nullptr, *speed2 = nullptr, *reset = nullptr, *start = nullptr, *run = nullptr,
            *stop = nullptr;
    VarObj *self = nullptr, *n = nullptr;
};

// A new state has no item, yet its type reads as the registry's void type and not as null. Slot -1
// stands for no field, and the state counts as a reference until a call result is taken.
TEST_F(AccessStateTest, StartsEmpty)
{
    const AccessState state(&registry);
    EXPECT_EQ(state.kind(), AccessState::Nothing);
    EXPECT_EQ(state.fieldSlot(), -1);
    EXPECT_EQ(state.lowBound(), 0);
    EXPECT_TRUE(state.reference());
    EXPECT_FALSE(state.called());
    EXPECT_EQ(state.variable(), nullptr);
    EXPECT_EQ(state.function(), nullptr);
    EXPECT_EQ(state.cls(), nullptr);
    EXPECT_EQ(state.typeRef().def(), registry.voidType());
    EXPECT_TRUE(state.typeRef().byReference);
    EXPECT_FALSE(state.isCallable());
    EXPECT_FALSE(state.isData());
}

// setObject finds "self" in the current scope and makes its type the owner of the fields. The kind
// stays Nothing, because choosing an object does not yet choose an item.
TEST_F(AccessStateTest, SetObjectTakesSelfOfTheCurrentScope)
{
    const AccessState state = inStart();
    EXPECT_EQ(state.objectClass(), motorClass);
    EXPECT_EQ(state.selfVariable(), self);
    EXPECT_EQ(state.variable(), self);
    EXPECT_EQ(state.fieldOwner(), motorType);
    EXPECT_EQ(state.kind(), AccessState::Nothing);

    // Outside a body there is no "self": no fields either.
    registry.leaveScope();
    // A new state is needed, since the first one took its "self" while the scope was still
    // entered.
    AccessState outside(&registry);
    outside.setObject(motorClass);
    EXPECT_EQ(outside.selfVariable(), nullptr);
    EXPECT_EQ(outside.fieldOwner(), nullptr);
    EXPECT_FALSE(outside.resolve(QStringLiteral("speed"), AccessState::FindAll));
    // Methods are found through the class itself, so they need no "self".
    EXPECT_TRUE(outside.resolve(QStringLiteral("run"), AccessState::FindAll));
    EXPECT_EQ(outside.kind(), AccessState::Method);
}

// One lookup from inside Start: the name and the mask go in, the kind and the slot are expected
// back.
struct ResolveCase
{
    const char* name;
    // One or more Find flags joined with a bitwise or.
    int mask;
    int kind; // 0: not found
    // -1 for results that are not fields, and for names that are not found.
    int slot;
};

// Methods of the class beat fields of "self", which beat variables, which
// beat routines; the members mask finds neither plain variables nor routines.
TEST_F(AccessStateTest, ResolutionOrder)
{
    // The name run shows the order: with FindAll the method Run wins, while FindField skips
    // methods and reaches the field at slot 2 + 1 = 3. The name level shows the next step, where
    // the field at slot 4 wins over the external variable until the mask asks for variables alone.
    const ResolveCase cases[] = {
        {"run", AccessState::FindAll, AccessState::Method, -1},       // method and field
        {"RUN", AccessState::FindMembers, AccessState::Method, -1},
        {"run", AccessState::FindField, AccessState::TypedValue, 3},
        {"stop", AccessState::FindAll, AccessState::Method, -1},      // method of the base class
        {"level", AccessState::FindAll, AccessState::TypedValue, 4},  // field and external variable
        {"level", AccessState::FindMembers, AccessState::TypedValue, 4},
        {"level", AccessState::FindVariable, AccessState::Variable, -1},
        {"speed", AccessState::FindAll, AccessState::TypedValue, 2},
        {"a", AccessState::FindAll, AccessState::TypedValue, 0},      // field of the base type
        {"b", AccessState::FindMembers, AccessState::TypedValue, 1},
        {"speed", AccessState::FindVariable | AccessState::FindFunction, 0, -1},
        {"n", AccessState::FindAll, AccessState::Variable, -1},
        {"n", AccessState::FindMembers, 0, -1},
        {"tick", AccessState::FindAll, AccessState::Function, -1},
        {"tick", AccessState::FindMembers, 0, -1},
        // A routine outside the class is reachable through the member
        // scope's lookup chain but is no method.
        {"tick", AccessState::FindMethod, 0, -1},
        {"reset", AccessState::FindMethod, 0, -1},                    // method of another class
        {"count", AccessState::FindAll, AccessState::TypedValue, 5},  // start.count
        {"count", AccessState::FindMembers, AccessState::TypedValue, 5},
        {"count", AccessState::FindField, 0, -1},
        {"motor", AccessState::FindAll, 0, -1},                       // a class is no value
        {"missing", AccessState::FindAll, 0, -1},
        {"", AccessState::FindAll, 0, -1},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(c.mask));
        // Each case starts from a fresh state, because a failed lookup keeps the earlier result
        // and would show the kind of the case before.
        AccessState state = inStart();
        EXPECT_EQ(state.resolve(QString::fromLatin1(c.name), c.mask), c.kind != 0);
        // For a name that is not found the expected 0 equals the kind Nothing that the state
        // started with.
        EXPECT_EQ(state.kind(), c.kind);
        EXPECT_EQ(state.fieldSlot(), c.slot);
    }
}

// Checks what each kind of result carries. A callable already shows its result type before it is
// called, and data reads as a reference, keeping the const mark of its declaration.
TEST_F(AccessStateTest, ResolvedItemsAndTheirTypes)
{
    AccessState method = inStart();
    ASSERT_TRUE(method.resolve(QStringLiteral("Run"), AccessState::FindAll));
    EXPECT_EQ(method.function(), run);
    EXPECT_FALSE(method.called());
    EXPECT_TRUE(method.isCallable());
    // The int16 is the result type of Run, not a type of the method itself.
    EXPECT_EQ(method.typeRef().def(), int16);

    AccessState field = inStart();
    ASSERT_TRUE(field.resolve(QStringLiteral("level"), AccessState::FindAll));
    EXPECT_EQ(field.type().def(), float64);
    EXPECT_TRUE(field.isData());
    EXPECT_TRUE(field.typeRef().byReference);

    AccessState variable = inStart();
    ASSERT_TRUE(variable.resolve(QStringLiteral("N"), AccessState::FindAll));
    EXPECT_EQ(variable.variable(), n);
    EXPECT_EQ(variable.typeRef().def(), int32);
    EXPECT_TRUE(variable.typeRef().isConst());
    EXPECT_TRUE(variable.typeRef().byReference);

    AccessState routine = inStart();
    ASSERT_TRUE(routine.resolve(QStringLiteral("speed2"), AccessState::FindAll));
    EXPECT_EQ(routine.function(), speed2);
    EXPECT_EQ(routine.typeRef().def(), int32);

    // With neither object nor function set, "self" is an ordinary variable of the scope, and its
    // class follows from its declared type motor.
    AccessState plain(&registry);
    ASSERT_TRUE(plain.resolve(QStringLiteral("self"), AccessState::FindAll));
    EXPECT_EQ(plain.kind(), AccessState::Variable);
    EXPECT_EQ(plain.cls(), motorClass);

    // A failed lookup changes nothing.
    AccessState unchanged = inStart();
    // A successful lookup comes first, so the failed one has a kind, a slot and a type that it
    // could have damaged.
    ASSERT_TRUE(unchanged.resolve(QStringLiteral("speed"), AccessState::FindAll));
    EXPECT_FALSE(unchanged.resolve(QStringLiteral("missing"), AccessState::FindAll));
    EXPECT_EQ(unchanged.kind(), AccessState::TypedValue);
    EXPECT_EQ(unchanged.fieldSlot(), 2);
    EXPECT_EQ(unchanged.type().def(), int32);
}

// Retained variables of a method are fields "<method>.<name>" of the class:
// found through the routine being compiled.
TEST_F(AccessStateTest, FunctionQualifiedFieldNeedsTheFunction)
{
    // The lookup joins the routine's name and the variable's name: Start and Count lead to the
    // field start.count at slot 5, whatever the case of the letters.
    AccessState withFunction = inStart();
    ASSERT_TRUE(withFunction.resolve(QStringLiteral("Count"), AccessState::FindQualifiedField));
    EXPECT_EQ(withFunction.kind(), AccessState::TypedValue);
    EXPECT_EQ(withFunction.type().def(), int16);
    EXPECT_EQ(withFunction.fieldSlot(), 5);

    // Without a routine there is no prefix to build the name from, so even FindAll misses the
    // field.
    AccessState noFunction(&registry);
    noFunction.setObject(motorClass);
    EXPECT_FALSE(noFunction.resolve(QStringLiteral("count"), AccessState::FindAll));

    // Inside Run the name would be run.count, which motor does not have.
    AccessState otherFunction(&registry);
    otherFunction.setObject(motorClass);
    otherFunction.setFunction(run);
    EXPECT_FALSE(otherFunction.resolve(QStringLiteral("count"), AccessState::FindAll));
}

// "start.count" stays the field of the routine being compiled after a
// method of the class has been resolved on the same state.
TEST_F(AccessStateTest, QualifiedFieldAfterAMethodIsTheRoutines)
{
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("run"), AccessState::FindAll));
    EXPECT_EQ(state.kind(), AccessState::Method);
    // function() now gives the resolved method Run, while the routine given to setFunction must be
    // kept apart from it. Using Run as the prefix would look for run.count and fail.
    EXPECT_EQ(state.function(), run);
    ASSERT_TRUE(state.resolve(QStringLiteral("count"), AccessState::FindQualifiedField));
    EXPECT_EQ(state.type().def(), int16);
    EXPECT_EQ(state.fieldSlot(), 5);
}

// Pascal's scopes: the method's parameters and locals, then the members,
// then what lies outside.
TEST_F(AccessStateTest, LocalOfTheMethodHidesAField)
{
    // Declared in the body scope of Start that SetUp left entered. The type int64 differs from the
    // int32 field, and the capital letter shows that hiding also ignores case.
    VarObj* local = registry.declareLocal(QStringLiteral("Speed"), TypeRef(int64), 0);
    ASSERT_NE(local, nullptr);
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("speed"), AccessState::FindAll));
    // A local wins over the field, whereas the external variable level loses to one: what counts
    // is whether the variable belongs to the method's own scope.
    EXPECT_EQ(state.kind(), AccessState::Variable);
    EXPECT_EQ(state.variable(), local);

    // Members alone still find the field.
    AccessState member = inStart();
    ASSERT_TRUE(member.resolve(QStringLiteral("speed"), AccessState::FindMembers));
    EXPECT_EQ(member.kind(), AccessState::TypedValue);
    EXPECT_EQ(member.fieldSlot(), 2);
}

// Follows m.in.y and m.in.reset. enterMember makes the type of the current item the owner of the
// next lookup and sets the slot to 0, and resolve then sets the slot within that owner.
TEST_F(AccessStateTest, EnterMemberWalksNestedTypes)
{
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("m"), AccessState::FindAll));
    EXPECT_EQ(state.kind(), AccessState::Variable);
    EXPECT_EQ(state.cls(), nullptr); // middle is no class

    ASSERT_TRUE(state.enterMember());
    EXPECT_EQ(state.fieldOwner(), middleType);
    EXPECT_EQ(state.fieldSlot(), 0);
    ASSERT_TRUE(state.resolve(QStringLiteral("in"), AccessState::FindMembers));
    EXPECT_EQ(state.type().def(), innerType);
    // The array pad fills slots 0 to 2 of middle, so "in" starts at 3.
    EXPECT_EQ(state.fieldSlot(), 3);
    EXPECT_EQ(state.cls(), innerClass);

    // Members of m.in: its fields, and the methods of its class at slot 0.
    AccessState afterIn = state;
    ASSERT_TRUE(state.enterMember());
    EXPECT_EQ(state.objectClass(), innerClass);
    // The class of the item moves over to objectClass when its members are entered, and cls stays
    // null until the next item is resolved.
    EXPECT_EQ(state.cls(), nullptr);
    ASSERT_TRUE(state.resolve(QStringLiteral("y"), AccessState::FindMembers));
    EXPECT_EQ(state.type().def(), float64);
    // Slots count from the start of the innermost owner: y has slot 1 in inner, not 3 + 1 = 4 in
    // middle.
    EXPECT_EQ(state.fieldSlot(), 1);

    ASSERT_TRUE(afterIn.enterMember());
    ASSERT_TRUE(afterIn.resolve(QStringLiteral("reset"), AccessState::FindMembers));
    EXPECT_EQ(afterIn.kind(), AccessState::Method);
    EXPECT_EQ(afterIn.function(), reset);
    // The method keeps the slot 0 that enterMember set; a method resolved straight from inStart()
    // has -1.
    EXPECT_EQ(afterIn.fieldSlot(), 0);
}

// Once another value has been entered, its type replaces motor as the place where members are
// looked up, even though the state was started inside Start.
TEST_F(AccessStateTest, MembersOfAnotherValueAreNotSelfs)
{
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("m"), AccessState::FindAll));
    ASSERT_TRUE(state.enterMember());
    // Neither a field of self nor a method of motor is a member of m.
    EXPECT_FALSE(state.resolve(QStringLiteral("speed"), AccessState::FindMembers));
    // The routine is still Start, but middle has no field start.count, so the prefix alone does
    // not bring back the fields of "self".
    EXPECT_FALSE(state.resolve(QStringLiteral("count"), AccessState::FindMembers));
    EXPECT_FALSE(state.resolve(QStringLiteral("run"), AccessState::FindMembers));
    // Three failed lookups leave the variable m as the current item.
    EXPECT_EQ(state.kind(), AccessState::Variable);

    // self.count is the same field as count.
    AccessState viaSelf = inStart();
    // Entering "self" makes motor the owner again, so the prefix of Start applies as it does for
    // the bare name.
    ASSERT_TRUE(viaSelf.resolve(QStringLiteral("self"), AccessState::FindAll));
    ASSERT_TRUE(viaSelf.enterMember());
    ASSERT_TRUE(viaSelf.resolve(QStringLiteral("count"), AccessState::FindMembers));
    EXPECT_EQ(viaSelf.fieldSlot(), 5);
}

// Members need an item to belong to: an empty state and a routine outside a class have none, while
// a method is accepted even when it has no result.
TEST_F(AccessStateTest, EnterMemberRefusesNothingAndPlainRoutines)
{
    AccessState nothing = inStart();
    EXPECT_FALSE(nothing.enterMember());

    AccessState routine = inStart();
    ASSERT_TRUE(routine.resolve(QStringLiteral("tick"), AccessState::FindAll));
    EXPECT_FALSE(routine.enterMember());
    // A refused step does not reset the slot to 0, which an accepted one does.
    EXPECT_EQ(routine.fieldSlot(), -1);

    AccessState method = inStart();
    ASSERT_TRUE(method.resolve(QStringLiteral("start"), AccessState::FindAll));
    EXPECT_TRUE(method.enterMember());

    // A bare type is enough to look up members; neither a variable nor a "self" is needed.
    AccessState typeOnly(&registry);
    typeOnly.setTypeOnly(TypeRef(innerType));
    EXPECT_EQ(typeOnly.kind(), AccessState::TypeOnly);
    EXPECT_TRUE(typeOnly.isData());
    EXPECT_EQ(typeOnly.cls(), innerClass);
    ASSERT_TRUE(typeOnly.enterMember());
    EXPECT_TRUE(typeOnly.resolve(QStringLiteral("x"), AccessState::FindMembers));
}

// Indexing replaces the array type with its element type and stores the low bound of the array,
// which the element type could not supply later.
TEST_F(AccessStateTest, IndexRecordsTheLowBound)
{
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("arr"), AccessState::FindAll));
    ASSERT_TRUE(state.index());
    EXPECT_EQ(state.kind(), AccessState::TypedValue);
    EXPECT_EQ(state.type().def(), int16);
    EXPECT_EQ(state.lowBound(), 3);
    EXPECT_TRUE(state.typeRef().byReference);
    // An int16 element cannot be indexed again; the bound stays.
    EXPECT_FALSE(state.index());
    EXPECT_EQ(state.lowBound(), 3);

    // An array inside a structure is indexed in the same way, here with low bound 0 and element
    // type int32.
    AccessState pad = inStart();
    ASSERT_TRUE(pad.resolve(QStringLiteral("m"), AccessState::FindAll));
    ASSERT_TRUE(pad.enterMember());
    ASSERT_TRUE(pad.resolve(QStringLiteral("pad"), AccessState::FindMembers));
    ASSERT_TRUE(pad.index());
    EXPECT_EQ(pad.lowBound(), 0);
    EXPECT_EQ(pad.type().def(), int32);

    // An array type whose list of field types is empty has no element type to move to, so the step
    // is refused.
    TypeDef* noElement = own(TypeDef::Void, QString(), TypeDef::Array);
    AccessState empty(&registry);
    empty.setTypeOnly(TypeRef(noElement));
    EXPECT_FALSE(empty.index());

    // A string is no array for index(); indexString() is the step for it.
    AccessState text = inStart();
    ASSERT_TRUE(text.resolve(QStringLiteral("s"), AccessState::FindAll));
    EXPECT_FALSE(text.index());
}

// Indexing a string gives the registry's own character type. That type is not a string, so a
// second step on the result is refused.
TEST_F(AccessStateTest, IndexStringGivesTheCharacterType)
{
    AccessState text = inStart();
    ASSERT_TRUE(text.resolve(QStringLiteral("s"), AccessState::FindAll));
    ASSERT_TRUE(text.indexString());
    EXPECT_EQ(text.kind(), AccessState::TypedValue);
    EXPECT_EQ(text.type().def(), registry.findType(QStringLiteral("__string_char")));
    EXPECT_EQ(text.type().def()->code(), TypeDef::StringChar);
    EXPECT_FALSE(text.indexString());

    // An integer, an array and a structure are all refused, so the array arr is left to index().
    for (const char* name : {"n", "arr", "m"}) {
        AccessState other = inStart();
        ASSERT_TRUE(other.resolve(QString::fromLatin1(name), AccessState::FindAll));
        EXPECT_FALSE(other.indexString()) << name;
    }
}

// The pointer type is created on the first request and registered. Later requests for the same
// target must get the same object, so that comparing pointers is enough to compare types.
TEST_F(AccessStateTest, TakeAddressInternsOnePointerType)
{
    AccessState first = inStart();
    ASSERT_TRUE(first.resolve(QStringLiteral("n"), AccessState::FindAll));
    ASSERT_TRUE(first.takeAddress());
    EXPECT_EQ(first.kind(), AccessState::TypedValue);
    TypeDef* pointer = first.type().def();
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer->isPointer());
    ASSERT_EQ(pointer->fieldTypes.size(), 1);
    // The target is the plain int32 type, although n was declared const.
    EXPECT_EQ(pointer->fieldTypes.first(), int32);
    EXPECT_TRUE(registry.types().contains(pointer));
    // Taken after the first pointer type was added, so any further growth would mean a duplicate.
    const int typeCount = registry.types().size();

    AccessState second(&registry);
    // A different variable of the same type int32, reached from a state without object or
    // function, must still lead to the existing pointer type.
    ASSERT_TRUE(second.resolve(QStringLiteral("level"), AccessState::FindVariable));
    ASSERT_TRUE(second.takeAddress());
    EXPECT_EQ(second.type().def(), pointer);
    EXPECT_EQ(registry.types().size(), typeCount);

    // A pointer to a pointer is another type.
    ASSERT_TRUE(second.takeAddress());
    EXPECT_NE(second.type().def(), pointer);
    EXPECT_EQ(second.type().def()->fieldTypes.value(0), pointer);

    // And back.
    ASSERT_TRUE(second.dereference());
    EXPECT_EQ(second.type().def(), pointer);
    ASSERT_TRUE(second.dereference());
    EXPECT_EQ(second.type().def(), int32);
    // Two address steps are undone by two dereferences; the int32 left over is no pointer, so a
    // third one fails.
    EXPECT_FALSE(second.dereference());
}

// The refusal has to come before a pointer type is created: the number of registered types stays
// the same, and the state still holds the literal's type.
TEST_F(AccessStateTest, LiteralsHaveNoAddress)
{
    TypeRef literal(int32);
    literal.isLiteral = true;
    AccessState state(&registry);
    state.setTypeOnly(literal);
    const int typeCount = registry.types().size();
    EXPECT_FALSE(state.takeAddress());
    EXPECT_EQ(state.kind(), AccessState::TypeOnly);
    EXPECT_EQ(registry.types().size(), typeCount);
}

// A pointer type lists its target in fieldTypes, and only a list with exactly one type other than
// void can be followed.
TEST_F(AccessStateTest, DereferenceNeedsExactlyOneTarget)
{
    TypeDef* twoTargets = own(TypeDef::Void, QString(), TypeDef::Pointer);
    twoTargets->fieldTypes = {int32, int16};
    TypeDef* toVoid = own(TypeDef::Void, QString(), TypeDef::Pointer);
    toVoid->fieldTypes = {registry.voidType()};
    TypeDef* noTarget = own(TypeDef::Void, QString(), TypeDef::Pointer);
    TypeDef* toMotor = own(TypeDef::Void, QString(), TypeDef::Pointer);
    toMotor->fieldTypes = {motorType};

    // The second type is the expected target, null where the step must be refused. arrayType has
    // one field type as well, so the refusal there comes from its category and not from the length
    // of the list.
    const std::pair<TypeDef*, TypeDef*> cases[] = {
        {twoTargets, nullptr}, {toVoid, nullptr}, {noTarget, nullptr}, {int32, nullptr}, {arrayType, nullptr},
        {toMotor, motorType},
    };
    for (const auto& c : cases) {
        AccessState state(&registry);
        state.setTypeOnly(TypeRef(c.first));
        EXPECT_EQ(state.dereference(), c.second != nullptr);
        if (c.second) {
            EXPECT_EQ(state.type().def(), c.second);
            EXPECT_EQ(state.kind(), AccessState::TypedValue);
            // The class can be a fixed value because toMotor is the one case that succeeds. It is
            // derived from the type reached.
            EXPECT_EQ(state.cls(), motorClass);
        } else {
            EXPECT_EQ(state.kind(), AccessState::TypeOnly);
        }
    }
}

// Taking a call result returns true for functions and procedures alike. What differs is the item
// left behind: a value when there is a result type, otherwise still the routine.
TEST_F(AccessStateTest, TakeCallResult)
{
    // A routine with a result becomes a typed value, no longer a reference.
    AccessState function = inStart();
    ASSERT_TRUE(function.resolve(QStringLiteral("speed2"), AccessState::FindAll));
    EXPECT_TRUE(function.takeCallResult());
    EXPECT_EQ(function.kind(), AccessState::TypedValue);
    EXPECT_EQ(function.type().def(), int32);
    // A returned value has no storage to refer to, so the state and its type both stop being
    // references.
    EXPECT_FALSE(function.reference());
    EXPECT_TRUE(function.called());
    EXPECT_FALSE(function.typeRef().byReference);
    EXPECT_TRUE(function.isData());

    // A procedure keeps its kind.
    for (const char* name : {"tick", "start"}) {
        SCOPED_TRACE(name);
        AccessState procedure = inStart();
        ASSERT_TRUE(procedure.resolve(QString::fromLatin1(name), AccessState::FindAll));
        // Saved before the call, because tick is a Function and start is a Method, and each must
        // keep its own kind.
        const int kind = procedure.kind();
        EXPECT_TRUE(procedure.takeCallResult());
        EXPECT_EQ(procedure.kind(), kind);
        EXPECT_FALSE(procedure.reference());
        EXPECT_TRUE(procedure.called());
        EXPECT_EQ(procedure.typeRef().def(), registry.voidType());
    }
}

// An int32 variable is neither array, string nor pointer. Each refused step leaves the variable in
// place, so another step can be tried on the same state.
TEST_F(AccessStateTest, StepsFailOnTheWrongType)
{
    AccessState state = inStart();
    ASSERT_TRUE(state.resolve(QStringLiteral("n"), AccessState::FindAll));
    EXPECT_FALSE(state.index());
    EXPECT_FALSE(state.indexString());
    EXPECT_FALSE(state.dereference());
    EXPECT_EQ(state.kind(), AccessState::Variable);
    EXPECT_EQ(state.variable(), n);
}

// A state built without a registry must still accept each operation: steps that need the name
// table or the type list return false, while those that work on the given class or type go on.
TEST(AccessStateWithoutRegistryTest, EveryOperationIsSafe)
{
    // Both objects are declared before the state that points to them, so they outlive it.
    TypeDef motor(TypeDef::Void, QStringLiteral("motor"), TypeDef::Structure);
    ClassObj cls(QStringLiteral("motor"), &motor, nullptr);

    AccessState state;
    EXPECT_EQ(state.registry(), nullptr);
    state.setObject(&cls);
    EXPECT_EQ(state.objectClass(), &cls);
    // The class is stored, but there is no scope to search for "self".
    EXPECT_EQ(state.selfVariable(), nullptr);
    EXPECT_FALSE(state.resolve(QStringLiteral("x"), AccessState::FindAll));
    EXPECT_FALSE(state.resolveField(QStringLiteral("x")));
    EXPECT_FALSE(state.enterMember());
    EXPECT_FALSE(state.index());
    EXPECT_FALSE(state.indexString());
    EXPECT_FALSE(state.takeAddress());
    EXPECT_FALSE(state.dereference());
    // The void type comes from the registry, so here the type is null, unlike in StartsEmpty.
    EXPECT_EQ(state.typeRef().def(), nullptr);
    EXPECT_TRUE(state.takeCallResult());
    EXPECT_EQ(state.kind(), AccessState::Nothing);
    // Finding the class of a type takes the registry, so cls stays null here and also after a
    // structure type is set below.
    state.resolveClass();
    EXPECT_EQ(state.cls(), nullptr);

    state.setTypeOnly(TypeRef(&motor));
    EXPECT_EQ(state.cls(), nullptr);
    // Entering members needs the type alone, while taking an address needs a registry to hold the
    // pointer type and is refused.
    EXPECT_TRUE(state.enterMember());
    EXPECT_FALSE(state.takeAddress());
}

} // namespace
