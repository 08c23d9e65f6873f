#pragma once

// Whether a window program can show its window: a display server is named
// (DISPLAY or WAYLAND_DISPLAY), or the caller chose a platform plugin
// (QT_QPA_PLATFORM or "-platform", e.g. "offscreen" for tests).
bool hasDisplay();
bool platformChosen(int argc, char** argv);

class QString;
// The line that says so when neither holds, for the program at programPath.
QString noDisplayMessage(const char* programPath);
