#pragma once

// For the window's tests only: the settings dialog lives in the window's
// library, which the other tests do not link.

#include "window/options.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `act` on the settings dialog as soon as it is open; `opened` tells
// whether it came up.
inline std::shared_ptr<bool> onSettingsDialog(const std::function<void(TfrmOptions &)> &act)
{
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(0, [opened, act] {
        if (auto *dialog = qobject_cast<TfrmOptions *>(QApplication::activeModalWidget())) {
            *opened = true;
            act(*dialog);
        }
    });
    return opened;
}
