#include "app/fetch_requests.h"

#include "app/collector.h"
#include "core/prompts.h"
#include "db/remote_fetch.h"

#include <exception>

FetchRequests::FetchRequests(Collector &collector, Prompts &prompts,
                             std::function<void()> answer, QObject *parent)
    : QObject(parent)
    , m_collector(collector)
    , m_prompts(prompts)
    , m_answer(std::move(answer))
{
    connect(&m_collector, &Collector::runStarted, this, [this] { ++m_runsStarted; });
    connect(&m_collector, &Collector::runFinished, this, &FetchRequests::answerServed);
}

void FetchRequests::SIBfibEventAlerter1EventAlert(const QString &)
{
    Q_EMIT logMessage(fetchRequestedText);
    // Idle, the collector starts that run now; busy, it remembers one more
    // run and starts it right after the active one.
    m_waiting.push_back(m_runsStarted + 1);
    m_collector.CollectLog();
}

void FetchRequests::answerServed()
{
    // Taken off the list first: a box below serves the event loop, where
    // more requests may come.
    long served = 0;
    while (!m_waiting.empty() && m_waiting.front() <= m_runsStarted) {
        m_waiting.pop_front();
        ++served;
    }
    for (; served > 0; --served) {
        try {
            m_answer();
        } catch (const std::exception &) {
            m_prompts.box(Prompts::Box::Error, answerFailedText);
        }
        Q_EMIT logMessage(fetchAnsweredText);
    }
}
