// The special members of the syntax tree's node kinds, compiled once.
#include "ast/AST.h"

#include <type_traits>

// Defines the six special members of T outside its class, with bodies left to the compiler. T is
// complete at this point, so each noexcept trait reads back the specification the class declares
// for that member and the definition agrees with it: a copy constructor declared noexcept(false)
// makes its trait false here as well. Because the members are defaulted after their first
// declaration, a field that cannot be copied is a compile error at this spot and does not quietly
// delete the copy members. The last line carries its own semicolon, so uses need none.
#define AST_DEFINE_NODE_MEMBERS(T) \
    T::T() noexcept(std::is_nothrow_default_constructible<T>::value) = default; \
    T::T(const T &) noexcept(std::is_nothrow_copy_constructible<T>::value) = default; \
    T::T(T &&) noexcept(std::is_nothrow_move_constructible<T>::value) = default; \
    T &T::operator=(const T &) noexcept(std::is_nothrow_copy_assignable<T>::value) = default; \
    T &T::operator=(T &&) noexcept(std::is_nothrow_move_assignable<T>::value) = default; \
    T::~T() = default;

namespace AST {

// Each name must be a class that ast/AST.h brings into this namespace and that declares all six
// members. A new node kind of that form needs one entry here: without it, code that uses its
// members does not link, and a second entry is a redefinition. The order of the entries has no
// meaning, since an expansion depends only on the finished class.
AST_DEFINE_NODE_MEMBERS(pascalSource)
AST_DEFINE_NODE_MEMBERS(decl_part)
AST_DEFINE_NODE_MEMBERS(formal_param)
AST_DEFINE_NODE_MEMBERS(type)
AST_DEFINE_NODE_MEMBERS(statement)
AST_DEFINE_NODE_MEMBERS(expr)
AST_DEFINE_NODE_MEMBERS(primary_accessor)
AST_DEFINE_NODE_MEMBERS(constant)
AST_DEFINE_NODE_MEMBERS(ident)
AST_DEFINE_NODE_MEMBERS(expr_list)
AST_DEFINE_NODE_MEMBERS(annotation)
AST_DEFINE_NODE_MEMBERS(set_construct)
AST_DEFINE_NODE_MEMBERS(primary)
AST_DEFINE_NODE_MEMBERS(address_expr)
AST_DEFINE_NODE_MEMBERS(deref_expr)
AST_DEFINE_NODE_MEMBERS(idx_expr)
AST_DEFINE_NODE_MEMBERS(access_expr)
AST_DEFINE_NODE_MEMBERS(call_expr)
AST_DEFINE_NODE_MEMBERS(internalexpr)
AST_DEFINE_NODE_MEMBERS(unary)
AST_DEFINE_NODE_MEMBERS(binary)
AST_DEFINE_NODE_MEMBERS(simple_type)
AST_DEFINE_NODE_MEMBERS(array_range)
AST_DEFINE_NODE_MEMBERS(array_type)
AST_DEFINE_NODE_MEMBERS(set_type)
AST_DEFINE_NODE_MEMBERS(file_type)
AST_DEFINE_NODE_MEMBERS(pointer_type)
AST_DEFINE_NODE_MEMBERS(subrange_type)
AST_DEFINE_NODE_MEMBERS(enum_type)
AST_DEFINE_NODE_MEMBERS(function_type)
AST_DEFINE_NODE_MEMBERS(sequence)
AST_DEFINE_NODE_MEMBERS(compoundst)
AST_DEFINE_NODE_MEMBERS(assignmentst)
AST_DEFINE_NODE_MEMBERS(gotost)
AST_DEFINE_NODE_MEMBERS(labelst)
AST_DEFINE_NODE_MEMBERS(case_list_elem)
AST_DEFINE_NODE_MEMBERS(switchst)
AST_DEFINE_NODE_MEMBERS(ifst)
AST_DEFINE_NODE_MEMBERS(forst)
AST_DEFINE_NODE_MEMBERS(whilest)
AST_DEFINE_NODE_MEMBERS(repeatst)
AST_DEFINE_NODE_MEMBERS(procst)
AST_DEFINE_NODE_MEMBERS(withst)
AST_DEFINE_NODE_MEMBERS(tryst)
AST_DEFINE_NODE_MEMBERS(write_param)
AST_DEFINE_NODE_MEMBERS(write_list)
AST_DEFINE_NODE_MEMBERS(writest)
AST_DEFINE_NODE_MEMBERS(readst)
AST_DEFINE_NODE_MEMBERS(strst)
AST_DEFINE_NODE_MEMBERS(raisest)
AST_DEFINE_NODE_MEMBERS(inheritedst)
AST_DEFINE_NODE_MEMBERS(onst)
AST_DEFINE_NODE_MEMBERS(internalfst)
AST_DEFINE_NODE_MEMBERS(decl_part_list)
AST_DEFINE_NODE_MEMBERS(block)
AST_DEFINE_NODE_MEMBERS(label_decl_part)
AST_DEFINE_NODE_MEMBERS(const_def)
AST_DEFINE_NODE_MEMBERS(const_def_part)
AST_DEFINE_NODE_MEMBERS(type_def)
AST_DEFINE_NODE_MEMBERS(type_def_part)
AST_DEFINE_NODE_MEMBERS(var_decl)
AST_DEFINE_NODE_MEMBERS(var_decl_part)
AST_DEFINE_NODE_MEMBERS(proc_decl)
AST_DEFINE_NODE_MEMBERS(proc_def)
AST_DEFINE_NODE_MEMBERS(class_section)
AST_DEFINE_NODE_MEMBERS(class_type)
AST_DEFINE_NODE_MEMBERS(uses_part)
AST_DEFINE_NODE_MEMBERS(unit_spec)
AST_DEFINE_NODE_MEMBERS(program)
AST_DEFINE_NODE_MEMBERS(stProgram)
AST_DEFINE_NODE_MEMBERS(unit)

} // namespace AST
