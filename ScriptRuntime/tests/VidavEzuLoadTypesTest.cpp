/*
 * Runs LoadTypes on small documents and checks what reaches the process-wide type table and the
 * containers of VidavEzu. A test writes YAML text, which load() stores as UBJSON in the scratch
 * folder, reads back and hands to LoadTypes while capturing stdout. Classes go to _RegisteredTypes
 * and their members with an attribute to attributedMembers; identifiers go to objectsByIdent and
 * root variables to rootVars, both under lower-case keys. Built-in types such as ttag_int32 are
 * already in the table when a test body starts, so documents can refer to them.
 */
#include "VidavEzu.h"
#include "VidavEzuFixture.h"

#include "DofDocuments.h"
#include "runtime/CoreStandartLibrary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A scalar member entry of a class's "vars".
QByteArray var(const char* ident, const char* alias, int code, int offset, int size, int attribute = 0)
{
    // The spaces are part of the format: the dash stands eight columns in and the keys ten, which
    // puts the entry below a "vars" key at column six. Category 0 is a scalar, and an attribute of
    // 0 keeps the member out of attributedMembers.
    return QByteArray("        - userAlias: ") + alias + "\n          type: " + QByteArray::number(code) +
           "\n          category: 0\n          ident: " + ident + "\n          offset: " + QByteArray::number(offset) +
           "\n          size: " + QByteArray::number(size) + "\n          attribute: " + QByteArray::number(attribute) +
           "\n";
}

class VidavEzuLoadTypes : public VidavEzuFixture
{
protected:

    // Saves the YAML as UBJSON and runs LoadTypes on what reads back.
    bool load(const QByteArray& yaml, std::string* out = nullptr)
    {
        // The counter gives each call a new file, DOF_t1.ubjson, then DOF_t2.ubjson, so one test
        // can load several documents from the same folder.
        const QString name = QString("DOF_t%1.ubjson").arg(++count);
        // EXPECT is used because an ASSERT returns without a value and does not compile in a
        // function returning bool. A failed write or read is reported, but the load still goes on.
        EXPECT_TRUE(DofDocuments::write(dir.path(), name, yaml)) << yaml.constData();
        // The reader stays in docs, so the tree passed to LoadTypes lives on until the test object
        // is destroyed.
        docs.emplace_back(new DofDocuments::Read);
        EXPECT_TRUE(DofDocuments::read(dir.path() + "/" + name, *docs.back()));
        testing::internal::CaptureStdout();
        const bool ok = vz.LoadTypes(docs.back()->tree);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        return ok;
    }

    int count = 0;
    std::vector<std::unique_ptr<DofDocuments::Read>> docs;
};

TEST_F(VidavEzuLoadTypes, DocumentWithoutTypesAddsNothing)
{
    const size_t registered = _RegisteredTypes.size();
    // A leftover entry, to show that LoadTypes empties this list even when the document has no
    // classes. The result is still true, as missing sections are no error.
    vz.attributedMembers.push_back(TypeMember());
    EXPECT_TRUE(load("CompileTime: 5\n"));
    EXPECT_EQ(_RegisteredTypes.size(), registered);
    EXPECT_TRUE(vz.objectsByIdent.empty());
    EXPECT_TRUE(vz.rootVars.empty());
    EXPECT_TRUE(vz.attributedMembers.empty());
}

