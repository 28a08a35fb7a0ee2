#pragma once
// A test object on a new installation in a temporary folder with its master
// data open; the cases fill the vehicle and weighing-card tables themselves.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace pondra::test {

class VehicleTablesTest : public QObject
{
protected:
    // Creates the installation and opens its master data; "" or what failed.
    QString createInstallation()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        Installation::Result result;
        if (const db::Error e = Installation::createDatabases(m_dir.path(), &result))
            return QStringLiteral("installation: ") + e.description;
        db::Error err;
        m_master = openDatabase(DbRole::MasterData, &err);
        return m_master ? QString() : QStringLiteral("master data: ") + err.description;
    }

    std::unique_ptr<db::Database> openDatabase(DbRole role, db::Error* error) const
    {
        return db::Database::open(m_dir.filePath(dbFileName(role)), {}, error);
    }

    // Every case starts from empty vehicle and card tables.
    db::Error clearVehicleTables() const
    {
        if (const db::Error e = m_master->execute(QStringLiteral("delete * from FZG")))
            return e;
        return m_master->execute(QStringLiteral("delete * from WKA"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_master;
};

} // namespace pondra::test
