// Exchange-file reader: any file content is either imported or refused with
// an error; nothing crashes, hangs or reaches undefined behaviour. The input
// is written as the file and read into form WS 9 of a real print-form
// database, made once per run.
#include "Database.h"
#include "ExchangeFile.h"
#include "Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Installation
{
    QTemporaryDir dir;
    std::unique_ptr<pondra::db::Database> forms;
    QString file;

    Installation()
    {
        pondra::Installation::Result result;
        if (!dir.isValid() || pondra::Installation::createDatabases(dir.path(), &result))
            __builtin_trap();
        forms = pondra::db::Database::open(dir.filePath(QStringLiteral("PondraForm.db")), {}, nullptr);
        if (!forms)
            __builtin_trap();
        file = dir.filePath(QStringLiteral("input.dat"));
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
    QFile out(installation.file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    out.write(reinterpret_cast<const char*>(data), qint64(size));
    out.close();
    pondra::readExchangeFile(*installation.forms, installation.file, 9);
    // A failed import must not leave a transaction open for the next one.
    if (!installation.forms->beginTransaction().ok() || !installation.forms->rollback().ok())
        __builtin_trap();
    return 0;
}
