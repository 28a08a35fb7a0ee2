#pragma once

#include "DatabaseFiles.h"
#include "DbError.h"
#include "ListLayout.h"
#include "ListModel.h"

#include <QString>
#include <QVariantList>

namespace pondra {

// The selection request: list name;top (twips);title;caller marker;list parameter.
struct SelectionRequest
{
    QString listName;
    int top = 0;
    QString title;
    QString caller;
    QString parameter; // owner number of LIA, KON and FZG

    static SelectionRequest parse(const QString& text);
};

// What the selection dialog does, without a window: which list a list name
// shows, how typing filters it, which row values make the answer, and what
// "back", "copy" and "new" leave in the answer and the caller context.
class SelectionRules
{
public:
    static constexpr qint32 CashCustomer = 100001;
    static constexpr int SearchDelayMs = 800;

    explicit SelectionRules(DatabaseFiles& files = DatabaseFiles::instance());

    // Opening: the request text and the caller context ("WIEGEN;0;" ...).
    void open(const QString& request, const QString& callerContext);

    const SelectionRequest& request() const { return m_request; }
    QString listName() const { return m_list; }
    // The table whose `field` rows lay out the list (KUN for KUN1, KUNS, KUNA).
    QString layoutTable() const;
    bool isKnownList() const;
    bool isCustomerList() const;
    bool hasAnswerRule() const;

    QString title() const;
    bool searchVisible() const;
    QString searchToolTip() const;
    bool newVisible() const;
    DbRole databaseRole() const;

    // Reads the list layout of layoutTable() (with its value lists).
    db::Error loadLayout();
    const ListLayout& layout() const { return m_layout; }
    // Columns of the blocked and warning marks (customer lists), -1 for none.
    int blockedColumn() const;
    int noteColumn() const;

    // The initial list; false when the list name lists nothing.
    bool initialQuery(ListQuery* out) const;
    // The list for a search text (trimmed here); false when the list is to
    // be emptied (fewer than two characters other than "*").
    bool searchQuery(const QString& text, ListQuery* out) const;

    // The answer built from one row's values (list columns, 0-based here).
    QString answerFor(const QVariantList& row) const;

    // Closing: a row taken over by double-click or Enter, the "copy" button,
    // "back" and "new".
    void takeOver(const QVariantList& row);
    void back();
    void requestNew();

    bool isClosed() const { return m_closed; }
    // The request text after closing: the answer, or empty.
    QString answer() const { return m_answer; }
    QString callerContext() const { return m_callerContext; }

private:
    QString columns() const;
    bool initialSource(ListQuery* out) const;

    DatabaseFiles& m_files;
    SelectionRequest m_request;
    QString m_list;
    ListLayout m_layout;
    QString m_answer;
    QString m_callerContext;
    bool m_closed = false;
};

} // namespace pondra
