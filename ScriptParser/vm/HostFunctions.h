#pragma once

// The host routines a script VM program may call by name inside the
// configurator: the standard functions (mathematics, shifts, time,
// conversions) and the methods of the message and package classes. Each is
// bound to the program's first unbound function entry of its name, so
// registering twice keeps the first bindings and names the program does not
// call bind nothing.

class ExternalRegistry;

// A null registry is left alone.
void registerStandardFunctions(ExternalRegistry* registry);
// The methods run on one process-wide ApiShim.
void registerMessageFunctions(ExternalRegistry* registry);
