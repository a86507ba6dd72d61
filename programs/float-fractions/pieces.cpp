#include "pieces.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <system_error>

#include "formats.h"
#if defined(_WIN32)
#include <windows.h>
#endif
#include "value_description.h"

uint64_t fnv1a_64(uint64_t hash, const char *data, size_t size)
{
    for (size_t k = 0; k < size; ++k) {
        hash ^= static_cast<unsigned char>(data[k]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

namespace {

constexpr std::string_view kRecordStart = "# float-fractions ", kPieceOf = " piece: ", kLines = "; lines ",
                           kChecksum = "; FNV-1a 64 ";

// The range where a record's question holds it, which no option's words hold.
constexpr char kRangeMark[] = "\x01";

// The question as a record writes it, with range where the numerators go: every option that
// changes the lines, written as the resume command writes it, and the value as its bits, so that
// the same question has the same words however it was asked (0.1, 1/10 or --bits 0x3DCCCCCD).
// How the lines were found (--exhaustive, which the resume command keeps too) and whether they end
// with a record are no part of it: the lines are the same.
std::string question_words(const Question &question, const std::string &range)
{
    Question canonical = question;
    canonical.record = false;
    canonical.exhaustive = false;
    canonical.bits = true;
    canonical.value_text = bits_text(question.format, question.value);
    std::string words;
    for (const Option &option : options())
        if (option.changes_lines)
            words += option.written(canonical, range);
    words += " " + canonical.value_text;
    return words.substr(1);
}

std::string range_text(int64_t first, int64_t last)
{
    return std::to_string(first) + ":" + std::to_string(last);
}

std::string numerators_text(int64_t first, int64_t last)
{
    return "numerators " + std::to_string(first) + " to " + std::to_string(last);
}

// A count in decimal, all of text, without a sign or a leading zero; false where it is not one or
// is past the largest count.
bool count_number(std::string_view text, MatchCount &count)
{
    if (text.empty() || (text[0] == '0' && text.size() > 1) ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    count = 0;
    for (const char digit : text) {
        const MatchCount before = count;
        count = count * 10 + static_cast<unsigned>(digit - '0');
        if (count / 10 != before)
            return false;
    }
    return true;
}

// A whole number in decimal, all of text, without a sign or a leading zero; false where it is not
// one or is past INT64_MAX.
bool whole_number(std::string_view text, int64_t &number)
{
    if (text.empty() || (text[0] == '0' && text.size() > 1) || text[0] < '0' || text[0] > '9')
        return false;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    return failure == std::errc{} && end == text.data() + text.size();
}

// The same, or its negative: an empty range's last numerator may be below 1.
bool signed_number(std::string_view text, int64_t &number)
{
    if (!text.starts_with("-"))
        return whole_number(text, number);
    if (!whole_number(text.substr(1), number) || number == 0)
        return false;
    number = -number;
    return true;
}

// Reads a file a block at a time, a line at a time, each without its newline, nor the carriage
// return before it that Windows' text mode writes. A line is kept up to kLongest bytes, far past
// any line of an answer or a record, so that a file that is no piece takes no more memory.
struct LineReader {
    static constexpr size_t kLongest = size_t{1} << 16;
    std::FILE *file;
    std::vector<char> block = std::vector<char>(size_t{1} << 16);
    size_t at = 0, size = 0;

    // The next line, true; false at the end of the file, with what followed the last newline in
    // line (empty where the file ends with one) and the file's error indicator set where a read
    // failed.
    bool next(std::string &line)
    {
        line.clear();
        for (;;) {
            if (at == size) {
                size = std::fread(block.data(), 1, block.size(), file);
                at = 0;
                if (size == 0)
                    return false;
            }
            const char *start = block.data() + at;
            const char *newline = static_cast<const char *>(std::memchr(start, '\n', size - at));
            const size_t length = newline == nullptr ? size - at : static_cast<size_t>(newline - start);
            line.append(start, std::min(length, kLongest - std::min(kLongest, line.size())));
            if (newline == nullptr) {
                at = size;
                continue;
            }
            at += static_cast<size_t>(newline - start) + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
    }
};

// What a record says, read back.
struct Record {
    std::string version, question;
    int64_t lines = 0;
    uint64_t checksum = 0;
};

bool parse_record(const std::string &line, Record &record)
{
    if (!line.starts_with(kRecordStart))
        return false;
    const size_t piece_of = line.find(kPieceOf, kRecordStart.size());
    const size_t lines = line.rfind(kLines);
    const size_t checksum = line.rfind(kChecksum);
    if (piece_of == std::string::npos || lines == std::string::npos || checksum == std::string::npos ||
        lines < piece_of || checksum < lines)
        return false;
    record.version = line.substr(kRecordStart.size(), piece_of - kRecordStart.size());
    record.question = line.substr(piece_of + kPieceOf.size(), lines - piece_of - kPieceOf.size());
    const std::string_view count = std::string_view(line).substr(lines + kLines.size(), checksum - lines - kLines.size());
    const std::string_view hex = std::string_view(line).substr(checksum + kChecksum.size());
    if (record.version.empty() || record.version.find(' ') != std::string::npos || !whole_number(count, record.lines) ||
        hex.size() != 16 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    std::from_chars(hex.data(), hex.data() + hex.size(), record.checksum, 16);
    return true;
}

// The items of a record's question, one an option with its value, the value with --bits, to name
// where two questions differ.
std::vector<std::string> question_items(const std::string &words)
{
    std::vector<std::string> items;
    for (size_t start = 0; start < words.size();) {
        size_t end = words.find(" --", start);
        if (end == std::string::npos)
            end = words.size();
        items.push_back(words.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string joined_items(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// How the piece's question differs from the join's, both without their numerators.
std::string another_question(const std::string &piece, const std::string &asked)
{
    const auto without_numerators = [](const std::string &words) {
        std::vector<std::string> items = question_items(words);
        std::erase_if(items, [](const std::string &item) { return item.starts_with("--numerators"); });
        return items;
    };
    const std::vector<std::string> own = without_numerators(piece), wanted = without_numerators(asked);
    std::vector<std::string> only_own, only_wanted;
    for (const std::string &item : own)
        if (std::find(wanted.begin(), wanted.end(), item) == wanted.end())
            only_own.push_back(item);
    for (const std::string &item : wanted)
        if (std::find(own.begin(), own.end(), item) == own.end())
            only_wanted.push_back(item);
    if (only_own.empty() && only_wanted.empty())
        return "a piece of another question: its record asks " + ::quoted(piece);
    if (only_wanted.empty())
        return "a piece of another question: its record asks " + joined_items(only_own) + ", which this join does not";
    if (only_own.empty())
        return "a piece of another question: its record does not ask " + joined_items(only_wanted) +
               ", which this join does";
    return "a piece of another question: its record asks " + joined_items(only_own) + " where this join asks " +
           joined_items(only_wanted);
}

// One piece as it was read, and what it holds.
struct Piece {
    std::string path;
    std::string why; // why it is bad, empty where it holds
    Record record;
    int64_t first = 0, last = -1; // its record's numerators
    MatchCount count = 0;         // with --count, its count
};

// Why a line of the answer is not one, or empty where it is: two whole numbers, each from 1 to the
// bound, the pair after the one before it, whose quotient in the format is the value (and in
// lowest terms where that is asked). The test is the question's own definition, apart from the
// search's code.
std::string line_fault(const Question &question, const std::string &line, int64_t &numerator, int64_t &denominator)
{
    const size_t space = line.find(' ');
    int64_t i = 0, j = 0;
    if (space == std::string::npos || !whole_number(std::string_view(line).substr(0, space), i) ||
        !whole_number(std::string_view(line).substr(space + 1), j))
        return "is not two whole numbers";
    if (i < 1 || j < 1 || i > question.bound || j > question.bound)
        return "is not a fraction of terms from 1 to the bound, " + std::to_string(question.bound);
    if (i < numerator || (i == numerator && j <= denominator))
        return "is not after the line before it, as the answer's lines are";
    numerator = i;
    denominator = j;
    if (format_quotient(question.format, i, j) != question.value)
        return "is not a fraction whose quotient is the value";
    if (question.lowest_terms && std::gcd(i, j) != 1)
        return "is not in lowest terms";
    return "";
}

// Reads a piece and checks it on its own: its record, against the question and the version, and
// its lines, against the record and the question.
Piece read_piece(const Question &question, const std::string &path, const std::string &version)
{
    Piece piece;
    piece.path = path;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        piece.why = std::string("cannot be read: ") + std::strerror(errno);
        return piece;
    }
    LineReader reader{file};
    std::string line, record_line, fault;
    bool has_record = false, after_record = false, any_byte = false;
    int64_t lines = 0, numerator = 0, denominator = 0;
    int64_t least = std::numeric_limits<int64_t>::max(), most = 0, least_at = 0, most_at = 0;
    uint64_t checksum = kFnvOffsetBasis;
    while (reader.next(line)) {
        any_byte = true;
        if (has_record) {
            after_record = true;
            continue;
        }
        if (line.starts_with("#")) {
            has_record = true;
            record_line = line;
            continue;
        }
        ++lines;
        checksum = fnv1a_64(checksum, line.data(), line.size());
        checksum = fnv1a_64(checksum, "\n", 1);
        if (!fault.empty())
            continue;
        if (question.count) {
            if (lines > 1)
                fault = "has more than one line, where a count is one";
            else if (!count_number(line, piece.count))
                fault = "has a line that is not a count, " + ::quoted(line);
            continue;
        }
        const std::string why = line_fault(question, line, numerator, denominator);
        if (!why.empty()) {
            fault = "has a line, " + ::quoted(line) + " (line " + std::to_string(lines) + "), that " + why;
            continue;
        }
        if (numerator < least)
            least = numerator, least_at = lines;
        if (numerator > most)
            most = numerator, most_at = lines;
    }
    const bool read_failed = std::ferror(file) != 0;
    const int read_error = errno != 0 ? errno : EIO;
    std::fclose(file);
    if (read_failed) {
        piece.why = std::string("cannot be read: ") + std::strerror(read_error);
        return piece;
    }
    const std::string asked = question_words(question, kRangeMark);
    const size_t mark = asked.find(kRangeMark);
    const std::string before_range = asked.substr(0, mark), after_range = asked.substr(mark + 1);
    Record &record = piece.record;
    if (!line.empty() && has_record)
        after_record = true;
    if (!line.empty() && !has_record)
        piece.why = line.starts_with("#") ? "cut short: its record has no newline"
                                          : "cut short: its last line has no newline, and no record follows";
    else if (!any_byte && line.empty())
        piece.why = "empty: no record, so cut short or made without --record";
    else if (!has_record)
        piece.why = "no record after its last line: cut short, or made without --record";
    else if (after_record)
        piece.why = "a line after its record, which ends a piece";
    else if (!parse_record(record_line, record))
        piece.why = "its last line is not a record float-fractions writes: " + ::quoted(record_line);
    if (!piece.why.empty())
        return piece;
    // Its numerators, where its question has the join's words around them.
    const bool framed = record.question.size() > before_range.size() + after_range.size() &&
                        record.question.starts_with(before_range) && record.question.ends_with(after_range);
    const std::string range =
        framed ? record.question.substr(before_range.size(),
                                        record.question.size() - before_range.size() - after_range.size())
               : "";
    const size_t colon = range.find(':');
    if (!framed || colon == std::string::npos || !signed_number(range.substr(0, colon), piece.first) ||
        !signed_number(range.substr(colon + 1), piece.last) || range_text(piece.first, piece.last) != range)
        piece.why = another_question(record.question, asked);
    else if (record.version != version)
        piece.why = "made by float-fractions " + record.version + ", not by " + version + " as this join";
    else if (record.lines != lines)
        piece.why = std::to_string(lines) + " lines, where its record says " + std::to_string(record.lines);
    else if (record.checksum != checksum)
        piece.why = "its lines are not those its record checks: changed since they were written";
    else if (!fault.empty())
        piece.why = fault;
    else if (!question.count && lines > 0 && (least < piece.first || most > piece.last))
        piece.why = "has a line of the numerator " + std::to_string(least < piece.first ? least : most) + " (line " +
                    std::to_string(least < piece.first ? least_at : most_at) + "), outside its record's " +
                    numerators_text(piece.first, piece.last);
    else if (question.count && lines != 1)
        piece.why = "has no count";
    return piece;
}

// Writes the good pieces' lines in order, or with --count the sum of their counts, and with
// --record the answer's own record, to part; each piece is read again and must still be what its
// record says. An empty string where all was written, else why not.
std::string write_answer(const Question &question, const std::vector<const Piece *> &in_order, Numerators asked,
                         const std::string &part, const std::string &version)
{
    // Text mode, so that the answer has the line endings a search writes where it runs.
    std::FILE *out = std::fopen(part.c_str(), "w");
    if (out == nullptr)
        return "cannot write " + ::quoted(part) + ": " + std::strerror(errno);
    std::string line, changed;
    int64_t lines = 0;
    MatchCount total = 0;
    uint64_t checksum = kFnvOffsetBasis;
    int write_error = 0;
    const auto put = [&](const std::string &text) {
        if (std::fputs(text.c_str(), out) == EOF && write_error == 0)
            write_error = errno != 0 ? errno : EIO;
    };
    for (const Piece *piece : in_order) {
        total += piece->count;
        std::FILE *file = std::fopen(piece->path.c_str(), "rb");
        LineReader reader{file};
        uint64_t own = kFnvOffsetBasis;
        int64_t own_lines = 0;
        while (file != nullptr && reader.next(line)) {
            if (line.starts_with("#"))
                continue;
            own = fnv1a_64(fnv1a_64(own, line.data(), line.size()), "\n", 1);
            ++own_lines;
            if (question.count)
                continue;
            line += '\n';
            put(line);
            checksum = fnv1a_64(checksum, line.data(), line.size());
            ++lines;
        }
        const bool same = file != nullptr && std::ferror(file) == 0 && line.empty() && own == piece->record.checksum &&
                          own_lines == piece->record.lines;
        if (file != nullptr)
            std::fclose(file);
        if (!same) {
            changed = "piece " + ::quoted(piece->path) + ": changed while it was joined";
            break;
        }
    }
    if (changed.empty() && question.count) {
        const std::string count = count_text(total) + "\n";
        put(count);
        checksum = fnv1a_64(checksum, count.data(), count.size());
        lines = 1;
    }
    if (changed.empty() && question.record)
        put(piece_record(question, asked, lines, checksum, version));
    errno = 0;
    if (std::fclose(out) != 0 && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (!changed.empty())
        return changed;
    if (write_error != 0)
        return "cannot write " + ::quoted(part) + ": " + std::strerror(write_error);
    return "";
}

// Renames from to to, in its place where it is there: rename does so on POSIX systems, but not on
// Windows, where MoveFileEx is asked to. False, with errno set, where it failed.
bool replace_file(const std::string &from, const std::string &to)
{
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace

std::string piece_record(const Question &question, Numerators numerators, int64_t lines, uint64_t checksum,
                         const std::string &version)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
    return std::string(kRecordStart) + version + std::string(kPieceOf) +
           question_words(question, range_text(numerators.first, numerators.last)) + std::string(kLines) +
           std::to_string(lines) + std::string(kChecksum) + hex + "\n";
}

JoinResult join_pieces(const Question &question, const std::string &program, const std::string &version)
{
    JoinResult result;
    const Numerators asked = searched_numerators(question);
    std::vector<Piece> pieces;
    for (const std::string &path : question.pieces)
        pieces.push_back(read_piece(question, path, version));

    // The good pieces in the order of their numerators; an empty range holds none.
    std::vector<Piece *> good;
    for (Piece &piece : pieces)
        if (piece.why.empty() && piece.first <= piece.last)
            good.push_back(&piece);
    std::stable_sort(good.begin(), good.end(), [](const Piece *a, const Piece *b) {
        return a->first != b->first ? a->first < b->first : a->last < b->last;
    });
    std::vector<const Piece *> in_order;
    std::vector<std::pair<int64_t, int64_t>> missing;
    int64_t next = asked.first;
    for (Piece *piece : good) {
        if (piece->first < asked.first || piece->last > asked.last) {
            piece->why = "its " + numerators_text(piece->first, piece->last) + " are not all among those asked, " +
                         std::to_string(asked.first) + " to " + std::to_string(asked.last);
            continue;
        }
        if (piece->first < next) {
            piece->why = "its " + numerators_text(piece->first, piece->last) + " overlap those of piece " +
                         ::quoted(in_order.back()->path) + ", " +
                         numerators_text(in_order.back()->first, in_order.back()->last);
            continue;
        }
        if (piece->first > next)
            missing.emplace_back(next, piece->first - 1);
        in_order.push_back(piece);
        next = piece->last + 1;
    }
    if (next <= asked.last)
        missing.emplace_back(next, asked.last);

    size_t bad = 0;
    for (const Piece &piece : pieces)
        if (!piece.why.empty()) {
            result.problems.push_back("piece " + ::quoted(piece.path) + ": " + piece.why);
            ++bad;
        }
    Question again = question;
    again.record = true;
    const ResumeCommand rerun = resume_command(program, again);
    for (const auto &[first, last] : missing) {
        result.problems.push_back(numerators_text(first, last) + ": in no good piece");
        result.commands.push_back(rerun.with(first, last));
    }
    if (bad > 0 || !missing.empty()) {
        std::string what;
        if (bad > 0)
            what = std::to_string(bad) + (bad == 1 ? " bad piece" : " bad pieces");
        if (!missing.empty())
            what += (what.empty() ? "" : ", ") + std::to_string(missing.size()) +
                    (missing.size() == 1 ? " range in no good piece" : " ranges in no good piece");
        // An answer from before would pass for this join's.
        std::remove(question.output.c_str());
        result.problems.push_back(
            "nothing written to " + ::quoted(question.output) + " (" + what + "): " +
            (missing.empty() ? "the good pieces hold every numerator; join them without the bad ones"
                             : "search again what no good piece holds with the commands on standard output, "
                               "then join the good pieces and theirs, without the bad ones"));
        return result;
    }

    const std::string part = question.output + ".part";
    const std::string failed = write_answer(question, in_order, asked, part, version);
    if (failed.empty()) {
        if (replace_file(part, question.output)) {
            result.joined = true;
            return result;
        }
        result.problems.push_back("cannot rename " + ::quoted(part) + " to " + ::quoted(question.output) + ": " +
                                  std::strerror(errno));
    } else {
        result.problems.push_back(failed);
    }
    std::remove(part.c_str());
    std::remove(question.output.c_str());
    result.problems.push_back("nothing written to " + ::quoted(question.output));
    return result;
}
