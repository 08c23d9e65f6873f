#pragma once

#include <QMap>
#include <QStyledItemDelegate>

class CustomEventsLineEdit;
class CustomEventsSpinBox;
class ExpressionDialog;
class PascalWrapper;
class QColor;
class QComboBox;
class TreeItemConfigField;

// The item delegate of every configuration table and tree: picks the editor
// of a cell from the field descriptor the model publishes, fills it, checks
// and writes the edited value back, and forwards the editors' Enter and
// Right keys so the view can move on.
class TableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TableDelegate(QObject* parent = nullptr);
    ~TableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The editor for a field; null when the field has no in-place editor.
    QWidget* makeEditor(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const;

    static void setEditorValue(QWidget* editor, const QVariant& value, const TreeItemConfigField& field);
    // Fills value from the editor; false when the value must not be written.
    static bool editorValue(QWidget* editor, QVariant& value, const TreeItemConfigField& field);

    // The text a colour cell shows: the colour's name when it has one, else
    // its #aarrggbb form; a value that is no colour shows as it is.
    QString colorText(const QVariant& value) const;

    void setScriptObject(PascalWrapper* scriptObject) { m_scriptObject = scriptObject; }
    void setExpressionDialog(ExpressionDialog* dialog) { m_expressionDialog = dialog; }

signals:
    void goNextRow();
    void rightPressed();

public slots:
    void windowClosed();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* makeSpinBox(CustomEventsSpinBox* spin, const TreeItemConfigField& field) const;
    QWidget* makeComboBox(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const;
    QWidget* makeLineEdit(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const;
    CustomEventsLineEdit* makeExpressionEditor(QWidget* parent, const QModelIndex& index) const;
    static bool isChoiceType(const QString& type);
    static void showChoices(QComboBox* combo);
    static QColor toColor(const QVariant& value);
    static void fillFromMib(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value);
    // The commit of setModelData; false when the editor's value is refused.
    bool commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const;

    PascalWrapper* m_scriptObject = nullptr;         // not owned
    ExpressionDialog* m_expressionDialog = nullptr;  // not owned
    QMap<QString, QString> m_colorNames;             // #aarrggbb -> colour name
};
