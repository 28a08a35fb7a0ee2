#pragma once

#include "HeaderRecord.h"

#include <QDialog>
#include <QList>

class QWidget;

namespace pondra {

// The header editor: one control per `formulare` column (a check box for
// yes/no columns), in column order, for changing a header, making a new one
// or copying a form under a new type and number.
class HeaderEditorDialog : public QDialog
{
    Q_OBJECT

public:
    HeaderEditorDialog(db::Database& forms, QWidget* parent = nullptr);

    // Reads the header; false (with a message shown) when it cannot be read.
    // nodeText names the form in the caption.
    bool open(HeaderRecord::Mode mode, const QString& type, int nr, const QString& nodeText);
    HeaderRecord& record() { return m_record; }
    // The control of a column by name; nullptr when there is none.
    QWidget* control(const QString& column) const;

    // Takes the controls' values and writes; closes on success.
    bool save();

private:
    void build();
    void pull();

    db::Database& m_forms;
    HeaderRecord m_record;
    QList<QWidget*> m_controls;
};

} // namespace pondra
