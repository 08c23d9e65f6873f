#pragma once

// Registers the resource tree "/VelmarCommunication" (the translation module
// VelmarCommunication/VelmarCommunication.qm). Safe to call again.
void registerVelmarCommunicationResources();
