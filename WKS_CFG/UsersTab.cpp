/*
 * Edits user accounts in a table, one row per user, and moves them between the model and a file.
 * The model gives out the password in the edit role alone, so the delegate, load and save all name
 * that role explicitly. load replaces the rows only after a successful read, while save builds a
 * new account list from the rows. Both use the path given to setFileName, so that comes first.
 */
#include "UsersTab.h"

#include <UsersFile.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QChar kBullet(0x2022);

// The password is kept in the edit role only: whatever the view shows,
// copies (Ctrl+C takes the display text) or drags is the mask.
class UsersModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;

    // The base class treats the display and edit roles as the same data, so the password column
    // has to be told apart here by role.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() == UsersTab::Password && role != Qt::EditRole) {
            // One bullet per character: a password of four characters shows four bullets, an empty
            // one an empty cell.
            if (role == Qt::DisplayRole)
                return QString(QStandardItemModel::data(index, Qt::EditRole).toString().size(), kBullet);
            // The other roles that carry text stay empty for this column; roles such as font or
            // alignment go on to the base class.
            if (role == Qt::ToolTipRole || role == Qt::StatusTipRole || role == Qt::WhatsThisRole
                || role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole)
                return QVariant();
        }
        return QStandardItemModel::data(index, role);
    }

    QMap<int, QVariant> itemData(const QModelIndex& index) const override
    {
        // The base map can hold the real text under the display role, so dropping the edit role is
        // not enough: the display entry is overwritten with the mask.
        QMap<int, QVariant> roles = QStandardItemModel::itemData(index);
        if (index.column() == UsersTab::Password) {
            roles.remove(Qt::EditRole);
            roles.insert(Qt::DisplayRole, data(index, Qt::DisplayRole));
        }
        return roles;
    }
};

class PasswordDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setEchoMode(QLineEdit::Password);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Has to read the edit role. The display role would fill the editor with bullets, and
        // committing them would replace the password by its mask. The cast holds because
        // createEditor makes nothing but a QLineEdit.
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }
};

} // namespace

UsersTab::UsersTab(QWidget* parent)
    : QWidget(parent)
{
    // The header labels follow the order of the Column enum: three text columns, then the five
    // flags, 3 + 5 = 8 in all. A new column needs both changed together.
    model = new UsersModel(0, ColumnCount, this);
    model->setHorizontalHeaderLabels({tr("Login"), tr("Username"), tr("Password"), tr("isAnonimus"), tr("isViewer"),
                                      tr("isControl"), tr("isConfig"), tr("isAdmin")});

    table = new QTableView(this);
    table->setModel(model);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    // The view does not take ownership of a delegate, so the table is also given as its parent.
    table->setItemDelegateForColumn(Password, new PasswordDelegate(table));

    auto* toolBar = new QToolBar(this);
    toolBar->addAction(tr("Add row"), this, &UsersTab::addRow);
    toolBar->addAction(tr("Delete row"), this, &UsersTab::deleteRow);
    toolBar->addSeparator();
    toolBar->addAction(tr("Load from ini"), this, &UsersTab::load);
    toolBar->addAction(tr("Save to ini"), this, &UsersTab::save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(table);
}

UsersTab::~UsersTab() = default;

void UsersTab::setFileName(const QString& fileName)
{
    file = fileName;
}

void UsersTab::addRow()
{
    model->insertRow(model->rowCount());
}

void UsersTab::deleteRow()
{
    const QModelIndex current = table->currentIndex();
    if (current.isValid())
        model->removeRow(current.row());
}

// Fills the row that addRow has just appended, so at least one row must exist.
void UsersTab::setLastRowCell(int column, const QVariant& value)
{
    model->setData(model->index(model->rowCount() - 1, column), value, Qt::EditRole);
}

void UsersTab::report(const QString& text, int severity)
{
    emit Message(text, QString(), severity);
}

void UsersTab::load()
{
    const UsersFileReadResult result = loadUsersFile(file);
    for (const WksLogLine& message : result.messages)
        report(message.text, message.severity);
    // A failed read has reported its messages by now and leaves the present rows untouched.
    if (!result.ok)
        return;
    model->removeRows(0, model->rowCount());
    for (const UserAccount& user : result.users) {
        addRow();
        setLastRowCell(Login, user.login);
        setLastRowCell(UserName, user.userName);
        setLastRowCell(Password, user.password);
        // The flags fill columns 3 to 7 in order, so flag 2 goes to column 5. save reads them back
        // by the same sum.
        for (int flag = 0; flag < 5; ++flag)
            setLastRowCell(FirstFlag + flag, user.flags[static_cast<size_t>(flag)]);
    }
    table->resizeColumnsToContents();
}

void UsersTab::save()
{
    QList<UserAccount> users;
    for (int row = 0; row < model->rowCount(); ++row) {
        UserAccount user;
        // The edit role matters for the password, whose display text is the mask. A cell never
        // filled gives an empty string.
        user.login = model->index(row, Login).data(Qt::EditRole).toString();
        user.userName = model->index(row, UserName).data(Qt::EditRole).toString();
        user.password = model->index(row, Password).data(Qt::EditRole).toString();
        // A flag cell may hold whatever the user typed; userFlagSet decides whether it counts as
        // set, and just 1 or 0 is stored.
        for (int flag = 0; flag < 5; ++flag)
            user.flags[static_cast<size_t>(flag)] = userFlagSet(model->index(row, FirstFlag + flag).data(Qt::EditRole)) ? 1 : 0;
        users.append(user);
    }
    QList<WksLogLine> messages;
    saveUsersFile(file, users, messages);
    for (const WksLogLine& message : messages)
        report(message.text, message.severity);
}
