/*
 * Shows the STRINGS table of the resource database in an editable grid, exports one language to a
 * file and reloads the table from the data built into the program. open() creates the window, or
 * finds the one already there, and loadGrid fills the model behind the grid. The export runs from
 * a frame that floats over the grid: showExportFrame prepares it and exportSelected does the work.
 * Both reload and closeEditor empty the model before they go on.
 */
#include "ResourceEditorWindow.h"

#include "DatabaseFiles.h"
#include "FieldDefs.h"
#include "MainWindow.h"
#include "Messages.h"
#include "ResourceEditor.h"
#include "ResourceEditorModel.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"
#include "ToolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace pondra {

namespace {

constexpr int TextLoadingList = 1460;
constexpr int TextBack = 1031;
constexpr int TextFileNotWritten = 5580;

// The key becomes the object name, by which the action can be found whatever its caption says.
QAction* addTool(QToolBar* bar, const char* key, const QString& caption, const QIcon& icon)
{
    QAction* a = bar->addAction(icon, caption);
    a->setObjectName(QLatin1String(key));
    return a;
}

} // namespace

ResourceEditorWindow::ResourceEditorWindow(MainWindow& main) : m_main(&main)
{
    setWindowTitle(QStringLiteral("Resource-Editor"));
    // The window deletes itself when closed, so a pointer returned by open() must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(addTool(m_toolBar, "exit", tx(TextBack) + QStringLiteral("  "),
                    themedIcon("go-previous", QStyle::SP_ArrowBack)),
            &QAction::triggered, this, &ResourceEditorWindow::closeEditor);
    connect(addTool(m_toolBar, "export", QStringLiteral("Export data "),
                    themedIcon("document-properties", QStyle::SP_FileDialogDetailedView)),
            &QAction::triggered, this, &ResourceEditorWindow::showExportFrame);
    QAction* load = addTool(m_toolBar, "load", QStringLiteral("Reload"),
                            themedIcon("view-refresh", QStyle::SP_BrowserReload));
    load->setToolTip(QStringLiteral("Load new data after Programm update  "));
    connect(load, &QAction::triggered, this, &ResourceEditorWindow::reload);

    m_model = new ResourceEditorModel(this);
    // Edits are stored from within the model, where no caller waits for a result, so a failure
    // arrives as a signal and is shown here.
    connect(m_model, &ResourceEditorModel::storeFailed, this,
            [](const db::Error& error) { showDatabaseError(error, QStringLiteral("STRINGS")); });
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setModel(m_model);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The editing box lies over the cell; typing starts it, leaving it stores.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid, 1);

    buildFrame();
}

void ResourceEditorWindow::buildFrame()
{
    // The frame is a child of the window but is in no layout. That lets it lie over the grid, and
    // it is why placeFrame has to position it by hand.
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("exportFrame"));
    static_cast<QFrame*>(m_frame)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_frame->setAutoFillBackground(true);
    auto* title = new QLabel(QStringLiteral("Select Export-Language"), m_frame);
    m_languages = new QListWidget(m_frame);
    m_languages->setObjectName(QStringLiteral("languageList"));
    m_progress = new QProgressBar(m_frame);
    m_progress->setObjectName(QStringLiteral("exportProgress"));
    m_progress->hide();
    m_label = new QLabel(m_frame);
    m_label->setObjectName(QStringLiteral("exportLabel"));
    m_label->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_frame);
    cancel->setObjectName(QStringLiteral("exportCancel"));
    auto* start = new QPushButton(QStringLiteral("Export"), m_frame);
    start->setObjectName(QStringLiteral("exportStart"));
    // Cancel only hides the frame, which is built once and used again for the next export.
    connect(cancel, &QPushButton::clicked, m_frame, &QWidget::hide);
    connect(start, &QPushButton::clicked, this, &ResourceEditorWindow::exportSelected);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    auto* box = new QVBoxLayout(m_frame);
    box->addWidget(title);
    box->addWidget(m_languages, 1);
    box->addWidget(m_progress);
    box->addWidget(m_label);
    box->addLayout(buttons);
    m_frame->resize(360, 320);
    m_frame->hide();
}

ResourceEditorWindow* ResourceEditorWindow::open(MainWindow& main)
{
    // An editor that is already open is brought to the front as it is, without loading the rows
    // again.
    for (QMdiSubWindow* sub : main.area()->subWindowList()) {
        if (auto* editor = qobject_cast<ResourceEditorWindow*>(sub->widget())) {
            main.area()->setActiveSubWindow(sub);
            sub->raise();
            return editor;
        }
    }
    auto* editor = new ResourceEditorWindow(main);
    // The window joins the main window first, so it is already in place when loading sets the
    // column widths and reports errors.
    main.addChild(editor);
    editor->loadGrid();
    return editor;
}

