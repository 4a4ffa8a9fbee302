#include "app/error_box.h"

#include "core/error.h"
#include "core/prompts.h"

QString errorBoxText(const QString &text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void guarded(Prompts &prompts, const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, errorBoxText(errorText(e)));
    }
}
