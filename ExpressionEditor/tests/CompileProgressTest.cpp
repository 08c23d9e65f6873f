/*
 * Tests the dialog shown during a compile and the spinner inside it. reportState, called from a
 * worker thread or from the test, queues states 0 (start), 1 (step) and 2 (finish); exec works
 * through the queue, writes the log and closes at state 2. State 3 is a poll that returns whether
 * a cancel was requested, so a running compile learns of Escape or Cancel only by asking. The
 * indicator tests render the widget into an image and judge it by alpha values, then check its
 * timer and properties.
 */
#include "CompileProgress.h"
#include "QProgressIndicator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Drops one trailing newline, which would otherwise become an empty last entry. An empty log gives
// a list of one empty string.
QStringList logLines(const CompileProgress &dialog)
{
    QString text = dialog.logView()->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Runs fn on a thread of its own; joined by the destructor.
class Worker
{
public:
    explicit Worker(std::function<void()> fn) : thread(QThread::create(std::move(fn)))
    {
        thread->start();
    }
    // wait() has no timeout and runs no event loop, so fn must be able to end without the GUI
    // thread. Locals that fn captures by reference have to outlive the Worker.
    ~Worker()
    {
        thread->wait();
    }

private:
    std::unique_ptr<QThread> thread;
};

TEST(CompileProgressTest, BuildsNamedWidgetsAndTitleBarOnlyWindow)
{
    CompileProgress dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("CompileProgress"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CompileProgress"));
    for (const char *name : {"labelState", "ProgessIndicator", "textBrowser", "pushButtonCancel"})
        EXPECT_NE(dialog.findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("pushButtonCancel"))->text(),
              QStringLiteral("Cancel"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    // The hint combines the minimize and maximize bits, so this fails if either one is set.
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(dialog.timer()->interval(), 1000);
    EXPECT_GE(dialog.indicator()->minimumWidth(), 100);
}

// A compile that finishes on another thread before the modal loop starts
// still closes the dialog, with its lines in order.
TEST(CompileProgressTest, CompileFinishedBeforeExecClosesDialog)
{
    CompileProgress dialog;
    {
        // The Worker is joined at the end of this block, so all four reports are queued before
        // exec starts and no event loop has run in between.
        Worker worker([&] {
            dialog.reportState(0, QStringLiteral("Start compile"));
            dialog.reportState(1, QStringLiteral("Compile program a"));
            dialog.reportState(1, QStringLiteral("a Generate mashine code."));
            dialog.reportState(2, QStringLiteral("Complete compile"));
        });
    }
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(logLines(dialog),
              (QStringList{"Start compile", "Compile program a", "a Generate mashine code.",
                           "Complete compile"}));
    // The label shows the dialog's own wording for the state, while the log shows the reported
    // text.
    EXPECT_EQ(dialog.stateLabel()->text(), QStringLiteral("Compile complete"));
    EXPECT_FALSE(dialog.indicator()->isAnimated());
    EXPECT_FALSE(dialog.timer()->isActive());
    EXPECT_EQ(dialog.pendingCount(), 0);
}

// Unknown states vanish; entries behind the finished state wait for the
// next compile, whose clearLog drops them.
TEST(CompileProgressTest, DropsUnknownStatesAndKeepsEntriesAfterFinish)
{
    CompileProgress dialog;
    dialog.reportState(0, QStringLiteral("one"));
    dialog.reportState(4, QStringLiteral("four"));
    dialog.reportState(7, QStringLiteral("seven"));
    dialog.reportState(2, QStringLiteral("done"));
    dialog.reportState(1, QStringLiteral("late"));
    dialog.reportState(0, QStringLiteral("next"));
    EXPECT_EQ(dialog.reportState(3, QString()), false);
    // Six entries wait, states 4 and 7 among them, since those are dropped only when the queue is
    // worked through. The state 3 poll was answered directly and takes no place in it.
    EXPECT_EQ(dialog.pendingCount(), 6);

    dialog.exec();
    EXPECT_EQ(logLines(dialog), (QStringList{"one", "done"}));
    // Processing stops at state 2, so "late" and "next" are still queued.
    EXPECT_EQ(dialog.pendingCount(), 2);

    dialog.clearLog();
    EXPECT_EQ(dialog.pendingCount(), 0);
    EXPECT_TRUE(dialog.logView()->toPlainText().isEmpty());
}

// Escape and Cancel ask the running compile to stop without closing the
// dialog; the compile's next poll sees it, and its finish closes the dialog.
TEST(CompileProgressTest, EscapeAndCancelReachTheNextPoll)
{
    for (const bool useEscape : {true, false}) {
        SCOPED_TRACE(useEscape ? "Escape" : "Cancel button");
        CompileProgress dialog;
        dialog.requestCancel(); // stale request from an earlier compile
        // The flags are shared between two threads, hence atomic, and each starts with the value
        // opposite to the expected one.
        std::atomic<bool> firstPoll{true};
        std::atomic<bool> sawCancel{false};
        std::atomic<bool> stillOpen{false};
        // Declared after the dialog and the flags, so on an early exit it is destroyed, and its
        // thread joined, while they still exist.
        std::unique_ptr<Worker> worker;

        // The timer fires inside exec's event loop, so the worker's first poll comes after exec
        // has cleared the stale request.
        QTimer::singleShot(0, &dialog, [&] {
            worker = std::make_unique<Worker>([&] {
                dialog.reportState(0, QStringLiteral("Start compile"));
                firstPoll = dialog.reportState(3, QString());
                dialog.reportState(1, QStringLiteral("waiting"));
                // If the cancel gets lost, the loop ends after 20 seconds and the finish is still
                // reported, so the test fails on sawCancel and does not hang.
                const QDeadlineTimer deadline(20000);
                while (!deadline.hasExpired()) {
                    if (dialog.reportState(3, QString())) {
                        sawCancel = true;
                        break;
                    }
                    QThread::yieldCurrentThread();
                }
                dialog.reportState(2, QStringLiteral("Complete compile"));
            });
        });
        // Press once the worker's "waiting" line is shown, so the press
        // falls between two polls of the running compile.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (!dialog.logView()->toPlainText().contains(QStringLiteral("waiting")))
                return;
            // Stopping the timer first makes sure that the press happens once.
            poll.stop();
            if (useEscape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButtonCancel")),
                                  Qt::LeftButton);
            // Read right after the press, before control returns to exec's loop, to tell whether
            // the press itself closed the dialog.
            stillOpen = dialog.isVisible();
        });
        poll.start(5);

        EXPECT_EQ(dialog.exec(), 0);
        // Joins the thread before its results are checked.
        worker.reset();
        EXPECT_FALSE(firstPoll) << "exec clears an earlier cancel request";
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(sawCancel);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(logLines(dialog).last(), QStringLiteral("Complete compile"));
    }
}

TEST(CompileProgressTest, StateTextsDuringCompile)
{
    CompileProgress dialog;
    QStringList labels;
    dialog.reportState(0, QStringLiteral("Start compile"));
    // Runs within exec, where forceShow brings the label up to date at once, so it can be read
    // between two reports.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.forceShow();
        labels << dialog.stateLabel()->text();
        EXPECT_TRUE(dialog.indicator()->isAnimated());
        EXPECT_TRUE(dialog.timer()->isActive());
        // The text "step" goes to the log; the label says "Compiling..." because of state 1.
        dialog.reportState(1, QStringLiteral("step"));
        dialog.forceShow();
        labels << dialog.stateLabel()->text();
        dialog.reportState(2, QStringLiteral("Complete compile"));
    });
    dialog.exec();
    EXPECT_EQ(labels, (QStringList{"Compile start", "Compiling..."}));
}

