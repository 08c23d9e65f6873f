/*
 * Carries the window layout, the flags, the last projects and the theme between the settings file
 * and the running window. LoadSettings checks what it reads, opens the start project and then
 * restores the splitters; saveSettings first moves the open project to the newest place and then
 * writes the same keys back. Two parallel lists, paths and descriptions with the oldest first, are
 * shared by loading, saving and the menu, so a change to one must be made to the other. applyTheme
 * works apart from the file and sets style, palette, style sheet and editors together.
 */
#include "MainWindowQEL.h"

#include <CustomSplitter.h>
#include <ProcessFlags.h>
#include <definitions/TreeItemConfigField.h>
#include <log/Profiler.h>
#include <manager/ConfigurationManager.h>
#include <views/TreeViewConfiguration.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPalette>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QWidget>

// Settings file, last projects, theme.

namespace {

// Applied both when the lists are read and when a project is added, so neither way can make them
// longer.
constexpr int LastProjectsKept = 5;

// The file is edited by hand at times: only the texts Qt itself writes for a
// boolean count, anything else keeps the default.
bool readFlag(const QSettings& settings, const QString& key, bool defaultValue)
{
    // A missing key gives an invalid value, which fails both type tests and so yields the default.
    // Text is compared trimmed and in lower case: " TRUE " is true, "yes" gives the default.
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::Bool)
        return value.toBool();
    if (value.type() != QVariant::String && value.type() != QVariant::ByteArray)
        return defaultValue;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return defaultValue;
}

// Geometry and state are binary; a list or any other type restores nothing.
QByteArray readBytes(const QSettings& settings, const QString& key)
{
    // A missing key gives an empty array too, so callers need one test, isEmpty(), for absent and
    // unusable values.
    const QVariant value = settings.value(key);
    if (value.type() != QVariant::ByteArray && value.type() != QVariant::String)
        return QByteArray();
    return value.toByteArray();
}

// Sizes of a splitter as saveSizes writes them; null when the value does
// not fit the splitter (wrong count, negative or absurd numbers), which
// leaves the splitter as the layout made it.
QVariant splitterSizes(const QSettings& settings, const QString& key, const CustomSplitter* splitter)
{
    const QVariant value = settings.value(key);
    if (!splitter || !value.isValid())
        return QVariant();
    // A single text becomes a list of one entry. For a splitter with two panes, "200, 600" passes,
    // "200" fails on the count and "200, -5" on the sign.
    const QStringList texts = value.toStringList();
    if (texts.size() != splitter->count())
        return QVariant();
    for (const QString& text : texts) {
        bool ok = false;
        // A number too large for int clears ok as well, so overflow is refused before the range
        // test.
        const int size = text.trimmed().toInt(&ok);
        if (!ok || size < 0 || size > QWIDGETSIZE_MAX)
            return QVariant();
    }
    // The texts are returned as read; the numbers parsed above serve the check alone.
    return texts;
}

