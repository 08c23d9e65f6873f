/*
 * Builds two complete syntax trees in memory, one in the structured text style and one in the
 * Pascal style, without reading any source text. Each tree grows from the inside out: leaves
 * become expressions, these go into statements and declarations, and the lists of those end up in
 * a pascalSource. Alternatives such as decl_part or primary_accessor are chosen by calling set
 * with the concrete node. A node handed over with set or << is filled first, so keep that order
 * when adding to a sample. Positions are written by hand as line, column and offset, and must be
 * kept in step manually.
 */
#pragma once

// Whole trees built by hand the way the parser shapes them, covering every
// node kind that has a document form.

#include "TreeBuilders.h"

namespace SampleTrees {

using namespace TreeBuilders;

// Wraps a variable section in the general declaration node, because a block's _parts list holds
// decl_part and not the concrete section kinds.
inline AST::decl_part declPart(const AST::var_decl_part &part)
{
    AST::decl_part d;
    d.set(part);
    return d;
}

// A call is no node of its own in an expression: it is a primary with the callee's name as base
// and the call as an accessor behind it. names may be shorter than args, and the two lengths are
// not compared here. In Scale(v := 1.0, 2) there are two arguments but one name, so the second is
// positional.
inline AST::expr callExpr(const QString &callee, const QList<AST::expr> &args, const QList<AST::ident> &names,
                          const SourcePosition &pos)
{
    AST::call_expr call(pos);
    call._args = AST::expr_list(pos);
    call._args._exprs = args;
    call._args._idents = names;
    AST::primary_accessor acc(pos);
    acc.set(call);
    AST::primary p(pos);
    p.set(name(callee, pos));
    p._accessors << acc;
    return wrap(p, pos);
}

// TYPE Point : STRUCT ... END_STRUCT; FUNCTION Scale ...; PROGRAM Main ... END_PROGRAM
inline AST::pascalSource stProgramSample()
{
    // TYPE Point : STRUCT x, y : REAL; END_STRUCT; Grid : ARRAY[0..3, 5] OF INT;
    AST::class_type point(at(2, 10, 14));
    // A STRUCT shares the node type of a class; this flag is what tells the two apart. The class
    // in pascalProgramSample leaves it unset.
    point._flags = AST::ClassIsRecord;
    AST::class_section fields(at(3, 5, 30));
    AST::var_decl xy(at(3, 5, 30));
    // Both names go into one declaration, so x and y share a single type node, as "x, y : REAL" is
    // written.
    xy._idents << name("x", at(3, 5, 30)) << name("y", at(3, 8, 33));
    xy._type = simpleType("REAL", at(3, 12, 37));
    fields._var_decls << xy;
    point._sections << fields;
    AST::type pointType(at(2, 10, 14));
    pointType.set(point);
    AST::type_def pointDef(at(2, 3, 7));
    pointDef._ident = name("Point", at(2, 3, 7));
    pointDef._type = pointType;

    AST::array_range r1(at(5, 18, 80));
    // The range 0..3 has both bounds and needs this flag besides _boundLow. The second range,
    // written as a plain 5, sets the upper bound alone and leaves the flag at its default.
    r1._hasLow = true;
    r1._boundLow = intExpr(0, at(5, 18, 80));
    r1._boundHigh = intExpr(3, at(5, 21, 83));
    AST::array_range r2(at(5, 24, 86));
    r2._boundHigh = intExpr(5, at(5, 24, 86));
    AST::array_type grid(at(5, 12, 74));
    // Two dimensions are two ranges in one array_type, not an array of arrays. The order of the
    // ranges is the order of the indexes.
    grid._array_ranges << r1 << r2;
    grid._type = simpleType("INT", at(5, 30, 92));
    AST::type gridType(at(5, 12, 74));
    gridType.set(grid);
    AST::type_def gridDef(at(5, 3, 65));
    gridDef._ident = name("Grid", at(5, 3, 65));
    gridDef._type = gridType;

    AST::type_def_part types(at(1, 1, 0));
    types._type_defs << pointDef << gridDef;
    AST::decl_part typesPart;
    typesPart.set(types);

    // FUNCTION Scale : REAL VAR_INPUT v : REAL; k : REAL := 2.5; END_VAR Scale := v * k; END_FUNCTION
    AST::proc_decl scaleDecl(at(8, 1, 120));
    // The flags are bits and can be joined. The override bit has no counterpart in the text above,
    // so expect it in the result although FUNCTION alone is written there.
    scaleDecl._flags = AST::ProcFunction | AST::ProcOverride;
    scaleDecl._ident = name("Scale", at(8, 10, 129));
    scaleDecl._type = simpleType("REAL", at(8, 18, 137));
    AST::var_decl v(at(9, 13, 155));
    v._flags = AST::VarInput;
    v._idents << name("v", at(9, 13, 155));
    v._type = simpleType("REAL", at(9, 17, 159));
    AST::var_decl k(at(9, 23, 165));
    k._flags = AST::VarInput;
    k._idents << name("k", at(9, 23, 165));
    k._type = simpleType("REAL", at(9, 27, 169));
    // A default value is the _initializer of the parameter's own var_decl; v has none, so the
    // sample holds a parameter of either sort.
    k._initializer = constExpr(literal(2.5, at(9, 35, 177)));
    AST::formal_param pv(at(9, 13, 155));
    // The const mark belongs to the formal_param wrapper, while VarInput belongs to the
    // declaration inside it. Only v gets both; pk carries no parameter flag.
    pv._flags = AST::ParamConst;
    pv.set(v);
    AST::formal_param pk(at(9, 23, 165));
    pk.set(k);
    scaleDecl._formal_params << pv << pk;
    AST::proc_def scale(at(8, 1, 120));
    scale._proc_decl = scaleDecl;
    scale._block = AST::block(at(10, 1, 190));
    // The function returns its value by an assignment to its own name. The product takes the
    // position of its left operand, column 10, and not that of the operator.
    scale._block._compoundst._sequence._statements
        << assign(identExpr("Scale", at(10, 1, 190)),
                  binaryExpr(identExpr("v", at(10, 10, 199)), AST::OpMul, identExpr("k", at(10, 14, 203)),
                             at(10, 10, 199)),
                  at(10, 1, 190));
    AST::decl_part scalePart;
    scalePart.set(scale);

    // PROGRAM Main
    AST::proc_def body(at(13, 1, 230));
    // The main program is a proc_def like a function, but its proc_decl gets a name and no flags,
    // type or parameters.
    body._proc_decl = AST::proc_decl(at(13, 1, 230));
    body._proc_decl._ident = name("Main", at(13, 9, 238));
    AST::var_decl count(at(15, 5, 260));
    count._flags = AST::VarRetain;
    count._idents << name("count", at(15, 5, 260));
    count._type = simpleType("DINT", at(15, 13, 268));
    // The value needs more than 32 bits: cut down to 32 it would turn into 705032704. It therefore
    // shows whether integers keep their full width on the way through the tree, whatever the
    // declared type says.
    count._initializer = intExpr(qint64(5000000000LL), at(15, 21, 276));
    AST::var_decl label(at(16, 5, 300));
    label._idents << name("label", at(16, 5, 300)) << name("other", at(16, 12, 307));
    label._type = simpleType("STRING", at(16, 20, 315));
    // The text mixes Cyrillic letters, double quotes, a colon before a blank and a "#" after one.
    // In YAML the last two would end a plain scalar, so a writer has to quote such a text. The
    // source bytes are UTF-8, hence fromUtf8.
    label._initializer = constExpr(literal(QString::fromUtf8("Привет, \"мир\": #1"), at(16, 30, 325)));
    AST::var_decl flag(at(17, 5, 350));
    flag._idents << name("flag", at(17, 5, 350));
    flag._type = simpleType("BOOL", at(17, 12, 357));
    flag._initializer = constExpr(literal(true, at(17, 20, 365)));
    AST::var_decl_part vars(at(14, 1, 250));
    vars._var_decls << count << label << flag;
    body._block = AST::block(at(14, 1, 250));
    body._block._decl_part_list._parts << declPart(vars);

    // This is a reference into body, so every append below changes body itself. The later append
    // to body's declaration parts touches a different list and leaves the reference valid.
    QList<AST::statement> &main = body._block._compoundst._sequence._statements;

    // IF count > 10 AND NOT flag THEN count := -1; ELSE count := count + 1; END_IF
    AST::unary notFlag(at(20, 23, 420));
    notFlag._op = AST::OpNot;
    notFlag._expr = identExpr("flag", at(20, 27, 424));
    // The unary node has to be wrapped in an expr before it can serve as an operand of binaryExpr.
    AST::expr notExpr(at(20, 23, 420));
    notExpr.set(notFlag);
    AST::ifst ifs(at(20, 1, 398));
    // The comparison is the left operand of AND, so the nesting is (count > 10) AND (NOT flag).
    // Both binary nodes start where count starts, at column 4.
    ifs._expr = binaryExpr(binaryExpr(identExpr("count", at(20, 4, 401)), AST::OpGreater,
                                      intExpr(10, at(20, 12, 409)), at(20, 4, 401)),
                           AST::OpAndWord, notExpr, at(20, 4, 401));
    AST::unary minusOne(at(21, 14, 450));
    // -1 is a minus applied to the literal 1, not a negative literal; operator and number keep
    // separate positions, columns 14 and 15.
    minusOne._op = AST::OpMinus;
    minusOne._expr = intExpr(1, at(21, 15, 451));
    AST::expr minusExpr(at(21, 14, 450));
    minusExpr.set(minusOne);
    ifs._if = compound({assign(identExpr("count", at(21, 5, 441)), minusExpr, at(21, 5, 441))}, at(21, 5, 441));
    ifs._else = compound({assign(identExpr("count", at(23, 5, 480)),
                                 binaryExpr(identExpr("count", at(23, 14, 489)), AST::OpAdd,
                                            intExpr(1, at(23, 22, 497)), at(23, 14, 489)),
                                 at(23, 5, 480))},
                         at(23, 5, 480));
    main << stmt(ifs);

    // FOR i := 10 TO 0 BY -1 DO grid[i, 0] := MAX(i, 3); END_FOR
    AST::idx_expr idx(at(26, 9, 560));
    idx._indexes = AST::expr_list(at(26, 10, 561));
    // Both indexes sit in one idx_expr, so grid[i, 0] is one accessor with two expressions and not
    // two accessors in a row.
    idx._indexes._exprs << identExpr("i", at(26, 10, 561)) << intExpr(0, at(26, 13, 564));
    AST::primary_accessor idxAcc(at(26, 9, 560));
    idxAcc.set(idx);
    AST::primary gridAt(at(26, 5, 556));
    gridAt.set(name("grid", at(26, 5, 556)));
    gridAt._accessors << idxAcc;
    // MAX is a built-in with its own node and a type code; it is not built through callExpr and
    // has no callee name.
    AST::internalexpr maxOf(at(26, 19, 570));
    maxOf._type = AST::IeMax;
    maxOf._expr_list._exprs << identExpr("i", at(26, 23, 574)) << intExpr(3, at(26, 26, 577));
    AST::primary maxPrimary(at(26, 19, 570));
    maxPrimary.set(maxOf);
    AST::forst loop(at(25, 1, 530));
    loop._ident = name("i", at(25, 5, 534));
    // The direction is kept as a flag: "BY -1" becomes _downto, and no step value is stored. The
    // bounds stay in the written order, from 10 to 0.
    loop._downto = true;
    loop._fromExpr = intExpr(10, at(25, 10, 539));
    loop._toExpr = intExpr(0, at(25, 16, 545));
    // The break is a second statement in the loop body, in addition to the assignment shown in the
    // comment above.
    AST::internalfst brk(at(27, 5, 600));
    brk._type = AST::IsBreak;
    loop._statement = compound({assign(wrap(gridAt, at(26, 5, 556)), wrap(maxPrimary, at(26, 19, 570)),
                                       at(26, 5, 556)),
                                stmt(brk)},
                               at(26, 5, 556));
    main << stmt(loop);

    // WHILE flag DO flag := FALSE; END_WHILE
    AST::whilest wl(at(30, 1, 650));
    wl._expr = identExpr("flag", at(30, 7, 656));
    wl._statement = compound({assign(identExpr("flag", at(31, 5, 670)), constExpr(literal(false, at(31, 13, 678))),
                                     at(31, 5, 670))},
                             at(31, 5, 670));
    main << stmt(wl);

    // REPEAT count := count - 1; UNTIL count <= 0 END_REPEAT
    AST::repeatst rp(at(33, 1, 700));
    // The body of REPEAT is a bare sequence, unlike WHILE and FOR, whose body is a single
    // statement and needs compound to hold several.
    rp._sequence = AST::sequence(at(34, 5, 712));
    rp._sequence._statements << assign(identExpr("count", at(34, 5, 712)),
                                       binaryExpr(identExpr("count", at(34, 14, 721)), AST::OpSub,
                                                  intExpr(1, at(34, 22, 729)), at(34, 14, 721)),
                                       at(34, 5, 712));
    rp._expr = binaryExpr(identExpr("count", at(35, 7, 740)), AST::OpLessEqual, intExpr(0, at(35, 16, 749)),
                          at(35, 7, 740));
    main << stmt(rp);

    // CASE count OF 1, 2: Scale(v := 1.0, 2); ELSE RETURN; END_CASE
    AST::case_list_elem elem;
    // The labels 1 and 2 share one element and thus one statement. The element itself gets no
    // position; its label list carries one.
    elem._expr_list = AST::expr_list(at(38, 5, 790));
    elem._expr_list._exprs << intExpr(1, at(38, 5, 790)) << intExpr(2, at(38, 8, 793));
    AST::procst call(at(38, 11, 796));
    // callExpr returns an expr, but a call statement stores the bare primary, so the wrapping is
    // undone with get.
    call._primary = callExpr("Scale", {constExpr(literal(1.0, at(38, 22, 807))), intExpr(2, at(38, 27, 812))},
                             {name("v", at(38, 17, 802))}, at(38, 11, 796))
                        .get<AST::primary>();
    elem._statement = stmt(call);
    AST::switchst sw(at(37, 1, 770));
    sw._case = identExpr("count", at(37, 6, 775));
    sw._case_list << elem;
    AST::internalfst ret(at(39, 10, 830));
    ret._type = AST::IsExit;
    // The ELSE branch is a sequence of its own beside _case_list, not a further element with an
    // empty label list.
    sw._else = AST::sequence(at(39, 10, 830));
    sw._else._statements << stmt(ret);
    main << stmt(sw);

    // WRITELN(label : 10 : 2, p^, @label);
    AST::write_param wp1(at(41, 9, 860));
    wp1._expr = identExpr("label", at(41, 9, 860));
    // The numbers behind the colons are stored as literals in written order, 10 and then 2, and
    // not as expressions.
    wp1._constants << literal(qint64(10), at(41, 17, 868)) << literal(qint64(2), at(41, 22, 873));
    AST::primary deref(at(41, 25, 876));
    deref.set(name("p", at(41, 25, 876)));
    AST::primary_accessor derefAcc(at(41, 26, 877));
    derefAcc.set(AST::deref_expr(at(41, 26, 877)));
    deref._accessors << derefAcc;
    AST::write_param wp2(at(41, 25, 876));
    wp2._expr = wrap(deref, at(41, 25, 876));
    AST::primary addr(at(41, 29, 880));
    addr.set(name("label", at(41, 30, 881)));
    // The "@" stands before the name in the text but is still an entry in _accessors, like the "^"
    // of p^. Only the positions show the written order: the primary starts at column 29, the name
    // at 30. This accessor is also built without a position.
    AST::primary_accessor addrAcc;
    addrAcc.set(AST::address_expr());
    addr._accessors << addrAcc;
    AST::write_param wp3(at(41, 29, 880));
    wp3._expr = wrap(addr, at(41, 29, 880));
    AST::writest wr(at(41, 1, 852));
    wr._isLn = true;
    wr._write_list = AST::write_list(at(41, 9, 860));
    wr._write_list._write_params << wp1 << wp2 << wp3;
    main << stmt(wr);

    // (a.Read) as a parenthesised expression, and an empty statement.
    AST::access_expr readField(at(43, 8, 902));
    readField._field = name("Read", at(43, 9, 903));
    AST::primary_accessor readAcc(at(43, 8, 902));
    readAcc.set(readField);
    AST::primary member(at(43, 7, 901));
    member.set(name("a", at(43, 7, 901)));
    member._accessors << readAcc;
    // Parentheses are kept in the tree: the base of the primary is a list with one expression,
    // which differs from a.Read standing alone.
    AST::expr_list paren(at(43, 6, 900));
    paren._exprs << wrap(member, at(43, 7, 901));
    AST::primary parenPrimary(at(43, 6, 900));
    parenPrimary.set(paren);
    main << assign(identExpr("flag", at(43, 1, 895)), wrap(parenPrimary, at(43, 6, 900)), at(43, 1, 895));
    // A statement on which set was never called stands for the empty statement; code that walks
    // the list must accept it.
    main << AST::statement();

    // A const section and a goto/label pair: legal kinds the grammar does not make.
    AST::const_def limit(at(45, 1, 950));
    limit._ident = name("Limit", at(45, 1, 950));
    limit._type = simpleType("INT", at(45, 8, 957));
    limit._initializer = intExpr(100, at(45, 14, 963));
    AST::const_def_part consts(at(44, 1, 940));
    consts._const_defs << limit;
    AST::decl_part constPart;
    constPart.set(consts);
    body._block._decl_part_list._parts << constPart;
    AST::labelst lbl(at(46, 1, 980));
    lbl._ident = name("done", at(46, 1, 980));
    AST::gotost jump(at(47, 1, 990));
    // The jump names its target by number while the label above has a name, so the two statements
    // do not refer to each other.
    jump._iconst = 7;
    main << stmt(lbl) << stmt(jump);

    AST::stProgram st(at(1, 1, 0));
    st._decl_part_list = AST::decl_part_list(at(1, 1, 0));
    st._decl_part_list._parts << typesPart << scalePart;
    st._program = body;
    // The flag is set by hand together with _program; keep the two in step when changing the
    // sample.
    st._hasProgram = true;

    AST::pascalSource top;
    top.set(st);
    return top;
}

// PROGRAM demo; BEGIN x := 1 END.  with a class-typed declaration
inline AST::pascalSource pascalProgramSample()
{
    AST::class_type cls(at(3, 12, 40));
    cls._parent = name("TObject", at(3, 18, 46));
    AST::class_section pub(at(4, 3, 60));
    AST::var_decl field(at(4, 3, 60));
    field._idents << name("n", at(4, 3, 60));
    field._type = simpleType("Integer", at(4, 6, 63));
    pub._var_decls << field;
    // A method inside the class is a proc_def marked as forward, and its block is left as
    // constructed. Its _class repeats the name of the enclosing type.
    AST::proc_def method(at(5, 3, 80));
    method._isForward = true;
    method._proc_decl = AST::proc_decl(at(5, 3, 80));
    method._proc_decl._flags = AST::ProcConstructor;
    method._proc_decl._ident = name("Create", at(5, 15, 92));
    method._proc_decl._class = name("TThing", at(5, 15, 92));
    pub._proc_fwd_decls << method;
    cls._sections << pub;
    cls._annotation = AST::annotation(at(3, 30, 58));
    // The QString is spelled out because a bare string literal is a pointer, which C++ converts to
    // bool in preference to a class type where overloads offer both.
    cls._annotation._expr_list._exprs << constExpr(literal(QString("doc"), at(3, 31, 59)));
    cls._attribute = name("serializable", at(3, 40, 68));
    AST::type clsType(at(3, 12, 40));
    clsType.set(cls);
    AST::type_def def(at(3, 3, 31));
    def._ident = name("TThing", at(3, 3, 31));
    def._type = clsType;
    AST::type_def_part types(at(2, 1, 14));
    types._type_defs << def;
    AST::decl_part part;
    part.set(types);

    AST::program prog(at(1, 1, 0));
    // In this form the program node holds name and block directly, with no proc_def in between as
    // in stProgramSample.
    prog._ident = name("demo", at(1, 9, 8));
    prog._block = AST::block(at(2, 1, 14));
    prog._block._decl_part_list._parts << part;
    prog._block._compoundst = AST::compoundst(at(8, 1, 120));
    prog._block._compoundst._sequence._statements << assign(identExpr("x", at(9, 3, 128)), intExpr(1, at(9, 8, 133)),
                                                            at(9, 3, 128));
    AST::pascalSource top;
    top.set(prog);
    return top;
}

} // namespace SampleTrees
