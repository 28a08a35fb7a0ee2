/*
 * Sends each message to one process-wide handler, which prints to stderr until another is set. A
 * recorder takes that place for its lifetime, collecting messages and giving queued answers first.
 */
#include "Messages.h"

#include "Texts.h"

#include <cstdio>

namespace pondra {

namespace {

MsgAnswer printToStderr(const Message& m)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(m.title.trimmed()), qUtf8Printable(m.text));
    // Nobody can be asked here, so questions get No, while the recorder defaults to Yes.
    return (m.buttons == MsgButtons::Ok || m.buttons == MsgButtons::OkCancel) ? MsgAnswer::Ok : MsgAnswer::No;
}

MessageHandler& currentHandler()
{
    static MessageHandler handler = printToStderr;
    return handler;
}

} // namespace

MessageHandler setMessageHandler(MessageHandler handler)
{
    MessageHandler previous = currentHandler();
    // An empty handler brings the printer back, so showMessage has one to call.
    currentHandler() = handler ? std::move(handler) : MessageHandler(printToStderr);
    return previous;
}

MsgAnswer showMessage(const Message& message)
{
    return currentHandler()(message);
}

void showNotice(const QString& text, MsgIcon icon)
{
    showMessage({tx(1001), text, icon, MsgButtons::Ok});
}

MessageRecorder::MessageRecorder()
{
    // The handler captures this, so nested recorders must end in reverse order.
    m_previous = setMessageHandler([this](const Message& m) {
        m_messages.append(m);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return (m.buttons == MsgButtons::YesNo || m.buttons == MsgButtons::YesNoCancel) ? MsgAnswer::Yes
                                                                                          : MsgAnswer::Ok;
    });
}

MessageRecorder::~MessageRecorder()
{
    setMessageHandler(m_previous);
}

} // namespace pondra
