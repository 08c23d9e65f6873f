/*
 * Drives the symbol table through its public calls: scope blocks are pushed, filled and popped,
 * then read back through lookups, counts and document trees. A new block nests in the current one
 * and stays open until popScope moves it to the closed list. Table-wide searches and counts start
 * from closed blocks, so the tests pop before they expect a result there, while a lookup on a
 * block itself works at once. Types and routine prototypes are built locally and handed to the
 * table, and pointer comparisons show whether it copied them, took them over or refused them. Case
 * tables hold many of the inputs with their expected results.
 */
#include "semantics/SymbolTable.h"

#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "QtPrinters.h"
#include "DocumentDump.h"

namespace {

// Jump targets and routines are only compared, never dereferenced.
template <class T> T* fakePointer(int& anchor)
{
    // The address of an int in the caller's array is unique and non-null, which is all an identity
    // check needs, so no LLVM context has to be built.
    return reinterpret_cast<T*>(&anchor);
}

// Builds a prototype with the spelling of both names kept; any lower-casing seen later was done by
// the table. An empty owner stands for a routine outside a class.
LLVMSymFunc routine(const char* name, const char* owner = "")
{
    LLVMSymFunc f{QByteArray(name)};
    f.owner = owner;
    return f;
}

// ---- Declarations and lookups ----

enum DeclKind { Var, Func, Sym };

// Two declarations made one after the other in the same block; secondDeclared tells whether the
// second is accepted.
struct CollisionCase
{
    DeclKind first;
    const char* firstName;
    DeclKind second;
    const char* secondName;
    bool secondDeclared;
};

// Variables and routines share one set of names in a block, so "Count" as a variable blocks
// "count" as a routine, and the reverse. Symbols have a set of their own: a symbol "point" and a
// variable "point" live side by side, while a second symbol "Point" is refused.
const CollisionCase collisionCases[] = {
    {Var, "count", Var, "COUNT", false}, {Var, "Count", Func, "count", false},
    {Func, "run", Var, "RUN", false},    {Func, "run", Func, "Run", false},
    {Sym, "point", Var, "point", true},  {Var, "point", Sym, "POINT", true},
    {Func, "point", Sym, "point", true},  {Sym, "point", Sym, "Point", false},
    {Var, "a", Var, "b", true},
};

// Sends the three kinds through one call so that the case table can mix them. The result is the
// block's own entry, or null when the name is already taken.
LLVMSym* declare(LLVMScopeBlock* block, DeclKind kind, const char* name)
{
    switch (kind) {
    case Var:
        return block->declareVariable(LLVMSym(name));
    case Func:
        return block->declareFunction(routine(name));
    case Sym:
        return block->declareSymbol(LLVMSym(name));
    }
    // Reached only with a value outside the enum; it gives the function a result on that path too.
    return nullptr;
}

TEST(SymbolTable, DeclarationCollisionsIgnoreCase)
{
    for (const CollisionCase& c : collisionCases) {
        SCOPED_TRACE(std::string(c.firstName) + " / " + c.secondName);
        // A fresh table for each case, so that names from an earlier row cannot collide with this
        // one.
        SymbolTable table;
        LLVMScopeBlock* block = table.pushScope();
        ASSERT_NE(declare(block, c.first, c.firstName), nullptr);
        // The sum over all three containers shows that a refused declaration leaves nothing behind
        // in a container of another kind. For "count" / "COUNT" it stays at 1; for symbol "point"
        // and variable "point" it goes from 1 to 2.
        const int before = block->variables().size() + block->functions().size() + block->symbols().size();
        LLVMSym* second = declare(block, c.second, c.secondName);
        EXPECT_EQ(second != nullptr, c.secondDeclared);
        const int after = block->variables().size() + block->functions().size() + block->symbols().size();
        EXPECT_EQ(after, before + (c.secondDeclared ? 1 : 0));
    }
}

// Declaring a routine stores a copy in the block. The copy gets a lower-cased name and the block
// as its scope; the other members checked here arrive unchanged, including the spelling of owner
// and extraName.
TEST(SymbolTable, DeclaredCopyIsLowerCasedAndScoped)
{
    SymbolTable table;
    LLVMScopeBlock* block = table.pushScope();
    TypeDef* int32 = table.findType("int32");
    LLVMSymFunc proto = routine("DoIt", "Motor");
    proto.type = int32;
    proto.extraName = "_DoIt";
    // The numbers 17, 2, 3 and 9 all differ, so a copy that mixed up two of these members would
    // fail below.
    proto.address = 17;
    proto.texts = QStringList{"x"};
    proto.isConst = true;
    proto.flag2 = 2;
    proto.flag3 = 3;
    proto.extra = 9;
    proto.args.push_back({"Speed", true, int32});

    LLVMSymFunc* f = block->declareFunction(proto);
    // Fatal check, because the lines below read through the pointer.
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, &proto);
    EXPECT_EQ(f->name, QByteArray("doit"));
    EXPECT_EQ(f->scope(), block);
    EXPECT_EQ(f->extraName, QByteArray("_DoIt"));
    EXPECT_EQ(f->address, 17);
    EXPECT_EQ(f->type, int32);
    EXPECT_EQ(f->texts, QStringList{"x"});
    EXPECT_TRUE(f->isConst);
    EXPECT_EQ(f->flag2, 2);
    EXPECT_EQ(f->flag3, 3);
    EXPECT_EQ(f->extra, 9);
    EXPECT_EQ(f->owner, QByteArray("Motor"));
    ASSERT_EQ(f->args.size(), 1u);
    EXPECT_TRUE(f->args[0].isRef);
    // The qualified name is lower-cased as a whole when it is asked for: owner "Motor" and name
    // "doit" give "motor@doit", although the owner member itself keeps its capital.
    EXPECT_EQ(f->qualifiedName(), QByteArray("motor@doit"));
    EXPECT_EQ(proto.name, QByteArray("DoIt")); // the prototype is left alone
    EXPECT_EQ(block->findSymbol("DOIT"), f);
}

