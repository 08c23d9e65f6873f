// Document form of the syntax tree: every node writes itself into an
// ExtQVariant map and reads itself back from one.

#include "ast/AST.h"

#include <ExtQVariant.h>

#include <QStringList>

#include <stdexcept>
#include <utility>

namespace AST {

namespace {

// A mode without Write is a read. WithPositions is looked at in writes and ReadTags in reads, so
// neither of them alone selects a direction.
bool writing(int mode) { return (mode & Write) != 0; }

// Texts, and integers a double cannot hold, are hinted as strings for the
// binary form: unhinted, a text that reads as a number ("012") is written as a
// number, and a 64-bit integer as a double, both losing digits.
ExtQVariant textNode(const QString &text)
{
    // The hint is looked up once, on the first call, and reused for every later text node.
    static const int stringHint = ubjsonHintForType(QStringLiteral("string"));
    ExtQVariant node(text);
    node.valueHint = stringHint;
    return node;
}

ExtQVariant int64Node(qint64 value)
{
    // 2^53 is 9007199254740992. Up to that size, either sign, each integer has an exact double;
    // 9007199254740993 would come back as 9007199254740992. Testing against both bounds avoids
    // taking an absolute value, which overflows for the smallest qint64.
    const qint64 exactInDouble = qint64(1) << 53;
    if (value >= -exactInDouble && value <= exactInDouble)
        return ExtQVariant(QVariant(qlonglong(value)));
    // The node is built from the digits to get the string hint, then its scalar is replaced by the
    // number itself. In memory the value is thus still a 64-bit integer, which constant::serialize
    // takes directly, and the hint matters just to the binary form.
    ExtQVariant node = textNode(QString::number(value));
    node.scalar = QVariant(qlonglong(value));
    return node;
}

QString key(const char *name) { return QString::fromLatin1(name); }

// Returns a reference into the node, so the node must outlive its use.
const QVariant &scalarOf(const ExtQVariant &node) { return node.scalar; }

// A member's value as int into `value`; a missing member changes nothing and
// inserts nothing.
void readInt(const ExtQVariant &node, const char *name, int &value)
{
    const QString k = key(name);
    // The kind is tested first because a child whose member was dropped, or a malformed document,
    // may hand over a node that is not a map.
    if (node.kind == ExtQVariant::Map && node.contains(k))
        value = scalarOf(node.value(k)).toInt();
}

// Drops empty members from the leaves up; list items are cleaned but kept.
void removeEmptyMembers(ExtQVariant &node)
{
    if (node.kind == ExtQVariant::List) {
        // A list item that becomes empty still counts, because its position has meaning: a blank
        // second statement among three must leave three items, or the third would be read back as
        // the second.
        for (ExtQVariant &item : node.itemList)
            removeEmptyMembers(item);
        return;
    }
    if (node.kind != ExtQVariant::Map)
        return;
    // Surviving keys are gathered in a new list, so the order being iterated does not change under
    // the loop and the remaining members keep their relative order.
    QStringList kept;
    for (const QString &k : qAsConst(node.keyOrder)) {
        auto it = node.memberMap.find(k);
        if (it == node.memberMap.end())
            continue;
        // Cleaning comes before the emptiness test, so a member that held nothing but empty
        // members goes too, and a chain of empty nodes collapses in one pass.
        removeEmptyMembers(*it);
        if (it->isEmpty())
            node.memberMap.erase(it);
        else
            kept.append(k);
    }
    // The key order and the map must list the same members, so the order is replaced once the
    // erasing is done.
    node.keyOrder = kept;
}

// Hostile documents may nest without end; the walk recurses once per level.
class DepthGuard
{
public:
    DepthGuard()
    {
        // Depth 3000 is accepted and 3001 throws. A constructor that throws gets no matching
        // destructor call, so the count is taken back by hand first; otherwise each refusal would
        // lower the limit for later walks on this thread.
        if (++depth() > kMaxDepth) {
            --depth();
            throw std::domain_error("syntax tree nested too deeply");
        }
    }
    ~DepthGuard() { --depth(); }
    // A copy would decrement a second time for a single increment.
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    // The limit counts serializeChild calls, not source constructs. A binary nested in a binary
    // costs two, one for the expr member and one for the alternative inside it, so about 1500 such
    // levels fit.
    static constexpr int kMaxDepth = 3000;
    static int &depth()
    {
        // Each thread has its own stack and so its own count. The counter sits in the class rather
        // than in the serializeChild template, so nodes of all types share it.
        thread_local int value = 0;
        return value;
    }
};

// Ends the walk for a kind that has no document form. It is called in reads and writes alike, so
// one such node makes the whole document fail with an exception instead of being left out
// silently.
[[noreturn]] void notDefined(const char *kind)
{
    throw std::domain_error(std::string(kind) + " not defined");
}

// Members, list items and sum alternatives all descend through here, which is what lets a single
// guard bound the recursion. The guard must live until the nested serialize returns, so it is a
// named local.
template <class Node>
void serializeChild(Node &node, ExtQVariant &member, int mode)
{
    DepthGuard guard;
    node.serialize(member, mode);
}

// Writing creates the member before knowing whether the node will put anything into it;
// writeDocument clears the leftovers afterwards. A read uses the same access, so the document is
// passed as non-const.
template <class Node>
void child(ExtQVariant &doc, const char *name, Node &node, int mode)
{
    serializeChild(node, doc[key(name)], mode);
}

template <class Node>
void list(ExtQVariant &doc, const char *name, QList<Node> &items, int mode)
{
    if (writing(mode)) {
        // An empty list leaves no member, and a missing member is read as zero items.
        if (items.isEmpty())
            return;
        ExtQVariant &member = doc[key(name)];
        for (Node &item : items) {
            // Each item is completed in its own document before it is appended, so `member` is not
            // changed while an item is being written.
            ExtQVariant itemDoc;
            serializeChild(item, itemDoc, mode);
            member.append(itemDoc);
        }
        return;
    }
    ExtQVariant &member = doc[key(name)];
    const int count = member.size();
    for (int i = 0; i < count; ++i) {
        Node item;
        serializeChild(item, member[i], mode);
        // Items are added after those already in the list, so a read expects a node whose lists
        // are empty, such as the fresh ones made here and in readIfNumber.
        items.append(std::move(item));
    }
}

// False is written like true. A read overwrites the value, and a member without a scalar gives
// false, so dropping a false member would not change the result.
void boolean(ExtQVariant &doc, const char *name, bool &value, int mode)
{
    if (writing(mode))
        doc[key(name)] = ExtQVariant(value);
    else
        value = scalarOf(doc[key(name)]).toBool();
}

// Unlike readInt, a read replaces the value even when the member is missing, giving 0.
void integer(ExtQVariant &doc, const char *name, int &value, int mode)
{
    if (writing(mode))
        doc[key(name)] = ExtQVariant(value);
    else
        value = scalarOf(doc[key(name)]).toInt();
}

// Tag tables: index 0 is the empty alternative, the others follow the
// alternative numbers.
const QStringList &pascalTags()
{
    // The texts are stored in documents, and their positions must match the order of alternatives
    // in the node's variant. A new alternative needs its tag at the same position, and a renamed
    // tag makes existing documents unreadable.
    static const QStringList tags{QString(), "program", "unit", "stProgram"};
    return tags;
}
const QStringList &declPartTags()
{
    static const QStringList tags{QString(), "label_decl_part", "const_def_part", "type_def_part",
                                  "var_decl_part", "proc_def", "unit_spec", "uses_part"};
    return tags;
}
const QStringList &formalParamTags()
{
    static const QStringList tags{QString(), "var_decl", "proc_decl"};
    return tags;
}
const QStringList &typeTags()
{
    // Kinds whose serialize throws keep their place here: without "set_type" at 3, "class_type"
    // would move from 9 to 8 and select the wrong alternative.
    static const QStringList tags{QString(), "simple_type", "array_type", "set_type", "file_type",
                                  "pointer_type", "subrange_type", "enum_type", "function_type",
                                  "class_type"};
    return tags;
}
const QStringList &statementTags()
{
    static const QStringList tags{QString(), "compoundst", "assignmentst", "gotost", "switchst",
                                  "ifst", "forst", "whilest", "repeatst", "procst", "withst",
                                  "labelst", "tryst", "writest", "readst", "strst", "raisest",
                                  "inheritedst", "onst", "internalfst"};
    return tags;
}
const QStringList &exprTags()
{
    static const QStringList tags{QString(), "primary", "unary", "binary"};
    return tags;
}
const QStringList &primaryTags()
{
    static const QStringList tags{QString(), "ident", "expr_list", "constant", "internalexpr"};
    return tags;
}
const QStringList &accessorTags()
{
    static const QStringList tags{QString(), "address_expr", "call_expr", "deref_expr", "idx_expr",
                                  "access_expr"};
    return tags;
}
const QStringList &constantTags()
{
    // These positions are also the case numbers in constant::serialize, so "int64_t" must stay at
    // 2 and "QString" at 4.
    static const QStringList tags{QString(), "bool", "int64_t", "double", "QString", "set_construct"};
    return tags;
}

// Writes whichever alternative the variant holds. The target is kept as a pointer so that the
// const call operators can still fill it.
struct WriteAlternative : boost::static_visitor<void>
{
    WriteAlternative(ExtQVariant &content, int mode) : content(&content), mode(mode) {}
    ExtQVariant *content;
    int mode;

