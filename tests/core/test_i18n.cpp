// The translation lookup, the English table as data, the texts resolved once
// at start, and a scan of the sources for keys without an English row.
#include "core/config.h"
#include "core/i18n.h"
#include "tests/support/config_fixture.h"
#include "tests/support/platform_doubles.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using namespace ostrel;

// The language is process-wide state: set_language() changes what t() and the resolved constants
// return everywhere, so a test sets the language it needs before it looks anything up.
class TestI18n final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function and after every data row, so a row that chose
    // "en" or "fr" cannot leak its language into the next one.
    void cleanup() { set_language(QStringLiteral("he")); }
    void table_has_every_row();
    void lookup_data();
    void lookup();
    void blanks_stand_where_the_key_has_them();
    void prompts_follow_their_rules();
    void constants_resolved_when_language_set();
    void layout_direction_data();
    void layout_direction();
    void saved_language_waits_for_next_start();
    void every_key_in_the_sources_has_a_row();
};

namespace {

// These keys are names rather than Hebrew texts. Their Hebrew wording therefore comes from
// he_prompt(), while ordinary keys are their own Hebrew text.
const char* const PROMPT_KEYS[] = {"__FIRST_PROMPT__",       "__FILES_PROMPT_HEAD__",
                                   "__FILES_PROMPT_Q__",     "__SEARCH_TRANSLATE_PROMPT__",
                                   "__LIVE_SYSTEM_PROMPT__", "__LIVE_FRAME_PROMPT__"};

// Turns a string literal as spelled in source code into the text the program sees at run time, so
// that it can be looked up in the table. The two characters \n become one line break, and \"
// becomes a plain quote.
QString _c_unescape(const QString& literal)
{
    QString out;
    for (int i = 0; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        // A lone backslash at the very end is kept as it is, which also stops the read below from
        // going past the end.
        if (c != QLatin1Char('\\') || i + 1 == literal.size()) {
            out += c;
            continue;
        }
        // Moving the index here consumes the escaped character. In the three characters \\n the
        // second backslash is used up, so the result is a backslash and the letter n, not a line
        // break.
        const QChar e = literal.at(++i);
        switch (e.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += e;
            break; // \" \\ \'
        }
    }
    return out;
}

} // namespace

void TestI18n::table_has_every_row()
{
    // The count is pinned on purpose as a check: adding or removing an English row means changing
    // this number too.
    QCOMPARE(en_row_count(), 158);
    for (const char* key : PROMPT_KEYS) {
        QVERIFY2(en_has_row(QLatin1String(key)), key);
        // A named key without Hebrew wording has no readable text to fall back on, so both
        // languages are checked for each one.
        QVERIFY2(!he_prompt(QLatin1String(key)).isEmpty(), key);
    }
    // An ordinary Hebrew text is not a prompt key, and he_prompt() answers it with an empty
    // string.
    QVERIFY(he_prompt(QStringLiteral("חושב...")).isEmpty());
}

