/*
 * Loads five rows that pair an installed version with a local one into the package table model and
 * checks which installed cells get the red background. The version columns are located after the
 * definition is set, and the later cell lookups depend on both steps.
 */
#include "PackageInstallModel.h"
#include "PackageTestDocuments.h"

#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>

TEST(PackageInstallModelTest, DifferingInstalledVersionOnRed)
{
    // Keyed by address, as the main window reads the section.
    auto definition = installDefinition();
    definition->keyFields = QStringList{QStringLiteral("ip")};
    PackageInstallModel model;
    model.setTableDefinition(definition.get());
    model.findVersionColumns();
    ASSERT_GE(model.installedVersionColumn, 0);
    ASSERT_GE(model.localVersionColumn, 0);
    // Red marks an installed text that is not empty and differs from the local one: "2.1" against
    // "2.2" is red and an empty installed text is not. "?" counts as differing, and so does an
    // empty local text.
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
        // A cell without a background yields a variant that holds no brush and counts as not red.
        const bool red = background.canConvert<QBrush>()
                         && background.value<QBrush>().color() == QColor(255, 108, 112, 255);
        EXPECT_EQ(red, cases[i].red) << cases[i].installed << " / " << cases[i].local;
        const QVariant other = model.index(i, local).data(Qt::BackgroundRole);
        EXPECT_FALSE(other.canConvert<QBrush>() && other.value<QBrush>().color() == QColor(255, 108, 112, 255));
    }
}
