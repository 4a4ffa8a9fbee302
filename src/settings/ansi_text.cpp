#include "settings/ansi_text.h"

QString ansiCodeUnits(const QString &text, const CodePageUpperHalf &page)
{
    QString units;
    units.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            units += c;
            continue;
        }
        QChar unit(u'?');
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (page[i] == c.unicode()) {
                unit = QChar(char16_t(0x80 + i));
                break;
            }
        }
        units += unit;
    }
    return units;
}
