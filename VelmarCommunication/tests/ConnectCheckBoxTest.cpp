/*
 * Checks that a connect check box shows the right colour and emits changeConnection when its tick
 * really changes. A table runs short step sequences on a fresh box and compares tick, style sheet
 * and signal arguments; a separate test answers from inside the signal handler.
 */
#include "ConnectCheckBox.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

const QString kNone;
const QString kPending = QStringLiteral("QWidget {color: #AD7300; }");
const QString kGreen = QStringLiteral("QWidget {color: darkgreen; }");
const QString kRed = QStringLiteral("QWidget {color: darkred; }");

enum class Step { Click, SetOn, SetOff, ReportUp, ReportDown };

// One table row; name becomes part of the test name, so it must be unique and hold letters, digits
// or underscores only.
struct Case
{
    const char *name;
    std::vector<Step> steps;
    bool checked;
    QString style;
    std::vector<bool> signalled; // changeConnection arguments, in order
};

// Set steps change the tick from code, Report steps play the owner's answer about the connection.
void apply(ConnectCheckBox &box, Step step)
{
    switch (step) {
    case Step::Click: box.click(); break;
    case Step::SetOn: box.setChecked(true); break;
    case Step::SetOff: box.setChecked(false); break;
    case Step::ReportUp: box.connectionState(true); break;
    case Step::ReportDown: box.connectionState(false); break;
    }
}

class ConnectCheckBoxCase : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(ConnectCheckBoxCase, ColourAndSignals)
{
    const Case &c = GetParam();
    ConnectCheckBox box(QStringLiteral("Connect"));
    // Attached before the first step, or early signals would be missed.
    QSignalSpy spy(&box, &ConnectCheckBox::changeConnection);
    for (Step step : c.steps)
        apply(box, step);
    EXPECT_EQ(box.isChecked(), c.checked);
    EXPECT_EQ(box.styleSheet(), c.style);
    // Stops here on a different count, since the loop indexes signalled by the spy's count.
    ASSERT_EQ(spy.count(), int(c.signalled.size()));
    for (int i = 0; i < spy.count(); ++i)
        EXPECT_EQ(spy.at(i).at(0).toBool(), c.signalled[std::size_t(i)]) << i;
}

// RedThenRetry traced: the click ticks the box and emits true, the failed report colours it red
// but leaves the tick, so SetOff is a real change and emits false, and SetOn emits true and
// returns to amber.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectCheckBoxCase,
    ::testing::Values(
        Case{"Fresh", {}, false, kNone, {}},
        Case{"ClickOnIsPending", {Step::Click}, true, kPending, {true}},
        Case{"ReportUpTurnsGreen", {Step::Click, Step::ReportUp}, true, kGreen, {true}},
        Case{"ReportDownStaysTicked", {Step::Click, Step::ReportDown}, true, kRed, {true}},
        Case{"ReportWithoutToggle", {Step::ReportUp}, false, kGreen, {}},
        Case{"ProgrammaticOn", {Step::SetOn}, true, kPending, {true}},
        Case{"ProgrammaticSameStateIsSilent", {Step::SetOn, Step::ReportUp, Step::SetOn}, true, kGreen, {true}},
        Case{"SetOffWhenOffIsSilent", {Step::SetOff}, false, kNone, {}},
        Case{"OffAgainIsPending", {Step::Click, Step::ReportUp, Step::Click}, false, kPending, {true, false}},
        Case{"RedThenRetry", {Step::Click, Step::ReportDown, Step::SetOff, Step::SetOn}, true, kPending,
             {true, false, true}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A report given while the owner handles the request overrides the amber at once.
TEST(ConnectCheckBox, ReportDuringRequestWins)
{
    ConnectCheckBox box(QStringLiteral("Connect"));
    // The handler reports the opposite of what was asked: the first click requests true and gets
    // false, red; the second requests false and gets true, green. Setting amber after the emit
    // would overwrite both.
    QObject::connect(&box, &ConnectCheckBox::changeConnection, &box,
                     [&box](bool state) { box.connectionState(!state); });
    box.click();
    EXPECT_EQ(box.styleSheet(), kRed);
    box.click();
    EXPECT_EQ(box.styleSheet(), kGreen);
}
