/*
 * Loads one row of `formulare` into a list of editable columns and writes it back, as a changed,
 * new or copied header. open takes the columns from the table definition and must run before save,
 * because the list index doubles as the column position in the recordset. save checks the key,
 * writes the row in a transaction, moves or copies the form's fields when the key calls for it,
 * and ends with the audit entry.
 */
#include "HeaderRecord.h"

#include "AuditSettings.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "FormCatalogue.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "Schema.h"
#include "TextRules.h"

namespace pondra {

namespace {

const QString HeaderTable = QStringLiteral("formulare");

bool isStampColumn(const QString& name)
{
    return name.compare(QStringLiteral("ChangeDate"), Qt::CaseInsensitive) == 0;
}

QVariant defaultOf(const db::FieldDef& f)
{
    if (f.type == db::FieldType::Boolean)
        return false;
    if (f.type == db::FieldType::Text || f.type == db::FieldType::Memo || f.type == db::FieldType::FixedText)
        return QString();
    return leadingNumber(f.defaultValue);
}

} // namespace

db::Error HeaderRecord::open(db::Database& forms, Mode mode, const QString& type, int nr)
{
    m_mode = mode;
    m_columns.clear();
    db::TableDef def;
    if (db::Error e = forms.tableDef(HeaderTable, &def))
        return e;
    for (const db::FieldDef& f : def.fields) {
        // Stops instead of skipping: leaving out a column in the middle would shift all later
        // positions, and save writes by position.
        if (isStampColumn(f.name))
            break;
        m_columns.append({f.name, f.type, defaultOf(f)});
    }
    if (mode == Mode::New)
        return {};

    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"),
                                  {type, nr}, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    if (rs->eof())
        return {db::ErrorCode::NoCurrentRecord,
                QStringLiteral("form %1 %2 does not exist").arg(type).arg(nr)};
    for (int c = 0; c < m_columns.size() && c < rs->fieldCount(); ++c)
        m_columns[c].value = rs->value(c);
    m_oldType = type;
    m_oldNr = nr;
    // The old number stays in m_oldNr as the source of the field copy, while the new one has to be
    // entered before save.
    if (mode == Mode::Copy)
        m_columns[HeaderColumn::Nr].value = QVariant();
    return {};
}

QString HeaderRecord::type() const
{
    // value() yields an empty column when the list is too short, so before open the type is simply
    // empty.
    return m_columns.value(HeaderColumn::Typ).value.toString().trimmed();
}

int HeaderRecord::number() const
{
    return leadingInt32(m_columns.value(HeaderColumn::Nr).value.toString());
}

db::Error HeaderRecord::save(db::Database& forms)
{
    const QString newType = type();
    const int newNr = number();
    if (newType.isEmpty() || newNr <= 0)
        return {db::ErrorCode::RequiredMissing, QStringLiteral("Typ, Nr")};
    // Only an edit that keeps type and number may find its own row in `formulare`; any other save
    // must find the key free.
    const bool sameKey = m_mode == Mode::Edit && newType == m_oldType && newNr == m_oldNr;
    db::Error err;
    if (!sameKey) {
        auto taken = forms.openRecordset(QStringLiteral("select Nr from formulare where Typ = ? and Nr = ?"),
                                         {newType, newNr}, db::RecordsetType::Snapshot, &err);
        if (!taken)
            return err;
        if (!taken->eof())
            return {db::ErrorCode::DuplicateKey, QStringLiteral("%1 %2").arg(newType).arg(newNr)};
    }
    // The slip's print settings are legally relevant: the change goes into the audit trail.
    const audit::Row before =
        m_mode == Mode::Edit ? audit::printFormContent(forms, m_oldType, m_oldNr) : audit::Row();
    if ((err = forms.beginTransaction()))
        return err;
    auto fail = [&forms](const db::Error& e) {
        forms.rollback();
        return e;
    };
    // An edit looks the row up by its old key, since the new key is only written by the loop
    // below. Changing WS 3 to WS 7 opens row 3 and sets its number to 7.
    const QString type = m_mode == Mode::Edit ? m_oldType : newType;
    const int nr = m_mode == Mode::Edit ? m_oldNr : newNr;
    auto rs = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"),
                                  {type, nr}, db::RecordsetType::Dynaset, &err);
    if (!rs)
        return fail(err);
    // A new or copied header finds no row and adds one. An edited header whose row has gone
    // meanwhile is added again.
    err = rs->eof() ? rs->addNew() : rs->edit();
    if (err)
        return fail(err);
    for (int c = 0; c < m_columns.size(); ++c) {
        if ((err = rs->setValue(c, m_columns[c].value))) {
            rs->cancelUpdate();
            return fail(err);
        }
    }
    // The column list ends before the change stamp, so the stamp is set separately, and before
    // update() stores the row.
    stampRecord(*rs, QString());
    if ((err = rs->update()))
        return fail(err);
    // A changed key of an edited header takes its fields along.
    if (m_mode == Mode::Edit && !sameKey) {
        // Inside the same transaction as the header, so that a failure cannot leave fields under a
        // key without a header.
        err = forms.execute(
            QStringLiteral("update formularfelder set type = ?, nr = ? where type = ? and nr = ?"),
            {newType, newNr, m_oldType, m_oldNr});
        if (err)
            return fail(err);
    }
    if ((err = forms.commit()))
        return err;
    // The copy starts after the header's commit and before the audit entry, so the content read
    // below is that of the form with its fields.
    if (m_mode == Mode::Copy && (err = copyFormFields(forms, m_oldType, m_oldNr, newType, newNr)))
        return err;
    // For a new or copied form `before` is an empty row, as there was no earlier content under
    // that key.
    return audit::recordInSessionDocuments(audit::Kind::PrintForm, newType + u' ' + QString::number(newNr), before,
                                           audit::printFormContent(forms, newType, newNr));
}

} // namespace pondra
