/*
 * Tests the splitter's handle decoration and size storage, and the log's line colours, error
 * signal and context actions. The splitter tests build panes under a chosen style sheet or
 * palette, then inspect the handle's children, its style sheet and, where a background is
 * expected, the painted pixel. The log tests feed messages in and read back the list items, while
 * the dialog test answers a modal message box from a timer. Style sheet and clipboard belong to
 * the whole application, so the tests set them up before relying on them.
 */
#include "CustomLogWidget.h"
#include "CustomSplitter.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitterHandle>

namespace {

// Looks at direct children only, so a frame nested deeper would not be counted as a grip.
QList<QFrame*> grips(QSplitterHandle* h)
{
    return h->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
}

// Sets the application style sheet for one scope.
class AppStyleSheet
{
public:
    // The initialiser runs before the body, so the old sheet is read before it is replaced.
    explicit AppStyleSheet(const QString& sheet)
        : saved(qApp->styleSheet())
    {
        qApp->setStyleSheet(sheet);
    }
    // Also runs when an ASSERT leaves the test early, so one failed case doesn't restyle later
    // tests.
    ~AppStyleSheet() { qApp->setStyleSheet(saved); }

private:
    QString saved;
};

// Finds the first action with exactly this text, or gives nullptr. The texts are the source ones,
// so no translator may be installed.
QAction* action(QWidget* w, const QString& text)
{
    for (QAction* a : w->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

}

TEST(CustomSplitter, DecoratesTheHandleInFrontOfEachAddedPane)
{
    CustomSplitter splitter(nullptr, false);
    splitter.addWidget(new QLabel(QStringLiteral("one")));
    // The handle at index 0 stands before the first pane and is hidden by QSplitter, so a single
    // pane must leave it bare.
    for (int i = 0; i < splitter.count(); ++i)
        EXPECT_TRUE(grips(splitter.handle(i)).isEmpty());

    splitter.addWidget(new QLabel(QStringLiteral("two")));
    EXPECT_TRUE(grips(splitter.handle(0)).isEmpty());
    QSplitterHandle* h = splitter.handle(1);
    const auto lines = grips(h);
    ASSERT_EQ(lines.size(), 3);
    for (QFrame* f : lines) {
        EXPECT_EQ(f->frameShape(), QFrame::HLine);
        EXPECT_EQ(f->frameShadow(), QFrame::Plain);
        EXPECT_EQ(f->styleSheet(), QStringLiteral("QFrame { color: #a0a0a0; background-color: #a0a0a0; border: none; }"));
    }
    EXPECT_EQ(h->minimumWidth(), 10);
    EXPECT_EQ(h->maximumWidth(), 10);
    EXPECT_TRUE(h->styleSheet().isEmpty());

    // a pane added the plain QSplitter way keeps a plain handle
    static_cast<QSplitter&>(splitter).addWidget(new QLabel(QStringLiteral("three")));
    // QSplitter::addWidget is not virtual, so the call through the base reference never reaches
    // decorateHandle().
    EXPECT_TRUE(grips(splitter.handle(2)).isEmpty());
}

TEST(CustomSplitter, LookFollowsTheThemeAndTheHighlight)
{
    struct Case {
        const char* name;
        QString appSheet;
        bool darkPalette;
        bool highlight;
        Qt::Orientation orientation;
        QString handleSheet;
        int thickness;
        QString gripColour;
    };
    const QString light = QStringLiteral("#a0a0a0");
    const QString dark = QStringLiteral("#707070");
    // The cases cover separate routes through isDarkLook(). The second holds the marker #1e1e1e
    // but no "background", and markers count only in a sheet that has that word, so it stays
    // light. The last matches on "rgb(30", and its highlight replaces the dark background while
    // the grips keep the dark colour.
    const Case cases[] = {
        {"dark application style sheet", QStringLiteral("QWidget { background: #2d2d2d; }"), false, false, Qt::Horizontal,
            QStringLiteral("QSplitterHandle { background: #3c3c3c; }"), 10, dark},
        {"dark marker without background is light", QStringLiteral("QWidget { color: #1e1e1e; }"), false, false,
            Qt::Horizontal, QString(), 10, light},
        {"dark window palette", QString(), true, false, Qt::Vertical,
            QStringLiteral("QSplitterHandle { background: #3c3c3c; }"), 10, dark},
        {"highlight on light", QString(), false, true, Qt::Horizontal,
            QStringLiteral("QSplitterHandle { background: #99b4d1; }"), 4, light},
        {"highlight on dark", QStringLiteral("QMainWindow { background: rgb(30, 30, 30); }"), false, true, Qt::Vertical,
            QStringLiteral("QSplitterHandle { background: #99b4d1; }"), 4, dark},
    };
    for (const Case& c : cases) {
        // Must be set before the panes are added, since the look is decided once, when a handle is
        // decorated. Declared before the window, it also outlives it.
        AppStyleSheet sheet(c.appSheet);
        QWidget window;
        if (c.darkPalette) {
            QPalette p = window.palette();
            // The channels add up to 120, well under the limit of 384 for a light window.
            p.setColor(QPalette::Window, QColor(40, 40, 40));
            window.setPalette(p);
        }
        // The parent is given at construction because the dark check climbs from the handle to the
        // top-level widget and reads its palette. The window also deletes the splitter.
        auto* splitter = new CustomSplitter(&window, c.highlight);
        // Set before the panes, as decorateHandle() reads the orientation to choose the layout,
        // the fixed side and the line shape.
        splitter->setOrientation(c.orientation);
        splitter->addWidget(new QLabel(QStringLiteral("a")));
        splitter->addWidget(new QLabel(QStringLiteral("b")));
        QSplitterHandle* h = splitter->handle(1);
        EXPECT_EQ(h->styleSheet(), c.handleSheet) << c.name;
        // Panes side by side have a handle of fixed width; stacked panes have one of fixed height.
        const int thickness = c.orientation == Qt::Horizontal ? h->maximumWidth() : h->maximumHeight();
        EXPECT_EQ(thickness, c.thickness) << c.name;
        const auto lines = grips(h);
        ASSERT_EQ(lines.size(), 3) << c.name;
        EXPECT_TRUE(lines.first()->styleSheet().contains(c.gripColour)) << c.name;
        EXPECT_EQ(lines.first()->frameShape(), c.orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine) << c.name;
        if (!c.handleSheet.isEmpty()) {
            // the colour really shows at the handle's edge
            window.resize(200, 200);
            splitter->resize(200, 200);
            ASSERT_TRUE(WidgetTest::showAndWait(&window));
            const QImage img = window.grab().toImage();
            // Cuts the seven characters from '#' on, such as #3c3c3c, the same lower-case form
            // that QColor::name() returns.
            const QString colour = c.handleSheet.mid(c.handleSheet.indexOf('#'), 7);
            // The corner is clear of the grips, which the stretches at both ends of the layout
            // keep in the middle.
            EXPECT_EQ(img.pixelColor(h->mapTo(&window, QPoint(0, 0))).name(), colour) << c.name;
        }
    }
}

TEST(CustomSplitter, SizesRoundTripThroughASettingsValue)
{
    CustomSplitter splitter(nullptr, false);
    splitter.addWidget(new QLabel(QStringLiteral("left")));
    splitter.addWidget(new QLabel(QStringLiteral("right")));
    // Before the first layout the sizes are zero, and saveSizes() takes a first size of zero as
    // nothing worth saving.
    EXPECT_FALSE(splitter.saveSizes().isValid()) << "never laid out";

    splitter.resize(410, 200);
    ASSERT_TRUE(WidgetTest::showAndWait(&splitter));
    splitter.restoreSizes(QStringList{QStringLiteral("100"), QStringLiteral("300")});
    const QList<int> restored = splitter.sizes();
    ASSERT_EQ(restored.size(), 2);
    // Tests the ratio and not exact pixels, because the splitter fits the requested 100 and 300 to
    // the space it has.
    EXPECT_LT(restored.at(0) * 2, restored.at(1)) << "the restored proportion holds";
    const QVariant saved = splitter.saveSizes();
    ASSERT_TRUE(saved.isValid());
    EXPECT_EQ(saved.toStringList(),
        (QStringList{QString::number(restored.at(0)), QString::number(restored.at(1))}));

    splitter.restoreSizes(QVariant());
    splitter.restoreSizes(QStringList());
    // Neither an invalid value nor an empty list may disturb the current layout.
    EXPECT_EQ(splitter.sizes(), restored);

    // a non-number collapses its pane; a collapsed first pane is not saved
    splitter.restoreSizes(QStringList{QStringLiteral("abc"), QStringLiteral("400")});
    // toInt() turns "abc" into 0, and a size of 0 collapses the pane.
    EXPECT_EQ(splitter.sizes().first(), 0);
    EXPECT_FALSE(splitter.saveSizes().isValid());
}

// Lower numbers are more severe. 7 is above the limit of 6 and leaves no line, 6 is plain, 5 is
// yellow, and 4 or less is red and raises the signal.
TEST(CustomLogWidget, SeverityDecidesLineColourAndErrorSignal)
{
    struct Case {
        int severity;
        bool line;
        QColor background; // invalid: default
        bool error;
    };
    const QColor red(255, 100, 100, 255);
    const Case cases[] = {
        {7, false, QColor(), false},
        {6, true, QColor(), false},
        {5, true, QColor(Qt::yellow), false},
        {4, true, red, true},
        {3, true, red, true},
        {0, true, red, true},
    };
    for (const Case& c : cases) {
        CustomLogWidget log;
        QSignalSpy error(&log, &CustomLogWidget::errorOccured);
        log.logMessage(QStringLiteral("message"), QStringLiteral("extra"), c.severity);
        // Has to be an ASSERT, since item(0) is dereferenced below and is null in an empty list.
        ASSERT_EQ(log.count(), c.line ? 1 : 0) << c.severity;
        EXPECT_EQ(error.count(), c.error ? 1 : 0) << c.severity;
        if (!c.line)
            continue;
        QListWidgetItem* item = log.item(0);
        // A brush that was never set still reports a colour, so its NoBrush style is mapped to the
        // invalid QColor used in the table.
        EXPECT_EQ(item->background().style() == Qt::NoBrush ? QColor() : item->background().color(), c.background)
            << c.severity;
        EXPECT_EQ(item->data(Qt::UserRole).toString(), QStringLiteral("extra"));
        const QString text = item->text();
        // The first eight characters are the time; the rest is a space and the message. Checking
        // the format alone keeps the test independent of the clock.
        EXPECT_TRUE(QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss")).isValid()) << text.toStdString();
        EXPECT_EQ(text.mid(8), QStringLiteral(" message"));
    }
}

// Both overloads without a severity pass 6, which is within the limit but gets no colour and no
// signal.
TEST(CustomLogWidget, ShortFormsLogAsInformation)
{
    CustomLogWidget log;
    QSignalSpy error(&log, &CustomLogWidget::errorOccured);
    log.logMessage(QStringLiteral("one"));
    log.logMessage(QStringLiteral("two"), QStringLiteral("more"));
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(log.item(0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(log.item(1)->data(Qt::UserRole).toString(), QStringLiteral("more"));
    EXPECT_EQ(error.count(), 0);
}

TEST(CustomLogWidget, ContextActionsShowAndCopyTheExtraText)
{
    CustomLogWidget log;
    EXPECT_EQ(log.contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* show = action(&log, QStringLiteral("Show extra info"));
    QAction* copy = action(&log, QStringLiteral("Copy info"));
    ASSERT_NE(show, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(log.actions().indexOf(show), 0);

    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger(); // no current line
    // With no current line the extra text is empty, and an empty text must not overwrite the
    // clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    log.logMessage(QStringLiteral("plain"), QString(), 6);
    log.logMessage(QStringLiteral("failed"), QStringLiteral("stack trace"), 3);

    log.setCurrentRow(0); // no extra text: nothing shows
    // opensModal() keeps watching for 300 ms, so this also waits out a dialog that opens late.
    EXPECT_FALSE(WidgetTest::opensModal([&] { show->trigger(); }));

    log.setCurrentRow(1);
    QString title;
    QString text;
    // Registered before the trigger because the message box blocks inside trigger() with its own
    // event loop, and the polling timer fires in that loop. The captured locals are still alive
    // then.
    WidgetTest::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        // Ends the box's event loop, which lets show->trigger() return.
        box->button(QMessageBox::Ok)->click();
    });
    show->trigger();
    EXPECT_EQ(title, QStringLiteral("Extra info"));
    EXPECT_EQ(text, QStringLiteral("stack trace"));

    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("stack trace"));
}
