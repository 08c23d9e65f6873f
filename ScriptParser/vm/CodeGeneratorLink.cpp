/*
 * Compiles parsed sources into routine blocks and global initialisers, then links them into one
 * instruction list that the external registry holds for running. Each compile clears the state of
 * the previous one, gathers the routines and globals of all sources in order, and notes the name
 * of the program block on the way. Linking needs everything compiled first: it builds a start
 * stub, places the routines behind it, and only then turns call targets into positions. External
 * variables and functions are declared into the same registry that the compile looks names up in.
 */
#include "vm/CodeGenerator.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "semantics/NameCase.h"
#include "vm/ExternalRegistry.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"

#include <ExtQVariant.h>

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

// Pushes the zeros of every slot of type.
void pushZeros(CodeBlock& block, const TypeDef* type)
{
    // A missing type takes no slots, so callers can pass the result of def() unchecked.
    if (!type)
        return;
    for (const TypeDef::SlotRun& run : type->slotRuns())
        block.pushZero(std::uint8_t(run.first), run.second);
}

SourcePosition positionOf(const VmInstruction& instruction)
{
    SourcePosition position;
    position.scriptIndex = instruction.scriptIndex;
    position.line = instruction.line;
    position.column = instruction.column;
    position.charPos = instruction.position;
    return position;
}

size_t totalSize(const std::vector<CodeBlock>& blocks)
{
    size_t total = 0;
    for (const CodeBlock& block : blocks)
        total += size_t(block.size());
    return total;
}

// Room the program block keeps after its code for what link puts before it:
// the routines and globals so far and a stub of a few instructions.
size_t linkRoom(const std::vector<CodeBlock>& routines, const std::vector<CodeBlock>& globals)
{
    // Being short is not an error: joinImage compares the real capacity with the real total and
    // falls back to appending.
    return totalSize(routines) + totalSize(globals) + 64;
}

// Moves from's instructions to at and on; returns the place after them.
std::vector<VmInstruction>::iterator moveInstructions(CodeBlock& from, std::vector<VmInstruction>::iterator at)
{
    // The target range must already exist, because std::move assigns to elements and does not grow
    // the vector.
    at = std::move(from.instructions().begin(), from.instructions().end(), at);
    // The moved-from instructions are still elements of the block; clearing them leaves it empty.
    from.instructions().clear();
    return at;
}

// The stub, then the routines in order. A large program is not moved into
// fresh memory: the largest routine block, when it has room for the whole
// image, keeps its place in memory and the rest is moved around it.
std::vector<VmInstruction> joinImage(CodeBlock& stub, std::vector<CodeBlock>& routines)
{
    // For example, a stub of 2 and routines of 3, 10 and 4 give a total of 19. The block of 10
    // stays in its memory and shifts to positions 5 to 14, the stub and the 3 fill 0 to 4, and the
    // 4 go to 15 to 18.
    const size_t total = size_t(stub.size()) + totalSize(routines);
    size_t largest = 0;
    for (size_t i = 1; i < routines.size(); ++i) {
        if (routines[i].size() > routines[largest].size())
            largest = i;
    }
    std::vector<VmInstruction> code;
    // The empty test must come first, since largest is 0 even when there is no routine to index.
    if (routines.empty() || routines[largest].instructions().capacity() < total) {
        stub.appendBlocks(routines);
        code.swap(stub.instructions());
        return code;
    }
    code.swap(routines[largest].instructions());
    const auto own = std::ptrdiff_t(code.size());
    auto before = std::ptrdiff_t(stub.size());
    for (size_t i = 0; i < largest; ++i)
        before += routines[i].size();
    // total is within the capacity checked above, so this does not reallocate.
    code.resize(total);
    // The old and new ranges can overlap with the new one further on, so the copy runs from the
    // end; a forward move would overwrite instructions not yet moved.
    std::move_backward(code.begin(), code.begin() + own, code.begin() + before + own);
    auto at = moveInstructions(stub, code.begin());
    for (size_t i = 0; i < largest; ++i)
        at = moveInstructions(routines[i], at);
    // Skips the largest block, which already stands in its final place.
    at = code.begin() + before + own;
    for (size_t i = largest + 1; i < routines.size(); ++i)
        at = moveInstructions(routines[i], at);
    return code;
}

} // namespace

// Compiles the main block like any other routine, with spare passed on as extra room, and
// remembers which routine the start stub has to call.
CodeBlockPair CodeGenerator::compileProgramBlock(const AST::proc_def& definition, size_t spare)
{
    CodeBlockPair pair = compileRoutine(definition, spare);
    const QString name = definition._proc_decl._ident._ident;
    FuncObj* program = m_registry->findFunction(name.toLower(), m_registry->outerScope());
    // The name is kept only when code was produced. If several sources have a program block, the
    // last one compiled wins.
    if (program && !pair.code.isEmpty())
        m_programName = program->qualifiedName();
    return pair;
}

