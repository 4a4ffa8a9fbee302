#include "app/fetch_requests.h"

#include "app/collector.h"
#include "core/error.h"
#include "core/prompts.h"
#include "db/remote_fetch.h"

#include <exception>

FetchRequests::FetchRequests(Collector &collector, Prompts &prompts, Answer answer,
                             QObject *parent)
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

FetchRequests::Answer FetchRequests::answeredBy(std::function<void()> write)
{
    return [write = std::move(write)](const std::function<void(const QString &)> &done) {
        QString failure;
        try {
            write();
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        done(failure);
    };
}

void FetchRequests::answerServed()
{
    // Taken off the list first: a box below serves the event loop, where
    // more requests may come.
    while (!m_waiting.empty() && m_waiting.front() <= m_runsStarted) {
        m_waiting.pop_front();
        ++m_toAnswer;
    }
    answerNext();
}

void FetchRequests::answerNext()
{
    if (m_answering || m_toAnswer == 0)
        return;
    m_answering = true;
    --m_toAnswer;
    m_answer([this](const QString &failure) {
        if (!failure.isEmpty())
            m_prompts.box(Prompts::Box::Error, answerFailedText);
        Q_EMIT logMessage(fetchAnsweredText);
        m_answering = false;
        answerNext();
    });
}