// Menu texts treat "&" as a mnemonic marker.
QString menuText(const QString& text)
{
    QString escaped = text;
    // "R&D" becomes "R&&D", which a menu shows as R&D; unescaped, the D would be underlined and
    // the sign lost.
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// Needs m_settings and m_manager, which are used without a check. The project is opened before
// title and menu are refreshed, so both are built from the final state.
void MainWindowQEL::LoadSettings()
{
    profileBegin(QStringLiteral("LoadSettings"));

    const QSettings& settings = *m_settings;
    ftpLocalNeedUpdate = readFlag(settings, QStringLiteral("ftpLocalNeedUpdate"), false);
    telnetLogsEnabled = readFlag(settings, QStringLiteral("telnetLogsEnabled"), false);
    ftpLogsEnabled = readFlag(settings, QStringLiteral("ftpLogsEnabled"), false);
    confLogsEnabled = readFlag(settings, QStringLiteral("confLogsEnabled"), false);
    ftpOnlyLocal = readFlag(settings, QStringLiteral("ftpOnlyLocal"), false);
    ftpExportState = readFlag(settings, QStringLiteral("ftpExportState"), true);

    const QByteArray geometry = readBytes(settings, QStringLiteral("windowGeometry"));
    // Without stored geometry the window keeps the size and place it has.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = readBytes(settings, QStringLiteral("windowState"));
    if (!state.isEmpty())
        restoreState(state, 0);
    // The script dialog comes with the script editors; until then its two
    // values are only carried over by saveSettings.

    // Parallel lists, oldest first. A hand-edited file may break that: pairs
    // beyond the shorter list, empty folders and repeated folders are
    // dropped (the newest of a repeated folder stays), and only the newest
    // five are kept.
    QStringList paths = settings.value(QStringLiteral("lastConfigurationsPath")).toStringList();
    // toStringList() also accepts plain text, which is how a list with one entry can come back
    // from the file.
    QStringList descriptions = settings.value(QStringLiteral("lastConfigurationsDesc")).toStringList();
    const int pairs = qMin(paths.size(), descriptions.size());
    // Emptied first, so loading a second time does not add to the earlier entries.
    m_lastProjectPaths.clear();
    m_lastProjectDescs.clear();
    QSet<QString> seen;
    // Walks from the newest pair down and prepends, which keeps the oldest first. Paths A, B, A
    // with descriptions a1, b, a2 become B, A with b, a2: the older A is met last and dropped.
    for (int i = pairs - 1; i >= 0 && m_lastProjectPaths.size() < LastProjectsKept; --i) {
        const QString& path = paths.at(i);
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        m_lastProjectPaths.prepend(path);
        // Prepended at the same index as the path, which keeps the two lists parallel.
        m_lastProjectDescs.prepend(descriptions.at(i));
    }

    // The start project: the newest last project, or the file after "-open".
    QString path = m_lastProjectPaths.isEmpty() ? QString() : m_lastProjectPaths.last();
    bool fromOpen = false;
    const int openAt = m_arguments.indexOf(QStringLiteral("-open"));
    if (openAt >= 0) {
        // value() gives an empty text when "-open" is the last argument; then nothing is opened,
        // not even the newest last project.
        path = m_arguments.value(openAt + 1);
        fromOpen = true;
    }
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // The argument names a file and the project is the folder around it, with symbolic links
        // resolved; a last project is already stored as a folder.
        const QString folder = fromOpen ? QFileInfo(path).absoluteDir().canonicalPath() : path;
        // A file named to be opened that does not open is told about; a
        // last project that no longer opens says why in the log.
        if (!m_manager->openConfig(folder, true, QSet<QString>())) {
            if (fromOpen)
                reportOpenFailure(folder);
            else
                emit Message(tr("Loading config from '%1' failed.").arg(QDir::toNativeSeparators(folder)),
                             m_manager->openFailure(), 3);
        }
        if (m_configView)
            m_configView->niceExpand();
        selectItemByPath(QString());
    }

    // A null value from splitterSizes is passed on as it is and means that nothing is restored.
    if (m_splitter1)
        m_splitter1->restoreSizes(splitterSizes(settings, QStringLiteral("splitter1sizes"), m_splitter1));
    if (m_splitter2)
        m_splitter2->restoreSizes(splitterSizes(settings, QStringLiteral("splitter2sizes"), m_splitter2));

    UpdateTitle();
    rebuildLastProjectsMenu();

    profileEnd(QStringLiteral("LoadSettings"));
    profileReport();
}

// Needs m_settings and m_manager. The lists are updated before they are written, so the open
// project is stored as the newest entry and becomes the start project next time.
void MainWindowQEL::saveSettings()
{
    addToLastProjects();

    QSettings& settings = *m_settings;
    // No script dialog yet: what the file holds for it is written back as read.
    for (const char* key : {"windowGeometryScript", "windowStateScript"}) {
        const QString name = QLatin1String(key);
        // Read and written under the same key; a value that is neither bytes nor text turns into
        // an empty array here.
        settings.setValue(name, readBytes(settings, name));
    }
    settings.setValue(QStringLiteral("windowGeometry"), saveGeometry());
    // The version number 0 must match the one given to restoreState in LoadSettings: Qt refuses a
    // state saved under another version.
    settings.setValue(QStringLiteral("windowState"), saveState(0));

    settings.setValue(QStringLiteral("lastConfigurationsDesc"), m_lastProjectDescs);
    settings.setValue(QStringLiteral("lastConfigurationsPath"), m_lastProjectPaths);
    settings.setValue(QStringLiteral("lastConfiguration"), m_manager->projectPath());

    if (m_splitter1)
        settings.setValue(QStringLiteral("splitter1sizes"), m_splitter1->saveSizes());
    if (m_splitter2)
        settings.setValue(QStringLiteral("splitter2sizes"), m_splitter2->saveSizes());

    settings.setValue(QStringLiteral("telnetLogsEnabled"), telnetLogsEnabled);
    settings.setValue(QStringLiteral("ftpLogsEnabled"), ftpLogsEnabled);
    settings.setValue(QStringLiteral("confLogsEnabled"), confLogsEnabled);
    settings.setValue(QStringLiteral("hexEnabled"), hexEnabled);
    settings.setValue(QStringLiteral("ftpLocalNeedUpdate"), ftpLocalNeedUpdate);
    settings.setValue(QStringLiteral("ftpOnlyLocal"), ftpOnlyLocal);
    settings.setValue(QStringLiteral("ftpExportState"), ftpExportState);
    settings.setValue(QStringLiteral("showDeprecated"), m_showDeprecated);
    settings.setValue(QStringLiteral("theme"), m_theme);

    // QSettings may delay writing; sync() forces it now, so that the status below tells about this
    // save and not an earlier one.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // The file name is made absolute so that the message shows the real place even when a
        // relative name is in use.
        emit Message(QStringLiteral("Settings could not be written to '%1'.")
                         .arg(QDir::toNativeSeparators(QFileInfo(settings.fileName()).absoluteFilePath())),
                     QString(), 4);
    }

    // addToLastProjects may have changed the order, which the menu has to follow.
    rebuildLastProjectsMenu();
}

