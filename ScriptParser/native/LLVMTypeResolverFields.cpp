// Field-initialise information of tag, message and package members: the
// named initialisers of a member checked and kept as text, for the controller
// to set the object up.

#include "native/LLVMTypeResolver.h"

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "types/AttributeKind.h"
#include "types/ConstantFolding.h"

#include <ExtQVariant.h>
#include <ScriptVariant.h>

#include <vector>

namespace {

// First half of the list shown in messages; the comma and space at its end are needed where the
// second half follows directly. The star marks the two texts of which at least one must be given.
const char* const kMessageInitializers =
    "message_format_act*, message_format_deact*, can_deactivated, activate_ack, deactivate_ack, group_act, ";
const char* const kMessageInitializersTail =
    "group_deact, activate_log, deactivate_log, auto_ack, db_save_archive, db_save_state";
const char* const kTagInitializers = "create_tag, db_save_archive, db_save_state, comment";

// Decides how a value is evaluated and written. Text is kept as it is, Flag is an integer reduced
// to "1" or "0", Number is an integer in decimal, and Group is a text turned into the code from
// messageGroupCode.
enum class ValueKind { Text, Flag, Number, Group };

// Where an initialiser is reported: its name, else its value, else the
// declaration.
SourcePosition initializerPosition(const AST::named_expr& item, const AST::var_decl& declaration)
{
    // A negative line means that the node has no position.
    if (item._ident.position.line >= 0)
        return item._ident.position;
    if (item._expr.position.line >= 0)
        return item._expr.position;
    return declaration.position;
}

bool constantText(const AST::expr& value, QString& text)
{
    return evalConstantString(value, text);
}

// A constant that converts to a 64-bit integer: a number, or a text that
// reads as a whole integer. The evaluator alone would take any text as 0.
bool constantInteger(const AST::expr& value, qint64& number)
{
    // Evaluated once just to learn the kind of the last value, which decides between reading a
    // text and converting a number.
    std::vector<ScriptVariant> values;
    if (!evalConstantValues(value, values) || values.empty())
        return false;
    if (values.back().kind == KindString) {
        QString text;
        if (!evalConstantString(value, text))
            return false;
        bool ok = false;
        // Surrounding blanks are allowed, anything else is not: " 12 " gives 12, while "12a" and
        // an empty text fail. The separate variable leaves number untouched on failure.
        const qint64 parsed = text.trimmed().toLongLong(&ok);
        if (!ok)
            return false;
        number = parsed;
        return true;
    }
    return evalConstantInt64(value, number);
}

// The rule of the initialiser called key; null for an unknown one.
template <typename Rule, size_t Count>
const Rule* findRule(const Rule (&rules)[Count], const QString& key)
{
    // The comparison respects case, and the key is not lowered first, unlike member names. The
    // returned pointer leads into the table passed in, so that table must outlive its use; the
    // callers' tables are static.
    for (const Rule& candidate : rules) {
        if (key == QLatin1String(candidate.name))
            return &candidate;
    }
    return nullptr;
}

QString flagText(qint64 number)
{
    // Any value but zero counts as set, so 5 and -1 both give "1".
    return number != 0 ? QStringLiteral("1") : QStringLiteral("0");
}

QString useStructText(const TypeDef* memberType)
{
    // Decided by the prefix of the type's name alone. A null type gives "0".
    const bool tagType = memberType && memberType->name().startsWith(QLatin1String("ttag_"));
    return tagType ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Maps a group name to its code whatever its case, so "Warning" gives 1. An unknown name is
// reported at the node's position and gives -1, which callers must test for before storing the
// code.
int LLVMTypeResolver::messageGroupCode(const AST::_node& node, const QString& group)
{
    const QString lower = group.toLower();
    if (lower == QLatin1String("alarm"))
        return 0;
    if (lower == QLatin1String("warning"))
        return 1;
    if (lower == QLatin1String("info"))
        return 2;
    m_messages->addError(node.position, QStringLiteral("Message group may be 'alarm','warning','info' but ") + group);
    return -1;
}

// Turns the named initialisers of one member into a map of texts and stores it in
// owner->fieldInitDocs under the member's UTF-8 name. Members with another attribute are left
// alone. A value of the wrong kind ends the work without storing a map, whereas an unknown name in
// a tag or message is reported and skipped, so the rest is still checked.
void LLVMTypeResolver::recordFieldInitInfo(TypeDef* owner, const QString& name, TypeDef* memberType,
                                           const AST::var_decl& declaration)
{
    if (!owner)
        return;
    const int kind = owner->attributeOf(name);
    if (kind != AttributeTag && kind != AttributeMessage && kind != AttributePackage)
        return;
    const QString typeName = memberType ? memberType->name() : QString();
    ExtQVariant info;
    info.makeMap();

    if (kind == AttributeMessage) {
        // Only a message must have initialisers. A tag or package without them still gets its map,
        // made of the entries added after the loop.
        if (declaration._field_initializers.isEmpty()) {
            m_messages->addError(declaration.position,
                                 QStringLiteral("Not find Message initializer must be ")
                                     + QLatin1String(kMessageInitializers) + QStringLiteral("\t\t\t\t")
                                     + QLatin1String(kMessageInitializersTail));
            return;
        }
        // One row per accepted name. findRule needs the field called name; kind selects the branch
        // in the loop, and error is reported when the value cannot be evaluated as that kind.
        struct Rule
        {
            const char* name;
            ValueKind kind;
            const char* error;
        };
        static const Rule rules[] = {
            {"message_format_act", ValueKind::Text, "Message initializer message_format_act not string!!!"},
            {"message_format_deact", ValueKind::Text, "Message initializer message_format_deact not string!!!"},
            {"db_save_archive", ValueKind::Flag, "Message initializer db_save_archive not bool!!!"},
            {"db_save_state", ValueKind::Flag, "Message initializer db_save_state not bool!!!"},
            {"can_deactivated", ValueKind::Flag, "Message initializer can_deactivated not bool!!!"},
            {"deactivate_ack", ValueKind::Flag, "Message initializer deactivate_ack not bool!!!"},
            {"activate_ack", ValueKind::Flag, "Message initializer activate_ack not bool!!!"},
            {"group_act", ValueKind::Group, "Message initializer group_act not string!!!"},
            {"group_deact", ValueKind::Group, "Message initializer group_deact not string!!!"},
            {"activate_log", ValueKind::Flag, "Message initializer activate_log not bool!!!"},
            {"deactivate_log", ValueKind::Flag, "Message initializer deactivate_log not bool!!!"},
            {"auto_ack", ValueKind::Flag, "Message initializer auto_ack not bool!!!"},
        };
        // Becomes true once a format text has been read; checked after the loop, because the
        // initialisers may come in any order.
        bool formatted = false;
        for (const AST::named_expr& item : declaration._field_initializers) {
            const QString key = item._ident._ident;
            const SourcePosition at = initializerPosition(item, declaration);
            const Rule* rule = findRule(rules, key);
            if (!rule) {
                m_messages->addError(at, QStringLiteral("Unknown Message initializer ") + key
                                             + QStringLiteral("  must be ") + QStringLiteral(" ")
                                             + QLatin1String(kMessageInitializers)
                                             + QLatin1String(kMessageInitializersTail));
                continue;
            }
            if (rule->kind == ValueKind::Flag) {
                qint64 number = 0;
                // Accepts whatever constantInteger does, so the text "0" is a valid flag as well
                // and is stored as "0".
                if (!constantInteger(item._expr, number)) {
                    m_messages->addError(at, QLatin1String(rule->error));
                    return;
                }
                // A name given twice keeps its last value.
                info[key] = flagText(number);
                continue;
            }
            QString text;
            if (!constantText(item._expr, text)) {
                m_messages->addError(at, QLatin1String(rule->error));
                return;
            }
            if (rule->kind == ValueKind::Group) {
                // messageGroupCode takes a node but uses just its position, so a bare one carrying
                // the place of the initialiser is enough.
                AST::_node place(at);
                const int code = messageGroupCode(place, text);
                // A wrong group yields two messages: messageGroupCode has named the value, this
                // one names the initialiser it was given to.
                if (code < 0) {
                    m_messages->addError(at, QStringLiteral("Message initializer ") + key + QStringLiteral(" error!!!"));
                    return;
                }
                info[key] = QString::number(code);
                continue;
            }
            // Just the two format rules are of kind Text, so arriving here means a format was
            // given. A further Text rule in the table would satisfy the check below without being
            // a format.
            formatted = true;
            info[key] = text;
        }
        if (!formatted) {
            m_messages->addError(SourcePosition(),
                                 QStringLiteral("Necessary message initializer 'message_format_act' or "
                                                "'message_format_deact' not assigned to field")
                                     + name);
            return;
        }
        // Written after the checks, next to the initialisers. A message gets neither use_struct
        // nor Ident, which tags and packages do.
        info[QStringLiteral("Type")] = typeName;
        owner->fieldInitDocs.insert(name.toUtf8(), info);
        return;
    }

    if (kind == AttributeTag) {
        // Unlike the message table, this one has a separate key: name is what the script writes,
        // key is where the value is stored. For create_tag they differ, and its flag ends up under
        // "_use".
        struct Rule
        {
            const char* name;
            ValueKind kind;
            const char* key;
            const char* error;
        };
        // create_tag has no text of its own in the tables; this one names
        // the initialiser like the others do.
        static const Rule rules[] = {
            {"create_tag", ValueKind::Flag, "_use", "Tag initializer create_tag not bool!!!"},
            {"comment", ValueKind::Text, "comment", "Tag initializer comment not string!!!"},
            {"rw_mode", ValueKind::Number, "rw_mode", "Tag initializer rw_mode not int!!!"},
            {"db_save_archive", ValueKind::Flag, "db_save_archive", "Tag initializer db_save_archive not bool!!!"},
            {"db_save_state", ValueKind::Flag, "db_save_state", "Tag initializer db_save_state not bool!!!"},
        };
        for (const AST::named_expr& item : declaration._field_initializers) {
            const QString key = item._ident._ident;
            const SourcePosition at = initializerPosition(item, declaration);
            const Rule* rule = findRule(rules, key);
            if (!rule) {
                m_messages->addError(at, QStringLiteral("Unknown Tag initializer ") + key
                                             + QStringLiteral("  must be ") + QLatin1String(kTagInitializers));
                continue;
            }
            if (rule->kind == ValueKind::Text) {
                QString text;
                if (!constantText(item._expr, text)) {
                    m_messages->addError(at, QLatin1String(rule->error));
                    return;
                }
                info[QLatin1String(rule->key)] = text;
                continue;
            }
            // Flag and Number are both read as integers and differ just in how they are written: a
            // 2 is stored as "1" for create_tag but as "2" for rw_mode.
            qint64 number = 0;
            if (!constantInteger(item._expr, number)) {
                m_messages->addError(at, QLatin1String(rule->error));
                return;
            }
            info[QLatin1String(rule->key)] =
                rule->kind == ValueKind::Flag ? flagText(number) : QString::number(number);
        }
        // These three entries do not come from the script. No rule uses their keys, so they cannot
        // replace an initialiser's value.
        info[QStringLiteral("use_struct")] = useStructText(memberType);
        info[QStringLiteral("Type")] = typeName;
        info[QStringLiteral("Ident")] = name;
        owner->fieldInitDocs.insert(name.toUtf8(), info);
        return;
    }

    // Package: only the buffer size is read, other names are left alone.
    for (const AST::named_expr& item : declaration._field_initializers) {
        // The loop goes on after a match, so the last buffer_pkg_count wins. Without one the map
        // has no such entry.
        if (item._ident._ident != QLatin1String("buffer_pkg_count"))
            continue;
        qint64 number = 0;
        if (!constantInteger(item._expr, number)) {
            m_messages->addError(initializerPosition(item, declaration),
                                 QStringLiteral("Package initializer buffer_pkg_count not int!!!"));
            return;
        }
        info[QStringLiteral("buffer_pkg_count")] = QString::number(number);
    }
    info[QStringLiteral("use_struct")] = useStructText(memberType);
    // Drops the five characters of the prefix, so "ttag_valve" is stored as "valve"; use_struct
    // still tells that the prefix was there. A tag's Type, in contrast, keeps the full name.
    info[QStringLiteral("Type")] = typeName.startsWith(QLatin1String("ttag_")) ? typeName.mid(5) : typeName;
    info[QStringLiteral("Ident")] = name;
    owner->fieldInitDocs.insert(name.toUtf8(), info);
}
