#include "PackageInstallModel.h"

#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>

namespace {

// The installation table section, as the main window reads it.
std::unique_ptr<TreeItemConfig> installDefinition()
{
    ExtQVariant document;
    EXPECT_TRUE(document.load(QStringLiteral(INSTALL_TABLES_YAML), ExtQVariant::BySuffix));
    auto definition = std::make_unique<TreeItemConfig>();
    definition->loadDefinition(document, QStringLiteral("install"), {}, {}, 0, QString());
    definition->keyFields = QStringList{QStringLiteral("ip")};
    return definition;
}

// A rows document as the main window builds it: "colsRows", one map per
// controller address, the controller's parameters flat in it.
ExtQVariant rowsDocument(const QList<QMap<QString, QVariant>> &rows)
{
    ExtQVariant document;
    ExtQVariant &list = document[QStringLiteral("colsRows")];
    list.setKind(ExtQVariant::List);
    for (const auto &values : rows) {
        ExtQVariant row;
        for (auto it = values.begin(); it != values.end(); ++it)
            row[it.key()] = ExtQVariant(it.value());
        list.append(row);
    }
    return document;
}

} // namespace

TEST(PackageInstallModelTest, DifferingInstalledVersionOnRed)
{
    auto definition = installDefinition();
    PackageInstallModel model;
    model.setTableDefinition(definition.get());
    model.findVersionColumns();
    ASSERT_GE(model.installedVersionColumn, 0);
    ASSERT_GE(model.localVersionColumn, 0);
    const struct
    {
        const char *installed;
        const char *local;
        bool red;
    } cases[] = {{"2.1", "2.2", true}, {"2.2", "2.2", false}, {"", "2.2", false}, {"?", "2.2", true},
                 {"2.2", "", true}};
    QList<QMap<QString, QVariant>> rows;
    int n = 0;
    for (const auto &c : cases)
        rows.append({{"ip", QStringLiteral("10.0.0.%1").arg(++n)}, {"installed_version", c.installed},
                     {"local_version", c.local}});
    model.loadRows(rowsDocument(rows));
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    const int installed = model.visibleColumn(model.installedVersionColumn);
    const int local = model.visibleColumn(model.localVersionColumn);
    ASSERT_GE(installed, 0);
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariant background = model.index(i, installed).data(Qt::BackgroundRole);
        const bool red = background.canConvert<QBrush>()
                         && background.value<QBrush>().color() == QColor(255, 108, 112, 255);
        EXPECT_EQ(red, cases[i].red) << cases[i].installed << " / " << cases[i].local;
        const QVariant other = model.index(i, local).data(Qt::BackgroundRole);
        EXPECT_FALSE(other.canConvert<QBrush>() && other.value<QBrush>().color() == QColor(255, 108, 112, 255));
    }
}
