/*
 * Reads an SCL document into collections of types, devices, data sets and reports in one forward
 * pass. readDevice loads all bytes, cuts them before an overcrowded tag, finds the root and hands
 * IED and DataTypeTemplates to functions that consume tokens up to the matching end tag. These
 * advance through next, which filters foreign elements and bounds the depth, except readValText,
 * which keeps the same depth count itself. An error ends the loops, and what was read up to then
 * stays. The query functions at the end match attributes against the data sets of reports.
 */
#include "CIDReader.h"

#include <QBuffer>

namespace {

const QString sclNamespace = QStringLiteral("http://www.iec.ch/61850/2003/SCL");

// Gives the member in the form the tree model builds for its own tags: prefix, class and instance
// run together, then the parts that are present. lnClass XCBR, lnInst 1, fc ST and doName Pos give
// XCBR1$ST$Pos, which without daName stands for the whole object.
QString memberReference(const QXmlStreamAttributes &a)
{
    QString ref = a.value(QLatin1String("prefix")).toString() + a.value(QLatin1String("lnClass"))
                  + a.value(QLatin1String("lnInst"));
    for (const char *name : {"fc", "doName", "daName"}) {
        const QStringRef part = a.value(QLatin1String(name));
        if (!part.isEmpty())
            ref += QLatin1Char('$') + part;
    }
    return ref;
}

// The offset of the '>' that ends the markup from `from` on (n when none):
// quoted text is passed over, a document type's internal subset (between
// brackets) too; equals signs outside quotes are counted.
int markupEnd(const char *p, int n, int from, bool subset, int *equals)
{
    int depth = 0;
    char quote = 0;
    for (int j = from; j < n; ++j) {
        const char c = p[j];
        // While a quote is open only the same quote character ends it, so '>' or '=' in a value is
        // ignored: name="a=b" counts one equals sign.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            ++*equals;
        } else if (subset && c == '[') {
            ++depth;
        } else if (subset && c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return j;
        }
    }
    return n;
}

// Offset of the first start tag with more than CIDReader::MaxAttributes
// attributes, or -1. One pass over the bytes: the XML reader compares every
// attribute of an element with all before it, so such a tag must never
// reach it.
int firstCrowdedTag(const QByteArray &data)
{
    const char *p = data.constData();
    const int n = data.size();
    auto skipPast = [&data](const char *end, int from) {
        const int at = data.indexOf(end, from);
        return at < 0 ? data.size() : at + int(qstrlen(end));
    };
    int i = data.indexOf('<');
    while (i >= 0 && i < n) {
        int equals = 0;
        // Comments and CDATA are tested before the general "<!" because they begin with it and may
        // hold unpaired quotes or brackets.
        if (qstrncmp(p + i, "<!--", 4) == 0) {
            i = skipPast("-->", i + 4);
        } else if (qstrncmp(p + i, "<![CDATA[", 9) == 0) {
            i = skipPast("]]>", i + 9);
        } else if (qstrncmp(p + i, "<?", 2) == 0) {
            i = skipPast("?>", i + 2);
        } else if (qstrncmp(p + i, "<!", 2) == 0) {
            i = markupEnd(p, n, i + 2, true, &equals) + 1;
        } else {
            // Each attribute has one equals sign outside quotes, so the count stands for the
            // number of attributes.
            const int end = markupEnd(p, n, i + 1, false, &equals);
            if (equals > CIDReader::MaxAttributes)
                return i;
            i = end + 1;
        }
        if (i < n)
            i = data.indexOf('<', i);
    }
    return -1;
}

} // namespace

void CIDReader::clear()
{
    lnodeTypes.clear();
    dataTypes.clear();
    enumTypes.clear();
    logicalDevices.clear();
    dataSets.clear();
    reports.clear();
    reportIds.clear();
}

// False means the file could not be opened or has no readable root element. A file broken further
// on still gives true, with the part before the error.
bool CIDReader::read(const QString &path)
{
    file.setFileName(path);
    // Line ends need no translation: the XML reader normalises them itself.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool ok = readDevice(&file);
    file.close();
    return ok;
}

bool CIDReader::readData(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readDevice(&buffer);
}

