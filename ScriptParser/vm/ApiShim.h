#pragma once

// Stand-ins for the methods of the controller's message and package classes
// while a script is checked or run inside the configurator: there is no
// controller and no message here, so each one only reads its arguments and
// prints a diagnostic or gives a fixed answer. Arguments are still
// converted, so a bad argument fails as it would on the controller.

#include <vector>

class ScriptVariant;

class ApiShim
{
public:
    using Values = std::vector<ScriptVariant*>;

    void TMessage_clear(Values& results, Values& arguments);
    void TMessage_activate(Values& results, Values& arguments);
    void TMessage_deactivate(Values& results, Values& arguments);
    void TMessage_setState(Values& results, Values& arguments);
    void TMessage_ack(Values& results, Values& arguments);
    void TMessage_setUser(Values& results, Values& arguments);

    void TPackage_send(Values& results, Values& arguments);
    void TPackage_sendIfChanged(Values& results, Values& arguments);
    void TPackage_isConnected(Values& results, Values& arguments);
    void TPackage_isBusy(Values& results, Values& arguments);
    void TPackage_isError(Values& results, Values& arguments);
    void TPackage_hasData(Values& results, Values& arguments);
    void TPackage_hasDataAck(Values& results, Values& arguments);
    void TPackage_ack(Values& results, Values& arguments);
};
