/*
 * Command results go to standard output and complaints to standard error, so a caller can read one
 * without the other.
 */
#include "AdminCommands.h"

#include <cstdio>

namespace pondra::admin {

void say(const QString& text)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(text));
    std::fflush(stdout);
}

void complain(const QString& text)
{
    std::fprintf(stderr, "pondra-admin: %s\n", qUtf8Printable(text));
}

int fail(int code, const QString& text)
{
    complain(text);
    return code;
}

} // namespace pondra::admin
