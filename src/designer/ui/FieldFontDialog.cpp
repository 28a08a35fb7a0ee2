/*
 * Builds the font dialog for one field and reads the user's choice back from its widgets. The
 * constructor fills the widgets from the field and then keeps what they show in m_shown, the state
 * to compare a later choice with. chosen reads the widgets at any time and writes nothing to the
 * field.
 */
#include "FieldFontDialog.h"

#include "PrintForm.h"
#include "Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace pondra {

FieldFontDialog::FieldFontDialog(const FormField& field, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fieldFontDialog"));
    setWindowTitle(tx(2279));
    m_face = new QFontComboBox(this);
    m_face->setObjectName(QStringLiteral("fontFace"));
    m_face->setEditable(true);
    // The stored name as text: selecting it as a font would show the
    // family fontconfig substitutes for it.
    m_face->setCurrentIndex(-1);
    m_face->setEditText(field.fontName);
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("fontMissing"));
    m_size = new QDoubleSpinBox(this);
    m_size->setObjectName(QStringLiteral("fontSize"));
    // Must precede setValue: a spin box starts with a maximum of 99.99 and would cut a stored 120
    // down to that.
    m_size->setRange(0, 999); // 0 and 99 are the engine's "keep" values
    m_size->setDecimals(2);
    m_size->setValue(field.fontSize);
    m_bold = new QCheckBox(tx(1932), this);
    m_bold->setObjectName(QStringLiteral("fontBold"));
    m_bold->setChecked(field.bold);
    m_italic = new QCheckBox(tx(1933), this);
    m_italic->setObjectName(QStringLiteral("fontItalic"));
    m_italic->setChecked(field.italic);
    m_color = new QComboBox(this);
    m_color->setObjectName(QStringLiteral("fontColor"));
    fillColours(field.color);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("fontOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tx(1010));
    auto* form = new QFormLayout(this);
    form->addRow(tx(2273), m_face);
    form->addRow(QString(), m_missing);
    form->addRow(tx(3185), m_size);
    form->addRow(QString(), m_bold);
    form->addRow(QString(), m_italic);
    form->addRow(tx(1934), m_color);
    form->addRow(buttons);

    // Taken after all widgets are filled and through the same reader as the final choice, so
    // rounding affects both alike: a stored 9.756 reads 9.76 in each.
    m_shown = chosen();
    // The name was set before the signal is connected, so the first note needs a direct call.
    updateMissingNote();
    connect(m_face, &QComboBox::editTextChanged, this, &FieldFontDialog::updateMissingNote);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

FontChoice FieldFontDialog::chosen() const
{
    // The face is the text as typed, listed or not; the colour is the entry's data, not its index.
    return {m_face->currentText(), m_size->value(), m_bold->isChecked(), m_italic->isChecked(),
            m_color->currentData().toInt()};
}

// The 16 palette colours; a stored value outside them (an older dialog wrote
// RGB values) is offered as its own entry so that it can stay.
void FieldFontDialog::fillColours(int stored)
{
    for (int k = 0; k < 16; ++k) {
        QPixmap swatch(16, 16);
        swatch.fill(paletteColor(k));
        m_color->addItem(QIcon(swatch), QString::number(k), k);
    }
    // A stored 255 becomes a seventeenth entry, so the findData below has a match for every stored
    // value.
    if (stored < 0 || stored > 15)
        m_color->addItem(QString::number(stored), stored);
    m_color->setCurrentIndex(m_color->findData(stored));
}

void FieldFontDialog::updateMissingNote()
{
    const QString face = m_face->currentText();
    // An empty name counts as installed, so clearing the box shows no note. Case is ignored:
    // "arial" matches "Arial".
    const bool installed = face.isEmpty() || QFontDatabase::families().contains(face, Qt::CaseInsensitive);
    m_missing->setText(installed ? QString() : tx(5714).arg(face));
    m_missing->setVisible(!installed);
}

} // namespace pondra
