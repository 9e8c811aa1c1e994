// Office text extraction against its floor: reading and inflating, with
// libzip alone, the parts that the extractor reads, in the same run.

#include "files/office/office_extract.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

// Builds the archive in two stages: zip_file_add only records each part, and zip_close does the
// compressing and writing. Any failure aborts the process, because without its input file a
// benchmark has nothing to measure. A file already at this path is replaced.
void _write_zip(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        std::abort();
    for (const auto& [name, data] : parts) {
        // The last argument, 0, leaves the memory with the caller: libzip neither copies nor frees
        // it, so `parts` must stay unchanged until the archive is closed.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0)
            std::abort();
    }
    if (zip_close(z) != 0) // the buffers must live until here
        std::abort();
}

// Deterministic pseudo-random words, so that the part compresses about as
// well as a real document does (a repeated paragraph would inflate far faster
// than any real text and make the floor unfairly low).
struct Words
{
    // A fixed seed, so each new Words repeats the same sequence and each run measures the same
    // document. It must not be zero: the shifts and xors in next() would then return zero for
    // ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<std::string> vocabulary;
    Words()
    {
        const char* hebrew[] = {"שלום",  "עולם",  "מסמך",  "פסקה", "טקסט",
                                "בדיקה", "חשבון", "תאריך", "לקוח", "הזמנה"};
        const char* english[] = {"report", "quarter", "revenue", "the", "of", "and", "customer", "delivery"};
        // Pairs each Hebrew word with each English one, 10 * 8 = 80 entries, so that many entries
        // switch script and mix two-byte with one-byte UTF-8.
        for (const char* h : hebrew)
            for (const char* e : english)
                vocabulary.push_back(std::string(h) + " " + e);
        // 7919 shares no factor with 1000, so the 200 numbers all differ: i = 1 gives w919, i = 2
        // gives w838. With the pairs above, the vocabulary has 280 entries.
        for (int i = 0; i < 200; ++i)
            vocabulary.push_back("w" + std::to_string(i * 7919 % 1000));
    }
    // One xorshift step. Each call moves the shared state on, so adding, dropping or reordering a
    // call anywhere in _document_xml changes all the text after it.
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // The reference points into `vocabulary` and holds only as long as this object lives.
    const std::string& word() { return vocabulary[next() % vocabulary.size()]; }
};

// Paragraphs as a word processor writes them: properties, several runs,
// Hebrew and English, references, tabs and breaks.
std::string _document_xml(std::size_t target)
{
    Words words;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    // The size is tested only between paragraphs, so the text can pass `target` by one paragraph
    // and the closing tags. That is well below 4096 bytes, so the string never has to grow and
    // copy itself.
    xml.reserve(target + 4096);
    while (xml.size() < target) {
        // The remainder plus 100000 lies between 100000 and 999999, always six digits, so the
        // attribute has eight characters with the leading "00".
        xml += "<w:p w:rsidR=\"00" + std::to_string(words.next() % 900000 + 100000) +
               "\"><w:pPr><w:bidi/><w:jc w:val=\"both\"/></w:pPr>";
        const int runs = 1 + static_cast<int>(words.next() % 5);
        for (int r = 0; r < runs; ++r) {
            xml += (words.next() % 3 == 0) ? "<w:r><w:rPr><w:b/><w:rtl/></w:rPr>" : "<w:r>";
            if (words.next() % 4 == 0)
                xml += "<w:tab/>";
            xml += "<w:t xml:space=\"preserve\">";
            const int count = 2 + static_cast<int>(words.next() % 12);
            for (int k = 0; k < count; ++k) {
                xml += words.word();
                // About one word in sixteen is followed by an entity, which a reader has to
                // decode. The vocabulary holds no markup characters, so its words can go in
                // unescaped.
                xml += (words.next() % 16 == 0) ? " &amp; " : " ";
            }
            xml += "</w:t></w:r>";
        }
        xml += "</w:p>";
    }
    xml += "</w:body></w:document>";
    return xml;
}

// Returns the shared strings first and the sheet second. `cells` must be a multiple of `columns`,
// since a row is closed only after its last column: 30 cells would leave row 2 open.
std::pair<std::string, std::string> _workbook_xml(int cells)
{
    const int columns = 20;
    std::string shared = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 5000; ++i)
        shared += "<si><t>מחרוזת " + std::to_string(i) + " &amp; text</t></si>";
    shared += "</sst>";
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<sheetPr><tabColor rgb=\"FFFF0000\"/></sheetPr><sheetData>";
    for (int i = 0; i < cells; ++i) {
        const int row = i / columns + 1;
        if (i % columns == 0)
            sheet += "<row r=\"" + std::to_string(row) + "\">";
        // One letter is enough for 20 columns, A to T. For example, i = 41 is row 3, column B, so
        // "B3", and 41 % 4 = 1 makes it a formula cell with the value 133.250000.
        const std::string ref = std::string(1, char('A' + i % columns)) + std::to_string(row);
        // Four kinds of cell in turn: shared string, formula with its stored result, inline string
        // and plain number. As 20 is a multiple of 4, a column keeps one kind all the way down.
        switch (i % 4) {
        case 0:
            // The value is an index into the shared strings, and the remainder keeps it within the
            // 5000 entries written above.
            sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(i % 5000) + "</v></c>";
            break;
        case 1:
            sheet += "<c r=\"" + ref + "\"><f>SUM(A1:A9)</f><v>" + std::to_string(i * 3.25) + "</v></c>";
            break;
        case 2:
            sheet +=
                "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>inline " + std::to_string(i) + "</t></is></c>";
            break;
        default:
            sheet += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(i) + "</v></c>";
        }
        if (i % columns == columns - 1)
            sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return {shared, sheet};
}

