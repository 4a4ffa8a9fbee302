#include "app/stop_signals.h"

#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Takes the stop signals for the whole process. The first one is handed
// to the event loop; a second one ends the program the usual way.
void watchStopSignals(int notify)
{
    const sigset_t set = stopSignals();
    bool stopping = false;
    for (;;) {
        int received = 0;
        if (sigwait(&set, &received) != 0)
            return;
        if (!stopping) {
            stopping = true;
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(notify, &byte, 1);
            continue;
        }
        std::signal(received, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(received);
    }
}

} // namespace

void holdStopSignals()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader of the status lines that went away (a closed terminal, a
    // pipe into head) must not end a run that holds records: the write
    // fails, and the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
}

void stopOnSignals(QObject *owner, const std::function<void()> &stop)
{
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return;
    auto *notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, stop] {
        char byte;
        [[maybe_unused]] const auto got = ::read(int(notifier->socket()), &byte, 1);
        notifier->setEnabled(false);
        stop();
    });
    std::thread(watchStopSignals, pair[1]).detach();
}

#else

void holdStopSignals() {}
void stopOnSignals(QObject *, const std::function<void()> &) {}

#endif
