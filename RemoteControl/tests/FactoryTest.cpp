/*
 * Checks which concrete class the two factories build for a regime number, who owns the result,
 * and how the fallback shell manages the shells it creates beside itself. Objects are used through
 * their abstract interfaces and told apart by meta-object class name. Completions arrive through
 * the event queue, so the tests set commands, call execNext and then deliver posted events by hand
 * before looking at the result.
 */
#include "AbstractTransfer.h"
#include "FallbackShell.h"
#include "ShellFactory.h"
#include "TransferFactory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>

#include <memory>

// The catalogue lives in a static library; its resource is registered here.
static void initTranslations()
{
    // The macro declares a function of the global namespace, so it cannot be expanded inside the
    // anonymous namespace below. Without the call the linker may drop the resource from the static
    // library, and paths starting with ":/" would not be found.
    Q_INIT_RESOURCE(RemoteControl);
}

namespace {

// Direct Qt children of the parent that are shells, in creation order.
QList<AbstractShell*> shellsUnder(QObject& parent)
{
    QList<AbstractShell*> shells;
    for (QObject* child : parent.children()) {
        if (auto* shell = qobject_cast<AbstractShell*>(child))
            shells << shell;
    }
    return shells;
}

// Shared by both factory tables, although a number may mean different things in them: 4 gives no
// transfer but gives the fallback shell.
struct RegimeCase
{
    int regime;
    const char* className; // nullptr: no object
};

TEST(TransferFactory, RegimeGivesItsClassWithDefaultTimeout)
{
    // The valid range is 0 to 3; 4 and -1 probe just past either end.
    const RegimeCase cases[] = {
        {0, "FtpTransfer"}, {1, "ZurerareTransfer"}, {2, "SftpTransfer"}, {3, "LocalTransfer"},
        {4, nullptr},       {-1, nullptr},
    };
    for (const RegimeCase& c : cases) {
        SCOPED_TRACE(c.regime);
        // A fresh parent for each row keeps the child checks below independent of earlier rows and
        // deletes the created object when the iteration ends.
        QObject parent;
        AbstractTransfer* transfer = createTransfer(c.regime, &parent);
        if (!c.className) {
            EXPECT_EQ(transfer, nullptr);
            // A null result alone would not reveal an object that was created under the parent and
            // then abandoned.
            EXPECT_TRUE(parent.children().isEmpty());
            continue;
        }
        ASSERT_NE(transfer, nullptr);
        // metaObject() is virtual, so this names the concrete class even through the abstract
        // pointer.
        EXPECT_STREQ(transfer->metaObject()->className(), c.className);
        EXPECT_EQ(transfer->parent(), &parent);
        EXPECT_EQ(transfer->getTimeoutMs(), 5000);
        EXPECT_TRUE(transfer->getHost().isEmpty());
        EXPECT_TRUE(transfer->getFiles().isEmpty());
    }
}

TEST(ShellFactory, RegimeGivesItsClass)
{
    const RegimeCase cases[] = {
        {0, "TelnetShell"}, {1, "ZurerareShell"}, {2, "SshShell"}, {3, "LocalShell"},
        {4, "FallbackShell"}, {5, nullptr},      {-1, nullptr},
    };
    for (const RegimeCase& c : cases) {
        SCOPED_TRACE(c.regime);
        QObject parent;
        AbstractShell* shell = createShell(c.regime, &parent);
        if (!c.className) {
            EXPECT_EQ(shell, nullptr);
            EXPECT_TRUE(parent.children().isEmpty());
            continue;
        }
        ASSERT_NE(shell, nullptr);
        EXPECT_STREQ(shell->metaObject()->className(), c.className);
        EXPECT_EQ(shell->parent(), &parent);
        // Regime 4 puts three shells under the parent, so the returned one must be the first
        // created, not merely present.
        EXPECT_EQ(shellsUnder(parent).first(), shell);
    }
}

TEST(ShellFactory, FallbackHasAnAgentThenAnSshChildUnderTheSameParent)
{
    QObject parent;
    auto* fallback = qobject_cast<FallbackShell*>(createShell(4, &parent));
    ASSERT_NE(fallback, nullptr);
    // These are the shell regimes from the table above: 1 gives ZurerareShell and 2 gives
    // SshShell, in that order.
    EXPECT_EQ(fallback->getRegimes(), (QList<int>{1, 2}));

    const QList<AbstractShell*> under = shellsUnder(parent);
    // The fallback's shells are its siblings, not its Qt children: one fallback plus two shells
    // makes three.
    ASSERT_EQ(under.size(), 3);
    EXPECT_EQ(under.at(0), fallback);
    EXPECT_STREQ(under.at(1)->metaObject()->className(), "ZurerareShell");
    EXPECT_STREQ(under.at(2)->metaObject()->className(), "SshShell");
    EXPECT_EQ(fallback->shells(), under.mid(1));
}

TEST(FallbackShell, SameRegimesKeepChildrenOtherRegimesReplaceThem)
{
    QObject parent;
    auto* fallback = qobject_cast<FallbackShell*>(createShell(4, &parent));
    ASSERT_NE(fallback, nullptr);
    const QList<AbstractShell*> first = fallback->shells();
    // A QPointer turns null when its object is destroyed, so deletion can be checked without
    // touching freed memory.
    QPointer<AbstractShell> agent = first.at(0);
    QPointer<AbstractShell> ssh = first.at(1);

    fallback->setRegimes({1, 2});
    // Comparing pointers proves that the same objects were kept, not equal ones rebuilt.
    EXPECT_EQ(fallback->shells(), first);
    EXPECT_FALSE(agent.isNull());

    fallback->setRegimes({3, 7});
    // No events are processed between setRegimes and this check, so the old shells must be deleted
    // directly; deleteLater would fail here.
    EXPECT_TRUE(agent.isNull());
    EXPECT_TRUE(ssh.isNull());
    ASSERT_EQ(fallback->shells().size(), 1) << "a regime without a shell adds no child";
    EXPECT_STREQ(fallback->shells().at(0)->metaObject()->className(), "LocalShell");
    // The fallback itself plus the one LocalShell.
    EXPECT_EQ(shellsUnder(parent).size(), 2);
}

// Whoever goes first, the fallback, the children or the common parent, each
// shell is deleted once.
TEST(FallbackShell, ChildrenAreDeletedOnceWhateverTheOrder)
{
    {
        auto parent = std::make_unique<QObject>();
        auto* fallback = static_cast<FallbackShell*>(createShell(4, parent.get()));
        QPointer<AbstractShell> agent = fallback->shells().at(0);
        QPointer<AbstractShell> ssh = fallback->shells().at(1);
        // QObject deletes children in list order, so the fallback is destroyed while its two
        // shells are still alive under the same parent.
        parent.reset();
        EXPECT_TRUE(agent.isNull());
        EXPECT_TRUE(ssh.isNull());
    }
    {
        QObject parent;
        auto* fallback = static_cast<FallbackShell*>(createShell(4, &parent));
        QPointer<AbstractShell> agent = fallback->shells().at(0);
        delete fallback;
        EXPECT_TRUE(agent.isNull());
        EXPECT_TRUE(parent.children().isEmpty());
    }
    {
        std::unique_ptr<AbstractShell> fallback(createShell(4, nullptr));
        auto* shell = static_cast<FallbackShell*>(fallback.get());
        // The fallback has to notice a shell deleted from outside and drop it from its list, going
        // from two to one; a stale pointer would be deleted again by the reset below.
        delete shell->shells().at(1);
        ASSERT_EQ(shell->shells().size(), 1);
        QPointer<AbstractShell> agent = shell->shells().at(0);
        fallback.reset();
        EXPECT_TRUE(agent.isNull());
    }
}

// Local and fallback shells run nothing: each sequence ends with 3 once the
// queued completion has been delivered, never inside execNext, and the
// fallback's children see no command.
TEST(ShellFactory, SequencesOnLocalAndFallbackCompleteQueuedWithCodeThree)
{
    for (int regime : {3, 4}) {
        SCOPED_TRACE(regime);
        QObject parent;
        AbstractShell* shell = createShell(regime, &parent);
        ASSERT_NE(shell, nullptr);
        // For regime 3 there are no sibling shells, so this stays empty and the final loop checks
        // nothing.
        std::vector<std::unique_ptr<QSignalSpy>> childSpies;
        for (AbstractShell* other : shellsUnder(parent)) {
            if (other != shell)
                childSpies.push_back(std::make_unique<QSignalSpy>(other, &AbstractShell::done));
        }
        int calls = 0;
        int code = -1;
        // Starts non-empty so that the later comparison proves the callback really delivered an
        // empty output.
        QString out = "unset";
        QString err;
        shell->setDoneCallback([&](AbstractShell::FinishCode c, QString o, QString e) {
            ++calls;
            code = c;
            out = o;
            err = e;
        });
        shell->setConnectionParams("127.0.0.1", "root", "secret", 1000);

        // The second run shows that a finished shell accepts a new sequence and reports it once
        // more.
        for (int run = 1; run <= 2; ++run) {
            shell->setCommands({"uptime", "reboot"});
            ASSERT_TRUE(shell->execNext());
            EXPECT_EQ(calls, run - 1) << "completion inside execNext";
            // One pass delivers the command's end, the next the queued done.
            for (int pass = 0; pass < 2; ++pass)
                QCoreApplication::sendPostedEvents();
            EXPECT_EQ(calls, run);
            EXPECT_EQ(code, AbstractShell::LocalApplicationError);
            EXPECT_EQ(out, QString());
            EXPECT_EQ(err, "no command was run");
        }
        for (const auto& spy : childSpies)
            EXPECT_EQ(spy->count(), 0);
    }
}

TEST(FallbackShell, WithoutChildrenNothingStarts)
{
    FallbackShell shell;
    QSignalSpy doneSpy(&shell, &AbstractShell::done);
    shell.setCommands({"uptime"});
    EXPECT_FALSE(shell.execNext());
    // Delivers whatever might have been queued, so a late done signal would be counted too.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(doneSpy.count(), 0);
}

TEST(FallbackShell, CompletionTextIsTranslated)
{
    initTranslations();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/RemoteControl/RemoteControl.qm")));
    // Must be in place before the shell produces its completion text, since translation is looked
    // up at that moment.
    QCoreApplication::installTranslator(&translator);
    QString err;
    {
        std::unique_ptr<AbstractShell> shell(createShell(4, nullptr));
        shell->setDoneCallback([&](AbstractShell::FinishCode, QString, QString e) { err = e; });
        shell->setCommands({"uptime"});
        ASSERT_TRUE(shell->execNext());
        for (int pass = 0; pass < 2; ++pass)
            QCoreApplication::sendPostedEvents();
    }
    // Translators apply to the whole application; left installed, this one would change the
    // English text that other tests in the process expect.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(err, QString::fromUtf8("команда не выполнялась"));
}

} // namespace
