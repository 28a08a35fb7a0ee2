#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolBar;

namespace pondra {

class MainWindow;
class ResourceEditorModel;

// The translators' window over `STRINGS` (resource mode): a grid whose edits
// are stored at once, the export of one language to LanData<n>.txt and the
// rebuild of the table from the program's own texts.
class ResourceEditorWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ResourceEditorWindow(MainWindow& main);

    // Opens the window as a child of main, or brings the open one to the front.
    static ResourceEditorWindow* open(MainWindow& main);

    ResourceEditorModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QWidget* exportFrame() const { return m_frame; }

    // Toolbar "export": the language list anew, the first entry selected.
    void showExportFrame();
    // "Export": the selected language into its file in the program folder.
    void exportSelected();
    // Toolbar "load": asks, rebuilds STRINGS and ends the program.
    void reload();
    // Toolbar "exit".
    void closeEditor();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildFrame();
    void loadGrid();
    void placeFrame();

    QPointer<MainWindow> m_main;
    QToolBar* m_toolBar = nullptr;
    QTableView* m_grid = nullptr;
    ResourceEditorModel* m_model = nullptr;
    QWidget* m_frame = nullptr;
    QListWidget* m_languages = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_label = nullptr;
};

// Puts the window behind the resource menu's entry "Start Resource-Editor ".
void installResourceEditor();

} // namespace pondra
