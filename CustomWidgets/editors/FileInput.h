#pragma once

#include "CustomEventsLineEdit.h"

class QPushButton;

// A line edit with a browse button that picks a file to open. path() gives
// the path with forward slashes; a network path keeps its two backslashes.
class FileInput : public CustomEventsLineEdit
{
    Q_OBJECT
public:
    explicit FileInput(QWidget* parent = nullptr);

    // Build path() from the last text even if it names nothing that exists.
    bool acceptMissingPath = false;
    // Name filter of the file dialog; empty for all files.
    QString fileFilter;

    QString path() const;

signals:
    void fileChanged(const QString& file);

protected slots:
    void textChangedS();
    void openWindow();

private:
    QPushButton* button = nullptr;
    QString lastExistingPath;
    QString lastText;
};
