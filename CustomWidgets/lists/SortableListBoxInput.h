#pragma once

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class ListWidgetMulti;
class QListWidgetItem;
class UpDownInput;

// A check list whose items the user may reorder with arrows that float beside
// the current item. Every item keeps the index it got when it was set or
// inserted; the reported values are ordered by that index, and the order the
// user gave is reported separately as rows (order()).
//
// valueChanged codes: 0 insertValue; 3 then 6 check states changed;
// 4 then 7 selection or current item changed; 5 items moved.
class SortableListBoxInput : public QWidget
{
    Q_OBJECT
public:
    SortableListBoxInput(bool sortable, bool checkable, QWidget* parent = nullptr);

    void clear();
    void setItems(const QVariant& items);
    void setItems(const QStringList& items);
    void setTitles(const QHash<QString, QString>& titles);
    void setCheckedItems(const QStringList& values);

    QStringList checkedItems() const;
    QVariant checkStates() const;
    QVariant selectionStates() const;
    QVariant order() const;
    QVariant items() const;
    QString currentValue() const;

    void insertValue(const QString& text, bool replaceCurrent, bool makeCurrent);

    ListWidgetMulti* listWidget() const { return list; }
    UpDownInput* arrows() const { return updown; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void itemsChanged(const QVariant& items);
    void currentTextChanged(const QString& text);
    void selectedChanged(const QVariant& checked);
    void checkedChanged(const QVariant& checked);
    void orderChanged(const QVariant& order);
    void valueChanged(int valueIndex);
    void itemDoubleClicked(int row);

public slots:
    void syncUpdownPosition();

protected slots:
    void clickedOnListOfFields(QListWidgetItem* item);
    void DblClickedOnListOfFields(QListWidgetItem* item);
    void moveUp(int value);
    void moveDown(int value);
    void currentRowChangedList(int index);
    void checkedChanged();
    void selectionChanged();
    void needSyncUpDown();

private:
    static int itemIndex(const QListWidgetItem* item);
    QString valueOf(const QListWidgetItem* item) const;
    QListWidgetItem* newItem(const QString& text, int index) const;
    void applyTitles();
    // Items in item-index order.
    QVector<QListWidgetItem*> itemsByIndex() const;
    void finishMove(int scrollRow, QListWidgetItem* current);

    ListWidgetMulti* list = nullptr;
    UpDownInput* updown = nullptr;
    QWidget* updownColumn = nullptr;
    bool sortable = false;
    bool checkable = false;
    bool moving = false;
    int anchorRow = -1;
    QHash<QString, QString> titles;
    QHash<QString, QString> valuesByTitle;
};
