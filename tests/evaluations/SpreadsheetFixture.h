#pragma once
// A new installation in a temporary folder with its system, master-data and
// temporary databases open, rows for the journal and register tables, and a
// workbook read back by an independent reader (openpyxl) as JSON.
#include "Database.h"
#include "Installation.h"
#include "Recordset.h"
#include "Texts.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace pondra::test {

class SpreadsheetFixture
{
public:
    // false with *error on failure.
    bool setUp(QString* error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        Installation::Result result;
        db::Error e = Installation::createDatabases(m_dir.path(), &result); // with the temporary database
        if (e) {
            *error = e.description;
            return false;
        }
        system = db::Database::open(m_dir.filePath(QStringLiteral("PondraSys.db")), {}, &e);
        if (!e)
            master = db::Database::open(m_dir.filePath(QStringLiteral("PondraSta.db")), {}, &e);
        if (!e)
            temporary = db::Database::open(m_dir.filePath(QStringLiteral("PondraTemp.db")), {}, &e);
        if (e) {
            *error = e.description;
            return false;
        }
        TextLookup::instance().setUp(1, 0);
        return true;
    }

    QString folder() const { return m_dir.path(); }
    QString reports() const { return m_dir.filePath(QStringLiteral("Reports")); }

    // Empties the temporary tables and the stored column selections.
    void reset()
    {
        temporary->execute(QStringLiteral("delete * from WIEBUCH"));
        temporary->execute(QStringLiteral("delete * from REP"));
        master->execute(QStringLiteral("delete * from STDTEXT where Nr = 29 or Nr = 30"));
    }

    // Datum, Wiegung, KENNZEICHEN, wart, anr, auftraggeber, Gewicht, sorteid, Sorte, KunNr, kunde, absnr,
    // abstext
    QString addJournalRow(const QVariantList& v)
    {
        return insert(*temporary,
                      QStringLiteral("insert into WIEBUCH (Datum, Wiegung, KENNZEICHEN, wart, anr, "
                                     "auftraggeber, Gewicht, sorteid, Sorte, KunNr, kunde, Bemerkung, "
                                     "absnr, abstext) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?)"),
                      v);
    }

    // Nr, Datum, WieNr, Gewicht, ABSNr, ABSBez, Lieferant
    QString addRegisterRow(const QVariantList& v)
    {
        return insert(*temporary,
                      QStringLiteral("insert into REP (Jahr, Nr, Datum, EA, WieNr, Gewicht, ABSNr, ABSBez, "
                                     "Lieferant, RekNr) values (2024, ?, ?, 1, ?, ?, ?, ?, ?, 12)"),
                      v);
    }

    static QString insert(db::Database& database, const QString& sql, const QVariantList& values)
    {
        const db::Error e = database.execute(sql, values);
        return e ? e.description : QString();
    }

    QString standardText(int nr) const
    {
        auto rs = master->openRecordset(QStringLiteral("select Text from STDTEXT where Nr = ?"), {nr},
                                        db::RecordsetType::Snapshot);
        return rs && !rs->eof() ? rs->text(QStringLiteral("Text")) : QString();
    }

    // The workbook as openpyxl reads it; an empty object (and a failed check
    // in the caller) when the reader fails.
    static QJsonObject readBack(const QString& file)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {qEnvironmentVariable("PONDRA_SOURCE_DIR") +
                                                         QStringLiteral("/tests/evaluations/xlsx_dump.py"),
                                                     file});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning("xlsx reader failed: %s", p.readAllStandardError().constData());
            return {};
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    std::unique_ptr<db::Database> system;
    std::unique_ptr<db::Database> master;
    std::unique_ptr<db::Database> temporary;

private:
    QTemporaryDir m_dir;
};

} // namespace pondra::test
