#pragma once

#include "PreviewPaging.h"

#include <QDialog>
#include <QHash>
#include <QStyle>
#include <QSizeF>
#include <memory>

class QAction;
class QScrollBar;
class QToolBar;

namespace pondra {

class PreviewDocument;
class PreviewPage;

// The page-image preview of a document: one page at a time in a viewport with
// two scroll bars in twips, paged with the toolbar or the keys Esc (exit),
// Page Up, Page Down and the arrows; the mouse wheel scrolls the page.
class PreviewWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Takes the pages and shows page 1 (nothing when there are none).
    void setDocument(std::unique_ptr<PreviewDocument> document);

    const PreviewPaging& paging() const { return m_paging; }
    // Toolbar buttons by key: "exit", "firstpage", "previous", "next", "lastpage".
    QAction* action(const QString& key) const { return m_actions.value(key); }
    QScrollBar* verticalBar() const { return m_vertical; }
    QScrollBar* horizontalBar() const { return m_horizontal; }
    QSizeF pageSizeTwips() const { return m_pageTwips; }

    void showFirst();
    void showPrevious();
    void showNext();
    void showLast();

signals:
    // "exit": the caller restores the printer it remembered.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void addAction(const QString& key, QStyle::StandardPixmap icon, void (PreviewWindow::*slot)());
    void exitPreview();
    void showCurrent();
    void updateRanges();
    void scrollBy(QScrollBar* bar, int twips);

    std::unique_ptr<PreviewDocument> m_document;
    PreviewPaging m_paging;
    QSizeF m_pageTwips;
    QToolBar* m_toolBar;
    PreviewPage* m_page;
    QScrollBar* m_vertical;
    QScrollBar* m_horizontal;
    QHash<QString, QAction*> m_actions;
};

} // namespace pondra
