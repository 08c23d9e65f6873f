#include "vm/CodeGenerator.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "vm/ExternalRegistry.h"
#include "vm/ObjScope.h"
#include "vm/SymbolObjects.h"
#include "vm/TypeRegistry.h"
#include "vm/TypeResolver.h"

#include <ExtQVariant.h>

#include <QHash>

namespace {

// Pushes the zeros of every slot of type.
void pushZeros(CodeBlock& block, const TypeDef* type)
{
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

} // namespace

CodeBlockPair CodeGenerator::compileProgramBlock(const AST::proc_def& definition)
{
    CodeBlockPair pair = compile(definition);
    const QString name = definition._proc_decl._ident._ident;
    FuncObj* program = m_registry->findFunction(name.toLower(), m_registry->outerScope());
    if (program && !pair.code.isEmpty())
        m_programName = program->qualifiedName();
    return pair;
}

bool CodeGenerator::compileProgram(const AST::pascalSource& source)
{
    m_programName.clear();
    m_externals->clearProgram();
    m_resolver->forgetTypes();

    CodeBlock routines;
    CodeBlock globals; // initial values of the outermost frame
    if (const auto* st = source.getIf<AST::stProgram>()) {
        CodeBlockPair declarations = compileDeclarations(st->_decl_part_list);
        routines.appendBlock(std::move(declarations.code));
        globals.appendBlock(std::move(declarations.init));
        if (st->_hasProgram)
            routines.appendBlock(compileProgramBlock(st->_program).code);
    } else if (const auto* pascal = source.getIf<AST::program>()) {
        CodeBlockPair declarations = compileDeclarations(pascal->_block._decl_part_list);
        routines.appendBlock(std::move(declarations.code));
        globals.appendBlock(std::move(declarations.init));
        AST::proc_def main(pascal->position);
        main._proc_decl.position = pascal->_ident.position;
        main._proc_decl._ident = pascal->_ident;
        main._block.position = pascal->_block.position;
        main._block._compoundst = pascal->_block._compoundst;
        routines.appendBlock(compileProgramBlock(main).code);
        m_resolver->forgetTypes(); // main goes away with this scope
    } else if (const auto* unit = source.getIf<AST::unit>()) {
        for (const AST::decl_part_list* parts : {&unit->_interface, &unit->_implementation}) {
            CodeBlockPair declarations = compileDeclarations(*parts);
            routines.appendBlock(std::move(declarations.code));
            globals.appendBlock(std::move(declarations.init));
        }
    }

    FuncObj* program = m_programName.isEmpty()
        ? nullptr
        : m_registry->findFunction(m_programName, m_registry->outerScope());
    return link(std::move(routines), std::move(globals), program);
}

bool CodeGenerator::link(CodeBlock routines, CodeBlock globals, const FuncObj* program)
{
    CodeBlock image;
    image.setScope(m_registry->outerScope());
    if (program) {
        // The outermost frame: global variables, then the storage of the
        // program's by-reference parameters, then the arguments of the call.
        image.appendBlock(std::move(globals));
        int storage = m_registry->outerScope()->size();
        QList<int> offsets;
        for (const ParamDecl& param : program->params()) {
            if (param.typeRef.byReference || param.byReference) {
                offsets.append(storage);
                pushZeros(image, param.typeRef.def());
                storage += param.typeRef.def() ? param.typeRef.def()->scalarCount() : 0;
            } else {
                offsets.append(-1);
            }
        }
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
        call->target = program->qualifiedName().toUtf8();
    }
    image.emit(VmInstruction::Ret);
    image.instructions().front().label = QByteArrayLiteral("__start");
    image.appendBlock(std::move(routines));

    // Routine entries by label.
    QHash<QByteArray, int> entries;
    std::vector<VmInstruction>& code = image.instructions();
    for (int i = 1; i < int(code.size()); ++i) {
        const QByteArray& label = code[i].label;
        if (!label.isEmpty() && !label.startsWith("__") && !entries.contains(label))
            entries.insert(label, i);
    }

    std::vector<QByteArray> functions;
    QHash<QByteArray, int> functionIndex;
    for (VmInstruction& instruction : code) {
        if (instruction.opcode == VmInstruction::Call) {
            const int entry = entries.value(instruction.target, -1);
            if (entry < 0) {
                m_messages->addError(positionOf(instruction),
                                     QStringLiteral("Unresolved routine: %1").arg(QString::fromUtf8(instruction.target)));
                continue;
            }
            if (instruction.operands.empty())
                instruction.operands.emplace_back();
            CodeBlock::writeInt32(instruction.operands[0], entry);
        } else if (instruction.opcode == VmInstruction::CallX) {
            auto found = functionIndex.constFind(instruction.target);
            int index = 0;
            if (found == functionIndex.constEnd()) {
                index = int(functions.size());
                functionIndex.insert(instruction.target, index);
                functions.push_back(instruction.target);
            } else {
                index = found.value();
            }
            if (instruction.operands.empty())
                instruction.operands.emplace_back();
            CodeBlock::writeInt32(instruction.operands[0], index);
        }
    }

    if (m_messages->errorCount() > 0)
        return false;
    m_externals->instructions = std::move(code);
    m_externals->entryPc = 0;
    m_externals->functions = std::move(functions);
    return true;
}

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
        if (FuncObj* routine = m_registry->declareFunction(owner, signature, false))
            routine->setExternal(true);
    }
}