void CodeGenerator::compileSourceParts(const AST::pascalSource& source, std::vector<CodeBlock>& routines,
                                       std::vector<CodeBlock>& globalParts, size_t room)
{
    // Types remembered for the nodes of an earlier source must not be found
    // at the same addresses in this one.
    m_resolver->forgetTypes();
    // Declarations are compiled before the program block, so linkRoom can count the routines and
    // globals already gathered. A unit contributes declarations only, interface first.
    if (const auto* st = source.getIf<AST::stProgram>()) {
        compileDeclarationParts(st->_decl_part_list, routines, globalParts);
        if (st->_hasProgram)
            routines.push_back(compileProgramBlock(st->_program, room + linkRoom(routines, globalParts)).code);
    } else if (const auto* pascal = source.getIf<AST::program>()) {
        compileDeclarationParts(pascal->_block._decl_part_list, routines, globalParts);
        // This form has no routine node for its main block, so a local one is built from the
        // program's name and statements. Its declarations stay out of it because they were
        // compiled above as outermost ones.
        AST::proc_def main(pascal->position);
        main._proc_decl.position = pascal->_ident.position;
        main._proc_decl._ident = pascal->_ident;
        main._block.position = pascal->_block.position;
        main._block._compoundst = pascal->_block._compoundst;
        routines.push_back(compileProgramBlock(main, room + linkRoom(routines, globalParts)).code);
        m_resolver->forgetTypes(); // main goes away with this scope
    } else if (const auto* unit = source.getIf<AST::unit>()) {
        for (const AST::decl_part_list* parts : {&unit->_interface, &unit->_implementation})
            compileDeclarationParts(*parts, routines, globalParts);
    }
}

bool CodeGenerator::compileProgram(const AST::pascalSource& source)
{
    return compileProgram(std::vector<const AST::pascalSource*>{&source});
}

bool CodeGenerator::compileProgram(const std::vector<const AST::pascalSource*>& sources)
{
    m_programName.clear();
    m_externals->clearProgram();
    m_resolver->forgetTypes();
    // The last-expression and last-call state describes the previous compile and must not leak
    // into this one.
    m_lastExpressionType = nullptr;
    m_lastCallable = nullptr;
    m_lastCallSeen = false;

    std::vector<CodeBlock> routines;
    std::vector<CodeBlock> globalParts; // initial values of the outermost frame
    for (const AST::pascalSource* source : sources) {
        if (source)
            compileSourceParts(*source, routines, globalParts, 0);
    }
    m_resolver->forgetTypes();
    CodeBlock globals;
    globals.appendBlocks(globalParts);

    FuncObj* program = m_programName.isEmpty()
        ? nullptr
        : m_registry->findFunction(m_programName, m_registry->outerScope());
    return link(std::move(routines), std::move(globals), program);
}

// Goes further than the clearing at the start of a compile: the registry and the externals are
// emptied too, so external declarations have to be made again. The remembered type and callable
// pointers are dropped with them, as they could otherwise outlive what they point to.
void CodeGenerator::resetProgram()
{
    m_resolver->forgetTypes();
    m_registry->reset(true);
    m_externals->clear();
    m_externals->ready = false;
    m_programName.clear();
    m_lastExpressionType = nullptr;
    m_lastCallable = nullptr;
    m_lastCallSeen = false;
}

bool CodeGenerator::declareExternalVariable(const QString& name, const QString& typeName)
{
    TypeDef* type = m_registry->findType(typeName);
    if (!type || type->isVoid()) {
        // An unknown type is only a warning, while a name already in use is an error, and link
        // refuses to finish while the message list holds errors.
        m_messages->addWarning(SourcePosition(), QStringLiteral("Unknown type: %1 of %2").arg(typeName, name));
        return false;
    }
    if (m_registry->find(name)) {
        m_messages->addError(SourcePosition(), QStringLiteral("Dublicate ident:") + name);
        return false;
    }
    const TypeRef typeRef(type);
    VarObj* variable = m_registry->declareExternal(name, typeRef, 0);
    if (!variable)
        return false;
    // Storage is reserved only after the declaration succeeded; the address 0 given above is a
    // placeholder until then.
    variable->setAddress(m_externals->addStatic(name.toLower().toUtf8(), typeRef.slotCount(), ExternalRegistry::External));
    return true;
}

