/*
 * Connects compiled scripts to the module's messages, packages and tag times. A script instance is
 * known by its address: registerqualifier stores a qualifier for it, and message and package calls
 * then join that qualifier with an identifier to find the object. That registration therefore has
 * to come before those calls, or the lookup prints a line and the request is dropped. Tag times
 * need no lookup and go straight to the module.
 */
#include "entries/EntryFamilies.h"

#include "VidavEzu.h"

#include "runtime/CoreStandartLibrary.h"

#include <cstdint>
#include <iostream>
#include <string>

// Qualifiers, messages, packages and tag times of compiled scripts: members
// are found by "<qualifier>.<ident>" in lower case and the requests handed to
// the running module's hooks. Without module data nothing happens and the
// answer is false.

namespace {

std::string textOf(const char* text)
{
    // Constructing a std::string from a null pointer is undefined, so null becomes an empty text.
    return text ? std::string(text) : std::string();
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        // Changes only A to Z and leaves other bytes alone, so UTF-8 text stays intact and the
        // result does not depend on the locale.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

void printSelf(const void* self)
{
    // The stream is set back to decimal because std::hex would otherwise affect later numbers.
    std::cout << std::hex << reinterpret_cast<std::uintptr_t>(self) << std::dec;
}

const std::string* qualifierOf(const VidavEzu& data, const void* self)
{
    auto found = data.qualifiers.find(reinterpret_cast<std::uintptr_t>(self));
    // Points at the text inside the module's map, not at a copy, so a new registration for the
    // same address changes what it shows. Null means the address was never registered.
    return found == data.qualifiers.end() ? nullptr : &found->second;
}

ExternVars* findScriptObject(VidavEzu& data, const void* self, const char* ident)
{
    const std::string* qualifier = qualifierOf(data, self);
    if (!qualifier) {
        std::cout << "not find self ";
        printSelf(self);
        std::cout << '\n' << std::flush;
        return nullptr;
    }
    // Qualifier "Area.Unit1" and ident "Send" give "area.unit1.send". The search is exact, so
    // objects are found only if their keys are stored in lower case.
    const std::string path = lowerAscii(*qualifier + "." + textOf(ident));
    auto found = data.objectsByIdent.find(path);
    if (found == data.objectsByIdent.end()) {
        std::cout << "not find ident " << path << " self=";
        printSelf(self);
        std::cout << '\n' << std::flush;
        return nullptr;
    }
    // The module keeps ownership; callers must not delete the object.
    return found->second.get();
}

// The lower-case path of a known message of self; empty when there is none.
std::string messagePath(VidavEzu& data, const void* self, const char* ident)
{
    // Does the same lookup as findScriptObject but returns the path, which is what the message
    // hooks take. Only the presence of the path is checked, not the kind of object behind it.
    const std::string* qualifier = qualifierOf(data, self);
    if (!qualifier) {
        std::cout << "not found self ";
        printSelf(self);
        std::cout << '\n' << std::flush;
        return std::string();
    }
    std::string path = lowerAscii(*qualifier + "." + textOf(ident));
    if (data.objectsByIdent.find(path) == data.objectsByIdent.end()) {
        std::cout << "not MessageIdent " << path << '\n' << std::flush;
        return std::string();
    }
    // A found path holds at least the dot, so it can't be confused with the empty text that
    // signals failure.
    return path;
}

void registerQualifier(std::int8_t* self, const char* qualifier)
{
    // Registering the same address again replaces its qualifier. The text keeps its case here and
    // is lowered at lookup.
    if (currentVidavEzu)
        currentVidavEzu->qualifiers[reinterpret_cast<std::uintptr_t>(self)] = textOf(qualifier);
}

void messageSetState(std::uint8_t* self, const char* ident, bool active)
{
    if (!currentVidavEzu)
        return;
    const std::string path = messagePath(*currentVidavEzu, self, ident);
    // The hook receives the lower-case path together with the instance address, and is not called
    // for an unknown message.
    if (!path.empty())
        currentVidavEzu->setMessageState(reinterpret_cast<std::uintptr_t>(self), path, active);
}

void messageSetTime(std::uint8_t* self, const char* ident, std::int64_t time)
{
    if (!currentVidavEzu)
        return;
    const std::string path = messagePath(*currentVidavEzu, self, ident);
    if (!path.empty())
        currentVidavEzu->setMessageTime(reinterpret_cast<std::uintptr_t>(self), path, time);
}

ExternVars* findPackage(std::uint8_t* self, const char* ident)
{
    // A result other than null also proves that a module is set, so the callers below use
    // currentVidavEzu without testing it again.
    return currentVidavEzu ? findScriptObject(*currentVidavEzu, self, ident) : nullptr;
}

bool packageSend(std::uint8_t* self, const char* ident, std::uint32_t ms)
{
    ExternVars* package = findPackage(self, ident);
    // The hook gets the identifier as the script wrote it, not the lower-case path used for the
    // lookup. When the package is not found, && skips the hook and the answer is false.
    return package && currentVidavEzu->sendPackage(package, textOf(ident), ms);
}

bool packageSendIfChanged(std::uint8_t* self, const char* ident, std::uint32_t ms)
{
    ExternVars* package = findPackage(self, ident);
    return package && currentVidavEzu->sendPackageIfChanged(package, textOf(ident), ms);
}

bool queryPackage(std::int32_t code, std::uint8_t* self, const char* ident)
{
    // One hook answers all package questions, told apart by code. The numbers 0 to 5 passed by the
    // functions below form a contract with that hook and can't be renumbered on one side alone.
    ExternVars* package = findPackage(self, ident);
    return package && currentVidavEzu->queryPackage(code, package, textOf(ident));
}

bool packageIsConnected(std::uint8_t* self, const char* ident)
{
    return queryPackage(0, self, ident);
}

bool packageIsBusy(std::uint8_t* self, const char* ident)
{
    return queryPackage(1, self, ident);
}

bool packageIsError(std::uint8_t* self, const char* ident)
{
    return queryPackage(2, self, ident);
}

bool packageHasData(std::uint8_t* self, const char* ident)
{
    return queryPackage(3, self, ident);
}

bool packageHasDataAck(std::uint8_t* self, const char* ident)
{
    return queryPackage(4, self, ident);
}

void packageAck(std::uint8_t* self, const char* ident)
{
    // The acknowledgement travels through the query hook as code 5. Its answer is dropped, so the
    // script does not learn whether the package was found.
    queryPackage(5, self, ident);
}

void packageInit(std::uint8_t* self, const char* ident, const char* channel)
{
    ExternVars* package = findPackage(self, ident);
    // The channel is stored in lower case and replaces an earlier one; a null channel is stored as
    // empty text.
    if (package)
        package->properties["channel"] = lowerAscii(textOf(channel));
}

void packageBufferInit(std::uint8_t* self, const char* ident, const char* channel, std::uint32_t count)
{
    ExternVars* package = findPackage(self, ident);
    if (!package)
        return;
    // Lowered once and used twice, so the stored property and the hook receive the same spelling.
    const std::string lowerChannel = lowerAscii(textOf(channel));
    package->properties["channel"] = lowerChannel;
    package->properties["count"] = std::to_string(count);
    // Called after both properties are set, so they already hold the new values during the call.
    // The count is kept as text in the property, 16 as "16", but passed here as a number.
    currentVidavEzu->initPackageBuffer(lowerChannel, textOf(ident), count);
}

void tagSetTime(std::uint8_t* self, const char* tagName, std::int64_t time)
{
    // The tag name is passed as written, with neither a qualifier nor lower-casing, so an
    // unregistered instance does not stop the call here.
    if (currentVidavEzu)
        currentVidavEzu->setTagTime(reinterpret_cast<std::uintptr_t>(self), textOf(tagName), time);
}

void tagUidSetTime(std::int32_t uid, std::int64_t time)
{
    // The uid alone names the tag, so no instance address is needed.
    if (currentVidavEzu)
        currentVidavEzu->setTagUidTime(uid, time);
}

} // namespace

void provideObjectEntries()
{
    // The script finds an entry by this text, so renaming a function is harmless while changing
    // the text breaks its callers.
    CoreStandartLibrary::provideAddress("registerqualifier", entryAddress(registerQualifier));
    CoreStandartLibrary::provideAddress("message_setstate", entryAddress(messageSetState));
    CoreStandartLibrary::provideAddress("message_settime", entryAddress(messageSetTime));
    CoreStandartLibrary::provideAddress("package_send", entryAddress(packageSend));
    CoreStandartLibrary::provideAddress("package_sendifchanged", entryAddress(packageSendIfChanged));
    CoreStandartLibrary::provideAddress("package_isconnected", entryAddress(packageIsConnected));
    CoreStandartLibrary::provideAddress("package_isbusy", entryAddress(packageIsBusy));
    CoreStandartLibrary::provideAddress("package_iserror", entryAddress(packageIsError));
    CoreStandartLibrary::provideAddress("package_hasdata", entryAddress(packageHasData));
    CoreStandartLibrary::provideAddress("package_hasdataack", entryAddress(packageHasDataAck));
    CoreStandartLibrary::provideAddress("package_ack", entryAddress(packageAck));
    CoreStandartLibrary::provideAddress("package_init", entryAddress(packageInit));
    CoreStandartLibrary::provideAddress("package_buffer_init", entryAddress(packageBufferInit));
    CoreStandartLibrary::provideAddress("tag_settime", entryAddress(tagSetTime));
    CoreStandartLibrary::provideAddress("tag_uid_settime", entryAddress(tagUidSetTime));
}
