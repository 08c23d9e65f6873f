#pragma once

// Reader of IEC 61850 SCL files (CID, IID): the type templates, the logical
// devices with their nodes and instantiated attributes, the data sets and the
// report control blocks, kept as found (nothing is validated or resolved).

#include <QFile>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct CIDLNodeType
{
    QString id;
    QString desc;
    QString lnClass;
    QMap<QString, QString> doTypes; // DO name -> DO type id
};

// One DA, SDO or BDA of a type; also a leaf of an expanded data object.
struct CIDAttribute
{
    int kind = 0; // 0 DA/BDA, 1 SDO
    QString bType;
    QString name;
    QStringList namePath;
    QList<int> offsets;
    QString desc;
    QString fc;
    QString type;
};

struct CIDDataType
{
    QString id;
    QString desc;
    QList<CIDAttribute> attributes;
};

struct CIDEnumType
{
    QString id;
    QString desc;
    QList<int> ords;
};

struct CIDAttrInstance
{
    QStringList namePath;
    QString doName;
    QString desc;
    int valKind = 0; // 0 RO, 1 Set
    QString value;
};

struct CIDLogicalNode
{
    QString desc;
    QString lnType;
    QString lnClass;
    QString inst;
    QString prefix;
    QList<CIDAttrInstance> instances;
};

struct CIDLDevice
{
    QString desc;
    QString inst;
    QList<CIDLogicalNode> nodes;
};

struct CIDDataSetMember
{
    QString ldInst;
    QString reference; // prefix+lnClass+lnInst[$fc][$doName][$daName]
};

struct CIDDataSet
{
    QList<CIDDataSetMember> members;
    QSet<QString> memberKeys; // ldInst "/" reference
};

struct CIDReportControl
{
    QString rptID;
    QString datSet;
    // The data set named by datSet in the report's own logical node (empty
    // when that node has none of that name).
    CIDDataSet dataSet;
};

class CIDReader
{
public:
    CIDReader() = default;
    CIDReader(const CIDReader &) = delete;
    CIDReader &operator=(const CIDReader &) = delete;

    // Elements nested deeper than this end the read as malformed XML does.
    static constexpr int MaxDepth = 256;
    // So does an element with more attributes than this (SCL elements carry
    // a handful); the read stays linear in the file's size.
    static constexpr int MaxAttributes = 1024;

    void clear();
    // False when the file cannot be opened or has no document element; true
    // otherwise, also when the XML breaks off part-way (what came before stays).
    bool read(const QString &path);
    // Reads from memory the same way (used by the fuzzer and the tests).
    bool readData(const QByteArray &data);

    bool isInReportDataSet(const QSet<QString> &checkedReports, const QString &ldInst,
                           const QString &lnFcRef, const QString &attrRef) const;
    // The same test split in two, for many attributes against one choice of
    // reports: the member keys of all their data sets, then one attribute.
    QSet<QString> reportMemberKeys(const QSet<QString> &checkedReports) const;
    static bool isInMemberKeys(const QSet<QString> &memberKeys, const QString &ldInst,
                               const QString &lnFcRef, const QString &attrRef);

    QMap<QString, CIDLNodeType> lnodeTypes;
    QMap<QString, CIDDataType> dataTypes; // DOType and DAType share the ids
    QMap<QString, CIDEnumType> enumTypes;
    QList<CIDLDevice> logicalDevices;
    QMap<QString, CIDDataSet> dataSets;
    QMap<QString, CIDReportControl> reports;
    QStringList reportIds;

private:
    bool readDevice(QIODevice *device);
    bool next();
    bool atEnd() const;
    bool isStart(QLatin1String name) const;
    bool isEnd(QLatin1String name) const;
    QString attr(QLatin1String name) const;
    // Name, basic type, type and description of a DA, SDO or BDA.
    CIDAttribute typeMember() const;

    void readTemplates();
    void readLNodeType();
    void readDataType(bool objectType);
    void readEnumType();
    void readIED();
    void readLDevice(CIDLDevice &device);
    void readLN(CIDLogicalNode &node, const QString &elementName);
    QString readValText();

    QXmlStreamReader xml;
    QFile file;
    int depth = 0;
};
