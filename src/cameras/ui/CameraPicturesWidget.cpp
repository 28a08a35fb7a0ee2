/*
 * Shows a weighing's pictures as a row of clickable thumbnails, or a label when there are none.
 * showWeighing() loads the pictures and passes them to setPictures(), which rebuilds the buttons;
 * a click opens the picture in its own window. Button i belongs to m_pictures[i], so both lists
 * are replaced together.
 */
#include "CameraPicturesWidget.h"

#include "Database.h"
#include "Texts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace pondra {

QString pictureCaption(const StoredPicture& p)
{
    QStringList parts{tx(5934).arg(p.camera)};
    if (p.owner.pass > 0)
        parts << tx(5940).arg(p.owner.pass);
    if (p.takenAt.isValid())
        parts << QLocale().toString(p.takenAt, QLocale::ShortFormat);
    return parts.join(QStringLiteral(" \u00b7 "));
}

CameraPicturesWidget::CameraPicturesWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cameraPictures"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(4);
    m_none = new QLabel(tx(5938), this);
    m_none->setEnabled(false);
    m_row->addWidget(m_none);
    m_row->addStretch(1);
    setToolTip(tx(5933));
}

void CameraPicturesWidget::showWeighing(db::Database* documents, qint32 number)
{
    QList<StoredPicture> pictures;
    // Without a database, a weighing number or the table, the list stays empty, which also clears
    // the previous weighing's thumbnails.
    if (documents && number > 0 && documents->hasTable(pictureTableName()))
        loadPictures(*documents, number, &pictures);
    setPictures(pictures);
}

void CameraPicturesWidget::setPictures(const QList<StoredPicture>& pictures)
{
    // Deleting a button also takes it out of the layout, so only the label and the stretch remain
    // and insertWidget(i) puts the new ones in front of them.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_pictures = pictures;
    for (int i = 0; i < m_pictures.size(); ++i) {
        const StoredPicture& p = m_pictures.at(i);
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("cameraThumb%1").arg(i + 1));
        button->setAutoRaise(true);
        QImage image;
        image.loadFromData(p.jpeg, "JPEG");
        button->setIconSize(QSize(ThumbWidth, ThumbHeight));
        button->setIcon(QPixmap::fromImage(image.scaled(ThumbWidth, ThumbHeight, Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation)));
        button->setToolTip(pictureCaption(p));
        connect(button, &QToolButton::clicked, this, [this, i] { enlarge(i); });
        m_row->insertWidget(i, button);
        m_buttons << button;
    }
    m_none->setVisible(m_pictures.isEmpty());
}

QList<QWidget*> CameraPicturesWidget::thumbnails() const
{
    // The pointers hold only until the next setPictures(), which deletes the buttons.
    return m_buttons;
}

void CameraPicturesWidget::enlarge(int index)
{
    if (index < 0 || index >= m_pictures.size())
        return;
    const StoredPicture& p = m_pictures.at(index);
    // show() does not block, and the dialog deletes itself on closing. It holds its own pixmap and
    // texts, so a later setPictures() does not affect it.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("cameraPictureView"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(pictureCaption(p));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(dialog);
    QImage image;
    image.loadFromData(p.jpeg, "JPEG");
    // At most most of the screen, never larger than the picture.
    QSize room(1024, 768);
    // With 1920 x 1080 available, room is 1632 x 918: a picture of 2592 x 1944 shrinks to 1224 x
    // 918, and one of 640 x 480 stays as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableSize() * 0.85;
    if (image.width() > room.width() || image.height() > room.height())
        image = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(QPixmap::fromImage(image));
    layout->addWidget(label);
    auto* hash = new QLabel(QStringLiteral("SHA-256 ") + QString::fromLatin1(p.sha256), dialog);
    hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(hash);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->show();
}

} // namespace pondra
