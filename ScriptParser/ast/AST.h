/*
 * Declares the node kinds a parsed script is built from, together with the codes and flag bits
 * they carry. Each kind derives from _node, which supplies source position, flags and the document
 * interface, and overrides serialize for its own members. Kinds with alternatives derive from
 * sum_node, whose numbering follows the order of its template arguments. Recursion, such as an
 * expression inside an expression, passes through heap-held wrappers in those variants, which is
 * what lets the structs contain each other by value. Special members are only declared here,
 * through AST_NODE_MEMBERS.
 */
#pragma once

// Syntax tree of the script language. The tree is a value tree: children are
// members by value, variable-length children are QLists in source order, and a
// node that is one of several kinds is a sum node holding one numbered
// alternative (0 = empty, meaning absent). Copying a node copies its subtree.

#include "ast/SourcePosition.h"

#include <QList>
#include <QString>

#include <boost/blank.hpp>
#include <boost/variant/get.hpp>
#include <boost/variant/recursive_wrapper.hpp>
#include <boost/variant/variant.hpp>

#include <utility>

class ExtQVariant;

namespace AST {

// Bits of the mode word of _node::serialize.
enum SerializeMode {
    // The bits combine: Write with WithPositions is 2 | 4 = 6. WithPositions has no meaning
    // without Write.
    ReadTags = 1,      // reading: a sum node takes its alternative from its tag key
    Write = 2,         // set: write into the document; clear: read from it
    WithPositions = 4, // writing: also write "l" and "c"
};

// Binary operator codes (binary::_op); shared with the VM operator table.
enum BinaryOp {
    // The numbers are a contract with the VM's table, so an operator cannot be renumbered here
    // alone.
    OpAdd = 0, OpSub = 1, OpMod = 2, OpMul = 3, OpDiv = 4, OpSlash = 5,
    OpBitAnd = 6, OpShl = 7, OpShr = 8, OpBitOr = 9, OpBitXor = 10,
    OpAndWord = 11, OpLogicalAnd = 12, OpOrWord = 13, OpLogicalOr = 14, OpXorWord = 15,
    OpLess = 16, OpGreater = 17, OpLessEqual = 18, OpGreaterEqual = 19,
    OpEqual = 20, OpNotEqual = 21, OpIn = 22, OpMin = 23, OpMax = 24, OpMux = 25,
};

// Unary operator codes (unary::_op).
enum UnaryOp { OpPlus = 0, OpMinus = 1, OpNot = 2, OpBitNot = 3 };

// Built-in operator function codes (internalexpr::_type).
enum InternalExpr {
    // The codes count up from 0, so IeInc is 2 and IeMux is 18; an entry inserted in the middle
    // shifts those after it. This numbering is separate from BinaryOp: IeAdd is 4, OpAdd is 0.
    IeLow = 0, IeHigh, IeInc, IeDec, IeAdd, IeAnd, IeConcat, IeEq, IeNe, IeGe,
    IeGt, IeLe, IeLt, IeMax, IeMin, IeMul, IeOr, IeXor, IeMux,
};

// Internal statement codes (internalfst::_type).
enum InternalStatement { IsBreak = 0, IsContinue = 1, IsExit = 2 };

// Flag bits the parser stores in _flags.
enum ProcFlags {
    // Independent bits: an overriding function carries 4 | 32 = 36.
    ProcFunctionBlock = 2, ProcFunction = 4, ProcConstructor = 8,
    ProcDestructor = 16, ProcOverride = 32, ProcOverload = 64,
};
enum VarFlags {
    // VarInOut is VarInput and VarOutput together, not a bit of its own. A test for VarInput alone
    // therefore also matches in-out variables; to tell them apart, compare the value masked with
    // 3.
    VarInput = 1, VarOutput = 2, VarInOut = 3, VarRetain = 4, VarExternal = 8, VarConst = 16,
};
enum ParamFlags { ParamByReference = 1, ParamConst = 2 };
enum ClassFlags { ClassIsRecord = 1 };
// Consecutive values rather than independent bits: compare for equality, since a bit test can
// never match SectionPublic, which is 0.
enum SectionVisibility { SectionPublic = 0, SectionProtected = 1, SectionPrivate = 2 };
enum UnitFlags {
    // Combinable: a unit with an interface and an implementation has 1 | 2 = 3.
    UnitInterface = 1, UnitImplementation = 2, UnitBegin = 4, UnitInitialization = 8, UnitFinalization = 16,
};
// Both bits may be set, giving 3.
enum TryFlags { TryExcept = 1, TryFinally = 2 };

// The sum kinds below name their alternatives before these are defined; recursive_wrapper accepts
// such incomplete types, a plain variant member would not.
struct program; struct unit; struct stProgram; struct uses_part; struct unit_spec; struct block;
struct decl_part_list; struct label_decl_part; struct const_def_part; struct const_def;
struct type_def_part; struct type_def; struct var_decl_part; struct var_decl; struct proc_decl;
struct proc_def; struct class_type; struct class_section;
struct simple_type; struct array_type; struct array_range; struct set_type; struct file_type;
struct pointer_type; struct subrange_type; struct enum_type; struct function_type;
struct sequence; struct compoundst; struct assignmentst; struct gotost; struct labelst; struct switchst;
struct case_list_elem; struct ifst; struct forst; struct whilest; struct repeatst; struct procst;
struct withst; struct tryst; struct writest; struct readst; struct strst; struct raisest;
struct inheritedst; struct onst; struct internalfst; struct write_list; struct write_param;
struct binary; struct unary; struct primary; struct address_expr; struct deref_expr; struct idx_expr;
struct access_expr; struct call_expr; struct internalexpr; struct set_construct; struct ident;
struct expr_list; struct annotation;

// Keeps its content on the heap, which breaks the size cycle of expr holding binary holding expr.
// Copying, and moving as well, allocates a new content node and so may throw.
template <class T>
using rw = boost::recursive_wrapper<T>;

// Copying, moving or destroying a node reaches its whole subtree through the
// variants. The node kinds declare these members here and define them once,
// in ASTNodeMembers.cpp, instead of in every source that handles a tree. The
// flags say which of them may not throw, as the implicit members would
// (default construction, copying, moving).
#define AST_NODE_MEMBERS(T, nothrowDefault, nothrowCopy, nothrowMove) \
    T() noexcept(nothrowDefault); \
    T(const T &) noexcept(nothrowCopy); \
    T(T &&) noexcept(nothrowMove); \
    T &operator=(const T &) noexcept(nothrowCopy); \
    T &operator=(T &&) noexcept(nothrowMove); \
    ~T() override;

// Base of every node kind.
class _node
{
public:
    _node() = default;
    // The node kinds inherit this constructor, so a node can be created with its position and
    // otherwise default members.
    explicit _node(const SourcePosition &position) : position(position) {}
    // Copying and moving are spelled out because the declared destructor would otherwise suppress
    // the implicit moves.
    _node(const _node &) = default;
    _node(_node &&) = default;
    _node &operator=(const _node &) = default;
    _node &operator=(_node &&) = default;
    virtual ~_node();

