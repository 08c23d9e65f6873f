#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

class CustomEventsLineEdit;
class QPushButton;

// A list of strings chosen from a fixed set, shown joined by "; " with a
// "..." button that opens a check list (which shows the titles).
class MultiInputString : public QWidget
{
    Q_OBJECT
public:
    MultiInputString(const QString& editorLabel, const QString& editorTitle, QWidget* parent = nullptr);

    void setValues(const QStringList& v);
    QStringList currentValues() const { return values; }

    QStringList choices;
    QHash<QString, QString> titles;

signals:
    void dblClick();
    void valuesChanged(const QStringList& v);

protected slots:
    void openWindow();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    CustomEventsLineEdit* line = nullptr;
    QPushButton* button = nullptr;
    QStringList values;
    QString editorLabel;
    QString editorTitle;
};
