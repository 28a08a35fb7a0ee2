#pragma once

#include "FormLayout.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;

namespace pondra {

// The layout editor's font dialog: face, size, bold, italic and palette
// colour of one field, preset from its stored values. The stored face is
// shown by name even when this machine does not have it.
class FieldFontDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FieldFontDialog(const FormField& field, QWidget* parent = nullptr);

    // The values as the dialog showed them when it opened, and as they are now.
    FontChoice shown() const { return m_shown; }
    FontChoice chosen() const;

private:
    void fillColours(int stored);
    void updateMissingNote();

    QFontComboBox* m_face = nullptr;
    QLabel* m_missing = nullptr;
    QDoubleSpinBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QComboBox* m_color = nullptr;
    FontChoice m_shown;
};

} // namespace pondra
