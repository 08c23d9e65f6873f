#pragma once

#include <QList>
#include <QWidget>

namespace VmEditor {

class ScriptRedactor;

// The gutter lines of the last paint: y of each painted line's top, one final
// y where painting stopped, and each painted line's 0-based number.
class LinesInfo
{
public:
    // The next painted line: its top and bottom y and its number; false after
    // the last one. Reading past that throws std::out_of_range.
    bool getNextLineInfo(int &top, int &bottom, int &line);
    int position() const { return readPosition; }

    // Filled by the gutter's paint.
    void addLine(int top, int line);
    void finish(int bottom);

    QList<int> tops;
    QList<int> lines;

private:
    int readPosition = 0;
};

// The line-number gutter of a ScriptRedactor (its parent and its editor). A
// click on a number marks it; the mark is visual only.
class LineNumberArea : public QWidget
{
    Q_OBJECT

public:
    explicit LineNumberArea(ScriptRedactor *editor);

    QSize sizeHint() const override;

    // -1 when no line is marked.
    int markedLine() const { return marked; }
    const LinesInfo &linesInfo() const { return info; }
    void setLinesInfo(const LinesInfo &lines) { info = lines; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    ScriptRedactor *editor;
    int marked = -1;
    LinesInfo info;
};

} // namespace VmEditor
