/*
 * Fixes the binary contract between the connector and its clients: the ids they ask by, the order
 * of the virtual methods and the byte layout of a tag record. Live data goes through
 * IVelmarObject, which controls the connection, and ITagConnector, which hands out records and
 * writes values. Configuration takes a separate path, from IVelmarConfigure to the root
 * IConfTreeNode. Moving a method or a field breaks callers built against the present order.
 */
#pragma once

// The ids, interfaces and record of the connector's type library.
// The ids are inline: one entity in every unit, so templates on them name one type.
#include "compat.h"

#include <cstddef>

inline constexpr GUID LIBID_VelmarConnectorLib = {0x4D8D8F06, 0x6386, 0x43AC, {0xA8, 0x3C, 0x49, 0x8C, 0xB1, 0xB2, 0x9D, 0xDA}};

// The last eight bytes are the final two groups of the text form, in order: A9 36 B4 9D 25 D8 9B
// DD here is A936-B49D25D89BDD in the registry script.
inline constexpr CLSID CLSID_ConfTreeNode = {0x567F3077, 0xD353, 0x4DB7, {0xA9, 0x36, 0xB4, 0x9D, 0x25, 0xD8, 0x9B, 0xDD}};
inline constexpr CLSID CLSID_VelmarConfigure = {0x0E4E8D0E, 0x208F, 0x4097, {0xBA, 0xB5, 0x9F, 0xC7, 0x54, 0xC8, 0xC5, 0x10}};
inline constexpr CLSID CLSID_TagConnector = {0x0F89F845, 0x90BE, 0x4EE6, {0xAF, 0xAC, 0x3A, 0xA9, 0xE3, 0x75, 0x62, 0x81}};
inline constexpr CLSID CLSID_VelmarObject = {0x5B98B9DB, 0x9DDE, 0x495F, {0xA5, 0xC4, 0xCB, 0x5A, 0xFA, 0xA5, 0x2F, 0x37}};
inline constexpr CLSID CLSID_MessageConnector = {0x5E15BAD1, 0x5B28, 0x487A, {0xA4, 0xF4, 0xC4, 0xD7, 0xA3, 0x1C, 0x37, 0xA2}};

inline constexpr IID IID_IVelmarObject = {0xEDA7DE14, 0x8C98, 0x4E7D, {0xAA, 0x49, 0xAC, 0x6F, 0x7D, 0xF8, 0x68, 0xAC}};
// Serves as a template argument of ConnectionPoint, as do the other two event ids, so these have
// to remain compile-time constants.
inline constexpr IID DIID__IVelmarObjectEvents = {0xE1DF4E7F, 0xF457, 0x48BD, {0xB4, 0x88, 0x07, 0xA4, 0x7E, 0x61, 0x5D, 0xE0}};
inline constexpr IID IID_ITagConnector = {0xC8BF8792, 0xCD18, 0x4240, {0xA3, 0x00, 0x0E, 0x0B, 0x70, 0xE8, 0xB0, 0xB1}};
inline constexpr IID DIID__ITagConnectorEvents = {0x90D90F83, 0x979E, 0x4038, {0xB3, 0x0A, 0x9C, 0xA8, 0x62, 0xFE, 0xD6, 0xF8}};
inline constexpr IID IID_IMessageConnector = {0x8C0BAB76, 0x472F, 0x445A, {0xBB, 0x6E, 0xD7, 0xDD, 0xAF, 0x92, 0xEC, 0x0F}};
inline constexpr IID DIID__IMessageConnectorEvents = {0x1099A6CF, 0xA7D9, 0x47D9, {0xB7, 0xFA, 0x13, 0x1D, 0xB5, 0x2A, 0xD8, 0x9B}};
inline constexpr IID IID_IVelmarConfigure = {0x16BBE183, 0x7289, 0x4B7A, {0x85, 0xB7, 0x18, 0x63, 0x8A, 0x7B, 0xD9, 0x59}};
inline constexpr IID IID_IConfTreeNode = {0x397C3D9A, 0xB9B7, 0x4E63, {0xB3, 0xAB, 0x92, 0xD1, 0x41, 0x78, 0x94, 0xDF}};