    // Writes the node into doc (mode has Write) or reads it from doc in place.
    // Throws std::domain_error for kinds that have no document form.
    virtual void serialize(ExtQVariant &doc, int mode);

    // The node's document without empty members.
    ExtQVariant writeDocument(bool withPositions);
    // Reads this (freshly made) node from doc; inserts the keys it looks for.
    void readDocument(ExtQVariant &doc);

    // Reaches the document only when WithPositions is set.
    SourcePosition position;
    int _flags = 0;
};

// A node holding one of a numbered set of alternatives; 0 is the empty one.
// Alternatives are held through recursive_wrapper: owned and copied deeply.
template <class... Alts>
class sum_node : public _node
{
public:
    using variant_type = boost::variant<boost::blank, Alts...>;

    using _node::_node;

    // The current alternative number.
    int which() const { return _value.which(); }
    // True for a default-constructed node. This is how an optional part, such as an omitted
    // initializer, is recognised.
    bool isEmpty() const { return _value.which() == 0; }

    // Content of the current alternative; boost::bad_get when T is not current.
    template <class T> T &get() { return boost::get<T>(_value); }
    // For callers that have already checked which(); getIf suits those that have not.
    template <class T> const T &get() const { return boost::get<T>(_value); }
    // Null when T is not the current alternative.
    template <class T> T *getIf() { return boost::get<T>(&_value); }
    template <class T> const T *getIf() const { return boost::get<T>(&_value); }

    // Replaces the content by a node of one of the alternative kinds.
    template <class T> void set(T &&alternative) { _value = std::forward<T>(alternative); }
    // Drops the subtree but leaves position and _flags as they were.
    void clear() { _value = boost::blank(); }

