/*
 * Shows the installed printers, copies the chosen one into the standard or the form field, and
 * converts between stored printer names and the text in those fields. The constructor builds the
 * widgets with text numbers as captions, translates them, then fills the list and both fields from
 * the configuration. The fields hold the choice until save converts them back, updates the shared
 * configuration and writes it; the close button leaves the configuration as it was.
 */
#include "PrinterDialog.h"

#include "FormTranslator.h"
#include "Printers.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace pondra {

namespace {
constexpr int TextPdfFile = 4762;
}

QString printerFieldText(const QString& storedName)
{
    // An unset name gives an empty field, which printerStoredName turns back into "?".
    if (!printerNameSet(storedName))
        return {};
    if (storedName == PdfPrinterName)
        return tx(TextPdfFile);
    return storedName;
}

QString printerStoredName(const QString& fieldText)
{
    // The fields can be typed into, so outer blanks are dropped before comparing and storing: "
    // Office " is stored as "Office".
    const QString name = fieldText.trimmed();
    if (name.isEmpty())
        return QStringLiteral("?");
    // The comparison is exact, so this text must be the one printerFieldText and the last list
    // entry show.
    if (name == tx(TextPdfFile))
        return PdfPrinterName;
    return name;
}

// config must not be null: the fields are filled from it here and save writes through the same
// pointer.
PrinterDialog::PrinterDialog(WorkstationConfig* config, QWidget* parent)
    : QDialog(parent), m_config(config), m_list(new QListWidget(this)), m_standard(new QLineEdit(this)),
      m_form(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PrinterDialog"));
    setWindowTitle(QStringLiteral("1076"));
    setModal(true);

    auto* takeStandardButton = new QPushButton(QStringLiteral("1078"), this);
    auto* takeFormButton = new QPushButton(QStringLiteral("1079"), this);
    auto* saveButton = new QPushButton(QStringLiteral("1013"), this);
    auto* closeButton = new QPushButton(QStringLiteral("1080"), this);
    takeStandardButton->setObjectName(QStringLiteral("takeStandard"));
    takeFormButton->setObjectName(QStringLiteral("takeForm"));
    saveButton->setObjectName(QStringLiteral("save"));
    closeButton->setObjectName(QStringLiteral("close"));
    m_standard->setObjectName(QStringLiteral("standard"));
    m_form->setObjectName(QStringLiteral("form"));
    m_list->setObjectName(QStringLiteral("printers"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("1077"), this), 0, 0, 1, 2);
    grid->addWidget(m_list, 1, 0, 1, 2);
    grid->addWidget(takeStandardButton, 2, 0);
    grid->addWidget(m_standard, 2, 1);
    grid->addWidget(takeFormButton, 3, 0);
    grid->addWidget(m_form, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(takeStandardButton, &QPushButton::clicked, this, &PrinterDialog::takeStandard);
    connect(takeFormButton, &QPushButton::clicked, this, &PrinterDialog::takeForm);
    // A double click fills the standard field; the form field has just its button.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &PrinterDialog::takeStandard);
    connect(saveButton, &QPushButton::clicked, this, &PrinterDialog::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Runs after the widgets and the title have their numbers, and before the width below is
    // measured, which needs the translated title.
    translateForm(this);
    // Wide enough for the whole title beside the title bar's icon and buttons
    // (title bars draw it in a bolder font).
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 6 / 5 + 160);

    // Filled after the translation: a printer may have a numeric name.
    for (const QString& name : installedPrinters())
        m_list->addItem(name);
    m_list->addItem(tx(TextPdfFile));
    m_standard->setText(printerFieldText(config->printerStandard));
    m_form->setText(printerFieldText(config->printerVordruck));
}

void PrinterDialog::copySelection(QLineEdit* field)
{
    // Without a current entry the field keeps its text.
    if (QListWidgetItem* item = m_list->currentItem())
        field->setText(item->text());
}

void PrinterDialog::takeStandard()
{
    copySelection(m_standard);
}

void PrinterDialog::takeForm()
{
    copySelection(m_form);
}

void PrinterDialog::save()
{
    // The configuration changes before the write, so the running program uses the new names even
    // when the file could not be written.
    m_config->printerStandard = printerStoredName(m_standard->text());
    m_config->printerVordruck = printerStoredName(m_form->text());
    m_config->writePrinters(); // a failed write is not reported
    accept();
}

} // namespace pondra
