#pragma once

// The package dialog's inputs as the main window makes them: the
// installation table section of tables.yaml and a rows document.

#include <definitions/TreeItemConfig.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QList>
#include <QVariantMap>

#include <memory>

inline std::unique_ptr<TreeItemConfig> installDefinition()
{
    ExtQVariant document;
    EXPECT_TRUE(document.load(QStringLiteral(INSTALL_TABLES_YAML), ExtQVariant::BySuffix));
    auto definition = std::make_unique<TreeItemConfig>();
    definition->loadDefinition(document, QStringLiteral("install"), {}, {}, 0, QString());
    return definition;
}

// "colsRows", one map per controller address, the controller's parameters
// flat in it.
inline ExtQVariant rowsDocument(const QList<QVariantMap> &rows)
{
    ExtQVariant document;
    ExtQVariant &list = document[QStringLiteral("colsRows")];
    list.setKind(ExtQVariant::List);
    for (const QVariantMap &values : rows) {
        ExtQVariant row;
        for (auto it = values.begin(); it != values.end(); ++it)
            row[it.key()] = ExtQVariant(it.value());
        list.append(row);
    }
    return document;
}