// A lookup starts in the block it is called on and climbs through the parents until a name
// matches, so the nearest block wins. The steps below change the contents bit by bit to show which
// container is asked first within one block.
TEST(SymbolTable, LookupOrderAndHiding)
{
    SymbolTable table;
    LLVMScopeBlock* outer = table.pushScope();
    LLVMSymFunc* outerRoutine = outer->declareFunction(routine("Speed"));
    LLVMSym* outerSymbol = outer->declareSymbol(LLVMSym("gear"));
    ASSERT_NE(outerRoutine, nullptr);
    // Accepted although the symbol "gear" exists, since symbols and routines do not collide. Both
    // entries are needed for the precedence check below.
    ASSERT_NE(outer->declareFunction(routine("gear")), nullptr);

    LLVMScopeBlock* inner = table.pushScope();
    EXPECT_EQ(inner->findSymbol("SPEED"), outerRoutine);
    // Within a block a symbol comes before a routine of the same name.
    EXPECT_EQ(inner->findSymbol("Gear"), outerSymbol);

    // An inner variable hides the outer routine.
    LLVMSym* innerVar = inner->declareVariable(LLVMSym("speed"));
    ASSERT_NE(innerVar, nullptr);
    EXPECT_EQ(inner->findSymbol("Speed"), innerVar);
    // Hiding depends on where the search starts: from the outer block the routine is still found,
    // as a search never goes down into inner blocks.
    EXPECT_EQ(outer->findSymbol("Speed"), outerRoutine);

    // Aliases are searched after symbols and before routines.
    auto alias = std::make_shared<LLVMSym>(QByteArray("gear"));
    // The container is filled directly, without a declare call that would lower-case the name, so
    // the key is written in the lower-case form that the lookup of "GEAR" matches.
    outer->aliases().insert("gear", alias);
    // With the symbol removed, the alias and the routine "gear" are left, so the next check shows
    // which of these two comes first.
    outer->symbols().clear();
    EXPECT_EQ(inner->findSymbol("GEAR"), alias.get());
    EXPECT_EQ(inner->findSymbol("missing"), nullptr);
}

// ---- Jump targets ----

struct JumpCase
{
    // A key into the map of blocks. The three members below are keys into the map of targets, with
    // null where the block must see no target.
    const char* from;
    const char* breakTo;
    const char* continueTo;
    const char* exitTo;
};

// global G (loop targets set, as if a statement loop were open there)
//  routine R (exit target R.exit)
//   block B, no loop
//    loop L (break L.break, continue L.cont)
//     block I
//      nested routine N, no exit target of its own
//       block NB
const JumpCase jumpCases[] = {
    {"I", "L.break", "L.cont", "R.exit"},  {"L", "L.break", "L.cont", "R.exit"},
    {"B", nullptr, nullptr, "R.exit"},     {"R", nullptr, nullptr, "R.exit"},
    {"N", nullptr, nullptr, "R.exit"},     {"NB", nullptr, nullptr, "R.exit"},
    {"G", "G.break", "G.cont", nullptr},
};

