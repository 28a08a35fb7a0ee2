#pragma once
// Every text of a window shows in full: walks the visible widgets and names
// each label, button, group title, field, drop-down, tab, column heading and
// number, date or time of a list and tree entry whose text is wider than the room it has, and each tool
// bar whose commands spill into the "››" overflow. A field is measured with
// the longest content it takes in daily work (longest()), not only its text.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>

namespace pondra::test {

class FitCheck
{
public:
    // The longest content of a line edit, or empty to measure its text.
    using Longest = std::function<QString(const QLineEdit*)>;
    void setLongest(Longest longest) { m_longest = std::move(longest); }
    // Rows of an item view looked at, at most (long lists repeat their shapes).
    void setRowLimit(int rows) { m_rowLimit = rows; }

    QStringList cutTexts(const QWidget* root) const
    {
        QStringList cut;
        for (const QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root) || !w->isVisible())
                continue;
            if (auto* l = qobject_cast<const QLabel*>(w))
                checkLabel(l, cut);
            else if (auto* b = qobject_cast<const QAbstractButton*>(w))
                checkButton(b, cut);
            else if (auto* g = qobject_cast<const QGroupBox*>(w))
                checkGroup(g, cut);
            else if (auto* e = qobject_cast<const QLineEdit*>(w))
                checkEdit(e, cut);
            else if (auto* c = qobject_cast<const QComboBox*>(w))
                checkCombo(c, cut);
            else if (auto* t = qobject_cast<const QTabBar*>(w))
                checkTabs(t, cut);
            else if (auto* v = qobject_cast<const QAbstractItemView*>(w))
                checkView(v, cut);
            else if (auto* bar = qobject_cast<const QToolBar*>(w))
                checkToolBar(bar, cut);
        }
        return cut;
    }

    static QString nameOf(const QWidget* w)
    {
        QStringList path;
        for (const QObject* o = w; o && path.size() < 3; o = o->parent()) {
            if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
                path.prepend(o->objectName());
        }
        return QStringLiteral("%1[%2]").arg(QLatin1String(w->metaObject()->className()), path.join(u'/'));
    }

