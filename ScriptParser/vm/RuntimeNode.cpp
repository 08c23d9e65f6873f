#include "RuntimeNode.h"

#include "types/TypeDef.h"

RuntimeNode::RuntimeNode(RuntimeNode* parent) : parent(parent) {}

RuntimeNode::~RuntimeNode()
{
    qDeleteAll(children);
}

namespace {

// A type description may be huge (bounds near the int range) or, when built
// by hand, contain itself; the tree stays bounded instead of exhausting
// memory or the stack.
constexpr int MaxDepth = 256;
constexpr int MaxNodes = 1 << 18;

struct FillBudget
{
    int nodes = MaxNodes;
};

void fillNode(RuntimeNode& node, const TypeDef& type, int depth, FillBudget& budget)
{
    if (depth > MaxDepth || budget.nodes <= 0)
        return;
    --budget.nodes;
    // Base fields come first.
    if (type.parent)
        fillNode(node, *type.parent, depth + 1, budget);
    node.typeName = type.name();
    node.hasValue = type.isBasicScalar();
    if (node.hasValue) {
        // A fresh string value of the value type holds "0"; a new row starts
        // with the empty text the variable really has.
        node.value = type.code() == TypeDef::String ? ScriptVariant(std::string())
                                                    : ScriptVariant(std::uint8_t(type.code()));
        return;
    }
    if (type.category == TypeDef::Array) {
        TypeDef* element = type.fieldTypes.value(0);
        const int length = type.arrayLength();
        for (int i = 0; i < length && budget.nodes > 0; ++i) {
            --budget.nodes; // also when the element type is missing
            auto* child = new RuntimeNode(&node);
            if (element)
                fillNode(*child, *element, depth + 1, budget);
            child->name = QLatin1Char('[') + QString::number(type.lowBound + i) + QLatin1Char(']');
            node.children.append(child);
        }
        return;
    }
    if (type.category == TypeDef::Structure) {
        for (int i = 0; i < type.fieldTypes.size() && budget.nodes > 0; ++i) {
            --budget.nodes;
            auto* child = new RuntimeNode(&node);
            child->name = QLatin1Char('.') + type.fieldNames.value(i);
            if (TypeDef* field = type.fieldTypes.at(i))
                fillNode(*child, *field, depth + 1, budget);
            node.children.append(child);
        }
    }
}

} // namespace

void RuntimeNode::fillFromType(const TypeDef& type)
{
    FillBudget budget;
    fillNode(*this, type, 0, budget);
}

void RuntimeNode::copyFrom(const RuntimeNode& other)
{
    if (&other == this)
        return;
    qDeleteAll(children);
    children.clear();
    valueRefs.clear(); // pointed into the deleted children
    for (const RuntimeNode* source : other.children) {
        auto* child = new RuntimeNode(this);
        child->copyFrom(*source);
        children.append(child);
    }
    name = other.name;
    hasValue = other.hasValue;
    typeName = other.typeName;
    value = other.value;
    valueText = other.valueText;
}

bool RuntimeNode::equals(const RuntimeNode& other) const
{
    if (children.size() != other.children.size() || hasValue != other.hasValue || typeName != other.typeName ||
        name != other.name)
        return false;
    for (int i = 0; i < children.size(); ++i) {
        if (!children.at(i)->equals(*other.children.at(i)))
            return false;
    }
    return true;
}

QString RuntimeNode::path() const
{
    return parent ? parent->path() + name : name;
}

void RuntimeNode::collectValues(std::vector<ScriptVariant*>& out)
{
    if (hasValue)
        out.push_back(&value);
    for (RuntimeNode* child : qAsConst(children))
        child->collectValues(out);
}

int RuntimeNode::row() const
{
    return parent ? parent->children.indexOf(const_cast<RuntimeNode*>(this)) : -1;
}