// Break and continue targets are searched upwards only as far as the nearest block that has a
// function; exit targets are searched past such a block. From NB the search for a break target
// stops at N with null, though loop L lies further out, while the exit search goes on through N,
// I, L and B to R and finds R.exit.
TEST(SymbolTable, JumpTargetsStayInsideRoutines)
{
    // One anchor per fake object keeps all the addresses different, so a mix-up of two targets
    // cannot pass unnoticed. The array must live as long as the comparisons.
    int anchors[8] = {};
    std::map<std::string, llvm::BasicBlock*> targets = {
        {"G.break", fakePointer<llvm::BasicBlock>(anchors[0])},
        {"G.cont", fakePointer<llvm::BasicBlock>(anchors[1])},
        {"R.exit", fakePointer<llvm::BasicBlock>(anchors[2])},
        {"L.break", fakePointer<llvm::BasicBlock>(anchors[3])},
        {"L.cont", fakePointer<llvm::BasicBlock>(anchors[4])},
    };
    llvm::Function* r = fakePointer<llvm::Function>(anchors[5]);
    llvm::Function* n = fakePointer<llvm::Function>(anchors[6]);

    SymbolTable table;
    std::map<std::string, LLVMScopeBlock*> blocks;
    // The order of the pushes builds the nesting: nothing is popped in this test, so each block
    // becomes the child of the one pushed before it.
    blocks["G"] = table.pushScope();
    // G's targets would be found by B and R if the search did not stop at the routine.
    blocks["G"]->setBreakTarget(targets["G.break"]);
    blocks["G"]->setContinueTarget(targets["G.cont"]);
    blocks["R"] = table.pushScope();
    // Setting the function makes R the limit for break and continue searches coming from inside
    // it.
    blocks["R"]->setFunction(r);
    blocks["R"]->setExitTarget(targets["R.exit"]);
    blocks["B"] = table.pushScope();
    blocks["L"] = table.pushScope();
    blocks["L"]->setBreakTarget(targets["L.break"]);
    blocks["L"]->setContinueTarget(targets["L.cont"]);
    blocks["I"] = table.pushScope();
    blocks["N"] = table.pushScope();
    blocks["N"]->setFunction(n);
    blocks["NB"] = table.pushScope();

    // Using at() makes a misspelt key in the case table throw, where operator[] would insert a
    // null target and could let a wrong row pass.
    auto expected = [&](const char* name) { return name ? targets.at(name) : nullptr; };
    for (const JumpCase& c : jumpCases) {
        SCOPED_TRACE(c.from);
        const LLVMScopeBlock* block = blocks.at(c.from);
        EXPECT_EQ(block->breakTarget(), expected(c.breakTo));
        EXPECT_EQ(block->continueTarget(), expected(c.continueTo));
        EXPECT_EQ(block->exitTarget(), expected(c.exitTo));
    }

    // The nearest function wins: NB gets n from N although R lies further out, and G has no
    // routine around it.
    EXPECT_EQ(blocks["NB"]->enclosingFunction(), n);
    EXPECT_EQ(blocks["I"]->enclosingFunction(), r);
    EXPECT_EQ(blocks["G"]->enclosingFunction(), nullptr);
    // The terminated mark is off in a new block and stays on once set.
    EXPECT_FALSE(blocks["I"]->isTerminated());
    blocks["I"]->setTerminated();
    EXPECT_TRUE(blocks["I"]->isTerminated());
    EXPECT_EQ(blocks["I"]->symbolTable(), &table);
}

// ---- Scopes ----

TEST(SymbolTable, ClosedScopesStayReachable)
{
    SymbolTable table;
    table.popScope(); // nothing open: no effect
    EXPECT_EQ(table.currentScope(), nullptr);

    // The pointers kept here remain usable after popScope, because closing a block moves it to the
    // closed list instead of destroying it.
    LLVMScopeBlock* outer = table.pushScope();
    LLVMSym* global = outer->declareVariable(LLVMSym("Total"));
    LLVMScopeBlock* inner = table.pushScope();
    EXPECT_EQ(table.currentScope(), inner);
    inner->declareVariable(LLVMSym("local"));
    // Open scopes are not searched.
    EXPECT_EQ(table.findSymbol("total"), nullptr);

    table.popScope();
    EXPECT_EQ(table.currentScope(), outer);
    // The inner block is closed now, so its variable is visible to the table-wide search, again
    // without regard to case.
    EXPECT_NE(table.findSymbol("LOCAL"), nullptr);
    // The closed inner scope walks up into its still open parent.
    EXPECT_EQ(table.findSymbol("total"), global);

    table.popScope();
    EXPECT_EQ(table.currentScope(), nullptr);
    EXPECT_EQ(table.findSymbol("TOTAL"), global);
    // The list is in order of closing, not of opening, so the inner block comes first.
    ASSERT_EQ(table.closedScopeList().size(), 2u);
    EXPECT_EQ(table.closedScopeList().front().get(), inner);
    EXPECT_EQ(table.closedScopeList().back().get(), outer);

    // Drops the closed blocks as well. The block and symbol pointers taken above are not used
    // after this point.
    table.resetScopes();
    EXPECT_EQ(table.findSymbol("total"), nullptr);
    EXPECT_TRUE(table.closedScopeList().empty());
}

