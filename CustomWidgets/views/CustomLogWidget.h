#pragma once

#include <QListWidget>

// The message log: one line per message, "hh:mm:ss message", coloured by
// severity (0 EMERG .. 7 DEBUG); the extra text stays behind the line.
class CustomLogWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit CustomLogWidget(QWidget* parent = nullptr);

signals:
    void errorOccured();

public slots:
    void logMessage(const QString& message, const QString& extra, int severity);
    void logMessage(const QString& message, const QString& extra);
    void logMessage(const QString& message);
    void showExtraInfo();
    void copyExtraInfo();

private:
    QString currentExtra() const;

    // Messages above this severity are dropped, so DEBUG never shows.
    int severityLimit = 6;
};
