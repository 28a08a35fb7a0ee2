/*
 * Shows one FormLayout as a tree, a sheet and a property panel that follow each other, with a
 * delayed preview of the slip. open() loads the layout and builds the views; after that a change
 * goes into m_layout first and then through onEdited(), which brings label, tree colour, panel and
 * buttons up to date and restarts the preview timer. The sheet holds the current selection, and
 * the panel's slots ask it for the field index. m_showing is raised while the window fills its own
 * controls, so that their signals are not taken for input. save() and back() set m_done before
 * close(), because closeEvent() checks it.
 */
#include "LayoutEditorWindow.h"

#include "DatabaseFiles.h"
#include "DocumentPrint.h"
#include "FieldFontDialog.h"
#include "HelpTopics.h"
#include "LayoutCanvas.h"
#include "LayoutPreview.h"
#include "Messages.h"
#include "TextRules.h"
#include "Texts.h"
#include "ToolIcons.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pondra {

namespace {

// Holds a field's index in the layout. The root and section items carry no such data, which is how
// the selection handler tells them from fields.
constexpr int FieldRole = Qt::UserRole + 1;

// The row spinner: its up arrow moves the field up the page, i.e. to a smaller row.
class RowSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    // With the row at 5, the up arrow asks for one step of +1, which becomes -1 and gives row 4.
    void stepBy(int steps) override { QSpinBox::stepBy(-steps); }

protected:
    // The enabled arrows must be swapped along with the steps: at row 0 the up arrow has nowhere
    // to go, while the base class would disable the down arrow there.
    StepEnabled stepEnabled() const override
    {
        StepEnabled e;
        if (value() > minimum())
            e |= StepUpEnabled;
        if (value() < maximum())
            e |= StepDownEnabled;
        return e;
    }
};

QLineEdit* readOnlyEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

QSpinBox* gridSpinner(QSpinBox* box, const char* name)
{
    box->setObjectName(QLatin1String(name));
    // A larger grid value is clamped to 999 for display; m_showing keeps the clamped number from
    // going back into the layout when showField() sets it.
    box->setRange(0, 999);
    return box;
}

bool isFreeLabel(const QString& feldname)
{
    // Only the first part of the name counts, so "1422;7" qualifies and "7;1422" does not.
    return leadingInt32(NthField(feldname, u';', 1)) == 1422;
}

// The tree's name: text of the first number; ": " and the text of a second
// number above 1000, or " " and a smaller one.
QString treeName(const QString& feldname)
{
    // For example "12;1500" gives text 12, ": " and text 1500, while "12;3" gives text 12 and "
    // 3". A second number of exactly 1000 is still shown as a number, and 0 adds nothing.
    const int a = leadingInt32(NthField(feldname, u';', 1));
    const int b = leadingInt32(NthField(feldname, u';', 2));
    QString shown = a > 0 ? tx(a) : QString();
    if (b > 1000)
        shown += QStringLiteral(": ") + tx(b);
    else if (b != 0)
        shown += u' ' + QString::number(b);
    return shown;
}

} // namespace

