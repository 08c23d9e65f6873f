/*
 * Tests how the folder and file inputs turn typed text into a path, and how their browse dialogs
 * change it. The fixture gives each test its own temporary folder with one empty file in a
 * subfolder, so existing and missing paths are both at hand. Path rules are checked from tables
 * through checkPaths, and signals are counted with spies. Dialog tests register their handler with
 * whenModal before the click that opens the dialog. Accepting a file dialog may take several
 * attempts, which answerFileDialog repeats on a timer.
 */
#include "FileInput.h"
#include "FolderInput.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class PathInputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
        // half-built folder.
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));
        // Opening for writing creates the file, and the destructor closes it at the end of SetUp,
        // leaving it empty.
        QFile f(root + QStringLiteral("/sub/file.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct PathCase {
        bool acceptMissing;
        QString typed; // "@" stands for the temporary root
        QString expected;
    };

    // Runs the same table logic for either input type. Each case needs a new input, because an
    // input remembers the last path that existed and would fall back to it. The flag is set before
    // the text, so that it already applies when the text is handled.
    template <class Input>
    void checkPaths(const std::initializer_list<PathCase>& cases)
    {
        for (const PathCase& c : cases) {
            Input input;
            input.acceptMissingPath = c.acceptMissing;
            input.setText(QString(c.typed).replace(QLatin1Char('@'), root));
            EXPECT_EQ(input.path(), QString(c.expected).replace(QLatin1Char('@'), root)) << c.typed.toStdString();
        }
    }

    QTemporaryDir tmp;
    QString root;
};

QPushButton* browseButton(QWidget* input)
{
    return input->findChild<QPushButton*>();
}

// The file dialog fills its view in the background, and an accept that lands
// before that can leave the dialog open; so answer again until it closes.
void answerFileDialog(QFileDialog* dlg, const QString& dir, const QString& file = QString())
{
    // The strings are captured by copy because the timer calls this later, when the caller's
    // temporary strings are gone.
    auto answer = [dlg, dir, file]() {
        if (!dlg->isVisible())
            return;
        // Absolute paths are compared, so a trailing slash makes no difference, and a retry does
        // not set a folder that is already open.
        if (dlg->directory().absolutePath() != QDir(dir).absolutePath())
            dlg->setDirectory(dir);
        if (!file.isEmpty()) {
            // selectFile leaves the name field alone while it has the focus.
            if (QWidget* focused = dlg->focusWidget())
                focused->clearFocus();
            dlg->selectFile(file);
        }
        // accept is protected in QFileDialog, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dlg, "accept");
    };
    // Belongs to the dialog, so the retries end at the latest when the dialog is destroyed.
    auto* retry = new QTimer(dlg);
    retry->setInterval(100);
    QObject::connect(retry, &QTimer::timeout, dlg, answer);
    retry->start();
    answer();
}

}

// A folder path comes back with forward slashes and one at the end. A leading pair of slashes or
// backslashes marks a network path and is returned as two backslashes, so "//server/share" becomes
// "\\server/share/". A missing folder gives "/" here because a new input has no earlier folder to
// fall back to.
TEST_F(PathInputs, FolderPathIsNormalised)
{
    checkPaths<FolderInput>({
        {false, QString(), QStringLiteral("/")},
        {false, QStringLiteral("@/sub"), QStringLiteral("@/sub/")},
        {false, QStringLiteral("@/sub/"), QStringLiteral("@/sub/")},
        {false, QStringLiteral("@/missing"), QStringLiteral("/")},
        {false, QStringLiteral("@/sub/file.txt"), QStringLiteral("/")}, // a file is no folder
        {true, QStringLiteral("@/missing"), QStringLiteral("@/missing/")},
        {true, QStringLiteral("C:\\data\\plc"), QStringLiteral("C:/data/plc/")},
        {true, QStringLiteral("\\\\server\\share\\dir"), QStringLiteral("\\\\server/share/dir/")},
        {true, QStringLiteral("//server/share"), QStringLiteral("\\\\server/share/")},
        {true, QString(), QStringLiteral("/")},
    });
}

// Both missing paths resolve to "/sub/", the last folder that existed. The signal still comes for
// each new text, so three texts give three signals with the same path.
TEST_F(PathInputs, FolderInputFallsBackToTheLastExistingFolder)
{
    FolderInput input;
    QSignalSpy changed(&input, &FolderInput::folderChanged);
    input.setText(root + QStringLiteral("/sub"));
    input.setText(root + QStringLiteral("/sub/nothing-here"));
    input.setText(root + QStringLiteral("/sub/nothing-here/deeper"));

    ASSERT_EQ(changed.count(), 3);
    const QString expected = root + QStringLiteral("/sub/");
    for (const auto& args : changed)
        EXPECT_EQ(args.at(0).toString(), expected);
    EXPECT_EQ(input.path(), expected);
}

