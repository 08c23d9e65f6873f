#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

// Sets colours of the application palette for one test and restores the
// palette afterwards. Roles given an invalid colour keep theirs.
class PaletteGuard
{
public:
    explicit PaletteGuard(const QColor& base, const QColor& window = QColor(),
                          const QColor& highlight = QColor())
        : saved(QApplication::palette())
    {
        QPalette palette = saved;
        palette.setColor(QPalette::Base, base);
        if (window.isValid())
            palette.setColor(QPalette::Window, window);
        if (highlight.isValid())
            palette.setColor(QPalette::Highlight, highlight);
        QApplication::setPalette(palette);
    }
    ~PaletteGuard() { QApplication::setPalette(saved); }
    PaletteGuard(const PaletteGuard&) = delete;
    PaletteGuard& operator=(const PaletteGuard&) = delete;

private:
    QPalette saved;
};
