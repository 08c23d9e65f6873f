#pragma once

// The system registry, emulated in one ini file: a section per full key path
// ("HKEY_CLASSES_ROOT\CLSID\{...}"), "@" for the default value, raw
// name=value lines without escaping.
#include "compat.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcom {

class Registry
{
public:
    // VELMAR_REGISTRY_FILE, else $XDG_CONFIG_HOME/velmar/registry.ini
    // ($HOME/.config when XDG_CONFIG_HOME is not set).
    static std::string defaultPath();

    // Reads the text of a registry file; false with a message naming the
    // line when it is not one.
    bool parse(std::string_view text, std::string* error = nullptr);
    std::string text() const;
    // Missing file: an empty registry. Unreadable or malformed: failure.
    HRESULT load(const std::string& path);
    // Written whole to a temporary file that then replaces the old one.
    HRESULT save(const std::string& path) const;

    // Paths begin with a root key (HKCR, HKEY_CLASSES_ROOT, ...); names and
    // paths compare without regard to ASCII case.
    static std::string normalise(std::string_view path);
    bool createKey(const std::string& path);
    bool setValue(const std::string& path, const std::string& name, const std::string& value);
    bool deleteValue(const std::string& path, const std::string& name);
    bool keyExists(const std::string& path) const;
    bool hasSubkeys(const std::string& path) const;
    void deleteTree(const std::string& path);
    bool value(const std::string& path, const std::string& name, std::string& out) const;

private:
    struct Key {
        std::string path;
        std::vector<std::pair<std::string, std::string>> values;
    };
    Key* find(const std::string& path);
    const Key* find(const std::string& path) const;

    std::vector<Key> keys;
};

// Runs a registry script (the syntax of ATL's registrar: root keys, NoRemove,
// ForceRemove, Delete, val, s/d values and %NAME% replacements) in either
// direction. perUser sends HKEY_CLASSES_ROOT to HKEY_CURRENT_USER\Software\Classes.
HRESULT runRegistryScript(Registry& registry, std::string_view script,
                          const std::map<std::string, std::string>& replacements, bool registering, bool perUser);

} // namespace vcom
