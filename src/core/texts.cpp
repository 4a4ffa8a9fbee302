/*
 * Keeps every text the operator sees in one table, one row per Text value with an optional failure
 * kind, and hands the texts out by id. A row's position equals its Text value, which a
 * compile-time check enforces, so a lookup is a plain array index with no search. operatorText
 * decodes the row's UTF-8 and fills %1 to %9 from its arguments. errorKindOf gives the kind that
 * ZvError's table constructor needs, and is empty for plain messages.
 */
#include "core/texts.h"

#include <array>

namespace {

// One entry of the table: the id it answers for, whether it names a failure and of what kind, and
// its words.
struct Row
{
    // Must equal the row's position in kTexts; inEnumOrder checks this for every row when the file
    // compiles.
    Text id;
    // Empty for texts that only inform the operator; filled for texts thrown as ZvError, where the
    // kind decides how a handler reacts. ZvError(Text) asserts that it is filled.
    std::optional<ErrorKind> kind;   // for failures only
    // A string literal with static storage, so rows can point at it for the program's whole life;
    // some rows hold letters beyond ASCII, which only a UTF-8 decode keeps intact.
    const char *text;                // UTF-8
};

// An empty kind under a readable name, so a row reads at a glance as a message rather than a
// failure.
constexpr std::optional<ErrorKind> kNoFailure;

// In the order of the enum; the check below keeps them in step.
constexpr std::array kTexts{
    Row{Text::Connecting, kNoFailure, "Uspostavljanje veze u toku..."},
    Row{Text::Connected, kNoFailure, "Veza uspesno uspostavljena!"},
    Row{Text::Closing, kNoFailure, "Prenos podataka zavrsen. Poslat signal za prekid veze..."},
    Row{Text::Disconnected, kNoFailure, "Veza uspesno prekinuta!"},
    Row{Text::ErrorLead, kNoFailure, "GRESKA: "},
    Row{Text::RunFailed, kNoFailure, "Greska: prenos podataka nije uspeo!"},
    Row{Text::FailedAtTerminal, kNoFailure, "Nije uspelo: veza sa terminalom."},
    Row{Text::FailedAtDayFile, kNoFailure, "Nije uspelo: upis u dnevni fajl."},
    Row{Text::FailedAtDatabase, kNoFailure, "Nije uspelo: prenos u bazu."},
    Row{Text::FailedAtSettings, kNoFailure, "Nije uspelo: citanje podesavanja."},
    Row{Text::FailureReason, kNoFailure, "Razlog: %1"},
    Row{Text::LinesKept, kNoFailure,
        "Redovi su sacuvani (%1) i bice preneti u bazu sledecim preuzimanjem."},
    Row{Text::PaneCleared, kNoFailure, "Log obrisan!"},
    Row{Text::EndMarkerTail, kNoFailure, ": Nema vise podataka..."},
    Row{Text::RunInProgress, kNoFailure, "Preuzimanje podataka je u toku, pokusajte kasnije!"},

    Row{Text::DayFileSaved, kNoFailure, "Log zapamcen u fajl: "},
    Row{Text::DayFileNotSaved, kNoFailure, "Log NIJE zapamcen u fajl: "},
    Row{Text::FileMarkedReadOnly, kNoFailure, "fajl je oznacen samo za citanje"},
    Row{Text::FileLockTimedOut, kNoFailure, "fajl drzi zakljucan drugi program"},
    Row{Text::LinesAdded, kNoFailure, ", dodato redova: %1"},
    Row{Text::DayFileLoaded, kNoFailure, "Ucitan log :"},
    Row{Text::LoadedLogTransferred, kNoFailure, "Ucitani log prebacen u bazu!"},
    Row{Text::LoadedLogNotTransferred, kNoFailure, "GRESKA: ucitani log nije prebacen u bazu!"},
    Row{Text::LoadedLogCleared, kNoFailure, "Ucitani log obrisan!"},
    Row{Text::ClearPaneQuestion, kNoFailure, "Sigurno zelite obrisati podatke?"},
    Row{Text::CannotOpenFile, ErrorKind::File, "Cannot open file \"%1\". %2"},
    Row{Text::CannotRemoveFile, ErrorKind::File, "Cannot remove file \"%1\"."},
    Row{Text::NulIgnored, kNoFailure, "Fajl sadrzi NUL znak; zanemareno bajtova od njega do kraja: "},
    Row{Text::LinesRecovered, kNoFailure, "Vraceno redova iz prekinutog rada: "},
    Row{Text::FolderNotWritable, kNoFailure, "Nije moguce pisati u folder "},

    Row{Text::TerminalSilent, ErrorKind::Terminal, "Terminal ne odgovara!"},
    Row{Text::TerminalUnfinished, ErrorKind::Terminal, "Terminal nije zavrsio odgovor!"},
    Row{Text::FrameLengthImpossible, ErrorKind::Terminal, "Range check error"},
    Row{Text::FrameUnterminated, ErrorKind::Terminal, "Odgovor terminala nije ispravno zavrsen!"},
    Row{Text::RecordTooShort, ErrorKind::Terminal, "Zapis sa terminala je neispravan!"},
    Row{Text::ReceptionCancelled, ErrorKind::Cancelled, "Prijem podataka prekinut!"},
    Row{Text::PortOpenFailed, ErrorKind::Port, "Unable to open com port"},
    Row{Text::PortSettingsRefused, ErrorKind::Port, "SetCommState function failed"},
    Row{Text::PortWriteFailed, ErrorKind::Port, "WriteFile function failed"},
    Row{Text::PortReadFailed, ErrorKind::Port, "ReadFile function failed"},
    Row{Text::LineOpenTimedOut, ErrorKind::Port,
        "Unable to open com port %1: the device did not answer in time"},
    Row{Text::RequestNotSent, ErrorKind::Port, "WriteFile function failed (0 bytes written)"},
    Row{Text::LineClosed, ErrorKind::Port, "ReadFile function failed %1: the line was closed"},
    Row{Text::WinErrorCode, kNoFailure, " (win error code: %1)"},
    Row{Text::ValueTypeNotHandled, ErrorKind::Database, "%1 %2 has a type this program does not handle"},
    Row{Text::ParameterTypeNotBound, ErrorKind::Database, "Parameter %1 has a type this program does not bind"},
    Row{Text::ColumnTypeNotRead, ErrorKind::Database, "Column %1 has a type this program does not read"},
    Row{Text::LineHungUp, ErrorKind::Port, "the device was removed or the line was hung up"},
    Row{Text::TcpDeviceMalformed, kNoFailure, "the device is not of the form tcp://HOST:PORT"},
    Row{Text::TcpConnectTimedOut, kNoFailure, "no connection within %1 s"},
    Row{Text::TcpConnectionClosed, kNoFailure,
        "the device server closed or reset the connection"},
    Row{Text::PortNotOpen, ErrorKind::Port, "the port is not open"},

    Row{Text::DatabaseOpenFailed, ErrorKind::Database, "Greska u otvaranju baze: %1!"},
    Row{Text::DatabaseClosed, ErrorKind::Database, "Baza podataka nije otvorena!"},
    Row{Text::DatabaseNotResponding, ErrorKind::Database, "Baza podataka nije odgovorila na vreme!"},
    Row{Text::DataLocked, ErrorKind::Database,
        "Podaci su zakljucani, drugi korisnik baze ih upravo menja!"},
    Row{Text::EventNotRegistered, ErrorKind::Database, "Cannot register the database event %1"},
    Row{Text::EventsLost, ErrorKind::Database, "Veza sa bazom za prijem zahteva je prekinuta!"},
    Row{Text::EngineTooOld, ErrorKind::Database,
        "Server baze podataka je verzija %1, a potrebna je verzija %2 ili novija!"},
    Row{Text::UnknownEngineVersion, kNoFailure, "nepoznata"},
    Row{Text::NoDatabaseSet, kNoFailure, "Baza podataka za logovanje nije odredjena!"},
    Row{Text::DayFilesOnly, kNoFailure,
        "Baza nije izabrana: podaci se cuvaju samo u dnevnim fajlovima "
        "(bazu mozete izabrati u Podesavanjima)."},
    Row{Text::Transferred, kNoFailure, " podataka prebaceno u bazu!"},
    Row{Text::TransferFailed, kNoFailure, "Greska prilikom prebacivanja podataka u bazu! "},
    Row{Text::LineSetAside, kNoFailure, "Red preskocen (neispravan podatak): "},
    Row{Text::IndexesMissing, kNoFailure,
        "U bazi nedostaju indeksi tabele zv_log, pa je prenos spor: pokrenite upgrade-db.sh!"},
    Row{Text::Reconnected, kNoFailure,
        "Veza sa bazom podataka je bila prekinuta i ponovo je uspostavljena."},
    Row{Text::DatabaseLost, kNoFailure, "Veza sa bazom podataka je prekinuta: %1"},
    Row{Text::DatabaseStillLost, kNoFailure,
        "Veza sa bazom podataka jos uvek nije uspostavljena: %1"},
    Row{Text::IdsNotReserved, ErrorKind::Database,
        "Brojac zv_logid u tabeli poslednji nije moguce uvecati!"},
    Row{Text::FetchRequested, kNoFailure, "Zahtev za ucitavanje log-a sa udaljenog racunara!"},
    Row{Text::FetchAnswered, kNoFailure, "Udaljeni racunar obavesten da je log prebacen u bazu!"},
    Row{Text::FetchAnswerFailed, ErrorKind::Database, "Greska prilikom slanja event-a: ZV_LOG_FECHED"},
    Row{Text::Listening, kNoFailure, "Ceka se zahtev za ucitavanje log-a (%1)"},

    Row{Text::ServerNameCaption, kNoFailure, "Baza se nalazi na serveru..."},
    Row{Text::ServerNamePrompt, kNoFailure, "Ime servera : "},
    Row{Text::ServerNameRequired, kNoFailure, "Ime servera mora biti uneto!"},
    Row{Text::ServerNameStored, kNoFailure, "SetServerName: Ime servera upisano u lokalne registre!"},
    Row{Text::ServerNameNotStored, kNoFailure,
        "SetServerName: Greska: Ime servera nije upisano u lokalne registre!"},
    Row{Text::SysPassUnreadable, kNoFailure, "Lozinka servera nije procitana, koristi se prazna: "},
    Row{Text::ServerNameWriteFailed, kNoFailure, "Greška prilikom upisa imena servera u registre!"},
    Row{Text::SysFileWriteFailed, kNoFailure,
        "Greška prilikom upisa putanje do sys.sys fajla u registre!"},
    Row{Text::PasswordTooShort, ErrorKind::Settings,
        "The scrambled password is shorter than 9 characters"},
    Row{Text::PasswordNotSingleByte, ErrorKind::Settings,
        "The scrambled password is not single-byte text"},
    Row{Text::PasswordLengthMissing, ErrorKind::Settings,
        "The scrambled password has no valid length character"},

    Row{Text::KeyNotCreated, ErrorKind::Settings, "Failed to create key %1"},
    Row{Text::DataNotRead, ErrorKind::Settings, "Failed to get data for '%1'"},
    Row{Text::DataNotWritten, ErrorKind::Settings, "Failed to set data for '%1'"},
    Row{Text::InvalidDataType, ErrorKind::Settings, "Invalid data type for '%1'"},
    Row{Text::RegistryFileDamaged, ErrorKind::Settings, "Greska u fajlu registra %1, red %2: %3"},
    Row{Text::RegistryFileNotRead, ErrorKind::Settings, "Fajl registra %1 ne moze da se procita: %2"},
    Row{Text::RegistryFileNotWritten, ErrorKind::Settings, "Fajl registra %1 ne moze da se upise: %2"},
    Row{Text::RegistryKeyNotWritten, ErrorKind::Settings,
        "Kljuc %1 ne moze da se upise u fajl registra"},
    Row{Text::RegistryValueNotWritten, ErrorKind::Settings,
        "Vrednost '%1' ne moze da se upise u fajl registra"},
    Row{Text::SystemRegistryFailed, ErrorKind::Settings, "Registar: %1 (win error code: %2)"},
    Row{Text::NotAValidInteger, ErrorKind::Settings, "'%1' is not a valid integer value"},
    Row{Text::DatabasePathOk, kNoFailure, "Putanja do baze je OK!"},
    Row{Text::MinutesOutOfRange, kNoFailure, "Broj minuta mora biti od 0 do %1!"},
    Row{Text::DeviceNotTcp, kNoFailure, "Uredjaj %1 nije oblika tcp://HOST:PORT!"},

    Row{Text::CannotAsk, ErrorKind::Settings,
        "zelvanor-collect cannot ask \"%1\": it runs without a window. Answer it once in the "
        "zelvanor window, or store the value in the settings."},

    Row{Text::SetAsideSaved, kNoFailure, "Preskoceni redovi zapamceni u fajl: "},
    Row{Text::SetAsideNotSaved, kNoFailure, "Preskoceni redovi NISU zapamceni u fajl: "},
    Row{Text::TriggerRemembered, kNoFailure,
        "Preuzimanje je u toku: sledece pocinje odmah posle njega."},
    Row{Text::StateIdle, kNoFailure, "Spreman"},
    Row{Text::StateConnecting, kNoFailure, "Povezivanje sa terminalom..."},
    Row{Text::StateDownloading, kNoFailure, "Preuzimanje: %1 zapisa, %2"},
    Row{Text::StateTransferring, kNoFailure, "Prenos u bazu..."},
    Row{Text::StateLastRunOk, kNoFailure, "Poslednje preuzimanje u %1: uspesno, %2 zapisa"},
    Row{Text::StateLastRunFailed, kNoFailure,
        "Poslednje preuzimanje u %1: NIJE uspelo (%2), sacuvano redova: %3"},
    Row{Text::StateNothingNewSince, kNoFailure, "bez novih zapisa do %1"},
    Row{Text::StateRunRemembered, kNoFailure, "sledece preuzimanje ceka na red"},
    Row{Text::PaneTitle, kNoFailure, " Podaci - redova: %1 "},
    Row{Text::TransferSummary, kNoFailure,
        "Upisano dolazaka: %1, odlazaka: %2, zatvoreno dolazaka: %3, vec u bazi: %4, preskoceno: %5"},

    Row{Text::PasswordPrompt, kNoFailure, "Lozinka za SYSDBA: "},
    Row{Text::PasswordStored, kNoFailure, "Lozinka je upisana u sys_pass u fajlu %1."},
    Row{Text::PasswordEmpty, ErrorKind::Settings, "Lozinka nije uneta: ulaz je prazan!"},
    Row{Text::PasswordTooLong, ErrorKind::Settings,
        "Lozinka moze imati najvise %1 znakova: duzu sys_pass ne moze da sacuva!"},
    Row{Text::PasswordCharacterRefused, ErrorKind::Settings,
        "Znak na mestu %1 lozinke sys_pass ne moze da sacuva!"},
    Row{Text::PasswordMissingHint, ErrorKind::Settings,
        "Lozinka baze nije postavljena (sys_pass u fajlu %1): upisite je sa "
        "zelvanor-collect --set-password."},
    Row{Text::SettingsFileMissing, ErrorKind::Settings,
        "Fajl podesavanja %1 (iz %2) ne postoji!"},
    Row{Text::CheckSetting, kNoFailure, "%1 = %2 (%3)"},
    Row{Text::CheckDefault, kNoFailure, "podrazumevano"},
    Row{Text::CheckPasswordSet, kNoFailure, "postavljena"},
    Row{Text::CheckPasswordNotSet, kNoFailure, "nije postavljena"},
    Row{Text::CheckSettingsOk, kNoFailure, "Podesavanja: OK (%1)"},
    Row{Text::CheckSettingsFailed, kNoFailure, "Podesavanja: GRESKA: %1"},
    Row{Text::CheckUnknownValue, kNoFailure, "nepoznata vrednost '%1' u %2"},
    Row{Text::CheckNotANumber, kNoFailure, "vrednost '%1' u %2 nije ceo broj"},
    Row{Text::CheckPortOk, kNoFailure, "Port: OK, %1 (%2) postoji i slobodan je"},
    Row{Text::CheckPortReachable, kNoFailure, "Port: OK, %1 (%2) je dostupan"},
    Row{Text::CheckPortFailed, kNoFailure, "Port: GRESKA: %1 (%2): %3"},
    Row{Text::CheckPortMissing, kNoFailure, "uredjaj ne postoji"},
    Row{Text::CheckPortBusy, kNoFailure, "uredjaj je zauzet"},
    Row{Text::CheckDatabaseOk, kNoFailure, "Baza: OK, %1 se otvara i ima indekse"},
    Row{Text::CheckDatabaseFailed, kNoFailure, "Baza: GRESKA: %1: %2"},
    Row{Text::CheckDatabaseNotSet, kNoFailure, "Baza: GRESKA: database_name nije postavljen"},
    Row{Text::CheckIndexesMissing, kNoFailure,
        "nedostaju indeksi tabele zv_log, pokrenite upgrade-db.sh"},
    Row{Text::CheckLastRun, kNoFailure, "Poslednje uspesno preuzimanje: %1 (%2)"},
    Row{Text::CheckNoRunYet, kNoFailure, "Poslednje uspesno preuzimanje: jos nijednog (%1)"},
    Row{Text::PortInUse, ErrorKind::Port, "%1 vec koristi drugi proces (pid %2)"},
    Row{Text::JournalAdopted, kNoFailure, "Vraceno redova sa porta %1: %2"},
    Row{Text::JournalEntriesSetAside, kNoFailure,
        "Neispravni zapisi iz %1 sklonjeni u fajl %2, broj zapisa: %3"},
};

// Runs at compile time inside the static_assert: it walks the rows and fails at the first whose id
// differs from its index. A row inserted, dropped or moved out of step with the enum shifts every
// row after it, so the build stops instead of rowOf returning another text. For example, a new
// enumerator placed after Connected, with its row added at the table's end, leaves Closing at
// index 2 while Closing's value is now 3.
constexpr bool inEnumOrder()
{
    // Every row is visited, so the check's cost grows with the table, but only the compiler pays
    // it.
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        // Comparing the id, cast to an index, with the position is the whole check; the text and
        // kind are not looked at, so two rows may share words.
        if (static_cast<std::size_t>(kTexts[i].id) != i)
            return false;
    }
    return true;
}
// A failed check is a build error, never a runtime one, so no lookup needs to test the id.
static_assert(inEnumOrder(), "every Text has its row, in the order of the enum");