    // The visitor must accept the empty alternative to compile, although sum returns before
    // visiting one.
    void operator()(boost::blank &) const {}
    template <class Node> void operator()(Node &node) const { serializeChild(node, *content, mode); }
};

// Makes a fresh node of alternative `number`, reads it and stores it.
template <class Variant, class Wrapped>
void readIfNumber(Variant &value, int number, int index, ExtQVariant &content, int mode)
{
    if (number != index)
        return;
    // Recursive alternatives are listed in the variant inside a wrapper; unwrapping gives the node
    // type that can be built and serialized.
    typename boost::unwrap_recursive<Wrapped>::type node;
    serializeChild(node, content, mode);
    // The variant is assigned after the read has succeeded, so an exception in the nested read
    // leaves its previous content in place.
    value = std::move(node);
}

// Turns a run-time number into a compile-time type by offering the number to each alternative in
// turn. Index 0 is blank, hence the I + 1: the tag "binary" gives 3, which matches at I = 2. A
// number beyond the last alternative matches nothing.
template <class... Alts, std::size_t... I>
void readAlternative(boost::variant<boost::blank, Alts...> &value, int number, ExtQVariant &content,
                     int mode, std::index_sequence<I...>)
{
    (readIfNumber<boost::variant<boost::blank, Alts...>, Alts>(value, number, int(I) + 1, content, mode), ...);
}

// The number a read takes: from the tag with ReadTags, else the current one.
int alternativeToRead(ExtQVariant &doc, const char *tagKey, const QStringList &tags, int current, int mode)
{
    if (!(mode & ReadTags))
        return current;
    // An unknown tag gives -1, and a missing one reads as an empty string, which is found at 0.
    // Callers treat anything below 1 as nothing to read.
    return tags.indexOf(scalarOf(doc[key(tagKey)]).toString());
}

// Stores a variant as two sibling members, the content and the tag naming its type. A statement
// holding an ifst becomes "_statement" with the ifst's members and "_statement_type" with "ifst".
// An empty variant writes neither.
template <class... Alts>
void sum(sum_node<Alts...> &node, ExtQVariant &doc, const char *contentKey, const char *tagKey,
         const QStringList &tags, int mode)
{
    if (writing(mode)) {
        const int number = node.which();
        if (number == 0)
            return;
        boost::apply_visitor(WriteAlternative(doc[key(contentKey)], mode), node._value);
        doc[key(tagKey)] = ExtQVariant(tags.at(number));
        return;
    }
    const int number = alternativeToRead(doc, tagKey, tags, node.which(), mode);
    // Without a usable tag the variant keeps what it had; it is not reset to blank. This also ends
    // the recursion of a read, since absent members carry no tag.
    if (number < 1)
        return;
    readAlternative(node._value, number, doc[key(contentKey)], mode, std::index_sequence_for<Alts...>());
}

} // namespace

_node::~_node() = default;

// Handles the fields common to all nodes. The derived versions that have a document form call it
// first, and it puts these fields in the same map as their own members.
void _node::serialize(ExtQVariant &doc, int mode)
{
    if (writing(mode)) {
        if (_flags != 0)
            doc[key("_flags")] = ExtQVariant(_flags);
        if (mode & WithPositions) {
            // -1 stands for an unset line or column and is not written.
            if (position.line != -1)
                doc[key("l")] = ExtQVariant(position.line);
            if (position.column != -1)
                doc[key("c")] = ExtQVariant(position.column);
        }
        return;
    }
    // Positions are read whenever they are present, whatever the mode. readInt is used because
    // integer() would turn a missing line into 0, which differs from the unset value -1.
    readInt(doc, "l", position.line);
    readInt(doc, "c", position.column);
    readInt(doc, "_flags", _flags);
}

ExtQVariant _node::writeDocument(bool withPositions)
{
    ExtQVariant doc;
    serialize(doc, withPositions ? (Write | WithPositions) : Write);
    // Pruning has to wait until the whole tree is written. For an ifst without an else branch,
    // child has created "_else" but the blank statement put nothing into it, so the member is
    // removed here.
    removeEmptyMembers(doc);
    return doc;
}

void _node::readDocument(ExtQVariant &doc)
{
    // The tags in the document, not the node's current content, decide which alternatives are
    // built.
    serialize(doc, ReadTags);
}

// ---- sum kinds ------------------------------------------------------------

void pascalSource::serialize(ExtQVariant &doc, int mode)
{
    // In a sum kind these fields lie beside the content and tag, while those of the alternative
    // lie inside the content, so the two nodes' positions and flags do not collide.
    _node::serialize(doc, mode);
    sum(*this, doc, "_pascal", "_pascal_type", pascalTags(), mode);
}

void decl_part::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_decl_part", "_decl_part_type", declPartTags(), mode);
}

