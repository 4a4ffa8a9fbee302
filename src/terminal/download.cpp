/*
 * Runs a record download as a state machine driven by the line's signals and five single-shot
 * timers. start opens the line. Once it opens, request sends a record request, and onBytesWritten
 * moves to Receiving when all of the request is out. takeBytes then feeds arriving bytes to the
 * frame decoder until a frame completes. A record frame goes to the callback and the next request
 * follows; a frame with any other code ends the download cleanly. Every end, with or without an
 * error, goes through finish, which stops all timers and returns to Idle before emitting ended.
 */
#include "terminal/download.h"

#include "core/error.h"
#include "terminal/line.h"
#include "terminal/record_line.h"

#include <algorithm>
#include <exception>

Download::Download(Line &line, const DownloadBounds &bounds, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_bounds(bounds)
{
    for (QTimer *bound : {&m_openBound, &m_requestBound, &m_firstByteBound, &m_betweenBytesBound,
                          &m_reasonBound}) {
        // PreciseTimer keeps each bound close to its milliseconds instead of letting a coarse
        // timer stretch it.
        bound->setSingleShot(true);
        bound->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_openBound, &QTimer::timeout, this, [this] {
        m_line.close();
        finish(operatorText(Text::LineOpenTimedOut, {portWhere(m_port)}));
    });
    connect(&m_requestBound, &QTimer::timeout, this,
            [this] { finish(operatorText(Text::RequestNotSent)); });
    connect(&m_firstByteBound, &QTimer::timeout, this, &Download::boundPassed);
    connect(&m_betweenBytesBound, &QTimer::timeout, this, &Download::boundPassed);
    connect(&m_reasonBound, &QTimer::timeout, this, [this] { finish(lineClosedText()); });

    connect(&m_line, &Line::opened, this, &Download::onOpened);
    connect(&m_line, &Line::readyRead, this, &Download::onReadyRead);
    connect(&m_line, &Line::bytesWritten, this, &Download::onBytesWritten);
    connect(&m_line, &Line::failed, this, &Download::onFailed);
    connect(&m_line, &Line::closed, this, &Download::onClosed);
}

Download::~Download() = default;

void Download::start(const PortSettings &port, RecordHandler onRecord)
{
    // A second start while active is ignored and keeps the running handler and port.
    if (isActive())
        return;
    m_port = port;
    m_onRecord = std::move(onRecord);
    m_stopping = false;
    m_rest.clear();
    m_state = State::Opening;
    m_openBound.start(m_bounds.opening);
    m_line.open(port);
}

void Download::stop()
{
    if (!isActive() || m_stopping)
        return;
    m_stopping = true;
    if (m_state == State::Opening) {
        m_line.close();
        finish(operatorText(Text::ReceptionCancelled));
        return;
    }
    // A response that has not started gets no longer than one more byte.
    if (m_state == State::Receiving && !m_decoder.started() && m_firstByteBound.isActive()
        && std::chrono::milliseconds(m_firstByteBound.remainingTime()) > m_bounds.betweenBytes) {
        armFirstByte(m_bounds.betweenBytes);
    }
}

void Download::onOpened()
{
    if (m_state != State::Opening)
        return;
    m_openBound.stop();
    Q_EMIT started();
    // A slot of started() may stop or end the download, so the state is checked again before
    // asking.
    if (m_state == State::Opening)
        request();
}

void Download::request()
{
    m_state = State::Requesting;
    m_decoder = FrameDecoder();
    TPaket paket;
    paket.Code = kRecordRequest;
    CompletePaket(paket, kRequestStart);
    const QByteArray bytes = PaketToStream(paket);
    // The count is set before write, since bytesWritten never arrives from inside that call but
    // may report the bytes in several parts.
    m_unwritten = bytes.size();
    m_requestBound.start(m_bounds.request);
    m_line.write(bytes);
    // What followed the last frame is where this response begins.
    if (!m_rest.isEmpty())
        takeBytes();
}

void Download::onBytesWritten(qint64 count)
{
    if (m_state != State::Requesting)
        return;
    // Only when every byte of the request is reported written does the response's clock start;
    // with ten bytes reported as six and then four, the second report starts it.
    m_unwritten -= count;
    if (m_unwritten > 0)
        return;
    m_requestBound.stop();
    m_state = State::Receiving;
    if (m_decoder.started())
        m_betweenBytesBound.start(m_bounds.betweenBytes);
    else
        armFirstByte(m_stopping ? std::min(m_bounds.firstByte, m_bounds.betweenBytes)
                                : m_bounds.firstByte);
}

void Download::armFirstByte(std::chrono::milliseconds bound)
{
    m_firstByteBound.start(bound);
}

void Download::onReadyRead()
{
    if (m_state == State::Requesting || m_state == State::Receiving)
        takeBytes();
}

void Download::takeBytes()
{
    // Bytes left from the previous frame come first, so the decoder sees everything in order.
    const QByteArray bytes = m_rest + m_line.readAll();
    m_rest.clear();
    if (bytes.isEmpty())
        return;
    try {
        const qsizetype used = m_decoder.feed(bytes);
        if (m_decoder.complete()) {
            m_rest = bytes.mid(used);
            frameComplete();
            return;
        }
    } catch (const std::exception &e) {
        finish(errorText(e));
        return;
    }
    // Noise before the start byte does not move the first byte's bound;
    // once the frame runs, every delivery of bytes starts its own.
    if (m_decoder.started() && m_state == State::Receiving) {
        m_firstByteBound.stop();
        m_betweenBytesBound.start(m_bounds.betweenBytes);
    }
}

void Download::frameComplete()
{
    m_requestBound.stop();
    m_firstByteBound.stop();
    m_betweenBytesBound.stop();
    const TPaket paket = m_decoder.paket();
    // A frame with any code other than a record means the terminal has nothing left, so the
    // download ends with an empty error.
    if (paket.Code != kRecordFollows) {
        finish({});
        return;
    }
    try {
        m_onRecord(PaketToText(paket));
    } catch (const std::exception &e) {
        finish(errorText(e));
        return;
    }
    // A stop ends the download only after the record in hand has been passed on.
    if (m_stopping) {
        finish(operatorText(Text::ReceptionCancelled));
        return;
    }
    request();
}

void Download::boundPassed()
{
    finish(m_stopping ? operatorText(Text::ReceptionCancelled)
                      : operatorText(unansweredText(m_decoder)));
}

void Download::onFailed(const QString &text)
{
    if (isActive())
        finish(text);
}

void Download::onClosed()
{
    // Only the first closed() starts the reason wait. If failed() arrives within lineReason, the
    // download finishes with the line's text; otherwise it finishes with the plain closed text.
    if (!isActive() || m_reasonBound.isActive())
        return;
    // Nothing more can arrive; the line's failed() may still follow with
    // the reason.
    m_openBound.stop();
    m_requestBound.stop();
    m_firstByteBound.stop();
    m_betweenBytesBound.stop();
    m_reasonBound.start(m_bounds.lineReason);
}

QString Download::lineClosedText() const
{
    return operatorText(Text::LineClosed, {portWhere(m_port)});
}

void Download::finish(const QString &error)
{
    m_openBound.stop();
    m_requestBound.stop();
    m_firstByteBound.stop();
    m_betweenBytesBound.stop();
    m_reasonBound.stop();
    m_state = State::Idle;
    Q_EMIT ended(error);
}
