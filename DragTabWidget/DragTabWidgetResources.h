#pragma once

// Registers the resource tree "/DragTabWidget" (the add button's icon and the
// translation module DragTabWidget/DragTabWidget.qm). Safe to call again.
void registerDragTabWidgetResources();
