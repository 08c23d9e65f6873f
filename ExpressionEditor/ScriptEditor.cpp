/*
 * Shows one script read-only, with its libraries and its interrogation interval below it. Setting
 * a holder fills the widgets from the script; edits to the two lower fields are written straight
 * back to it and mark the owning item changed. The text itself is not edited here: the action or a
 * double click emits a signal carrying the script. The holder is kept as a weak pointer, so each
 * handler locks it first and does nothing once the script is gone.
 */
#include "ScriptEditor.h"

#include "EditorTheme.h"
#include "ScriptLexer.h"
#include "ScriptRedactorSci.h"

#include <items/ConfigurationItem.h>
#include <lists/MultiInputString.h>
#include <scripts/ScriptHolder.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int MaxInterrogationMS = 86400000; // a day

} // namespace

ScriptEditor::ScriptEditor(PascalWrapper* context, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* toolBar = new QToolBar(this);
    m_edit = toolBar->addAction(tr("Edit"));
    layout->addWidget(toolBar);

    m_view = new ScriptRedactorSci(context, nullptr, this);
    m_view->setUtf8(true);
    m_view->setLexer(new ScriptLexer(m_view));
    m_view->setDarkTheme(EditorTheme::isDark(palette()));
    m_view->setReadOnly(true);
    layout->addWidget(m_view, 1);

    auto* libraryRow = new QHBoxLayout;
    libraryRow->addWidget(new QLabel(tr("Libraries:"), this));
    m_libraries = new MultiInputString(tr("Libraries:"), tr("Libraries select"), this);
    libraryRow->addWidget(m_libraries, 1);
    layout->addLayout(libraryRow);

    auto* interrogationRow = new QHBoxLayout;
    interrogationRow->addWidget(new QLabel(tr("Interrogation, ms:"), this));
    m_interrogation = new QSpinBox(this);
    // A spin box stops at 99 by default, which would cut longer intervals short.
    m_interrogation->setMaximum(MaxInterrogationMS);
    interrogationRow->addWidget(m_interrogation);
    interrogationRow->addStretch();
    layout->addLayout(interrogationRow);

    connect(m_edit, &QAction::triggered, this, &ScriptEditor::editClicked);
    connect(m_view, &ScriptRedactorSci::dblClick, this, &ScriptEditor::editClicked);
    connect(m_libraries, &MultiInputString::valuesChanged, this, &ScriptEditor::libChanged);
    connect(m_interrogation, QOverload<int>::of(&QSpinBox::valueChanged), this, &ScriptEditor::interChanged);

    // Stays hidden until a script is set.
    setVisible(false);
}

ScriptEditor::~ScriptEditor() = default;

// Moves the view's listener registration from the previous script to the next, so that only the
// shown script notifies it. Passing null just detaches the view.
void ScriptEditor::bindView(ScriptHolder* holder)
{
    ScriptTextInterface* next = holder;
    // Showing the same script again must not register the view a second time.
    if (m_view->script == next)
        return;
    if (m_view->script)
        m_view->script->removeListener(m_view);
    m_view->script = next;
    if (next)
        next->addListener(m_view);
}

void ScriptEditor::setScriptHolder(ConfigurationItem* item, std::weak_ptr<ScriptHolder> holder)
{
    m_item = item;
    m_holder = std::move(holder);
    const std::shared_ptr<ScriptHolder> script = m_holder.lock();
    bindView(script.get());

    // Showing a script is no edit of it.
    m_loading = true;
    // Filling the fields fires their change signals, and this flag makes the handlers ignore them.
    // Without it, a stored interval of 90000000 would be clamped to 86400000 by the spin box,
    // written back to the script and marked as a change.
    if (script) {
        m_view->setText(script->editorText());
        m_interrogation->setValue(script->interrogationMS);
        m_libraries->setValues(script->libraries);
        const ExtQVariant choices = script->libraryTitles();
        const QStringList keys = choices.keys();
        if (m_libraries->choices != keys)
            m_libraries->choices = keys;
        m_libraries->titles.clear();
        for (const QString& key : keys)
            m_libraries->titles.insert(key, choices.value(key).scalarText());
    } else {
        m_view->setText(QString());
    }
    // Reset after the text is set, so that filling the view does not count as a modification.
    m_view->modified = false;
    m_loading = false;
    setVisible(script != nullptr);
}

void ScriptEditor::editClicked()
{
    if (const std::shared_ptr<ScriptHolder> script = m_holder.lock())
        emit editScript(script.get());
}

void ScriptEditor::interChanged()
{
    const std::shared_ptr<ScriptHolder> script = m_holder.lock();
    // An equal value is no change, so the owner is not marked for it.
    if (m_loading || !script || script->interrogationMS == m_interrogation->value())
        return;
    script->interrogationMS = m_interrogation->value();
    // So that closing the project asks to save it.
    if (ConfigurationItem* owner = script->ownerItem())
        owner->markChanged();
}

void ScriptEditor::libChanged()
{
    const std::shared_ptr<ScriptHolder> script = m_holder.lock();
    if (m_loading || !script || script->libraries == m_libraries->currentValues())
        return;
    script->libraries = m_libraries->currentValues();
    // The script may have no owner; the new library list is then stored without marking anything.
    if (ConfigurationItem* owner = script->ownerItem())
        owner->markChanged();
}
