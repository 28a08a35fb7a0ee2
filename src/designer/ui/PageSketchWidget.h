#pragma once

#include "FormCatalogue.h"

#include <QWidget>

namespace pondra {

// The page sketch of a form: two page outlines at one sixth of the page
// (first page, continuation pages) with each printed section's number at its
// origin and a line to the page's right edge.
class PageSketchWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    void setSketch(const PageSketch& sketch);
    void clear();
    bool isEmpty() const { return !m_shown; }
    const PageSketch& sketch() const { return m_sketch; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageSketch m_sketch;
    bool m_shown = false;
};

} // namespace pondra
