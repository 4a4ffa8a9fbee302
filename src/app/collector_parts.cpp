#include "app/collector_parts.h"

#include "db/database_transfer_service.h"
#include "terminal/line_factory.h"
#include "terminal/qt_serial_line.h"

std::unique_ptr<Line> makeTerminalLine()
{
    // The device is read at the start of each run: a serial port, or a
    // serial device server at tcp://HOST:PORT.
    return std::make_unique<ChosenLine>([] { return std::make_unique<QtSerialLine>(); });
}

std::unique_ptr<TransferService> makeTransferService(Database &database)
{
    return std::make_unique<DatabaseTransferService>(database);
}
