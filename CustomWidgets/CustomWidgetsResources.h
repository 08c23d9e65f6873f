#pragma once

// Registers the resource tree "/CustomWidgets" (arrow icons and the
// translation module CustomWidgets/CustomWidgets.qm). Safe to call again.
void registerCustomWidgetsResources();