// Pixels of a rendered indicator at angle 0, relative to its centre.
struct IndicatorCase
{
    // Offsets follow the image axes, with y growing downwards: {0, -40} lies 40 pixels above the
    // centre.
    int size;
    bool displayedWhenStopped;
    QPoint inked;  // inside the top capsule
    QPoint blank;  // inside the inner circle
    QPoint leftInked; // the fourth capsule, rotated to the left
};

QImage renderIndicator(QProgressIndicator &indicator)
{
    // A new QImage has undefined pixels, so it is made transparent first. Rendering with
    // DrawChildren alone leaves out the window background, so alpha above 0 marks what the
    // indicator painted.
    QImage image(indicator.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(QProgressIndicatorTest, PaintsTwelveCapsulesOnlyWhenAnimatedOrAskedTo)
{
    const IndicatorCase cases[] = {
        {100, true, {0, -40}, {0, -10}, {-40, 0}},
        {100, false, {0, -40}, {0, -10}, {-40, 0}},
        {20, true, {0, -7}, {0, -1}, {-7, 0}},
    };
    for (const IndicatorCase &c : cases) {
        SCOPED_TRACE(c.size);
        QProgressIndicator indicator;
        indicator.resize(c.size, c.size);
        indicator.setColor(Qt::black);
        indicator.setDisplayedWhenStopped(c.displayedWhenStopped);
        const QImage image = renderIndicator(indicator);
        const QPoint centre = indicator.rect().center();
        // The indicator was not started, so without displayedWhenStopped each pixel has to stay
        // empty.
        if (!c.displayedWhenStopped) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
            continue;
        }
        EXPECT_GT(qAlpha(image.pixel(centre + c.inked)), 200);
        EXPECT_EQ(qAlpha(image.pixel(centre + c.blank)), 0);
        // Twelve capsules stand 30 degrees apart, so the fourth is 90 degrees from the top one. It
        // has to be visible but fainter, which shows the fading tail.
        const int left = qAlpha(image.pixel(centre + c.leftInked));
        EXPECT_GT(left, 100);
        EXPECT_LT(left, qAlpha(image.pixel(centre + c.inked)));
    }
}

// Capsule bounds of the 100-pixel indicator: 7 wide, from 49 to 18 pixels
// above the centre.
TEST(QProgressIndicatorTest, LargeIndicatorCapsuleBounds)
{
    QProgressIndicator indicator;
    indicator.resize(100, 100);
    indicator.setDisplayedWhenStopped(true);
    const QImage image = renderIndicator(indicator);
    // For a 100-pixel widget the integer centre is (49, 49), so dy = -49 is image row 0 and a top
    // of 49 means that the capsule touches the upper edge.
    const QPoint c = indicator.rect().center();
    int top = -1, bottom = -1, leftMost = 1000, rightMost = -1000;
    // Five columns to each side hold the 7-pixel capsule with room to spare and leave out its
    // neighbours, whose inner ends are centred about 18 * sin(30) = 9 pixels aside. Alpha above
    // 128 counts a pixel as covered.
    for (int dy = -c.y(); dy < 0; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if (qAlpha(image.pixel(c.x() + dx, c.y() + dy)) > 128) {
                if (top < 0)
                    top = -dy;
                // Rows are scanned downwards, so the last write leaves the lowest covered row,
                // while top keeps the first.
                bottom = -dy;
                leftMost = qMin(leftMost, dx);
                rightMost = qMax(rightMost, dx);
            }
    EXPECT_EQ(top, 49);
    EXPECT_EQ(bottom, 19); // the capsule ends at 18, the last row half-covered
    // Both ends are included, hence the + 1: columns -3 to 3 make 7.
    EXPECT_EQ(rightMost - leftMost + 1, 7);
}

TEST(QProgressIndicatorTest, AnimationAndProperties)
{
    QProgressIndicator indicator;
    EXPECT_EQ(indicator.sizeHint(), QSize(20, 20));
    EXPECT_EQ(indicator.heightForWidth(37), 37);
    EXPECT_EQ(indicator.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(indicator.animationDelay(), 40);
    EXPECT_FALSE(indicator.isAnimated());

    // setProperty returns true only for a property declared in the class, so this checks the name
    // too. A new delay must not start the animation.
    EXPECT_TRUE(indicator.setProperty("delay", 5));
    EXPECT_EQ(indicator.animationDelay(), 5);
    EXPECT_FALSE(indicator.isAnimated());
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isAnimated());
    QTRY_VERIFY_WITH_TIMEOUT(indicator.currentAngle() != 0, 5000);
    // The angle advances by one capsule, 30 degrees, per step.
    QTRY_VERIFY_WITH_TIMEOUT(indicator.currentAngle() % 30 == 0, 5000);
    // Changing the delay while the animation runs must not stop it.
    indicator.setAnimationDelay(10);
    EXPECT_TRUE(indicator.isAnimated());
    EXPECT_EQ(indicator.property("delay").toInt(), 10);
    // Starting again resets the angle. No event loop runs before the next check, so no timer tick
    // can move it away from 0.
    indicator.startAnimation();
    EXPECT_EQ(indicator.currentAngle(), 0);
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimated());

    EXPECT_TRUE(indicator.setProperty("color", QColor(Qt::red)));
    EXPECT_EQ(indicator.color(), QColor(Qt::red));
    EXPECT_TRUE(indicator.setProperty("displayedWhenStopped", true));
    EXPECT_TRUE(indicator.isDisplayedWhenStopped());
}

} // namespace
