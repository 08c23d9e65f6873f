/*
 * Builds a timestamped list of messages and keeps each message's extra text on its list item. The
 * short logMessage() forms feed the full one, which filters, colours, appends and scrolls. The two
 * context actions read the extra text back through currentExtra(), so they work on the current
 * line.
 */
#include "CustomLogWidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTime>

namespace {
// The scale runs downwards: a smaller number is more severe, hence the <= tests against the
// warning level.
constexpr int severityNotice = 5;
constexpr int severityWarning = 4;
constexpr int severityInfo = 6;
}

CustomLogWidget::CustomLogWidget(QWidget* parent)
    : QListWidget(parent)
{
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* show = new QAction(tr("Show extra info"), this);
    auto* copy = new QAction(tr("Copy info"), this);
    connect(show, &QAction::triggered, this, &CustomLogWidget::showExtraInfo);
    connect(copy, &QAction::triggered, this, &CustomLogWidget::copyExtraInfo);
    addAction(show);
    addAction(copy);
}

void CustomLogWidget::logMessage(const QString& message, const QString& extra, int severity)
{
    if (severity > severityLimit)
        return;
    auto* line = new QListWidgetItem(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + message);
    if (severity == severityNotice)
        line->setBackground(QColor(Qt::yellow));
    else if (severity <= severityWarning)
        line->setBackground(QColor(255, 100, 100, 255));
    // currentExtra() reads the same role, so the two must change together.
    line->setData(Qt::UserRole, extra);
    addItem(line);
    scrollToItem(line);
    // Emitted last, so a connected slot already finds the line in the list.
    if (severity <= severityWarning)
        emit errorOccured();
}

void CustomLogWidget::logMessage(const QString& message, const QString& extra)
{
    logMessage(message, extra, severityInfo);
}

void CustomLogWidget::logMessage(const QString& message)
{
    logMessage(message, QString(), severityInfo);
}

// Gives an empty string both without a current line and for a line without extra text; callers
// treat the two alike.
QString CustomLogWidget::currentExtra() const
{
    const QListWidgetItem* line = currentItem();
    return line ? line->data(Qt::UserRole).toString() : QString();
}

void CustomLogWidget::showExtraInfo()
{
    const QString extra = currentExtra();
    if (!extra.isEmpty())
        QMessageBox::information(this, tr("Extra info"), extra, QMessageBox::Ok);
}

void CustomLogWidget::copyExtraInfo()
{
    const QString extra = currentExtra();
    if (!extra.isEmpty())
        QApplication::clipboard()->setText(extra);
}