TEST_F(VidavEzuLoadTypes, ClassesAreRegisteredAndBound)
{
    // Taken before the load, so that the check further down can tell an updated type from one that
    // was replaced under the same name.
    const auto ttag = _RegisteredTypes.at("ttag_int32");
    // Pump comes before Motor, which it uses both directly and as an array element, and Motor
    // appears twice with sizes 16 and 32. Members can therefore be bound only after the classes
    // have been read. The last class reuses a built-in name.
    const QByteArray yaml = "symbols:\n  classes:\n"
                            "    - ident: Pump\n      size: 24\n      vars:\n"
                            "        - userAlias: Motor\n          type: 16\n          category: 3\n"
                            "          ident: motor\n          offset: 0\n          size: 16\n          attribute: 0\n"
                            "        - userAlias: Marr\n          type: 16\n          category: 1\n"
                            "          arrayHighBound: 1\n          arrayLowBound: 0\n"
                            "          child:\n            userAlias: Motor\n            type: 16\n"
                            "            category: 3\n"
                            "          ident: motors\n          offset: 24\n          size: 32\n          attribute: 0\n" +
                            var("speed", "int32", 7, 16, 4, 1) +
                            "    - ident: Motor\n      size: 16\n      vars:\n" + var("power", "float64", 2, 0, 8) +
                            "    - ident: Motor\n      size: 32\n      vars:\n" + var("power", "float64", 2, 0, 8) +
                            var("starts", "int32", 7, 8, 4, 2) +
                            "    - ident: ttag_int32\n      size: 24\n      vars:\n" + var("value", "int32", 7, 0, 4) +
                            var("datetime", "uint64", 10, 8, 8) + var("uid", "int32", 7, 16, 4) +
                            var("bogus", "int32", 7, 99, 4, 1);
    ASSERT_TRUE(load(yaml));

    const auto pump = _RegisteredTypes.at("Pump");
    const auto motor = _RegisteredTypes.at("Motor");
    EXPECT_EQ(motor->size, 32); // the later class of a name wins
    ASSERT_EQ(pump->members.size(), 3u);
    EXPECT_EQ(pump->members[0].type, motor); // named before its class came
    // An array description keeps its element type as its first member, so this reaches through
    // motors to Motor.
    EXPECT_EQ(pump->members[1].type->members[0].type, motor);
    EXPECT_EQ(pump->members[2].offset, 16);
    // The size is the one the document states and is not computed from the members: motors runs
    // from 24 to 56, yet Pump stays at 24.
    EXPECT_EQ(pump->size, 24);

    // A built-in class updates the registered type and adds no member.
    EXPECT_EQ(_RegisteredTypes.at("ttag_int32"), ttag);
    EXPECT_EQ(ttag->size, 24);
    // The four members are those the built-in type already had. The document leaves out status,
    // which stays, and names bogus, which is not added.
    ASSERT_EQ(ttag->members.size(), 4u);
    EXPECT_EQ(ttag->findMember("datetime")->offset, 8);
    EXPECT_EQ(ttag->findMember("uid")->offset, 16);
    EXPECT_EQ(ttag->byteSize(), 24);

    // Only speed and starts count. The member bogus has an attribute too, but as it is not added
    // to the built-in type it does not appear here either.
    ASSERT_EQ(vz.attributedMembers.size(), 2u);
    EXPECT_EQ(vz.attributedMembers[0].ident, "speed");
    EXPECT_EQ(vz.attributedMembers[0].attribute, AttributeTag);
    EXPECT_EQ(vz.attributedMembers[1].ident, "starts");
}

