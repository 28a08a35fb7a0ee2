#pragma once
// A new installation in a temporary folder (or on the test server) with a few customers, vehicles,
// materials and sites for the list and selection tests, and reading rows back.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "TestDatabase.h"
#include "Texts.h"

#include <QTemporaryDir>
#include <QTest>

namespace pondra::test {

// Every row of a statement, each as its list of values.
inline QList<QVariantList> allRows(db::Database& database, const QString& sql, const QVariantList& params = {})
{
    QList<QVariantList> out;
    auto rs = database.openRecordset(sql, params, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList r;
        for (int i = 0; i < rs->fieldCount(); ++i)
            r.append(rs->value(i));
        out.append(r);
    }
    return out;
}

// The first value of a statement's first row; invalid without a row.
inline QVariant scalar(db::Database& database, const QString& sql, const QVariantList& params = {})
{
    auto rs = database.openRecordset(sql, params, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0) : QVariant();
}

class MasterDataFixture
{
public:
    // Fills files with the connections of a new installation; false on failure.
    bool setUp(DatabaseFiles& files, QString* error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        Installation::Result result;
        const db::Error e = Installation::createDatabases(m_dir.path(), &result);
        if (e) {
            *error = e.description;
            return false;
        }
        for (int i = 0; i < DbRoleCount; ++i)
            files.setPath(DbRole(i), m_dir.filePath(dbFileName(DbRole(i))));
        // On the test server the databases are schemas of a database of the
        // test's own; the temporary database stays a file of the workstation.
        if (testOnServer()) {
            const QString uri = freshTestServerDatabase(error);
            if (uri.isEmpty())
                return false;
            if (const db::Error se = Installation::createServerDatabases(uri, &result)) {
                *error = se.description;
                return false;
            }
            for (int i = 0; i < DbRoleCount; ++i) {
                if (DbRole(i) != DbRole::Temporary)
                    files.setPath(DbRole(i), db::serverLocation(uri, dbFileName(DbRole(i))));
            }
        }
        TextLookup::instance().setDatabaseFiles(&files);
        TextLookup::instance().setUp(1, 0);
        return true;
    }

    QString path() const { return m_dir.path(); }

    // Inserts one row with bound values; returns the engine's error text or "".
    static QString insert(db::Database& database, const QString& table, const QStringList& columns,
                          const QVariantList& values)
    {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        const db::Error e = database.execute(
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            values);
        return e ? e.description : QString();
    }

    // Customers of every role, one blocked, one with a warning, names with
    // umlauts in both name lines and an apostrophe.
    static QString addMasterData(db::Database& sta)
    {
        const QStringList kun = {"Nr", "Name1", "Name2", "Ort", "vart", "gesperrt", "Warnungen"};
        const QList<QVariantList> customers = {
            {100100, "Müller Bau GmbH", "", "Hamm", 1, 0, ""},
            {100101, "Baustoffe Mümmelmann", "", "Soest", 3, 0, ""},
            {100102, "Schmidt", "c/o MÜLLER", "Unna", 5, 0, ""},
            {100103, "Müller Transporte", "", "Lünen", 2, 0, ""},
            {100104, "Müller Projekt AG", "", "Werl", 4, 0, ""},
            {100123, "Mühlenwerke", "", "Hamm", 1, 1, ""},
            {100124, "O'Brien Recycling", "", "Ahlen", 1, 0, ""},
            {100125, "Halle 99 GmbH", "", "Kamen", 1, 0, ""},
            {100126, "Muller ohne Umlaut", "", "Bonn", 1, 0, ""},
            {100127, "Anna Müller", "", "Hamm", 7, 0, "Zahlt nur bar"},
            {100099, "Kleinkunde", "", "Hamm", 1, 0, ""},
        };
        for (const QVariantList& c : customers) {
            const QString e = insert(sta, QStringLiteral("KUN"), kun, c);
            if (!e.isEmpty())
                return e;
        }
        const QStringList fzg = {"Nr", "SRC_Nr", "Name", "Kennzeichen", "Leergewicht", "CardID", "Inaktiv"};
        const QList<QVariantList> vehicles = {
            {1, 100100, "Müller Bau GmbH", "HX-AB 123", 12000, "12;3456", 0},
            {2, 100101, "Baustoffe Mümmelmann", "HX-CD 456", 9000, "", 0},
            {3, 100100, "Müller Bau GmbH", "HX-EF 789", 15000, "", 1},
            {4, 0, "", "B-XY 1", 7000, "", 0},
        };
        for (const QVariantList& v : vehicles) {
            const QString e = insert(sta, QStringLiteral("FZG"), fzg, v);
            if (!e.isEmpty())
                return e;
        }
        const QStringList art = {"Nr", "Bezeichnung", "ABSNr", "ABSBez", "Gesperrt"};
        const QList<QVariantList> materials = {
            {1, "Bauschutt", "170107", "Gemische aus Beton", 0},
            {2, "Erdaushub", "170504", "Boden und Steine", 0},
            {3, "Altholz", "170201", "Holz", 1},
        };
        for (const QVariantList& m : materials) {
            const QString e = insert(sta, QStringLiteral("ART"), art, m);
            if (!e.isEmpty())
                return e;
        }
        const QString e =
            insert(sta, QStringLiteral("ABS"), {"Nr", "Bezeichnung"}, {"170107", "Gemische aus Beton"});
        if (!e.isEmpty())
            return e;
        return insert(sta, QStringLiteral("BAU"), {"Nr", "Name1", "Ort"}, {700001, "Neubau Ring", "Hamm"});
    }

private:
    QTemporaryDir m_dir;
};

} // namespace pondra::test
