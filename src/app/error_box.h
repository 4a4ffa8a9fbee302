#pragma once

#include <QString>
#include <functional>

class Prompts;

// The caption of every box the window shows and the program's title.
inline const QString kAppTitle = QStringLiteral("Zelvanor.4500");

// The text of the default error box: the error's text, with a full stop
// added when its last character sorts after the full stop (so "Greska!"
// and "Greska." stay as they are, "Greska" becomes "Greska.").
QString errorBoxText(const QString &text);

// Runs one handler of the window. Whatever it raises and does not catch
// itself ends the handler and is shown in the default error box; the
// program goes on. Qt must never see an exception leave a slot.
void guarded(Prompts &prompts, const std::function<void()> &handler);

// `method` of `object` as a handler to connect to a signal: it runs guarded.
template <typename Object>
std::function<void()> guardedHandler(Prompts &prompts, Object *object,
                                     void (Object::*method)())
{
    return [&prompts, object, method] {
        guarded(prompts, [object, method] { (object->*method)(); });
    };
}