    // The blank comes first, so the first listed kind is number 1: in expr, primary is 1, unary 2
    // and binary 3. Reordering the list of a kind changes its numbers for all code that uses
    // which().
    variant_type _value;
};

// ---- sum kinds ------------------------------------------------------------

struct pascalSource : sum_node<rw<program>, rw<unit>, rw<stProgram>>
{
    using sum_node::sum_node;
    // Default construction only sets the blank and cannot throw. A move still allocates inside the
    // wrapper, so the last flag is false for kinds that hold a variant directly.
    AST_NODE_MEMBERS(pascalSource, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Numbers 1 to 7 in this order; unit_spec is 6 and uses_part 7.
struct decl_part : sum_node<rw<label_decl_part>, rw<const_def_part>, rw<type_def_part>, rw<var_decl_part>,
                            rw<proc_def>, rw<unit_spec>, rw<uses_part>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(decl_part, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Either a group of variables (1) or a routine passed as a parameter (2).
struct formal_param : sum_node<rw<var_decl>, rw<proc_decl>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(formal_param, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Numbers 1 to 9, class_type being 9. The empty alternative stands for a type that was not given.
struct type : sum_node<rw<simple_type>, rw<array_type>, rw<set_type>, rw<file_type>, rw<pointer_type>,
                       rw<subrange_type>, rw<enum_type>, rw<function_type>, rw<class_type>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Numbers 1 to 19 in this order, which differs from that of the forward declarations: labelst is
// 11, internalfst 19.
struct statement : sum_node<rw<compoundst>, rw<assignmentst>, rw<gotost>, rw<switchst>, rw<ifst>, rw<forst>,
                            rw<whilest>, rw<repeatst>, rw<procst>, rw<withst>, rw<labelst>, rw<tryst>,
                            rw<writest>, rw<readst>, rw<strst>, rw<raisest>, rw<inheritedst>, rw<onst>,
                            rw<internalfst>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(statement, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Leaves and parenthesised parts sit in primary; operators nest through unary and binary, whose
// operands are again expr.
struct expr : sum_node<rw<primary>, rw<unary>, rw<binary>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(expr, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// One step applied to a primary: 1 address, 2 call, 3 dereference, 4 index, 5 field access.
struct primary_accessor : sum_node<rw<address_expr>, rw<call_expr>, rw<deref_expr>, rw<idx_expr>, rw<access_expr>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(primary_accessor, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;
};

// A literal: 1 bool, 2 64-bit integer, 3 double, 4 text, 5 set constructor.
struct constant : sum_node<bool, qint64, double, QString, rw<set_construct>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(constant, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // Typed setters: a plain int or a C string would pick a surprising alternative.
    void set(bool value) { _value = value; }
    // Integer literals must arrive as qint64: set(qint64(5)) stores alternative 2, while set(5)
    // does not compile.
    void set(qint64 value) { _value = value; }
    void set(double value) { _value = value; }
    void set(const QString &value) { _value = value; }
    // Only declared here, since set_construct is still incomplete; the definition follows at the
    // end of the namespace.
    void set(const set_construct &value);
    // An int converts equally well to bool, qint64 and double; the deleted overload makes the
    // caller choose.
    void set(int) = delete;
    // Without this, a C string would convert to bool in preference to QString and be stored as
    // true.
    void set(const char *) = delete;
};

// ---- shared leaves --------------------------------------------------------

struct ident : _node
{
    using _node::_node;
    // All three flags are true because the members are a position, an int and an implicitly shared
    // QString.
    AST_NODE_MEMBERS(ident, true, true, true)
    ident(const SourcePosition &position, const QString &name) : _node(position), _ident(name) {}
    void serialize(ExtQVariant &doc, int mode) override;

    // Idents are held by value, so an absent name shows as an empty text, not as a missing node.
    QString _ident;
};

struct expr_list : _node
{
    using _node::_node;
    // Moving a list hands over its storage and cannot throw, unlike a move of a variant; kinds
    // built from lists and idents alone follow this pattern.
    AST_NODE_MEMBERS(expr_list, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<expr> _exprs;
    QList<ident> _idents; // names of named elements, in order
};

struct annotation : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(annotation, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    expr_list _expr_list;
};

// Element of var_decl::_field_initializers; a plain pair, not a node.
struct named_expr
{
    // The pair has no position of its own; use that of the ident or the expression.
    ident _ident;
    expr _expr;
};

struct set_construct : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(set_construct, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    expr_list _expr_list;
};

// ---- expressions ----------------------------------------------------------

struct primary : sum_node<rw<ident>, rw<expr_list>, rw<constant>, rw<internalexpr>>
{
    using sum_node::sum_node;
    AST_NODE_MEMBERS(primary, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // For a[1].b the primary holds the ident a, followed by an idx_expr and an access_expr for b.
    // Their order is the meaning: swapping them would describe a.b[1].
    QList<primary_accessor> _accessors; // applied left to right
};

// Carries no operand: the address is taken of the primary whose _accessors list holds this node,
// after the accessors before it.
struct address_expr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(address_expr, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;
};

// Like address_expr, its presence in the list is the whole information.
struct deref_expr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(deref_expr, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;
};

struct idx_expr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(idx_expr, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // A list, so a single accessor can hold several indexes, as in a[i, j].
    expr_list _indexes;
};

struct access_expr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(access_expr, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _field;
};

struct call_expr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(call_expr, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // An empty list is a call without arguments, which differs from a primary with no call_expr at
    // all.
    expr_list _args;
};

struct internalexpr : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(internalexpr, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // An InternalExpr code. The default 0 is IeLow, a real operator, so it cannot serve as "not
    // set".
    int _type = 0;
    expr_list _expr_list;
};

struct unary : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(unary, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // A UnaryOp code; the default 0 is OpPlus.
    int _op = 0;
    expr _expr;
};

// Nesting expresses precedence: a - b * c is OpSub with a on the left and, on the right, an expr
// holding the binary for OpMul.
struct binary : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(binary, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _left;
    expr _right;
    // The default 0 is OpAdd, so whoever builds the node must set the operator explicitly.
    int _op = 0;
};

// ---- types ----------------------------------------------------------------

struct simple_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(simple_type, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // The type is referred to by name only; nothing here links to its definition.
    ident _ident;
};

struct array_range : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(array_range, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    bool _hasLow = false; // both bounds written; a single bound is in _boundHigh
    // Empty for a single bound: [1..5] sets _hasLow with 1 here and 5 in _boundHigh, while [10]
    // leaves _hasLow false and puts 10 in _boundHigh.
    expr _boundLow;
    expr _boundHigh;
};

struct array_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(array_type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // One entry per dimension, in source order.
    QList<array_range> _array_ranges;
    // The element type. It can be an array again, since type holds its alternatives on the heap.
    type _type;
};

struct set_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(set_type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    type _type;
};

struct file_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(file_type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    type _type;
};

struct pointer_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(pointer_type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    type _type;
};

struct subrange_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(subrange_type, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // Both bounds belong to a subrange, so there is no counterpart to array_range::_hasLow.
    expr _boundLow;
    expr _boundHigh;
};

struct enum_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(enum_type, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    expr_list _expr_list;
};

struct function_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(function_type, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // Separates procedures from functions; the node has no member for a result type.
    bool _isProcedure = false;
    QList<formal_param> _formal_params; // never filled by the grammar
};

// ---- statements -----------------------------------------------------------

struct sequence : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(sequence, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<statement> _statements;
};

struct compoundst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(compoundst, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // Wraps a list of statements into one, so that it fits wherever a single statement is
    // expected, such as a loop body.
    sequence _sequence;
};

struct assignmentst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(assignmentst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // A full expression, so indexed and dereferenced targets fit. The type does not enforce that
    // the left side is assignable.
    expr _left;
    expr _right;
};

struct gotost : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(gotost, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // A number, whereas labelst keeps its label as an ident; matching the two takes a conversion
    // between text and number.
    int _iconst = 0;
};

struct labelst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(labelst, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
};

struct case_list_elem : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(case_list_elem, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // Several labels can share the one statement of this branch.
    expr_list _expr_list;
    statement _statement;
};

struct switchst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(switchst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _case;
    QList<case_list_elem> _case_list;
    // Held by value: an empty sequence does not tell a missing else from an else without
    // statements.
    sequence _else;
};

struct ifst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(ifst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _expr;
    statement _if;
    // Empty when there is no else branch; test it with isEmpty().
    statement _else;
};

struct forst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(forst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    // False counts upwards from _fromExpr to _toExpr, true downwards.
    bool _downto = false;
    expr _fromExpr;
    expr _toExpr;
    statement _statement;
};

struct whilest : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(whilest, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _expr;
    statement _statement;
};

struct repeatst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(repeatst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _expr;
    // A sequence, where whilest has one statement: a repeat body is delimited by its own keywords
    // and needs no compound.
    sequence _sequence;
};

struct procst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(procst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // A primary, so a call with arguments appears as a call_expr among its _accessors.
    primary _primary;
};

struct withst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(withst, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    primary _primary;
    statement _statement;
};

struct tryst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(tryst, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    sequence _try;
    // All three sequences exist in every node, so an empty one does not show whether its part was
    // written.
    sequence _except;
    sequence _finally;
};

struct write_param : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(write_param, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    expr _expr;
    // Formatting values after the expression; being constants, they can hold literals but no
    // computed widths.
    QList<constant> _constants;
};

struct write_list : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(write_list, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<write_param> _write_params;
};

struct writest : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(writest, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    bool _isLn = false;
    // May be empty, as for a line break alone when _isLn is set.
    write_list _write_list;
};

struct readst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(readst, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    bool _isLn = false;
    // A plain expr_list, since the operands of a read take no formatting constants, unlike those
    // of writest.
    expr_list _expr_list;
};

struct strst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(strst, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // Shares write_list with writest, so its parameters can carry the same formatting constants.
    write_list _write_list;
};

struct raisest : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(raisest, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // Can be empty, for a raise that names no exception.
    expr _expr;
};

struct inheritedst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(inheritedst, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
};

struct onst : _node
{
    using _node::_node;
    // The first flag is false because default construction allocates the content of _type.
    AST_NODE_MEMBERS(onst, false, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    rw<type> _type; // owned, never null
    statement _statement;
};

struct internalfst : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(internalfst, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // The default 0 is IsBreak, so a freshly made node already denotes a real statement.
    int _type = 0; // InternalStatement
};

// ---- declarations ---------------------------------------------------------

struct decl_part_list : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(decl_part_list, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // One mixed list rather than one per kind, so the source order between constants, types,
    // variables and routines is kept.
    QList<decl_part> _parts;
};

struct block : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(block, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    decl_part_list _decl_part_list;
    compoundst _compoundst;
};

struct label_decl_part : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(label_decl_part, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    // Labels are declared as idents, the same form labelst uses.
    QList<ident> _labels;
};

struct const_def : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(const_def, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    // Empty for a constant declared without a type.
    type _type;
    expr _initializer;
};

struct const_def_part : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(const_def_part, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<const_def> _const_defs;
};

struct type_def : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(type_def, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    type _type;
};

struct type_def_part : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(type_def_part, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<type_def> _type_defs;
};

struct var_decl : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(var_decl, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    // Names declared together share one node: a, b: integer gives two idents and one _type.
    QList<ident> _idents;
    type _type;
    expr _initializer;
    // Values for single named fields, kept apart from _initializer, which holds one expression for
    // the whole variable.
    QList<named_expr> _field_initializers;
    annotation _annotation;
    ident _attribute;
};

struct var_decl_part : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(var_decl_part, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<var_decl> _var_decls;
};

struct proc_decl : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(proc_decl, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    ident _class;
    type _type; // result type; empty for a routine without result
    QList<formal_param> _formal_params;
};

struct proc_def : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(proc_def, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    proc_decl _proc_decl;
    // Present by value even for a forward declaration, so consult _isForward instead of looking
    // for an empty block.
    block _block;
    bool _isForward = false;
};

struct class_section : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(class_section, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<var_decl> _var_decls;
    // Uses proc_def rather than proc_decl, so each entry also has a block and the _isForward mark.
    QList<proc_def> _proc_fwd_decls;
};

struct class_type : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(class_type, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _class_ident;
    ident _parent;
    // Kept in source order; sections with the same visibility are not merged by the type.
    QList<class_section> _sections;
    annotation _annotation;
    ident _attribute;
    bool _compress = false;
};

struct uses_part : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(uses_part, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    QList<ident> _idents;
};

struct unit_spec : _node
{
    using _node::_node;
    // There is no payload, so the nothrow flags are all true; only position and _flags carry
    // information.
    AST_NODE_MEMBERS(unit_spec, true, true, true)
    void serialize(ExtQVariant &doc, int mode) override;
};

// ---- program structure ----------------------------------------------------

struct program : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(program, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    block _block;
    ident _ident;
};

struct stProgram : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(stProgram, true, false, false)
    void serialize(ExtQVariant &doc, int mode) override;

    decl_part_list _decl_part_list;
    // Meaningful only if _hasProgram is set; otherwise it is a default-constructed proc_def.
    proc_def _program;
    bool _hasProgram = false;
};

struct unit : _node
{
    using _node::_node;
    AST_NODE_MEMBERS(unit, true, false, true)
    void serialize(ExtQVariant &doc, int mode) override;

    ident _ident;
    // The same kind of list as _implementation, so a declaration does not itself say which part it
    // is in; code that walks a unit must keep track.
    decl_part_list _interface;
    decl_part_list _implementation;
    // The three sequences are separate members, so statements of _begin are not found in
    // _initialization.
    sequence _begin;
    sequence _initialization;
    sequence _finalization;
};

// Copying the value into the variant needs the complete set_construct, which the class constant
// did not have yet.
inline void constant::set(const set_construct &value) { _value = value; }

} // namespace AST
