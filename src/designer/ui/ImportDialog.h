#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace pondra {

namespace db {
class Database;
}

// Reads an exchange file into a "WS" form of the number the user gives.
// Without a number above 0 nothing is read (the number field gets the focus).
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportDialog(db::Database& forms, QWidget* parent = nullptr);

    QLineEdit* fileField() const { return m_file; }
    QLineEdit* numberField() const { return m_number; }
    QPushButton* readButton() const { return m_read; }
    // Whether a file was read (or refused as not being one); the tree reloads then.
    bool finished() const { return m_finished; }

    void read();
    void browse();

private:
    db::Database& m_forms;
    QLineEdit* m_file = nullptr;
    QLineEdit* m_number = nullptr;
    QPushButton* m_read = nullptr;
    bool m_finished = false;
};

} // namespace pondra
