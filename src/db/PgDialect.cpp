/*
 * Builds the SQL text that teaches a PostgreSQL database Jet's rules for names, text comparison,
 * "like", VBA functions and mixed-type operators. Nothing is run here: postgresSupportSql()
 * returns an ordered list of statements for a caller to execute, and pgIdent() stands apart from
 * it, quoting single names. The list depends on its order: a lock, then schema and collations,
 * then functions, then the operators bound to them. All objects named here go into the schema
 * pondra_jet. The conversions meet in jet_cstr and jet_val: mixed comparisons, "like" and the text
 * functions reduce numbers and dates to text through jet_cstr.
 */
#include "PgDialect.h"
#include "PgTrigramIndex.h"

namespace pondra::db {

// Turns a Jet name into a quoted PostgreSQL identifier. PostgreSQL matches quoted names exactly,
// case included, while Jet names ignore case, so each name is put into lower case first: Kunden
// and KUNDEN both become "kunden". SQL that names the same object without this function must
// arrive at the same lower-case spelling, or the object is not found. Quoting also lets names with
// blanks or reserved words, such as "order", through.
QString pgIdent(const QString& jetName)
{
    // QString::toLower() follows Unicode and not the user's locale, so workstations with different
    // language settings reach the same identifier.
    QString n = jetName.toLower();
    // Doubling has to come before the outer quotes are added, or those would be doubled as well. A
    // name a"b becomes "a""b", so a quote inside a name does not end the identifier early.
    n.replace(u'"', QLatin1String("\"\""));
    // The result is one whole identifier. A dot in the name stays part of it, so a name qualified
    // by its schema takes one call for each part with the dot put between them. An empty name
    // gives two quotes with nothing between, which PostgreSQL refuses.
    return u'"' + n + u'"';
}

namespace {

// Collations. jet_text is the collation of every text column: ICU, German
// order, case-insensitive (strength 2), so "Müller" = "MÜLLER" but
// "Müller" <> "Muller" and "Straße" <> "Strasse", as on SQLite. Where it
// differs from SQLite's jet_nocase: punctuation sorts before digits (SQLite:
// ASCII order, "_" after the digits), digits of other scripts sort with
// 0-9, and width and compatibility forms and ignorable characters do not
// count ("Ａ" = "a", "²" = "2", "a" U+00AD "b" = "ab"). PostgreSQL 15 takes
// no tailoring rules, and no ICU strength ignores case but keeps those.
// PostgreSQL refuses LIKE, regular expressions and substring searches under
// a nondeterministic collation; the functions below do those under jet_exact.
const char* const kCollations[] = {
    "CREATE SCHEMA IF NOT EXISTS pondra_jet",
    "CREATE COLLATION IF NOT EXISTS pondra_jet.jet_text "
    "(provider = icu, locale = 'de-u-ks-level2', deterministic = false)",
    "CREATE COLLATION IF NOT EXISTS pondra_jet.jet_exact (provider = icu, locale = 'und')",
};

// Jet's "like": * ? # [a-z] [!x], case-insensitive over all of Unicode.
// (A backslash is written chr(92) or in E'': bodies are read with the
// caller's standard_conforming_strings.)
// The pattern (already lower case) becomes an anchored regular expression
// with the same rules as the SQLite matcher: a "[" without a later "]" and
// a "]" outside a group stand for themselves, "[]" matches nothing and is
// skipped, "[!]" is a literal "!", a reversed range contains nothing.
const char* const kLike[] = {
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like_char(c text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT CASE WHEN c COLLATE "C" ~ '^[[:ascii:]]$' AND c COLLATE "C" !~ '^[A-Za-z0-9 ]$'
              THEN chr(92) || c ELSE c END
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like_group(g text[]) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  n int := coalesce(array_length(g, 1), 0);
  k int := 1;
  neg boolean := false;
  members text := '';
  lo text COLLATE "C";
  hi text COLLATE "C";
BEGIN
  IF n = 1 AND g[1] = '!' THEN
    RETURN chr(92) || '!';
  END IF;
  IF n > 0 AND g[1] = '!' THEN
    neg := true;
    k := 2;
  END IF;
  WHILE k <= n LOOP
    IF k + 2 <= n AND g[k + 1] = '-' THEN
      lo := g[k];
      hi := g[k + 2];
      IF ascii(lo) <= ascii(hi) THEN
        members := members || pondra_jet.jet_like_char(lo) || '-' || pondra_jet.jet_like_char(hi);
      END IF;
      k := k + 3;
    ELSE
      members := members || pondra_jet.jet_like_char(g[k]);
      k := k + 1;
    END IF;
  END LOOP;
  IF members = '' THEN
    RETURN CASE WHEN neg THEN '.' ELSE '(?!)' END;
  END IF;
  RETURN '[' || CASE WHEN neg THEN '^' ELSE '' END || members || ']';
END
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like_regex(pattern text) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  p text[] := string_to_array(pattern COLLATE "C", NULL);
  n int := coalesce(array_length(p, 1), 0);
  lastClose int := 0;
  i int := 1;
  j int;
  c text COLLATE "C";
  parts text[] := ARRAY['^'];
BEGIN
  FOR k IN REVERSE n..1 LOOP
    IF p[k] = ']' THEN
      lastClose := k;
      EXIT;
    END IF;
  END LOOP;
  WHILE i <= n LOOP
    c := p[i];
    IF c = '[' AND i < lastClose THEN
      j := i + 1;
      WHILE p[j] <> ']' LOOP
        j := j + 1;
      END LOOP;
      IF j > i + 1 THEN
        parts := array_append(parts, pondra_jet.jet_like_group(p[i + 1:j - 1]));
      END IF;
      i := j + 1;
      CONTINUE;
    END IF;
    parts := array_append(parts, CASE c WHEN '*' THEN '.*' WHEN '?' THEN '.' WHEN '#' THEN '[[:digit:]]'
                                        ELSE pondra_jet.jet_like_char(c) END);
    i := i + 1;
  END LOOP;
  RETURN array_to_string(parts, '') || '$';
END
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like(t text, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT lower(t COLLATE pondra_jet.jet_exact) COLLATE pondra_jet.jet_exact
         ~ (pondra_jet.jet_like_regex(lower(pattern COLLATE pondra_jet.jet_exact)) COLLATE pondra_jet.jet_exact)
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_not_like(t text, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT NOT pondra_jet.jet_like(t, pattern)
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like(x double precision, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_like(pondra_jet.jet_cstr(x), pattern) $f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_not_like(x double precision, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT NOT pondra_jet.jet_like(pondra_jet.jet_cstr(x), pattern) $f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_like(x timestamp, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_like(pondra_jet.jet_cstr(x), pattern) $f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_not_like(x timestamp, pattern text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT NOT pondra_jet.jet_like(pondra_jet.jet_cstr(x), pattern) $f$)SQL",
};

// The VBA functions of Jet SQL, as the SQLite backend has them. Numbers are
// double precision; a text where a number is wanted is read as Val() reads
// it, where a count or position is wanted as SQLite reads it (jet_count).
const char* const kFunctions[] = {
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_val_text(t text) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  s text COLLATE "C" := t;
  n int := length(t);
  i int := 1;
  c text COLLATE "C";
  num text := '';
  digit boolean := false;
  point boolean := false;
  ex text;
  e int := 0;
  v numeric;
BEGIN
  WHILE i <= n AND substr(s, i, 1) IN (' ', E'\t', E'\n', E'\r') LOOP
    i := i + 1;
  END LOOP;
  IF i <= n AND substr(s, i, 1) IN ('-', '+') THEN
    num := substr(s, i, 1);
    i := i + 1;
  END IF;
  WHILE i <= n LOOP
    c := substr(s, i, 1);
    IF c IN (' ', E'\t', E'\n', E'\r') THEN
      NULL;
    ELSIF c BETWEEN '0' AND '9' THEN
      num := num || c;
      digit := true;
    ELSIF c = '.' AND NOT point THEN
      num := num || c;
      point := true;
    ELSIF c IN ('e', 'E', 'd', 'D') AND digit THEN
      ex := substring(substr(s, i + 1) from '^[-+]?[0-9]+');
      EXIT;
    ELSE
      EXIT;
    END IF;
    i := i + 1;
  END LOOP;
  IF NOT digit THEN
    RETURN 0;
  END IF;
  IF ex IS NULL AND length(num) < 300 THEN
    RETURN num::double precision;
  END IF;
  -- Beyond a double's range: infinity, or 0 below its smallest value.
  IF ex IS NOT NULL THEN
    e := CASE WHEN length(ltrim(ltrim(ex, '+-'), '0')) > 7 THEN 9999999
              ELSE coalesce(nullif(ltrim(ltrim(ex, '+-'), '0'), '')::int, 0) END;
    e := CASE WHEN left(ex, 1) = '-' THEN -e ELSE e END;
  END IF;
  v := num::numeric;
  IF v = 0 THEN
    RETURN 0;
  END IF;
  IF floor(log(abs(v))) + e > 308 THEN
    RETURN sign(v) * 'Infinity'::double precision;
  END IF;
  IF floor(log(abs(v))) + e < -330 THEN
    RETURN 0;
  END IF;
  v := (num || 'e' || e)::numeric;
  IF abs(v) > 1.7976931348623157e308 THEN
    RETURN sign(v) * 'Infinity'::double precision;
  END IF;
  IF abs(v) <= 2.4703282292062328e-324 THEN
    RETURN 0;
  END IF;
  RETURN v::double precision;
END
$f$)SQL",
    // Digits alone (most texts Val() reads) skip the general reader.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_val(t text) RETURNS double precision
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
  SELECT CASE WHEN t COLLATE "C" ~ '^[0-9]{1,15}$' THEN t::double precision ELSE pondra_jet.jet_val_text(t) END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_val(x double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT x $f$",
    // Numbers as CStr writes them: whole numbers without a point, at most 15 digits.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_cstr(x double precision) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT CASE WHEN x = 0 THEN '0'
              WHEN x = trunc(x) AND abs(x) < 1e15 THEN x::bigint::text
              WHEN abs(x) >= 1e15 OR abs(x) < 1e-4 THEN x::text
              ELSE trim_scale(x::numeric)::text END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cstr(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT t $f$",
    // IIf: a condition is a truth value, a number (not 0 is true) or a text
    // ("true", "yes" or a number not 0); Null is false.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_iif(c boolean, a anycompatible, b anycompatible)
RETURNS anycompatible LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
  SELECT CASE WHEN c THEN a ELSE b END
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_iif(c double precision, a anycompatible, b anycompatible)
RETURNS anycompatible LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
  SELECT CASE WHEN c <> 0 THEN a ELSE b END
$f$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_iif(c text, a anycompatible, b anycompatible)
RETURNS anycompatible LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
  SELECT CASE WHEN lower(btrim(c COLLATE "C")) IN ('true', 'yes') OR pondra_jet.jet_val(c) <> 0
              THEN a ELSE b END
$f$)SQL",
    // Nz without a default gives "" for a text and 0 for a number.
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(t, '') $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(x double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(x, 0) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(t text, d text) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(t, d) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(x double precision, d double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(x, d) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(t text, d double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(t, pondra_jet.jet_cstr(d)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(x double precision, d text) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(pondra_jet.jet_cstr(x), d) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_left(t text, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT left(t, greatest(0, trunc(n))::int) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_right(t text, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT right(t, greatest(0, trunc(n))::int) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT substr(t, greatest(1, trunc(s))::int) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s double precision, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ "
    "SELECT substr(t, greatest(1, trunc(s))::int, greatest(0, trunc(n))::int) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_left(x double precision, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_left(pondra_jet.jet_cstr(x), n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_right(x double precision, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_right(pondra_jet.jet_cstr(x), n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(x double precision, s double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_mid(pondra_jet.jet_cstr(x), s) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(x double precision, s double precision, n double precision) "
    "RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ "
    "SELECT pondra_jet.jet_mid(pondra_jet.jet_cstr(x), s, n) $f$",
    // A text where a count or position is wanted: its leading whole number,
    // blanks before it skipped, 0 when none (as SQLite reads it).
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_count(t text) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT coalesce(substring(t COLLATE "C" from E'^[ \t\n\r\f\x0B]*([-+]?[0-9]+)')::numeric::double precision, 0)
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_left(t text, n text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_left(t, pondra_jet.jet_count(n)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_right(t text, n text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_right(t, pondra_jet.jet_count(n)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_mid(t, pondra_jet.jet_count(s)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s text, n text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ "
    "SELECT pondra_jet.jet_mid(t, pondra_jet.jet_count(s), pondra_jet.jet_count(n)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s double precision, n text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_mid(t, s, pondra_jet.jet_count(n)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(t text, s text, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_mid(t, pondra_jet.jet_count(s), n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_len(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT length(t) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_len(x double precision) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT length(pondra_jet.jet_cstr(x)) $f$",
    // Upper and lower case by ICU's rules whatever the collation of the value.
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_ucase(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT upper(t COLLATE pondra_jet.jet_exact) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_lcase(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT lower(t COLLATE pondra_jet.jet_exact) $f$",
    // Trim, LTrim and RTrim remove blanks only.
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_trim(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT btrim(t, ' ') $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_ltrim(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT ltrim(t, ' ') $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_rtrim(t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT rtrim(t, ' ') $f$",
    // CLng: half to even, a Long holds 32 bits.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_clng(x double precision) RETURNS integer
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  r double precision := round(x);
BEGIN
  IF NOT (r BETWEEN -2147483648 AND 2147483647) THEN
    RAISE EXCEPTION 'Numeric field overflow (CLng).' USING ERRCODE = '22003';
  END IF;
  RETURN r::integer;
END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_clng(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_clng(pondra_jet.jet_val(t)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cdbl(x double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT x $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cdbl(t text) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_val(t) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_int(x double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT floor(x) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_int(t text) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT floor(pondra_jet.jet_val(t)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_fix(x double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT trunc(x) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_fix(t text) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT trunc(pondra_jet.jet_val(t)) $f$",
    // The clock of the session (the backend sets its time zone).
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_now() RETURNS text "
    "LANGUAGE sql STABLE PARALLEL SAFE AS $f$ SELECT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS') $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_date() RETURNS text "
    "LANGUAGE sql STABLE PARALLEL SAFE AS $f$ SELECT to_char(localtimestamp, 'YYYY-MM-DD') $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_time() RETURNS text "
    "LANGUAGE sql STABLE PARALLEL SAFE AS $f$ SELECT to_char(localtimestamp, 'HH24:MI:SS') $f$",
    // Part of a stored date ("2024-03-06", "2024-03-06 10:15:30", "10:15:30"):
    // 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second; Null when it is none.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_date_part(t text, part integer) RETURNS integer
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  s text COLLATE "C" := btrim(t, E' \t\n\r');
  tm text COLLATE "C" := '00:00:00';
  v integer[];
BEGIN
  IF length(s) >= 10 AND substr(s, 5, 1) = '-' THEN
    IF substr(s, 1, 10) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
      RETURN NULL;
    END IF;
    v := ARRAY[substr(s, 1, 4)::int, substr(s, 6, 2)::int, substr(s, 9, 2)::int];
    IF v[1] < 1 OR v[2] NOT BETWEEN 1 AND 12 OR v[3] < 1
       OR v[3] > extract(day from make_date(v[1], v[2], 1) + interval '1 month - 1 day') THEN
      RETURN NULL;
    END IF;
    IF length(s) > 11 THEN
      tm := substr(s, 12, 8);
    END IF;
  ELSIF strpos(s, ':') > 0 THEN
    v := ARRAY[1899, 12, 30];
    tm := substr(s, 1, 8);
  ELSE
    RETURN NULL;
  END IF;
  IF tm !~ '^[0-9]{2}:[0-9]{2}:[0-9]{2}$' THEN
    RETURN NULL;
  END IF;
  v := v || ARRAY[substr(tm, 1, 2)::int, substr(tm, 4, 2)::int, substr(tm, 7, 2)::int];
  IF v[4] > 23 OR v[5] > 59 OR v[6] > 59 THEN
    RETURN NULL;
  END IF;
  RETURN v[part + 1];
END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_year(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 0) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_month(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 1) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_day(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 2) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_hour(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 3) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_minute(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 4) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_second(t text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_date_part(t, 5) $f$",
    // InStr([start,] text, part): position from 1, 0 when not found, any case.
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_instr(start double precision, t text, part text)
RETURNS integer LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  s int := greatest(1, trunc(start))::int;
  p int;
BEGIN
  IF s - 1 > length(t) THEN
    RETURN 0;
  END IF;
  p := strpos(lower(substr(t, s) COLLATE pondra_jet.jet_exact), lower(part COLLATE pondra_jet.jet_exact));
  RETURN CASE WHEN p = 0 THEN 0 ELSE p + s - 1 END;
END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_instr(t text, part text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_instr(1, t, part) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_instr(start text, t text, part text) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_instr(pondra_jet.jet_count(start), t, part) $f$",
};

// Date columns are timestamps: as text they read as SQLite stores them
// ("2024-03-05", "2024-03-06 10:15:30", a time alone on 1899-12-30 "10:15:30").
const char* const kTimestampFunctions[] = {
    R"SQL(CREATE OR REPLACE FUNCTION pondra_jet.jet_cstr(x timestamp) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$
  SELECT CASE WHEN x::time = '00:00' THEN to_char(x, 'YYYY-MM-DD')
              WHEN x::date = '1899-12-30' THEN to_char(x, 'HH24:MI:SS')
              ELSE to_char(x, 'YYYY-MM-DD HH24:MI:SS') END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_year(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT extract(year from x)::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_month(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT extract(month from x)::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_day(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT extract(day from x)::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_hour(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT extract(hour from x)::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_minute(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT extract(minute from x)::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_second(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT trunc(extract(second from x))::int $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_left(x timestamp, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_left(pondra_jet.jet_cstr(x), n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_right(x timestamp, n double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_right(pondra_jet.jet_cstr(x), n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(x timestamp, s double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_mid(pondra_jet.jet_cstr(x), s) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mid(x timestamp, s double precision, n double precision) "
    "RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ "
    "SELECT pondra_jet.jet_mid(pondra_jet.jet_cstr(x), s, n) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_len(x timestamp) RETURNS integer "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT length(pondra_jet.jet_cstr(x)) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(x timestamp, d text) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(pondra_jet.jet_cstr(x), d) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cat(x timestamp, t text) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_cstr(x) || t $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cat(t text, x timestamp) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT t || pondra_jet.jet_cstr(x) $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_cat(x double precision, y double precision) RETURNS text "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ SELECT pondra_jet.jet_cstr(x) || pondra_jet.jet_cstr(y) $f$",
    // Mod of numbers with a fraction: of their whole parts, Null for 0 (as SQLite).
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_mod(x double precision, y double precision) RETURNS double precision "
    "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $f$ "
    "SELECT (trunc(x)::numeric % nullif(trunc(y), 0)::numeric)::double precision $f$",
    "CREATE OR REPLACE FUNCTION pondra_jet.jet_nz(x timestamp) RETURNS text "
    "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT coalesce(pondra_jet.jet_cstr(x), '') $f$",
};

// Gives the statement that makes one operator in pondra_jet unless it is there already. CREATE
// OPERATOR knows neither OR REPLACE nor IF NOT EXISTS, so a DO block makes the statement
// repeatable. An operator that exists is left as it is and stays bound to its function; as CREATE
// OR REPLACE FUNCTION keeps the function's identity, a new function body still reaches old
// operators. Binding an operator to a function of another name does not: on a database that has
// the operator, the new binding is passed over.
QString createOperator(const QString& op, const QString& left, const QString& right, const QString& function)
{
    // PostgreSQL reports an operator that exists as duplicate_function, hence that condition.
    // Other errors, such as a missing function or type, go on to the caller. The EXCEPTION clause
    // runs the statement in a subtransaction, so the duplicate does not abort the transaction
    // around it. One arg() call with four values fills the places in a single pass, so an operator
    // text that is itself "%" is not read as a place marker. The arguments go in unquoted and must
    // be plain SQL.
    return QStringLiteral("DO $d$ BEGIN CREATE OPERATOR pondra_jet.%1 (LEFTARG = %2, RIGHTARG = %3, "
                          "FUNCTION = pondra_jet.%4); EXCEPTION WHEN duplicate_function THEN NULL; END $d$")
        .arg(op, left, right, function);
}

// Operators: Jet's "like" and "not like"; comparisons of a text with a
// number or a date, which compare the text with the number or date written
// as SQLite stores it ("Plz = 9", "Datum >= Date()"); "&" of a date, and of
// two numbers. PostgreSQL has none of these pairs, so no existing
// comparison changes.
QStringList operatorSql()
{
    // Gathers 6 statements for "like", 48 for the comparisons (24 functions and their 24
    // operators) and 4 for "&" and Mod. The functions behind "like", "&" and Mod have to exist
    // before this list is run; those of the comparisons are made within it.
    QStringList out;
    // The left side may be a text, a number or a date, the pattern is a text. All three operators
    // name the function jet_like, and PostgreSQL picks the overload whose arguments match LEFTARG
    // and RIGHTARG, so a type added here needs its own jet_like and jet_not_like. Numbers and
    // dates are matched as jet_cstr writes them: 1250 like "12*" tests "1250" against ^12.*$ and
    // is true.
    for (const char* type : {"text", "double precision", "timestamp"}) {
        out << createOperator(QStringLiteral("~~~"), QLatin1String(type), QStringLiteral("text"),
                              QStringLiteral("jet_like"));
        // The negated form has a function of its own. Both are STRICT, so with Null on either side
        // "not like" gives Null and not true, and a WHERE clause leaves such a row out.
        out << createOperator(QStringLiteral("!~~~"), QLatin1String(type), QStringLiteral("text"),
                              QStringLiteral("jet_not_like"));
    }
    // The six comparisons, each with its symbol and a short word. The symbol goes into the SQL as
    // operator, the word into the function's name, where an unquoted symbol could not stand.
    const struct
    {
        const char* op;
        const char* name;
    } cmp[] = {{"=", "eq"}, {"<>", "ne"}, {"<", "lt"}, {"<=", "le"}, {">", "gt"}, {">=", "ge"}};
    // The types a text can be compared with. The suffix marks the type in the function's name, "n"
    // for numbers and "d" for dates, and has to differ between rows, since the names are built
    // from it. A further row also needs a jet_cstr overload for its type, because the function
    // bodies call it.
    const struct
    {
        const char* type;
        const char* suffix;
        // Put after both operands in the function body, hence the leading blank. Empty for
        // numbers: the comparison then follows the collation of the text operand, such as jet_text
        // for a text column. Both ways it is text order and not numeric order: "10" < 9 is true,
        // as "1" sorts before "9", and "007" = 7 is false, as 7 is written "7".
        const char* collation; // dates compare as SQLite compares their text, code by code
    } others[] = {{"double precision", "n", ""}, {"timestamp", "d", " COLLATE \"C\""}};
    // Each turn adds four statements: the function and the operator for text on the left, and the
    // same for text on the right. PostgreSQL does not swap operands by itself here, as no
    // commutator is declared, so "Plz = 9" and "9 = Plz" each need their own operator.
    for (const auto& c : cmp) {
        for (const auto& o : others) {
            const QString op = QLatin1String(c.op);
            const QString type = QLatin1String(o.type);
            const QString coll = QLatin1String(o.collation);
            // The letters after the word give the order of the operands: "=" with a number makes
            // jet_eq_tn for text and number and jet_eq_nt for number and text; ">=" with a date
            // makes jet_ge_td and jet_ge_dt. Operators already in a database are bound to these
            // functions, so the names should stay as they are.
            const QString tx = QStringLiteral("jet_%1_t%2").arg(QLatin1String(c.name), QLatin1String(o.suffix));
            const QString xt = QStringLiteral("jet_%1_%2t").arg(QLatin1String(c.name), QLatin1String(o.suffix));
            // For ">=" and a date the body reads SELECT a COLLATE "C" >= pondra_jet.jet_cstr(b)
            // COLLATE "C". Both sides are text by then, so the operator inside is PostgreSQL's own
            // and the function does not call itself. A date at midnight is written without a time,
            // so it equals the text "2024-03-05". STRICT gives Null when either side is Null. On a
            // database that has the function, OR REPLACE can change the body but not the parameter
            // names or the return type; PostgreSQL refuses that.
            out << QStringLiteral("CREATE OR REPLACE FUNCTION pondra_jet.%1(a text, b %2) RETURNS boolean "
                                  "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS "
                                  "$f$ SELECT a%3 %4 pondra_jet.jet_cstr(b)%3 $f$")
                       .arg(tx, type, coll, op);
            // The mirror image: jet_cstr now wraps the left operand, and the comparison keeps its
            // direction, so 9 < "10" asks whether "9" sorts before "10" and is false.
            out << QStringLiteral("CREATE OR REPLACE FUNCTION pondra_jet.%1(a %2, b text) RETURNS boolean "
                                  "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS "
                                  "$f$ SELECT pondra_jet.jet_cstr(a)%3 %4 b%3 $f$")
                       .arg(xt, type, coll, op);
            // The function has to come before its operator: CREATE OPERATOR looks it up at once,
            // and a missing function is an error the DO block does not swallow.
            out << createOperator(op, QStringLiteral("text"), type, tx);
            out << createOperator(op, type, QStringLiteral("text"), xt);
        }
    }
    // "&" between a date and a text, in either order, through two jet_cat overloads. PostgreSQL
    // has a general || that joins a text with a value of nearly any type, but it would write
    // midnight out as "2024-03-05 00:00:00". An operator with exactly these argument types is
    // preferred to it, so the date reads as jet_cstr writes it, "2024-03-05".
    out << createOperator(QStringLiteral("||"), QStringLiteral("timestamp"), QStringLiteral("text"),
                          QStringLiteral("jet_cat"));
    out << createOperator(QStringLiteral("||"), QStringLiteral("text"), QStringLiteral("timestamp"),
                          QStringLiteral("jet_cat"));
    // PostgreSQL has no || for two numbers. Both go through jet_cstr, so 12 & 3.5 gives the text
    // "123.5": the whole number loses its point and the fraction its trailing zeros.
    out << createOperator(QStringLiteral("||"), QStringLiteral("double precision"), QStringLiteral("double precision"),
                          QStringLiteral("jet_cat"));
    // PostgreSQL has % for whole numbers and numeric, but not for double precision. jet_mod cuts
    // both sides to whole numbers first: 7.9 Mod 2.5 is 7 % 2 = 1, and -7.9 Mod 2 is -1, as the
    // sign follows the left side. A divisor such as 0.5 becomes 0, then Null by nullif, so the
    // result is Null and not a division error.
    out << createOperator(QStringLiteral("%"), QStringLiteral("double precision"), QStringLiteral("double precision"),
                          QStringLiteral("jet_mod"));
    return out;
}

} // namespace

// Gives the statements in the order they have to run. The caller must run them in one transaction:
// the lock in the first statement is held until the transaction ends, so with a commit after each
// statement it would be gone before the second. The statements built here can be repeated on a
// database that has the objects, by IF NOT EXISTS, OR REPLACE or the DO block in createOperator().
// A new statement should keep to that and stand after everything it uses.
QStringList postgresSupportSql()
{
    // Workstations starting together would replace the same functions at
    // once ("tuple concurrently updated"): one at a time, until the end of
    // the transaction, also when a statement fails.
    QStringList out{QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('pondra_jet'))")};
    // The schema is the first entry because everything else is made inside it, and jet_exact has
    // to exist before the functions that name it, such as jet_ucase. PostgreSQL checks the body of
    // an SQL function when it is made, so the names in it must be known by then. Unlike the
    // functions, a collation that exists is kept: a changed definition in kCollations does not
    // reach a database that already has one of that name.
    for (const char* s : kCollations)
        out << QString::fromUtf8(s);
    // jet_cstr first: the like operators and the comparisons use it.
    for (const char* s : kFunctions)
        out << QString::fromUtf8(s);
    // These come after kFunctions because they lead back to it: jet_left of 2024-03-06 10:15 with
    // 4 makes "2024-03-06 10:15:00" by jet_cstr and hands it to the text version, which gives
    // "2024". In jet_cstr the midnight test comes first, so 1899-12-30 at midnight reads as a date
    // and not as "00:00:00". Fractions of a second are dropped, and jet_second cuts in the same
    // way: 30.7 gives 30, where a plain cast would round to 31.
    for (const char* s : kTimestampFunctions)
        out << QString::fromUtf8(s);
    // These come after both lists above, as the number and date versions of jet_like call the
    // matching jet_cstr. A worked pattern: "A[!b-d]#*" is put into lower case, jet_like_regex
    // finds the last "]" at position 7, jet_like_group turns the members "!b-d" into [^b-d], and
    // the whole becomes ^a[^b-d][[:digit:]].*$. So "AX5yz" matches and "AC5yz" does not.
    // Punctuation in the pattern gets a backslash from jet_like_char, so a "." or "+" stands for
    // itself.
    for (const char* s : kLike)
        out << QString::fromUtf8(s);
    // The operators need jet_like and jet_not_like from kLike, and jet_cat and jet_mod, which are
    // in kTimestampFunctions although some of them take numbers, so they cannot move up.
    out << operatorSql();
    out << pgTrigramSupportSql(); // the quick search's trigram indexes
    // Every top-level commit leaves its token here, so a commit whose answer
    // was lost with the connection can be found out afterwards.
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS pondra_jet.pondra_commits("
                          "token text PRIMARY KEY, at timestamptz NOT NULL DEFAULT now())");
    // Making schemas, functions and operators is transactional in PostgreSQL. Run as one
    // transaction, the list takes effect as a whole at the commit, and a statement that fails
    // leaves the database with the set it had before.
    return out;
}

} // namespace pondra::db
