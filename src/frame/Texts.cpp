/*
 * Turns a text number into the text shown to the user. The constructor loads two language tables
 * into one hash, each language one block of numbers above the one before; setUp then fixes the
 * offset that lookups add. In resource mode, numbers of the first block come from the resource
 * database instead, if it can be opened. Either way the text passes through process, which fills
 * in version and error values. The rest creates that database from the hash when its file does not
 * exist.
 */
#include "Texts.h"

#include "DatabaseFiles.h"
#include "Messages.h"
#include "Platform.h"
#include "TextRules.h"

#include <QFile>
#include <QTextStream>

// Q_INIT_RESOURCE has to be used outside any namespace, hence a global function that the
// constructor calls before it opens the tables.
static void initStringResources()
{
    Q_INIT_RESOURCE(strings);
}

namespace pondra {

int versionMajor() { return PONDRA_VERSION_MAJOR; }
int versionMinor() { return PONDRA_VERSION_MINOR; }
int versionRevision() { return PONDRA_VERSION_PATCH; }

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(versionMajor()).arg(versionMinor()).arg(versionRevision());
}

TextLookup& TextLookup::instance()
{
    static TextLookup lookup;
    return lookup;
}

TextLookup::TextLookup()
{
    initStringResources();
    // This table has to come first: its entry 2 gives the block size by which the second table is
    // shifted. With a block size of 5000, number 1000 of the second file is stored as 6000.
    loadTable(QStringLiteral(":/strings/de.tsv"), 0);
    m_blockSize = qMax(1, leadingInt32(m_table.value(2)));
    loadTable(QStringLiteral(":/strings/nl.tsv"), m_blockSize);
}

// Both files carry the language-1 numbers; a later language sits one block up.
// Numbers below the first text number (block size, language names) are
// language independent.
void TextLookup::loadTable(const QString& resource, int offset)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int tab = line.indexOf(u'\t');
        // Lines without a tab or with nothing before it are skipped, as are those whose first
        // field is no integer.
        if (tab <= 0)
            continue;
        bool ok = false;
        const int number = line.left(tab).toInt(&ok);
        if (!ok)
            continue;
        // Insert replaces an existing entry, so a number below FirstTextNumber in the second file
        // overrides the one from the first.
        m_table.insert(number < FirstTextNumber ? number : number + offset, line.mid(tab + 1));
    }
}

void TextLookup::setUp(int language, quint32 wsFlags)
{
    m_language = language < 1 ? 1 : language;
    m_wsFlags = wsFlags;
    m_blockSize = qMax(1, leadingInt32(m_table.value(2)));
    // Language 1 gets offset 0. With a block size of 5000, language 2 gets 5000, and text 1234 is
    // looked up as 6234.
    m_offset = (m_language - 1) * m_blockSize;
    setProgramLanguage(m_language); // numbers and dates follow the texts, not the process locale
    m_displayMode = leadingInt32(m_table.value(3));
    m_lookupsReadDb = false;
    m_openFailed = false;
}

QString TextLookup::tableEntry(int number) const
{
    return m_table.value(number);
}

// Both values stay until the next call, so set them before asking for a text that shows them.
void TextLookup::setCurrentError(int number, const QString& description)
{
    m_errNumber = number;
    m_errDescription = description;
}

bool TextLookup::tryOpenResource()
{
    // A failed open is remembered until the next setUp, so that not every text shown tries to open
    // the database again.
    if (!m_files || m_openFailed)
        return false;
    // A connection that is already open serves the lookups only if it was opened by the code
    // below; otherwise they stay with the built-in table.
    if (m_files->isOpen(DbRole::Resource))
        return m_lookupsReadDb;
    if (m_files->connection(DbRole::Resource)) {
        m_lookupsReadDb = true;
        return true;
    }
    m_openFailed = true;
    return false;
}

