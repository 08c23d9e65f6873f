#pragma once

// Hand-built browse answers for the OPC browser tests.

#include "OpcTestOrb.h"

#include "LIBS/idl/Generated/VelmarServer.hh"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace OpcTagsFixtures {

inline VELMAR_ORB::OPCTags node(const std::wstring& ident, int vtType, const std::vector<VELMAR_ORB::OPCTags>& children)
{
    OpcTestOrb::orb(); // wide texts in an Any need the ORB's code sets
    VELMAR_ORB::SeqOPCTags sequence;
    sequence.length(CORBA::ULong(children.size()));
    for (size_t i = 0; i < children.size(); ++i)
        sequence[CORBA::ULong(i)] = children[i];
    VELMAR_ORB::OPCTags tag;
    tag.Ident = ident.c_str();
    tag.VTType = vtType;
    tag.ChildOPCTags <<= sequence;
    return tag;
}

inline VELMAR_ORB::OPCTags leaf(const std::wstring& ident, int vtType)
{
    return node(ident, vtType, {});
}

inline std::unique_ptr<VELMAR_ORB::OPCTags> root(const std::vector<VELMAR_ORB::OPCTags>& children)
{
    return std::make_unique<VELMAR_ORB::OPCTags>(node(L"", 0, children));
}

// Plant > Tank1 > {Level (R8), Pressure (R4)}, Plant > Pump (I2), Alarm (BOOL).
inline std::unique_ptr<VELMAR_ORB::OPCTags> plant()
{
    return root({
        node(L"Plant", 0,
             {node(L"Tank1", 0, {leaf(L"Level", 5), leaf(L"Pressure", 4)}), leaf(L"Pump", 2)}),
        leaf(L"Alarm", 11),
    });
}

} // namespace OpcTagsFixtures
