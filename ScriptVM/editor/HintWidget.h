#pragma once

#include <QFrame>
#include <QLabel>
#include <QStringList>

class QPushButton;

namespace VmEditor {

// A label as wide as its text in average characters, so a hint of a long
// signature is never elided by the layout.
class CustomLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CustomLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The framed one-line popup of the editor's call hint; with several texts
// it shows "Prev"/"Next" and a counter.
class HintWidget : public QFrame
{
    Q_OBJECT
public:
    explicit HintWidget(QWidget *parent = nullptr);

    void setHint(const QString &text);
    void setHints(const QStringList &texts);
    // Same size, new top-left corner.
    void moveTo(int x, int y);

    QStringList hints() const { return hintList; }
    int currentIndex() const { return current; }
    QString text() const;

    QPushButton *prevButton() const { return prev; }
    QPushButton *nextButton() const { return next; }
    QLabel *counterLabel() const { return counter; }
    CustomLabel *textLabel() const { return label; }

public slots:
    void nextHint();
    void prevHint();

private:
    void showText(const QString &text);
    void showEntry(int index);
    void setNavigationVisible(bool visible);

    QStringList hintList;
    int current = -1;
    QPushButton *prev = nullptr;
    QPushButton *next = nullptr;
    QLabel *counter = nullptr;
    CustomLabel *label = nullptr;
};

} // namespace VmEditor
