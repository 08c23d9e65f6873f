/*
 * Keeps the elements of one access expression in order, with a current element that the setters
 * and getters work on. push appends and makes the new element current; the step-back methods move
 * current towards the front, and restore undoes the latest such move.
 */
#include "native/AccessChain.h"

#include "semantics/LLVMSym.h"

const char* const AccessChain::IndexName = "@@@index";
const char* const AccessChain::CallName = "callexpr";

void AccessChain::push(const QString& name)
{
    auto element = boost::shared_ptr<CurrentAccess>(new CurrentAccess);
    element->name = name;
    m_elements.push_back(element);
    m_current = element;
}

void AccessChain::setSymbol(LLVMSym* symbol)
{
    // Without a current element the setters do nothing and the getters give null or an empty name.
    if (!m_current)
        return;
    m_current->symbol = symbol;
    m_current->type = symbol ? symbol->type : nullptr;
    m_current->value = symbol ? symbol->storage : nullptr;
}

void AccessChain::setType(TypeDef* type)
{
    if (m_current)
        m_current->type = type;
}

void AccessChain::setValue(llvm::Value* value)
{
    if (m_current)
        m_current->value = value;
}

QString AccessChain::currentName() const
{
    return m_current ? m_current->name : QString();
}

LLVMSym* AccessChain::currentSymbol() const
{
    return m_current ? m_current->symbol : nullptr;
}

TypeDef* AccessChain::currentType() const
{
    return m_current ? m_current->type : nullptr;
}

llvm::Value* AccessChain::currentValue() const
{
    return m_current ? m_current->value : nullptr;
}

void AccessChain::stepBack()
{
    m_saved = m_current;
    // A single element has no owner, so current stays where it is.
    if (m_elements.size() > 1)
        m_current = *std::prev(m_elements.end(), 2);
}

bool AccessChain::stepBackOverIndexes(QString& name)
{
    m_saved = m_current;
    if (m_elements.size() < 2)
        return false;
    // For rec, items, @@@index, @@@index the walk passes the inner index, stops at items and makes
    // rec current.
    auto it = std::prev(m_elements.end(), 2);
    while (it != m_elements.begin() && (*it)->name == QLatin1String(IndexName))
        --it;
    // Written even when the result is false because this element is the first.
    name = (*it)->name;
    if (it == m_elements.begin())
        return false;
    m_current = *std::prev(it);
    return true;
}

void AccessChain::restore()
{
    m_current = m_saved;
}

bool AccessChain::callsComplete() const
{
    bool callFollows = false;
    // Walks from the end, so a call is seen before the routine it belongs to: f, callexpr passes,
    // while f alone or a variable before callexpr fails.
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        const CurrentAccess& element = **it;
        if (element.name == QLatin1String(CallName)) {
            callFollows = true;
        } else if (dynamic_cast<LLVMSymFunc*>(element.symbol)) {
            if (!callFollows)
                return false;
            callFollows = false;
        } else if (callFollows) {
            return false;
        }
    }
    return true;
}