void TestI18n::lookup_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en thinking") << QStringLiteral("en") << QStringLiteral("חושב...")
                                 << QStringLiteral("Thinking...");
    // Fragments are joined to other text, so the blanks at both ends are part of the key and of
    // the value.
    QTest::newRow("en fragment keeps both blanks")
        << QStringLiteral("en") << QStringLiteral(" קבצים: ") << QStringLiteral(" files: ");
    QTest::newRow("en fragment with newlines")
        << QStringLiteral("en") << QStringLiteral("\n\n[הערה: קבצי PDF (")
        << QStringLiteral("\n\n[Note: PDF files (");
    QTest::newRow("en silence marker")
        << QStringLiteral("en") << QStringLiteral("[שקט]") << QStringLiteral("[silent]");
    QTest::newRow("en tray letter") << QStringLiteral("en") << QStringLiteral("א") << QStringLiteral("O");
    QTest::newRow("en log role") << QStringLiteral("en") << QStringLiteral("פריים")
                                 << QStringLiteral("frame");
    // Without a row the key itself comes back, so the user sees Hebrew rather than nothing.
    QTest::newRow("en text without a row")
        << QStringLiteral("en") << QStringLiteral("טקסט שאין לו שורה") << QStringLiteral("טקסט שאין לו שורה");
    QTest::newRow("en prompt")
        << QStringLiteral("en") << QStringLiteral("__LIVE_FRAME_PROMPT__")
        << QStringLiteral("A fresh frame from the screen. If there is no important new comment - reply "
                          "exactly: [silent]");
    QTest::newRow("he thinking") << QStringLiteral("he") << QStringLiteral("חושב...")
                                 << QStringLiteral("חושב...");
    // The expected text is taken from he_prompt(), so this row checks the route through t() and
    // does not repeat the wording.
    QTest::newRow("he prompt") << QStringLiteral("he") << QStringLiteral("__LIVE_FRAME_PROMPT__")
                               << he_prompt(QStringLiteral("__LIVE_FRAME_PROMPT__"));
    // Any language but "en" is expected to show the Hebrew texts; "fr" stands in for a value typed
    // into the file by hand.
    QTest::newRow("other language is Hebrew")
        << QStringLiteral("fr") << QStringLiteral("חושב...") << QStringLiteral("חושב...");
    QTest::newRow("other language prompt") << QStringLiteral("fr") << QStringLiteral("__FIRST_PROMPT__")
                                           << he_prompt(QStringLiteral("__FIRST_PROMPT__"));
    // An unknown name in underscores is treated like any other missing key and returned unchanged.
    QTest::newRow("unknown prompt key")
        << QStringLiteral("he") << QStringLiteral("__NO_SUCH__") << QStringLiteral("__NO_SUCH__");
}

void TestI18n::lookup()
{
    QFETCH(QString, lang);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    set_language(lang);
    QCOMPARE(t(key), expected);
    // The overload for C strings must read its argument as UTF-8, otherwise the Hebrew keys would
    // not match their rows.
    QCOMPARE(t(key.toUtf8().constData()), expected);
}

