#pragma once

#include <QWidget>

#include <memory>

class ConfigurationItem;
class MultiInputString;
class PascalWrapper;
class QAction;
class QSpinBox;
class ScriptHolder;
class ScriptRedactorSci;

// The main window's panel with the selected item's script: the text
// read-only, its libraries and interrogation period, and "Edit", which asks
// for the full editor. Changing the libraries or the period marks the item
// changed.
class ScriptEditor : public QWidget
{
    Q_OBJECT
public:
    // The context is handed to the text view only.
    explicit ScriptEditor(PascalWrapper* context, QWidget* parent = nullptr);
    ~ScriptEditor() override;

    // Shows the holder's script, or hides the panel when the holder is gone.
    void setScriptHolder(ConfigurationItem* item, std::weak_ptr<ScriptHolder> holder);

    ScriptRedactorSci* textView() const { return m_view; }
    MultiInputString* librariesInput() const { return m_libraries; }
    QSpinBox* interrogationInput() const { return m_interrogation; }
    QAction* editAction() const { return m_edit; }

signals:
    void editScript(ScriptHolder* holder);

public slots:
    void editClicked();
    void interChanged();
    void libChanged();

private:
    void bindView(ScriptHolder* holder);

    ConfigurationItem* m_item = nullptr; // not owned
    std::weak_ptr<ScriptHolder> m_holder;
    ScriptRedactorSci* m_view = nullptr;
    MultiInputString* m_libraries = nullptr;
    QSpinBox* m_interrogation = nullptr;
    QAction* m_edit = nullptr;
    bool m_loading = false; // filling the inputs from the holder
};
