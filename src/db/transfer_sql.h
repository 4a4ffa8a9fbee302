#pragma once

#include "db/log_indexes.h"

#include <QString>

// Passages sent to the server in one round trip. One statement per line
// would wait for the network on every line; a block of lines waits once.
// The server allows 256 table and procedure references in one statement.
inline constexpr int linesPerBlock = 64;

// What the server did with one passage, as passBlockSql() returns it.
enum class Outcome { AlreadyStored = 0, Arrived = 1, Closed = 2, Departed = 3 };

// The statement that writes linesPerBlock passages. Its parameters are the
// first free ID of the block, then user, key, date and time of each passage
// in line order, all four null for a slot left empty. It returns one row per
// passage: its slot and its Outcome. Only arrivals and departures written
// take an ID, one each, in slot order. Lookups run on `indexes`.
QString passBlockSql(const LogIndexes &indexes);

// The statement that raises the counter named by its first parameter by its
// second and returns the counter's new value: the last ID of the block now
// taken, which belongs to the transfer that took it alone.
QString reserveIdsSql();
