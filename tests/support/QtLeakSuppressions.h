#pragma once

// Qt's platform plugins (offscreen, xcb), font set-up and D-Bus keep
// allocations until exit; the leak checker of sanitizer builds would
// otherwise fail every program that shows a widget. Include in exactly one
// source file of a program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n"
           "leak:libQt5Gui\n"
           "leak:libQt5Widgets\n"
           "leak:libfontconfig\n"
           "leak:libglib-2.0\n"
           "leak:libQt5XcbQpa\n"
           "leak:libdbus-1\n";
}

// The count of suppressed leaks is printed at exit; the programs' own output
// stays as it is without the sanitizer.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
