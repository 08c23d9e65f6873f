/*
 * Turns a module document into registered types, identifiers and root variables. The order
 * matters: classes go into _RegisteredTypes first, because loadIdentifiers finds an identifier's
 * type there by name. That table is not a member of this class, so what one load registers
 * outlives the object's own tables. A false result leaves in place whatever was loaded up to then.
 */
#include "VidavEzu.h"

#include "JsonTree.h"
#include "runtime/CoreStandartLibrary.h"

#include <iostream>
#include <set>

namespace {

std::string keyText(std::string_view key)
{
    return std::string(key.data(), key.size());
}

// Whether type is one of wanted or holds one among its members, at any depth.
bool reaches(const TypeDescription* type, const std::set<const TypeDescription*>& wanted,
             std::set<const TypeDescription*>& seen)
{
    if (!type)
        return false;
    if (wanted.count(type))
        return true;
    // A type met before has either been searched or is being searched further up, so it adds
    // nothing; this also ends the walk on cyclic types.
    if (!seen.insert(type).second)
        return false;
    for (const TypeMember& m : type->members) {
        if (reaches(m.type.get(), wanted, seen))
            return true;
    }
    return false;
}

// Points a member whose type stands for a class at the registered class;
// for arrays, the innermost element member. Only classes are bound, and
// never where the class would then hold the member's own types (only a
// damaged document says so): shared types that own each other are never
// released.
void bindMember(TypeMember& member, const TypeDescription* owner)
{
    // The types that would own the bound class: the owner, and each array passed on the way to the
    // element. If the class reaches one of them, binding would close a ring of shared pointers.
    std::set<const TypeDescription*> chain{owner};
    TypeMember* target = &member;
    for (int depth = 0; target->type && target->type->category == TypeDescription::Array; ++depth) {
        if (depth > TypeDescription::MaxDepth || target->type->members.empty())
            return;
        chain.insert(target->type.get());
        target = &target->type->members.front();
    }
    if (!target->type)
        return;
    // A direct member must already be a structure to be bound. An array's innermost element is
    // looked up by name whatever its category, and the registered type's category decides.
    if (target == &member && member.type->category != TypeDescription::Structure)
        return;
    const auto registered = _RegisteredTypes.find(target->type->name);
    if (registered == _RegisteredTypes.end() || registered->second->category != TypeDescription::Structure)
        return;
    std::set<const TypeDescription*> seen;
    // When a ring would form, the member keeps the type it was read with.
    if (!reaches(registered->second.get(), chain, seen))
        target->type = registered->second;
}

} // namespace

bool VidavEzu::LoadTypes(const JsonTree& document)
{
    // rootVars and objectsByIdent are not cleared; a later load replaces entries of the same name
    // and leaves the others.
    attributedMembers.clear();
    if (!loadClasses(document.value("symbols").value("classes")))
        return false;

    const JsonTree& external = document.value("main").value("external");
    if (!loadIdentifiers(external))
        return false;

    for (const JsonTree& item : external.value("RootVars").items) {
        // Lower case matches the keys of objectsByIdent, from which prepareIdentifier takes the
        // root name for an exact lookup.
        const std::string name = lowerAscii(item.value("Ident").scalarText());
        std::shared_ptr<TypeDescription> type = readTypeDescription(item.value("Type"));
        if (!type)
            return false;
        rootVars[name] = type;
    }
    return true;
}

// Works in two passes: all classes are registered before any member is bound, so a member can
// refer to a class that comes later in the document.
bool VidavEzu::loadClasses(const JsonTree& classes)
{
    std::vector<std::shared_ptr<TypeDescription>> newClasses;
    for (const JsonTree& item : classes.items) {
        const std::string cls = item.value("ident").scalarText();
        std::shared_ptr<TypeDescription> target;
        // A tagged class that is already registered keeps its type object and takes over only the
        // size and the member offsets and sizes from the document. Whoever holds that type sees
        // the new layout.
        if (coreLibrary && coreLibrary->hasTypeTag(cls)) {
            const auto registered = _RegisteredTypes.find(cls);
            if (registered != _RegisteredTypes.end()) {
                target = registered->second;
                target->size = item.value("size").toInt32();
            }
        }
        const bool builtIn = coreLibrary && coreLibrary->hasTypeTag(cls);

        auto type = std::make_shared<TypeDescription>();
        type->name = cls;
        type->category = TypeDescription::Structure;
        type->size = item.value("size").toInt32();

        for (const JsonTree& var : item.value("vars").items) {
            const std::string ident = var.value("ident").scalarText();
            if (target) {
                // findMember hands out a const pointer, but the type itself is not const, so
                // changing the member in place is allowed. Names the registered type does not know
                // are skipped.
                auto* member = const_cast<TypeMember*>(target->findMember(ident));
                if (member) {
                    member->offset = var.value("offset").toInt32();
                    member->size = var.value("size").toInt32();
                }
                continue;
            }
            TypeMember member;
            member.type = readTypeDescription(var);
            if (!member.type)
                return false;
            member.attribute = var.value("attribute").toInt32();
            member.ident = ident;
            member.offset = var.value("offset").toInt32();
            member.size = var.value("size").toInt32();
            type->members.push_back(member);
            // This copy is made before bindMember runs, so a member that is directly of a class
            // type keeps here the type read from the document.
            if (member.attribute != AttributeNone)
                attributedMembers.push_back(member);
        }
        if (!builtIn) {
            newClasses.push_back(type);
            // Replaces an earlier class of the same name; holders of the old type keep it alive
            // through their own pointers.
            _RegisteredTypes[cls] = type;
        }
    }

    for (const auto& cls : newClasses) {
        for (TypeMember& member : cls->members)
            bindMember(member, cls.get());
    }
    return true;
}

bool VidavEzu::loadIdentifiers(const JsonTree& external)
{
    const char* const sections[] = {"tags", "mess", "pkg"};
    for (const char* section : sections) {
        const std::string name = section;
        for (const auto& entry : external.value(section).members) {
            const std::string path = keyText(entry.first);
            const JsonTree& value = entry.second;
            const std::string ident = value.value("Ident").scalarText();
            const std::string typeName = value.value("Type").scalarText();
            // An identifier whose type name is not registered fails the whole load, after a
            // message that names it.
            const auto registered = _RegisteredTypes.find(typeName);
            if (registered == _RegisteredTypes.end()) {
                if (name == "tags")
                    std::cout << "VidavEzu::LoadTypes tags not found _RegisteredTypes id_ident=" << path
                              << " id=" << ident << " types=" << typeName << std::endl;
                else if (name == "mess")
                    std::cout << "VidavEzu::LoadTypes mess not found _RegisteredTypes id=" << ident
                              << " types=" << typeName << std::endl;
                else
                    std::cout << "VidavEzu::LoadTypes pkg not found _RegisteredTypes id=" << ident << "type"
                              << typeName << std::endl;
                return false;
            }
            auto object = std::make_shared<ExternVars>();
            object->type = registered->second;
            // Paths that differ only in case share one entry, and the later one wins, also across
            // the three sections.
            objectsByIdent[lowerAscii(path)] = object;
            if (name == "tags")
                std::cout << "VidavEzu::LoadTypes identNorm=" << path << std::endl;
        }
    }
    return true;
}
