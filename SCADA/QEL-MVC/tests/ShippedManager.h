#pragma once

#include "ScopedDataFolder.h"

#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A manager built with the folder as its data folder ("protocols/" there)
// and as the working folder (its settings file).
inline std::unique_ptr<ConfigurationManager> managerIn(const QString& folder)
{
    const ScopedDataFolder data(folder);
    const QString previous = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(folder));
    auto manager = std::make_unique<ConfigurationManager>();
    QDir::setCurrent(previous);
    return manager;
}

// A suite over the shipped definitions: one ConfigurationManager per suite,
// built over an empty data folder so that no local "protocols/" leaks in.
class ShippedManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { loadShipped(); }
    static void TearDownTestSuite()
    {
        delete manager;
        delete folder;
        manager = nullptr;
        folder = nullptr;
    }

    // The given protocol files are copied into the folder's "protocols/" first.
    static void loadShipped(const QStringList& extraProtocols = {})
    {
        folder = new QTemporaryDir;
        if (!extraProtocols.isEmpty()) {
            ASSERT_TRUE(QDir(folder->path()).mkpath(QStringLiteral("protocols")));
        }
        for (const QString& file : extraProtocols) {
            ASSERT_TRUE(QFile::copy(file, folder->filePath(QStringLiteral("protocols/") + QFileInfo(file).fileName())))
                << file.toStdString();
        }
        manager = managerIn(folder->path()).release();
    }

    inline static QTemporaryDir* folder = nullptr;
    inline static ConfigurationManager* manager = nullptr;
};