void MainWindowQEL::addToLastProjects()
{
    const QString folder = m_manager->projectPath();
    // No project open: nothing to remember.
    if (folder.isEmpty())
        return;

    // A known folder moves to the end instead of appearing twice: with A, B, C stored and A open,
    // the list becomes B, C, A. Its description is appended anew and so follows the project's
    // present one.
    const int index = m_lastProjectPaths.indexOf(folder);
    if (index >= 0) {
        m_lastProjectPaths.removeAt(index);
        // The description list is tested by itself, so a shorter one does not lead to an index out
        // of range.
        if (index < m_lastProjectDescs.size())
            m_lastProjectDescs.removeAt(index);
    }
    m_lastProjectPaths.append(folder);
    m_lastProjectDescs.append(m_manager->projectDescription());

    // A sixth project pushes out the oldest, together with its description.
    while (m_lastProjectPaths.size() > LastProjectsKept) {
        m_lastProjectPaths.removeFirst();
        if (!m_lastProjectDescs.isEmpty())
            m_lastProjectDescs.removeFirst();
    }
}

void MainWindowQEL::rebuildLastProjectsMenu()
{
    if (!m_lastProjectsMenu)
        return;
    // Removes the old entries before the list is added again; otherwise each rebuild would repeat
    // them.
    m_lastProjectsMenu->clear();
    // The lists hold the oldest first, so counting down puts the newest project on top.
    for (int i = m_lastProjectPaths.size() - 1; i >= 0; --i) {
        // A copy, also captured by value below: the action keeps its folder when the list changes
        // later.
        const QString folder = m_lastProjectPaths.at(i);
        // value() gives an empty text where a description is missing, so the entry then ends with
        // the colon.
        const QString text = folder + QLatin1Char(':') + m_lastProjectDescs.value(i);
        QAction* action = m_lastProjectsMenu->addAction(menuText(text));
        action->setShortcut(QKeySequence());
        action->setData(folder);
        connect(action, &QAction::triggered, this, [this, folder] { openLastProject(folder); });
    }
    m_lastProjectsMenu->update();
}

// A theme other than "dark" gets the standard look, while the name is kept as given and saved by
// saveSettings.
void MainWindowQEL::applyTheme(const QString& theme)
{
    m_theme = theme;
    // Set before the palettes: Fusion draws with the palette's colours, which native styles may
    // ignore, and the light branch asks the style in force for its standard palette.
    QApplication::setStyle(QStringLiteral("Fusion"));

    if (theme == QLatin1String("dark")) {
        QPalette palette;
        const QColor white(255, 255, 255);
        palette.setColor(QPalette::Window, QColor(45, 45, 48));
        palette.setColor(QPalette::WindowText, white);
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
        palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
        palette.setColor(QPalette::ToolTipText, white);
        palette.setColor(QPalette::Text, white);
        palette.setColor(QPalette::Button, QColor(60, 60, 60));
        palette.setColor(QPalette::ButtonText, white);
        palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
        palette.setColor(QPalette::HighlightedText, white);
        // setColor() without a group fills all groups, so the grey for disabled text must come
        // after the white above or it would be overwritten.
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 140, 140));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 140, 140));
        QApplication::setPalette(palette);
        qApp->setStyleSheet(darkStyleSheet());
    } else {
        QApplication::setPalette(QApplication::style()->standardPalette());
        // Clears the dark sheet; its rules would otherwise stay in force over the light palette.
        qApp->setStyleSheet(QString());
    }
    // The script editors have a dark switch of their own, which has to be set along with the
    // palette.
    applyEditorTheme(theme == QLatin1String("dark"));
}

QString MainWindowQEL::darkStyleSheet()
{
    // One complete rule for each entry, except that two adjacent literals without a comma between
    // them form a single entry.
    static const char* const rules[] = {
        "QToolTip { color: white; background: #444444; border: 1px solid #666666; }",
        "QMenuBar { background: #2d2d30; color: #ffffff; }",
        "QMenuBar::item { background: transparent; }",
        "QMenuBar::item:selected { background: #3e3e42; }",
        "QMenuBar::item:pressed { background: #25527a; }",
        "QMenu { background: #2d2d30; color: #ffffff; }",
        "QMenu::item:selected { background: #3e3e42; }",
        "QTreeView, QTableView { selection-background-color: #3e3e42; selection-color: white; }",
        "QScrollBar:vertical { background:#2d2d30; width:14px; margin:0; }",
        "QScrollBar::handle:vertical { background:#5a5a5c; min-height:20px; border-radius:4px; }",
        "QScrollBar::handle:vertical:hover { background:#6d6d70; }",
        "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical { height:0; }",
        "QTabBar::tab { background:#3e3e42; color:#ffffff; padding:4px 10px; }",
        "QTabBar::tab:selected { background:#2d2d30; }",
        "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox { background:#2d2d30; "
        "color:#ffffff; border:1px solid #3e3e42; }",
        "QLineEdit:disabled { color:#888888; }",
    };
    QString sheet;
    for (const char* rule : rules)
        sheet += QLatin1String(rule) + QLatin1Char('\n');
    return sheet;
}
