/*
 * Keeps a registry in memory as a list of keys with name=value pairs and stores it as sectioned
 * text. load replaces the whole list through parse, the editing methods change memory only, and
 * save writes what text() produces, so an edit lasts only once it is saved. Lookups ignore ASCII
 * case but expect the long root names that normalise returns.
 */
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vcom {

namespace {

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The file holds one entry per line, so a line break or zero byte within a name or value would
// make it unreadable.
bool plainText(std::string_view s)
{
    for (char c : s) {
        if (c == '\n' || c == '\r' || c == 0)
            return false;
    }
    return true;
}

// Creates every directory before the last slash: for "/a/b/registry.ini" it tries "/a" and "/a/b".
// Those already there are accepted, new ones are open to the owner only.
bool makeParents(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

// The first variable that is set and not empty wins. With only HOME=/home/me the result is
// /home/me/.config/velmar/registry.ini.
std::string Registry::defaultPath()
{
    if (const char* f = std::getenv("VELMAR_REGISTRY_FILE"); f && *f)
        return f;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".";
    return base + "/velmar/registry.ini";
}

bool Registry::parse(std::string_view text, std::string* error)
{
    // Collected apart and moved into keys only at the end, so a bad line leaves the present keys
    // as they were.
    std::vector<Key> read;
    int line = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view l = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++line;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        if (l.empty() || l[0] == ';' || l[0] == '#')
            continue;
        auto fail = [&](const char* what) {
            if (error)
                *error = "line " + std::to_string(line) + ": " + what;
            return false;
        };
        if (l.find('\0') != std::string_view::npos)
            return fail("zero byte");
        if (l[0] == '[') {
            // Fewer than three characters can't hold a name between the brackets, as in "[]".
            if (l.size() < 3 || l.back() != ']')
                return fail("section without its closing bracket");
            // Short roots are expanded before the comparison, so [HKCU\X] and
            // [HKEY_CURRENT_USER\X] in one text count as the same key given twice.
            std::string path = normalise(l.substr(1, l.size() - 2));
            if (path.empty())
                return fail("section that is no key path");
            bool known = false;
            for (const Key& k : read)
                known = known || sameNoCase(k.path, path);
            if (known)
                return fail("key given twice");
            read.push_back({path, {}});
            continue;
        }
        // The first = divides the line: "a=b=c" is the value b=c named a. Blanks are kept on both
        // sides.
        size_t eq = l.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return fail("line that is neither a section nor name=value");
        if (read.empty())
            return fail("value outside a section");
        read.back().values.emplace_back(std::string(l.substr(0, eq)), std::string(l.substr(eq + 1)));
    }
    keys = std::move(read);
    return true;
}

// The blank line after each section is only for readability; parse skips it.
std::string Registry::text() const
{
    std::string out;
    for (const Key& k : keys) {
        out += '[';
        out += k.path;
        out += "]\n";
        for (const auto& v : k.values) {
            out += v.first;
            out += '=';
            out += v.second;
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

HRESULT Registry::load(const std::string& path)
{
    // Emptied first, so after a failure the registry holds no keys. A file that doesn't exist yet
    // is a success with the same empty result.
    keys.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT)
            return S_OK;
        return HRESULT_FROM_WIN32(5); // access denied
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (!parse(all.str()))
        return HRESULT_FROM_WIN32(1010); // the configuration registry key is invalid
    return S_OK;
}

HRESULT Registry::save(const std::string& path) const
{
    if (!makeParents(path))
        return HRESULT_FROM_WIN32(3); // path not found
    // Written beside the target and then renamed over it, so a failed write leaves the old file
    // intact. The process id keeps two processes from sharing a temporary file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text();
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            return HRESULT_FROM_WIN32(1013); // cannot write the registry
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return HRESULT_FROM_WIN32(1013);
    }
    return S_OK;
}

// Returns the path with its root in long form, "hkcu\Software" becoming
// "HKEY_CURRENT_USER\Software", or an empty string if it is refused. The case below the root is
// kept. Brackets are refused because they delimit sections, doubled or trailing backslashes
// because they leave a key name empty.
std::string Registry::normalise(std::string_view path)
{
    static const std::pair<const char*, const char*> roots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"HKU", "HKEY_USERS"}, {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"}, {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
        {"HKEY_USERS", "HKEY_USERS"}};
    size_t cut = path.find('\\');
    std::string_view root = path.substr(0, cut);
    std::string rest = cut == std::string_view::npos ? std::string() : std::string(path.substr(cut));
    if (!plainText(rest) || rest.find('[') != std::string::npos || rest.find(']') != std::string::npos
        || rest.find("\\\\") != std::string::npos || (!rest.empty() && rest.back() == '\\'))
        return std::string();
    for (const auto& r : roots) {
        if (sameNoCase(root, r.first))
            return r.second + rest;
    }
    return std::string();
}

Registry::Key* Registry::find(const std::string& path)
{
    for (Key& k : keys) {
        if (sameNoCase(k.path, path))
            return &k;
    }
    return nullptr;
}

const Registry::Key* Registry::find(const std::string& path) const
{
    // The cast is harmless: the other overload changes nothing itself.
    return const_cast<Registry*>(this)->find(path);
}

bool Registry::createKey(const std::string& path)
{
    // A name the file cannot hold (line breaks, zero bytes, brackets) is refused.
    if (path.empty() || normalise(path) != path)
        return false;
    // Every key below the root exists as a section, so create the parents too.
    size_t first = path.find('\\');
    if (first == std::string::npos)
        return true;
    // For HKEY_CURRENT_USER\A\B this adds ...\A, then ...\A\B. The last round has i at npos, where
    // substr yields the full path.
    for (size_t i = path.find('\\', first + 1);; i = path.find('\\', i + 1)) {
        std::string part = path.substr(0, i);
        if (!find(part))
            keys.push_back({part, {}});
        if (i == std::string::npos)
            break;
    }
    return true;
}

bool Registry::setValue(const std::string& path, const std::string& name, const std::string& value)
{
    // A name starting with [, ; or # would be read back as a section or comment, and one
    // containing = would be split early. createKey stands last so that a refused name or value
    // creates no key.
    if (!plainText(value) || !plainText(name) || name.find('=') != std::string::npos
        || (!name.empty() && (name[0] == '[' || name[0] == ';' || name[0] == '#')) || !createKey(path))
        return false;
    // Looked up only after createKey, whose push_back may move the keys in memory.
    Key* k = find(path);
    if (!k)
        return false; // a root key holds no values here
    // The unnamed value is stored as "@", since parse refuses a line that begins with =. Passing
    // "@" therefore reaches the same value.
    std::string n = name.empty() ? "@" : name;
    for (auto& v : k->values) {
        if (sameNoCase(v.first, n)) {
            v.second = value;
            return true;
        }
    }
    k->values.emplace_back(n, value);
    return true;
}

bool Registry::deleteValue(const std::string& path, const std::string& name)
{
    Key* k = find(path);
    if (!k)
        return false;
    std::string n = name.empty() ? "@" : name;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (sameNoCase(it->first, n)) {
            k->values.erase(it);
            // Returns at once because erase has invalidated the iterator.
            return true;
        }
    }
    return false;
}

bool Registry::keyExists(const std::string& path) const
{
    // A bare root is found only if the loaded text had a section for it, as createKey adds none.
    return find(path) != nullptr;
}

bool Registry::hasSubkeys(const std::string& path) const
{
    for (const Key& k : keys) {
        // The backslash test keeps ...\AB from counting as a subkey of ...\A.
        if (k.path.size() > path.size() + 1 && k.path[path.size()] == '\\'
            && sameNoCase(std::string_view(k.path).substr(0, path.size()), path))
            return true;
    }
    return false;
}

void Registry::deleteTree(const std::string& path)
{
    std::vector<Key> kept;
    for (Key& k : keys) {
        bool below = sameNoCase(k.path, path)
            || (k.path.size() > path.size() && k.path[path.size()] == '\\'
                && sameNoCase(std::string_view(k.path).substr(0, path.size()), path));
        if (!below)
            kept.push_back(std::move(k));
    }
    keys = std::move(kept);
}

// Leaves out unchanged when the key or the value is absent.
bool Registry::value(const std::string& path, const std::string& name, std::string& out) const
{
    const Key* k = find(path);
    if (!k)
        return false;
    std::string n = name.empty() ? "@" : name;
    for (const auto& v : k->values) {
        if (sameNoCase(v.first, n)) {
            out = v.second;
            return true;
        }
    }
    return false;
}

} // namespace vcom