private:
    static QString plain(QString text)
    {
        if (Qt::mightBeRichText(text)) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        return text;
    }

    static bool fixedShape(const QString& text)
    {
        static const QRegularExpression shape(QStringLiteral("^[-+]?[0-9][0-9.,:/ -]*$"));
        return shape.match(text).hasMatch();
    }

    static int widest(const QFontMetrics& fm, const QString& text)
    {
        int need = 0;
        for (const QString& line : text.split(u'\n'))
            need = qMax(need, fm.horizontalAdvance(line));
        return need;
    }

    static void report(QStringList& cut, const QWidget* w, const QString& what, const QString& text, int need,
                       int room)
    {
        if (need > room)
            cut << QStringLiteral("%1 %2\"%3\": needs %4 px, has %5")
                       .arg(nameOf(w), what, text)
                       .arg(need)
                       .arg(room);
    }

    static void checkLabel(const QLabel* l, QStringList& cut)
    {
        if (l->wordWrap() || l->text().isEmpty())
            return;
        const QString text = plain(l->text());
        const int room = l->contentsRect().width() - 2 * l->margin() - qMax(0, l->indent());
        report(cut, l, {}, text, widest(l->fontMetrics(), text), room);
    }

    static void checkButton(const QAbstractButton* b, QStringList& cut)
    {
        QString text = b->text();
        text.remove(u'&');
        if (text.isEmpty())
            return;
        if (auto* tool = qobject_cast<const QToolButton*>(b)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
                tool->objectName() == QLatin1String("qt_toolbar_ext_button"))
                return;
            report(cut, b, {}, text, tool->sizeHint().width(), tool->width());
            return;
        }
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
            report(cut, b, {}, text, b->sizeHint().width(), b->width());
            return;
        }
        QStyleOptionButton option;
        option.initFrom(b);
        option.rect = b->rect();
        const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        report(cut, b, {}, text, b->fontMetrics().horizontalAdvance(text) + icon, room);
    }

    static void checkGroup(const QGroupBox* g, QStringList& cut)
    {
        if (g->title().isEmpty())
            return;
        QString text = g->title();
        text.remove(u'&');
        const int box = g->isCheckable() ? g->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6 : 0;
        report(cut, g, QStringLiteral("title "), text, g->fontMetrics().horizontalAdvance(text) + box,
               g->width() - 16);
    }

    void checkEdit(const QLineEdit* e, QStringList& cut) const
    {
        QString text = m_longest ? m_longest(e) : QString();
        if (text.isEmpty())
            text = e->text();
        if (text.isEmpty() || e->echoMode() != QLineEdit::Normal)
            return;
        // A combo's own edit: the combo is measured with its items.
        if (qobject_cast<const QComboBox*>(e->parentWidget()))
            return;
        const int frame =
            e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        const QMargins margins = e->textMargins();
        const int room = e->contentsRect().width() - margins.left() - margins.right() - 2 * frame - 4;
        report(cut, e, {}, text, e->fontMetrics().horizontalAdvance(text), room);
    }

    static void checkCombo(const QComboBox* c, QStringList& cut)
    {
        QStyleOptionComboBox option;
        option.initFrom(c);
        option.editable = c->isEditable();
        option.rect = c->rect();
        const int room = c->style()
                             ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c)
                             .width() -
                         4;
        for (int i = 0; i < c->count(); ++i) {
            const QString text = c->itemText(i);
            const int icon = c->itemIcon(i).isNull() ? 0 : c->iconSize().width() + 4;
            report(cut, c, QStringLiteral("item "), text, c->fontMetrics().horizontalAdvance(text) + icon,
                   room);
        }
    }

    static void checkTabs(const QTabBar* t, QStringList& cut)
    {
        const int space = t->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t);
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i))
                continue;
            QString text = t->tabText(i);
            text.remove(u'&');
            const QRect r = t->tabRect(i);
            // A tab pushed out of the bar (behind its scroll buttons) is cut as well.
            const int room = t->rect().intersected(r).width();
            report(cut, t, QStringLiteral("tab "), text, t->fontMetrics().horizontalAdvance(text) + space,
                   room);
        }
    }

    void checkView(const QAbstractItemView* v, QStringList& cut) const
    {
        const QAbstractItemModel* model = v->model();
        if (!model)
            return;
        auto* tree = qobject_cast<const QTreeView*>(v);
        auto* table = qobject_cast<const QTableView*>(v);
        if (!tree && !table)
            return;
        const QHeaderView* header = tree ? tree->header() : table->horizontalHeader();
        const int margin = v->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int cellMargin = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        for (int col = 0; col < model->columnCount(); ++col) {
            if (header->isSectionHidden(col))
                continue;
            const int room = header->sectionSize(col);
            if (header->isVisible()) {
                const QString title = model->headerData(col, Qt::Horizontal).toString();
                const int sort =
                    header->isSortIndicatorShown() && header->sortIndicatorSection() == col ? 12 : 0;
                report(cut, v, QStringLiteral("heading "), title,
                       header->fontMetrics().horizontalAdvance(title) + 2 * margin + sort, room);
            }
            int rows = 0;
            checkCells(v, tree, QModelIndex(), col, 0, room, cellMargin, rows, cut);
        }
    }

    void checkCells(const QAbstractItemView* v, const QTreeView* tree, const QModelIndex& parent, int col,
                    int depth, int room, int cellMargin, int& rows, QStringList& cut) const
    {
        const QAbstractItemModel* model = v->model();
        auto* delegate = qobject_cast<const QStyledItemDelegate*>(v->itemDelegateForColumn(col));
        for (int r = 0; r < model->rowCount(parent) && rows < m_rowLimit; ++r, ++rows) {
            if (tree ? tree->isRowHidden(r, parent) : static_cast<const QTableView*>(v)->isRowHidden(r))
                continue;
            const QModelIndex index = model->index(r, col, parent);
            const QVariant value = index.data(Qt::DisplayRole);
            const QString text = delegate ? delegate->displayText(value, v->locale()) : value.toString();
            int indent = 0;
            if (tree && col == 0)
                indent = tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0));
            // A table's free text (names, streets) may run on behind its column; its
            // numbers, dates and times and a tree's entries must show whole.
            if (!text.isEmpty() && (tree || fixedShape(text))) {
                const QVariant fontData = index.data(Qt::FontRole);
                const QFont font = fontData.isValid() ? fontData.value<QFont>() : v->font();
                const bool icon = !index.data(Qt::DecorationRole).isNull();
                const int need = QFontMetrics(font).horizontalAdvance(text) + cellMargin + indent +
                                 (icon ? v->iconSize().width() + 4 : 0) +
                                 (icon && v->iconSize().isEmpty() ? 16 : 0);
                report(cut, v, QStringLiteral("cell %1,%2 ").arg(r).arg(col), text, need, room);
            }
            const QModelIndex first = model->index(r, 0, parent);
            if (tree && model->hasChildren(first))
                checkCells(v, tree, first, col, depth + 1, room, cellMargin, rows, cut);
        }
    }

    static void checkToolBar(const QToolBar* bar, QStringList& cut)
    {
        for (const QToolButton* b :
             bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
            if (b->isVisible())
                cut << QStringLiteral("%1: commands hidden behind the \"››\" overflow").arg(nameOf(bar));
        }
    }

    Longest m_longest;
    int m_rowLimit = 300;
};

} // namespace pondra::test