LayoutEditorWindow::LayoutEditorWindow(db::Database& forms, QWidget* parent)
    : QMainWindow(parent), m_forms(forms)
{
    setObjectName(QStringLiteral("layoutEditor"));
    // The window deletes itself once a close is accepted, so it must be created with new, and a
    // pointer to it is no longer valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    buildToolBar();

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("layoutTree"));
    m_tree->setHeaderHidden(true);
    // Long field captions scroll instead of being cut.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The tree's single column is also its last; stretched, it would take the view's width instead
    // of that of its contents.
    m_tree->header()->setStretchLastSection(false);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when the tree loses its current item. While m_showing is set, the
        // change comes from the window itself and must not start another selection.
        if (!item || m_showing)
            return;
        const QVariant v = item->data(0, FieldRole);
        if (v.isValid())
            selectField(v.toInt());
    });

    // The sheet works on the window's own m_layout, so its signals need to carry no more than a
    // field index.
    m_canvas = new LayoutCanvas(m_layout, this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("canvasArea"));
    // The area is not set resizable, so the sheet keeps its own size and is scrolled.
    scroll->setWidget(m_canvas);
    scroll->setBackgroundRole(QPalette::Dark);
    connect(m_canvas, &LayoutCanvas::fieldSelected, this, [this](int i) { showField(i); });
    connect(m_canvas, &LayoutCanvas::fieldEdited, this, &LayoutEditorWindow::onEdited);
    connect(m_canvas, &LayoutCanvas::statusText, this,
            [this](const QString& t) { statusBar()->showMessage(t); });

    // The property panel above the preview of the slip.
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(buildPanel());
    m_preview = new QLabel(side);
    m_preview->setObjectName(QStringLiteral("slipPreview"));
    m_preview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_preview->setWordWrap(true);
    auto* previewScroll = new QScrollArea(side);
    previewScroll->setWidget(m_preview);
    previewScroll->setWidgetResizable(true);
    sideLayout->addWidget(previewScroll, 1);
    m_previewer = std::make_unique<LayoutPreview>();
    m_previewTimer = new QTimer(this);
    // Each start() on a running timer begins the wait again, so a burst of edits costs one
    // rendering, 250 ms after the last of them.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(250);
    connect(m_previewTimer, &QTimer::timeout, this, &LayoutEditorWindow::refreshPreview);

    auto* split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(scroll);
    split->addWidget(side);
    // Extra width goes to pane 1, the sheet; tree and side panel keep a stretch of 0.
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    statusBar();
    resize(1280, 860);
}

// Defined here because the header only declares LayoutPreview, and the unique_ptr needs the
// complete type to delete it.
LayoutEditorWindow::~LayoutEditorWindow() = default;

void LayoutEditorWindow::buildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("layout"));
    bar->setObjectName(QStringLiteral("layoutToolBar"));
    bar->setMovable(false);
    m_back = bar->addAction(toolIcon(QStringLiteral("exit")), QString(), this, &LayoutEditorWindow::back);
    m_back->setObjectName(QStringLiteral("back"));
    m_save = bar->addAction(toolIcon(QStringLiteral("save")), QString(), this, &LayoutEditorWindow::save);
    m_save->setObjectName(QStringLiteral("save"));
    m_undo = bar->addAction(themedIcon("edit-undo", QStyle::SP_ArrowBack), QString(), this,
                            &LayoutEditorWindow::undo);
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = bar->addAction(themedIcon("edit-redo", QStyle::SP_ArrowForward), QString(), this,
                            &LayoutEditorWindow::redo);
    m_redo->setObjectName(QStringLiteral("redo"));
    // Ctrl+Y everywhere, besides the platform's own redo keys.
    QList<QKeySequence> redoKeys = {QKeySequence(Qt::CTRL | Qt::Key_Y)};
    // Where the platform's own list already has Ctrl+Y, the check keeps it from being entered
    // twice.
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Redo))
        if (!redoKeys.contains(k))
            redoKeys.append(k);
    m_redo->setShortcuts(redoKeys);
    QAction* help = bar->addAction(toolIcon(QStringLiteral("help")), QString());
    help->setObjectName(QStringLiteral("help"));
    connectHelpAction(help, this, QStringLiteral("layout"));
}