// Unlike a folder, a file path gets no slash at the end, a missing file with nothing to fall back
// to gives an empty string, and a leading "//" is left as typed.
TEST_F(PathInputs, FilePathIsNormalised)
{
    checkPaths<FileInput>({
        {false, QStringLiteral("@/sub/file.txt"), QStringLiteral("@/sub/file.txt")},
        {false, QStringLiteral("@/sub"), QStringLiteral("@/sub")}, // a folder counts as well
        {false, QStringLiteral("@/sub/none.txt"), QString()},
        {true, QStringLiteral("@/sub/none.txt"), QStringLiteral("@/sub/none.txt")},
        {true, QStringLiteral("C:\\data\\a.yaml"), QStringLiteral("C:/data/a.yaml")},
        {true, QStringLiteral("\\\\server\\share\\a.yaml"), QStringLiteral("\\\\server/share/a.yaml")},
        {true, QStringLiteral("//server/share/a.yaml"), QStringLiteral("//server/share/a.yaml")},
    });
}

TEST_F(PathInputs, FileInputReportsEachRealChangeOnce)
{
    FileInput input;
    QSignalSpy changed(&input, &FileInput::fileChanged);
    const QString file = root + QStringLiteral("/sub/file.txt");
    input.setText(file);
    // Setting the same text again sends no signal, which is why three calls give two.
    input.setText(file);
    input.setText(root + QStringLiteral("/sub/other.txt"));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), file);
    // the missing file falls back to the last one that existed
    EXPECT_EQ(changed.at(1).at(0).toString(), file);
}

TEST_F(PathInputs, BrowseButtonSitsInsideTheRightEnd)
{
    FolderInput input;
    QPushButton* button = browseButton(&input);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    EXPECT_EQ(button->width(), 25);
    // The right margin equals the button's width, so the text ends where the button begins.
    EXPECT_EQ(input.textMargins().right(), 25);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PathInputs, CancellingEitherDialogChangesNothing)
{
    FolderInput folder;
    folder.setText(root);
    FileInput file;
    file.setText(root + QStringLiteral("/sub/file.txt"));
    // The spies are created after the starting texts are set, so they count just what the dialogs
    // cause.
    QSignalSpy folderChanged(&folder, &FolderInput::folderChanged);
    QSignalSpy fileChanged(&file, &FileInput::fileChanged);

    QString folderCaption;
    WidgetTest::whenModal([&](QWidget* dlg) {
        folderCaption = dlg->windowTitle();
        static_cast<QDialog*>(dlg)->reject();
    });
    QTest::mouseClick(browseButton(&folder), Qt::LeftButton);

    QString fileCaption;
    WidgetTest::whenModal([&](QWidget* dlg) {
        fileCaption = dlg->windowTitle();
        static_cast<QDialog*>(dlg)->reject();
    });
    // The file dialog is opened by a double click on the field, the folder dialog by its button,
    // so both ways in are covered.
    QTest::mouseDClick(&file, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));

    EXPECT_EQ(folderCaption, QStringLiteral("Open Directory"));
    EXPECT_EQ(fileCaption, QStringLiteral("Select file"));
    EXPECT_EQ(folder.text(), root);
    EXPECT_EQ(file.text(), root + QStringLiteral("/sub/file.txt"));
    EXPECT_EQ(folderChanged.count(), 0);
    EXPECT_EQ(fileChanged.count(), 0);
}

TEST_F(PathInputs, ChosenFolderAndFileReplaceTheText)
{
    FolderInput folder;
    folder.setText(root);
    QSignalSpy folderChanged(&folder, &FolderInput::folderChanged);
    WidgetTest::whenModal([&](QWidget* w) {
        // answerFileDialog needs QFileDialog's own methods. A failed ASSERT inside the lambda
        // leaves the lambda, not the test.
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        answerFileDialog(dlg, root + QStringLiteral("/sub"));
    });
    QTest::mouseClick(browseButton(&folder), Qt::LeftButton);
    EXPECT_EQ(folder.path(), root + QStringLiteral("/sub/"));
    EXPECT_EQ(folderChanged.count(), 1);

    FileInput file;
    // Set before the click, since the dialog gets its filters when it opens.
    file.fileFilter = QStringLiteral("Text (*.txt)");
    QSignalSpy fileChanged(&file, &FileInput::fileChanged);
    QStringList filters;
    WidgetTest::whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        // Read while the dialog is still open, before the answer closes it.
        filters = dlg->nameFilters();
        answerFileDialog(dlg, root + QStringLiteral("/sub"), QStringLiteral("file.txt"));
    });
    QTest::mouseClick(browseButton(&file), Qt::LeftButton);
    EXPECT_EQ(filters, QStringList{QStringLiteral("Text (*.txt)")});
    EXPECT_EQ(file.path(), root + QStringLiteral("/sub/file.txt"));
    EXPECT_EQ(fileChanged.count(), 1);
}
