#pragma once

#include <QString>

// The connection string to store for a database path that the operator
// typed as a network path (\\host\share\dir\file.gdb). The database client
// takes "server:path on that server", so the leading backslashes go, the
// backslash after the host becomes a colon, and a share named by a single
// letter stands for that drive of the server:
//
//   \\host\c\baze\log.gdb  ->  host:c:\baze\log.gdb
//   \\host\baze\log.gdb    ->  host:baze\log.gdb
//
// The server is `configuredServer` when one is configured ("local", in any
// case, is this machine: localhost), otherwise the host of the typed path.
// Anything that is not a network path naming a host and a path on it comes
// back unchanged.
QString serverPathOf(const QString &typed, const QString &configuredServer);