// Indexes the table directly. This is correct only because of the order check above, and there is
// no bounds test, so id must be a value that has a row.
const Row &rowOf(Text id)
{
    return kTexts[static_cast<std::size_t>(id)];
}

} // namespace

// Gives the row's words with each %N replaced by argument N, where N is a single digit from 1 to
// the number of arguments. For CannotOpenFile with {"a.txt", "denied"}, the row Cannot open file
// "%1". %2 becomes Cannot open file "a.txt". denied. A % not followed by such a digit stays as it
// is.
QString operatorText(Text id, const QStringList &args)
{
    // Decoded on every call; the table itself stays as compile-time bytes.
    const QString text = QString::fromUtf8(rowOf(id).text);
    // Without arguments the text comes back untouched, placeholders included: a row with %1 asked
    // for with no arguments shows %1 to the operator.
    if (args.isEmpty())
        return text;
    QString out;
    // Sized for the text alone; longer arguments just make the string grow.
    out.reserve(text.size());
    // One pass over the row's characters. Inserted arguments go to out and are never scanned, so
    // an argument that itself contains %1 is copied literally.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The character after the current one as a digit, or -1 when it is no digit or the current
        // one is last. Only one digit is read, so with ten or more arguments %10 gives argument 1
        // followed by a 0.
        const int number = i + 1 < text.size() ? text.at(i + 1).digitValue() : -1;
        // %0, or a digit beyond the argument count, leaves the % and the digit in the output, so
        // "%3" with two arguments stays "%3". There is no escape: "%%1" yields a % and then
        // argument 1.
        if (c == u'%' && number >= 1 && number <= args.size()) {
            // Arguments are numbered from 1 in the text but stored from 0.
            out += args.at(number - 1);
            // Steps past the digit so it is not copied after the argument.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// ZvError(Text) takes its kind from here and uses Settings when this is empty; message rows give
// an empty result.
std::optional<ErrorKind> errorKindOf(Text id)
{
    // A copy of the optional; the table row itself is not exposed.
    return rowOf(id).kind;
}