struct CountCase
{
    // Each flag adds one container to the count, so the result is the sum over the chosen kinds.
    bool variables, functions, symbols;
    int expected;
};

TEST(SymbolTable, CountSymbolsOfClosedScopes)
{
    SymbolTable table;
    LLVMScopeBlock* outer = table.pushScope();
    outer->declareVariable(LLVMSym("a"));
    outer->declareFunction(routine("f"));
    outer->declareSymbol(LLVMSym("s"));
    // This block is closed at once and is the only one counted in the first round: b and c as
    // variables, t as a symbol, no routine.
    LLVMScopeBlock* inner = table.pushScope();
    inner->declareVariable(LLVMSym("b"));
    inner->declareVariable(LLVMSym("c"));
    inner->declareSymbol(LLVMSym("t"));
    table.popScope();
    table.pushScope()->declareVariable(LLVMSym("open")); // stays open: not counted

    // With outer still open, its a, f and s do not count although it is the parent of the closed
    // block. All three flags give 2 + 0 + 1 = 3; no flag gives 0.
    const CountCase cases[] = {
        {true, false, false, 2}, {false, true, false, 0}, {false, false, true, 1},
        {true, true, true, 3},   {false, false, false, 0},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(table.countSymbols(c.variables, c.functions, c.symbols), c.expected);
    // Closes the block with "open" first and then outer. The totals become the variables a, b, c
    // and open, the routine f, and the symbols s and t: 4 + 1 + 2 = 7.
    table.popScope();
    table.popScope();
    const CountCase allClosed[] = {
        {true, false, false, 4}, {false, true, false, 1}, {false, false, true, 2}, {true, true, true, 7},
    };
    for (const CountCase& c : allClosed)
        EXPECT_EQ(table.countSymbols(c.variables, c.functions, c.symbols), c.expected);
}

// ---- Types ----

TEST(SymbolTable, FindTypes)
{
    SymbolTable table;
    // A lookup by name gives the void type for an unknown name and not null, so a caller has to
    // compare with voidType() to notice a miss.
    TypeDef* unknown = table.findType("NoSuchType");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown, table.voidType());
    EXPECT_TRUE(unknown->isVoid());
    EXPECT_EQ(table.findType("INT32"), table.findType("int32"));
    EXPECT_EQ(table.findType("Int32")->code(), TypeDef::Int32);

    struct
    {
        // A lookup by code reports a miss with null, unlike the lookup by name. The rows cover the
        // last code that is found, 12, the codes just after it, a negative one and one far out of
        // range.
        int code;
        const char* name; // null: not found
    } const cases[] = {
        {0, "bool"},    {7, "int32"}, {10, "uint64"}, {11, "ptr"}, {12, "string"},
        {13, nullptr},  {14, nullptr}, {15, nullptr}, {16, nullptr}, {-1, nullptr},
        {99, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Where a type is found, it is the same object that the name gives, not an equal copy.
        TypeDef* found = table.findTypeByCode(c.code);
        if (c.name)
            EXPECT_EQ(found, table.findType(c.name));
        else
            EXPECT_EQ(found, nullptr);
    }
}

// The two ways to hand over a type differ in ownership: registerType stores a copy and leaves the
// argument with the caller, while adoptType keeps the object itself when it returns true.
TEST(SymbolTable, RegisterAndAdoptTypes)
{
    SymbolTable table;
    TypeDef* int32 = table.findType("int32");

    TypeDef point(TypeDef::Void, "Point", TypeDef::Structure);
    point.addField("x", int32);
    TypeDef* stored = table.registerType(&point, true);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &point);
    // The second argument of registerType ends up in this member of the stored copy.
    EXPECT_EQ(stored->registrationFlag, 1);
    EXPECT_EQ(table.findType("POINT"), stored);

    // An equal type gives the registered object.
    TypeDef same(point);
    // Equality goes by content, so the separate object "same" yields the entry that is already
    // there and no second copy is made.
    EXPECT_EQ(table.registerType(&same, false), stored);
    // Same name, other layout: the void type.
    TypeDef other(TypeDef::Void, "Point", TypeDef::Structure);
    other.addField("y", int32);
    EXPECT_EQ(table.registerType(&other, false), table.voidType());
    // The refused type has not disturbed the entry that holds the name.
    EXPECT_EQ(table.findType("point"), stored);

    // Another spelling replaces the entry, but the replaced type stays valid
    // for the symbols that point at it.
    LLVMScopeBlock* block = table.pushScope();
    LLVMSym proto("p", stored);
    // The variable keeps a plain pointer to the stored type, which the replacement below must not
    // leave dangling.
    LLVMSym* var = block->declareVariable(proto);
    TypeDef upper(TypeDef::Void, "POINT", TypeDef::Structure);
    upper.addField("z", int32);
    // "POINT" and "Point" share one entry, since the lookup ignores case, yet the differing
    // spelling makes this a replacement. With the same spelling, a different layout was refused
    // above.
    TypeDef* replacing = table.registerType(&upper, false);
    EXPECT_EQ(table.findType("point"), replacing);
    // Reads through the old pointer: the name and the field "x" are those of the first type, not
    // of its successor with field "z".
    EXPECT_EQ(var->type->name(), QStringLiteral("Point"));
    EXPECT_EQ(var->type->fieldNames, QStringList{"x"});

    // Adopting: an equal type stays with the caller.
    TypeDef equalToInt(TypeDef::Int32, "int32", TypeDef::Scalar);
    // The argument lives on the stack, so it may be passed only because an equal type exists and
    // the call declines it; the table must not come to own it.
    EXPECT_FALSE(table.adoptType(&equalToInt, true));
    // Allocated on the heap because ownership passes to the table when the call returns true; the
    // test therefore does not delete it.
    auto* adopted = new TypeDef(TypeDef::Void, "Motor", TypeDef::Structure);
    adopted->addField("rpm", int32);
    EXPECT_TRUE(table.adoptType(adopted, true));
    EXPECT_EQ(table.findType("motor"), adopted);
    EXPECT_EQ(adopted->registrationFlag, 1);

    // Null is accepted by both calls: registering gives the void type, adopting gives false.
    EXPECT_EQ(table.registerType(nullptr, false), table.voidType());
    EXPECT_FALSE(table.adoptType(nullptr, false));
}

