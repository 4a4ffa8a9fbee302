#include "settings/registry_fixture.h"
#include "window/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <QtTest>

namespace {

const QString kGlavni = kProductKey + QStringLiteral("\\Glavni");
const QSize kDesigned(400, 300);
const QPoint kDesignedAt(30, 40);

using Values = QMap<QString, QString>;

// A plain window at its designed size with a store over `registry`.
struct Fixture
{
    MemoryRegistry registry;
    SettingsStore store{registry};
    WindowPlacement placement{store};
    QWidget window;

    Fixture()
    {
        window.resize(kDesigned);
        window.move(kDesignedAt);
    }

    void put(const Values &values)
    {
        for (auto v = values.cbegin(); v != values.cend(); ++v)
            store.WriteTextSetting(v.key(), v.value());
    }
    std::optional<QString> stored(const QString &name) const
    {
        const auto value = registry.value(RegRoot::CurrentUser, kGlavni, name);
        return value ? std::optional(value->text) : std::nullopt;
    }
};

QString suffix()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("(%1x%2)").arg(size.width()).arg(size.height());
}

int resolution()
{
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

QRect centred()
{
    QRect rect(QPoint(), kDesigned);
    rect.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return rect;
}

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesPlacement();
    void maximizedRoundTrip();
    void restoresRectangle_data();
    void restoresRectangle();
    void restoresShowCmd_data();
    void restoresShowCmd();
    void savesOnlyAfterRestore_data();
    void savesOnlyAfterRestore();
    void restoreRaisesStoreErrors();
};

void TestWindowPlacement::savesPlacement()
{
    Fixture f;
    f.placement.restore(f.window);
    f.window.setGeometry(100, 50, 300, 200);
    f.window.show();
    f.placement.save(f.window);

    const Values expected{
        {QStringLiteral("FormVersion"), QStringLiteral("0")},
        {QStringLiteral("Flags"), QStringLiteral("0")},
        {QStringLiteral("ShowCmd"), QStringLiteral("1")},
        {QStringLiteral("PixelsPerInch"), QString::number(resolution())},
        {QStringLiteral("MinMaxPos") + suffix(), QStringLiteral("-1,-1,-1,-1")},
        {QStringLiteral("MinMaxPos"), QStringLiteral("-1,-1,-1,-1")},
        {QStringLiteral("NormPos") + suffix(), QStringLiteral("100,50,400,250")},
        {QStringLiteral("NormPos"), QStringLiteral("100,50,400,250")},
        {QStringLiteral("Visible"), QStringLiteral("0")},
    };
    for (auto v = expected.cbegin(); v != expected.cend(); ++v)
        QCOMPARE(f.stored(v.key()), std::optional(v.value()));
}

void TestWindowPlacement::maximizedRoundTrip()
{
    Fixture first;
    first.placement.restore(first.window);
    first.window.setGeometry(60, 70, 320, 240);
    first.window.showMaximized();
    first.placement.save(first.window);
    QCOMPARE(first.stored(QStringLiteral("ShowCmd")), std::optional(QStringLiteral("3")));
    QCOMPARE(first.stored(QStringLiteral("NormPos") + suffix()), std::optional(QStringLiteral("60,70,380,310")));

    Fixture next;
    next.put({{QStringLiteral("ShowCmd"), *first.stored(QStringLiteral("ShowCmd"))},
              {QStringLiteral("PixelsPerInch"), *first.stored(QStringLiteral("PixelsPerInch"))},
              {QStringLiteral("NormPos"), *first.stored(QStringLiteral("NormPos"))}});
    next.placement.restore(next.window);
    next.window.show();
    QVERIFY(next.window.isMaximized());
    QCOMPARE(next.window.normalGeometry(), QRect(60, 70, 320, 240));
}

