/*
 * Keeps the external declarations of the VM scripts' standard routines in one constant table and
 * hands them to the compiler. One function copies the table into a string list; the other passes
 * that list to a PascalWrapper along with the code target and the result variable. An entry with
 * no type after its closing parenthesis, as NowDateGmt, returns nothing and answers through its
 * var parameters.
 */
#include "ScriptLibrarySignatures.h"

#include "script/PascalWrapper.h"

#include <iterator>

namespace {

// Type names are spelled as scripts have always seen them ("Int64" beside
// "int64"); the compiler's alias table folds them.
const char* const kDeclarations[] = {
    "Sin(a:real):real",
    "Cos(a:real):real",
    "Tan(a:real):real",
    "Sqr(a:real):real",
    "Sqrt(a:real):real",
    "Abs(a:real):real",
    "Pow(a:real;b:real):real",
    "Expt(a:real;b:real):real",
    "Xpy(a:real;b:real):real",
    "Asin(a:real):real",
    "Asn(a:real):real",
    "Acos(a:real):real",
    "Acs(a:real):real",
    "Atan(a:real):real",
    "Atn(a:real):real",
    "Atan2(a:real;b:real):real",
    "Ln(a:real):real",
    "Log(a:real):real",
    "Exp(a:real):real",
    "Div(a:real;b:real):real",
    "Mod(a:real;b:real):real",
    "Sub(a:real;b:real):real",
    "Neg(a:real):real",
    "Rol(in:uint64;n:uint64):uint64",
    "Ror(in:uint64;n:uint64):uint64",
    "Shl(in:uint64;n:uint64):uint64",
    "Shr(in:uint64;n:uint64):uint64",
    "Deg(a:real):real",
    "Rad(a:real):real",
    "Limit(mn:real;in:real;mx:real):boolean",
    "Trunc(a:real):real",
    "Sel(a:real;b:real;c:real):real",
    "Len(a:string):int",
    "Move(a:real):real",
    "Now():Int64",
    "NowDateGmt(var year:int;var month:int;var day:int;var hour:int;var minute:int;var sec:int;var ms:int)",
    "MkTime(year:int;month:int;day:int;hour:int;minute:int;sec:int;ms:int):Int64",
    "SecondsBetween(fromT:Int64;toT:int64):Double",
    "ReadInt(lower:word;high:word;be:boolean):integer",
    "ReadFloat(lower:word;high:word;be:boolean):float",
};

} // namespace

QStringList ScriptLibrarySignatures()
{
    // The row count comes from the array itself, so a row added to the table needs no change here.
    QStringList declarations;
    declarations.reserve(int(std::size(kDeclarations)));
    // The texts are plain ASCII, which Latin-1 decoding keeps unchanged; a character outside
    // Latin-1 would come out garbled.
    for (const char* text : kDeclarations)
        declarations << QString::fromLatin1(text);
    return declarations;
}

// Only declares names and types: nothing here binds a routine or gives _Result storage.
void prepareVmExpressionObject(PascalWrapper& object)
{
    object.setCodeTarget(PascalWrapper::VmCode);
    object.addFunctionSignatures(ScriptLibrarySignatures(), QString());
    object.addVariable(QStringLiteral("_Result"), QStringLiteral("Double"));
}