#pragma pack(push, 4)
// Packing to 4 bytes puts the 16-byte VARIANT directly after TagType. With 8-byte alignment, Value
// would start at 8 and the record would grow from 44 to 48 bytes.
struct TComTagRefference2 {
    // Carries the kind code of the tag's value, not the VARIANT type; it tells apart kinds that
    // share one VARIANT type, such as signed and unsigned 8-bit integers.
    INT TagType;
    // Owned by the record: a string in it must be released with VariantClear before the block is
    // freed.
    VARIANT Value;
    ULONG Unique;
    // fillRecord reduces the tag's quality bits to one of two codes, 0 or 8.
    ULONG Quality;
    DATE WriteTime;
    DATE DeviceTime;
};
#pragma pack(pop)
// These checks stop the build when a compiler or a changed VARIANT would shift the layout, which
// callers could otherwise notice only as garbled fields.
static_assert(sizeof(TComTagRefference2) == 44, "record size");
static_assert(offsetof(TComTagRefference2, TagType) == 0, "TagType");
static_assert(offsetof(TComTagRefference2, Value) == 4, "Value");
static_assert(offsetof(TComTagRefference2, Unique) == 20, "Unique");
static_assert(offsetof(TComTagRefference2, Quality) == 24, "Quality");
static_assert(offsetof(TComTagRefference2, WriteTime) == 28, "WriteTime");
static_assert(offsetof(TComTagRefference2, DeviceTime) == 36, "DeviceTime");

// Needed ahead of its definition because IVelmarConfigure::GetRootNode mentions the type.
struct IConfTreeNode;

// The methods follow those of IDispatch in the vtable, and velmarObjectThunk maps dispatch ids 1
// to 5 to them in this same order.
struct IVelmarObject : IDispatch {
    virtual HRESULT AddPLC_IP(BSTR IP) = 0;
    virtual HRESULT StartPLCConnection() = 0;
    virtual HRESULT ConnectToMasterOnly(VARIANT_BOOL flag) = 0;
    virtual HRESULT SetCorbaInitPort(LONG port) = 0;
    virtual HRESULT StopPLCConnection() = 0;
};

struct ITagConnector : IDispatch {
    virtual HRESULT SubscribeOnTag(LONG CollectionID, BSTR Ident, VARIANT_BOOL* ActionResult) = 0;
    virtual HRESULT UnsubscribeTag(LONG CollectionID, BSTR Ident, VARIANT_BOOL* ActionResult) = 0;
    virtual HRESULT ActivateCollection(LONG CollectionID) = 0;
    virtual HRESULT DeactivateCollection(LONG CollectionID) = 0;
    // On success the caller owns the block and releases it as freeRecords does. An empty queue is
    // no error: it gives S_OK, a count of 0 and a null array.
    virtual HRESULT GetChangedTags(LONG CollectionID, LONG* TagCount, TComTagRefference2** TagArray) = 0;
    // The outcome is in ActionResult alone; the implementation returns S_OK even when nothing was
    // written.
    virtual HRESULT WriteTag(LONG Unique, VARIANT Value, VARIANT_BOOL* ActionResult) = 0;
};

// Adds no methods of its own, so its thunk answers DISP_E_MEMBERNOTFOUND for any dispatch id.
struct IMessageConnector : IDispatch {
};

struct IVelmarConfigure : IDispatch {
    virtual HRESULT ReadYaml(BSTR PathToConfigurationFile) = 0;
    virtual HRESULT GetCountSections(LONG* SectionCount, BSTR SectionIdent) = 0;
    virtual HRESULT SetCurrentSectionIndex(LONG SectionIndex, BSTR SectionIdent) = 0;
    virtual HRESULT GetRootNode(IConfTreeNode** Node) = 0;
};

struct IConfTreeNode : IDispatch {
    virtual HRESULT CheckHasListElements(VARIANT_BOOL* isHasListElement) = 0;
    virtual HRESULT CheckHasMapElements(VARIANT_BOOL* isHasMapElement) = 0;
    virtual HRESULT GetNextListItem(IConfTreeNode** Node) = 0;
    virtual HRESULT ResetListItem() = 0;
    virtual HRESULT GetMapItemByIdent(BSTR ItemIdent, IConfTreeNode** Node) = 0;
    virtual HRESULT ResetMapItem() = 0;
    virtual HRESULT GetNextMapItem(BSTR* MapIdent, IConfTreeNode** Node) = 0;
    virtual HRESULT GetInt(LONG* outValue) = 0;
    virtual HRESULT GetUint64(ULONGLONG* outValue) = 0;
    virtual HRESULT GetUint32(ULONG* outValue) = 0;
    virtual HRESULT GetDouble(double* outValue) = 0;
    virtual HRESULT GetString(BSTR* outValue) = 0;
    virtual HRESULT GetBool(VARIANT_BOOL* boolValue) = 0;
};
