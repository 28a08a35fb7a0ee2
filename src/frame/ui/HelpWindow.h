#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace pondra {

// The help pages (data/help/<de|nl>/<topic>.html, compiled in) in one window
// the whole program shares: a topic key opens its page in the session's
// language; an unknown key opens the contents page.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* ContentsTopic = "inhalt";

    // Shows the topic in the program's help window, made on first use.
    static HelpWindow* showTopic(QWidget* parent, const QString& topic);
    // The open help window, if any.
    static HelpWindow* current();

    // The page of a topic (case does not matter) in language 1 (German) or 2
    // (Dutch; others read German); the contents page when there is none.
    static QUrl topicUrl(const QString& topic, int language);
    static bool hasPage(const QString& topic, int language);

    void openTopic(const QString& topic);
    QTextBrowser* browser() const { return m_browser; }

private:
    explicit HelpWindow(QWidget* parent);

    QTextBrowser* m_browser = nullptr;
};

// Makes the help window the program's: help buttons and the help menu entry open it.
void installHelpWindow();

} // namespace pondra