// Reading and inflating the named parts, nothing else.
std::size_t _inflate_only(const QString& path, const std::vector<const char*>& names)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    std::size_t total = 0;
    for (const char* name : names) {
        zip_stat_t st;
        zip_stat(z, name, 0, &st);
        // zip_stat gives the inflated size, so one allocation is enough. Leaving it uninitialized
        // keeps the cost of zeroing the buffer, some 50 MB for the document, out of the floor.
        QByteArray data(static_cast<int>(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen(z, name, 0);
        zip_int64_t n = 0, got = 0;
        // zip_fread may return less than was asked for, so it is called until it gives 0 at the
        // end, or a negative number on error.
        while ((n = zip_fread(f, data.data() + got, st.size - static_cast<zip_uint64_t>(got))) > 0)
            got += n;
        zip_fclose(f);
        benchmark::DoNotOptimize(data.data());
        total += static_cast<std::size_t>(got);
    }
    // Nothing was changed, so the archive is dropped without the writing step of zip_close.
    zip_discard(z);
    return total;
}

// Made once per process, on first use, so that running one benchmark alone
// does not make the other's file.
struct Document
{
    QTemporaryDir dir;
    // Initialized from `dir`, so it must stay declared after it. The folder and the file go when
    // the object is destroyed.
    QString path = dir.filePath(QStringLiteral("big.docx"));
    std::size_t xml_bytes = 0;
    Document()
    {
        const std::string xml = _document_xml(50u << 20);
        xml_bytes = xml.size();
        // The braces copy the text into a vector that lives until the call returns, which covers
        // the zip_close inside.
        _write_zip(path, {{"word/document.xml", xml}});
    }
};

struct Workbook
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    std::size_t sheet_bytes = 0;
    Workbook()
    {
        // 100000 cells make 5000 full rows of 20, so the last row is closed.
        const auto [shared, sheet] = _workbook_xml(100000);
        sheet_bytes = sheet.size();
        _write_zip(path, {{"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}});
    }
};

double _ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Floor and extraction alternate within each iteration, so both see the same
// machine state; the counters give the ratio directly.
template <typename Extract>
void _against_floor(benchmark::State& state, const QString& path, const std::vector<const char*>& parts,
                    Extract extract)
{
    double floor_ms = 0, extract_ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The floor goes first in each round, so the extraction opens a file that has just been
        // read.
        benchmark::DoNotOptimize(_inflate_only(path, parts));
        const auto t1 = std::chrono::steady_clock::now();
        const auto text = extract(path);
        const auto t2 = std::chrono::steady_clock::now();
        if (!text)
            state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(text->constData());
        floor_ms += _ms(t1 - t0);
        extract_ms += _ms(t2 - t1);
    }
    // The library's own time covers floor and extraction together, so the counters are the figures
    // to compare.
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_ms / n;
    state.counters["extract_ms"] = extract_ms / n;
    // A ratio of totals equals the ratio of the means, as n cancels out: 500 ms against 200 ms
    // gives 2.5.
    state.counters["ratio"] = extract_ms / floor_ms;
}

void BM_docx_50mb_against_floor(benchmark::State& state)
{
    // Built before the timed loop starts, so making the file is not measured.
    static Document f;
    state.counters["xml_mb"] = static_cast<double>(f.xml_bytes) / (1 << 20);
    state.counters["zip_mb"] = static_cast<double>(QFileInfo(f.path).size()) / (1 << 20);
    _against_floor(state, f.path, {"word/document.xml"}, extract_docx);
}

void BM_xlsx_100k_cells_against_floor(benchmark::State& state)
{
    static Workbook f;
    state.counters["sheet_mb"] = static_cast<double>(f.sheet_bytes) / (1 << 20);
    // Both parts are needed, as the shared string cells in the sheet hold only indexes.
    _against_floor(state, f.path, {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}, extract_xlsx);
}

// A fixed count replaces the library's own search for a suitable number of iterations.
BENCHMARK(BM_docx_50mb_against_floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_xlsx_100k_cells_against_floor)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