QWidget* LayoutEditorWindow::buildPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("propertyPanel"));
    m_form = new QFormLayout(panel);
    m_noPrint = new QCheckBox(tx(1931), panel);
    m_noPrint->setObjectName(QStringLiteral("noPrint"));
    // clicked comes from the user alone, unlike toggled, so the setChecked() in showField() cannot
    // flip the field's flag.
    connect(m_noPrint, &QCheckBox::clicked, this, &LayoutEditorWindow::toggleNoPrint);
    m_bold = new QCheckBox(tx(1932), panel);
    m_bold->setObjectName(QStringLiteral("bold"));
    m_italic = new QCheckBox(tx(1933), panel);
    m_italic->setObjectName(QStringLiteral("italic"));
    // These two boxes only display the style; it is changed through the font dialog.
    m_bold->setEnabled(false);
    m_italic->setEnabled(false);
    m_x = new QLineEdit(panel);
    m_x->setObjectName(QStringLiteral("xPos"));
    m_y = new QLineEdit(panel);
    m_y->setObjectName(QStringLiteral("yPos"));
    for (QLineEdit* e : {m_x, m_y}) {
        e->setValidator(new QIntValidator(0, 99999, e));
        // Sent on Return or when the focus leaves, provided the validator accepts the text, so
        // half-typed numbers do not move the field.
        connect(e, &QLineEdit::editingFinished, this, &LayoutEditorWindow::applyTyped);
    }
    m_fontName = readOnlyEdit("fontName", panel);
    m_fontSize = readOnlyEdit("fontSize", panel);
    m_color = readOnlyEdit("color", panel);
    // A line's pen width is shown; the editor stores no change of it.
    m_lineWidth = readOnlyEdit("lineWidth", panel);
    m_length = readOnlyEdit("length", panel);
    m_column = gridSpinner(new QSpinBox(panel), "column");
    m_row = gridSpinner(new RowSpinBox(panel), "row");
    m_columns = gridSpinner(new QSpinBox(panel), "columns");
    m_fontButton = new QPushButton(tx(2279), panel);
    m_fontButton->setObjectName(QStringLiteral("fontButton"));
    connect(m_fontButton, &QPushButton::clicked, this, &LayoutEditorWindow::changeFont);

    // Wraps a layout setter into a slot for valueChanged, which setValue() also emits. Without the
    // m_showing check, merely selecting a field would write its grid values back and count as an
    // edit. The inner lambda copies apply, as it outlives this call.
    auto onSpinner = [this](auto apply) {
        return [this, apply](int value) {
            const int i = m_canvas->selected();
            if (m_showing || i < 0)
                return;
            apply(i, value);
            onEdited(i);
        };
    };
    connect(m_column, &QSpinBox::valueChanged, this,
            onSpinner([this](int i, int v) { m_layout.setColumn(i, v); }));
    connect(m_row, &QSpinBox::valueChanged, this, onSpinner([this](int i, int v) { m_layout.setRow(i, v); }));
    connect(m_columns, &QSpinBox::valueChanged, this,
            onSpinner([this](int i, int v) { m_layout.setLineColumns(i, v); }));

    m_form->addRow(m_noPrint);
    m_form->addRow(m_bold);
    m_form->addRow(m_italic);
    m_form->addRow(tx(4590), m_x);
    m_form->addRow(tx(4591), m_y);
    m_form->addRow(tx(2273), m_fontName);
    m_form->addRow(tx(2278), m_fontSize);
    m_form->addRow(tx(1934), m_color);
    m_form->addRow(tx(1935), m_lineWidth);
    m_form->addRow(tx(1936), m_length);
    m_form->addRow(tx(2280), m_columns);
    m_form->addRow(tx(2270), m_column);
    m_form->addRow(tx(2271), m_row);
    m_form->addRow(m_fontButton);
    // Stays disabled until showField() has a field to show.
    panel->setEnabled(false);
    return panel;
}

bool LayoutEditorWindow::open(const QString& type, int nr)
{
    const db::Error err = m_layout.load(m_forms, type, nr);
    if (err) {
        showDatabaseError(err, QStringLiteral("LoadLayout"));
        return false;
    }
    QString title = tx(1938) + QStringLiteral(" : ");
    // Type "WS" is shown by text 1079 instead of its code; other types appear as they are stored.
    title += type == QLatin1String("WS") ? tx(1079) + u' ' + QString::number(nr)
                                         : type + u' ' + QString::number(nr);
    setWindowTitle(title);
    fillTree();
    m_canvas->rebuild();
    updateActions();
    m_previewTimer->start();
    return true;
}

