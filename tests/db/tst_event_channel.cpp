// The event channel against a real engine, embedded and through the
// server: a channel that ends while the answer to a posting is on its way
// must end cleanly, and the attachment must go on working.

#include "db/connect.h"
#include "db/fb_client.h"
#include "db/fb_events.h"
#include "support/firebird_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using fbtest::Where;

namespace {

// How long the server may take to confirm a listening or deliver a posting.
constexpr std::chrono::milliseconds kAnswerBound = 10s;

const QString kEvent = QStringLiteral("ZV_CHANNEL_TEST");

void post(fb::Attachment &attachment, const QString &name)
{
    fb::Transaction transaction(attachment);
    fbtest::exec(transaction,
                 QStringLiteral("execute block as begin post_event '%1'; end").arg(name));
    transaction.commit();
}

std::unique_ptr<fb::EventChannel> listeningChannel(fb::Attachment &attachment)
{
    auto channel = std::make_unique<fb::EventChannel>(attachment, QStringList{kEvent});
    QSignalSpy listening(channel.get(), &fb::EventChannel::listening);
    if (!listening.wait(int(kAnswerBound.count())))
        throw fbtest::FixtureError("the server did not confirm the listening");
    return channel;
}

} // namespace

class TstEventChannel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endingWhileAPostingIsDelivered_data();
    void endingWhileAPostingIsDelivered();
};

void TstEventChannel::endingWhileAPostingIsDelivered_data()
{
    QTest::addColumn<Where>("where");
    QTest::addColumn<int>("rounds");
    // The answer to a posting races the end of the channel; the embedded
    // engine delivers within the process, so it meets the end most often.
    // A round there takes well under a millisecond.
    QTest::newRow("embedded") << Where::Embedded << 4000;
    QTest::newRow("server") << Where::Server << 400;
}

void TstEventChannel::endingWhileAPostingIsDelivered()
{
    QFETCH(Where, where);
    QFETCH(int, rounds);
    const QString path = fbtest::createTestDatabase(where, QStringLiteral("event-channel"));
    fbtest::ScopedConnection connection;
    fb::Attachment attachment(connection.login(path), kConnectBound);

    for (int round = 0; round < rounds; ++round) {
        auto channel = listeningChannel(attachment);
        post(attachment, kEvent);
        channel.reset();
    }

    // The attachment still works, and a new channel hears the next posting.
    auto channel = listeningChannel(attachment);
    QSignalSpy posted(channel.get(), &fb::EventChannel::posted);
    post(attachment, kEvent);
    QVERIFY(posted.wait(int(kAnswerBound.count())));
    QCOMPARE(posted.first().at(0).toString(), kEvent);
    QCOMPARE(posted.first().at(1).toInt(), 1);
    channel.reset();
    fb::Transaction transaction(attachment);
    QCOMPARE(fbtest::value(transaction, QStringLiteral("select 1 from rdb$database")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TstEventChannel)
#include "tst_event_channel.moc"
