#pragma once

#include "DatabaseFiles.h"
#include "DbError.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondra {

// One telephone kind of the code table TELEFON (Nr, Text).
struct TelephoneKind
{
    QString nr;
    QString text;
    QString label() const { return nr + u' ' + text; }
};

// The telephone entries editor of a customer without entries: one input per
// telephone kind; the filled inputs become TEL rows.
class TelephoneEntries
{
public:
    explicit TelephoneEntries(DatabaseFiles& files) : m_files(files) {}

    // Request: field 2 = customer number, field 6 = customer name.
    db::Error open(int mode, const QString& request);

    const QList<TelephoneKind>& kinds() const { return m_kinds; }
    qint32 customer() const { return m_customer; }
    QString caption() const;

    // Stores one TEL row per non-empty input (running number from 1).
    db::Error save(const QStringList& inputs, const QString& user, int* stored = nullptr);

private:
    DatabaseFiles& m_files;
    QList<TelephoneKind> m_kinds;
    qint32 m_customer = 0;
    QString m_name;
    int m_mode = 0;
};

} // namespace pondra
