// ciddump FILE [--check-all] [--report ID]...
// Reads an SCL file, builds the tag tree and prints the reader's tables, the
// tree's rows and the collected records as one JSON document.

#include "CIDFileModel.h"
#include "CIDReader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdio>

namespace {

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QJsonArray ints(const QList<int> &list)
{
    QJsonArray a;
    for (int v : list)
        a.append(v);
    return a;
}

// The field names are a contract with the Python oracle, whose output CidOracleTest compares with
// this one by key. A renamed or added field has to change on both sides. Tables with keys become
// objects, which QJsonObject keeps sorted by key, so the output does not depend on the iteration
// order of the reader's containers.
QJsonObject tables(const CIDReader &r)
{
    QJsonObject lnodeTypes;
    for (auto it = r.lnodeTypes.cbegin(); it != r.lnodeTypes.cend(); ++it) {
        QJsonObject doTypes;
        for (auto d = it->doTypes.cbegin(); d != it->doTypes.cend(); ++d)
            doTypes.insert(d.key(), d.value());
        lnodeTypes.insert(it.key(), QJsonObject{{"id", it->id}, {"desc", it->desc}, {"lnClass", it->lnClass},
                                                {"doTypes", doTypes}});
    }
    QJsonObject dataTypes;
    for (auto it = r.dataTypes.cbegin(); it != r.dataTypes.cend(); ++it) {
        // An array, unlike the doTypes object above, because the order of the attributes and any
        // repeated names have to stay visible.
        QJsonArray attributes;
        for (const CIDAttribute &a : it->attributes)
            attributes.append(QJsonObject{{"kind", a.kind}, {"bType", a.bType}, {"name", a.name},
                                          {"desc", a.desc}, {"fc", a.fc}, {"type", a.type}});
        dataTypes.insert(it.key(), QJsonObject{{"id", it->id}, {"desc", it->desc}, {"attributes", attributes}});
    }
    QJsonObject enumTypes;
    for (auto it = r.enumTypes.cbegin(); it != r.enumTypes.cend(); ++it)
        enumTypes.insert(it.key(), QJsonObject{{"id", it->id}, {"desc", it->desc}, {"ords", ints(it->ords)}});
    QJsonArray devices;
    for (const CIDLDevice &d : r.logicalDevices) {
        QJsonArray nodes;
        for (const CIDLogicalNode &n : d.nodes) {
            // Instances, nodes and devices are nested arrays in the order the reader stored them,
            // so a change of document order shows up as a difference.
            QJsonArray instances;
            for (const CIDAttrInstance &i : n.instances)
                instances.append(QJsonObject{{"namePath", strings(i.namePath)}, {"doName", i.doName},
                                             {"desc", i.desc}, {"valKind", i.valKind}, {"value", i.value}});
            nodes.append(QJsonObject{{"desc", n.desc}, {"lnType", n.lnType}, {"lnClass", n.lnClass},
                                     {"inst", n.inst}, {"prefix", n.prefix}, {"instances", instances}});
        }
        devices.append(QJsonObject{{"desc", d.desc}, {"inst", d.inst}, {"nodes", nodes}});
    }
    QJsonObject dataSets;
    for (auto it = r.dataSets.cbegin(); it != r.dataSets.cend(); ++it) {
        QJsonArray members;
        for (const CIDDataSetMember &m : it->members)
            members.append(QJsonObject{{"ldInst", m.ldInst}, {"reference", m.reference}});
        dataSets.insert(it.key(), QJsonObject{{"members", members}});
    }
    QJsonObject reports;
    for (auto it = r.reports.cbegin(); it != r.reports.cend(); ++it) {
        // The member keys form a set without an order to rely on. Sorting them makes equal sets
        // print alike; otherwise the comparison with the oracle could fail at random.
        QStringList keys = it->dataSet.memberKeys.values();
        keys.sort();
        reports.insert(it.key(), QJsonObject{{"rptID", it->rptID}, {"datSet", it->datSet},
                                             {"memberKeys", strings(keys)}});
    }
    return QJsonObject{{"lnodeTypes", lnodeTypes}, {"dataTypes", dataTypes}, {"enumTypes", enumTypes},
                       {"logicalDevices", devices}, {"dataSets", dataSets}, {"reports", reports},
                       {"reportIds", strings(r.reportIds)}};
}

// Prints the tree through node(), in the model's own index order and whatever is ticked. The node
// and tag pointers are only read here, not kept or freed.
QJsonArray rows(const CIDFileModel &model)
{
    QJsonArray result;
    for (int i = 0; i < model.nodeCount(); ++i) {
        const CIDNodeItem *node = model.node(i);
        QJsonArray tags;
        for (const CIDTagItem *tag : node->tags) {
            // A tag's fields have no names here, so their position in the array is what identifies
            // them.
            QJsonArray fields;
            for (const QString &f : tag->fields)
                fields.append(f);
            tags.append(fields);
        }
        result.append(QJsonObject{{"title", node->title}, {"desc", node->desc}, {"ldInst", node->ldInst},
                                  {"lnRef", node->lnRef}, {"tags", tags}});
    }
    return result;
}

// Keeps the order in which collectTags() returned the records, as the array is compared element by
// element.
QJsonArray records(const QList<CIDTagInfo> &tags)
{
    QJsonArray result;
    for (const CIDTagInfo &t : tags)
        result.append(QJsonObject{
            {"name", t.name}, {"ldInst", t.ldInst}, {"valueRef", t.valueRef}, {"statusRef", t.statusRef},
            {"timeRef", t.timeRef}, {"valueInReport", t.valueInReport}, {"statusInReport", t.statusInReport},
            {"timeInReport", t.timeInReport}, {"valueOffsets", t.valueOffsets},
            {"statusOffsets", t.statusOffsets}, {"timeOffsets", t.timeOffsets}, {"type", t.type},
            {"settable", t.settable}, {"description", t.description}});
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The first argument is the program name and is dropped.
    const QStringList args = app.arguments().mid(1);
    QString path;
    bool checkAll = false;
    QSet<QString> checkedReports;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--check-all")) {
            checkAll = true;
        } else if (args.at(i) == QLatin1String("--report") && i + 1 < args.size()) {
            // Takes the next argument as the id just as it stands, so it may be empty or start
            // with "--". A --report at the very end has no id and falls through to the usage
            // message.
            checkedReports.insert(args.at(++i));
        } else if (path.isEmpty() && !args.at(i).startsWith(QLatin1String("--"))) {
            // Only the first plain argument becomes the path; a second one, or an unknown option,
            // ends in the usage message with code 2.
            path = args.at(i);
        } else {
            std::fprintf(stderr, "usage: ciddump FILE [--check-all] [--report ID]...\n");
            return 2;
        }
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: ciddump FILE [--check-all] [--report ID]...\n");
        return 2;
    }

    CIDReader reader;
    // The model works on the reader through this pointer, so reader is declared first and outlives
    // it.
    CIDFileModel model(&reader);
    const bool ok = reader.read(path);
    // After a failed read the tree is not built, but the program goes on and prints what the
    // tables hold.
    if (ok)
        model.build();
    // Sets the tick through setData() with the check-state role, the way a Qt view does. This has
    // to come after build(), which makes the rows, and before collectTags(), which depends on
    // them.
    if (checkAll) {
        for (int i = 0; i < model.rowCount(); ++i)
            model.setData(model.index(i, 0), Qt::Checked, Qt::CheckStateRole);
    }
    QJsonObject out = tables(reader);
    // Callers learn of a failed read from this field. The exit code stays 0, as 2 is kept for
    // wrong arguments.
    out.insert(QStringLiteral("read"), ok);
    out.insert(QStringLiteral("rows"), rows(model));
    out.insert(QStringLiteral("records"), records(model.collectTags(checkedReports)));
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    // Written with its length as raw bytes: toJson() gives UTF-8, which goes to stdout without
    // passing through a format string.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
