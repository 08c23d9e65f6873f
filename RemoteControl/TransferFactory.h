#pragma once

class AbstractTransfer;
class QObject;

// The transfer for a controller's transfer regime: 0 FTP, 1 controller agent,
// 2 SFTP, 3 local copy. Null for any other regime. Nothing is set up beyond
// the Qt parent; the caller (or the Qt parent) owns the result.
AbstractTransfer* createTransfer(int regime, QObject* parent);
