// Exchange-file reader: any file content is either imported or refused with
// an error; nothing crashes, hangs or reaches undefined behaviour. The input
// is written as the file and read into form WS 9 of a real print-form
// database, made once per run. Every input meets the same WS 9: a copy of the
// slip WS 1, put back after an import changed it. A refused file leaves both
// print-form tables as they were, byte for byte; an imported one changes no
// other form's rows.
#include "Database.h"
#include "ExchangeFile.h"
#include "Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_exchange: %s\n", what);
    std::abort();
}

// The rows of a query as the file holds them: per value its storage class and
// bytes; sorted, so the order rows come in does not count.
std::vector<std::string> dump(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) != SQLITE_OK)
        fail("cannot read the print forms");
    std::vector<std::string> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const int type = sqlite3_column_type(st, c);
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, c));
            const int size = sqlite3_column_bytes(st, c);
            row += char('0' + type) + std::to_string(size) + ':';
            if (bytes)
                row.append(bytes, size_t(size));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail("cannot read the print forms");
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct Forms
{
    std::vector<std::string> headers;
    std::vector<std::string> fields;
    bool operator==(const Forms&) const = default;
};

Forms dumpForms(sqlite3* handle, bool withTarget)
{
    if (withTarget)
        return {dump(handle, "SELECT * FROM formulare"), dump(handle, "SELECT * FROM formularfelder")};
    return {dump(handle, "SELECT * FROM formulare WHERE NOT (Typ = 'WS' AND Nr = 9)"),
            dump(handle, "SELECT * FROM formularfelder WHERE NOT (type = 'WS' AND nr = 9)")};
}

struct Installation
{
    QTemporaryDir dir;
    std::unique_ptr<pondra::db::Database> forms;
    QString file;
    QString slip;        // WS 1 as an exchange file
    bool changed = true; // WS 9 is not the copy of WS 1

    Installation()
    {
        pondra::Installation::Result result;
        if (!dir.isValid() || pondra::Installation::createDatabases(dir.path(), &result))
            fail("cannot make the installation");
        forms = pondra::db::Database::open(dir.filePath(QStringLiteral("PondraForm.db")), {}, nullptr);
        if (!forms || !forms->sqliteHandle())
            fail("cannot open the print forms");
        file = dir.filePath(QStringLiteral("input.dat"));
        if (pondra::writeExchangeFile(*forms, QStringLiteral("WS"), 1, dir.path(), &slip))
            fail("cannot write slip WS 1");
    }

    void resetTarget()
    {
        if (changed && pondra::readExchangeFile(*forms, slip, 9))
            fail("cannot copy slip WS 1 to WS 9");
        changed = false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_exchange";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Installation installation;
    installation.resetTarget();
    QFile out(installation.file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("cannot write the input file");
    out.write(reinterpret_cast<const char*>(data), qint64(size));
    out.close();
    sqlite3* handle = installation.forms->sqliteHandle();
    const Forms before = dumpForms(handle, true);
    const Forms others = dumpForms(handle, false);
    if (pondra::readExchangeFile(*installation.forms, installation.file, 9).ok()) {
        installation.changed = true;
        if (dumpForms(handle, false) != others)
            fail("an import changed another form");
    } else if (dumpForms(handle, true) != before) {
        fail("a refused file changed the print forms");
    }
    // A failed import must not leave a transaction open for the next one.
    if (!installation.forms->beginTransaction().ok() || !installation.forms->rollback().ok())
        fail("a transaction was left open");
    return 0;
}
