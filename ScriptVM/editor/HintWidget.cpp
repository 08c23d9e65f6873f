/*
 * Shows a single hint, or one of several that the Prev and Next buttons step through in a circle.
 * setHints chooses between the two forms, and showEntry brings the label and the counter in line
 * with an index. Stepping works only while the list holds at least two texts and the current index
 * is not negative.
 */
#include "HintWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QStyle>

namespace VmEditor {

CustomLabel::CustomLabel(QWidget *parent) : QLabel(parent) {}

QSize CustomLabel::sizeHint() const
{
    // Polishing first applies the style's font, so the width is measured with the font that gets
    // painted.
    ensurePolished();
    const QFontMetrics metrics(font());
    // An estimate from the average character: 20 characters at 10 pixels and margin 0 give 200.
    const int width = qMax(text().size() * (metrics.averageCharWidth() + margin()),
                           QApplication::globalStrut().width());
    return QSize(width, QLabel::sizeHint().height());
}

QSize CustomLabel::minimumSizeHint() const
{
    ensurePolished();
    // The minimum width equals the preferred one, so a layout does not squeeze the label below it.
    return QSize(sizeHint().width(), QLabel::sizeHint().height());
}

HintWidget::HintWidget(QWidget *parent) : QFrame(parent)
{
    setFont(QFont(QStringLiteral("Courier"), 12));
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);

    prev = new QPushButton(tr("Prev"), this);
    prev->setFlat(true);
    next = new QPushButton(tr("Next"), this);
    next->setFlat(true);
    counter = new QLabel(this);
    label = new CustomLabel(this);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(prev, 0, 0);
    layout->addWidget(counter, 0, 1);
    layout->addWidget(next, 0, 2);
    layout->addWidget(label, 0, 3);

    connect(prev, &QPushButton::clicked, this, &HintWidget::prevHint);
    connect(next, &QPushButton::clicked, this, &HintWidget::nextHint);
}

QString HintWidget::text() const
{
    return label->text();
}

void HintWidget::showText(const QString &text)
{
    label->setText(text);
    label->resize(label->sizeHint().width(), label->minimumSizeHint().height());
}

void HintWidget::setNavigationVisible(bool visible)
{
    prev->setVisible(visible);
    counter->setVisible(visible);
    next->setVisible(visible);
}

void HintWidget::setHint(const QString &text)
{
    // With one entry nextHint and prevHint return early, whatever index an earlier list left in
    // current.
    hintList = QStringList{text};
    setNavigationVisible(false);
    showText(text);
    resize(sizeHint());
}

void HintWidget::setHints(const QStringList &texts)
{
    if (texts.isEmpty()) {
        setNavigationVisible(false);
        hintList.clear();
        showText(QString());
        current = -1;
    } else if (texts.size() == 1) {
        setHint(texts.first());
    } else {
        hintList = texts;
        current = 0;
        showEntry(0);
        setNavigationVisible(true);
    }
    resize(sizeHint());
}

void HintWidget::showEntry(int index)
{
    // The index must lie within hintList; index 1 of 5 reads "2 / 5".
    counter->setText(QString::number(index + 1) + QStringLiteral(" / ")
                     + QString::number(hintList.size()));
    showText(hintList.at(index));
}

void HintWidget::nextHint()
{
    if (hintList.size() < 2 || current < 0)
        return;
    current = (current + 1) % hintList.size();
    showEntry(current);
}

void HintWidget::prevHint()
{
    if (hintList.size() < 2 || current < 0)
        return;
    // The first entry needs its own case, since (0 - 1) % 3 is -1 in C++, not 2.
    current = current == 0 ? hintList.size() - 1 : current - 1;
    showEntry(current);
}

void HintWidget::moveTo(int x, int y)
{
    move(x, y);
}

} // namespace VmEditor