// Every kind of state is filled first, so that a container left out of clear() shows up. The names
// for export survive and need a call of their own, clearNames().
TEST(SymbolTable, ClearKeepsOnlyExportNames)
{
    SymbolTable table;
    TypeDef motor(TypeDef::Void, "Motor", TypeDef::Structure);
    table.registerType(&motor, false);
    // One block is closed and another left open, since clear() has to drop both the closed list
    // and the current scope.
    table.pushScope()->declareVariable(LLVMSym("x"));
    table.popScope();
    table.pushScope();
    table.addName("Main");
    table.markModuleLoaded("Lib");
    table.setTypeTree(ExtQVariant("tree"));
    table.tags()["t"] = ExtQVariant("1");
    table.messages()["m"] = ExtQVariant("1");
    table.packages()["p"] = ExtQVariant("1");
    // The table holds only the address of this local variable, so emptying the list must not
    // delete it.
    LLVMSym global("g");
    table.globalVariables().append(&global);

    table.clear();
    EXPECT_EQ(table.currentScope(), nullptr);
    EXPECT_TRUE(table.closedScopeList().empty());
    EXPECT_EQ(table.findType("motor"), table.voidType());
    // The built-in types are available again after clearing. The size check below compares with a
    // newly built TypeMap, so no registered type can be left over.
    EXPECT_NE(table.findType("int32"), table.voidType());
    EXPECT_EQ(table.typeMap().size(), TypeMap().size());
    EXPECT_FALSE(table.isModuleLoaded("Lib"));
    EXPECT_TRUE(table.typeTree().isEmpty());
    EXPECT_TRUE(table.tags().isEmpty());
    EXPECT_TRUE(table.messages().isEmpty());
    EXPECT_TRUE(table.packages().isEmpty());
    EXPECT_TRUE(table.globalVariables().isEmpty());
    // Names are stored in lower case: "Main" was added and "main" comes back.
    EXPECT_EQ(table.exportNames(), QStringList{"main"});
    table.clearNames();
    EXPECT_TRUE(table.exportNames().isEmpty());
}

