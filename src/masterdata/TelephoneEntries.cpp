/*
 * Offers one input per telephone kind and stores the filled ones as TEL rows of one customer.
 * open() reads the customer from the request and the kinds from TELEFON, and save() matches its
 * inputs to those kinds by position, so open() must come first and the kinds' order must be kept.
 * All rows are written in one transaction.
 */
#include "TelephoneEntries.h"

#include "Database.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"

namespace pondra {

using db::RecordsetType;

db::Error TelephoneEntries::open(int mode, const QString& request)
{
    m_mode = mode;
    m_customer = leadingInt32(NthField(request, u';', 2));
    m_name = NthField(request, u';', 6);
    // Cleared before the database is reached, so a failed or repeated open() leaves no kinds from
    // an earlier call.
    m_kinds.clear();
    db::Error e;
    db::Database* master = m_files.connection(DbRole::MasterData, &e);
    if (!master)
        return e;
    auto rs = master->openRecordset(QStringLiteral("select * from TELEFON order by +nr"), RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext())
        m_kinds.append({rs->value(0).toString().trimmed(), rs->value(1).toString().trimmed()});
    return {};
}

QString TelephoneEntries::caption() const
{
    return tx(m_mode == 1 ? 1045 : 1044) + u' ' + m_name + tx(1083) + u' ' + QString::number(m_customer);
}

db::Error TelephoneEntries::save(const QStringList& inputs, const QString& user, int* stored)
{
    int count = 0;
    db::Error e;
    db::Database* master = m_files.connection(DbRole::MasterData, &e);
    if (!master)
        return e;
    e = master->beginTransaction();
    for (int i = 0; !e && i < m_kinds.size() && i < inputs.size(); ++i) {
        const QString number = inputs[i].trimmed();
        if (number.isEmpty())
            continue;
        auto rs = master->openRecordset(QStringLiteral("select * from TEL where 1 = 0"), RecordsetType::Dynaset, &e);
        if (!rs)
            break;
        e = rs->addNew();
        // The values are set by column position and must follow the column order of TEL. Since
        // count grows only after a stored row, skipped inputs leave no gap: the inputs "", "123",
        // "", "456" are numbered 1 and 2.
        const QVariantList values = {count + 1, m_customer, m_kinds[i].nr, number, 1};
        for (int c = 0; !e && c < values.size(); ++c)
            e = rs->setValue(c, values[c]);
        if (!e) {
            stampRecord(*rs, user);
            e = rs->update();
        }
        if (!e)
            ++count;
    }
    if (e) {
        master->rollback();
        count = 0;
    } else {
        e = master->commit();
    }
    if (stored)
        *stored = count;
    return e;
}

} // namespace pondra