// Builds the start stub, joins it with the routines and resolves calls. Without a program the stub
// is a single Ret and the globals' code is not placed in the image.
bool CodeGenerator::link(std::vector<CodeBlock> routines, CodeBlock globals, const FuncObj* program)
{
    CodeBlock image;
    image.setScope(m_registry->outerScope());
    if (program) {
        // The outermost frame: global variables, then the storage of the
        // program's by-reference parameters, then the arguments of the call.
        image.appendBlock(std::move(globals));
        // First slot after the global variables. With 5 global slots and by-reference parameters
        // of 2 and 1 slots, their storage starts at 5 and 7.
        int storage = m_registry->outerScope()->size();
        QList<int> offsets;
        for (const ParamDecl& param : program->params()) {
            if (param.typeRef.byReference || param.byReference) {
                offsets.append(storage);
                pushZeros(image, param.typeRef.def());
                storage += param.typeRef.def() ? param.typeRef.def()->scalarCount() : 0;
            } else {
                // Marks a by-value parameter, which needs no storage of its own.
                offsets.append(-1);
            }
        }
        // A second pass is needed because the arguments must lie together on top of the frame,
        // after the storage of all by-reference parameters.
        for (int i = 0; i < program->params().size(); ++i) {
            const ParamDecl& param = program->params().at(i);
            if (offsets.at(i) < 0) {
                pushZeros(image, param.typeRef.def());
                continue;
            }
            const TypeDef* type = param.typeRef.def();
            ScriptVariant follow;
            follow.setBool(!(type && type->isPointer()), KindBool);
            image.emit(VmInstruction::Ref, offsets.at(i), 0, type ? type->scalarCount() : 0)->operands.push_back(follow);
        }
        VmInstruction* call = image.emit(VmInstruction::Call, 0, program->paramSlots(), 0);
        call->operands.emplace_back();
        CodeBlock::writeInt32(call->operands.back(), program->level());
        // The target is a name like that of any other call, so the loop below resolves this call
        // too.
        call->target = program->qualifiedName().toUtf8();
    }
    image.emit(VmInstruction::Ret);
    // The Ret above guarantees that there is a first instruction to label.
    image.instructions().front().label = QByteArrayLiteral("__start");
    std::vector<VmInstruction> code = joinImage(image, routines);

    // Routine entries by label.
    QHash<QByteArray, int> entries;
    // Positions are valid only in the joined code, so this follows joinImage. Index 0 is the
    // stub's start. Labels beginning with two underscores are not routine entries, and the first
    // of equal labels is kept.
    for (int i = 1; i < int(code.size()); ++i) {
        const QByteArray& label = code[i].label;
        if (!label.isEmpty() && !label.startsWith("__") && !entries.contains(label))
            entries.insert(label, i);
    }

    std::vector<FunctionEntry> functions;
    QHash<QByteArray, int> functionIndex;
    for (VmInstruction& instruction : code) {
        if (instruction.opcode == VmInstruction::Call) {
            const int entry = entries.value(instruction.target, -1);
            if (entry < 0) {
                m_messages->addError(positionOf(instruction),
                                     QStringLiteral("Unresolved routine: %1").arg(QString::fromUtf8(instruction.target)));
                // Going on reports every unresolved call in one link instead of just the first.
                continue;
            }
            if (instruction.operands.empty())
                instruction.operands.emplace_back();
            CodeBlock::writeInt32(instruction.operands[0], entry);
        } else if (instruction.opcode == VmInstruction::CallX) {
            // Calls with the same target share one table entry: targets A, B, A get the indexes 0,
            // 1, 0 and the table holds two functions.
            auto found = functionIndex.constFind(instruction.target);
            int index = 0;
            if (found == functionIndex.constEnd()) {
                index = int(functions.size());
                functionIndex.insert(instruction.target, index);
                FunctionEntry function;
                function.name = lowerName(instruction.target);
                functions.push_back(std::move(function));
            } else {
                index = found.value();
            }
            if (instruction.operands.empty())
                instruction.operands.emplace_back();
            CodeBlock::writeInt32(instruction.operands[0], index);
        }
    }

    // Counts errors from compiling as well as from linking; the new image is handed over only if
    // there are none.
    if (m_messages->errorCount() > 0)
        return false;
    m_externals->instructions = std::move(code);
    m_externals->entryPc = 0;
    m_externals->functions = std::move(functions);
    return true;
}

// Reads a tree of function descriptions and declares each as external. An entry without a class
// name becomes a free function with a null owner; entries without a name are passed over.
void CodeGenerator::declareExternalFunctions(const ExtQVariant& functionTree)
{
    for (int i = 0; i < functionTree.size(); ++i) {
        const ExtQVariant& entry = functionTree.itemList.at(i);
        const QString className = entry.value(QStringLiteral("className")).scalar.toString();
        ClassObj* owner = nullptr;
        if (!className.isEmpty()) {
            owner = m_registry->findClass(className);
            if (!owner)
                continue; // methods of classes this script does not know
        }
        FuncSignature signature;
        signature.name = entry.value(QStringLiteral("name")).scalar.toString();
        signature.resultTypeName = entry.value(QStringLiteral("typeName")).scalar.toString();
        const ExtQVariant& args = entry.value(QStringLiteral("args"));
        for (int a = 0; a < args.size(); ++a) {
            const ExtQVariant& arg = args.itemList.at(a);
            ParamDecl param;
            param.name = arg.value(QStringLiteral("name")).scalar.toString();
            param.typeName = arg.value(QStringLiteral("typeName")).scalar.toString();
            param.byReference = arg.value(QStringLiteral("ref")).scalar.toBool();
            param.elementCount = arg.value(QStringLiteral("arraySize")).scalar.toInt();
            signature.params.append(param);
        }
        if (signature.name.isEmpty())
            continue;
        // A declaration that yields no routine is skipped and the remaining entries are still
        // processed.
        if (FuncObj* routine = m_registry->declareFunction(owner, signature, false))
            routine->setExternal(true);
    }
}