void formal_param::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_formal_param", "_formal_param_type", formalParamTags(), mode);
}

void type::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_type", "_type_type", typeTags(), mode);
}

void statement::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_statement", "_statement_type", statementTags(), mode);
}

void expr::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_expr", "_expr_type", exprTags(), mode);
}

void primary::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    // The same keys as in expr are used one level further down. An identifier expression has the
    // outer tag "primary" and, inside "_expr", the tag "ident", so each level must be looked up in
    // its own table.
    sum(*this, doc, "_expr", "_expr_type", primaryTags(), mode);
    // Accessors are stored beside the tagged content, in list order, and are handled even when the
    // primary itself is blank.
    list(doc, "_accessors", _accessors, mode);
}

void primary_accessor::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    sum(*this, doc, "_primary_accessor", "_primary_accessor_type", accessorTags(), mode);
}

// Follows the layout that sum produces, but by hand, because the alternatives other than
// set_construct are plain values without a serialize method and each needs its own conversion.
void constant::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    const QString contentKey = key("_constant");
    const QString tagKey = key("_constant_type");
    if (writing(mode)) {
        const int number = which();
        if (number == 0)
            return;
        switch (number) {
        case 1: doc[contentKey] = ExtQVariant(get<bool>()); break;
        case 2: doc[contentKey] = int64Node(get<qint64>()); break;
        case 3: doc[contentKey] = ExtQVariant(QVariant(get<double>())); break;
        case 4: doc[contentKey] = textNode(get<QString>()); break;
        case 5: serializeChild(get<set_construct>(), doc[contentKey], mode); break;
        }
        doc[tagKey] = ExtQVariant(constantTags().at(number));
        return;
    }
    const int number = alternativeToRead(doc, "_constant_type", constantTags(), which(), mode);
    if (number < 1)
        return;
    ExtQVariant &content = doc[contentKey];
    const QVariant &value = scalarOf(content);
    // The tag decides the type, not the stored scalar: "012" tagged "QString" stays text, while
    // digits tagged "int64_t" are parsed as a number.
    switch (number) {
    case 1: _value = value.toBool(); break;
    case 2:
        // A 64-bit scalar is taken as it is. Any other type is converted, which covers large
        // integers that arrive as strings of digits.
        _value = qint64(value.type() == QVariant::LongLong ? value.value<qlonglong>() : value.toLongLong());
        break;
    case 3: _value = value.type() == QVariant::Double ? value.value<double>() : value.toDouble(); break;
    case 4: _value = value.toString(); break;
    case 5: {
        set_construct node;
        serializeChild(node, content, mode);
        _value = std::move(node);
        break;
    }
    }
}

