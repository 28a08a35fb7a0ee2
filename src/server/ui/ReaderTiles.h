#pragma once

#include <QColor>
#include <QHash>
#include <QObject>

class QLabel;
class QWidget;

namespace pondra {

class ReaderLink;

// The status tiles of the reader slots in the server window: one label per
// loaded slot, white (idle), yellow (connecting) or green and bold
// (connected). A click on a tile goes to the link.
class ReaderTiles : public QObject
{
    Q_OBJECT
public:
    ReaderTiles(ReaderLink* link, QWidget* area, QObject* parent = nullptr);

    QLabel* tile(int slot) const { return m_tiles.value(slot); }
    static QColor tileColor(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTile(int slot, int status, const QString& caption);

    ReaderLink* m_link;
    QWidget* m_area;
    QHash<int, QLabel*> m_tiles;
};

} // namespace pondra