void LayoutEditorWindow::fillTree()
{
    // Clearing and filling can change the current item; the handler must not select a field while
    // m_items is incomplete.
    m_showing = true;
    m_tree->clear();
    // clear() on the tree has deleted the items, so the old pointers have to go as well.
    m_items.clear();
    QFont bold = m_tree->font();
    bold.setBold(true);
    auto* root = new QTreeWidgetItem(m_tree, {tx(1448)});
    root->setFont(0, bold);
    // A section that is not shown keeps a null entry, which sends its fields to the root. Section
    // numbers outside the array are bounded first: -1 counts as section 0.
    QTreeWidgetItem* sections[SectionCount] = {};
    for (int k = 0; k < SectionCount; ++k) {
        if (!m_layout.sectionShown(k))
            continue;
        sections[k] = new QTreeWidgetItem(root, {tx(2012) + u' ' + QString::number(k)});
        sections[k]->setFont(0, bold);
    }
    const QIcon textImage = themedIcon("text-x-generic", QStyle::SP_FileIcon);
    for (int i = 0; i < m_layout.fieldCount(); ++i) {
        const FormField& f = m_layout.field(i);
        // Fields of a section that prints nowhere stay reachable under the root.
        QTreeWidgetItem* parent = sections[qBound(0, f.sektion, SectionCount - 1)];
        auto* item = new QTreeWidgetItem(parent ? parent : root, {treeName(f.feldname)});
        item->setData(0, FieldRole, i);
        if (isFreeLabel(f.feldname))
            item->setIcon(0, textImage);
        m_items.insert(i, item);
    }
    // Blue marks a field that is not printed; an empty brush gives back the normal text colour.
    // onEdited() applies the same rule to a single item, so the two must agree.
    for (int i = 0; i < m_layout.fieldCount(); ++i)
        m_items[i]->setForeground(0, m_layout.field(i).noPrint ? QBrush(Qt::blue) : QBrush());
    m_tree->expandAll();
    m_showing = false;
}

void LayoutEditorWindow::selectField(int i)
{
    // Guards the public entry point: showField() reads the field without checking the index.
    if (i < 0 || i >= m_layout.fieldCount())
        return;
    m_canvas->select(i);
    showField(i);
}

void LayoutEditorWindow::showField(int i)
{
    // Everything set below would otherwise come back through currentItemChanged and valueChanged
    // as a selection or an edit.
    m_showing = true;
    if (QTreeWidgetItem* item = m_items.value(i))
        m_tree->setCurrentItem(item);
    const FormField& f = m_layout.field(i);
    // Found by the object name that buildPanel() sets; the two names have to stay the same.
    centralWidget()->findChild<QWidget*>(QStringLiteral("propertyPanel"))->setEnabled(true);
    m_noPrint->setChecked(f.noPrint);
    m_bold->setChecked(f.bold);
    m_italic->setChecked(f.italic);
    m_x->setText(QString::number(f.x));
    m_y->setText(QString::number(f.y));
    m_fontName->setText(f.fontName);
    m_fontSize->setText(QString::number(f.fontSize));
    m_color->setText(QString::number(f.color));
    // For a line, fontSize holds the pen width, so this box and the font size box read the same
    // value and the kind decides which one is visible.
    m_lineWidth->setText(QString::number(f.fontSize));
    m_length->setText(QString::number(f.fx));
    m_column->setValue(gridOf(f.x));
    m_row->setValue(gridOf(f.y));
    // A line's length is fx, shown above as stored and here in grid columns.
    m_columns->setValue(gridOf(f.fx));
    // What the panel offers depends on the field's kind: text, line, picture.
    const bool text = f.kind == 0, line = f.kind == 1;
    // Works on the whole row, so the caption disappears with its control. For a kind other than 0
    // and 1, the no-print box, the position and the grid column and row remain.
    auto show = [this](QWidget* w, bool on) { m_form->setRowVisible(w, on); };
    show(m_bold, text);
    show(m_italic, text);
    show(m_fontName, text);
    show(m_fontSize, text);
    show(m_color, text);
    show(m_fontButton, text);
    show(m_lineWidth, line);
    show(m_length, line);
    show(m_columns, line);
    m_showing = false;
}

// The common end of a change that m_layout already holds. A negative index means there is no field
// to update.
void LayoutEditorWindow::onEdited(int i)
{
    if (i < 0)
        return;
    m_canvas->refresh(i);
    m_canvas->select(i);
    if (QTreeWidgetItem* item = m_items.value(i))
        item->setForeground(0, m_layout.field(i).noPrint ? QBrush(Qt::blue) : QBrush());
    // Reads the values back from the layout, so the panel shows what was stored, even where that
    // differs from the input.
    showField(i);
    updateActions();
    m_previewTimer->start();
}

