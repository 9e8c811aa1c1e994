/* The floor of the index benchmark: reads the rows `find -printf` wrote
 * (path, name, size, mtime, separated by tabs, one file a line) and inserts
 * them into a fresh index with the program's schema and journal settings, in
 * transactions of 500 rows with one prepared statement. Usage:
 * index_floor_insert DB < rows */
#include <sqlite3.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void must(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

/* Lower-cased, leading dots dropped; empty for a name of dots before its
 * last dot, as the index stores it. */
static void ext_of(const char* name, char* out, size_t size)
{
    const char* dot = strrchr(name, '.');
    out[0] = 0;
    if (!dot)
        return;
    for (const char* p = name; p < dot; ++p) {
        if (*p != '.') {
            size_t n = 0;
            for (const char* q = dot + 1; *q && n + 1 < size; ++q)
                out[n++] = (char)tolower((unsigned char)*q);
            out[n] = 0;
            return;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sqlite3* db = NULL;
    must(sqlite3_open(argv[1], &db), db, "open");
    sqlite3_busy_timeout(db, 5000);
    must(sqlite3_exec(db, "PRAGMA journal_mode=WAL", NULL, NULL, NULL), db, "wal");
    must(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", NULL, NULL, NULL), db, "sync");
    must(sqlite3_exec(
             db,
             "CREATE TABLE IF NOT EXISTS files (\n        path TEXT PRIMARY KEY, name TEXT, ext TEXT, "
             "size INTEGER, mtime REAL);"
             "CREATE INDEX IF NOT EXISTS idx_name ON files(name);"
             "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
             NULL, NULL, NULL),
         db, "schema");
    sqlite3_stmt* insert = NULL;
    must(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files VALUES (?,?,?,?,?)", -1, &insert, NULL), db,
         "prepare");
    char* line = NULL;
    size_t cap = 0;
    ssize_t length;
    long rows = 0;
    char ext[256];
    must(sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), db, "begin");
    while ((length = getline(&line, &cap, stdin)) > 0) {
        if (line[length - 1] == '\n')
            line[--length] = 0;
        char* fields[4];
        char* p = line;
        for (int i = 0; i < 4; ++i) {
            fields[i] = p;
            p = i < 3 ? strchr(p, '\t') : NULL;
            if (i < 3) {
                if (!p)
                    break;
                *p++ = 0;
            }
        }
        ext_of(fields[1], ext, sizeof ext);
        sqlite3_bind_text(insert, 1, fields[0], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, fields[1], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, ext, -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 4, atoll(fields[2]));
        sqlite3_bind_double(insert, 5, atof(fields[3]));
        must(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        if (++rows % 500 == 0) {
            must(sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), db, "commit");
            must(sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), db, "begin");
        }
    }
    must(sqlite3_exec(db, "INSERT OR REPLACE INTO meta VALUES ('last_scan', '0.0')", NULL, NULL, NULL), db,
         "meta");
    must(sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), db, "commit");
    sqlite3_finalize(insert);
    sqlite3_close(db);
    free(line);
    printf("%ld\n", rows);
    return 0;
}