// ---- leaves and expressions -----------------------------------------------

void ident::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    if (writing(mode)) {
        if (!_ident.isEmpty())
            doc[key("_ident")] = textNode(_ident);
        return;
    }
    // A missing member gives an empty name, matching the write, which leaves empty names out.
    _ident = scalarOf(doc[key("_ident")]).toString();
}

void expr_list::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_exprs", _exprs, mode);
    list(doc, "_idents", _idents, mode);
}

void annotation::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr_list", _expr_list, mode);
}

void set_construct::serialize(ExtQVariant &, int) { notDefined("set_construct"); }

// Nothing but the common fields is written, so the content may be empty and get pruned. The tag in
// the enclosing primary_accessor remains and is enough for a read to build the node again;
// deref_expr works the same way.
void address_expr::serialize(ExtQVariant &doc, int mode) { _node::serialize(doc, mode); }

void deref_expr::serialize(ExtQVariant &doc, int mode) { _node::serialize(doc, mode); }

void idx_expr::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_indexes", _indexes, mode);
}

void access_expr::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_field", _field, mode);
}

void call_expr::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_args", _args, mode);
}

void internalexpr::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    // Here "_type" holds a plain integer, whereas in array_type or var_decl the same key holds a
    // nested type node.
    integer(doc, "_type", _type, mode);
    child(doc, "_expr_list", _expr_list, mode);
}

