/*
 * Collects the passwords written in a database connection text and masks them in other text.
 * passwordsOf walks the text one key=value pair at a time and gathers each spelling of a password
 * value through addSecret, and hide overwrites those spellings wherever they occur. The functions
 * share no state: the caller carries the list from the first to the second.
 */
#include "io/DatabaseSecrets.h"

#include <algorithm>
#include <cctype>

namespace DatabaseSecrets {

namespace {

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isPasswordKey(const std::string& key)
{
    const std::string k = lowerAscii(trimmed(key));
    return k == "password" || k == "pwd" || k == "passwd";
}

void addSecret(std::vector<std::string>& secrets, const std::string& value)
{
    // An empty value is dropped and a duplicate is kept once, so an unquoted value or one spelled
    // the same in two forms gives a single entry.
    if (!value.empty() && std::find(secrets.begin(), secrets.end(), value) == secrets.end())
        secrets.push_back(value);
}

} // namespace

std::vector<std::string> passwordsOf(const std::string& connectionText)
{
    std::vector<std::string> secrets;
    const std::size_t colon = connectionText.find(':');
    // Skips the back end's name: in "mysql:user=a" the colon is at 5 and parsing starts at 6.
    // Without a colon it starts at 0.
    std::size_t pos = colon == std::string::npos ? 0 : colon + 1;
    const std::size_t size = connectionText.size();
    while (pos < size) {
        const std::size_t equals = connectionText.find('=', pos);
        if (equals == std::string::npos)
            break;
        // The key is cut out with its blanks; isPasswordKey trims it, so " Pwd " still matches.
        const std::string key = connectionText.substr(pos, equals - pos);
        std::size_t valueStart = equals + 1;
        while (valueStart < size && std::isspace(static_cast<unsigned char>(connectionText[valueStart])))
            ++valueStart;
        std::string value;
        std::size_t next = valueStart;
        if (valueStart < size && connectionText[valueStart] == '\'') {
            // Quoted: '' stands for one quote, the value ends at a lone quote.
            std::size_t i = valueStart + 1;
            while (i < size) {
                if (connectionText[i] == '\'') {
                    if (i + 1 < size && connectionText[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += connectionText[i++];
            }
            // Searching from i, past the closing quote, keeps a semicolon inside the quotes from
            // ending the pair. For pwd='a;b''c';x=1 the value is a;b'c and next points at x.
            const std::size_t semicolon = connectionText.find(';', i);
            next = semicolon == std::string::npos ? size : semicolon + 1;
            if (isPasswordKey(key)) {
                addSecret(secrets, value);
                // i stands just after the closing quote, so this form keeps both quotes and the
                // doubled ones. If no quote closes the value, i is size and the form runs to the
                // end.
                addSecret(secrets, connectionText.substr(valueStart, i - valueStart));
            }
        } else if (valueStart < size && connectionText[valueStart] == '{') {
            // ODBC braces: the value runs to the closing brace, semicolons included.
            std::size_t close = connectionText.find('}', valueStart + 1);
            // With no closing brace the search for a semicolon starts at size and finds nothing,
            // so the value takes the rest of the text and the loop ends.
            if (close == std::string::npos)
                close = size;
            const std::size_t semicolon = connectionText.find(';', close);
            next = semicolon == std::string::npos ? size : semicolon + 1;
            if (isPasswordKey(key)) {
                // For pwd={a;b};x=1 the three calls add a;b then {a;b} and last {a, which stops at
                // the first semicolon.
                addSecret(secrets, connectionText.substr(valueStart + 1, close - valueStart - 1));
                addSecret(secrets, trimmed(connectionText.substr(valueStart, next - valueStart - (semicolon == std::string::npos ? 0 : 1))));
                // cppdb itself ends the value at the first semicolon.
                const std::size_t cut = connectionText.find(';', valueStart);
                addSecret(secrets, trimmed(connectionText.substr(valueStart, (cut == std::string::npos ? size : cut) - valueStart)));
            }
        } else {
            const std::size_t semicolon = connectionText.find(';', valueStart);
            const std::size_t end = semicolon == std::string::npos ? size : semicolon;
            next = semicolon == std::string::npos ? size : semicolon + 1;
            if (isPasswordKey(key))
                addSecret(secrets, trimmed(connectionText.substr(valueStart, end - valueStart)));
        }
        // next lies beyond the equals sign in each branch, so every round moves forward and the
        // loop ends.
        pos = next;
    }
    return secrets;
}

std::string hide(std::string text, const std::vector<std::string>& secrets)
{
    std::vector<std::string> ordered = secrets;
    // With the secrets ab and abcd, masking ab first would turn abcd into ***cd and leave its tail
    // readable.
    std::sort(ordered.begin(), ordered.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    static const std::string mask = "***";
    for (const std::string& secret : ordered) {
        // An empty search text matches at every position, so the loop below would insert masks
        // without end.
        if (secret.empty())
            continue;
        std::size_t at = 0;
        while ((at = text.find(secret, at)) != std::string::npos) {
            text.replace(at, secret.size(), mask);
            // Continues after the mask, otherwise a secret such as * would be found again inside
            // its own replacement forever.
            at += mask.size();
        }
    }
    return text;
}

} // namespace DatabaseSecrets