TEST_F(VidavEzuLoadTypes, IdentifiersAndRootVariables)
{
    const QByteArray yaml = "main:\n  external:\n"
                            "    tags:\n"
                            "      \"tags.X\":\n        Ident: X\n        Type: ttag_int32\n"
                            "      \"inst.arr[3]\":\n        Ident: arr\n        Type: ttag_int16\n"
                            "    mess:\n      \"inst.Alarm\":\n        Ident: alarm\n        Type: int32\n"
                            "    pkg:\n      \"inst.pk\":\n        Ident: pk\n        Type: ttag_uint8\n"
                            "        buffer_pkg_count: 3\n"
                            "    RootVars:\n"
                            "      - Ident: Inst\n        TypeIdent: Holder\n"
                            "        Type:\n          userAlias: Holder\n          type: 16\n          category: 3\n"
                            "      - Ident: TAGS\n        TypeIdent: T\n"
                            "        Type:\n          userAlias: Tarr\n          type: 16\n          category: 1\n"
                            "          arrayHighBound: 3\n          arrayLowBound: 1\n"
                            "          child:\n            userAlias: ttag_int16\n            category: 3\n";
    std::string printed;
    ASSERT_TRUE(load(yaml, &printed));
    // Only the tags section prints a line for each entry, with the key as spelled in the document.
    // The lines come in key order, not in the order written: inst.arr[3] sorts before tags.X.
    EXPECT_EQ(printed, "VidavEzu::LoadTypes identNorm=inst.arr[3]\nVidavEzu::LoadTypes identNorm=tags.X\n");
    ASSERT_EQ(vz.objectsByIdent.size(), 4u);
    // The key is lowered from tags.X, and the entry points to the very type object in the table,
    // not to a copy.
    EXPECT_EQ(vz.objectsByIdent.at("tags.x")->type, _RegisteredTypes.at("ttag_int32"));
    EXPECT_EQ(vz.objectsByIdent.at("inst.alarm")->type, _RegisteredTypes.at("int32"));
    EXPECT_EQ(vz.objectsByIdent.at("inst.pk")->type, _RegisteredTypes.at("ttag_uint8"));
    ASSERT_EQ(vz.rootVars.size(), 2u);
    // No class named Holder is in this document. The root still becomes a structure, since its
    // category is read from the Type tree itself.
    EXPECT_EQ(vz.rootVars.at("inst")->category, TypeDescription::Structure);
    // The child gives no type code, so the element is found by its userAlias alone.
    EXPECT_EQ(vz.rootVars.at("tags")->members[0].type, _RegisteredTypes.at("ttag_int16"));
}

TEST_F(VidavEzuLoadTypes, UnknownIdentifierTypes)
{
    const struct {
        const char* section;
        const char* line;
    } cases[] = {
        {"tags", "VidavEzu::LoadTypes tags not found _RegisteredTypes id_ident=a.B id=B types=Nope\n"},
        {"mess", "VidavEzu::LoadTypes mess not found _RegisteredTypes id=B types=Nope\n"},
        {"pkg", "VidavEzu::LoadTypes pkg not found _RegisteredTypes id=BtypeNope\n"},
    };
    for (const auto& c : cases) {
        // The same vz serves all three sections, so the map is emptied for the count of a.a to
        // reflect this load only.
        vz.objectsByIdent.clear();
        const QByteArray yaml = QByteArray("main:\n  external:\n    ") + c.section +
                                ":\n      \"a.A\":\n        Ident: A\n        Type: int32\n"
                                "      \"a.B\":\n        Ident: B\n        Type: Nope\n";
        std::string printed;
        EXPECT_FALSE(load(yaml, &printed)) << c.section;
        // In the tags section the good entry a.A prints its line first. The failing a.B prints
        // only the error, so its type is looked up before the identNorm line is written.
        const std::string before = std::string(c.section) == "tags" ? "VidavEzu::LoadTypes identNorm=a.A\n" : "";
        EXPECT_EQ(printed, before + c.line);
        EXPECT_EQ(vz.objectsByIdent.count("a.a"), 1u) << "entries before the failure stay";
    }
}

TEST_F(VidavEzuLoadTypes, UnreadableTypeTrees)
{
    QByteArray chain;
    std::string indent = "          ";
    // Each round nests one more array, two columns deeper, and goes three levels beyond MaxDepth.
    // The text starts at column ten, which fits both uses below: as further keys of the vars entry
    // and as the content of Type.
    for (int i = 0; i < TypeDescription::MaxDepth + 3; ++i) {
        chain += QByteArray::fromStdString(indent + "category: 1\n" + indent + "userAlias: d" + std::to_string(i) +
                                           "\n" + indent + "child:\n");
        indent += "  ";
    }
    chain += QByteArray::fromStdString(indent + "category: 0\n" + indent + "userAlias: leaf\n");
    const QByteArray cases[] = {
        "symbols:\n  classes:\n    - ident: C\n      size: 4\n      vars:\n        - ident: deep\n" + chain,
        "main:\n  external:\n    RootVars:\n      - Ident: r\n        Type:\n" + chain,
    };
    for (const QByteArray& yaml : cases) {
        std::string printed;
        EXPECT_FALSE(load(yaml, &printed)) << yaml.left(60).constData();
        // Unlike an unknown type name, a tree that is too deep fails without printing a line.
        EXPECT_EQ(printed, "");
    }
    // The failing class is not left half-registered, and the failing root is not stored.
    EXPECT_EQ(_RegisteredTypes.count("C"), 0u);
    EXPECT_TRUE(vz.rootVars.empty());
}

} // namespace