bool CIDReader::readDevice(QIODevice *device)
{
    // An element with too many attributes ends the read there, as malformed
    // XML does: what came before stays.
    QByteArray data = device->readAll();
    const int crowded = firstCrowdedTag(data);
    if (crowded >= 0)
        data.truncate(crowded);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // No entity resolver is installed, so nothing outside the file is read;
    // the reader's own entity expansion limit stays in force.
    xml.clear();
    xml.setDevice(&buffer);
    depth = 0;
    while (!xml.atEnd() && !xml.hasError() && xml.readNext() != QXmlStreamReader::StartElement) {
    }
    if (xml.tokenType() != QXmlStreamReader::StartElement) {
        xml.clear();
        return false;
    }
    // The root was read here and not by next, so it is counted by hand.
    depth = 1;
    while (next()) {
        if (isStart(QLatin1String("IED")))
            readIED();
        else if (isStart(QLatin1String("DataTypeTemplates")))
            readTemplates();
    }
    // The reader must let go of the buffer, a local of this function, before it is destroyed.
    xml.clear();
    return true;
}

// Moves to the next token that counts; false at the end or on an error.
// Elements of other namespaces are passed over (their children still count).
bool CIDReader::next()
{
    // Start and end tag of a foreign element are both dropped, so callers that pair them stay
    // balanced. Text, comments and similar tokens are returned too, which is why callers test with
    // isStart and isEnd.
    for (;;) {
        if (xml.atEnd() || xml.hasError())
            return false;
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Foreign start tags count too, so that the bound covers the real nesting. The raised
            // error stays set and ends the loops of all callers.
            if (++depth > MaxDepth) {
                xml.raiseError(QStringLiteral("Elements nested too deeply"));
                return false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
            return false;
        } else {
            return true;
        }
        const QStringRef ns = xml.namespaceUri();
        if (ns.isEmpty() || ns == sclNamespace)
            return true;
    }
}

bool CIDReader::atEnd() const
{
    return xml.atEnd() || xml.hasError();
}

bool CIDReader::isStart(QLatin1String name) const
{
    return xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == name;
}

bool CIDReader::isEnd(QLatin1String name) const
{
    return xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == name;
}

QString CIDReader::attr(QLatin1String name) const
{
    return xml.attributes().value(name).toString();
}

// Reads the attributes common to DA, SDO and BDA; the reader must still be on the start tag. fc is
// left out, as readDataType sets it for DA and SDO and the tree model passes it down to the BDA.
CIDAttribute CIDReader::typeMember() const
{
    CIDAttribute a;
    a.name = attr(QLatin1String("name"));
    a.bType = attr(QLatin1String("bType"));
    a.type = attr(QLatin1String("type"));
    a.desc = attr(QLatin1String("desc"));
    return a;
}

void CIDReader::readTemplates()
{
    while (next() && !isEnd(QLatin1String("DataTypeTemplates"))) {
        if (isStart(QLatin1String("LNodeType")))
            readLNodeType();
        else if (isStart(QLatin1String("DOType")))
            readDataType(true);
        else if (isStart(QLatin1String("DAType")))
            readDataType(false);
        else if (isStart(QLatin1String("EnumType")))
            readEnumType();
    }
}

void CIDReader::readLNodeType()
{
    // With fewer than two attributes an empty type is stored under an empty id. The members are
    // then passed over by the loop in readTemplates.
    if (xml.attributes().size() < 2) {
        lnodeTypes.insert(QString(), CIDLNodeType());
        return;
    }
    CIDLNodeType type;
    type.id = attr(QLatin1String("id"));
    type.desc = attr(QLatin1String("desc"));
    type.lnClass = attr(QLatin1String("lnClass"));
    while (next() && !isEnd(QLatin1String("LNodeType"))) {
        if (isStart(QLatin1String("DO")) && xml.attributes().size() >= 2)
            type.doTypes.insert(attr(QLatin1String("name")), attr(QLatin1String("type")));
    }
    lnodeTypes.insert(type.id, type);
}

