#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>

class Collector;
class Prompts;

// Answers the fetch requests that other workstations post as database
// events: each one is announced in the status log, served by a collection
// run, and then answered with a row in `event` (a box says when writing it
// failed) and a closing status line.
//
// The answer must never come before the log is in the database. A request
// that arrives while a run is active is served by the run after it, which
// the collector starts once the active one ends (one run at a time; a
// burst of requests during one run gives one more run, not one each). So
// each request waits for the end of the first run that starts after it
// came, and is answered then; whatever that run's outcome, the answer
// follows. A request that no run serves (the program ends first) is never
// answered.
class FetchRequests : public QObject
{
    Q_OBJECT

public:
    // Writes the answer row, and then calls its argument with the reason it
    // failed, empty when it did not; later, or within the call.
    using Answer = std::function<void(std::function<void(const QString &failure)>)>;

    FetchRequests(Collector &collector, Prompts &prompts, Answer answer,
                  QObject *parent = nullptr);
    // An Answer that writes the row with `write` at once, which throws when
    // it failed.
    static Answer answeredBy(std::function<void()> write);

    // One request, whatever the event's name. Runs the collection when none
    // is active; what that run raises goes on to the caller.
    void SIBfibEventAlerter1EventAlert(const QString &eventName);

    // Requests still waiting for their run.
    int waiting() const { return int(m_waiting.size()); }

Q_SIGNALS:
    // A status-log message, without the date and time.
    void logMessage(const QString &text);

private:
    void answerServed();
    void answerNext();

    Collector &m_collector;
    Prompts &m_prompts;
    Answer m_answer;
    // Requests served and not answered yet; one answer is written at a time.
    long m_toAnswer = 0;
    bool m_answering = false;
    // Runs started so far, and for each waiting request the number of the
    // run that serves it, in arrival order.
    long m_runsStarted = 0;
    std::deque<long> m_waiting;
};
