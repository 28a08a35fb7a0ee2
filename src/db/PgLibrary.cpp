// The PostgreSQL client library is loaded when the first server database is
// opened, not at program start: an installation on SQLite files never maps
// it and the dozen libraries it brings (Kerberos, LDAP, TLS), which made
// every program's start noticeably slower. Each libpq function the backend
// calls has a forwarder here; a function used without one is a link error.
#include <libpq-fe.h>

#include "LazyLibrary.h"

namespace {

// The loader is made on the first call, not at program start, and all forwarders share it.
// Initialisation of a local static is thread-safe.
pondra::LazyLibrary& library()
{
    static pondra::LazyLibrary lib("libpq.so.5", "The PostgreSQL client library cannot be loaded: ", "\n");
    return lib;
}

// F is the function's type, taken with decltype from its declaration, so the pointer has the exact
// signature. The compiler cannot compare the name with that type; both must be changed together.
template <typename F>
F* function(const char* name)
{
    return library().function<F>(name);
}

} // namespace

extern "C" {

// As in every forwarder, the symbol is looked up on the first call and the pointer kept. A null
// pointer is kept too, so a lookup that failed is not tried again. The signature must equal the
// one in libpq-fe.h, or the C linkage makes the two declarations clash.
void PQclear(PGresult *res)
{
    static auto* real = function<decltype(PQclear)>("PQclear");
    if (real)
        real(res);
}

char *PQcmdTuples(PGresult *res)
{
    static auto* real = function<decltype(PQcmdTuples)>("PQcmdTuples");
    return real ? real(res) : nullptr;
}

// Without the library the connection is null, which libpq itself returns when it has no memory for
// one. PQstatus then answers CONNECTION_BAD and PQerrorMessage says why, so the usual check after
// connecting also covers a failed load.
PGconn *PQconnectdb(const char *conninfo)
{
    static auto* real = function<decltype(PQconnectdb)>("PQconnectdb");
    return real ? real(conninfo) : nullptr;
}

PGconn *PQconnectdbParams(const char *const *keywords, const char *const *values, int expand_dbname)
{
    static auto* real = function<decltype(PQconnectdbParams)>("PQconnectdbParams");
    return real ? real(keywords, values, expand_dbname) : nullptr;
}

// 0 is libpq's own sign of failure here, so a missing library looks like trouble on the
// connection.
int PQconsumeInput(PGconn *conn)
{
    static auto* real = function<decltype(PQconsumeInput)>("PQconsumeInput");
    return real ? real(conn) : 0;
}

// 0 means that the mode was not entered.
int PQenterPipelineMode(PGconn *conn)
{
    static auto* real = function<decltype(PQenterPipelineMode)>("PQenterPipelineMode");
    return real ? real(conn) : 0;
}

// The one forwarder that reports the failed load itself. The cast only serves libpq's signature:
// the text belongs to the loader, and a caller must neither change nor free it.
char *PQerrorMessage(const PGconn *conn)
{
    static auto* real = function<decltype(PQerrorMessage)>("PQerrorMessage");
    return real ? real(conn) : const_cast<char*>(library().error().c_str());
}

// A null result needs no case of its own, because PQresultStatus reports it as a fatal error, both
// in libpq and in the forwarder below.
PGresult *PQexec(PGconn *conn, const char *query)
{
    static auto* real = function<decltype(PQexec)>("PQexec");
    return real ? real(conn, query) : nullptr;
}

PGresult *PQexecParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static auto* real = function<decltype(PQexecParams)>("PQexecParams");
    return real ? real(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat) : nullptr;
}

// The name must have been prepared on the same connection, as prepared statements belong to a
// server session.
PGresult *PQexecPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static auto* real = function<decltype(PQexecPrepared)>("PQexecPrepared");
    return real ? real(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat) : nullptr;
}

int PQexitPipelineMode(PGconn *conn)
{
    static auto* real = function<decltype(PQexitPipelineMode)>("PQexitPipelineMode");
    return real ? real(conn) : 0;
}

// Without the library no connection was ever handed out, so there is nothing to close.
void PQfinish(PGconn *conn)
{
    static auto* real = function<decltype(PQfinish)>("PQfinish");
    if (real)
        real(conn);
}

char *PQfname(const PGresult *res, int field_num)
{
    static auto* real = function<decltype(PQfname)>("PQfname");
    return real ? real(res, field_num) : nullptr;
}

int PQfnumber(const PGresult *res, const char *field_name)
{
    static auto* real = function<decltype(PQfnumber)>("PQfnumber");
    return real ? real(res, field_name) : 0;
}

// Memory that libpq allocated, such as the result of PQunescapeBytea, has to go back through this
// function and not through the program's own free.
void PQfreemem(void *ptr)
{
    static auto* real = function<decltype(PQfreemem)>("PQfreemem");
    if (real)
        real(ptr);
}

// InvalidOid is also the regular answer for a computed column, one that comes from no table.
Oid PQftable(const PGresult *res, int field_num)
{
    static auto* real = function<decltype(PQftable)>("PQftable");
    return real ? real(res, field_num) : InvalidOid;
}

