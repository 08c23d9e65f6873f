#pragma once

#include <QDialog>

class QLineEdit;

// A text input dialog whose line edit can be limited in length and held to a
// regular expression.
class InputDialogLimits : public QDialog
{
    Q_OBJECT

public:
    InputDialogLimits(const QString& title, const QString& label, const QString& text, QWidget* parent = nullptr);

    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    // Case-sensitive, QRegExp syntax. An invalid pattern is reported on the
    // debug output and dropped: then any text is accepted.
    const QString& regExp() const { return m_regExp; }
    void setRegExp(const QString& pattern);

    QString text() const;
    QLineEdit* lineEdit() const { return m_lineEdit; }

    // The text entered, or the empty text when cancelled. maxLength applies
    // above 0, pattern when not empty.
    static QString getText(const QString& title, const QString& label, const QString& text, bool* ok,
                           int maxLength = 0, const QString& pattern = QString());

private:
    QLineEdit* m_lineEdit = nullptr;
    int m_maxLength = 0;
    QString m_regExp;
};
