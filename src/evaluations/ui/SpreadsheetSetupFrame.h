#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

namespace pondra {

class DatabaseFiles;

// The column selection of an evaluation's spreadsheet: one tick per column,
// stored in the standard text of the evaluation on "Speichern".
class SpreadsheetSetupFrame : public QFrame
{
    Q_OBJECT

public:
    // Reads and stores through files (the program's connections by default).
    explicit SpreadsheetSetupFrame(QWidget* parent = nullptr);
    explicit SpreadsheetSetupFrame(DatabaseFiles& files, QWidget* parent = nullptr);

    // Fills the list with the key's column headings, ticked when selected;
    // selects the first entry and shows the frame. false when a database
    // cannot be opened (the message has been shown).
    bool load(const QString& key);

    QListWidget* list() const { return m_list; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    // Hidden again after "Speichern" or "Abbrechen".
    void closed();

private:
    void save();
    void finish();

    DatabaseFiles& m_files;
    QString m_key;
    QLabel* m_caption = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace pondra
