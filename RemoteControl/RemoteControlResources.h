#pragma once

// Registers the resource tree "/RemoteControl" (the translation module
// RemoteControl/RemoteControl.qm). Safe to call again.
void registerRemoteControlResources();
