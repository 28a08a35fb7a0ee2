#pragma once

#include <QHash>
#include <QString>

namespace pondra {

class DatabaseFiles;
namespace db {
class Database;
}

// Turns text numbers into the texts of the user's language: from the string
// table built into the program, or, with workstation flag 8, from the
// resource database that the translators edit.
class TextLookup
{
public:
    static constexpr quint32 FlagResourceMode = 8;
    static constexpr quint32 FlagShowNumbers = 16;

    static TextLookup& instance();

    // Once at start, after the configuration is read.
    void setUp(int language, quint32 wsFlags);
    // Where lookups in resource mode find the resource database.
    void setDatabaseFiles(DatabaseFiles* files) { m_files = files; }

    QString text(int number);
    // The raw entry of the built-in table (no offset, no processing); "" when absent.
    QString tableEntry(int number) const;

    int language() const { return m_language; }
    int blockSize() const { return m_blockSize; }
    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode) { m_displayMode = mode; }
    bool resourceMode() const { return (m_wsFlags & FlagResourceMode) == FlagResourceMode; }

    // The error whose number and description %Err.Number/%Err.Description show.
    void setCurrentError(int number, const QString& description);

    // Start-up check of the resource database (resource mode only). Returns
    // true when it created the database, so the caller translates its window again.
    bool checkResourceDatabase();
    // Creates the resource database at path and fills it from the string table.
    bool createResourceDatabase(const QString& path);

    // The first number of the table's first language block, and the end.
    static constexpr int FirstTextNumber = 1000;

private:
    TextLookup();
    void loadTable(const QString& resource, int offset);
    QString fromDatabase(int number, bool* found);
    QString process(QString text) const;
    bool tryOpenResource();
    bool fillResourceDatabase(db::Database& res);

    QHash<int, QString> m_table;
    DatabaseFiles* m_files = nullptr;
    int m_language = 1;
    int m_blockSize = 5000;
    int m_offset = 0;
    int m_displayMode = 0;
    quint32 m_wsFlags = 0;
    bool m_lookupsReadDb = false;
    bool m_openFailed = false;
    int m_errNumber = 0;
    QString m_errDescription;
};

// Short form used everywhere a text is shown by number.
inline QString tx(int number)
{
    return TextLookup::instance().text(number);
}

// Program version parts shown by %App.Major, %App.Minor, %App.Revision.
int versionMajor();
int versionMinor();
int versionRevision();
QString versionText(); // "major.minor.revision"

} // namespace pondra
