#include "ToolIcons.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QSharedPointer>
#include <QStyle>

namespace pondra {

namespace {

// Both names are string literals, so the table needs no memory management and can be constexpr.
struct IconName
{
    const char* key;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr IconName Icons[] = {
    {"exit", "application-exit", QStyle::SP_DialogCloseButton},
    {"daten", "x-office-address-book", QStyle::SP_FileDialogDetailedView},
    {"neu", "document-new", QStyle::SP_FileIcon},
    {"save", "document-save", QStyle::SP_DialogSaveButton},
    {"save1", "document-save", QStyle::SP_DialogApplyButton},
    {"print", "document-print", QStyle::SP_DialogOkButton},
    {"preview", "document-print-preview", QStyle::SP_FileDialogContentsView},
    {"uvorschau", "document-print-preview", QStyle::SP_FileDialogInfoView},
    {"hofliste", "view-list-details", QStyle::SP_FileDialogListView},
    {"help", "help-contents", QStyle::SP_DialogHelpButton},
    {"trans", "view-refresh", QStyle::SP_BrowserReload},
    {"waage", "go-previous", QStyle::SP_ArrowBack},
};

// Looks the theme up and decodes the style's pictures only when the icon is
// first drawn or measured: a window builds all its buttons at start, and
// many of them are never shown (a hidden toolbar, a window not opened yet).
class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(const char* themeName, int standardPixmap)
        : m_themeName(QLatin1String(themeName)), m_standardPixmap(standardPixmap),
          m_icon(QSharedPointer<QIcon>::create())
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return m_themeName; }
    bool isNull() override { return false; } // the style always has a picture
    QString key() const override { return QStringLiteral("pondra-lazy"); }
    // Copies share the decoded icon.
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon& icon()
    {
        if (m_icon->isNull()) {
            const QIcon fallback = QApplication::style()->standardIcon(QStyle::StandardPixmap(m_standardPixmap));
            *m_icon = QIcon::fromTheme(m_themeName, fallback);
        }
        return *m_icon;
    }

    QString m_themeName;
    int m_standardPixmap;
    QSharedPointer<QIcon> m_icon;
};

} // namespace

QIcon toolIcon(const QString& key)
{
    for (const IconName& icon : Icons) {
        // The comparison is exact and case-sensitive: "waage" gives "go-previous" or else
        // SP_ArrowBack, while "Waage" falls through to the null icon.
        if (key != QLatin1String(icon.key))
            continue;
        return themedIcon(icon.themeName, icon.fallback);
    }
    return {};
}

QIcon themedIcon(const char* themeName, int standardPixmap)
{
    // One icon per picture: every window's buttons share what was decoded.
    // The pixmaps go with the application, not after it.
    static QHash<QString, QIcon>* made = nullptr;
    if (!made) {
        made = new QHash<QString, QIcon>;
        qAddPostRoutine([] {
            delete made;
            made = nullptr;
        });
    }
    const QString key = QLatin1String(themeName) + u'/' + QString::number(standardPixmap);
    auto it = made->find(key);
    if (it == made->end())
        it = made->insert(key, QIcon(new LazyIconEngine(themeName, standardPixmap)));
    return *it;
}

} // namespace pondra
