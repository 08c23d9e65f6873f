// Reads arbitrary bytes as a local protocol meta-definition and writes its
// documentation: the parameter tables of its device and interface kinds, and
// its page. Everything a definition says must come out as text: every "<",
// ">" and "&" of the output belongs to a tag or an entity the generator
// writes itself, and the page is the template around its title and body.
#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>
#include "FuzzProtocols.h"

#include <manager/ConfigurationManager.h>
#include <registry/TreeItemConfigManager.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The tags the generator writes between the page's heading and its end.
const char* const kTags[] = {
    "<table class=\"table table-striped table-hover table-bordered\" border=1 cellspacing=0>",
    "<table class=\"table table-striped table-bordered\" border=1 cellspacing=0>",
    "<thead>", "</thead>", "<tbody>", "</tbody>", "</table>", "<tr>", "</tr>", "<th>", "</th>",
    "<td colspan=\"3\">", "<td>", "</td>", "<p>", "</p>", "<br>", "<b>", "</b>",
    "<span class=\"label label-info\">", "<span class=\"label label-warning\">", "</span>",
    "<h3>", "</h3>", "</h1>",
};
const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&mdash;"};

[[noreturn]] void fail(const char* what, const QString& text, int at)
{
    std::fprintf(stderr, "%s at %d: ...%s...\n", what, at, text.mid(qMax(0, at - 40), 120).toUtf8().constData());
    std::abort();
}

int matchAt(const QString& text, int at, const char* const* candidates, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const QLatin1String candidate(candidates[i]);
        if (text.midRef(at, candidate.size()) == candidate)
            return candidate.size();
    }
    return 0;
}

void checkMarkup(const QString& text)
{
    for (int at = 0; at < text.size();) {
        const QChar c = text.at(at);
        int length = 1;
        if (c == QLatin1Char('<'))
            length = matchAt(text, at, kTags, sizeof kTags / sizeof *kTags);
        else if (c == QLatin1Char('&'))
            length = matchAt(text, at, kEntities, sizeof kEntities / sizeof *kEntities);
        else if (c == QLatin1Char('>'))
            length = 0;
        if (length == 0)
            fail("markup the generator does not write", text, at);
        at += length;
    }
}

void checkTable(const TreeItemConfig* definition)
{
    const QString table = ConfigurationManager::parameterTable(definition);
    if (!definition || definition->fields.isEmpty()) {
        if (!table.isEmpty())
            fail("a table without fields", table, 0);
        return;
    }
    checkMarkup(table);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzProtocolFolders folders;
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    if (!folders.ready() || !quiet)
        return 0;
    folders.write(QStringLiteral("protocols/fuzzed.yaml"), data, size);

    // An empty built-in folder: the input is the only protocol.
    ConfigurationManager* manager = &folders.manager();
    folders.load(*manager);

    TreeItemConfigManager* registry = manager->itemConfigManager();
    for (const int kind : {int(TreeItemConfig::KindDevice), int(TreeItemConfig::KindInterface)}) {
        const TreeItemConfig* definition = registry->configFor(kind, QStringLiteral("fuzzed"));
        if (!definition)
            continue;
        checkTable(definition);
        checkTable(definition->paramsDefinition);
        for (const TreeItemConfig* table : definition->tables)
            checkTable(table);
    }

    // The page: the template around the title and the body, both text only.
    const QString out = folders.path(QStringLiteral("docs"));
    QFile::remove(out + QStringLiteral("/fuzzed.html"));
    if (!manager->writeDocs(out, false))
        fail("no page", QString(), 0);
    const QString page = QString::fromUtf8(readAll(out + QStringLiteral("/fuzzed.html")));
    static const QString pageTemplate = QString::fromUtf8(readAll(QStringLiteral(":/QEL_CFG/docs/_protocol.html")));
    static const int titleAt = pageTemplate.indexOf(QStringLiteral("{{TITLE}}"));
    static const int bodyAt = pageTemplate.indexOf(QStringLiteral("{{PARAMETERS}}"));
    static const QString before = pageTemplate.left(titleAt);
    static const QString after = pageTemplate.mid(bodyAt + int(sizeof "{{PARAMETERS}}") - 1);
    if (titleAt < 0 || bodyAt < titleAt)
        fail("no template", pageTemplate, 0);
    if (!page.startsWith(before) || !page.endsWith(after) || page.size() < before.size() + after.size())
        fail("page is not the template around its texts", page, 0);
    checkMarkup(page.mid(before.size(), page.size() - before.size() - after.size()));
    return 0;
}