void TestI18n::blanks_stand_where_the_key_has_them()
{
    // The table is read straight from the embedded resource, because the lookup functions offer no
    // way here to walk over all rows.
    QFile file(QStringLiteral(":/ostrel/i18n/en.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto table = nlohmann::ordered_json::parse(file.readAll().toStdString());
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // Named keys have no blanks of their own to compare with; prompts_follow_their_rules()
        // covers the endings of their texts.
        if (key.startsWith(QLatin1String("__")))
            continue;
        const QString value = QString::fromStdString(it.value().get<std::string>());
        // Classes one end of a text as 1 for a space, 2 for a line break and 0 for anything else.
        // " files: " gives 1 at both ends, while "\n\n[Note: PDF files (" gives 2 in front and 0
        // at the back. Only the outermost character counts, not how many blanks there are, and the
        // text must not be empty.
        const auto edge = [](const QString& s, bool front) {
            const QChar c = front ? s.front() : s.back();
            return c == QLatin1Char(' ') ? 1 : c == QLatin1Char('\n') ? 2 : 0;
        };
        QVERIFY2(edge(key, true) == edge(value, true) && edge(key, false) == edge(value, false),
                 qPrintable(key + QStringLiteral(" => ") + value));
    }
}

void TestI18n::prompts_follow_their_rules()
{
    const auto he = [](const char* k) { return he_prompt(QLatin1String(k)); };
    const auto en = [](const char* k) { return en_value(QLatin1String(k)); };
    for (const char* k : {"__FILES_PROMPT_HEAD__"}) {
        // The head closes with a full stop and one blank line, so whatever is put after it starts
        // a new paragraph.
        QVERIFY(he(k).endsWith(QLatin1String(".\n\n")));
        QVERIFY(en(k).endsWith(QLatin1String(".\n\n")));
    }
    // The separator must start with exactly two line breaks and end with exactly one. Each pair of
    // conditions rules out both too few and too many.
    for (const QString& q : {he("__FILES_PROMPT_Q__"), en("__FILES_PROMPT_Q__")}) {
        QVERIFY(q.startsWith(QLatin1String("\n\n")) && !q.startsWith(QLatin1String("\n\n\n")));
        QVERIFY(q.endsWith(QLatin1Char('\n')) && !q.endsWith(QLatin1String("\n\n")));
    }
    // Both prompts have to name the same marker, and it must match the pair in the "en silence
    // marker" row: [שקט] in Hebrew and [silent] in English.
    for (const char* k : {"__LIVE_SYSTEM_PROMPT__", "__LIVE_FRAME_PROMPT__"}) {
        QVERIFY(he(k).contains(QStringLiteral("[שקט]")));
        QVERIFY(en(k).contains(QLatin1String("[silent]")));
    }
    // The trailing blank matters, since the instruction is meant to follow directly after the
    // colon.
    QVERIFY(he("__LIVE_SYSTEM_PROMPT__").endsWith(QStringLiteral(": ")));
    QVERIFY(en("__LIVE_SYSTEM_PROMPT__").endsWith(QLatin1String("The user's instruction: ")));
    // The sample JSON must be identical in both languages: the field names "keywords" and
    // "extensions" are not to be translated.
    const QString example =
        QStringLiteral("{\"keywords\": [\"word1\", \"word2\"], \"extensions\": [\"pdf\", \"docx\"]}");
    QVERIFY(he("__SEARCH_TRANSLATE_PROMPT__").contains(example));
    QVERIFY(
        en("__SEARCH_TRANSLATE_PROMPT__")
            .contains(QStringLiteral("in this format: ") + example + QStringLiteral(" (extensions empty")));
    QVERIFY(en("__SEARCH_TRANSLATE_PROMPT__").endsWith(QLatin1String("The request: ")));
    // Every prompt but the bare separator asks for the answer in Hebrew.
    for (const char* k : PROMPT_KEYS)
        if (qstrcmp(k, "__FILES_PROMPT_Q__") != 0)
            QVERIFY2(he(k).contains(QStringLiteral("בעברית")), k);
    // Nothing may follow the marker, so that the exact reply asked for is the last thing in the
    // prompt.
    QVERIFY(he("__LIVE_FRAME_PROMPT__").endsWith(QStringLiteral("ענה בדיוק: [שקט]")));
}

void TestI18n::constants_resolved_when_language_set()
{
    // Switching to English and back within one test shows that the constants are resolved again on
    // each set_language() call, not just on the first.
    set_language(QStringLiteral("en"));
    QCOMPARE(LANG(), QStringLiteral("en"));
    QCOMPARE(FIRST_PROMPT(), en_value(QStringLiteral("__FIRST_PROMPT__")));
    QCOMPARE(SEARCH_TRANSLATE_PROMPT(), en_value(QStringLiteral("__SEARCH_TRANSLATE_PROMPT__")));
    QCOMPARE(LIVE_SYSTEM_PROMPT(), en_value(QStringLiteral("__LIVE_SYSTEM_PROMPT__")));
    QCOMPARE(LIVE_FRAME_PROMPT(), en_value(QStringLiteral("__LIVE_FRAME_PROMPT__")));
    QCOMPARE(KELVORA_PROVIDER_LABEL(), QStringLiteral("Kelvora (subscription - no API key)"));
    set_language(QStringLiteral("he"));
    QCOMPARE(FIRST_PROMPT(), he_prompt(QStringLiteral("__FIRST_PROMPT__")));
    QCOMPARE(LIVE_FRAME_PROMPT(), he_prompt(QStringLiteral("__LIVE_FRAME_PROMPT__")));
    QCOMPARE(KELVORA_PROVIDER_LABEL(), QStringLiteral("קלבורה (מנוי - בלי מפתח API)"));
}

void TestI18n::layout_direction_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("direction");
    QTest::newRow("he") << QStringLiteral("he") << int(Qt::RightToLeft);
    QTest::newRow("en") << QStringLiteral("en") << int(Qt::LeftToRight);
    // Here text and direction part ways: "fr" shows Hebrew texts but lays windows out left to
    // right, because only "he" gives right to left.
    QTest::newRow("hand-edited other") << QStringLiteral("fr") << int(Qt::LeftToRight);
    QTest::newRow("empty") << QStringLiteral("") << int(Qt::LeftToRight);
}