// DOType (members DA and SDO, with their fc) or DAType (members BDA).
void CIDReader::readDataType(bool objectType)
{
    if (xml.attributes().isEmpty()) {
        dataTypes.insert(QString(), CIDDataType());
        return;
    }
    CIDDataType type;
    type.id = attr(QLatin1String("id"));
    type.desc = attr(QLatin1String("desc"));
    const QLatin1String end = objectType ? QLatin1String("DOType") : QLatin1String("DAType");
    while (next() && !isEnd(end)) {
        if (!objectType) {
            if (isStart(QLatin1String("BDA")))
                type.attributes.append(typeMember());
            continue;
        }
        const bool da = isStart(QLatin1String("DA"));
        if (!da && !isStart(QLatin1String("SDO")))
            continue;
        CIDAttribute a = typeMember();
        // The tree model expands a member of kind 1 as a structure whatever its bType, which an
        // SDO does not carry in SCL.
        a.kind = da ? 0 : 1;
        a.fc = attr(QLatin1String("fc"));
        type.attributes.append(a);
    }
    dataTypes.insert(type.id, type);
}

void CIDReader::readEnumType()
{
    if (xml.attributes().isEmpty()) {
        enumTypes.insert(QString(), CIDEnumType());
        return;
    }
    CIDEnumType type;
    type.id = attr(QLatin1String("id"));
    type.desc = attr(QLatin1String("desc"));
    while (next() && !isEnd(QLatin1String("EnumType"))) {
        if (isStart(QLatin1String("EnumVal")))
            type.ords.append(xml.attributes().value(QLatin1String("ord")).toInt()); // 0 when not a number
    }
    enumTypes.insert(type.id, type);
}

// LDevice is found at any depth below the IED, since the elements between are stepped through. The
// device is appended only once its nodes are filled in.
void CIDReader::readIED()
{
    while (next() && !isEnd(QLatin1String("IED"))) {
        if (!isStart(QLatin1String("LDevice")))
            continue;
        CIDLDevice device;
        device.desc = attr(QLatin1String("desc"));
        device.inst = attr(QLatin1String("inst"));
        readLDevice(device);
        logicalDevices.append(device);
    }
}

void CIDReader::readLDevice(CIDLDevice &device)
{
    while (next() && !isEnd(QLatin1String("LDevice"))) {
        const bool ln0 = isStart(QLatin1String("LN0"));
        if (!ln0 && !isStart(QLatin1String("LN")))
            continue;
        CIDLogicalNode node;
        node.desc = attr(QLatin1String("desc"));
        node.inst = attr(QLatin1String("inst"));
        node.lnClass = attr(QLatin1String("lnClass"));
        node.lnType = attr(QLatin1String("lnType"));
        node.prefix = attr(QLatin1String("prefix"));
        readLN(node, ln0 ? QStringLiteral("LN0") : QStringLiteral("LN"));
        device.nodes.append(node);
    }
}

// Text directly inside the current Val element; child elements of any
// namespace and their text are passed over.
QString CIDReader::readValText()
{
    // Text may arrive in pieces, split by a comment or a child element, so it is joined: 1, a
    // child holding 2, then 3 gives 13.
    QString text;
    int level = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDepth) {
                xml.raiseError(QStringLiteral("Elements nested too deeply"));
                return text;
            }
            ++level;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            // The end tag of Val is consumed here, so readLN never sees it and must not take a
            // name off its path for it.
            if (level == 0)
                return text;
            --level;
            break;
        case QXmlStreamReader::Characters:
            if (level == 0)
                text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// Fills one node from DataSet, ReportControl and DOI elements, up to its end tag. Reports can
