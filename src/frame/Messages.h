#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace pondra {

// Message boxes seen from the core: the window layer installs a handler that
// shows a real box; command-line programs print; tests pre-answer.
enum class MsgIcon { None, Information, Warning, Question, Critical };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct Message
{
    QString title;
    QString text;
    MsgIcon icon = MsgIcon::Information;
    MsgButtons buttons = MsgButtons::Ok;
};

using MessageHandler = std::function<MsgAnswer(const Message&)>;

// Returns the previous handler.
MessageHandler setMessageHandler(MessageHandler handler);
MsgAnswer showMessage(const Message& message);
// A notice with title text 1001 and an OK button.
void showNotice(const QString& text, MsgIcon icon = MsgIcon::Information);

// Test support: records every message and answers from a queue (default: the
// first button, i.e. Ok or Yes).
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    void queueAnswer(MsgAnswer answer) { m_answers.append(answer); }
    const QList<Message>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    MessageHandler m_previous;
    QList<Message> m_messages;
    QList<MsgAnswer> m_answers;
};

} // namespace pondra
