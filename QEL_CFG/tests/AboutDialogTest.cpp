/*
 * Checks the about dialog on its own and as opened from the main window: the build date it shows,
 * its layout, its Russian texts and that it closes either way. Tests of the date work on the
 * global stamp list, which a scope object empties and later restores, so stamps must be registered
 * after that object and before the dialog is created. For the modal case a polling timer is
 * started ahead of the blocking call and acts on the dialog from inside that call's event loop.
 */
#include "AboutDialog.h"
#include "WindowFixture.h"

#include <BuildStamp.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Swaps in an empty stamp registry, so the test's stamps alone count, and
// puts the program's stamps back afterwards.
class ScopedStamps
{
public:
    // The copy is taken in the initializer list, before the body clears the live list. The other
    // order would save an empty list and lose the program's stamps.
    ScopedStamps() : m_saved(buildStampList()) { buildStampList().clear(); }
    ~ScopedStamps() { buildStampList() = m_saved; }
    // A copy would write the saved stamps back a second time on its own destruction, possibly over
    // a list that is in use again.
    ScopedStamps(const ScopedStamps&) = delete;
    ScopedStamps& operator=(const ScopedStamps&) = delete;

private:
    std::vector<BuildStamp> m_saved;
};

QString labelText(QDialog& dialog)
{
    // Anything but exactly one label gives an empty string, so an extra label makes the text
    // comparisons fail instead of picking one at random.
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    return labels.size() == 1 ? labels.first()->text() : QString();
}

QPushButton* closeButton(QDialog& dialog)
{
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

// Runs `act` on the modal dialog once it is shown.
void whenModalShown(std::function<void(QDialog*)> act)
{
    // Polls because the dialog does not exist yet at this point: the caller goes on to a blocking
    // call, whose nested event loop then fires the timer.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stops before acting, since `act` may itself process events and a further tick would call
        // it twice. With deleteLater the timer outlives its own running slot.
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start(5);
}

TEST(AboutDialog, ShowsTheNewestBuildStamp)
{
    struct Step
    {
        // The form is that of __DATE__, which pads a one-digit day with a space: "Sep  9 2026" has
        // to come out as 09.09.2026.
        const char* date;
        const char* time;
        QString shown;
    };
    // Registered one after the other; each line shows the newest stamp so far.
    const std::vector<Step> steps = {
        {"Sep  9 2026", "23:59:59", QStringLiteral("09.09.2026 23:59:59")},
        {"Sep 10 2026", "00:00:01", QStringLiteral("10.09.2026 00:00:01")}, // 10th after 9th
        {"Sep 10 2026", "00:00:00", QStringLiteral("10.09.2026 00:00:01")}, // earlier the same day
        {"Sep 10 2026", "18:14:46", QStringLiteral("10.09.2026 18:14:46")}, // later the same day
        {"Feb  1 2026", "23:00:00", QStringLiteral("10.09.2026 18:14:46")}, // earlier month
        {"Jan  2 2027", "01:02:03", QStringLiteral("02.01.2027 01:02:03")}, // later year
    };
    ScopedStamps stamps;
    {
        std::unique_ptr<QDialog> dialog(createAboutDialog(nullptr));
        EXPECT_EQ(labelText(*dialog), QStringLiteral("Vozov Odevizadezez2.5\nBuild date: 00.00.0000 00:00:00"));
    }
    // Creates a new dialog after each stamp. The third step registers 00:00:00 after 00:00:01 and
    // still expects 00:00:01, so the order of registration must not decide.
    for (const Step& step : steps) {
        registerBuildStamp(step.date, step.time);
        std::unique_ptr<QDialog> dialog(createAboutDialog(nullptr));
        EXPECT_EQ(labelText(*dialog), QStringLiteral("Vozov Odevizadezez2.5\nBuild date: ") + step.shown)
            << step.date << " " << step.time;
    }
}

TEST(AboutDialog, LayoutAndCloseButton)
{
    std::unique_ptr<QDialog> dialog(createAboutDialog(nullptr));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About"));
    QPushButton* close = closeButton(*dialog);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    // Label on top, then the stretch, then the button.
    auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 3);
    EXPECT_NE(qobject_cast<QLabel*>(layout->itemAt(0)->widget()), nullptr);
    EXPECT_NE(layout->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(2)->widget(), close);

    // A dialog's result starts as Rejected, so Accepted can only come from the click.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST(AboutDialog, RussianTexts)
{
    registerModules();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/QEL_CFG/QEL-ZOD.qm")));
    QCoreApplication::installTranslator(&translator);
    std::unique_ptr<QDialog> dialog(createAboutDialog(nullptr));
    // The dialog took its texts when it was created, so the checks below still see Russian without
    // the translator.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("О программе"));
    ASSERT_NE(closeButton(*dialog), nullptr);
    EXPECT_EQ(closeButton(*dialog)->text(), QStringLiteral("Закрыть"));
    // No Russian form for these two.
    EXPECT_TRUE(labelText(*dialog).startsWith(QStringLiteral("Vozov Odevizadezez2.5\nBuild date: ")));
}

using AboutFromWindow = WindowTest;

TEST_F(AboutFromWindow, ShowAboutReturnsWhenClosedEitherWay)
{
    MainWindowQEL& main = build();
    ScopedStamps stamps;
    registerBuildStamp("Dec 16 2026", "12:00:00");

    for (const bool byButton : {true, false}) {
        QString seen;
        bool modal = false;
        // Turns null when the dialog is destroyed, which tells a deleted dialog from one that is
        // merely hidden.
        QPointer<QDialog> shown;
        // Has to come before showAbout, which blocks until the dialog closes. The locals can be
        // captured by reference because the lambda runs within that call.
        whenModalShown([&](QDialog* dialog) {
            shown = dialog;
            seen = labelText(*dialog);
            modal = dialog->isModal() && dialog->parent() == &main;
            if (byButton)
                QTest::mouseClick(closeButton(*dialog), Qt::LeftButton);
            else
                dialog->close(); // the title bar's close button
        });
        main.showAbout();
        EXPECT_EQ(seen, QStringLiteral("Vozov Odevizadezez2.5\nBuild date: 16.12.2026 12:00:00"));
        EXPECT_TRUE(modal);
        // The dialog is gone once showAbout returns.
        EXPECT_TRUE(shown.isNull());
    }
}

} // namespace