// stand before the data set they name, so they are linked once the whole node is read.
void CIDReader::readLN(CIDLogicalNode &node, const QString &elementName)
{
    QStringList path;
    CIDAttrInstance working;
    // Data sets of this node; its reports are resolved against them at its end.
    QMap<QString, CIDDataSet> ownSets;
    QStringList ownReports;

    while (next()) {
        if (xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == elementName)
            break;
        if (isStart(QLatin1String("DataSet"))) {
            const QString name = attr(QLatin1String("name"));
            CIDDataSet set;
            while (next() && !isEnd(QLatin1String("DataSet"))) {
                if (!isStart(QLatin1String("FCDA")))
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                CIDDataSetMember member{a.value(QLatin1String("ldInst")).toString(), memberReference(a)};
                set.memberKeys.insert(member.ldInst + QLatin1Char('/') + member.reference);
                set.members.append(member);
            }
            // dataSets is keyed by name alone, so a set of the same name in another node replaces
            // this one; ownSets keeps the node's own for its reports.
            dataSets.insert(name, set);
            ownSets.insert(name, set);
        } else if (isStart(QLatin1String("ReportControl"))) {
            CIDReportControl report;
            report.datSet = attr(QLatin1String("datSet"));
            report.rptID = attr(QLatin1String("rptID"));
            reports.insert(report.rptID, report);
            reportIds.append(report.rptID);
            ownReports.append(report.rptID);
        } else if (isStart(QLatin1String("DOI"))) {
            // path follows the open elements below the DOI. SDI cVal, SDI mag and DAI f give cVal,
            // mag, f; the end of the DAI takes f off again, and the next sibling starts from cVal,
            // mag.
            path.clear();
            working.namePath.clear();
            working.doName = attr(QLatin1String("name"));
            while (next() && !isEnd(QLatin1String("DOI"))) {
                if (xml.tokenType() == QXmlStreamReader::EndElement) {
                    if (!path.isEmpty())
                        path.removeLast();
                    continue;
                }
                if (xml.tokenType() != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == QLatin1String("Val")) {
                    const QString text = readValText();
                    // The text goes to the instance stored last. With several Val elements the
                    // last text stays.
                    if (!node.instances.isEmpty())
                        node.instances.last().value = text;
                    continue;
                }
                // Any element other than Val is pushed, even without a name, because its end tag
                // pops one entry.
                path.append(attr(QLatin1String("name")));
                if (xml.name() == QLatin1String("DAI")) {
                    working.desc = attr(QLatin1String("desc"));
                    const QStringRef kind = xml.attributes().value(QLatin1String("valKind"));
                    if (kind == QLatin1String("RO"))
                        working.valKind = 0;
                    else if (kind == QLatin1String("Set"))
                        working.valKind = 1;
                    working.namePath = path;
                    node.instances.append(working);
                }
            }
        }
    }
    // A report whose datSet names no set of this node gets an empty one and so matches no
    // attribute.
    for (const QString &id : qAsConst(ownReports)) {
        CIDReportControl &report = reports[id];
        report.dataSet = ownSets.value(report.datSet);
    }
}

// Merges the data sets on each call. For many attributes, call reportMemberKeys once and
// isInMemberKeys per attribute, as collectTags does.
bool CIDReader::isInReportDataSet(const QSet<QString> &checkedReports, const QString &ldInst,
                                  const QString &lnFcRef, const QString &attrRef) const
{
    return isInMemberKeys(reportMemberKeys(checkedReports), ldInst, lnFcRef, attrRef);
}

QSet<QString> CIDReader::reportMemberKeys(const QSet<QString> &checkedReports) const
{
    QSet<QString> keys;
    for (const QString &id : checkedReports) {
        const auto report = reports.constFind(id);
        if (report != reports.constEnd())
            keys.unite(report->dataSet.memberKeys);
    }
    return keys;
}

// A member may name a whole object, so the attribute is tried at each '$'. With member
// LD0/XCBR1$ST$Pos, the attribute Pos$stVal matches on its first part Pos, while Position$stVal
// does not, as cuts are made at '$' alone.
bool CIDReader::isInMemberKeys(const QSet<QString> &memberKeys, const QString &ldInst, const QString &lnFcRef,
                               const QString &attrRef)
{
    // A trailing '$' means the fc is missing, so no key can be formed.
    if (attrRef.isEmpty() || lnFcRef.endsWith(QLatin1Char('$')) || memberKeys.isEmpty())
        return false;
    // Every run of leading parts: Pos, Pos$stVal, ...
    QString key = ldInst + QLatin1Char('/') + lnFcRef + QLatin1Char('$');
    const int base = key.size();
    key += attrRef;
    int end = attrRef.indexOf(QLatin1Char('$'));
    for (;;) {
        const int length = end < 0 ? attrRef.size() : end;
        if (memberKeys.contains(key.left(base + length)))
            return true;
        if (end < 0)
            return false;
        end = attrRef.indexOf(QLatin1Char('$'), end + 1);
    }
}