namespace {

// A damaged document may give a class a member of its own type, directly or
// through another class. Such members stay unbound, and the types go with the
// table that holds them.
TEST_F(VidavEzuLoadTypes, ClassesHoldingThemselvesAreReleased)
{
    // Like var(), but for a member of structure type (type 16, category 3), where the alias names
    // the class to bind to.
    auto member = [](const char* ident, const char* alias) {
        return QByteArray("        - userAlias: ") + alias + "\n          type: 16\n          category: 3\n"
               "          ident: " + ident + "\n          offset: 0\n          size: 8\n          attribute: 0\n";
    };
    const QByteArray yaml = "symbols:\n  classes:\n"
                            "    - ident: Loop\n      size: 8\n      vars:\n" + member("self", "Loop") +
                            "    - ident: Ping\n      size: 8\n      vars:\n" + member("other", "Pong") +
                            "    - ident: Pong\n      size: 8\n      vars:\n" + member("other", "Ping") +
                            "    - ident: Leaf\n      size: 8\n      vars:\n" + var("x", "int32", 7, 0, 4) +
                            "    - ident: Holder\n      size: 8\n      vars:\n" + member("leaf", "Leaf") +
                            // Nested arrays of an unnamed class: the arrays are kept under the empty
                            // name, which the element's name then finds.
                            "    - ident: Grid\n      size: 8\n      vars:\n"
                            "        - type: 14\n          category: 1\n          arrayLowBound: 0\n"
                            "          arrayHighBound: 2\n          ident: cells\n          child:\n"
                            "            type: 14\n            category: 1\n            arrayLowBound: 0\n"
                            "            arrayHighBound: 1\n            child:\n"
                            "              type: 16\n              category: 3\n";
    ASSERT_TRUE(load(yaml));
    // Weak pointers observe the types without owning them. A shared pointer kept here would hold
    // the types alive and make the expired() checks at the end fail.
    const std::weak_ptr<TypeDescription> cells = _RegisteredTypes.at("Grid")->members.at(0).type;
    ASSERT_EQ(cells.lock()->members.size(), 1u);
    EXPECT_EQ(cells.lock()->members[0].type->members.at(0).type->category, TypeDescription::Structure);

    const std::weak_ptr<TypeDescription> loop = _RegisteredTypes.at("Loop");
    const std::weak_ptr<TypeDescription> ping = _RegisteredTypes.at("Ping");
    const std::weak_ptr<TypeDescription> pong = _RegisteredTypes.at("Pong");
    // Types are reference counted, so a Loop that held itself would outlive the table. The member
    // therefore has to point to something other than Loop.
    EXPECT_NE(loop.lock()->members.at(0).type, loop.lock());
    // One of the pair is bound, the other not.
    EXPECT_NE(ping.lock()->members.at(0).type == pong.lock(), pong.lock()->members.at(0).type == ping.lock());
    // Ordinary nesting still binds.
    EXPECT_EQ(_RegisteredTypes.at("Holder")->members.at(0).type, _RegisteredTypes.at("Leaf"));

    // The entries of attributedMembers carry type pointers as well, so the list is emptied along
    // with the table. After that, a type that still exists could only be held by a cycle or a
    // stray owner.
    vz.attributedMembers.clear();
    _RegisteredTypes.clear();
    EXPECT_TRUE(loop.expired());
    EXPECT_TRUE(ping.expired());
    EXPECT_TRUE(pong.expired());
    EXPECT_TRUE(cells.expired());
}

} // namespace
