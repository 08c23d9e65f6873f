/*
 * Builds one window from two nested splitters, with a form of editors on one side and a sortable
 * check list above a log on the other, and fills the widgets with sample values. The window is
 * then shown, because row positions and painting are settled only by a real layout pass. After
 * that the arrows are placed, a short wait lets pending events run, and the window is grabbed and
 * saved to the path in CUSTOMWIDGETS_GALLERY_PNG. The checks at the end cover the file and the
 * picture size, not what the picture looks like.
 */
#include "CustomEventsComboBox.h"
#include "CustomEventsHexSpinBox.h"
#include "CustomEventsLineEdit.h"
#include "CustomEventsSpinBox.h"
#include "CustomLogWidget.h"
#include "CustomSplitter.h"
#include "FileInput.h"
#include "FolderInput.h"
#include "ListWidgetMulti.h"
#include "MultiInput.h"
#include "MultiInputString.h"
#include "SortableListBoxInput.h"
#include "UpDownInput.h"
#include "WidgetTestHelpers.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

// Renders every widget of the library into one window and saves it as a PNG
// in the build folder, so a person can look at it.
TEST(Gallery, RendersEveryWidgetToAPicture)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Custom widgets"));
    auto* outer = new QVBoxLayout(&window);
    auto* splitter = new CustomSplitter(&window, false);
    outer->addWidget(splitter);

    // The widgets are created without a parent; the form layout and the splitters adopt them, so
    // the stack-allocated window deletes them all when the test ends.
    auto* editors = new QWidget;
    auto* form = new QFormLayout(editors);
    auto* line = new CustomEventsLineEdit;
    line->setText(QStringLiteral("line edit"));
    form->addRow(QStringLiteral("CustomEventsLineEdit"), line);
    auto* combo = new CustomEventsComboBox;
    combo->addItems({QStringLiteral("combo entry"), QStringLiteral("second")});
    form->addRow(QStringLiteral("CustomEventsComboBox"), combo);
    auto* spin = new CustomEventsSpinBox;
    spin->setValue(42);
    form->addRow(QStringLiteral("CustomEventsSpinBox"), spin);
    auto* hex = new CustomEventsHexSpinBox;
    hex->setRange(0, 0xFFFF);
    hex->setValue(0xBEEF);
    form->addRow(QStringLiteral("CustomEventsHexSpinBox"), hex);
    auto* folder = new FolderInput;
    folder->setText(QStringLiteral("/var/lib/project"));
    form->addRow(QStringLiteral("FolderInput"), folder);
    auto* file = new FileInput;
    file->setText(QStringLiteral("/var/lib/project/configuration.qelcfg-yaml"));
    form->addRow(QStringLiteral("FileInput"), file);
    auto* mask = new MultiInput(true, QStringLiteral("Flags"), QStringLiteral("Flags"));
    // The choices go in before the value, since the text is built by matching the value against
    // them. 5 is 1 + 4, so "read" and "archive" match and "write" (2) does not.
    mask->choices = {{1, QStringLiteral("read")}, {2, QStringLiteral("write")}, {4, QStringLiteral("archive")}};
    mask->setValues(QVariant(uint(5)));
    form->addRow(QStringLiteral("MultiInput"), mask);
    auto* strings = new MultiInputString(QStringLiteral("Libraries"), QStringLiteral("Libraries"));
    strings->choices = QStringList{QStringLiteral("math"), QStringLiteral("io")};
    strings->setValues({QStringLiteral("math"), QStringLiteral("io")});
    form->addRow(QStringLiteral("MultiInputString"), strings);
    form->addRow(QStringLiteral("UpDownInput"), new UpDownInput);
    auto* multi = new ListWidgetMulti;
    multi->addItems({QStringLiteral("ListWidgetMulti row"), QStringLiteral("second row")});
    multi->setMaximumHeight(60);
    form->addRow(QStringLiteral("ListWidgetMulti"), multi);
    splitter->addWidget(editors);

    auto* right = new CustomSplitter(nullptr, true);
    right->setOrientation(Qt::Vertical);
    auto* list = new SortableListBoxInput(true, true);
    list->setItems(QStringList{QStringLiteral("Address"), QStringLiteral("Name"), QStringLiteral("Type"),
        QStringLiteral("Value"), QStringLiteral("Quality")});
    list->setCheckedItems({QStringLiteral("Name"), QStringLiteral("Value")});
    // NoUpdate makes row 2 current without touching the selection, so the next line has to select
    // it separately.
    list->listWidget()->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    list->listWidget()->item(2)->setSelected(true);
    right->addWidget(list);
    auto* log = new CustomLogWidget;
    log->logMessage(QStringLiteral("information line"), QString(), 6);
    log->logMessage(QStringLiteral("notice line"), QString(), 5);
    log->logMessage(QStringLiteral("error line"), QStringLiteral("details"), 3);
    right->addWidget(log);
    splitter->addWidget(right);

    window.resize(900, 460);
    ASSERT_TRUE(WidgetTest::showAndWait(&window));
    list->syncUpdownPosition();
    QTest::qWait(50);

    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString path = QStringLiteral(CUSTOMWIDGETS_GALLERY_PNG);
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    // A missing file has size 0 here, so this also fails if nothing was written.
    EXPECT_GT(QFileInfo(path).size(), 2000);
    // The grab is in device pixels: at a ratio of 2 a 900 x 460 window gives an 1800 x 920 image.
    EXPECT_EQ(shot.size(), window.size() * shot.devicePixelRatio());
}
