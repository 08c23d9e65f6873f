/*
 * Adds grips and a themed background to splitter handles as panes arrive, and turns pane sizes
 * into a string list and back. addWidget() lets QSplitter create the handle, then decorateHandle()
 * lays it out with colours chosen by isDarkLook(). The look is fixed at that moment, so
 * orientation, parent and application style must be in place before the second pane.
 */
#include "CustomSplitter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>

namespace {
int rgbSum(const QColor& c)
{
    return c.red() + c.green() + c.blue();
}
}

CustomSplitter::CustomSplitter(QWidget* parent, bool highlightHandle)
    : QSplitter(parent)
    , highlightHandle(highlightHandle)
{
}

void CustomSplitter::addWidget(QWidget* widget)
{
    QSplitter::addWidget(widget);
    // The new pane's handle has the same index as the pane and exists only after the base call.
    // The first pane has no visible handle, so it is skipped.
    if (count() > 1)
        decorateHandle(handle(count() - 1));
}

bool CustomSplitter::isDarkLook(const QWidget* h) const
{
    const QWidget* top = h;
    while (top->parentWidget())
        top = top->parentWidget();
    // 384 is three times 128, so a window whose channels average below the middle counts as dark:
    // (40, 40, 40) gives 120.
    if (rgbSum(top->palette().color(QPalette::Window)) < 384)
        return true;

    const QString sheet = qApp ? qApp->styleSheet() : QString();
    if (sheet.contains(QLatin1String("background"))) {
        // Matched as plain text anywhere in the sheet; "#30" is a prefix that also catches
        // #303030.
        static const char* const darkMarks[] = {"#1e1e1e", "#2d2d2d", "#30", "rgb(30", "rgb(45"};
        for (const char* mark : darkMarks) {
            if (sheet.contains(QLatin1String(mark)))
                return true;
        }
    }

    // Last resort: a very dark Base colour on the handle or an ancestor, averaging under about 67
    // per channel.
    for (const QWidget* w = h; w; w = w->parentWidget()) {
        const QColor base = w->palette().color(QPalette::Base);
        if (base.isValid() && rgbSum(base) < 200)
            return true;
    }
    return false;
}

void CustomSplitter::decorateHandle(QSplitterHandle* h)
{
    if (!h)
        return;
    const bool sideBySide = orientation() == Qt::Horizontal;
    // The lines stack along the handle: downwards between panes side by side, across between
    // stacked panes.
    QBoxLayout* layout = sideBySide ? static_cast<QBoxLayout*>(new QVBoxLayout(h))
                                    : static_cast<QBoxLayout*>(new QHBoxLayout(h));
    auto setThickness = [&](int px) {
        if (sideBySide)
            h->setFixedWidth(px);
        else
            h->setFixedHeight(px);
    };
    setThickness(10);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();

    const bool dark = isDarkLook(h);
    // A handle paints no style-sheet background of its own without this.
    if (highlightHandle || dark)
        h->setAttribute(Qt::WA_StyledBackground);
    if (highlightHandle) {
        h->setStyleSheet(QStringLiteral("QSplitterHandle { background: #99b4d1; }"));
        // Replaces the 10 pixels set above; the unhighlighted looks keep them.
        setThickness(4);
    } else if (dark) {
        h->setStyleSheet(QStringLiteral("QSplitterHandle { background: #3c3c3c; }"));
    }

    const QString gripSheet = dark
        ? QStringLiteral("QFrame { color: #707070; background-color: #707070; border: none; }")
        : QStringLiteral("QFrame { color: #a0a0a0; background-color: #a0a0a0; border: none; }");
    for (int i = 0; i < 3; ++i) {
        auto* line = new QFrame(h);
        line->setFrameShape(sideBySide ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        line->setStyleSheet(gripSheet);
        layout->addWidget(line);
    }
    layout->addStretch();
}

void CustomSplitter::restoreSizes(const QVariant& v)
{
    if (!v.isValid())
        return;
    QList<int> list;
    // Text that is not a number becomes 0, which collapses that pane.
    for (const QString& s : v.toStringList())
        list << s.toInt();
    if (!list.isEmpty())
        setSizes(list);
}

QVariant CustomSplitter::saveSizes() const
{
    const QList<int> current = sizes();
    // A first size of 0 means not laid out yet or collapsed; the invalid result is one that
    // restoreSizes() ignores.
    if (current.isEmpty() || current.first() <= 0)
        return QVariant();
    QStringList list;
    for (int s : current)
        list << QString::number(s);
    return list;
}
