#include "window/window_placement.h"

#include <QScreen>
#include <QWidget>

#include <array>

namespace {

// ShowCmd values of the system's window placement.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

const QString kNoPositions = QStringLiteral("-1,-1,-1,-1");

QScreen &screenOf(const QWidget &window)
{
    return *window.screen();
}

QString sizeSuffix(const QScreen &screen)
{
    return QStringLiteral("(%1x%2)").arg(screen.size().width()).arg(screen.size().height());
}

int pixelsPerInch(const QScreen &screen)
{
    return qRound(screen.logicalDotsPerInch());
}

// The entry for this screen size, else the plain one; empty when neither.
QString readSized(const SettingsStore &store, const QString &name, const QString &suffix)
{
    const QString sized = store.ReadTextSetting(name + suffix, QString());
    return sized.isEmpty() ? store.ReadTextSetting(name, QString()) : sized;
}

// Four numbers separated by commas or blanks; a missing or malformed one
// takes its fallback.
std::array<int, 4> fourNumbers(QString text, const std::array<int, 4> &fallback)
{
    const QStringList parts = text.replace(QLatin1Char(','), QLatin1Char(' '))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::array<int, 4> numbers = fallback;
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int number = parts.at(i).toInt(&ok);
        if (ok)
            numbers[i] = number;
    }
    return numbers;
}

void centre(QWidget &window)
{
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screenOf(window).availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

WindowPlacement::WindowPlacement(SettingsStore &store) : m_store(store) {}

void WindowPlacement::restore(QWidget &window)
{
    m_restored = true;
    const QScreen &screen = screenOf(window);
    const QString suffix = sizeSuffix(screen);
    if (m_store.ReadIntSetting(QStringLiteral("FormVersion"), 0) < 0) {
        centre(window);
        return;
    }
    const bool positionsFound = !readSized(m_store, QStringLiteral("MinMaxPos"), suffix).isEmpty();
    const QString normal = readSized(m_store, QStringLiteral("NormPos"), suffix);
    const QRect current = window.geometry();
    const auto [left, top, right, bottom] = fourNumbers(
        normal, {current.left(), current.top(), current.left() + current.width(),
                 current.top() + current.height()});
    const int resolution = pixelsPerInch(screen);
    if ((positionsFound || !normal.isEmpty())
        && m_store.ReadIntSetting(QStringLiteral("PixelsPerInch"), resolution) == resolution
        && left < right)
        window.setGeometry(left, top, right - left, bottom - top);
    else
        centre(window);

    const Qt::WindowStates others = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (m_store.ReadIntSetting(QStringLiteral("ShowCmd"), 0)) {
    case kShowMaximized:
        window.setWindowState(others | Qt::WindowMaximized);
        break;
    case kShowMinimized:
    case 6:
    case 7:
        // Shown normal first, then minimized once the show has happened.
        window.setWindowState(others);
        QMetaObject::invokeMethod(&window, &QWidget::showMinimized, Qt::QueuedConnection);
        break;
    default:
        window.setWindowState(others);
    }
}

void WindowPlacement::save(const QWidget &window)
{
    write(window, true);
}

void WindowPlacement::saveUnlessSaved(const QWidget &window)
{
    if (!m_saved)
        write(window, false);
}

void WindowPlacement::write(const QWidget &window, bool closing)
{
    if (!m_restored)
        return;
    m_saved = true;
    const QScreen &screen = screenOf(window);
    const QString suffix = sizeSuffix(screen);
    const QRect normal = window.normalGeometry();
    const QString normalText = QStringLiteral("%1,%2,%3,%4")
                                   .arg(normal.left())
                                   .arg(normal.top())
                                   .arg(normal.left() + normal.width())
                                   .arg(normal.top() + normal.height());
    const int showCmd = window.isMinimized()   ? kShowMinimized
                        : window.isMaximized() ? kShowMaximized
                                               : kShowNormal;
    // One change of the store, so that a failure cannot leave the sized
    // and the plain rectangle disagreeing.
    m_store.WriteTextSettings({
        {QStringLiteral("FormVersion"), QStringLiteral("0")},
        {QStringLiteral("Flags"), QStringLiteral("0")},
        {QStringLiteral("ShowCmd"), QString::number(showCmd)},
        {QStringLiteral("PixelsPerInch"), QString::number(pixelsPerInch(screen))},
        {QStringLiteral("MinMaxPos") + suffix, kNoPositions},
        {QStringLiteral("MinMaxPos"), kNoPositions},
        {QStringLiteral("NormPos") + suffix, normalText},
        {QStringLiteral("NormPos"), normalText},
        {QStringLiteral("Visible"), closing ? QStringLiteral("0") : QStringLiteral("1")},
    });
}