void ResourceEditorWindow::loadGrid()
{
    if (m_main)
        m_main->showStatusMessage(tx(TextLoadingList));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DatabaseFiles& files = DatabaseFiles::instance();
    db::Error error;
    db::Database* resources = files.connection(DbRole::Resource, &error);
    db::TableDef table;
    // Each step runs only when the connection exists and the step before it left no error, so
    // error ends up holding the first failure.
    if (resources)
        error = resources->tableDef(QStringLiteral("STRINGS"), &table);
    QList<FieldRow> rows;
    if (resources && !error)
        error = loadFieldRows(files, QStringLiteral("STRINGS"), &rows);
    if (resources && !error)
        error = m_model->load(resources, StringsGrid::fromFields(rows, table));
    // The wait cursor is taken back before a message can open, or it would stay on while the user
    // has to answer.
    QApplication::restoreOverrideCursor();
    if (error)
        showDatabaseError(error, QStringLiteral("STRINGS"));

    // Column widths are stored in twips, 1440 to the inch, so the screen's resolution is needed:
    // 96 dpi gives a scale of 1.0, 120 dpi gives 1.25.
    const double scale = logicalDpiX() / 96.0;
    const QList<StringsColumn>& columns = m_model->grid().columns;
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).widthTwips != 0)
            m_grid->setColumnWidth(c, twipsToPixels(columns.at(c).widthTwips, scale));
    // Selects the first cell so that typing can start at once; an empty grid has no cell to
    // select.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
    if (m_main)
        m_main->showStatusMessage(QString());
}

void ResourceEditorWindow::showExportFrame()
{
    m_languages->clear();
    // The list starts at 0 while languages count from 1, so the first entry reads "0 Language 1".
    // exportSelected reads the leading number back, so the text must keep beginning with it.
    for (int k = 0; k < ResourceEditor::LastLanguage; ++k)
        m_languages->addItem(QStringLiteral("%1 Language %2").arg(k).arg(k + 1));
    m_languages->setCurrentRow(0);
    // Clears what an earlier export left in the frame: its path and its progress bar.
    m_label->clear();
    m_progress->hide();
    placeFrame();
    m_frame->show();
    m_frame->raise();
}

void ResourceEditorWindow::exportSelected()
{
    const QListWidgetItem* item = m_languages->currentItem();
    if (!item)
        return;
    // "2 Language 3" gives 2, and adding 1 makes it language 3.
    const int language = leadingInt32(item->text()) + 1;
    db::Error error;
    db::Database* resources = DatabaseFiles::instance().connection(DbRole::Resource, &error);
    if (!resources) {
        showDatabaseError(error, QStringLiteral("STRINGS"));
        return;
    }
    const QString path = ResourceEditor::exportPath(Session::instance().config.programFolder, language);
    const ResourceEditor::ExportResult result =
        ResourceEditor::exportLanguage(*resources, language, path, [this, &path](int position, int rows) {
            // Position 0 is the first report and the one that sets up the bar, as the number of
            // rows is not known here before. The range is 10 longer than the rows: with 90 rows it
            // ends at 100, and position 90 still leaves a gap.
            if (position == 0) {
                m_progress->setRange(0, rows + 10);
                m_progress->show();
                m_label->setText(path);
            }
            m_progress->setValue(position);
        });
    m_progress->hide();
    // Only one message appears: a database error comes first, and a file error is shown only
    // without one.
    if (result.error)
        showDatabaseError(result.error, QStringLiteral("STRINGS"));
    else if (!result.fileError.isEmpty())
        showMessage(
            {tx(1002),
             tx(TextFileNotWritten) + QStringLiteral("\n") + path + QStringLiteral("\n") + result.fileError,
             MsgIcon::Critical, MsgButtons::Ok});
}

void ResourceEditorWindow::reload()
{
    const Message question{QStringLiteral("Warning"),
                           QStringLiteral("Do you want to reload the data?") + u'\n' +
                               QStringLiteral("Data not exported will be lost"),
                           MsgIcon::Warning, MsgButtons::YesNo};
    // Any answer other than Yes leaves both the grid and the table as they are.
    if (showMessage(question) != MsgAnswer::Yes)
        return;
    // The grid lets go of its rows before the table behind them is replaced.
    m_model->clear();
    if (db::Database* resources = DatabaseFiles::instance().connection(DbRole::Resource))
        ResourceEditor::reloadStrings(*resources, ResourceEditor::programBlockSize(),
                                      ResourceEditor::programTable());
    // The texts of this run were read from the old rows: the next start uses the new ones.
    if (m_main)
        m_main->endQuietly();
}

void ResourceEditorWindow::closeEditor()
{
    m_model->clear();
    if (m_main)
        m_main->setTopForm(0);
    // Inside the main window the editor sits in an MDI subwindow, and closing only the editor
    // would leave that frame behind. Without such a parent the editor closes itself.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void ResourceEditorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the frame, so it has to be centred again after each change of size.
    placeFrame();
}

void ResourceEditorWindow::placeFrame()
{
    // In a window 1000 pixels wide, the 360 pixel frame gets x = 320.
    if (m_frame)
        m_frame->move((width() - m_frame->width()) / 2, (height() - m_frame->height()) / 2);
}

void installResourceEditor()
{
    // The handler is registered on the class, so no main window has to exist yet; the one whose
    // entry is chosen is passed in.
    MainWindow::setMenuHandler(MainWindow::ResourceEditorEntry,
                               [](MainWindow& main) { ResourceEditorWindow::open(main); });
}

} // namespace pondra
