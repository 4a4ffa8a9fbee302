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

QString nameOf(const TextSetting &setting)
{
    return QString::fromLatin1(setting.name);
}

QString nameOf(const IntSetting &setting)
{
    return QString::fromLatin1(setting.name);
}

// The entry for this screen size, else the plain one; empty when neither.
QString readSized(const SettingsStore &store, const TextSetting &setting, const QString &suffix)
{
    const QString sized = store.ReadTextSetting(nameOf(setting) + suffix, QString());
    return sized.isEmpty() ? store.read(setting) : sized;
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
    if (m_store.read(settings::formVersion) < 0) {
        centre(window);
        return;
    }
    const bool positionsFound = !readSized(m_store, settings::minMaxPos, suffix).isEmpty();
    const QString normal = readSized(m_store, settings::normPos, suffix);
    const QRect current = window.geometry();
    const auto [left, top, right, bottom] = fourNumbers(
        normal, {current.left(), current.top(), current.left() + current.width(),
                 current.top() + current.height()});
    const int resolution = pixelsPerInch(screen);
    if ((positionsFound || !normal.isEmpty())
        && m_store.ReadIntSetting(nameOf(settings::pixelsPerInch), resolution) == resolution
        && left < right)
        window.setGeometry(left, top, right - left, bottom - top);
    else
        centre(window);

    const Qt::WindowStates others = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (m_store.read(settings::showCmd)) {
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
        {nameOf(settings::formVersion), QStringLiteral("0")},
        {nameOf(settings::placementFlags), QStringLiteral("0")},
        {nameOf(settings::showCmd), QString::number(showCmd)},
        {nameOf(settings::pixelsPerInch), QString::number(pixelsPerInch(screen))},
        {nameOf(settings::minMaxPos) + suffix, kNoPositions},
        {nameOf(settings::minMaxPos), kNoPositions},
        {nameOf(settings::normPos) + suffix, normalText},
        {nameOf(settings::normPos), normalText},
        {nameOf(settings::visible), closing ? QStringLiteral("0") : QStringLiteral("1")},
    });
}
