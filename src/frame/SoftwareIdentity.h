#pragma once

#include <QString>
#include <QStringList>

namespace pondra {

// Identity of the legally relevant software: the code that reads weights from
// the terminal, keeps the weighing record and prints the slip. Its version is
// bumped by hand when that code changes (cmake/LegalSoftware.cmake); its
// checksum is the SHA-256 computed at build time over exactly those sources.

// e.g. "1.0"
QString legalVersion();
// 64 lower-case hex digits.
QString legalChecksum();
// The legally relevant sources, relative to the source tree, in the order
// the checksum takes them: SHA-256 over the lines "<sha256 of file>  <path>\n"
// (what `sha256sum` prints for them).
QStringList legalSourceFiles();
// Empty when the start check passed: the running executable still is the one
// the build sealed. Otherwise a sentence for the user or the log, in the
// language of the moment. The check runs once; the first call waits for it.
QString softwareIdentityProblem();
// Starts the check on a thread of its own (it hashes the mapped executable,
// some 20 ms for pondra), so that start-up does not wait for it; a later
// softwareIdentityProblem() takes its result.
void startSoftwareIdentityCheck();

// "Version 1.0, SHA-256 1a2b…" for Info, --version and the log.
QString softwareIdentityLine();

} // namespace pondra
