// The record that ends a piece and the join that checks pieces, as functions: the record's form and
// checksum against FNV-1a's own test vectors and a checksum written here, a search's record against
// its lines, and a table of sets of pieces (whole, cut, deleted, corrupted, reordered,
// overlapping, of another question or version, counts) joined or refused as they must be. The
// pieces are made here from the exact oracle's lines, with records written out by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"
#include "parallel_search.h"
#include "pieces.h"

namespace {

// FNV-1a 64 as its authors define it: offset basis 0xcbf29ce484222325, prime 2^40 + 2^8 + 0xb3.
uint64_t fnv1a(const std::string &bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

std::string hex16(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string lines_of(const std::vector<Match> &matches)
{
    std::string text;
    for (const auto &[i, j] : matches)
        text += std::to_string(i) + " " + std::to_string(j) + "\n";
    return text;
}

// A record as the manual describes it, for these lines and this question's words.
std::string record_of(const std::string &question, const std::string &lines, const std::string &version = "1.0.0")
{
    const auto count = std::count(lines.begin(), lines.end(), '\n');
    return "# float-fractions " + version + " piece: " + question + "; lines " + std::to_string(count) +
           "; FNV-1a 64 " + hex16(fnv1a(lines)) + "\n";
}

// The search every join here asks for: 3 in binary32 up to 400, whose matches are spread over every
// numerator, in four pieces of 100.
constexpr uint32_t kThree = 0x40400000;
constexpr int32_t kBound = 400;

std::string lines_of_numerators(int32_t first, int32_t last, uint32_t bits = kThree, int32_t bound = kBound)
{
    return lines_of(oracle_matches_of_numerators(bits, bound, first, last));
}

std::string question_of(int32_t first, int32_t last, const std::string &rest = "")
{
    return "--bound " + std::to_string(kBound) + " --numerators " + std::to_string(first) + ":" +
           std::to_string(last) + rest + " --bits 0x40400000";
}

std::string piece_of(int32_t first, int32_t last)
{
    const std::string lines = lines_of_numerators(first, last);
    return lines + record_of(question_of(first, last), lines);
}

std::string count_piece_of(int32_t first, int32_t last)
{
    const auto count = oracle_matches_of_numerators(kThree, kBound, first, last).size();
    const std::string line = std::to_string(count) + "\n";
    return line + record_of(question_of(first, last, " --count"), line);
}

// A folder of its own for each case, with the pieces written there.
std::string new_folder()
{
    std::string folder = testing::TempDir() + "pieces-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return folder + "/";
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool exists(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

void remove_folder(const std::string &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        std::remove((folder + name).c_str());
    for (const std::string name : {"answer.txt", "answer.txt.part"})
        std::remove((folder + name).c_str());
    rmdir(folder.c_str());
}

struct Joined {
    JoinResult result;
    std::string folder;
};

// Joins the pieces, files written under these names with these contents (a name without a file
// is given but never written), as the command with these words would: --join -o answer.txt,
// then the words, then the pieces.
JoinResult join(const std::string &folder, const std::vector<std::string> &words,
                const std::vector<std::pair<std::string, std::string>> &files, const std::vector<std::string> &given)
{
    for (const auto &[name, contents] : files)
        write_file(folder + name, contents);
    std::vector<std::string> command = {"--join", "-o", folder + "answer.txt"};
    command.insert(command.end(), words.begin(), words.end());
    for (const std::string &name : given)
        command.push_back(folder + name);
    Question question;
    std::string error;
    if (!parse_question(command, question, error))
        ADD_FAILURE() << error;
    return join_pieces(question, "float-fractions", "1.0.0");
}

} // namespace

// FNV-1a 64 as its reference gives it, for the empty text and two of its test vectors, and fed in
// parts as the writer feeds it chunk by chunk.
TEST(Pieces, ChecksumIsFnv1a64)
{
    EXPECT_EQ(fnv1a_64(kFnvOffsetBasis, "", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64(kFnvOffsetBasis, "a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64(kFnvOffsetBasis, "foobar", 6), 0x85944171f73967e8ull);
    EXPECT_EQ(fnv1a_64(fnv1a_64(kFnvOffsetBasis, "foo", 3), "bar", 3), 0x85944171f73967e8ull);
}

// The record is one line beginning with '#', in the form the manual gives, whatever form the value
// was asked in, and with every option that changes the lines.
TEST(Pieces, RecordNamesTheQuestionTheLinesTheirChecksumAndTheVersion)
{
    struct Case {
        std::vector<std::string> words;
        std::string question;
    };
    const Case cases[] = {
        {{"-b", "400", "-n", "1:100", "3"}, "--bound 400 --numerators 1:100 --bits 0x40400000"},
        {{"-b", "400", "-n", "1:100", "6/2"}, "--bound 400 --numerators 1:100 --bits 0x40400000"},
        {{"-b", "400", "-n", "1:100", "--bits", "40400000"}, "--bound 400 --numerators 1:100 --bits 0x40400000"},
        {{"-b", "400", "-n", "-5:900", "3"}, "--bound 400 --numerators 1:400 --bits 0x40400000"},
        // How the lines are found is no part of the question: they are the same.
        {{"--exhaustive", "-b", "400", "-n", "1:100", "3"}, "--bound 400 --numerators 1:100 --bits 0x40400000"},
        {{"-c", "--lowest-terms", "-f", "half", "-b", "9", "--record", "0.5"},
         "--format binary16 --bound 9 --numerators 1:9 --count --lowest-terms --bits 0x3800"},
        {{"-f", "double", "-j", "3", "--kernel", "scalar", "0.1"},
         "--format binary64 --bound 100000 --numerators 1:100000 --bits 0x3FB999999999999A"},
    };
    for (const Case &c : cases) {
        Question question;
        std::string error;
        ASSERT_TRUE(parse_question(c.words, question, error)) << error;
        EXPECT_EQ(piece_record(question, searched_numerators(question), 33, 0xb7035d34923bf874ull, "1.0.0"),
                  "# float-fractions 1.0.0 piece: " + c.question + "; lines 33; FNV-1a 64 b7035d34923bf874\n");
    }
}

// The search's checksum, with --record, is that of the lines it wrote, by rows or by the kernels,
// on one thread or several.
TEST(Pieces, SearchChecksumsTheLinesItWrites)
{
    for (const auto &[exhaustive, threads] : {std::pair{false, 1}, std::pair{false, 3}, std::pair{true, 1},
                                              std::pair{true, 3}}) {
        Question question;
        question.value = 3.0;
        question.bound = 20000;
        question.record = true;
        question.exhaustive = exhaustive;
        std::FILE *out = std::tmpfile();
        std::atomic<bool> stop{false};
        const ParallelSearch search{question, searched_numerators(question), threads};
        const ParallelResult result = search_in_parallel(search, out, stop, {});
        std::fflush(out);
        std::rewind(out);
        std::string lines;
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            lines.append(buffer, got);
        std::fclose(out);
        ASSERT_EQ(result.ending, Ending::Complete);
        EXPECT_EQ(lines, lines_of_numerators(1, 20000, kThree, 20000));
        EXPECT_EQ(result.checksum, fnv1a(lines)) << (exhaustive ? "exhaustive, " : "by rows, ") << threads << " threads";
    }
}

// Sets of pieces, each joined into the whole answer's bytes, or refused with every bad piece named
// for its reason, every range that no good piece holds searched again by its command, and no
// answer left, not even one from before.
TEST(Pieces, JoinsOnlyPiecesThatHoldAndNamesTheOthers)
{
    const std::string whole = lines_of_numerators(1, kBound);
    const std::string p0 = piece_of(1, 100), p1 = piece_of(101, 200), p2 = piece_of(201, 300),
                      p3 = piece_of(301, 400);
    const auto without_record = [](const std::string &piece) { return piece.substr(0, piece.find('#')); };
    // Lines with a record made for them, as a broken program that writes what it found would.
    const auto recorded = [](const std::string &question, const std::string &lines) {
        return lines + record_of(question, lines);
    };
    const std::string p1_lines = without_record(p1);
    const size_t last_line = p1_lines.rfind('\n', p1_lines.size() - 2) + 1;
    const size_t second_line = p1_lines.find('\n') + 1;
    const size_t third_line = p1_lines.find('\n', second_line) + 1;
    const std::string p1_swapped = p1_lines.substr(second_line, third_line - second_line) +
                                   p1_lines.substr(0, second_line) + p1_lines.substr(third_line);
    const std::string p1_first = p1_lines.substr(0, second_line);
    const std::string p1_one_more = p1_lines.substr(0, p1_first.find(' ')) + " " +
                                    std::to_string(std::stoi(p1_first.substr(p1_first.find(' ') + 1)) + 1) + "\n" +
                                    p1_lines.substr(second_line);
    const std::string rerun_101_200 = "float-fractions --bound 400 --numerators 101:200 --record 3";
    const std::string rerun_301_400 = "float-fractions --bound 400 --numerators 301:400 --record 3";
    const std::string four[] = {"p0", "p1", "p2", "p3"};
    const auto all = [&](const std::string &name1, const std::string &contents1) {
        std::vector<std::pair<std::string, std::string>> files = {{"p0", p0}, {"p1", p1}, {"p2", p2}, {"p3", p3}};
        for (auto &[name, contents] : files)
            if (name == name1)
                contents = contents1;
        return files;
    };

    struct Bad {
        std::string piece, why;
    };
    struct Case {
        std::string name;
        std::vector<std::string> words; // the question, beside --join -o answer.txt
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> given;
        std::string answer; // empty where it must not join
        std::vector<Bad> bad;
        std::vector<std::string> commands;
    };
    const std::vector<std::string> asked = {"-b", "400", "3"};
    const std::vector<Case> cases = {
        {"whole", asked, all("", ""), {"p0", "p1", "p2", "p3"}, whole, {}, {}},
        {"given in any order", asked, all("", ""), {"p3", "p0", "p2", "p1"}, whole, {}, {}},
        {"asked as another form of the value", {"-b", "400", "--bits", "0x40400000"}, all("", ""),
         {"p0", "p1", "p2", "p3"}, whole, {}, {}},
        {"with Windows' line endings", asked,
         all("p2", [&] {
             std::string crlf;
             for (const char c : p2)
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }()),
         {"p0", "p1", "p2", "p3"}, whole, {}, {}},
        {"cut in its record", asked, all("p1", p1.substr(0, p1.size() - 5)), {"p0", "p1", "p2", "p3"}, "",
         {{"p1", "cut short: its record has no newline"}}, {rerun_101_200}},
        {"cut in its lines", asked, all("p1", p1.substr(0, last_line + 3)), {"p0", "p1", "p2", "p3"}, "",
         {{"p1", "cut short: its last line has no newline"}}, {rerun_101_200}},
        {"cut after a line, before its record", asked, all("p1", p1_lines), {"p0", "p1", "p2", "p3"}, "",
         {{"p1", "no record after its last line"}}, {rerun_101_200}},
        {"empty", asked, all("p1", ""), {"p0", "p1", "p2", "p3"}, "", {{"p1", "empty"}}, {rerun_101_200}},
        {"deleted", asked, all("", ""), {"p0", "p2", "p3"}, "", {}, {rerun_101_200}},
        {"named but not there", asked, all("", ""), {"p0", "p1", "p2", "p3", "p4"}, "",
         {{"p4", "cannot be read: No such file or directory"}}, {}},
        {"the last two lost", asked, all("", ""), {"p0", "p1"}, "", {},
         {"float-fractions --bound 400 --numerators 201:400 --record 3"}},
        {"a line dropped", asked,
         all("p1", p1_lines.substr(0, last_line) + p1.substr(p1_lines.size())), {"p0", "p1", "p2", "p3"}, "",
         {{"p1", "lines, where its record says"}}, {rerun_101_200}},
        {"a line changed", asked, all("p1", p1_one_more + p1.substr(p1_lines.size())), {"p0", "p1", "p2", "p3"},
         "", {{"p1", "its lines are not those its record checks"}}, {rerun_101_200}},
        {"two lines swapped", asked, all("p1", p1_swapped + p1.substr(p1_lines.size())),
         {"p0", "p1", "p2", "p3"}, "", {{"p1", "its lines are not those its record checks"}}, {rerun_101_200}},
        {"a line changed, its record made for it", asked, all("p1", recorded(question_of(101, 200), p1_one_more)),
         {"p0", "p1", "p2", "p3"}, "", {{"p1", "that is not a fraction whose quotient is the value"}},
         {rerun_101_200}},
        {"two lines swapped, their record made for them", asked,
         all("p1", recorded(question_of(101, 200), p1_swapped)), {"p0", "p1", "p2", "p3"}, "",
         {{"p1", "that is not after the line before it"}}, {rerun_101_200}},
        {"another range's lines under its record", asked,
         all("p1", recorded(question_of(101, 200), lines_of_numerators(201, 300))), {"p0", "p1", "p3"}, "",
         {{"p1", "has a line of the numerator 300"}}, {"float-fractions --bound 400 --numerators 101:300 --record 3"}},
        {"two pieces in one file", asked, all("p1", p1 + p2), {"p0", "p1", "p3"}, "",
         {{"p1", "a line after its record"}}, {"float-fractions --bound 400 --numerators 101:300 --record 3"}},
        {"overlapping", asked, {{"p0", p0}, {"p1", p1}, {"p2", p2}, {"p3", p3}, {"mid", piece_of(51, 150)}},
         {"p0", "p1", "mid", "p2", "p3"}, "", {{"mid", "its numerators 51 to 150 overlap those of piece"}}, {}},
        {"the same piece twice", asked, all("", ""), {"p0", "p1", "p2", "p1", "p3"}, "",
         {{"p1", "its numerators 101 to 200 overlap those of piece"}}, {}},
        {"of another value", asked, all("p3", [] {
             const std::string lines = lines_of_numerators(301, 400, 0x40000000);
             return lines + record_of("--bound 400 --numerators 301:400 --bits 0x40000000", lines);
         }()),
         {"p0", "p1", "p2", "p3"}, "",
         {{"p3", "a piece of another question: its record asks --bits 0x40000000 where this join asks --bits "
                 "0x40400000"}},
         {rerun_301_400}},
        {"of another bound", asked, all("p3", [] {
             const std::string lines = lines_of_numerators(301, 400, kThree, 800);
             return lines + record_of("--bound 800 --numerators 301:400 --bits 0x40400000", lines);
         }()),
         {"p0", "p1", "p2", "p3"}, "", {{"p3", "its record asks --bound 800 where this join asks --bound 400"}},
         {rerun_301_400}},
        {"in lowest terms", asked, all("p3", [] {
             std::string lines;
             for (const auto &[i, j] : oracle_matches_of_numerators(kThree, kBound, 301, 400))
                 if (std::gcd(i, j) == 1)
                     lines += std::to_string(i) + " " + std::to_string(j) + "\n";
             return lines + record_of(question_of(301, 400, " --lowest-terms"), lines);
         }()),
         {"p0", "p1", "p2", "p3"}, "", {{"p3", "its record asks --lowest-terms, which this join does not"}},
         {rerun_301_400}},
        {"a count among lines", asked, all("p3", count_piece_of(301, 400)), {"p0", "p1", "p2", "p3"}, "",
         {{"p3", "its record asks --count, which this join does not"}}, {rerun_301_400}},
        {"of another version", asked, all("p3", [] {
             const std::string lines = lines_of_numerators(301, 400);
             return lines + record_of(question_of(301, 400), lines, "0.9.0");
         }()),
         {"p0", "p1", "p2", "p3"}, "", {{"p3", "made by float-fractions 0.9.0, not by 1.0.0 as this join"}},
         {rerun_301_400}},
        {"a file that is no piece, one long line", asked, all("p3", std::string(200000, 'x') + "\n"),
         {"p0", "p1", "p2", "p3"}, "", {{"p3", "no record after its last line"}}, {rerun_301_400}},
        {"not a record", asked, all("p3", without_record(p3) + "# made by hand\n"), {"p0", "p1", "p2", "p3"}, "",
         {{"p3", "its last line is not a record float-fractions writes: '# made by hand'"}}, {rerun_301_400}},
        {"outside the numerators asked", {"-b", "400", "-n", "1:300", "3"}, all("", ""), {"p0", "p1", "p2", "p3"},
         "", {{"p3", "its numerators 301 to 400 are not all among those asked, 1 to 300"}}, {}},
        {"a part asked", {"-b", "400", "-n", "101:300", "3"}, all("", ""), {"p1", "p2"},
         lines_of_numerators(101, 300), {}, {}},
        {"counts", {"-c", "-b", "400", "3"},
         {{"c0", count_piece_of(1, 100)},
          {"c1", count_piece_of(101, 200)},
          {"c2", count_piece_of(201, 300)},
          {"c3", count_piece_of(301, 400)}},
         {"c0", "c1", "c2", "c3"},
         std::to_string(oracle_matches_of_numerators(kThree, kBound, 1, kBound).size()) + "\n",
         {},
         {}},
        {"counts, one cut and one lost", {"-c", "-b", "400", "3"},
         {{"c0", count_piece_of(1, 100)}, {"c1", count_piece_of(101, 200).substr(0, 3)}, {"c3", count_piece_of(301, 400)}},
         {"c0", "c1", "c3"}, "", {{"c1", "no record after its last line"}},
         {"float-fractions --bound 400 --numerators 101:300 --count --record 3"}},
        {"lines among counts", {"-c", "-b", "400", "3"},
         {{"c0", count_piece_of(1, 100)}, {"c1", p1}, {"c2", count_piece_of(201, 300)}, {"c3", count_piece_of(301, 400)}},
         {"c0", "c1", "c2", "c3"}, "", {{"c1", "its record does not ask --count, which this join does"}},
         {"float-fractions --bound 400 --numerators 101:200 --count --record 3"}},
    };
    for (const Case &c : cases) {
        const std::string folder = new_folder();
        // An answer from before, which a join writes over or, where it fails, takes away.
        write_file(folder + "answer.txt", whole);
        const JoinResult result = join(folder, c.words, c.files, c.given);
        std::string said;
        for (const std::string &problem : result.problems)
            said += "\n  " + problem;
        EXPECT_EQ(result.joined, !c.answer.empty()) << c.name << said;
        if (!c.answer.empty()) {
            EXPECT_EQ(read_file(folder + "answer.txt"), c.answer) << c.name;
            EXPECT_TRUE(result.problems.empty()) << c.name << said;
        } else {
            EXPECT_FALSE(exists(folder + "answer.txt")) << c.name;
            EXPECT_FALSE(result.problems.empty()) << c.name;
            if (!result.problems.empty()) {
                EXPECT_TRUE(result.problems.back().starts_with("nothing written to '" + folder + "answer.txt'"))
                    << c.name << said;
            }
        }
        EXPECT_FALSE(exists(folder + "answer.txt.part")) << c.name;
        // Every bad piece named, for its reason, and no other.
        size_t named = 0;
        for (const std::string &problem : result.problems)
            named += problem.starts_with("piece '") ? 1 : 0;
        EXPECT_EQ(named, c.bad.size()) << c.name << said;
        for (const Bad &bad : c.bad) {
            const std::string prefix = "piece '" + folder + bad.piece + "': ";
            EXPECT_TRUE(std::any_of(result.problems.begin(), result.problems.end(), [&](const std::string &problem) {
                return problem.starts_with(prefix) && problem.find(bad.why) != std::string::npos;
            })) << c.name << ": " << bad.piece << " for " << bad.why << said;
        }
        EXPECT_EQ(result.commands, c.commands) << c.name << said;
        std::vector<std::string> names;
        for (const auto &file : c.files)
            names.push_back(file.first);
        remove_folder(folder, names);
    }
}

// With --record, the join's answer ends with its own record, that of the whole search: the answer
// is a piece of a larger join, and joins again, alone or with others.
TEST(Pieces, JoinWithRecordIsAPieceItself)
{
    const std::string folder = new_folder();
    const JoinResult halves = join(folder, {"--record", "-b", "400", "-n", "1:200", "3"},
                                   {{"p0", piece_of(1, 100)}, {"p1", piece_of(101, 200)}}, {"p0", "p1"});
    ASSERT_TRUE(halves.joined);
    const std::string first_half = read_file(folder + "answer.txt");
    EXPECT_EQ(first_half, piece_of(1, 200));
    write_file(folder + "h0", first_half);
    const JoinResult whole = join(folder, {"-b", "400", "3"}, {{"h1", piece_of(201, 400)}}, {"h1", "h0"});
    EXPECT_TRUE(whole.joined);
    EXPECT_EQ(read_file(folder + "answer.txt"), lines_of_numerators(1, kBound));
    remove_folder(folder, {"p0", "p1", "h0", "h1"});
}

// An answer that cannot be written leaves nothing behind, and says why.
TEST(Pieces, AnswerThatCannotBeWrittenLeavesNothing)
{
    const std::string folder = new_folder();
    write_file(folder + "p0", piece_of(1, 400));
    Question question;
    std::string error;
    ASSERT_TRUE(parse_question({"--join", "-o", folder + "no/such/folder/answer.txt", "-b", "400", "3", folder + "p0"},
                               question, error));
    const JoinResult result = join_pieces(question, "float-fractions", "1.0.0");
    EXPECT_FALSE(result.joined);
    ASSERT_EQ(result.problems.size(), 2u);
    EXPECT_EQ(result.problems[0], "cannot write '" + folder + "no/such/folder/answer.txt.part': No such file or directory");
    EXPECT_TRUE(result.commands.empty());
    remove_folder(folder, {"p0"});
}
