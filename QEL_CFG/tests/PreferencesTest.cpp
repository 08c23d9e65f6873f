/*
 * Runs the preferences dialog against a temporary settings file and checks which choices take
 * effect, which are written and when the restart warning appears. The dialog blocks its caller, so
 * a test first queues its actions with onModalDialog and then calls showParameters, whose nested
 * event loop runs them. Three kinds of state are involved: the settings file, the process-wide
 * flags hexEnabled and ftpOnlyLocal, and the application's style. They outlive a window, so they
 * are put back between cases or after a test.
 */
#include "WindowFixture.h"

#include <ProcessFlags.h>
#include <definitions/TreeItemConfigField.h>

#include <ViewTestSupport.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Runs `act` on the modal dialog from inside its own event loop, once it is
// up; the dialog is rejected afterwards if `act` left it open.
void onModalDialog(std::function<void(QDialog&)> act)
{
    // Has to be called before the code that opens the dialog, since that call does not return
    // until the dialog closes. The timer fires on every pass of the event loop and does nothing
    // until a visible modal dialog exists.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before act runs, so that act is called once even if it processes events itself.
        // Deletion is deferred because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

template <typename T>
T* child(QDialog& dialog, const char* name)
{
    // A missing widget is recorded as a failure and returned as null. The fatal ASSERT macros
    // cannot be used here, because they need a function that returns void.
    T* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class PreferencesTest : public WindowTest
{
protected:
    void TearDown() override
    {
        // The window goes down first; then the flags, style sheet and palette, which belong to the
        // process, are reset so that the next test does not inherit them.
        WindowTest::TearDown();
        hexEnabled = false;
        ftpOnlyLocal = false;
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // The value in the file now, as another reader sees it; null when absent.
    QString stored(const QString& key) const
    {
        const QSettings file(home->filePath(QStringLiteral("Doziridizovo.ini")), QSettings::IniFormat);
        return file.contains(key) ? file.value(key).toString() : QString();
    }
};

// The defaults stand for an untouched program: all switches off and the light theme. An empty {}
// in the case table means exactly that.
struct Choice
{
    bool redirect = false;
    bool hex = false;
    bool local = false;
    QString theme = QStringLiteral("light");
};

struct PreferencesCase
{
    const char* name;
    QByteArray ini;        // settings file before the window is built
    QString themeBefore;   // the window's theme when the dialog opens
    Choice shown;          // what the dialog shows first
    Choice chosen;         // what the user leaves in it
    bool redirectToggledTwice;
    bool accept;
    // Afterwards.
    QString redirectStored; // null: not in the file
    Choice applied;         // flags and the window's theme
    // Null when the file must not contain a theme.
    QString themeStored;
    bool warning;
};

TEST_F(PreferencesTest, ChangesOnOkOnly)
{
    const QString light = QStringLiteral("light");
    const QString dark = QStringLiteral("dark");
    // OK writes debugRedirect even if it is unchanged, but the warning depends on the final value
    // differing from the one first shown: false to true warns, while ticking and unticking does
    // not. The theme is written only if it differs from the window's: dark to dark leaves no
    // entry, "blue" to light writes "light".
    const std::vector<PreferencesCase> cases = {
        {"cancel keeps everything", "", light, {}, {true, true, true, dark}, false, false, QString(), {}, QString(),
         false},
        {"ok applies everything", "", light, {}, {true, true, true, dark}, false, true, QStringLiteral("true"),
         {true, true, true, dark}, dark, true},
        {"redirect ticked and unticked: written, no warning", "", light, {}, {}, true, true, QStringLiteral("false"), {},
         QString(), false},
        {"redirect switched off", "[General]\ndebugRedirect=true\n", light, {true, false, false, light},
         {false, false, false, light}, false, true, QStringLiteral("false"), {}, QString(), true},
        {"same theme is neither applied nor written", "", dark, {false, false, false, dark},
         {false, false, false, dark}, false, true, QStringLiteral("false"), {false, false, false, dark}, QString(), false},
        {"unknown theme shows Light; ok applies light", "", QStringLiteral("blue"), {}, {}, false, true,
         QStringLiteral("false"), {}, light, false},
        {"unknown theme, cancel", "", QStringLiteral("blue"), {}, {}, false, false, QString(),
         {false, false, false, QStringLiteral("blue")}, QString(), false},
    };

    for (const PreferencesCase& c : cases) {
        SCOPED_TRACE(c.name);
        home.reset(); // before the next one, which restores the current folder it finds
        home = std::make_unique<ScopedWorkingFolder>();
        if (!c.ini.isEmpty()) {
            // The scope ends before the window is built, so the file is closed and its content is
            // on disk when the settings are read.
            QFile file(home->filePath(QStringLiteral("Doziridizovo.ini")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.ini);
        }
        hexEnabled = false;
        ftpOnlyLocal = false;
        ScopedPrompts prompts;
        MainWindowQEL& w = build();
        // Sets the theme of the window without storing it, which is why the cancelled "blue" case
        // still expects no theme in the file.
        w.applyTheme(c.themeBefore);

        // Expectations inside the callback count only if it runs, so this flag guards against a
        // dialog that never appeared.
        bool ran = false;
        onModalDialog([&](QDialog& dialog) {
            ran = true;
            EXPECT_EQ(dialog.parentWidget(), nullptr);
            EXPECT_GE(dialog.minimumWidth(), 420);
            auto* redirect = child<QCheckBox>(dialog, "debugRedirect");
            auto* hex = child<QCheckBox>(dialog, "hexEnabled");
            auto* local = child<QCheckBox>(dialog, "ftpOnlyLocal");
            auto* theme = child<QComboBox>(dialog, "theme");
            // Leaving early does not block the test: onModalDialog rejects a dialog that is still
            // open, and showParameters returns.
            if (!redirect || !hex || !local || !theme)
                return;
            EXPECT_EQ(redirect->isChecked(), c.shown.redirect);
            EXPECT_EQ(hex->isChecked(), c.shown.hex);
            EXPECT_EQ(local->isChecked(), c.shown.local);
            EXPECT_EQ(theme->currentData().toString(), c.shown.theme);
            ASSERT_EQ(theme->count(), 2);
            EXPECT_EQ(theme->itemText(0), QStringLiteral("Light"));
            EXPECT_EQ(theme->itemText(1), QStringLiteral("Dark"));

            if (c.redirectToggledTwice) {
                // Two clicks emit two changes but end at the initial state, so the setChecked
                // below has nothing left to change.
                redirect->click();
                redirect->click();
            }
            redirect->setChecked(c.chosen.redirect);
            hex->setChecked(c.chosen.hex);
            local->setChecked(c.chosen.local);
            theme->setCurrentIndex(theme->findData(c.chosen.theme));
            child<QPushButton>(dialog, c.accept ? "ok" : "cancel")->click();
        });
        w.showParameters();

        EXPECT_TRUE(ran);
        // Null and empty strings compare equal in Qt, so a missing entry has to be checked
        // separately from its value.
        EXPECT_EQ(stored(QStringLiteral("debugRedirect")).isNull(), c.redirectStored.isNull());
        EXPECT_EQ(stored(QStringLiteral("debugRedirect")), c.redirectStored);
        EXPECT_EQ(hexEnabled, c.applied.hex);
        EXPECT_EQ(ftpOnlyLocal, c.applied.local);
        EXPECT_EQ(w.theme(), c.applied.theme);
        // Only the dark theme sets a style sheet; light and the unknown "blue" leave it empty.
        EXPECT_EQ(qApp->styleSheet().isEmpty(), c.applied.theme != dark);
        EXPECT_EQ(stored(QStringLiteral("theme")).isNull(), c.themeStored.isNull());
        EXPECT_EQ(stored(QStringLiteral("theme")), c.themeStored);
        // The two flags reach the file only when the window saves its settings.
        EXPECT_TRUE(stored(QStringLiteral("hexEnabled")).isNull());
        EXPECT_TRUE(stored(QStringLiteral("ftpOnlyLocal")).isNull());
        if (c.warning) {
            // Fatal on purpose, since the lines below index the first box.
            ASSERT_EQ(prompts.boxes.size(), 1);
            EXPECT_EQ(prompts.boxes[0].parent, &w);
            EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Need restart to apply changes."));
            EXPECT_EQ(prompts.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        } else {
            EXPECT_TRUE(prompts.boxes.isEmpty());
        }
        // Destroys the window while this case's prompts and home folder still exist; both are
        // replaced in the next round.
        window.reset();
    }
}

TEST_F(PreferencesTest, RussianTexts)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/QEL_CFG/QEL-ZOD.qm")));
    // Installed before the window is built, so that texts created during construction are
    // translated too.
    QCoreApplication::installTranslator(&translator);
    MainWindowQEL& w = build();

    QStringList rows;
    QString title;
    onModalDialog([&](QDialog& dialog) {
        title = dialog.windowTitle();
        const auto* form = dialog.findChild<QFormLayout*>();
        ASSERT_NE(form, nullptr);
        // A form row may hold a label with a field or one widget across both columns, so all three
        // roles are queried. Check boxes are found in the spanning or the field role, and the
        // theme row is represented by its label.
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            QLayoutItem* spanning = form->itemAt(row, QFormLayout::SpanningRole);
            if (label && label->widget())
                rows << qobject_cast<QLabel*>(label->widget())->text();
            else if (spanning && qobject_cast<QCheckBox*>(spanning->widget()))
                rows << qobject_cast<QCheckBox*>(spanning->widget())->text();
            else if (field && qobject_cast<QCheckBox*>(field->widget()))
                rows << qobject_cast<QCheckBox*>(field->widget())->text();
        }
        rows << child<QPushButton>(dialog, "ok")->text() << child<QPushButton>(dialog, "cancel")->text();
    });
    w.showParameters();
    // The texts were copied while the dialog was open, so the translator can go before they are
    // compared.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(title, QStringLiteral("Параметры"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Использовать отладочный вывод (необходим перезапуск)"),
                                 QStringLiteral("Отображать адреса в HEX-формате"),
                                 QStringLiteral("Загрузка файлов только локальная"), QStringLiteral("Theme"),
                                 QStringLiteral("Ок"), QStringLiteral("Отмена")}));
}

} // namespace
