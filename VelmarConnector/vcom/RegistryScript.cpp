// The registry-script interpreter.
#include "Registry.h"

#include <memory>

namespace vcom {

namespace {

constexpr HRESULT badScript = HRESULT_FROM_WIN32(13); // the data is invalid

// One entry of a parsed script, either a key or a val of the key around it. The flags only act in
// some directions: Delete matters when registering, NoRemove when unregistering, ForceRemove in
// both. For a key, hasValue says whether the default value is to be written; a val without a value
// does not parse.
struct Node {
    enum Flag { Plain, NoRemove, ForceRemove, Delete } flag = Plain;
    bool isValue = false;
    std::string name;
    bool hasValue = false;
    std::string value;
    std::vector<Node> children;
};

// Turns the text into a tree of nodes by recursive descent over next(), the only tokenizer. It
// keeps references to the text and the replacement map, so both must outlive it, and one instance
// parses one script because pos only moves forward.
class Parser
{
public:
    Parser(std::string_view text, const std::map<std::string, std::string>& repl) : s(text), repl(repl) {}

    bool parseRoots(std::vector<Node>& roots)
    {
        std::string tok;
        while (next(tok)) {
            Node root;
            if (!replace(tok, root.name) || !expect("{") || !parseBody(root.children, 0))
                return false;
            roots.push_back(std::move(root));
        }
        // next() returns false both at the end of the text and inside an unclosed quote; ok tells
        // the two apart.
        return ok;
    }

private:
    // Entered with the opening brace already consumed; success means the matching closing brace
    // was consumed as well. The depth limit bounds the recursion: root bodies have depth 0, so a
    // body at depth 65 is refused.
    bool parseBody(std::vector<Node>& out, int depth)
    {
        if (depth > 64)
            return false;
        std::string tok;
        while (next(tok)) {
            if (tok == "}")
                return true;
            Node n;
            if (tok == "NoRemove" || tok == "ForceRemove" || tok == "Delete") {
                n.flag = tok == "NoRemove" ? Node::NoRemove : tok == "ForceRemove" ? Node::ForceRemove : Node::Delete;
                if (!next(tok))
                    return false;
            } else if (tok == "val") {
                n.isValue = true;
                if (!next(tok))
                    return false;
            }
            // Structural tokens cannot be names, so "val = s 'x'" fails here instead of creating a
            // value called "=".
            if (tok == "{" || tok == "}" || tok == "=" || !replace(tok, n.name))
                return false;
            // A key may carry a default value, a body, both or neither, so each part is looked for
            // with peek() before anything is consumed.
            if (peek() == "=") {
                next(tok);
                std::string type;
                // quoted describes the latest token, so it is tested after the value is read and
                // not after the type.
                if (!next(type) || !next(tok) || !quoted)
                    return false;
                // Both types are stored as the text between the quotes; a d value is not converted
                // or checked as a number.
                if (type != "s" && type != "d")
                    return false;
                if (!replace(tok, n.value))
                    return false;
                n.hasValue = true;
            } else if (n.isValue) {
                return false;
            }
            if (!n.isValue && peek() == "{") {
                next(tok);
                if (!parseBody(n.children, depth + 1))
                    return false;
            }
            out.push_back(std::move(n));
        }
        return false; // body not closed
    }

    bool expect(const char* what)
    {
        std::string tok;
        return next(tok) && !quoted && tok == what;
    }

    // Looks at the next token and restores pos and quoted. A quoted token is reported as a lone
    // quote mark, so that a text such as '=' or '{' is not taken for punctuation.
    std::string peek()
    {
        size_t save = pos;
        bool q = quoted;
        std::string tok;
        if (!next(tok))
            tok.clear();
        else if (quoted)
            tok = "'";
        pos = save;
        quoted = q;
        return tok;
    }

