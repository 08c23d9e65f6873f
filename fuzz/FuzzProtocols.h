#pragma once

// Fuzzed protocol meta-definitions: a temporary folder with "protocols/"
// (local documents) and "builtin/" (in place of the compiled-in ones), and a
// manager that reads them. The working folder stays as it is: libFuzzer
// opens the corpus and writes its findings by the paths given on the
// command line, which are often relative.
#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

class FuzzProtocolFolders
{
public:
    FuzzProtocolFolders()
    {
        const QDir root(m_folder.path());
        m_ready = m_folder.isValid() && root.mkpath(QStringLiteral("protocols")) && root.mkpath(QStringLiteral("builtin"));
    }

    bool ready() const { return m_ready; }
    QString path(const QString& relative) const { return m_folder.filePath(relative); }

    void write(const QString& relative, const uint8_t* data, size_t size) const
    {
        QFile file(path(relative));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    // Kept for a while and then renewed: every load leaves the definitions
    // of the earlier ones with its registry. renewed tells a fresh one.
    ConfigurationManager& manager(bool* renewed = nullptr)
    {
        const bool renew = !m_manager || ++m_loads % 64 == 0;
        if (renew) {
            m_manager.reset();
            m_manager = std::make_unique<ConfigurationManager>();
        }
        if (renewed)
            *renewed = renew;
        return *m_manager;
    }

    // Reads "builtin/" and "protocols/" into the manager's registry.
    void load(ConfigurationManager& into) const
    {
        into.loadProtocolDefinitions(path(QStringLiteral("builtin")), path(QStringLiteral("protocols")));
    }

private:
    QTemporaryDir m_folder;
    bool m_ready = false;
    std::unique_ptr<ConfigurationManager> m_manager;
    int m_loads = 0;
};
