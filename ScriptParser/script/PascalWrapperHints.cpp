// External declarations and editor hints of the script object.

#include "script/PascalWrapper.h"
#include "script/PascalWrapperPrivate.h"

#include "parser/BlockToken.h"
#include "script/DeclarationTree.h"

// Keeps the declarations handed in from outside in four trees of the private part and gives them
// back as editor hints. Adding a type stores its description in the type tree and sends its
// signatures on with the type's name as class name, which fills the function tree and the name
// tree together. A VM compile reads the function and variable trees when it starts, so
// declarations have to be added before it.
void PascalWrapper::addFunctionSignatures(const QStringList &signatures, const QString &className)
{
    DeclarationTree::addFunctionSignatures(d->functionTree, d->nameTree, signatures, className);
}

void PascalWrapper::addType(const QString &name, const ExtQVariant &fields, const QStringList &signatures)
{
    // Indexing by name needs a map, so a tree of another kind is turned into one first.
    if (d->typeTree.kind != ExtQVariant::Map)
        d->typeTree.makeMap();
    ExtQVariant type;
    type.makeMap();
    type[QStringLiteral("fields")] = fields;
    type[QStringLiteral("parent")] = ExtQVariant(QString());
    type[QStringLiteral("instance_callback")] = ExtQVariant(false);
    d->typeTree[name] = type;
    addFunctionSignatures(signatures, name);
}

void PascalWrapper::addTypes(const ExtQVariant &tree)
{
    DeclarationTree::copyMembers(d->typeTree, tree);
}

void PascalWrapper::addTags(const ExtQVariant &tree)
{
    DeclarationTree::copyMembers(d->declarationsTree, tree);
}

// The function tree starts again as a list, the other three as maps, since that is how they are
// read.
void PascalWrapper::clearDeclarations()
{
    d->typeTree = ExtQVariant();
    d->typeTree.makeMap();
    d->declarationsTree = ExtQVariant();
    d->declarationsTree.makeMap();
    d->functionTree = ExtQVariant();
    d->functionTree.makeList();
    d->nameTree = ExtQVariant();
    d->nameTree.makeMap();
}

ExtQVariant PascalWrapper::typeHints() const
{
    return DeclarationTree::typeHints(d->typeTree);
}

ExtQVariant PascalWrapper::tagHints() const
{
    return DeclarationTree::tagHints(d->declarationsTree);
}

ExtQVariant PascalWrapper::externalDeclarations() const
{
    return d->nameTree;
}

const ExtQVariant &PascalWrapper::typeTree() const
{
    return d->typeTree;
}

const ExtQVariant &PascalWrapper::declarationsTree() const
{
    return d->declarationsTree;
}

const ExtQVariant &PascalWrapper::functionTree() const
{
    return d->functionTree;
}

void PascalWrapper::scanBlockTokens(const QString &text, QList<BlockToken> &out)
{
    // The object has a single scanner, so its previous text is replaced here.
    const QString source = preprocess(text);
    d->scanner->text = source;
    d->scanner->reset();
    d->parser->collectBlockTokens(out);
}
