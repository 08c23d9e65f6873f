#pragma once

#include <QFrame>
#include <QString>

class QLineEdit;
class QPushButton;

namespace VmEditor {

class ScriptRedactor;

// The find/replace bar of a script editor, created hidden; the editor's
// search signal fills the find field and shows it. Plain text,
// case-insensitive, no wrap around the ends of the text.
class SearchWidgetPascal : public QFrame
{
    Q_OBJECT

public:
    SearchWidgetPascal(ScriptRedactor* editor, QWidget* parent = nullptr);
    ~SearchWidgetPascal() override;

    QLineEdit* findEdit() const { return m_findEdit; }
    QLineEdit* replaceEdit() const { return m_replaceEdit; }
    QPushButton* prevButton() const { return m_prevButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* replaceButton() const { return m_replaceButton; }
    QPushButton* replaceAndFindButton() const { return m_replaceAndFindButton; }
    QPushButton* replaceAllButton() const { return m_replaceAllButton; }
    QPushButton* closeButton() const { return m_closeButton; }

public slots:
    // Takes text (when not empty) as the text to find and focuses the field.
    void startSearch(const QString& text);
    // True when a match was found and selected.
    bool findNext();
    bool findPrev();
    // Replaces the selection when it is a match.
    bool replace();
    bool replaceAndFind();
    // The number of replacements, in one undo step.
    int replaceAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool find(bool backward);
    bool selectionMatches() const;

    ScriptRedactor* m_editor = nullptr; // not owned
    QLineEdit* m_findEdit = nullptr;
    QLineEdit* m_replaceEdit = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_replaceButton = nullptr;
    QPushButton* m_replaceAndFindButton = nullptr;
    QPushButton* m_replaceAllButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace VmEditor