void TestWindowPlacement::restoresRectangle_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QRect>("expected");

    const QString sized = QStringLiteral("NormPos") + suffix();
    const QString plain = QStringLiteral("NormPos");
    const QString ppi = QStringLiteral("PixelsPerInch");
    QTest::newRow("nothing stored") << Values{} << centred();
    QTest::newRow("this screen size") << Values{{sized, "10,20,310,220"}, {plain, "1,2,3,4"}}
                                      << QRect(10, 20, 300, 200);
    QTest::newRow("other screen size") << Values{{"NormPos(1x1)", "1,2,3,4"}, {plain, "10,20,310,220"}}
                                       << QRect(10, 20, 300, 200);
    QTest::newRow("empty sized entry") << Values{{sized, ""}, {plain, "10,20,310,220"}}
                                       << QRect(10, 20, 300, 200);
    QTest::newRow("same resolution") << Values{{ppi, QString::number(resolution())}, {plain, "10,20,310,220"}}
                                     << QRect(10, 20, 300, 200);
    QTest::newRow("other resolution") << Values{{ppi, QString::number(resolution() + 24)}, {plain, "10,20,310,220"}}
                                      << centred();
    QTest::newRow("blanks and commas") << Values{{plain, " 10 20, 310 ,220"}} << QRect(10, 20, 300, 200);
    QTest::newRow("malformed numbers take the current edges")
        << Values{{plain, "10,x"}} << QRect(10, kDesignedAt.y(), kDesignedAt.x() + kDesigned.width() - 10,
                                            kDesigned.height());
    QTest::newRow("left not below right") << Values{{plain, "300,20,300,220"}} << centred();
    QTest::newRow("negative version") << Values{{"FormVersion", "-1"}, {plain, "10,20,310,220"}} << centred();
    QTest::newRow("only positions keep the current rectangle")
        << Values{{"MinMaxPos", "-1,-1,-1,-1"}} << QRect(kDesignedAt, kDesigned);
}

void TestWindowPlacement::restoresRectangle()
{
    QFETCH(Values, values);
    QFETCH(QRect, expected);

    Fixture f;
    f.put(values);
    f.placement.restore(f.window);
    f.window.show();
    // Centring places the frame; a stored rectangle is the inside.
    if (expected == centred())
        QCOMPARE(QRect(f.window.pos(), f.window.size()), expected);
    else
        QCOMPARE(f.window.geometry(), expected);
}

void TestWindowPlacement::restoresShowCmd_data()
{
    QTest::addColumn<QString>("showCmd");
    QTest::addColumn<Qt::WindowState>("state");

    QTest::newRow("missing") << QString() << Qt::WindowNoState;
    QTest::newRow("normal") << QStringLiteral("1") << Qt::WindowNoState;
    QTest::newRow("9") << QStringLiteral("9") << Qt::WindowNoState;
    QTest::newRow("unknown") << QStringLiteral("4") << Qt::WindowNoState;
    QTest::newRow("maximized") << QStringLiteral("3") << Qt::WindowMaximized;
    QTest::newRow("minimized") << QStringLiteral("2") << Qt::WindowMinimized;
    QTest::newRow("7") << QStringLiteral("7") << Qt::WindowMinimized;
}

void TestWindowPlacement::restoresShowCmd()
{
    QFETCH(QString, showCmd);
    QFETCH(Qt::WindowState, state);

    Fixture f;
    if (!showCmd.isNull())
        f.put({{QStringLiteral("ShowCmd"), showCmd}});
    f.placement.restore(f.window);
    f.window.show();
    if (state == Qt::WindowMinimized) {
        QVERIFY(!f.window.isMinimized());
        QTRY_VERIFY(f.window.isMinimized());
    } else {
        QCOMPARE(f.window.windowState(), state);
    }
}

void TestWindowPlacement::savesOnlyAfterRestore_data()
{
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<std::optional<QString>>("visible");

    QTest::newRow("never restored") << false << true << std::optional<QString>();
    QTest::newRow("closed") << true << true << std::optional(QStringLiteral("0"));
    QTest::newRow("destroyed without a close") << true << false << std::optional(QStringLiteral("1"));
}

void TestWindowPlacement::savesOnlyAfterRestore()
{
    QFETCH(bool, restored);
    QFETCH(bool, closed);
    QFETCH(std::optional<QString>, visible);

    Fixture f;
    if (restored)
        f.placement.restore(f.window);
    f.window.show();
    if (closed)
        f.placement.save(f.window);
    f.placement.saveUnlessSaved(f.window);

    QCOMPARE(f.stored(QStringLiteral("Visible")), visible);
    QCOMPARE(f.registry.keyExists(RegRoot::CurrentUser, kGlavni), restored);
}

void TestWindowPlacement::restoreRaisesStoreErrors()
{
    Fixture f;
    f.registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("NormPos"), RegValue::fromDword(1));
    QCOMPARE(errorOf([&] { f.placement.restore(f.window); }),
             QStringLiteral("Invalid data type for 'NormPos'"));
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
