// LIKE matcher: the input is a pattern, a NUL byte and a text (UTF-8). Every
// pattern must be answered, in time, without touching memory it does not own.
#include "JetSql.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QString pattern = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString text = nul < 0 ? QString() : QString::fromUtf8(input.mid(nul + 1));
    const bool match = pondra::db::jetLikeMatch(pattern, text);
    // A pattern of nothing but stars finds every text; a pattern finds itself
    // when it has no wildcard or group in it.
    if (!pattern.isEmpty() && pattern.count(u'*') == pattern.size() && !match)
        __builtin_trap();
    const bool plain = !pattern.contains(u'*') && !pattern.contains(u'?') && !pattern.contains(u'#')
                       && !pattern.contains(u'[');
    if (plain && !pondra::db::jetLikeMatch(pattern, pattern))
        __builtin_trap();
    return 0;
}
