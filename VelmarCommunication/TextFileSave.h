#pragma once

class QString;
class QWidget;

// Asks for a file name through the prompt seam (suggesting `suggestedName`)
// and writes `text` there as UTF-8. Nothing happens when none is chosen.
void saveTextToChosenFile(QWidget *parent, const QString &title, const QString &suggestedName,
                          const QString &filter, const QString &text);