// Loaded modules belong to one table and are matched with regard to case, unlike symbol names.
// Registered stamps are static, so they are shared by all tables and outlast the test, which is
// why the names here are specific to it.
TEST(SymbolTable, ModulesLoadedAndRegistered)
{
    SymbolTable table;
    table.markModuleLoaded("Valves");
    EXPECT_TRUE(table.isModuleLoaded("Valves"));
    EXPECT_FALSE(table.isModuleLoaded("valves"));

    SymbolTable::registerModuleName({"SymtabTestLib", 100});
    // A second stamp under the same name does not add another entry: the lookup gives 200, not
    // 100.
    SymbolTable::registerModuleName({"SymtabTestLib", 200});
    SymbolTable other;
    EXPECT_EQ(SymbolTable::registeredModule("SymtabTestLib").compileTime, 200u);
    // An unregistered name yields an empty stamp with time 0, so no null check is needed, but the
    // name must be tested to tell a miss.
    const ModuleStamp none = SymbolTable::registeredModule("SymtabTestMissing");
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_EQ(none.compileTime, 0u);
}

// ---- Documents ----

TEST(SymbolTable, RoutineTreeRoundTrip)
{
    SymbolTable table;
    TypeDef* int32 = table.findType("int32");
    TypeDef* real = table.findType("float64");
    LLVMSymFunc f = routine("scale");
    f.type = real;
    f.args.push_back({"value", false, int32});
    f.args.push_back({"result", true, real});

    // The written tree leaves out the routine's own name. Whoever stores it has to add "ident", as
    // is done below before reading it back.
    const ExtQVariant tree = f.write();
    EXPECT_FALSE(tree.contains("ident"));
    ASSERT_EQ(tree.value("arg").itemList.size(), 2);
    // The reference mark is written as the text "0" or "1", one entry per argument in declaration
    // order.
    EXPECT_EQ(tree.value("arg").itemList[0].value("is_ref").scalarText(), QStringLiteral("0"));
    EXPECT_EQ(tree.value("arg").itemList[1].value("is_ref").scalarText(), QStringLiteral("1"));
    EXPECT_EQ(tree.value("arg").itemList[1].value("ident").scalarText(), QStringLiteral("result"));

    // The name is added to a copy, so that the original tree stays free of it for the final
    // comparison.
    ExtQVariant named = tree;
    named["ident"] = QStringLiteral("Scale");
    LLVMSymFunc back;
    back.read(named);
    // Reading keeps the spelling; lower-casing happens when a routine is declared in a block.
    EXPECT_EQ(back.name, QByteArray("Scale"));
    ASSERT_NE(back.type, nullptr);
    // read() is given no table, so the types are compared by code and not by pointer.
    EXPECT_EQ(back.type->code(), TypeDef::Float64);
    ASSERT_EQ(back.args.size(), 2u);
    EXPECT_EQ(back.args[0].name, QByteArray("value"));
    EXPECT_FALSE(back.args[0].isRef);
    EXPECT_EQ(back.args[0].type->code(), TypeDef::Int32);
    EXPECT_TRUE(back.args[1].isRef);
    // The comparison is with the tree without a name, since write() leaves "ident" out here as
    // well.
    EXPECT_EQ(back.write(), tree);

    // A procedure writes no "ret_type"; malformed members read as nothing.
    EXPECT_FALSE(routine("p").write().contains("ret_type"));
    ExtQVariant bad;
    bad["ident"] = QStringLiteral("odd");
    // Plain text stands where a list and a type description are expected. Reading must still take
    // the name and leave the arguments empty.
    bad["arg"] = QStringLiteral("not a list");
    bad["ret_type"] = QStringLiteral("7");
    LLVMSymFunc odd;
    odd.read(bad);
    EXPECT_EQ(odd.name, QByteArray("odd"));
    EXPECT_TRUE(odd.args.empty());
    EXPECT_EQ(LLVMSym("plain").write(), ExtQVariant());
}

struct ExportCase
{
    // Declared with this spelling and stored in lower case.
    const char* name;
    const char* owner;
    bool declaresType;
    // The name handed to the export list, in a spelling that may differ from the declared one.
    const char* exportedAs; // null: not exported
    bool written;
};

// A routine is written when its name is exported and no filter holds it back. "Reset" matches
// "RESET", as case does not count; "Open" of "Valve" needs "Valve@Open", and "close" alone is not
// enough for a method.
const ExportCase exportCases[] = {
    {"Start", "", false, "start", true},
    {"hidden", "", false, nullptr, false},
    {"WriteLn", "", false, "writeln", false}, // runtime library routine
    {"MakeType", "", false, "maketype", false}, // declares a type
    {"Open", "Valve", false, "Valve@Open", true},
    {"close", "Valve", false, "close", false}, // a method needs its qualified name
    {"Reset", "", false, "RESET", true},
};