// 0 stands for no table column; the server numbers the columns of a table from 1.
int PQftablecol(const PGresult *res, int field_num)
{
    static auto* real = function<decltype(PQftablecol)>("PQftablecol");
    return real ? real(res, field_num) : 0;
}

Oid PQftype(const PGresult *res, int field_num)
{
    static auto* real = function<decltype(PQftype)>("PQftype");
    return real ? real(res, field_num) : InvalidOid;
}

// Null also means that no more results follow, so a loop that reads until null ends at once.
PGresult *PQgetResult(PGconn *conn)
{
    static auto* real = function<decltype(PQgetResult)>("PQgetResult");
    return real ? real(conn) : nullptr;
}

int PQgetisnull(const PGresult *res, int tup_num, int field_num)
{
    static auto* real = function<decltype(PQgetisnull)>("PQgetisnull");
    return real ? real(res, tup_num, field_num) : 0;
}

int PQgetlength(const PGresult *res, int tup_num, int field_num)
{
    static auto* real = function<decltype(PQgetlength)>("PQgetlength");
    return real ? real(res, tup_num, field_num) : 0;
}

char *PQgetvalue(const PGresult *res, int tup_num, int field_num)
{
    static auto* real = function<decltype(PQgetvalue)>("PQgetvalue");
    return real ? real(res, tup_num, field_num) : nullptr;
}

// With 0 columns, and 0 rows from PQntuples, loops over a result do not run.
int PQnfields(const PGresult *res)
{
    static auto* real = function<decltype(PQnfields)>("PQnfields");
    return real ? real(res) : 0;
}

// Null is the normal answer when no notification waits, so a loop emptying the queue stops.
PGnotify *PQnotifies(PGconn *conn)
{
    static auto* real = function<decltype(PQnotifies)>("PQnotifies");
    return real ? real(conn) : nullptr;
}

int PQntuples(const PGresult *res)
{
    static auto* real = function<decltype(PQntuples)>("PQntuples");
    return real ? real(res) : 0;
}

int PQpipelineSync(PGconn *conn)
{
    static auto* real = function<decltype(PQpipelineSync)>("PQpipelineSync");
    return real ? real(conn) : 0;
}

PGresult *PQprepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    static auto* real = function<decltype(PQprepare)>("PQprepare");
    return real ? real(conn, stmtName, query, nParams, paramTypes) : nullptr;
}

void PQreset(PGconn *conn)
{
    static auto* real = function<decltype(PQreset)>("PQreset");
    if (real)
        real(conn);
}

// Null is also what libpq returns for a field the error does not carry, so callers have to test
// for it anyway.
char *PQresultErrorField(const PGresult *res, int fieldcode)
{
    static auto* real = function<decltype(PQresultErrorField)>("PQresultErrorField");
    return real ? real(res, fieldcode) : nullptr;
}

char *PQresultErrorMessage(const PGresult *res)
{
    static auto* real = function<decltype(PQresultErrorMessage)>("PQresultErrorMessage");
    return real ? real(res) : nullptr;
}

// The fallback has to be named: the enum's value 0 is PGRES_EMPTY_QUERY, which is not an error
// status.
ExecStatusType PQresultStatus(const PGresult *res)
{
    static auto* real = function<decltype(PQresultStatus)>("PQresultStatus");
    return real ? real(res) : PGRES_FATAL_ERROR;
}

// For the sending functions 0 means that nothing was sent, so no result may be waited for.
int PQsendPrepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    static auto* real = function<decltype(PQsendPrepare)>("PQsendPrepare");
    return real ? real(conn, stmtName, query, nParams, paramTypes) : 0;
}

int PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static auto* real = function<decltype(PQsendQueryParams)>("PQsendQueryParams");
    return real ? real(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat) : 0;
}

int PQsendQueryPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static auto* real = function<decltype(PQsendQueryPrepared)>("PQsendQueryPrepared");
    return real ? real(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat) : 0;
}

int PQsetClientEncoding(PGconn *conn, const char *encoding)
{
    static auto* real = function<decltype(PQsetClientEncoding)>("PQsetClientEncoding");
    return real ? real(conn, encoding) : 0;
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn *conn, PQnoticeProcessor proc, void *arg)
{
    static auto* real = function<decltype(PQsetNoticeProcessor)>("PQsetNoticeProcessor");
    return real ? real(conn, proc, arg) : nullptr;
}

// CONNECTION_OK is the enum's value 0, so a plain zero as fallback would report a working
// connection.
ConnStatusType PQstatus(const PGconn *conn)
{
    static auto* real = function<decltype(PQstatus)>("PQstatus");
    return real ? real(conn) : CONNECTION_BAD;
}

// On null, retbuflen is left untouched by the fallback; test the pointer before using the length.
unsigned char *PQunescapeBytea(const unsigned char *strtext, size_t *retbuflen)
{
    static auto* real = function<decltype(PQunescapeBytea)>("PQunescapeBytea");
    return real ? real(strtext, retbuflen) : nullptr;
}

} // extern "C"
