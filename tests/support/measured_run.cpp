#include "support/measured_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

MeasuredRun runMeasured(const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &environment, const QString &workingFolder,
                        std::chrono::seconds bound)
{
    MeasuredRun run;
    const QString outputPath = QDir(workingFolder).filePath(QStringLiteral(".measured-output"));
    std::vector<QByteArray> argStore{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argStore.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &entry : environment.toStringList())
        envStore.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray folder = QFile::encodeName(workingFolder);
    const QByteArray outputName = QFile::encodeName(outputPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;

    int status = 0;
    rusage usage{};
    constexpr auto kPoll = std::chrono::milliseconds(20);
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return run;
        if (clock.elapsed() > std::chrono::milliseconds(bound).count()) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return run;
        }
        std::this_thread::sleep_for(kPoll);
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakRssKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile output(outputPath);
    if (output.open(QIODevice::ReadOnly))
        run.output = QString::fromLocal8Bit(output.readAll());
    output.remove();
    return run;
}

bool writeLargeDayFile(const QString &path, int lines, int passageEvery)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; i < lines; ++i) {
        if (passageEvery > 0 && i % passageEvery == 0) {
            const int n = i / passageEvery;
            block += QStringLiteral("05.03.2024 %1:%2:%3 - UserID: %4 / Normal - OK\r\n")
                         .arg(8 + n / 3600 % 10, 2, 10, QLatin1Char('0'))
                         .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(n % 60, 2, 10, QLatin1Char('0'))
                         .arg(1000 + n)
                         .toLatin1();
        } else {
            block += "05.03.2024 07:59:59 - UserID: 9 / Normal - DENIED\r\n";
        }
        if (block.size() > 1 << 20) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}
