#pragma once

#include "terminal/paket.h"
#include "terminal/port_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class Line;

inline constexpr std::chrono::milliseconds kFirstByteBound{3000};
inline constexpr std::chrono::milliseconds kBetweenBytesBound{500};
// A serial port opens at once; a device server on the network may take a
// while to accept, and its line reports that itself well within this.
inline constexpr std::chrono::milliseconds kLineOpenBound{20000};
// Ten bytes take about five milliseconds at 19200 baud.
inline constexpr std::chrono::milliseconds kRequestWriteBound{2000};
// A line that closed without a word: how long its reason may take to follow.
inline constexpr std::chrono::milliseconds kLineReasonBound{1000};

// How long a download waits. The start byte of a response must come within
// `firstByte` of the request, however much noise comes before it; once the
// frame runs, each further byte gets `betweenBytes`. At 19200 baud a byte
// takes about half a millisecond, so both leave the terminal ample time.
struct DownloadBounds
{
    std::chrono::milliseconds firstByte = kFirstByteBound;
    std::chrono::milliseconds betweenBytes = kBetweenBytesBound;
    std::chrono::milliseconds opening = kLineOpenBound;
    std::chrono::milliseconds request = kRequestWriteBound;
    std::chrono::milliseconds lineReason = kLineReasonBound;
};

// One download over a line, driven by the line's signals and one timer per
// bound: opens the line, asks for one record after the other and hands each
// record line over before it asks for the next, until the terminal has none
// left or something fails. Nothing in it waits: every call returns at once,
// and ended() reports the outcome from the event loop. The line stays open
// when the download ends; closing it is the caller's step.
class Download : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Opening,      // the line is being opened
        Requesting,   // a request is going out
        Receiving,    // its response is awaited
    };
    Q_ENUM(State)

    // Takes each record line as it arrives; may raise ZvError, which ends
    // the download with its text and asks for nothing more.
    using RecordHandler = std::function<void(const QString &record)>;

    explicit Download(Line &line, const DownloadBounds &bounds = {}, QObject *parent = nullptr);
    ~Download() override;

    // Opens the line with `port` and starts asking. Not while active.
    void start(const PortSettings &port, RecordHandler onRecord);
    // A stop: the response on its way still completes, since the terminal
    // has handed its record out, each of its bytes (the first included)
    // within the between-bytes bound; then the download ends as cancelled
    // and nothing more is asked for. At once when the line is still opening.
    void stop();

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; }

Q_SIGNALS:
    // The line opened and the first request goes out.
    void started();
    // The download is over. `error` is empty when the terminal said it has
    // nothing left, else the failure's text.
    void ended(const QString &error);

private:
    void onOpened();
    void onReadyRead();
    void onBytesWritten(qint64 count);
    void onFailed(const QString &text);
    void onClosed();
    void request();
    void takeBytes();
    void frameComplete();
    void boundPassed();
    void finish(const QString &error);
    void armFirstByte(std::chrono::milliseconds bound);
    QString lineClosedText() const;

    Line &m_line;
    DownloadBounds m_bounds;
    RecordHandler m_onRecord;
    PortSettings m_port;
    State m_state = State::Idle;
    bool m_stopping = false;
    FrameDecoder m_decoder;
    // Bytes that came after a completed frame: the next response's start.
    QByteArray m_rest;
    qint64 m_unwritten = 0;

    QTimer m_openBound;
    QTimer m_requestBound;
    QTimer m_firstByteBound;
    QTimer m_betweenBytesBound;
    QTimer m_reasonBound;
};
