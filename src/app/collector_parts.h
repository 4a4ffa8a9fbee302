#pragma once

#include <memory>

class Database;
class Line;
class TransferService;

// The line to the terminal and the transfer service that the programs'
// collectors work with. Each program takes them from here, and nowhere
// else, so that another kind of either is one change.
std::unique_ptr<Line> makeTerminalLine();
// A service that transfers through `database`, which must outlive it.
std::unique_ptr<TransferService> makeTransferService(Database &database);
