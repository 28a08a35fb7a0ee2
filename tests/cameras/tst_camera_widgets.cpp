// The camera settings page on a real workstation file (the password is
// never shown and only a new entry replaces it; an address holding a
// password is refused) and the thumbnails of a weighing (a click enlarges).
// With PONDRA_SHOT_DIR set, both are photographed in German and Dutch.

#include "CameraPicturesWidget.h"
#include "CameraSettingsPage.h"
#include "IniFile.h"
#include "Texts.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace pondra;

namespace {

QByteArray jpegOf(const QColor& colour)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).drawText(image.rect(), Qt::AlignCenter, colour.name());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

void shoot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("PONDRA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    const int language = TextLookup::instance().language();
    QVERIFY(widget->grab().save(QDir(dir).filePath(name + (language == 2 ? "-nl.png" : "-de.png")), "PNG"));
}

} // namespace

class TestCameraWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsPage_data();
    void settingsPage();
    void thumbnails_data();
    void thumbnails();

private:
    QTemporaryDir m_dir;
};

void TestCameraWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestCameraWidgets::settingsPage_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("German") << 1;
    QTest::newRow("Dutch") << 2;
}

void TestCameraWidgets::settingsPage()
{
    QFETCH(int, language);
    TextLookup::instance().setUp(language, 0);
    const QString path = m_dir.filePath(QStringLiteral("Pondra%1.ini").arg(language));
    IniFile ini(path);
    QVERIFY(ini.setValues({{"Camera1", "Url", "https://192.168.10.21/cgi-bin/snapshot.cgi"},
                           {"Camera1", "User", "waage"},
                           {"Camera1", "Password", "Geheim-123"},
                           {"Camera2", "Url", "http://192.168.10.22/jpg/image.jpg"},
                           {"Cameras", "Timeout", "4"}}));
    CameraSettingsPage page;
    page.load(IniFile(path));
    page.resize(page.sizeHint());
    page.show();
    QCOMPARE(page.urlEdit(1)->text(), QStringLiteral("https://192.168.10.21/cgi-bin/snapshot.cgi"));
    QCOMPARE(page.userEdit(1)->text(), QStringLiteral("waage"));
    // The stored password is never put into the field, only said to be there.
    QCOMPARE(page.passwordEdit(1)->text(), QString());
    QCOMPARE(page.passwordEdit(1)->placeholderText(), tx(5942));
    QCOMPARE(page.passwordEdit(2)->placeholderText(), QString());
    QCOMPARE(page.passwordEdit(1)->echoMode(), QLineEdit::Password);
    QCOMPARE(page.timeoutBox()->value(), 4);
    shoot(&page, "camera-settings");

    // Saving without a new entry keeps the password; a new entry replaces it.
    QString error;
    page.userEdit(1)->setText("kasse");
    QVERIFY2(page.save(ini, &error), qPrintable(error));
    IniFile after(path);
    QCOMPARE(after.value("Camera1", "Password"), QStringLiteral("Geheim-123"));
    QCOMPARE(after.value("Camera1", "User"), QStringLiteral("kasse"));
    QVERIFY(!after.hasSection("Camera3")); // a camera never set up adds nothing
    page.passwordEdit(2)->setText("neu!");
    QVERIFY(page.save(ini, &error));
    QCOMPARE(IniFile(path).value("Camera2", "Password"), QStringLiteral("neu!"));
    QCOMPARE(page.passwordEdit(2)->text(), QString());

    // An address with the password in it is refused and not written.
    page.urlEdit(3)->setText("http://admin:Versteckt9@192.168.10.23/snap.jpg");
    QVERIFY(!page.save(ini, &error));
    QVERIFY2(error.contains("192.168.10.23") && !error.contains("Versteckt9"), qPrintable(error));
    QVERIFY(!IniFile(path).hasSection("Camera3"));
}

void TestCameraWidgets::thumbnails_data()
{
    settingsPage_data();
}

void TestCameraWidgets::thumbnails()
{
    QFETCH(int, language);
    TextLookup::instance().setUp(language, 0);
    CameraPicturesWidget widget;
    widget.show();
    widget.setPictures({});
    QCOMPARE(widget.thumbnails().size(), 0);
    QList<StoredPicture> pictures;
    const QList<QColor> colours = {Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta};
    for (int i = 0; i < colours.size(); ++i) {
        StoredPicture p;
        p.camera = i + 1;
        p.owner.weighingNumber = 8000001;
        p.owner.pass = i < 2 ? 1 : 2;
        p.takenAt = QDateTime(QDate(2027, 1, 4), QTime(10, 15, i));
        p.jpeg = jpegOf(colours.at(i));
        p.sha256 = QCryptographicHash::hash(p.jpeg, QCryptographicHash::Sha256).toHex();
        pictures << p;
    }
    widget.setPictures(pictures);
    QCOMPARE(widget.thumbnails().size(), 3);
    auto* first = qobject_cast<QToolButton*>(widget.thumbnails().first());
    QVERIFY(first);
    QCOMPARE(first->iconSize(), QSize(CameraPicturesWidget::ThumbWidth, CameraPicturesWidget::ThumbHeight));
    QVERIFY(first->toolTip().startsWith(tx(5934).arg(1)));
    QVERIFY(widget.thumbnails().at(2)->toolTip().contains(tx(5940).arg(2)));
    widget.resize(widget.layout()->sizeHint().expandedTo(QSize(400, 90)));
    QApplication::processEvents();
    shoot(&widget, "camera-thumbnails");

    // A click opens the picture in its own size with its hash.
    QTest::mouseClick(widget.thumbnails().at(1), Qt::LeftButton);
    QDialog* view = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "cameraPictureView" && w->isVisible())
                view = qobject_cast<QDialog*>(w);
        return view != nullptr;
    }));
    QVERIFY(view->windowTitle().startsWith(tx(5934).arg(2)));
    bool showsHash = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text().contains(QString::fromLatin1(pictures.at(1).sha256)))
            showsHash = true;
        if (!label->pixmap().isNull())
            QCOMPARE(label->pixmap().size(), QSize(320, 240));
    }
    QVERIFY(showsHash);
    view->close();

    // Fewer pictures later: the old buttons go.
    widget.setPictures(pictures.mid(0, 1));
    QCOMPARE(widget.thumbnails().size(), 1);
}

QTEST_MAIN(TestCameraWidgets)
#include "tst_camera_widgets.moc"
