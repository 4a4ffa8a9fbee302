// A settings file of any bytes. A file the parser takes, written back,
// parses to the same keys and values, and writing that again changes
// nothing; a file it refuses raises the error that names the place.

#include "fuzz_check.h"

#include "settings/file_registry.h"

namespace {

bool sameValue(const RegValue &a, const RegValue &b)
{
    return a.type == b.type && a.text == b.text && a.dword == b.dword;
}

// Keys compare without letter case, as every lookup does; a key holding
// only subkeys comes back from its subkeys' sections.
void expectSameValues(const MemoryRegistry &read, const MemoryRegistry &reread, RegRoot root,
                      const QByteArray &text)
{
    const auto &keys = read.keys(root);
    const auto &rereadKeys = reread.keys(root);
    expect(keys.keys() == rereadKeys.keys(), "the keys differ once written back",
           QString::fromUtf8(text));
    for (auto k = keys.cbegin(); k != keys.cend(); ++k) {
        const auto &other = rereadKeys[k.key()];
        expect(k->values.keys() == other.values.keys(), "the value names differ once written back",
               k.key());
        expect(k->names == other.names, "the names' spelling differs once written back", k.key());
        for (auto v = k->values.cbegin(); v != k->values.cend(); ++v) {
            expect(sameValue(*v, other.values[v.key()]), "a value differs once written back",
                   k.key() + QLatin1Char('\\') + v.key());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    const RegRoot root = bytes.contains("[HKEY_LOCAL_MACHINE") ? RegRoot::LocalMachine
                                                               : RegRoot::CurrentUser;
    const QString name = QStringLiteral("fuzz.reg");
    MemoryRegistry read;
    try {
        read = parseRegistryFile(bytes, root, name);
    } catch (const RegistryDamaged &) {
        return 0;
    }

    const QByteArray text = registryFileText(read, root);
    MemoryRegistry reread;
    try {
        reread = parseRegistryFile(text, root, name);
    } catch (const RegistryDamaged &e) {
        expect(false, "the written file does not parse", e.text() + u'\n' + QString::fromUtf8(text));
    }
    expectSameValues(read, reread, root, text);
    expect(registryFileText(reread, root) == text, "writing the file again changes it",
           QString::fromUtf8(text));
    return 0;
}
