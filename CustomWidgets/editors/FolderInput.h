#pragma once

#include "CustomEventsLineEdit.h"

class QPushButton;

// A line edit with a browse button that picks a folder. path() gives the
// folder with forward slashes and a trailing "/".
class FolderInput : public CustomEventsLineEdit
{
    Q_OBJECT
public:
    explicit FolderInput(QWidget* parent = nullptr);

    // Build path() from the text as typed even if no such folder exists.
    bool acceptMissingPath = false;

    QString path() const;

signals:
    void folderChanged(const QString& folder);

protected slots:
    void textChangedS(const QString& text);
    void openWindow();

private:
    QPushButton* button = nullptr;
    QString lastExistingPath;
};
