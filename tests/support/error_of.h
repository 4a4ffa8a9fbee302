#pragma once

#include "core/error.h"

#include <functional>

// The text of the ZvError that `step` raises, or an empty text when it
// raises none, so that tables can compare expected failures directly.
inline QString errorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const ZvError &e) {
        return e.text();
    }
    return {};
}
