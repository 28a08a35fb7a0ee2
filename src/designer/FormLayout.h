#pragma once

#include "DbError.h"
#include "PrintForm.h"

#include <QList>
#include <QPoint>
#include <QString>

namespace pondra {

namespace db {
class Database;
}

// The layout of one print form as the layout editor changes it: the header's
// sections 0 to 5 and their fields in designer order (section, Sort). Nothing
// reaches the database before save().
class FormLayout
{
public:
    static constexpr int Grid = 144;         // twips of one column or row
    static constexpr int SheetWidth = 11904; // A4 in twips
    static constexpr int SheetHeight = 16834;
    static constexpr int DefaultLineWidth = 200; // a line label without length

    // Down to the grid; negative values become 0.
    static qint32 snap(qint32 twips);

    db::Error load(db::Database& forms, const QString& type, int nr);

    const FormHeader& header() const { return m_header; }
    bool sectionShown(int k) const;
    QString type() const { return m_type; }
    int number() const { return m_nr; }
    int fieldCount() const { return int(m_fields.size()); }
    const FormField& field(int i) const { return m_fields.at(i); }
    // The field of section/sort; -1 when there is none.
    int indexOf(int section, int sort) const;
    // Section origin + (X, Y) in twips of the sheet.
    QPoint fieldOrigin(int i) const;
    QPoint sectionOrigin(int section) const;
    // The sheet follows the form's orientation.
    QSize sheetSize() const;

    // A label dropped with its top-left at sheet position `drop`: the place
    // relative to the section, snapped. Returns the stored place.
    QPoint drop(int i, const QPoint& drop);
    void moveTo(int i, qint32 x, qint32 y);
    void setColumn(int i, int column) { moveTo(i, column * Grid, field(i).y); }
    void setRow(int i, int row) { moveTo(i, field(i).x, row * Grid); }
    // Moves by whole grid steps (arrow keys); never left of or above the origin.
    void step(int i, int columns, int rows);
    // A line's length in columns ("Spalten").
    void setLineColumns(int i, int columns);
    void toggleNoPrint(int i);
    void setFont(int i, const QString& face, double size, bool bold, bool italic, int color);

    bool isChanged() const { return m_changed; }
    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_history.size(); }
    // The field an undo or redo touched; -1 when there was nothing to do.
    int undo();
    int redo();

    // Writes noprint, X, Y, FontName, FontSize, Bold, Italic, Color and fx of
    // every field into its row (the form's rows of sections 0 to 5 in
    // designer order) in one transaction and clears the changed flag. Rows
    // that no longer match the loaded fields (the form was changed meanwhile)
    // are an error and nothing is written.
    db::Error save(db::Database& forms);
    // The same writing without touching the changed flag (a copy of the form for the preview).
    db::Error writeLayout(db::Database& forms) const;

private:
    struct Edit
    {
        int index;
        FormField before;
        FormField after;
    };
    void apply(int i, const FormField& after);

    QString m_type;
    int m_nr = 0;
    FormHeader m_header;
    QList<FormField> m_fields;
    QList<Edit> m_history;
    int m_done = 0;
    bool m_changed = false;
};

// The font values the font dialog shows for a field and hands back on OK.
struct FontChoice
{
    QString face;
    double size = 0;
    bool bold = false;
    bool italic = false;
    int color = 0;
};

// The field after the font dialog's OK: a value the user changed from what
// the dialog showed is taken, every other keeps its stored value exactly, so
// a face this machine lacks (and shows as a substitute) keeps its stored name
// and a size the dialog rounds keeps its stored digits.
FormField fontChosen(const FormField& stored, const FontChoice& shown, const FontChoice& chosen);

// Column of a field, X / 144, and likewise the row; a line's "Spalten" is fx / 144.
inline int gridOf(qint32 twips)
{
    return twips / FormLayout::Grid;
}

} // namespace pondra
