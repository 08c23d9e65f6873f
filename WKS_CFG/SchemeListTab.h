#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
struct SchemeMenuEntry;

// The scheme menu of the workstation (Objects/Graphics/SxemMenu.txt under the
// scada folder) as an editable tree: title and ini name per entry. It keeps
// its own file and buttons, outside the project document.
class SchemeListTab : public QWidget
{
    Q_OBJECT

public:
    explicit SchemeListTab(QWidget* parent = nullptr);
    ~SchemeListTab() override;

    // Where the page's file lives; nothing is read here.
    void setFileName(const QString& fileName);
    QString fileName() const { return file; }

    QTreeView* view() const { return tree; }
    QStandardItemModel* itemModel() const { return model; }

signals:
    void Message(QString message, QString extra, int severity);

public slots:
    void addRow();
    void addChild();
    void deleteRow();
    void load();
    void save();

private:
    void readItem(QStandardItem* titleItem, QStandardItem* iniItem, const SchemeMenuEntry& entry);
    SchemeMenuEntry writeItem(const QModelIndex& titleIndex) const;
    void report(const QString& text, int severity);

    QString file;
    QTreeView* tree = nullptr;
    QStandardItemModel* model = nullptr;
};
