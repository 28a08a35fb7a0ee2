#pragma once

#include "DbError.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

namespace pondra {

namespace db {
class Database;
}
struct FormHeader;

// One row of `forms`: an entry of the designer's catalogue tree.
struct CatalogueEntry
{
    QString table;   // form type, trailing blanks trimmed ("WS")
    QString caption; // column 1: a text number
    bool mainTable = false;
    bool display = false;
    QString subTable;
    QString parentTable;
    bool show = false;
    QString sql; // lists the entry's forms; empty: every row of `table`

    // Text of the top node: the text of column 1 when it is a number other
    // than 0, else "Wiegeschein".
    QString nodeText() const;
    QString topKey() const { return table; }
    QString topTag() const { return QStringLiteral("TAB;") + table; }
};

// One form listed under an entry.
struct CatalogueForm
{
    QString type;
    int nr = 0;
    QString name;

    // "WS;" + number for weighing slips, else type;NN;
    QString key() const;
    QString text() const; // "NN, name"
    QString tag() const { return QStringLiteral("REC;") + type; }
};

// Parses a form node key back into type and number; false for a top node.
bool parseFormKey(const QString& key, QString* type, int* nr);

db::Error loadCatalogueEntries(db::Database& forms, QList<CatalogueEntry>* out);
// The forms of an entry by its query (or the whole table).
db::Error listEntryForms(db::Database& forms, const CatalogueEntry& entry, QList<CatalogueForm>* out);

// Highest number of the type's headers + 1; 1 when there is none.
db::Error nextFormNumber(db::Database& forms, const QString& type, int* out);

// A new "WS" form from the standard tables of the system database: every FL
// row of type "WS" becomes a header and every FF row of type "WS" a field,
// column by column, with the next free number. One transaction.
db::Error newFormFromStandard(db::Database& forms, db::Database& system, int* newNr);

// Copies the fields of form type/fromNr to toType/toNr (columns 2 to 23 from
// the old rows), each stamped with user "COPY". The source stays unchanged.
db::Error copyFormFields(db::Database& forms, const QString& type, int fromNr, const QString& toType,
                         int toNr);

enum class DeleteOutcome { Deleted, RefusedFormOne };
// Form 1 is never deleted; any other goes with its fields, without asking.
db::Error deleteForm(db::Database& forms, const QString& type, int nr, DeleteOutcome* outcome);

// Writes the exchange file of the form of a node key into folder; a top node
// (no form number) writes nothing and leaves *written empty.
db::Error exportForm(db::Database& forms, const QString& key, const QString& folder, QString* written);

// Whether the file's first line is the header line of an exchange file.
bool looksLikeExchangeFile(const QString& path);

enum class ImportOutcome { Imported, NeedNumber, NotAnExchangeFile, Refused, NoFileName };
// The import dialog's rule: nothing is read without a file name or with a
// number that is not above 0; a file that does not begin with a header line
// changes nothing. A file with any other fault is Refused and leaves the
// form untouched; the returned error names the first bad line.
db::Error importForm(db::Database& forms, const QString& path, const QString& numberText,
                     ImportOutcome* outcome);

// The page sketch of a form header at one sixth of the page, in twips of the sketch.
struct SketchMark
{
    int section = 0;
    bool continuation = false; // on the second outline, light green
    QPoint at;                 // where the section number stands
    int lineEndX = 0;          // the line runs from `at` to this x
};
struct PageSketch
{
    QRect first;
    QRect second;
    QList<SketchMark> marks;
};
PageSketch pageSketch(const FormHeader& header);

} // namespace pondra
