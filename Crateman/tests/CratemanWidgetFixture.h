/*
 * Runs a PackageListWidget against a local repository and lets a test work it through its own
 * actions. A test first puts files and a list into the repository, then checks for updates,
 * downloads and, if it wants, installs. Results are read back from the model's cells, from the
 * requests the repository recorded and from the folders under the scratch home. The progress list
 * is shared state: the widget's signal appends to it, while the download helper clears it and
 * waits on its last entry.
 */
#pragma once

// A package list widget over a client of the repository stand-in, in a
// private current folder and program home.

#include "CratemanMain.h"
#include "CratemanTestSupport.h"
#include "PackageListModel.h"
#include "PackageListWidget.h"

#include <definitions/TreeItemConfig.h>
#include <views/DeviceTableView.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>

#include <memory>

using WidgetProgress = QPair<int, int>;

class CratemanWidgetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerCratemanModules();
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(repository.start()) << repository.error().toStdString();
        client.setRepositoryUrl(repository.url());
        // The widget is given the address of the definition, so the definition is loaded before
        // the widget is built over it.
        ExtQVariant tables;
        ASSERT_TRUE(tables.load(QStringLiteral(":/Crateman/tables.yaml")));
        definition.loadDefinition(tables, QStringLiteral("package"), {}, {}, 0, QString());
        widget.reset(new PackageListWidget(&client, &definition));
        QObject::connect(widget.get(), &PackageListWidget::progress,
                         [this](int val, int max) { progress.append({val, max}); });
    }

    // "Check updates" and the rows it gives.
    void widgetCheck(int rows)
    {
        // The wait looks at the row count alone, so it proves nothing new when the model already
        // holds that many rows.
        widget->checkAction()->trigger();
        ASSERT_TRUE(waitForCondition([&] { return widget->model()->rowCount() == rows; }, 20000));
    }
    QString cell(int row, const char* column) const
    {
        // Going through QVariant turns a true flag into the text "true", the form
        // widgetDownloadAll compares with.
        return widget->model()->table.row(row)->valueByName(QString::fromLatin1(column)).toVariant().toString();
    }
    QStringList downloadIds() const
    {
        QStringList ids;
        for (const QJsonObject& request : repository.requests()) {
            QString act;
            QString id;
            // Both parts are gathered before the decision below, so act and id may come in either
            // order within a request.
            for (const QJsonValue part : request.value(QStringLiteral("parts")).toArray()) {
                if (part[QStringLiteral("name")].toString() == QLatin1String("act"))
                    act = part[QStringLiteral("value")].toString();
                if (part[QStringLiteral("name")].toString() == QLatin1String("id"))
                    id = part[QStringLiteral("value")].toString();
            }
            if (act == QLatin1String("fileDownload"))
                ids.append(id);
        }
        return ids;
    }
    QString cachePath(const QString& name, const QString& file) const
    {
        return scratch.home() + QStringLiteral("/packages/") + name + QLatin1Char('/') + file;
    }
    // Rows made by the merge of a list, without the network.
    void widgetApply(const QJsonObject& list)
    {
        widget->applyPackageList(ExtQVariant::fromVariant(list.toVariantMap()));
    }
    // "Download updates" of a batch of count, then the rebuild that sees it.
    void widgetDownloadAll(int count)
    {
        // Left in place, a final (3, 3) from an earlier batch of three would end the next wait
        // before this batch had finished.
        progress.clear();
        widget->downloadAction()->trigger();
        ASSERT_TRUE(waitForCondition([&] { return !progress.isEmpty() && progress.last() == WidgetProgress(count, count); },
                                     30000));
        ASSERT_TRUE(waitForCondition(
            [&] {
                for (int row = 0; row < widget->model()->rowCount(); ++row) {
                    if (cell(row, "need_update") == QLatin1String("true"))
                        return false;
                }
                return true;
            },
            10000));
    }
    QStringList names(const QList<DeviceTableRowPtr>& rows) const
    {
        QStringList out;
        for (const DeviceTableRowPtr& row : rows)
            out.append(row->valueByName(QStringLiteral("name")).toVariant().toString());
        return out;
    }

    // Members are destroyed in reverse order: the widget goes before the definition and the client
    // it points to, and the scratch folder goes last.
    CratemanScratch scratch;
    CratemanRepository repository;
    NetworkClient client;
    TreeItemConfig definition;
    std::unique_ptr<PackageListWidget> widget;
    QList<WidgetProgress> progress;
};

