// zvterm-sim: a simulated Zelvanor 4500 terminal on a pseudo-terminal or
// behind a TCP port, as a serial device server presents one, for tests,
// demonstrations and integrators without a terminal at hand.

#include "app/command_line.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

const QByteArray kRequest = FrameBytes(kRequestStart, kRecordRequest);
// Noise sent before a frame; it holds no start byte.
const QByteArray kGarbage = QByteArray::fromHex("0300ff0306");
constexpr int kBitsPerByte = 10;
// Silence within a request after which its bytes so far are forgotten.
constexpr std::chrono::milliseconds kRequestGap{100};

enum class Fault { None, Silent, Truncate, Garbage, BadLength, NoStop, BadChecksum, Hangup, Reset };

const QList<std::pair<QString, Fault>> kFaults = {
    {QStringLiteral("silent"), Fault::Silent},
    {QStringLiteral("truncate"), Fault::Truncate},
    {QStringLiteral("garbage"), Fault::Garbage},
    {QStringLiteral("bad-length"), Fault::BadLength},
    {QStringLiteral("no-stop"), Fault::NoStop},
    {QStringLiteral("bad-checksum"), Fault::BadChecksum},
    {QStringLiteral("hangup"), Fault::Hangup},
    {QStringLiteral("reset"), Fault::Reset},
};

const char *const kDescription = R"(Simulated Zelvanor 4500 terminal on a pseudo-terminal or a TCP port.

With --link PATH: makes a pseudo-terminal pair, links PATH to the collector's
side and prints "ready" once the link can be opened.

With --tcp PORT: listens on 127.0.0.1:PORT (0: a free port) as a serial
device server in raw TCP server mode does, and prints
"ready tcp://127.0.0.1:PORT" with the port it listens on. It serves one
connection at a time, in the order they come; the records served stay served
from one connection to the next. A connection closed by the collector drops
the rest of a response on its way.

Every request must be the ten bytes
06 02 00 00 00 0A 01 30 43 03; it is answered, once it is complete, with the
next record (Code 0, 16 bytes of data) or, when none is left, with Code 1 and
no data. Each record is served once. Any other bytes are reported on stderr.
Bytes of a request followed by 100 ms of silence are forgotten, as from a
collector that went away in the middle of it. SIGTERM or SIGINT ends it:
exit code 0 when every request was well formed,
1 when some were not, 2 on a usage or set-up error.

With --served FILE, each record handed out is appended to FILE as the line
the collector makes of it, at the moment its response starts on its way.

Fault modes (--fault), applied to every response after the first
--fault-after ones:
  silent        no response at all
  truncate      only the first half of the frame
  garbage       noise (including 0x03) before the start byte; still valid
  bad-length    the frame announces Length 9
  no-stop       the frame lacks its stop byte
  bad-checksum  a wrong checksum; still valid
  hangup        half a frame, then the line is closed for good; with --tcp,
                the connection is closed and the next one is served
  reset         (--tcp only) half a frame, then the connection is reset)";

volatile sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}

void report(const QString &text)
{
    std::fprintf(stderr, "zvterm-sim: %s\n", qPrintable(text));
}

struct Options
{
    QString link;
    int tcpPort = -1;   // listen on this TCP port instead of a pseudo-terminal
    int records = 0;
    quint32 seed = 1;
    QString recordsFile;
    int baud = 19200;
    Fault fault = Fault::None;
    int faultAfter = 0;
    QString servedFile;
};

// A small deterministic generator, the same on every platform.
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    quint32 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33);
    }
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint64 m_state;
};

// One working day: most users arrive in the morning and leave with F3 in the
// afternoon; a few stay away, and some denied and forced events fall between.
QList<QByteArray> generateDay(const QDate &day, quint32 seed, const QList<quint32> &users)
{
    struct Passage
    {
        int second;
        quint32 user;
        quint8 event;
        quint8 key;
    };
    Rng rng(quint64(seed) * 1000003ULL + quint64(day.toJulianDay()));
    QList<Passage> passages;
    for (const quint32 user : users) {
        if (rng.below(10) == 0)
            continue;
        const quint8 arrivalKeys[] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 2};
        passages.append({6 * 3600 + 1800 + rng.below(150 * 60), user,
                         quint8(rng.below(30) == 0 ? 2 : 1), arrivalKeys[rng.below(10)]});
        passages.append({14 * 3600 + 1800 + rng.below(180 * 60), user, 1, 3});
    }
    const quint8 otherEvents[] = {0, 0, 16, 17, 32, 33};
    for (int extras = 2 + rng.below(5); extras > 0; --extras) {
        passages.append({7 * 3600 + rng.below(11 * 3600), users[rng.below(int(users.size()))],
                         otherEvents[rng.below(6)], 0});
    }
    std::stable_sort(passages.begin(), passages.end(),
                     [](const Passage &a, const Passage &b) { return a.second < b.second; });
    QList<QByteArray> records;
    for (const Passage &p : passages)
        records.append(RecordData({day, QTime(0, 0).addSecs(p.second), p.user, p.event, p.key}));
    return records;
}

