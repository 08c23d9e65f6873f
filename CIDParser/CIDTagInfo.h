#pragma once

#include <QString>

// One data attribute chosen for import, as handed to the configurator.
struct CIDTagInfo
{
    CIDTagInfo() = default;
    CIDTagInfo(const CIDTagInfo &) = default;
    CIDTagInfo &operator=(const CIDTagInfo &) = default;
    ~CIDTagInfo() = default;

    QString name;        // ldInst_valueRef with "$" -> "_"; "_RD" on a read copy; "LINK" last
    QString ldInst;      // goes to "domainname"
    QString valueRef;    // lnRef$fc$DO$attr
    QString statusRef;
    QString timeRef;
    bool valueInReport = false;
    bool statusInReport = false;
    bool timeInReport = false;
    QString valueOffsets;
    QString statusOffsets;
    QString timeOffsets;
    QString type;        // bType; "boolean" in the LINK record
    bool settable = false; // goes to "is_tc"
    QString description;
};
