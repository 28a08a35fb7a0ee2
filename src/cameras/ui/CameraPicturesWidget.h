#pragma once

#include "CameraPictures.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace pondra {

// The camera pictures of one weighing as a row of small thumbnails; a click
// opens the picture in its own size. Shows nothing but a short note while
// the weighing has no pictures.
class CameraPicturesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CameraPicturesWidget(QWidget* parent = nullptr);

    // The pictures of weighing number (0: none) from the documents database.
    void showWeighing(db::Database* documents, qint32 number);
    void setPictures(const QList<StoredPicture>& pictures);
    const QList<StoredPicture>& pictures() const { return m_pictures; }
    // The thumbnail buttons, in picture order (tests click them).
    QList<QWidget*> thumbnails() const;
    // Opens picture i enlarged (what a click does).
    void enlarge(int index);

    static constexpr int ThumbWidth = 96;
    static constexpr int ThumbHeight = 72;

private:
    QHBoxLayout* m_row = nullptr;
    QLabel* m_none = nullptr;
    QList<QWidget*> m_buttons;
    QList<StoredPicture> m_pictures;
};

// "Kamera 2 · 1. Wiegung · 05.03.2024 10:15:30": what a picture shows, for
// tooltips and the enlarged view.
QString pictureCaption(const StoredPicture& picture);

} // namespace pondra
