#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QsciScintilla;

// The find/replace bar under a script editor. Plain text, case-insensitive,
// never wraps around the start or end of the text.
class SearchWidgetPascal : public QFrame
{
    Q_OBJECT

public:
    // Milliseconds from some fixed point; only differences are used.
    using Clock = std::function<qint64()>;
    // Asked when Replace All has run past its deadline; true goes on.
    using ContinueQuestion = std::function<bool(QWidget* parent)>;

    static constexpr qint64 ReplaceAllDeadlineMs = 60000;

    explicit SearchWidgetPascal(QsciScintilla* editor, QWidget* parent = nullptr);
    ~SearchWidgetPascal() override;

    // Seams for Replace All's deadline; an empty function restores the default.
    void setClock(Clock clock);
    void setContinueQuestion(ContinueQuestion question);

    QString lastSearchText() const { return m_lastSearchText; }
    // 0 no search in progress, 1 forward, 2 backward.
    int searchDirection() const { return m_searchDirection; }

    QLineEdit* findEdit() const { return m_findEdit; }
    QLineEdit* replaceEdit() const { return m_replaceEdit; }
    QPushButton* prevButton() const { return m_prevButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* replaceButton() const { return m_replaceButton; }
    QPushButton* replaceAndFindButton() const { return m_replaceAndFindButton; }
    QPushButton* replaceAllButton() const { return m_replaceAllButton; }
    QPushButton* closeButton() const { return m_closeButton; }

public slots:
    void startSearch(QString text);
    void resetSearch();

private slots:
    bool findNext(bool doNotWrap);
    bool findNext();
    bool findPrev(bool doNotWrap);
    bool findPrev();
    void replace();
    void replaceAndFind();
    void replaceAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The search in the editor. QScintilla's own case-insensitive search
    // folds only ASCII letters, so the bar folds case itself (Cyrillic too).
    bool findFirst(const QString& text, bool forward);
    bool continueFind();
    void replaceFound(const QString& replacement);
    bool locate(long from, long& matchStart, long& matchEnd) const;
    void selectFound(long start, long end);
    bool askToContinue();

    QLineEdit* m_findEdit = nullptr;
    QLineEdit* m_replaceEdit = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_replaceButton = nullptr;
    QPushButton* m_replaceAndFindButton = nullptr;
    QPushButton* m_replaceAllButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QsciScintilla* m_editor = nullptr;
    QString m_lastSearchText;
    int m_searchDirection = 0;
    // Search in progress in the editor: what, which way, where it goes on.
    bool m_findActive = false;
    bool m_findForward = true;
    QString m_findText;
    long m_findPos = 0;
    Clock m_clock;
    ContinueQuestion m_continueQuestion;
};