    bool next(std::string& tok)
    {
        tok.clear();
        quoted = false;
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
            ++pos;
        if (pos >= s.size())
            return false;
        // Inside quotes white space is kept and a doubled quote stands for one: 'it''s' yields
        // it's.
        if (s[pos] == '\'') {
            quoted = true;
            for (++pos; pos < s.size(); ++pos) {
                if (s[pos] == '\'') {
                    if (pos + 1 < s.size() && s[pos + 1] == '\'') {
                        tok += '\'';
                        ++pos;
                        continue;
                    }
                    ++pos;
                    return true;
                }
                tok += s[pos];
            }
            ok = false;
            return false;
        }
        // Plain tokens end only at white space. A braced GUID therefore stays a single key name,
        // while the braces of a body must stand apart from their neighbours.
        while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != '\r' && s[pos] != '\n')
            tok += s[pos++];
        return true;
    }

    // %NAME% by its replacement, %% by one percent sign.
    bool replace(const std::string& in, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] != '%') {
                out += in[i];
                continue;
            }
            // An opening percent sign needs a closing one: "a%%b" gives "a%b", but "50%" fails, as
            // does an unknown name. Inserted text is not scanned again, so percent signs in a
            // replacement stay as they are.
            size_t end = in.find('%', i + 1);
            if (end == std::string::npos)
                return false;
            std::string name = in.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += '%';
            } else {
                auto it = repl.find(name);
                if (it == repl.end())
                    return false;
                out += it->second;
            }
            i = end;
        }
        return true;
    }

    std::string_view s;
    const std::map<std::string, std::string>& repl;
    size_t pos = 0;
    bool quoted = false;
    bool ok = true;
};

// Applies nodes in script order, parents before children. It stops at the first failure and keeps
// what was already changed, so the caller has to discard the registry in that case.
bool registerKeys(Registry& reg, const std::string& parent, const std::vector<Node>& nodes)
{
    for (const Node& n : nodes) {
        if (n.isValue) {
            if (!reg.setValue(parent, n.name, n.value))
                return false;
            continue;
        }
        std::string path = parent + "\\" + n.name;
        if (n.flag == Node::Delete) {
            reg.deleteTree(path);
            continue;
        }
        // The old tree goes first, so that no values or subkeys of an earlier registration survive
        // under the new key.
        if (n.flag == Node::ForceRemove)
            reg.deleteTree(path);
        if (!reg.createKey(path))
            return false;
        if (n.hasValue && !reg.setValue(path, "", n.value))
            return false;
        if (!registerKeys(reg, path, n.children))
            return false;
    }
    return true;
}

// Undoes registerKeys depth first, since a key can only be judged once its children are gone.
// Failures to delete are not reported, which lets it run over a registration that is partial or
// absent.
void unregisterKeys(Registry& reg, const std::string& parent, const std::vector<Node>& nodes)
{
    for (const Node& n : nodes) {
        if (n.isValue) {
            reg.deleteValue(parent, n.name);
            continue;
        }
        std::string path = parent + "\\" + n.name;
        if (n.flag == Node::ForceRemove) {
            reg.deleteTree(path);
            continue;
        }
        unregisterKeys(reg, path, n.children);
        // A plain key goes only when no subkey is left, so a key shared with other servers
        // survives while they have entries beneath it. Its remaining values do not protect it.
        if (n.flag != Node::NoRemove && !reg.hasSubkeys(path))
            reg.deleteTree(path);
    }
}

} // namespace

HRESULT runRegistryScript(Registry& registry, std::string_view script,
                          const std::map<std::string, std::string>& replacements, bool registering, bool perUser)
{
    std::vector<Node> roots;
    // The whole script is parsed before the first change, so a syntax error or unknown replacement
    // leaves the registry untouched.
    if (!Parser(script, replacements).parseRoots(roots))
        return badScript;
    for (const Node& root : roots) {
        std::string path = Registry::normalise(root.name);
        // A top-level name has to be a root key alone; a path with subkeys is refused.
        if (path.empty() || path.find('\\') != std::string::npos)
            return badScript;
        if (perUser && path == "HKEY_CLASSES_ROOT")
            path = "HKEY_CURRENT_USER\\Software\\Classes";
        if (registering) {
            if (!registerKeys(registry, path, root.children))
                return badScript;
        } else {
            unregisterKeys(registry, path, root.children);
        }
    }
    return S_OK;
}

} // namespace vcom