void unary::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr", _expr, mode);
    // The operator is stored as its bare number, so changing the numbering would change the
    // meaning of existing documents.
    integer(doc, "_op", _op, mode);
}

void binary::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_left", _left, mode);
    child(doc, "_right", _right, mode);
    integer(doc, "_op", _op, mode);
}

// ---- types ----------------------------------------------------------------

void simple_type::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
}

void array_range::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    boolean(doc, "_hasLow", _hasLow, mode);
    child(doc, "_boundLow", _boundLow, mode);
    child(doc, "_boundHigh", _boundHigh, mode);
}

void array_type::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_array_ranges", _array_ranges, mode);
    child(doc, "_type", _type, mode);
}

// The kinds from here to function_type have tags, so a document may name them, but reading or
// writing one throws.
void set_type::serialize(ExtQVariant &, int) { notDefined("set_type"); }
void file_type::serialize(ExtQVariant &, int) { notDefined("file_type"); }
void pointer_type::serialize(ExtQVariant &, int) { notDefined("pointer_type"); }
void subrange_type::serialize(ExtQVariant &, int) { notDefined("subrange_type"); }
void enum_type::serialize(ExtQVariant &, int) { notDefined("enum_type"); }
void function_type::serialize(ExtQVariant &, int) { notDefined("function_type"); }

// ---- statements -----------------------------------------------------------

void sequence::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_statements", _statements, mode);
}

void compoundst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_sequence", _sequence, mode);
}

void assignmentst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_left", _left, mode);
    child(doc, "_right", _right, mode);
}

void gotost::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    integer(doc, "_iconst", _iconst, mode);
}

void labelst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
}

void case_list_elem::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr_list", _expr_list, mode);
    child(doc, "_statement", _statement, mode);
}

void switchst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_case", _case, mode);
    list(doc, "_case_list", _case_list, mode);
    // With no default branch this member is pruned and reads back as a blank statement.
    child(doc, "_else", _else, mode);
}

void ifst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr", _expr, mode);
    child(doc, "_if", _if, mode);
    child(doc, "_else", _else, mode);
}

void forst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
    boolean(doc, "_downto", _downto, mode);
    child(doc, "_fromExpr", _fromExpr, mode);
    child(doc, "_toExpr", _toExpr, mode);
    child(doc, "_statement", _statement, mode);
}

