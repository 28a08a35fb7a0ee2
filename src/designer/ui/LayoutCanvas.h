#pragma once

#include <QList>
#include <QPoint>
#include <QWidget>

class QLabel;

namespace pondra {

class FormLayout;

// The sheet of the layout editor: white, in twips scaled to the screen (15
// twips a pixel), the sections' lines and "S" marks, and one label per field
// at its place. Labels are dragged with a ghost; the drop is snapped by the
// layout. Arrow keys move the selected field one grid step.
class LayoutCanvas : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TwipsPerPixel = 15;

    explicit LayoutCanvas(FormLayout& layout, QWidget* parent = nullptr);

    // Builds every label anew from the layout.
    void rebuild();
    // Places and styles the label of field i as the layout holds it.
    void refresh(int i);
    void select(int i);
    int selected() const { return m_selected; }
    QLabel* label(int i) const { return m_labels.value(i); }
    QLabel* ghost() const { return m_ghost; }

    static int toPixels(int twips) { return twips / TwipsPerPixel; }
    static int toTwips(int pixels) { return pixels * TwipsPerPixel; }

signals:
    void fieldSelected(int index);
    // A drop, spinner-free move or key step changed field index.
    void fieldEdited(int index);
    void statusText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void style(int i);
    void startDrag(int i, const QPoint& inLabel);
    void endDrag();

    FormLayout& m_layout;
    QList<QLabel*> m_labels;
    QLabel* m_ghost = nullptr;
    int m_selected = -1;
    int m_dragged = -1;
    QPoint m_grabOffset;
};

} // namespace pondra
