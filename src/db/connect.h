#pragma once

#include "db/fb_client.h"

#include <chrono>
#include <optional>

// How long opening a connection may take. The client library waits three
// minutes for a server that accepts the connection but does not answer
// (one that is frozen, or swapping).
inline constexpr std::chrono::seconds kConnectBound = std::chrono::seconds(10);

// How long a check that an open connection still works may take.
inline constexpr std::chrono::milliseconds kPingBound = std::chrono::seconds(5);

// The oldest engine the transfer's statements run on.
inline constexpr int kMinimumEngineMajor = 3;
inline const QString minimumEngineText = QStringLiteral("Firebird 3.0");

// Attaches with `login` within kConnectBound, and refuses a server older
// than kMinimumEngineMajor. Throws ZvError with the server's text, or
// engineRefusal's.
fb::Attachment attachWithinBound(const fb::Login &login);

// Whether the open `attachment` still reaches its server, within
// kPingBound: false after a server restart, a network that dropped, or a
// connection the watchdog cut; `reason` then says why.
bool stillConnected(fb::Attachment &attachment, QString *reason = nullptr);

// The operator's text refusing a server whose version text (as the server
// gives it, "LI-V2.5.9.27139 Firebird 2.5") is older than
// kMinimumEngineMajor; nothing for a server new enough.
std::optional<QString> engineRefusal(const QString &serverVersion);
