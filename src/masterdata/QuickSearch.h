#pragma once

#include "ListModel.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace pondra {

// The quick search of the navigator's main list: when a text runs, and the
// statement it runs. Search words are bound as parameters.
class QuickSearch
{
public:
    enum class Kind {
        Nothing, // too short to search, the list stays as it is
        Clear,   // the list is unbound and marked empty
        Query    // run query in database
    };
    struct Result
    {
        Kind kind = Kind::Nothing;
        ListQuery query;
        int database = 0; // selector as in `data.Database`
    };

    // table: the main list's table; columns: its list column expression
    // ("*" without shown columns); database: the table's own selector (used
    // when "+" reloads the whole list).
    static Result search(const QString& table, const QString& text, const QString& columns,
                         int database);

    // The minimum-length rule alone.
    static Kind decide(const QString& table, const QString& text);

    // Narrows a `like '*word*'` search of table to the rows its trigram
    // index names (nothing when the word or table cannot use one); second:
    // a customer search's second word (postcode or town start).
    static void narrowByIndex(const QString& table, const QString& word, ListQuery* query,
                              const QString& second = {});
};

// The typing pause of the search box: every edit restarts a one-second
// timer; "+" searches at once.
class QuickSearchTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPauseMs = 1000;

    explicit QuickSearchTimer(QObject* parent = nullptr);
    // Tests shorten the pause.
    void setPauseMs(int ms) { m_timer.setInterval(ms); }
    int pauseMs() const { return m_timer.interval(); }
    bool isWaiting() const { return m_timer.isActive(); }

    // The text of the search box changed.
    void textEdited(const QString& text);
    // Searches now with the last text (F12, Enter).
    void fireNow();
    void cancel() { m_timer.stop(); }

signals:
    void searchRequested(const QString& text);

private:
    QTimer m_timer;
    QString m_text;
};

} // namespace pondra