void whilest::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr", _expr, mode);
    child(doc, "_statement", _statement, mode);
}

void repeatst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr", _expr, mode);
    child(doc, "_sequence", _sequence, mode);
}

void procst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_primary", _primary, mode);
}

void write_param::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_expr", _expr, mode);
    list(doc, "_constants", _constants, mode);
}

void write_list::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_write_params", _write_params, mode);
}

void writest::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    boolean(doc, "_isLn", _isLn, mode);
    child(doc, "_write_list", _write_list, mode);
}

void internalfst::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    integer(doc, "_type", _type, mode);
}

void withst::serialize(ExtQVariant &, int) { notDefined("withst"); }
void tryst::serialize(ExtQVariant &, int) { notDefined("tryst"); }
void readst::serialize(ExtQVariant &, int) { notDefined("readst"); }
void strst::serialize(ExtQVariant &, int) { notDefined("strst"); }
void raisest::serialize(ExtQVariant &, int) { notDefined("raisest"); }
void inheritedst::serialize(ExtQVariant &, int) { notDefined("inheritedst"); }
void onst::serialize(ExtQVariant &, int) { notDefined("onst"); }

// ---- declarations ---------------------------------------------------------

void decl_part_list::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    // All kinds of declaration share one list, which preserves their order relative to each other,
    // for example a type part between two var parts.
    list(doc, "_parts", _parts, mode);
}

void block::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_decl_part_list", _decl_part_list, mode);
    child(doc, "_compoundst", _compoundst, mode);
}

void label_decl_part::serialize(ExtQVariant &, int) { notDefined("label_decl_part"); }

void const_def::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
    child(doc, "_type", _type, mode);
    child(doc, "_initializer", _initializer, mode);
}

void const_def_part::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_const_defs", _const_defs, mode);
}

void type_def::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
    child(doc, "_type", _type, mode);
}

void type_def_part::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_type_defs", _type_defs, mode);
}

// Field initializers, annotation and attribute have no place in the form.
void var_decl::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    // The names share the single type and initializer that follow, so a declaration of several
    // names stays one node.
    list(doc, "_idents", _idents, mode);
    child(doc, "_type", _type, mode);
    child(doc, "_initializer", _initializer, mode);
}

void var_decl_part::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    list(doc, "_var_decls", _var_decls, mode);
}

void proc_decl::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
    child(doc, "_class", _class, mode);
    child(doc, "_type", _type, mode);
    list(doc, "_formal_params", _formal_params, mode);
}

void proc_def::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_proc_decl", _proc_decl, mode);
    child(doc, "_block", _block, mode);
    boolean(doc, "_isForward", _isForward, mode);
}

void class_section::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    // Variables and procedures are kept in separate lists, so the order within each survives but
    // not how the two were interleaved.
    list(doc, "_var_decls", _var_decls, mode);
    list(doc, "_proc_fwd_decls", _proc_fwd_decls, mode);
}

// The class name and COMPRESS have no place in the form.
void class_type::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_parent", _parent, mode);
    list(doc, "_sections", _sections, mode);
    child(doc, "_annotation", _annotation, mode);
    child(doc, "_attribute", _attribute, mode);
}

void uses_part::serialize(ExtQVariant &, int) { notDefined("uses_part"); }
void unit_spec::serialize(ExtQVariant &, int) { notDefined("unit_spec"); }

// ---- program structure ----------------------------------------------------

void program::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_ident", _ident, mode);
    child(doc, "_block", _block, mode);
}

void stProgram::serialize(ExtQVariant &doc, int mode)
{
    _node::serialize(doc, mode);
    child(doc, "_decl_part_list", _decl_part_list, mode);
    child(doc, "_program", _program, mode);
    // The flag is stored separately because a program node that writes nothing is pruned, and its
    // absence alone would not tell whether there was one.
    boolean(doc, "_hasProgram", _hasProgram, mode);
}

// Its tag is number 2 in pascalTags, so a pascalSource holding a unit throws in both directions.
void unit::serialize(ExtQVariant &, int) { notDefined("unit"); }

} // namespace AST
