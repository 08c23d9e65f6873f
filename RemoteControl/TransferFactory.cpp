/*
 * Maps a regime number to a newly created transfer, so that callers can work through
 * AbstractTransfer without knowing the concrete class.
 */
#include "TransferFactory.h"

#include "FtpTransfer.h"
#include "LocalTransfer.h"
#include "SftpTransfer.h"
#include "ZurerareTransfer.h"

AbstractTransfer* createTransfer(int regime, QObject* parent)
{
    switch (regime) {
    case 0:
        return new FtpTransfer(parent);
    case 1:
        return new ZurerareTransfer(parent);
    case 2:
        return new SftpTransfer(parent);
    case 3:
        return new LocalTransfer(parent);
    default:
        return nullptr;
    }
}
