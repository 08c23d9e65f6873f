/*
 * Describes the connector's COM interfaces, events, record and classes as constant tables linked
 * by pointers. Method rows point to parameter lists, interface descriptions to method arrays,
 * class rows to interface descriptions, and the library description at the end to the lists of
 * interfaces, classes and records. Ids and parameter positions are a contract with the dispatch
 * thunks, as confTreeNodeThunk shows, so a change here needs the matching change there. Parameter,
 * field and list lengths are written by hand; only method counts are computed.
 */
#include "ConnectorManifest.h"

#include "ConnectorTypes.h"

namespace VelmarConnector {

using vcom::CoclassInfo;
using vcom::FieldInfo;
using vcom::InterfaceInfo;
using vcom::InterfaceKind;
using vcom::MethodInfo;
using vcom::ParamDir;
using vcom::ParamInfo;
using vcom::RecordInfo;

namespace {

constexpr ParamDir In = ParamDir::In;
constexpr ParamDir Out = ParamDir::Out;
// An out parameter that is also the method's return value for dispatch callers.
constexpr ParamDir Ret = ParamDir::OutRetval;

// Takes the array by reference, so its length comes from the type: velmarObjectMethods gives 5. A
// null pointer does not fit, which is why interfaces without methods write 0 themselves.
template <size_t N>
constexpr int count(const MethodInfo (&)[N]) { return int(N); }

// Shared by AddPLC_IP and the OnConnect event; an edit here changes both.
const ParamInfo pIP[] = {{"IP", VT_BSTR, In, "BSTR"}};
const ParamInfo pFlag[] = {{"flag", VT_BOOL, In, "VARIANT_BOOL"}};
const ParamInfo pPort[] = {{"port", VT_I4, In, "LONG"}};
// The last number of each row is the length of its parameter list and must follow it: a larger one
// would lead a reader past the array. Methods without parameters have a null list and 0.
const MethodInfo velmarObjectMethods[] = {
    {1, "AddPLC_IP", "Добавить IP адрес PLC", pIP, 1},
    {2, "StartPLCConnection", "Старт соединения с PLC", nullptr, 0},
    {3, "ConnectToMasterOnly", "Соединяться только с мастером", pFlag, 1},
    // The text is the library's own: the port set is the gRPC port (default 50051).
    {4, "SetCorbaInitPort", "Уставить порт Corba по умолчанию 1234", pPort, 1},
    {5, "StopPLCConnection", "Остановить обмен с PLC", nullptr, 0},
};

const ParamInfo pDisconnect[] = {{"IP", VT_BSTR, In, "BSTR"}, {"Reason", VT_BSTR, In, "BSTR"}};
// Used by four rows: both OnChangeTags events and the two methods that activate and deactivate a
// collection.
const ParamInfo pCollection[] = {{"CollectionID", VT_I4, In, "LONG"}};
const MethodInfo velmarObjectEvents[] = {
    {1, "OnConnect", "Событие подключения", pIP, 1},
    {2, "OnDisconnect", "Событие отключения", pDisconnect, 2},
    {3, "OnChangeTags", "Событие изменения тегов", pCollection, 1},
};

// Subscribing and unsubscribing share this list: two inputs and a Boolean result.
const ParamInfo pSubscribe[] = {
    {"CollectionID", VT_I4, In, "LONG"}, {"Ident", VT_BSTR, In, "BSTR"},
    {"ActionResult", VT_BOOL, Ret, "VARIANT_BOOL"}};
// The type text of TagArray names the record described in records below, so the two spellings must
// stay the same.
const ParamInfo pChanged[] = {
    {"CollectionID", VT_I4, In, "LONG"}, {"TagCount", VT_I4, Out, "LONG"},
    {"TagArray", VT_RECORD, Out, "TComTagRefference2*"}};
const ParamInfo pWrite[] = {
    {"Unique", VT_I4, In, "LONG"}, {"Value", VT_VARIANT, In, "VARIANT"},
    {"ActionResult", VT_BOOL, Ret, "VARIANT_BOOL"}};
const MethodInfo tagConnectorMethods[] = {
    {1, "SubscribeOnTag", "Подписка на тег в коллекции", pSubscribe, 3},
    {2, "UnsubscribeTag", "Отписка на тег в коллекции", pSubscribe, 3},
    {3, "ActivateCollection", "Активация коллекции", pCollection, 1},
    {4, "DeactivateCollection", "Деактивация коллекции", pCollection, 1},
    {5, "GetChangedTags", "Получить измененные теги", pChanged, 3},
    {6, "WriteTag", "Write tag value by unique", pWrite, 3},
};
// OnChangeTags has id 1 here but 3 among the events of velmarObjectMethods' class, so a sink must
// go by the interface as well as the id.
const MethodInfo tagConnectorEvents[] = {
    {1, "OnChangeTags", nullptr, pCollection, 1},
};

const ParamInfo pPath[] = {{"PathToConfigurationFile", VT_BSTR, In, "BSTR"}};
// The output comes before the input here, unlike in most lists. The order is the argument order of
// GetCountSections, so it cannot be tidied.
const ParamInfo pCount[] = {{"SectionCount", VT_I4, Out, "LONG"}, {"SectionIdent", VT_BSTR, In, "BSTR"}};
const ParamInfo pIndex[] = {{"SectionIndex", VT_I4, In, "LONG"}, {"SectionIdent", VT_BSTR, In, "BSTR"}};
// Serves GetRootNode and also GetNextListItem of the node interface; both have a single node
// output.
const ParamInfo pRoot[] = {{"Node", VT_DISPATCH, Out, "IConfTreeNode*"}};
const MethodInfo velmarConfigureMethods[] = {
    {1, "ReadYaml", "Прочитать конфигурацию из файла", pPath, 1},
    {2, "GetCountSections", "Получить количество секций в конфигурации", pCount, 2},
    {3, "SetCurrentSectionIndex", "Задать текущий индекс секции для чтения", pIndex, 2},
    {4, "GetRootNode", "Получить узел yamlTree как map", pRoot, 1},
};

const ParamInfo pHasList[] = {{"isHasListElement", VT_BOOL, Out, "VARIANT_BOOL"}};
const ParamInfo pHasMap[] = {{"isHasMapElement", VT_BOOL, Out, "VARIANT_BOOL"}};
// The name is in position 0 and the node in position 1, which is how confTreeNodeThunk reads slots
// a[0] and a[1].
const ParamInfo pByIdent[] = {{"ItemIdent", VT_BSTR, In, "BSTR"}, {"Node", VT_DISPATCH, Out, "IConfTreeNode*"}};
// Both are outputs, so one call gives the key and its node.
const ParamInfo pNextMap[] = {{"MapIdent", VT_BSTR, Out, "BSTR"}, {"Node", VT_DISPATCH, Out, "IConfTreeNode*"}};
// The variant type of each value getter has to agree with the slot member its thunk case fills:
// VT_I4 here goes with out.l, and VT_UI8 below with out.ull.
const ParamInfo pInt[] = {{"outValue", VT_I4, Out, "LONG"}};
const ParamInfo pU64[] = {{"outValue", VT_UI8, Out, "ULONGLONG"}};
const ParamInfo pU32[] = {{"outValue", VT_UI4, Out, "ULONG"}};
const ParamInfo pDouble[] = {{"outValue", VT_R8, Out, "DOUBLE"}};
const ParamInfo pString[] = {{"outValue", VT_BSTR, Out, "BSTR"}};
const ParamInfo pBool[] = {{"boolValue", VT_BOOL, Out, "VARIANT_BOOL"}};
// Ids 1 to 13 are the cases of confTreeNodeThunk. A row added without a case there would end in
// DISP_E_MEMBERNOTFOUND.
const MethodInfo confTreeNodeMethods[] = {
    {1, "CheckHasListElements", "Проверяет есть ли элементы в виде списка", pHasList, 1},
    {2, "CheckHasMapElements", "Проверяет есть ли элементы в виде Map", pHasMap, 1},
    {3, "GetNextListItem", "Возвращает интерфейс на элемент списка", pRoot, 1},
    {4, "ResetListItem", "Сброс перечислителя списка", nullptr, 0},
    {5, "GetMapItemByIdent", "Получить элемент типа Map по имени", pByIdent, 2},
    {6, "ResetMapItem", "Сброс перечислителя по map", nullptr, 0},
    {7, "GetNextMapItem", "Возвращает интерфейс на элемент map", pNextMap, 2},
    {8, "GetInt", "Вернуть значение в формате int", pInt, 1},
    {9, "GetUint64", "Вернуть значение в формате uint64", pU64, 1},
    {10, "GetUint32", "Вернуть значение в формате uint32", pU32, 1},
    {11, "GetDouble", "Вернуть значение в формате Double", pDouble, 1},
    {12, "GetString", "Вернуть занчение в виде строки", pString, 1},
    {13, "GetBool", "Вернуть значение типа bool", pBool, 1},
};

// Field types are given as text only, without the variant codes that parameters carry.
const FieldInfo recordFields[] = {
    {"TagType", "INT"}, {"Value", "VARIANT"}, {"Unique", "ULONG"},
    {"Quality", "ULONG"}, {"WriteTime", "DATE"}, {"DeviceTime", "DATE"},
};
// The 6 is the length of recordFields and has to grow with it.
const RecordInfo records[] = {{"TComTagRefference2", recordFields, 6}};

} // namespace

const InterfaceInfo velmarObjectInfo = {"IVelmarObject", IID_IVelmarObject, InterfaceKind::Dual,
                                        velmarObjectMethods, count(velmarObjectMethods)};
// Event interfaces are DispInterface, while the interfaces with methods to call are Dual.
const InterfaceInfo velmarObjectEventsInfo = {"_IVelmarObjectEvents", DIID__IVelmarObjectEvents,
                                              InterfaceKind::DispInterface, velmarObjectEvents,
                                              count(velmarObjectEvents)};
const InterfaceInfo tagConnectorInfo = {"ITagConnector", IID_ITagConnector, InterfaceKind::Dual,
                                        tagConnectorMethods, count(tagConnectorMethods)};
const InterfaceInfo tagConnectorEventsInfo = {"_ITagConnectorEvents", DIID__ITagConnectorEvents,
                                              InterfaceKind::DispInterface, tagConnectorEvents,
                                              count(tagConnectorEvents)};
// Has no methods of its own, so the list is null and the count 0.
const InterfaceInfo messageConnectorInfo = {"IMessageConnector", IID_IMessageConnector,
                                            InterfaceKind::Dispatchable, nullptr, 0};
const InterfaceInfo messageConnectorEventsInfo = {"_IMessageConnectorEvents", DIID__IMessageConnectorEvents,
                                                  InterfaceKind::DispInterface, nullptr, 0};
const InterfaceInfo velmarConfigureInfo = {"IVelmarConfigure", IID_IVelmarConfigure, InterfaceKind::Dual,
                                           velmarConfigureMethods, count(velmarConfigureMethods)};
// Also a template argument of CConfTreeNode's dispatch base, which ties this table to
// confTreeNodeThunk.
const InterfaceInfo confTreeNodeInfo = {"IConfTreeNode", IID_IConfTreeNode, InterfaceKind::Dual,
                                        confTreeNodeMethods, count(confTreeNodeMethods)};

namespace {

// Holds the addresses of the descriptions above, events included. A new interface must be added
// here and to the count in typeLibraryInfo.
const InterfaceInfo* const interfaces[] = {
    &velmarObjectInfo, &velmarObjectEventsInfo, &tagConnectorInfo, &tagConnectorEventsInfo,
    &messageConnectorInfo, &messageConnectorEventsInfo, &velmarConfigureInfo, &confTreeNodeInfo,
};

// The last two columns are the class's main interface and its event interface. The two
// configuration classes have no events, so theirs is null.
const CoclassInfo coclasses[] = {
    {"VelmarObject", CLSID_VelmarObject, nullptr, &velmarObjectInfo, &velmarObjectEventsInfo},
    {"TagConnector", CLSID_TagConnector, nullptr, &tagConnectorInfo, &tagConnectorEventsInfo},
    {"MessageConnector", CLSID_MessageConnector, nullptr, &messageConnectorInfo, &messageConnectorEventsInfo},
    {"VelmarConfigure", CLSID_VelmarConfigure, nullptr, &velmarConfigureInfo, nullptr},
    {"ConfTreeNode", CLSID_ConfTreeNode, nullptr, &confTreeNodeInfo, nullptr},
};

} // namespace

// The numbers 8, 5 and 1 are the lengths of interfaces, coclasses and records. With a count left
// too low, the last rows would not be part of the description.
const vcom::TypeLibraryInfo typeLibraryInfo = {
    "VelmarConnectorLib", LIBID_VelmarConnectorLib, 1, 0, interfaces, 8, coclasses, 5, records, 1};

} // namespace VelmarConnector
