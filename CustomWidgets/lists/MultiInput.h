#pragma once

#include <QMap>
#include <QVariant>
#include <QWidget>

class CustomEventsLineEdit;
class QPushButton;

// A value made of several named choices, shown as "name; name" with a "..."
// button that opens a check list. The value is a uint bit mask (isMask) or a
// list of choice values written as decimal strings.
class MultiInput : public QWidget
{
    Q_OBJECT
public:
    MultiInput(bool isMask, const QString& editorLabel, const QString& editorTitle, QWidget* parent = nullptr);

    void setValues(const QVariant& v);

    QMap<int, QString> choices;
    QVariant value;

signals:
    void valuesChanged(const QVariant& v);

protected slots:
    void openWindow();

private:
    QStringList chosenNames() const;

    bool isMask = false;
    CustomEventsLineEdit* line = nullptr;
    QPushButton* button = nullptr;
    QString editorLabel;
    QString editorTitle;
};
