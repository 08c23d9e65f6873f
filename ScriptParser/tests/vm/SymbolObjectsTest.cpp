/*
 * Checks variables, routines and classes as objects, and the scopes that own them, directly and
 * with no registry in between. An object is made by a factory or constructor and moved into an
 * ObjScope, which returns a raw pointer that stays usable until the scope deletes the object.
 * Ownership alone does not place an object: the tests also call setScope, on which levels, body
 * scopes and member scopes build. Scopes form a tree for ownership, while a separate lookup parent
 * decides where a search continues. Local type descriptions are declared before the scopes and
 * objects that refer to them, so they are destroyed later.
 */
#include "vm/SymbolObjects.h"

#include "types/TypeDef.h"
#include "vm/ObjScope.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "QtPrinters.h"

namespace {

// Records its destruction, so tests see what a scope deletes and when.
class TrackedObj : public NamedObj
{
public:
    // The log is borrowed, so the list must be declared before the scope that owns this object;
    // otherwise the destructor would append to a list that is already gone.
    TrackedObj(const QString& name, int kind, QStringList* log)
        : NamedObj(name, TypeRef(), 0, kind)
        , m_log(log)
    {
    }
    // Calling name() is still allowed here, because the NamedObj part is destroyed only after this
    // body has run.
    ~TrackedObj() override { m_log->append(name()); }

private:
    QStringList* m_log;
};

// Static storage keeps this description alive longer than the scopes and objects that the tests
// create with it.
TypeDef int32Type(TypeDef::Int32, "int32", TypeDef::Scalar);

// ---- Creation ----

TEST(SymbolObjects, CreationFlagsAddressesAndSizes)
{
    TypeRef ref(&int32Type);
    auto external = VarObj::createExternal("Speed", ref, 255);
    // The last factory argument sits above two marker bits, 1 for retained and 2 for external: 255
    // * 4 + 2 = 1022.
    EXPECT_EQ(external->flags(), 255 * 4 + 2);
    // An external has no place in a frame, hence address -1 and size 0; the zero size is what
    // keeps it from moving later variables.
    EXPECT_EQ(external->address(), -1);
    EXPECT_EQ(external->size(), 0);
    EXPECT_TRUE(external->isExternal());
    EXPECT_FALSE(external->isRetained());
    EXPECT_EQ(external->kind(), NamedObj::Variable);

    // After the type come address, size and the value stored above the marker bits, so the 1 gives
    // flags 1 * 4 = 4 with both markers clear.
    auto local = VarObj::createLocal("Count", ref, 3, 2, 1);
    EXPECT_EQ(local->flags(), 4);
    EXPECT_EQ(local->address(), 3);
    EXPECT_EQ(local->size(), 2);
    EXPECT_FALSE(local->isExternal());
    EXPECT_FALSE(local->isRetained());

    auto retained = VarObj::createRetained("Kept", ref, 7);
    EXPECT_EQ(retained->flags(), 1);
    EXPECT_EQ(retained->address(), 7);
    // Retained variables do have an address, but their size of 0 means that they reserve nothing
    // in the scope's frame.
    EXPECT_EQ(retained->size(), 0);
    EXPECT_TRUE(retained->isRetained());
    retained->setAddress(12);
    EXPECT_EQ(retained->address(), 12);

    // The casts make the checks go through the base class. An object that was never attached to a
    // scope must answer with level 0 and a null scope.
    for (NamedObj* object : {static_cast<NamedObj*>(external.get()), static_cast<NamedObj*>(local.get())}) {
        EXPECT_EQ(object->scope(), nullptr);
        EXPECT_EQ(object->level(), 0);
        EXPECT_TRUE(object->valueText().isEmpty());
    }
    EXPECT_EQ(external->name(), QStringLiteral("Speed"));
    EXPECT_EQ(external->lowerName(), QStringLiteral("speed"));
}

TEST(SymbolObjects, RoutineParametersAndForwardFlag)
{
    TypeDef quad(TypeDef::Int32, QString(), TypeDef::Array);
    // Bounds are inclusive and the low bound keeps its default of 0, so 0..3 makes four elements
    // of one slot each.
    quad.highBound = 3;
    quad.fieldTypes.append(&int32Type);
    ParamDecl byValue;
    byValue.name = "a";
    byValue.typeRef = TypeRef(&quad);
    // The copy shares the quad description, but the reference mark belongs to its own TypeRef;
    // setting it below leaves byValue as it was.
    ParamDecl byReference = byValue;
    byReference.name = "b";
    byReference.typeRef.setByReference(true);
    ParamDecl scalar;
    scalar.name = "c";
    scalar.typeRef = TypeRef(&int32Type);

    auto routine = FuncObj::create("Start", "motor@start", TypeRef(&int32Type), {byValue, byReference, scalar},
                                   NamedObj::ForwardFlag | 0x40);
    EXPECT_EQ(routine->kind(), NamedObj::Routine);
    EXPECT_EQ(routine->paramCount(), 3);
    // The array passed by value takes 4 slots, the same array by reference takes 1, and the scalar
    // takes 1, which makes 6.
    EXPECT_EQ(routine->paramSlots(), 4 + 1 + 1);
    EXPECT_EQ(routine->qualifiedName(), QStringLiteral("motor@start"));
    EXPECT_EQ(routine->slotCount(), 1);
    EXPECT_TRUE(routine->isForward());
    routine->setForward(false);
    EXPECT_FALSE(routine->isForward());
    EXPECT_EQ(routine->flags(), 0x40); // other bits stay
    routine->setForward(true);
    // ForwardFlag is the bit 0x08, so setting it again beside the untouched 0x40 gives 0x48.
    EXPECT_EQ(routine->flags(), 0x48);
    // No scope yet: no body scope either.
    EXPECT_EQ(routine->bodyScope(), nullptr);
}

// ---- Scopes ----

TEST(ObjScopeTest, FindComparesLowerCasedAndFiltersByKind)
{
    ObjScope scope;
    VarObj* speed = scope.addVariable(VarObj::createLocal("Speed", TypeRef(&int32Type), 0, 1, 0));
    NamedObj* start = scope.addObject(FuncObj::create("Start", "start", TypeRef(), {}, 0));
    NamedObj* motor = scope.addObject(std::make_unique<ClassObj>("motor", nullptr, nullptr));

    struct Case
    {
        const char* name;
        // Kind 0 accepts an object of whatever kind; other values must equal the kind of the
        // object found.
        int kind;
        NamedObj* expected;
    };
    // The whole name has to match apart from letter case. A prefix, a trailing blank, an empty
    // name or a wrong kind gives null.
    const Case cases[] = {
        {"speed", 0, speed},  {"SPEED", 0, speed},   {"sPeEd", NamedObj::Variable, speed},
        {"speed", NamedObj::Routine, nullptr},       {"speed", NamedObj::Class, nullptr},
        {"START", NamedObj::Routine, start},         {"start", NamedObj::Variable, nullptr},
        {"Motor", NamedObj::Class, motor},           {"motor", 0, motor},
        {"", 0, nullptr},     {"spee", 0, nullptr},  {"speed ", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " kind " << c.kind);
        EXPECT_EQ(scope.find(c.name, c.kind), c.expected);
    }
}

TEST(ObjScopeTest, VariableOffsetsFollowTheFrameSize)
{
    ObjScope scope;
    TypeRef ref(&int32Type);
    const int sizes[] = {1, 4, 2};
    QList<VarObj*> variables;
    // Each variable takes the scope's size before it is added as its address. Sizes 1, 4 and 2
    // therefore land at 0, 1 and 5, and the frame ends at 7.
    for (int size : sizes)
        variables.append(
            scope.addVariable(VarObj::createLocal(QStringLiteral("v%1").arg(size), ref, scope.size(), size, 0)));
    EXPECT_EQ(variables.at(0)->address(), 0);
    EXPECT_EQ(variables.at(1)->address(), 1);
    EXPECT_EQ(variables.at(2)->address(), 5);
    EXPECT_EQ(scope.size(), 7);

    // Routines, classes and variables of size 0 leave the frame alone.
    scope.addObject(FuncObj::create("f", "f", TypeRef(), {}, 0));
    scope.addVariable(VarObj::createExternal("e", ref, 0));
    EXPECT_EQ(scope.size(), 7);
    // A null pointer is passed back and not listed, so the count below stays at three locals, one
    // routine and one external.
    EXPECT_EQ(scope.addVariable(nullptr), nullptr);
    EXPECT_EQ(scope.objects().size(), 5);
}

TEST(ObjScopeTest, ListsInDeclarationOrder)
{
    ObjScope scope;
    TypeRef ref(&int32Type);
    // The kinds are interleaved, so the filtered lists further down show that each keeps the order
    // of declaration among its own kind.
    scope.addVariable(VarObj::createExternal("Ext1", ref, 0));
    scope.addObject(FuncObj::create("Run", "run", TypeRef(), {}, 0));
    scope.addVariable(VarObj::createLocal("Local", ref, 0, 1, 0));
    scope.addObject(std::make_unique<ClassObj>("cls", nullptr, nullptr));
    VarObj* ext2 = scope.addVariable(VarObj::createExternal("Ext2", ref, 0));
    scope.addObject(FuncObj::create("Stop", "stop", TypeRef(), {}, 0));
    scope.addVariable(VarObj::createRetained("Kept", ref, 0));

    EXPECT_EQ(scope.names(), (QStringList{"Ext1", "Run", "Local", "cls", "Ext2", "Stop", "Kept"}));
    EXPECT_EQ(scope.functionNames(), (QStringList{"Run", "Stop"}));
    const QList<VarObj*> externals = scope.externals();
    ASSERT_EQ(externals.size(), 2);
    EXPECT_EQ(externals.at(0)->name(), QStringLiteral("Ext1"));
    EXPECT_EQ(externals.at(1), ext2);
}

TEST(ObjScopeTest, IndexGivesTheLastObjectOfAName)
{
    ObjScope scope;
    scope.addVariable(VarObj::createLocal("x", TypeRef(&int32Type), 0, 1, 0));
    // A scope accepts a second object of the same lower-cased name. Refusing duplicates is left to
    // the caller; here the later object takes over the index entry.
    NamedObj* later = scope.addObject(FuncObj::create("X", "x", TypeRef(), {}, 0));
    EXPECT_EQ(scope.find("x"), later);
    // The kind is compared after the name lookup, so the earlier variable cannot be reached by
    // find, although the scope still owns and lists it.
    EXPECT_EQ(scope.find("x", NamedObj::Variable), nullptr);
    EXPECT_EQ(scope.objects().size(), 2);
}

TEST(ObjScopeTest, DeletesObjectsInOrderThenChildren)
{
    QStringList log;
    {
        ObjScope outer;
        outer.addObject(std::make_unique<TrackedObj>("first", NamedObj::Variable, &log));
        ObjScope* child = outer.createChild();
        child->addObject(std::make_unique<TrackedObj>("inChild", NamedObj::Variable, &log));
        ObjScope* grandChild = child->createChild();
        grandChild->addObject(std::make_unique<TrackedObj>("inGrandChild", NamedObj::Routine, &log));
        // This object and the next are added after the child scope was made, yet they must be
        // deleted before it: a scope's own objects go first, then its children, depth first.
        outer.addObject(std::make_unique<TrackedObj>("second", NamedObj::Routine, &log));
        outer.addObject(std::make_unique<TrackedObj>("third", NamedObj::Class, &log));
        EXPECT_TRUE(log.isEmpty());
    }
    EXPECT_EQ(log, (QStringList{"first", "second", "third", "inChild", "inGrandChild"}));
}

TEST(ObjScopeTest, ClearObjectsKeepsChildren)
{
    // The list is declared before the scope because "kept" still writes to it when outer is
    // destroyed at the end of the test.
    QStringList log;
    ObjScope outer;
    outer.addVariable(VarObj::createLocal("a", TypeRef(&int32Type), 0, 3, 0));
    outer.addObject(std::make_unique<TrackedObj>("gone", NamedObj::Routine, &log));
    ObjScope* child = outer.createChild();
    child->addObject(std::make_unique<TrackedObj>("kept", NamedObj::Variable, &log));

    // Clearing deletes the scope's own objects and sets its size from 3 back to 0, but pointers to
    // child scopes and to their objects stay valid.
    outer.clearObjects();
    EXPECT_EQ(log, QStringList{"gone"});
    EXPECT_TRUE(outer.objects().isEmpty());
    EXPECT_EQ(outer.size(), 0);
    EXPECT_EQ(outer.find("a"), nullptr);
    EXPECT_EQ(outer.children(), QList<ObjScope*>{child});
    ASSERT_NE(child->find("kept"), nullptr);
    // The index starts over with the next object.
    VarObj* again = outer.addVariable(VarObj::createLocal("A", TypeRef(&int32Type), outer.size(), 1, 0));
    EXPECT_EQ(outer.find("a"), again);
    EXPECT_EQ(again->address(), 0);
}

TEST(ObjScopeTest, ChildrenDepthAndLookupParent)
{
    ObjScope outer;
    ObjScope* block = outer.createChild();
    ObjScope* inner = block->createChild();
    // The argument sets the lookup parent apart from the owner. The parent must outlive the new
    // scope, which holds here because outer owns inner through block.
    ObjScope* elsewhere = inner->createChild(&outer);
    EXPECT_EQ(outer.depth(), 0);
    EXPECT_EQ(block->parent(), &outer);
    EXPECT_EQ(block->depth(), 1);
    EXPECT_EQ(inner->depth(), 2);
    // Owned by inner, but looks up (and counts its depth) from outer.
    EXPECT_EQ(elsewhere->parent(), &outer);
    EXPECT_EQ(elsewhere->depth(), 1);
    EXPECT_EQ(inner->children(), QList<ObjScope*>{elsewhere});
}

// ---- Levels and body scopes ----

TEST(SymbolObjects, LevelsOfRoutinesAndVariables)
{
    ObjScope outer;
    TypeRef ref(&int32Type);
    VarObj* global = outer.addVariable(VarObj::createLocal("g", ref, 0, 1, 0));
    global->setScope(&outer);
    // The cast down is valid because addObject returns the very object that was moved in, and that
    // is a FuncObj.
    FuncObj* routine = static_cast<FuncObj*>(outer.addObject(FuncObj::create("r", "r", TypeRef(), {}, 0)));
    routine->setScope(&outer);

    ObjScope* body = routine->bodyScope();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(routine->bodyScope(), body); // made once
    EXPECT_EQ(body->parent(), &outer);
    EXPECT_EQ(outer.children(), QList<ObjScope*>{body});
    VarObj* local = body->addVariable(VarObj::createLocal("l", ref, 0, 1, 0));
    local->setScope(body);
    FuncObj* nested = static_cast<FuncObj*>(body->addObject(FuncObj::create("n", "n", TypeRef(), {}, 0)));
    nested->setScope(body);

    // A variable has the depth of its scope, a routine one more: outer has depth 0, so global is 0
    // and routine 1; body has depth 1, so local is 1 and nested 2.
    EXPECT_EQ(global->level(), 0);
    EXPECT_EQ(routine->level(), 1);
    EXPECT_EQ(local->level(), 1);
    EXPECT_EQ(nested->level(), 2);
    EXPECT_EQ(nested->bodyScope()->depth(), nested->level());
}

// ---- Classes ----

TEST(SymbolObjects, MemberScopeChainsToTheBaseAndDiesWithTheDeclaringScope)
{
    QStringList log;
    TypeDef baseType(TypeDef::Void, "base", TypeDef::Structure);
    TypeDef derivedType(TypeDef::Void, "derived", TypeDef::Structure);
    auto outer = std::make_unique<ObjScope>();
    auto* base = static_cast<ClassObj*>(outer->addObject(std::make_unique<ClassObj>("base", &baseType, nullptr)));
    base->setScope(outer.get());
    ASSERT_NE(base->classScope(), nullptr);
    // Without a base class, a search that fails among the members continues in the scope that
    // declares the class.
    EXPECT_EQ(base->classScope()->parent(), outer.get());
    base->classScope()->addObject(std::make_unique<TrackedObj>("baseMember", NamedObj::Routine, &log));

    // Derived in a nested scope: its members are owned there.
    ObjScope* block = outer->createChild();
    auto* derived =
        static_cast<ClassObj*>(block->addObject(std::make_unique<ClassObj>("derived", &derivedType, base)));
    derived->setScope(block);
    ObjScope* members = derived->classScope();
    ASSERT_NE(members, nullptr);
    // With a base, the search goes on in the base's members instead, while the scope itself is
    // owned by block. Lookup chain and ownership differ here.
    EXPECT_EQ(members->parent(), base->classScope());
    EXPECT_EQ(block->children(), QList<ObjScope*>{members});
    members->addObject(std::make_unique<TrackedObj>("derivedMember", NamedObj::Routine, &log));

    // Attaching again makes no second member scope.
    derived->setScope(block);
    EXPECT_EQ(derived->classScope(), members);
    EXPECT_EQ(block->children().size(), 1);
    EXPECT_EQ(derived->typeRef().def(), &derivedType);
    EXPECT_FALSE(derived->typeRef().byReference);
    EXPECT_EQ(derived->flags(), 0);

    outer.reset();
    // The member scope of base became a child of outer before block did, so its object is deleted
    // first; the derived members follow as part of block.
    EXPECT_EQ(log, (QStringList{"baseMember", "derivedMember"}));
}

// One combination of base class and own members, with the list that memberNames must give for it.
struct MemberCase
{
    const char* what;
    bool withBase;
    bool ownMembers;
    QStringList expected;
};

TEST(SymbolObjects, MemberNames)
{
    // Names from the class's own scope replace those of the base rather than joining them. The
    // type's fields follow in lower case, so "ON" becomes "on", while member names keep their
    // declared spelling.
    const MemberCase cases[] = {
        {"own members, then fields", true, true, {"Brake", "level", "speed", "on"}},
        {"base routines, then fields", true, false, {"Start", "Stop", "speed", "on"}},
        {"no base, no members: fields only", false, false, {"speed", "on"}},
        {"no base, own members", false, true, {"Brake", "level", "speed", "on"}},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.what);
        TypeDef baseType(TypeDef::Void, "base", TypeDef::Structure);
        TypeDef ownType(TypeDef::Void, "pump", TypeDef::Structure);
        ownType.addField("Speed", &int32Type);
        ownType.addField("ON", &int32Type);
        ObjScope outer;
        auto* base = static_cast<ClassObj*>(outer.addObject(std::make_unique<ClassObj>("base", &baseType, nullptr)));
        base->setScope(&outer);
        ObjScope* baseMembers = base->classScope();
        baseMembers->addObject(FuncObj::create("Start", "base@start", TypeRef(), {}, 0));
        // This variable appears in none of the expected lists: only the names of routines are
        // taken over from a base.
        baseMembers->addVariable(VarObj::createLocal("BaseField", TypeRef(&int32Type), 0, 1, 0));
        baseMembers->addObject(FuncObj::create("Stop", "base@stop", TypeRef(), {}, 0));

        auto* pump = static_cast<ClassObj*>(
            outer.addObject(std::make_unique<ClassObj>("pump", &ownType, c.withBase ? base : nullptr)));
        pump->setScope(&outer);
        if (c.ownMembers) {
            pump->classScope()->addObject(FuncObj::create("Brake", "pump@brake", TypeRef(), {}, 0));
            pump->classScope()->addVariable(VarObj::createLocal("level", TypeRef(&int32Type), 0, 1, 0));
        }
        EXPECT_EQ(pump->memberNames(), c.expected);
    }
}

TEST(SymbolObjects, SetTypeReplacesTheReference)
{
    TypeDef first(TypeDef::Void, "a", TypeDef::Structure);
    first.addField("x", &int32Type);
    // Both types carry the same name, so a stale reference would show up only in the field list.
    TypeDef second(TypeDef::Void, "a", TypeDef::Structure);
    second.addField("y", &int32Type);
    ClassObj object("a", &first, nullptr);
    EXPECT_EQ(object.memberNames(), QStringList{"x"}); // no scope yet
    object.setType(&second);
    EXPECT_EQ(object.typeRef().def(), &second);
    EXPECT_EQ(object.memberNames(), QStringList{"y"});
    // A class with neither type nor scope has nothing to list and must cope with both being null.
    ClassObj bare("b", nullptr, nullptr);
    EXPECT_TRUE(bare.memberNames().isEmpty());
}

} // namespace
