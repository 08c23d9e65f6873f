/*
 * Asks for one line of text, optionally limited in length and by a pattern. getText is the
 * complete path: it builds the dialog, applies the limits, runs it modally and returns the result.
 * The setters can also be used on a dialog built directly.
 */
#include "InputDialogLimits.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QVBoxLayout>

InputDialogLimits::InputDialogLimits(const QString& title, const QString& label, const QString& text,
                                     QWidget* parent)
    : QDialog(parent)
    , m_lineEdit(new QLineEdit(text, this))
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(label, this));
    layout->addWidget(m_lineEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last, because the size hint counts only the widgets already in the layout.
    setFixedSize(sizeHint());
}

void InputDialogLimits::setMaxLength(int length)
{
    m_maxLength = length;
    // Text that is already longer is cut: "abcdef" with a length of 4 becomes "abcd".
    m_lineEdit->setMaxLength(length);
}

void InputDialogLimits::setRegExp(const QString& pattern)
{
    m_regExp = pattern;
    // Only our own validators sit on the line edit; an earlier pattern's goes.
    const QValidator* previous = m_lineEdit->validator();
    // Detached before the delete, so the line edit never holds a dangling validator.
    m_lineEdit->setValidator(nullptr);
    delete previous;

    // The empty pattern would refuse every character: it means no limit.
    if (pattern.isEmpty())
        return;
    const QRegExp regExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    if (!regExp.isValid()) {
        qDebug().noquote() << QStringLiteral("InputDialogLimits: invalid regular expression(%1)").arg(pattern);
        // regExp() thus reports an empty pattern, matching the line edit, which has no validator
        // at this point.
        m_regExp.clear();
        return;
    }
    // Owned by the line edit, which deletes it unless a later setRegExp does so first.
    m_lineEdit->setValidator(new QRegExpValidator(regExp, m_lineEdit));
}

QString InputDialogLimits::text() const
{
    return m_lineEdit->text();
}

QString InputDialogLimits::getText(const QString& title, const QString& label, const QString& text, bool* ok,
                                   int maxLength, const QString& pattern)
{
    InputDialogLimits dialog(title, label, text);
    if (maxLength > 0)
        dialog.setMaxLength(maxLength);
    if (!pattern.isEmpty())
        dialog.setRegExp(pattern);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The flag separates a cancelled dialog from an accepted empty text, since both return an
    // empty string.
    if (ok)
        *ok = accepted;
    return accepted ? dialog.text() : QString();
}
