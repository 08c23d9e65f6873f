#pragma once

#include <QString>

// Keeps the repository password out of the settings file in clear text: a
// value is sealed with a random key that only the current user can read
// ($XDG_CONFIG_HOME/Crateman/key, else ~/.config/Crateman/key). The stored
// form is "enc1:" followed by base64 of the nonce and the sealed box. A value
// without that prefix is a clear value written by an earlier version.
class PasswordProtection
{
public:
    enum class Opened
    {
        Empty,     // no value stored
        Clear,     // a clear value of an earlier version; store it sealed
        Protected, // a sealed value, opened
        Failed     // sealed, but it does not open (another key, damaged)
    };

    // keyFolder empty: the user's default folder, read from the environment
    // at each call.
    explicit PasswordProtection(const QString& keyFolder = QString());

    static QString defaultKeyFolder();
    QString keyPath() const;

    static bool isProtected(const QString& stored);

    // Seals password for storage; creates the key on first use. False when
    // the key cannot be made or is refused (errorText says why); stored is
    // then left empty, never holding the clear text.
    bool protect(const QString& password, QString& stored);

    // The password held in stored. Failed gives an empty password; the key is
    // never created here.
    Opened unprotect(const QString& stored, QString& password);

    // Reason of the last failure; never holds the password.
    QString errorText() const { return lastError; }

private:
    bool loadKey(unsigned char* key, bool create);
    bool readKey(unsigned char* key);
    bool createKey();

    QString folder;
    QString lastError;
};
