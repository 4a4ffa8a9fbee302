#pragma once

#include "settings/settings_store.h"

class QWidget;

// The main window's placement in the settings subkey: FormVersion, Flags,
// ShowCmd, PixelsPerInch, MinMaxPos and NormPos (each also under the name
// followed by the screen size, "NormPos(1280x1024)") and Visible. NormPos
// holds Qt's normal geometry as left, top, right, bottom. Qt tracks no
// placement flags and no minimized or maximized positions, so Flags is
// written as 0 and MinMaxPos as "-1,-1,-1,-1", and neither is applied.
// Failures of the store are raised as ZvError.
class WindowPlacement
{
public:
    explicit WindowPlacement(SettingsStore &store);

    // On the window's first show, before or as it shows. Applies the stored
    // placement when there is one saved at this screen resolution; otherwise
    // centres the window on its screen at its current (designed) size.
    void restore(QWidget &window);
    // When the window's close has been decided. Saves only after restore().
    void save(const QWidget &window);
    // When the window goes away without a close; saves unless save() ran.
    void saveUnlessSaved(const QWidget &window);

private:
    void write(const QWidget &window, bool closing);

    SettingsStore &m_store;
    bool m_restored = false;
    bool m_saved = false;
};