TEST(SymbolTable, WriteGlobalDeclarationsFilters)
{
    SymbolTable table;
    // The predicate is asked with the lower-cased name, so an exact comparison with "writeln" is
    // enough for the routine declared as "WriteLn".
    table.setRuntimeNamePredicate([](const QString& name) { return name == QLatin1String("writeln"); });
    LLVMScopeBlock* outer = table.pushScope();
    for (const ExportCase& c : exportCases) {
        LLVMSymFunc f = routine(c.name, c.owner);
        f.declaresType = QByteArray(c.name) == "MakeType";
        ASSERT_NE(outer->declareFunction(f), nullptr);
        if (c.exportedAs)
            table.addName(c.exportedAs);
    }
    // Routines of inner scopes are never written.
    table.pushScope()->declareFunction(routine("innerRoutine"));
    // The name is exported on purpose, so that only its place in an inner block can keep the
    // routine out.
    table.addName("innerroutine");
    table.popScope();
    table.popScope();

    // The documents carry the bare lower-cased name without the owner, so "Valve@Open" appears as
    // "open". Sorted, the expected list is open, reset, start.
    QStringList expected;
    for (const ExportCase& c : exportCases) {
        if (c.written)
            expected << QString::fromLatin1(c.name).toLower();
    }
    expected.sort();
    EXPECT_EQ(identsOf(table.writeGlobalDeclarations()), expected);

    // Without an entry-point table the runtime name is written too.
    table.setRuntimeNamePredicate(nullptr);
    // "writeln" was exported all along and held back by the predicate alone, so removing that one
    // filter is enough.
    EXPECT_TRUE(identsOf(table.writeGlobalDeclarations()).contains("writeln"));

    SymbolTable empty;
    const ExtQVariant none = empty.writeGlobalDeclarations();
    // Even without a single scope the result is a list with no items, so a reader can iterate over
    // it without a special case.
    EXPECT_EQ(none.kind, int(ExtQVariant::List));
    EXPECT_EQ(none.size(), 0);
}

// The tree describes the types of class fields that carry an attribute, one node per type name.
// "pressure" and the "value" inside TLevel both have float32 and share one node; the field
// "virtual" adds none, so int8 is absent from the keys.
TEST(SymbolTable, DeclarationsTreeDescribesTagAndMessageFields)
{
    SymbolTable table;
    TypeDef* int8 = table.findType("int8");
    TypeDef* int32 = table.findType("int32");
    TypeDef* real = table.findType("float32");

    TypeDef level(TypeDef::Void, "TLevel", TypeDef::Structure);
    level.addField("value", real);
    level.setAttributeKind("value", 1);
    TypeDef array(TypeDef::Void, "TCounts", TypeDef::Array);
    // Bounds 0 to 3 give a "size" of 3 - 0 + 1 = 4, while "ArraySizeMax" is the upper bound, 3.
    array.lowBound = 0;
    array.highBound = 3;
    array.fieldTypes.append(int32);

    TypeDef tank(TypeDef::Void, "TTank", TypeDef::Structure);
    tank.addField("virtual", int8);
    tank.setAttributeKind("virtual", 1);
    tank.addField("pressure", real);
    tank.setAttributeKind("pressure", 1);
    tank.addField("alarm", int32);
    tank.setAttributeKind("alarm", 2);
    tank.addField("counts", &array);
    tank.setAttributeKind("counts", 2);
    tank.addField("level", &level);
    tank.setAttributeKind("level", 1);
    tank.addField("note", table.findType("string")); // no attribute: nothing

    LLVMScopeBlock* classes = table.pushScope();
    // Declaring lower-cases the symbol's name, but the keys of the tree use the spelling of the
    // type, "TLevel".
    classes->declareSymbol(LLVMSym("TTank", &tank));
    // Needed for the "level" field of TTank: a structure is described only if a closed scope
    // declares its type.
    classes->declareSymbol(LLVMSym("TLevel", &level));
    table.popScope();

    const ExtQVariant tree = table.declarationsTree();
    EXPECT_EQ(tree.keys(), (QStringList{"float32", "int32", "TCounts", "TLevel"}));
    EXPECT_EQ(tree.value("float32").value("type").scalarText(), QStringLiteral("float32"));
    const ExtQVariant& counts = tree.value("TCounts");
    EXPECT_EQ(counts.value("type").scalarText(), QStringLiteral("int32"));
    EXPECT_EQ(counts.value("size").scalar.toInt(), 4);
    EXPECT_EQ(counts.value("ArraySizeMax").scalar.toInt(), 3);
    const ExtQVariant& levelNode = tree.value("TLevel");
    EXPECT_EQ(levelNode.value("type").scalarText(), QStringLiteral("TLevel"));
    EXPECT_TRUE(levelNode.value("fields").contains("value"));

    // A structure field whose type no closed scope declares adds nothing.
    SymbolTable lone;
    // The same TTank as above, now without a declaration of TLevel next to it.
    lone.pushScope()->declareSymbol(LLVMSym("TTank", &tank));
    lone.popScope();
    EXPECT_FALSE(lone.declarationsTree().contains("TLevel"));
    EXPECT_EQ(SymbolTable().declarationsTree().size(), 0);
}

