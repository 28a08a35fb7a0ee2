/*
 * Renders the first page of a slip with a layout that has not been saved. render copies the header
 * and field rows of the form into a private database in a temporary folder, writes the layout over
 * them and lets the print engine read its forms from there, so the real forms database is only
 * read. The private database is created at the first rendering and reused, with its two form
 * tables emptied and refilled each time.
 */
#include "LayoutPreview.h"

#include "Database.h"
#include "DocumentPrint.h"
#include "FormLayout.h"
#include "Installation.h"
#include "PageTarget.h"
#include "Recordset.h"

namespace pondra {

namespace {

// Replaces the rows of a table in `to` with the rows of the same statement in `from`.
db::Error copyRows(db::Database& from, db::Database& to, const QString& table, const QString& where,
                   const QVariantList& params)
{
    // Empties the whole table, not just the rows that match the condition, so nothing of a form
    // rendered earlier stays behind.
    db::Error err = to.execute(QStringLiteral("delete * from [%1]").arg(table));
    if (err)
        return err;
    const QString sql = QStringLiteral("select * from [%1] where %2").arg(table, where);
    auto source = from.openRecordset(sql, params, db::RecordsetType::Snapshot, &err);
    if (!source)
        return err;
    // After the delete the same statement finds no rows here; it serves to open the table with
    // matching columns for adding.
    auto target = to.openRecordset(sql, params, db::RecordsetType::Dynaset, &err);
    if (!target)
        return err;
    // Columns are paired by position, and those that only one side has are left out.
    const int columns = qMin(source->fieldCount(), target->fieldCount());
    for (; !source->eof(); source->moveNext()) {
        if ((err = target->addNew()))
            return err;
        for (int c = 0; c < columns; ++c)
            target->setValue(c, source->value(c));
        if ((err = target->update()))
            return err;
    }
    return {};
}

} // namespace

LayoutPreview::LayoutPreview() = default;
// Defined here because the header only declares Database, and unique_ptr needs the full type to
// delete it. m_copy is declared after m_dir and so is destroyed first, which closes the database
// before its folder is removed.
LayoutPreview::~LayoutPreview() = default;

qint32 LayoutPreview::latestWeighing(db::Database& documents)
{
    // A completed weighing shows every field; an open one when there is none.
    for (const char* sql : {"select max(Nr) from WIE where Gewicht > 0", "select max(Nr) from WIE"}) {
        auto rs = documents.openRecordset(QString::fromLatin1(sql), db::RecordsetType::Snapshot);
        // max() without matching rows still returns one row, holding null. That reads as 0 and
        // leads on to the second statement.
        if (rs && !rs->eof() && rs->value(0).toInt() > 0)
            return rs->value(0).toInt();
    }
    return 0;
}

QImage LayoutPreview::render(const FormLayout& layout, db::Database& forms, const PrintSources& sources,
                             qint32 weighing, double scale, QString* error)
{
    db::Error err;
    if (!m_copy) {
        const QString path = m_dir.filePath(QStringLiteral("PreviewForm.db"));
        // An unusable folder ends the test before err is set; the empty description then selects
        // the folder's own error text.
        if (!m_dir.isValid() || (err = Installation::createDatabase(path, QStringLiteral("PondraForm")))) {
            *error = err.description.isEmpty() ? m_dir.errorString() : err.description;
            return {};
        }
        m_copy = db::Database::open(path, {}, &err);
        if (!m_copy) {
            *error = err.description;
            return {};
        }
    }
    const QVariantList key = {layout.type(), layout.number()};
    err = copyRows(forms, *m_copy, QStringLiteral("formulare"), QStringLiteral("Typ = ? and Nr = ?"), key);
    if (!err)
        err = copyRows(forms, *m_copy, QStringLiteral("formularfelder"),
                       QStringLiteral("type = ? and nr = ?"), key);
    // Must follow both copies: writeLayout changes existing rows and reports an error if they do
    // not match the loaded fields. A form whose rows were changed in the database meanwhile
    // therefore gives an error instead of a picture.
    if (!err)
        err = layout.writeLayout(*m_copy);
    if (err) {
        *error = err.description;
        return {};
    }
    // Works on a copy, so the caller's sources keep their own forms database and form number.
    PrintSources own = sources;
    own.forms = m_copy.get();
    own.company.vk2preis = qint16(layout.number()); // the slip takes the form being edited
    DocumentPrintEngine engine(own);
    const auto doc = engine.preview(PrintRequest::parse(PrintRequest::make(weighing, -1)),
                                    QSizeF(A4WidthTwips, A4HeightTwips), scale);
    // A result without errors may still have no pages, so the count is checked before page 1 is
    // fetched.
    if (!doc->result().ok() || doc->pageCount() < 1) {
        *error = doc->result().errorText;
        return {};
    }
    return doc->page(1);
}

} // namespace pondra