QString TextLookup::fromDatabase(int number, bool* found)
{
    *found = false;
    // m_files is not checked here, because text() calls this only after tryOpenResource has
    // returned true, which it does not do without m_files.
    db::Database* res = m_files->connection(DbRole::Resource);
    if (!res)
        return {};
    auto rs = res->openRecordset(QStringLiteral("select * from STRINGS where ID = ?"), {number},
                                 db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return {};
    *found = true;
    // L1..L9 follow ID, so the language number is the column's ordinal.
    return rs->value(m_language).toString();
}

QString TextLookup::text(int number)
{
    QString result;
    bool found = false;
    // The resource table holds the numbers of the first block only (its reload
    // takes 1000 .. block size - 1): later numbers come from the program's table.
    if (resourceMode() && number < m_blockSize && tryOpenResource())
        result = fromDatabase(number, &found);
    else {
        const auto it = m_table.constFind(number < FirstTextNumber ? number : number + m_offset);
        found = it != m_table.constEnd();
        if (found)
            result = *it;
    }
    // A missing or empty text is shown as its bare number, so a gap stays visible: 1234 gives
    // "1234", or "[1234] 1234" when numbers are shown.
    if (!found || result.isEmpty())
        result = QString::number(number);
    else
        result = process(result);

    if (m_displayMode != 0 || (m_wsFlags & FlagShowNumbers) == FlagShowNumbers)
        result = QStringLiteral("[%1] ").arg(number) + result;
    if (m_displayMode == 2 && m_files) {
        if (db::Database* res = m_files->connection(DbRole::Resource))
            res->execute(QStringLiteral("update STRINGS set used = 1 where ID = ?"), {number});
    }
    return result;
}

// Line breaks, then placeholders in a fixed order; an inserted value is not
// searched again because each placeholder is replaced in one pass.
QString TextLookup::process(QString text) const
{
    text.replace(QStringLiteral("^L"), QStringLiteral("\n "));
    if (!text.contains(u'%'))
        return text;
    // The error description comes last, so a "%App.Major" inside it is not replaced by a later
    // pass.
    const std::pair<QString, QString> placeholders[] = {
        {QStringLiteral("%App.Major"), QString::number(versionMajor())},
        {QStringLiteral("%App.Minor"), QString::number(versionMinor())},
        {QStringLiteral("%App.Revision"), QString::number(versionRevision())},
        {QStringLiteral("%Err.Number"), QString::number(m_errNumber)},
        {QStringLiteral("%Err.Description"), m_errDescription},
    };
    for (const auto& [key, value] : placeholders) {
        QString out;
        int from = 0;
        for (int at = text.indexOf(key, from); at >= 0; at = text.indexOf(key, from)) {
            out += QStringView(text).mid(from, at - from);
            out += value;
            from = at + int(key.size());
        }
        out += QStringView(text).mid(from);
        text = out;
    }
    return text;
}

bool TextLookup::checkResourceDatabase()
{
    if (!resourceMode() || !m_files)
        return false;
    if (m_files->isOpen(DbRole::Resource))
        return false;
    db::Error err;
    if (m_files->connection(DbRole::Resource, &err))
        return false;
    // Only a missing file leads to a new database. After any other error the existing file must
    // stay, because createResourceDatabase deletes what it finds at the path.
    if (err.number != db::ErrorCode::FileNotFound)
        return false;
    if (!createResourceDatabase(m_files->path(DbRole::Resource)))
        return false;
    return m_files->connection(DbRole::Resource) != nullptr;
}

// Needs m_files to be set, since on success the final path, with any added extension, is stored
// there for later connections.
bool TextLookup::createResourceDatabase(const QString& requested)
{
    QString path = requested;
    // A schema on a server is named without a file extension and is never a file.
    if (!db::isServerLocation(path)) {
        if (!path.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
            path += QStringLiteral(".db");
        QFile::remove(path);
    }
    const QString title = QStringLiteral(" Pondra ");
    db::Error err;
    auto res = db::Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"), &err);
    bool ok = res != nullptr;
    if (!ok)
        showDatabaseError(err, QStringLiteral("Create_Pondrares_Database"));
    if (ok) {
        db::TableDef def;
        def.name = QStringLiteral("Strings");
        def.fields.append(makeField(QStringLiteral("ID"), db::FieldType::Long, 0, false, false, QStringLiteral("0")));
        for (int i = 1; i <= 9; ++i)
            def.fields.append(makeField(QStringLiteral("L%1").arg(i), db::FieldType::Text, 250, false, true));
        def.indexes.append({QStringLiteral("ID"), {QStringLiteral("ID")}, false, true, false, false});
        err = res->createTable(def);
        if (err) {
            showDatabaseError(err, QStringLiteral("Create_Strings_Table"));
            ok = false;
        }
    }
    if (ok)
        ok = fillResourceDatabase(*res);
    if (res)
        res->close();
    showMessage({title,
                 ok ? QStringLiteral("Database '") + path + QStringLiteral("' successfully generated.")
                    : QStringLiteral("Database '") + path + QStringLiteral("' could not be generated!"),
                 ok ? MsgIcon::Information : MsgIcon::Critical, MsgButtons::Ok});
    if (ok)
        m_files->setPath(DbRole::Resource, path);
    return ok;
}

bool TextLookup::fillResourceDatabase(db::Database& res)
{
    QString columns = QStringLiteral("ID");
    QString marks = QStringLiteral("?");
    for (int l = 1; l <= 9; ++l) {
        columns += QStringLiteral(", L%1").arg(l);
        marks += QStringLiteral(", ?");
    }
    const QString insert = QStringLiteral("insert into Strings (%1) values (%2)").arg(columns, marks);
    res.beginTransaction();
    for (int i = FirstTextNumber; i < m_blockSize; ++i) {
        const QString first = m_table.value(i);
        // A number without a language-1 text gets no row, even if another language has one.
        if (first.isEmpty())
            continue;
        QVariantList row{i, first};
        // Here l counts the blocks above the first, so l = 1 fills column L2: with a block size of
        // 5000, row 1000 takes it from entry 6000. Absent texts become null, which keeps the row
        // at the ten values that the ten marks expect.
        for (int l = 1; l < 9; ++l) {
            const auto it = m_table.constFind(i + l * m_blockSize);
            row.append(it == m_table.constEnd() ? QVariant() : QVariant(*it));
        }
        const db::Error err = res.execute(insert, row);
        if (err) {
            // One failed insert undoes the whole fill, so no half-filled table is committed.
            res.rollback();
            showDatabaseError(err, QStringLiteral("Create_Pondrares_Database"));
            return false;
        }
    }
    return res.commit().ok();
}

} // namespace pondra