struct RootVarCase
{
    // The type name alone decides both flags below, which are held as the strings "0" and "1".
    const char* typeName;
    const char* useStruct;
    const char* genScript;
};

// use_struct is "1" for names that begin with "ttag_" in any case: "ttag_" by itself qualifies,
// "ttag" without the underscore does not. gen_script is "0" only when the whole name is
// "__typeTags" in any case, so the longer "__typeTagsX" keeps "1".
const RootVarCase rootVarCases[] = {
    {"int32", "0", "1"},       {"ttag_Analog", "1", "1"}, {"TTAG_x", "1", "1"},
    {"ttag_", "1", "1"},       {"ttag", "0", "1"},        {"__typeTags", "0", "0"},
    {"__TYPETAGS", "0", "0"}, {"__typeTagsX", "0", "1"},
};

TEST(SymbolTable, TypeDescriptionOfGlobals)
{
    SymbolTable table;
    table.tags()["Pump"] = QStringLiteral("t");
    table.messages()["Alarm"] = QStringLiteral("m");

    // The table stores plain addresses of these objects. Holding each through unique_ptr keeps the
    // addresses valid while the vectors grow.
    std::vector<std::unique_ptr<TypeDef>> types;
    std::vector<std::unique_ptr<LLVMSym>> vars;
    for (const RootVarCase& c : rootVarCases) {
        types.push_back(std::make_unique<TypeDef>(TypeDef::Int32, c.typeName, TypeDef::Scalar));
        vars.push_back(std::make_unique<LLVMSym>(QByteArray("v_") + c.typeName, types.back().get()));
        table.globalVariables().append(vars.back().get());
    }

    const ExtQVariant doc = table.buildTypeDescription();
    // The four members are present in this order even when one has no content, as "pkg" here.
    EXPECT_EQ(doc.keys(), (QStringList{"tags", "mess", "pkg", "RootVars"}));
    EXPECT_EQ(doc.value("tags"), table.tags());
    EXPECT_EQ(doc.value("mess"), table.messages());
    const QList<ExtQVariant>& items = doc.value("RootVars").itemList;
    // A fatal check, as the loop uses the same index for the items, the cases and the types; the
    // items follow the order in which the globals were appended.
    ASSERT_EQ(items.size(), int(std::size(rootVarCases)));
    for (int i = 0; i < items.size(); ++i) {
        const RootVarCase& c = rootVarCases[i];
        SCOPED_TRACE(c.typeName);
        const ExtQVariant& item = items[i];
        EXPECT_EQ(item.keys(), (QStringList{"Ident", "use_struct", "gen_script", "TypeIdent", "Type"}));
        EXPECT_EQ(item.value("Ident").scalarText(), QStringLiteral("v_") + c.typeName);
        EXPECT_EQ(item.value("use_struct").scalar, QVariant(QString(c.useStruct)));
        EXPECT_EQ(item.value("gen_script").scalar, QVariant(QString(c.genScript)));
        EXPECT_EQ(item.value("TypeIdent").scalarText(), QString(c.typeName));
        // Each global carries the full tree of its type next to the name, not a reference to a
        // shared entry.
        EXPECT_EQ(item.value("Type"), types[i]->writeTree());
    }

    SymbolTable empty;
    // An empty table still gives all four members, with "RootVars" as an empty list.
    const ExtQVariant none = empty.buildTypeDescription();
    EXPECT_EQ(none.keys(), (QStringList{"tags", "mess", "pkg", "RootVars"}));
    EXPECT_EQ(none.value("RootVars").kind, int(ExtQVariant::List));
    EXPECT_EQ(none.value("RootVars").size(), 0);
}

} // namespace
