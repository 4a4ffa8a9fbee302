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
    // `answer` writes the answer row and throws when that failed.
    FetchRequests(Collector &collector, Prompts &prompts, std::function<void()> answer,
                  QObject *parent = nullptr);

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

    Collector &m_collector;
    Prompts &m_prompts;
    std::function<void()> m_answer;
    // Runs started so far, and for each waiting request the number of the
    // run that serves it, in arrival order.
    long m_runsStarted = 0;
    std::deque<long> m_waiting;
};
