#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QAbstractItemDelegate;
class QLineEdit;
class QToolButton;

// A line that shows a table value as text, with a "..." button that opens
// the table in a dialog for editing. The value is a list of two entries: the
// column headers and the rows, each row a list of cell values.
class TablePopupEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TablePopupEditor(QWidget* parent = nullptr, const QString& windowTitle = QString());

    QLineEdit* lineEdit() const { return m_lineEdit; }

public slots:
    void openWindow();
    QVariant getValue() const { return m_value; }
    void setValue(const QVariant& value);
    // Not owned; null for the dialog's own.
    void setDelegate(QAbstractItemDelegate* delegate);
    // Each row as "(a; b)", the rows joined by one blank; empty for a value
    // of any other shape.
    QString asString() const;

private:
    QLineEdit* m_lineEdit = nullptr;
    QToolButton* m_button = nullptr;
    QPointer<QAbstractItemDelegate> m_delegate;
    QVariant m_value;
    QString m_windowTitle;
};
