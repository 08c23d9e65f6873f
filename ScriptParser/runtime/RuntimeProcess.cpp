/*
 * One shared instance, built on first use, handed out by reference.
 */
#include "runtime/RuntimeProcess.h"

RuntimeProcessValues& runtimeProcess()
{
    static RuntimeProcessValues values;
    return values;
}
