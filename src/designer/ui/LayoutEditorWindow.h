#pragma once

#include "FormLayout.h"

#include <QHash>
#include <QMainWindow>

#include <memory>

class QAction;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

namespace pondra {

namespace db {
class Database;
}
class LayoutCanvas;
class LayoutPreview;

// The layout editor of one print form: the tree of sections and fields, the
// sheet with a label per field, the property panel of the selected field and
// a preview of the slip. Rules live in FormLayout; this window shows them.
class LayoutEditorWindow : public QMainWindow
{
    Q_OBJECT

public:
    LayoutEditorWindow(db::Database& forms, QWidget* parent = nullptr);
    ~LayoutEditorWindow() override;

    // Loads the form; false (with a message shown) when it cannot be read.
    bool open(const QString& type, int nr);

    FormLayout& layout() { return m_layout; }
    LayoutCanvas* canvas() const { return m_canvas; }
    QTreeWidget* tree() const { return m_tree; }
    // The slip of the latest saved weighing with the layout as it stands.
    QLabel* preview() const { return m_preview; }
    void refreshPreview();
    void selectField(int i);

    // Toolbar: save writes and closes; back asks text 1004 when changed.
    void save();
    void back();
    void undo();
    void redo();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    QWidget* buildPanel();
    void fillTree();
    void showField(int i);
    void onEdited(int i);
    void changeFont();
    void toggleNoPrint();
    void applyTyped();
    void updateActions();

    db::Database& m_forms;
    FormLayout m_layout;
    LayoutCanvas* m_canvas = nullptr;
    QLabel* m_preview = nullptr;
    QTimer* m_previewTimer = nullptr;
    std::unique_ptr<LayoutPreview> m_previewer;
    QTreeWidget* m_tree = nullptr;
    QHash<int, QTreeWidgetItem*> m_items;
    QFormLayout* m_form = nullptr;
    QAction* m_save = nullptr;
    QAction* m_back = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QCheckBox* m_noPrint = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QLineEdit* m_x = nullptr;
    QLineEdit* m_y = nullptr;
    QLineEdit* m_fontName = nullptr;
    QLineEdit* m_fontSize = nullptr;
    QLineEdit* m_color = nullptr;
    QLineEdit* m_lineWidth = nullptr;
    QLineEdit* m_length = nullptr;
    QSpinBox* m_column = nullptr;
    QSpinBox* m_row = nullptr;
    QSpinBox* m_columns = nullptr;
    QPushButton* m_fontButton = nullptr;
    bool m_showing = false;
    bool m_done = false;
};

} // namespace pondra
