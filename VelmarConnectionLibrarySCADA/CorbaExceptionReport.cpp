/*
 * Turns the exception being handled into one line of text and writes it to the standard error
 * stream, with an optional copy for the caller.
 */
#include "CorbaExceptionReport.h"

#include <omniORB4/CORBA.h>

#include <iostream>
#include <sstream>

namespace Velmar {

std::string caughtExceptionText(FatalLayout layout)
{
    std::ostringstream line;
    try {
        // Rethrows the current exception so that the handlers can sort it by type. They run from
        // derived to base: TRANSIENT is also a SystemException, and would lose its own text if
        // that handler came first.
        throw;
    } catch (const CORBA::TRANSIENT&) {
        line << "Caught system exception TRANSIENT -- unable to contact the server.";
    } catch (const CORBA::SystemException& e) {
        line << "Caught a CORBA::" << e._name();
    } catch (const CORBA::Exception& e) {
        line << "Caught CORBA::Exception: " << e._name();
    } catch (const omniORB::fatalException& e) {
        const char* sep = layout == FatalLayout::FourLines ? "\n" : "";
        line << "Caught omniORB::fatalException:" << sep << "  file: " << e.file() << sep << "  line: " << e.line()
             << sep << "  mesg: " << e.errmsg();
    } catch (...) {
        line << "Unknown Exception: ";
    }
    return line.str();
}

void reportCaughtException(std::ostream* copy, FatalLayout layout)
{
    const std::string line = caughtExceptionText(layout) + '\n';
    std::cerr << line << std::flush;
    if (copy)
        *copy << line;
}

} // namespace Velmar