// `count` records of as many working days as it takes, ending today. The
// cut falls at the end, so the last users of today are still at work; a
// small download comes from a small staff, so its departures find their
// arrivals.
QList<QByteArray> generateRecords(int count, quint32 seed, const QDate &today)
{
    Rng rng(seed);
    const int staff = std::clamp(count / 2, 4, 24 + int(rng.below(13)));
    QList<quint32> users;
    QSet<quint32> taken;
    while (users.size() < staff) {
        const quint32 user = 1 + quint32(rng.below(9999));
        if (!taken.contains(user)) {
            taken.insert(user);
            users.append(user);
        }
    }
    QList<QByteArray> records;
    for (int back = 0; records.size() < count; ++back)
        records = generateDay(today.addDays(-back), seed, users) + records;
    return records.mid(0, count);
}

std::optional<QList<QByteArray>> readRecordsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        report(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    QList<QByteArray> records;
    for (int number = 1; !file.atEnd(); ++number) {
        QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        line.remove(u' ');
        if (!hex.match(line).hasMatch()) {
            report(QStringLiteral("%1:%2: a record is 16 bytes in hex").arg(path).arg(number));
            return std::nullopt;
        }
        records.append(QByteArray::fromHex(line.toLatin1()));
    }
    return records;
}

std::optional<Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("link"),
         QStringLiteral("Symlink to make to the collector's side of a pseudo-terminal."),
         QStringLiteral("PATH")},
        {QStringLiteral("tcp"),
         QStringLiteral("Listen on 127.0.0.1:PORT instead (0: a free port), as a serial device "
                        "server."),
         QStringLiteral("PORT")},
        {QStringLiteral("records"), QStringLiteral("Generate N records of working days up to today."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the generated records (default 1)."),
         QStringLiteral("S"), QStringLiteral("1")},
        {QStringLiteral("records-file"),
         QStringLiteral("Serve the records of FILE instead: one per line, 16 bytes in hex "
                        "(blanks allowed, # starts a comment line)."),
         QStringLiteral("FILE")},
        {QStringLiteral("baud"),
         QStringLiteral("Pace the line at B baud, 10 bits per byte: a request counts as arrived "
                        "one byte time per byte, and each response byte is delivered one byte "
                        "time after the previous. 0 means no pacing (default 19200)."),
         QStringLiteral("B"), QStringLiteral("19200")},
        {QStringLiteral("fault"), QStringLiteral("Inject a fault (see the list above)."),
         QStringLiteral("MODE")},
        {QStringLiteral("fault-after"),
         QStringLiteral("Answer the first N requests correctly before the fault (default 0)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("served"),
         QStringLiteral("Append each record, as the collector's line, to FILE the moment it is "
                        "handed out."),
         QStringLiteral("FILE")},
    });
    // A usage error is status 2, as the help says; process() would exit 1.
    if (!parser.parse(app.arguments())) {
        report(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    Options options;
    bool ok = true;
    const auto number = [&](const QString &name, int min) {
        bool valid = false;
        const int value = parser.value(name).toInt(&valid);
        if (!valid || value < min) {
            report(QStringLiteral("--%1 needs a whole number of at least %2").arg(name).arg(min));
            ok = false;
        }
        return value;
    };
    options.link = parser.value(QStringLiteral("link"));
    if (parser.isSet(QStringLiteral("tcp"))) {
        bool valid = false;
        options.tcpPort = parser.value(QStringLiteral("tcp")).toInt(&valid);
        if (!valid || options.tcpPort < 0 || options.tcpPort > 65535) {
            report(QStringLiteral("--tcp needs a port number from 0 to 65535"));
            ok = false;
        }
    }
    if (options.link.isEmpty() == !parser.isSet(QStringLiteral("tcp"))) {
        report(QStringLiteral("either --link PATH or --tcp PORT is required, not both"));
        ok = false;
    }
    options.records = number(QStringLiteral("records"), 0);
    bool seedValid = false;
    options.seed = parser.value(QStringLiteral("seed")).toUInt(&seedValid);
    if (!seedValid) {
        report(QStringLiteral("--seed needs a whole number"));
        ok = false;
    }
    options.recordsFile = parser.value(QStringLiteral("records-file"));
    options.baud = number(QStringLiteral("baud"), 0);
    options.faultAfter = number(QStringLiteral("fault-after"), 0);
    options.servedFile = parser.value(QStringLiteral("served"));
    if (parser.isSet(QStringLiteral("fault"))) {
        const QString mode = parser.value(QStringLiteral("fault"));
        const auto found = std::find_if(kFaults.begin(), kFaults.end(),
                                        [&](const auto &fault) { return fault.first == mode; });
        if (found == kFaults.end()) {
            report(QStringLiteral("unknown fault mode %1").arg(mode));
            ok = false;
        } else {
            options.fault = found->second;
        }
        if (options.fault == Fault::Reset && !parser.isSet(QStringLiteral("tcp"))) {
            report(QStringLiteral("--fault reset needs --tcp"));
            ok = false;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        report(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return options;
}

// The terminal on its line: the master side of a pseudo-terminal, or the
// connections that come to a listening TCP socket, one at a time.
class Terminal
{
public:
    // `line` is the pseudo-terminal's master side, or -1 with `listener` a
    // listening socket.
    Terminal(int line, int listener, int servedFd, const Options &options,
             QList<QByteArray> records)
        : m_master(line), m_listener(listener), m_servedFd(servedFd), m_options(options),
          m_records(std::move(records)),
          m_byteTime(options.baud > 0 ? Nanoseconds(1'000'000'000LL * kBitsPerByte / options.baud)
                                      : Nanoseconds(0))
    {
    }

    // Serves until a stop signal; the result is the exit code.
    int run(const sigset_t &waitMask)
    {
        while (!g_stop) {
            const auto now = SteadyClock::now();
            if (!writeDue(now))
                return 2;
            if (m_hangup && m_output.empty() && m_master >= 0) {
                if (m_listener >= 0) {
                    const bool reset = m_options.fault == Fault::Reset;
                    dropConnection(reset ? QStringLiteral("reset") : QStringLiteral("closed"), reset);
                } else {
                    ::close(m_master);
                    m_master = -1;
                    report(QStringLiteral("line closed"));
                }
            }

            timespec timeout{};
            timespec *timeoutPtr = nullptr;
            if (!m_output.empty()) {
                const auto wait = std::max(Nanoseconds(0), m_output.front().due - now);
                timeout.tv_sec = time_t(wait.count() / 1'000'000'000LL);
                timeout.tv_nsec = long(wait.count() % 1'000'000'000LL);
                timeoutPtr = &timeout;
            }
            // A device server takes the next connection once the last one
            // is gone; until then it waits in the listener's queue.
            const bool accepting = m_master < 0 && m_listener >= 0;
            pollfd line{accepting ? m_listener : m_master, POLLIN, 0};
            const int ready =
                ::ppoll(&line, line.fd >= 0 ? 1 : 0, timeoutPtr, &waitMask);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                report(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                return 2;
            }
            if (ready == 0)
                continue;
            if (accepting) {
                if (!acceptConnection())
                    return 2;
                continue;
            }
            if (!(line.revents & POLLIN) && m_listener < 0) {
                report(QStringLiteral("the line failed"));
                return 2;
            }
            if (!readRequests())
                return 2;
        }
        if (m_master >= 0 && m_listener >= 0)
            ::close(m_master);
        if (!m_request.isEmpty())
            violation(QStringLiteral("incomplete request %1").arg(QString::fromLatin1(m_request.toHex(' '))));
        report(QStringLiteral("%1 requests, %2 records served, %3 left, %4 protocol errors")
                   .arg(m_requests).arg(m_served).arg(m_records.size() - m_served).arg(m_violations));
        return m_violations == 0 ? 0 : 1;
    }

private:
    struct Outgoing
    {
        char byte;
        SteadyClock::time_point due;
    };

    bool acceptConnection()
    {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int connection = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&peer), &size,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                return true;
            report(QStringLiteral("accept: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        // A device server hands on each byte as the serial line brings it;
        // with Nagle's algorithm a paced byte would wait for the
        // acknowledgement of the one before, which the collector delays.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_master = connection;
        m_request.clear();
        report(QStringLiteral("connection from port %1").arg(ntohs(peer.sin_port)));
        return true;
    }

    // Ends the TCP connection; with "reset" the peer sees a reset instead
    // of an orderly end. A response still on its way is lost.
    void dropConnection(const QString &how, bool reset = false)
    {
        if (reset) {
            const linger abortive{1, 0};
            ::setsockopt(m_master, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(m_master);
        m_master = -1;
        m_hangup = false;
        m_output.clear();
        if (!m_request.isEmpty())
            report(QStringLiteral("incomplete request %1 dropped")
                       .arg(QString::fromLatin1(m_request.toHex(' '))));
        m_request.clear();
        report(QStringLiteral("connection %1").arg(how));
    }

    bool readRequests()
    {
        char buffer[256];
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return true;
            if (m_listener >= 0) {
                dropConnection(QStringLiteral("lost (read: %1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
                return true;
            }
            report(QStringLiteral("read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (count == 0 && m_listener >= 0) {
            dropConnection(QStringLiteral("closed by the collector"));
            return true;
        }
        const auto now = SteadyClock::now();
        // A request whose bytes stopped coming belongs to a collector that
        // went away in the middle of it; like a real terminal, forget it
        // rather than read the next collector's request through it.
        if (!m_request.isEmpty() && now - m_lastRequestByte > kRequestGap) {
            report(QStringLiteral("incomplete request %1 dropped")
                       .arg(QString::fromLatin1(m_request.toHex(' '))));
            m_request.clear();
        }
        m_lastRequestByte = now;
        for (ssize_t i = 0; i < count; ++i) {
            // On a real line each byte takes its time, however fast the
            // collector hands it over.
            m_arrived = std::max(now, m_arrived) + m_byteTime;
            takeByte(buffer[i]);
        }
        return true;
    }

    void takeByte(char byte)
    {
        if (m_request.isEmpty() && quint8(byte) != kRequestStart) {
            violation(QStringLiteral("byte %1 outside a request")
                          .arg(quint8(byte), 2, 16, QLatin1Char('0')));
            return;
        }
        m_request.append(byte);
        if (m_request.size() < kRequest.size())
            return;
        ++m_requests;
        if (m_request != kRequest)
            violation(QStringLiteral("malformed request %1").arg(QString::fromLatin1(m_request.toHex(' '))));
        else if (!m_output.empty() && !m_outputFaulty)
            violation(QStringLiteral("request before the previous response was complete"));
        else
            respond();
        m_request.clear();
    }

    void violation(const QString &text)
    {
        ++m_violations;
        report(text);
    }

    void respond()
    {
        const bool faulty = m_options.fault != Fault::None && m_responses >= m_options.faultAfter;
        ++m_responses;
        if (faulty && m_options.fault == Fault::Silent)
            return;

        TPaket paket;
        if (m_served < m_records.size()) {
            paket.Code = kRecordFollows;
            paket.Data = m_records.at(m_served++);
            reportServed(paket);
        } else {
            paket.Code = kNoRecordLeft;
        }
        CompletePaket(paket, kResponseStart);
        QByteArray frame = PaketToStream(paket);

        if (faulty) {
            switch (m_options.fault) {
            case Fault::Truncate: frame.truncate(frame.size() / 2); break;
            case Fault::Garbage: frame.prepend(kGarbage); break;
            case Fault::BadLength: frame[5] = 9; break;
            case Fault::NoStop: frame.chop(1); break;
            case Fault::BadChecksum: frame[frame.size() - 2] = char(~quint8(paket.Checksum)); break;
            case Fault::Hangup:
            case Fault::Reset:
                frame.truncate(frame.size() / 2);
                m_hangup = true;
                break;
            case Fault::None:
            case Fault::Silent: break;
            }
        }

        // A collector may give up on a faulty frame and ask again before it
        // is out; the rest of it is then lost, as on a real line.
        m_output.clear();
        m_outputFaulty = faulty;
        auto due = m_arrived;
        for (const char byte : frame) {
            due += m_byteTime;
            m_output.push_back({byte, due});
        }
    }

    // Once a record is on its way, the terminal has handed it out.
    void reportServed(const TPaket &paket)
    {
        if (m_servedFd < 0)
            return;
        const QByteArray line = PaketToText(paket).toLatin1() + '\n';
        if (::write(m_servedFd, line.constData(), size_t(line.size())) != line.size())
            report(QStringLiteral("cannot write the served records"));
    }

    bool writeDue(SteadyClock::time_point now)
    {
        QByteArray due;
        while (!m_output.empty() && m_output.front().due <= now) {
            due.append(m_output.front().byte);
            m_output.pop_front();
        }
        if (due.isEmpty() || m_master < 0)
            return true;
        // The collector's side holds far more than one frame, so the
        // write does not stop half-way.
        if (::write(m_master, due.constData(), size_t(due.size())) != due.size()) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            if (m_listener >= 0) {
                dropConnection(QStringLiteral("lost (write: %1)").arg(why));
                return true;
            }
            report(QStringLiteral("write: %1").arg(why));
            return false;
        }
        return true;
    }

    int m_master;
    const int m_listener;
    const int m_servedFd;
    const Options m_options;
    const QList<QByteArray> m_records;
    const Nanoseconds m_byteTime;

    QByteArray m_request;
    SteadyClock::time_point m_arrived;
    std::deque<Outgoing> m_output;
    bool m_outputFaulty = false;
    bool m_hangup = false;
    qsizetype m_served = 0;
    int m_requests = 0;
    int m_responses = 0;
    int m_violations = 0;
    SteadyClock::time_point m_lastRequestByte;
};

// Links `link` to the pseudo-terminal `target`, replacing a stale link in
// one step.
bool makeLink(const QString &target, const QString &link)
{
    const QByteArray temporary = (link + QStringLiteral(".%1.tmp").arg(::getpid())).toLocal8Bit();
    ::unlink(temporary.constData());
    if (::symlink(target.toLocal8Bit().constData(), temporary.constData()) != 0
        || ::rename(temporary.constData(), link.toLocal8Bit().constData()) != 0) {
        report(QStringLiteral("cannot link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// A listening socket on 127.0.0.1:`port` (0: a free one), or -1. Only
// loopback: the simulator is no device for the site's network.
int listenOnLoopback(quint16 port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        report(QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    // A simulator started again at once gets its port back.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 8) != 0) {
        report(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                   .arg(port)
                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(listener);
        return -1;
    }
    return listener;
}

int boundPort(int listener)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(projectVersion());
    const std::optional<Options> options = parseOptions(app);
    if (!options)
        return 2;

    QList<QByteArray> records;
    if (!options->recordsFile.isEmpty()) {
        const auto fromFile = readRecordsFile(options->recordsFile);
        if (!fromFile)
            return 2;
        records = *fromFile;
    } else {
        records = generateRecords(options->records, options->seed, QDate::currentDate());
    }

    // The stop signals are taken only inside the wait, so none is lost
    // between a check and the next wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int served = -1;
    if (!options->servedFile.isEmpty()) {
        served = ::open(options->servedFile.toLocal8Bit().constData(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (served < 0) {
            report(QStringLiteral("cannot open %1: %2")
                       .arg(options->servedFile, QString::fromLocal8Bit(std::strerror(errno))));
            return 2;
        }
    }

    if (options->tcpPort >= 0) {
        const int listener = listenOnLoopback(quint16(options->tcpPort));
        if (listener < 0)
            return 2;
        std::printf("ready tcp://127.0.0.1:%d\n", boundPort(listener));
        std::fflush(stdout);
        Terminal terminal(-1, listener, served, *options, records);
        const int code = terminal.run(waitMask);
        ::close(listener);
        return code;
    }

    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        report(QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 2;
    }
    // Raw from the start, and our own slave descriptor stays open so that the
    // collector can close and reopen the link between runs without hanging
    // up the line.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const QString device = QString::fromLocal8Bit(::ttyname(slave));
    if (!makeLink(device, options->link))
        return 2;

    std::printf("ready\n");
    std::fflush(stdout);

    Terminal terminal(master, -1, served, *options, records);
    const int code = terminal.run(waitMask);
    ::unlink(options->link.toLocal8Bit().constData());
    ::close(slave);
    return code;
}