void TestI18n::layout_direction()
{
    QFETCH(QString, lang);
    QFETCH(int, direction);
    set_language(lang);
    // The namespace is spelled out because the plain name would find this test method instead of
    // the function under test.
    QCOMPARE(int(ostrel::layout_direction()), direction);
}

// Start-up as main does it: a missing, corrupt or lang-less file gives Hebrew
// and right to left; a language saved later changes nothing in this run.
void TestI18n::saved_language_waits_for_next_start()
{
    ostrel::test::ConfigSandbox box;
    box.settle();
    // The order matters: the first pass runs while no file exists, and the later passes overwrite
    // the same file with broken JSON and then with valid JSON that has no language.
    for (const QByteArray& file : {QByteArray(), QByteArray("{oops"), QByteArray(R"({"provider": "gpt"})")}) {
        if (!file.isEmpty())
            ostrel::test::ConfigSandbox::write(CONFIG_PATH(), file);
        set_language(_detect_lang());
        QCOMPARE(t("חושב..."), QStringLiteral("חושב..."));
        QCOMPARE(int(ostrel::layout_direction()), int(Qt::RightToLeft));
    }
    ostrel::test::FakeCredentialStore store;
    // The file left by the last pass is valid, so loading and saving start from a readable
    // configuration.
    AppConfig cfg = load_config(store);
    cfg.set_text(KEY_LANG, QStringLiteral("en"));
    QVERIFY(save_config(cfg, store).ok);
    // Saving "en" writes the file only. The running language and the resolved prompts stay Hebrew
    // until set_language() is called again.
    QCOMPARE(LANG(), QStringLiteral("he"));
    QCOMPARE(FIRST_PROMPT(), he_prompt(QStringLiteral("__FIRST_PROMPT__")));
    set_language(_detect_lang()); // the next start
    QCOMPARE(t("חושב..."), QStringLiteral("Thinking..."));
}

void TestI18n::every_key_in_the_sources_has_a_row()
{
    const QString root = qEnvironmentVariable("OSTREL_SOURCE_DIR");
    // The test fails rather than skips when the variable is not set, so a misconfigured run is
    // noticed.
    QVERIFY(!root.isEmpty());
    // t( "literal" ), the literal with its C escapes, on one line
    static const QRegularExpression call(
        QStringLiteral("(?<![A-Za-z0-9_])t\\(\\s*\"((?:[^\"\\\\\\n]|\\\\.)*)\"\\s*\\)"));
    // Missing keys are collected and reported together, so one run lists them all.
    QStringList missing;
    int scanned = 0;
    for (const char* folder : {"app", "ai", "screen", "files", "search", "live"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                // The capture is source spelling, so its escapes must be resolved before the
                // lookup; a key starting with a typed \n would otherwise never match its row.
                const QString key = _c_unescape(match.captured(1));
                ++scanned;
                if (!en_has_row(key)) {
                    const int line = text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
                    // The path is cut down to the part below the root, such as "app/x.cpp". The
                    // key is filled in last, so a "%1" inside it is not taken for a placeholder.
                    missing << QStringLiteral("%1:%2: %3")
                                   .arg(file.fileName().mid(root.size() + 1))
                                   .arg(line)
                                   .arg(key);
                }
            }
        }
    }
    // With a wrong folder or a pattern that matches nothing the list of missing keys would be
    // empty too, and the test would pass without checking anything.
    QVERIFY(scanned > 0);
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("keys without an English row:\n") + missing.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestI18n)
#include "test_i18n.moc"