void LayoutEditorWindow::refreshPreview()
{
    db::Error err;
    const PrintSources sources = sessionPrintSources(&err);
    // Without both databases there is nothing to render; the reason takes the place of the slip.
    if (!sources.documents || !sources.master) {
        m_preview->setText(err.description);
        return;
    }
    const qint32 weighing = LayoutPreview::latestWeighing(*sources.documents);
    // No weighing to show as an example: the preview stays empty, without a message.
    if (weighing <= 0) {
        m_preview->clear();
        return;
    }
    QString error;
    const QImage page = m_previewer->render(m_layout, m_forms, sources, weighing, 0.5, &error);
    // The label holds either text or a picture, so an error replaces the previous page instead of
    // leaving an outdated one.
    if (page.isNull())
        m_preview->setText(error);
    else
        m_preview->setPixmap(QPixmap::fromImage(page));
}

void LayoutEditorWindow::toggleNoPrint()
{
    const int i = m_canvas->selected();
    if (i < 0)
        return;
    // The layout flips its own flag rather than taking the box's state; onEdited() then sets the
    // box from the layout.
    m_layout.toggleNoPrint(i);
    onEdited(i);
}

void LayoutEditorWindow::applyTyped()
{
    const int i = m_canvas->selected();
    if (m_showing || i < 0)
        return;
    const FormField& f = m_layout.field(i);
    const qint32 x = leadingInt32(m_x->text()), y = leadingInt32(m_y->text());
    // Leaving a position box without changing it must not count as an edit.
    if (x == f.x && y == f.y)
        return;
    m_layout.moveTo(i, x, y);
    onEdited(i);
}

void LayoutEditorWindow::changeFont()
{
    const int i = m_canvas->selected();
    if (i < 0)
        return;
    const FormField& f = m_layout.field(i);
    FieldFontDialog dialog(f, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The result is a separate copy, so the field keeps its stored font until setFont() puts all
    // five values in together.
    const FormField after = fontChosen(f, dialog.shown(), dialog.chosen());
    m_layout.setFont(i, after.fontName, after.fontSize, after.bold, after.italic, after.color);
    onEdited(i);
}

void LayoutEditorWindow::undo()
{
    const int i = m_layout.undo();
    onEdited(i);
    // onEdited() returns early on a negative index, before it reaches the buttons, so they are
    // updated here in any case.
    updateActions();
}

void LayoutEditorWindow::redo()
{
    const int i = m_layout.redo();
    onEdited(i);
    updateActions();
}

void LayoutEditorWindow::updateActions()
{
    m_undo->setEnabled(m_layout.canUndo());
    m_redo->setEnabled(m_layout.canRedo());
}

void LayoutEditorWindow::save()
{
    const db::Error err = m_layout.save(m_forms);
    // After a failed write the window stays open with the edits still in m_layout, so saving can
    // be tried again.
    if (err) {
        showDatabaseError(err, QStringLiteral("SaveLayout"));
        return;
    }
    // Must come before close(): without it closeEvent() would turn to back() instead of letting
    // the window go.
    m_done = true;
    close();
}

void LayoutEditorWindow::back()
{
    // An unchanged layout leaves without a question. Answering no drops the edits, and a failed
    // save keeps the window open.
    if (m_layout.isChanged()) {
        const MsgAnswer a = showMessage({tx(1002), tx(1004), MsgIcon::Question, MsgButtons::YesNo});
        if (a == MsgAnswer::Yes) {
            const db::Error err = m_layout.save(m_forms);
            if (err) {
                showDatabaseError(err, QStringLiteral("SaveLayout"));
                return;
            }
        }
    }
    m_done = true;
    close();
}

void LayoutEditorWindow::closeEvent(QCloseEvent* event)
{
    if (!m_done) {
        // Closing the window is leaving it: the same question as "back".
        event->ignore();
        back();
        return;
    }
    // Sent while the window still exists; WA_DeleteOnClose removes it after the event is accepted.
    emit closed();
    QMainWindow::closeEvent(event);
}

} // namespace pondra
