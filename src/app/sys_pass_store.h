#pragma once

#include <QString>

#include <cstdio>

class Registry;

// Storing the SYSDBA password that the login reads from sys_pass (machine
// settings), and saying so when a login fails for lack of it.

// The most characters a stored password holds: the ninth position of the
// scrambled text is its length character.
inline constexpr int kSysPassMaxLength = 8;

// The scrambled text of `plain`, which DecodeSysPass turns back into
// `plain`. Positions past the password hold random filler. A password of
// three characters has the NUL as its length character, so it is stored
// as its eight characters alone: a string value's terminating NUL is read
// as the ninth. Throws ZvError (Text::PasswordEmpty, PasswordTooLong,
// PasswordCharacterRefused) for a password the format cannot hold: longer
// than eight, a character beyond one byte, or one whose scrambled form is
// a NUL or a line break, which a settings file cannot keep.
QString ScrambleSysPass(const QString &plain);

// Scrambles `plain` and stores it in sys_pass.
void storeSysPass(Registry &registry, const QString &plain);

// True when sys_pass holds a text; the built-in default does not count.
bool sysPassIsSet(const Registry &registry);

// For a database open that failed with `failure`: the hint at sys_pass and
// --set-password (naming `machineFile`) when no password is stored and the
// server turned the login down; empty otherwise.
QString loginHint(const Registry &registry, const QString &failure, const QString &machineFile);

// One line from `in` without its line end; on a terminal the prompt goes to
// standard error and what is typed is not echoed.
QString readPassword(FILE *in);

// zelvanor-collect --set-password: reads the password from standard input
// and stores it in this machine's settings; the exit status.
int setPasswordCommand();
