/*
 * Declares the constant descriptions, such as those DispatchImpl takes as template arguments and
 * the one the module is built with, so that all units refer to a single object for each.
 */
#pragma once

// The connector's type library as data.
#include "TypeManifest.h"

namespace VelmarConnector {

extern const vcom::InterfaceInfo velmarObjectInfo;
extern const vcom::InterfaceInfo velmarObjectEventsInfo;
extern const vcom::InterfaceInfo tagConnectorInfo;
extern const vcom::InterfaceInfo tagConnectorEventsInfo;
extern const vcom::InterfaceInfo messageConnectorInfo;
extern const vcom::InterfaceInfo messageConnectorEventsInfo;
extern const vcom::InterfaceInfo velmarConfigureInfo;
extern const vcom::InterfaceInfo confTreeNodeInfo;
extern const vcom::TypeLibraryInfo typeLibraryInfo;

} // namespace VelmarConnector
