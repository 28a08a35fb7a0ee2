/*
 * Shows a form header as one editable control per column and writes the changed values back.
 * open() reads the record, presets the key of a new header and then calls build(); save() calls
 * pull() to bring the controls' values into the record before writing it. Controls and columns are
 * matched by position, so m_controls has to keep the order of the record's columns.
 */
#include "HeaderEditorDialog.h"

#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "FormCatalogue.h"
#include "Messages.h"
#include "TextRules.h"
#include "Texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pondra {

HeaderEditorDialog::HeaderEditorDialog(db::Database& forms, QWidget* parent) : QDialog(parent), m_forms(forms)
{
    setObjectName(QStringLiteral("headerEditor"));
    setModal(true);
}

bool HeaderEditorDialog::open(HeaderRecord::Mode mode, const QString& type, int nr, const QString& nodeText)
{
    const db::Error err = m_record.open(m_forms, mode, type, nr);
    if (err) {
        showDatabaseError(err, QStringLiteral("OpenHeader"));
        return false;
    }
    switch (mode) {
    case HeaderRecord::Mode::Edit:
        setWindowTitle(tx(1044) + u' ' + nodeText);
        break;
    case HeaderRecord::Mode::New: {
        // A new header of the node's type gets the next free number.
        int next = 1;
        nextFormNumber(m_forms, type, &next);
        m_record.columns()[0].value = type;
        m_record.columns()[1].value = next;
        setWindowTitle(tx(1045));
        break;
    }
    case HeaderRecord::Mode::Copy:
        setWindowTitle(tx(1340) + nodeText);
        break;
    }
    // build() copies the column values into the controls, so it comes after the presets above. It
    // appends controls and sets the dialog's layout, which makes open() a call for once per
    // dialog.
    build();
    return true;
}

void HeaderEditorDialog::build()
{
    auto* inner = new QWidget;
    auto* form = new QFormLayout(inner);
    for (const HeaderRecord::Column& c : m_record.columns()) {
        QWidget* w = nullptr;
        if (c.type == db::FieldType::Boolean) {
            auto* box = new QCheckBox(inner);
            // A number other than 0 counts as yes, so both 1 and -1 tick the box; null leaves it
            // unticked.
            box->setChecked(!c.value.isNull() && c.value.toInt() != 0);
            w = box;
        } else {
            auto* edit = new QLineEdit(c.value.isNull() ? QString() : c.value.toString(), inner);
            // The validator also marks the field as a number: pull() looks for it to decide
            // between an integer and text.
            if (c.type != db::FieldType::Text && c.type != db::FieldType::Memo &&
                c.type != db::FieldType::FixedText)
                edit->setValidator(new QIntValidator(edit));
            w = edit;
        }
        // control() finds the widget again by this name, ignoring case.
        w->setObjectName(c.name);
        form->addRow(c.name, w);
        m_controls.append(w);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("headerSave"));
    connect(buttons, &QDialogButtonBox::accepted, this, &HeaderEditorDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    resize(420, 600);
}

QWidget* HeaderEditorDialog::control(const QString& column) const
{
    for (QWidget* w : m_controls)
        if (w->objectName().compare(column, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

void HeaderEditorDialog::pull()
{
    QList<HeaderRecord::Column>& columns = m_record.columns();
    for (int c = 0; c < columns.size() && c < m_controls.size(); ++c) {
        if (auto* box = qobject_cast<QCheckBox*>(m_controls[c])) {
            columns[c].value = box->isChecked();
        } else if (auto* edit = qobject_cast<QLineEdit*>(m_controls[c])) {
            const bool number = edit->validator() != nullptr;
            columns[c].value = number ? QVariant(leadingInt32(edit->text())) : QVariant(edit->text());
        }
    }
}

bool HeaderEditorDialog::save()
{
    pull();
    const db::Error err = m_record.save(m_forms);
    // After a failed write the dialog stays open with the input in place, so saving can be tried
    // again.
    if (err) {
        showDatabaseError(err, QStringLiteral("SaveHeader"));
        return false;
    }
    accept();
    return true;
}

} // namespace pondra
