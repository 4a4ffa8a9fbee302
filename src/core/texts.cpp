#include "core/texts.h"

#include <array>
#include <utility>

namespace {

// In the order of the enum; the check below keeps them in step.
constexpr std::array kTexts{
    std::pair{Text::DayFileSaved, "Log zapamcen u fajl: "},
    std::pair{Text::DayFileNotSaved, "Log NIJE zapamcen u fajl: "},
    std::pair{Text::DayFileLoaded, "Ucitan log :"},
    std::pair{Text::LoadedLogTransferred, "Ucitani log prebacen u bazu!"},
    std::pair{Text::LoadedLogNotTransferred, "GRESKA: ucitani log nije prebacen u bazu!"},
    std::pair{Text::LoadedLogCleared, "Ucitani log obrisan!"},
    std::pair{Text::ClearPaneQuestion, "Sigurno zelite obrisati podatke?"},
    std::pair{Text::NulIgnored, "Fajl sadrzi NUL znak; zanemareno bajtova od njega do kraja: "},
    std::pair{Text::LinesRecovered, "Vraceno redova iz prekinutog rada: "},
    std::pair{Text::FolderNotWritable, "Nije moguce pisati u folder "},
    std::pair{Text::RunInProgress, "Preuzimanje podataka je u toku, pokusajte kasnije!"},
    std::pair{Text::DatabasePathOk, "Putanja do baze je OK!"},
    std::pair{Text::MinutesOutOfRange, "Broj minuta mora biti od 0 do %1!"},
    std::pair{Text::NotAValidInteger, "'%1' is not a valid integer value"},
    std::pair{Text::SetAsideSaved, "Preskoceni redovi zapamceni u fajl: "},
    std::pair{Text::SetAsideNotSaved, "Preskoceni redovi NISU zapamceni u fajl: "},
    std::pair{Text::TriggerRemembered,
              "Preuzimanje je u toku: sledece pocinje odmah posle njega."},
    std::pair{Text::StateIdle, "Spreman"},
    std::pair{Text::StateConnecting, "Povezivanje sa terminalom..."},
    std::pair{Text::StateDownloading, "Preuzimanje: %1 zapisa, %2"},
    std::pair{Text::StateTransferring, "Prenos u bazu..."},
    std::pair{Text::StateLastRunOk, "Poslednje preuzimanje u %1: uspesno, %2 zapisa"},
    std::pair{Text::StateLastRunFailed, "Poslednje preuzimanje u %1: NIJE uspelo"},
    std::pair{Text::StateRunRemembered, "sledece preuzimanje ceka na red"},
    std::pair{Text::PaneTitle, " Podaci - redova: %1 "},
};

constexpr bool inEnumOrder()
{
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        if (static_cast<std::size_t>(kTexts[i].first) != i)
            return false;
    }
    return true;
}
static_assert(inEnumOrder(), "every Text has its row, in the order of the enum");

} // namespace

QString operatorText(Text id)
{
    return QString::fromUtf8(kTexts[static_cast<std::size_t>(id)].second);
}
